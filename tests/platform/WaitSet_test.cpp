#include "plat/WaitSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using plat::WaitSet;
using namespace std::chrono_literals;

TEST(WaitSet, TakesTheLowestSignalledEventAndClearsIt) {
  WaitSet set(5);
  set.Set(3);
  set.GetEvent(1).Set();
  set.Set(3);  // already signalled: still one
  set.Set(7);  // no such event
  EXPECT_EQ(set.WaitAny(0ms), 1);
  EXPECT_EQ(set.WaitAny(0ms), 3);
  EXPECT_EQ(set.WaitAny(0ms), WaitSet::kTimeout);

  set.Set(2);
  set.Set(4);
  set.Reset(2);
  set.GetEvent(4).Reset();
  EXPECT_EQ(set.WaitAny(0ms), WaitSet::kTimeout);

  plat::Event none;
  none.Set();  // a null event does nothing
  EXPECT_TRUE(none.IsNull());

  set.Set(0);
  set.Wake();
  EXPECT_EQ(set.WaitAny(100ms), WaitSet::kWoken);
  EXPECT_EQ(set.WaitAny(100ms), WaitSet::kWoken);
  EXPECT_TRUE(WaitSet::Settle(0ms));  // a woken set counts as idle
}

TEST(WaitSet, SettleWaitsForPendingEvents) {
  WaitSet set(2);
  EXPECT_TRUE(WaitSet::Settle(0ms));
  set.Set(1);
  EXPECT_FALSE(WaitSet::Settle(1ms));
  EXPECT_EQ(set.WaitAny(0ms), 1);
  // Taken, but the caller has not come back to wait: still busy.
  EXPECT_FALSE(WaitSet::Settle(1ms));
  EXPECT_EQ(set.WaitAny(0ms), WaitSet::kTimeout);
  EXPECT_TRUE(WaitSet::Settle(0ms));
}

// A waiting thread handles every event signalled before Settle returns, and
// Wake ends its wait at once.
TEST(WaitSet, ThreadedSettleSeesEveryEventHandled) {
  WaitSet set(4);
  std::atomic<int> handled[4] = {};
  std::thread waiter([&] {
    for (;;) {
      const int index = set.WaitAny(10s);
      if (index == WaitSet::kWoken) return;
      if (index >= 0) handled[index].fetch_add(1);
    }
  });
  for (int round = 1; round <= 50; ++round) {
    set.Set(round % 4);
    ASSERT_TRUE(WaitSet::Settle(10s));
    int total = 0;
    for (auto& h : handled) total += h.load();
    ASSERT_EQ(total, round);
  }
  set.Wake();
  waiter.join();
}
