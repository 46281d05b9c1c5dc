// One frame of the ending roll's credits at 4 bytes per pixel, where the
// scene fades out: the night cleared and cross-faded at about level 64,
// the character, 480 sparkles and the two credit masks on screen blended
// white; against memcpy of one 640x480x4 frame in the same run. The
// counter "budget" is the mean frame's share of the 33.3 ms frame budget.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/FrameBudget.h"
#include "game/screens/movie/EndingU.h"
#include "game/shell/GameGlobals.h"
#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"
#include "tools/fxdata/FxData.h"

namespace {

using zobench::Budget;

constexpr int kEndingW = 640, kEndingH = 480;
// The shortest roll's scene, and the credit clocks of the fade: p runs
// from 8512 to 8639 over these 84 ticks.
constexpr int kScene = 810;
constexpr int kFadeFrom = 5600;
constexpr int kFadeTicks = 84;

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Png(int w, int h, int seed, bool alpha) {
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4), plane(size_t(w) * size_t(h));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + size_t(seed));
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = uint8_t(i * 3 + size_t(seed));
  TMemoryStream s;
  if (alpha)
    SavePng(&s, pixels.data(), plane.data(), w, h, pf32_888);
  else
    SavePng(&s, pixels.data(), w, h, pf32_888);
  std::string out(size_t(s.Size()), '\0');
  s.Seek(0, soFromBeginning);
  s.Read(out.data(), int32_t(out.size()));
  return out;
}

// Rows of block letters: every eighth row band set, with gaps.
std::string CreditMask() {
  std::vector<uint8_t> grey(size_t(kEndingW) * kEndingH, 0);
  for (int y = 0; y < kEndingH; ++y)
    for (int x = 0; x < kEndingW; ++x)
      if ((y / 8) % 3 == 1 && (x / 6) % 2 == 0) grey[size_t(y) * kEndingW + size_t(x)] = 255;
  const std::vector<uint8_t> bmp = fxdata::EncodeBmp8(kEndingW, kEndingH, grey);
  return std::string(bmp.begin(), bmp.end());
}

// The roll on a tick counter of its own.
class TBenchRoll : public TEndingUnit {
 public:
  using TEndingUnit::TEndingUnit;
  int ticks = 0;

 protected:
  int TickCount() const override { return ticks; }
};

struct EndingRig {
  std::filesystem::path dir;
  std::filesystem::path saved = std::filesystem::current_path();
  std::unique_ptr<TComponent> owner{new TComponent(nullptr)};
  TFileMan* files = nullptr;
  TBenchRoll* roll = nullptr;
  TZoRGBBits* target = nullptr;

  EndingRig() {
    dir = std::filesystem::temp_directory_path() / ("ending_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    MemMan = new TMemMan(owner.get());
    PixelBytes = 4;
    WriteFile(dir / "ED_Tirune.png", Png(96, 128, 1, true));
    WriteFile(dir / "ED_Shot.png", Png(32, 16, 2, true));
    WriteFile(dir / "ED_Night.png", Png(kEndingW, kEndingH * 8, 3, false));
    WriteFile(dir / "ED_Credit17.bmp", CreditMask());
    WriteFile(dir / "ED_Credit18.bmp", CreditMask());
    files = new TFileMan(owner.get());
    files->InitDir(".");
    target = MemMan->CreateVCL<TZoRGBBits>();
    target->SetBitDepth(bd32);
    target->Resize(kEndingW, kEndingH);
    target->Create();
    Rewind();
  }
  ~EndingRig() {
    MemMan->Delete(roll);
    MemMan->Delete(target);
    owner.reset();
    MemMan = nullptr;
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
  }

  // A new roll, its scene ended and its credits at the fade's start.
  void Rewind() {
    MemMan->Delete(roll);
    roll = MemMan->CreateVCL<TBenchRoll>();
    if (!roll->Setup(files, 1)) std::abort();
    roll->ticks = kScene;
    Frame();
    roll->NextStep();
    roll->ticks = kScene + kFadeFrom - 1;
    Frame();
  }
  void Frame() {
    TZoRectSet dirty;
    roll->DrawFrame(target, dirty);
  }
};

EndingRig& Rig() {
  static EndingRig rig;
  return rig;
}

void BM_EndingCreditFrame_Ours(benchmark::State& state) {
  EndingRig& rig = Rig();
  int frames = 0;
  for (auto _ : state) {
    if (frames == kFadeTicks) {
      state.PauseTiming();
      rig.Rewind();
      frames = 0;
      state.ResumeTiming();
    }
    ++rig.roll->ticks;
    rig.Frame();
    ++frames;
    benchmark::DoNotOptimize(rig.target->Bits());
  }
  Budget(state);
}

void BM_EndingCreditFrame_Base(benchmark::State& state) { zobench::FrameCopy(state); }

BENCHMARK(BM_EndingCreditFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EndingCreditFrame_Base)->Unit(benchmark::kMicrosecond);

}  // namespace
