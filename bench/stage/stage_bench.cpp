// The stage's per-frame work at 4 bytes per pixel, each case against a
// memcpy of the bytes it writes: a whole redraw (an animated background,
// the masks and three alpha-masked characters with eyes and features), a
// dirty redraw after one blink, and 128 rain streaks of 241 pixels drawn
// plainly or through a full alpha plane. Each case also reports its time
// per frame as a fraction of the 33.3 ms budget of 30 frames a second
// ("budget"). Two cases run the per-frame function: one frame of slanted
// rain over the RGBA background (the streaks scattered again and the
// weather layers redrawn), and one frame of a cross-fade stage change with
// rain in both trees (both trees updated, the blend and the copy into the
// shown picture).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/FrameBudget.h"
#include "game/script/stage/StageKernels.h"
#include "game/script/stage/StageU.h"
#include "game/shell/GameGlobals.h"
#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"

namespace {

using zobench::Budget;

constexpr int kEyeW = 40, kEyeH = 20;  // one frame of the eye parts

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Png(int w, int h, int seed) {
  std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4), alpha(size_t(w) * size_t(h));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + size_t(seed));
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 3 + size_t(seed));
  TMemoryStream s;
  SavePng(&s, pixels.data(), alpha.data(), w, h, pf32_888);
  std::string out(size_t(s.Size()), '\0');
  s.Seek(0, soFromBeginning);
  s.Read(out.data(), int32_t(out.size()));
  return out;
}

// A set-up stage over generated files in a folder of its own.
struct StageRig {
  std::filesystem::path dir;
  std::filesystem::path saved = std::filesystem::current_path();
  std::unique_ptr<TComponent> owner{new TComponent(nullptr)};
  TFileMan* main = nullptr;
  TStageUnit* stage = nullptr;

  StageRig() {
    dir = std::filesystem::temp_directory_path() / ("stage_bench_" + std::to_string(::getpid()));
    for (const char* sub : {"main", "EvBG_Pak", "EvCG_Pak"}) std::filesystem::create_directories(dir / sub);
    std::filesystem::current_path(dir);
    MemMan = new TMemMan(owner.get());
    PixelBytes = 4;
    WriteFile(dir / "main" / "StageMaskT.png", Png(640, 60, 1));
    WriteFile(dir / "main" / "StageMaskB.png", Png(640, 60, 2));
    WriteFile(dir / "main" / "Snow.bmp", Bmp());
    WriteFile(dir / "EvBG_Pak" / "BGAnime.csv", "row,#n,#v,#f,#t\n#,50,a,4,2\n");
    WriteFile(dir / "EvBG_Pak" / "vlan050a.png", Png(640, 1920, 3));
    std::string eyes = "row,#n,#x,#y\n", features = "row,#n,#x,#y\n";
    for (int n = 1; n <= 3; ++n) {
      const std::string id = "00" + std::to_string(n);
      WriteFile(dir / "EvCG_Pak" / ("vlchr" + id + ".png"), Png(240, 440, 10 + n));
      WriteFile(dir / "EvCG_Pak" / ("vleye" + id + ".png"), Png(kEyeW, kEyeH * 3, 20 + n));
      WriteFile(dir / "EvCG_Pak" / ("vlfea" + id + ".png"), Png(30, 90, 30 + n));
      eyes += "#," + std::to_string(n) + ",100,80\n";
      features += "#," + std::to_string(n) + ",90,200\n";
    }
    WriteFile(dir / "EvCG_Pak" / "EyeAnime.csv", eyes);
    WriteFile(dir / "EvCG_Pak" / "FeaAnime.csv", features);
    main = new TFileMan(owner.get());
    main->InitDir("main");
    stage = MemMan->CreateVCL<TStageUnit>();
    if (!stage->Setup(main)) std::abort();
    stage->Reset();
    stage->SetBackground(50);
    stage->LoadBackground(false);
    stage->SetCharacters(1, 2, 3, 0);
    for (int slot = 0; slot < 3; ++slot) stage->LoadCharacter(slot, false);
    stage->FieldsForTest().BG[0].CurrentFrame = 2;
    stage->Redraw();
  }
  ~StageRig() {
    MemMan->Delete(stage);
    owner.reset();
    MemMan = nullptr;
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
  }
  // The snow sprites: any small 24-bit BMP does (4x4, black).
  static std::string Bmp() {
    std::string b(54 + 4 * 4 * 3, '\0');
    const auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 4);
    put32(22, 4);
    b[26] = 1;
    b[28] = 24;
    put32(34, 4 * 4 * 3);
    return b;
  }
};

StageRig& Rig() {
  static StageRig rig;
  return rig;
}

void BM_StageRedraw_Ours(benchmark::State& state) {
  TStageUnit* stage = Rig().stage;
  for (auto _ : state) stage->Redraw();
  Budget(state);
}
void BM_StageRedraw_Base(benchmark::State& state) { zobench::FrameCopy(state); }

void BM_StageRedrawDirty_Ours(benchmark::State& state) {
  TStageUnit* stage = Rig().stage;
  int frame = 0;
  for (auto _ : state) {
    stage->FieldsForTest().Chars[0][1].EyeFrame = frame = (frame + 1) % 3;
    stage->MarkEyes(0, 1);
    stage->RedrawDirty();
  }
  Budget(state);
}
void BM_StageRedrawDirty_Base(benchmark::State& state) { zobench::FrameCopy(state, size_t(kEyeW) * kEyeH * 3 / 2 * 4); }

void BM_DrawLineAdd_Ours(benchmark::State& state) {
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* bits = new TZoRGBBits(owner.get());
  bits->SetBitDepth(bd32);
  bits->Create();
  auto* alpha = new TZoAlpha(owner.get());
  alpha->Create();
  const bool masked = state.range(0) == 1;
  const TZoRect clip{0, 0, 640, 480};
  for (auto _ : state) {
    for (int i = 0; i < 128; ++i) {
      const int x = i * 5, y = (i * 37) % 240;
      if (masked)
        DrawLineAddMasked(bits, x, y, x, y + 240, 0x202020, clip, alpha);
      else
        DrawLineAdd(bits, x, y, x, y + 240, 0x202020, clip);
    }
    benchmark::ClobberMemory();
  }
  Budget(state);
}
void BM_DrawLineAdd_Base(benchmark::State& state) { zobench::FrameCopy(state, 128 * 241 * 4); }

void BM_StageRainFrame_Ours(benchmark::State& state) {
  TStageUnit* stage = Rig().stage;
  TBGStat& record = stage->FieldsForTest().BG[0];
  record.WeatherKind = 6;
  record.RainLevel = 4;
  stage->InitWeather();
  stage->WeatherBack->SetVisible(true);
  for (auto _ : state) stage->FrameUpdate(2, false);
  record.WeatherKind = 0;
  stage->WeatherBack->SetVisible(false);
  stage->Redraw();
  Budget(state);
}
void BM_StageRainFrame_Base(benchmark::State& state) { zobench::FrameCopy(state); }

void BM_StageTransitionFrame_Ours(benchmark::State& state) {
  TStageUnit* stage = Rig().stage;
  stage->SetWeather(2);
  stage->SetRainLevel(4);
  stage->Change(1);
  for (auto _ : state) {
    if (!stage->FrameUpdate(2, false)) {
      state.PauseTiming();
      stage->Change(1);
      state.ResumeTiming();
    }
  }
  while (stage->FrameUpdate(2, true)) {
  }
  stage->SetWeather(0);
  stage->Change(0);
  Budget(state);
}
// Two tree updates, the blend and the copy: about three pictures' bytes.
void BM_StageTransitionFrame_Base(benchmark::State& state) { zobench::FrameCopy(state, 3 * 640 * 480 * 4); }

}  // namespace

BENCHMARK(BM_StageRedraw_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageRedraw_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageRedrawDirty_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageRedrawDirty_Base)->Unit(benchmark::kMicrosecond);
// Argument 0: DrawLineAdd; 1: DrawLineAddMasked through a full plane.
BENCHMARK(BM_DrawLineAdd_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawLineAdd_Base)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageRainFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageRainFrame_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageTransitionFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StageTransitionFrame_Base)->Unit(benchmark::kMicrosecond);
