/*
 * Tests the game window's start-up, timing and state rules through the test rig. Each test builds
 * a window with `GameRig`, shows it, and then drives it by hand. `GameTimerTimer` stands in for
 * the system timer and produces ticks. `FrameStep` uses those ticks to run the update hook, the
 * root panel's animation and the dirty draw. The state setters and `StartTransition`/`StartEffect`
 * decide what each frame does. Several cases set the global `WindowMode` and read the globals
 * `BestDepth`, `PixelBytes`, `GameRandom` and `WaitThread`, so each case sets them again before it
 * builds its rig.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/base/Zolimits.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/FpsCounter.h"
#include "game/shell/window/GameForm.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/GameRig.h"

namespace {

using zotest::GameRig;
using zotest::GameRigOptions;

// Fires the timer until n more ticks are produced.
void FireTicks(TGameForm& form, int n) {
  // Counts from the current total, so earlier ticks don't matter. The form must be in a state
  // whose timer produces ticks, or this loop never ends.
  const uint32_t want = form.TicksProduced() + uint32_t(n);
  while (form.TicksProduced() < want) form.GameTimerTimer(nullptr);
}

TEST(TFpsCounter, SettlesAndGoesStaleAcrossTheWrap) {
  // The second start lies 256 ms below the 32-bit wrap, so the 40 ticks 100 ms apart (4000 ms in
  // all) cross it. The counter must settle the same way on both sides.
  for (uint32_t start : {1000u, 0xFFFFFF00u}) {
    SCOPED_TRACE(start);
    TFpsCounter c;
    c.Reset();
    uint32_t now = start;
    for (int i = 0; i < 40; ++i, now += 100) c.Tick(now);
    EXPECT_NEAR(c.Fps(), 10, 1);
    // A one-second gap with no ticks must drop the rate to zero instead of holding the last value.
    now += 1000;
    c.Tick(now);
    EXPECT_EQ(c.Fps(), 0);
  }
}

TEST(GameForm, DepthTableFullScreen) {
  struct Case {
    const char* name;
    std::vector<int> modes;
    bool dibFails;
    TBitDepth best;
    int pixelBytes;
    bool convert;
  };
  // Each case lists the display modes the rig reports and the depth, pixel size and conversion
  // surface expected. With only 16-bit modes, the form still uses 3-byte pixels and converts.
  const Case cases[] = {
      {"16 only", {16}, false, bd16, 3, true},
      {"24 only", {24}, false, bd24, 3, false},
      {"16 and 32", {16, 32}, false, bd32, 4, false},
      {"32, no 32-bit bitmap", {32}, true, bd32, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowMode = false;
    GameRig rig(zotest::ModesOf(c.modes));
    {
      zolimits::TLimits limits = zolimits::Limits();
      // One byte short of a 640x480 picture at 4 bytes a pixel, so a 32-bit picture can't be made.
      // The form must fall back to 3-byte pixels with a conversion surface.
      if (c.dibFails) limits.PictureBytes = 640 * 480 * 4 - 1;
      zolimits::TScopedLimits scoped(limits);
      rig.MakeForm();
    }
    ASSERT_FALSE(GameForm->CreateFailed());
    EXPECT_EQ(BestDepth.load(), c.best);
    EXPECT_EQ(PixelBytes.load(), c.pixelBytes);
    GameForm->FormShow();
    EXPECT_EQ(GameForm->GetFormState(), fsIdle);
    EXPECT_EQ(GameForm->ConvertSurface != nullptr, c.convert);
  }
}

TEST(GameForm, StartUpFailuresShowOneBoxAndEndInError) {
  struct Case {
    const char* name;
    GameRigOptions options;
    bool failOpen;
    std::vector<AnsiString> boxes;
  };
  GameRigOptions noModes = zotest::ModesOf({});
  GameRigOptions closed;
  closed.displayOpens = false;
  GameRigOptions silent;
  silent.audio = false;
  const Case cases[] = {
      {"no modes", noModes, false, {"640x480,16bitカラー以上の環境が必要です。", "初期化に失敗しました。"}},
      {"no DirectX 7", closed, false, {"DirectX7以上が必要です。", "初期化に失敗しました。"}},
      {"no sound", silent, false, {"DirectSoundの初期化に失敗しました。"}},
      {"display fails", GameRigOptions{}, true, {"DirectDrawの初期化に失敗しました。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowMode = false;
    zotest::CaptureNotifier boxes;
    GameRig rig(c.options);
    rig.MakeForm();
    // The display lists its modes at creation; it fails when enabled.
    rig.Presenter().FailOpen(c.failOpen);
    GameForm->FormShow();
    EXPECT_EQ(boxes.Texts(), c.boxes);
    EXPECT_TRUE(GameForm->ErrorEnd());
    EXPECT_NE(GameForm->GetFormState(), fsIdle);
    EXPECT_EQ(WaitThread, nullptr);
  }
}

TEST(GameForm, WarmUpSkipsTheClocksNumberOfValues) {
  GameRig rig;
  rig.Clock().SetMs(0x1234);
  TRandom reference;
  // The reference draws the 0x235 values that the form is expected to skip for a clock reading of
  // 0x1234. The next value of each generator must then match.
  for (int i = 0; i < 0x235; ++i) reference.Rnd();
  GameRandom = TRandom();
  rig.MakeForm();
  EXPECT_EQ(GameRandom.Rnd(), reference.Rnd());
}

TEST(GameForm, TicksFallAtTheirCallsAndOnlyInRunningStates) {
  struct Case {
    uint32_t periodMin;
    int period;
    std::vector<int> tickCalls;
  };
  // With a 10 ms period, ticks fall at calls 3, 6, 10 and 13, that is at clock readings of 30, 60,
  // 100 and 130 ms. With a 5 ms period they fall at 30, 65, 100 and 130 ms.
  const Case cases[] = {{6, 10, {3, 6, 10, 13}}, {5, 5, {6, 13, 20, 26}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    GameRigOptions o;
    o.timerCaps = {c.periodMin, 1000000};
    GameRig rig(o);
    TGameForm& form = *rig.MakeForm();
    form.GameTimerTimer(nullptr);
    EXPECT_EQ(form.ClockMs(), 0) << "state 0 counts nothing";
    form.FormShow();
    ASSERT_EQ(form.TimerPeriod(), c.period);
    std::vector<int> ticks;
    // Each call must add exactly one period to the clock, whether or not it produces a tick.
    for (int call = 1; call <= c.tickCalls.back(); ++call) {
      const uint32_t before = form.TicksProduced();
      form.GameTimerTimer(nullptr);
      EXPECT_EQ(form.ClockMs(), call * c.period);
      if (form.TicksProduced() != before) ticks.push_back(call);
    }
    EXPECT_EQ(ticks, c.tickCalls);
    form.FormHide();
    const int32_t clock = form.ClockMs();
    form.GameTimerTimer(nullptr);
    EXPECT_EQ(form.ClockMs(), clock) << "state 8 counts nothing";
  }
}

TEST(GameForm, PacingTable) {
  struct Case {
    const char* name;
    uint8_t mode;
    int ticks;
    std::vector<int> hookCalls;
    int animes;
    int draws;
  };
  // At 15 frames a second, one tick is not enough for a frame, and two or three all go to one
  // frame. Full speed runs a frame even with no ticks, calling the hook with 0. Only the no-sync
  // mode turns off vertical sync.
  const Case cases[] = {
      {"15 with one tick", fpm15, 1, {}, 0, 0},
      {"15 with two", fpm15, 2, {2}, 2, 1},
      {"15 with three", fpm15, 3, {3}, 3, 1},
      {"30 with none", fpm30, 0, {}, 0, 0},
      {"30 with one", fpm30, 1, {1}, 1, 1},
      {"full with none", fpmFull, 0, {0}, 0, 1},
      {"nosync with two", fpmNoSync, 2, {2}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig;
    TGameForm& form = *rig.MakeForm();
    form.FormShow();
    form.EnterPanelMode();
    form.SetFpsMode(c.mode);
    std::vector<int> hookCalls;
    int animes = 0, draws = 0;
    form.RootPanel->OnAnime = [&](TObject*) { ++animes; };
    form.SetUpdateHook([&](int t) { hookCalls.push_back(t); });
    form.SetDirtyDrawHook([&](TZoRGBBits*, TZoRectSet&) { ++draws; });
    // Zeroes the tick count, so that only the ticks fired below reach this frame.
    form.ResetFrameCounters();
    FireTicks(form, c.ticks);
    form.FrameStep();
    EXPECT_EQ(hookCalls, c.hookCalls);
    EXPECT_EQ(animes, c.animes);
    EXPECT_EQ(draws, c.draws);
    EXPECT_EQ(form.DDraw->NoVSync, c.mode == fpmNoSync);
  }
}

TEST(GameForm, StatesEntriesAndTheTerminalState) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.EnterPanelMode();
  FireTicks(form, 2);
  // Entering the state the form is already in must leave the ticks fired above in place.
  form.EnterPanelMode();
  EXPECT_EQ(form.TicksProduced(), 2u) << "entering the same state resets nothing";
  // A change to another state zeroes the tick count.
  form.EnterNoInputMode();
  EXPECT_EQ(form.TicksProduced(), 0u);

  // A transition whose picture is not 640x480 does not start; the caller
  // keeps its pictures.
  TZoRGBBits* a = MemMan->CreateVCL<TZoRGBBits>();
  TZoRGBBits* b = MemMan->CreateVCL<TZoRGBBits>();
  a->Resize(640, 480);
  a->Create();
  b->Resize(640, 479);
  b->Create();
  // One picture is 640x479, so the start is refused. The state stays idle and the effects hold no
  // picture.
  EXPECT_FALSE(form.StartTransition(0, a, b));
  EXPECT_EQ(form.GetFormState(), fsIdle);
  EXPECT_EQ(form.Effects().PictureA(), nullptr);
  b->Resize(640, 480);
  ASSERT_TRUE(form.StartTransition(0, a, b));
  EXPECT_EQ(form.GetFormState(), fsTransition);
  EXPECT_EQ(form.Effects().PictureA(), a);

  // A refused start frees the previous pictures and leaves the manager
  // pointing at none of them.
  form.Effects().RefuseNextStart();
  TZoRGBBits* c = MemMan->CreateVCL<TZoRGBBits>();
  // The effects were told to refuse this start. The pictures from the transition above are freed,
  // and neither slot still points at one.
  EXPECT_FALSE(form.StartEffect(0, c, c));
  EXPECT_EQ(form.Effects().PictureA(), nullptr);
  EXPECT_EQ(form.Effects().PictureB(), nullptr);
  MemMan->Delete(c);

  form.FormHide();
  EXPECT_EQ(form.GetFormState(), fsClosing);
  // Once closing, the form refuses every earlier state, and the mode entries below change nothing.
  for (uint8_t s = uint8_t(fsNone); s < uint8_t(fsClosing); ++s) EXPECT_FALSE(form.SetFormState(TFormState(s)));
  form.EnterPanelMode();
  TZoRGBBits* d = MemMan->CreateVCL<TZoRGBBits>();
  d->Create();
  // Refused, so the caller still owns `d` and deletes it itself.
  EXPECT_FALSE(form.StartTransition(0, d, d));
  EXPECT_EQ(form.GetFormState(), fsClosing);
  MemMan->Delete(d);
}

TEST(GameForm, TransitionEndsInTheUpdateWithOneNotify) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  TZoRGBBits* a = MemMan->CreateVCL<TZoRGBBits>();
  TZoRGBBits* b = MemMan->CreateVCL<TZoRGBBits>();
  a->Create();
  b->Create();
  ASSERT_TRUE(form.StartTransition(0, a, b));
  form.UpdateFrame(1);
  EXPECT_EQ(form.GetFormState(), fsIdle);
  EXPECT_TRUE(form.IsEffectDone());
  EXPECT_EQ(form.Effects().PictureA(), nullptr);
}

TEST(GameForm, ThreadedTicksStayBoundedUnderConcurrentResets) {
  GameRig rig;
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  form.SetFpsMode(fpmFull);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> produced{0};
  // Counts only the calls that really produced a tick, so `produced` is an upper bound on what any
  // frame could have seen.
  std::thread timer([&] {
    for (int i = 0; i < 200000; ++i) {
      const uint32_t before = form.TicksProduced();
      form.GameTimerTimer(nullptr);
      if (form.TicksProduced() != before) produced.fetch_add(1);
    }
    stop = true;
  });
  std::thread resetter([&] {
    while (!stop) form.ResetFrameCounters();
  });
  // The frame loop reads the tick count while the timer thread adds to it and the resetter zeroes
  // it. The hook must never see a negative count or more ticks than were ever produced.
  int worst = 0;
  bool negative = false;
  form.SetUpdateHook([&](int t) {
    if (t < 0) negative = true;
    if (t > worst) worst = t;
  });
  while (!stop) form.FrameStep();
  timer.join();
  resetter.join();
  EXPECT_FALSE(negative);
  EXPECT_LE(int64_t(worst), produced.load());
  form.SetUpdateHook(nullptr);
}

}  // namespace
