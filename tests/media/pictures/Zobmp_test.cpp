/*
 * Tests the BMP loaders LoadBmp, LoadAlpha and LoadPalette on files built by the picfix fixtures.
 * Each test builds a file from a BmpShape and loads it through the LoadBlock wrappers below. The
 * result is compared with bytes worked out from the same fixture formulas (PaletteEntry,
 * PaletteIndex, BmpPixel) or with StbDecode's output. Further cases cover size queries, refused
 * depths and sizes, and forged headers under a HeapWatch that bounds the largest allocation.
 * Caller-supplied blocks must be filled in place, or left untouched with a "Buffer Size" failure
 * that is read from LastPictureFailure right after the call.
 */
#include "media/pictures/Zobmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "rtl/Types.h"
#include "tests/support/PictureFixtures.h"

namespace {

using picfix::BmpShape;
using picfix::BytesStream;
using picfix::Loaded;
using picfix::kFormats;

// Passes LoadBlock the bytes per pixel of format, taken from _FormatAndDepthTable. With wantPixels
// false the call is a size query that asks for no block.
Loaded LoadBmpFile(const std::string& file, TPixFormat format, bool wantPixels = true) {
  return picfix::LoadBlock(file, _FormatAndDepthTable[format], wantPixels,
                           [&](TStream* s, unsigned char** p, int* w, int* h) { return LoadBmp(s, p, w, h, format); });
}

// LoadAlpha yields one byte a pixel, so the depth passed here is the constant 1.
Loaded LoadAlphaFile(const std::string& file, bool wantPlane = true) {
  return picfix::LoadBlock(file, 1, wantPlane,
                           [](TStream* s, unsigned char** p, int* w, int* h) { return LoadAlpha(s, p, w, h); });
}

// The palette as the file holds it (reserved byte i * 3), 256 entries,
// zero past the colour count.
std::vector<uint8_t> FilePalette(uint32_t colourCount) {
  // A colour count of 0 stands for the full 256 entries. For example, 16 fills entries 0 to 15 and
  // leaves entries 16 to 255 all zero.
  const int n = colourCount == 0 ? 256 : int(colourCount);
  std::vector<uint8_t> table(1024, 0);
  for (int i = 0; i < n; ++i) {
    const RGBQUAD e = picfix::PaletteEntry(i);
    table[size_t(i) * 4] = e.rgbBlue;
    table[size_t(i) * 4 + 1] = e.rgbGreen;
    table[size_t(i) * 4 + 2] = e.rgbRed;
    // The uint8_t cast wraps i * 3 modulo 256, so entry 100 gets reserved byte 44 (300 - 256).
    table[size_t(i) * 4 + 3] = uint8_t(i * 3);
  }
  return table;
}

// The picture of a shape as quads (8 bits: palette entries with their
// reserved byte; 24 bits: the pixel with 0), top row first.
std::vector<uint8_t> ExpectedQuads(const BmpShape& s) {
  const std::vector<uint8_t> palette = FilePalette(s.colourCount);
  std::vector<uint8_t> quads;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (s.bits == 24) {
        const RGBTRIPLE t = picfix::BmpPixel(x, y);
        quads.insert(quads.end(), {t.rgbtBlue, t.rgbtGreen, t.rgbtRed, 0});
      } else {
        // Each table entry is 4 bytes, so the index is scaled by 4. Indices at or past the colour
        // count land on zeroed entries, which is the black the loader is expected to produce.
        const uint8_t* e = palette.data() + picfix::PaletteIndex(x, y, s.indexModulus) * 4;
        quads.insert(quads.end(), e, e + 4);
      }
    }
  }
  return quads;
}

// Four widths, each in 24 bits and in 8 bits with colour counts 0, 16 and 256, all 3 rows high and
// with index modulus 256: 4 × 4 = 16 shapes.
std::vector<BmpShape> FormatTableShapes() {
  std::vector<BmpShape> shapes;
  for (int32_t w : {1, 3, 4, 5}) {
    shapes.push_back(BmpShape{w, 3, 24, 0, 256});
    for (uint32_t colours : {0u, 16u, 256u}) shapes.push_back(BmpShape{w, 3, 8, colours, 256});
  }
  return shapes;
}

std::string Describe(const BmpShape& s) {
  return "bmp " + std::to_string(s.width) + "x" + std::to_string(s.height) + " bits " + std::to_string(s.bits) +
         " colours " + std::to_string(s.colourCount);
}

TEST(LoadBmp, FormatTable) {
  for (const BmpShape& shape : FormatTableShapes()) {
    const std::string file = picfix::MakeBmp(shape);
    const std::vector<uint8_t> quads = ExpectedQuads(shape);
    for (TPixFormat format : kFormats) {
      // The trace names both the shape and the format, since one file is loaded once per entry of
      // kFormats.
      SCOPED_TRACE(Describe(shape) + " format " + std::to_string(format));
      const Loaded r = LoadBmpFile(file, format);
      ASSERT_TRUE(r.ok) << LastPictureFailure().Text;
      EXPECT_EQ(r.width, shape.width);
      EXPECT_EQ(r.height, shape.height);
      // 24-bit rows go through the triple converters, palettes through the
      // quad converters (so pf32 keeps the reserved byte, 4444 its nibble).
      if (shape.bits == 24) {
        std::vector<uint8_t> triples;
        // A 24-bit file has no reserved byte, so the fourth byte of each expected quad is dropped
        // before conversion.
        for (size_t i = 0; i < quads.size(); i += 4) triples.insert(triples.end(), {quads[i], quads[i + 1], quads[i + 2]});
        EXPECT_EQ(r.block, picfix::FromTriples(triples, format));
      } else {
        EXPECT_EQ(r.block, picfix::FromQuads(quads, format));
      }
    }
  }
}

TEST(LoadBmp, IndicesPastTheColourCountAreBlack) {
  // 17 × 4 pixels with 16 colours but indices taken modulo 256, so many pixels point past the
  // palette.
  const BmpShape shape{17, 4, 8, 16, 256};
  const Loaded r = LoadBmpFile(picfix::MakeBmp(shape), pf24_888);
  ASSERT_TRUE(r.ok);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 17; ++x) {
      // Indices below 16 are real colours and are skipped; only the out-of-range ones must come
      // out black.
      if (picfix::PaletteIndex(x, y, 256) < 16) continue;
      // pf24_888 is 3 bytes a pixel, rows 17 pixels long, top row first.
      const uint8_t* p = r.block.data() + (y * 17 + x) * 3;
      EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << " " << y;
    }
  }
  // The same file through LoadAlpha must give grey 0 for those pixels.
  const Loaded grey = LoadAlphaFile(picfix::MakeBmp(shape));
  ASSERT_TRUE(grey.ok);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 17; ++x) {
      if (picfix::PaletteIndex(x, y, 256) >= 16) {
        EXPECT_EQ(grey.block[size_t(y * 17 + x)], 0);
      }
    }
  }
}

TEST(LoadBmp, AgreesWithStbImage) {
  // Two 24-bit shapes, one full 8-bit palette, and one 16-colour palette with indices modulo 16.
  for (const BmpShape& shape : {BmpShape{5, 3, 24, 0, 256}, BmpShape{17, 9, 24, 0, 256}, BmpShape{17, 9, 8, 0, 256},
                              BmpShape{6, 2, 8, 16, 16}}) {
    SCOPED_TRACE(Describe(shape));
    const std::string file = picfix::MakeBmp(shape);
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> rgba = picfix::StbDecode(file, &w, &h);
    ASSERT_FALSE(rgba.empty());
    const Loaded r = LoadBmpFile(file, pf24_888);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, h);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
      // The loader writes blue, green, red, while StbDecode gives red, green, blue, alpha. So byte
      // 0 is compared with byte 2, and byte 2 with byte 0.
      ASSERT_EQ(r.block[i * 3], rgba[i * 4 + 2]) << i;
      ASSERT_EQ(r.block[i * 3 + 1], rgba[i * 4 + 1]) << i;
      ASSERT_EQ(r.block[i * 3 + 2], rgba[i * 4]) << i;
    }
  }
}

TEST(LoadBmp, SizeQueriesAndRefusedDepths) {
  struct Case {
    const char* name;
    std::string file;
    bool wantPixels;
    bool ok;
    int w;
    int h;
  };
  // Width and height are returned even when the load is refused, as the expected w and h of the
  // failing cases show.
  const Case cases[] = {
      // A size query reads the headers only.
      {"size query, headers only", picfix::MakeBmpHeader(640, 480, 24, 0), false, true, 640, 480},
      {"8-bit size query", picfix::MakeBmpHeader(3, 7, 8, 0), false, true, 3, 7},
      {"16 bits", picfix::MakeBmpHeader(12, 5, 16, 0) + std::string(200, '\0'), true, false, 12, 5},
      {"32 bits", picfix::MakeBmpHeader(12, 5, 32, 0) + std::string(300, '\0'), true, false, 12, 5},
      {"32 bits size query", picfix::MakeBmpHeader(12, 5, 32, 0), false, false, 12, 5},
      {"4 bits", picfix::MakeBmpHeader(12, 5, 4, 0) + std::string(300, '\0'), true, false, 12, 5},
      // Sizes of zero or below are refused, also in a size query, and
      // still returned.
      {"width 0", picfix::MakeBmpHeader(0, 5, 24, 0), true, false, 0, 5},
      {"height 0 size query", picfix::MakeBmpHeader(5, 0, 24, 0), false, false, 5, 0},
      {"negative height", picfix::MakeBmpHeader(5, -3, 24, 0) + std::string(60, '\0'), true, false, 5, -3},
      {"most negative width", picfix::MakeBmpHeader(INT_MIN, 1, 8, 0), true, false, INT_MIN, 1},
      {"side over the cap", picfix::MakeBmpHeader(16385, 1, 24, 0), false, false, 16385, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs in a 2-byte and a 4-byte format.
    for (TPixFormat format : {pf16_565, pf32_8888}) {
      const Loaded r = LoadBmpFile(c.file, format, c.wantPixels);
      EXPECT_EQ(r.ok, c.ok);
      EXPECT_EQ(r.width, c.w);
      EXPECT_EQ(r.height, c.h);
      // A failed load must leave the caller's pointer null.
      EXPECT_TRUE(r.leftNull || r.ok);
    }
  }
  BytesStream stream(picfix::MakeBmp(BmpShape{3, 3, 24, 0, 256}));
  unsigned char* pixels = nullptr;
  // pfNone is refused, and so is a null stream; neither may set the pixel pointer.
  EXPECT_FALSE(LoadBmp(&stream, &pixels, nullptr, nullptr, pfNone));
  EXPECT_FALSE(LoadBmp(nullptr, &pixels, nullptr, nullptr, pf24_888));
  EXPECT_EQ(pixels, nullptr);
}

TEST(LoadBmp, ForgedHeadersFailWithoutLargeAllocations) {
  struct Case {
    const char* name;
    std::string file;
  };
  // "one row short" keeps the 54 header bytes and 4 of the 5 rows, at 24 bytes a row: 7 pixels × 3
  // = 21, padded to 24.
  const Case cases[] = {
      {"65535 x 65535", picfix::MakeBmpHeader(65535, 65535, 24, 0) + std::string(4096, '\x11')},
      {"16384 x 16384 with little data", picfix::MakeBmpHeader(16384, 16384, 24, 0) + std::string(4096, '\x11')},
      {"16384 x 16384 8-bit", picfix::MakeBmpHeader(16384, 16384, 8, 0) + std::string(4096, '\x11')},
      {"257 colours", picfix::MakeBmpHeader(4, 4, 8, 257) + std::string(4096, '\x11')},
      {"100000 colours", picfix::MakeBmpHeader(4, 4, 8, 100000) + std::string(4096, '\x11')},
      {"width 0", picfix::MakeBmpHeader(0, 4, 8, 0) + std::string(4096, '\x11')},
      {"height -1", picfix::MakeBmpHeader(4, -1, 24, 0) + std::string(4096, '\x11')},
      {"one row short", picfix::MakeBmp(BmpShape{7, 5, 24, 0, 256}).substr(0, 54 + 4 * 24)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The watch records the largest single allocation made while it lives, covering all three
    // loaders below.
    picfix::HeapWatch watch;
    EXPECT_FALSE(LoadBmpFile(c.file, pf32_8888).ok);
    // The file is loaded a second time only to check that the pointer stays null.
    EXPECT_TRUE(LoadBmpFile(c.file, pf32_8888).leftNull);
    EXPECT_FALSE(LoadAlphaFile(c.file).ok);
    BytesStream stream(c.file);
    RGBQUAD* palette = nullptr;
    unsigned char* indices = nullptr;
    // LoadPalette gets the same forged file and must leave both of its outputs null.
    EXPECT_FALSE(LoadPalette(&stream, &palette, &indices, nullptr, nullptr));
    EXPECT_TRUE(palette == nullptr && indices == nullptr);
    // size_t(64) << 10 is 65,536 bytes, far below what any forged size would need.
    EXPECT_LT(watch.Largest(), size_t(64) << 10);
  }
}

TEST(LoadBmp, CallerBlocks) {
  // 5 × 3 pixels in pf16_565 need 30 bytes.
  const BmpShape shape{5, 3, 8, 0, 256};
  const std::string file = picfix::MakeBmp(shape);
  const std::vector<uint8_t> want = picfix::FromQuads(ExpectedQuads(shape), pf16_565);
  // Capacities: exact, 7 over, one short, and 0. A non-null block with capacity 0 is refused
  // rather than replaced.
  for (size_t capacity : {want.size(), want.size() + 7, want.size() - 1, size_t(0)}) {
    SCOPED_TRACE(capacity);
    // The block is always 7 bytes larger than needed and is filled with 0x77, so untouched bytes
    // can be seen.
    std::vector<uint8_t> block(want.size() + 7, 0x77);
    unsigned char* pixels = block.data();
    BytesStream stream(file);
    const bool ok = capacity >= want.size();
    EXPECT_EQ(LoadBmp(&stream, &pixels, nullptr, nullptr, pf16_565, capacity), ok);
    // The caller's pointer is never swapped for a new block, whether the load passes or fails.
    EXPECT_EQ(pixels, block.data());
    if (ok) {
      EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + long(want.size())), want);
    } else {
      // On refusal no byte is written, not even the part that would fit.
      EXPECT_EQ(block, std::vector<uint8_t>(want.size() + 7, 0x77));
      EXPECT_EQ(LastPictureFailure().Text, "LoadBmp Error:Buffer Size");
    }
  }
}

TEST(LoadAlpha, PaletteGreysTopRowFirst) {
  for (const BmpShape& shape : {BmpShape{1, 1, 8, 0, 256}, BmpShape{5, 3, 8, 0, 256}, BmpShape{100, 50, 8, 200, 200}}) {
    SCOPED_TRACE(Describe(shape));
    const Loaded r = LoadAlphaFile(picfix::MakeBmp(shape));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.width, shape.width);
    ASSERT_EQ(r.height, shape.height);
    for (int y = 0; y < shape.height; ++y) {
      for (int x = 0; x < shape.width; ++x) {
        const RGBQUAD e = picfix::PaletteEntry(picfix::PaletteIndex(x, y, shape.indexModulus));
        // The grey is the truncated mean of blue, green and red of the pixel's palette entry; for
        // example (10 + 20 + 31) / 3 = 20.
        ASSERT_EQ(r.block[size_t(y * shape.width + x)], (e.rgbBlue + e.rgbGreen + e.rgbRed) / 3) << x << " " << y;
      }
    }
  }
  // Only 8-bit files; the size comes back all the same.
  const Loaded other = LoadAlphaFile(picfix::MakeBmp(BmpShape{6, 2, 24, 0, 256}));
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.width, 6);
  EXPECT_EQ(other.height, 2);
  // The header alone is enough for a size query.
  const Loaded size = LoadAlphaFile(picfix::MakeBmpHeader(9, 4, 8, 0), false);
  EXPECT_TRUE(size.ok);
  EXPECT_EQ(size.width, 9);
}

TEST(LoadPalette, PaletteAndIndices) {
  // 5 × 3 pixels with 16 colours and indices modulo 16, so every index is a real entry.
  const BmpShape shape{5, 3, 8, 16, 16};
  const std::string file = picfix::MakeBmp(shape);
  std::vector<uint8_t> indices;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) indices.push_back(uint8_t(picfix::PaletteIndex(x, y, 16)));
  }
  struct Case {
    const char* name;
    bool palette;
    bool pixels;
  };
  const Case cases[] = {{"both", true, true}, {"palette only", true, false}, {"indices only", false, true},
                        {"size only", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BytesStream stream(file);
    RGBQUAD* palette = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // A null output pointer skips that block, but width and height are still filled.
    ASSERT_TRUE(LoadPalette(&stream, c.palette ? &palette : nullptr, c.pixels ? &pixels : nullptr, &w, &h));
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    if (c.palette) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(palette);
      // The palette comes back exactly as the file holds it, reserved bytes included and zero past
      // entry 15.
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + kBmpPaletteBytes), FilePalette(16));
    }
    if (c.pixels) {
      EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 15), indices);
    }
    // Blocks the loader allocated are released with GlobalHeapFree.
    GlobalHeapFree(palette);
    GlobalHeapFree(pixels);
  }

  // Caller blocks: the palette block needs all 1,024 bytes.
  for (size_t paletteCapacity : {kBmpPaletteBytes, kBmpPaletteBytes - 1}) {
    // The palette and the index block are prefilled so that a write can be seen.
    std::vector<RGBQUAD> table(256, RGBQUAD{9, 9, 9, 9});
    std::vector<uint8_t> block(15, 0x66);
    BytesStream stream(file);
    RGBQUAD* palette = table.data();
    unsigned char* pixels = block.data();
    // Only a palette capacity of exactly kBmpPaletteBytes passes; the index capacity is always
    // block.size(), which is 15.
    const bool ok = paletteCapacity == kBmpPaletteBytes;
    EXPECT_EQ(LoadPalette(&stream, &palette, &pixels, nullptr, nullptr, paletteCapacity, block.size()), ok);
    EXPECT_EQ(palette, table.data());
    EXPECT_EQ(pixels, block.data());
    // When the palette is one byte short, the index block is left untouched too.
    EXPECT_EQ(block, ok ? indices : std::vector<uint8_t>(15, 0x66));
  }
}

}  // namespace
