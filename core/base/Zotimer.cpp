// One thread per running event. It waits on the device until the next
// absolute deadline start + k x Interval, so a late wake never shifts the
// later deadlines, and a stop (stop flag, then Wake) ends the wait at once.
//
// `counted` is the last deadline the thread has accounted for in Count.
// On waking it takes every deadline up to now: those more than
// kCatchUpPeriods back are counted and dropped, the rest are delivered
// back to back; after each call, deadlines that passed while OnTimer ran
// are counted and dropped. So once the thread waits again, Count has grown
// by exactly the number of deadlines passed.
//
// What the thread touches lives in TShared and TEvent, held by shared
// pointers, never in the component itself: a handler may destroy its own
// timer, and its thread then runs out safely. OnTimer is read only by the
// thread that holds Busy, and written only when no other thread can hold
// it (all threads joined, or from inside the handler).
#include "core/base/Zotimer.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "rtl/Forms.h"

struct TZoTimer::TShared {
  std::shared_ptr<TZoTimerDevice> Device;
  std::atomic<int32_t> Count{0};
  std::atomic<bool> Busy{false};
  std::shared_ptr<const TNotifyEvent> OnTimer;
};

struct TZoTimer::TEvent {
  std::atomic<bool> Stop{false};
  TZoTimerDevice::Clock::time_point Start;
  std::thread Thread;
};

namespace {

constexpr TZoTimerCaps kDeviceCaps = {1, 1000000};
constexpr uint32_t kFallbackPeriod = 100;

const char* const kNoResolutionText = "ﾏﾙﾁﾒﾃﾞｨｱﾀｲﾏｰの最小分解能を設定できません";
const char* const kNoEventText = "ﾏﾙﾁﾒﾃﾞｨｱﾀｲﾏｰを取得できません";
const char* const kCallErrorText = "Timer Call Error";

}  // namespace

TZoTimerCaps TZoTimerDevice::GetDevCaps() { return kDeviceCaps; }
bool TZoTimerDevice::BeginPeriod(uint32_t) { return true; }
void TZoTimerDevice::EndPeriod(uint32_t) {}

uint32_t TZoTimerDevice::StartEvent(uint32_t, uint32_t) {
  uint32_t id = lastId_.fetch_add(1) + 1;
  if (id == 0) id = lastId_.fetch_add(1) + 1;  // 0 means none
  return id;
}

void TZoTimerDevice::KillEvent(uint32_t) {}

TZoTimerDevice::Clock::time_point TZoTimerDevice::Now() { return Clock::now(); }

void TZoTimerDevice::WaitUntil(Clock::time_point deadline, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, deadline, [&] { return stop.load() || Clock::now() >= deadline; });
}

void TZoTimerDevice::Wake() {
  // Taking the mutex orders the caller's stop flag before any waiter's
  // next look at it.
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

TZoTimer::TZoTimer(TComponent* AOwner) : TZoTimer(AOwner, std::make_shared<TZoTimerDevice>()) {}

TZoTimer::TZoTimer(TComponent* AOwner, std::shared_ptr<TZoTimerDevice> device)
    : TComponent(AOwner), shared_(std::make_shared<TShared>()) {
  shared_->Device = std::move(device);
  ReadDevCaps();
  if (periodMin_ > kMaxResolution) {
    resolution_ = periodMin_;
  } else if (periodMax_ < kMaxResolution) {
    resolution_ = periodMax_;
  }
}

TZoTimer::~TZoTimer() {
  enabled_ = false;
  UpdateTimer();
  // Destroyed from inside its own handler: that thread cannot be joined
  // here; it sees its stop flag when the handler returns and ends alone.
  for (auto& event : stopped_) event->Thread.detach();
}

void TZoTimer::ReadDevCaps() {
  const TZoTimerCaps caps = shared_->Device->GetDevCaps();
  periodMin_ = caps.PeriodMin;
  periodMax_ = caps.PeriodMax;
}

void TZoTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TZoTimer::SetInterval(uint32_t value) {
  ReadDevCaps();
  if (value == interval_) return;
  interval_ = value;
  resolution_ = std::min(value, kMaxResolution);
  if (resolution_ < periodMin_) {
    resolution_ = periodMin_;
  } else if (resolution_ > periodMax_) {
    resolution_ = periodMax_;
  }
  UpdateTimer();
}

const TNotifyEvent& TZoTimer::OnTimer() const {
  static const TNotifyEvent kUnassigned;
  return shared_->OnTimer ? *shared_->OnTimer : kUnassigned;
}

void TZoTimer::SetOnTimer(TNotifyEvent value) {
  // Stop first, so that no other thread is inside a tick when the handler
  // changes; UpdateTimer then starts the new phase.
  StopEvents();
  shared_->OnTimer = value ? std::make_shared<const TNotifyEvent>(std::move(value)) : nullptr;
  UpdateTimer();
}

int32_t TZoTimer::Count() const { return shared_->Count.load(); }
void TZoTimer::SetCount(int32_t value) { shared_->Count.store(value); }

void TZoTimer::CountInc() {
  int32_t c = shared_->Count.load();
  while (c != INT32_MAX && !shared_->Count.compare_exchange_weak(c, c + 1)) {
  }
}

void TZoTimer::CountDec() {
  int32_t c = shared_->Count.load();
  while (c > 0 && !shared_->Count.compare_exchange_weak(c, c - 1)) {
  }
}

void TZoTimer::StopEvents() {
  TZoTimerDevice& device = *shared_->Device;
  if (event_) {
    event_->Stop = true;
    device.Wake();
    device.KillEvent(timerId_);
    timerId_ = 0;
    stopped_.push_back(std::move(event_));
    event_.reset();
  }
  const auto self = std::this_thread::get_id();
  for (auto it = stopped_.begin(); it != stopped_.end();) {
    if ((*it)->Thread.get_id() == self) {
      ++it;
    } else {
      (*it)->Thread.join();
      it = stopped_.erase(it);
    }
  }
}

void TZoTimer::UpdateTimer() {
  StopEvents();
  TZoTimerDevice& device = *shared_->Device;
  if (periodInForce_ != 0 && (periodInForce_ != resolution_ || !enabled_)) {
    device.EndPeriod(periodInForce_);
    periodInForce_ = 0;
  }
  if (interval_ == 0 || !enabled_) return;

  if (periodInForce_ != resolution_) {
    if (device.BeginPeriod(resolution_)) {
      periodInForce_ = resolution_;
    } else if (device.BeginPeriod(kFallbackPeriod)) {
      periodInForce_ = kFallbackPeriod;
    } else {
      throw EOutOfResources(kNoResolutionText);
    }
  }

  const uint32_t id = device.StartEvent(interval_, resolution_);
  if (id == 0) throw EOutOfResources(kNoEventText);
  auto event = std::make_shared<TEvent>();
  event->Start = device.Now();
  try {
    event->Thread = std::thread(RunEvent, shared_, event, static_cast<TObject*>(this), interval_);
  } catch (const std::system_error&) {
    device.KillEvent(id);
    throw EOutOfResources(kNoEventText);
  }
  event_ = std::move(event);
  timerId_ = id;
}

void TZoTimer::Timer() { Tick(*shared_, this); }

void TZoTimer::Tick(TShared& shared, TObject* sender) {
  shared.Count.fetch_add(1);  // wraps at 0x7FFFFFFF, as atomic arithmetic does
  if (shared.Busy.exchange(true)) return;
  try {
    // A handler that replaces itself stays alive until it returns.
    const std::shared_ptr<const TNotifyEvent> handler = shared.OnTimer;
    if (handler) (*handler)(sender);
  } catch (EGameStop&) {
    shared.Busy = false;
    throw;
  } catch (...) {
    shared.Busy = false;
    throw Exception(kCallErrorText);
  }
  shared.Busy = false;
}

void TZoTimer::RunEvent(std::shared_ptr<TShared> shared, std::shared_ptr<TEvent> event, TObject* sender,
                        uint32_t interval) {
  TZoTimerDevice& device = *shared->Device;
  const std::chrono::milliseconds period(interval);
  const auto passed = [&] { return int64_t((device.Now() - event->Start) / period); };
  int64_t counted = 0;
  while (!event->Stop) {
    device.WaitUntil(event->Start + period * (counted + 1), event->Stop);
    if (event->Stop) break;
    const int64_t due = passed();
    if (due <= counted) continue;
    const int64_t first = std::max(counted + 1, due - kCatchUpPeriods + 1);
    shared->Count.fetch_add(int32_t(uint32_t(first - counted - 1)));
    counted = due;
    for (int64_t k = first; k <= due && !event->Stop; ++k) {
      // Nothing leaves this thread, not even the end of the game: there is
      // no caller to take it.
      try {
        Tick(*shared, sender);
      } catch (const std::exception& e) {
        try {
          Application->ShowException(e);
        } catch (...) {
        }
      }
      const int64_t after = passed();
      if (after > counted) {
        shared->Count.fetch_add(int32_t(uint32_t(after - counted)));
        counted = after;
      }
    }
  }
}
