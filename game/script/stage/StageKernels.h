// The stage's pixel kernels: a colour added with saturation to one pixel
// (for the ending roll) and to a clipped one-pixel line (the rain
// streaks, plain or weighted by an alpha plane, and the film scratches as
// a subtraction). They work on 3- or 4-byte pictures of any pitch; colour
// byte 0 goes to the first byte of the pixel, byte 1 to the second, byte 2
// to the third. This unit needs nothing of the stage, so the ending roll
// includes it alone.
#pragma once

#include <cstdint>

#include "core/base/Zorect.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"

// bi := min(255, bi + ci) on the pixel's first three bytes, then the pixel
// is marked changed. False, with nothing changed, for a picture not
// created, of another depth, refusing its lock, or a point outside it.
bool AddPixel(TZoRGBBits* bits, int32_t x, int32_t y, uint32_t colour);

// The line from (x1, y1) to (x2, y2), both ends included, inside clip
// (right and bottom exclusive) and the picture. True also when nothing lay
// inside; false when the picture is not created, of another depth or
// refuses its lock. The picture is not marked changed: the callers mark
// their panels.
bool DrawLineAdd(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                 TZoRect clip);
// bi := max(0, bi - ci).
bool DrawLineSub(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                 TZoRect clip);
// bi := min(255, bi + (ci * a >> 8)) with a the plane's byte at the pixel;
// a = 0 leaves the pixel. A plane that is null, not created, or narrower
// or lower than the picture gives DrawLineAdd.
bool DrawLineAddMasked(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                       TZoRect clip, TZoAlpha* alpha);
