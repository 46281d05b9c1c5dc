// Pixel formats written out for the display tests.
#pragma once

#include <cstdint>

#include "plat/Display.h"

namespace zotest {

// An RGB format of bits per pixel with these masks; with an alpha mask,
// one with alpha pixels.
inline plat::PixelFormat Fmt(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
  plat::PixelFormat f;
  f.flags = plat::kPfRgb | (a ? plat::kPfAlphaPixels : 0);
  f.rgbBitCount = bits;
  f.rBitMask = r;
  f.gBitMask = g;
  f.bBitMask = b;
  f.aBitMask = a;
  return f;
}

}  // namespace zotest
