// The album run by the game thread's own runner in the real game window,
// from the real title, on the game's records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/extras/PAlbumMenu.h"
#include "game/screens/extras/PMusicMenu.h"
#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/game_screens/menus/TitleScreens.h"
#include "tests/support/game/ExtrasFiles.h"
#include "tests/support/game/FlowRig.h"
#include "tests/support/game/MenuPictures.h"

namespace {

// The title's three screens and the two of the extras are the real
// classes in their globals; the rest are fakes.
class ExtrasScreens : public menutest::TitleScreens {
 public:
  IMusicSelMenu* CreateMusicSelMenu() override { return MusicSelMenu = MemMan->CreateVCL<TMusicSelMenu>(); }
  void DeleteMusicSelMenu() override { MemMan->Delete(MusicSelMenu); }
  IAlbumMenu* CreateAlbumMenu() override { return AlbumMenu = MemMan->CreateVCL<TAlbumMenu>(); }
  void DeleteAlbumMenu() override { MemMan->Delete(AlbumMenu); }
};

using zotest::ClickAt;
using zotest::MoveTo;
using zotest::Shown;
using zotest::TickUntil;
using zotest::TickUntilLocked;

// pred under the game lock, with no tick produced meanwhile: the frame
// steps of the full frame rate go on and take input, but nothing that
// counts ticks moves.
template <typename Pred>
bool WaitLocked(TGameForm& form, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    TCriticalSection& lock = form.GetGameLock();
    if (lock.TryEnter()) {
      const bool held = pred();
      lock.Release();
      if (held) return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Under the game lock: the frame on the window is the root panel's tree
// drawn whole.
bool FrameIsTheTree(TGameForm& form) {
  TCriticalSection& lock = form.GetGameLock();
  if (!lock.TryEnter()) return false;
  TZoRGBBits* target = form.ConvertSurface != nullptr ? form.ConvertSurface : form.DDraw->BackSurface();
  TZoRGBBits* tree = CreateScreenBits();
  form.RootPanel->Draw(tree);
  bool same = false;
  {
    TZoLockGuard<TZoRGBBits> a(target), b(tree);
    if (a && b && target->BitDepth() == tree->BitDepth()) {
      same = true;
      const size_t row = size_t(tree->Width()) * size_t(tree->BitDepth());
      for (int y = 0; y < tree->Height() && same; ++y)
        same = std::memcmp(target->Bits() + ptrdiff_t(y) * target->Pitch(), tree->Bits() + ptrdiff_t(y) * tree->Pitch(),
                           row) == 0;
    }
  }
  MemMan->Delete(tree);
  lock.Release();
  return same;
}

TEST(ExtrasFlowThreads, ThreadedAlbumLeftDuringItsWayBack) {
  ExtrasScreens screens;
  zotest::FlowRig flow;
  plat::HeadlessUi& ui = flow.ui;
  const std::filesystem::path pak = flow.Pak();
  zotest::WriteMenuFiles(pak);
  std::vector<zotest::ScreenPicture> pictures = zotest::MusicPictures();
  for (const zotest::ScreenPicture& p : zotest::AlbumPictures()) pictures.push_back(p);
  zotest::WriteScreenPictures(pak, pictures);
  zotest::WriteAlbumThumbnails(pak);
  zotest::WriteExtrasSounds(pak);
  zotest::WriteAlbumTable(pak, zotest::AlbumTableText({{0, 500}}));
  zotest::WriteSampleViewer(flow.Folder() / "EvBG_Pak");
  SysData.SetPictureSeen(0);

  TGameForm& form = flow.Show([&](TGameForm& f) { return new TVLGameThread(f, screens, &GameFlowRecords()); });
  ASSERT_NE(flow.thread, nullptr);
  auto titleShown = [&] { return TickUntilLocked(form, [&] { return TitleMenu != nullptr && Shown(form, TitleMenu->TitleMenuPanel); }); };
  ASSERT_TRUE(titleShown());

  // The album: the viewer opened and closed, and Exit while the way back runs.
  ClickAt(ui, 90, 122);  // BtnAlbum
  ASSERT_TRUE(TickUntilLocked(form, [&] { return AlbumMenu != nullptr && Shown(form, AlbumMenu->AlbumPanel); }));
  ClickAt(ui, 39 + 50, 73 + 40);  // ThumbNail01
  ASSERT_TRUE(TickUntilLocked(form, [&] { return AlbumMenu->ViewerState() == TAlbumMenu::kViewer; }));
  // Past the only picture; the way back then waits for ticks that do not come.
  ClickAt(ui, 320, 240);
  ASSERT_TRUE(WaitLocked(form, [&] { return AlbumMenu->ViewerState() == TAlbumMenu::kClosing; }));
  ClickAt(ui, 469 + 48, 434 + 14);  // ExitBtn
  ASSERT_TRUE(titleShown());
  EXPECT_EQ(AlbumMenu, nullptr);
  EXPECT_TRUE(form.IsEffectDone());
  EXPECT_EQ(form.CursorKind.load(), 0);
  EXPECT_FALSE(form.HasUpdateHook());
  // The title's frames come from its tree, also after it changes.
  ASSERT_TRUE(TickUntil(form, [&] { return FrameIsTheTree(form); }));
  const TZoRGBBtn* start = nullptr;
  ASSERT_TRUE(TickUntilLocked(form, [&] { return (start = TitleMenu->BtnStart) != nullptr; }));
  MoveTo(ui, 90, 47);  // BtnStart shows its hover frame
  ASSERT_TRUE(TickUntilLocked(form, [&] { return start->BlockIndex() != 0; }));
  ASSERT_TRUE(TickUntil(form, [&] { return FrameIsTheTree(form); }));

  ASSERT_NO_FATAL_FAILURE(flow.Close());
}

}  // namespace
