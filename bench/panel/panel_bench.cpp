// The frame step of a menu-like panel tree (Anime, GetModifiedRectSet,
// Update) against copying one 640 x 480 x 4 frame with memcpy. Each case
// also reports its time per frame as a fraction of the 33.3 ms budget of
// 30 frames a second ("budget").
//
// The tree: a 640 x 480 opaque background; a 640 x 160 alpha-masked window
// holding three colour-keyed strips; eight 98 x 31 alpha-masked buttons
// with groups of four frames; a three-frame 200 x 300 picture; and small
// keyed icons, about 30 panels in all.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/FrameBudget.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbpanel.h"

namespace {

using zobench::Budget;

TZoRGBBits* NewPicture(TComponent* owner, int w, int h, TPixFormat f) {
  auto* b = new TZoRGBBits(owner);
  b->SetPixFormat(f);
  b->SetWidth(w);
  b->SetHeight(h);
  b->Create();
  for (int y = 0; y < h; y += 4) b->BoxFill(0, y, w - 1, y + 1, b->TZoRGBtoPixel(TZoRGB(uint32_t(y * 977 + w))));
  return b;
}

TZoAlpha* NewPlane(TComponent* owner, int w, int h) {
  auto* a = new TZoAlpha(owner);
  a->SetWidth(w);
  a->SetHeight(h);
  a->Create();
  for (int x = 0; x < w; x += 3) a->BoxFill(x, 0, x, h - 1, uint8_t(x * 5));
  return a;
}

struct Menu {
  std::unique_ptr<TComponent, TObjectDeleter> owner{new TComponent(nullptr)};
  TZoRGBBits* screen;
  TZoRGBPanel* root;
  TZoRGBPanel* mover;

  explicit Menu(TPixFormat f) {
    TComponent* o = owner.get();
    screen = NewPicture(o, 640, 480, f);
    root = new TZoRGBPanel(o);
    root->SetImage(NewPicture(o, 640, 480, f));
    auto* window = new TZoRGBPanel(o, root);
    window->SetOffsetY(300);
    window->SetImage(NewPicture(o, 640, 160, f));
    window->SetAlpha(NewPlane(o, 640, 160));
    window->SetMaskMode(1);
    for (int i = 0; i < 3; ++i) {
      auto* strip = new TZoRGBPanel(o, window);
      strip->SetImage(NewPicture(o, 600, 24, f));
      strip->SetMaskMode(2);
      strip->SetOffsetX(20);
      strip->SetOffsetY(20 + 40 * i);
    }
    TZoRGBBits* buttonStrip = NewPicture(o, 98, 31 * 4, f);
    TZoAlpha* buttonPlane = NewPlane(o, 98, 31 * 4);
    for (int i = 0; i < 8; ++i) {
      auto* b = new TZoRGBBtn(o, root);
      b->SetNumBlock(4);
      b->SetPatNormal(4);
      b->SetAnimeWait(1);
      b->SetImage(buttonStrip);
      b->SetAlpha(buttonPlane);
      b->SetMaskMode(1);
      b->SetOffsetX(20 + (i % 2) * 110);
      b->SetOffsetY(20 + (i / 2) * 40);
    }
    auto* picture = new TZoRGBPanel(o, root);
    picture->SetNumBlock(3);
    picture->SetImage(NewPicture(o, 200, 900, f));
    picture->SetOffsetX(400);
    picture->SetOffsetY(10);
    TZoRGBBits* icon = NewPicture(o, 24, 24, f);
    for (int i = 0; i < 15; ++i) {
      auto* p = new TZoRGBPanel(o, root);
      p->SetImage(icon);
      p->SetMaskMode(2);
      p->SetOffsetX(250 + (i % 5) * 30);
      p->SetOffsetY(200 + (i / 5) * 30);
      mover = p;
    }
    root->AllCreate();
    root->Draw(screen);
  }

  void FrameStep() {
    root->Anime();
    TZoRectSet set;
    root->GetModifiedRectSet(set);
    if (!set.IsRectEmpty()) root->Update(screen);
    benchmark::DoNotOptimize(set);
  }
};

TPixFormat Format(const benchmark::State& state) { return state.range(0) == 16 ? pf16_565 : pf32_888; }

void BM_FullRedraw_Ours(benchmark::State& state) {
  Menu menu(Format(state));
  for (auto _ : state) {
    menu.root->StatusClear();
    menu.FrameStep();
  }
  Budget(state);
}

void BM_DirtyRedraw_Ours(benchmark::State& state) {
  Menu menu(Format(state));
  int step = 0;
  for (auto _ : state) {
    menu.mover->SetOffsetX(250 + (step++ & 15));
    menu.FrameStep();
  }
  Budget(state);
}

void BM_IdleStep_Ours(benchmark::State& state) {
  Menu menu(Format(state));
  // Buttons of one frame stand still, so nothing is dirty.
  for (int i = 0; i < menu.root->GetChildCount(); ++i) {
    if (auto* b = dynamic_cast<TZoRGBBtn*>(menu.root->GetChild(i))) b->SetPatNormal(1);
  }
  menu.FrameStep();
  for (auto _ : state) menu.FrameStep();
  Budget(state);
}

// The baseline of every case: one 640 x 480 x 4 frame copied.
void BM_FullRedraw_Base(benchmark::State& state) { zobench::FrameCopy(state); }
void BM_DirtyRedraw_Base(benchmark::State& state) { zobench::FrameCopy(state); }
void BM_IdleStep_Base(benchmark::State& state) { zobench::FrameCopy(state); }

}  // namespace

// Argument: bits per pixel of the screen (32: pf32_888, 16: pf16_565).
BENCHMARK(BM_FullRedraw_Ours)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw_Base)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirtyRedraw_Ours)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirtyRedraw_Base)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleStep_Ours)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleStep_Base)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);
