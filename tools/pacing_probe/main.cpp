// Measures the game window's pacing: the game window runs on the system's
// timer and clock with the headless display and the silent audio output;
// this thread steps frames as the game thread does, in each FPS mode for
// a while, and prints what it saw:
//
//   the interval between produced ticks (mean and 99th percentile),
//   frame steps a second, ticks a step.
//
// Usage: pacing_probe [seconds a mode]   (default 10)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/AudioOutput.h"
#include "plat/Headless.h"
#include "plat/NullOutput.h"
#include "rtl/Classes.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ModeResult {
  std::vector<double> intervalsMs;
  uint64_t steps = 0, ranSteps = 0, ticks = 0;
  double seconds = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

// Watches the produced-tick counter from a thread of its own and notes
// when each tick arrives; a fine poll, so the intervals are good to about
// a tenth of a millisecond.
class TickWatch {
 public:
  explicit TickWatch(TGameForm& form) : form_(form), thread_([this] { Run(); }) {}
  ~TickWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<double> Intervals() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return intervals_;
  }

 private:
  void Run() {
    uint32_t seen = form_.TicksProduced();
    Clock::time_point last{};
    while (!stop_) {
      const uint32_t now = form_.TicksProduced();
      if (now != seen) {
        const Clock::time_point t = Clock::now();
        // A jump of several ticks between polls counts as one arrival;
        // a drop is a reset of the counters.
        if (now > seen && last != Clock::time_point{})
          intervals_.push_back(std::chrono::duration<double, std::milli>(t - last).count() / double(now - seen));
        last = t;
        seen = now;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  TGameForm& form_;
  std::atomic<bool> stop_{false};
  std::vector<double> intervals_;
  std::thread thread_;
};

ModeResult Measure(TGameForm& form, uint8_t mode, double seconds) {
  ModeResult r;
  form.SetFpsMode(mode);
  form.ResetFrameCounters();
  std::atomic<uint64_t> ran{0}, ticks{0};
  form.SetUpdateHook([&](int t) {
    ran.fetch_add(1);
    ticks.fetch_add(uint64_t(t));
  });
  TickWatch watch(form);
  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::duration<double>(seconds);
  while (Clock::now() - start < limit) {
    form.FrameStep();
    ++r.steps;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.intervalsMs = watch.Intervals();
  form.SetUpdateHook(nullptr);
  r.ranSteps = ran.load();
  r.ticks = ticks.load();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  if (argc > 1) seconds = std::max(0.5, std::atof(argv[1]));

  auto presenter = std::make_shared<plat::HeadlessPresenter>();
  auto previousDisplay = plat::SetDisplayBackend(std::make_shared<plat::HeadlessBackend>(presenter));
  auto previousAudio = plat::SetAudioOutputFactory([] { return std::make_unique<plat::NullOutput>(); });

  WindowMode = false;
  int status = 0;
  {
    TComponent owner(nullptr);
    TShellPlatform platform;
    GameForm = new TGameForm(&owner, "VL", platform);
    GameForm->FormShow();
    if (GameForm->GetFormState() != fsIdle) {
      std::fprintf(stderr, "pacing_probe: the game window did not start\n");
      status = 1;
    } else {
      GameForm->EnterPanelMode();
      std::printf("timer period %d ms, %.1f s a mode\n", GameForm->TimerPeriod(), seconds);
      std::printf("%-7s %8s %10s %10s %10s %10s\n", "mode", "ticks", "mean ms", "p99 ms", "steps/s", "ticks/step");
      const char* names[] = {"15FPS", "30FPS", "FULL", "NOSYNC"};
      for (uint8_t mode : {fpm15, fpm30, fpmFull, fpmNoSync}) {
        const ModeResult r = Measure(*GameForm, mode, seconds);
        const double mean =
            r.intervalsMs.empty()
                ? 0
                : std::accumulate(r.intervalsMs.begin(), r.intervalsMs.end(), 0.0) / double(r.intervalsMs.size());
        std::printf("%-7s %8zu %10.2f %10.2f %10.1f %10.2f\n", names[mode], r.intervalsMs.size(), mean,
                    Percentile(r.intervalsMs, 0.99), double(r.ranSteps) / r.seconds,
                    r.ranSteps ? double(r.ticks) / double(r.ranSteps) : 0.0);
        std::fflush(stdout);
      }
    }
    TGameForm* form = GameForm;
    form->FormHide();
    form->FormDestroy();
    GameForm = nullptr;
    DestroyObject(form);
  }

  plat::SetAudioOutputFactory(previousAudio);
  plat::SetDisplayBackend(previousDisplay);
  return status;
}
