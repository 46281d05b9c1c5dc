// The frame benches' measure: an iteration is one frame, reported as the
// counter "budget", its share of the 33.3 ms a frame has at 30 frames a
// second; and their baseline, bytes copied with memcpy (one 640 x 480 x 4
// frame unless said), reported the same way.
#pragma once

#include <benchmark/benchmark.h>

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

}  // namespace zobench
