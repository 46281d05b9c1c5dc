// Rectangles and small services of the library: the re-entrant lock that
// the game's threads share, the pseudo-random generator and the wrapping
// counter. Rectangles and rectangle sets come from Zorect.h, the string
// hash table from Zohushtable.h.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/base/Zohushtable.h"
#include "core/base/Zorect.h"

// A re-entrant lock with a non-blocking attempt, safe from any thread.
// A thread that arrives while another waits in Acquire does not overtake
// it through Check.
class TZoCriticalSection {
 public:
  TZoCriticalSection() = default;
  // The lock must be free; debug builds assert it.
  ~TZoCriticalSection();
  TZoCriticalSection(const TZoCriticalSection&) = delete;
  TZoCriticalSection& operator=(const TZoCriticalSection&) = delete;

  // Blocks until the calling thread holds the lock, one level more.
  void Acquire();
  // Takes the lock (one level more) only when that needs no waiting:
  // the caller holds it already, or it is free and nobody waits for it.
  bool Check();
  // Drops one level when the caller holds the lock; at level 0 the lock
  // is free. Anything else is ignored.
  void Release();

  // Threads blocked in Acquire.
  int WaiterCount() const;

 private:
  mutable std::mutex FGuard;
  std::condition_variable FFreed;
  std::thread::id FOwner;  // meaningful while FLevel > 0
  int FLevel = 0;
  int FWaiters = 0;
};

// Additive lagged-Fibonacci generator on 32 words of 16 bits. Every new
// instance starts from the same state, so it yields the same sequence; a
// copy continues the sequence of the original.
class TRandom {
 public:
  TRandom();

  uint16_t Rnd();
  // Uniform in [0, n); -1 when n < 1. For n above 65536 the result stays
  // below 65536.
  int Random(int n);
  // A bell-shaped value in [-n, n]; 0 when n < 1 or n > 65536.
  int NormalDistribution(int n);

  // One word of the state, index 0 .. 31.
  uint16_t State(int index) const { return FState[size_t(index)]; }

 private:
  static constexpr int kWords = 32;
  static constexpr int kLag = 7;

  std::array<uint16_t, kWords> FState;
  int FA = 0;
  int FB = kLag;
};

// A counter from 0 to MaxVal - 1 that wraps when stepped past the end.
class TCounter {
 public:
  TCounter() = default;
  explicit TCounter(int max);
  TCounter(int max, int add);

  void SetMaxVal(int value);
  void SetAddVal(int value);
  void SetCount(int value);
  int GetMaxVal() const { return FMaxVal; }
  int GetAddVal() const { return FAddVal; }
  int GetCount() const { return FCount; }

  // Count += v; when it reaches MaxVal, MaxVal is taken off once and the
  // result is true.
  bool AddVal(int v);
  // Count -= v; below 0 it stops at 0 and the result is true.
  bool SubVal(int v);
  bool IncVal() { return AddVal(FAddVal); }
  bool DecVal() { return SubVal(FAddVal); }
  bool IsZero() const { return FCount == 0; }

 private:
  int FMaxVal = 9999;
  int FAddVal = 1;
  int FCount = 0;
};
