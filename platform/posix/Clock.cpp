/*
 * Supplies one process-wide Clock, by default a SteadyClock built on the monotonic clock; SetClock
 * swaps it and GetClock copies it out, both under one mutex.
 */
#include "plat/Clock.h"

#include <time.h>

#include <mutex>

namespace plat {

namespace {

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

std::mutex g_clockLock;
std::shared_ptr<Clock>& Installed() {
  static std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace

uint32_t SteadyClock::TickMs() const { return uint32_t(MonotonicNs() / 1000000u); }

uint64_t SteadyClock::NowNs() const { return MonotonicNs(); }

void SteadyClock::SleepMs(uint32_t ms) {
  timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // A sleep cut short by a signal resumes with the time left, which nanosleep wrote back into ts.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
  // A null argument installs a fresh SteadyClock, so GetClock never hands back null.
  if (!clock) clock = std::make_shared<SteadyClock>();
  std::lock_guard<std::mutex> lock(g_clockLock);
  std::shared_ptr<Clock> previous = std::move(Installed());
  Installed() = std::move(clock);
  return previous;
}

std::shared_ptr<Clock> GetClock() {
  std::lock_guard<std::mutex> lock(g_clockLock);
  return Installed();
}

}  // namespace plat
