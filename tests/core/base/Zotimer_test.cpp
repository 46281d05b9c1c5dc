/*
 * Tests TZoTimer on a fake device whose clock only the test advances and which logs each period
 * and event call. The tests cover how the resolution is picked from the interval and the device
 * range, which begin/start/kill/end calls each setter causes, and refusals that raise
 * EOutOfResources. They also check that setter changes restart the phase, and that deadlines
 * passed while the handler is busy or the thread wakes late are counted but dropped or capped.
 * Further tests cover stopping while a handler runs or from inside it, and exceptions from the
 * handler. Recorder, Gate and Signal pass state between the timer's thread and the test thread,
 * and the last test runs on the real clock.
 */
#include "core/base/Zotimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ManualTimer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using Clock = TZoTimerDevice::Clock;

// A device whose clock only the test moves, which logs its period and
// event calls and can refuse them.
using FakeDevice = zotest::ManualTimer;

// A handler that counts its calls and checks its Sender.
struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<bool> wrongSender{false};
  // Gets the call number after the count is raised, so call 1 is the first delivery.
  std::function<void(int call)> body;  // runs on each call, numbered from 1

  // The closure keeps this Recorder and timer by pointer, so both must outlive every call.
  TNotifyEvent Handler(const TZoTimer* timer) {
    return [this, timer](TObject* sender) {
      if (sender != timer) wrongSender = true;
      const int call = ++calls;
      if (body) body(call);
    };
  }
};

// Holds a handler until the test opens it.
class Gate {
 public:
  // Marks the gate as entered and wakes WaitEntered before blocking; the gate is used once and
  // never closes again.
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, open_ = false;
};

// A flag the handler raises and the test waits for.
class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // Gives up after 20 seconds and returns false, so a handler that never runs fails the test
  // instead of hanging it.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return raised_; });
  }
 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

struct ResolutionCase {
  TZoTimerCaps caps;
  // Device period range; initial is the resolution for the default interval of 1000.
  uint32_t initial;                // resolution after construction
  std::vector<uint32_t> byInterval;  // for kIntervals, in order
};

const uint32_t kIntervals[] = {0, 1, 5, 10, 99, 100, 101, 250, 1000};

}  // namespace

// Resolution is the interval capped at 100 and at PeriodMax, then raised to PeriodMin: with range
// 15..1000000, interval 5 gives 15 and 250 gives 100; with range 1..50, 99 gives 50; with minimum
// 150 the result is always 150.
TEST(TZoTimer, ResolutionFollowsIntervalWithinTheDeviceRange) {
  const ResolutionCase cases[] = {
      {{1, 1000000}, 100, {1, 1, 5, 10, 99, 100, 100, 100, 100}},
      {{15, 1000000}, 100, {15, 15, 15, 15, 99, 100, 100, 100, 100}},
      {{1, 50}, 50, {1, 1, 5, 10, 50, 50, 50, 50, 50}},
      {{150, 1000000}, 150, {150, 150, 150, 150, 150, 150, 150, 150, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.caps.PeriodMin << ".." << c.caps.PeriodMax);
    auto device = std::make_shared<FakeDevice>(c.caps);
    TZoTimer timer(nullptr, device);
    EXPECT_EQ(timer.Interval(), 1000u);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Resolution(), c.initial);
    EXPECT_EQ(timer.PeriodMin(), c.caps.PeriodMin);
    EXPECT_EQ(timer.PeriodMax(), c.caps.PeriodMax);
    for (size_t i = 0; i < std::size(kIntervals); ++i) {
      timer.SetInterval(7);  // so that 1000 is a change too
      timer.SetInterval(kIntervals[i]);
      EXPECT_EQ(timer.Resolution(), c.byInterval[i]) << "interval " << kIntervals[i];
    }
    EXPECT_TRUE(device->TakeLog().empty());  // nothing runs while disabled
  }
}

// Log entries are "begin N" and "end N" for the device period and "start interval/resolution" and
// "kill" for the event. A new resolution ends the old period and begins a new one, while the same
// resolution or a new handler only restarts the event. Interval 0 or disabling stops both, and
// PeriodInForce falls to 0.
TEST(TZoTimer, ThreadedKeepsThePeriodInStep) {
  auto device = std::make_shared<FakeDevice>();
  TZoTimer timer(nullptr, device);
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> log;
    uint32_t periodInForce;
  };
  const Step steps[] = {
      {"interval while disabled", [&] { timer.SetInterval(10); }, {}, 0},
      {"enable", [&] { timer.SetEnabled(true); }, {"begin 10", "start 10/10"}, 10},
      {"enable again", [&] { timer.SetEnabled(true); }, {}, 10},
      {"same interval", [&] { timer.SetInterval(10); }, {}, 10},
      {"shorter", [&] { timer.SetInterval(5); }, {"kill", "end 10", "begin 5", "start 5/5"}, 5},
      {"long", [&] { timer.SetInterval(250); }, {"kill", "end 5", "begin 100", "start 250/100"}, 100},
      {"longer, same resolution", [&] { timer.SetInterval(500); }, {"kill", "start 500/100"}, 100},
      {"handler", [&] { timer.SetOnTimer([](TObject*) {}); }, {"kill", "start 500/100"}, 100},
      {"interval 0 runs nothing", [&] { timer.SetInterval(0); }, {"kill", "end 100"}, 0},
      {"back to 10", [&] { timer.SetInterval(10); }, {"begin 10", "start 10/10"}, 10},
      {"disable", [&] { timer.SetEnabled(false); }, {"kill", "end 10"}, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    EXPECT_EQ(device->TakeLog(), s.log);
    EXPECT_EQ(timer.PeriodInForce(), s.periodInForce);
    // An event is running exactly when the timer is enabled with a nonzero interval.
    EXPECT_EQ(timer.TimerID() != 0, timer.Enabled() && timer.Interval() != 0);
  }
}

TEST(TZoTimer, ThreadedRefusalsRaiseOutOfResources) {
  // Expected exception texts, given as bytes and compared byte for byte.
  const std::string noResolution =
      zotest::ByteString("cf d9 c1 d2 c3 de a8 b1 c0 b2 cf b0 82 cc 8d c5 8f ac 95 aa 89 f0 94 5c 82 f0 90 dd 92 e8 "
                         "82 c5 82 ab 82 dc 82 b9 82 f1");
  const std::string noEvent =
      zotest::ByteString("cf d9 c1 d2 c3 de a8 b1 c0 b2 cf b0 82 f0 8e e6 93 be 82 c5 82 ab 82 dc 82 b9 82 f1");
  struct RefusalCase {
    const char* name;
    std::set<uint32_t> refusedPeriods;
    bool refuseStart;
    std::string error;  // empty: no error
    uint32_t periodInForce;
  };
  // When the device refuses period 10, the timer falls back to 100 and starts normally; if 100 is
  // refused too, no period stays in force. A refused event keeps its period of 10 in force but
  // raises.
  const RefusalCase cases[] = {
      {"resolution refused, 100 granted", {10}, false, "", 100},
      {"both refused", {10, 100}, false, noResolution, 0},
      {"no event", {}, true, noEvent, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = std::make_shared<FakeDevice>();
    device->Refuse(c.refusedPeriods, c.refuseStart);
    TZoTimer timer(nullptr, device);
    timer.SetInterval(10);
    std::string error;
    try {
      timer.SetEnabled(true);
    } catch (const EOutOfResources& e) {
      error = e.Message;
    }
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(timer.Enabled());  // the setter keeps what it stored
    EXPECT_EQ(timer.PeriodInForce(), c.periodInForce);
    EXPECT_EQ(timer.TimerID() != 0, c.error.empty());
  }
}

// Steps run in sequence on one clock. Deadlines at 10; at 17 the same handler is set again and the
// phase restarts, so 20 passes with nothing and 27 delivers call 2. Setting the same interval does
// not restart, so 37 delivers call 3. A new interval of 20 at 37 skips 47 and delivers call 4 at
// 57.
TEST(TZoTimer, ThreadedChangesRestartThePhase) {
  auto device = std::make_shared<FakeDevice>();
  TZoTimer timer(nullptr, device);
  Recorder rec;
  const TNotifyEvent handler = rec.Handler(&timer);
  timer.SetOnTimer(handler);
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(device->WaitIdle());

  struct Step {
    const char* name;
    std::function<void()> change;  // may be empty
    Clock::duration advance;
    int calls;
  };
  const Step steps[] = {
      {"first deadline", nullptr, 10ms, 1},
      {"part of a period", nullptr, 7ms, 1},
      {"the same handler restarts", [&] { timer.SetOnTimer(handler); }, 3ms, 1},
      {"a period after the restart", nullptr, 7ms, 2},
      {"the same interval does not", [&] { timer.SetInterval(10); }, 10ms, 3},
      {"a new interval restarts", [&] { timer.SetInterval(20); }, 10ms, 3},
      {"its first deadline", nullptr, 10ms, 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.change) s.change();
    device->Advance(s.advance);
    ASSERT_TRUE(device->WaitIdle());
    EXPECT_EQ(rec.calls, s.calls);
  }
  EXPECT_FALSE(rec.wrongSender);
}

// The first call is held at the gate while 30 ms pass: Count rises to 4, but the three deadlines
// met while busy are never delivered. The next deadline runs normally.
TEST(TZoTimer, ThreadedBusyHandlerCountsAndDropsDeadlines) {
  auto device = std::make_shared<FakeDevice>();
  TZoTimer timer(nullptr, device);
  Recorder rec;
  Gate gate;
  rec.body = [&](int call) {
    if (call == 1) gate.Pass();
  };
  timer.SetOnTimer(rec.Handler(&timer));
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(device->WaitIdle());

  device->Advance(10ms);
  gate.WaitEntered();
  device->Advance(30ms);  // three deadlines while the handler is held
  gate.Open();
  ASSERT_TRUE(device->WaitIdle());
  EXPECT_EQ(timer.Count(), 4);
  EXPECT_EQ(rec.calls, 1);

  device->Advance(10ms);
  ASSERT_TRUE(device->WaitIdle());
  EXPECT_EQ(timer.Count(), 5);
  EXPECT_EQ(rec.calls, 2);
}

// A late wake delivers every missed deadline up to kCatchUpPeriods, while Count records them all.
TEST(TZoTimer, ThreadedLateWakeCatchesUpToTheCap) {
  auto device = std::make_shared<FakeDevice>();
  TZoTimer timer(nullptr, device);
  Recorder rec;
  timer.SetOnTimer(rec.Handler(&timer));
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(device->WaitIdle());

  device->Advance(100ms);  // ten deadlines: all delivered
  ASSERT_TRUE(device->WaitIdle());
  EXPECT_EQ(timer.Count(), 10);
  EXPECT_EQ(rec.calls, 10);

  device->Advance(500ms);  // fifty: the newest twenty delivered
  ASSERT_TRUE(device->WaitIdle());
  EXPECT_EQ(timer.Count(), 60);
  EXPECT_EQ(rec.calls, 10 + TZoTimer::kCatchUpPeriods);
}

// Whatever mix of late wakes and slow handlers (a handler that moves the
// clock is a slow one), Count ends equal to the deadlines passed.
TEST(TZoTimer, ThreadedCountEqualsTheDeadlinesPassed) {
  std::mt19937 rng = zotest::SeededRandom(31);
  auto device = std::make_shared<FakeDevice>();
  TZoTimer timer(nullptr, device);
  Recorder rec;
  // Milliseconds the next handler call takes; exchange resets it, so only one call per round is
  // slow.
  std::atomic<uint32_t> slow{0};  // ms the next call takes
  rec.body = [&](int) { device->Advance(std::chrono::milliseconds(slow.exchange(0))); };
  timer.SetOnTimer(rec.Handler(&timer));
  timer.SetInterval(7);
  timer.SetEnabled(true);
  ASSERT_TRUE(device->WaitIdle());

  for (int round = 0; round < 300; ++round) {
    // One round in four makes a call take 0 to 49 ms.
    slow = rng() % 4 == 0 ? rng() % 50 : 0;
    device->Advance(std::chrono::milliseconds(rng() % 200));
    ASSERT_TRUE(device->WaitIdle());
    slow = 0;
    // Milliseconds since the fake clock's start: at 100 ms, Count must be 100 / 7 = 14.
    const int64_t now = (device->Now() - Clock::time_point{}) / 1ms;
    ASSERT_EQ(timer.Count(), now / 7) << "round " << round;
  }
  EXPECT_GT(rec.calls, 0);
}

// Disabling or destroying must block until a held handler returns; the opener thread frees it
// after 20 ms, so returned must already be true when the stop comes back.
TEST(TZoTimer, ThreadedStopWaitsForTheRunningHandler) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroy" : "disable");
    auto device = std::make_shared<FakeDevice>();
    auto timer = std::make_unique<TZoTimer>(nullptr, device);
    Recorder rec;
    Gate gate;
    std::atomic<bool> returned{false};
    rec.body = [&](int) {
      gate.Pass();
      returned = true;
    };
    timer->SetOnTimer(rec.Handler(timer.get()));
    timer->SetInterval(10);
    timer->SetEnabled(true);
    ASSERT_TRUE(device->WaitIdle());
    device->Advance(10ms);
    gate.WaitEntered();

    // The handler is held; the stop must not return before it does.
    std::thread opener([&] {
      std::this_thread::sleep_for(20ms);
      gate.Open();
    });
    if (destroy) {
      timer.reset();
    } else {
      timer->SetEnabled(false);
    }
    EXPECT_TRUE(returned);
    opener.join();
    // With the timer stopped, later deadlines deliver nothing.
    device->Advance(100ms);
    EXPECT_EQ(rec.calls, 1);
  }
}

TEST(TZoTimer, ThreadedChangesFromInsideTheHandler) {
  struct InsideCase {
    const char* name;
    std::function<void(std::unique_ptr<TZoTimer>& timer)> change;
    std::vector<int> callsAfterEachPeriod;  // one entry per 10 ms step
  };
  // The first call makes the change at 10 ms. A new interval of 20 moves the next calls to 30 and
  // 50 ms, giving 1,1,2,2,3. Setting the same handler restarts the phase, so calls follow at 20
  // and 30 ms.
  const InsideCase cases[] = {
      {"disable", [](auto& t) { t->SetEnabled(false); }, {1, 1, 1, 1}},
      {"new interval", [](auto& t) { t->SetInterval(20); }, {1, 1, 2, 2, 3}},
      {"new handler", [](auto& t) { t->SetOnTimer(t->OnTimer()); }, {1, 2, 3}},
      {"destroy", [](auto& t) { DestroyObject(t.release()); }, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = std::make_shared<FakeDevice>();
    auto timer = std::make_unique<TZoTimer>(nullptr, device);
    Recorder rec;
    Signal changed;
    std::thread::id handlerThread;
    int clockReadsInHandler = 0;
    rec.body = [&](int call) {
      if (call == 1) {
        c.change(timer);
        // Records the handler thread and its clock reads so far, so the test can tell when that
        // thread reads the clock again after leaving the handler.
        handlerThread = std::this_thread::get_id();
        clockReadsInHandler = device->NowCallsOf(handlerThread);
        changed.Raise();
      }
    };
    timer->SetOnTimer(rec.Handler(timer.get()));
    timer->SetInterval(10);
    timer->SetEnabled(true);
    ASSERT_TRUE(device->WaitIdle());
    for (size_t i = 0; i < c.callsAfterEachPeriod.size(); ++i) {
      device->Advance(10ms);
      if (i == 0) {
        ASSERT_TRUE(changed.Wait());
        // The first call must have left the handler: a deadline that
        // passes while it runs is dropped by design.
        ASSERT_TRUE(device->WaitNowCallsOf(handlerThread, clockReadsInHandler));
      }
      // After a stop from inside no thread waits any more.
      const bool running = timer && timer->Enabled();
      ASSERT_TRUE(device->WaitIdle(running ? 1 : 0));
      EXPECT_EQ(rec.calls, c.callsAfterEachPeriod[i]) << "period " << i + 1;
    }
  }
}

// Handler exceptions do not stop the timer: a std::runtime_error reaches the notifier as "Timer
// Call Error", an EGameStop with its own message, and calls 3 and 4 still run.
TEST(TZoTimer, ThreadedHandlerExceptionsGoToTheApplication) {
  zotest::CaptureNotifier notifier;
  auto device = std::make_shared<FakeDevice>();
  TZoTimer timer(nullptr, device);
  Recorder rec;
  rec.body = [](int call) {
    if (call == 1) throw std::runtime_error("inner");
    if (call == 2) throw EGameStop("end of game");
  };
  timer.SetOnTimer(rec.Handler(&timer));
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(device->WaitIdle());
  for (int i = 0; i < 4; ++i) {
    device->Advance(10ms);
    ASSERT_TRUE(device->WaitIdle());
  }
  EXPECT_EQ(rec.calls, 4);
  EXPECT_EQ(timer.Count(), 4);
  EXPECT_EQ(notifier.Texts(), (std::vector<AnsiString>{"Timer Call Error", "end of game"}));
}

// Timer runs the handler on the calling thread. A nested Timer while busy counts but does not
// deliver. An exception comes back to the caller as an Exception with "Timer Call Error" and
// clears busy. Count: 1 and 2, then 3 and 4 with the throw, then 5 and 6; three calls.
TEST(TZoTimer, TimerCountsAndNeverReentersTheHandler) {
  TZoTimer timer(nullptr, std::make_shared<FakeDevice>());
  Recorder rec;
  bool throwNext = false;
  rec.body = [&](int) {
    timer.Timer();  // a tick while busy: counted, not delivered
    if (throwNext) throw std::runtime_error("inner");
  };
  timer.SetOnTimer(rec.Handler(&timer));
  timer.Timer();
  EXPECT_EQ(timer.Count(), 2);
  EXPECT_EQ(rec.calls, 1);

  throwNext = true;
  try {
    timer.Timer();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Timer Call Error");
  }
  throwNext = false;
  timer.Timer();  // the exception cleared busy
  EXPECT_EQ(rec.calls, 3);
  EXPECT_EQ(timer.Count(), 6);
  EXPECT_FALSE(rec.wrongSender);
}

TEST(TZoTimer, CountStepsStopAtTheirLimits) {
  struct CountCase {
    int32_t before;
    void (TZoTimer::*step)();
    int32_t after;
  };
  // CountInc stops at INT32_MAX and CountDec stops at 0 but leaves a negative count alone;
  // CountInc still raises a negative count.
  const CountCase cases[] = {
      {5, &TZoTimer::CountInc, 6},  {0x7FFFFFFF, &TZoTimer::CountInc, 0x7FFFFFFF},
      {5, &TZoTimer::CountDec, 4},  {0, &TZoTimer::CountDec, 0},
      {-3, &TZoTimer::CountDec, -3}, {-3, &TZoTimer::CountInc, -2},
      {77, &TZoTimer::CountClear, 0},
  };
  TZoTimer timer(nullptr, std::make_shared<FakeDevice>());
  for (const auto& c : cases) {
    timer.SetCount(c.before);
    (timer.*c.step)();
    EXPECT_EQ(timer.Count(), c.after) << c.before;
  }
  timer.SetCount(0x7FFFFFFF);
  timer.Timer();  // a tick wraps, as it always did
  EXPECT_EQ(timer.Count(), INT32_MIN);
}

// The one test on the real clock: Count follows the wall clock whatever
// the load, because dropped ticks count too.
TEST(TZoTimer, ThreadedRealClockKeepsTime) {
  // Without a device the timer uses the real one, with range 1 to 1000000.
  TZoTimer timer(nullptr);
  EXPECT_EQ(timer.PeriodMin(), 1u);
  EXPECT_EQ(timer.PeriodMax(), 1000000u);
  std::atomic<bool> otherThread{false};
  const auto mainThread = std::this_thread::get_id();
  timer.SetOnTimer([&](TObject*) {
    if (std::this_thread::get_id() != mainThread) otherThread = true;
  });
  timer.SetInterval(5);
  const auto start = std::chrono::steady_clock::now();
  timer.SetEnabled(true);
  std::this_thread::sleep_for(500ms);
  const int32_t count = timer.Count();
  // Expected ticks: elapsed microseconds divided by the 5000 µs interval, within 30 percent.
  const double expected = double((std::chrono::steady_clock::now() - start) / 1us) / 5000.0;
  timer.SetEnabled(false);
  EXPECT_TRUE(otherThread);
  EXPECT_NEAR(count, expected, expected * 0.3);
}
