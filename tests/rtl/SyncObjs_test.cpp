#include "rtl/SyncObjs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

template <class Pred>
bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

TEST(TEvent, SetIsLatchedUntilAWaitTakesIt) {
  // S set, R reset, W a look that must find it set, T one that must not.
  struct EventCase {
    const char* name;
    bool manualReset;
    bool initialState;
    const char* steps;
  };
  const EventCase cases[] = {
      {"starts clear", false, false, "T"},
      {"set with nobody waiting stays set", false, false, "SWT"},
      {"sets do not add up", false, false, "SSWT"},
      {"starts set", false, true, "WT"},
      {"reset clears", false, false, "SRT"},
      {"set again after a wait", false, false, "SWSWT"},
      {"manual stays set for every wait", true, false, "SWWRT"},
      {"manual starts set", true, true, "WWRTSW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEvent event(c.manualReset, c.initialState);
    for (const char* step = c.steps; *step; ++step) {
      switch (*step) {
        case 'S': event.SetEvent(); break;
        case 'R': event.ResetEvent(); break;
        case 'W': EXPECT_EQ(event.WaitFor(0), wrSignaled) << step - c.steps; break;
        case 'T': EXPECT_EQ(event.WaitFor(0), wrTimeout) << step - c.steps; break;
      }
    }
  }
}

TEST(TEvent, WaitTimesOutNoEarlierThanItsLimit) {
  TEvent event;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.WaitFor(30), wrTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(TEvent, ThreadedSetWakesOneWaiterOrAllWhenManual) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    TEvent event(manual);
    std::atomic<int> woken{0};
    std::atomic<int> signaled{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
      waiters.emplace_back([&] {
        if (event.WaitFor(INFINITE) == wrSignaled) ++signaled;
        ++woken;
      });
    }
    event.SetEvent();
    ASSERT_TRUE(Eventually([&] { return woken >= 1; }));
    if (!manual) {
      // One set wakes one waiter; the other sleeps on until the next.
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(woken, 1);
      event.SetEvent();
    }
    ASSERT_TRUE(Eventually([&] { return woken == 2; }));
    for (auto& t : waiters) t.join();
    EXPECT_EQ(signaled, 2);
    EXPECT_EQ(event.WaitFor(0), manual ? wrSignaled : wrTimeout);
  }
}

// Two threads hand a turn back and forth through two auto-reset events,
// each setting the other's before it waits on its own: a set that came
// before the wait must not be lost, or the exchange stops.
TEST(TEvent, ThreadedPingPongLosesNoSet) {
  constexpr int kTurns = 10000;
  TEvent ping, pong;
  std::atomic<int> lost{0};
  std::thread other([&] {
    for (int i = 0; i < kTurns; ++i) {
      if (ping.WaitFor(20000) != wrSignaled) ++lost;
      pong.SetEvent();
    }
  });
  for (int i = 0; i < kTurns; ++i) {
    ping.SetEvent();
    if (pong.WaitFor(20000) != wrSignaled) ++lost;
  }
  other.join();
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(ping.WaitFor(0), wrTimeout);
  EXPECT_EQ(pong.WaitFor(0), wrTimeout);
}
