#include "rtl/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "rtl/SyncObjs.h"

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
