// The frame benches' measure: an iteration is one frame, reported as the
// counter "budget", its share of the 33.3 ms a frame has at 30 frames a
// second; and their baseline, bytes copied with memcpy (one 640 x 480 x 4
// frame unless said), reported the same way. WallBudget reports the same
// share from the wall time of a whole loop.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zobench {

inline constexpr double kFramesPerSecond = 30.0;
inline constexpr size_t kFrameBytes = 640 * 480 * 4;

inline void Budget(benchmark::State& state) {
  state.counters["budget"] = benchmark::Counter(double(state.iterations()) / kFramesPerSecond,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

inline void FrameCopy(benchmark::State& state, size_t bytes = kFrameBytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  Budget(state);
}

// Made before the loop: at its end sets "budget" from the loop's mean
// iteration time on the wall clock.
class WallBudget {
 public:
  explicit WallBudget(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {}
  ~WallBudget() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double frames = double(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    state_.counters["budget"] = seconds / frames / (1.0 / kFramesPerSecond);
  }
  WallBudget(const WallBudget&) = delete;
  WallBudget& operator=(const WallBudget&) = delete;

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zobench
