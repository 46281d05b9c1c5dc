/*
 * Tests LoadGny, which decodes a stream with a byte key alongside it. Files come from MakeGny with
 * a key from MakeGnyKey, and the decoded pixels must equal the BmpPixel formula in every format.
 * The offset test shows that the key entry used for each byte follows that byte's stream offset,
 * with the 8 header bytes counted. Other cases cover size queries from the header alone, refusal
 * of a null key or pfNone, and forged sizes that must fail with small allocations while still
 * reporting their width and height.
 */
#include "media/pictures/Zogny.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Types.h"
#include "tests/support/PictureFixtures.h"

namespace {

using picfix::BytesStream;
using picfix::Loaded;

Loaded LoadGnyFile(const std::string& file, TPixFormat format, const uint8_t* key, bool wantPixels = true) {
  return picfix::LoadBlock(
      file, _FormatAndDepthTable[format], wantPixels,
      [&](TStream* s, unsigned char** p, int* w, int* h) { return LoadGny(s, p, w, h, format, key); });
}

// The expected triples are in blue, green, red order, top row first.
std::vector<uint8_t> FormulaTriples(int w, int h) {
  std::vector<uint8_t> triples;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const RGBTRIPLE t = picfix::BmpPixel(x, y);
      triples.insert(triples.end(), {t.rgbtBlue, t.rgbtGreen, t.rgbtRed});
    }
  }
  return triples;
}

TEST(LoadGny, DecodesInEveryFormat) {
  const std::vector<uint8_t> key = picfix::MakeGnyKey();
  // 86 pixels are 258 bytes a row, so the key wraps inside a row.
  for (int w : {1, 5, 86, 100}) {
    const std::string file = picfix::MakeGny(w, 4, key.data());
    const std::vector<uint8_t> triples = FormulaTriples(w, 4);
    for (TPixFormat format : picfix::kFormats) {
      SCOPED_TRACE("width " + std::to_string(w) + " format " + std::to_string(format));
      const Loaded r = LoadGnyFile(file, format, key.data());
      ASSERT_TRUE(r.ok) << LastPictureFailure().Text;
      EXPECT_EQ(r.width, w);
      EXPECT_EQ(r.height, 4);
      EXPECT_EQ(r.block, picfix::FromTriples(triples, format));
    }
  }
}

TEST(LoadGny, RowsTakeTheKeyFromTheirStreamOffset) {
  // With width 100 a row is 300 bytes: row 1 starts at key entry
  // (8 + 300) mod 256 = 52. Changing only that entry changes the first
  // byte of row 1 and nothing of row 0.
  const std::vector<uint8_t> key = picfix::MakeGnyKey();
  const std::string file = picfix::MakeGny(100, 2, key.data());
  std::vector<uint8_t> changed = key;
  // Flips every bit of key entry 52, which is where row 1's first byte falls.
  changed[52] ^= 0xFF;
  const Loaded plain = LoadGnyFile(file, pf24_888, key.data());
  const Loaded r = LoadGnyFile(file, pf24_888, changed.data());
  ASSERT_TRUE(plain.ok && r.ok);
  // Row 1 starts at byte 300 of the block (100 pixels × 3).
  EXPECT_EQ(r.block[300], plain.block[300] ^ 0xFF);
  // Entry 52 is also offset 52 - 8 = 44 of row 0 (pixel 14, blue).
  for (size_t i = 0; i < 300; ++i) EXPECT_EQ(r.block[i], plain.block[i] ^ (i == 44 ? 0xFF : 0)) << i;
}

TEST(LoadGny, SizeQueryAndRefusals) {
  const std::vector<uint8_t> key = picfix::MakeGnyKey();
  const std::string good = picfix::MakeGny(7, 3, key.data());
  // Only the first 8 bytes, the header, are given; a size query must not need any pixel bytes.
  const Loaded size = LoadGnyFile(good.substr(0, 8), pf16_565, key.data(), false);
  EXPECT_TRUE(size.ok);
  EXPECT_EQ(size.width, 7);
  EXPECT_EQ(size.height, 3);

  BytesStream stream(good);
  unsigned char* pixels = nullptr;
  // A null key is refused, and so is pfNone below; neither sets the pointer.
  EXPECT_FALSE(LoadGny(&stream, &pixels, nullptr, nullptr, pf24_888, nullptr));
  EXPECT_FALSE(LoadGny(&stream, &pixels, nullptr, nullptr, pfNone, key.data()));
  EXPECT_EQ(pixels, nullptr);

  struct Case {
    const char* name;
    int32_t w;
    int32_t h;
    bool wantPixels;
  };
  // 0x55555556 × 3 bytes is 0x100000002, which wraps to 2 in 32 bits. "rows longer than the
  // stream" has a side of 16384, one below the refused 16385, but its rows need far more bytes
  // than the few real ones behind the header.
  const Case cases[] = {
      {"width 0", 0, 3, true},
      {"height 0, size query", 3, 0, false},
      {"negative height", 3, -2, true},
      {"width 0x55555556", 0x55555556, 1, true},
      {"16385 wide, size query", 16385, 1, false},
      {"rows longer than the stream", 16384, 16384, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The header of the forged size over a few real bytes.
    std::string file = picfix::MakeGny(c.w, c.h, key.data()).substr(0, 8);
    // The pixel bytes of the real 7 × 3 picture follow the forged header.
    file += good.substr(8);
    picfix::HeapWatch watch;
    const Loaded r = LoadGnyFile(file, pf32_8888, key.data(), c.wantPixels);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.leftNull);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    // Forged sizes must not lead to an allocation of 64 KiB or more.
    EXPECT_LT(watch.Largest(), size_t(64) << 10);
  }
}

}  // namespace
