/*
 * Runs Execute on a std::thread that StartOnce creates at most once. Run records the thread's id,
 * keeps any escaping exception and marks the end. Suspend and Resume meet under FSuspendLock
 * through counters. The destructor terminates and joins.
 */
#include "rtl/Threads.h"

TThread::TThread(bool /*CreateSuspended*/) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() { StartOnce(); }

bool TThread::StartOnce() {
  std::lock_guard<std::mutex> guard(FJoinLock);
  // exchange lets only one caller start the thread, even when Start and Resume race.
  if (FStarted.exchange(true)) return false;
  FThread = std::thread([this] { Run(); });
  return true;
}

void TThread::Run() {
  FRunningId.store(std::this_thread::get_id());
  try {
    Execute();
  } catch (...) {
    std::lock_guard<std::mutex> guard(FFatalLock);
    FFatal = std::current_exception();
  }
  FFinished.store(true);
}

void TThread::Resume() {
  // If StartOnce lost a race, the thread runs, so the Resume is counted.
  if (!FStarted.load() && StartOnce()) return;
  {
    std::lock_guard<std::mutex> guard(FSuspendLock);
    ++FResumes;
  }
  FResumed.notify_all();
}

void TThread::Suspend() {
  if (FRunningId.load() != std::this_thread::get_id()) return;
  std::unique_lock<std::mutex> lock(FSuspendLock);
  const auto woken = [this] { return FResumes != FConsumed || FTerminated.load(); };
  if (!woken()) {
    FAsleep.store(true);
    FResumed.wait(lock, woken);
    FAsleep.store(false);
  }
  // Taking every pending Resume here merges them into this one wake.
  FConsumed = FResumes;
}

void TThread::Terminate() {
  FTerminated.store(true);
  // Taking the lock orders the flag before a sleeper's next look at it.
  { std::lock_guard<std::mutex> guard(FSuspendLock); }
  FResumed.notify_all();
  TerminatedSet();
}

int TThread::WaitFor() {
  // A thread cannot join itself.
  if (FRunningId.load() == std::this_thread::get_id()) return ReturnValue.load();
  std::lock_guard<std::mutex> guard(FJoinLock);
  if (FThread.joinable()) FThread.join();
  return ReturnValue.load();
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> guard(FFatalLock);
  return FFatal;
}
