// The class library's critical section: a re-entrant lock, as the
// platform's critical sections are. The sound streams guard their decoder
// and positions with two of them.
#pragma once

#include <mutex>

#include "rtl/Object.h"

class TCriticalSection : public TObject {
 public:
  // Blocks until the calling thread holds the lock, one level more.
  void Acquire() { FMutex.lock(); }
  // Drops one level; the caller must hold the lock.
  void Release() { FMutex.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Takes the lock only when that needs no waiting.
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
};

// Holds a TCriticalSection for a scope.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& lock) : FLock(lock) { FLock.Acquire(); }
  ~TCriticalSectionGuard() { FLock.Release(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& FLock;
};
