/*
 * Tests the PNG loaders LoadPng and LoadPngWhiteMat, the channel probe ChkChannelPng and the
 * writer SavePng. MakePng builds every colour type and depth, plain and interlaced, with and
 * without tRNS. Accepted names the kinds the loader decodes (8-bit palette, RGB, RGBA); every
 * other kind must fail with a fixed failure text and null outputs. Expected pixels come from
 * ExpectedPngQuad, with the fourth byte kept only for RGBA into pf32_8888. Other tests cover the
 * white-matte table, caller blocks, the PictureBytes limit, forged sizes, and faulty streams,
 * where EGameStop passes through while other stream exceptions become false.
 */
#include "media/pictures/Zopng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "rtl/Types.h"
#include "tests/support/PictureFixtures.h"

namespace {

using picfix::BytesStream;
using picfix::kFormats;
using picfix::PngShape;

// Short names for libpng's colour type codes.
constexpr int kPalette = PNG_COLOR_TYPE_PALETTE;
constexpr int kRGB = PNG_COLOR_TYPE_RGB;
constexpr int kRGBA = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int kGrey = PNG_COLOR_TYPE_GRAY;
constexpr int kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;

struct PngLoaded {
  bool ok = false;
  int width = -1;
  int height = -1;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> alpha;
  bool pixelsLeftNull = true;  // the caller's variables after a failure
  bool alphaLeftNull = true;
};

// Loads with null variables for the blocks asked for, copies the blocks
// out and frees them.
PngLoaded Load(const std::string& file, TPixFormat format, bool wantPixels, bool wantAlpha, bool whiteMat = false) {
  BytesStream stream(file);
  unsigned char* pixels = nullptr;
  unsigned char* alpha = nullptr;
  PngLoaded r;
  // Only the blocks asked for get a pointer; with neither asked for the call is a size query.
  r.ok = whiteMat ? LoadPngWhiteMat(&stream, wantPixels ? &pixels : nullptr, wantAlpha ? &alpha : nullptr, &r.width,
                                    &r.height, format)
                  : LoadPng(&stream, wantPixels ? &pixels : nullptr, wantAlpha ? &alpha : nullptr, &r.width,
                            &r.height, format);
  // Blocks are copied only after a success with positive sizes: pixels × bytes per pixel for the
  // picture, one byte a pixel for the alpha.
  if (r.ok && r.width > 0 && r.height > 0) {
    const size_t count = size_t(r.width) * size_t(r.height);
    if (pixels) r.pixels.assign(pixels, pixels + count * _FormatAndDepthTable[format]);
    if (alpha) r.alpha.assign(alpha, alpha + count);
  }
  // Nullness is recorded before the blocks are freed, so a failed load can be checked for leaving
  // them null.
  r.pixelsLeftNull = pixels == nullptr;
  r.alphaLeftNull = alpha == nullptr;
  GlobalHeapFree(pixels);
  GlobalHeapFree(alpha);
  return r;
}

bool Accepted(const PngShape& s) {
  // Palette files pass only at depth 8; grey and grey-alpha files never pass.
  return (s.colourType == kPalette && s.bitDepth == 8) || s.colourType == kRGB || s.colourType == kRGBA;
}

// Every kind the test writer makes, plain and interlaced, with and
// without tRNS where the colour type allows it.
std::vector<PngShape> AllKinds(int width, int height) {
  struct Kind {
    int type;
    int depth;
    int paletteSize;
  };
  // 14 kinds. The 4 with an alpha channel get no tRNS variant, so there are 10 × 4 + 4 × 2 = 48
  // shapes.
  const Kind kinds[] = {{kPalette, 8, 256}, {kPalette, 8, 200}, {kPalette, 1, 2},  {kPalette, 2, 4},
                        {kPalette, 4, 16},  {kRGB, 8, 0},       {kRGB, 16, 0},     {kRGBA, 8, 0},
                        {kRGBA, 16, 0},     {kGrey, 8, 0},      {kGrey, 1, 0},     {kGrey, 16, 0},
                        {kGreyAlpha, 8, 0}, {kGreyAlpha, 16, 0}};
  std::vector<PngShape> shapes;
  for (const Kind& k : kinds) {
    for (bool interlaced : {false, true}) {
      for (bool trns : {false, true}) {
        // PNG allows no tRNS chunk in colour types that carry alpha.
        if (trns && (k.type == kRGBA || k.type == kGreyAlpha)) continue;
        PngShape s;
        s.width = width;
        s.height = height;
        s.colourType = k.type;
        s.bitDepth = k.depth;
        s.paletteSize = k.paletteSize;
        s.interlaced = interlaced;
        s.transparency = trns;
        shapes.push_back(s);
      }
    }
  }
  return shapes;
}

// The expected pixels of a shape as RGBQUADs whose fourth byte is the
// alpha, and the alpha block.
struct ExpectedPicture {
  std::vector<uint8_t> quads;
  std::vector<uint8_t> alpha;
};

ExpectedPicture Expect(const PngShape& s, bool whiteMat = false) {
  ExpectedPicture e;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      uint8_t a = 0;
      RGBQUAD q = picfix::ExpectedPngQuad(s, x, y, &a);
      // Only RGBA colours are taken out of the white matte. Other kinds keep their colours, since
      // their alpha is not their own.
      if (whiteMat && s.colourType == kRGBA) {
        q.rgbBlue = WhiteMatTable[a][q.rgbBlue];
        q.rgbGreen = WhiteMatTable[a][q.rgbGreen];
        q.rgbRed = WhiteMatTable[a][q.rgbRed];
      }
      e.quads.insert(e.quads.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, a});
      e.alpha.push_back(a);
    }
  }
  return e;
}

// The pixels in format: the fourth byte goes into pf32_8888 from RGBA
// pictures only.
std::vector<uint8_t> InFormat(const PngShape& s, const ExpectedPicture& e, TPixFormat format) {
  std::vector<uint8_t> quads = e.quads;
  if (!(s.colourType == kRGBA && format == pf32_8888)) {
    // Clears the fourth byte everywhere except RGBA into pf32_8888, so other formats compare
    // against zero there.
    for (size_t i = 3; i < quads.size(); i += 4) quads[i] = 0;
  }
  return picfix::FromQuads(quads, format);
}

TEST(LoadPng, GeneratedPicturesInEveryFormat) {
  // Sizes from a single pixel to 640 × 480.
  const int sizes[][2] = {{1, 1}, {3, 2}, {17, 5}, {640, 480}};
  for (const auto& size : sizes) {
    for (const PngShape& shape : AllKinds(size[0], size[1])) {
      // The largest size only for the accepted kinds.
      if (size[0] == 640 && !Accepted(shape)) continue;
      const std::string file = picfix::MakePng(shape);
      const ExpectedPicture want = Expect(shape);
      for (TPixFormat format : kFormats) {
        // The large pictures in one 16-bit and one 32-bit format.
        if (size[0] == 640 && format != pf16_565 && format != pf32_8888) continue;
        SCOPED_TRACE(picfix::Describe(shape) + " format " + std::to_string(format));
        const PngLoaded r = Load(file, format, true, true);
        if (!Accepted(shape)) {
          EXPECT_FALSE(r.ok);
          EXPECT_TRUE(r.pixelsLeftNull && r.alphaLeftNull);
          // A rejected palette file has a depth other than 8; every other rejected kind is grey or
          // grey-alpha.
          EXPECT_EQ(LastPictureFailure().Text, shape.colourType == kPalette ? "LoadPng Error:Bit Depth.Not Support"
                                                                           : "LoadPng Error:GrayScale.Not Support");
          continue;
        }
        ASSERT_TRUE(r.ok) << LastPictureFailure().Text;
        EXPECT_EQ(r.width, shape.width);
        EXPECT_EQ(r.height, shape.height);
        ASSERT_EQ(r.pixels, InFormat(shape, want, format));
        ASSERT_EQ(r.alpha, want.alpha);
        // A successful load leaves the failure text empty.
        EXPECT_EQ(LastPictureFailure().Text, "");
      }
    }
  }
}

TEST(LoadPng, SizeQueryAndAlphaOnly) {
  for (const PngShape& shape : AllKinds(17, 5)) {
    SCOPED_TRACE(picfix::Describe(shape));
    const std::string file = picfix::MakePng(shape);
    // The size query reads the header only, so it answers for every kind.
    const PngLoaded size = Load(file, pf24_888, false, false);
    EXPECT_TRUE(size.ok);
    EXPECT_EQ(size.width, 17);
    EXPECT_EQ(size.height, 5);

    // Alpha only: the pixel pointer is null, and only the accepted kinds succeed.
    const PngLoaded alphaOnly = Load(file, pf16_565, false, true);
    EXPECT_EQ(alphaOnly.ok, Accepted(shape));
    if (!alphaOnly.ok) continue;
    const std::vector<uint8_t> alpha = Expect(shape).alpha;
    EXPECT_EQ(alphaOnly.alpha, alpha);
    EXPECT_TRUE(alphaOnly.pixels.empty());
    if (shape.colourType != kRGBA) {
      // Without their own alpha, pictures report 255 everywhere, even with tRNS.
      EXPECT_EQ(alpha, std::vector<uint8_t>(alpha.size(), 255));
    }
  }
}

TEST(LoadPng, AgreesWithStbImage) {
  for (const PngShape& shape : AllKinds(17, 5)) {
    if (!Accepted(shape)) continue;
    SCOPED_TRACE(picfix::Describe(shape));
    const std::string file = picfix::MakePng(shape);
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> rgba = picfix::StbDecode(file, &w, &h);
    ASSERT_FALSE(rgba.empty());
    const PngLoaded r = Load(file, pf32_8888, true, true);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, h);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      // Colours always; alpha where the picture has its own (tRNS is not
      // consulted by our loader).
      ASSERT_EQ(r.pixels[i * 4], rgba[i * 4 + 2]) << i;
      ASSERT_EQ(r.pixels[i * 4 + 1], rgba[i * 4 + 1]) << i;
      ASSERT_EQ(r.pixels[i * 4 + 2], rgba[i * 4]) << i;
      if (shape.colourType == kRGBA) {
        ASSERT_EQ(r.alpha[i], rgba[i * 4 + 3]) << i;
      }
    }
  }
}

TEST(ChkChannelPng, ColourTypeCodes) {
  struct Case {
    const char* name;
    std::string file;
    int want;
  };
  auto png = [](int type, int depth) {
    PngShape s;
    s.width = 3;
    s.height = 2;
    s.colourType = type;
    s.bitDepth = depth;
    // Palette size 256 at depth 8, otherwise 2^depth; for example depth 4 gives 16.
    s.paletteSize = depth == 8 ? 256 : 1 << depth;
    return picfix::MakePng(s);
  };
  const std::string rgb = png(kRGB, 8);
  // The probe returns 1 for palette files of any depth, 3 for RGB, 4 for RGBA, and 0 for grey, a
  // non-PNG, an empty or cut file, or a side over the cap.
  const Case cases[] = {
      {"palette 8", png(kPalette, 8), 1},
      {"palette 1", png(kPalette, 1), 1},
      {"palette 4", png(kPalette, 4), 1},
      {"rgb", rgb, 3},
      {"rgb 16", png(kRGB, 16), 3},
      {"rgba", png(kRGBA, 8), 4},
      {"grey", png(kGrey, 8), 0},
      {"grey alpha", png(kGreyAlpha, 8), 0},
      {"not a png", "GIF89a" + std::string(40, 'x'), 0},
      {"empty", "", 0},
      {"cut in the signature", rgb.substr(0, 5), 0},
      {"cut in the header", rgb.substr(0, 20), 0},
      {"side over the cap", picfix::MakeForgedPng(16385, 1, kRGBA, 8), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BytesStream stream(c.file);
    EXPECT_EQ(ChkChannelPng(&stream), c.want);
  }
  EXPECT_EQ(ChkChannelPng(nullptr), 0);
  // A file cut after 20 bytes leaves the read-error text behind.
  BytesStream cut(rgb.substr(0, 20));
  ChkChannelPng(&cut);
  EXPECT_EQ(LastPictureFailure().Text, "Png Error. Read Error.");
}

TEST(LoadPng, CallerBlocksAreFilledInPlaceOrLeftUntouched) {
  PngShape shape;
  shape.width = 5;
  shape.height = 3;
  shape.colourType = kRGBA;
  const std::string file = picfix::MakePng(shape);
  const ExpectedPicture want = Expect(shape);
  const std::vector<uint8_t> wantPixels = InFormat(shape, want, pf24_888);
  const std::vector<uint8_t>& wantAlpha = want.alpha;
  // 5 × 3 pixels: 45 pixel bytes in pf24_888 and 15 alpha bytes.
  const size_t pixelBytes = wantPixels.size();
  const size_t alphaBytes = wantAlpha.size();

  struct Case {
    const char* name;
    size_t pixelRoom;  // the block's real size; the capacity passed
    size_t pixelCapacity;
    size_t alphaCapacity;
    bool ok;
  };
  const Case cases[] = {
      {"exact", pixelBytes, pixelBytes, alphaBytes, true},
      {"larger", pixelBytes + 9, pixelBytes + 9, alphaBytes + 1, true},
      {"pixels one short", pixelBytes, pixelBytes - 1, alphaBytes, false},
      {"alpha one short", pixelBytes, pixelBytes, alphaBytes - 1, false},
      {"capacity 0", pixelBytes, 0, alphaBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels(c.pixelRoom, 0x5A);
    // The alpha block is always one byte larger than needed, so its real room never limits the
    // test; only the capacity passed does.
    std::vector<uint8_t> alpha(alphaBytes + 1, 0x5A);
    unsigned char* pixelBlock = pixels.data();
    unsigned char* alphaBlock = alpha.data();
    BytesStream stream(file);
    const bool ok =
        LoadPng(&stream, &pixelBlock, &alphaBlock, nullptr, nullptr, pf24_888, c.pixelCapacity, c.alphaCapacity);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(pixelBlock, pixels.data());
    EXPECT_EQ(alphaBlock, alpha.data());
    if (c.ok) {
      EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + long(pixelBytes)), wantPixels);
      EXPECT_EQ(std::vector<uint8_t>(alpha.begin(), alpha.begin() + long(alphaBytes)), wantAlpha);
    } else {
      EXPECT_EQ(pixels, std::vector<uint8_t>(c.pixelRoom, 0x5A));
      EXPECT_EQ(alpha, std::vector<uint8_t>(alphaBytes + 1, 0x5A));
      EXPECT_EQ(LastPictureFailure().Text, "LoadPng Error:Buffer Size");
    }
  }
}

TEST(LoadPng, ForgedSizesFailWithoutLargeAllocations) {
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"100000 x 100000", picfix::MakeForgedPng(100000, 100000, kRGB, 8)},
      {"16385 x 1", picfix::MakeForgedPng(16385, 1, kRGBA, 8)},
      {"1 x 16385", picfix::MakeForgedPng(1, 16385, kPalette, 8)},
      {"2^31 - 1 wide", picfix::MakeForgedPng(0x7FFFFFFF, 1, kRGB, 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picfix::HeapWatch watch;
    // LoadPngWhiteMat must refuse the same forged sizes.
    for (bool whiteMat : {false, true}) {
      const PngLoaded r = Load(c.file, pf32_8888, true, true, whiteMat);
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.pixelsLeftNull && r.alphaLeftNull);
    }
    // No allocation may exceed the current PictureBytes limit or 16 MiB.
    EXPECT_LE(watch.Largest(), size_t(zolimits::Limits().PictureBytes));
    EXPECT_LT(watch.Largest(), size_t(16) << 20);
  }
}

TEST(LoadPng, PictureBytesCapRefusesBeforeDecoding) {
  PngShape shape;
  shape.width = 256;
  shape.height = 256;
  shape.colourType = kRGB;
  const std::string file = picfix::MakePng(shape);
  // Room for the decoded rows and for 16-bit pixels, not for 32-bit ones.
  zolimits::TLimits lowered;
  // 196,608 bytes: enough for 256 × 256 pixels in 16 bits (131,072), not enough in 32 bits
  // (262,144).
  lowered.PictureBytes = 256 * 256 * 3;
  zolimits::TScopedLimits scope(lowered);
  picfix::HeapWatch watch;
  EXPECT_FALSE(Load(file, pf32_8888, true, false).ok);
  EXPECT_EQ(LastPictureFailure().Text, "LoadPng Error:Size.Not Support");
  EXPECT_TRUE(Load(file, pf16_565, true, false).ok);
  // Even the refused 32-bit load allocated nothing over the limit.
  EXPECT_LE(watch.Largest(), size_t(lowered.PictureBytes));
}

TEST(LoadPngWhiteMat, TableAnchorsAndClamps) {
  struct Case {
    int a;
    int c;
    int want;
  };
  // Worked entries: a 128, c 192 gives 255 × 65 / 128 = 129.49, truncated to 129; a 100, c 200
  // gives 114.75, truncated to 114; a 0 gives 0.
  const Case cases[] = {{128, 192, 129}, {100, 200, 114}, {128, 100, 0}, {200, 54, 0},
                        {0, 200, 0},     {0, 255, 0},     {255, 0, 0},   {255, 77, 77}};
  for (const Case& c : cases) EXPECT_EQ(WhiteMatTable[c.a][c.c], c.want) << c.a << " " << c.c;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Undoes blending over white: c = x·a/255 + 255 - a, so x = 255 (c + a - 255) / a,
      // truncated, floored at 0, and 0 where a is 0.
      int want = a == 0 ? 0 : 255 * (c + a - 255) / a;
      if (want < 0) want = 0;
      ASSERT_EQ(WhiteMatTable[a][c], want) << a << " " << c;
    }
  }
}

TEST(LoadPngWhiteMat, TakesRgbaColoursOutOfTheMatte) {
  for (const PngShape& shape : AllKinds(17, 5)) {
    if (!Accepted(shape)) continue;
    const std::string file = picfix::MakePng(shape);
    for (TPixFormat format : {pf16_4444, pf24_888, pf32_8888}) {
      SCOPED_TRACE(picfix::Describe(shape) + " format " + std::to_string(format));
      // The last argument true selects LoadPngWhiteMat.
      const PngLoaded r = Load(file, format, true, true, true);
      ASSERT_TRUE(r.ok);
      const ExpectedPicture want = Expect(shape, true);
      EXPECT_EQ(r.pixels, InFormat(shape, want, format));
      EXPECT_EQ(r.alpha, want.alpha);
    }
  }
  // Every table entry through the loader: pixel (c, a) is grey c at alpha a.
  std::vector<uint8_t> quads;
  std::vector<uint8_t> alpha;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      quads.insert(quads.end(), {uint8_t(c), uint8_t(c), uint8_t(c), 0});
      alpha.push_back(uint8_t(a));
    }
  }
  TMemoryStream saved;
  // pf32_888 is 4 bytes a pixel. Row a holds alpha a and column c holds grey c, so the 65,536
  // pixels cover the whole table.
  ASSERT_TRUE(SavePng(&saved, quads.data(), alpha.data(), 256, 256, pf32_888));
  saved.SetPosition(0);
  unsigned char* pixels = nullptr;
  ASSERT_TRUE(LoadPngWhiteMat(&saved, &pixels, nullptr, nullptr, pf24_888));
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Pixel (c, a) sits at row a, column c, 3 bytes a pixel.
      const uint8_t* p = pixels + (a * 256 + c) * 3;
      const uint8_t want = WhiteMatTable[a][c];
      ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << a << " " << c;
    }
  }
  GlobalHeapFree(pixels);
}

// Fills a block of format with seeded pixels.
std::vector<uint8_t> RandomPixels(std::mt19937& rng, TPixFormat format, int count) {
  std::vector<uint8_t> out(size_t(count) * _FormatAndDepthTable[format]);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

TEST(SavePng, RoundTripInEveryFormat) {
  // A fixed seed keeps the random pixels the same on every run.
  std::mt19937 rng(7);
  const int w = 13;
  const int h = 7;
  for (TPixFormat format : kFormats) {
    for (bool withAlpha : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (withAlpha ? " alpha" : ""));
      const std::vector<uint8_t> pixels = RandomPixels(rng, format, w * h);
      std::vector<uint8_t> alpha(size_t(w * h));
      for (auto& a : alpha) a = uint8_t(rng());
      TMemoryStream stream;
      ASSERT_TRUE(SavePng(&stream, pixels.data(), withAlpha ? alpha.data() : nullptr, w, h, format));
      stream.SetPosition(0);
      // SavePng writes RGBA when given alpha and RGB otherwise, as the probe's 4 or 3 shows.
      EXPECT_EQ(ChkChannelPng(&stream), withAlpha ? 4 : 3);
      stream.SetPosition(0);
      // The saved bytes are copied into a string so that Load can stream them again.
      std::string file(size_t(stream.Size()), '\0');
      stream.ReadBuffer(file.data(), stream.Size());
      const PngLoaded r = Load(file, format, true, true);
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.width, w);
      ASSERT_EQ(r.height, h);
      const int bytes = _FormatAndDepthTable[format];
      for (int i = 0; i < w * h; ++i) {
        uint32_t in = 0;
        uint32_t out = 0;
        std::memcpy(&in, pixels.data() + i * bytes, size_t(bytes));
        std::memcpy(&out, r.pixels.data() + i * bytes, size_t(bytes));
        // Colour fields survive; 16-bit alpha fields and the spare byte
        // come back 0, pf32_8888's fourth byte is the alpha or 0.
        uint32_t want = in & (_RGBBitMask[format][0] | _RGBBitMask[format][1] | _RGBBitMask[format][2]);
        if (format == pf32_8888 && withAlpha) want |= uint32_t(alpha[size_t(i)]) << 24;
        ASSERT_EQ(out, want) << i;
      }
      // A PNG saved without alpha loads with alpha 255 everywhere.
      EXPECT_EQ(r.alpha, withAlpha ? alpha : std::vector<uint8_t>(alpha.size(), 255));
    }
  }
}

TEST(SavePng, RefusalsWriteNothing) {
  const std::vector<uint8_t> pixels(64, 0x33);
  const std::vector<uint8_t> alpha(16, 0x80);
  struct Case {
    const char* name;
    const uint8_t* pixels;
    const uint8_t* alpha;
    int w;
    int h;
    TPixFormat format;
  };
  const Case cases[] = {
      {"no pixels", nullptr, nullptr, 4, 4, pf24_888},
      {"alpha without pixels", nullptr, alpha.data(), 4, 4, pf24_888},
      {"0 x 0", pixels.data(), nullptr, 0, 0, pf24_888},
      {"0 x 0 with alpha", pixels.data(), alpha.data(), 0, 0, pf24_888},
      {"width 0", pixels.data(), nullptr, 0, 4, pf24_888},
      {"negative height", pixels.data(), nullptr, 4, -1, pf24_888},
      {"pfNone", pixels.data(), nullptr, 4, 4, pfNone},
      {"format 8", pixels.data(), nullptr, 4, 4, TPixFormat(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    EXPECT_FALSE(SavePng(&stream, c.pixels, c.alpha, c.w, c.h, c.format));
    // A refusal must leave the stream empty.
    EXPECT_EQ(stream.Size(), 0);
  }
}

TEST(SavePng, StreamThatRefusesWritesFails) {
  std::vector<uint8_t> pixels(32 * 32 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7);
  TMemoryStream whole;
  // The overload without an alpha block, with 32 × 32 pixels at 4 bytes each.
  ASSERT_TRUE(SavePng(&whole, pixels.data(), 32, 32, pf32_888));
  // Write limits grow by 1 + limit / 4: 0, 1, 2, 3, 4, 6, 8, 11, 14 and onward, up to the full
  // size.
  for (int64_t limit = 0; limit < whole.Size(); limit += 1 + limit / 4) {
    SCOPED_TRACE(limit);
    picfix::FaultyStream stream;
    stream.writeLimit = limit;
    EXPECT_FALSE(SavePng(&stream, pixels.data(), 32, 32, pf32_888));
    EXPECT_EQ(LastPictureFailure().Text, "Png Error. Write Error.");
  }
}

TEST(Zopng, GameStopPassesAndOtherStreamErrorsFail) {
  PngShape shape;
  shape.width = 8;
  shape.height = 8;
  shape.colourType = kRGBA;
  const std::string file = picfix::MakePng(shape);
  // Faults at the very start, inside the header, further into the file, and 4 bytes before the
  // end.
  for (int64_t after : {int64_t(0), int64_t(12), int64_t(40), int64_t(file.size() - 4)}) {
    SCOPED_TRACE(after);
    picfix::FaultyStream stopping(file);
    stopping.raiseAfter = after;
    stopping.raise = [] { throw EGameStop("GameEnd"); };
    unsigned char* pixels = nullptr;
    unsigned char* alpha = nullptr;
    EXPECT_THROW(LoadPng(&stopping, &pixels, &alpha, nullptr, nullptr, pf32_8888), EGameStop);
    // The thrown stop still leaves both outputs null.
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(alpha, nullptr);
    stopping.Seek(0, soBeginning);
    // The PNG signature (8 bytes) and the IHDR chunk (25 bytes) end at byte 33; only faults before
    // that point are expected to reach ChkChannelPng.
    if (after < 33) {
      EXPECT_THROW(ChkChannelPng(&stopping), EGameStop);
    }

    picfix::FaultyStream failing(file);
    failing.raiseAfter = after;
    failing.raise = [] { throw EReadError("ReadBuffer Error"); };
    // A read exception other than EGameStop turns into false, with the outputs null.
    EXPECT_FALSE(LoadPng(&failing, &pixels, &alpha, nullptr, nullptr, pf32_8888));
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(alpha, nullptr);
  }
  const std::vector<uint8_t> rgb(8 * 8 * 3, 1);
  for (int64_t after : {int64_t(0), int64_t(30), int64_t(60)}) {
    picfix::FaultyStream stopping;
    stopping.raiseAfter = after;
    stopping.raise = [] { throw EGameStop("GameEnd"); };
    // The writer lets EGameStop through but returns false on EWriteError.
    EXPECT_THROW(SavePng(&stopping, rgb.data(), 8, 8, pf24_888), EGameStop);
    picfix::FaultyStream failing;
    failing.raiseAfter = after;
    failing.raise = [] { throw EWriteError("WriteBuffer Error"); };
    EXPECT_FALSE(SavePng(&failing, rgb.data(), 8, 8, pf24_888));
  }
}

}  // namespace
