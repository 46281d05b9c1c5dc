#include "plat/Signals.h"

#include <pthread.h>
#include <signal.h>

namespace plat {

namespace {

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

bool IgnoreBrokenPipe() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGPIPE, &action, nullptr) == 0;
}

bool BlockTerminationSignals() {
  const sigset_t set = TerminationSet();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

SignalWatcher::SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // The thread is born with the signals blocked (it inherits this mask),
  // so the one that stops it can never reach a default handler.
  const sigset_t set = TerminationSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  thread_ = std::thread([this] { Loop(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

SignalWatcher::~SignalWatcher() {
  stopping_.store(true);
  // Wakes the sigwait; the thread sees the flag and ends without calling
  // back.
  pthread_kill(thread_.native_handle(), SIGTERM);
  thread_.join();
}

void SignalWatcher::Loop() {
  const sigset_t set = TerminationSet();
  for (;;) {
    int signo = 0;
    if (sigwait(&set, &signo) != 0) continue;
    if (stopping_.load()) return;
    if (onSignal_) onSignal_(signo);
  }
}

}  // namespace plat
