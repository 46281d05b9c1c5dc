// The pixel kernels: the innermost loops of every blend, fade, tone and mask
// effect. Each processes one row of pixels (or of 8-bit alpha bytes) and
// knows nothing of bitmaps, clipping or locking; the bitmap and alpha-plane
// operations clip and lock, then call one kernel per row.
//
// Rules every kernel keeps:
// - It returns dst, and writes nothing when count is 0.
// - Counts are pixels (bytes for 8-bit rows). It reads and writes exactly
//   the bytes of count pixels of each row, never one past either end.
// - dst may be exactly one of the sources (the tone and grey kernels run in
//   place, the cross-fade with dst == a); any other overlap is a caller
//   error. The kernels check nothing else.
// - Levels travel with the call (TAlphaParam, TDoubleAlphaParam). There is
//   no process-wide state, so rows may be blended on several threads at once.
// - Each _MMX twin gives exactly the bytes of its plain kernel, for every
//   count and alignment. On x86-64 the twins are SSE2 code; elsewhere they
//   are the plain kernels. The 16-bit formats have no twins.
//
// Levels and weights: a cross-fade level runs from 0 (first source) to 128
// (second source); an alpha byte a weighs (a + 1) >> 1 in 128ths; every
// blend rounds towards minus infinity.
#pragma once

#include <cstdint>

#include "media/pixels/Zorgbcolor.h"

// A cross-fade level, 0..128. The default is level 0: the cross-fade then
// gives its first source.
class TAlphaParam {
 public:
  constexpr TAlphaParam() = default;
  constexpr int Level() const { return level_; }

 private:
  friend constexpr TAlphaParam SetAlphaParam(int level);
  constexpr explicit TAlphaParam(int level) : level_(level) {}
  int level_ = 0;
};

// The scale of the alpha row in the double blend, 0..128: an alpha byte a
// weighs (a * level) / 255 in 128ths. The default is level 0: the double
// blend then leaves its destination as it is.
class TDoubleAlphaParam {
 public:
  constexpr TDoubleAlphaParam() = default;
  constexpr int Level() const { return level_; }

 private:
  friend constexpr TDoubleAlphaParam SetDoubleAlphaParam(int level);
  constexpr explicit TDoubleAlphaParam(int level) : level_(level) {}
  int level_ = 0;
};

// Both clamp the level to 0..128.
constexpr TAlphaParam SetAlphaParam(int level) {
  return TAlphaParam(level < 0 ? 0 : level > 128 ? 128 : level);
}
constexpr TDoubleAlphaParam SetDoubleAlphaParam(int level) {
  return TDoubleAlphaParam(level < 0 ? 0 : level > 128 ? 128 : level);
}

// Field by field, a 16-bit pixel is taken at its own widths (5, 6 or 4 bits,
// never widened), and the bit above the colours of pf16_555 and pf16_5551 and
// the alpha nibble of pf16_4444 count as one more field under the same rule;
// pf16_5551 is computed exactly as pf16_555. The 24-bit kernels take every
// byte, the 32-bit ones every byte including the fourth.

// Cross-fade: dst = a + floor((b - a) * level / 128) per field.
void* RGBAlpha16_565(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha16_555(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha16_5551(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha16_4444(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha24_888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha32_888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha32_8888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha8(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha24_888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha32_888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha32_8888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
void* RGBAlpha8_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);

// Average: dst = floor((a + b) / 2) per field.
void* RGBHalf16_565(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf16_555(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf16_5551(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf16_4444(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf24_888(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf32_888(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf32_8888(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf8(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf24_888_MMX(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf32_888_MMX(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf32_8888_MMX(void* dst, const void* a, const void* b, uint32_t count);
void* RGBHalf8_MMX(void* dst, const void* a, const void* b, uint32_t count);

// Saturating add: dst = min(dst + source, field maximum) per field (for a
// one-bit field, the OR).
void* RGBAdd16_565(void* dst, const void* source, uint32_t count);
void* RGBAdd16_555(void* dst, const void* source, uint32_t count);
void* RGBAdd16_5551(void* dst, const void* source, uint32_t count);
void* RGBAdd16_4444(void* dst, const void* source, uint32_t count);
void* RGBAdd24_888(void* dst, const void* source, uint32_t count);
void* RGBAdd32_888(void* dst, const void* source, uint32_t count);
void* RGBAdd32_8888(void* dst, const void* source, uint32_t count);
void* RGBAdd24_888_MMX(void* dst, const void* source, uint32_t count);
void* RGBAdd32_888_MMX(void* dst, const void* source, uint32_t count);
void* RGBAdd32_8888_MMX(void* dst, const void* source, uint32_t count);

// Saturating subtract: dst = max(dst - source, 0) per field (for a one-bit
// field, dst AND NOT source).
void* RGBSub16_565(void* dst, const void* source, uint32_t count);
void* RGBSub16_555(void* dst, const void* source, uint32_t count);
void* RGBSub16_5551(void* dst, const void* source, uint32_t count);
void* RGBSub16_4444(void* dst, const void* source, uint32_t count);
void* RGBSub24_888(void* dst, const void* source, uint32_t count);
void* RGBSub32_888(void* dst, const void* source, uint32_t count);
void* RGBSub32_8888(void* dst, const void* source, uint32_t count);
void* RGBSub24_888_MMX(void* dst, const void* source, uint32_t count);
void* RGBSub32_888_MMX(void* dst, const void* source, uint32_t count);
void* RGBSub32_8888_MMX(void* dst, const void* source, uint32_t count);

// Blend of a source row over dst, pixel by pixel, with w = (a + 1) >> 1 from
// the 8-bit alpha row (out-channel) or from the source's fourth byte
// (in-channel): dst = dst + floor((source - dst) * w / 128) for blue, green
// and red. The 24-bit members work on pf24_888 rows, the others on 32-bit
// rows, whose fourth byte of dst is left as it is.
void* RGBAlphaOutChannel(void* dst, const void* source, const void* alpha, uint32_t count);
void* RGBAlphaOutChannel32(void* dst, const void* source, const void* alpha, uint32_t count);
void* RGBAlphaInChannel(void* dst, const void* source, uint32_t count);
void* RGBAlphaOutChannel_MMX(void* dst, const void* source, const void* alpha, uint32_t count);
void* RGBAlphaOutChannel32_MMX(void* dst, const void* source, const void* alpha, uint32_t count);
void* RGBAlphaInChannel_MMX(void* dst, const void* source, uint32_t count);

// As the out-channel blend with w = (a * level) / 255: a = 255 weighs the
// level itself.
void* RGBDoubleAlphaOutChannel(void* dst, const void* source, const void* alpha, uint32_t count,
                               TDoubleAlphaParam param);
void* RGBDoubleAlphaOutChannel32(void* dst, const void* source, const void* alpha, uint32_t count,
                                 TDoubleAlphaParam param);
void* RGBDoubleAlphaOutChannel_MMX(void* dst, const void* source, const void* alpha, uint32_t count,
                                   TDoubleAlphaParam param);
void* RGBDoubleAlphaOutChannel32_MMX(void* dst, const void* source, const void* alpha, uint32_t count,
                                     TDoubleAlphaParam param);

// Tone: each of blue, green and red becomes min(255, (c * t) >> 7) with t
// the tone byte of its channel (bits 0-7 blue, 8-15 green, 16-23 red): 0x80
// leaves a channel, 0 blackens it, 0xFF nearly doubles it. Bits 24-31 are
// ignored, and the 32-bit members leave the fourth byte of dst as it is.
void* RGBTone24(void* dst, const void* source, uint32_t tone, uint32_t count);
void* RGBTone32(void* dst, const void* source, uint32_t tone, uint32_t count);
void* RGBTone24_MMX(void* dst, const void* source, uint32_t tone, uint32_t count);
void* RGBTone32_MMX(void* dst, const void* source, uint32_t tone, uint32_t count);

// Grey: blue, green and red all become (B + G + R) / 3; the 32-bit member
// leaves the fourth byte of dst as it is.
void* RGBMonochrome24(void* dst, const void* source, uint32_t count);
void* RGBMonochrome32(void* dst, const void* source, uint32_t count);

// 8-bit alpha rows, with v the low byte of value:
// - extract, a threshold ramp: s = min(255, source + v); 0 when s < 240,
//   else (s - 240) * 17, so raising v step by step wipes a mask picture in,
//   its brightest pixels first;
// - add: min(255, source + v); subtract: max(0, source - v).
void* RGBExtractAlpha(void* dst, const void* source, const int value, uint32_t count);
void* RGBSAddAlpha(void* dst, const void* source, const int value, uint32_t count);
void* RGBSSubAlpha(void* dst, const void* source, const int value, uint32_t count);
void* RGBExtractAlpha_MMX(void* dst, const void* source, const int value, uint32_t count);
void* RGBSAddAlpha_MMX(void* dst, const void* source, const int value, uint32_t count);
void* RGBSSubAlpha_MMX(void* dst, const void* source, const int value, uint32_t count);

using TRGBAlphaProc = void* (*)(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param);
using TRGBHalfProc = void* (*)(void* dst, const void* a, const void* b, uint32_t count);
using TRGBAddProc = void* (*)(void* dst, const void* source, uint32_t count);

// By TPixFormat, null at pfNone. The MMX tables hold the plain 16-bit
// kernels. The bitmap cross-fade takes the plain average table at level 64.
extern const TRGBAlphaProc RGBAlphaProcTable[kPixFormatCount];
extern const TRGBAlphaProc RGBAlphaMMXProcTable[kPixFormatCount];
extern const TRGBHalfProc RGBHalfProcTable[kPixFormatCount];
extern const TRGBHalfProc RGBHalfMMXProcTable[kPixFormatCount];
extern const TRGBAddProc RGBAddProcTable[kPixFormatCount];
extern const TRGBAddProc RGBAddMMXProcTable[kPixFormatCount];
extern const TRGBAddProc RGBSubProcTable[kPixFormatCount];
extern const TRGBAddProc RGBSubMMXProcTable[kPixFormatCount];
