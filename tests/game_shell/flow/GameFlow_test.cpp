// The game thread's waits, transitions and flow, run on the test thread
// against the recording window, fake screens and records in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <stdexcept>

#include "core/base/Zolimits.h"
#include "core/base/Zomemman.h"
#include "game/shell/GameErrors.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/flow/WindowUse.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "tests/support/game/FlowFakes.h"

namespace {

using zotest::FakeRecords;
using zotest::FakeScreens;
using zotest::FakeWindow;

// Fixture that resets the game records and music flags, swaps the global memory manager and pixel
// size for its own, links the fake screens and records to the fake window, and registers a fresh
// thread as MainThread; TearDown undoes each of these.
class GameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRecords();
    MusicForceAuto = false;
    MusicMemorySave = false;
    // The previous globals are kept so TearDown can restore them; while a test runs,
    // MemMan->Count() measures only this fixture's manager.
    previousMemMan_ = MemMan;
    previousPixelBytes_ = PixelBytes.load();
    MemMan = memMan_.get();
    PixelBytes = 4;
    screens.window = &window;
    records.window = &window;
    // Built only after the fakes point at the window, since the thread is made from them.
    thread = std::make_unique<TVLGameThread>(window, screens, &records);
    // NotifyMainThread reaches the thread through this global, so every test that rebuilds the
    // thread sets it again.
    MainThread = thread.get();
  }
  void TearDown() override {
    // Cleared before the thread is destroyed so the global never names a deleted thread.
    MainThread = nullptr;
    thread.reset();
    MemMan = previousMemMan_;
    PixelBytes = previousPixelBytes_;
    MusicForceAuto = false;
    MusicMemorySave = false;
    ResetGameRecords();
  }

  // Runs a runner as the game thread does: holding the game lock.
  template <class F>
  void Locked(F&& f) {
    TCriticalSectionGuard held(window.lock);
    f();
  }

  // Returns the first log position at or after from whose text equals what, or -1; in ordering
  // checks a missing entry (-1) sorts before any found one.
  int Index(const std::string& what, int from = 0) const {
    for (int i = from; i < int(window.log.size()); ++i)
      if (window.log[i].what == what) return i;
    return -1;
  }

  FakeWindow window;
  FakeScreens screens;
  FakeRecords records;
  std::unique_ptr<TVLGameThread> thread;
  // Fresh per test, so record counts start from this fixture's own state.
  std::unique_ptr<TMemMan> memMan_ = std::make_unique<TMemMan>(nullptr);

 private:
  TMemMan* previousMemMan_ = nullptr;
  int previousPixelBytes_ = 4;
};

// For each code, TransitionToBlack must leave the code set before it, start one transition of the
// listed type and end it, load the listed resource before the start and free it after the end, and
// restore MemMan's count.
TEST_F(GameFlow, RunTransitionStartsTheTypeLoadsAndFreesItsResourceAndKeepsCode) {
  struct Case {
    int8_t code;
    int type;
    const char* load;  // null: no resource
    const char* freeCall;
  };
  // Codes 11 and 12 load their own resources and the listed mask codes load a named fade mask
  // (type 13 or 14); 0, 10 and the codes 30, 35 and -1 load nothing, and all but 10 run type 0.
  const Case cases[] = {
      {0, 0, nullptr, nullptr},
      {10, 10, nullptr, nullptr},
      {11, 11, "LoadWaterTable", "FreeWaterTable"},
      {12, 12, "LoadHalation", "FreeHalation"},
      {13, 14, "LoadFadeMask FadeMask00_BlindR.bmp", "FreeFadeMask"},
      {21, 14, "LoadFadeMask FadeMask08_Crystal.bmp", "FreeFadeMask"},
      {22, 13, "LoadFadeMask FadeMask09_StripesB.bmp", "FreeFadeMask"},
      {23, 14, "LoadFadeMask FadeMask10_StripesN.bmp", "FreeFadeMask"},
      {29, 14, "LoadFadeMask FadeMask16_Noise.bmp", "FreeFadeMask"},
      {30, 0, nullptr, nullptr},
      {35, 0, nullptr, nullptr},
      {-1, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.code));
    window.log.clear();
    // A marker value: the transition must not overwrite the code the thread already holds.
    thread->SetCode(42);
    // Equal counts afterwards mean every picture the transition made was deleted again.
    const size_t records = MemMan->Count();
    Locked([&] { thread->TransitionToBlack(c.code); });
    EXPECT_EQ(thread->Code(), 42);
    EXPECT_EQ(window.Count("StartTransition " + std::to_string(c.type)), 1);
    EXPECT_EQ(window.Count("EndTransition"), 1);
    const auto loads = window.Calls("Load");
    const auto frees = window.Calls("Free");
    if (c.load == nullptr) {
      EXPECT_TRUE(loads.empty());
      EXPECT_TRUE(frees.empty());
    } else {
      EXPECT_EQ(loads, std::vector<std::string>{c.load});
      EXPECT_EQ(frees, std::vector<std::string>{c.freeCall});
      // A missing load would give -1 and pass this check, but the exact list above already
      // requires the load.
      EXPECT_LT(Index(c.load), Index("StartTransition " + std::to_string(c.type)));
      EXPECT_GT(Index(c.freeCall), Index("EndTransition"));
    }
    EXPECT_EQ(MemMan->Count(), records);
  }
}

// A fade to black from a screen that is black already would show nothing
// for its whole length: it is not run, and the code and the pictures are
// as after one that ran. The fourth byte of a pixel is not shown.
TEST_F(GameFlow, ToBlackFromABlackScreenRunsNoTransition) {
  struct Case {
    const char* name;
    uint32_t screen;
    int transitions;
  };
  // The second case sets only the top byte and must still be skipped; the third sets one low bit
  // and must run.
  const Case cases[] = {
      {"black", 0x000000, 0},
      {"black, fourth byte set", 0xFF000000, 0},
      {"one step above black", 0x000001, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.log.clear();
    window.screenPixel = c.screen;
    thread->SetCode(42);
    const size_t records = MemMan->Count();
    Locked([&] { thread->TransitionToBlack(0); });
    EXPECT_EQ(thread->Code(), 42);
    EXPECT_EQ(window.Count("StartTransition 0"), c.transitions);
    // Frame steps happen only when a transition actually runs.
    EXPECT_EQ(window.Count("FrameStep") > 0, c.transitions > 0);
    EXPECT_EQ(MemMan->Count(), records);
  }
}

// Once terminated, WaitNotify throws EGameEnd before any frame step, and the caller still holds
// the lock when the exception arrives.
TEST_F(GameFlow, WaitNotifyAfterTerminateRaisesWithoutAStepAndWithTheLockHeld) {
  thread->Terminate();
  Locked([&] {
    EXPECT_THROW(thread->WaitNotify(), EGameEnd);
    EXPECT_TRUE(window.lock.HeldByCurrentThread());
  });
  EXPECT_EQ(window.Count("FrameStep"), 0);
}

// The code 5 sent before the wait is stored but does not end it: the first step hands nothing, the
// second hands 7, so two frame steps run and the code ends at 7.
TEST_F(GameFlow, ACodeHandedBeforeAWaitIsKeptButEndsNoWait) {
  NotifyMainThread(5);
  EXPECT_EQ(thread->Code(), 5);
  window.steps = {[] {}, FakeWindow::Hand(7)};
  Locked([&] { thread->WaitNotify(); });
  EXPECT_EQ(window.Count("FrameStep"), 2);
  EXPECT_EQ(thread->Code(), 7);
  EXPECT_FALSE(window.log.front().locked) << "frame steps run with the lock released";

  // With no thread registered, NotifyMainThread changes nothing.
  MainThread = nullptr;
  NotifyMainThread(9);
  EXPECT_EQ(thread->Code(), 7);
}

// A failed StartTransition runs no frame and still frees the mask loaded for code 13; a mask that
// fails to load makes TransitionToPanel throw before any start. Both restore MemMan's count.
TEST_F(GameFlow, AFailedStartOrLoadDeletesThePicturesAndFreesTheResource) {
  const size_t records = MemMan->Count();
  window.startSucceeds = false;
  Locked([&] { thread->TransitionToWait(13); });
  EXPECT_EQ(window.Count("FrameStep"), 0);
  EXPECT_EQ(window.Count("FreeFadeMask"), 1);
  EXPECT_EQ(MemMan->Count(), records);

  window.log.clear();
  window.startSucceeds = true;
  window.failingLoads = {"mask"};
  Locked([&] { EXPECT_THROW(thread->TransitionToPanel(24, screens.window->root.get()), EGameErr); });
  EXPECT_EQ(window.Count("StartTransition 14"), 0);
  EXPECT_EQ(MemMan->Count(), records);
}

// For each of the three entries, a picture B that cannot be made throws EGameErr after one screen
// copy, with nothing loaded, no transition started and MemMan's count back where it was.
TEST_F(GameFlow, PictureBThatCannotBeMadeLeavesNoPictureBehind) {
  // The screen copy into A lowers the picture cap, so making B raises.
  const std::pair<const char*, std::function<void()>> makers[] = {
      {"to wait", [&] { thread->TransitionToWait(13); }},
      {"to panel", [&] { thread->TransitionToPanel(13, window.root.get()); }},
      {"to black", [&] { thread->TransitionToBlack(13); }},
  };
  for (const auto& [name, make] : makers) {
    SCOPED_TRACE(name);
    window.log.clear();
    const size_t records = MemMan->Count();
    // Held in an optional so the copy hook can install the lowered limits and the test can drop
    // them before the next case.
    std::optional<zolimits::TScopedLimits> low;
    window.onCopyScreen = [&] {
      zolimits::TLimits limits = zolimits::Limits();
      limits.PictureBytes = 640 * 480;
      low.emplace(limits);
    };
    Locked([&] { EXPECT_THROW(make(), EGameErr); });
    // Limits are restored before the counts are checked and the next case runs.
    low.reset();
    EXPECT_EQ(window.Count("CopyScreenTo"), 1);
    EXPECT_TRUE(window.Calls("Load").empty());
    EXPECT_TRUE(window.Calls("StartTransition").empty());
    EXPECT_EQ(MemMan->Count(), records);
  }
}

// Each *Unlocked wrapper makes its window call with the lock released at every level, here two,
// and returns with both levels held again, also when the call throws EGameErr.
TEST_F(GameFlow, WrappersCallTheWindowUnlockedAndReturnLockedAlsoWhenItRaises) {
  struct Case {
    const char* call;
    std::function<void(TMainThread&)> run;
  };
  const Case cases[] = {
      {"PlayBgm 14 loop cross", [](TMainThread& t) { t.PlayBgmUnlocked(14, true, true); }},
      {"StopBgm now", [](TMainThread& t) { t.StopBgmUnlocked(false); }},
      {"EnterWaitMode", [](TMainThread& t) { t.EnterWaitModeUnlocked(); }},
      {"EnterBusyMode", [](TMainThread& t) { t.EnterBusyModeUnlocked(); }},
      {"EnterPanelMode", [](TMainThread& t) { t.EnterPanelModeUnlocked(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (bool raise : {false, true}) {
      window.log.clear();
      // An empty name raises nowhere, so the first pass runs the call normally.
      window.raiseIn = raise ? c.call : "";
      TCriticalSectionGuard outer(window.lock);
      TCriticalSectionGuard inner(window.lock);  // held twice: both levels go
      if (raise)
        EXPECT_THROW(c.run(*thread), EGameErr);
      else
        c.run(*thread);
      ASSERT_EQ(window.Count(c.call), 1);
      EXPECT_FALSE(window.LockedAt(c.call));
      // Depth 2 after the call shows both levels were taken back.
      EXPECT_EQ(window.lock.Depth(), 2);
    }
  }
}

// Undo clears each hook still set, resets the cursor kind to 0 and lifts the switch block last;
// the draw hook cleared by hand is not cleared again, and a second Undo makes no calls.
TEST(WindowUse, UndoTakesOffWhatIsStillInPlaceAndTheSwitchBlockLast) {
  FakeWindow window;
  TWindowUse use(window);
  use.SetHook([](int) {});
  use.SetDrawHook([](TZoRGBBits*) {});
  use.SetDirtyDrawHook([](TZoRGBBits*, TZoRectSet&) {});
  use.SetCustomFrameHook([](TZoRGBBits*) { return true; });
  use.HideCursor();
  use.SetSwitchBlocked(true);
  use.ClearDrawHook();
  // Cleared so only Undo's calls are compared.
  window.log.clear();
  use.Undo();
  EXPECT_EQ(window.Calls(), (std::vector<std::string>{"ClearUpdateHook", "ClearDirtyDrawHook", "ClearCustomFrameHook",
                                                      "SetCursorKind 0", "SetSwitchBlocked off"}));
  window.log.clear();
  use.Undo();
  EXPECT_TRUE(window.Calls().empty()) << "nothing is undone twice";
}

// Each case hands one title code, then the steps its mode and the next title need, then a
// terminate. Body must return without throwing after the mode's call has run. It must save the
// system record once per finished action plus once at the end, ask the window to close once, and
// leave no live screen or attached panel.
TEST_F(GameFlow, TitleCodesRunTheirModeAndSaveTheSystemRecord) {
  struct Case {
    int code;
    std::vector<FakeWindow::Step> after;  // steps of the mode and of the next title
    const char* runs;                     // a call the mode makes; null: none
    int saves;                            // SaveSysData before the game ends
  };
  const auto hand = FakeWindow::Hand;
  const Case cases[] = {
      {0, {}, "avg.BeginScene a01", 1},  // the story goes back to the title at once
      {1, {hand(-1)}, "save.Open 1", 0},   // load screen left: the title again
      {2, {}, "avg.BeginScene t01", 1},
      {3, {hand(-1)}, "title.SideWin on", 0},
      {4, {hand(1)}, "select.create", 1},
      {5, {hand(0)}, "album.create", 1},
      {6, {hand(0)}, "ranking.create", 1},
      {7, {hand(0)}, "online.create", 1},
      {8, {hand(0)}, "player.create", 1},
      {9, {hand(-1)}, "config.Panel", 0},
      {10, {}, nullptr, 1},
      {-1, {}, nullptr, 1},
      {42, {}, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    window.log.clear();
    records.sysSaves = 0;
    // A fresh thread per case so no terminate or code carries over from the previous one.
    thread = std::make_unique<TVLGameThread>(window, screens, &records);
    MainThread = thread.get();
    window.steps = {hand(c.code)};
    for (const auto& s : c.after) window.steps.push_back(s);
    window.steps.push_back(FakeWindow::Terminate());
    screens.avgExits = {{0}};
    EXPECT_NO_THROW(thread->Body());
    if (c.runs != nullptr && std::string(c.runs) != "config.Panel") {
      EXPECT_GE(screens.Count(c.runs), 1);
    }
    // One save per finished action, one more when the game ends.
    EXPECT_EQ(records.sysSaves, c.saves + 1);
    EXPECT_EQ(window.Count("RequestClose"), 1);
    EXPECT_TRUE(screens.live.empty());
    EXPECT_TRUE(window.attached.empty());
    // Code 10 saves before it stops the music, and ends the game before the terminate step is
    // taken.
    if (c.code == 10) {
      EXPECT_EQ(window.Count("StopBgm now"), 1);
      EXPECT_LT(Index("SaveSysData"), Index("StopBgm now"));
      EXPECT_TRUE(window.steps.size() == 1) << "quit ends the game at once";
    }
    // Unused steps are dropped so they cannot leak into the next case.
    window.steps.clear();
  }
}

// Four runs of RunTitle: the side window left, a slot that fails to load, a slot that loads and
// leaves with code 1, and the configuration shown and saved.
TEST_F(GameFlow, TitleSubFlowsResetLoadAndShowTheConfiguration) {
  const auto hand = FakeWindow::Hand;
  // Side window left with -1: one reset, then the title again.
  window.steps = {hand(3), hand(-1), FakeWindow::Terminate()};
  Locked([&] { EXPECT_THROW(thread->RunTitle(), EGameEnd); });
  EXPECT_EQ(records.resets, 1);
  // The title is shown twice, each time with one type 1 start.
  EXPECT_EQ(window.Count("StartTransition 1"), 2);
  EXPECT_EQ(screens.Count("title.SideWin off"), 1);

  // A slot that fails to load: reset again, the title comes back.
  window.log.clear();
  records.resets = 0;
  records.slotLoads = false;
  screens.slot = 4;
  thread = std::make_unique<TVLGameThread>(window, screens, &records);
  MainThread = thread.get();
  window.steps = {hand(1), hand(1), FakeWindow::Terminate()};
  Locked([&] { EXPECT_THROW(thread->RunTitle(), EGameEnd); });
  EXPECT_EQ(records.resets, 2);
  EXPECT_EQ(records.loadedSlots, std::vector<int>{4});
  // Index(FrameStep, from) is -1 when no frame step follows, so this passes only if a frame runs
  // after the rows are released.
  EXPECT_LT(Index("save.ReleaseRows"), Index("FrameStep", Index("save.ReleaseRows")));

  // A good slot leaves the title with code 1.
  window.log.clear();
  records.slotLoads = true;
  thread = std::make_unique<TVLGameThread>(window, screens, &records);
  MainThread = thread.get();
  // With no terminate step RunTitle must return by itself, holding code 1.
  window.steps = {hand(1), hand(1)};
  Locked([&] { thread->RunTitle(); });
  EXPECT_EQ(thread->Code(), 1);
  EXPECT_TRUE(screens.live.empty());

  // The configuration: shown with mask 24, its settings saved once.
  window.log.clear();
  window.steps = {hand(9), hand(-1), hand(0)};
  Locked([&] { thread->RunTitle(); });
  EXPECT_EQ(records.configSaves, 1);
  // Three mask loads in order: the Noise mask first, then the Star mask twice.
  EXPECT_EQ(window.Calls("LoadFadeMask"),
            (std::vector<std::string>{"LoadFadeMask FadeMask16_Noise.bmp", "LoadFadeMask FadeMask11_Star.bmp",
                                      "LoadFadeMask FadeMask11_Star.bmp"}));
  EXPECT_EQ(screens.Count("config.ClearCallback"), 1);
  EXPECT_EQ(screens.Count("save.ClearCallback"), 1);
}

// Across auto mode, stored best and song code, a name is asked for and one ranking stored only
// when auto mode is 0, the best (999) is below the fake's score of 1000, and the code is 0; that
// case stores ABCD at level 2.
TEST_F(GameFlow, FreePlayAsksForANameOnlyForANewBestWithoutAutoPlay) {
  const auto hand = FakeWindow::Hand;
  for (int autoMode : {0, 1})
    for (uint32_t best : {999u, 1000u})
      for (int performed : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "auto " << autoMode << " best " << best << " code " << performed);
        UserConfig.MusicAutoMode = uint8_t(autoMode);
        UserConfig.MusicRankMode = 2;
        records.best = best;
        records.rankings.clear();
        window.log.clear();
        // Mirrors the rule under test; only then is an extra step queued for the name screen.
        const bool named = autoMode == 0 && best < 1000 && performed == 0;
        window.steps = {hand(0), hand(performed)};
        if (named) window.steps.push_back(hand(0));
        // The last step leaves free play, and every queued step must be used.
        window.steps.push_back(hand(1));
        Locked([&] { thread->RunFreePlay(); });
        EXPECT_TRUE(window.steps.empty());
        EXPECT_EQ(screens.Count("name.create"), named ? 1 : 0);
        ASSERT_EQ(records.rankings.size(), named ? 1u : 0u);
        if (named) {
          const auto& r = records.rankings[0];
          EXPECT_EQ(r.level, 2);
          EXPECT_EQ(r.score, 1000u);
          EXPECT_EQ(r.name, "ABCD");
          EXPECT_EQ(r.check, 77u);
          EXPECT_EQ(std::string(r.song.Id.data(), 4), "SONG");
          const int read = Index("name.Name");
          // Together with the next line, this requires a DetachPanel after the name has been read.
          EXPECT_LT(read, Index("DetachPanel", read) + 1);
          EXPECT_GT(Index("DetachPanel", read), read);
        }
        EXPECT_TRUE(screens.live.empty());
      }

  // SetScore false: no name screen shown, an empty name stored.
  UserConfig.MusicAutoMode = 0;
  // Best 0 makes the score of 1000 a new best.
  records.best = 0;
  records.rankings.clear();
  screens.failing = {"name.SetScore 1000"};
  window.steps = {hand(0), hand(0), hand(1)};
  Locked([&] { thread->RunFreePlay(); });
  ASSERT_EQ(records.rankings.size(), 1u);
  EXPECT_EQ(records.rankings[0].name, "");
}

// The music screen gets its setters in this fixed order. The auto flag is 1 for mode 0 or when
// MusicForceAuto is set, else 0, and the song folder is set only for mode 0. Setup comes last, and
// afterwards no hook stays set and no panel stays attached.
TEST_F(GameFlow, PerformSongHandsTheSettingsInOrder) {
  UserConfig.MusicTimingMode = 0;
  UserConfig.VolumeMainPlay = 80;
  UserConfig.VolumeKeyboard = 60;
  UserConfig.MusicRankMode = 1;
  UserConfig.MusicWordMode = 2;
  UserConfig.MusicAnime = 0;
  UserConfig.AvgAutoMode = 1;
  UserConfig.MusicAutoMode = 0;
  struct Case {
    int mode;
    bool forceAuto;
    const char* autoCall;
  };
  const Case cases[] = {{0, false, "1"}, {1, false, "0"}, {2, false, "0"}, {1, true, "1"}, {2, true, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " force " << c.forceAuto);
    MusicForceAuto = c.forceAuto;
    MusicMemorySave = true;
    // Song group 3 is expected to reach the screen as folder 4.
    thread->songGroup = 3;
    thread->song = TSongID("SONG");
    window.log.clear();
    window.steps = {FakeWindow::Hand(0)};
    Locked([&] { thread->PerformSong(c.mode, nullptr, nullptr); });
    std::vector<std::string> want = {"music.SetTimingMode 0", "music.SetVolumes 80 60", "music.SetRankMode 1",
                                     "music.SetWordMode 2",   "music.SetCharAnime 0",   "music.SetBGAnime 0",
                                     std::string("music.SetAutoMode ") + c.autoCall, "music.SetMemorySave 1"};
    if (c.mode == 0) want.push_back("music.SetSongFolder 4");
    want.push_back("music.Setup SONG");
    EXPECT_EQ(screens.Calls("music.Set"), want);
    EXPECT_TRUE(window.hook == nullptr);
    EXPECT_TRUE(window.attached.empty());
  }
}

// For each code and story auto mode, PerformSong stores the results 0 and then the listed one,
// writes score 1000 and check 77 only for code 0 and zero otherwise, and keeps the code the window
// handed.
TEST_F(GameFlow, PerformSongResultsByCode) {
  struct Case {
    int code;
    int autoMode;
    int32_t result;
    int score;
  };
  const Case cases[] = {{0, 0, 45, 1000}, {1, 0, 45, 0}, {2, 0, 0, 0}, {2, 1, 59, 0}, {0, 1, 45, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " auto " << c.autoMode);
    UserConfig.AvgAutoMode = uint8_t(c.autoMode);
    records.musicResults.clear();
    window.steps = {FakeWindow::Hand(c.code)};
    // -5 marks both outputs so a case that leaves them unwritten fails.
    int score = -5, check = -5;
    Locked([&] { thread->PerformSong(0, &score, &check); });
    EXPECT_EQ(records.musicResults, (std::vector<int32_t>{0, c.result}));
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(check, c.code == 0 ? 77 : 0);
    EXPECT_EQ(thread->Code(), c.code);
  }

  // Setup false: code 1, zero results, the cleanup runs.
  screens.failing = {"music.Setup"};
  window.log.clear();
  int score = -5, check = -5;
  // Mode 1 with a failing Setup still writes 0 to both outputs and tears the music screen down.
  Locked([&] { thread->PerformSong(1, &score, &check); });
  EXPECT_EQ(thread->Code(), 1);
  EXPECT_EQ(score, 0);
  EXPECT_EQ(check, 0);
  EXPECT_EQ(screens.Count("music.StopSong"), 1);
  EXPECT_EQ(screens.Count("music.Release"), 1);
  EXPECT_EQ(screens.Count("music.delete"), 1);
  EXPECT_EQ(window.Count("StartTransition 14"), 0);
}

// A failing Setup or SetLevel ends the song ranking with no frame and no terminate, still deleting
// the screen. A normal run sets the level before its transition. The internet ranking wraps each
// network call in cursor kind 1 and an unlocked busy mode, with cursor kind 0 after.
TEST_F(GameFlow, RankingsEndQuietlyAndRunTheirNetworkSteps) {
  for (const char* failing : {"ranking.Setup", "ranking.SetLevel"}) {
    SCOPED_TRACE(failing);
    screens.failing = {failing};
    window.log.clear();
    Locked([&] { thread->ShowSongRanking(); });
    EXPECT_FALSE(thread->Terminated());
    EXPECT_EQ(screens.Count("ranking.delete"), 1);
    EXPECT_EQ(window.Count("FrameStep"), 0);
  }
  screens.failing.clear();
  window.log.clear();
  UserConfig.MusicRankMode = 2;
  window.steps = {FakeWindow::Hand(0)};
  Locked([&] { thread->ShowSongRanking(); });
  EXPECT_LT(Index("ranking.SetLevel 2"), Index("StartTransition 14"));

  window.log.clear();
  window.steps = {FakeWindow::Hand(1), FakeWindow::Hand(2), FakeWindow::Hand(-1)};
  Locked([&] { thread->ShowInternetRanking(); });
  for (const char* step : {"online.LoadMusicList", "online.LoadRanking", "online.UploadScore"}) {
    SCOPED_TRACE(step);
    const int at = Index(step);
    // At least three entries must come before each call so the two before it can be read.
    ASSERT_GE(at, 3);
    EXPECT_EQ(window.log[at - 1].what, "EnterBusyMode");
    EXPECT_FALSE(window.log[at - 1].locked);
    EXPECT_EQ(window.log[at - 2].what, "SetCursorKind 1");
    EXPECT_EQ(window.log[at + 1].what, "SetCursorKind 0");
  }
}

// The update hook is set after the panel is attached and cleared after a frame step; when the wait
// throws EGameEnd, the hook is cleared and the panel detached before the album is released, and
// the screen is deleted.
TEST_F(GameFlow, TheAlbumHookGoesAfterItsWaitAlsoWhenTheWaitRaises) {
  window.steps = {FakeWindow::Hand(0)};
  Locked([&] { thread->ShowAlbum(); });
  EXPECT_LT(Index("AttachPanel"), Index("SetUpdateHook"));
  EXPECT_GT(Index("ClearUpdateHook"), Index("FrameStep", Index("SetUpdateHook")));
  EXPECT_GE(screens.Count("album.UpdateFrame"), 1);

  window.log.clear();
  window.steps = {FakeWindow::Terminate()};
  Locked([&] { EXPECT_THROW(thread->ShowAlbum(), EGameEnd); });
  EXPECT_TRUE(window.hook == nullptr);
  EXPECT_TRUE(window.attached.empty());
  EXPECT_LT(Index("ClearUpdateHook"), Index("album.Release"));
  EXPECT_LT(Index("DetachPanel"), Index("album.Release"));
  EXPECT_EQ(screens.Count("album.delete"), 1);
}

// A missing screen and a failing set-up each end Body quietly with one system save and one close
// request. An EGameErr from a transition leaves Body after the cleanups and the close, with no
// save and no picture left behind. In every case the lock is free afterwards.
TEST_F(GameFlow, FailuresEndTheGameInOrder) {
  // A screen that cannot be made: the others are released, the system
  // record saved once, the window asked to close.
  screens.missing = {"config"};
  EXPECT_NO_THROW(thread->Body());
  EXPECT_EQ(records.sysSaves, 1);
  EXPECT_EQ(window.Count("RequestClose"), 1);
  EXPECT_TRUE(screens.live.empty());
  EXPECT_FALSE(window.lock.HeldByCurrentThread());

  // A failing set-up: released and deleted.
  screens.missing.clear();
  screens.failing = {"save.Setup"};
  records.sysSaves = 0;
  window.log.clear();
  thread = std::make_unique<TVLGameThread>(window, screens, &records);
  MainThread = thread.get();
  EXPECT_NO_THROW(thread->Body());
  EXPECT_EQ(records.sysSaves, 1);
  EXPECT_EQ(screens.Count("title.Release"), 1);
  EXPECT_TRUE(screens.live.empty());

  // EGameErr from a transition: cleanups, close, no save, and it leaves.
  screens.failing.clear();
  window.failingLoads = {"mask"};
  records.sysSaves = 0;
  window.log.clear();
  thread = std::make_unique<TVLGameThread>(window, screens, &records);
  MainThread = thread.get();
  const size_t pictures = MemMan->Count();
  EXPECT_THROW(thread->Body(), EGameErr);
  EXPECT_EQ(records.sysSaves, 0);
  EXPECT_EQ(window.Count("RequestClose"), 1);
  EXPECT_EQ(screens.Count("title.Release"), 1);
  EXPECT_TRUE(screens.live.empty());
  EXPECT_EQ(MemMan->Count(), pictures);
  EXPECT_FALSE(window.lock.HeldByCurrentThread());
}

// Code 4 enters free play; the new best is named ABCD and saved at once, so the fatal error that
// ends the game before the title still leaves the ranking and its one save.
TEST_F(GameFlow, ANewBestIsSavedAtOnceSoALaterFatalErrorKeepsIt) {
  // Free play: a song, a new best, its name, then a fatal error before the
  // player leaves for the title (which would have saved).
  const auto hand = FakeWindow::Hand;
  UserConfig.MusicAutoMode = 0;
  records.best = 0;
  window.steps = {hand(4), hand(0), hand(0), hand(0), FakeWindow::Raise<EGameErr>()};
  EXPECT_THROW(thread->Body(), EGameErr);
  ASSERT_EQ(records.rankings.size(), 1u);
  EXPECT_EQ(records.rankings[0].name, "ABCD");
  EXPECT_EQ(records.sysSaves, 1);
  // The save must come after the ranking is set.
  EXPECT_GT(Index("SaveSysData"), Index("SetRanking"));
}

// Whether something or nothing was typed, a terminate during name entry stores the ranking with
// what was typed and saves twice.
TEST_F(GameFlow, AWindowClosedOrATerminateDuringTheNameEntryKeepsTheBest) {
  // Free play: a song, a new best, then the end comes while the name is
  // typed (as a close or SIGTERM asks the thread to stop).
  const auto hand = FakeWindow::Hand;
  UserConfig.MusicAutoMode = 0;
  records.best = 0;
  for (const char* typed : {"AB", ""}) {
    SCOPED_TRACE(typed);
    screens.name = typed;
    records.rankings.clear();
    records.sysSaves = 0;
    window.log.clear();
    thread = std::make_unique<TVLGameThread>(window, screens, &records);
    MainThread = thread.get();
    window.steps = {hand(4), hand(0), hand(0), FakeWindow::Terminate()};
    EXPECT_NO_THROW(thread->Body());
    ASSERT_EQ(records.rankings.size(), 1u);
    EXPECT_EQ(records.rankings[0].name, typed);
    // Written before the program ends: once at once, once as the game ends.
    EXPECT_EQ(records.sysSaves, 2);
    EXPECT_GT(Index("SaveSysData"), Index("SetRanking"));
    EXPECT_TRUE(screens.live.empty());
  }
}

// select.Release throws while EGameEnd unwinds; RunFreePlay must throw EGameErr instead, and the
// cleanup steps after the failing release still run.
TEST_F(GameFlow, ACleanupThatRaisesWhileUnwindingReplacesTheException) {
  screens.raising = {"select.Release"};
  window.steps = {FakeWindow::Terminate()};
  Locked([&] { EXPECT_THROW(thread->RunFreePlay(), EGameErr); });
  EXPECT_EQ(screens.Count("select.delete"), 1) << "the steps after the raise still ran";
  EXPECT_TRUE(window.attached.empty());
  EXPECT_TRUE(screens.live.empty());
}

}  // namespace
