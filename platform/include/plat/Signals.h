// Termination signals as events: main blocks SIGINT and SIGTERM before any
// thread starts (threads inherit the mask), then a watcher thread takes
// them with sigwait and calls back, which the program turns into a
// terminate event for its window loop. So Ctrl+C never runs a handler in
// the middle of other code.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace plat {

// Blocks SIGINT and SIGTERM in the calling thread; false when that fails.
bool BlockTerminationSignals();

// Ignores SIGPIPE in the whole process, so a peer that closes while we
// write makes the write fail instead of ending the program. False when
// that fails.
bool IgnoreBrokenPipe();

class SignalWatcher {
 public:
  // Starts the thread; onSignal(signo) runs on it for every SIGINT or
  // SIGTERM until the watcher is destroyed. The signals must be blocked in
  // every thread (BlockTerminationSignals in main, before any thread).
  explicit SignalWatcher(std::function<void(int)> onSignal);
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

 private:
  void Loop();

  std::function<void(int)> onSignal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace plat
