// The adventure's text windows per frame at pf32_888, against copying one
// 640 x 480 x 4 frame with memcpy in the same run. Each case also reports
// its frame's share of the 33.3 ms budget of 30 frames a second
// ("budget").
//
//   BM_MessageReveal   a message-window frame revealing one line: the
//                      window's frame update and the dirty Update
//   BM_NovelOpen       a novel-window opening frame: the tone change under
//                      the whole screen and the Update
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/FrameBudget.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/GameRecords.h"
#include "media/pictures/Zopng.h"
#include "media/pixels/Zorgbbits.h"
#include "plat/FreeTypeText.h"
#include "plat/Text.h"
#include "rtl/Streams.h"

namespace {

using zobench::Budget;

struct TPicture {
  const char* name;
  int w, h;
  bool rgba;
};

// The unit's pictures, each a soft gradient, in a folder of their own.
struct TGame {
  TGame() : dir(std::filesystem::temp_directory_path() / ("zo_bench_textwin_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(dir);
    const TPicture pictures[] = {
        {"MesBack.png", 540, 120, true},   {"MesFrame.png", 545, 120, true}, {"MesRain.png", 540, 4, false},
        {"MesHide.png", 17, 68, false},    {"MesAuto.png", 17, 119, false},  {"MesSkip.png", 17, 119, false},
        {"MesWait.png", 20, 140, false},   {"BacklogBar.png", 20, 340, false}, {"BacklogPos.png", 18, 18, false},
        {"BacklogUp.png", 20, 20, false},  {"BacklogDown.png", 20, 20, false}, {"SelWindow.png", 540, 120, false},
        {"SelCursor.png", 520, 20, false}, {"CalDateNum.png", 26, 240, false}, {"CalSlash.png", 19, 26, false},
        {"CalWeek.png", 80, 98, false},    {"CalTimeNum.png", 22, 260, false}, {"CalColon.png", 11, 21, false},
        {"Menu01.png", 180, 120, false},   {"Menu02.png", 180, 120, false},  {"Menu03.png", 180, 120, false},
        {"Menu04.png", 180, 120, false},   {"Menu05.png", 180, 120, false},  {"Menu06.png", 180, 120, false},
        {"Menu07.png", 180, 120, false},   {"Menu08.png", 180, 120, false},  {"Menu09.png", 180, 120, false},
    };
    for (const TPicture& p : pictures) {
      std::vector<uint8_t> pixels(size_t(p.w) * size_t(p.h) * 4), alpha(size_t(p.w) * size_t(p.h));
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13 / 7);
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(128 + (i % 128));
      TMemoryStream s;
      if (p.rgba)
        SavePng(&s, pixels.data(), alpha.data(), p.w, p.h, pf32_888);
      else
        SavePng(&s, pixels.data(), p.w, p.h, pf32_888);
      std::string bytes(size_t(s.Size()), '\0');
      s.Seek(0, soFromBeginning);
      s.Read(bytes.data(), int32_t(bytes.size()));
      std::ofstream(dir / p.name, std::ios::binary) << bytes;
    }
    plat::SetTextService(plat::MakeFreeTypeTextService());
    MemMan = memMan.get();
    PixelBytes = 4;
    files->InitDir(dir.string() + "/");
    unit = MemMan->CreateVCL<TSubWinUnit>();
    unit->SetPorts(nullptr, GameData);
    unit->Setup(files.get());
    screen = MemMan->CreateVCL<TZoRGBPanel>();
    CreateBlankPicture(screen, 640, 480, 0);
    screen->Image()->BoxFill(0, 0, 639, 479, screen->Image()->TZoRGBtoPixel(TZoRGB(0x406080)));
    screen->SetCreated(true);
    unit->Attach(screen);
    target = MemMan->CreateVCL<TZoRGBPanel>();
    CreateBlankPicture(target, 640, 480, 0);
    screen->Draw(target->Image());
  }
  ~TGame() {
    unit->Detach();
    MemMan->Delete(unit);
    screen->SetCreated(false);
    FreePanelPicture(screen);
    FreePanelPicture(target);
    MemMan->Delete(screen);
    MemMan->Delete(target);
    std::filesystem::remove_all(dir);
  }

  // One frame: the unit's update, then only the dirty areas redrawn.
  void Frame() {
    unit->FrameUpdate(1, false);
    TZoRectSet set;
    screen->GetModifiedRectSet(set);
    if (!set.IsRectEmpty()) screen->Update(target->Image());
    benchmark::DoNotOptimize(set);
  }

  std::filesystem::path dir;
  std::unique_ptr<TComponent, TObjectDeleter> owner{new TComponent(nullptr)};
  std::unique_ptr<TMemMan, TObjectDeleter> memMan{new TMemMan(owner.get())};
  std::unique_ptr<TFileMan, TObjectDeleter> files{new TFileMan(nullptr)};
  TSubWinUnit* unit = nullptr;
  TZoRGBPanel* screen = nullptr;
  TZoRGBPanel* target = nullptr;
};

// 26 full-width characters ("あ"), one a frame.
const std::string kLine = [] {
  std::string s;
  for (int i = 0; i < 26; ++i) s += "\x82\xA0";
  return s;
}();

void BM_MessageReveal_Ours(benchmark::State& state) {
  TGame game;
  TTextWindow& w = game.unit->MesWindow();
  w.ShowWindow(true);
  for (auto _ : state) {
    if (!w.IsBusy()) {
      state.PauseTiming();
      w.Clear();
      w.ShowText(kLine, 50);
      state.ResumeTiming();
    }
    game.Frame();
  }
  Budget(state);
}

void BM_NovelOpen_Ours(benchmark::State& state) {
  TGame game;
  TTextWindow& w = game.unit->NovelWindow();
  for (auto _ : state) {
    if (!w.IsBusy()) {
      state.PauseTiming();
      w.HideWindow(true);
      w.ShowWindow(false);
      state.ResumeTiming();
    }
    game.Frame();
  }
  Budget(state);
}

// The baseline of every case: one 640 x 480 x 4 frame copied.
void BM_MessageReveal_Base(benchmark::State& state) { zobench::FrameCopy(state); }
void BM_NovelOpen_Base(benchmark::State& state) { zobench::FrameCopy(state); }

}  // namespace

BENCHMARK(BM_MessageReveal_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageReveal_Base)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NovelOpen_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NovelOpen_Base)->Unit(benchmark::kMicrosecond);
