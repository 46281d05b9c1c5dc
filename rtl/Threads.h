// The class library's thread: a TObject whose Execute runs on a thread of
// its own. The library's notification threads and the game's threads
// derive from it.
#pragma once

#include <atomic>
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
  void Resume() { Start(); }

  // Asks Execute to end (it polls Terminated) and calls TerminatedSet.
  void Terminate();
  // Blocks until Execute has returned; at once for a thread never started
  // (or when called from the thread itself). Returns ReturnValue.
  int WaitFor();

  bool Terminated() const { return FTerminated.load(); }
  bool Suspended() const { return !FStarted.load(); }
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

  std::mutex FJoinLock;  // FThread
  std::thread FThread;
  mutable std::mutex FFatalLock;
  std::exception_ptr FFatal;
  std::atomic<std::thread::id> FRunningId{};
  std::atomic<bool> FStarted{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<TThreadPriority> FPriority{tpNormal};
};
