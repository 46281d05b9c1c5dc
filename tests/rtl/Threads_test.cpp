#include "rtl/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "rtl/SyncObjs.h"
#include "tests/support/TestSupport.h"

namespace {

// Waits (up to 30 s) until terminated; records whether TerminatedSet woke it.
class TSleeper : public TThread {
 public:
  TSleeper() : TThread(true) {}
  ~TSleeper() override {
    Terminate();
    WaitFor();
  }

  std::atomic<bool> ran{false};
  std::atomic<bool> wokenByTerminate{false};
  bool throwIt = false;

 protected:
  void Execute() override {
    ran = true;
    if (throwIt) throw std::runtime_error("boom");
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait_for(lock, std::chrono::seconds(30), [this] { return Terminated(); });
    wokenByTerminate = Terminated();
    ReturnValue = 42;
  }
  void TerminatedSet() override {
    std::lock_guard<std::mutex> guard(mutex_);
    woken_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
};

// True once pred holds; false after a generous watchdog, so that a lost
// wake fails the test instead of hanging it.
template <class Pred>
bool EventuallyTrue(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Busy for a few hundred cycles at most, to shift one side of a race.
void Spin(uint32_t rounds) {
  for (uint32_t i = 0; i < rounds; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Runs a script of steps on its own thread: each step waits for `gate`
// when asked, then suspends itself, then counts.
class TSuspender : public TThread {
 public:
  explicit TSuspender(bool gated) : TThread(true), gated_(gated) {}
  ~TSuspender() override {
    Terminate();
    WaitFor();
  }

  TEvent gate;
  std::atomic<int> wakes{0};
  std::atomic<bool> sawTerminated{false};

 protected:
  void Execute() override {
    if (gated_) gate.WaitFor(INFINITE);
    while (!Terminated()) {
      Suspend();
      if (Terminated()) break;
      ++wakes;
    }
    sawTerminated = true;
  }

 private:
  const bool gated_;
};

}  // namespace

TEST(TThread, NeverStartedThreadNeverRuns) {
  TSleeper thread;
  EXPECT_TRUE(thread.Suspended());
  EXPECT_EQ(thread.WaitFor(), 0);
  EXPECT_FALSE(thread.ran);
}

TEST(TThread, ThreadedRunsAfterStartAndWakesOnTerminate) {
  TSleeper thread;
  thread.SetPriority(tpHigher);
  EXPECT_EQ(thread.Priority(), tpHigher);
  thread.Start();
  thread.Resume();  // already running: nothing
  EXPECT_FALSE(thread.Suspended());
  thread.Terminate();
  EXPECT_EQ(thread.WaitFor(), 42);
  EXPECT_TRUE(thread.ran);
  EXPECT_TRUE(thread.wokenByTerminate);
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.FatalException());
}

TEST(TThread, ThreadedKeepsWhatEscapedExecute) {
  TSleeper thread;
  thread.throwIt = true;
  thread.Start();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(TCriticalSection, ThreadedIsReentrantAndExcludesOtherThreads) {
  TCriticalSection lock;
  lock.Acquire();
  EXPECT_TRUE(lock.TryEnter());  // the holder enters again
  bool other = true;
  std::thread([&] { other = lock.TryEnter(); }).join();
  EXPECT_FALSE(other);
  lock.Leave();
  lock.Release();
  std::thread([&] {
    other = lock.TryEnter();
    if (other) lock.Leave();
  }).join();
  EXPECT_TRUE(other);
}

TEST(TThread, ThreadedSuspendSleepsUntilResumeOrTerminate) {
  TSuspender thread(false);
  thread.Suspend();  // not started, and not the thread itself: nothing
  thread.Resume();   // starts it
  ASSERT_TRUE(EventuallyTrue([&] { return thread.Suspended(); }));
  EXPECT_EQ(thread.wakes, 0);

  for (int round = 1; round <= 3; ++round) {
    thread.Resume();
    ASSERT_TRUE(EventuallyTrue([&] { return thread.wakes == round && thread.Suspended(); })) << round;
  }
  thread.Suspend();  // from another thread: returns, changes nothing
  EXPECT_EQ(thread.wakes, 3);

  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.sawTerminated);
  EXPECT_EQ(thread.wakes, 3);
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.Suspended());
}

TEST(TThread, ThreadedResumesBeforeSuspendAreKeptAsOne) {
  TSuspender thread(true);
  thread.Start();
  // The thread runs (held at its gate) and has not suspended yet.
  for (int i = 0; i < 3; ++i) thread.Resume();
  thread.gate.SetEvent();
  // The kept resume makes the first Suspend return at once; the three
  // count as one, so the second sleeps.
  ASSERT_TRUE(EventuallyTrue([&] { return thread.wakes == 1 && thread.Suspended(); }));
  thread.Resume();
  ASSERT_TRUE(EventuallyTrue([&] { return thread.wakes == 2 && thread.Suspended(); }));
}

// Resume races the thread's way into Suspend at random points on both
// sides. Each resume must wake exactly one Suspend: a lost one leaves the
// thread asleep, an extra one counts a wake too many.
TEST(TThread, ThreadedNoResumeIsLostInSuspendRaces) {
  constexpr int kRounds = 10000;
  struct TRacer : TThread {
    TRacer() : TThread(true) {}
    ~TRacer() override {
      Terminate();
      WaitFor();
    }
    std::atomic<int> wakes{0};
    std::atomic<uint32_t> seed{0};
    void Execute() override {
      std::mt19937 rng(seed.load());
      while (!Terminated()) {
        Spin(rng() % 256);
        Suspend();
        if (!Terminated()) ++wakes;
      }
    }
  };
  std::mt19937 rng = zotest::SeededRandom(77);
  TRacer thread;
  thread.seed = rng();
  thread.Start();
  for (int round = 0; round < kRounds; ++round) {
    Spin(rng() % 256);
    thread.Resume();
    ASSERT_TRUE(EventuallyTrue([&] { return thread.wakes >= round + 1; })) << "lost resume in round " << round;
    ASSERT_EQ(thread.wakes, round + 1) << "round " << round;
  }
}
