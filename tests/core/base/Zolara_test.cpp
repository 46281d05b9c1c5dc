/*
 * Tests three small tools from the same header. TZoCriticalSection is checked across real threads:
 * it is reentrant per owner, Check takes it only when it is free, Acquire blocks and is counted by
 * WaiterCount, a Release from a non-owner or at level 0 changes nothing, a queued waiter is not
 * overtaken, and destroying a held lock dies in debug builds. TRandom is checked against fixed
 * sequences from its default start state, including how many raw values each call uses. TCounter
 * is checked for how it clamps its settings and for steps that wrap at most once.
 */
#include "core/base/Zolara.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <set>
#include <thread>  // also the clocks and durations; <chrono> itself does not build with a CP932 execution charset
#include <vector>

namespace {

// Whether another thread gets the lock through Check; it gives it back.
bool CheckElsewhere(TZoCriticalSection& lock) {
  bool got = false;
  // A fresh thread is used so that the attempt comes from a thread other than the caller.
  // Releasing at once leaves the lock exactly as it was.
  std::thread([&] {
    // The join orders this write before the caller reads got.
    got = lock.Check();
    if (got) lock.Release();
  }).join();
  return got;
}

// Polls until pred holds. A broken lock would leave a thread blocked for
// good, so after a generous bound the test program stops with a message
// instead of hanging.
void WaitUntil(const std::function<bool()>& pred, const char* what) {
  // steady_clock keeps the deadline independent of wall-clock changes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "gave up waiting: %s\n", what);
      // The program aborts rather than failing the test, because a thread stuck in Acquire would
      // make the later join hang.
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TEST(TZoCriticalSection, ReentrantThreeDeepThreaded) {
  TZoCriticalSection lock;
  EXPECT_TRUE(CheckElsewhere(lock));
  // The same thread takes the lock three times, and each Check adds one level.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(lock.Check());
  for (int level = 3; level > 0; --level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    // At every level from 3 down to 1 the lock is still refused to other threads; it is only free
    // after the third Release.
    EXPECT_FALSE(CheckElsewhere(lock));
    lock.Release();
  }
  EXPECT_TRUE(CheckElsewhere(lock));
}

TEST(TZoCriticalSection, AcquireWaitsForTheLastReleaseThreaded) {
  TZoCriticalSection lock;
  lock.Acquire();
  lock.Acquire();

  std::atomic<bool> acquired{false};
  std::latch mayRelease(1);
  std::thread b([&] {
    lock.Acquire();
    acquired = true;
    mayRelease.wait();
    lock.Release();
  });

  // Main waits until B is actually blocked in Acquire, which shows as one waiter.
  WaitUntil([&] { return lock.WaiterCount() == 1; }, "B queued");
  // This Release drops from two levels to one, so B stays queued and WaiterCount is unchanged.
  lock.Release();
  EXPECT_FALSE(acquired);
  EXPECT_EQ(lock.WaiterCount(), 1);
  lock.Release();
  // The last Release hands the lock to B, and B leaves the waiter count.
  WaitUntil([&] { return acquired.load(); }, "B acquired");
  EXPECT_EQ(lock.WaiterCount(), 0);
  // Main no longer owns the lock and B holds it, so Check fails.
  EXPECT_FALSE(lock.Check());

  // B gives back one level; had it taken more than one, the lock would
  // still be held.
  mayRelease.count_down();
  b.join();
  // After B's single Release and exit the lock is free again.
  EXPECT_TRUE(lock.Check());
  lock.Release();
}

TEST(TZoCriticalSection, ReleaseByOthersOrWhenFreeIsIgnoredThreaded) {
  TZoCriticalSection lock;
  lock.Acquire();
  // Neither Release comes from the owner, so both are ignored and main still holds the lock.
  std::thread([&] {
    lock.Release();
    lock.Release();
  }).join();
  EXPECT_FALSE(CheckElsewhere(lock));

  lock.Release();
  lock.Release();  // at level 0
  EXPECT_TRUE(CheckElsewhere(lock));

  // The extra Release left no debt behind: one Acquire holds the lock.
  lock.Acquire();
  EXPECT_FALSE(CheckElsewhere(lock));
  lock.Release();
}

TEST(TZoCriticalSection, QueuedWaiterIsNotOvertakenThreaded) {
  TZoCriticalSection lock;
  lock.Acquire();

  std::latch mayRelease(1);
  std::thread b([&] {
    lock.Acquire();
    mayRelease.wait();
    lock.Release();
  });
  WaitUntil([&] { return lock.WaiterCount() == 1; }, "B queued");
  EXPECT_FALSE(CheckElsewhere(lock));

  // Right after the last Release, B is either still queued or holds the
  // lock; either way a Check must not get it.
  lock.Release();
  // Main tries to take the lock back straight after giving it up, while B is either queued or
  // already holding it.
  const bool overtook = lock.Check();
  EXPECT_FALSE(overtook);
  if (overtook) lock.Release();

  mayRelease.count_down();
  b.join();
  EXPECT_EQ(lock.WaiterCount(), 0);
  EXPECT_TRUE(CheckElsewhere(lock));
}

TEST(TZoCriticalSection, ManyThreadsTakeTurnsThreaded) {
  TZoCriticalSection lock;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  // shared is a plain int, so any lapse in mutual exclusion would show up as lost increments below
  // the total.
  int shared = 0;  // guarded by the lock only
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The latch releases all threads together, so they contend from the first round.
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        // Even threads block in Acquire and odd threads spin on Check, so both ways in run against
        // each other.
        if (t % 2 == 0) {
          lock.Acquire();
        } else {
          while (!lock.Check()) std::this_thread::yield();
        }
        lock.Acquire();  // one level deeper
        ++shared;
        lock.Release();
        lock.Release();
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(shared, kThreads * kRounds);
  EXPECT_EQ(lock.WaiterCount(), 0);
}

TEST(TZoCriticalSection, DestroyingAHeldLockAsserts) {
  // In debug builds, destroying a lock that is still held must die with a message containing
  // "held". Other builds only run the block.
  EXPECT_DEBUG_DEATH(
      {
        TZoCriticalSection lock;
        lock.Acquire();
      },
      "held");
}

TEST(TRandom, StartsFromFibonacciNumbers) {
  // The default constructor always starts from the same state; eight words are checked here, at
  // indexes 0 to 3 and 28 to 31.
  const TRandom r;
  const std::pair<int, uint16_t> words[] = {{0, 51170}, {1, 15621}, {2, 35549}, {3, 45608},
                                            {28, 5},    {29, 3},     {30, 2},     {31, 1}};
  for (const auto& [index, value] : words) EXPECT_EQ(r.State(index), value) << "word " << index;
}

// Each case starts from a fresh generator, so the same numbers come out on every run.
TEST(TRandom, GoldenSequences) {
  struct Case {
    const char* name;
    std::function<int(TRandom&)> draw;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"Rnd", [](TRandom& r) { return int(r.Rnd()); },
       {41491, 65347, 55669, 55480, 45613, 35557, 15634, 41512, 65381, 55724}},
      {"Random(5)", [](TRandom& r) { return r.Random(5); }, {3, 3, 0, 2, 0, 4, 1, 3, 2, 0}},
      {"Random(100)", [](TRandom& r) { return r.Random(100); }, {19, 67, 56, 45, 18, 40, 44, 17, 61, 78}},
      {"NormalDistribution(3)", [](TRandom& r) { return r.NormalDistribution(3); }, {-1, 0, -1, 2, -1, 1, 1, 0, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRandom r;
    std::vector<int> got;
    for (size_t i = 0; i < c.want.size(); ++i) got.push_back(c.draw(r));
    EXPECT_EQ(got, c.want);
  }

  TRandom r;
  std::vector<int> far;
  for (int i = 1; i <= 1000; ++i) {
    const int v = r.Rnd();
    if (i == 100 || i == 1000) far.push_back(v);
  }
  // The 100th and 1000th raw values are pinned as well, catching drift that shows up only after
  // many steps.
  EXPECT_EQ(far, (std::vector<int>{185, 26164}));
}

TEST(TRandom, RangeEdges) {
  struct Case {
    const char* name;
    std::function<int(TRandom&)> draw;
    int result;
    int nextRnd;  // what Rnd gives afterwards: shows how many values were used
  };
  // The first two raw values are 41491 and 65347, so the next Rnd shows consumption: Random(1) and
  // Random(70000) use one value, the latter returning it whole. Random(0), Random(-5),
  // NormalDistribution(0) and NormalDistribution(65537) use none, and they return -1 or 0.
  const Case cases[] = {
      {"Random(1) uses one value", [](TRandom& r) { return r.Random(1); }, 0, 65347},
      {"Random(0)", [](TRandom& r) { return r.Random(0); }, -1, 41491},
      {"Random(-5)", [](TRandom& r) { return r.Random(-5); }, -1, 41491},
      {"Random above 65536 takes the value whole", [](TRandom& r) { return r.Random(70000); }, 41491, 65347},
      {"NormalDistribution(0)", [](TRandom& r) { return r.NormalDistribution(0); }, 0, 41491},
      {"NormalDistribution(65537)", [](TRandom& r) { return r.NormalDistribution(65537); }, 0, 41491},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRandom r;
    EXPECT_EQ(c.draw(r), c.result);
    EXPECT_EQ(r.Rnd(), c.nextRnd);
  }
}

TEST(TRandom, MaskAndDiscards) {
  // Random(4) masks with 3 and never discards; Random(5) masks with 7 and
  // skips 5, 6 and 7.
  TRandom mine;
  TRandom plain;
  // Random(4) must equal the next raw value ANDed with 3, with exactly one value per draw.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(mine.Random(4), plain.Rnd() & 3);
  for (int i = 0; i < 1000; ++i) {
    int v;
    // The rejection loop replays Random(5): it keeps drawing until the masked value is below 5.
    do v = plain.Rnd() & 7;
    while (v >= 5);
    ASSERT_EQ(mine.Random(5), v);
  }

  TRandom wide;
  for (int i = 0; i < 1000; ++i) {
    // Even with INT_MAX as the bound, results stay below 65536, the range of a raw value.
    const int v = wide.Random(INT_MAX);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 65536);
  }

  TRandom bell;
  std::set<int> seen;
  // In 2000 draws NormalDistribution(3) hits every value from -3 to 3 and nothing outside.
  for (int i = 0; i < 2000; ++i) seen.insert(bell.NormalDistribution(3));
  EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 1, 2, 3}));
  for (int i = 0; i < 1000; ++i) {
    // 65536 is still an accepted range, unlike 65537, which returns 0.
    const int v = bell.NormalDistribution(65536);
    ASSERT_GE(v, -65536);
    ASSERT_LE(v, 65536);
  }
}

TEST(TRandom, CopyContinuesTheSequence) {
  TRandom original;
  for (int i = 0; i < 37; ++i) original.Rnd();
  TRandom constructed(original);
  TRandom assigned;
  // The extra draw shows that assignment overwrites the state that was already there.
  assigned.Rnd();
  assigned = original;
  for (int i = 0; i < 40; ++i) {
    const uint16_t want = original.Rnd();
    ASSERT_EQ(constructed.Rnd(), want);
    ASSERT_EQ(assigned.Rnd(), want);
  }
}

namespace {

struct CounterState {
  int max, add, count;
  // The defaulted == lets EXPECT_EQ compare states, and PrintTo lets gtest show them on failure.
  bool operator==(const CounterState&) const = default;
};

CounterState StateOf(const TCounter& c) { return {c.GetMaxVal(), c.GetAddVal(), c.GetCount()}; }

void PrintTo(const CounterState& s, std::ostream* os) {
  *os << "{max " << s.max << ", add " << s.add << ", count " << s.count << "}";
}

}  // namespace

TEST(TCounter, ConstructorsAndSettersClamp) {
  struct Case {
    const char* name;
    std::function<TCounter()> make;
    CounterState want;
  };
  // The counter is taken by value, so every case starts from an unchanged copy of ten.
  const auto with = [](TCounter c, const std::function<void(TCounter&)>& f) {
    f(c);
    return c;
  };
  const TCounter ten(10, 4);
  // Max is raised to at least 1, and add is clamped into 0..max, becoming 1 when max was too
  // small. Count is held at max - 1 at most, with no lower bound: with max 10, SetCount(99) gives
  // 9, and SetMaxVal(3) on a count of 7 gives 2.
  const Case cases[] = {
      {"default", [] { return TCounter(); }, {9999, 1, 0}},
      {"max", [] { return TCounter(10); }, {10, 1, 0}},
      {"max 0", [] { return TCounter(0); }, {1, 1, 0}},
      {"max negative", [] { return TCounter(-3); }, {1, 1, 0}},
      {"max and add", [] { return TCounter(10, 4); }, {10, 4, 0}},
      {"add negative", [] { return TCounter(10, -2); }, {10, 0, 0}},
      {"add above max", [] { return TCounter(10, 25); }, {10, 10, 0}},
      {"both too small", [] { return TCounter(0, 5); }, {1, 1, 0}},
      {"SetMaxVal(0)", [&] { return with(ten, [](TCounter& c) { c.SetCount(7); c.SetMaxVal(0); }); }, {1, 1, 0}},
      {"SetMaxVal cuts add and count", [&] { return with(ten, [](TCounter& c) { c.SetCount(7); c.SetMaxVal(3); }); }, {3, 3, 2}},
      {"SetMaxVal keeps what fits", [&] { return with(ten, [](TCounter& c) { c.SetCount(7); c.SetMaxVal(50); }); }, {50, 4, 7}},
      {"SetAddVal negative", [&] { return with(ten, [](TCounter& c) { c.SetAddVal(-1); }); }, {10, 0, 0}},
      {"SetAddVal above max", [&] { return with(ten, [](TCounter& c) { c.SetAddVal(99); }); }, {10, 10, 0}},
      {"SetCount above max", [&] { return with(ten, [](TCounter& c) { c.SetCount(99); }); }, {10, 4, 9}},
      {"SetCount has no lower bound", [&] { return with(ten, [](TCounter& c) { c.SetCount(-5); }); }, {10, 4, -5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StateOf(c.make()), c.want);
  }
}

TEST(TCounter, StepsWrapOnce) {
  struct Case {
    const char* name;
    int max, add, count;
    std::function<bool(TCounter&)> step;
    bool result;
    int wantCount;
  };
  // Reaching max returns true and takes max off once: 0 + 25 gives 15, still above 10. Going below
  // 0 clamps to 0 and returns true, while landing exactly on 0 returns false. In 32 bits, INT_MAX
  // - 1 + 5 wraps to INT_MIN + 3, which is below max and so returns false, and 0 - INT_MIN wraps
  // to INT_MIN, which clamps to 0.
  const Case cases[] = {
      {"add within", 10, 1, 0, [](TCounter& c) { return c.AddVal(3); }, false, 3},
      {"add to max wraps", 10, 1, 3, [](TCounter& c) { return c.AddVal(7); }, true, 0},
      {"add wraps only once", 10, 1, 0, [](TCounter& c) { return c.AddVal(25); }, true, 15},
      {"sub stops at 0", 10, 1, 15, [](TCounter& c) { return c.SubVal(20); }, true, 0},
      {"sub to 0 exactly", 10, 1, 5, [](TCounter& c) { return c.SubVal(5); }, false, 0},
      {"inc by the step", 10, 4, 8, [](TCounter& c) { return c.IncVal(); }, true, 2},
      {"dec by the step", 10, 4, 2, [](TCounter& c) { return c.DecVal(); }, true, 0},
      {"count wraps in 32 bits", INT_MAX, 1, INT_MAX - 1, [](TCounter& c) { return c.AddVal(5); }, false, INT_MIN + 3},
      {"sub wraps in 32 bits", 10, 1, 0, [](TCounter& c) { return c.SubVal(INT_MIN); }, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCounter counter(c.max, c.add);
    counter.SetCount(c.count);
    EXPECT_EQ(c.step(counter), c.result);
    EXPECT_EQ(counter.GetCount(), c.wantCount);
    // IsZero must agree with the resulting count.
    EXPECT_EQ(counter.IsZero(), c.wantCount == 0);
  }
}
