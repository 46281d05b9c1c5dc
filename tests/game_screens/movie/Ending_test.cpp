/*
 * Tests TEndingUnit, the ending roll, on a screen rig. Each test copies the ending pictures
 * (written once per suite) into its archive and opens a roll of kind 0..3: made, set up, hooked,
 * attached and with counters at zero. It then drives the roll by setting the window's tick
 * counters and calling DrawFrame directly, and reads its state accessors or the target's pixels.
 * The roll's steps are a scene whose length depends on the kind, credits ending 6061 ticks later,
 * and a 32-tick fade. Each step ends when its clock reaches its length. The results are compared
 * with hand models of the credit strip, the fade, bomb motion, and the autopilot and sparkles
 * drawn from GameRandom.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/movie/EndingU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "plat/VirtualKeys.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/EndingPictures.h"
#include "tests/support/game/ScreenRig.h"
#include "tools/fxdata/FxData.h"

namespace {

using Rgb = std::tuple<int, int, int>;

constexpr int kW = 640;
constexpr int kH = 480;
// Positions are fixed point with 8 fraction bits: 448 * kFix is pixel 448.
constexpr int kFix = 256;

// The row of credit mask i (0-based) that each test marks white.
int MarkedRow(int i) { return 3 + 25 * i; }
// Logo row r's colour: never white, never black.
Rgb LogoColour(int r) { return {10 + r % 200, 100, 40 + r % 100}; }

// TearDown closes every roll still open and checks that MemMan holds as many records as it did at
// the end of SetUp.
class EndingTest : public ::testing::Test {
 protected:
  // The pictures are written once and copied into each test's archive.
  static void SetUpTestSuite() {
    // A suite-wide folder: encoding the pictures once is enough, and CopyPictures repeats only the
    // copy.
    pictures_ = new zotest::TempDir;
    zotest::WriteScreenPictures(pictures_->path(), zotest::EndingPictures());
  }
  static void TearDownTestSuite() {
    delete pictures_;
    pictures_ = nullptr;
  }
  // Overwrites any existing file, so it also restores pictures that an earlier case removed or
  // rewrote.
  void CopyPictures() {
    for (const auto& row : zotest::EndingPictures())
      std::filesystem::copy_file(pictures_->path() / row.name, Pak() / row.name,
                                 std::filesystem::copy_options::overwrite_existing);
  }

  // The rig steps once before the record count is taken, so records the rig makes itself are part
  // of the baseline that TearDown compares against.
  void SetUp() override {
    ResetGameRecords();
    rig = std::make_unique<zotest::ScreenRig>();
    std::filesystem::create_directories(Pak());
    CopyPictures();
    rig->Step();
    records_ = MemMan->Count();
  }
  void TearDown() override {
    for (TEndingUnit*& e : open_) Close(e);
    EXPECT_EQ(MemMan->Count(), records_) << "records left by the roll";
    rig.reset();
    ResetGameRecords();
  }

  std::filesystem::path Pak() { return rig->GetShell().rig.Folder() / "VL_Pak"; }

  // Each mask blank but for its marked row.
  void WriteMasks() {
    // One 8-bit grey 640x480 BMP per credit, named ED_Credit01.bmp onwards, with a value of 0
    // everywhere but a single row of 255 at MarkedRow(i): rows 3, 28, 53 and so on.
    for (int i = 0; i < TEndingUnit::kCredits; ++i) {
      std::vector<uint8_t> grey(size_t(kW) * kH, 0);
      std::fill_n(grey.begin() + ptrdiff_t(MarkedRow(i)) * kW, kW, 255);
      const std::vector<uint8_t> bmp = fxdata::EncodeBmp8(kW, kH, grey);
      char name[32];
      std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", i + 1);
      zotest::WriteFileBytes(Pak() / name, std::string(bmp.begin(), bmp.end()));
    }
  }
  // A 24-bit BMP whose bytes go in B, G, R order, with every pixel of row y set to LogoColour(y),
  // so a pixel's colour tells which logo row is showing.
  void WriteLogo() {
    fxdata::TRgbPicture logo{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 3)};
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const auto [r, g, b] = LogoColour(y);
        uint8_t* p = &logo.bgr[(size_t(y) * kW + size_t(x)) * 3];
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
      }
    const std::vector<uint8_t> bmp = fxdata::EncodeBmp24(logo);
    zotest::WriteFileBytes(Pak() / "ED_Logo.bmp", std::string(bmp.begin(), bmp.end()));
  }

  // Made, set up (true expected), attached, with the tick counters at 0,
  // as the runner leaves them.
  TEndingUnit* Open(int kind) {
    TEndingUnit* e = MemMan->CreateVCL<TEndingUnit>();
    EXPECT_NE(e, nullptr);
    EXPECT_TRUE(e->Setup(rig->Files(), kind));
    Hook(e);
    rig->Form()->AttachPanel(e->Panel());
    rig->Form()->ResetFrameCounters();
    open_.push_back(e);
    return e;
  }
  // The draw hooks, as the roll's runner installs them.
  void Hook(TEndingUnit* e) {
    // Both draw paths go to the roll: the full redraw and the frame draw that collects dirty
    // rectangles.
    rig->Form()->SetDrawHook([e](TZoRGBBits* target) { e->FullDraw(target); });
    rig->Form()->SetDirtyDrawHook([e](TZoRGBBits* target, TZoRectSet& dirty) { e->DrawFrame(target, dirty); });
  }
  void Unhook() {
    rig->Form()->SetDrawHook(nullptr);
    rig->Form()->SetDirtyDrawHook(nullptr);
  }
  // The hooks come off before Release and Delete, because both lambdas hold the roll's pointer.
  void Close(TEndingUnit*& e) {
    if (e == nullptr) return;
    Unhook();
    rig->Form()->DetachPanel(e->Panel());
    e->Release();
    MemMan->Delete(e);
  }

  // The window's tick counter at tick, then one draw of the roll, as the
  // frame step hands it the target.
  TZoRectSet DrawAt(TEndingUnit* e, int tick) {
    // Sets both counters to the same value, so the roll's clock reads tick with nothing pending;
    // the target stays locked for the whole draw.
    rig->Form()->SetTickCounters(uint32_t(tick), uint32_t(tick));
    TZoRectSet dirty;
    TZoRGBBits* target = rig->Target();
    TZoLockGuard<TZoRGBBits> lock(target);
    e->DrawFrame(target, dirty);
    return dirty;
  }
  // A frame step of the window with ticks pending.
  void StepTicks(uint32_t ticks) {
    // Leaves the consumed count as it is and raises the total by ticks, so FrameStep sees that
    // many ticks pending.
    const uint32_t consumed = rig->Form()->TicksConsumed();
    rig->Form()->SetTickCounters(consumed + ticks, consumed);
    rig->Form()->FrameStep();
  }
  // Runs step 0 to its end and enters the credits.
  void ToCredits(TEndingUnit* e) {
    // Drawing at exactly StepLength(0) ends step 0 with no overshoot, so the credits' clock starts
    // at 0.
    DrawAt(e, e->StepLength(0));
    ASSERT_TRUE(e->IsStepDone());
    e->NextStep();
  }

  Rgb Pixel(int x, int y) {
    const uint8_t* p = rig->Target()->PixelPtr(x, y);
    // The target stores pixels as B, G, R; this returns them as R, G, B.
    return {p[2], p[1], p[0]};
  }
  // Sets a key's held state in the headless UI, which the roll reads while drawing; it is used for
  // arrows, Z and X, which act while held or on a new press.
  void Key(uint8_t vk, bool down) { rig->GetShell().ui.SetKey(vk, down); }

  std::unique_ptr<zotest::ScreenRig> rig;
  std::vector<TEndingUnit*> open_;

 private:
  static zotest::TempDir* pictures_;
  size_t records_ = 0;
};

zotest::TempDir* EndingTest::pictures_ = nullptr;

const Rgb kWhiteRgb{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// Kind 0 starts running step 0 at once, with its 32x32 character at pixel (448, 96) under
// autopilot.
TEST_F(EndingTest, TreeDumpAndSetupOfEveryKind) {
  TEndingUnit* e = Open(0);
  EXPECT_EQ(e->DumpTree(),
            "EndingPanel TZoRGBPanel at=0,0 size=640x480 keys"
            " OnMouseDown=EndingPanelMouseDown OnKeyDown=EndingPanelKeyDown\n");
  EXPECT_EQ(e->Step(), 0);
  EXPECT_EQ(e->StepState(), 1) << "step 0 runs from the first frame";
  EXPECT_EQ(e->CellWidth(), 32);
  EXPECT_EQ(e->CellHeight(), 32);
  EXPECT_TRUE(e->Autopilot());
  EXPECT_EQ(e->CharX(), 448 * kFix);
  EXPECT_EQ(e->CharY(), 96 * kFix);
}

TEST_F(EndingTest, SetupRefusesABadKindAndMissingOrOpaqueSprites) {
  struct Case {
    const char* name;
    int kind;
    const char* remove;       // a file taken out of the archive
    const char* opaque;       // a file written again without alpha
  };
  // Kinds outside 0..3 are refused, and so is a missing sprite or a sprite written without alpha.
  const Case cases[] = {
      {"kind -1", -1, nullptr, nullptr},
      {"kind 4", 4, nullptr, nullptr},
      {"no character", 0, "ED_Tirune.png", nullptr},
      {"opaque character", 0, nullptr, "ED_Tirune.png"},
      {"no shot", 0, "ED_Shot.png", nullptr},
      {"opaque shot", 0, nullptr, "ED_Shot.png"},
      {"no night", 0, "ED_Night.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyPictures();
    if (c.remove) std::filesystem::remove(Pak() / c.remove);
    if (c.opaque) {
      // Rewrites only the named picture, with its alpha dropped; the others stay as CopyPictures
      // left them.
      std::vector<zotest::ScreenPicture> rows = zotest::EndingPictures();
      for (auto& row : rows) row.rgba = false;
      std::vector<zotest::ScreenPicture> one;
      for (const auto& row : rows)
        if (row.name == c.opaque) one.push_back(row);
      zotest::WriteScreenPictures(Pak(), one);
    }
    const size_t before = MemMan->Count();
    TEndingUnit* e = MemMan->CreateVCL<TEndingUnit>();
    // The rig's records count even for a failed set-up: Release and Delete must still bring the
    // count back to its level before the roll was made.
    EXPECT_FALSE(e->Setup(rig->Files(), c.kind));
    // The runner releases and deletes what a failed set-up left.
    e->Release();
    MemMan->Delete(e);
    EXPECT_EQ(MemMan->Count(), before);
  }
  // Credits and logo are not needed: they show nothing.
  CopyPictures();
  // Kind 2 is opened with no mask or logo files present: set-up still succeeds, and where the logo
  // would stand, the screen is black.
  TEndingUnit* e = Open(2);
  ToCredits(e);
  DrawAt(e, e->StepLength(0) + 6000);
  EXPECT_EQ(Pixel(5, 5), kBlack) << "a black logo";
}

TEST_F(EndingTest, ReleaseTakesTheTransitionResources) {
  std::vector<TZoRectSet> sets;
  // Records every dirty set the form reports, so the test can check that the roll's first frame
  // step marks the whole screen.
  rig->Form()->OnDirtySet = [&](const TZoRectSet& set) { sets.push_back(set); };
  for (const fxdata::TFxFile& f : fxdata::MakeAll())
    zotest::WriteFileBytes(Pak() / f.name, std::string(f.bytes.begin(), f.bytes.end()));
  const size_t before = MemMan->Count();
  TEndingUnit* e = MemMan->CreateVCL<TEndingUnit>();
  ASSERT_TRUE(e->Setup(rig->Files(), 0));
  Hook(e);
  rig->Form()->AttachPanel(e->Panel());
  StepTicks(1);
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(zotest::Rects(sets.back()), (std::vector<std::tuple<int, int, int, int>>{{0, 0, kW, kH}}));
  // Loads the form's water table, halation and a fade mask, so Release has transition resources to
  // free; only the unit's own record may remain afterwards.
  rig->Form()->LoadWaterTable();
  rig->Form()->LoadHalation();
  rig->Form()->LoadFadeMask(fxdata::kFadeMaskNames[0]);
  Unhook();
  rig->Form()->DetachPanel(e->Panel());
  e->Release();
  EXPECT_EQ(MemMan->Count(), before + 1) << "only the screen itself is left";
  MemMan->Delete(e);
  rig->Form()->OnDirtySet = nullptr;
}

TEST_F(EndingTest, StepsEndAtTheirLengthsForEveryKind) {
  const struct {
    int kind;
    int scene;
  } cases[] = {{0, 2280}, {1, 810}, {2, 2100}, {3, 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TEndingUnit* e = Open(c.kind);
    EXPECT_EQ(e->StepLength(0), c.scene);
    DrawAt(e, c.scene - 1);
    EXPECT_FALSE(e->IsStepDone());
    DrawAt(e, c.scene);
    EXPECT_TRUE(e->IsStepDone());
    e->NextStep();
    EXPECT_EQ(e->Step(), 1);
    EXPECT_EQ(e->StepState(), 0);
    // The credits end at scene + 6061. The fade's clock counts from scene + 6060 because it starts
    // with that one tick of overshoot, so it reads 32 at +6092 and ends at +6093. One more
    // NextStep after IsFinished gives step -1.
    DrawAt(e, c.scene + 6060);
    EXPECT_FALSE(e->IsStepDone()) << "the logo stands 60 ticks";
    DrawAt(e, c.scene + 6061);
    EXPECT_TRUE(e->IsStepDone());
    e->NextStep();
    DrawAt(e, c.scene + 6060 + 32);
    EXPECT_EQ(e->StepClock(), 32);
    EXPECT_FALSE(e->IsStepDone());
    DrawAt(e, c.scene + 6060 + 33);
    EXPECT_TRUE(e->IsStepDone());
    e->NextStep();
    EXPECT_TRUE(e->IsFinished());
    e->NextStep();
    EXPECT_EQ(e->Step(), -1);
    Close(open_.back());
    open_.pop_back();
  }
}

// Kind 1 ends at 810, but the frame is drawn at 815. After NextStep the same clock gives the
// credits a StepClock of 5, so they keep the scene's end as their start and end at 810 + 6061, not
// 815 + 6061.
TEST_F(EndingTest, AFrameSpanningAStepChangeKeepsItsOvershoot) {
  TEndingUnit* e = Open(1);
  DrawAt(e, 800);
  DrawAt(e, 815);
  ASSERT_TRUE(e->IsStepDone());
  e->NextStep();
  DrawAt(e, 815);
  EXPECT_EQ(e->StepState(), 1);
  EXPECT_EQ(e->StepClock(), 5);
  // The credits then end 6061 ticks after the scene's own end.
  DrawAt(e, 810 + 6060);
  EXPECT_FALSE(e->IsStepDone());
  DrawAt(e, 810 + 6061);
  EXPECT_TRUE(e->IsStepDone());
}

TEST_F(EndingTest, TwoRollsOfDifferentKindsKeepTheirOwnLengths) {
  TEndingUnit* shortRoll = Open(1);
  // Both rolls read the same window counters: at tick 810 only the kind-1 roll has reached its
  // scene length.
  TEndingUnit* longRoll = Open(3);
  EXPECT_EQ(shortRoll->StepLength(0), 810);
  EXPECT_EQ(longRoll->StepLength(0), 2400);
  DrawAt(shortRoll, 810);
  DrawAt(longRoll, 810);
  EXPECT_TRUE(shortRoll->IsStepDone());
  EXPECT_FALSE(longRoll->IsStepDone());
}

TEST_F(EndingTest, ACreditRowShowsWhiteWhereTheStripDefinitionPutsIt) {
  WriteMasks();
  WriteLogo();
  TEndingUnit* e = Open(1);
  ToCredits(e);
  const int start = e->StepLength(0);
  int shown = 0;
  // Clocks giving p below 480, at 480, in the middle, while the scene
  // fades and after, and with the logo in place.
  for (int t : {1, 50, 316, 700, 3001, 5642, 5700, 5990, 6000, 6030}) {
    SCOPED_TRACE("t " + std::to_string(t));
    DrawAt(e, start + t);
    // p is the scroll in pixels, 9120 over 6000 ticks, then it holds. Mask i sits 480 * (i + 1)
    // down the strip, so its marked row shows at MarkedRow(i) - p + 480 * (i + 1). For example, t
    // 3001 gives p 4561, and mask 9's row shows at 4800 + 228 - 4561 = 467.
    const int p = 9120 * std::min(t, 6000) / 6000;
    std::map<int, bool> marked;
    for (int i = 0; i < TEndingUnit::kCredits; ++i) {
      const int y = MarkedRow(i) - p + 480 * (i + 1);
      if (y < 0 || y >= kH) continue;
      marked[y] = true;
      EXPECT_EQ(Pixel(5, y), kWhiteRgb) << "mask " << i << " at row " << y;
      EXPECT_EQ(Pixel(200, y), kWhiteRgb) << "mask " << i << " at row " << y;
      ++shown;
    }
    for (int y = 0; y < kH; ++y) {
      const int strip = y + p - 480;
      // The logo starts 18 screens (8640 pixels) down the strip; at the final p of 9120 it fills
      // all 480 rows. From p 8640 on, every row that shows neither a credit nor the logo must be
      // black.
      if (strip >= 18 * 480) {
        EXPECT_EQ(Pixel(5, y), LogoColour(strip - 18 * 480)) << "logo at row " << y;
      } else if (!marked.count(y)) {
        ASSERT_NE(Pixel(5, y), kWhiteRgb) << "row " << y;
        if (p >= 8640) {
          ASSERT_EQ(Pixel(5, y), kBlack) << "the scene is gone at row " << y;
        }
      }
    }
  }
  // Makes sure the chosen clocks really put marked rows on screen, not just rows that were
  // skipped.
  EXPECT_GE(shown, 5);
}

TEST_F(EndingTest, TheLogoFadesToBlackInThirtyTwoTicks) {
  WriteLogo();
  TEndingUnit* e = Open(1);
  ToCredits(e);
  const int end = e->StepLength(0) + 6061;
  DrawAt(e, end);
  ASSERT_TRUE(e->IsStepDone());
  e->NextStep();
  // Clock c is drawn at end - 1 + c, so the level is min(4c, 128) and each channel moves toward 0
  // by v * level >> 7. For example, at c 10, red 10 gives 10 + (-400 >> 7) = 6; at c 32 the level
  // is 128 and the colour is black.
  DrawAt(e, end);  // the fade's clock starts at the overshoot, 1
  for (int c = 2; c <= 33; ++c) {
    DrawAt(e, end - 1 + c);
    const int level = std::min(4 * c, 128);
    for (int y : {0, 77, 479}) {
      const auto [r, g, b] = LogoColour(y);
      const auto fade = [&](int v) { return v + (((0 - v) * level) >> 7); };
      ASSERT_EQ(Pixel(9, y), Rgb(fade(r), fade(g), fade(b))) << "clock " << c << " row " << y;
    }
  }
  EXPECT_TRUE(e->IsStepDone());
}

TEST_F(EndingTest, AClickSkipsAtOnceAndKeysOnlyAfterSixtyTicks) {
  TEndingUnit* e = Open(0);
  // A click ends the step at once and marks the roll skipped. After that, DrawFrame reports no
  // dirty area and frame steps leave the target's bytes unchanged.
  rig->Click("EndingPanel");
  EXPECT_TRUE(e->IsStepDone());
  EXPECT_TRUE(e->Skipped());
  // No frame is drawn once skipped.
  const std::vector<uint8_t> before = zotest::Snapshot(rig->Target());
  EXPECT_TRUE(DrawAt(e, 100).IsRectEmpty());
  StepTicks(5);
  EXPECT_EQ(zotest::Snapshot(rig->Target()), before);
  Close(open_.back());
  open_.clear();

  e = Open(0);
  // Keys count only after tick 60: Space and Return at tick 60 do nothing. After it, 'A' and
  // Escape still do nothing, and Return ends the step.
  DrawAt(e, 60);
  rig->Key(plat::vk::kSpace);
  rig->Key(plat::vk::kReturn);
  EXPECT_FALSE(e->IsStepDone()) << "at tick 60";
  rig->Key('A');
  DrawAt(e, 61);
  rig->Key('A');
  rig->Key(plat::vk::kEscape);
  EXPECT_FALSE(e->IsStepDone()) << "other keys";
  rig->Key(plat::vk::kReturn);
  EXPECT_TRUE(e->IsStepDone());
}

TEST_F(EndingTest, WithoutArrowsTheCharacterBobsInPlace) {
  TEndingUnit* e = Open(0);
  int lowest = e->CharY(), highest = e->CharY();
  // Without arrows, x stays at 448 while y bobs through more than 4 pixels and less than 120 over
  // 400 ticks.
  for (int tick = 1; tick <= 400; tick += 3) {
    DrawAt(e, tick);
    EXPECT_EQ(e->CharX(), 448 * kFix);
    lowest = std::min(lowest, e->CharY());
    highest = std::max(highest, e->CharY());
  }
  EXPECT_TRUE(e->Autopilot());
  EXPECT_GT(highest - lowest, 4 * kFix) << "it bobs";
  EXPECT_LT(highest - lowest, 120 * kFix);
}

TEST_F(EndingTest, TheFirstArrowTakesControlAndTheScreenHoldsTheCharacter) {
  TEndingUnit* e = Open(0);
  // The first Right press takes control from the autopilot. x moves 4 pixels per drawn frame
  // whatever the ticks (+4 from tick 7 to 8, and again to tick 30), and y is cut to whole pixels.
  DrawAt(e, 7);
  const int32_t y = e->CharY();
  Key(plat::vk::kRight, true);
  DrawAt(e, 8);
  EXPECT_FALSE(e->Autopilot());
  EXPECT_EQ(e->CharX(), 452 * kFix);
  EXPECT_EQ(e->CharY(), y / kFix * kFix) << "cut to whole pixels";
  EXPECT_EQ(e->Pose(), 1);
  // Moves are per frame, whatever the ticks.
  DrawAt(e, 30);
  EXPECT_EQ(e->CharX(), 456 * kFix);

  const struct {
    uint8_t key;
    int32_t x, y;  // pixels; -1: unchanged
    int pose;
  } edges[] = {
      {plat::vk::kRight, 640 - 32, -1, 1},
      {plat::vk::kDown, -1, 480 - 32, 0},
      {plat::vk::kLeft, 0, -1, 1},
      {plat::vk::kUp, -1, 0, 2},
  };
  int tick = 30;
  for (const auto& edge : edges) {
    SCOPED_TRACE(int(edge.key));
    Key(plat::vk::kRight, false);
    Key(edge.key, true);
    for (int i = 0; i < 200; ++i) DrawAt(e, ++tick);
    if (edge.x >= 0) {
      EXPECT_EQ(e->CharX(), edge.x * kFix);
    }
    if (edge.y >= 0) {
      EXPECT_EQ(e->CharY(), edge.y * kFix);
    }
    EXPECT_EQ(e->Pose(), edge.pose);
    Key(edge.key, false);
  }
  const int32_t x = e->CharX();
  for (int i = 0; i < 20; ++i) DrawAt(e, ++tick);
  EXPECT_FALSE(e->Autopilot()) << "control stays with the player";
  EXPECT_EQ(e->CharX(), x);
  EXPECT_EQ(e->Pose(), 1);
}

// Counts the live slots.
template <class F>
int Live(int n, F x) {
  int live = 0;
  // A slot is live whenever its x is not kFree.
  for (int i = 0; i < n; ++i) live += x(i) != TEndingUnit::kFree;
  return live;
}

TEST_F(EndingTest, ShotsAndBombsFireOncePerPressUpToTheirSlots) {
  TEndingUnit* e = Open(0);
  Key(plat::vk::kLeft, true);
  int tick = 0;
  // 150 frames at 4 pixels is enough to go from x 448 to 0, where the clamp holds it.
  for (int i = 0; i < 150; ++i) DrawAt(e, ++tick);  // to x = 0, y stays
  Key(plat::vk::kLeft, false);
  Key(plat::vk::kUp, true);
  for (int i = 0; i < 150; ++i) DrawAt(e, ++tick);  // to y = 0
  Key(plat::vk::kUp, false);
  ASSERT_EQ(e->CharX(), 0);
  ASSERT_EQ(e->CharY(), 0);
  auto shots = [&] { return Live(TEndingUnit::kShots, [&](int i) { return e->ShotX(i); }); };
  auto bombs = [&] { return Live(TEndingUnit::kBombs, [&](int i) { return e->BombX(i); }); };

  Key('Z', true);
  DrawAt(e, ++tick);
  EXPECT_EQ(shots(), 1);
  // A shot starts at the character plus (56, 7) pixels. Shots move 12 pixels per frame, so in this
  // loop they stay below 640 and every fired one stays live; eight slots cap the count.
  EXPECT_EQ(e->ShotX(0), 56 * kFix);
  EXPECT_EQ(e->ShotY(0), 7 * kFix);
  for (int i = 0; i < 5; ++i) DrawAt(e, ++tick);
  EXPECT_EQ(shots(), 1) << "a held Z fires once";
  for (int press = 2; press <= 9; ++press) {
    Key('Z', false);
    DrawAt(e, ++tick);
    Key('Z', true);
    DrawAt(e, ++tick);
    EXPECT_EQ(shots(), std::min(press, 8)) << "press " << press;
  }
  Key('Z', false);

  Key('X', true);
  DrawAt(e, ++tick);
  EXPECT_EQ(bombs(), 1);
  // A bomb starts at the character plus (40, 30) pixels, and only two can be live at once.
  EXPECT_EQ(e->BombX(0), 40 * kFix);
  EXPECT_EQ(e->BombY(0), 30 * kFix);
  for (int press = 2; press <= 3; ++press) {
    Key('X', false);
    DrawAt(e, ++tick);
    Key('X', true);
    DrawAt(e, ++tick);
    EXPECT_EQ(bombs(), std::min(press, 2));
  }
  Key('X', false);
}

TEST_F(EndingTest, ShotsLeaveAtTheRightEdgeAndBombsAtTheRightOrBottom) {
  TEndingUnit* e = Open(0);
  int tick = 0;
  Key(plat::vk::kRight, true);
  // 40 frames at 4 pixels take x from 448 to 608, the right clamp; the rest of the frames hold it
  // there.
  for (int i = 0; i < 100; ++i) DrawAt(e, ++tick);  // x = 608
  Key(plat::vk::kRight, false);
  Key(plat::vk::kDown, true);
  DrawAt(e, ++tick);
  Key(plat::vk::kDown, false);
  ASSERT_EQ(e->CharX(), 608 * kFix);
  const int32_t charY = e->CharY();

  // A shot from x = 664: it is gone at its first move (676 >= 640).
  Key('Z', true);
  DrawAt(e, ++tick);
  Key('Z', false);
  ASSERT_EQ(e->ShotX(0), 664 * kFix);
  DrawAt(e, ++tick);
  EXPECT_EQ(e->ShotX(0), TEndingUnit::kFree);

  // A bomb from x = 648 leaves at once too; from the middle of the
  // screen it falls until y reaches 480.
  Key('X', true);
  DrawAt(e, ++tick);
  Key('X', false);
  DrawAt(e, ++tick);
  EXPECT_EQ(e->BombX(0), TEndingUnit::kFree);
  Key(plat::vk::kLeft, true);
  // 100 frames take x from 608 down to 208.
  for (int i = 0; i < 100; ++i) DrawAt(e, ++tick);  // x = 208
  Key(plat::vk::kLeft, false);
  Key('X', true);
  DrawAt(e, ++tick);
  Key('X', false);
  // Each frame the bomb model adds 4 pixels to x and vy to y, then raises vy by a pixel until it
  // reaches 20. From x 248, y reaches 480 long before x reaches 640, so the bomb must leave at the
  // bottom.
  int32_t x = e->BombX(0), y = e->BombY(0), vy = kFix;
  ASSERT_EQ(y, charY + 30 * kFix);
  for (int frame = 0; frame < 100 && e->BombX(0) != TEndingUnit::kFree; ++frame) {
    DrawAt(e, ++tick);
    x += 4 * kFix;
    y += vy;
    if (vy < 20 * kFix) vy += kFix;
    if (x >= 640 * kFix || y >= 480 * kFix) {
      EXPECT_EQ(e->BombX(0), TEndingUnit::kFree) << "frame " << frame;
      EXPECT_LT(x, 640 * kFix) << "it left at the bottom";
      break;
    }
    ASSERT_EQ(e->BombX(0), x);
    ASSERT_EQ(e->BombY(0), y);
  }
  EXPECT_EQ(e->BombX(0), TEndingUnit::kFree);
}

// Step 5 of the scene's update, on its own: the character's autopilot
// and the sparkles, tick by tick, from the program's generator.
struct SceneModel {
  // Mirrors the roll's autopilot per tick. speed grows by 10 in poses 0 and 3 and falls by 10 in 1
  // and 2, and the pose advances after every 31 ticks. Each tick puts 8 sparkles into a 480-slot
  // ring, which wraps every 60 ticks. Each sparkle gets a direction drawn until it falls inside
  // radius 30 (at most 10 tries, keeping the last), a fixed-point velocity from that direction and
  // a life of 60. Then every live slot moves and counts down, the new ones included.
  int32_t x, y, speed;
  int pose, poseCounter, index;
  std::array<int32_t, 480> px, py, vx, vy;
  std::array<int, 480> life;

  void Tick(TRandom& random) {
    speed += pose == 0 || pose == 3 ? 10 : -10;
    y += speed;
    if (++poseCounter > 30) poseCounter = 0, pose = (pose + 1) % 4;
    for (int n = 0; n < 8; ++n) {
      px[size_t(index)] = x + (32 + random.Random(8)) * 256;
      py[size_t(index)] = y + (16 + random.Random(8)) * 256;
      int rx = 0, ry = 0;
      for (int k = 0; k < 10; ++k) {
        rx = random.Random(60) - 30;
        ry = random.Random(60) - 30;
        if (rx * rx + ry * ry < 900) break;
      }
      vx[size_t(index)] = (256 * rx - 23700) / 60;
      vy[size_t(index)] = (256 * ry + 9800) / 60;
      life[size_t(index)] = 60;
      index = (index + 1) % 480;
    }
    for (size_t i = 0; i < 480; ++i)
      if (life[i] >= 0) --life[i], px[i] += vx[i], py[i] += vy[i];
  }
};

TEST_F(EndingTest, SparklesMoveAsTheModelOfTheirTicks) {
  TEndingUnit* e = Open(0);
  SceneModel model{e->CharX(), e->CharY(), e->SpeedY(), e->Pose(), e->PoseCounter(), e->ParticleIndex(), {}, {}, {},
                   {}, {}};
  model.life.fill(-1);
  // A copy of GameRandom taken before the first frame: the model's sequence matches only if the
  // roll draws its numbers in the model's order.
  TRandom random = GameRandom;
  int tick = 0;
  // Frames of 1 to 7 ticks, past the ring's first wrap (60 ticks).
  for (int frame = 0; frame < 40; ++frame) {
    // Frame lengths cycle through 1..7 ticks, so 40 frames cover 155 ticks, more than two wraps of
    // the ring.
    const int ticks = 1 + frame % 7;
    tick += ticks;
    DrawAt(e, tick);
    for (int i = 0; i < ticks; ++i) model.Tick(random);
    ASSERT_EQ(e->CharY(), model.y) << "frame " << frame;
    ASSERT_EQ(e->Pose(), model.pose);
    ASSERT_EQ(e->ParticleIndex(), model.index);
    for (int i = 0; i < 480; ++i) {
      ASSERT_EQ(e->ParticleLife(i), model.life[size_t(i)]) << "particle " << i << " frame " << frame;
      if (model.life[size_t(i)] < 0) continue;
      ASSERT_EQ(e->ParticleX(i), model.px[size_t(i)]) << "particle " << i << " frame " << frame;
      ASSERT_EQ(e->ParticleY(i), model.py[size_t(i)]) << "particle " << i << " frame " << frame;
    }
  }
}

TEST_F(EndingTest, SparklesAddTheirColourAtTheSceneLevel) {
  TEndingUnit* e = Open(1);
  ToCredits(e);
  // p = 8575: the scene at level 65, over no credit (the masks are blank).
  DrawAt(e, e->StepLength(0) + 5642);
  const int nightRow = 2;  // ED_Night.png's row in the table
  const uint32_t night = zotest::ScreenPictureColour(nightRow, e->BackFrame());
  const int level = 65;
  const int base[3] = {int((night >> 16) & 0xFF) * level >> 7, int((night >> 8) & 0xFF) * level >> 7,
                       int(night & 0xFF) * level >> 7};
  // Each sparkle on a pixel adds its colour at the scene's level: red adds 125 * 65 / 128 = 63 per
  // sparkle. n sparkles on one pixel add n times that, capped at 255.
  const int spark[3] = {125 * level / 128, 110 * level / 128, 55 * level / 128};
  std::map<std::pair<int, int>, int> hits;
  for (int i = 0; i < TEndingUnit::kParticles; ++i)
    if (e->ParticleLife(i) >= 0) ++hits[{e->ParticleX(i) / kFix, e->ParticleY(i) / kFix}];
  const int cx = e->CharX() / kFix, cy = e->CharY() / kFix;
  int checked = 0;
  for (const auto& [at, n] : hits) {
    const auto [x, y] = at;
    if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
    // Pixels off screen or under the 32x32 character are skipped, since the character is drawn
    // over the sparkles.
    if (x >= cx && x < cx + 32 && y >= cy && y < cy + 32) continue;  // under the character
    const Rgb want{std::min(255, base[0] + n * spark[0]), std::min(255, base[1] + n * spark[1]),
                   std::min(255, base[2] + n * spark[2])};
    ASSERT_EQ(Pixel(x, y), want) << x << "," << y << " with " << n;
    ++checked;
  }
  EXPECT_GT(checked, 100);
  // Elsewhere the night shows at half strength.
  EXPECT_EQ(Pixel(5, 400), Rgb(base[0], base[1], base[2]));
}

}  // namespace
