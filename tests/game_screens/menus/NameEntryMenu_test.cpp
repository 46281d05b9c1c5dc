#include <string>
#include <vector>

#include "game/screens/menus/PNameEntryMenu.h"
#include "tests/game_screens/menus/SongMenuRig.h"

namespace {

using menutest::SongMenuTest;

constexpr uint16_t kBack = 0x08, kReturn = 0x0D, kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;

std::string Warp(int x, int y) { return "warp " + std::to_string(x) + "," + std::to_string(y); }

class NameEntryTest : public SongMenuTest {
 protected:
  void TearDown() override {
    if (menu != nullptr) Close(menu);
    SongMenuTest::TearDown();
  }
  // Open, the score set: no selection, an empty name.
  void OpenWithScore(int score = 12345) {
    menu = Open<TNameEntryMenu>();
    ASSERT_TRUE(menu->SetScore(score));
    rig->ClearEvents();
  }
  // The pointer onto grid cell (column, row).
  void Hover(int column, int row) { rig->MoveTo(200 + 50 * column + 25, 69 + 50 * row + 25); }
  void Reset() {
    rig->ClearEvents();
    MainThread->ClearNotified();
  }
  // The frame's grid cell.
  int FrameCell() const {
    return (menu->BtnSelFrame->OffsetX() - 200) / 50 + 8 * ((menu->BtnSelFrame->OffsetY() - 69) / 50);
  }
  // Whether a drawn name's cell i shows anything.
  bool CellDrawn(int i) const {
    TZoAlpha* a = menu->PanelName0->Alpha();
    for (int y = 0; y < 34; ++y)
      for (int x = 0; x < 17; ++x)
        if (a->PGet(17 * i + x, y) != 0) return true;
    return false;
  }

  TNameEntryMenu* menu = nullptr;
};

// Transcribed from the form's table, as Setup leaves it: the grid by
// formula, BackSpace and End at grid cells 46 and 47, the name empty.
TEST_F(NameEntryTest, TreeFollowsTheForm) {
  TNameEntryMenu* m = MemMan->CreateVCL<TNameEntryMenu>();
  ASSERT_TRUE(m->Setup(rig->Files()));
  const std::string pictures = " OnCreate=PanelCreate OnRelease=PanelRelease";
  std::string want =
      "NameEntryPanel TZoRGBPanel at=0,0 size=640x480 keys text=\"NameBack.bmp\"" + pictures +
      " OnShow=NameEntryPanelShow OnKeyDown=NameEntryPanelKeyDown OnKeyPress=NameEntryPanelKeyPress\n"
      "  BtnSelFrame TZoRGBBtn at=200,69 size=50x50 blocks=4 text=\"NameFrame.png\" pat=3/0/0/1/0 wait=4" +
      pictures + "\n";
  for (int i = 0; i < 46; ++i) {
    const std::string name = i == 45 ? "BtnSpc" : "Btn" + std::to_string(i);
    want += "  " + name + " TZoRGBBtn at=" + std::to_string(200 + 50 * (i % 8)) + "," +
            std::to_string(69 + 50 * (i / 8)) + " size=50x50" + (i != 0 ? " tag=" + std::to_string(i) : "") +
            " OnClick=Btn0Click" + pictures + " OnMouseMove=Btn0MouseMove\n";
  }
  want +=
      "  BtnBackSpace TZoRGBBtn at=500,319 size=50x50 OnClick=BtnBackSpaceClick OnMouseMove=BtnBackSpaceMouseMove"
      " OnMouseEnter=BtnBackSpaceMouseEnter\n"
      "  BtnEnd TZoRGBBtn at=550,319 size=50x50 OnClick=BtnEndClick OnMouseMove=BtnEndMouseMove"
      " OnMouseEnter=BtnEndMouseEnter\n"
      "  BtnAnime TZoRGBBtn at=451,406 size=124x34 blocks=2 text=\"NameHane.png\" pat=2/0/0/0/0 wait=4" +
      pictures + "\n"
      "  PanelName0 TZoRGBPanel at=479,406 size=0x34 OnRelease=PanelRelease\n"
      "  NumScore TZoRGBNum at=144,406 size=153x34 column=9\n";
  EXPECT_EQ(m->DumpTree(), want);
  EXPECT_EQ(m->Panels().Entries().size(), 53u);
  EXPECT_NE(m->NameEntryPanel->Image(), nullptr);
  EXPECT_NE(m->PanelName0->Alpha(), nullptr);
  EXPECT_NE(m->NumScore->Image(), nullptr);
  EXPECT_EQ(m->Selection(), -1);
  MemMan->Delete(m);
}

TEST_F(NameEntryTest, GridClicksFillTheNameUpToFour) {
  OpenWithScore();
  EXPECT_EQ(menu->NumScore->Number(), 12345);
  const std::vector<std::string> click = {"se SysSEClick04.adp"};
  // A, B, space, 0 by the grid; the fourth jumps to End.
  const struct {
    int column, row;
    const char* name;
  } clicks[] = {{0, 0, "A"}, {1, 0, "AB"}, {5, 5, "AB "}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.name);
    Reset();
    rig->ClickAt(200 + 50 * c.column + 25, 69 + 50 * c.row + 25);
    EXPECT_EQ(Events(), click);
    EXPECT_EQ(menu->Name(), c.name);
    // The character under the pointer follows as a preview.
    EXPECT_EQ(menu->PanelName0->SizeX(), 17 * int(std::string(c.name).size() + 1));
  }
  Reset();
  rig->ClickAt(200 + 50 * 1 + 25, 69 + 50 * 4 + 25);  // '0'
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEClick04.adp", Warp(558, 327)}));
  EXPECT_EQ(menu->Name(), "AB 0");
  EXPECT_EQ(FrameCell(), 47);
  EXPECT_EQ(menu->Selection(), -1);  // the warp's echo entered End

  // A fifth character is refused, its sound still plays; with four
  // characters no preview shows.
  Reset();
  rig->ClickAt(200 + 50 * 2 + 25, 69 + 25);  // 'C'
  EXPECT_EQ(Events(), click);
  EXPECT_EQ(menu->Name(), "AB 0");
  EXPECT_EQ(menu->Selection(), 2);
  EXPECT_EQ(menu->PanelName0->SizeX(), 68);
  EXPECT_TRUE(CellDrawn(3));
  EXPECT_FALSE(CellDrawn(2));  // the space

  // BackSpace by key and by button, also on an empty name.
  for (const char* left : {"AB ", "AB", "A", "", ""}) {
    Reset();
    rig->Key(kBack);
    EXPECT_EQ(Events(), click);
    EXPECT_EQ(menu->Name(), left);
  }
  ASSERT_TRUE(rig->Click("BtnBackSpace"));
  EXPECT_EQ(menu->Name(), "");
  EXPECT_EQ(menu->PanelName0->SizeX(), 0);
}

TEST_F(NameEntryTest, TypedCharactersMapToTheAlphabet) {
  OpenWithScore();
  struct Case {
    char typed;
    const char* name;  // empty: refused
  };
  const Case cases[] = {
      {'a', "A"}, {'z', "Z"}, {'A', "A"}, {'Q', "Q"}, {'0', "0"}, {'9', "9"}, {'-', "-"}, {'#', "#"},
      {'.', "."}, {':', ":"}, {'/', "/"}, {'!', "!"}, {'?', "?"}, {' ', " "}, {'*', ""},  {'+', ""},
      {'_', ""},  {'@', ""},  {'~', ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.typed));
    Hover(3, 1);  // 'L', previewed
    Reset();
    rig->Char(c.typed);
    EXPECT_EQ(menu->Name(), c.name);
    if (*c.name != 0) {
      // The pointer and the frame go to End; the echo ends the preview.
      EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEClick04.adp", Warp(558, 327)}));
      EXPECT_EQ(FrameCell(), 47);
      EXPECT_EQ(menu->Selection(), -1);
      EXPECT_EQ(menu->PanelName0->SizeX(), 17);
    } else {
      EXPECT_TRUE(Events().empty());
      EXPECT_EQ(menu->Selection(), 11);
    }
    rig->Key(kBack);
    ASSERT_EQ(menu->Name(), "");
  }

  // Typing then Enter ends the entry with the name.
  rig->Char('x');
  rig->Char('7');
  Reset();
  rig->Key(kReturn);
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEClick05.adp", "exit 0"}));
  EXPECT_EQ(menu->Name(), "X7");
}

TEST_F(NameEntryTest, EnterActsOnTheFramesCell) {
  OpenWithScore();
  struct Case {
    int column, row;
    std::string name;
    std::vector<std::string> events;
  };
  rig->Char('k');
  rig->Char('e');
  const Case cases[] = {
      {5, 5, "KE ", {"se SysSEClick04.adp"}},                     // the space: an empty cell
      {6, 5, "KE", {"se SysSEClick04.adp"}},                      // BackSpace
      {0, 0, "KEA", {"se SysSEClick04.adp"}},                     // A
      {3, 5, "KEA*", {"se SysSEClick04.adp", Warp(558, 327)}},    // '*', only on the grid
      {7, 5, "KEA*", {"se SysSEClick05.adp", "exit 0"}},          // End
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hover(c.column, c.row);
    ASSERT_EQ(FrameCell(), c.column + 8 * c.row);
    Reset();
    rig->Key(kReturn);
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(menu->Name(), c.name);
  }
}

// The arrows warp the pointer; the frame and the selection follow through
// the warp's echo, BackSpace and End included.
TEST_F(NameEntryTest, ArrowsWrapAcrossTheGrid) {
  OpenWithScore();
  struct Case {
    int column, row;
    uint16_t key;
    int toColumn, toRow;
  };
  const Case cases[] = {
      {0, 0, kLeft, 7, 0},  {7, 0, kRight, 0, 0}, {0, 0, kUp, 0, 5},    {3, 5, kDown, 3, 0},
      {5, 5, kRight, 6, 5}, {7, 5, kRight, 0, 5}, {6, 5, kUp, 6, 4},    {7, 4, kDown, 7, 5},
      {2, 3, kLeft, 1, 3},  {2, 3, kDown, 2, 4},  {6, 5, kLeft, 5, 5},  {7, 5, kDown, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.column << "," << c.row << " key " << c.key);
    Hover(c.column, c.row);
    Reset();
    rig->Key(c.key);
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(Events()[0], Warp(200 + 50 * c.toColumn + 8, 69 + 50 * c.toRow + 8));
    const int cell = c.toColumn + 8 * c.toRow;
    EXPECT_EQ(FrameCell(), cell);
    EXPECT_EQ(menu->Selection(), cell < 46 ? cell : -1);
  }
  EXPECT_EQ(menu->Name(), "");
}

// RankingName::Draw on the screen's name panel: 17 pixels a byte, cells
// copied from the alphabet, a blank cell for every byte without one, and
// a lead byte ending the drawing.
TEST_F(NameEntryTest, RankingNameDrawTable) {
  OpenWithScore();
  const RankingName* alphabet = menu->Alphabet();
  ASSERT_NE(alphabet, nullptr);
  TZoRGBPanel* panel = menu->PanelName0;
  struct Case {
    std::string text;
    int width;
    std::vector<int> cells;  // the alphabet index drawn in each cell, -1 blank
  };
  const Case cases[] = {
      {"", 0, {}},
      {"AB C", 68, {0, 1, -1, 2}},
      {"Z9?+", 68, {25, 42, 32, 44}},
      {"\xB1", 17, {-1}},
      {"\x80", 17, {-1}},
      {"\xFF" "A", 34, {-1, 0}},
      {"a~", 34, {-1, -1}},
      {"A\x82" "B", 51, {0, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    // A name of the same width first, drawn on screen.
    alphabet->Draw(panel, std::string(c.text.size(), 'W'));
    rig->Step();
    ASSERT_FALSE(panel->GetModified());
    alphabet->Draw(panel, c.text);
    EXPECT_EQ(panel->SizeX(), c.width);
    // Marked on every path, so the new name replaces the old on screen.
    EXPECT_EQ(panel->GetModified(), !c.text.empty());
    for (size_t i = 0; i < c.cells.size(); ++i) {
      SCOPED_TRACE(i);
      const int n = c.cells[i];
      bool same = true;
      for (int y = 0; y < 34 && same; ++y)
        for (int x = 0; x < 17 && same; ++x) {
          const int px = 17 * int(i) + x;
          if (n < 0) {
            same = panel->Alpha()->PGet(px, y) == 0 && panel->Image()->PGet(px, y) == 0;
          } else {
            same = panel->Image()->PGet(px, y) == alphabet->picture->PGet(x, 34 * n + y) &&
                   panel->Alpha()->PGet(px, y) == zotest::AlphabetCellAlpha(n, x, y) &&
                   panel->Alpha()->PGet(px, y) == alphabet->alpha->PGet(x, 34 * n + y);
          }
        }
      EXPECT_TRUE(same);
    }
  }
  // A panel higher than a cell is left alone.
  alphabet->Draw(panel, "AB");
  panel->SetSizeY(35);
  rig->Step();
  alphabet->Draw(panel, "ABC");
  EXPECT_EQ(panel->SizeX(), 34);
  EXPECT_FALSE(panel->GetModified());
  EXPECT_EQ(RankingName::CellTop('A'), 0);
  EXPECT_EQ(RankingName::CellTop('+'), 34 * 44);
  EXPECT_EQ(RankingName::CellTop(' '), -1);
  panel->SetSizeY(34);
}

}  // namespace
