/*
 * Exercises the stage unit's animations: characters sliding and fading between three slots, eye
 * blinks, a looping feature part, timed background frames, screen shakes and a white flash. The
 * fixture writes four solid character pictures of different sizes plus eye and feature parts for
 * character 1, and StageWith applies a starting line-up at once so later requests animate from it.
 * GameRandom is reset in SetUp, which lets tests copy it to predict the random draws the stage
 * makes. Each FrameUpdate call advances by its tick count and returns false once nothing is left
 * to animate.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/script/stage/StageU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"
#include "tests/game_script/stage/StageFixture.h"

namespace {

using stagefix::Pixels;
using stagefix::Png;
using stagefix::Solid;

// Characters 1..4, each w x h, plus eye and feature parts for 1.
constexpr int kW[5] = {0, 100, 80, 60, 120};
// Index 0 is unused so character numbers index these arrays directly.
constexpr int kH[5] = {0, 200, 160, 300, 100};

class StageAnimationTest : public stagefix::StageFixture {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    // A fresh generator makes random draws repeatable across tests.
    GameRandom = TRandom();
    UserConfig.SimpleDisplay = 0;
    for (int n = 1; n <= 4; ++n)
      WriteCG("vlchr00" + std::to_string(n) + ".png", Png(kW[n], kH[n], Solid(uint8_t(n * 40), 10, 20), false));
    WriteCG("vleye001.png", Png(10, 12, Solid(1, 2, 3), true));
    WriteCG("vlfea001.png", Png(8, 9, Solid(4, 5, 6), true));
    // Places character 1's eye part at 30,40 and its feature part at 50,60.
    WriteCG("EyeAnime.csv", "row,#n,#x,#y\n#,1,30,40\n");
    WriteCG("FeaAnime.csv", "row,#n,#x,#y\n#,1,50,60\n");
  }
  void TearDown() override {
    UserConfig.SimpleDisplay = 0;
    StageFixture::TearDown();
  }
  TStageUnit* StageWith(int left, int center, int right) {
    TStageUnit* stage = MakeStage();
    if (stage == nullptr) return nullptr;
    // Change(0) applies the characters immediately, so each test starts from a settled stage.
    stage->SetCharacters(left, center, right, 0);
    stage->Change(0);
    return stage;
  }
  // Slot centres are 160, 320 and 480; Home(2, 4) is 480 - 60 = 420.
  static int Home(int slot, int n) { return 160 * (slot + 1) - kW[n] / 2; }
};

// Mode 1 with A, B, C shown and requests B, C, D: A slides out left and
// fades, B and C move one slot left at full level, D slides in from the
// right and fades in.
TEST_F(StageAnimationTest, ModeOneShiftsEveryoneLeftStepByStep) {
  TStageUnit* stage = StageWith(1, 2, 3);
  ASSERT_NE(stage, nullptr);
  // Mode 1 with 2, 3, 4 requested while 1, 2, 3 are shown: everyone moves one slot left.
  stage->SetCharacters(2, 3, 4, 1);
  EXPECT_TRUE(stage->ChangeCharacters());
  const TStageFields& f = stage->Fields();
  // k counts frames; everyone moves 20 pixels per frame, so eight frames cover one 160-pixel slot.
  // At k = 3 the new right character is at 420 + 100 = 520 with level 48.
  for (int k = 0; k <= 8; ++k) {
    if (k > 0) stage->FrameUpdate(1, false);
    SCOPED_TRACE(k);
    const int in = 8 - k;
    EXPECT_EQ(stage->CharLeft->OffsetX(), Home(0, 2) + in * 20);
    EXPECT_EQ(stage->CharCenter->OffsetX(), Home(1, 3) + in * 20);
    EXPECT_EQ(stage->CharRight->OffsetX(), Home(2, 4) + in * 20);
    // Characters are centred vertically: (480 - 100) / 2 = 190 for character 4.
    EXPECT_EQ(stage->CharRight->OffsetY(), (480 - kH[4]) / 2);
    EXPECT_EQ(f.Level[0], 128);
    EXPECT_EQ(f.Level[1], 128);
    EXPECT_EQ(f.Level[2], 16 * k);
    if (k < 8) {
      EXPECT_TRUE(stage->OutCharLeft->Visible());
      EXPECT_EQ(stage->OutCharLeft->OffsetX(), Home(0, 1) - 20 * k);
      EXPECT_EQ(f.OutLevel[0], (8 - k) * 16);
      // State 3 holds while the departing character is still on screen, then returns to 1.
      EXPECT_EQ(f.StageState, 3);
    } else {
      EXPECT_FALSE(stage->OutCharLeft->Visible());
      EXPECT_EQ(f.StageState, 1);
    }
    EXPECT_FALSE(stage->OutCharCenter->Visible());
    EXPECT_FALSE(stage->OutCharRight->Visible());
  }
  EXPECT_EQ(f.Shown[0], 2);
  EXPECT_EQ(f.Shown[1], 3);
  EXPECT_EQ(f.Shown[2], 4);
  EXPECT_EQ(f.Requested[2], 4);
}

TEST_F(StageAnimationTest, ModesZeroTwoThreeAndFourPlaceEachSlot) {
  struct Case {
    int mode;
    int shown[3], requested[3];
    // Slide-in codes: 0 none, 1 fade in place, 2 from the left, 3 from the right. Slide-out codes:
    // 0 none, 1 fade in place, 2 to the left, 3 to the right.
    int in[3], out[3];  // slide codes
    int finalShown[3], finalRequested[3];
  };
  const Case cases[] = {
      {0, {1, 2, -1}, {1, 3, 4}, {0, 1, 3}, {0, 1, 0}, {1, 3, 4}, {1, 3, 4}},
      {2, {1, 2, 3}, {4, 1, 2}, {2, 2, 2}, {0, 0, 3}, {4, 1, 2}, {4, 1, 2}},
      {3, {1, -1, 3}, {1, 2, 4}, {2, 1, 3}, {0, 0, 0}, {1, 2, 4}, {1, 2, 4}},
      {4, {1, 2, 3}, {1, 2, 3}, {0, 0, 0}, {2, 1, 3}, {-1, -1, -1}, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TStageUnit* stage = StageWith(c.shown[0], c.shown[1], c.shown[2]);
    ASSERT_NE(stage, nullptr);
    stage->SetCharacters(c.requested[0], c.requested[1], c.requested[2], c.mode);
    stage->ChangeCharacters();
    const TStageFields& f = stage->Fields();
    for (int slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(f.SlideIn[slot], c.in[slot]) << slot;
      EXPECT_EQ(f.SlideOut[slot], c.out[slot]) << slot;
    }
    for (int k = 0; k <= 8; ++k) {
      if (k > 0) stage->FrameUpdate(1, false);
      for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(k * 10 + slot);
        const int n = f.Shown[slot];
        TZoRGBPanel* panel = stage->PanelTable[slot];
        EXPECT_EQ(panel->Visible(), n >= 0);
        if (n >= 0) {
          const int fade = k < 8 ? 16 * k : 128;
          const int back = k < 8 ? (8 - k) * 20 : 0;
          int x = Home(slot, n), level = 128;
          if (c.in[slot] == 1) level = fade;
          // Entering from the left fades only in the left slot and from the right only in the
          // right slot; elsewhere the character arrives at full level 128.
          if (c.in[slot] == 2) x -= back, level = slot == 0 ? fade : 128;
          if (c.in[slot] == 3) x += back, level = slot == 2 ? fade : 128;
          EXPECT_EQ(panel->OffsetX(), x);
          EXPECT_EQ(f.Level[slot], level);
        }
        TZoRGBPanel* out = stage->PanelTable[3 + slot];
        EXPECT_EQ(out->Visible(), c.out[slot] != 0 && k < 8);
        if (c.out[slot] != 0 && k < 8) {
          const int n = c.shown[slot];
          const int dir = c.out[slot] == 2 ? -1 : c.out[slot] == 3 ? 1 : 0;
          // A departing character starts at its old home and moves 20 pixels per frame in its
          // direction, or stays still when fading in place.
          EXPECT_EQ(out->OffsetX(), Home(slot, n) + dir * 20 * k);
          EXPECT_EQ(f.OutLevel[slot], (8 - k) * 16);
        }
      }
    }
    EXPECT_EQ(f.StageState, 1);
    for (int slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(f.Shown[slot], c.finalShown[slot]) << slot;
      EXPECT_EQ(f.Requested[slot], c.finalRequested[slot]) << slot;
    }
    // Dropping the stage and clearing the fixture pointer lets the next case build a fresh stage.
    DropStage();
    stage_ = nullptr;
  }
}

TEST_F(StageAnimationTest, SkipJumpsToTheFinalPlaces) {
  TStageUnit* stage = StageWith(1, 2, 3);
  ASSERT_NE(stage, nullptr);
  stage->SetCharacters(2, 3, 4, 1);
  stage->ChangeCharacters();
  stage->FrameUpdate(1, false);
  // A skip mid-animation returns false and leaves every character at its final place and level.
  EXPECT_FALSE(stage->FrameUpdate(1, true));
  EXPECT_EQ(stage->CharRight->OffsetX(), Home(2, 4));
  EXPECT_EQ(stage->Fields().Level[2], 128);
  EXPECT_FALSE(stage->OutCharLeft->Visible());
  // The shown picture is the final stage, redrawn whole.
  TStageUnit* again = stage;
  // Redrawing the whole stage must give exactly the pixels already shown.
  const std::vector<uint8_t> shown = Pixels(again->StagePanel->Image());
  again->Redraw();
  EXPECT_EQ(Pixels(again->StagePanel->Image()), shown);
}

TEST_F(StageAnimationTest, EyesBlinkTwiceThenOnce) {
  TStageUnit* stage = StageWith(1, -1, -1);
  ASSERT_NE(stage, nullptr);
  // Slot 0, character 1's eye, placed at 30 from EyeAnime.csv.
  TCharStat& eye = stage->FieldsForTest().Chars[0][0];
  ASSERT_EQ(eye.EyeX, 30);
  eye.BlinkTimer = 1016;
  std::vector<std::pair<int, int>> changes;  // timer, frame
  int frame = eye.EyeFrame;
  // Setting the frame to -1 and matching the tracker means only frames StepEyes writes are
  // recorded.
  eye.EyeFrame = -1;
  frame = -1;
  // Each step lowers the timer by one; 16 steps reach 1000 and the rest cover the wait that ends
  // with the timer at 2000.
  for (int i = 0; i < 16 + 90 + 1; ++i) {
    stage->StepEyes(0, 0);
    if (eye.EyeFrame != frame) changes.emplace_back(eye.BlinkTimer, eye.EyeFrame);
    frame = eye.EyeFrame;
  }
  // The frame changes every two steps, 1, 2, 1, 0, and the pattern runs twice.
  const std::vector<std::pair<int, int>> doubleBlink = {{1014, 1}, {1012, 2}, {1010, 1}, {1008, 0},
                                                        {1006, 1}, {1004, 2}, {1002, 1}, {1000, 0}};
  EXPECT_EQ(changes, doubleBlink);
  EXPECT_EQ(eye.BlinkTimer, 2000);
  // The single blink after Random(60) + 3014 from the replayed sequence.
  TRandom replay = GameRandom;
  const int start = replay.Random(60) + 3014;
  changes.clear();
  for (int i = 0; i < start - 3000 + 1; ++i) {
    stage->StepEyes(0, 0);
    if (eye.EyeFrame != frame) changes.emplace_back(eye.BlinkTimer, eye.EyeFrame);
    frame = eye.EyeFrame;
  }
  const std::vector<std::pair<int, int>> single = {{3006, 1}, {3004, 2}, {3002, 1}, {3000, 0}};
  EXPECT_EQ(changes, single);
  stage->StepEyes(0, 0);
  // After a single blink ends at 3000, the next step sets the timer to 90.
  EXPECT_EQ(eye.BlinkTimer, 90);
  // From exactly 1014 the first change seen is frame 2 at 1012.
  eye.BlinkTimer = 1014;
  eye.EyeFrame = 1;
  stage->StepEyes(0, 0);
  EXPECT_EQ(eye.EyeFrame, 1);
  // From 1014 with frame 1 already shown, the first step keeps frame 1 at 1013 and the second
  // shows frame 2 at 1012.
  stage->StepEyes(0, 0);
  EXPECT_EQ(eye.BlinkTimer, 1012);
  EXPECT_EQ(eye.EyeFrame, 2);
}

TEST_F(StageAnimationTest, FeatureLoopsAndEachStepMarksItsPart) {
  TStageUnit* stage = StageWith(1, -1, -1);
  ASSERT_NE(stage, nullptr);
  // Returns the rectangles marked dirty on the background panel, then redraws so the next call
  // starts from none.
  const auto marks = [&] {
    TZoRectSet marked;
    stage->BGPanel->GetModifiedRectSet(marked);
    std::vector<std::array<int32_t, 4>> out;
    for (int i = 0; i < marked.Count(); ++i)
      out.push_back({marked[i].left, marked[i].top, marked[i].right, marked[i].bottom});
    stage->RedrawDirty();
    return out;
  };
  // Clears marks left by building the stage so the first mark set is the feature part alone.
  stage->RedrawDirty();
  stage->MarkFeature(0, 0);
  const std::vector<std::array<int32_t, 4>> part = marks();
  ASSERT_EQ(part.size(), 1u);
  std::vector<int> frames;
  for (int i = 0; i < 8; ++i) {
    stage->StepFeature(0, 0);
    frames.push_back(stage->Fields().Chars[0][0].FeatureFrame);
    const std::vector<std::array<int32_t, 4>> none;
    // Only steps that change the frame mark the part: frames change at steps 1, 3, 5 and 7, which
    // all give the same rectangle.
    EXPECT_EQ(marks(), i % 2 == 1 ? part : none) << i;
  }
  // The feature runs 0, 1, 2, 1, 0 with each frame shown for two steps.
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 1, 2, 2, 1, 1, 0}));
}

TEST_F(StageAnimationTest, BackgroundFramesStepByTheirTicks) {
  // Background 50 variant a has 2 frames, each shown for 3 ticks.
  WriteBG("BGAnime.csv", "row,#n,#v,#frames,#ticks\n#,50,a,2,3\n");
  WriteBG("vlan050a.png", Png(640, 960, Solid(1, 2, 3), false));
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  stage->SetBackground(50);
  stage->Change(0);
  ASSERT_EQ(stage->Fields().BG[0].FrameCount, 2);
  std::vector<int> frames;
  for (int i = 0; i < 7; ++i) {
    stage->FrameUpdate(1, false);
    frames.push_back(stage->Fields().BG[0].CurrentFrame);
  }
  // Ticks 1 and 2 show frame 0, ticks 3 to 5 frame 1, and ticks 6 and 7 frame 0 again.
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 1, 0, 0}));
  // Zero ticks change nothing at all.
  const TStageFields before = stage->Fields();
  const std::vector<uint8_t> picture = Pixels(stage->StagePanel->Image());
  EXPECT_FALSE(stage->FrameUpdate(0, false));
  const TStageFields& after = stage->Fields();
  EXPECT_EQ(after.BG[0].TickCounter, before.BG[0].TickCounter);
  EXPECT_EQ(after.BG[0].CurrentFrame, before.BG[0].CurrentFrame);
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), picture);
}

TEST_F(StageAnimationTest, ShakesStepTheirOffsets) {
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  for (int kind = 0; kind <= 3; ++kind) {
    SCOPED_TRACE(kind);
    GameRandom = TRandom();
    // Both generators start fresh, so the replay yields the same draws kind 2 makes.
    TRandom replay;
    EXPECT_TRUE(stage->StartScreenEffect(kind));
    std::vector<std::pair<int, int>> seen{{stage->Fields().ShakeX, stage->Fields().ShakeY}};
    int calls = 0;
    while (stage->FrameUpdate(1, false)) {
      ++calls;
      // Each shake step lasts two updates, so offsets are sampled after every second call plus
      // once at the start.
      if (calls % 2 == 0) seen.emplace_back(stage->Fields().ShakeX, stage->Fields().ShakeY);
    }
    std::vector<std::pair<int, int>> expected;
    const int steps = kind == 3 ? 6 : 9;
    for (int s = 0; s < steps; ++s) {
      if (kind == 0) expected.emplace_back(0, s % 2 ? 16 : -16);
      if (kind == 1) expected.emplace_back(s % 2 ? 16 : -16, 0);
      if (kind == 2) {
        // Kind 2 draws x before y, each from -16, 0 or 16.
        const int x = replay.Random(3) * 16 - 16;
        expected.emplace_back(x, replay.Random(3) * 16 - 16);
      }
      if (kind == 3) {
        const int drop[6] = {-4, -8, -12, -16, -32, 32};
        expected.emplace_back(0, drop[s]);
      }
    }
    EXPECT_EQ(seen, expected);
    // The final call returns false and is not counted, so the calls plus one equal two per step:
    // 18 for kinds 0 to 2, 12 for kind 3.
    EXPECT_EQ(calls + 1, steps * 2);
    EXPECT_EQ(stage->Fields().ShakeX, 0);
    EXPECT_EQ(stage->Fields().ShakeY, 0);
  }
  // Skip ends a shake after one step; kind 5 does nothing.
  stage->StartScreenEffect(0);
  EXPECT_FALSE(stage->FrameUpdate(1, true));
  EXPECT_FALSE(stage->StartScreenEffect(5));
}

TEST_F(StageAnimationTest, TheFlashFadesToWhiteAndBack) {
  TStageUnit* stage = StageWith(1, -1, 2);
  ASSERT_NE(stage, nullptr);
  const std::vector<uint8_t> still = Pixels(stage->StagePanel->Image());
  const std::vector<uint8_t> white(still.size(), 0xff);
  // Blends a toward b by level / 128 per byte, so level 0 gives a and 128 gives b.
  const auto fade = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int level) {
    std::vector<uint8_t> out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = uint8_t(a[i] + (((b[i] - a[i]) * level) >> 7));
    return out;
  };
  EXPECT_TRUE(stage->StartScreenEffect(4));
  // Type 1 moves 8 per tick, the first frame at level 0.
  for (const int level : {0, 64, 96, 128}) {
    EXPECT_TRUE(stage->FrameUpdate(4, false));
    EXPECT_EQ(Pixels(stage->StagePanel->Image()), fade(still, white, level)) << level;
  }
  // Phase two begins on a fully white picture with EffectCounter at 1.
  EXPECT_TRUE(stage->FrameUpdate(4, false));  // the second phase starts
  EXPECT_EQ(stage->Fields().EffectCounter, 1);
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), white);
  for (const int level : {32, 64, 96, 128}) {
    EXPECT_TRUE(stage->FrameUpdate(4, false));
    EXPECT_EQ(Pixels(stage->StagePanel->Image()), fade(white, still, level)) << level;
  }
  EXPECT_FALSE(stage->FrameUpdate(4, false));
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), still);
  // Skip in either phase ends it.
  for (const int phase : {0, 1}) {
    stage->StartScreenEffect(4);
    // Five updates of 4 ticks finish phase 0, so the counter reads the phase.
    for (int i = 0; i < phase * 5; ++i) stage->FrameUpdate(4, false);
    EXPECT_EQ(stage->Fields().EffectCounter, phase);
    EXPECT_FALSE(stage->FrameUpdate(4, true));
    EXPECT_EQ(Pixels(stage->StagePanel->Image()), still);
    // A skip in either phase restores the still picture and releases the effect's first picture.
    EXPECT_EQ(stage->Effect().PictureA(), nullptr);
  }
  // A refused start leaves the stage as it was; a refused second phase
  // returns to idle.
  const size_t count = MemMan->Count();
  stage->Effect().RefuseNextStart();
  EXPECT_FALSE(stage->StartScreenEffect(4));
  EXPECT_EQ(MemMan->Count(), count);
  stage->StartScreenEffect(4);
  // Four updates complete phase 0, so the next update attempts phase two's start, which is
  // refused.
  for (int i = 0; i < 4; ++i) stage->FrameUpdate(4, false);
  stage->Effect().RefuseNextStart();
  EXPECT_FALSE(stage->FrameUpdate(4, false));
  EXPECT_EQ(MemMan->Count(), count);
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), still);
}

}  // namespace
