#include "core/base/Zobitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

TEST(TZoRGB, ConvertsAndKeepsPixelLayout) {
  const TZoRGB c(0x00123456u);
  EXPECT_EQ(c.red, 0x12);
  EXPECT_EQ(c.green, 0x34);
  EXPECT_EQ(c.blue, 0x56);
  EXPECT_EQ(c.ToDWORD(), 0x00123456u);
  EXPECT_EQ(TZoRGB(0xAB123456u).ToDWORD(), 0x00123456u);
  EXPECT_EQ(ZoRGB(0x12, 0x34, 0x56), c);
  EXPECT_EQ(ZoRGB(0xFF123456u), c);
  EXPECT_EQ(TZoRGB().ToDWORD(), 0u);

  const RGBQUAD quad{0x56, 0x34, 0x12, 255};
  EXPECT_EQ(ZoRGB(quad), c);
  const RGBQUAD back = TZoRGB(quad).ToRGBQUAD();
  EXPECT_EQ(back.rgbBlue, 0x56);
  EXPECT_EQ(back.rgbGreen, 0x34);
  EXPECT_EQ(back.rgbRed, 0x12);
  EXPECT_EQ(back.rgbReserved, 0);

  TZoRGB a;
  a = 0x00ABCDEFu;
  EXPECT_EQ(a, ZoRGB(0xAB, 0xCD, 0xEF));
  a = quad;
  EXPECT_EQ(a, c);

  // A row of colours is a row of 24-bit pixels: blue, green, red.
  const TZoRGB row[2] = {ZoRGB(1, 2, 3), ZoRGB(4, 5, 6)};
  uint8_t bytes[6];
  std::memcpy(bytes, row, sizeof row);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
}

namespace {

// Where pixel j of a scaled axis comes from: enlarging repeats
// floor(j * from / to); reducing keeps the last source t with
// floor(t * to / from) == j.
int SourceOf(int j, int from, int to) {
  if (to >= from) return int(int64_t(j) * from / to);
  int last = -1;
  for (int t = 0; t < from; ++t) {
    if (int64_t(t) * to / from == j) last = t;
  }
  return last;
}

constexpr int kCanary = 16;
constexpr uint8_t kFill = 0xEE;

// A block of w x h pixels inside a buffer with pitch - w spare pixels per
// row and canaries around it, stored bottom-up when the pitch is negative.
template <typename Pixel>
struct Block {
  int w, h, pitch;
  std::vector<Pixel> buf;

  Block(int width, int height, int p, uint8_t fill = kFill) : w(width), h(height), pitch(p) {
    const int stride = p < 0 ? -p : p;
    buf.assign(size_t(2 * kCanary + stride * std::max(height, 1)), Pixel(fill));
  }
  Pixel* Top() {
    const int stride = pitch < 0 ? -pitch : pitch;
    return buf.data() + kCanary + (pitch < 0 ? stride * (h - 1) : 0);
  }
  Pixel& At(int x, int y) { return Top()[ptrdiff_t(y) * pitch + x]; }
};

}  // namespace

struct ZoomCase {
  const char* name;
  int sw, sh, sp, dw, dh, dp;
};

// Every pixel against the formula, everything else (the spare pixels of
// each row and the canaries) untouched.
TEST(Zooming, MatchesTheFormula) {
  const ZoomCase cases[] = {
      {"equal sizes", 5, 3, 5, 5, 3, 5},     {"2 to 4", 2, 1, 2, 4, 1, 4},
      {"4 to 2", 4, 1, 4, 2, 1, 2},          {"3 to 7", 3, 2, 3, 7, 2, 7},
      {"7 to 3", 7, 2, 7, 3, 2, 3},          {"tall to short", 3, 7, 4, 3, 2, 5},
      {"bottom-up source", 5, 3, -6, 7, 2, 9}, {"both bottom-up", 4, 5, -4, 9, 3, -11},
      {"one pixel", 1, 1, 1, 3, 4, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block<uint8_t> src(c.sw, c.sh, c.sp), dst(c.dw, c.dh, c.dp);
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) src.At(x, y) = uint8_t(y * 16 + x);
    }
    Block<uint8_t> want = dst;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) want.At(x, y) = src.At(SourceOf(x, c.sw, c.dw), SourceOf(y, c.sh, c.dh));
    }
    Zooming(src.Top(), c.sw, c.sh, c.sp, dst.Top(), c.dw, c.dh, c.dp);
    EXPECT_EQ(dst.buf, want.buf);

    Block<TZoRGB> src24(c.sw, c.sh, c.sp), dst24(c.dw, c.dh, c.dp);
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) src24.At(x, y) = ZoRGB(uint8_t(x), uint8_t(y), uint8_t(x + y));
    }
    Block<TZoRGB> want24 = dst24;
    for (int y = 0; y < c.dh; ++y) {
      for (int x = 0; x < c.dw; ++x) {
        want24.At(x, y) = src24.At(SourceOf(x, c.sw, c.dw), SourceOf(y, c.sh, c.dh));
      }
    }
    Zooming24(src24.Top(), c.sw, c.sh, c.sp, dst24.Top(), c.dw, c.dh, c.dp);
    EXPECT_EQ(dst24.buf, want24.buf);
  }
}

TEST(Zooming, WorkedExamples) {
  const uint8_t ab[2] = {'a', 'b'}, abcd[4] = {'a', 'b', 'c', 'd'};
  uint8_t out4[4] = {}, out2[2] = {};
  Zooming(ab, 2, 1, 2, out4, 4, 1, 4);
  EXPECT_EQ(std::string(out4, out4 + 4), "aabb");
  Zooming(abcd, 4, 1, 4, out2, 2, 1, 2);
  EXPECT_EQ(std::string(out2, out2 + 2), "bd");
}

// Any size below 1 on either side: nothing is read or written (a zero
// width would otherwise write into a row that has no pixels).
TEST(Zooming, SizesBelowOneDoNothing) {
  const ZoomCase cases[] = {
      {"zero source width", 0, 2, 2, 3, 2, 3},      {"zero destination width", 3, 2, 3, 0, 2, 1},
      {"zero source height", 3, 0, 3, 3, 2, 3},     {"zero destination height", 3, 2, 3, 3, 0, 3},
      {"negative source width", -2, 2, 2, 3, 2, 3}, {"negative destination height", 3, 2, 3, 3, -1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Block<uint8_t> src(std::max(c.sw, 1), std::max(c.sh, 1), c.sp, 0x11);
    Block<uint8_t> dst(std::max(c.dw, 1), std::max(c.dh, 1), c.dp);
    std::vector<uint8_t> before = dst.buf;
    Zooming(src.Top(), c.sw, c.sh, c.sp, dst.Top(), c.dw, c.dh, c.dp);
    EXPECT_EQ(dst.buf, before);
    Block<TZoRGB> src24(std::max(c.sw, 1), std::max(c.sh, 1), c.sp, 0x11);
    Block<TZoRGB> dst24(std::max(c.dw, 1), std::max(c.dh, 1), c.dp);
    std::vector<TZoRGB> before24 = dst24.buf;
    Zooming24(src24.Top(), c.sw, c.sh, c.sp, dst24.Top(), c.dw, c.dh, c.dp);
    EXPECT_EQ(dst24.buf, before24);
  }
}
