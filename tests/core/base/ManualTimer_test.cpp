#include "tests/support/ManualTimer.h"

#include <gtest/gtest.h>

#include <memory>

// The test device drives a real TZoTimer: its period follows the device's
// smallest period, and OnTimer runs once per interval the test advances.
TEST(ManualTimer, ThreadedDrivesTZoTimerAsAdvanced) {
  auto device = std::make_shared<zotest::ManualTimer>(TZoTimerCaps{5, 1000000});
  TZoTimer timer(nullptr, device);
  EXPECT_EQ(timer.PeriodMin(), 5u);
  std::atomic<int> calls{0};
  timer.SetOnTimer([&](TObject*) { ++calls; });
  timer.SetInterval(10);
  timer.SetEnabled(true);
  EXPECT_EQ(device->TakeLog(), (std::vector<std::string>{"begin 10", "start 10/10"}));
  ASSERT_TRUE(device->WaitIdle());

  struct Step {
    uint32_t advanceMs;
    int calls;  // in total, once the timer is idle again
  };
  const Step steps[] = {{9, 0}, {1, 1}, {10, 2}, {35, 5}, {4, 5}, {1, 6}};
  for (const auto& s : steps) {
    device->AdvanceMs(s.advanceMs);
    ASSERT_TRUE(device->WaitIdle()) << "at " << device->NowMs() << " ms";
    EXPECT_EQ(calls, s.calls) << "at " << device->NowMs() << " ms";
    EXPECT_EQ(timer.Count(), s.calls);
  }

  // A stop ends the wait at once, with the clock standing still.
  timer.SetEnabled(false);
  EXPECT_TRUE(device->WaitIdle(0));
  EXPECT_EQ(device->TakeLog(), (std::vector<std::string>{"kill", "end 10"}));
}
