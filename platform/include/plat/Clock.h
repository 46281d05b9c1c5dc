// The process clock: milliseconds for the game's timing and frame pacing,
// nanoseconds on the clock that stamps window events, and sleeping. One
// clock is installed for the whole process; tests install a ManualClock,
// which they advance themselves and whose sleeps return at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace plat {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds, wrapping at 2^32.
  virtual uint32_t TickMs() const = 0;
  // Monotonic nanoseconds; event stamps are on this clock.
  virtual uint64_t NowNs() const = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// The steady clock of the system.
class SteadyClock final : public Clock {
 public:
  uint32_t TickMs() const override;
  uint64_t NowNs() const override;
  void SleepMs(uint32_t ms) override;
};

// A clock that only moves when told to. Sleeps return at once (they do not
// advance it).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t startNs = 0) : ns_(startNs) {}
  uint32_t TickMs() const override { return uint32_t(ns_.load() / 1000000u); }
  uint64_t NowNs() const override { return ns_.load(); }
  void SleepMs(uint32_t) override {}

  void AdvanceMs(uint32_t ms) { ns_.fetch_add(uint64_t(ms) * 1000000u); }
  void SetMs(uint64_t ms) { ns_.store(ms * 1000000u); }

 private:
  std::atomic<uint64_t> ns_;
};

// Installs a clock (null = the steady clock) and returns the previous one.
std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);
// The installed clock; never null. Callers that keep it across a SetClock
// hold the returned pointer.
std::shared_ptr<Clock> GetClock();

}  // namespace plat
