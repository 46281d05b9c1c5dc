// One frame of the opening movie per iteration: decoded, scaled to 640x480
// in the 32-bit display format and copied into a surface-sized buffer, from
// a movie made at the demo's settings (320x240, 30 frames a second) by the
// encoder mkmovie uses; against memcpy of one 640x480x4 frame in the same
// run. The counter "budget" is the mean frame's share of the 33.3 ms frame
// budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/FrameBudget.h"
#include "plat/Clock.h"
#include "plat/FfmpegMovie.h"

namespace {

constexpr int kW = plat::kMovieWidth;
constexpr int kH = plat::kMovieHeight;
constexpr int kFps = 30;

class MemorySource : public plat::ByteSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int64_t Read(void* dst, int64_t n) override {
    n = std::clamp<int64_t>(int64_t(bytes_.size()) - at_, 0, n);
    std::memcpy(dst, bytes_.data() + at_, size_t(n));
    at_ += n;
    return n;
  }
  bool SeekTo(int64_t position) override {
    if (position > int64_t(bytes_.size())) return false;
    at_ = position;
    return true;
  }
  int64_t Position() override { return at_; }
  int64_t Size() override { return int64_t(bytes_.size()); }

 private:
  const std::vector<uint8_t>& bytes_;
  int64_t at_ = 0;
};

const std::vector<uint8_t>& DemoMovie() {
  static const std::vector<uint8_t> bytes = [] {
    plat::MovieEncodeOptions o;
    o.width = 320;
    o.height = 240;
    o.fps = kFps;
    o.seconds = 4;
    o.sound = false;
    std::vector<uint8_t> out;
    plat::EncodeMovie(o, out);
    return out;
  }();
  return bytes;
}

void BM_MovieFrame_Ours(benchmark::State& state) {
  // The movie's clock is moved one frame per iteration by hand.
  auto clock = std::make_shared<plat::ManualClock>();
  const auto previous = plat::SetClock(clock);
  std::vector<uint8_t> surface(size_t(kW) * kH * 4);
  const plat::MovieTarget target{surface.data(), kW * 4, kW, kH};
  std::unique_ptr<plat::MovieDecoder> movie;
  const auto open = [&] {
    movie = plat::MakeFfmpegMovieDecoder();
    if (!movie->Open(std::make_unique<MemorySource>(DemoMovie()), plat::MoviePixelFormat::Bgr0, nullptr) ||
        !movie->Start())
      state.SkipWithError("the movie does not play");
  };
  open();
  int64_t frame = 0;
  {
    zobench::WallBudget budget(state);
    for (auto _ : state) {
      for (;;) {
        movie->WaitDecoded(1000);
        const plat::MovieStatus status = movie->Poll();
        if (status == plat::MovieStatus::Ready && movie->CopyLatest(target)) break;
        if (status == plat::MovieStatus::End || status == plat::MovieStatus::Error) {
          state.PauseTiming();
          movie.reset();
          clock->SetMs(0);
          frame = 0;
          open();
          state.ResumeTiming();
          continue;
        }
        // To the next frame's time, rounded up: none is skipped.
        ++frame;
        clock->SetMs(uint64_t((frame * 1000 + kFps - 1) / kFps));
      }
      benchmark::DoNotOptimize(surface.data());
    }
  }
  movie.reset();
  plat::SetClock(previous);
}

void BM_MovieFrame_Base(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kW) * kH * 4, 1), to(size_t(kW) * kH * 4);
  zobench::WallBudget budget(state);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

// The decoding runs on the decoder's thread: count the whole process's CPU.
BENCHMARK(BM_MovieFrame_Ours)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_MovieFrame_Base)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
