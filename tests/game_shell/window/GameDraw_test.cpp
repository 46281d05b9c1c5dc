/*
 * Covers how the game form composes and presents frames. The target keeps the clean screen; the
 * cursor cell and the FPS block are drawn only into the presented frame and reported as dirty
 * rectangles through OnDirtySet. Rectangles are compared as (left, top, right, bottom) tuples,
 * with right and bottom exclusive. The tests cover cursor cells at the screen edges and the cursor
 * kinds, frames without focus, the wait screen animation, copies of the screen, the overlay's
 * halving, the hooks, custom frames, and the conversion surface in window mode.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/ShellRig.h"

namespace {

using zotest::Rects;
using zotest::Shell;
using zotest::Snapshot;
using zotest::SwitchScope;
using R = std::tuple<int, int, int, int>;

// Cell(100, 100) is (100, 100, 132, 132): a 32x32 cell, with right and bottom one past the last
// pixel.
R Cell(int x, int y) { return R{x, y, x + 32, y + 32}; }
// The FPS block covers the top right, 96 columns by 26 rows.
const R kFpsBlock{544, 0, 640, 26};
const R kWholeScreen{0, 0, 640, 480};

// Checks membership only, so a test does not depend on the order of rectangles in a set.
bool Has(const std::vector<R>& set, const R& r) {
  for (const R& m : set)
    if (m == r) return true;
  return false;
}

// After one drawn frame, a single step reports exactly one dirty set: the cursor cell, plus the
// FPS block when ShowFPS is on.
TEST(GameDraw, AnIdleFrameMarksOnlyTheCursorAndTheOverlayAndLeavesTheTargetClean) {
  for (bool fps : {false, true}) {
    SCOPED_TRACE(fps);
    SwitchScope keep;
    ShowFPS = fps;
    Shell s;
    s.form->EnterPanelMode();
    s.ui.SetMousePosition(100, 100);
    s.form->DrawFrame();
    const std::vector<uint8_t> before = Snapshot(s.Target());
    std::vector<std::vector<R>> sets;
    s.form->OnDirtySet = [&](const TZoRectSet& d) { sets.push_back(Rects(d)); };
    s.form->FrameStep();
    ASSERT_EQ(sets.size(), 1u);
    std::vector<R> want{Cell(100, 100)};
    if (fps) want.push_back(kFpsBlock);
    EXPECT_EQ(sets[0], want);
    // The cursor and overlay went only into the presented frame; the target is byte for byte as
    // before.
    EXPECT_EQ(Snapshot(s.Target()), before) << "the target holds the clean screen after the frame";
  }
}

// Kind 0 puts the cell at the mouse; kinds 4 and up shift it by 15 pixels, so (100, 100) gives
// (85, 85) and (-17, 5) gives (-32, -10). A cell counts as off screen only when it lies wholly
// outside: at x = -32 its right edge is 0, while at -8 it still covers columns 0 to 23.
TEST(GameDraw, CursorCellsOnAndOffTheScreen) {
  struct Case {
    int mouseX, mouseY, kind;
    int cellX, cellY;
    bool onScreen;
  };
  const Case cases[] = {
      {-8, 5, 0, -8, 5, true},   {-32, 5, 0, -32, 5, false}, {639, 479, 0, 639, 479, true},
      {100, 100, 4, 85, 85, true}, {-17, 5, 4, -32, -10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mouseX << "," << c.mouseY << " kind " << c.kind);
    Shell s;
    s.form->EnterPanelMode();
    s.form->SetCursorKind(c.kind);
    s.ui.SetMousePosition(300, 300);
    s.form->DrawFrame();
    // 285 because the starting cell at (300, 300) is shifted by 15 for kinds 4 and up.
    const int away = c.kind >= 4 ? 285 : 300;
    const std::vector<uint8_t> clean = Snapshot(s.Target());
    std::vector<std::vector<R>> sets;
    s.form->OnDirtySet = [&](const TZoRectSet& d) { sets.push_back(Rects(d)); };

    // To the case's point: the old cell and the new one, when on screen.
    s.ui.SetMousePosition(c.mouseX, c.mouseY);
    s.form->FrameStep();
    EXPECT_EQ(s.form->CursorX.load(), c.cellX);
    EXPECT_EQ(s.form->CursorY.load(), c.cellY);
    ASSERT_EQ(sets.size(), 1u);
    // The old cell is always dirty, so it is presented again without the cursor.
    EXPECT_TRUE(Has(sets[0], Cell(away, away)));
    EXPECT_EQ(Has(sets[0], Cell(c.cellX, c.cellY)), c.onScreen);
    EXPECT_EQ(Snapshot(s.Target()), clean);
    if (c.onScreen) {
      // The presented frame differs from the clean screen only inside the
      // cell.
      const plat::HeadlessPresenter::Shown shown = s.rig.Presenter().LastFrame();
      ASSERT_EQ(shown.pixels.size(), clean.size());
      bool inside = false, outside = false;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          // Presented pixels take 4 bytes each; only the first three are compared.
          const size_t at = (size_t(y) * 640 + size_t(x)) * 4;
          if (std::equal(clean.begin() + long(at), clean.begin() + long(at) + 3, shown.pixels.begin() + long(at)))
            continue;
          const bool in = x >= c.cellX && x < c.cellX + 32 && y >= c.cellY && y < c.cellY + 32;
          (in ? inside : outside) = true;
        }
      // (The sheet's corner pixel is see-through: a one-pixel cell shows
      // nothing.)
      if (c.cellX < 608) {
        EXPECT_TRUE(inside);
      }
      EXPECT_FALSE(outside);
    }

    // And back: the case's cell is the old one now.
    s.ui.SetMousePosition(300, 300);
    s.form->FrameStep();
    ASSERT_EQ(sets.size(), 2u);
    // Moving back dirties the case's cell again, but only when it was on screen.
    EXPECT_EQ(Has(sets[1], Cell(c.cellX, c.cellY)), c.onScreen);
    EXPECT_EQ(Snapshot(s.Target()), clean);
  }
}

// Kind 3 survives the attempts to set -2 and 8, and 7 is accepted. Setting -1 hides the cursor.
TEST(GameDraw, CursorKindsOutsideTheSheetAreIgnoredAndMinusOneHides) {
  Shell s;
  s.form->EnterPanelMode();
  for (int kind : {3, -2, 8}) s.form->SetCursorKind(kind);
  EXPECT_EQ(s.form->CursorKind.load(), 3);
  s.form->SetCursorKind(7);
  EXPECT_EQ(s.form->CursorKind.load(), 7);
  s.form->SetCursorKind(0);
  s.ui.SetMousePosition(200, 200);
  s.form->FrameStep();
  s.form->SetCursorKind(-1);
  std::vector<std::vector<R>> sets;
  s.form->OnDirtySet = [&](const TZoRectSet& d) { sets.push_back(Rects(d)); };
  s.form->FrameStep();
  // The old cell is presented once more to erase it, and the frame shows
  // the clean screen.
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0], std::vector<R>{Cell(200, 200)});
  EXPECT_EQ(s.rig.Presenter().LastFrame().pixels, Snapshot(s.Target()));
}

// Without focus the step still composes, reporting one dirty set across both calls, but nothing is
// presented. Once focus returns, the next step presents.
TEST(GameDraw, AFullScreenGameInTheBackgroundComposesButDoesNotPresent) {
  Shell s;
  s.form->EnterPanelMode();
  s.ui.SetFocus(false);
  const int presents = s.rig.Presenter().Presents();
  int frames = 0;
  s.form->OnDirtySet = [&](const TZoRectSet&) { ++frames; };
  s.form->FrameStep();
  s.form->DrawFrame();
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(s.rig.Presenter().Presents(), presents);
  s.ui.SetFocus(true);
  s.form->FrameStep();
  EXPECT_EQ(s.rig.Presenter().Presents(), presents + 1);
}

// Which wait frame the target shows below the title, or -1.
int WaitFrameShown(TGameForm& form, TZoRGBBits* target) {
  for (int n = 0; n <= 10; ++n) {
    bool same = true;
    for (int y = 0; y < 28 && same; y += 3)
      for (int x = 0; x < 240 && same; x += 7)
        same = target->PGet(384 + x, 436 + y) == form.WaitBits->PGet(x, 44 + 28 * n + y);
    if (same) return n;
  }
  return -1;
}

// With 1 or 2 ticks per step the result is the same, so the animation counts steps, not ticks.
// Steps 1 to 29 show frame 0, steps 30 to 39 show frames 1 to 10 (step 35 shows 6), and step 40
// shows frame 0 again. Steps 30 to 40 dirty the whole screen.
TEST(GameDraw, TheWaitScreenShowsFrameZeroForThirtyStepsThenTenFrames) {
  for (int ticks : {1, 2}) {
    SCOPED_TRACE(ticks);
    Shell s;
    // Paced by ticks that never come, the wait thread draws nothing here.
    s.form->SetFpsMode(fpm30);
    s.form->SetCursorKind(-1);
    s.form->EnterWaitMode();
    ASSERT_TRUE(s.form->WaitBits->Created());
    EXPECT_EQ(WaitFrameShown(*s.form, s.Target()), 0);
    std::vector<std::vector<R>> sets;
    s.form->OnDirtySet = [&](const TZoRectSet& d) { sets.push_back(Rects(d)); };
    for (int step = 1; step <= 45; ++step) {
      SCOPED_TRACE(step);
      s.form->DrawDirtyFrame(ticks);
      ASSERT_EQ(sets.size(), size_t(step));
      const bool fresh = step >= 30 && step <= 40;
      EXPECT_EQ(Has(sets.back(), kWholeScreen), fresh);
      const int want = step >= 30 && step < 40 ? step - 29 : 0;
      EXPECT_EQ(WaitFrameShown(*s.form, s.Target()), want);
    }
    // A step without ticks draws no wait frame.
    s.form->DrawDirtyFrame(0);
    EXPECT_FALSE(Has(sets.back(), kWholeScreen));
  }
}

// CopyScreenTo gives the clean target. DrawWaitScreenTo leaves pixel value 0 outside the wait
// picture and puts WaitBits' top-left at (384, 392), so WaitBits (239, 71) lands at (623, 463).
TEST(GameDraw, CopiesOfTheScreenAndOfTheWaitScreen) {
  SwitchScope keep;
  ShowFPS = true;
  Shell s;
  s.form->EnterPanelMode();
  s.ui.SetMousePosition(10, 10);
  TZoRGBBits* target = s.Target();
  target->BoxFill(0, 0, 639, 479, target->TZoRGBtoPixel(TZoRGB(9, 8, 7)));
  s.form->FrameStep();
  auto picture = std::make_unique<TZoRGBBits>(nullptr);
  picture->SetBitDepth(target->BitDepth());
  ASSERT_TRUE(picture->Resize(640, 480) && picture->Create());
  s.form->CopyScreenTo(picture.get());
  EXPECT_EQ(Snapshot(picture.get()), Snapshot(target)) << "the clean screen: no cursor, no overlay";

  s.form->DrawWaitScreenTo(picture.get());
  EXPECT_EQ(picture->PGet(0, 0), 0u);
  EXPECT_EQ(picture->PGet(383, 392), 0u);
  EXPECT_EQ(picture->PGet(384, 392), s.form->WaitBits->PGet(0, 0));
  EXPECT_EQ(picture->PGet(623, 436 + 27), s.form->WaitBits->PGet(239, 44 + 27));
}

TEST(GameDraw, TheOverlayHalvesItsWholeBlock) {
  SwitchScope keep;
  ShowFPS = true;
  Shell s;
  s.form->EnterPanelMode();
  s.form->SetCursorKind(-1);
  TZoRGBBits* target = s.Target();
  target->BoxFill(0, 0, 639, 479, target->TZoRGBtoPixel(TZoRGB(0xC8, 0x64, 0x32)));
  s.form->DrawFrame();
  const plat::HeadlessPresenter::Shown shown = s.rig.Presenter().LastFrame();
  auto at = [&](int x, int y) {
    const size_t i = (size_t(y) * 640 + size_t(x)) * 4;
    return std::tuple<int, int, int>(shown.pixels[i], shown.pixels[i + 1], shown.pixels[i + 2]);
  };
  // The fill is (0xC8, 0x64, 0x32), so each channel of the block should be halved to (0x64, 0x32,
  // 0x19); halving element-wise makes the byte order irrelevant.
  const auto full = at(10, 10);
  const auto half = std::tuple<int, int, int>(std::get<0>(full) / 2, std::get<1>(full) / 2, std::get<2>(full) / 2);
  // Row 25 and column 639 belong to the block; row 26 and column 543 not.
  for (int x = 544; x < 640; ++x) EXPECT_EQ(at(x, 25), half) << x;
  for (int y = 0; y < 26; ++y) EXPECT_EQ(at(639, y), half) << y;
  EXPECT_EQ(at(543, 10), full);
  EXPECT_EQ(at(600, 26), full);
  // Put back afterwards.
  EXPECT_EQ(target->PGet(639, 25), target->PGet(10, 10));
}

// The draw hook runs when panel mode is entered, and the dirty hook's rectangle is merged into the
// reported set. Neither hook runs in the wait or busy state.
TEST(GameDraw, HooksReplaceTheContentButNeverRunInTheWaitStates) {
  Shell s;
  s.form->SetFpsMode(fpm30);
  int draws = 0, dirtyDraws = 0;
  s.form->SetDrawHook([&](TZoRGBBits*) { ++draws; });
  s.form->SetDirtyDrawHook([&](TZoRGBBits*, TZoRectSet& d) {
    ++dirtyDraws;
    d.UnionRect(ZoRect(300, 300, 310, 310));
  });
  std::vector<std::vector<R>> sets;
  s.form->OnDirtySet = [&](const TZoRectSet& d) { sets.push_back(Rects(d)); };
  s.form->EnterPanelMode();
  EXPECT_EQ(draws, 1);
  s.form->DrawDirtyFrame(1);
  EXPECT_EQ(dirtyDraws, 1);
  EXPECT_TRUE(Has(sets.back(), R{300, 300, 310, 310}));
  for (auto enter : {&TGameForm::EnterWaitMode, &TGameForm::EnterBusyMode}) {
    (s.form->*enter)();
    s.form->DrawFrame();
    s.form->DrawDirtyFrame(1);
  }
  EXPECT_EQ(draws, 1);
  EXPECT_EQ(dirtyDraws, 1);
}

TEST(GameDraw, ACustomFramePresentsOnlyWhenTheHookDrew) {
  Shell s;
  s.form->EnterNoInputMode();
  s.ui.SetMousePosition(100, 100);
  bool drew = true;
  s.form->SetCustomFrameHook([&](TZoRGBBits* back) {
    back->BoxFill(0, 0, 639, 479, back->TZoRGBtoPixel(TZoRGB(1, 2, 3)));
    return drew;
  });
  const int presents = s.rig.Presenter().Presents();
  s.form->DrawCustomFrame();
  ASSERT_EQ(s.rig.Presenter().Presents(), presents + 1);
  // No cursor and no overlay: every pixel is the hook's.
  const plat::HeadlessPresenter::Shown shown = s.rig.Presenter().LastFrame();
  // Every presented pixel is the hook's fill, with no cursor or overlay. When the hook returns
  // false, nothing is presented.
  EXPECT_EQ(shown.pixels, Snapshot(s.form->DDraw->BackSurface()));
  drew = false;
  s.form->DrawCustomFrame();
  EXPECT_EQ(s.rig.Presenter().Presents(), presents + 1);
}

// In window mode on a 24-bit display, every pixel inside each dirty rectangle, clipped to 640x480,
// must match between the back surface and the conversion surface.
TEST(GameDraw, TheBackSurfaceGetsEveryDirtyRectangleConverted) {
  SwitchScope keep;
  WindowMode = true;
  ShowFPS = true;
  Shell s(zotest::ModesOf({24}));
  ASSERT_EQ(PixelBytes.load(), 3);
  ASSERT_NE(s.form->ConvertSurface, nullptr);
  s.form->EnterPanelMode();
  s.ui.SetMousePosition(50, 60);
  int checked = 0;
  s.form->OnDirtySet = [&](const TZoRectSet& d) {
    TZoRGBBits* back = s.form->DDraw->BackSurface();
    TZoRGBBits* conv = s.form->ConvertSurface;
    for (const TZoRect& r : d)
      for (int y = std::max(r.top, 0); y < std::min(r.bottom, 480); ++y)
        for (int x = std::max(r.left, 0); x < std::min(r.right, 640); ++x) {
          const TZoRGB a = back->PixeltoTZoRGB(back->PGet(x, y));
          const TZoRGB b = conv->PixeltoTZoRGB(conv->PGet(x, y));
          ASSERT_TRUE(a.red == b.red && a.green == b.green && a.blue == b.blue) << x << "," << y;
          ++checked;
        }
  };
  s.form->FrameStep();
  // More than one cursor cell's worth of pixels, because the FPS block is dirty too.
  EXPECT_GT(checked, 32 * 32);
}

}  // namespace
