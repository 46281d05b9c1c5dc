// The performance's drawing, each against a memcpy of the bytes it writes
// in the same run:
// - PerformFrame: one frame of play at 4 bytes a pixel: the drawing list's
//   rectangles for 256 notes, the sheet over that dirty set, the
//   high-quality lyric band and the stage with four characters;
// - BGFadeStep: one 640x300 cross-fade step;
// - SetWordsHQ: the high-quality pictures of a 48-byte lyric;
// - DecodeSlot/0, 1, 2: a 640x300 PNG, a 640x300 JPEG and an 8-frame
//   background animation, decoded as a timeline command decodes them
//   (the stall that nothing hides).
// "frame_share" is the part of a 33.3 ms frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/perform/MusicStage.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/PerformDrawing.h"
#include "game/shell/GameGlobals.h"
#include "media/text/Zoalphadib.h"
#include "media/text/Zodrawcontext.h"
#include "rtl/Graphics.h"
#include "tests/support/game/NullPerformSink.h"
#include "tools/songwriter/SongWriter.h"

namespace {

constexpr double kDrawFrameSeconds = 1.0 / 30;
constexpr int kBytes = 4;

void SetDrawShare(benchmark::State& state) {
  state.counters["frame_share"] = benchmark::Counter(
      kDrawFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The baseline: copies bytes from one buffer to another.
void CopyBytes(benchmark::State& state, size_t bytes) {
  std::vector<unsigned char> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  SetDrawShare(state);
}

std::unique_ptr<TZoRGBBits> Picture(int w, int h, uint32_t colour) {
  auto p = std::make_unique<TZoRGBBits>(nullptr);
  p->SetBitDepth(bd32);
  p->SetWidth(w);
  p->SetHeight(h);
  p->Create();
  p->BoxFill(0, 0, w - 1, h - 1, colour);
  return p;
}

std::unique_ptr<TZoAlpha> Plane(int w, int h, uint8_t v) {
  auto a = std::make_unique<TZoAlpha>(nullptr);
  a->SetWidth(w);
  a->SetHeight(h);
  a->Create();
  a->Fill(v);
  return a;
}

std::shared_ptr<const plat::Font> LyricFont(int32_t height) {
  TFont font;
  font.Name = "Tahoma";
  font.Pitch = fpFixed;
  font.Height = height;
  return GetAntiAliasedFont(&font);
}

class RectSink : public zotest::NullPerformSink {
 public:
  void MarkNoteRect(const TNoteRect& r) override { dirty.UnionRect({r.Left, r.Top, r.Right, r.Bottom}); }
  TZoRectSet dirty;
};

// Everything one frame of play draws, made once.
struct FrameScene {
  FrameScene() {
    sheet = Picture(486, 188, 0x202020);
    notes = Picture(135, 132, 0x808080);
    noteAlpha = Plane(135, 132, 200);
    letters = Picture(270, 69, 0x404040);
    letterAlpha = Plane(270, 69, 255);
    text = Picture(576, 26, 0x303030);
    halo = Picture(576, 26, 0x101010);
    screen = Picture(640, 480, 0);
    back = Picture(640, 300, 0x102030);
    panel.SetSizeX(kStageWidth);
    panel.SetSizeY(kStageHeight);
    panel.SetImage(back.get());
    for (int c = 0; c < kCharacters; ++c) {
      TCharSprite& s = characters[c].Sprites[0];
      s.FrameCount = 1;
      s.CellWidth = 64;
      s.CellHeight = 96;
      s.Columns = 1;
      s.Rows = 1;
      s.Durations[0] = 1;
      sprites.push_back(Picture(64, 96, 0x00FF00 + uint32_t(c)));
      s.Picture = sprites.back().get();
      if (c % 2 == 0) {
        planes.push_back(Plane(64, 96, 180));
        s.Alpha = planes.back().get();
      }
    }
    stage = std::make_unique<TMusicStage>(slots, animations, characters);
    stage->SetPanel(&panel);
    for (int c = 0; c < kCharacters; ++c) stage->MoveCharacter(c, 60 + 120 * c, 150 + 10 * c, 0);
    stage->SortDrawOrder();
    // 256 keyed notes spread over the sheet, one a lane each in turn.
    constexpr int64_t kNow = 441 * 100000;
    for (int i = 0; i < 256; ++i)
      table.push_back({int32_t(kNow + 441 * (40 + int64_t(i) * 440 / 256)), 0, 1, i % 30, -1, 0, 0});
    rules.SetNotes(table.data(), int(table.size()));
    rules.StartPlay();
    rules.SetPrevious(kNow - 441, 0);
    in = ClockFromPlayTime(kNow);
  }
  ~FrameScene() {
    stage.reset();
    for (TCharacter& c : characters) c.Sprites[0] = {};
    panel.SetImage(nullptr);
  }

  std::unique_ptr<TZoRGBBits> sheet, notes, letters, text, halo, screen, back;
  std::unique_ptr<TZoAlpha> noteAlpha, letterAlpha;
  std::vector<std::unique_ptr<TZoRGBBits>> sprites;
  std::vector<std::unique_ptr<TZoAlpha>> planes;
  TZoRGBPanel panel{nullptr};
  TPictureSlot slots[kPictureSlots];
  TBackAnimation animations[kAnimations];
  TCharacter characters[kCharacters];
  std::unique_ptr<TMusicStage> stage;
  std::vector<TMusicNote> table;
  RectSink sink;
  TPerformRules rules{sink};
  TFrameInput in;
};

// The bytes one frame writes: the dirty sheet rectangles, the lyric line
// and the stage.
size_t FrameBytes() {
  FrameScene scene;
  scene.rules.Judge(1, scene.in);
  size_t pixels = 576 * 26 + 640 * 300;
  for (const TZoRect& r : scene.sink.dirty) pixels += size_t(r.right - r.left) * size_t(r.bottom - r.top);
  return pixels * kBytes;
}

}  // namespace

static void BM_PerformFrame_Ours(benchmark::State& state) {
  FrameScene scene;
  const TSheetPictures pictures{scene.sheet.get(), scene.notes.get(), scene.noteAlpha.get(), scene.letters.get(),
                                scene.letterAlpha.get()};
  for (auto _ : state) {
    scene.sink.dirty.SetRectEmpty();
    scene.rules.StartPlay();
    scene.rules.SetPrevious(scene.in.PlayTime - 441, 0);
    scene.rules.Judge(1, scene.in);
    for (const TZoRect& r : scene.sink.dirty)
      DrawSheet(scene.screen.get(), 154 + r.left, 300 + r.top, r.left, r.top, r.right - r.left, r.bottom - r.top,
                pictures, scene.rules.DrawnNotes());
    DrawWordsBand(scene.screen.get(), 32, 262, 0, 0, 576, 26, scene.text.get(), scene.halo.get(), 48);
    scene.stage->BGPanelDraw(&scene.panel, scene.screen.get(), 0, 0, 0, 0, kStageWidth, kStageHeight);
    benchmark::DoNotOptimize(scene.screen->Bits());
  }
  SetDrawShare(state);
}

static void BM_PerformFrame_Base(benchmark::State& state) { CopyBytes(state, FrameBytes()); }

static void BM_BGFadeStep_Ours(benchmark::State& state) {
  auto a = Picture(640, 300, 0xC80000), b = Picture(640, 300, 0x0000FF), out = Picture(640, 300, 0);
  int level = 0;
  for (auto _ : state) {
    out->AlphaBlend(0, 0, a.get(), 0, 0, b.get(), 0, 0, 640, 300, level);
    level = (level + 8) % 128;
    benchmark::DoNotOptimize(out->Bits());
  }
  SetDrawShare(state);
}

static void BM_BGFadeStep_Base(benchmark::State& state) { CopyBytes(state, size_t(640) * 300 * kBytes); }

static void BM_SetWordsHQ_Ours(benchmark::State& state) {
  TZoAlphaDib canvas(nullptr);
  canvas.SetWidth(1152);
  canvas.SetHeight(52);
  canvas.Create();
  auto text = Picture(576, 26, 0), halo = Picture(576, 26, 0);
  const auto font = LyricFont(-48);
  const std::string lyric(48, 'A');
  for (auto _ : state) {
    DrawWordsHigh(&canvas, text.get(), halo.get(), font, lyric);
    benchmark::DoNotOptimize(halo->Bits());
  }
  SetDrawShare(state);
}

static void BM_SetWordsHQ_Base(benchmark::State& state) {
  CopyBytes(state, size_t(1152) * 52 + size_t(576) * 26 * kBytes * 2);
}

// Pictures in slots as the animation script leaves them, decoded through
// the stage exactly as a faded BGPIC or BGANIM of the timeline does.
static void BM_DecodeSlot_Ours(benchmark::State& state) {
  TComponent owner(nullptr);
  TMemMan* saved = MemMan;
  MemMan = new TMemMan(&owner);
  const int savedDepth = PixelBytes.load();
  PixelBytes = kBytes;
  {
    std::vector<std::unique_ptr<TMemoryStream>> streams;
    const auto fill = [&](TPictureSlot& slot, const std::string& bytes, uint8_t type) {
      streams.push_back(std::make_unique<TMemoryStream>());
      streams.back()->Write(bytes.data(), int64_t(bytes.size()));
      slot.Stream = streams.back().get();
      slot.Type = type;
    };
    auto slots = std::make_unique<TPictureSlot[]>(kPictureSlots);
    auto animations = std::make_unique<TBackAnimation[]>(kAnimations);
    auto characters = std::make_unique<TCharacter[]>(kCharacters);
    fill(slots[0], songwriter::PngPicture(640, 300, false), kSlotPng);
    fill(slots[1], songwriter::JpegPicture(640, 300), kSlotJpeg);
    animations[0].FrameCount = kAnimationFrames;
    for (int i = 0; i < kAnimationFrames; ++i) {
      fill(animations[0].Frames[i], songwriter::PngPicture(640, 300, false), kSlotPng);
      animations[0].Durations[i] = 10;
    }
    TMusicStage stage(slots.get(), animations.get(), characters.get());
    const int64_t kind = state.range(0);
    for (auto _ : state) {
      if (kind == 2)
        stage.ShowBackgroundAnimation(0, 4);
      else
        stage.ShowPictureSlot(int32_t(kind), 4);
      benchmark::DoNotOptimize(stage.ShownPicture(0));
      state.PauseTiming();
      stage.Release();
      state.ResumeTiming();
    }
  }
  // The manager belongs to owner, which deletes it on the way out.
  MemMan = saved;
  PixelBytes = savedDepth;
  SetDrawShare(state);
}

static void BM_DecodeSlot_Base(benchmark::State& state) {
  CopyBytes(state, size_t(640) * 300 * kBytes * (state.range(0) == 2 ? kAnimationFrames : 1));
}

BENCHMARK(BM_PerformFrame_Ours);
BENCHMARK(BM_PerformFrame_Base);  // baseline
BENCHMARK(BM_BGFadeStep_Ours);
BENCHMARK(BM_BGFadeStep_Base);  // baseline
BENCHMARK(BM_SetWordsHQ_Ours);
BENCHMARK(BM_SetWordsHQ_Base);  // baseline
BENCHMARK(BM_DecodeSlot_Ours)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DecodeSlot_Base)->Arg(0)->Arg(1)->Arg(2);  // baseline
