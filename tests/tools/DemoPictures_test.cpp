// The demo's look of pictures that screens cut up or lay over others.
#include "tools/mkdemo/DemoPictures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/mkdemo/DemoTables.h"

namespace {

uint32_t Rgb(const demo::TPicture& p, int x, int y) {
  const uint8_t* q = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
}

uint8_t Alpha(const demo::TPicture& p, int x, int y) { return p.alpha[size_t(y) * size_t(p.width) + size_t(x)]; }

// The opaque pixels of a rectangle, as a pattern of colours.
std::vector<uint32_t> Visible(const demo::TPicture& p, int left, int top, int w, int h) {
  std::vector<uint32_t> v;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) v.push_back(Alpha(p, x, y) == 255 ? Rgb(p, x, y) : 0xFF000000u);
  return v;
}

demo::ScreenPicture Row(const std::vector<demo::ScreenPicture>& table, const std::string& name) {
  for (const demo::ScreenPicture& row : table)
    if (row.name == name) return row;
  ADD_FAILURE() << name << " is not in the table";
  return {};
}

// The configuration screen cuts its buttons, digits, knob and arrows out
// of one sheet: each part in each state must look different, be opaque,
// and nothing between the parts may show.
TEST(DemoPictures, EveryPartAndStateOfASheetLooksDifferent) {
  const demo::ScreenPicture sheet = Row(demo::ConfigPictures(), "CfgParts.png");
  ASSERT_FALSE(sheet.parts.empty());
  const demo::TPicture p = demo::LabelledPicture(sheet);
  ASSERT_EQ(p.width, 552);
  ASSERT_EQ(p.height, 224);
  std::set<std::vector<uint32_t>> looks;
  size_t frames = 0;
  std::vector<bool> covered(size_t(p.width) * size_t(p.height), false);
  for (const demo::ScreenPicture::Part& part : sheet.parts)
    for (int f = 0; f < part.frames; ++f, ++frames) {
      const int top = part.top + f * part.height;
      const std::vector<uint32_t> look = Visible(p, part.left, top, part.width, part.height);
      for (uint32_t c : look) ASSERT_NE(c, 0xFF000000u) << "a clear pixel in a part at " << part.left << "," << top;
      looks.insert(look);
      for (int y = top; y < top + part.height; ++y)
        for (int x = part.left; x < part.left + part.width; ++x) covered[size_t(y) * size_t(p.width) + size_t(x)] = true;
    }
  EXPECT_EQ(looks.size(), frames);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (!covered[size_t(y) * size_t(p.width) + size_t(x)]) {
        ASSERT_EQ(Alpha(p, x, y), 0) << x << "," << y;
      }
    }
}

// Digit strips too small for a label show each frame's index: frames
// differ in their ink, and the ink stays opaque inside an alpha strip's
// clear margin.
TEST(DemoPictures, DigitStripsShowTheirDigits) {
  for (const demo::ScreenPicture& strip : {Row(demo::AlbumPictures(), "AlbumNum.png"),
                                           Row(demo::MusicPictures(), "MusicTimeNum.png"),
                                           Row(demo::TextWindowPictures(), "CalTimeNum.png")}) {
    SCOPED_TRACE(strip.name);
    const demo::TPicture p = demo::LabelledPicture(strip);
    std::set<std::vector<uint32_t>> looks;
    for (int b = 0; b < strip.blocks; ++b) {
      const std::vector<uint32_t> look = Visible(p, 0, b * strip.height, strip.width, strip.height);
      std::set<uint32_t> colours(look.begin(), look.end());
      colours.erase(0xFF000000u);
      EXPECT_GE(colours.size(), 2u) << "frame " << b << " shows no digit";
      looks.insert(look);
    }
    EXPECT_EQ(looks.size(), size_t(strip.blocks));
  }
}

}  // namespace
