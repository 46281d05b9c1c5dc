// The game's flow on its own thread in the real game window on headless
// devices, with fake screens and records in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/FlowRig.h"

namespace {

using zotest::FakeRecords;
using zotest::FakeScreens;
using zotest::FlowRig;
using zotest::TickUntil;

// The game window as the game thread sees it, every call passed on: it
// counts the game thread's frame steps, those entered with the game lock
// held, the steps since the last panel was attached, and the steps while
// a fade mask is loaded.
class WatchedWindow : public IGameWindow {
 public:
  explicit WatchedWindow(TGameForm& form) : form_(form) {}

  std::atomic<int> steps{0};
  std::atomic<int> lockedSteps{0};
  std::atomic<int> stepsSinceAttach{0};
  std::atomic<int> attaches{0};
  std::atomic<bool> maskLoaded{false};
  std::atomic<int> maskSteps{0};
  std::atomic<int> maskFrees{0};

  void FrameStep(TStepper by) override {
    ++steps;
    if (form_.GetGameLock().HeldByCurrentThread()) ++lockedSteps;
    ++stepsSinceAttach;
    if (maskLoaded.load()) ++maskSteps;
    form_.FrameStep(by);
  }
  bool StartTransition(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) override {
    return form_.StartTransition(type, a, b);
  }
  void LoadWaterTable() override { form_.LoadWaterTable(); }
  void FreeWaterTable() override { form_.FreeWaterTable(); }
  void LoadHalation() override { form_.LoadHalation(); }
  void FreeHalation() override { form_.FreeHalation(); }
  void LoadFadeMask(const AnsiString& name) override {
    form_.LoadFadeMask(name);
    maskLoaded = true;
  }
  void FreeFadeMask() override {
    maskLoaded = false;
    ++maskFrees;
    form_.FreeFadeMask();
  }
  void CopyScreenTo(TZoRGBBits* picture) override { form_.CopyScreenTo(picture); }
  void DrawWaitScreenTo(TZoRGBBits* picture) override { form_.DrawWaitScreenTo(picture); }
  void EnterPanelMode() override { form_.EnterPanelMode(); }
  void EnterNoInputMode() override { form_.EnterNoInputMode(); }
  void EnterAdventureMode() override { form_.EnterAdventureMode(); }
  void EnterWaitMode() override { form_.EnterWaitMode(); }
  void EnterBusyMode() override { form_.EnterBusyMode(); }
  void AttachPanel(TZoRGBPanel* panel) override {
    form_.AttachPanel(panel);
    ++attaches;
    stepsSinceAttach = 0;
  }
  void DetachPanel(TZoRGBPanel* panel) override { form_.DetachPanel(panel); }
  void SetUpdateHook(TUpdateHook hook) override { form_.SetUpdateHook(std::move(hook)); }
  void SetDrawHook(TDrawHook hook) override { form_.SetDrawHook(std::move(hook)); }
  void SetDirtyDrawHook(TDirtyDrawHook hook) override { form_.SetDirtyDrawHook(std::move(hook)); }
  void SetCustomFrameHook(TCustomFrameHook hook) override { form_.SetCustomFrameHook(std::move(hook)); }
  void SetSwitchBlocked(bool blocked) override { form_.SetSwitchBlocked(blocked); }
  void SetCursorKind(int32_t kind) override { form_.SetCursorKind(kind); }
  void ResetFrameCounters() override { form_.ResetFrameCounters(); }
  bool PlayBgm(int track, bool loop, bool crossFade) override { return form_.PlayBgm(track, loop, crossFade); }
  void StopBgm(bool fade) override { form_.StopBgm(fade); }
  bool IsVoicePlaying() override { return form_.IsVoicePlaying(); }
  bool IsBgmPlaying() override { return form_.IsBgmPlaying(); }
  void StopVoice() override { form_.StopVoice(); }
  void StopSe() override { form_.StopSe(); }
  bool IsPosSePlaying() override { return form_.IsPosSePlaying(); }
  void StopPosSe(bool fade) override { form_.StopPosSe(fade); }
  bool IsPlayingRain() override { return form_.IsPlayingRain(); }
  void StopRain(bool fade) override { form_.StopRain(fade); }
  void SetBgmLevel(int32_t v) override { form_.SetBgmLevel(v); }
  void SetVoiceLevel(int32_t v) override { form_.SetVoiceLevel(v); }
  void SetSeLevel(int32_t v) override { form_.SetSeLevel(v); }
  void SetPosSeLevel(int32_t v) override { form_.SetPosSeLevel(v); }
  void SetRainLevel(int32_t v) override { form_.SetRainLevel(v); }
  void UpdateFrame(int ticks) override { form_.UpdateFrame(ticks); }
  void DrawCustomFrame() override { form_.DrawCustomFrame(); }
  void RequestClose() override { form_.RequestClose(); }
  TCriticalSection& GetGameLock() override { return form_.GetGameLock(); }
  TZoRGBPanel* GetRootPanel() override { return form_.GetRootPanel(); }

 private:
  TGameForm& form_;
};

// The game thread on a watched window, made when the window is.
zotest::GameThreadMaker OnWatched(std::unique_ptr<WatchedWindow>& watched, FakeScreens& screens, FakeRecords& records) {
  return [w = &watched, s = &screens, r = &records](TGameForm& form) {
    *w = std::make_unique<WatchedWindow>(form);
    return new TVLGameThread(**w, *s, r);
  };
}

TEST(GameFlowThreads, ThreadedCloseWhileTheTitleWaitsSavesOnceAndCloses) {
  // The fakes outlive the rig, which ends the game thread that uses them
  // also when an assertion leaves early.
  FakeScreens screens;
  screens.failing = {"movie.OpenMovie"};  // the opening movie is skipped
  FakeRecords records;
  FlowRig flow;
  flow.rig.ui = nullptr;  // nothing is clicked
  TGameForm& form = flow.Show([&](TGameForm& f) { return new TVLGameThread(f, screens, &records); });
  ASSERT_NE(flow.thread, nullptr);
  TMainThread* thread = flow.thread;

  // The title waits in panel mode once its transitions have run.
  ASSERT_TRUE(TickUntil(form, [&] { return form.GetFormState() == fsPanel; }));
  // The window's close: in full screen no question, the game thread is
  // asked to end.
  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }));
  EXPECT_EQ(form.GetFormState(), fsClosing);
  EXPECT_FALSE(thread->FatalException());
  // Hiding joins and deletes the game thread; no error end.
  form.FormHide();
  EXPECT_EQ(MainThread, nullptr);
  EXPECT_FALSE(form.ErrorEnd());
  flow.rig.DropForm();

  EXPECT_EQ(records.sysSaves, 1);
  EXPECT_EQ(records.sysLoads, 1);
  EXPECT_EQ(screens.Count("title.Release"), 1);
  EXPECT_TRUE(screens.live.empty());
}

// Under the game lock: the screen's panel is attached, the window takes
// input, and the game thread has stepped since the attach, so it waits.
// A game thread that keeps the lock makes this false, not a hang.
bool Waiting(TGameForm& form, FakeScreens& screens, WatchedWindow& watched, const std::string& screen) {
  TCriticalSection& lock = form.GetGameLock();
  if (!lock.TryEnter()) return false;
  const auto it = screens.live.find(screen);
  const bool waiting = it != screens.live.end() && it->second->Panel()->Parent() == form.RootPanel &&
                       form.GetFormState() == fsPanel && watched.stepsSinceAttach.load() > 0;
  lock.Release();
  return waiting;
}

// Clicks the i-th fake button, delivered by the Ui's loop on this thread.
void Click(plat::HeadlessUi& ui, int i) {
  const TPoint at = FakeScreens::ButtonAt(i);
  zotest::PressAt(ui, at.x, at.y);
}

TEST(GameFlowThreads, ThreadedTitleToFreePlayAndBack) {
  // Declared before the rig, whose end drops the window and joins the
  // game thread: all of these outlive that thread.
  FakeScreens screens;
  screens.buttons = {{"title", {4}}, {"select", {0, -1}}, {"name", {0}}};
  screens.failing = {"movie.OpenMovie"};
  screens.songEnd = 0;
  screens.score = 1000;
  FakeRecords records;
  records.best = 999;
  std::unique_ptr<WatchedWindow> watched;
  FlowRig flow;
  UserConfig.MusicAutoMode = 0;
  UserConfig.MusicRankMode = 2;
  plat::HeadlessUi& ui = flow.ui;
  TGameForm& form = flow.Show(OnWatched(watched, screens, records));
  ASSERT_NE(flow.thread, nullptr);
  auto waiting = [&](const char* screen) {
    if (TickUntil(form, [&] { return Waiting(form, screens, *watched, screen); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << screen << " never waited; frame steps entered locked: "
                                         << watched->lockedSteps.load();
  };

  // The title's free play button, then a song, the name, and back.
  ASSERT_TRUE(waiting("title"));
  Click(ui, 0);
  ASSERT_TRUE(waiting("select"));
  Click(ui, 0);
  ASSERT_TRUE(waiting("name"));
  Click(ui, 0);
  ASSERT_TRUE(waiting("select"));
  Click(ui, 1);
  ASSERT_TRUE(waiting("title"));

  ASSERT_NO_FATAL_FAILURE(flow.Close());

  EXPECT_GT(watched->steps.load(), 0);
  EXPECT_EQ(watched->lockedSteps.load(), 0) << "a frame step entered with the game lock held";
  std::vector<std::string> made;
  for (const std::string& call : screens.Calls())
    if (call.ends_with(".create")) made.push_back(call);
  EXPECT_EQ(made, (std::vector<std::string>{"movie.create", "title.create", "config.create", "save.create", "select.create",
                                            "music.create", "name.create", "title.create", "config.create",
                                            "save.create"}));
  EXPECT_EQ(screens.Count("music.Start"), 1);
  EXPECT_EQ(screens.Count("name.SetScore 1000"), 1);
  ASSERT_EQ(records.rankings.size(), 1u);
  const FakeRecords::Ranking& r = records.rankings[0];
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.score, 1000u);
  EXPECT_EQ(r.name, "ABCD");
  EXPECT_EQ(r.check, 77u);
  EXPECT_EQ(r.song, screens.chosenSong);
  // One save after the new best, one after free play, one at the end.
  EXPECT_EQ(records.sysSaves, 3);
  EXPECT_TRUE(screens.live.empty());
}

TEST(GameFlowThreads, ThreadedTerminateDuringAMaskTransitionLeavesNothingBehind) {
  FakeScreens screens;
  screens.failing = {"movie.OpenMovie"};
  FakeRecords records;
  std::unique_ptr<WatchedWindow> watched;
  FlowRig flow;
  flow.rig.ui = nullptr;  // nothing is clicked
  TGameForm& form = flow.Make(OnWatched(watched, screens, records));
  const size_t records0 = MemMan->Count();
  TMainThread* thread = flow.Start();
  ASSERT_NE(thread, nullptr);

  // The title comes in through a fade mask; the end is asked for while
  // that transition runs.
  ASSERT_TRUE(TickUntil(form, [&] { return watched->maskSteps.load() > 0; }));
  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }));
  EXPECT_FALSE(thread->FatalException());
  {
    TCriticalSectionGuard held(form.GetGameLock());
    EXPECT_EQ(watched->attaches.load(), 0) << "the transition ended before the end was asked for";
    EXPECT_EQ(watched->maskFrees.load(), 1);
    EXPECT_FALSE(form.Effects().Mask().Loaded());
    EXPECT_EQ(form.RootPanel->GetChildCount(), 0);
    EXPECT_FALSE(form.HasUpdateHook());
  }
  // Hiding deletes the pictures the window took; none else is left.
  form.FormHide();
  EXPECT_EQ(MemMan->Count(), records0);
  flow.rig.DropForm();

  EXPECT_EQ(screens.Count("title.Release"), 1);
  EXPECT_TRUE(screens.live.empty());
  EXPECT_EQ(records.sysSaves, 1);
}

TEST(GameFlowThreads, ThreadedOpeningMoviePlaysOnTheWindowThenTheTitleComes) {
  FakeScreens screens;
  screens.movieFrames = 5;
  FakeRecords records;
  std::unique_ptr<WatchedWindow> watched;
  FlowRig flow;
  flow.rig.ui = nullptr;  // nothing is clicked
  TGameForm& form = flow.Show(OnWatched(watched, screens, records));
  ASSERT_NE(flow.thread, nullptr);

  // The movie's frames come from the window's own update in panel mode,
  // on the game thread without the game lock; then the title waits.
  ASSERT_TRUE(TickUntil(form, [&] { return Waiting(form, screens, *watched, "title"); }));
  EXPECT_TRUE(form.SwitchAllowed()) << "the movie lifts its block on the display switch";
  ASSERT_NO_FATAL_FAILURE(flow.Close());

  EXPECT_EQ(screens.Count("movie.UpdateMovie 0"), 5);
  EXPECT_EQ(screens.Count("movie.WaitFrame 10"), 5);
  EXPECT_EQ(screens.Count("movie.CloseMovie"), 1);
  EXPECT_EQ(watched->lockedSteps.load(), 0);
  EXPECT_TRUE(screens.live.empty());
}

// Loads the slot files for real: the slot decoded into the live record
// and its scene-start copy, as the game's own records do.
class SlotFileRecords : public FakeRecords {
 public:
  bool LoadGameData(int slot) override {
    loadedSlots.push_back(slot);
    const bool loaded = ::LoadGameData(slot, GameData, &SceneStartData);
    if (!loaded) ++failedLoads;
    return loaded;
  }
  int failedLoads = 0;
};

// The load from the title again and again: title, Load, a slot, the
// story shown (its first frame hands back the title), with the window's
// timer and wait thread running beside the game thread. Every load must
// give the saved story back, and the game must never end by an error.
TEST(GameFlowThreads, ThreadedLoadFromTheTitleManyTimes) {
  // Enough passes to shake out an order that only sometimes comes, few
  // enough for a ThreadSanitizer build on two cores (a pass takes about
  // 1.7 s there on a loaded machine, 55 ms in a plain build).
  constexpr int kLoads = 20;
  constexpr int kSlot = 4;
  FakeScreens screens;
  screens.failing = {"movie.OpenMovie"};
  // The save screen's Load stands apart from the title's Load under it.
  screens.buttons = {{"title", {1}}, {"save", {-1, 1}}};
  screens.slot = kSlot;
  for (int i = 0; i < kLoads; ++i) screens.avgExits.push_back({0, 0, false});
  SlotFileRecords records;
  std::unique_ptr<WatchedWindow> watched;
  FlowRig flow;
  // The story the slot keeps, written in the game's folder.
  ResetGameRecords();
  GameData.SetVar(7, 4321);
  GameData.SetSceneName("b07");
  SceneStartData.SetVar(7, 1234);
  ASSERT_TRUE(SaveGameData(kSlot, GameData, SceneStartData));
  const TGameData savedLive = GameData, savedStart = SceneStartData;
  ResetGameRecords();
  const int errLines = ErrLog.Count();

  plat::HeadlessUi& ui = flow.ui;
  TGameForm& form = flow.Make(OnWatched(watched, screens, records));
  // Frames paced by the ticks the test makes, not as fast as they come.
  form.SetFpsMode(fpm30);
  flow.Start();
  ASSERT_NE(flow.thread, nullptr);
  // Game time runs forty timer periods to each real millisecond, so the
  // transitions between the screens take few frames each.
  auto fastUntil = [&](const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      for (int k = 0; k < 40; ++k) form.GameTimerTimer(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  auto waiting = [&](const char* screen) {
    return fastUntil([&] { return Waiting(form, screens, *watched, screen); });
  };
  auto loaded = [&](int count) {
    return fastUntil([&] {
      TCriticalSection& lock = form.GetGameLock();
      if (!lock.TryEnter()) return false;
      const bool done = int(records.loadedSlots.size()) == count;
      lock.Release();
      return done;
    });
  };
  int cleanLoads = 0;
  for (int i = 0; i < kLoads; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waiting("title"));
    if (i > 0) {
      // The story that the last pass loaded, read under the game lock.
      TCriticalSectionGuard held(form.GetGameLock());
      ASSERT_TRUE(GameData.GetVar(7) == savedLive.GetVar(7) && SceneStartData.GetVar(7) == savedStart.GetVar(7));
      ++cleanLoads;
    }
    Click(ui, 0);
    ASSERT_TRUE(waiting("save"));
    Click(ui, 1);
    ASSERT_TRUE(loaded(i + 1));
  }
  ASSERT_TRUE(waiting("title"));
  ++cleanLoads;
  ASSERT_NO_FATAL_FAILURE(flow.Close());

  EXPECT_EQ(cleanLoads, kLoads);
  EXPECT_EQ(records.loadedSlots, std::vector<int>(kLoads, kSlot));
  EXPECT_EQ(records.failedLoads, 0);
  EXPECT_EQ(screens.Count("avg.ContinueFromSave"), kLoads);
  EXPECT_EQ(watched->lockedSteps.load(), 0);
  EXPECT_EQ(ErrLog.Count(), errLines);
  EXPECT_TRUE(screens.live.empty());
}

}  // namespace
