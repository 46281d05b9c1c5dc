// Free play and the local ranking on their own thread in the real game
// window, on the real song selection, name entry and song ranking screens
// and the game's own records; the title and the performance are the
// fakes'. Whether a name is asked for is the runner's decision, tested
// with fakes; this runs the one path that stores a name and shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/Zomemman.h"
#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/menus/PSongRankMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/SongMenuPictures.h"
#include "tools/fxdata/FxData.h"
#include "tools/songwriter/SongTexts.h"
#include "tools/songwriter/SongWriter.h"

namespace {

// Fakes for every screen but the three song screens, which are the real
// classes in their globals.
class SongScreens : public zotest::FakeScreens {
 public:
  ISongSelectMenu* CreateSongSelectMenu() override { return SongSelectMenu = MemMan->CreateVCL<TSongSelectMenu>(); }
  void DeleteSongSelectMenu() override { MemMan->Delete(SongSelectMenu); }
  INameEntryMenu* CreateNameEntryMenu() override { return NameEntryMenu = MemMan->CreateVCL<TNameEntryMenu>(); }
  void DeleteNameEntryMenu() override { MemMan->Delete(NameEntryMenu); }
  ISongRankingMenu* CreateSongRankingMenu() override {
    return SongRankingMenu = MemMan->CreateVCL<TSongRankingMenu>();
  }
  void DeleteSongRankingMenu() override { MemMan->Delete(SongRankingMenu); }
};

template <typename Pred>
bool TickUntil(TGameForm& form, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    form.GameTimerTimer(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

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

// With the game lock held: the panel hangs on the root and takes input.
bool Shown(TGameForm& form, const TZoRGBPanel* panel) {
  return panel != nullptr && panel->Parent() == form.RootPanel && form.GetFormState() == fsPanel;
}

struct ConfigScope {
  TUserConfig saved = UserConfig;
  ~ConfigScope() { UserConfig = saved; }
};

// Events delivered through the Ui's loop on this thread.
void Deliver(plat::HeadlessUi& ui, const std::vector<plat::UiEvent>& events) {
  for (const plat::UiEvent& e : events) ui.Inject(e);
  ui.Post([&ui] { ui.Quit(0); });
  ui.Run(nullptr);
}

void ClickAt(plat::HeadlessUi& ui, int x, int y) {
  std::vector<plat::UiEvent> events(3);
  events[0].kind = plat::UiEventKind::Motion;
  events[1].kind = plat::UiEventKind::ButtonDown;
  events[2].kind = plat::UiEventKind::ButtonUp;
  for (plat::UiEvent& e : events) {
    e.x = x;
    e.y = y;
    e.button = plat::kButtonLeft;
    e.clicks = 1;
  }
  Deliver(ui, events);
}

void Type(plat::HeadlessUi& ui, const std::string& text) {
  plat::UiEvent e;
  e.kind = plat::UiEventKind::Text;
  e.text = text;
  Deliver(ui, {e});
}

TEST(SongFlowThreads, ThreadedFreePlayStoresTheNameAndTheRankingShowsIt) {
  SongScreens screens;
  screens.buttons = {{"title", {4, 6}}};
  screens.songEnd = 0;
  screens.score = 1000;
  screens.checkValue = 77;
  ConfigScope config;
  ResetGameRecords();
  plat::HeadlessUi ui;
  ui.SetFocus(true);
  zotest::GameRig rig;
  rig.ui = &ui;
  TShellPlatform platform = rig.Platform();
  platform.makeGameThread = [&](TGameForm& form) {
    TMainThread* thread = new TVLGameThread(form, screens, &GameFlowRecords());
    // After the thread has read the settings and the record.
    UserConfig.MusicAutoMode = 0;
    UserConfig.MusicRankMode = 0;
    for (uint8_t& a : SysData.SongAvailable) a = 0;
    return thread;
  };
  const std::filesystem::path pak = rig.Folder() / "VL_Pak";
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    std::ofstream out(pak / f.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  zotest::WriteSongMenuFiles(pak);
  songwriter::TSongFolder song;
  song.id = "ABCD";
  song.data = {{"SONG.ID", songwriter::SongIdFile(111, "ABCD")},
               {"songtitle.png", songwriter::PngPicture(360, 148, false)},
               {"songdata.png", songwriter::PngPicture(254, 187, false)},
               {"songname.png", songwriter::PngPicture(172, 32, true)}};
  ASSERT_TRUE(songwriter::WriteSongFolder(rig.Folder(), song));
  const TSongID abcd("ABCD");

  WindowMode = false;
  GameForm = new TGameForm(nullptr, "VL", platform);
  TGameForm& form = *GameForm;
  form.SetFpsMode(fpmFull);
  form.FormShow();
  ASSERT_NE(MainThread, nullptr);
  TMainThread* thread = MainThread;
  auto titleShown = [&] {
    return TickUntilLocked(form, [&] {
      auto it = screens.live.find("title");
      return it != screens.live.end() && Shown(form, it->second->Panel());
    });
  };

  // Free play: the one listed song, played and cleared above the best.
  ASSERT_TRUE(titleShown());
  const TPoint freePlay = zotest::FakeScreens::ButtonAt(0);
  ClickAt(ui, freePlay.x, freePlay.y);
  ASSERT_TRUE(TickUntilLocked(form, [&] { return SongSelectMenu != nullptr && Shown(form, SongSelectMenu->Panel()); }));
  ClickAt(ui, 271 + 32, 432 + 16);  // BtnPlay
  ASSERT_TRUE(TickUntilLocked(form, [&] { return NameEntryMenu != nullptr && Shown(form, NameEntryMenu->Panel()); }));
  Type(ui, "ab");
  ASSERT_TRUE(TickUntilLocked(form, [&] { return NameEntryMenu->Name() == "AB"; }));
  ClickAt(ui, 550 + 25, 319 + 25);  // BtnEnd
  ASSERT_TRUE(TickUntilLocked(form, [&] { return SongSelectMenu != nullptr && Shown(form, SongSelectMenu->Panel()); }));
  {
    TCriticalSectionGuard held(form.GetGameLock());
    EXPECT_EQ(NameEntryMenu, nullptr);
    EXPECT_EQ(SysData.GetScore(0, abcd), 1000u);
    EXPECT_EQ(SysData.GetRankCheck(0, abcd), 77u);
    const char* name = SysData.GetRankName(0, abcd);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::memcmp(name, "AB\0\0", 4), 0);
  }
  ClickAt(ui, 564 + 32, 450 + 12);  // BtnExit
  ASSERT_TRUE(titleShown());

  // The ranking shows the name and the score.
  const TPoint ranking = zotest::FakeScreens::ButtonAt(1);
  ClickAt(ui, ranking.x, ranking.y);
  ASSERT_TRUE(
      TickUntilLocked(form, [&] { return SongRankingMenu != nullptr && Shown(form, SongRankingMenu->Panel()); }));
  {
    TCriticalSectionGuard held(form.GetGameLock());
    EXPECT_TRUE(SongRankingMenu->PanelBase[0]->Visible());
    EXPECT_FALSE(SongRankingMenu->PanelBase[1]->Visible());
    EXPECT_EQ(SongRankingMenu->PanelName[0]->SizeX(), 34);
    EXPECT_EQ(SongRankingMenu->NumScore[0]->Number(), 1000);
    EXPECT_NE(SongRankingMenu->PanelSong[0]->Image(), nullptr);
    EXPECT_TRUE(SongRankingMenu->BtnNormal->Selected());
  }
  ClickAt(ui, 490 + 48, 442 + 14);  // BtnExit
  ASSERT_TRUE(titleShown());

  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }));
  EXPECT_FALSE(thread->FatalException());
  form.FormHide();
  rig.DropForm();
  EXPECT_EQ(SongSelectMenu, nullptr);
  EXPECT_EQ(NameEntryMenu, nullptr);
  EXPECT_EQ(SongRankingMenu, nullptr);
  ResetGameRecords();
}

}  // namespace
