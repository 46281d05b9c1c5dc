// The 24-bit colour value TZoRGB (blue, green, red: the layout of a 24-bit
// pixel, so a row of them is an array of TZoRGB), the platform's palette
// and pixel records RGBQUAD and RGBTRIPLE, and nearest-neighbour scaling of
// 8-bit and 24-bit pixel blocks. Widgets and bitmaps use the colour value.
#pragma once

#include <cstdint>

// A palette entry or a 4-byte pixel: blue, green, red, a fourth byte.
struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};

// A 3-byte pixel: blue, green, red.
struct RGBTRIPLE {
  uint8_t rgbtBlue;
  uint8_t rgbtGreen;
  uint8_t rgbtRed;
};

static_assert(sizeof(RGBQUAD) == 4 && alignof(RGBQUAD) == 1);
static_assert(sizeof(RGBTRIPLE) == 3 && alignof(RGBTRIPLE) == 1);

// Packed, a colour is red << 16 | green << 8 | blue with bits 24-31 zero.
struct TZoRGB {
  uint8_t blue;
  uint8_t green;
  uint8_t red;

  constexpr TZoRGB() : blue(0), green(0), red(0) {}
  constexpr TZoRGB(uint8_t r, uint8_t g, uint8_t b) : blue(b), green(g), red(r) {}
  constexpr TZoRGB(const RGBQUAD& q) : blue(q.rgbBlue), green(q.rgbGreen), red(q.rgbRed) {}
  // Bits 24-31 of value are dropped.
  constexpr TZoRGB(uint32_t value)
      : blue(uint8_t(value)), green(uint8_t(value >> 8)), red(uint8_t(value >> 16)) {}

  constexpr TZoRGB(const TZoRGB&) = default;
  constexpr TZoRGB& operator=(const TZoRGB&) = default;
  constexpr TZoRGB& operator=(const RGBQUAD& q) { return *this = TZoRGB(q); }
  constexpr TZoRGB& operator=(uint32_t value) { return *this = TZoRGB(value); }

  // The reserved byte of the result is 0.
  constexpr RGBQUAD ToRGBQUAD() const { return RGBQUAD{blue, green, red, 0}; }
  constexpr uint32_t ToDWORD() const { return (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue; }

  friend constexpr bool operator==(const TZoRGB&, const TZoRGB&) = default;
};

static_assert(sizeof(TZoRGB) == 3 && alignof(TZoRGB) == 1, "TZoRGB is a 24-bit pixel");

constexpr TZoRGB ZoRGB(uint8_t red, uint8_t green, uint8_t blue) { return TZoRGB(red, green, blue); }
constexpr TZoRGB ZoRGB(const RGBQUAD& quad) { return TZoRGB(quad); }
constexpr TZoRGB ZoRGB(uint32_t value) { return TZoRGB(value); }

// Scale a block by nearest neighbour. Pitches count pixels (TZoRGB
// elements for Zooming24) and may be negative. Enlarging takes source
// pixel floor(x * sourceWidth / destinationWidth), rows alike; reducing
// keeps the last source pixel that lands on a destination pixel. Nothing
// happens when any size is below 1.
void Zooming(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch, uint8_t* destination,
             int destinationWidth, int destinationHeight, int destinationPitch);
void Zooming24(const TZoRGB* source, int sourceWidth, int sourceHeight, int sourcePitch, TZoRGB* destination,
               int destinationWidth, int destinationHeight, int destinationPitch);
