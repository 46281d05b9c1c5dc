// The transition manager's steppers. The first frame (lastDrawn = -1)
// always draws level or step 0 and never ends the transition, whatever
// the kernel answers. After it, a time-driven type draws only when the
// time has changed since the last frame, and a step-driven type moves one
// step per drawn frame in which time passed, so it needs its n frames
// whatever the ticks per frame. A kernel that answers final ends the
// transition; the last level or step ends it regardless.
#include "game/shell/transitions/EffectMan.h"

bool TEffectMan::Start(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  if (refuseNext_) {
    refuseNext_ = false;
    return false;
  }
  if (!EffectPicturesMatch(a, b)) return false;
  a_ = a;
  b_ = b;
  type_ = type;
  time_ = 0;
  lastDrawn_ = -1;
  step_ = 0;
  return true;
}

void TEffectMan::Reset() {
  a_ = nullptr;
  b_ = nullptr;
  type_ = kIdle;
}

void TEffectMan::Advance(int ticks) {
  if (type_ != kIdle) time_ += ticks;
}

void TEffectMan::Draw(TZoRGBBits* target, TZoRectSet* changed) {
  if (type_ == kIdle) return;
  // A target the kernels would refuse ends the transition at once: a
  // time-driven one ends only by drawing its final frame, so skipping the
  // frame would keep its owner waiting for ever.
  if (a_ == nullptr || !EffectPicturesMatch(a_, target)) {
    type_ = kIdle;
    lastDrawn_ = time_;
    return;
  }
  switch (type_) {
    case 0: StepCrossFade(4, target, changed); break;
    case 1: StepCrossFade(8, target, changed); break;
    case 2: StepCrossFade(2, target, changed); break;
    case 3: case 4: case 5: case 6: StepSlide(type_ - 3, target, changed); break;
    case 7: StepZoomBlur(target, changed); break;
    case 8: StepZoomGrow(target, changed); break;
    case 9: StepZoomTunnel(target, changed); break;
    case 10: StepZoomSettle(target, changed); break;
    case 11: StepRipple(target, changed); break;
    case 12: StepHalation(target, changed); break;
    case 13: StepMaskTwoPhase(target, changed); break;
    case 14: StepMaskWipe(target, changed); break;
    default:
      if (b_ != nullptr) target->Draw(0, 0, b_, 0, 0, kScreenWidth, kScreenHeight);
      if (changed != nullptr) changed->UnionRect(ZoRect(0, 0, kScreenWidth, kScreenHeight));
      type_ = kIdle;
      break;
  }
  lastDrawn_ = time_;
}

void TEffectMan::LevelFrames(int limit, int speed, int last, TLevelKernel kernel, TZoRGBBits* target,
                             TZoRectSet* changed) {
  if (a_ == nullptr || b_ == nullptr) {
    type_ = kIdle;
    return;
  }
  if (FirstFrame()) {
    kernel(*this, target, changed, 0);
    return;
  }
  if (time_ < limit) {
    if (TimeChanged() && kernel(*this, target, changed, time_ * speed)) type_ = kIdle;
    return;
  }
  kernel(*this, target, changed, last);
  type_ = kIdle;
}

void TEffectMan::StepFrames(int n, TStepKernel first, TStepKernel next, TZoRGBBits* target, TZoRectSet* changed) {
  if (a_ == nullptr || (type_ == 11 && b_ == nullptr)) {
    type_ = kIdle;
    return;
  }
  if (FirstFrame()) {
    step_ = 0;
    first(*this, target, changed, 0);
    return;
  }
  if (step_ < n) {
    if (TimeChanged()) {
      ++step_;
      if (next(*this, target, changed, step_)) type_ = kIdle;
    }
    return;
  }
  next(*this, target, changed, n);
  type_ = kIdle;
}

void TEffectMan::StepCrossFade(int speed, TZoRGBBits* target, TZoRectSet* changed) {
  if (speed < 1) {
    type_ = kIdle;
    return;
  }
  LevelFrames(
      128 / speed, speed, 128,
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t level) {
        return m.kernels_.crossFade(t, c, m.a_, m.b_, level);
      },
      target, changed);
}

void TEffectMan::StepSlide(int direction, TZoRGBBits* target, TZoRectSet* changed) {
  // The level kernel has no room for the direction: pick it by type.
  static constexpr TLevelKernel kSlides[4] = {
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t l) { return m.kernels_.slide(t, c, m.a_, m.b_, l, 0); },
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t l) { return m.kernels_.slide(t, c, m.a_, m.b_, l, 1); },
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t l) { return m.kernels_.slide(t, c, m.a_, m.b_, l, 2); },
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t l) { return m.kernels_.slide(t, c, m.a_, m.b_, l, 3); },
  };
  if (direction < 0 || direction > 3) {
    type_ = kIdle;
    return;
  }
  LevelFrames(32, 5, 160, kSlides[direction], target, changed);
}

void TEffectMan::StepZoomBlur(TZoRGBBits* target, TZoRectSet* changed) {
  auto blur = [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) {
    return m.kernels_.zoomBlur(t, c, m.a_, m.b_, s);
  };
  StepFrames(36, blur, blur, target, changed);
}

void TEffectMan::StepZoomGrow(TZoRGBBits* target, TZoRectSet* changed) {
  StepFrames(
      30, [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) { return m.kernels_.zoomBlur(t, c, m.a_, m.b_, s); },
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) { return m.kernels_.zoomGrow(t, c, m.a_, m.b_, s); },
      target, changed);
}

void TEffectMan::StepZoomTunnel(TZoRGBBits* target, TZoRectSet* changed) {
  auto tunnel = [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) {
    return m.kernels_.zoomTunnel(t, c, m.a_, m.b_, s);
  };
  StepFrames(36, tunnel, tunnel, target, changed);
}

void TEffectMan::StepZoomSettle(TZoRGBBits* target, TZoRectSet* changed) {
  StepFrames(
      30,
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) { return m.kernels_.zoomTunnel(t, c, m.a_, m.b_, s); },
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) { return m.kernels_.zoomSettle(t, c, m.a_, m.b_, s); },
      target, changed);
}

void TEffectMan::StepRipple(TZoRGBBits* target, TZoRectSet* changed) {
  auto ripple = [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) {
    return m.kernels_.ripple(t, c, m.a_, m.b_, m.water_, s);
  };
  StepFrames(70, ripple, ripple, target, changed);
}

void TEffectMan::StepHalation(TZoRGBBits* target, TZoRectSet* changed) {
  auto halation = [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t s) {
    return m.kernels_.halation(t, c, m.a_, m.b_, m.halo_, s);
  };
  StepFrames(37, halation, halation, target, changed);
}

void TEffectMan::StepMaskTwoPhase(TZoRGBBits* target, TZoRectSet* changed) {
  LevelFrames(
      32, 16, 511,
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t level) {
        return m.kernels_.maskTwoPhase(t, c, m.a_, m.b_, m.mask_, level);
      },
      target, changed);
}

void TEffectMan::StepMaskWipe(TZoRGBBits* target, TZoRectSet* changed) {
  LevelFrames(
      32, 8, 255,
      [](TEffectMan& m, TZoRGBBits* t, TZoRectSet* c, int32_t level) {
        return m.kernels_.maskWipe(t, c, m.a_, m.b_, m.mask_, level);
      },
      target, changed);
}
