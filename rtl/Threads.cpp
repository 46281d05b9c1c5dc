#include "rtl/Threads.h"

TThread::TThread(bool /*CreateSuspended*/) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
}

void TThread::Start() {
  std::lock_guard<std::mutex> guard(FJoinLock);
  if (FStarted.exchange(true)) return;
  FThread = std::thread([this] { Run(); });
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

void TThread::Terminate() {
  FTerminated.store(true);
  TerminatedSet();
}

int TThread::WaitFor() {
  if (FRunningId.load() == std::this_thread::get_id()) return ReturnValue.load();
  std::lock_guard<std::mutex> guard(FJoinLock);
  if (FThread.joinable()) FThread.join();
  return ReturnValue.load();
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard<std::mutex> guard(FFatalLock);
  return FFatal;
}
