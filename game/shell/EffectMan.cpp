/*
 * A transition runs from Start until the first Draw: Start checks both pictures and resets the
 * clock, Advance counts ticks only while running, and Draw copies picture B over the whole target,
 * marks the full screen changed and goes idle.
 */
#include "game/shell/EffectMan.h"

namespace {

bool IsScreenPicture(const TZoRGBBits* p) {
  return p != nullptr && p->Created() && p->Width() == TEffectMan::kScreenWidth &&
         p->Height() == TEffectMan::kScreenHeight;
}

}  // namespace

bool TEffectMan::Start(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  if (refuseNext_) {
    refuseNext_ = false;
    return false;
  }
  if (!IsScreenPicture(a) || !IsScreenPicture(b)) return false;
  a_ = a;
  b_ = b;
  type_ = type;
  time_ = 0;
  lastDrawn_ = -1;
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
  if (b_ != nullptr && target != nullptr) target->ConvertCopy(0, 0, b_, 0, 0, kScreenWidth, kScreenHeight);
  if (changed != nullptr) changed->UnionRect(ZoRect(0, 0, kScreenWidth, kScreenHeight));
  // Going idle here is what makes IsDone true after a single frame.
  type_ = kIdle;
  lastDrawn_ = time_;
}
