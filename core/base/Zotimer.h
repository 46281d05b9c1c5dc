// TZoTimer, a periodic timer component finer than the window-message
// timer: OnTimer runs every Interval milliseconds on the timer's own
// thread, never twice at once, with the component as Sender. The game's
// main form drives its frame pulse with one.
#pragma once

#include <atomic>
// Not <chrono>: one of its literals has no CP932 form, so g++ refuses it
// under our literal encoding. The clocks and durations come with
// <condition_variable>.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "rtl/Classes.h"

// The smallest and largest periods the timer device supports, in ms.
struct TZoTimerCaps {
  uint32_t PeriodMin;
  uint32_t PeriodMax;
};

// The timer device: its capabilities, the period it is asked to keep, the
// periodic events, and the clock and wait of the timer thread. The default
// is the system's steady clock; tests give a device whose clock they
// advance and which can refuse a period or an event.
class TZoTimerDevice {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~TZoTimerDevice() = default;

  virtual TZoTimerCaps GetDevCaps();
  // Asks for (and later releases) a timer resolution; false when refused.
  virtual bool BeginPeriod(uint32_t period);
  virtual void EndPeriod(uint32_t period);
  // A new event's id, or 0 when no event can be had; KillEvent ends it.
  virtual uint32_t StartEvent(uint32_t interval, uint32_t resolution);
  virtual void KillEvent(uint32_t id);

  virtual Clock::time_point Now();
  // Returns once Now() has reached deadline, or once stop is set and Wake
  // has been called.
  virtual void WaitUntil(Clock::time_point deadline, const std::atomic<bool>& stop);
  virtual void Wake();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<uint32_t> lastId_{0};
};

// Deadlines are absolute (start + k x Interval on the device's clock), so
// the calls never drift. Count grows by one for every deadline that
// passes, also for those that are dropped: a deadline that passes while
// OnTimer runs is dropped, and after a late wake the missed deadlines are
// delivered back to back, up to kCatchUpPeriods of them (older ones are
// dropped).
//
// The setters belong to one thread at a time: the owner's, or OnTimer's
// own thread from inside the handler. Stopping (a change of Enabled,
// Interval or OnTimer, or destruction) returns only once no handler runs;
// made from inside OnTimer it only tells that thread to end, and the next
// stop or the destructor joins it. An exception from OnTimer goes, as
// "Timer Call Error", to Application->ShowException (the end-of-game
// exception goes as itself: it cannot leave the thread); the timer runs on.
class TZoTimer : public TComponent {
 public:
  static constexpr uint32_t kDefaultInterval = 1000;
  static constexpr uint32_t kMaxResolution = 100;
  static constexpr int64_t kCatchUpPeriods = 20;

  explicit TZoTimer(TComponent* AOwner);
  TZoTimer(TComponent* AOwner, std::shared_ptr<TZoTimerDevice> device);
  ~TZoTimer() override;

  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const TNotifyEvent& OnTimer() const;
  void SetOnTimer(TNotifyEvent value);

  // Ticks counted; any thread may read or change it.
  int32_t Count() const;
  void SetCount(int32_t value);
  void CountClear() { SetCount(0); }
  // Count + 1 unless it is 0x7FFFFFFF; Count - 1 unless it is 0 or less.
  void CountInc();
  void CountDec();

  // Stops the running event and, when Interval is not 0 and Enabled is
  // true, starts a new one. Raises EOutOfResources when neither the
  // resolution nor 100 ms can be set, or no event can be had.
  void UpdateTimer();
  // One tick: Count + 1, then OnTimer unless a call is already running.
  // An exception from OnTimer leaves as Exception "Timer Call Error".
  void Timer();

  // The device's range, read at construction and by SetInterval.
  uint32_t PeriodMin() const { return periodMin_; }
  uint32_t PeriodMax() const { return periodMax_; }
  // min(Interval, 100) brought into the device's range (at first 100,
  // brought into the range likewise).
  uint32_t Resolution() const { return resolution_; }
  // The resolution asked of the device and not yet released; 0 for none.
  uint32_t PeriodInForce() const { return periodInForce_; }
  // The running event, 0 for none.
  uint32_t TimerID() const { return timerId_; }

 private:
  struct TShared;
  struct TEvent;

  static void Tick(TShared& shared, TObject* sender);
  static void RunEvent(std::shared_ptr<TShared> shared, std::shared_ptr<TEvent> event, TObject* sender,
                       uint32_t interval);
  void ReadDevCaps();
  void StopEvents();

  uint32_t interval_ = kDefaultInterval;
  uint32_t resolution_ = kMaxResolution;
  uint32_t timerId_ = 0;
  uint32_t periodInForce_ = 0;
  uint32_t periodMin_ = 0;
  uint32_t periodMax_ = 0;
  bool enabled_ = false;
  // What the timer threads use; it outlives the component when a handler
  // destroys its own timer.
  std::shared_ptr<TShared> shared_;
  std::shared_ptr<TEvent> event_;
  // Events stopped from their own thread, joined by the next stop.
  std::vector<std::shared_ptr<TEvent>> stopped_;
};
