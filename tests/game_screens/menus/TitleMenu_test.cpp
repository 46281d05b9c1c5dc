/*
 * Tests the title menu on the menu rig. Each test gets a fresh TTitleMenu, opened in SetUp and
 * closed in TearDown, and drives it with the rig's pointer moves, clicks and keys. It then checks
 * the rig's event log (warps, "se" sounds and "exit N" codes) together with the menu's cursors and
 * window visibility. The tests cover the dumped panel tree, arrow-key navigation through the
 * pointer warp and its hover echo, each button's exit code under flags 60 and 61, and how the exit
 * and side windows close. A second fixture removes pictures before opening the menu.
 */
#include <string>
#include <vector>

#include "game/screens/menus/PTitleMenu.h"
#include "game/shell/window/MainThread.h"
#include "tests/game_screens/menus/MenuRig.h"
#include "tests/support/KeyCodes.h"

namespace {

using menutest::MenuTest;

using namespace zotest::keys;

class TitleMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    title = Open<TTitleMenu>();
  }
  void TearDown() override {
    if (title != nullptr) Close(title);
    MenuTest::TearDown();
  }

  // Maps 0..8 to the nine main buttons in top-to-bottom order, the same order as their tags in the
  // tree; callers only pass values already clamped to 0..8, since other indexes fall outside the
  // array.
  TZoRGBBtn* Menu(int i) const {
    TZoRGBBtn* const b[9] = {title->BtnStart,   title->BtnLoad,       title->BtnAlbum,
                             title->BtnMusic,   title->BtnFreePlay,   title->BtnRanking,
                             title->BtnNetRanking, title->BtnConfig, title->BtnExit};
    return b[i];
  }
  // Moves the pointer onto the panel's centre so that the rig's hover handling enters it, the same
  // as a real mouse would.
  void Hover(TZoRGBPanel* p) {
    const TPoint c = Centre(p);
    rig->MoveTo(c.x, c.y);
  }
  // Clears both the rig's event log and the main thread's notifications, so Events() afterwards
  // holds only what the next action produced.
  void Reset() {
    rig->ClearEvents();
    MainThread->ClearNotified();
  }

  // Stays null if SetUp fails before opening, which is why TearDown checks it before closing.
  TTitleMenu* title = nullptr;
};

// Transcribed from the form's table: every row, its place, its picture and
// its handlers; button sizes come from the fixtures' frames.
TEST_F(TitleMenuTest, TreeFollowsTheForm) {
  const std::string menu = " blocks=3";
  // Builds one dump row for a main button; a tag of 0 is left out of the dump, as BtnStart's row
  // shows.
  const auto btn = [](const std::string& name, int y, int tag, const std::string& pic, const std::string& click) {
    return "    " + name + " TZoRGBBtn at=30," + std::to_string(y) + " size=120x22" +
           (tag != 0 ? " tag=" + std::to_string(tag) : std::string()) + " blocks=3 text=\"" + pic +
           "\" pat=1/1/0/1/0 wait=8 OnClick=" + click +
           " OnCreate=PanelCreate OnRelease=PanelRelease OnMouseEnter=BtnMouseEnter OnMouseLeave=BtnMouseLeave\n";
  };
  const std::string want =
      "TitleMenuPanel TZoRGBPanel at=0,0 size=640x480 keys OnKeyDown=TitleMenuPanelKeyDown\n"
      "  TitleMenu TZoRGBPanel at=0,0 size=640x480 text=\"TitleBack.jpg\" OnCreate=PanelCreate"
      " OnRelease=PanelRelease\n" +
      btn("BtnStart", 36, 0, "TitleStart.png", "BtnStartClick") +
      btn("BtnLoad", 61, 1, "TitleLoad.png", "BtnLoadClick") +
      btn("BtnAlbum", 111, 2, "TitleAlbum.png", "BtnAlbumClick") +
      btn("BtnMusic", 136, 3, "TitleMusic.png", "BtnMusicClick") +
      btn("BtnFreePlay", 186, 4, "TitleFree.png", "BtnFreePlayClick") +
      btn("BtnRanking", 236, 5, "TitleRanking.png", "BtnRankingClick") +
      btn("BtnNetRanking", 261, 6, "TitleInternet.png", "BtnNetRankingClick") +
      btn("BtnConfig", 311, 7, "TitleOption.png", "BtnConfigClick") +
      btn("BtnExit", 361, 8, "TitleQuit.png", "BtnExitClick") +
      "    ExeTimeText TZoRGBText at=476,444 size=160x16 hidden nomouse text=\"EXE 2003/01/01 00:00\" fontsize=16 height=-16"
      " OnCreate=TimeTextCreate OnRelease=TimeTextRelease\n"
      "    ScrTimeText TZoRGBText at=476,460 size=160x16 hidden nomouse text=\"SCR 2003/01/01 00:00\" fontsize=16 height=-16"
      " OnCreate=TimeTextCreate OnRelease=TimeTextRelease\n"
      "  SideWin TZoRGBPanel at=0,0 size=640x480 hidden OnMouseDown=SideMouseDown\n"
      "    SideFrame TZoRGBPanel at=225,185 size=188x108 text=\"TitleSidewind.png\" OnCreate=PanelCreate"
      " OnRelease=PanelRelease OnMouseDown=SideMouseDown\n"
      "      SideBtnDacapo TZoRGBBtn at=45,31 size=100x22 blocks=3 text=\"TitleDacapo.png\" pat=1/1/0/1/0"
      " OnClick=SideBtnDacapoClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=SideMouseDown"
      " OnMouseEnter=SideBtnMouseEnter OnMouseLeave=SideBtnMouseLeave\n"
      "      SideBtnAlfine TZoRGBBtn at=52,65 size=100x22 tag=1 blocks=3 text=\"TitleAlfine.png\" pat=1/1/0/1/0"
      " OnClick=SideBtnAlfineClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=SideMouseDown"
      " OnMouseEnter=SideBtnMouseEnter OnMouseLeave=SideBtnMouseLeave\n"
      "  ExitWin TZoRGBPanel at=0,0 size=640x480 hidden OnMouseDown=ExitMouseDown\n"
      "    ExitFrame TZoRGBPanel at=216,186 size=208x108 text=\"ExitFrame.png\" OnCreate=PanelCreate"
      " OnRelease=PanelRelease OnMouseDown=ExitMouseDown\n"
      "      ExitBtnYes TZoRGBBtn at=78,58 size=46x22 blocks=3 text=\"ExitYes.png\" pat=1/1/0/1/0"
      " OnClick=ExitBtnYesClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=ExitMouseDown\n"
      "      ExitBtnNo TZoRGBBtn at=136,58 size=46x22 blocks=3 text=\"ExitNo.png\" pat=1/1/0/1/0"
      " OnClick=ExitBtnNoClick OnCreate=PanelCreate OnRelease=PanelRelease OnMouseDown=ExitMouseDown\n";
  EXPECT_EQ(title->DumpTree(), want);
  // 21 panels: the root and background, 9 buttons, 2 time texts, and the side and exit windows
  // with their frames and 2 buttons each (1+1+9+2+4+4).
  EXPECT_EQ(title->Panels().Entries().size(), 21u);
  EXPECT_NE(title->TitleMenuBack->Image(), nullptr);  // the JPEG background
  // No main button is under the cursor at first (-1), while the side cursor starts on its first
  // button.
  EXPECT_EQ(title->MenuCursor(), -1);
  EXPECT_EQ(title->SideCursor(), 0);
}

// The arrows warp the pointer; the warp's echo enters the button, which
// plays the hover sound and sets the cursor.
TEST_F(TitleMenuTest, ArrowKeysWarpThePointerAndTheEchoSetsTheCursor) {
  // -1 stands for no hovered button; 0 and 8 test the clamp at both ends, and 2 and 4 sit on
  // either side of the skipped index 3.
  const int starts[] = {-1, 0, 2, 4, 8};
  for (bool music : {true, false}) {
    SysData.SetFlag(60, music);
    title->UpdateMenu();
    rig->Step();
    for (int start : starts) {
      for (uint16_t key : {kUp, kDown}) {
        SCOPED_TRACE(std::string(music ? "music " : "no music ") + std::to_string(start) +
                     (key == kUp ? " up" : " down"));
        // Parks the pointer in the bottom-right corner, away from every button, so the cursor is
        // -1 unless Hover puts it on a button.
        rig->MoveTo(600, 470);
        if (start >= 0) Hover(Menu(start));
        ASSERT_EQ(title->MenuCursor(), start);
        // With no cursor, either arrow goes to button 0. Otherwise the cursor moves one step,
        // skips index 3 when flag 60 is off, and is clamped to 0..8. For example, start 2 with
        // Down and no music gives 3, which is skipped to 4; start 0 with Up gives -1, clamped back
        // to 0.
        int want = 0;
        if (start >= 0) {
          want = start;
          const int step = key == kUp ? -1 : 1;
          do {
            want += step;
          } while (want > 0 && want < 8 && !music && want == 3);
          want = std::clamp(want, 0, 8);
        }
        Reset();
        rig->Key(key);
        const TZoRGBBtn* target = Menu(want);
        // The warp lands 8 pixels inside the right edge of the 120-wide button at x 30, which is x
        // 142, and 8 pixels below the target's top.
        std::vector<std::string> expect = {"warp " + std::to_string(30 + 120 - 8) + "," +
                                           std::to_string(target->OffsetY() + 8)};
        // The hover sound plays only when the echo enters a different button; at a clamped end the
        // pointer lands back on the same button silently.
        if (want != start) expect.push_back("se SysSERain02.adp");
        EXPECT_EQ(Events(), expect);
        EXPECT_EQ(title->MenuCursor(), want);
      }
    }
  }
  // Space with no cursor does nothing; Enter runs the button at the cursor.
  rig->MoveTo(600, 470);
  Reset();
  rig->Key(kSpace);
  EXPECT_TRUE(Events().empty());
  Hover(title->BtnAlbum);
  Reset();
  rig->Key(kReturn);
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSERain03.adp", "exit 5"}));
}

TEST_F(TitleMenuTest, ButtonsHandTheirCodes) {
  struct Case {
    const char* button;
    bool secondStart;
    std::vector<std::string> events;
  };
  // With flag 61 set, BtnStart gives code 3 instead of 0 and SideBtnAlfine gives code 2. BtnExit
  // hands no code: it only plays the page sound and opens the exit window.
  const Case cases[] = {
      {"BtnStart", false, {"se SysSERain03.adp", "exit 0"}},
      {"BtnStart", true, {"se SysSERain03.adp", "exit 3"}},
      {"BtnLoad", false, {"se SysSERain03.adp", "exit 1"}},
      {"BtnAlbum", false, {"se SysSERain03.adp", "exit 5"}},
      {"BtnMusic", false, {"se SysSERain03.adp", "exit 8"}},
      {"BtnFreePlay", false, {"se SysSERain03.adp", "exit 4"}},
      {"BtnRanking", false, {"se SysSERain03.adp", "exit 6"}},
      {"BtnNetRanking", true, {"se SysSERain03.adp", "exit 7"}},
      {"BtnConfig", false, {"se SysSERain03.adp", "exit 9"}},
      {"BtnExit", false, {"se SysSEPage.adp"}},
      {"SideBtnDacapo", false, {"se SysSERain03.adp", "exit 0"}},
      {"SideBtnAlfine", true, {"se SysSERain03.adp", "exit 2"}},
  };
  // Flag 60 is set before UpdateMenu, the same call the arrow test uses to decide whether index 3
  // can be reached.
  SysData.SetFlag(60, true);
  title->UpdateMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.secondStart ? " flag 61" : ""));
    SysData.SetFlag(61, c.secondStart);
    // Side buttons are clicked with the side window shown and main buttons with it hidden. The
    // exit window is hidden each round because the BtnExit case leaves it open over the menu.
    const bool side = std::string(c.button).rfind("Side", 0) == 0;
    title->SetSideWinVisible(side);
    title->ExitWin->SetVisible(false);
    rig->MoveTo(600, 470);
    Reset();
    ASSERT_TRUE(rig->Click(c.button));
    std::vector<std::string> got;
    // The rig's click moves the pointer across other buttons on the way, and each one it enters
    // plays a hover sound that is not part of the case.
    for (const std::string& e : Events())
      if (e.rfind("se SysSERain02", 0) != 0) got.push_back(e);  // hovering on the way
    EXPECT_EQ(got, c.events);
    if (side) {
      EXPECT_FALSE(title->SideWin->Visible());
    }
  }
  // A Start click with flag 61 set leaves the side cursor at -1; the side-window test relies on
  // this.
  title->SetSideWinVisible(false);
  SysData.SetFlag(61, true);
  ASSERT_TRUE(rig->Click("BtnStart"));
  EXPECT_EQ(title->SideCursor(), -1);
}

TEST_F(TitleMenuTest, ExitWindowOpensCentredAndClosesByEscNoAndRightClick) {
  const auto open = [&] {
    ASSERT_TRUE(rig->Click("BtnExit"));
    ASSERT_TRUE(title->ExitWin->Visible());
    Reset();
  };
  open();
  // Centred: (640-208)/2 = 216 and (480-108)/2 = 186, the same place the tree dump shows.
  EXPECT_EQ(title->ExitFrame->OffsetX(), (640 - 208) / 2);
  EXPECT_EQ(title->ExitFrame->OffsetY(), (480 - 108) / 2);
  // While the exit window is up, Return, Space and Up do nothing at all, not even play a sound.
  rig->Key(kReturn);
  rig->Key(kSpace);
  rig->Key(kUp);
  EXPECT_TRUE(title->ExitWin->Visible());
  EXPECT_TRUE(Events().empty());
  rig->Key(kEscape);
  EXPECT_FALSE(title->ExitWin->Visible());
  EXPECT_EQ(Events(), std::vector<std::string>{"se SysSEPage.adp"});

  open();
  ASSERT_TRUE(rig->Click("ExitBtnNo"));
  EXPECT_FALSE(title->ExitWin->Visible());
  EXPECT_EQ(Events(), std::vector<std::string>{"se SysSEPage.adp"});

  // A right click on the frame, on a button, or on the bare background (5,5, outside the frame)
  // closes the window the same way Esc does.
  for (const char* where : {"ExitFrame", "ExitBtnYes", "ExitWin"}) {
    SCOPED_TRACE(where);
    open();
    if (std::string(where) == "ExitWin")
      rig->ClickAt(5, 5, mbRight);
    else
      ASSERT_TRUE(rig->Click(where, mbRight));
    EXPECT_FALSE(title->ExitWin->Visible());
    EXPECT_EQ(Events(), std::vector<std::string>{"se SysSEPage.adp"});
  }

  open();
  // Yes hands code 10 with no sound before it.
  ASSERT_TRUE(rig->Click("ExitBtnYes"));
  EXPECT_EQ(Events(), std::vector<std::string>{"exit 10"});
}

// Flag 61 is set here because the side window's Alfine button and its code depend on it.
TEST_F(TitleMenuTest, SideWindowLeavesByEscOrRightClickAndTakesKeys) {
  SysData.SetFlag(61, true);
  const auto show = [&] {
    title->SetSideWinVisible(true);
    rig->MoveTo(600, 470);
    Reset();
  };
  for (const char* where : {"SideFrame", "SideBtnDacapo", "SideBtnAlfine", "SideWin"}) {
    SCOPED_TRACE(where);
    show();
    if (std::string(where) == "SideWin")
      rig->ClickAt(5, 5, mbRight);
    else
      ASSERT_TRUE(rig->Click(where, mbRight));
    std::vector<std::string> got;
    for (const std::string& e : Events())
      if (e.rfind("se SysSERain02", 0) != 0) got.push_back(e);
    // Any right click on the side window leaves the title with code -1 after the page sound.
    EXPECT_EQ(got, (std::vector<std::string>{"se SysSEPage.adp", "exit -1"}));
  }
  show();
  rig->Key(kEscape);
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEPage.adp", "exit -1"}));

  // After Start the side cursor is -1: Down goes to the first button.
  ASSERT_TRUE(rig->Click("BtnStart"));
  show();
  // Space does nothing at -1. Down from -1 goes to 0, and the cursor then moves between 0 and 1,
  // so the final Down puts Return on SideBtnAlfine (tag 1) and gives code 2.
  ASSERT_EQ(title->SideCursor(), -1);
  rig->Key(kSpace);
  EXPECT_TRUE(Events().empty());
  rig->Key(kDown);
  EXPECT_EQ(title->SideCursor(), 0);
  rig->Key(kDown);
  EXPECT_EQ(title->SideCursor(), 1);
  rig->Key(kUp);
  EXPECT_EQ(title->SideCursor(), 0);
  rig->Key(kDown);
  Reset();
  rig->Key(kReturn);
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSERain03.adp", "exit 2"}));
  EXPECT_FALSE(title->SideWin->Visible());
}

}  // namespace

namespace {

// Opens no menu in SetUp, so each test can remove pictures from the archive before the menu loads
// them.
class TitleMissingTest : public menutest::MenuTest {};

// A picture that does not load leaves its panel without one; the rest of
// the tree is made.
TEST_F(TitleMissingTest, MissingPicturesLeaveTheirPanelsEmpty) {
  std::filesystem::remove(Pak() / "TitleBack.jpg");
  std::filesystem::remove(Pak() / "TitleLoad.png");
  TTitleMenu* title = Open<TTitleMenu>();
  EXPECT_EQ(title->TitleMenuBack->Image(), nullptr);
  EXPECT_EQ(title->BtnLoad->Image(), nullptr);
  // Created stays true without a picture: a missing file leaves only that panel's image unset.
  EXPECT_TRUE(title->TitleMenuBack->Created());
  EXPECT_TRUE(title->BtnLoad->Created());
  EXPECT_TRUE(title->BtnStart->Created());
  EXPECT_NE(title->BtnStart->Image(), nullptr);
  EXPECT_TRUE(title->ExitBtnNo->Created());
  Close(title);
}

}  // namespace
