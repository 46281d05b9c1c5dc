/*
 * Checks how a stage changes from an old picture to a new one, at 3 and at 4 bytes per pixel. Each
 * test writes background and character PNGs into the fixture's archives. It builds the old stage
 * with Change(0), requests the new one and starts a change by transition number. FrameUpdate then
 * steps the change until it returns false. Compose and CrossFade redo the layout and the blend in
 * plain loops to give the expected pictures, and MemMan's object count shows what each path frees;
 * UserConfig and GameRandom are process-wide, so SetUp and TearDown reset them.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "game/script/stage/StageU.h"
#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"
#include "tests/game_script/stage/StageFixture.h"
#include "tools/fxdata/FxData.h"

namespace {

using stagefix::Pixels;
using stagefix::Png;
using stagefix::Texel;

// Two event backgrounds (no mask bars) and four opaque characters.
Texel OldBackground(int x, int y) { return {uint8_t(x), uint8_t(y), 10, 255}; }
// The two backgrounds differ in blue at every pixel (10 against 220), so a picture taken from the
// wrong tree shows anywhere on the stage.
Texel NewBackground(int x, int y) { return {uint8_t(y * 2), uint8_t(x * 3), 220, 255}; }
Texel CharTexel(int n, int x, int y) { return {uint8_t(n * 30), uint8_t(x + y), uint8_t(200 - n * 20), 255}; }
// Width and height per character number; index 0 is never read because Compose skips empty slots
// before the lookup.
constexpr int kCharW[5] = {0, 100, 80, 60, 120};
constexpr int kCharH[5] = {0, 200, 160, 300, 100};

// A stage picture composed from the files: background, then opaque bodies
// at their home positions.
std::vector<uint8_t> Compose(Texel (*background)(int, int), const int (&chars)[3]) {
  // BGR, three bytes per pixel, the layout that Pixels results are compared against at either
  // depth.
  std::vector<uint8_t> px(640 * 480 * 3);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const Texel t = background(x, y);
      uint8_t* p = &px[(size_t(y) * 640 + size_t(x)) * 3];
      p[0] = t.b, p[1] = t.g, p[2] = t.r;
    }
  // Right, then left, then centre: a later slot is painted over an earlier one where bodies
  // overlap.
  for (const int slot : {2, 0, 1}) {
    const int n = chars[slot];
    if (n <= 0) continue;
    // Each body is centred on x = 160, 320 or 480 and vertically on the stage; character 1 in slot
    // 0 starts at 160 - 50 = 110, with top (480 - 200) / 2 = 140.
    const int left = 160 * (slot + 1) - kCharW[n] / 2, top = (480 - kCharH[n]) / 2;
    for (int v = 0; v < kCharH[n]; ++v)
      for (int u = 0; u < kCharW[n]; ++u) {
        const int x = left + u, y = top + v;
        // Only x is clipped: heights here are at most 300, so a centred body's rows stay within
        // 0..479.
        if (x < 0 || x >= 640) continue;
        const Texel t = CharTexel(n, u, v);
        uint8_t* p = &px[(size_t(y) * 640 + size_t(x)) * 3];
        p[0] = t.b, p[1] = t.g, p[2] = t.r;
      }
  }
  return px;
}

std::vector<uint8_t> CrossFade(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int level) {
  std::vector<uint8_t> out(a.size());
  // The difference is taken in int, so it can be negative, and the shift floors it. For example, a
  // = 10, b = 220 at level 64 gives 10 + 105 = 115, and a = 200, b = 100 at level 40 gives 200 -
  // 32 = 168. Level 0 returns a and level 128 returns b exactly.
  for (size_t i = 0; i < a.size(); ++i) out[i] = uint8_t(a[i] + (((b[i] - a[i]) * level) >> 7));
  return out;
}

// The picture files, encoded once for the whole program.
const std::string& OldPng() {
  // A function-local static, encoded on first use and shared by every test and both depths.
  static const std::string bytes = Png(640, 480, OldBackground, false);
  return bytes;
}
const std::string& NewPng() {
  static const std::string bytes = Png(640, 480, NewBackground, false);
  return bytes;
}

// The test parameter is the pixel depth in bytes, copied into PixelBytes before any picture is
// made.
class StageChangeTest : public stagefix::StageFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    PixelBytes = GetParam();
    // A fresh generator per test keeps any random draws repeatable whatever ran before.
    GameRandom = TRandom();
    UserConfig.SimpleDisplay = 0;
    WriteBG("vlbg500.png", OldPng());
    WriteBG("vlbg501.png", NewPng());
    // Built once; only the file writes below repeat for each test.
    static const std::vector<std::string> chars = [] {
      std::vector<std::string> out;
      for (int n = 1; n <= 4; ++n)
        out.push_back(Png(kCharW[n], kCharH[n], [n](int x, int y) { return CharTexel(n, x, y); }, false));
      return out;
    }();
    // Character n is stored as vlchr00n.png, with n from 1 to 4.
    for (int n = 1; n <= 4; ++n) WriteCG("vlchr00" + std::to_string(n) + ".png", chars[size_t(n - 1)]);
  }
  void TearDown() override {
    // Called with 0 so that a screen-bits failure armed by one test does not carry into later
    // tests.
    FailScreenBitsAt(0);
    UserConfig.SimpleDisplay = 0;
    StageFixture::TearDown();
  }
  // The transition resources, made once for the whole program.
  void WriteFx() {
    // MakeAll's output is kept for the whole program; each test that calls WriteFx writes it again
    // into the main archive.
    static const std::vector<fxdata::TFxFile> files = fxdata::MakeAll();
    for (const fxdata::TFxFile& file : files) WriteMain(file.name, std::string(file.bytes.begin(), file.bytes.end()));
  }
  // The old stage shown: background 500, characters 1 and 2 on the left
  // and right.
  TStageUnit* OldStage() {
    // Change(0) puts the stage up at once with no frames to run, so on return the panel already
    // shows Compose(OldBackground, kOld).
    TStageUnit* stage = MakeStage();
    if (stage == nullptr) return nullptr;
    stage->SetBackground(500);
    // -1 leaves the centre slot empty, which kOld writes as 0; the last argument is the mode, 0
    // here.
    stage->SetCharacters(1, -1, 2, 0);
    stage->Change(0);
    return stage;
  }
  void RequestNew(TStageUnit* stage) {
    // Background 501 with characters 3 and 4 is the stage kNew describes; the later Change(t)
    // decides how it appears.
    stage->SetBackground(501);
    stage->SetCharacters(3, -1, 4, 0);
  }
  static bool SecondTreeReleased(const TStageFields& f) {
    // True when tree 1 holds nothing: no second background and none of its three character
    // records. Every finished, skipped or refused change is expected to leave it so.
    return !f.BG[1].Created && !f.Chars[1][0].Created && !f.Chars[1][1].Created && !f.Chars[1][2].Created;
  }
};

// Character number per slot (left, centre, right), as Compose reads it, with 0 for an empty slot.
const int kOld[3] = {1, 0, 2};
const int kNew[3] = {3, 0, 4};

TEST_P(StageChangeTest, ACrossFadeRunsFrameByFrameBetweenTheTwoStages) {
  TStageUnit* stage = OldStage();
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), Compose(OldBackground, kOld));
  RequestNew(stage);
  // Transition 1 starts a cross-fade: Change returns true, the state becomes 2, and the new stage
  // is built in tree 1 beside the old one.
  EXPECT_TRUE(stage->Change(1));
  EXPECT_EQ(stage->Fields().StageState, 2);
  EXPECT_EQ(stage->Fields().SecondBG, 1);
  EXPECT_TRUE(stage->Fields().BG[1].Created);
  const std::vector<uint8_t> a = Compose(OldBackground, kOld), b = Compose(NewBackground, kNew);
  // Seven frames: the first shows A unchanged and the last shows B in full at level 128.
  for (const int level : {0, 40, 60, 80, 100, 120, 128}) {
    EXPECT_TRUE(stage->FrameUpdate(5, false));
    EXPECT_EQ(Pixels(stage->StagePanel->Image()), CrossFade(a, b, level)) << level;
  }
  // The call after the level-128 frame ends the change: it returns false, the state goes back to
  // 1, tree 1 is released and B stays on the panel.
  EXPECT_FALSE(stage->FrameUpdate(5, false));
  EXPECT_EQ(stage->Fields().StageState, 1);
  EXPECT_TRUE(SecondTreeReleased(stage->Fields()));
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), b);
}

TEST_P(StageChangeTest, TransitionNumbersChooseTypesAndResources) {
  WriteFx();
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  struct Row {
    int t;
    int type;
    char resource;  // m mask, w water, h halation, - none
  };
  // Each row gives a transition number, the effect type PrepareTransition returns and the one
  // resource it must load. 29, 30 and -1 give type 0 with nothing loaded, as 0 and 1 do.
  const Row rows[] = {{0, 0, '-'},   {1, 0, '-'},   {2, 1, '-'},   {3, 0, '-'},   {4, 14, 'm'},  {5, 14, 'm'},
                      {6, 14, 'm'},  {7, 14, 'm'},  {8, 3, '-'},   {9, 4, '-'},   {10, 5, '-'},  {11, 6, '-'},
                      {12, 7, '-'},  {13, 9, '-'},  {14, 11, 'w'}, {15, 12, 'h'}, {16, 14, 'm'}, {17, 14, 'm'},
                      {18, 14, 'm'}, {19, 14, 'm'}, {20, 14, 'm'}, {21, 13, 'm'}, {22, 14, 'm'}, {23, 14, 'm'},
                      {24, 14, 'm'}, {25, 14, 'm'}, {26, 14, 'm'}, {27, 14, 'm'}, {28, 14, 'm'}, {29, 0, '-'},
                      {30, 0, '-'},  {-1, 0, '-'}};
  TEffectMan& fx = stage->Effect();
  // Each number is prepared and freed in turn, so a resource left loaded by one row would fail the
  // next row's checks.
  for (const Row& row : rows) {
    EXPECT_EQ(stage->PrepareTransition(row.t), row.type) << row.t;
    EXPECT_EQ(fx.Mask().Loaded(), row.resource == 'm') << row.t;
    EXPECT_EQ(fx.Water().Loaded(), row.resource == 'w') << row.t;
    EXPECT_EQ(fx.Halo().Loaded(), row.resource == 'h') << row.t;
    if (row.resource == 'h') {
      // The halation's back picture must follow the test's depth parameter, 3 or 4.
      EXPECT_EQ(fx.Halo().Back()->BitDepth(), GetParam()) << row.t;
    }
    // Freeing takes the returned type, not the transition number.
    stage->FreeTransition(uint8_t(row.type));
    EXPECT_FALSE(fx.Mask().Loaded() || fx.Water().Loaded() || fx.Halo().Loaded()) << row.t;
  }
  // Which mask file each number opens: remove one and only its numbers fail.
  Remove("main", "FadeMask09_StripesB.bmp");
  // 21, the only number of type 13, needs the removed file and throws EGameErr; 22 still opens its
  // own mask.
  EXPECT_THROW(stage->PrepareTransition(21), EGameErr);
  EXPECT_EQ(stage->PrepareTransition(22), 14);
  stage->FreeTransition(14);
}

// Rich transitions run to idle, free their resource and end on B.
TEST_P(StageChangeTest, MaskRippleAndHalationChangesEndOnTheNewStage) {
  WriteFx();
  // Numbers 6, 14 and 15 stand for the mask, water and halation resources in the table above.
  for (const int t : {6, 14, 15}) {
    TStageUnit* stage = OldStage();
    ASSERT_NE(stage, nullptr);
    RequestNew(stage);
    EXPECT_TRUE(stage->Change(t));
    int calls = 0;
    while (stage->FrameUpdate(40, false) && calls < 400) ++calls;
    EXPECT_LT(calls, 400) << t;
    const TEffectMan& fx = stage->Effect();
    EXPECT_FALSE(stage->Effect().Mask().Loaded() || stage->Effect().Water().Loaded() ||
                 stage->Effect().Halo().Loaded())
        << t;
    // PictureA back at nullptr shows that the effect let go of its pair when it ended.
    EXPECT_EQ(fx.PictureA(), nullptr);
    EXPECT_TRUE(SecondTreeReleased(stage->Fields())) << t;
    EXPECT_EQ(Pixels(stage->StagePanel->Image()), Compose(NewBackground, kNew)) << t;
    // Each number builds its own stage, so this one is dropped and stage_ is cleared before the
    // next OldStage.
    DropStage();
    stage_ = nullptr;
  }
}

TEST_P(StageChangeTest, SkipEndsATransitionAtOnce) {
  WriteFx();
  TStageUnit* stage = OldStage();
  ASSERT_NE(stage, nullptr);
  RequestNew(stage);
  // Transition 4 is a mask type, so its resource is loaded as soon as the change starts.
  EXPECT_TRUE(stage->Change(4));
  EXPECT_TRUE(stage->Effect().Mask().Loaded());
  EXPECT_TRUE(stage->FrameUpdate(1, false));
  // A true skip flag ends the change on this call: FrameUpdate returns false at once, the mask is
  // freed, tree 1 is released and B is shown.
  EXPECT_FALSE(stage->FrameUpdate(1, true));
  EXPECT_FALSE(stage->Effect().Mask().Loaded());
  EXPECT_TRUE(SecondTreeReleased(stage->Fields()));
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), Compose(NewBackground, kNew));
}

TEST_P(StageChangeTest, ARefusedStartShowsTheNewStageAtOnce) {
  WriteFx();
  TStageUnit* stage = OldStage();
  ASSERT_NE(stage, nullptr);
  RequestNew(stage);
  // Counted after the new stage is requested but before Change builds any picture.
  const size_t before = MemMan->Count();
  // Arms the effect to refuse one start, so Change(6) cannot begin its mask transition.
  stage->Effect().RefuseNextStart();
  EXPECT_FALSE(stage->Change(6));
  EXPECT_EQ(stage->Fields().StageState, 1);
  EXPECT_EQ(stage->Fields().TransitionType, 0xFF);
  EXPECT_FALSE(stage->Effect().Mask().Loaded());
  EXPECT_TRUE(SecondTreeReleased(stage->Fields()));
  EXPECT_EQ(stage->Fields().PictureA, nullptr);
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), Compose(NewBackground, kNew));
  // The old characters and background went; the new ones came: the same
  // number of objects as before, and no transition picture among them.
  EXPECT_EQ(MemMan->Count(), before);
}

TEST_P(StageChangeTest, TransitionThreeActsAsOne) {
  std::vector<std::vector<uint8_t>> frames[2];
  for (int i = 0; i < 2; ++i) {
    // Both runs start from the same generator state, so any random draws in the two transitions
    // match.
    GameRandom = TRandom();
    TStageUnit* stage = OldStage();
    ASSERT_NE(stage, nullptr);
    RequestNew(stage);
    stage->Change(i == 0 ? 1 : 3);
    // Number 3 selects effect type 0, the same as number 1, as the table test also shows.
    EXPECT_EQ(stage->Effect().Type(), 0);
    while (stage->FrameUpdate(5, false)) frames[i].push_back(Pixels(stage->StagePanel->Image()));
    DropStage();
    stage_ = nullptr;
  }
  EXPECT_EQ(frames[0], frames[1]);
  // Seven frames, the same count as the cross-fade levels in the first test.
  EXPECT_EQ(frames[0].size(), 7u);
}

TEST_P(StageChangeTest, AMissingMaskRaisesAndLeavesNoPictures) {
  // WriteFx is not called here, so the mask file for transition 4 is absent.
  TStageUnit* stage = OldStage();
  ASSERT_NE(stage, nullptr);
  RequestNew(stage);
  const size_t before = MemMan->Count();
  // Throws because the mask is missing. The records left in tree 1 are released by hand below, so
  // the count only measures pictures.
  EXPECT_THROW(stage->Change(4), EGameErr);
  // The new stage's records replaced the old; pictures A and B are gone.
  stage->BGStatRelease(1);
  for (int slot = 0; slot < 3; ++slot) stage->CharStatRelease(1, slot);
  EXPECT_EQ(MemMan->Count(), before);
}

TEST_P(StageChangeTest, WhenBCannotBeMadeAIsDeleted) {
  TStageUnit* stage = OldStage();
  ASSERT_NE(stage, nullptr);
  RequestNew(stage);
  const size_t before = MemMan->Count();
  // Arms a screen-bits failure so that B cannot be made once A exists; equal counts afterwards
  // show A was deleted rather than kept.
  FailScreenBitsAt(2);
  EXPECT_THROW(stage->Change(1), EGameErr);
  EXPECT_EQ(MemMan->Count(), before);
  // Armed again for the second path, which must also leave the count unchanged and the stage in
  // state 1.
  FailScreenBitsAt(2);
  EXPECT_THROW(stage->StartScreenEffect(4), EGameErr);
  EXPECT_EQ(MemMan->Count(), before);
  EXPECT_EQ(stage->Fields().StageState, 1);
}

TEST_P(StageChangeTest, SimpleDisplayBlendsTwoStillPicturesWithoutASecondTree) {
  TStageUnit* stage = OldStage();
  ASSERT_NE(stage, nullptr);
  // Set after the old stage is built, so only the change itself runs in simple mode.
  UserConfig.SimpleDisplay = 1;
  RequestNew(stage);
  EXPECT_TRUE(stage->Change(1));
  // Tree 1 is already released right after Change(1), yet the frames follow the same seven levels
  // as the full cross-fade.
  EXPECT_TRUE(SecondTreeReleased(stage->Fields()));
  const std::vector<uint8_t> a = Compose(OldBackground, kOld), b = Compose(NewBackground, kNew);
  for (const int level : {0, 40, 60, 80, 100, 120, 128}) {
    stage->FrameUpdate(5, false);
    EXPECT_EQ(Pixels(stage->StagePanel->Image()), CrossFade(a, b, level)) << level;
  }
  EXPECT_FALSE(stage->FrameUpdate(5, false));
}

// Rain goes on in both trees during the change: each call scatters record
// 0, then record 1, and A follows the second tree while B follows the
// first. With SimpleDisplay on, the old stage is one still picture.
TEST_P(StageChangeTest, RainGoesOnInBothTreesDuringAChange) {
  // Backgrounds 10 and 20 reuse the event pictures; weather 2 on background 10 gives weather kind
  // 5, checked before the change.
  WriteBG("vlbg010.png", OldPng());
  WriteBG("vlbg020.png", NewPng());
  for (const bool simple : {false, true}) {
    SCOPED_TRACE(simple);
    TStageUnit* stage = MakeStage();
    ASSERT_NE(stage, nullptr);
    stage->SetWeather(2);
    stage->SetBackground(10);
    stage->SetCharacters(1, -1, 2, 0);
    stage->Change(0);
    ASSERT_EQ(stage->Fields().BG[0].WeatherKind, 5);
    // Switched only after the old stage is up, so both passes start from the same full old stage.
    UserConfig.SimpleDisplay = simple;
    stage->SetBackground(20);
    stage->SetCharacters(3, -1, 4, 0);
    ASSERT_TRUE(stage->Change(1));
    // Tree 1 exists only outside simple mode.
    EXPECT_EQ(stage->Fields().BG[1].Created, simple ? 0 : 1);
    // Scratch bits that each tree's panel is drawn into for comparison; deleted at the end of each
    // pass.
    TZoRGBBits* scratch = CreateScreenBits();
    const std::vector<uint8_t> firstA = Pixels(stage->Effect().PictureA());
    for (int call = 0; call < 7; ++call) {
      // A copy of the generator taken before the update, so replaying it must give every particle
      // position the update drew.
      TRandom replay = GameRandom;
      ASSERT_TRUE(stage->FrameUpdate(5, false));
      const TStageFields& f = stage->Fields();
      if (simple) {
        // In simple mode A is never redrawn: every frame keeps the first still picture.
        EXPECT_EQ(Pixels(stage->Effect().PictureA()), firstA);
        continue;
      }
      // Record 0's 128 particles come first, then record 1's. Each particle takes x from
      // Random(640) and then y from Random(480) - 120, so y lies in -120..359.
      for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 128; ++i) {
          ASSERT_EQ(f.BG[r].ParticleX[i], replay.Random(640)) << r << "," << i;
          ASSERT_EQ(f.BG[r].ParticleY[i], replay.Random(480) - 120) << r << "," << i;
        }
      stage->BGPanel2->Draw(scratch);
      EXPECT_EQ(Pixels(stage->Effect().PictureA()), Pixels(scratch)) << call;
      stage->BGPanel->Draw(scratch);
      EXPECT_EQ(Pixels(stage->Effect().PictureB()), Pixels(scratch)) << call;
    }
    EXPECT_FALSE(stage->FrameUpdate(5, false));
    EXPECT_TRUE(SecondTreeReleased(stage->Fields()));
    MemMan->Delete(scratch);
    DropStage();
    stage_ = nullptr;
    UserConfig.SimpleDisplay = 0;
  }
}

// Snow by day on an outdoor background without a snow picture falls back
// to the same picture: nothing is decoded again, only the weather kind
// changes, and the two trees share the one picture. An evening change
// moves the character tone and so loads every character again.
TEST_P(StageChangeTest, SnowFallbackSharesThePictureAndEveningReloadsCharacters) {
  WriteBG("vlbg010.png", OldPng());
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  stage->SetBackground(10);
  // All three slots are filled here, so every character record is checked.
  stage->SetCharacters(1, 3, 2, 0);
  stage->Change(0);
  const TStageFields& f = stage->Fields();
  // Pointer identity, not pixels, shows that no picture was decoded again.
  TZoRGBBits* const picture = f.BG[0].Picture;
  const TZoRGBBits* bodies[3] = {f.Chars[0][0].Body, f.Chars[0][1].Body, f.Chars[0][2].Body};
  stage->SetWeather(3);
  ASSERT_TRUE(stage->Change(1));
  EXPECT_EQ(f.BG[0].Picture, picture);
  EXPECT_EQ(f.BG[1].Picture, picture);
  EXPECT_EQ(f.BG[0].WeatherKind, 2);
  EXPECT_EQ(f.BG[1].WeatherKind, 0);
  EXPECT_TRUE(f.Shared);
  // Snow by day is the evening-like tone 1: every character came again.
  for (int slot = 0; slot < 3; ++slot) {
    // A new body pointer in tree 0 shows that the character was loaded again for the new tone.
    EXPECT_NE(f.Chars[0][slot].Body, bodies[slot]) << slot;
    EXPECT_TRUE(f.Chars[1][slot].Created) << slot;
    EXPECT_EQ(f.SecondRows[slot], 1) << slot;
  }
  EXPECT_EQ(f.Shown[1], 3);
  // Runs the change to its end; the loop body is empty.
  while (stage->FrameUpdate(5, false)) {
  }
  EXPECT_EQ(f.BG[0].Picture, picture);
  EXPECT_FALSE(f.Shared);
  // Evening: the same picture and the same characters, loaded again.
  stage->SetWeather(0);
  // Weather 0 with Change(0) brings back the day tone, which is the baseline sampled below.
  stage->Change(0);
  std::array<uint8_t, 3> day[3];
  // One pixel at (5, 5) of each body stands for its tone.
  for (int slot = 0; slot < 3; ++slot) day[slot] = stagefix::PixelAt(f.Chars[0][slot].Body, 5, 5);
  stage->SetDayPart(1);
  stage->Change(0);
  EXPECT_EQ(f.CharTone, 3);
  // The bodies were decoded again and tinted to the evening.
  for (int slot = 0; slot < 3; ++slot) EXPECT_NE(stagefix::PixelAt(f.Chars[0][slot].Body, 5, 5), day[slot]) << slot;
}

// Mode 1 half way (step 4): A fades out 80 pixels left of home, B and C
// stand 80 pixels right of their new homes, D fades in 80 pixels right of
// home; drawn in the form's order over the background.
TEST_P(StageChangeTest, HalfWayThroughModeOneThePictureIsComposed) {
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  stage->SetBackground(500);
  stage->SetCharacters(1, 2, 3, 0);
  stage->Change(0);
  stage->SetCharacters(2, 3, 4, 1);
  stage->ChangeCharacters();
  // Four one-tick updates reach step 4, half way through mode 1.
  for (int k = 0; k < 4; ++k) stage->FrameUpdate(1, false);
  ASSERT_EQ(stage->Fields().AnimationStep, 4);
  // The background alone; layer then blends each character on top of it.
  std::vector<uint8_t> px = Compose(OldBackground, {0, 0, 0});
  const auto layer = [&](int n, int slot, int shift, int level) {
    // Same home position as Compose, moved by shift. Character 1 in slot 0 with -80 starts at 160
    // - 50 - 80 = 30. Character 4 in slot 2 with +80 starts at 480 - 60 + 80 = 500, and its right
    // edge at 620 is still on the stage.
    const int left = 160 * (slot + 1) - kCharW[n] / 2 + shift, top = (480 - kCharH[n]) / 2;
    for (int v = 0; v < kCharH[n]; ++v)
      for (int u = 0; u < kCharW[n]; ++u) {
        const int x = left + u, y = top + v;
        if (x < 0 || x >= 640) continue;
        const Texel t = CharTexel(n, u, v);
        uint8_t* p = &px[(size_t(y) * 640 + size_t(x)) * 3];
        const uint8_t src[3] = {t.b, t.g, t.r};
        // Level 64 of 128 moves each channel half way, floored as in CrossFade; level 128 copies
        // the texel.
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + (((src[c] - p[c]) * level) >> 7));
      }
  };
  layer(1, 0, -80, 64);  // OutCharLeft
  layer(4, 2, 80, 64);   // CharRight
  layer(2, 0, 80, 128);  // CharLeft
  layer(3, 1, 80, 128);  // CharCenter
  EXPECT_EQ(Pixels(stage->StagePanel->Image()), px);
}

// Each test runs at 3 and at 4 bytes per pixel, read back through GetParam.
INSTANTIATE_TEST_SUITE_P(Depths, StageChangeTest, ::testing::Values(3, 4));

}  // namespace
