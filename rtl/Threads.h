// The class library's thread: a TObject whose Execute runs on a thread of
// its own. The library's notification threads and the game's threads
// derive from it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "rtl/Object.h"

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread : public TObject {
 public:
  // C++ runs a base constructor before the derived object exists, so the
  // thread never starts here: a thread made with CreateSuspended false is
  // started by its most-derived constructor calling Start() at its end.
  explicit TThread(bool CreateSuspended);
  // A running thread is terminated and waited for. A derived class whose
  // Execute reads its own members must do that in its own destructor,
  // before those members go.
  ~TThread() override;

  // Starts a suspended thread; nothing once it was started.
  void Start();
  // Starts a thread never started; otherwise wakes the thread from
  // Suspend, or, when it is not asleep there, makes its next Suspend
  // return at once. Resumes that arrive before one Suspend collapse into
  // one wake.
  void Resume();
  // Called by the thread itself (from Execute): sleeps until a Resume that
  // came after the last Suspend returned, or until Terminate. Returns at
  // once when such a Resume is already there, when the thread is
  // terminated, and when called from any other thread: one thread cannot
  // safely stop another in the middle of its work.
  void Suspend();

  // Asks Execute to end (it polls Terminated), wakes the thread from
  // Suspend and calls TerminatedSet.
  void Terminate();
  // Blocks until Execute has returned; at once for a thread never started
  // (or when called from the thread itself). Returns ReturnValue.
  int WaitFor();

  bool Terminated() const { return FTerminated.load(); }
  // True for a thread never started and for one asleep in Suspend.
  bool Suspended() const { return !FStarted.load() || FAsleep.load(); }
  bool Finished() const { return FFinished.load(); }

  // Stored only: the platform's priorities need privileges we do not ask for.
  TThreadPriority Priority() const { return FPriority.load(); }
  void SetPriority(TThreadPriority value) { FPriority.store(value); }

  // What escaped Execute, if anything; the thread then ended.
  std::exception_ptr FatalException() const;

 protected:
  virtual void Execute() = 0;
  // Called by Terminate on the terminating thread, so that a thread
  // blocked in a wait of its own can be woken at once.
  virtual void TerminatedSet() {}

  std::atomic<int> ReturnValue{0};

 private:
  void Run();
  // Starts the thread unless it was started; true when this call did.
  bool StartOnce();

  std::mutex FJoinLock;  // FThread
  std::thread FThread;
  mutable std::mutex FFatalLock;
  std::exception_ptr FFatal;
  std::atomic<std::thread::id> FRunningId{};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<TThreadPriority> FPriority{tpNormal};

  // Self-suspension. FResumes counts every Resume of a running thread;
  // FConsumed is the count the last Suspend woke on. A Suspend sleeps only
  // while the two are equal, so a Resume is never lost, whenever it comes.
  std::mutex FSuspendLock;  // FResumes, FConsumed
  std::condition_variable FResumed;
  uint64_t FResumes = 0;
  uint64_t FConsumed = 0;
  std::atomic<bool> FAsleep{false};
};
