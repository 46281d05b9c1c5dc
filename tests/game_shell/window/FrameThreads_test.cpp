// The frame loop between its threads: the tick counters' rebase, the wait
// thread's steps in states 5 and 6 against a game thread that starts
// transitions and changes states, and the hooks the wait thread must not
// run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "tests/support/TestSupport.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/GameRig.h"

namespace {

using zotest::GameRig;

// Stands in for the game thread's object: never started, it only records
// the codes handed to it and the threads they came from.
class RecordingGameThread : public TMainThread {
 public:
  explicit RecordingGameThread(IGameWindow& window) : TMainThread(window) {}
  void Notify(int value) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      codes_.push_back(value);
      threads_.push_back(std::this_thread::get_id());
    }
    TMainThread::Notify(value);
  }
  std::vector<int> Codes() const {
    std::lock_guard<std::mutex> g(lock_);
    return codes_;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard<std::mutex> g(lock_);
    return threads_;
  }

 protected:
  void Execute() override {}

 private:
  mutable std::mutex lock_;
  std::vector<int> codes_;
  std::vector<std::thread::id> threads_;
};

// Installs a recording game thread for the scope; the form never stops or
// deletes it.
class GameThreadScope {
 public:
  explicit GameThreadScope(IGameWindow& window) : thread(window) { MainThread = &thread; }
  ~GameThreadScope() { MainThread = nullptr; }
  RecordingGameThread thread;
};

TZoRGBBits* ScreenPicture() {
  TZoRGBBits* p = MemMan->CreateVCL<TZoRGBBits>();
  p->SetBitDepth(PixelBytes.load() == 4 ? bd32 : bd24);
  p->Resize(640, 480);
  p->Create();
  return p;
}

// Waits until pred holds; whether it held. The bound only keeps a broken
// loop from hanging the run, so it allows for a loaded machine.
template <typename Pred>
bool WaitUntil(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(GameForm, ConsumedAboveAMillionRebasesKeepingTheDifference) {
  struct Case {
    const char* name;
    uint8_t mode;
    uint32_t produced, consumed;
    std::vector<int> hookCalls;
    uint32_t producedAfter, consumedAfter;
  };
  const Case cases[] = {
      {"30, two pending", fpm30, 1000003, 1000001, {2}, 2, 2},
      {"30, none pending", fpm30, 1000001, 1000001, {}, 0, 0},
      {"15, one pending", fpm15, 1000002, 1000001, {}, 1, 0},
      {"full, none pending", fpmFull, 1000001, 1000001, {0}, 0, 0},
      {"at a million, no rebase", fpm30, 1000002, 1000000, {2}, 1000002, 1000002},
      {"consumed above produced", fpmFull, 5, 1000001, {0}, 0, 0},
      {"below a million, behind", fpm30, 7, 9, {}, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    TGameForm& form = *rig.MakeForm();
    form.FormShow();
    form.SetFpsMode(c.mode);
    std::vector<int> hookCalls;
    form.SetUpdateHook([&](int t) { hookCalls.push_back(t); });
    form.SetTickCounters(c.produced, c.consumed);
    // A tick-paced step waits for the tick event; set it so it does not
    // wait the whole 100 ms.
    form.TickEvent->SetEvent();
    form.FrameStep();
    EXPECT_EQ(hookCalls, c.hookCalls);
    EXPECT_EQ(form.TicksProduced(), c.producedAfter);
    EXPECT_EQ(form.TicksConsumed(), c.consumedAfter);
    form.SetUpdateHook(nullptr);
  }
}

// A lockstep test reads the game between frame steps: a step that has
// taken its tick but waits for the game lock is not caught up yet, so
// such a test cannot run ahead of that step's update.
TEST(GameForm, ThreadedAStepIsCaughtUpOnlyOnceItsUpdateHasRun) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.SetFpsMode(fpm30);
  std::atomic<int> updates{0};
  form.SetUpdateHook([&](int ticks) { updates.fetch_add(ticks); });
  EXPECT_TRUE(form.StepsCaughtUp());
  form.SetTickCounters(1, 0);
  EXPECT_FALSE(form.StepsCaughtUp()) << "a tick no step has taken";

  TCriticalSection& lock = form.GetGameLock();
  lock.Enter();
  form.TickEvent->SetEvent();
  std::thread stepper([&] { form.FrameStep(); });
  ASSERT_TRUE(WaitUntil([&] { return form.TicksConsumed() == form.TicksProduced(); }));
  EXPECT_FALSE(form.StepsCaughtUp()) << "the tick is taken, its update waits for the game lock";
  EXPECT_EQ(updates.load(), 0);
  lock.Release();
  stepper.join();
  EXPECT_EQ(updates.load(), 1);
  EXPECT_TRUE(form.StepsCaughtUp());

  // A reset drops a tick no step took.
  form.SetTickCounters(3, 2);
  form.ResetFrameCounters();
  EXPECT_TRUE(form.StepsCaughtUp());
  form.SetUpdateHook(nullptr);
}

TEST(GameForm, ThreadedWaitThreadRunsNoHookInStatesFiveAndSix) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.SetFpsMode(fpmFull);
  std::atomic<int> inWaitStates{0}, elsewhere{0};
  auto count = [&] {
    const TFormState s = form.GetFormState();
    (s == fsWait || s == fsBusy ? inWaitStates : elsewhere).fetch_add(1);
  };
  form.SetUpdateHook([&](int) { count(); });
  form.SetDrawHook([&](TZoRGBBits*) { count(); });
  form.SetDirtyDrawHook([&](TZoRGBBits*, TZoRectSet&) { count(); });
  for (auto enter : {&TGameForm::EnterWaitMode, &TGameForm::EnterBusyMode}) {
    (form.*enter)();
    // Two steps of the wait thread's, each seen when it takes its ticks;
    // the first may have begun before the ticks, the second did not.
    for (int i = 0; i < 2; ++i) {
      form.GameTimerTimer(nullptr);
      for (int t = 0; t < 10; ++t) form.GameTimerTimer(nullptr);
      ASSERT_TRUE(WaitUntil([&] { return form.TicksConsumed() == form.TicksProduced(); }));
    }
  }
  EXPECT_EQ(inWaitStates.load(), 0);
  form.SetFormState(fsIdle);
  form.EnterPanelMode();
  form.FrameStep();
  EXPECT_GT(elsewhere.load(), 0) << "the hooks run again outside states 5 and 6";
  form.SetUpdateHook(nullptr);
  form.SetDrawHook(nullptr);
  form.SetDirtyDrawHook(nullptr);
}

TEST(GameForm, ThreadedTransitionsEndOnceOnTheGameThreadWhileTheWaitThreadSteps) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.SetFpsMode(fpmFull);
  GameThreadScope game(form);
  constexpr int kTransitions = 300;
  // A type past the drawn ones shows B at its first frame: the race is in
  // the start and the end, not in the frames between them.
  constexpr uint8_t kShowB = 15;
  std::atomic<int> refused{0}, stuck{0}, wrongCount{0}, leftInWrongState{0};
  std::thread::id gameId;
  std::thread gameThread([&] {
    gameId = std::this_thread::get_id();
    std::minstd_rand rng(7);
    for (int i = 0; i < kTransitions; ++i) {
      // The wait thread is stepping in state 5 when the transition starts.
      form.EnterWaitMode();
      for (unsigned spin = rng() % 64; spin > 0; --spin) std::this_thread::yield();
      TZoRGBBits* a = ScreenPicture();
      TZoRGBBits* b = ScreenPicture();
      if (!form.StartTransition(kShowB, a, b)) {
        refused.fetch_add(1);
        MemMan->Delete(a);
        MemMan->Delete(b);
        continue;
      }
      int steps = 0;
      while (!game.thread.Notified() && steps < 100000) {
        // The transition moves with the ticks; a tick is due every third
        // timer call.
        for (int t = 0; t < 3; ++t) form.GameTimerTimer(nullptr);
        form.FrameStep();
        ++steps;
      }
      if (!game.thread.Notified()) {
        stuck.fetch_add(1);
        break;
      }
      game.thread.ClearNotified();
      if (game.thread.Codes().size() != size_t(i + 1)) wrongCount.fetch_add(1);
      if (form.GetFormState() != fsIdle) leftInWrongState.fetch_add(1);
    }
  });
  gameThread.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(stuck.load(), 0);
  EXPECT_EQ(wrongCount.load(), 0) << "one code per transition";
  EXPECT_EQ(leftInWrongState.load(), 0);
  const std::vector<int> codes = game.thread.Codes();
  EXPECT_EQ(codes, std::vector<int>(kTransitions, 0));
  for (const std::thread::id& id : game.thread.Threads()) {
    EXPECT_EQ(id, gameId) << "the code comes from the game thread's own step";
    if (id != gameId) break;
  }
  EXPECT_EQ(form.Effects().PictureA(), nullptr);
}

TEST(GameForm, ThreadedRandomStateChangesNeverLeaveTheWaitThreadAsleepInFiveOrSix) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.SetFpsMode(fpmFull);
  ASSERT_NE(WaitThread, nullptr);
  std::mt19937 rng = zotest::SeededRandom(16);
  int asleep = 0;
  for (int i = 0; i < 10000 && asleep == 0; ++i) {
    switch (rng() % 3) {
      case 0:
        form.EnterWaitMode();
        break;
      case 1:
        form.SetFormState(fsIdle);
        break;
      default:
        form.EnterBusyMode();
        break;
    }
    const TFormState s = form.GetFormState();
    if (s != fsWait && s != fsBusy) continue;
    // Once the entry has returned, the wait thread is awake or wakes at
    // once, and stays awake while the state holds.
    if (!WaitUntil([] { return !WaitThread->Suspended(); })) {
      ++asleep;
      ADD_FAILURE() << "asleep in state " << int(s) << " after " << i << " changes";
    }
  }
  EXPECT_EQ(asleep, 0);
}

// A game thread that puts the window in state 6 and then only waits to be
// terminated, as one inside a long load does.
class BusyGameThread : public TMainThread {
 public:
  explicit BusyGameThread(IGameWindow& window) : TMainThread(window) {}

 protected:
  void Execute() override {
    Window().EnterBusyMode();
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Window().RequestClose();
  }
};

TEST(GameForm, ThreadedAFailedWaitThreadStepEndsTheGameThroughTheWindowThread) {
  // The Ui outlives the rig, whose teardown still reaches it.
  plat::HeadlessUi ui(nullptr);
  GameRig rig;
  rig.ui = &ui;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.SetFpsMode(fpmFull);
  std::atomic<int> failures{0};
  form.OnDirtySet = [&](const TZoRectSet&) {
    if (form.GetFormState() != fsBusy) return;
    failures.fetch_add(1);
    throw std::runtime_error("a wait-thread step failed");
  };
  MainThread = new BusyGameThread(form);
  TMainThread* game = MainThread;
  game->Resume();
  // The second failure comes after the first one's ConfirmQuit returned.
  ASSERT_TRUE(WaitUntil([&] { return failures.load() >= 2; }));
  EXPECT_TRUE(form.ErrorEnd());
  EXPECT_FALSE(game->Terminated()) << "only the window thread ends the game thread";
  // The window thread does it at its next pass; the game thread's close
  // request then hides the window, which deletes the game thread while the
  // wait thread still fails and asks again.
  ui.Run([] {});
  EXPECT_EQ(MainThread, nullptr);
  EXPECT_EQ(WaitThread, nullptr);
  form.OnDirtySet = nullptr;
  // The player is told once, whatever the number of failures: what
  // stopped the game, with the error's own text.
  const std::vector<plat::HeadlessUi::Box> boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "VL Error");
  EXPECT_NE(boxes[0].text.find("a wait-thread step failed"), std::string::npos) << boxes[0].text;
}

}  // namespace
