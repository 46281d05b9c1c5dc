// The performance screen drawn whole at a chosen tick of play: the notes'
// glyphs and letters at the x the play clock gives them, the stage in the
// middle of a cross-fade at its level, and the clef redrawn only when its
// pose changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/PerformDrawing.h"
#include "game/shell/GameGlobals.h"
#include "media/pictures/Zopng.h"
#include "tests/game_screens/perform/PerformRig.h"
#include "tests/game_screens/perform/StageRig.h"
#include "tools/mkdemo/DemoPerform.h"

namespace {

using performtest::PerformSong;
using performtest::PerformTest;
using performtest::SongNote;

constexpr uint32_t kSheet = 0x202020, kSheetRed = 0xC80000, kSheetBlue = 0x0000FF;

using performtest::GlyphColour;
using performtest::LetterColour;

// A PNG without alpha whose cells of w x h, columns to a row, each have
// their own colour.
std::string CellsPng(int columns, int rows, int w, int h, uint32_t (*colour)(int)) {
  const int width = columns * w, height = rows * h;
  std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = colour(y / h * columns + x / w);
      uint8_t* p = &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3];
      p[0] = uint8_t(c);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c >> 16);
    }
  TMemoryStream s;
  if (!SavePng(&s, bgr.data(), width, height, pf24_888)) return {};
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.Read(out.data(), s.Size());
  return out;
}

uint32_t PixelBlend(uint32_t a, uint32_t b, int level) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int ca = int(a >> shift & 0xFF), cb = int(b >> shift & 0xFF);
    out |= uint32_t(ca + ((cb - ca) * level >> 7)) << shift;
  }
  return out;
}

class PerformPixels : public PerformTest {
 protected:
  void SetUp() override {
    PerformTest::SetUp();
    performtest::WriteFile(Pak() / "SongSheet.bmp", zotest::SolidPicture(486, 188, kSheet, true));
    performtest::WriteFile(Pak() / "SongNote.png", CellsPng(5, 2, 27, 66, GlyphColour));
    performtest::WriteFile(Pak() / "SongAlphabet.png", CellsPng(10, 3, 27, 23, LetterColour));
    // Two notes 2 and 2.5 s into the song, on A and S.
    songwriter::TSongFolder song = PerformSong("DEMO", {{176400, "A"}, {220500, "S"}}, 3.0);
    for (auto& [name, bytes] : song.data) {
      if (name == "Anime.txt")
        bytes = songwriter::AnimeScript(
            {{"BGPIC,0,red.png", "BGPIC,1,blue.bmp"}, {}, {"0,BGPIC,0"}, {"0.5,BGPIC,1,1"}, {}});
    }
    song.data.push_back({"red.png", zotest::SolidPicture(640, 300, kSheetRed)});
    song.data.push_back({"blue.bmp", zotest::SolidPicture(640, 300, kSheetBlue, true)});
    WriteSong(song);
  }
  // The whole screen as the panel tree draws it.
  void DrawScreen(TZoRGBBits& dest) {
    dest.SetBitDepth(TBitDepth(PixelBytes.load()));
    dest.SetWidth(640);
    dest.SetHeight(480);
    ASSERT_TRUE(dest.Create());
    MusicUnit->Panel()->Draw(&dest);
  }
};

TEST_F(PerformPixels, NotesAndTheCrossFadeShowAtTheirTick) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  StartToPlay();
  while (unit->Rules().PreviousMs() < 700) Tick();
  const TMusicStage& stage = unit->MusicStage();
  ASSERT_EQ(stage.FadeLength(), 1);
  const int level = 8 * stage.FadeTimer();
  ASSERT_GT(level, 0);
  ASSERT_LT(level, 128);

  TZoRGBBits screen(nullptr);
  DrawScreen(screen);
  EXPECT_EQ(screen.PGet(320, 150) & 0xFFFFFF, PixelBlend(kSheetRed, kSheetBlue, level));

  const int64_t t = unit->Rules().PreviousTime();
  const auto drawn = unit->Rules().DrawnNotes();
  ASSERT_EQ(drawn.size(), 2u);
  const struct {
    int64_t time;
    int y, glyph, key;
  } want[] = {{176400, 86, 0, 0}, {220500, 75, 1, 1}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const int x = int(want[i].time / 441 - t / 441 + 84);
    EXPECT_EQ(drawn[i].X, x);
    ASSERT_GT(x, 120);
    ASSERT_LT(x, 450);
    const int sx = 154 + x + 13, sy = 300 + want[i].y;
    EXPECT_EQ(screen.PGet(sx, sy + 20) & 0xFFFFFF, GlyphColour(want[i].glyph));
    EXPECT_EQ(screen.PGet(sx, sy + 43 + 10) & 0xFFFFFF, LetterColour(want[i].key));
    EXPECT_EQ(screen.PGet(sx, sy - 3) & 0xFFFFFF, kSheet);
  }

  // The fade ends on blue; the sheet keeps scrolling.
  const int32_t firstX = drawn[0].X;
  while (unit->Rules().PreviousMs() < 1200) Tick();
  TZoRGBBits later(nullptr);
  DrawScreen(later);
  EXPECT_EQ(later.PGet(320, 150) & 0xFFFFFF, kSheetBlue);
  EXPECT_EQ(stage.PreviousPicture(0), nullptr);
  EXPECT_LT(unit->Rules().DrawnNotes()[0].X, firstX);
}

// The clef is scaled again only when its pose changes, or after a
// continue forgets the pose drawn.
TEST_F(PerformPixels, TheClefRedrawsOnAChangeOfPose) {
  TMusicUnit* unit = Make();
  ASSERT_TRUE(Setup());
  ASSERT_EQ(unit->ClefPoseDrawn(), 2);
  TZoAlpha* alpha = unit->GClef->Alpha();
  ASSERT_NE(alpha, nullptr);
  // Pose 2: 64 x 160 at (16, 40); clear around it.
  EXPECT_EQ(alpha->PGet(15, 100), 0);
  EXPECT_EQ(alpha->PGet(80, 100), 0);
  EXPECT_EQ(alpha->PGet(40, 39), 0);
  EXPECT_EQ(alpha->PGet(40, 200), 0);
  EXPECT_NE(alpha->PGet(79, 100), 0);  // the clef's ramp is opaque on the right

  unit->GClef->ClrModify();
  alpha->PSet(0, 0, 99);
  unit->PrepareFrame();
  EXPECT_FALSE(unit->GClef->GetModified());
  EXPECT_EQ(alpha->PGet(0, 0), 99);

  unit->Rules().SetPose(kGradeGreat);
  unit->PrepareFrame();
  EXPECT_TRUE(unit->GClef->GetModified());
  EXPECT_EQ(unit->ClefPoseDrawn(), 6);
  EXPECT_EQ(alpha->PGet(0, 0), 0);  // the ramp starts transparent
  EXPECT_NE(alpha->PGet(95, 239), 0);

  unit->GClef->ClrModify();
  unit->ResetDrawing();
  unit->PrepareFrame();
  EXPECT_TRUE(unit->GClef->GetModified());
}

// The demo data's note and letter sheets are cut into the cells this
// screen picks by glyph and key number, so each note shows whole frames.
TEST(PerformDemoSheets, PartsAreTheScreensCells) {
  const struct {
    const char* name;
    int32_t w, h, perRow, count;
  } cases[] = {
      {"SongNote.png", kGlyphWidth, kGlyphHeight, kGlyphsPerRow, 10},
      {"SongAlphabet.png", kLetterWidth, kLetterHeight, kLettersPerRow, 30},
  };
  const std::vector<demo::ScreenPicture> table = demo::PerformPictures();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.name == c.name; });
    ASSERT_NE(row, table.end());
    EXPECT_EQ(row->width, c.w * c.perRow);
    EXPECT_EQ(row->height * row->blocks, c.h * ((c.count + c.perRow - 1) / c.perRow));
    ASSERT_EQ(row->parts.size(), size_t(c.count));
    for (int32_t n = 0; n < c.count; ++n) {
      const demo::ScreenPicture::Part& part = row->parts[size_t(n)];
      EXPECT_EQ(part.left, n % c.perRow * c.w) << n;
      EXPECT_EQ(part.top, n / c.perRow * c.h) << n;
      EXPECT_EQ(part.width, c.w) << n;
      EXPECT_EQ(part.height, c.h) << n;
      EXPECT_EQ(part.frames, 1) << n;
    }
  }
}

}  // namespace
