// One 640x480 transition frame per iteration, at 3 and 4 bytes per pixel,
// on the library's plain kernels and on its twins; each against memcpy of
// one frame of the same bytes per pixel, measured in the same run. The
// counter "budget" is the mean frame's share of the 33.3 ms frame budget.
//
//   BM_<kernel>_<bytes>_<path>_Ours / _Base     the kernel / memcpy
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/FrameBudget.h"
#include "core/base/Zocpuid.h"
#include "game/shell/transitions/EffectKernels.h"
#include "tools/fxdata/FxData.h"

namespace {

constexpr int32_t kW = 640;
constexpr int32_t kH = 480;

// The generated resources, in a folder for the holders to read.
struct TResources {
  TResources()
      : dir(std::filesystem::temp_directory_path() / ("zo_bench_transitions_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
      std::ofstream out(dir / f.name, std::ios::binary);
      out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    // The files have to be written to the folder before the manager is pointed at it, because the
    // water table and the mask are read through the manager as soon as it is set up.
    files.reset(new TFileMan(nullptr));
    files->InitDir(dir.string() + "/");
    water.Load(files.get());
    mask.Load(files.get(), "FadeMask06_Clock.bmp");
  }
  // Runs at static destruction and removes the folder with every generated file in it.
  ~TResources() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::unique_ptr<TFileMan> files;
  TZOWaterTable water;
  TZOFadeAlphaMask mask;
  TZOHalationImage halo;
};

// A function-local static, so the folder and the loaded resources are built on first use inside a
// benchmark run rather than at registration, and every benchmark shares that one copy.
TResources& Resources() {
  static TResources r;
  return r;
}

// Three screen pictures made under the chosen kernel path.
struct TScreens {
  // Creates the three bitmaps at the given bytes per pixel and 640x480, with the kernel path
  // override held only while the constructor runs.
  TScreens(int bytes, bool twins) {
    TZoMmxOverrideScope path(twins);
    for (TBitsPtr* p : {&a, &b, &target}) {
      p->reset(new TZoRGBBits(nullptr));
      (*p)->SetBitDepth(TBitDepth(bytes));
      (*p)->Resize(kW, kH);
      (*p)->Create();
    }
    // The two sources get different solid colours, so a blending kernel mixes two distinct values
    // rather than copying one.
    a->BoxFill(0, 0, kW - 1, kH - 1, 0x102030);
    b->BoxFill(0, 0, kW - 1, kH - 1, 0xF0E0D0);
    // The halation image is reloaded at this screen's depth each time, so a Halation case always
    // runs on an image that matches the screens RunFrame has just built.
    Resources().halo.Load(Resources().files.get(), TBitDepth(bytes));
  }
  TBitsPtr a, b, target;
};

using TFrame = std::function<void(TScreens& s, TResources& r)>;

struct TCase {
  const char* name;
  TFrame frame;
};

// Wraps each call in a captureless lambda over the screens and resources; the (void)r keeps the
// cases that never touch the resources free of unused-parameter warnings.
#define KERNEL(name, call) {name, [](TScreens& s, TResources& r) { (void)r; call; }}
// Each name ends in the last number passed to its kernel (CrossFade64 passes 64); SlideUp80 and
// SlideRight80 differ only in the final argument, 0 against 2.
const TCase kCases[] = {
    KERNEL("CrossFade64", EffectCrossFade(s.target.get(), nullptr, s.a.get(), s.b.get(), 64)),
    KERNEL("SlideUp80", EffectSlide(s.target.get(), nullptr, s.a.get(), s.b.get(), 80, 0)),
    KERNEL("SlideRight80", EffectSlide(s.target.get(), nullptr, s.a.get(), s.b.get(), 80, 2)),
    KERNEL("ZoomBlur16", EffectZoomBlur(s.target.get(), nullptr, s.a.get(), s.b.get(), 16)),
    KERNEL("ZoomGrow10", EffectZoomGrow(s.target.get(), nullptr, s.a.get(), s.b.get(), 10)),
    KERNEL("ZoomTunnel16", EffectZoomTunnel(s.target.get(), nullptr, s.a.get(), s.b.get(), 16)),
    KERNEL("ZoomSettle8", EffectZoomSettle(s.target.get(), nullptr, s.a.get(), s.b.get(), 8)),
    KERNEL("ZoomSettle20", EffectZoomSettle(s.target.get(), nullptr, s.a.get(), s.b.get(), 20)),
    KERNEL("Ripple16", EffectRipple(s.target.get(), nullptr, s.a.get(), s.b.get(), r.water, 16)),
    KERNEL("Ripple35", EffectRipple(s.target.get(), nullptr, s.a.get(), s.b.get(), r.water, 35)),
    KERNEL("Halation1", EffectHalation(s.target.get(), nullptr, s.a.get(), s.b.get(), r.halo, 1)),
    KERNEL("Halation20", EffectHalation(s.target.get(), nullptr, s.a.get(), s.b.get(), r.halo, 20)),
    KERNEL("TwoPhase128", EffectMaskTwoPhase(s.target.get(), nullptr, s.a.get(), s.b.get(), r.mask, 128)),
    KERNEL("TwoPhase384", EffectMaskTwoPhase(s.target.get(), nullptr, s.a.get(), s.b.get(), r.mask, 384)),
    KERNEL("Wipe200", EffectMaskWipe(s.target.get(), nullptr, s.a.get(), s.b.get(), r.mask, 200)),
};
#undef KERNEL

// The screens and resources are set up before the budget counter and the timed loop begin, so only
// the kernel call and ClobberMemory fall inside each iteration.
void RunFrame(benchmark::State& state, const TCase& c, int bytes, bool twins) {
  TScreens screens(bytes, twins);
  TResources& r = Resources();
  zobench::WallBudget budget(state);
  for (auto _ : state) {
    c.frame(screens, r);
    benchmark::ClobberMemory();
  }
}

// The raw routines alone, on blocks of one frame.
void RunRoutine(benchmark::State& state, const std::string& which, int bytes) {
  // Bytes per row of one frame, for example 640 * 3 = 1920 at 3 bytes per pixel.
  const ptrdiff_t pitch = ptrdiff_t(kW) * bytes;
  std::vector<uint8_t> src(size_t(pitch) * kH, 0x5A), dst(src.size(), 0x33);
  const TZOWaterTable& water = Resources().water;
  zobench::WallBudget budget(state);
  for (auto _ : state) {
    // The source window starts 30 rows down and 40 pixels in and is 560x420, so it ends at column
    // 600 and row 450, inside the 640x480 block, and it is resampled to fill the whole destination
    // frame.
    if (which == "ResampleCopy") {
      (bytes == 1 ? ResampleCopy8 : bytes == 3 ? ResampleCopy24 : ResampleCopy32)(
          src.data() + 30 * pitch + 40 * bytes, 560, 420, pitch, dst.data(), kW, kH, pitch);
    } else if (which == "ResampleBlend") {
      (bytes == 3 ? ResampleBlend24 : ResampleBlend32)(src.data() + 30 * pitch + 40 * bytes, 560, 420, pitch,
                                                       dst.data(), kW, kH, pitch);
    } else if (bytes == 3) {
      // The ripple is centred at 320,240, the middle of the frame.
      water.Ripple24(src.data(), kW, kH, 320, 240, pitch, dst.data(), pitch, 128, 16);
    } else {
      water.Ripple32(src.data(), kW, kH, 320, 240, pitch, dst.data(), pitch, 128, 16);
    }
    benchmark::ClobberMemory();
  }
}

// The baseline copies exactly one frame's bytes at the same depth, for example 640 * 480 * 4 =
// 1,228,800 bytes at 4 bytes per pixel.
void RunMemcpy(benchmark::State& state, int bytes) {
  std::vector<uint8_t> src(size_t(kW) * kH * size_t(bytes), 0x5A), dst(src.size());
  zobench::WallBudget budget(state);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
}

// Registers the kernel as _Ours and a memcpy of one frame at the same depth as _Base, one right
// after the other, both reported in microseconds.
void Pair(const std::string& name, int bytes, std::function<void(benchmark::State&)> ours) {
  benchmark::RegisterBenchmark(("BM_" + name + "_Ours").c_str(), std::move(ours))->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("BM_" + name + "_Base").c_str(), [bytes](benchmark::State& s) { RunMemcpy(s, bytes); })
      ->Unit(benchmark::kMicrosecond);
}

// Registers 15 cases at 2 depths on 2 paths, 60 pairs, with names such as
// BM_CrossFade64_3_Plain_Ours. It then registers ResampleCopy at 1, 3 and 4 bytes, and
// ResampleBlend and Ripple at 3 and 4. The lambdas keep a reference to an element of the static
// kCases array, which outlives them.
void RegisterAll() {
  for (int bytes : {3, 4}) {
    for (bool twins : {false, true}) {
      const std::string suffix = std::to_string(bytes) + (twins ? "_Twin" : "_Plain");
      for (const TCase& c : kCases)
        Pair(std::string(c.name) + "_" + suffix, bytes,
             [&c, bytes, twins](benchmark::State& s) { RunFrame(s, c, bytes, twins); });
    }
  }
  for (int bytes : {1, 3, 4})
    Pair("ResampleCopy" + std::to_string(bytes), bytes, [bytes](benchmark::State& s) { RunRoutine(s, "ResampleCopy", bytes); });
  for (int bytes : {3, 4}) {
    Pair("ResampleBlend" + std::to_string(bytes), bytes,
         [bytes](benchmark::State& s) { RunRoutine(s, "ResampleBlend", bytes); });
    Pair("Ripple" + std::to_string(bytes), bytes, [bytes](benchmark::State& s) { RunRoutine(s, "Ripple", bytes); });
  }
}

// The comma expression runs RegisterAll during static initialisation, before the benchmark
// library's main looks at the registered list.
const bool kRegistered = (RegisterAll(), true);

}  // namespace
