// A timer device for tests: its clock moves only when the test advances
// it, so a TZoTimer on it ticks exactly as told. The capabilities are the
// test's to choose (the smallest period decides the game's frame period),
// every period and event call is logged, and WaitIdle tells the test when
// the timer threads have caught up. Header only; users link core.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Zotimer.h"

namespace zotest {

class ManualTimer : public TZoTimerDevice {
 public:
  explicit ManualTimer(TZoTimerCaps caps = {1, 1000000}) : caps_(caps) {}

  TZoTimerCaps GetDevCaps() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return caps_;
  }
  bool BeginPeriod(uint32_t period) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("begin " + std::to_string(period));
    return refusedPeriods_.count(period) == 0;
  }
  void EndPeriod(uint32_t period) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("end " + std::to_string(period));
  }
  uint32_t StartEvent(uint32_t interval, uint32_t resolution) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("start " + std::to_string(interval) + "/" + std::to_string(resolution));
    return refuseEvents_ ? 0 : ++lastId_;
  }
  void KillEvent(uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("kill");
  }

  Clock::time_point Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++nowCalls_[std::this_thread::get_id()];
    changed_.notify_all();
    return now_;
  }
  // How often a thread has read the clock; a timer thread reads it right
  // after each handler call, once the busy mark is cleared.
  int NowCallsOf(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(mutex_);
    return nowCalls_[thread];
  }
  // Waits (at most a watchdog's time) until that count is above `above`.
  bool WaitNowCallsOf(std::thread::id thread, int above) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return nowCalls_[thread] > above; });
  }
  // Returns once the test has advanced the clock to the deadline, or on a
  // stop.
  void WaitUntil(Clock::time_point deadline, const std::atomic<bool>& stop) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = waits_.insert(deadline);
    changed_.notify_all();
    changed_.wait(lock, [&] { return stop.load() || now_ >= deadline; });
    waits_.erase(it);
    changed_.notify_all();
  }
  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }

  // Moves the clock on; timer threads whose deadline it passes wake.
  void Advance(Clock::duration step) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += step;
    changed_.notify_all();
  }
  void AdvanceMs(uint32_t ms) { Advance(std::chrono::milliseconds(ms)); }
  // Milliseconds since the device was made.
  int64_t NowMs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - Clock::time_point{}).count();
  }

  // True once exactly `threads` timer threads wait for a deadline still
  // ahead, so every tick due so far has been delivered; false after a
  // generous watchdog, so that a fault fails the test instead of hanging
  // it.
  bool WaitIdle(size_t threads = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      return waits_.size() == threads && (waits_.empty() || *waits_.begin() > now_);
    });
  }

  void SetCaps(TZoTimerCaps caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    caps_ = caps;
  }
  // Periods BeginPeriod refuses, and whether StartEvent refuses.
  void Refuse(std::set<uint32_t> periods, bool events) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusedPeriods_ = std::move(periods);
    refuseEvents_ = events;
  }
  // The calls so far ("begin 5", "start 10/5", "kill", "end 5"), emptied.
  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(log_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TZoTimerCaps caps_;
  Clock::time_point now_{};
  std::multiset<Clock::time_point> waits_;
  std::vector<std::string> log_;
  std::set<uint32_t> refusedPeriods_;
  bool refuseEvents_ = false;
  uint32_t lastId_ = 0;
  std::map<std::thread::id, int> nowCalls_;
};

}  // namespace zotest
