// The stage: sprite and animation stepping, cross-fades seen in pixels,
// characters that show, hide, move and react to misses, the draw order and
// the stage panel's drawing, and the timeline's commands reaching it.
#include "game/screens/perform/MusicStage.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "tests/game_screens/perform/SongRig.h"
#include "tests/game_screens/perform/StageRig.h"

namespace {

using zotest::SolidPicture;
using zotest::StageRig;

constexpr uint32_t kRed = 0xC80000, kBlue = 0x0000FF, kGreen = 0x00A000, kGrey = 0x404040;

// The frames a sprite shows, one tick at a time from the start, until it
// stops ("S") or the ticks run out.
std::string Steps(const TCharSprite& sprite, bool loop, int ticks) {
  int32_t state = 0, timer = 0;
  std::string out = "0";
  for (int i = 0; i < ticks && (state & kFrameStopped) == 0; ++i) {
    timer += 1;
    TMusicStage::AdvanceSprite(sprite, state, loop, timer);
    out += (state & kFrameStopped) != 0 ? " S" : " " + std::to_string(state & kFrameMask);
  }
  return out;
}

TCharSprite Frames(int count, uint8_t mode, int32_t duration = 1) {
  TCharSprite s;
  s.FrameCount = count;
  s.Mode = mode;
  for (int i = 0; i < kSpriteFrames; ++i) s.Durations[i] = duration;
  return s;
}

TEST(MusicStageSprite, ModesStepAsTheirTablesSay) {
  struct Case {
    const char* name;
    int frames;
    uint8_t mode;
    bool loop;
    const char* want;
  };
  const Case cases[] = {
      {"once", 4, kSpriteOnce, true, "0 1 2 3 S"},
      {"turn", 4, kSpriteTurn, true, "0 1 2 3 2 1 0 S"},
      {"loop", 4, kSpriteLoop, true, "0 1 2 3 0 1 2 3 0"},
      {"loop held", 4, kSpriteLoop, false, "0 1 2 3 S"},
      {"round", 4, kSpriteRound, true, "0 1 2 3 2 1 0 1 2"},
      {"round held", 4, kSpriteRound, false, "0 1 2 3 2 1 0 S"},
      {"one frame", 1, kSpriteLoop, true, "0 S"},
      {"two frames round", 2, kSpriteRound, true, "0 1 0 1 0 1 0 1 0"},
      {"unknown mode", 4, 7, true, "0 0 0 0 0 0 0 0 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Steps(Frames(c.frames, c.mode), c.loop, 8), c.want);
  }
}

TEST(MusicStageSprite, ZeroDurationsSubtractOneAndNoFramesDoNothing) {
  TCharSprite zero = Frames(4, kSpriteLoop, 0);
  int32_t state = 0, timer = 1;
  EXPECT_TRUE(TMusicStage::AdvanceSprite(zero, state, true, timer));
  // 1 >= 0 spends 1, then 0 >= 0 spends 1 more, then -1 stops the walk.
  EXPECT_EQ(state, 2);
  EXPECT_EQ(timer, -1);

  TCharSprite empty = Frames(0, kSpriteLoop);
  state = 0;
  timer = 100;
  EXPECT_FALSE(TMusicStage::AdvanceSprite(empty, state, true, timer));
  EXPECT_EQ(timer, 100);
}

// However the ticks arrive, in ones or all at once (even a timer near the
// top of its range), the sprite ends in the same state.
TEST(MusicStageSprite, TicksAtOnceEqualTicksOneByOne) {
  std::mt19937 rng(31);
  for (int round = 0; round < 200; ++round) {
    TCharSprite s = Frames(int(rng() % 6) + 1, uint8_t(rng() % 4));
    for (int i = 0; i < kSpriteFrames; ++i) s.Durations[i] = int32_t(rng() % 5) + 1;
    const bool loop = rng() % 2 == 0;
    const int ticks = 1000;
    int32_t oneState = 0, oneTimer = 0;
    for (int i = 0; i < ticks; ++i) {
      ++oneTimer;
      TMusicStage::AdvanceSprite(s, oneState, loop, oneTimer);
    }
    int32_t allState = 0, allTimer = ticks;
    TMusicStage::AdvanceSprite(s, allState, loop, allTimer);
    ASSERT_EQ(allState, oneState) << "round " << round;
    ASSERT_EQ(allTimer, oneTimer) << "round " << round;
  }
  TCharSprite s = Frames(5, kSpriteRound);
  int32_t state = 0, timer = INT_MAX;
  TMusicStage::AdvanceSprite(s, state, true, timer);
  EXPECT_LT(timer, 1);
}

TEST(MusicStageMove, InterpolateStaysBetweenItsEnds) {
  struct Case {
    int32_t start, target, timer, duration, want;
  };
  const Case cases[] = {
      {0, 300, 10, 30, 100},
      {100, 0, 15, 30, 50},
      {-INT_MAX, INT_MAX, 15, 30, 0},
      {INT_MAX, -INT_MAX, 30, 30, -INT_MAX},
      {INT_MIN, INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX - 3},
      {5, 9, 40, 30, 9},
      {5, 9, 3, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " -> " + std::to_string(c.target));
    EXPECT_EQ(TMusicStage::Interpolate(c.start, c.target, c.timer, c.duration), c.want);
  }
}

TEST(MusicStageAnimation, FramesWrapAndALongWaitKeepsThePhase) {
  TBackAnimation anim;
  anim.FrameCount = 3;
  anim.Durations[0] = 2;
  anim.Durations[1] = 3;
  anim.Durations[2] = 1;
  TBackgroundRecord r;
  std::string seen;
  for (int i = 0; i < 8; ++i) {
    ++r.Timer;
    TMusicStage::AdvanceAnimation(r, anim);
    seen += std::to_string(r.Frame);
  }
  EXPECT_EQ(seen, "01112001");
  r = {};
  r.Timer = 6 * 1000000 + 3;
  EXPECT_TRUE(TMusicStage::AdvanceAnimation(r, anim));
  EXPECT_EQ(r.Frame, 1);
  EXPECT_EQ(r.Timer, 1);
}

using MusicStageBackground = StageRig;

// Level 8 x step over the 16 steps of 8 ticks, seen in the panel's pixels;
// at the end the copies are gone and the panel keeps the new picture.
TEST_F(MusicStageBackground, FadeStepsBlendTheTwoPictures) {

  SetSlot(slots_[0], SolidPicture(kStageWidth, kStageHeight, kRed));
  SetSlot(slots_[1], SolidPicture(kStageWidth, kStageHeight, kBlue, true), kSlotBmp);
  stage_->ShowPictureSlot(0, 0);
  ASSERT_EQ(Pixel(320, 150), kRed);
  EXPECT_EQ(stage_->ShownPicture(0), nullptr);

  stage_->ShowPictureSlot(1, 20);
  ASSERT_EQ(stage_->FadeLength(), 8);
  const auto blend = [](uint32_t a, uint32_t b, int level) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int ca = int(a >> shift & 0xFF), cb = int(b >> shift & 0xFF);
      out |= uint32_t(ca + ((cb - ca) * level >> 7)) << shift;
    }
    return out;
  };
  for (int tick = 1; tick < 128; ++tick) {
    panel_->ClrModify();
    stage_->UpdateBackground(1);
    const int step = tick / 8;
    ASSERT_EQ(Pixel(639, 299), blend(kRed, kBlue, 8 * step)) << "tick " << tick;
    ASSERT_EQ(MarkedTotal() > 0, tick % 8 == 0) << "tick " << tick;
  }
  stage_->UpdateBackground(1);
  EXPECT_EQ(Pixel(0, 0), kBlue);
  EXPECT_EQ(stage_->FadeLength(), 0);
  EXPECT_EQ(stage_->ShownPicture(0), nullptr);
  EXPECT_EQ(stage_->PreviousPicture(0), nullptr);
  EXPECT_EQ(MemMan->Count(), baseline_);
}

TEST_F(MusicStageBackground, NoFadeOrBackgroundAnimationOffChangesAtOnce) {
  SetSlot(slots_[0], SolidPicture(kStageWidth, kStageHeight, kRed));
  SetSlot(slots_[1], SolidPicture(kStageWidth, kStageHeight, kBlue));
  stage_->ShowPictureSlot(0, 0);
  stage_->ShowPictureSlot(1, 0);
  EXPECT_EQ(Pixel(5, 5), kBlue);
  stage_->SetAnime(true, false);
  stage_->ShowPictureSlot(0, 20);
  EXPECT_EQ(Pixel(5, 5), kRed);
  EXPECT_EQ(stage_->FadeLength(), 0);
  EXPECT_EQ(MemMan->Count(), baseline_);
  // Slots outside the table and commands on empty slots.
  stage_->ShowPictureSlot(32, 0);
  stage_->ShowPictureSlot(-1, 0);
  stage_->ShowBackgroundAnimation(8, 0);
  EXPECT_EQ(Pixel(5, 5), kRed);
}

// A slot without a stream clears the stage; a picture that does not decode
// shows black, faded or not, and nothing fails.
TEST_F(MusicStageBackground, EmptyAndCorruptSlotsGiveBlack) {
  SetSlot(slots_[0], SolidPicture(kStageWidth, kStageHeight, kRed));
  std::string corrupt = SolidPicture(kStageWidth, kStageHeight, kGreen);
  corrupt.resize(corrupt.size() / 2);
  SetSlot(slots_[1], corrupt);
  SetSlot(slots_[2], "not a picture", kSlotJpeg);

  stage_->ShowPictureSlot(0, 0);
  stage_->ShowPictureSlot(5, 4);
  EXPECT_EQ(Pixel(10, 10), 0u);
  EXPECT_EQ(stage_->Shown().Kind, kBackNone);
  EXPECT_EQ(stage_->FadeLength(), 0);
  EXPECT_EQ(MemMan->Count(), baseline_);

  for (int slot : {1, 2}) {
    stage_->ShowPictureSlot(0, 0);
    stage_->ShowPictureSlot(slot, 0);
    EXPECT_EQ(Pixel(10, 10), 0u) << slot;
    stage_->ShowPictureSlot(0, 0);
    stage_->ShowPictureSlot(slot, 1);
    EXPECT_EQ(stage_->Shown().Kind, kBackPicture);
    stage_->UpdateBackground(8);
    EXPECT_EQ(Pixel(10, 10), (kRed >> 1) & 0xFF0000) << slot;
    stage_->UpdateBackground(16);
    EXPECT_EQ(Pixel(10, 10), 0u) << slot;
  }
}

TEST_F(MusicStageBackground, AnimationsStepWrapAndOneFrameNeverMoves) {
  SetAnimation(0, {kRed, kGreen, kBlue}, {2, 1, 3});
  SetAnimation(1, {kGrey}, {1});
  stage_->ShowBackgroundAnimation(0, 0);
  std::string seen;
  const auto name = [&](uint32_t p) { return p == kRed ? 'R' : p == kGreen ? 'G' : p == kBlue ? 'B' : '?'; };
  seen += name(Pixel(1, 1));
  for (int i = 0; i < 7; ++i) {
    stage_->UpdateBackground(1);
    seen += name(Pixel(1, 1));
  }
  EXPECT_EQ(seen, "RRGBBBRR");

  stage_->ShowBackgroundAnimation(1, 0);
  EXPECT_EQ(Pixel(1, 1), kGrey);
  panel_->ClrModify();
  stage_->UpdateBackground(1000);
  EXPECT_EQ(stage_->Shown().Frame, 0);
  EXPECT_EQ(MarkedTotal(), 0);
}

// The animation that fades out keeps stepping, and the blend reads its
// current frame.
TEST_F(MusicStageBackground, FadingOutAnimationKeepsAdvancing) {
  SetAnimation(0, {kRed, kGreen}, {4, 4});
  SetSlot(slots_[0], SolidPicture(kStageWidth, kStageHeight, kBlue));
  stage_->ShowBackgroundAnimation(0, 0);
  stage_->ShowPictureSlot(0, 1);
  ASSERT_EQ(stage_->Previous().Kind, kBackAnimation);
  stage_->UpdateBackground(4);
  EXPECT_EQ(stage_->Previous().Frame, 1);
  // Step 4, level 32: green 0xA0 -> 0xA0 - (0xA0 * 32 >> 7), blue 0xFF * 32 >> 7.
  EXPECT_EQ(Pixel(7, 7), uint32_t(0xA0 - 40) << 8 | 63u);
  stage_->UpdateBackground(12);
  EXPECT_EQ(Pixel(7, 7), kBlue);
  EXPECT_EQ(stage_->PreviousPicture(0), nullptr);
  EXPECT_EQ(stage_->PreviousPicture(1), nullptr);
}

using MusicStageCharacters = StageRig;

// A POS past the stage hides; the next POS shows at once, without moving,
// and a CINT given while hidden waits for it.
TEST_F(MusicStageCharacters, HiddenCharactersShowAtOnceAndKeepTheirInterruption) {
  MakeSprite(characters_[0].Sprites[0], 64, 96, 1, 1, {kRed}, true);
  MakeSprite(characters_[0].Sprites[1], 64, 96, 1, 2, {kBlue, kGreen}, true);
  stage_->MoveCharacter(0, 10, 20, 0);
  stage_->MoveCharacter(0, 700, 20, 30);
  EXPECT_EQ(stage_->Character(0).Active, 0);
  EXPECT_EQ(stage_->Character(0).X, 640);

  panel_->ClrModify();
  stage_->SetCharacterInterrupt(0, 1);
  stage_->UpdateCharacters(1);
  EXPECT_EQ(MarkedTotal(), 0);
  EXPECT_EQ(stage_->Character(0).InterruptSprite, 1);

  stage_->MoveCharacter(0, 100, 100, 30);
  EXPECT_EQ(stage_->Character(0).Active, 1);
  EXPECT_EQ(stage_->Character(0).X, 100);
  EXPECT_EQ(stage_->Character(0).MoveDuration, 0);
  EXPECT_EQ(MarkedArea({100, 100, 164, 196}), 64 * 96);

  // The interruption plays its two frames once, then the base returns.
  TZoRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.SetWidth(kStageWidth);
  dest.SetHeight(kStageHeight);
  ASSERT_TRUE(dest.Create());
  const auto shown = [&] {
    stage_->BGPanelDraw(panel_, &dest, 0, 0, 0, 0, kStageWidth, kStageHeight);
    return dest.PGet(130, 150) & 0xFFFFFF;
  };
  EXPECT_EQ(shown(), kBlue);
  stage_->UpdateCharacters(1);
  EXPECT_EQ(shown(), kGreen);
  stage_->UpdateCharacters(1);
  EXPECT_EQ(stage_->Character(0).InterruptSprite, -1);
  EXPECT_EQ(shown(), kRed);
}

TEST_F(MusicStageCharacters, MovesInterpolateAndMarkBothPlaces) {
  MakeSprite(characters_[1].Sprites[0], 20, 10, 1, 1, {kRed}, false);
  stage_->MoveCharacter(1, 0, 0, 0);
  stage_->MoveCharacter(1, 300, 150, 30);
  panel_->ClrModify();
  stage_->UpdateCharacters(10);
  EXPECT_EQ(stage_->Character(1).X, 100);
  EXPECT_EQ(stage_->Character(1).Y, 50);
  EXPECT_EQ(MarkedArea({0, 0, 20, 10}), 200);
  EXPECT_EQ(MarkedArea({100, 50, 120, 60}), 200);
  EXPECT_EQ(MarkedTotal(), 400);
  stage_->UpdateCharacters(100);
  EXPECT_EQ(stage_->Character(1).X, 300);
  EXPECT_EQ(stage_->Character(1).MoveTimer, 30);
  panel_->ClrModify();
  stage_->UpdateCharacters(5);
  EXPECT_EQ(MarkedTotal(), 0);

  // A move across the whole 32-bit range never overflows and ends where
  // it was sent; a jump to the far edge hides.
  stage_->MoveCharacter(1, -INT_MAX, -INT_MAX, 30);
  stage_->UpdateCharacters(15);
  EXPECT_GE(stage_->Character(1).X, -INT_MAX);
  EXPECT_LE(stage_->Character(1).X, 300);
  stage_->UpdateCharacters(15);
  EXPECT_EQ(stage_->Character(1).X, -INT_MAX);
  stage_->MoveCharacter(1, 100, 100, 30);
  stage_->UpdateCharacters(30);
  stage_->MoveCharacter(1, INT_MAX, INT_MAX, 30);
  EXPECT_EQ(stage_->Character(1).Active, 0);
  // With character animation off, a POS jumps.
  stage_->SetAnime(false, true);
  stage_->MoveCharacter(1, 5, 5, 0);
  stage_->MoveCharacter(1, 50, 60, 30);
  EXPECT_EQ(stage_->Character(1).X, 50);
  EXPECT_EQ(stage_->Character(1).MoveDuration, 0);
}

TEST_F(MusicStageCharacters, MissSpritesStartEverywhereAndEndWhenStopped) {
  for (int c : {0, 2}) MakeSprite(characters_[c].Miss, 8, 8, 1, 2, {kRed, kGreen}, true);
  MakeSprite(characters_[0].Sprites[0], 8, 8, 1, 1, {kBlue}, true);
  stage_->MoveCharacter(0, 10, 10, 0);
  stage_->StartMissSprites();
  EXPECT_EQ(stage_->Character(0).MissState, 0);
  EXPECT_EQ(stage_->Character(1).MissState, -1);
  // An inactive character keeps its miss sprite until it is shown.
  EXPECT_EQ(stage_->Character(2).MissState, 0);
  EXPECT_EQ(stage_->ShownSprite(0), &characters_[0].Miss);
  stage_->UpdateCharacters(1);
  EXPECT_EQ(stage_->Character(0).MissState & kFrameMask, 1);
  stage_->UpdateCharacters(1);
  EXPECT_EQ(stage_->Character(0).MissState, -1);
  EXPECT_EQ(stage_->ShownSprite(0), &characters_[0].Sprites[0]);
  EXPECT_EQ(stage_->Character(2).MissState, 0);
}

// Insertion by lower edge over the active entries: equal edges keep their
// order, inactive ones stay where they are, and a change redraws everyone.
TEST_F(MusicStageCharacters, DrawOrderFollowsLowerEdges) {
  for (int c = 0; c < kCharacters; ++c) MakeSprite(characters_[c].Sprites[0], 10, 10, 1, 1, {kGrey}, true);
  MakeSprite(characters_[3].Sprites[1], 10, 40, 1, 1, {kGrey}, true);
  stage_->MoveCharacter(0, 0, 50, 0);
  stage_->MoveCharacter(1, 20, 50, 0);
  stage_->MoveCharacter(3, 40, 10, 0);
  panel_->ClrModify();
  stage_->SortDrawOrder();
  const auto order = [&] {
    std::string s;
    for (int i = 0; i < kCharacters; ++i) s += std::to_string(stage_->DrawOrder(i));
    return s;
  };
  // Character 2 is inactive and keeps its place between them.
  EXPECT_EQ(order(), "3021");
  EXPECT_EQ(MarkedTotal(), 300);

  panel_->ClrModify();
  stage_->SortDrawOrder();
  EXPECT_EQ(MarkedTotal(), 0);
  // A taller base sprite: equal edges first keep the order, then a lower
  // one goes to the front.
  stage_->SetCharacterSprite(3, 1);
  stage_->MoveCharacter(3, 40, 20, 0);
  stage_->SortDrawOrder();
  EXPECT_EQ(order(), "3021");
  stage_->MoveCharacter(3, 40, 30, 0);
  stage_->SortDrawOrder();
  EXPECT_EQ(order(), "0123");
}

// Cells of a sheet narrower than the cell: both drawing paths show the
// columns that exist, nothing else; a sheet without alpha is keyed on its
// top-left pixel.
TEST_F(MusicStageCharacters, NarrowSheetsAndColourKeysDrawWhatExists) {
  TZoRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.SetWidth(kStageWidth);
  dest.SetHeight(kStageHeight);
  ASSERT_TRUE(dest.Create());
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "alpha" : "key");
    TCharSprite& s = characters_[0].Sprites[0];
    DropSprite(s);
    MakeSprite(s, 64, 96, 1, 1, {kRed}, alpha, 40);
    // The key: the top-left pixel and one more of its colour.
    s.Picture->PSet(0, 0, kGreen);
    s.Picture->PSet(5, 5, kGreen);
    stage_->MoveCharacter(0, 700, 0, 0);
    stage_->MoveCharacter(0, 100, 50, 0);
    dest.BoxFill(0, 0, kStageWidth - 1, kStageHeight - 1, kGrey);
    panel_->Image()->BoxFill(0, 0, kStageWidth - 1, kStageHeight - 1, kGrey);
    EXPECT_TRUE(stage_->BGPanelDraw(panel_, &dest, 0, 0, 0, 0, kStageWidth, kStageHeight));
    int columns = 0;
    for (int x = 90; x < 180; ++x) columns += (dest.PGet(x, 80) & 0xFFFFFF) == kRed;
    EXPECT_EQ(columns, 40);
    EXPECT_EQ(dest.PGet(100 + 5, 50 + 5) & 0xFFFFFF, alpha ? kGreen : kGrey);
  }
}

// The panel's picture over the request, then the characters back to front,
// all cut to the request and placed at the destination point.
TEST_F(MusicStageCharacters, BGPanelDrawPaintsTheRequestInDrawOrder) {
  MakeSprite(characters_[0].Sprites[0], 30, 30, 1, 1, {kRed}, true);
  MakeSprite(characters_[1].Sprites[0], 30, 30, 1, 1, {kBlue}, false);
  characters_[1].Sprites[0].Picture->PSet(0, 0, kGreen);  // the key, unused elsewhere
  stage_->MoveCharacter(0, 10, 10, 0);
  stage_->MoveCharacter(1, 20, 20, 0);
  stage_->SortDrawOrder();
  panel_->Image()->BoxFill(0, 0, kStageWidth - 1, kStageHeight - 1, kGrey);

  TZoRGBBits dest(nullptr);
  dest.SetBitDepth(bd32);
  dest.SetWidth(100);
  dest.SetHeight(100);
  ASSERT_TRUE(dest.Create());
  // The request (15, 15)-(35, 35) lands at (50, 50).
  EXPECT_TRUE(stage_->BGPanelDraw(panel_, &dest, 50, 50, 15, 15, 20, 20));
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const int px = x - 50 + 15, py = y - 50 + 15;
      uint32_t want = 0;
      if (x >= 50 && x < 70 && y >= 50 && y < 70) {
        want = kGrey;
        if (px >= 10 && px < 40 && py >= 10 && py < 40) want = kRed;
        if (px >= 20 && px < 50 && py >= 20 && py < 50 && !(px == 20 && py == 20)) want = kBlue;
      }
      ASSERT_EQ(dest.PGet(x, y) & 0xFFFFFF, want) << x << "," << y;
    }
  }
  // Swapped depths put the red one in front where they overlap.
  stage_->MoveCharacter(0, 10, 25, 0);
  stage_->SortDrawOrder();
  EXPECT_EQ(stage_->DrawOrder(0), 1);
  dest.Cls();
  stage_->BGPanelDraw(panel_, &dest, 0, 0, 0, 0, 100, 100);
  EXPECT_EQ(dest.PGet(25, 30) & 0xFFFFFF, kRed);
}

TEST_F(MusicStageCharacters, OperationsRefuseIndexesOutsideTheirTables) {
  MakeSprite(characters_[0].Sprites[31], 8, 8, 1, 1, {kRed}, true);
  for (int32_t c : {-1, 4, INT_MIN, INT_MAX}) {
    stage_->SetCharacterSprite(c, 0);
    stage_->SetCharacterInterrupt(c, 0);
    stage_->MoveCharacter(c, 10, 10, 5);
    stage_->InvalidateCharacter(c);
    EXPECT_EQ(stage_->ShownSprite(c), nullptr);
  }
  for (int32_t s : {-1, 32, INT_MAX}) {
    stage_->SetCharacterSprite(0, s);
    stage_->SetCharacterInterrupt(0, s);
  }
  EXPECT_EQ(stage_->Character(0).BaseSprite, 0);
  EXPECT_EQ(stage_->Character(0).InterruptSprite, -1);
  stage_->SetCharacterSprite(0, 31);
  stage_->MoveCharacter(0, 3, 3, 0);
  stage_->UpdateCharacters(5);
  stage_->StartMissSprites();
  stage_->SortDrawOrder();
  EXPECT_EQ(stage_->Character(0).BaseSprite, 31);
}

}  // namespace

namespace {

// The timeline's commands reaching the screen's real stage: during play a
// background command skipped for its setting is passed for good, the
// character commands run, and rows whose numbers lie outside every table
// or the 32-bit range run clean.
class MusicStageTimeline : public zotest::SongRig {
 protected:
  void SetUp() override {
    SongRig::SetUp();
    screenLoader_->UseSongData(&data_);
  }
  TMemorySongData data_;
};

TEST_F(MusicStageTimeline, SkippedCommandsStayPassedAndWildRowsRunClean) {
  data_.Add("a.png", SolidPicture(kStageWidth, kStageHeight, kRed));
  data_.Add("c.png", SolidPicture(64, 192, kBlue));
  data_.Add("Anime.txt", songwriter::AnimeScript(songwriter::TAnimeScript{
                             {"BGPIC,1,a.png", "CHAR00,0,c.png,round,2,3"},
                             {},
                             {},
                             {"1,BGPIC,1,4", "2,CHAR00,0", "3,POS00,10,20", "4,POS01,2147483647,-2147483648,5",
                              "5,CHAR05,1", "6,CINT00,40", "7,CINT03,-5", "8,POS00,-2147483648,-2147483648,2147483647",
                              "9,POS02,-2147483648,299,0", "10,BGANIM,7,2147483647"},
                             {}}));
  ASSERT_TRUE(screenLoader_->LoadAnimeScript());
  TMusicTimeline timeline = unit_->Song().Timeline();
  timeline.SetSection(2);
  int commands = 0;
  while (timeline.Position() != -1) {
    timeline.ExecuteCommand(2, *unit_, {true, true, false});
    ++commands;
  }
  EXPECT_EQ(commands, 10);
  TMusicStage& stage = unit_->MusicStage();
  EXPECT_EQ(stage.Shown().Kind, kBackNone);
  EXPECT_EQ(stage.Character(0).Active, 1);
  EXPECT_EQ(stage.Character(0).MoveDuration, INT_MAX);
  EXPECT_EQ(stage.Character(1).Active, 0);
  EXPECT_EQ(stage.Character(2).X, INT_MIN);
  EXPECT_EQ(stage.Character(3).InterruptSprite, -1);
  for (int i = 0; i < 50; ++i) {
    unit_->UpdateBackground(100);
    unit_->UpdateCharacters(1000000);
    unit_->PrepareFrame();
  }
  EXPECT_EQ(stage.Shown().Kind, kBackNone);
  EXPECT_LE(stage.Character(0).X, 10);
  EXPECT_GE(stage.Character(0).X, INT_MIN);
  EXPECT_EQ(stage.Character(0).BaseState & kFrameStopped, 0);

  // With the setting on, the same row shows its picture, faded in.
  timeline.SetSection(2);
  timeline.ExecuteCommand(2, *unit_, {true, true, true});
  EXPECT_EQ(stage.Shown().Kind, kBackPicture);
  ASSERT_NE(stage.ShownPicture(0), nullptr);
  EXPECT_EQ(stage.ShownPicture(0)->Width(), kStageWidth);
  EXPECT_EQ(stage.ShownPicture(0)->PGet(3, 3) & 0xFFFFFF, kRed);
  unit_->ReleaseSong();
  EXPECT_EQ(stage.ShownPicture(0), nullptr);
  EXPECT_EQ(stage.PreviousPicture(0), nullptr);
}

}  // namespace
