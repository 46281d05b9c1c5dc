/*
 * Tests the song ranking screen. It checks that the control tree matches the form table, that the
 * score digits are cut from the alphabet picture, and that the listed songs are shown ten rows to
 * a page with Back and Fwd paging. It also checks that the level buttons are enabled by whether a
 * level has entries, and covers rows whose name picture is missing or whose score exceeds the
 * number widget's range. The fixture writes songs R000 onward and stores entries with Rank. Rows
 * and Pages read the visible state back as short strings for the tables. Reset clears the recorded
 * events between actions.
 */
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/screens/menus/PSongRankMenu.h"
#include "tests/game_screens/menus/SongMenuRig.h"

namespace {

namespace fs = std::filesystem;
using menutest::SongMenuTest;

// The song panels' y values do not follow the plain 96 + 35*i of the other columns, so they are
// listed per row; for example, row 0 is at 97 against the base panel's 96.
constexpr int kSongY[10] = {97, 132, 167, 202, 237, 271, 307, 342, 377, 412};

std::string SongName(int i) {
  char text[16];
  // For example, 7 gives "R007", which fits the four-byte song identifiers the list accepts.
  std::snprintf(text, sizeof text, "R%03d", i);
  return text;
}

class SongRankTest : public SongMenuTest {
 protected:
  void TearDown() override {
    if (menu != nullptr) Close(menu);
    SongMenuTest::TearDown();
  }
  // Songs R000 .. R<count-1> with folders.
  void WriteSongs(int count) {
    for (int i = 0; i < count; ++i) WriteSong(SongName(i));
  }
  // A best score of song i at the level.
  static void Rank(int level, int i, uint32_t score, const std::string& name = "AB") {
    SysData.SetRanking(int8_t(level), score, name, 7, TSongID(SongName(i)));
  }
  // Which rows are shown, as a string of 0 and 1; every panel of a row
  // must agree.
  std::string Rows() const {
    std::string out;
    for (int r = 0; r < 10; ++r) {
      const bool v = menu->PanelBase[r]->Visible();
      EXPECT_EQ(menu->PanelSong[r]->Visible(), v);
      EXPECT_EQ(menu->NumScore[r]->Visible(), v);
      EXPECT_EQ(menu->PanelName[r]->Visible(), v);
      out += v ? '1' : '0';
    }
    return out;
  }
  std::string Pages() const {
    // For example, "2/3 back fwd" is page 2 of 3 with both buttons enabled, and "0/0" is a level
    // with no entries.
    return std::to_string(menu->NumCurPg->Number()) + "/" + std::to_string(menu->NumMaxPg->Number()) +
           (menu->BtnBack->Enabled() ? " back" : "") + (menu->BtnFwd->Enabled() ? " fwd" : "");
  }
  void Reset() {
    // Cleared before each action, so Events() holds only what that action produced.
    rig->ClearEvents();
    MainThread->ClearNotified();
  }

  TSongRankingMenu* menu = nullptr;
};

// Transcribed from the form's table, as Setup leaves it; button sizes come
// from the fixtures' frames.
TEST_F(SongRankTest, TreeFollowsTheForm) {
  menu = Open<TSongRankingMenu>();
  // Suffix shared by every control that loads its own picture; the row panels carry only
  // OnRelease.
  const std::string pictures = " OnCreate=PanelCreate OnRelease=PanelRelease";
  const auto level = [&](const std::string& name, int x, const std::string& file) {
    return "  " + name + " TZoRGBBtn at=" + std::to_string(x) + ",73 size=64x24 blocks=4 text=\"" + file +
           "\" pat=1/1/1/0/1 OnClick=" + name + "Click" + pictures + "\n";
  };
  std::string want = "SongRankingPanel TZoRGBPanel at=0,0 size=640x480 text=\"RankBGRanking.png\"" + pictures +
                     "\n" + level("BtnEasy", 219, "RankBtnEasy.png") + level("BtnNormal", 289, "RankBtnNormal.png") +
                     level("BtnHard", 359, "RankBtnHard.png") +
                     "  BtnBack TZoRGBBtn at=483,70 size=20x20 blocks=4 text=\"RankBtnBack.png\" pat=1/1/0/1/1 wait=4"
                     " OnClick=BtnBackClick" + pictures + "\n"
                     "  BtnFwd TZoRGBBtn at=548,70 size=20x20 blocks=4 text=\"RankBtnNext.png\" pat=1/1/0/1/1 wait=4"
                     " OnClick=BtnFwdClick" + pictures + "\n"
                     "  NumCurPg TZoRGBNum at=506,71 size=8x16\n"
                     "  NumMaxPg TZoRGBNum at=525,73 size=8x16\n";
  for (int i = 0; i < 10; ++i)
    want += "  PanelBase" + std::to_string(i) + " TZoRGBPanel at=71," + std::to_string(96 + 35 * i) +
            " size=416x34 OnRelease=PanelRelease\n";
  for (int i = 0; i < 10; ++i)
    want += "  PanelSong" + std::to_string(i) + " TZoRGBPanel at=77," + std::to_string(kSongY[i]) +
            " size=172x32 OnRelease=PanelRelease\n";
  for (int i = 0; i < 10; ++i)
    want += "  NumScore" + std::to_string(i) + " TZoRGBNum at=257," + std::to_string(96 + 35 * i) +
            " size=153x34 column=9\n";
  for (int i = 0; i < 10; ++i)
    want += "  PanelName" + std::to_string(i) + " TZoRGBPanel at=496," + std::to_string(96 + 35 * i) +
            " size=68x34 OnRelease=PanelRelease\n";
  want += "  BtnExit TZoRGBBtn at=490,442 size=96x28 blocks=4 text=\"RankBtnExit.png\" pat=1/1/0/1/1"
          " OnClick=BtnExitClick" + pictures + "\n";
  EXPECT_EQ(menu->DumpTree(), want);
  // 49 = 1 background + 3 level buttons + 2 page buttons + 2 page numbers + 40 row controls (4 per
  // row for 10 rows) + 1 exit button.
  EXPECT_EQ(menu->Panels().Entries().size(), 49u);
  // The shared pictures: one row picture, one digit strip of 17x340.
  ASSERT_NE(menu->NumScore[0]->Image(), nullptr);
  EXPECT_EQ(menu->NumScore[0]->Image(), menu->NumScore[9]->Image());
  EXPECT_EQ(menu->NumScore[0]->Image()->Width(), 17);
  // 340 = 10 digits of 34 rows each, stacked vertically.
  EXPECT_EQ(menu->NumScore[0]->Image()->Height(), 340);
  EXPECT_EQ(menu->PanelBase[0]->Image(), menu->PanelBase[9]->Image());
  EXPECT_EQ(menu->NumCurPg->Image(), menu->NumMaxPg->Image());
}

// The digit strip holds the alphabet's cells 33..42, pixels and alpha.
TEST_F(SongRankTest, DigitsAreCutFromTheAlphabet) {
  menu = Open<TSongRankingMenu>();
  TZoRGBBits* digits = menu->NumScore[0]->Image();
  TZoAlpha* alpha = menu->NumScore[0]->Alpha();
  ASSERT_NE(alpha, nullptr);
  TZoRGBBits* strip = menu->Alphabet()->picture;
  // Every second column and third row of each cell is sampled. Digit d sits at row 34*d of the
  // strip and alphabet cell 33+d at row 34*(33+d), so digit 0 is checked against cell 33.
  for (int d = 0; d < 10; ++d)
    for (int y = 0; y < 34; y += 3)
      for (int x = 0; x < 17; x += 2) {
        ASSERT_EQ(digits->PGet(x, 34 * d + y), strip->PGet(x, 34 * (33 + d) + y)) << d << " " << x << "," << y;
        ASSERT_EQ(alpha->PGet(x, 34 * d + y), zotest::AlphabetCellAlpha(33 + d, x, y));
      }
}

TEST_F(SongRankTest, PagesOfTheListedSongs) {
  WriteSongs(21);
  WriteSong("MISS");
  // MISS gets a ranking entry below, but its folder is gone, so it must not be listed.
  fs::remove_all(SongFolder("MISS"));
  menu = Open<TSongRankingMenu>();
  struct Case {
    int songs;
    std::vector<std::pair<std::string, std::string>> pages;  // page numbers and buttons, rows
  };
  const Case cases[] = {
      {0, {{"0/0", "0000000000"}}},
      {1, {{"1/1", "1000000000"}}},
      {10, {{"1/1", "1111111111"}}},
      {11, {{"1/2 fwd", "1111111111"}, {"2/2 back", "1000000000"}}},
      {21, {{"1/3 fwd", "1111111111"}, {"2/3 back fwd", "1111111111"}, {"3/3 back", "1000000000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.songs);
    // The record is reset for each case while the same open menu is reused, so SetLevel must
    // rebuild the pages from scratch.
    SysData = TSysData();
    // Score 100+i makes the expected score of row r on page p equal 100+10p+r; for example, with
    // 21 songs, row 0 of page 3 is song 20 with 120.
    for (int i = 0; i < c.songs; ++i) Rank(0, i, uint32_t(100 + i));
    // Neither a song without its folder nor a stored identifier that would
    // leave the song folder is listed or counted.
    SysData.SetRanking(0, 999, "X", 1, TSongID("MISS"));
    SysData.SetRanking(0, 999, "X", 1, TSongID("..\\A"));
    ASSERT_TRUE(menu->SetLevel(0));
    // Only the real songs count: 0 gives 0 pages, 10 gives 1, 11 gives 2, and 21 gives 3.
    EXPECT_EQ(menu->PageCount(), (c.songs + 9) / 10);
    for (size_t p = 0; p < c.pages.size(); ++p) {
      SCOPED_TRACE(p);
      if (p > 0) {
        Reset();
        ASSERT_TRUE(rig->Click("BtnFwd"));
        EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEPage.adp"}));
      }
      EXPECT_EQ(Pages(), c.pages[p].first);
      EXPECT_EQ(Rows(), c.pages[p].second);
      // The rows in song table order, each with its own score.
      for (int r = 0; r < 10 && menu->PanelBase[r]->Visible(); ++r) {
        EXPECT_EQ(menu->NumScore[r]->Number(), 100 + 10 * int(p) + r);
        EXPECT_NE(menu->PanelSong[r]->Image(), nullptr);
      }
    }
    // Fwd on the last page and Back on the first do nothing.
    Reset();
    // The handler is called directly, because Pages() has just shown the button disabled on the
    // last page, so a click through the rig would not reach it.
    menu->BtnFwdClick(menu->BtnFwd);
    EXPECT_TRUE(Events().empty());
    // Counts p down from the last page to 1, and each Back click must land on page p-1; a case
    // with a single page skips the loop.
    for (size_t p = c.pages.size(); p-- > 1;) {
      ASSERT_TRUE(rig->Click("BtnBack"));
      EXPECT_EQ(Pages(), c.pages[p - 1].first);
    }
    Reset();
    menu->BtnBackClick(menu->BtnBack);
    EXPECT_TRUE(Events().empty());
  }
  // Only the last case's three pages remain valid, so both a negative page and one far past the
  // end are refused.
  EXPECT_FALSE(menu->ShowPage(-1));
  EXPECT_FALSE(menu->ShowPage(26));
}

TEST_F(SongRankTest, LevelButtonsFollowTheEntries) {
  WriteSongs(12);
  // 12 entries give two pages, the second holding rows for songs 10 and 11.
  for (int i = 0; i < 12; ++i) Rank(0, i, 500);  // NORMAL: 2 pages
  Rank(2, 3, 700);                                // EASY: 1 page
  menu = Open<TSongRankingMenu>();
  // The runner's level is shown even when it has no entry.
  ASSERT_TRUE(menu->SetLevel(1));
  EXPECT_EQ(Pages(), "0/0");
  EXPECT_EQ(Rows(), "0000000000");
  EXPECT_TRUE(menu->BtnNormal->Enabled());
  EXPECT_TRUE(menu->BtnEasy->Enabled());
  EXPECT_FALSE(menu->BtnHard->Enabled());
  EXPECT_TRUE(menu->BtnHard->Selected());
  EXPECT_FALSE(menu->BtnNormal->Selected());

  struct Step {
    const char* button;
    std::vector<std::string> events;
    int level;
    std::string pages;
    std::string rows;
  };
  const Step steps[] = {
      {"BtnNormal", {"se SysSEPage.adp"}, 0, "1/2 fwd", "1111111111"},
      {"BtnFwd", {"se SysSEPage.adp"}, 0, "2/2 back", "1100000000"},
      {"BtnNormal", {}, 0, "2/2 back", "1100000000"},  // the current level
      {"BtnHard", {}, 0, "2/2 back", "1100000000"},    // disabled
      {"BtnEasy", {"se SysSEPage.adp"}, 2, "1/1", "1000000000"},
      {"BtnNormal", {"se SysSEPage.adp"}, 0, "1/2 fwd", "1111111111"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.button);
    Reset();
    ASSERT_TRUE(rig->Click(s.button));
    EXPECT_EQ(Events(), s.events);
    EXPECT_EQ(menu->Level(), s.level);
    EXPECT_EQ(Pages(), s.pages);
    EXPECT_EQ(Rows(), s.rows);
    EXPECT_EQ(menu->BtnNormal->Selected(), s.level == 0);
    EXPECT_EQ(menu->BtnEasy->Selected(), s.level == 2);
    EXPECT_FALSE(menu->BtnHard->Selected());
  }
  Reset();
  ASSERT_TRUE(rig->Click("BtnExit"));
  // Exit plays its own click sound and then reports exit code 0.
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEClick05.adp", "exit 0"}));
}

// A row whose name picture fails shows its own name and score beside an
// empty song panel, never what the page before left in the row.
TEST_F(SongRankTest, ARowWithoutItsNamePictureShowsItsOwnEntry) {
  // With 11 songs, song 10 stands alone on page 2, where it replaces song 0's three-character row.
  WriteSongs(11);
  for (int i = 0; i < 11; ++i) Rank(0, i, uint32_t(100 + i), i == 0 ? "ABC" : "Z");
  fs::remove(SongFolder(SongName(10)) / "song" / "songname.png");
  menu = Open<TSongRankingMenu>();
  ASSERT_TRUE(menu->SetLevel(0));
  // The name panel grows by 17 per stored character: "ABC" gives 51, "Z" gives 17, and the flow
  // test's "AB" gives 34.
  EXPECT_EQ(menu->PanelName[0]->SizeX(), 51);  // three stored characters
  EXPECT_EQ(menu->NumScore[0]->Number(), 100);
  ASSERT_NE(menu->PanelSong[0]->Image(), nullptr);
  ASSERT_TRUE(rig->Click("BtnFwd"));
  EXPECT_EQ(Rows(), "1000000000");
  // Song 10's songname.png was removed, so its panel is empty rather than still showing song 0's
  // picture.
  EXPECT_EQ(menu->PanelSong[0]->Image(), nullptr);
  EXPECT_EQ(menu->NumScore[0]->Number(), 110);
  EXPECT_EQ(menu->PanelName[0]->SizeX(), 17);
}

TEST_F(SongRankTest, AScorePastTheWidgetsRangeShowsAsItsLargestNumber) {
  WriteSongs(1);
  // 0xFFFFFFF0 is 4294967280, above INT32_MAX (2147483647), so the widget shows INT32_MAX.
  Rank(0, 0, 0xFFFFFFF0u);
  menu = Open<TSongRankingMenu>();
  ASSERT_TRUE(menu->SetLevel(0));
  EXPECT_EQ(Rows(), "1000000000");
  EXPECT_EQ(menu->NumScore[0]->Number(), INT32_MAX);
}

}  // namespace
