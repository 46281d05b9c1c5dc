// The class library's locks and events: a re-entrant critical section, as
// the platform's are (the sound streams guard their decoder and positions
// with two of them), and an event that wakes waiting threads (the game
// window paces its frames and wakes its threads with them).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "rtl/Object.h"

class TCriticalSection : public TObject {
 public:
  // Blocks until the calling thread holds the lock, one level more.
  void Acquire() {
    FMutex.lock();
    Entered();
  }
  // Drops one level; the caller must hold the lock.
  void Release() {
    if (--FDepth == 0) FOwner.store(std::thread::id());
    FMutex.unlock();
  }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  // Takes the lock only when that needs no waiting.
  bool TryEnter() {
    if (!FMutex.try_lock()) return false;
    Entered();
    return true;
  }
  // Whether the calling thread holds the lock. Only the owner ever stores
  // its own id, so the answer is exact for the caller.
  bool HeldByCurrentThread() const { return FOwner.load() == std::this_thread::get_id(); }
  // The levels the calling thread holds; 0 when another thread or none
  // holds the lock.
  int Depth() const { return HeldByCurrentThread() ? FDepth : 0; }

 private:
  void Entered() {
    if (FDepth++ == 0) FOwner.store(std::this_thread::get_id());
  }

  std::recursive_mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int FDepth = 0;  // written only by the owner while it holds FMutex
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

// The opposite of TCriticalSectionGuard: releases every level the calling
// thread holds of a TCriticalSection for a scope and takes them all again
// when the scope ends, also when an exception leaves it. A thread that
// does not hold the lock releases and retakes nothing.
class TCriticalSectionUnlock {
 public:
  explicit TCriticalSectionUnlock(TCriticalSection& lock) : FLock(lock), FLevels(lock.Depth()) {
    for (int i = 0; i < FLevels; ++i) FLock.Release();
  }
  ~TCriticalSectionUnlock() {
    for (int i = 0; i < FLevels; ++i) FLock.Acquire();
  }
  TCriticalSectionUnlock(const TCriticalSectionUnlock&) = delete;
  TCriticalSectionUnlock& operator=(const TCriticalSectionUnlock&) = delete;

 private:
  TCriticalSection& FLock;
  const int FLevels;
};

// Passed to TEvent::WaitFor: wait with no time limit.
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// What a wait ended with. Only the first two occur here; the others keep
// the class library's values.
enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event any thread may set, reset or wait for. A set is latched: with
// nobody waiting the event stays set, and the next wait returns at once.
// An auto-reset event (the default) wakes one waiter and is clear again;
// a manual-reset one wakes every waiter and stays set until ResetEvent.
class TEvent : public TObject {
 public:
  explicit TEvent(bool ManualReset = false, bool InitialState = false)
      : FManualReset(ManualReset), FSet(InitialState) {}

  void SetEvent() {
    {
      std::lock_guard<std::mutex> guard(FMutex);
      FSet = true;
    }
    if (FManualReset) {
      FChanged.notify_all();
    } else {
      FChanged.notify_one();
    }
  }
  void ResetEvent() {
    std::lock_guard<std::mutex> guard(FMutex);
    FSet = false;
  }
  // Waits up to Timeout ms (INFINITE: no limit; 0: only looks) for the
  // event to be set; an auto-reset event is clear again on wrSignaled.
  TWaitResult WaitFor(uint32_t Timeout) {
    std::unique_lock<std::mutex> lock(FMutex);
    const auto set = [this] { return FSet; };
    if (Timeout == INFINITE) {
      FChanged.wait(lock, set);
    } else if (!FChanged.wait_for(lock, std::chrono::milliseconds(Timeout), set)) {
      return wrTimeout;
    }
    if (!FManualReset) FSet = false;
    return wrSignaled;
  }

 private:
  const bool FManualReset;
  std::mutex FMutex;  // FSet
  std::condition_variable FChanged;
  bool FSet;
};
