// The transition resource generator: the tables' formulas, the pictures
// through the library's readers and through an independent decoder, and
// the command line's exit codes.
#include "tools/fxdata/FxData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Streams and the stb decoder take strings, so this converts the generated bytes.
std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(FxData, WaterTablesFollowTheirFormulas) {
  const auto dist = fxdata::MakeWaterDistTable();
  const auto sine = fxdata::MakeWaterSinTable();
  const auto multi = fxdata::MakeWaterMultiTable();
  // The distance table has 320x240 entries of 2 bytes each (153600 bytes), and the multi table has
  // 32 rows of 255 (8160).
  ASSERT_EQ(dist.size(), 153600u);
  ASSERT_EQ(sine.size(), 256u);
  ASSERT_EQ(multi.size(), 8160u);
  for (int dy = 0; dy < 240; ++dy) {
    for (int dx = 0; dx < 320; ++dx) {
      const size_t at = (size_t(dy) * 320 + size_t(dx)) * 2;
      // Each entry is a little-endian 16-bit rounded distance from the pixel's centre; (0, 0)
      // gives hypot(0.5, 0.5) = 0.707, which rounds to 1.
      const int got = dist[at] | dist[at + 1] << 8;
      ASSERT_EQ(got, std::lround(std::hypot(dx + 0.5, dy + 0.5))) << dx << "," << dy;
    }
  }
  for (int p = 0; p < 256; ++p) {
    // 127 plus or minus 127 keeps every value between 0 and 254.
    EXPECT_LE(sine[size_t(p)], 254);
    EXPECT_EQ(sine[size_t(p)], std::lround(127 + 127 * std::sin(2 * M_PI * p / 256))) << p;
  }
  for (int a = 0; a < 32; ++a) {
    for (int w = 0; w < 255; ++w) {
      // Row a scales the offset of w from 127 by 8a/31; row 0 is always 127, and a = 31, w = 254
      // gives exactly 8, so the entry is 135.
      const double exact = 8.0 * a * (w - 127) / (31.0 * 127.0);
      ASSERT_EQ(multi[size_t(a * 255 + w)], 127 + std::lround(exact)) << a << "," << w;
    }
  }
  EXPECT_EQ(multi[31 * 255 + 254], 127 + 8);
  EXPECT_EQ(multi[31 * 255 + 0], 127 - 8);
}

TEST(FxData, PicturesReadAlikeInTheLibraryAndInStb) {
  const std::vector<fxdata::TFxFile> files = fxdata::MakeAll();
  ASSERT_EQ(files.size(), 26u);
  // A second MakeAll must give the same bytes for entry 20, which checks that generation is
  // deterministic on one file.
  EXPECT_EQ(fxdata::MakeAll()[20].bytes, files[20].bytes) << "deterministic";
  for (const fxdata::TFxFile& f : files) {
    // The .bin files are tables rather than pictures, and the formula test above covers them.
    if (f.name.ends_with(".bin")) continue;
    SCOPED_TRACE(f.name);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgba = picfix::StbDecode(AsString(f.bytes), &w, &h);
    ASSERT_FALSE(rgba.empty());
    // FadeMask pictures load as alpha planes. stb returns the grey level in each of red, green and
    // blue, and all three must equal the plane.
    if (f.name.starts_with("FadeMask")) {
      TZoAlpha plane(nullptr);
      zotest::BytesStream s(AsString(f.bytes));
      ASSERT_TRUE(plane.LoadAlphaStream(&s, 0, 0));
      ASSERT_EQ(plane.Width(), 640);
      ASSERT_EQ(plane.Height(), 480);
      ASSERT_EQ(w, 640);
      ASSERT_EQ(h, 480);
      std::vector<uint8_t> grey(640 * 480);
      plane.GetAlpha(0, 0, 640, 480, grey.data());
      // Every mask must span the full range from 0 to 255.
      EXPECT_EQ(*std::min_element(grey.begin(), grey.end()), 0);
      EXPECT_EQ(*std::max_element(grey.begin(), grey.end()), 255);
      for (size_t i = 0; i < grey.size(); ++i) {
        for (int c = 0; c < 3; ++c) ASSERT_EQ(rgba[i * 4 + size_t(c)], grey[i]) << i;
      }
      continue;
    }
    // Each BMP is drawn at both 24 and 32 bits. The library's pixel bytes come in blue, green, red
    // order, which is the reverse of stb's first three bytes.
    for (TBitDepth depth : {bd24, bd32}) {
      TZoRGBBits bits(nullptr);
      bits.SetBitDepth(depth);
      zotest::BytesStream s(AsString(f.bytes));
      ASSERT_TRUE(bits.DrawBmpStream(&s, 0, 0));
      ASSERT_EQ(bits.Width(), w);
      ASSERT_EQ(bits.Height(), h);
      // HaloBack.bmp is the only picture exempt from the 64 to 128 width range and the glow
      // checks; instead it must be dark, with no channel above 64.
      const bool back = f.name == "HaloBack.bmp";
      if (!back) {
        EXPECT_GE(w, 64);
        EXPECT_LE(w, 128);
      }
      TZoLockGuard<TZoRGBBits> lock(&bits);
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = bits.PixelPtr(x, y);
          const uint8_t* q = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
          ASSERT_EQ(p[0], q[2]) << x << "," << y;
          ASSERT_EQ(p[1], q[1]) << x << "," << y;
          ASSERT_EQ(p[2], q[0]) << x << "," << y;
          if (back) {
            ASSERT_LE(std::max({p[0], p[1], p[2]}), 64);
          }
        }
      }
      if (!back) {
        // Black outside the round glow, bright in the middle.
        EXPECT_EQ(bits.PixelPtr(0, 0)[0] | bits.PixelPtr(0, 0)[1] | bits.PixelPtr(0, 0)[2], 0);
        const uint8_t* mid = bits.PixelPtr(w / 2, h / 2);
        EXPECT_GT(std::max({mid[0], mid[1], mid[2]}), 128);
      }
    }
  }
}

TEST(FxData, CommandLineExitCodes) {
  zotest::TempDir dir;
  std::ostringstream err;
  // No argument, two arguments or --help each return the usage code.
  EXPECT_EQ(fxdata::MkFxDataMain({}, err), fxdata::kFxUsage);
  EXPECT_EQ(fxdata::MkFxDataMain({"a", "b"}, err), fxdata::kFxUsage);
  EXPECT_EQ(fxdata::MkFxDataMain({"--help"}, err), fxdata::kFxUsage);

  // The nested folder does not exist yet, so the tool must create both levels.
  const std::string out = dir.file("out/deeper");
  EXPECT_EQ(fxdata::MkFxDataMain({out}, err), fxdata::kFxOk);
  size_t count = 0;
  // Only regular files are counted, and the 26 matches MakeAll's list.
  for (const auto& e : fs::directory_iterator(out)) count += e.is_regular_file();
  EXPECT_EQ(count, 26u);
  EXPECT_EQ(fs::file_size(fs::path(out) / "WaterMultiTbl.bin"), 8160u);

  // A folder that cannot be made: its parent is a file.
  std::ofstream(dir.file("plain")) << "x";
  // The output folder would sit below a plain file, so creating it fails.
  EXPECT_EQ(fxdata::MkFxDataMain({dir.file("plain/sub")}, err), fxdata::kFxWriteFailed);
  // A file that cannot be written: a folder stands in its place.
  const std::string blocked = dir.file("blocked");
  // A folder already takes HaloGreen.bmp's name, so only that one file's write fails.
  fs::create_directories(fs::path(blocked) / "HaloGreen.bmp");
  EXPECT_EQ(fxdata::MkFxDataMain({blocked}, err), fxdata::kFxWriteFailed);
}

}  // namespace
