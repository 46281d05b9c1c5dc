// The base of the game thread: the exit code a screen hands over with
// NotifyMainThread, and the global that points at the running game thread.
// The game's flow derives from it.
#pragma once

#include <atomic>

#include "rtl/Threads.h"

class TMainThread : public TThread {
 public:
  // Always made suspended; the game window resumes it.
  TMainThread() : TThread(true) {}

  // code := value, then notified := true. Called on the game thread
  // (from the screens' handlers inside its frame steps).
  virtual void Notify(int value);

  int Code() const { return code_.load(); }
  bool Notified() const { return notified_.load(); }
  void ClearNotified() { notified_.store(false); }

 protected:
  std::atomic<int> code_{0};
  std::atomic<bool> notified_{false};
};

// The running game thread; null while there is none.
extern TMainThread* MainThread;

// Hands an exit code to the game thread; nothing without one.
void NotifyMainThread(int code);
