// The adventure screen playing assembled scripts on the headless window.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/MapU.h"
#include "game/script/vm/ScriptFiles.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "plat/VirtualKeys.h"
#include "game/script/stage/StageU.h"
#include "tests/game_script/stage/StageFixture.h"
#include "tests/support/game/AdvPortRig.h"
#include "tests/support/game/AdvRig.h"

namespace {

using zotest::AdvRig;

TEST(AvgUnit, PlaysMessagesAndClickWaitsToTheEnd) {
  AdvRig rig;
  rig.Begin("mes_on\nmsg \"A\"\nclick\nnewpage\nmsg \"B\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "A");
  EXPECT_TRUE(rig.unit->SubWin()->MesWindow().ClickCursor());
  // The wait holds until the player clicks.
  rig.screen->Ticks(20);
  EXPECT_EQ(rig.unit->State(), asClickWait);
  rig.screen->Key(plat::vk::kReturn);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "B");
  EXPECT_TRUE(rig.Exits().empty());
  rig.screen->ClickAt(320, 100);
  ASSERT_TRUE(rig.TicksUntil([&] { return !rig.unit->IsScriptRunning(); }));
  EXPECT_EQ(rig.Exits(), std::vector<std::string>{"exit 0"});
}

// The message's glyphs reach the screen through the whole window, frame
// and all, not only the window's own planes.
TEST(AvgUnit, MessageTextShowsThroughTheFrameAtTheClickWait) {
  AdvRig rig;
  rig.Begin("mes_on\nmsg \"A\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  rig.screen->Ticks(3);
  TZoRGBBits* shot = rig.screen->Target();
  TZoLockGuard<TZoRGBBits> lock(shot);
  auto at = [&](int x, int y) {
    const uint8_t* p = shot->PixelPtr(x, y);
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  };
  // The text plane sits at 60,336 on the screen; "A" lights a block of
  // 10 x 20 there and nothing else in the plane turns white.
  int lit = 0, cell = 0;
  for (int y = 336; y < 336 + 92; ++y)
    for (int x = 60; x < 60 + 520; ++x)
      if (at(x, y) == subwin::kWhite) {
        ++lit;
        cell += x < 70 && y < 356 ? 1 : 0;
      }
  EXPECT_EQ(cell, 200);
  EXPECT_EQ(lit, 200);
  // The frame still shows around the text.
  EXPECT_EQ(at(50 + 3, 322 + 60), subwin::ColourOf("MesFrame.png"));
}

TEST(AvgUnit, ClickDuringTimedWaitEndsItOnTheNextFrame) {
  AdvRig rig;
  rig.Begin("wait 10000\nmsg \"C\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  EXPECT_EQ(rig.unit->State(), asTimedWait);
  EXPECT_EQ(rig.unit->WaitTimer(), 300);
  rig.screen->ClickAt(320, 100);
  EXPECT_TRUE(rig.unit->ClickFlag());
  rig.screen->Ticks(1);
  EXPECT_NE(rig.unit->State(), asTimedWait);
}

TEST(AvgUnit, WaitMsClampsHugeTimes) {
  AdvRig rig;
  rig.Begin("wait 2147483647\nend");
  ASSERT_NE(rig.unit, nullptr);
  EXPECT_EQ(rig.unit->State(), asTimedWait);
  EXPECT_EQ(rig.unit->WaitTimer(), int32_t(int64_t(2147483647) * 30 / 1000));
  rig.unit->WaitMs(0);
  EXPECT_EQ(rig.unit->WaitTimer(), 1);
  rig.unit->WaitMs(-5000);
  EXPECT_EQ(rig.unit->WaitTimer(), 1);
}

TEST(AvgUnit, CtrlPassesUnreadText) {
  AdvRig rig;
  rig.Begin("mes_on\nmsg \"A\"\nclick\nmsg \"B\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  // Ctrl passes unread text.
  uint16_t ctrl = plat::vk::kControl;
  rig.screen->GetShell().form->FormKeyDown(ctrl, {});
  rig.screen->Step();
  EXPECT_TRUE(rig.unit->CtrlHeld());
  ASSERT_TRUE(rig.TicksUntil([&] { return !rig.unit->IsScriptRunning(); }, 30));
  EXPECT_EQ(rig.Exits(), std::vector<std::string>{"exit 0"});
}

TEST(AvgUnit, SkipModeEndsOnAnUnreadMessage) {
  AdvRig rig;
  rig.Begin("mes_on\nmsg \"A\"\nclick\nmsg \"B\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  rig.unit->SetSkipMode(true);
  rig.screen->Ticks(1);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }, 30));
  EXPECT_FALSE(rig.unit->SkipMode());
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "AB");
}

// A script that never waits gives the frame back within its allowance.
TEST(AvgUnit, ScriptsThatNeverWaitDoNotHoldTheFrame) {
  for (const char* body : {"@l: jmp @l", "textspeed 0\nmes_on\n@l: msg \"x\"\nnewpage\njmp @l"}) {
    SCOPED_TRACE(body);
    AdvRig rig;
    rig.Begin(body);
    ASSERT_NE(rig.unit, nullptr);
    rig.screen->Ticks(10);
    EXPECT_EQ(rig.unit->State(), asRun);
    EXPECT_TRUE(rig.unit->IsScriptRunning());
  }
}

TEST(AvgUnit, HandOverClearsRunningWithItsArgument) {
  struct Case {
    const char* body;
    const char* exit;
    int32_t argument;
  };
  for (const Case& c : {Case{"ending 2\nend", "exit 3", 2}, Case{"music 1203\nend", "exit 1", 1203},
                        Case{"movie\nend", "exit 2", 0}}) {
    SCOPED_TRACE(c.body);
    AdvRig rig;
    rig.Begin(c.body);
    ASSERT_NE(rig.unit, nullptr);
    EXPECT_FALSE(rig.unit->IsScriptRunning());
    EXPECT_EQ(rig.Exits(), std::vector<std::string>{c.exit});
    EXPECT_EQ(rig.unit->ExitArgument(), c.argument);
  }
}

TEST(AvgUnit, ReleaseGivesBackEverything) {
  AdvRig rig;
  rig.Assemble(".script 1\n.public t\nend\n.scene \"t\", 1, t\n");
  const size_t before = MemMan->Count();
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  rig.Drop();
  EXPECT_EQ(MemMan->Count(), before);
  EXPECT_EQ(rig.stageLog.front(), "Setup");
  EXPECT_EQ(rig.stageLog.back(), "Release");
}

}  // namespace

namespace {

TEST(AvgUnit, PanelsJoinTheAdventurePanelInDrawingOrder) {
  zotest::AdvRig rig;
  rig.Assemble(".script 1\n.public t\nend\n.scene \"t\", 1, t\n");
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < rig.unit->AvgPanel->GetChildCount(); ++i)
    names.push_back(std::string(rig.unit->AvgPanel->GetChild(i)->Name()));
  EXPECT_EQ(names, (std::vector<std::string>{"StagePanel", "MapWin", "DateWin", "TimeWin", "PlaceWin", "MesWin",
                                             "MesWait", "NovelWin", "SelWin", "MenuWin", "ExitWin"}));
  EXPECT_EQ(rig.unit->DumpTree(),
            "AvgPanel TZoRGBPanel at=0,0 size=640x480 keys OnMouseWheel=AvgPanelMouseWheel "
            "OnKeyDown=AvgPanelKeyDown OnKeyUp=AvgPanelKeyUp\n");
  EXPECT_EQ(rig.exit->DumpTree(),
            "ExitWin TZoRGBPanel at=0,0 size=640x480 parent=[adventure panel] hidden\n"
            "  ExitFrame TZoRGBPanel at=216,186 size=208x108 text=\"ExitFrame.png\" OnDraw=ExitFrameDraw\n"
            "    ExitYes TZoRGBBtn at=78,58 size=46x22 blocks=3 text=\"ExitYes.png\" pat=1/1/0/1/0 "
            "OnClick=ExitYesClick\n"
            "    ExitNo TZoRGBBtn at=136,58 size=46x22 blocks=3 text=\"ExitNo.png\" pat=1/1/0/1/0 "
            "OnClick=ExitNoClick\n");
  std::string map =
      "MapWin TZoRGBPanel at=0,0 size=640x480 parent=[adventure panel] hidden OnMouseDown=MapWinMouseDown "
      "OnDraw=MapWinDraw\n";
  for (int i = 0; i < TMapUnit::kPoints; ++i) {
    char row[256];
    std::snprintf(row, sizeof row,
                  "  MapBtn%02d TZoRGBBtn at=%d,%d size=16x16 %shidden mousetrans blocks=4 pat=1/1/0/1/1 "
                  "OnClick=MapBtnClick OnMouseDown=MapBtnMouseDown OnMouseEnter=MapBtnMouseEnter "
                  "OnMouseLeave=MapBtnMouseLeave\n",
                  i + 1, TMapUnit::kPointTable[i].x, TMapUnit::kPointTable[i].y,
                  i == 0 ? "" : ("tag=" + std::to_string(i) + " ").c_str());
    map += row;
  }
  map += "  TNPanel TZoRGBPanel at=0,173 size=176x136 hidden nomouse blocks=9\n";
  EXPECT_EQ(rig.unit->Map()->DumpTree(), map);
}

}  // namespace

namespace {

TEST(AvgUnit, SceneJumpRebuildsAndGoesOnInTheSameRun) {
  zotest::AdvRig rig;
  rig.Assemble(
      ".script 1\n.public t\nmes_on\nbgm 3, 0\nmsg \"A\"\nclick\nscene \"u\"\n"
      ".script 2\n.public u\nmsg \"N\"\nclick\nend\n"
      ".scene \"t\", 1, t\n.scene \"u\", 2, u\n");
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  rig.unit->BeginScene("t");
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  rig.stageLog.clear();
  rig.screen->ClearEvents();
  rig.screen->Key(plat::vk::kReturn);
  rig.screen->Ticks(1);
  // The music carries over.
  for (const std::string& e : rig.screen->Events()) EXPECT_NE(e.rfind("bgm", 0), 0u) << e;
  EXPECT_EQ(GameData.Bgm, 3);
  // The jump's rebuild changed the stage at once and hid the windows the
  // reset record has off; the new scene runs on in the same frame.
  ASSERT_FALSE(rig.stageLog.empty());
  EXPECT_EQ(rig.stageLog.front().rfind("Change 0 ", 0), 0u) << rig.stageLog.front();
  EXPECT_EQ(GameData.GetSceneName(), "u");
  EXPECT_EQ(rig.stage->Character(0), -1);  // no character
  EXPECT_EQ(rig.unit->State(), asWindowAnime);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "N");
  EXPECT_TRUE(rig.unit->IsScriptRunning());
}

TEST(AvgUnit, ASaveMadeAtAClickWaitWaitsForAClickAgain) {
  TGameData saved;
  {
    zotest::AdvRig rig;
    rig.Begin("mes_on\nmsg \"A\"\nclick\nmsg \"B\"\nclick\nend");
    ASSERT_NE(rig.unit, nullptr);
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    saved = GameData;
  }
  zotest::AdvRig rig;
  rig.Assemble(".script 1\n.public t\nmes_on\nmsg \"A\"\nclick\nmsg \"B\"\nclick\nend\n.scene \"t\", 1, t\n");
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  GameData = saved;
  GameData.CursorOn = 0;
  rig.unit->ContinueFromSave();
  EXPECT_EQ(rig.unit->State(), asClickWait);
  EXPECT_TRUE(rig.unit->SubWin()->MesWindow().ClickCursor());
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "A");
  EXPECT_EQ(rig.unit->CursorCounter(), 0);
  rig.screen->Key(plat::vk::kReturn);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "AB");
}

// A save whose script still has its stamp but no longer loads (cut after
// its header) cannot go on: the screen does not come back in a wait it
// could never leave, and the story ends at once.
TEST(AvgUnit, ASaveWhoseScriptNoLongerLoadsIsNotShown) {
  const std::string source =
      ".script 1\n.stamp 7\n.public t\nmes_on\nmsg \"A\"\nclick\nend\n.scene \"t\", 1, t\n";
  TGameData saved;
  {
    zotest::AdvRig rig;
    rig.Assemble(source);
    rig.Make();
    ASSERT_NE(rig.unit, nullptr);
    rig.unit->BeginScene("t");
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    saved = GameData;
  }
  zotest::AdvRig rig;
  rig.Assemble(source);
  const std::filesystem::path script = rig.screen->GetShell().rig.Folder() / "Script_pak" / "scr0001.qdr";
  std::filesystem::resize_file(script, kQdrHeaderBytes);
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  GameData = saved;
  rig.unit->ContinueFromSave();
  EXPECT_FALSE(rig.unit->IsScriptRunning());
  EXPECT_NE(rig.unit->State(), asClickWait);
  EXPECT_EQ(ErrLog.Lines().back(), "Script: the saved story cannot go on with these scripts");
}

// The strip under the message window is as wide as the rain is heavy,
// when the script sets the rain and when a save brings it back.
TEST(AvgUnit, TheRainStripFollowsTheIntensity) {
  zotest::AdvRig rig;
  rig.Begin("rain_set 200\nmes_on\nmsg \"A\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(rig.unit->SubWin()->MesRain->SizeX(), 200 * 2 + 30);
  const TGameData saved = GameData;
  rig.Drop();
  ResetGameRecords();
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  GameData = saved;
  rig.unit->ContinueFromSave();
  EXPECT_EQ(rig.unit->SubWin()->MesRain->SizeX(), 200 * 2 + 30);
}

}  // namespace

namespace {

// The last cursor kind the window was given.
std::string LastCursor(const zotest::AdvRig& rig) {
  const std::vector<std::string>& events = rig.screen->Events();
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->rfind("cursor ", 0) == 0) return *it;
  return "";
}
std::string LastCursor(const zotest::AdvPortRig& rig) {
  const std::vector<std::string> calls = rig.window.Calls("SetCursorKind ");
  return calls.empty() ? "" : "cursor " + calls.back().substr(std::string("SetCursorKind ").size());
}

void AvgUPressKey(zotest::AdvRig& rig, uint16_t vk) { rig.screen->Key(vk); }
void AvgUPressKey(zotest::AdvPortRig& rig, uint16_t vk) { rig.Key(vk); }

// The script turned the cursor off; the menu shows it while it is open.
template <class Rig>
void AvgUExpectTheMenuShowsACursorTheScriptHid() {
  Rig rig;
  rig.Begin("cursor_off\nmes_on\nmsg \"A\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(rig.unit->CursorCounter(), 0);
  EXPECT_EQ(LastCursor(rig), "cursor -1");
  AvgUPressKey(rig, plat::vk::kEscape);
  EXPECT_EQ(rig.unit->CursorCounter(), 1);
  EXPECT_EQ(LastCursor(rig), "cursor 0");
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->MenuState() == 2; }));
  AvgUPressKey(rig, plat::vk::kEscape);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->MenuState() == 0; }));
  EXPECT_EQ(rig.unit->CursorCounter(), 0);
  EXPECT_EQ(LastCursor(rig), "cursor -1");
}

TEST(AvgUnit, TheMenuShowsACursorTheScriptHid) { AvgUExpectTheMenuShowsACursorTheScriptHid<zotest::AdvRig>(); }

// The same on a fake window: the screen asks nothing of the game window
// that its port does not offer.
TEST(AvgUnitOnAFakeWindow, TheMenuShowsACursorTheScriptHid) {
  AvgUExpectTheMenuShowsACursorTheScriptHid<zotest::AdvPortRig>();
}

// A maker that hands over no record gets a failed set-up with nothing
// made; the text windows may do without a window, and their menu is then
// silent.
TEST(AvgUnitOnAFakeWindow, SetupFailsWithoutTheRecord) {
  zotest::AdvPortRig rig;
  TAvgUnit* unit = MemMan->CreateVCL<TAvgUnit>();
  ASSERT_NE(unit, nullptr);
  const size_t count = MemMan->Count();
  EXPECT_FALSE(unit->Setup(MainFileMan));
  EXPECT_FALSE(unit->IsCreated());
  EXPECT_EQ(MemMan->Count(), count);
  MemMan->Delete(unit);

  TSubWinUnit* windows = MemMan->CreateVCL<TSubWinUnit>();
  ASSERT_NE(windows, nullptr);
  EXPECT_FALSE(windows->Setup(MainFileMan));
  EXPECT_FALSE(windows->IsCreated());
  windows->SetPorts(nullptr, GameData);
  ASSERT_TRUE(windows->Setup(MainFileMan));
  windows->OpenMenu(true);
  windows->MenuMouseEnter(windows->MenuBtn[0], 0);
  EXPECT_EQ(windows->MenuFocus(), 0);
  windows->MenuKey(plat::vk::kDown);
  MemMan->Delete(windows);
}

// Resuming after a music part hands the script the part's result; a story
// saved while it waited with nothing to wait for gets 0.
TEST(AvgUnit, ResumingPushesTheResultTheScriptWaitsFor) {
  zotest::AdvRig rig;
  rig.Begin("music 1203\npush 7\nswap\nsetvar\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_EQ(rig.Exits(), std::vector<std::string>{"exit 1"});
  GameData.MusicResult = 5;
  rig.unit->Resume();
  EXPECT_EQ(GameData.GetVar(7), 5);
  EXPECT_EQ(rig.Exits(), (std::vector<std::string>{"exit 1", "exit 0"}));

  rig.Drop();
  ResetGameRecords();
  rig.Assemble(".script 1\n.public t\npush 7\nswap\nsetvar\nend\n.scene \"t\", 1, t\n");
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  rig.unit->Engine()->StartScene("t");
  GameData.Waiting = 1;
  GameData.SetWaitKind(kWaitNone);
  GameData.SetVar(7, 3);
  rig.unit->ContinueFromSave();
  EXPECT_EQ(GameData.GetVar(7), 0);
}

// A save made in a choice, on the map or at a click wait comes back to the
// same wait with the same choices and points.
TEST(AvgUnit, SavesComeBackToTheirWait) {
  struct Case {
    const char* name;
    const char* body;
    int8_t state;
  };
  const Case cases[] = {
      {"click", "mes_on\nmsg \"A\"\nclick\nend", asClickWait},
      {"choice", "mes_on\nmsg \"Q\"\nselect \"x\", \"y\", \"z\", 0\nend", asSelWait},
      {"map", "map_none\nmap_point 2, 1\nmap_point 6, 1\nmap\nend", asMapWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zotest::AdvRig rig;
    rig.Begin(c.body);
    ASSERT_NE(rig.unit, nullptr);
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == c.state; }));
    rig.fakes.slot = 1;
    ASSERT_TRUE(rig.unit->OpenSaveMenu(0));
    rig.fakes.live["save"]->closed();
    ASSERT_EQ(rig.unit->State(), c.state);

    // The screen made again, as the game thread does after a load.
    rig.Drop();
    ResetGameRecords();
    rig.Make();
    ASSERT_NE(rig.unit, nullptr);
    ASSERT_TRUE(LoadGameData(1, GameData, &SceneStartData));
    rig.unit->ContinueFromSave();
    EXPECT_EQ(rig.unit->State(), c.state);
    EXPECT_TRUE(rig.unit->IsScriptRunning());
    TSubWinUnit& sub = *rig.unit->SubWin();
    TMapUnit& map = *rig.unit->Map();
    if (c.state == asClickWait) {
      EXPECT_TRUE(sub.MesWindow().ClickCursor());
      EXPECT_EQ(sub.MesWindow().Line(0), "A");
    }
    if (c.state == asSelWait) {
      EXPECT_TRUE(sub.SelWin->Visible());
      EXPECT_EQ(sub.Choice(0), "x");
      EXPECT_EQ(sub.Choice(1), "y");
      EXPECT_EQ(sub.Choice(2), "z");
    }
    if (c.state == asMapWait) {
      for (int i = 0; i < TMapUnit::kPoints; ++i) EXPECT_EQ(map.MapBtn[i]->Visible(), i == 2 || i == 6) << i;
      EXPECT_EQ(rig.stage->Background(), kMapBackground);
      EXPECT_FALSE(sub.MesWindow().IsShown());
    }
    // The choice or point goes to the script as before.
    if (c.state == asMapWait) {
      ASSERT_TRUE(rig.screen->Click("MapBtn07"));
    } else {
      rig.screen->Key(plat::vk::kReturn);
    }
    ASSERT_TRUE(rig.TicksUntil([&] { return !rig.unit->IsScriptRunning(); }));
    EXPECT_EQ(rig.Exits(), std::vector<std::string>{"exit 0"});
  }
}

}  // namespace

namespace {

// The game's own stage behind the screen: made by its maker, first under
// the adventure panel, changed to the map's backdrop through a transition,
// and gone with everything it made.
TEST(AvgUnit, PlaysOnTheGamesStage) {
  zotest::AdvRig rig;
  rig.realStage = true;
  rig.WriteMain("StageMaskT.png", stagefix::Png(640, 60, stagefix::Solid(40, 50, 60, 128), true));
  rig.WriteMain("StageMaskB.png", stagefix::Png(640, 60, stagefix::Solid(70, 80, 90, 128), true));
  rig.WriteMain("Snow.bmp", stagefix::Bmp(44, 14, stagefix::Solid(200, 200, 200)));
  rig.Assemble(".script 1\n.public t\nmes_on\nmsg \"A\"\nclick\nmap_all\nmap\nend\n.scene \"t\", 1, t\n");
  const size_t count = MemMan->Count();
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  auto* stage = dynamic_cast<TStageUnit*>(rig.unit->Stage());
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(rig.unit->AvgPanel->GetChild(0), stage->StagePanel);
  rig.unit->BeginScene("t");
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  rig.screen->Key(plat::vk::kReturn);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapOpening; }, 5));
  EXPECT_TRUE(stage->IsBusy());
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapWait; }));
  EXPECT_EQ(stage->Fields().AppliedBackground, kMapBackground);
  rig.Drop();
  EXPECT_EQ(MemMan->Count(), count);
}

}  // namespace
