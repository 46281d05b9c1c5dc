#include "core/base/Zolara.h"

#include <algorithm>
#include <cassert>

// The lock is one mutex guarding {owner, level, waiters}; "held" is level
// above 0, and a thread that must wait sleeps on FFreed until the level
// drops to 0. Whoever wins the mutex then takes it, but only threads that
// were queued in Acquire can: Acquire and Check both refuse the fast path
// while FWaiters is above 0.

TZoCriticalSection::~TZoCriticalSection() { assert(FLevel == 0 && "lock destroyed while held"); }

void TZoCriticalSection::Acquire() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(FGuard);
  if (FLevel > 0 && FOwner == self) {
    ++FLevel;
    return;
  }
  if (FLevel > 0 || FWaiters > 0) {
    ++FWaiters;
    FFreed.wait(lock, [this] { return FLevel == 0; });
    --FWaiters;
  }
  FOwner = self;
  FLevel = 1;
}

bool TZoCriticalSection::Check() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(FGuard);
  if (FLevel > 0 && FOwner == self) {
    ++FLevel;
    return true;
  }
  if (FLevel == 0 && FWaiters == 0) {
    FOwner = self;
    FLevel = 1;
    return true;
  }
  return false;
}

void TZoCriticalSection::Release() {
  std::lock_guard<std::mutex> lock(FGuard);
  if (FLevel == 0 || FOwner != std::this_thread::get_id()) return;
  if (--FLevel == 0) {
    FOwner = std::thread::id();
    FFreed.notify_one();
  }
}

int TZoCriticalSection::WaiterCount() const {
  std::lock_guard<std::mutex> lock(FGuard);
  return FWaiters;
}

TRandom::TRandom() {
  // Fibonacci numbers mod 65536, from F(33) in word 0 down to F(2) = 1 in
  // word 31.
  uint16_t lower = 1;  // F(1)
  uint16_t upper = 1;  // F(2)
  for (int i = kWords - 1; i >= 0; --i) {
    FState[size_t(i)] = upper;
    const uint16_t next = uint16_t(lower + upper);
    lower = upper;
    upper = next;
  }
}

uint16_t TRandom::Rnd() {
  const uint16_t value = uint16_t(FState[size_t(FA)] + FState[size_t(FB)]);
  FState[size_t(FA)] = value;
  FA = (FA + kWords - 1) % kWords;
  FB = (FB + kWords - 1) % kWords;
  return value;
}

int TRandom::Random(int n) {
  if (n < 1) return -1;
  // The smallest all-ones mask that covers n - 1, at most 16 bits wide;
  // draws at or above n are thrown away.
  uint32_t m = uint32_t(n - 1);
  uint32_t mask = 0;
  while (m > 0) {
    mask = mask * 2 + 1;
    m /= 2;
  }
  mask &= 0xFFFF;
  for (;;) {
    const int v = int(Rnd() & mask);
    if (v < n) return v;
  }
}

int TRandom::NormalDistribution(int n) {
  if (n < 1 || n > 65536) return 0;
  const int t = (2 * n) / 3;
  const int first = Random(t + 1);
  const int second = Random(t + 1);
  const int third = Random(2 * (n - t) + 1);
  return first + second + third - n;
}

TCounter::TCounter(int max) { SetMaxVal(max); }

TCounter::TCounter(int max, int add) {
  SetMaxVal(max);
  SetAddVal(add);
}

void TCounter::SetMaxVal(int value) {
  FMaxVal = std::max(value, 1);
  FAddVal = std::min(FAddVal, FMaxVal);
  FCount = std::min(FCount, FMaxVal - 1);
}

void TCounter::SetAddVal(int value) { FAddVal = std::min(std::max(value, 0), FMaxVal); }

void TCounter::SetCount(int value) { FCount = std::min(value, FMaxVal - 1); }

bool TCounter::AddVal(int v) {
  FCount = int(uint32_t(FCount) + uint32_t(v));
  if (FCount < FMaxVal) return false;
  FCount -= FMaxVal;
  return true;
}

bool TCounter::SubVal(int v) {
  FCount = int(uint32_t(FCount) - uint32_t(v));
  if (FCount >= 0) return false;
  FCount = 0;
  return true;
}
