// Free play and the local ranking on their own thread in the real game
// window, on the real song selection, name entry and song ranking screens
// and the game's own records; the title and the performance are the
// fakes'. Whether a name is asked for is the runner's decision, tested
// with fakes; this runs the one path that stores a name and shows it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/Zomemman.h"
#include "game/screens/menus/PNameEntryMenu.h"
#include "game/screens/menus/PSongRankMenu.h"
#include "game/screens/menus/PSongSelectMenu.h"
#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/game_screens/menus/SongMenuRig.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/FlowRig.h"
#include "tests/support/game/SongMenuPictures.h"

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

using zotest::ClickAt;
using zotest::Shown;
using zotest::TickUntilLocked;
using zotest::Type;

TEST(SongFlowThreads, ThreadedFreePlayStoresTheNameAndTheRankingShowsIt) {
  SongScreens screens;
  screens.buttons = {{"title", {4, 6}}};
  screens.songEnd = 0;
  screens.score = 1000;
  screens.checkValue = 77;
  zotest::FlowRig flow;
  plat::HeadlessUi& ui = flow.ui;
  zotest::WriteSongMenuFiles(flow.Pak());
  ASSERT_TRUE(songwriter::WriteSongFolder(flow.Folder(), menutest::MenuSong("ABCD")));
  const TSongID abcd("ABCD");

  TGameForm& form = flow.Show([&](TGameForm& f) {
    TMainThread* thread = new TVLGameThread(f, screens, &GameFlowRecords());
    // After the thread has read the settings and the record.
    UserConfig.MusicAutoMode = 0;
    UserConfig.MusicRankMode = 0;
    for (uint8_t& a : SysData.SongAvailable) a = 0;
    return thread;
  });
  ASSERT_NE(flow.thread, nullptr);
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

  ASSERT_NO_FATAL_FAILURE(flow.Close());
  EXPECT_EQ(SongSelectMenu, nullptr);
  EXPECT_EQ(NameEntryMenu, nullptr);
  EXPECT_EQ(SongRankingMenu, nullptr);
}

}  // namespace
