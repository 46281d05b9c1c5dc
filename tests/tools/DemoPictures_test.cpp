// The demo's look of pictures that screens cut up or lay over others.
#include "tools/mkdemo/DemoPictures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/perform/PerformDrawing.h"
#include "game/screens/perform/PerformRules.h"
#include "tools/mkdemo/DemoLook.h"
#include "tools/mkdemo/DemoPerform.h"
#include "tools/mkdemo/DemoSongMenus.h"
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
// of one sheet, the performance its note glyphs and key letters: each part
// in each state must look different, be opaque, and nothing between the
// parts may show.
TEST(DemoPictures, EveryPartAndStateOfASheetLooksDifferent) {
  const struct {
    demo::ScreenPicture sheet;
    int width, height;
  } cases[] = {
      {Row(demo::ConfigPictures(), "CfgParts.png"), 552, 224},
      {Row(demo::PerformPictures(), "SongNote.png"), 135, 132},
      {Row(demo::PerformPictures(), "SongAlphabet.png"), 270, 69},
  };
  for (const auto& c : cases) {
    const demo::ScreenPicture& sheet = c.sheet;
    SCOPED_TRACE(sheet.name);
    ASSERT_FALSE(sheet.parts.empty());
    const demo::TPicture p = demo::LabelledPicture(sheet);
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    std::set<std::vector<uint32_t>> looks;
    size_t frames = 0;
    std::vector<bool> covered(size_t(p.width) * size_t(p.height), false);
    for (const demo::ScreenPicture::Part& part : sheet.parts)
      for (int f = 0; f < part.frames; ++f, ++frames) {
        const int top = part.top + f * part.height;
        const std::vector<uint32_t> look = Visible(p, part.left, top, part.width, part.height);
        for (uint32_t colour : look)
          ASSERT_NE(colour, 0xFF000000u) << "a clear pixel in a part at " << part.left << "," << top;
        looks.insert(look);
        for (int y = top; y < top + part.height; ++y)
          for (int x = part.left; x < part.left + part.width; ++x)
            covered[size_t(y) * size_t(p.width) + size_t(x)] = true;
      }
    EXPECT_EQ(looks.size(), frames);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        if (!covered[size_t(y) * size_t(p.width) + size_t(x)]) {
          ASSERT_EQ(Alpha(p, x, y), 0) << x << "," << y;
        }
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

// The text window writes its lines on the back, through the frame's hole:
// the back stays plain there (each row one colour), so the text reads.
TEST(DemoPictures, TheTextAreaStaysPlain) {
  const demo::ScreenPicture back = Row(demo::TextWindowPictures(), "MesBack.png");
  const demo::ScreenPicture::Hole& text = back.textArea;
  ASSERT_GT(text.width, 0);
  const demo::TPicture p = demo::LabelledPicture(back);
  for (int y = text.top; y < text.top + text.height; ++y)
    for (int x = text.left; x < text.left + text.width; ++x)
      ASSERT_EQ(Rgb(p, x, y), Rgb(p, text.left, y)) << x << "," << y;
}

// Every picture a screen cuts into cells has the cells the screen picks
// from, at the screen's cell size: each cell shows a glyph of its own
// (opaque ink of two colours at least) and no two cells look alike.
TEST(DemoPictures, EverySheetHasTheCellsItsScreenCuts) {
  const auto row = [](const std::vector<demo::ScreenPicture>& table, const char* name) {
    return demo::LabelledPicture(Row(table, name));
  };
  const demo::TPicture cfg = row(demo::ConfigPictures(), "CfgParts.png");
  demo::TPicture cfgDigits;  // part 15: ten digits of 8x10 at (483, 112)
  cfgDigits.width = 8;
  cfgDigits.height = 100;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 8; ++x) {
      const size_t from = size_t(112 + y) * size_t(cfg.width) + size_t(483 + x);
      cfgDigits.bgr.insert(cfgDigits.bgr.end(), cfg.bgr.begin() + ptrdiff_t(from * 3),
                           cfg.bgr.begin() + ptrdiff_t(from * 3 + 3));
      cfgDigits.alpha.push_back(cfg.alpha[from]);
    }
  const struct {
    const char* name;
    demo::TPicture picture;
    int cellW, cellH, cells;
  } cases[] = {
      {"SongNote.png", row(demo::PerformPictures(), "SongNote.png"), kGlyphWidth, kGlyphHeight, 2 * kGlyphsPerRow},
      {"SongAlphabet.png", row(demo::PerformPictures(), "SongAlphabet.png"), kLetterWidth, kLetterHeight,
       kKeyNumbers},
      {"SongScore.bmp", row(demo::PerformPictures(), "SongScore.bmp"), 12, 20, 10},
      {"NameAlphabet.png", demo::LetterCellsPicture(0, kNameSpaceIndex), kNameCellWidth, kNameCellHeight,
       kNameSpaceIndex},
      {"NameNum.png", demo::LetterCellsPicture(33, 10), kNameCellWidth, kNameCellHeight, 10},
      {"RankNum.png", row(demo::SongRankingPictures(), "RankNum.png"), 8, 16, 10},
      {"AlbumNum.png", row(demo::AlbumPictures(), "AlbumNum.png"), 8, 10, 10},
      {"MusicTimeNum.png", row(demo::MusicPictures(), "MusicTimeNum.png"), 8, 14, 10},
      {"CfgParts.png digits", cfgDigits, 8, 10, 10},
      {"CalDateNum.png", row(demo::TextWindowPictures(), "CalDateNum.png"), 26, 24, 10},
      {"CalTimeNum.png", row(demo::TextWindowPictures(), "CalTimeNum.png"), 22, 26, 10},
      {"CalWeek.png", row(demo::TextWindowPictures(), "CalWeek.png"), 80, 14, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const demo::TPicture& p = c.picture;
    ASSERT_EQ(p.width % c.cellW, 0);
    ASSERT_EQ(p.height % c.cellH, 0);
    ASSERT_EQ((p.width / c.cellW) * (p.height / c.cellH), c.cells);
    std::set<std::vector<uint32_t>> looks;
    for (int n = 0; n < c.cells; ++n) {
      const int columns = p.width / c.cellW;
      const std::vector<uint32_t> look = Visible(p, (n % columns) * c.cellW, (n / columns) * c.cellH, c.cellW, c.cellH);
      std::set<uint32_t> colours(look.begin(), look.end());
      colours.erase(0xFF000000u);
      EXPECT_GE(colours.size(), 2u) << "cell " << n << " shows no glyph";
      looks.insert(look);
    }
    EXPECT_EQ(looks.size(), size_t(c.cells));
  }
}

}  // namespace
