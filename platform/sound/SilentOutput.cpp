// The silent output's thread sleeps to absolute deadlines one period
// apart, so rendering keeps the format's rate over time however long each
// Render takes; when it falls more than a period behind it starts the
// schedule afresh rather than rendering a burst to catch up.
#include "plat/SilentOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
namespace {

// Only mono or stereo, 8- or 16-bit, with a positive rate; any other format makes Open fail.
bool Playable(const AudioFormat& f) {
  return (f.channels == 1 || f.channels == 2) && (f.bits == 8 || f.bits == 16) && f.rate > 0;
}

// Drives the sink as a device would, on its own thread: kSilentPeriodFrames frames per period are
// rendered and discarded.
class SilentOutput final : public AudioOutput {
 public:
  ~SilentOutput() override { Close(); }

  bool Open(const AudioFormat& format, AudioSink* sink) override {
    // Any running thread is stopped first, so a reopen never leaves two threads rendering.
    Close();
    if (sink == nullptr || !Playable(format)) return false;
    {
      std::lock_guard<std::mutex> g(lock_);
      // stop_ is reset under the lock before the thread starts, so the new thread does not see the
      // true left by the last Close.
      stop_ = false;
    }
    thread_ = std::thread([this, format, sink] { Run(format, sink); });
    return true;
  }

  void Close() override {
    // An output that was never opened, or is already closed, returns at once, so repeat calls do
    // nothing.
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    // The notify cuts the timed wait short; a Render in progress finishes first, because stop_ is
    // checked only once the lock is retaken.
    wake_.notify_all();
    thread_.join();
  }

  bool RealTime() const override { return true; }

 private:
  void Run(AudioFormat format, AudioSink* sink) {
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned char> buffer(size_t(kSilentPeriodFrames) * size_t(format.BlockAlign()));
    // Example: 441 frames at 44100 Hz gives a 10 ms period.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(kSilentPeriodFrames) / format.rate));
    auto next = Clock::now();
    std::unique_lock<std::mutex> g(lock_);
    while (!stop_) {
      // Render runs unlocked so that Close can set stop_ and notify meanwhile.
      g.unlock();
      sink->Render(buffer.data(), kSilentPeriodFrames);
      g.lock();
      next += period;
      const auto now = Clock::now();
      // Example, period 10 ms: the deadline moves from 100 to 110. At now = 115 the wait returns
      // at once and the thread catches up. At now = 125, which is past 120, the deadline becomes
      // 125 and the schedule restarts from there.
      if (now > next + period) next = now;
      // The predicate returns at once if stop_ is already set, and spurious wakeups are ignored.
      wake_.wait_until(g, next, [this] { return stop_; });
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Tries the primary output first and falls back to a silent one when the primary is absent or
// refuses the format; active_ points at whichever one runs.
class FallbackOutput final : public AudioOutput {
 public:
  FallbackOutput(std::unique_ptr<AudioOutput> primary, OutputLog log)
      : primary_(std::move(primary)), log_(std::move(log)) {}
  ~FallbackOutput() override { Close(); }

  bool Open(const AudioFormat& format, AudioSink* sink) override {
    Close();
    if (primary_ && primary_->Open(format, sink)) {
      active_ = primary_.get();
      return true;
    }
    // The silent output is built once and reused by later opens.
    if (!silent_) silent_ = MakeSilentOutput();
    if (!silent_->Open(format, sink)) return false;
    active_ = silent_.get();
    if (logged_) return true;
    logged_ = true;
    const std::string line = "sound: no audio output opens; playing silently";
    if (log_) {
      log_(line);
    } else {
      std::fprintf(stderr, "%s\n", line.c_str());
    }
    return true;
  }

  void Close() override {
    // Taking active_ and clearing it in one step means a repeat Close finds null and closes
    // nothing.
    if (AudioOutput* a = active_.exchange(nullptr)) a->Close();
  }

  bool RealTime() const override { return true; }
  // The figures of the output that runs; none while closed.
  int64_t LatencyFrames() const override {
    const AudioOutput* a = active_.load();
    return a != nullptr ? a->LatencyFrames() : 0;
  }
  uint64_t NowNs() const override {
    const AudioOutput* a = active_.load();
    // While closed, the base monotonic clock is used.
    return a != nullptr ? a->NowNs() : AudioOutput::NowNs();
  }

 private:
  std::unique_ptr<AudioOutput> primary_;
  std::unique_ptr<AudioOutput> silent_;
  std::atomic<AudioOutput*> active_{nullptr};
  OutputLog log_;
  bool logged_ = false;  // the line is written at the first fall-back only
};

}  // namespace

std::unique_ptr<AudioOutput> MakeSilentOutput() { return std::make_unique<SilentOutput>(); }

std::unique_ptr<AudioOutput> MakeFallbackOutput(std::unique_ptr<AudioOutput> primary, OutputLog log) {
  return std::make_unique<FallbackOutput>(std::move(primary), std::move(log));
}

}  // namespace plat
