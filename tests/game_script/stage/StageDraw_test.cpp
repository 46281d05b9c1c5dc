/*
 * Checks the stage's drawing against a per-pixel model. WriteComposedFiles lays out an animated
 * background, two mask bars and three characters with eye and feature parts, each drawn from its
 * own texel formula. ComposedStage loads them, and Model replays the blend rules layer by layer,
 * so Redraw is compared byte for byte at both depths with the MMX path on and off. Other tests
 * check that RedrawDirty matches a full draw and marks every changed pixel, that a shake shifts
 * the picture over black, that StartEffect keeps or drops its picture pair, and that the out slot
 * paints only in state 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/base/Zocpuid.h"
#include "game/script/stage/StageU.h"
#include "game/shell/transitions/EffectRes.h"
#include "tests/game_script/stage/StageFixture.h"

namespace {

using stagefix::Bmp;
using stagefix::PixelAt;
using stagefix::Pixels;
using stagefix::Png;
using stagefix::Texel;
using stagefix::TexelFn;

// The picture files of the composed stage, each a formula of its own.
Texel BackgroundTexel(int x, int y) {
  // The background file is four 480-row frames stacked one above another, and y / 480 is the
  // frame, so blue differs per frame: row 1300 at x 300 gives 2 * 40 + 1 * 7 = 87.
  return {uint8_t(x), uint8_t(y), uint8_t((y / 480) * 40 + (x >> 8) * 7), 255};
}
// Alpha changes along and down each bar, so Mask mode is tested over a wide range of weights.
Texel MaskTopTexel(int x, int y) { return {40, uint8_t(50 + y), 60, uint8_t(x + y * 4)}; }
Texel MaskBtmTexel(int x, int y) { return {70, 80, uint8_t(90 + y), uint8_t(x * 2 + y)}; }
Texel BodyTexel(int tag, int x, int y) {
  // tag is the slot index. The alpha formula wraps modulo 256, giving a spread of partial weights
  // on RGBA bodies.
  return {uint8_t(x * 2 + tag), uint8_t(y), uint8_t(100 + tag * 40), uint8_t(x * 3 + y * 5 + tag)};
}
Texel EyeTexel(int tag, int x, int y) {
  return {uint8_t(200 - tag), uint8_t(x * 5), uint8_t(y * 3 + tag), uint8_t(x * 7 + y * 11)};
}
Texel FeatureTexel(int tag, int x, int y) {
  return {uint8_t(x * 9), uint8_t(30 + tag), uint8_t(y * 13), uint8_t(255 - x * 4 - y)};
}

// The slot layout of the composed stage.
struct PartSpec {
  int w, h, frames;  // frames 3: PNG with alpha, 2: BMP
  // Offset of the part's top-left corner from the body's top-left corner.
  int x, y;
};
struct CharSpec {
  // Character file number; alpha tells whether the body PNG carries an alpha channel.
  int number;
  int w, h;
  bool alpha;
  PartSpec eye, feature;
};
// Left: an RGBA body whose feature sticks out above it; centre: an RGB
// body with a BMP eye part and a feature past its lower right corner;
// right: an RGBA body with a BMP eye and a feature at a negative x, which
// counts as none.
const CharSpec kChars[3] = {
    {11, 120, 200, true, {24, 30, 3, 30, 40}, {16, 24, 3, 5, -6}},
    {12, 100, 180, false, {20, 16, 2, 10, 20}, {24, 30, 3, 90, 170}},
    {13, 90, 150, true, {18, 12, 2, 20, 30}, {12, 12, 3, -3, 50}},
};

// Per-pixel model of the stage, from the blend formulas: a channel moves
// toward the source by weight/128, floor of the shifted difference.
class Model {
 public:
  // Starts all zero; the background layer in Copy mode overwrites every pixel anyway.
  Model() : px_(640 * 480 * 3, 0) {}
  // Weight per mode, out of 128. Copy uses 128. Mask uses (alpha + 1) >> 1, so 255 gives 128 and
  // 127 gives 64. Double uses alpha * level / 255, so alpha 255 at level 64 gives 64 and alpha 100
  // gives 25. Blend uses the level itself.
  enum class Mode { Copy, Mask, Double, Blend };
  // Blends a w x h block at (x, y) through texel(u, v), clipped to the
  // panel (cx, cy, cw, ch) and the stage.
  void Layer(int x, int y, int w, int h, const std::function<Texel(int, int)>& texel, Mode mode, int level, int cx,
             int cy, int cw, int ch) {
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        const int sx = x + u, sy = y + v;
        // Pixels outside the clip rectangle or the 640 x 480 stage are skipped, never wrapped.
        if (sx < cx || sy < cy || sx >= cx + cw || sy >= cy + ch || sx < 0 || sy < 0 || sx >= 640 || sy >= 480)
          continue;
        const Texel t = texel(u, v);
        int weight = 128;
        if (mode == Mode::Mask) weight = (t.a + 1) >> 1;
        if (mode == Mode::Double) weight = t.a * level / 255;
        if (mode == Mode::Blend) weight = level;
        uint8_t* p = &px_[(size_t(sy) * 640 + size_t(sx)) * 3];
        const uint8_t s[3] = {t.b, t.g, t.r};
        // The same floored step as CrossFade: a negative difference shifts toward minus infinity.
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] + (((s[c] - p[c]) * weight) >> 7));
      }
  }
  const std::vector<uint8_t>& Pixels() const { return px_; }

 private:
  std::vector<uint8_t> px_;
};

class StageDrawTest : public stagefix::StageFixture {
 protected:
  void WriteComposedFiles() {
    // Bars 60 rows high, with alpha, drawn by the model at the top and at y 420.
    WriteMain("StageMaskT.png", Png(640, 60, MaskTopTexel, true));
    WriteMain("StageMaskB.png", Png(640, 60, MaskBtmTexel, true));
    // Gives background 50 variant a and 4 frames, which the first test checks as FrameCount.
    WriteBG("BGAnime.csv", "row,#n,#v,#frames,#ticks\n#,50,a,4,2\n");
    // 640 x 1920 holds the four 480-row frames one above another.
    WriteBG("vlan050a.png", Png(640, 1920, BackgroundTexel, false));
    std::string eyes = "row,#n,#x,#y\n", features = "row,#n,#x,#y\n";
    for (int s = 0; s < 3; ++s) {
      const CharSpec& c = kChars[s];
      const std::string n = std::to_string(c.number);
      const auto body = [s](int x, int y) { return BodyTexel(s, x, y); };
      WriteCG("vlchr0" + n + ".png", Png(c.w, c.h, body, c.alpha));
      const auto eye = [s](int x, int y) { return EyeTexel(s, x, y); };
      const auto feature = [s](int x, int y) { return FeatureTexel(s, x, y); };
      // Three-frame parts are PNG strips with alpha and two-frame parts are BMP strips; the stem
      // takes 0 and the character number, as in vleye011.
      const auto write = [&](const char* stem, const PartSpec& p, const TexelFn& texel) {
        const std::string base = std::string(stem) + "0" + n;
        if (p.frames == 3)
          WriteCG(base + ".png", Png(p.w, p.h * 3, texel, true));
        else
          WriteCG(base + ".bmp", Bmp(p.w, p.h * 2, texel));
      };
      write("vleye", c.eye, eye);
      write("vlfea", c.feature, feature);
      // One row per character giving the offsets the stage reads for each part.
      eyes += "#," + n + "," + std::to_string(c.eye.x) + "," + std::to_string(c.eye.y) + "\n";
      features += "#," + n + "," + std::to_string(c.feature.x) + "," + std::to_string(c.feature.y) + "\n";
    }
    WriteCG("EyeAnime.csv", eyes);
    WriteCG("FeaAnime.csv", features);
  }

  TStageUnit* ComposedStage() {
    TStageUnit* stage = MakeStage();
    if (stage == nullptr) return nullptr;
    stage->SetBackground(50);
    // Loads directly instead of through Change, so no transition or second tree is involved.
    stage->LoadBackground(false);
    stage->SetCharacters(kChars[0].number, kChars[1].number, kChars[2].number, 0);
    for (int slot = 0; slot < 3; ++slot) stage->LoadCharacter(slot, false);
    return stage;
  }

  static std::vector<uint8_t> ModelOf(const TStageFields& f, const bool masks) {
    Model m;
    // v + 480 * frame picks the current frame's rows out of the stacked file.
    const int frame = f.BG[0].CurrentFrame;
    m.Layer(0, 0, 640, 480, [frame](int u, int v) { return BackgroundTexel(u, v + 480 * frame); }, Model::Mode::Copy,
            128, 0, 0, 640, 480);
    if (masks) {
      m.Layer(0, 0, 640, 60, MaskTopTexel, Model::Mode::Mask, 128, 0, 0, 640, 480);
      m.Layer(0, 420, 640, 60, MaskBtmTexel, Model::Mode::Mask, 128, 0, 0, 640, 480);
    }
    // Slots are drawn in order 2, 0, 1; a slot at level 0 paints nothing, its parts included.
    for (const int s : {2, 0, 1}) {
      const CharSpec& c = kChars[s];
      const TCharStat& r = f.Chars[0][s];
      const int level = f.Level[s];
      if (level <= 0) continue;
      const int x0 = 160 * (s + 1) - c.w / 2, y0 = (480 - c.h) / 2;
      // RGBA bodies use Mask at full level and Double below it; RGB bodies use Copy or Blend in
      // the same way.
      const Model::Mode bodyMode = c.alpha ? (level >= 128 ? Model::Mode::Mask : Model::Mode::Double)
                                           : (level >= 128 ? Model::Mode::Copy : Model::Mode::Blend);
      // Parts are clipped to the body rectangle. The centre feature, 24 x 30 at (90, 170) on a 100
      // x 180 body, shows only its top-left 10 x 10, and the left feature loses the 6 rows above
      // its body.
      m.Layer(x0, y0, c.w, c.h, [s](int u, int v) { return BodyTexel(s, u, v); }, bodyMode, level, x0, y0, c.w, c.h);
      const auto part = [&](const PartSpec& p, int frame, Texel (*texel)(int, int, int)) {
        if (p.x < 0) return;  // a part at a negative x counts as none
        if (p.frames == 2 && frame == 0) return;
        // A three-frame part shows frame f from row h * f. A BMP part has no picture for frame 0,
        // shows row 0 for frame 1 and row h for frame 2.
        const int row = p.frames == 3 ? p.h * frame : (frame == 2 ? p.h : 0);
        const Model::Mode mode = p.frames == 3 ? (level == 128 ? Model::Mode::Mask : Model::Mode::Double)
                                               : (level == 128 ? Model::Mode::Copy : Model::Mode::Blend);
        m.Layer(x0 + p.x, y0 + p.y, p.w, p.h, [&](int u, int v) { return texel(s, u, v + row); }, mode, level, x0,
                y0, c.w, c.h);
      };
      part(c.eye, r.EyeFrame, EyeTexel);
      part(c.feature, r.FeatureFrame, FeatureTexel);
    }
    return m.Pixels();
  }
};

TEST_F(StageDrawTest, RedrawComposesTheTreeInFormOrder) {
  WriteComposedFiles();
  const int levelSets[3][3] = {{0, 64, 128}, {128, 0, 64}, {64, 128, 0}};
  for (const int depth : {3, 4}) {
    for (const bool mmx : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "depth " << depth << " mmx " << mmx);
      // Forces the MMX path on or off until the scope ends, so both paths meet the same model.
      TZoMmxOverrideScope scope(mmx);
      PixelBytes = depth;
      TStageUnit* stage = ComposedStage();
      ASSERT_NE(stage, nullptr);
      TStageFields& f = stage->FieldsForTest();
      ASSERT_EQ(f.BG[0].FrameCount, 4);
      ASSERT_TRUE(f.BG[0].MasksShown);
      for (int slot = 0; slot < 3; ++slot) {
        ASSERT_EQ(f.Shown[slot], kChars[slot].number);
        ASSERT_GE(f.Chars[0][slot].EyeX, kChars[slot].eye.x);
        ASSERT_EQ(f.Chars[0][slot].EyeHasAlpha, kChars[slot].eye.frames == 3);
        ASSERT_EQ(f.Chars[0][slot].BodyAlpha->Created(), kChars[slot].alpha);
      }
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        f.BG[0].CurrentFrame = round + 1;
        for (int slot = 0; slot < 3; ++slot) {
          // Across the three rounds each slot takes levels 0, 64 and 128 once, covering the
          // skipped, partial and full body modes.
          f.Level[slot] = levelSets[round][slot];
          // Part frames rotate too, so BMP frame 0 (nothing drawn) and both strip rows all appear.
          f.Chars[0][slot].EyeFrame = (round + slot) % 3;
          f.Chars[0][slot].FeatureFrame = (round + 2 * slot) % 3;
        }
        stage->Redraw();
        const std::vector<uint8_t> got = Pixels(stage->StagePanel->Image()), want = ModelOf(f, true);
        // The first differing byte is reported as pixel x, y and channel, at 3 bytes to a pixel
        // and 640 pixels to a row.
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        ASSERT_TRUE(diff.first == got.end()) << "pixel " << (diff.first - got.begin()) / 3 % 640 << ","
                                             << (diff.first - got.begin()) / 3 / 640 << " channel "
                                             << (diff.first - got.begin()) % 3 << ": " << int(*diff.first)
                                             << " want " << int(*diff.second);
      }
      // With both bars hidden the picture must equal the model without masks.
      stage->BGMaskTop->SetVisible(false);
      stage->BGMaskBtm->SetVisible(false);
      stage->Redraw();
      EXPECT_TRUE(Pixels(stage->StagePanel->Image()) == ModelOf(f, false));
      DropStage();
    }
  }
}

// After every marked change, the dirty redraw gives the picture of a full
// one, and every pixel that changed lies in a rectangle marked on
// StagePanel.
TEST_F(StageDrawTest, DirtyRedrawMatchesAFullRedraw) {
  WriteComposedFiles();
  PixelBytes = 4;
  TStageUnit* stage = ComposedStage();
  ASSERT_NE(stage, nullptr);
  TStageFields& f = stage->FieldsForTest();
  // A partial centre level from the start keeps the Blend path in play.
  f.Level[1] = 64;
  stage->Redraw();
  // Clears the marks left by the full redraw, so each step's marks come only from that step.
  stage->StagePanel->ClrModify();
  TZoRGBBits* full = CreateScreenBits();
  // A fixed seed keeps the 40 steps the same on every run. The slot is drawn before the case, so
  // that order is part of the sequence.
  std::mt19937 rng(2027);
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    const int slot = int(rng() % 3);
    switch (rng() % 7) {
      case 0:
        f.Chars[0][slot].EyeFrame = int(rng() % 3);
        stage->MarkEyes(0, slot);
        break;
      case 1:
        f.Chars[0][slot].FeatureFrame = int(rng() % 3);
        stage->MarkFeature(0, slot);
        break;
      case 2:
        f.BG[0].CurrentFrame = int(rng() % 4);
        stage->MarkBackground(0);
        break;
      case 3:
        f.Level[slot] = int(rng() % 129);
        // Level is a plain field, so the test marks the slot's panel itself.
        stage->PanelTable[slot]->SetModify();
        break;
      case 4:
        // Moves the slot by -20 to 20 pixels through the panel's own setter.
        stage->PanelTable[slot]->SetOffsetX(stage->PanelTable[slot]->OffsetX() + int(rng() % 41) - 20);
        break;
      case 5:
        stage->BGMaskTop->SetVisible(!stage->BGMaskTop->Visible());
        break;
      default:
        stage->BGMaskBtm->SetVisible(!stage->BGMaskBtm->Visible());
        break;
    }
    const std::vector<uint8_t> before = Pixels(stage->StagePanel->Image());
    stage->RedrawDirty();
    const std::vector<uint8_t> after = Pixels(stage->StagePanel->Image());
    // A full draw of the tree into separate bits is the reference for the dirty result.
    stage->BGPanel->Draw(full);
    ASSERT_TRUE(after == Pixels(full));
    TZoRectSet marked;
    // Collected and then cleared, so the next step starts with no marks.
    stage->StagePanel->GetModifiedRectSet(marked);
    stage->StagePanel->ClrModify();
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
        if (std::equal(&before[i], &before[i] + 3, &after[i])) continue;
        bool inside = false;
        for (int r = 0; r < marked.Count() && !inside; ++r)
          inside = x >= marked[r].left && x < marked[r].right && y >= marked[r].top && y < marked[r].bottom;
        ASSERT_TRUE(inside) << x << "," << y;
      }
  }
  MemMan->Delete(full);
}

TEST_F(StageDrawTest, ShakeShowsTheShiftedStageWithBlackStrips) {
  PixelBytes = 4;
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  TZoRGBBits* p = stage->StagePanel->Image();
  {
    // Writes the panel's pixels directly under the lock. Every value has bit 0 or 0x10 set, so no
    // stage pixel is black and the strips stand out.
    TZoLockGuard<TZoRGBBits> lock(p);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        uint8_t* q = p->PixelPtr(x, y);
        q[0] = uint8_t(x | 1);
        q[1] = uint8_t(y | 1);
        q[2] = uint8_t(x >> 8 | 0x10);
      }
  }
  TStageFields& f = stage->FieldsForTest();
  // Set by hand to the shake state, with the offsets taken from ShakeX and ShakeY.
  f.StageState = 4;
  f.EffectKind = 0;
  TZoRGBBits* screen = CreateScreenBits();
  const int offsets[5][2] = {{16, 0}, {-16, 0}, {0, 16}, {0, -16}, {16, 16}};
  const auto expected = [&](int u, int v, int dx, int dy) -> std::array<uint8_t, 3> {
    // Screen pixel (u, v) shows stage pixel (u - dx, v - dy), and anything shifted in from outside
    // is black; a shake of (16, 0) leaves columns 0 to 15 black.
    const int x = u - dx, y = v - dy;
    if (x < 0 || y < 0 || x >= 640 || y >= 480) return {0, 0, 0};
    return {uint8_t(x | 1), uint8_t(y | 1), uint8_t(x >> 8 | 0x10)};
  };
  for (const auto& o : offsets) {
    SCOPED_TRACE(::testing::Message() << o[0] << "," << o[1]);
    f.ShakeX = o[0];
    f.ShakeY = o[1];
    // Cleared so that nothing from the previous offset survives.
    screen->Cls();
    stage->StagePanel->Draw(screen);
    // Every third pixel in each direction keeps the check quick and still crosses the strip edges.
    for (int v = 0; v < 480; v += 3)
      for (int u = 0; u < 640; u += 3) ASSERT_EQ(PixelAt(screen, u, v), expected(u, v, o[0], o[1])) << u << "," << v;
    // A partial request shows the whole request's pixels inside it.
    for (const auto& r : {std::array<int, 4>{100, 50, 200, 100}, {5, 7, 30, 20}, {620, 470, 20, 10}}) {
      // 0x123456 fills the whole screen, so a pixel the draw must not touch keeps B 0x56, G 0x34,
      // R 0x12.
      screen->BoxFill(0, 0, 639, 479, 0x123456);
      // Copies the w x h source rectangle at (r[0], r[1]) to (3, 4) on the screen, and true shows
      // the hook drew it. The last rectangle reaches the stage's bottom-right corner, where the
      // shift brings black in.
      ASSERT_TRUE(stage->StagePanelDraw(stage->StagePanel, screen, 3, 4, r[0], r[1], r[2], r[3]));
      for (int v = 0; v < r[3]; ++v)
        for (int u = 0; u < r[2]; ++u)
          ASSERT_EQ(PixelAt(screen, 3 + u, 4 + v), expected(r[0] + u, r[1] + v, o[0], o[1])) << u << "," << v;
      // The pixels just left of and just right of the destination stay untouched.
      EXPECT_EQ(PixelAt(screen, 2, 4), (std::array<uint8_t, 3>{0x56, 0x34, 0x12}));
      EXPECT_EQ(PixelAt(screen, 3 + r[2], 4 + r[3] - 1), (std::array<uint8_t, 3>{0x56, 0x34, 0x12}));
    }
  }
  // Outside a shake the panel's picture is drawn plainly.
  f.StageState = 1;
  // In state 1 the hook returns false and leaves the drawing to the panel.
  EXPECT_FALSE(stage->StagePanelDraw(stage->StagePanel, screen, 0, 0, 0, 0, 640, 480));
  MemMan->Delete(screen);
}

TEST_F(StageDrawTest, TheGlueHoldsOnePairAndRefusedStartsHoldNothing) {
  PixelBytes = 4;
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  const size_t count = MemMan->Count();
  TZoRGBBits* a = CreateScreenBits();
  TZoRGBBits* b = CreateScreenBits();
  // StartEffect takes the pair, and the effect shows it as PictureA and PictureB.
  ASSERT_TRUE(stage->StartEffect(0, a, b));
  EXPECT_EQ(stage->Effect().PictureA(), a);
  EXPECT_EQ(stage->Effect().PictureB(), b);
  // A second start deletes the first pair, once.
  TZoRGBBits* a2 = CreateScreenBits();
  TZoRGBBits* b2 = CreateScreenBits();
  ASSERT_TRUE(stage->StartEffect(0, a2, b2));
  // Only a2 and b2 remain above the base count, so the second start deleted the first pair.
  EXPECT_EQ(MemMan->Count(), count + 2);
  // A refused start holds nothing: the caller deletes its pair.
  TZoRGBBits* shortA = CreateScreenBits();
  TZoRGBBits* shortB = CreateScreenBits();
  // One row short of the stage, so the effect refuses this pair.
  ASSERT_TRUE(shortB->Resize(640, 479));
  EXPECT_FALSE(stage->StartEffect(0, shortA, shortB));
  EXPECT_EQ(stage->Effect().PictureA(), nullptr);
  // Still count + 2 with the short pair alive, so the refused start also let go of a2 and b2 while
  // leaving the short pair to the caller.
  EXPECT_EQ(MemMan->Count(), count + 2);
  MemMan->Delete(shortA);
  MemMan->Delete(shortB);
  TZoRGBBits* a3 = CreateScreenBits();
  TZoRGBBits* b3 = CreateScreenBits();
  // A refusal armed on the effect turns down even a full-size pair.
  stage->Effect().RefuseNextStart();
  EXPECT_FALSE(stage->StartEffect(0, a3, b3));
  EXPECT_EQ(stage->Effect().PictureB(), nullptr);
  MemMan->Delete(a3);
  MemMan->Delete(b3);
  stage->EndEffect();
  // Back to the base count once the refused pairs are deleted and EndEffect runs with nothing
  // held.
  EXPECT_EQ(MemMan->Count(), count);

  // In state 2 a redraw shows the transition's frame; type 20 shows B.
  a = CreateScreenBits();
  b = CreateScreenBits();
  b->BoxFill(0, 0, 639, 479, 0x204060);
  ASSERT_TRUE(stage->StartEffect(20, a, b));
  stage->SetState(2);
  stage->Redraw();
  // 0x204060 reads back at the centre as B 0x60, G 0x40, R 0x20.
  EXPECT_EQ(PixelAt(stage->StagePanel->Image(), 320, 240), (std::array<uint8_t, 3>{0x60, 0x40, 0x20}));
  stage->EndEffect();
  EXPECT_EQ(MemMan->Count(), count);
  // A pair still held when the stage goes is freed with it.
  a = CreateScreenBits();
  b = CreateScreenBits();
  ASSERT_TRUE(stage->StartEffect(1, a, b));
}

TEST_F(StageDrawTest, OutSlotsPaintOnlyDuringACharacterChange) {
  WriteComposedFiles();
  PixelBytes = 3;
  TStageUnit* stage = ComposedStage();
  ASSERT_NE(stage, nullptr);
  TStageFields& f = stage->FieldsForTest();
  stage->CharStatMove(2, 0, 0, 0);
  f.OutLevel[0] = 128;
  // The out panel is sized to the left body, 120 x 200, and made visible, so only the stage state
  // decides whether it paints.
  stage->OutCharLeft->SetSizeX(120);
  stage->OutCharLeft->SetSizeY(200);
  stage->OutCharLeft->SetVisible(true);
  TZoRGBBits* screen = CreateScreenBits();
  // Outside state 3 the hook paints nothing and returns false.
  EXPECT_FALSE(stage->OutCharLeftDraw(nullptr, screen, 0, 0, 0, 0, 120, 200));
  f.StageState = 3;
  screen->Cls();
  EXPECT_TRUE(stage->OutCharLeftDraw(nullptr, screen, 0, 0, 0, 0, 120, 200));
  // Worked check on a cleared screen. Slot 0's body at (60, 100) has blue 120 and alpha 680 mod
  // 256 = 168, giving weight (168 + 1) >> 1 = 84, so blue becomes (120 * 84) >> 7 = 78.
  const Texel t = BodyTexel(0, 60, 100);
  const int w = (t.a + 1) >> 1;
  EXPECT_EQ(PixelAt(screen, 60, 100)[0], uint8_t((t.b * w) >> 7));
  MemMan->Delete(screen);
}

}  // namespace
