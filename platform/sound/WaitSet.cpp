// The events of a set are bits of one atomic word; a semaphore wakes the
// waiting thread. Set releases the semaphore only when it turns a bit on,
// and the waiter takes bits before it sleeps, so the semaphore's count
// stays small and a wake-up is never lost: a bit set after the waiter
// looked is followed by a release it will consume.
#include "plat/WaitSet.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
namespace {

// Every live set, for Settle.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::vector<WaitSet*>& Registry() {
  static std::vector<WaitSet*> sets;
  return sets;
}

}  // namespace

WaitSet::WaitSet(int count) : count_(std::clamp(count, 1, kMaxEvents)) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  Registry().push_back(this);
}

WaitSet::~WaitSet() {
  std::lock_guard<std::mutex> guard(RegistryLock());
  auto& sets = Registry();
  sets.erase(std::remove(sets.begin(), sets.end(), this), sets.end());
}

void WaitSet::Set(int index) noexcept {
  if (index < 0 || index >= count_) return;
  const uint32_t mask = 1u << index;
  if (!(bits_.fetch_or(mask) & mask)) wakeups_.release();
}

void WaitSet::Reset(int index) noexcept {
  if (index < 0 || index >= count_) return;
  bits_.fetch_and(~(1u << index));
}

int WaitSet::WaitAny(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    busy_.store(true);
    if (woken_.load()) return kWoken;
    uint32_t bits = bits_.load();
    while (bits != 0) {
      const int index = std::countr_zero(bits);
      if (bits_.compare_exchange_weak(bits, bits & ~(1u << index))) return index;
    }
    busy_.store(false);
    if (!wakeups_.try_acquire_until(deadline)) return kTimeout;
  }
}

void WaitSet::Wake() noexcept {
  if (!woken_.exchange(true)) wakeups_.release();
}

bool WaitSet::Idle() const { return woken_.load() || (bits_.load() == 0 && !busy_.load()); }

bool WaitSet::Settle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(RegistryLock());
      const auto& sets = Registry();
      if (std::all_of(sets.begin(), sets.end(), [](const WaitSet* s) { return s->Idle(); })) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

}  // namespace plat
