// The button: frame groups, the state precedence, animation and clicks
// driven through the panel router.
#include "media/widgets/Zorgbbtn.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "tests/media/widgets/PanelTest.h"

using namespace paneltest;

namespace {

// Without a parent a button starts at 98 x 31, and under a parent at 640 x 480. Only the normal
// group has a frame, so NumBlock is 1.
TEST(TZoRGBBtn, ConstructorValues) {
  auto owner = NewOwner();
  auto* root = new TZoRGBPanel(owner.get());
  auto* alone = new TZoRGBBtn(owner.get());
  auto* placed = new TZoRGBBtn(owner.get(), root);
  struct Case {
    TZoRGBBtn* b;
    int sx, sy;
  };
  for (const Case& c : {Case{alone, 98, 31}, Case{placed, 640, 480}}) {
    EXPECT_EQ(c.b->SizeX(), c.sx);
    EXPECT_EQ(c.b->SizeY(), c.sy);
    EXPECT_TRUE(c.b->Enabled());
    EXPECT_FALSE(c.b->Selected());
    EXPECT_EQ(c.b->PatNormal(), 1);
    EXPECT_EQ(c.b->PatFocus(), 0);
    EXPECT_EQ(c.b->PatSelected(), 0);
    EXPECT_EQ(c.b->PatDown(), 0);
    EXPECT_EQ(c.b->PatDisable(), 0);
    EXPECT_EQ(c.b->AnimeWait(), 1);
    EXPECT_EQ(c.b->AnimeType(), batWraparound);
    EXPECT_EQ(c.b->NumBlock(), 1);
    EXPECT_FALSE(c.b->Created());
    EXPECT_FALSE(c.b->GetModified());
  }
  EXPECT_EQ(alone->Parent(), nullptr);
  EXPECT_EQ(placed->Parent(), root);
}

// NumBlock is set first and the counts after it. Once a later group has frames, the sum of the
// counts replaces NumBlock: 1 + 1 + 0 + 1 + 1 = 4 overrides 5. With only the normal count set,
// NumBlock stays. Zero or negative counts leave it alone.
TEST(TZoRGBBtn, CountsSetNumBlockInDeclarationOrder) {
  struct Case {
    const char* name;
    int numBlock;  // set first, as a form does
    int n, f, s, d, x;
    int want;
  };
  const Case cases[] = {
      {"counts win over NumBlock", 6, 1, 3, 0, 1, 1, 6},
      {"counts win when smaller", 5, 1, 1, 0, 1, 1, 4},
      {"no counts keep NumBlock", 3, 1, 0, 0, 0, 0, 3},
      {"zero normal and negative counts are ignored", 1, 0, -1, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = NewOwner();
    auto* b = new TZoRGBBtn(owner.get());
    b->SetNumBlock(c.numBlock);
    b->SetPatNormal(c.n);
    b->SetPatFocus(c.f);
    b->SetPatSelected(c.s);
    b->SetPatDown(c.d);
    b->SetPatDisable(c.x);
    EXPECT_EQ(b->NumBlock(), c.want);
  }
}

// Groups run normal, focus, selected, down, disable, and an empty group takes no frame. A disabled
// button shows its disable frame if it has one, else selected, else down when pressed. Selected
// beats down. With an empty selected group, a pressed selected button lands on down, which is now
// frame 2. Hover alone gives focus.
TEST(TZoRGBBtn, StatePrecedence) {
  // Counts 1, 1, 1, 1, 1: frames normal 0, focus 1, selected 2, down 3, disable 4;
  // an empty group moves the later ones down.
  struct Case {
    bool enabled, selected, pressed, inside;
    int patSelected, patDisable;
    int frame;
  };
  const Case cases[] = {
      {true, false, false, false, 1, 1, 0}, {true, false, false, true, 1, 1, 1}, {true, false, true, true, 1, 1, 3},
      {true, true, true, true, 1, 1, 2},    {false, true, true, true, 1, 1, 4},  {false, true, true, true, 1, 0, 2},
      {true, true, true, true, 0, 1, 2},    {false, false, true, true, 1, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(&c - cases));
    auto owner = NewOwner();
    auto* root = NewPanel(owner.get(), nullptr, 0, 0, 200, 200);
    auto* b = NewPanel<TZoRGBBtn>(owner.get(), root, 10, 10, 20, 20);
    b->SetPatFocus(1);
    b->SetPatSelected(1);
    b->SetPatDown(1);
    b->SetPatDisable(1);
    b->SetPatSelected(c.patSelected);
    b->SetPatDisable(c.patDisable);
    root->AllCreate();
    b->SetEnabled(c.enabled);
    b->SetSelected(c.selected);
    // (15, 15) lies inside the button, which spans 10 to 29 on both axes.
    if (c.inside) root->MouseMove({}, 15, 15);
    if (c.pressed) root->MouseDown(mbLeft, {}, 15, 15);
    b->ChangeState();
    EXPECT_EQ(b->BlockIndex(), c.frame);
  }
}

// Each Anime tick steps within the active group. Wraparound runs 1, 2, 3, 0, and roundtrip turns
// at each end: 1, 2, 3, 2, 1, 0. A wait of 0 steps every tick, like a wait of 1. A wait of 8 holds
// each frame for 8 ticks and first moves on the eighth. A one-frame group never moves.
TEST(TZoRGBBtn, Animation) {
  struct Case {
    int group;
    TBtnAnimeType type;
    int wait;
    std::vector<int> frames;  // BlockIndex after each tick, from frame lo
  };
  const Case cases[] = {
      {4, batWraparound, 1, {1, 2, 3, 0, 1, 2, 3, 0}},
      {4, batRoundtrip, 1, {1, 2, 3, 2, 1, 0, 1, 2}},
      {4, batWraparound, 0, {1, 2, 3, 0, 1}},
      {2, batWraparound, 1, {1, 0, 1, 0}},
      {2, batRoundtrip, 1, {1, 0, 1, 0}},
      {1, batRoundtrip, 1, {0, 0, 0}},
      {1, batWraparound, 0, {0, 0}},
      {2, batWraparound, 8, {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
      {4, batRoundtrip, 0, {1, 2, 3, 2, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    for (bool viaFocus : {false, true}) {
      SCOPED_TRACE("group " + std::to_string(c.group) + " type " + std::to_string(c.type) + " wait " +
                   std::to_string(c.wait) + (viaFocus ? " focus group" : " normal group"));
      auto owner = NewOwner();
      auto* root = NewPanel(owner.get(), nullptr, 0, 0, 200, 200);
      auto* b = NewPanel<TZoRGBBtn>(owner.get(), root, 10, 10, 20, 20);
      const int lo = viaFocus ? 1 : 0;
      if (viaFocus) {
        b->SetPatFocus(c.group);
      } else {
        b->SetPatNormal(c.group);
        // A focus group is added because a normal count alone does not change NumBlock, as
        // CountsSetNumBlockInDeclarationOrder shows.
        b->SetPatFocus(1);
      }
      b->SetAnimeType(c.type);
      b->SetAnimeWait(c.wait);
      root->AllCreate();
      if (viaFocus) root->MouseMove({}, 15, 15);
      ASSERT_EQ(b->BlockIndex(), lo);
      for (size_t i = 0; i < c.frames.size(); ++i) {
        root->Anime();
        ASSERT_EQ(b->BlockIndex(), lo + c.frames[i]) << "tick " << i + 1;
      }
    }
  }
}

TEST(TZoRGBBtn, HiddenButtonsDoNotStep) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 200, 200);
  auto* b = NewPanel<TZoRGBBtn>(owner.get(), root, 10, 10, 20, 20);
  b->SetPatNormal(3);
  int animes = 0;
  b->OnAnime = [&animes](TObject*) { ++animes; };
  root->AllCreate();
  b->Hide();
  root->Anime();
  EXPECT_EQ(b->BlockIndex(), 0);
  EXPECT_EQ(animes, 0);
  b->Show();
  root->Anime();
  EXPECT_EQ(b->BlockIndex(), 1);
  EXPECT_EQ(animes, 1);
  // Cleared because the handler captures animes by reference, and the owner that holds the button
  // outlives that local.
  b->OnAnime = nullptr;
}

// Focus, down and disable groups of one frame each give 4 frames: normal 0, focus 1, down 2,
// disable 3. A right press leaves the frame alone. A left press shows down, and the left release
// returns to focus and clicks. Moving away gives 0 and MouseEnter gives 1 again. Disabling gives
// 3.
TEST(TZoRGBBtn, StatesThroughTheRouter) {
  TEventLog log;
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 200, 200);
  auto* b = NewPanel<TZoRGBBtn>(owner.get(), root, 10, 10, 20, 20);
  b->SetPatFocus(1);
  b->SetPatDown(1);
  b->SetPatDisable(1);
  EXPECT_EQ(b->NumBlock(), 4);
  log.Hook(b, "b");
  root->AllCreate();
  log.lines.clear();
  struct Step {
    std::function<void()> act;
    int frame;
  };
  const Step steps[] = {
      {[&] { root->MouseMove({}, 15, 15); }, 1},
      {[&] { root->MouseDown(mbRight, {}, 15, 15); }, 1},  // no down group
      {[&] { root->MouseUp(mbRight, {}, 15, 15); }, 1},
      {[&] { root->MouseDown(mbLeft, {}, 15, 15); }, 2},
      {[&] { root->MouseUp(mbLeft, {}, 15, 15); }, 1},
      {[&] { root->MouseMove({}, 100, 100); }, 0},
      {[&] { root->MouseEnter(15, 15); }, 1},
      // StatusClear forgets the hover without a state change; the next
      // step catches up.
      {[&] { root->StatusClear(); }, 1},
      {[&] { root->Anime(); }, 0},
      {[&] { b->SetEnabled(false); }, 3},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].act();
    EXPECT_EQ(b->BlockIndex(), steps[i].frame) << "step " << i;
  }
  EXPECT_EQ(log.Take(), "b.Enter b.Move b.Down b.Up b.Move b.Down b.Up b.Click b.Move b.Leave b.Enter");
  // Disabled: presses and the capture still work, the click is withheld.
  root->MouseDown(mbLeft, {}, 15, 15);
  EXPECT_EQ(root->MouseCapture(), b);
  EXPECT_EQ(b->BlockIndex(), 3);
  root->MouseUp(mbLeft, {}, 15, 15);
  EXPECT_EQ(log.Take(), "b.Down b.Up b.Enter b.Move");
  // With the disable group emptied, a disabled press shows the down frame, 2.
  b->SetPatDisable(0);
  root->MouseDown(mbLeft, {}, 15, 15);
  EXPECT_EQ(b->BlockIndex(), 2);
  b->SetEnabled(true);
  b->CallOnClick();  // callable directly
  EXPECT_EQ(log.Take(), "b.Down b.Click");
}

}  // namespace
