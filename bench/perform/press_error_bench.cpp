// How far from its true time a press is judged, over a simulated song: a
// frame every 33.3 ms, one in a hundred stalled to 100 ms, each frame's
// play clock read up to 1.5 ms after the stamp that stands for it; four
// presses in every frame at random instants, each at a random offset of up
// to 160 ms from its note. The error is the offset judged minus the true
// one. "Ours" judges each press at its own time, as the rules do; "Base"
// judges it by the frame's whole interval (previous, t], a note inside it
// being met exactly, the way presses were judged before. The counters are
// the error in ms (mean, p99, maximum) and the maximum over the presses
// read by a frame after a stall; the ratio line compares only run times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/screens/perform/PerformRules.h"
#include "tests/support/game/NullPerformSink.h"

namespace {

constexpr int kFrames = 3000;
constexpr int kPressesPerFrame = 4;
constexpr int64_t kFrameNs = 33333333;
constexpr int64_t kStallNs = 100000000;
constexpr int64_t kJitterNs = 1500000;
constexpr int64_t kStartNs = 5000000000;
constexpr double kUnitsPerMs = 88.2;

int64_t Units(int64_t ns) { return ns / 5000000 * 441 + ns % 5000000 * 441 / 5000000; }

struct Errors {
  std::vector<double> all;
  double stallMax = 0;
};

// One simulated song; own: judged at the press's own time, else by the
// frame's interval.
Errors Simulate(bool own) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int64_t> jitter(0, kJitterNs);
  std::uniform_int_distribution<int> rare(0, 99);
  zotest::NullPerformSink sink;
  TPerformRules rules(sink);
  rules.ResetPlayState();
  rules.StartPlay();
  Errors errors;
  int64_t prevNs = kStartNs;
  int64_t prevT = 0;
  for (int f = 0; f < kFrames; ++f) {
    const bool stall = rare(rng) == 0;
    const int64_t frameNs = prevNs + (stall ? kStallNs : kFrameNs);
    // The stamp is taken first, the clock read a little later.
    const int64_t t = Units(frameNs + jitter(rng) - kStartNs);
    std::uniform_int_distribution<int64_t> instant(prevNs + 1, frameNs);
    std::uniform_int_distribution<int64_t> offset(-kBadWindow, kBadWindow);
    std::vector<TRawKeyEvent> keys;
    for (int p = 0; p < kPressesPerFrame; ++p) keys.push_back({kScanA, true, int64_t(instant(rng)), uint32_t(p)});
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.StampNs < b.StampNs; });
    TFrameInput in = ClockFromPlayTime(t);
    in.StampNs = frameNs;
    for (const TRawKeyEvent& e : keys) {
      const int64_t truth = Units(e.StampNs - kStartNs);
      const int64_t note = truth + offset(rng);
      const int64_t judged = own ? note - rules.PressTime(e, in) : note - std::clamp(note, prevT, t);
      const double ms = double(judged - (note - truth)) / kUnitsPerMs;
      errors.all.push_back(ms < 0 ? -ms : ms);
      if (stall) errors.stallMax = std::max(errors.stallMax, errors.all.back());
    }
    rules.Judge(1, in);
    prevT = rules.PreviousTime();
    prevNs = frameNs;
  }
  return errors;
}

void Report(benchmark::State& state, bool own) {
  Errors errors;
  for (auto _ : state) {
    errors = Simulate(own);
    benchmark::DoNotOptimize(errors.all.data());
  }
  std::vector<double> sorted = errors.all;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double e : sorted) sum += e;
  state.counters["mean_ms"] = sum / double(sorted.size());
  state.counters["p99_ms"] = sorted[sorted.size() * 99 / 100];
  state.counters["max_ms"] = sorted.back();
  state.counters["stall_max_ms"] = errors.stallMax;
}

}  // namespace

static void BM_PressError_Ours(benchmark::State& state) { Report(state, true); }
static void BM_PressError_Base(benchmark::State& state) { Report(state, false); }

BENCHMARK(BM_PressError_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressError_Base)->Unit(benchmark::kMillisecond);  // baseline: judged by the frame's interval
