// The title runner on its own thread in the real game window, on the real
// title, configuration and save screens and the game's own records. The
// runner's decisions are tested with fakes; this checks what the real
// screens add.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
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

  TGameForm& form = flow.Show([&](TGameForm& f) { return new TVLGameThread(f, screens, &GameFlowRecords()); });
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

  // Code 9: the BGM slider takes effect at once; Exit saves the settings.
  ClickAt(ui, 90, 322);  // BtnConfig
  ASSERT_TRUE(TickUntilLocked(form, [&] { return Shown(form, ConfigMenu->ConfigPanel); }));
  ClickAt(ui, 147 + 58, 86);  // BGMVSlider at 50 %
  ClickAt(ui, 270, 353);      // MesBoxBtnR: 25 -> 26
  ASSERT_TRUE(TickUntilLocked(form, [&] { return form.GetBgmVolume() == 50 && UserConfig.MesBoxTrans == 26; }));
  ClickAt(ui, 598, 438);  // BtnExit
  ASSERT_TRUE(titleShown());
  {
    std::ifstream ini(flow.Folder() / "VL.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("MesBoxTrans=26"), std::string::npos) << text.str();
  }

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
