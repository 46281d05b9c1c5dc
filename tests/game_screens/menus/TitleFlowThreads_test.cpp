// The title runner on its own thread in the real game window, on the real
// title, configuration and save screens and the game's own records. The
// runner's decisions are tested with fakes; this checks what the real
// screens add.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/base/Zomemman.h"
#include "game/screens/menus/PConfigMenu.h"
#include "game/screens/menus/PSaveMenu.h"
#include "game/screens/menus/PTitleMenu.h"
#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/MenuPictures.h"
#include "tools/fxdata/FxData.h"

namespace {

// Fakes for every screen but the three of the title, which are the real
// classes in their globals.
class MenuScreens : public zotest::FakeScreens {
 public:
  ITitleMenu* CreateTitleMenu() override { return TitleMenu = MemMan->CreateVCL<TTitleMenu>(); }
  void DeleteTitleMenu() override { MemMan->Delete(TitleMenu); }
  IConfigMenu* CreateConfigMenu() override { return ConfigMenu = MemMan->CreateVCL<TConfigMenu>(); }
  void DeleteConfigMenu() override { MemMan->Delete(ConfigMenu); }
  ISaveMenu* CreateSaveMenu() override { return SaveMenu = MemMan->CreateVCL<TSaveMenu>(); }
  void DeleteSaveMenu() override { MemMan->Delete(SaveMenu); }
};

using zotest::TickUntil;

// Feeds ticks until pred holds under the game lock: the game thread
// changes the screens, their globals and the records only while it holds it.
template <typename Pred>
bool TickUntilLocked(TGameForm& form, Pred pred) {
  return TickUntil(form, [&] {
    TCriticalSection& lock = form.GetGameLock();
    if (!lock.TryEnter()) return false;
    const bool held = pred();
    lock.Release();
    return held;
  });
}

// Under the game lock: the panel hangs on the root and the window takes
// input.
bool Shown(TGameForm& form, TZoRGBPanel* const& panelOf) {
  TCriticalSection& lock = form.GetGameLock();
  if (!lock.TryEnter()) return false;
  const bool shown = panelOf != nullptr && panelOf->Parent() == form.RootPanel && form.GetFormState() == fsPanel;
  lock.Release();
  return shown;
}

struct ConfigScope {
  TUserConfig saved = UserConfig;
  ~ConfigScope() { UserConfig = saved; }
};

// A click of the left or right button at a point of the screen, delivered
// through the Ui's loop on this thread.
void ClickAt(plat::HeadlessUi& ui, int x, int y, int button = plat::kButtonLeft) {
  plat::UiEvent move;
  move.kind = plat::UiEventKind::Motion;
  move.x = x;
  move.y = y;
  ui.Inject(move);
  for (plat::UiEventKind kind : {plat::UiEventKind::ButtonDown, plat::UiEventKind::ButtonUp}) {
    plat::UiEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    e.clicks = 1;
    ui.Inject(e);
  }
  ui.Post([&ui] { ui.Quit(0); });
  ui.Run(nullptr);
}

TEST(TitleFlowThreads, ThreadedConfigurationLoadAndSideWindowOnTheRealScreens) {
  MenuScreens screens;
  ConfigScope config;
  ResetGameRecords();
  plat::HeadlessUi ui;
  ui.SetFocus(true);
  zotest::GameRig rig;
  rig.ui = &ui;
  TShellPlatform platform = rig.Platform();
  platform.makeGameThread = [&](TGameForm& form) { return new TVLGameThread(form, screens, &GameFlowRecords()); };
  const std::filesystem::path pak = rig.Folder() / "VL_Pak";
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    std::ofstream out(pak / f.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  zotest::WriteMenuFiles(pak);
  // Slot 2 holds a story at 3 March; slot 4 one that is spoilt after the scan.
  auto live = std::make_unique<TGameData>();
  live->SetMonth(3);
  live->SetDay(7);
  ASSERT_TRUE(SaveGameData(2, *live, *live));
  ASSERT_TRUE(SaveGameData(4, *live, *live));
  SysData.SetFlag(61, true);

  WindowMode = false;
  GameForm = new TGameForm(nullptr, "VL", platform);
  TGameForm& form = *GameForm;
  form.SetFpsMode(fpmFull);
  form.FormShow();
  ASSERT_NE(MainThread, nullptr);
  TMainThread* thread = MainThread;
  TZoRGBPanel* titlePanel = nullptr;
  // The title alone: no side window, no save screen over it.
  auto titleShown = [&] {
    return TickUntil(form, [&] {
      TCriticalSection& lock = form.GetGameLock();
      if (!lock.TryEnter()) return false;
      titlePanel = TitleMenu != nullptr ? TitleMenu->TitleMenuPanel : nullptr;
      const bool alone = titlePanel != nullptr && !TitleMenu->SideWin->Visible() &&
                         (SaveMenu == nullptr || SaveMenu->SaveMenuWin->Parent() == nullptr);
      lock.Release();
      return alone && Shown(form, titlePanel);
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
    std::ifstream ini(rig.Folder() / "VL.ini");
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
    std::ofstream spoil(rig.Folder() / SlotFileName(4), std::ios::binary | std::ios::trunc);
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

  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }));
  EXPECT_FALSE(thread->FatalException());
  form.FormHide();
  rig.DropForm();
  EXPECT_EQ(TitleMenu, nullptr);
  EXPECT_EQ(ConfigMenu, nullptr);
  EXPECT_EQ(SaveMenu, nullptr);
  ResetGameRecords();
}

}  // namespace
