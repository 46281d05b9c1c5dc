/*
 * Tests LoadJpeg on files from MakeJpeg. Every format must match DecodeJpegOracle byte for byte.
 * Decodes must stay within 3 of StbDecode and within 8 of the formula that drew the picture.
 * Further tests cover empty, cut, forged and size-query inputs, as well as caller-supplied blocks.
 * A PictureBytes limit lowered through TScopedLimits must make a progressive decode fail with
 * "LoadJpeg Error". Failures are checked through LastPictureFailure's Text and, for library
 * errors, its non-empty Detail.
 */
#include "media/pictures/Zojpeg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "rtl/Types.h"
#include "tests/support/PictureFixtures.h"

namespace {

using picfix::BytesStream;
using picfix::Loaded;
using picfix::JpegShape;

Loaded LoadJpegFile(const std::string& file, TPixFormat format, bool wantPixels = true) {
  return picfix::LoadBlock(file, _FormatAndDepthTable[format], wantPixels,
                           [&](TStream* s, unsigned char** p, int* w, int* h) { return LoadJpeg(s, p, w, h, format); });
}

std::string DescribeJpeg(const JpegShape& s) {
  return "jpeg " + std::to_string(s.width) + "x" + std::to_string(s.height) + (s.grey ? " grey" : "") +
         (s.progressive ? " progressive" : "");
}

std::vector<JpegShape> Shapes() {
  std::vector<JpegShape> shapes;
  // Three sizes × colour or grey × baseline or progressive gives 12 shapes, all at quality 95.
  for (const auto& size : {std::pair{1, 1}, std::pair{17, 5}, std::pair{64, 48}}) {
    for (bool grey : {false, true}) {
      for (bool progressive : {false, true}) shapes.push_back(JpegShape{size.first, size.second, grey, progressive, 95});
    }
  }
  return shapes;
}

TEST(LoadJpeg, MatchesTheLibraryInEveryFormat) {
  for (const JpegShape& shape : Shapes()) {
    const std::string file = picfix::MakeJpeg(shape);
    std::vector<uint8_t> triples;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(picfix::DecodeJpegOracle(file, &triples, &w, &h));
    for (TPixFormat format : picfix::kFormats) {
      SCOPED_TRACE(DescribeJpeg(shape) + " format " + std::to_string(format));
      const Loaded r = LoadJpegFile(file, format);
      ASSERT_TRUE(r.ok) << LastPictureFailure().Text << " " << LastPictureFailure().Detail;
      EXPECT_EQ(r.width, shape.width);
      EXPECT_EQ(r.height, shape.height);
      // The oracle's triples converted to the format must match exactly, not just closely.
      EXPECT_EQ(r.block, picfix::FromTriples(triples, format));
    }
  }
}

TEST(LoadJpeg, CloseToStbImageAndToThePicture) {
  for (const JpegShape& shape : Shapes()) {
    SCOPED_TRACE(DescribeJpeg(shape));
    const std::string file = picfix::MakeJpeg(shape);
    int w = 0;
    int h = 0;
    const std::vector<uint8_t> rgba = picfix::StbDecode(file, &w, &h);
    ASSERT_FALSE(rgba.empty());
    const Loaded r = LoadJpegFile(file, pf24_888);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.width, w);
    ASSERT_EQ(r.height, h);
    int worstStb = 0;
    int worstPicture = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = size_t(y * w + x);
        const RGBTRIPLE t = picfix::JpegPixel(x, y, w, h);
        // A grey picture is expected to carry the formula's green in all three channels.
        const uint8_t want[3] = {shape.grey ? t.rgbtGreen : t.rgbtBlue, t.rgbtGreen, shape.grey ? t.rgbtGreen : t.rgbtRed};
        for (int c = 0; c < 3; ++c) {
          // StbDecode gives RGBA, so channel c of the loader's BGR is compared with channel 2 - c.
          worstStb = std::max(worstStb, std::abs(r.block[i * 3 + size_t(c)] - rgba[i * 4 + 2 - size_t(c)]));
          worstPicture = std::max(worstPicture, std::abs(r.block[i * 3 + size_t(c)] - want[c]));
        }
      }
    }
    EXPECT_LE(worstStb, 3);
    EXPECT_LE(worstPicture, 8);
  }
}

TEST(LoadJpeg, EmptyAndCutStreams) {
  const std::string file = picfix::MakeJpeg(JpegShape{64, 48, false, false, 95});
  // 0xFF 0xDA is the JPEG start-of-scan marker.
  const size_t scan = file.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // The two bytes after the marker are the big-endian segment length, which counts itself. So a
  // length of 12 puts scanData, the first coded byte, at scan + 14.
  const size_t scanData = scan + 2 + (uint8_t(file[scan + 2]) << 8 | uint8_t(file[scan + 3]));

  const Loaded empty = LoadJpegFile("", pf24_888);
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(LastPictureFailure().Text, "Jpeg Error. Imput empty.");

  // Half of the bytes before the scan: the headers are incomplete.
  const Loaded header = LoadJpegFile(file.substr(0, scan / 2), pf24_888);
  EXPECT_FALSE(header.ok);
  EXPECT_TRUE(header.leftNull);
  EXPECT_EQ(LastPictureFailure().Text, "LoadJpeg Error");
  EXPECT_NE(LastPictureFailure().Detail, "");

  // Cut inside the scan: the rest decodes as the library fills it in.
  const Loaded cut = LoadJpegFile(file.substr(0, (scanData + file.size()) / 2), pf24_888);
  EXPECT_TRUE(cut.ok);
  EXPECT_EQ(cut.width, 64);
  // The full 64 × 48 × 3 block comes back even though half the scan is missing.
  EXPECT_EQ(cut.block.size(), size_t(64 * 48 * 3));
}

TEST(LoadJpeg, SizeQuery) {
  for (const JpegShape& shape : {JpegShape{37, 21, false, false, 90}, JpegShape{5, 300, true, true, 90}}) {
    const std::string file = picfix::MakeJpeg(shape);
    // The size query runs in pf16_4444 and still reports the frame size for both shapes.
    const Loaded r = LoadJpegFile(file, pf16_4444, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.width, shape.width);
    EXPECT_EQ(r.height, shape.height);
  }
}

TEST(LoadJpeg, ForgedFramesFailWithoutLargeAllocations) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    picfix::HeapWatch watch;
    const std::string file = picfix::MakeForgedJpeg(65000, 65000, progressive);
    EXPECT_FALSE(LoadJpegFile(file, pf32_8888).ok);
    // The size query on the 65000 × 65000 frame must fail as well.
    EXPECT_FALSE(LoadJpegFile(file, pf32_8888, false).ok);
    EXPECT_LT(watch.Largest(), size_t(64) << 10);
  }
  // A progressive picture keeps all its coefficients, 6 bytes a pixel
  // here: with the cap lowered to 16-bit pixels' room the library itself
  // runs out of allowed memory.
  const std::string file = picfix::MakeForgedJpeg(2000, 2000, true);
  zolimits::TLimits lowered;
  // 8,000,000 bytes allowed, against about 24,000,000 for the coefficients at 6 bytes a pixel.
  lowered.PictureBytes = 2000 * 2000 * 2;
  zolimits::TScopedLimits scope(lowered);
  const Loaded r = LoadJpegFile(file, pf16_565);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.leftNull);
  EXPECT_EQ(LastPictureFailure().Text, "LoadJpeg Error");
}

TEST(LoadJpeg, CallerBlocks) {
  const std::string file = picfix::MakeJpeg(JpegShape{9, 7, false, false, 90});
  // The loader's own 9 × 7 pf16_555 result, 126 bytes, is the reference.
  const Loaded want = LoadJpegFile(file, pf16_555);
  ASSERT_TRUE(want.ok);
  for (size_t capacity : {want.block.size(), want.block.size() - 1, size_t(0)}) {
    SCOPED_TRACE(capacity);
    std::vector<uint8_t> block(want.block.size(), 0x3C);
    unsigned char* pixels = block.data();
    BytesStream stream(file);
    // Capacities are exact, one short, or 0; only the exact one passes.
    const bool ok = capacity == want.block.size();
    EXPECT_EQ(LoadJpeg(&stream, &pixels, nullptr, nullptr, pf16_555, capacity), ok);
    EXPECT_EQ(pixels, block.data());
    EXPECT_EQ(block, ok ? want.block : std::vector<uint8_t>(want.block.size(), 0x3C));
  }
}

}  // namespace
