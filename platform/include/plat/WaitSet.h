// Events a thread waits on, in place of the kernel's auto-reset events:
// up to 32 per set, signalled from any thread without blocking (the mixer
// thread signals them), waited on by one thread. Used by the sound
// buffers' notification threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <semaphore>

namespace plat {

class WaitSet;

// One event of a set: a value the mixer can keep and signal. Null until
// taken from a set with WaitSet::GetEvent.
class Event {
 public:
  Event() = default;
  Event(WaitSet* set, int index) : set_(set), index_(index) {}

  // Signals the event; a signalled event stays so until a wait takes it or
  // Reset clears it. Never blocks, never allocates.
  void Set() const noexcept;
  void Reset() const noexcept;
  bool IsNull() const { return set_ == nullptr; }

  friend bool operator==(const Event&, const Event&) = default;

 private:
  WaitSet* set_ = nullptr;
  int index_ = 0;
};

class WaitSet {
 public:
  static constexpr int kMaxEvents = 32;
  // WaitAny results besides an index.
  static constexpr int kTimeout = -1;
  static constexpr int kWoken = -2;

  // count events (1 .. kMaxEvents, clamped), none signalled.
  explicit WaitSet(int count);
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  int Count() const { return count_; }
  Event GetEvent(int index) { return Event(this, index); }

  void Set(int index) noexcept;
  void Reset(int index) noexcept;

  // Waits until an event is signalled and returns the lowest signalled
  // index, clearing that event; kTimeout when none came within timeout;
  // kWoken at once after Wake. One thread waits on a set.
  int WaitAny(std::chrono::milliseconds timeout);
  // Makes every later WaitAny return kWoken at once (the thread is ending).
  void Wake() noexcept;

  // Test seam: waits, at most timeout, until every set in the process has
  // no signalled event and its thread is back in WaitAny (or woken, or not
  // started). True when that state was reached.
  static bool Settle(std::chrono::milliseconds timeout);

 private:
  bool Idle() const;

  const int count_;
  std::atomic<uint32_t> bits_{0};
  // True from the moment WaitAny may take an event until the waiting
  // thread comes back into WaitAny with nothing left to take.
  std::atomic<bool> busy_{false};
  std::atomic<bool> woken_{false};
  std::counting_semaphore<> wakeups_{0};
};

inline void Event::Set() const noexcept {
  if (set_) set_->Set(index_);
}
inline void Event::Reset() const noexcept {
  if (set_) set_->Reset(index_);
}

}  // namespace plat
