// Transition frame kernels. The pictures are checked once per call; after
// that every drawing goes through the bitmap operations (which lock and
// clip themselves) or through a resampler or ripple under locks of the
// two pictures it touches. The zoom kernels reuse A as scratch space, so a
// frame allocates nothing but the resampler's column walk.
#include "game/shell/transitions/EffectKernels.h"

#include <algorithm>
#include <cassert>
#include <optional>

#include "media/pixels/Zorgbcolor.h"

namespace {

constexpr int32_t W = kEffectWidth;
constexpr int32_t H = kEffectHeight;

// The checks every kernel makes; on success marks the screen.
bool Accept(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b) {
  // B and the target are each checked against A, so all three share one depth and compatible
  // formats.
  if (!EffectPicturesMatch(a, b) || !EffectPicturesMatch(a, target)) return false;
  // Marked before any drawing, so the whole screen counts as changed even when a later blend is
  // refused.
  if (changed != nullptr) changed->UnionRect(ZoRect(0, 0, W, H));
  return true;
}

void Copy(TZoRGBBits* target, TZoRGBBits* source) { target->Draw(0, 0, source, 0, 0, W, H); }

// The ends of a transition show one picture whole: B, and the transition is
// done, once `atB` holds; otherwise A at step 0 and before. Nothing for the
// steps between.
std::optional<bool> EndStep(TZoRGBBits* target, TZoRGBBits* a, TZoRGBBits* b, int32_t step, bool atB) {
  // atB is checked first, so a kernel whose resource is not loaded shows B even at step 0.
  if (atB) {
    Copy(target, b);
    return true;
  }
  if (step <= 0) {
    Copy(target, a);
    return false;
  }
  return std::nullopt;
}

// Scales the source rectangle onto the destination rectangle; blend: 3/4
// of the destination and 1/4 of the source.
void ResampleBlock(bool blend, TZoRGBBits* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, TZoRGBBits* dst,
                   int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  // Both rectangles must lie inside their pictures and be at least one pixel each way; zoom steps
  // up to 79 keep the source at 8x6 pixels or more.
  assert(sx >= 0 && sy >= 0 && sw >= 1 && sh >= 1 && sx + sw <= src->Width() && sy + sh <= src->Height());
  assert(dx >= 0 && dy >= 0 && dw >= 1 && dh >= 1 && dx + dw <= dst->Width() && dy + dh <= dst->Height());
  TZoLockGuard<TZoRGBBits> lockSrc(src);
  TZoLockGuard<TZoRGBBits> lockDst(dst);
  if (!lockSrc || !lockDst) return;
  const uint8_t* s = src->PixelPtr(sx, sy);
  uint8_t* d = dst->PixelPtr(dx, dy);
  // The source's depth picks the routine; Accept has already made the destination's depth the
  // same.
  if (src->BitDepth() == bd32) {
    (blend ? ResampleBlend32 : ResampleCopy32)(s, sw, sh, src->Pitch(), d, dw, dh, dst->Pitch());
  } else {
    (blend ? ResampleBlend24 : ResampleCopy24)(s, sw, sh, src->Pitch(), d, dw, dh, dst->Pitch());
  }
}

// The rectangle of zoom step k, centred: (4k, 3k), (640 - 8k) x (480 - 6k).
void ResampleFromCentre(bool blend, TZoRGBBits* src, int32_t k, TZoRGBBits* dst) {
  // Zooms in: k = 10 takes 560x420 at (40, 30) and stretches it over the whole screen.
  ResampleBlock(blend, src, 4 * k, 3 * k, W - 8 * k, H - 6 * k, dst, 0, 0, W, H);
}

// Zooms out: the whole source is shrunk into the same centred rectangle, so k = 10 gives 560x420
// at (40, 30).
void ResampleToCentre(bool blend, TZoRGBBits* src, TZoRGBBits* dst, int32_t k) {
  ResampleBlock(blend, src, 0, 0, W, H, dst, 4 * k, 3 * k, W - 8 * k, H - 6 * k);
}

void RippleInto(const TZOWaterTable& water, TZoRGBBits* src, TZoRGBBits* dst, int32_t phase, int32_t amplitude) {
  TZoLockGuard<TZoRGBBits> lockSrc(src);
  TZoLockGuard<TZoRGBBits> lockDst(dst);
  if (!lockSrc || !lockDst) return;
  if (src->BitDepth() == bd32) {
    water.Ripple32(src->Bits(), W, H, W / 2, H / 2, src->Pitch(), dst->Bits(), dst->Pitch(), phase, amplitude);
  } else {
    water.Ripple24(src->Bits(), W, H, W / 2, H / 2, src->Pitch(), dst->Bits(), dst->Pitch(), phase, amplitude);
  }
}

}  // namespace

// The null check comes first, so the other tests never touch a missing picture.
bool IsEffectPicture(const TZoRGBBits* p) {
  return p != nullptr && p->Created() && p->Width() == W && p->Height() == H &&
         (p->BitDepth() == bd24 || p->BitDepth() == bd32);
}

bool EffectPicturesMatch(const TZoRGBBits* p, const TZoRGBBits* q) {
  return IsEffectPicture(p) && IsEffectPicture(q) && p->BitDepth() == q->BitDepth() &&
         ChkCompatibleFormat(p->PixFormat(), q->PixFormat());
}

bool EffectCrossFade(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t level) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, level, level >= 128)) return *end;
  // Any level from 1 to 127 goes straight to the library's blend of A and B.
  target->AlphaBlend(0, 0, a, 0, 0, b, 0, 0, W, H, level);
  return false;
}

bool EffectSlide(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t level,
                 int32_t direction) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, level, level >= 160)) return *end;
  // Pixels pushed so far are 3 per level vertically and 4 horizontally, so both reach 480 and 640
  // at level 160. When sliding up at level 40, A's rows 120 to 479 show at the top and B's first
  // 120 rows show below them.
  const int32_t v = 3 * level;
  const int32_t h = 4 * level;
  switch (direction) {
    case 0:  // up
      target->Draw(0, 0, a, 0, v, W, H - v);
      target->Draw(0, H - v, b, 0, 0, W, v);
      break;
    case 1:  // down
      target->Draw(0, v, a, 0, 0, W, H - v);
      target->Draw(0, 0, b, 0, H - v, W, v);
      break;
    case 2:  // right
      target->Draw(h, 0, a, 0, 0, W - h, H);
      target->Draw(0, 0, b, W - h, 0, h, H);
      break;
    case 3:  // left
      target->Draw(0, 0, a, h, 0, W - h, H);
      target->Draw(W - h, 0, b, 0, 0, h, H);
      break;
    // Any other direction draws nothing and leaves the target as it was, though the screen is
    // still marked.
    default:
      break;
  }
  return false;
}

bool EffectZoomBlur(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, step, step >= 36)) return *end;
  // A, zoomed in by k = step, is blended at 1/4 over the target, which still holds the previous
  // frame.
  ResampleFromCentre(true, a, step, target);
  // B is blended in at 4 per step only through step 32 (level 128); steps 33 to 35 show the zoom
  // of A alone.
  if (4 * step <= 128) target->AlphaBlend(0, 0, target, 0, 0, b, 0, 0, W, H, 4 * step);
  return false;
}

bool EffectZoomGrow(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, step, step >= 30)) return *end;
  // A first takes 1/4 of the previous frame zoomed in. B is then drawn shrunk into A's centre at k
  // = 30 - step: 408x306 at step 1 and 632x474 at step 29, so B grows to fill the screen.
  ResampleFromCentre(true, target, step, a);
  ResampleToCentre(false, b, a, 30 - step);
  // Levels above 128 (steps 21 to 29) are refused and leave the target.
  target->AlphaBlend(0, 0, a, 0, 0, W, H, std::max(16, 8 * step - 32));
  return false;
}

bool EffectZoomTunnel(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, step, step >= 36)) return *end;
  target->AlphaBlend(0, 0, b, 0, 0, W, H, 32);
  // A is shrunk by k = step and blended at 1/4, so at step 35 it lands as 360x270 at (140, 105).
  ResampleToCentre(true, a, target, step);
  // A becomes the frame just drawn, so the next frame shrinks it again.
  Copy(a, target);
  return false;
}

bool EffectZoomSettle(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, step, step >= 30)) return *end;
  // Steps 1 to 15 zoom B in by k = 16 - step (520x390 at step 1, 632x474 at step 15) into A. A is
  // then blended into the target and replaced by it. Steps 16 to 29 only pull the target toward B
  // by 32 each frame.
  if (step < 16) {
    ResampleFromCentre(true, b, 16 - step, a);
    target->AlphaBlend(0, 0, a, 0, 0, W, H, 32);
    Copy(a, target);
  } else {
    target->AlphaBlend(0, 0, b, 0, 0, W, H, 32);
  }
  return false;
}

bool EffectRipple(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, TZOWaterTable& water,
                  int32_t step) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, step, !water.Loaded() || step >= 70)) return *end;
  // Steps 1 to 31 ripple A with amplitude equal to the step. Steps 32 to 38 hold amplitude 31
  // while A is blended toward B. Steps 39 to 69 ripple B with amplitude 70 - step, from 31 down to
  // 1. The phase advances by 8 per step throughout.
  if (step <= 31) {
    RippleInto(water, a, target, 8 * step, step);
  } else if (step <= 38) {
    // 128/8, 128/7, ..., 128/2 rounded: seven blends move A linearly to
    // 7/8 of B.
    static constexpr int32_t kLevels[] = {16, 18, 21, 26, 32, 43, 64};
    a->AlphaBlend(0, 0, b, 0, 0, W, H, kLevels[step - 32]);
    RippleInto(water, a, target, 8 * step, 31);
  } else {
    RippleInto(water, b, target, 8 * step, 70 - step);
  }
  return false;
}

bool EffectHalation(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, TZOHalationImage& halo,
                    int32_t step) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, step, !halo.Loaded() || step >= 37)) return *end;
  // Step 1 tones A, adds the halo background onto it and pulls the target 32 toward it. Steps 2 to
  // 4 then blend by 43, 64 and 128, which are 128/3, 128/2 and 128/1 rounded, the tail of the
  // ripple's series.
  if (step == 1) {
    a->ToneChange(0, 0, W - 1, H - 1, 0x404040);
    if (TZoRGBBits* back = halo.Back(); back != nullptr && back->Created())
      a->SaturationAdd(0, 0, back, 0, 0, back->Width(), back->Height());
    target->AlphaBlend(0, 0, a, 0, 0, W, H, 32);
  } else if (step <= 4) {
    static constexpr int32_t kLevels[] = {43, 64, 128};
    target->AlphaBlend(0, 0, a, 0, 0, W, H, kLevels[step - 2]);
  } else {
    // From step 5, A and B are blended at 4 * step - 20: 0 at step 5 and 124 at step 36.
    target->AlphaBlend(0, 0, a, 0, 0, b, 0, 0, W, H, 4 * step - 20);
    static constexpr int32_t kSpeeds[TZOHalationImage::kSprites] = {240, 84, 366, 160, 292};
    for (int i = 0; i < TZOHalationImage::kSprites; ++i) {
      TZoRGBBits* sprite = halo.Sprite(i);
      if (sprite == nullptr || !sprite->Created()) continue;
      // Each sprite's centre moves along the 4:3 diagonal from the top-left corner at its own
      // speed. The first, at speed 240, is centred on (160, 120) at step 21, since r = 240 * 16 /
      // 32 = 120.
      const int32_t r = kSpeeds[i] * (step - 5) / 32;
      const int32_t w = sprite->Width();
      const int32_t h = sprite->Height();
      target->SaturationAdd(4 * r / 3 - w / 2, r - h / 2, sprite, 0, 0, w, h);
    }
  }
  return false;
}

bool EffectMaskTwoPhase(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b,
                        TZOFadeAlphaMask& mask, int32_t level) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, level, !mask.Loaded() || level >= 511)) return *end;
  TZoAlpha* alpha = mask.Work();
  // Levels 1 to 254 give SSub 254 down to 1, level 256 draws through the mask itself, and 257 to
  // 510 give SAdd 1 to 254, so the two phases meet at the plain mask.
  if (level < 255) {
    mask.SSub(255 - level);
  } else if (level == 255) {
    mask.SAdd(-1);  // clamped to 0: a plain copy of the mask
  } else if (level == 256) {
    alpha = mask.Mask();
  } else {
    mask.SAdd(level - 256);
  }
  target->DrawAlphaMask(0, 0, a, 0, 0, b, 0, 0, W, H, alpha);
  return false;
}

bool EffectMaskWipe(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, TZOFadeAlphaMask& mask,
                    int32_t level) {
  if (!Accept(target, changed, a, b)) return true;
  if (auto end = EndStep(target, a, b, level, !mask.Loaded() || level >= 255)) return *end;
  // The work mask extracted for this level is what DrawAlphaMask draws A and B through.
  mask.Extract(level);
  target->DrawAlphaMask(0, 0, a, 0, 0, b, 0, 0, W, H, mask.Work());
  return false;
}
