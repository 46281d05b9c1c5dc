// The title runner on its own thread in the real game window, on the real
// title, configuration and save screens and the game's own records. The
// runner's decisions are tested with fakes; this checks what the real
// screens add.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/game_screens/menus/TitleScreens.h"
#include "tests/support/game/FlowRig.h"
#include "tests/support/game/MenuPictures.h"

namespace {

using zotest::ClickAt;
using zotest::Shown;
using zotest::TickUntilLocked;

// The thirteen user settings stand among others' lines, one with a
// blank line before it, and a section of another program has a key of
// the same name.
const char* const kConfigIniBefore =
    "; kept by hand\r\n"
    "[VL]\r\n"
    "WindowMode=OFF\r\n"
    "MusicTimingMode=Wave\r\n"
    "FPSMode=30fps\r\n"
    "MesBoxTrans=40\r\n"
    "VolumeBGM=70\r\n"
    "AvgAutoMode=NoAuto\r\n"
    "UserTextSpeed=100\r\n"
    "Extra=keep me\r\n"
    "AutoSkipWait=2000\r\n"
    "SimpleDisplay=OFF\r\n"
    "ShowPlaceName=OFF\r\n"
    "\r\n"
    "VolumeMainPlay=100\r\n"
    "VolumeKeyboard=80\r\n"
    "MusicRankMode=Normal\r\n"
    "MusicAutoMode=NoAuto\r\n"
    "MusicWordMode=Normal\r\n"
    "MusicAnime=ON\r\n"
    "\r\n"
    "[VL DEBUG]\r\n"
    "ShowFPS=OFF\r\n"
    "[Other]\r\n"
    "MesBoxTrans=3\r\n";

// The same file after the configuration: each of the thirteen values as
// set, in its place; every other byte as it was.
const char* const kConfigIniAfter =
    "; kept by hand\r\n"
    "[VL]\r\n"
    "WindowMode=OFF\r\n"
    "MusicTimingMode=Timer\r\n"
    "FPSMode=30fps\r\n"
    "MesBoxTrans=50\r\n"
    "VolumeBGM=70\r\n"
    "AvgAutoMode=Auto\r\n"
    "UserTextSpeed=75\r\n"
    "Extra=keep me\r\n"
    "AutoSkipWait=3750\r\n"
    "SimpleDisplay=ON\r\n"
    "ShowPlaceName=ON\r\n"
    "\r\n"
    "VolumeMainPlay=50\r\n"
    "VolumeKeyboard=79\r\n"
    "MusicRankMode=Hard\r\n"
    "MusicAutoMode=Auto\r\n"
    "MusicWordMode=HighQuality\r\n"
    "MusicAnime=OFF\r\n"
    "\r\n"
    "[VL DEBUG]\r\n"
    "ShowFPS=OFF\r\n"
    "[Other]\r\n"
    "MesBoxTrans=3\r\n";

TEST(TitleFlowThreads, ThreadedConfigurationLoadAndSideWindowOnTheRealScreens) {
  menutest::TitleScreens screens;
  zotest::FlowRig flow;
  plat::HeadlessUi& ui = flow.ui;
  zotest::WriteMenuFiles(flow.Pak());
  // Slot 2 holds a story at 3 March; slot 4 one that is spoilt after the scan.
  auto live = std::make_unique<TGameData>();
  live->SetMonth(3);
  live->SetDay(7);
  ASSERT_TRUE(SaveGameData(2, *live, *live));
  ASSERT_TRUE(SaveGameData(4, *live, *live));
  SysData.SetFlag(61, true);

  TGameForm& form = flow.Make([&](TGameForm& f) { return new TVLGameThread(f, screens, &GameFlowRecords()); });
  // The settings the game thread reads when it is made, amid lines and
  // sections of others: the configuration's write must leave those as they
  // are and change the thirteen values in place.
  zotest::WriteFileBytes(flow.Folder() / "VL.ini", kConfigIniBefore);
  flow.Start();
  ASSERT_NE(flow.thread, nullptr);
  TZoRGBPanel* titlePanel = nullptr;
  // The title alone: no side window, no save screen over it.
  auto titleShown = [&] {
    return TickUntilLocked(form, [&] {
      titlePanel = TitleMenu != nullptr ? TitleMenu->TitleMenuPanel : nullptr;
      return titlePanel != nullptr && !TitleMenu->SideWin->Visible() &&
             (SaveMenu == nullptr || SaveMenu->SaveMenuWin->Parent() == nullptr) && Shown(form, titlePanel);
    });
  };
  ASSERT_TRUE(titleShown());
  TTitleMenu* const firstTitle = TitleMenu;

  // Code 9: the BGM slider takes effect at once; each user setting is
  // changed on its control, and Exit saves them.
  ClickAt(ui, 90, 322);  // BtnConfig
  ASSERT_TRUE(TickUntilLocked(form, [&] { return Shown(form, ConfigMenu->ConfigPanel); }));
  ClickAt(ui, 147 + 58, 86);  // BGMVSlider at 50 %
  // Sliders 4 pixels of margin then 108 of travel; option buttons 69x28,
  // arrows 11x12.
  ClickAt(ui, 147 + 58, 346 + 7);  // MesBoxSlider: 54 * 100 / 108 = 50
  ClickAt(ui, 458 + 20, 134 + 10);  // AutoAdvON
  ClickAt(ui, 147 + 31, 290 + 7);  // SpeedSlider at 25 %: speed 75
  ClickAt(ui, 147 + 85, 377 + 7);  // ASkipSlider: 81 * 5000 / 108 = 3750
  ClickAt(ui, 210 + 20, 399 + 10);  // EffectSimple
  ClickAt(ui, 138 + 20, 427 + 10);  // PlaceON
  ClickAt(ui, 467 + 58, 87 + 7);  // MainVSlider at 50 %
  ClickAt(ui, 455 + 5, 106 + 6);  // KeyVBtnL: 80 -> 79
  ClickAt(ui, 566 + 20, 220 + 10);  // RankHard
  ClickAt(ui, 458 + 20, 162 + 10);  // AutoFreeON
  ClickAt(ui, 494 + 20, 279 + 10);  // WordHiQuality
  ClickAt(ui, 530 + 20, 337 + 10);  // AnimeOFF
  ClickAt(ui, 530 + 20, 365 + 10);  // TimingTimer
  TUserConfig set;
  set.MesBoxTrans = 50;
  set.AvgAutoMode = 1;
  set.UserTextSpeed = 75;
  set.AutoSkipWait = 3750;
  set.SimpleDisplay = 1;
  set.ShowPlaceName = 1;
  set.VolumeMainPlay = 50;
  set.VolumeKeyboard = 79;
  set.MusicRankMode = 1;
  set.MusicAutoMode = 1;
  set.MusicWordMode = 2;
  set.MusicAnime = 0;
  set.MusicTimingMode = 0;
  EXPECT_TRUE(TickUntilLocked(form, [&] { return form.GetBgmVolume() == 50 && UserConfig == set; }));
  ClickAt(ui, 598, 438);  // BtnExit
  ASSERT_TRUE(titleShown());
  EXPECT_EQ(zotest::ReadFileBytes(flow.Folder() / "VL.ini"), kConfigIniAfter);

  // Code 3, then a right click on the side window: the title again.
  ClickAt(ui, 90, 47);  // BtnStart
  ASSERT_TRUE(TickUntilLocked(form, [&] { return Shown(form, titlePanel) && TitleMenu->SideWin->Visible(); }));
  ClickAt(ui, 20, 20, plat::kButtonRight);
  ASSERT_TRUE(titleShown());
  EXPECT_EQ(TitleMenu, firstTitle);

  // Code 1 with a slot that is spoilt after the scan: refused, the title again.
  ClickAt(ui, 90, 72);  // BtnLoad
  ASSERT_TRUE(TickUntilLocked(form, [&] { return Shown(form, SaveMenu->SaveMenuWin); }));
  {
    std::ofstream spoil(flow.Folder() / SlotFileName(4), std::ios::binary | std::ios::trunc);
    spoil << "VL20 spoilt";
  }
  ClickAt(ui, 309, 102 + 22 * 4 + 11);  // SaveData5: slot 4
  ClickAt(ui, 350, 345);                // LoadButton
  ASSERT_TRUE(titleShown());
  EXPECT_EQ(TitleMenu, firstTitle);
  EXPECT_EQ(GameData.Month, TGameData().Month);  // reset after the refusal

  // Code 1 with a good slot: the title leaves with the story loaded.
  ClickAt(ui, 90, 72);
  ASSERT_TRUE(TickUntilLocked(form, [&] { return Shown(form, SaveMenu->SaveMenuWin); }));
  ClickAt(ui, 309, 102 + 22 * 2 + 11);  // SaveData3: slot 2
  ClickAt(ui, 350, 345);
  // The next title may take the first one's place in memory: wait for the
  // load itself.
  ASSERT_TRUE(TickUntilLocked(form, [&] { return GameData.Month == 3; }));
  EXPECT_EQ(GameData.Month, 3);
  EXPECT_EQ(GameData.Day, 7);

  ASSERT_NO_FATAL_FAILURE(flow.Close());
  EXPECT_EQ(TitleMenu, nullptr);
  EXPECT_EQ(ConfigMenu, nullptr);
  EXPECT_EQ(SaveMenu, nullptr);
}

}  // namespace
