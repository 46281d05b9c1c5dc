// The ten frame kernels of the screen transitions: each composes one frame
// from the old picture A and the new picture B into a target, at the
// level or step the transition manager has reached, and answers whether
// that frame is the final one. Several write into A as scratch space.
//
// Every kernel first checks its three pictures: each must exist, be
// created, be 640x480 at 3 or 4 bytes per pixel, and share A's depth and
// a compatible format. A refusal draws nothing, marks nothing and answers
// final. An accepted call adds the screen rectangle to changed (when
// given), also when the library refuses one of its blends. The raw
// routines run under locks of the pictures they touch; a refused lock
// skips that routine for the frame.
#pragma once

#include <cstdint>

#include "core/base/Zorect.h"
#include "game/shell/ScreenSize.h"
#include "game/shell/transitions/EffectRes.h"
#include "media/pixels/Zorgbbits.h"

// Transitions blend whole screens.
constexpr int32_t kEffectWidth = kScreenWidth;
constexpr int32_t kEffectHeight = kScreenHeight;

// Exists, is created, is 640x480 at 3 or 4 bytes per pixel.
bool IsEffectPicture(const TZoRGBBits* p);
// Both are effect pictures of one depth and compatible formats.
bool EffectPicturesMatch(const TZoRGBBits* p, const TZoRGBBits* q);

// level 0..128: A, the blend of A and B, B (final from 128).
bool EffectCrossFade(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t level);
// level 0..160; direction 0 up, 1 down, 2 right, 3 left: B pushes A off.
bool EffectSlide(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t level,
                 int32_t direction);
// step 0..36.
bool EffectZoomBlur(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step);
// step 0..30.
bool EffectZoomGrow(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step);
// step 0..36.
bool EffectZoomTunnel(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step);
// step 0..30.
bool EffectZoomSettle(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, int32_t step);
// step 0..70; an unloaded table shows B at once, final.
bool EffectRipple(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, TZOWaterTable& water,
                  int32_t step);
// step 0..37; unloaded pictures show B at once, final.
bool EffectHalation(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, TZOHalationImage& halo,
                    int32_t step);
// level 0..511; an unloaded mask shows B at once, final.
bool EffectMaskTwoPhase(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b,
                        TZOFadeAlphaMask& mask, int32_t level);
// level 0..255; an unloaded mask shows B at once, final.
bool EffectMaskWipe(TZoRGBBits* target, TZoRectSet* changed, TZoRGBBits* a, TZoRGBBits* b, TZOFadeAlphaMask& mask,
                    int32_t level);

// The kernels the transition manager calls; tests put recorders in.
struct TEffectKernels {
  bool (*crossFade)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t) = EffectCrossFade;
  bool (*slide)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t, int32_t) = EffectSlide;
  bool (*zoomBlur)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t) = EffectZoomBlur;
  bool (*zoomGrow)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t) = EffectZoomGrow;
  bool (*zoomTunnel)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t) = EffectZoomTunnel;
  bool (*zoomSettle)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, int32_t) = EffectZoomSettle;
  bool (*ripple)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOWaterTable&, int32_t) = EffectRipple;
  bool (*halation)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOHalationImage&, int32_t) =
      EffectHalation;
  bool (*maskTwoPhase)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOFadeAlphaMask&, int32_t) =
      EffectMaskTwoPhase;
  bool (*maskWipe)(TZoRGBBits*, TZoRectSet*, TZoRGBBits*, TZoRGBBits*, TZOFadeAlphaMask&, int32_t) =
      EffectMaskWipe;
};
