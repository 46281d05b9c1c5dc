/*
 * Tests weather drawing and stepping by replaying the stage's random draws. Each test resets
 * GameRandom to a default TRandom before InitWeather, so a second default TRandom built in the
 * test yields the same particles, provided draws are taken in the same order. It covers straight,
 * slanted and masked rain, clipping of partial draws, snow motion and sprites, film scratches, and
 * when FrameUpdate moves the weather. Every test runs at pixel depths 3 and 4.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/script/stage/StageU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"
#include "tests/game_script/stage/StageFixture.h"

namespace {

using stagefix::Pixels;

struct Flake {
  int x, y;
};

// The particles as the stage scatters them, replayed from a fresh TRandom.
std::vector<Flake> ScatterModel(TRandom& random, int kind) {
  // Draws x and then y for each of the 128 particles in turn; any other draw order would shift
  // every later value. Snow starts with x spread over 704 columns from -32 and y above the screen;
  // other kinds start with x over 640 and y over 480 rows from -120.
  std::vector<Flake> out(128);
  for (Flake& f : out) {
    if (kind == 2) {
      f.x = random.Random(704) - 32;
      f.y = random.Random(480) - 480;
    } else {
      f.x = random.Random(640);
      f.y = random.Random(480) - 120;
    }
  }
  return out;
}

class StageWeatherTest : public stagefix::StageFixture, public ::testing::WithParamInterface<int> {
 protected:
  // The parameter is the pixel depth. SimpleDisplay is cleared so that weather is drawn, and
  // target_ is a screen-sized surface to draw into.
  void SetUp() override {
    StageFixture::SetUp();
    PixelBytes = GetParam();
    GameRandom = TRandom();
    UserConfig.SimpleDisplay = 0;
    stage_ = MakeStage();
    ASSERT_NE(stage_, nullptr);
    target_ = CreateScreenBits();
  }
  void TearDown() override {
    MemMan->Delete(target_);
    UserConfig.SimpleDisplay = 0;
    StageFixture::TearDown();
  }
  TBGStat& Record() { return stage_->FieldsForTest().BG[0]; }
  void Weather(int kind, int level) {
    // Resetting the random source here, before InitWeather, makes the scatter match ScatterModel
    // on a fresh TRandom.
    GameRandom = TRandom();
    Record().WeatherKind = kind;
    Record().RainLevel = level;
    stage_->InitWeather();
  }
  void Fill(uint32_t colour) { target_->BoxFill(0, 0, 639, 479, colour); }
  TZoRGBBits* target_ = nullptr;
};

// Kinds 1 and 5: vertical streaks, +0x20 saturated once per covering
// streak; 25..128 streaks for kind 5, 12..64 per layer for kind 1.
TEST_P(StageWeatherTest, StraightRainPaintsTheModelStreaks) {
  struct Case {
    int kind, level;
    bool front;
    int first, count;
  };
  // The counts follow (level × 128 + 128) / 5 for kind 5 and (level × 64 + 64) / 5 for kind 1:
  // level 0 gives 25 and 12, level 4 gives 128 and 64. Kind 1's front layer uses particles from
  // 64.
  const Case cases[] = {{5, 0, false, 0, 25}, {5, 4, false, 0, 128}, {1, 0, false, 0, 12},
                        {1, 4, false, 0, 64},  {1, 0, true, 64, 12},  {1, 4, true, 64, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind * 100 + c.level * 10 + c.front);
    Weather(c.kind, c.level);
    TRandom replay;
    const std::vector<Flake> streaks = ScatterModel(replay, c.kind);
    std::vector<int> cover(640 * 480, 0);
    // Each streak covers rows y to y + 240 inclusive, clipped to the screen, in its own column.
    for (int i = c.first; i < c.first + c.count; ++i)
      for (int y = std::max(0, streaks[size_t(i)].y); y <= std::min(479, streaks[size_t(i)].y + 240); ++y)
        ++cover[size_t(y) * 640 + size_t(streaks[size_t(i)].x)];
    std::vector<uint8_t> expected(640 * 480 * 3);
    for (size_t p = 0; p < cover.size(); ++p)
      for (int ch = 0; ch < 3; ++ch) expected[p * 3 + size_t(ch)] = uint8_t(std::min(255, 0x20 * cover[p]));
    Fill(0);
    if (c.front)
      stage_->DrawWeatherFront(0, target_, 0, 0, 0, 0, 640, 480);
    else
      stage_->DrawWeatherBack(0, target_, 0, 0, 0, 0, 640, 480);
    EXPECT_EQ(Pixels(target_), expected);
  }
}

// Kinds 6 and 7: every painted pixel lies on a line through the vanishing
// point and a drawn streak's anchor, its top end for kind 6 and its lower
// end for kind 7.
TEST_P(StageWeatherTest, SlantedRainPointsToItsVanishingPoint) {
  for (const int kind : {6, 7}) {
    for (const int level : {0, 4}) {
      SCOPED_TRACE(kind * 10 + level);
      Weather(kind, level);
      TRandom replay;
      const std::vector<Flake> streaks = ScatterModel(replay, kind);
      // Same count rule as kind 5: level 0 gives 25 streaks, level 4 gives 128.
      const int n = (level * 128 + 128) / 5;
      const double vy = kind == 6 ? -480.0 : 960.0;
      Fill(0);
      stage_->DrawWeatherBack(0, target_, 0, 0, 0, 0, 640, 480);
      const std::vector<uint8_t> px = Pixels(target_);
      int painted = 0;
      for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
          if (px[(size_t(y) * 640 + size_t(x)) * 3] == 0) continue;
          ++painted;
          bool near = false;
          for (int i = 0; i < n && !near; ++i) {
            const double x0 = streaks[size_t(i)].x, y0 = streaks[size_t(i)].y + (kind == 6 ? 0.0 : 240.0);
            if (y < streaks[size_t(i)].y || y > streaks[size_t(i)].y + 240) continue;
            // x on the line from the vanishing point (320, vy) through the anchor (x0, y0) at row
            // y; a painted pixel may be at most 1.5 from some such line.
            const double at = 320.0 + (x0 - 320.0) * (y - vy) / (y0 - vy);
            near = std::fabs(at - x) <= 1.5;
          }
          ASSERT_TRUE(near) << x << "," << y;
        }
      // This requires more than a quarter of the streaks' total height to be painted; for example,
      // 240 × 25 / 4 = 1500 pixels at level 0.
      EXPECT_GT(painted, 240 * n / 4);
    }
  }
}

TEST_P(StageWeatherTest, MaskedRainFallsOnlyThroughTheBackgroundsAlpha) {
  TZoAlpha* alpha = Record().Alpha;
  ASSERT_NE(alpha, nullptr);
  alpha->SetWidth(640);
  alpha->SetHeight(480);
  ASSERT_TRUE(alpha->Create());
  alpha->Fill(0);
  // Alpha is 0 in the left half and 255 in the right half, so rain may appear only at x 320 and
  // beyond.
  alpha->BoxFill(320, 0, 639, 479, 255);
  Weather(5, 4);
  Fill(0);
  stage_->DrawWeatherBack(0, target_, 0, 0, 0, 0, 640, 480);
  const std::vector<uint8_t> px = Pixels(target_);
  int left = 0, right = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (px[(size_t(y) * 640 + size_t(x)) * 3] != 0) ++(x < 320 ? left : right);
  EXPECT_EQ(left, 0);
  EXPECT_GT(right, 0);
  alpha->Release();
}

TEST_P(StageWeatherTest, APartialRequestPaintsOnlyInsideItself) {
  Weather(1, 4);
  Fill(0x404040);
  stage_->DrawWeatherBack(0, target_, 0, 0, 0, 0, 640, 480);
  stage_->DrawWeatherFront(0, target_, 0, 0, 0, 0, 640, 480);
  const std::vector<uint8_t> whole = Pixels(target_);
  Fill(0x404040);
  // The request covers x 100..299 and y 120..269. Inside it, pixels must match the whole-screen
  // draw; outside, they keep the fill's 0x40.
  stage_->DrawWeatherBack(0, target_, 100, 120, 100, 120, 200, 150);
  stage_->DrawWeatherFront(0, target_, 100, 120, 100, 120, 200, 150);
  const std::vector<uint8_t> part = Pixels(target_);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
      const bool inside = x >= 100 && x < 300 && y >= 120 && y < 270;
      ASSERT_EQ(part[i], inside ? whole[i] : 0x40) << x << "," << y;
    }
}

// Snow: the flake groups' falls and drifts, the wind passing from group to
// group with its clamp, and the return of a flake past y 494.
TEST_P(StageWeatherTest, SnowFollowsTheModel) {
  Weather(2, 4);
  TRandom replay;
  std::vector<Flake> flakes = ScatterModel(replay, 2);
  int drift[4] = {0, 1, 2, 1};
  // 491 + 4 = 495 is past 494 on the first move, so particle 5 must be reset with y -14 and a
  // fresh x.
  Record().ParticleY[5] = 491;  // falls past 494 on the first move
  flakes[5].y = 491;
  for (int counter = 1; counter <= 40; ++counter) {
    stage_->StepWeather(0, 1);
    // The model moves particles only on odd counters.
    if (counter % 2 == 0) continue;
    // On every eighth counter, one group's drift is updated in turn. Groups 0 to 2 take the next
    // group's value; group 3 adds drift[2] - drift[1] and then clamps.
    if ((counter / 2) % 4 == 0) {
      const int g = (counter / 8) % 4;
      if (g < 3) {
        drift[g] = drift[g + 1];
      } else {
        drift[3] += drift[2] - drift[1];
        if (drift[3] == 3) drift[3] = 1;
        if (drift[3] == -3) drift[3] = -1;
      }
    }
    for (int i = 0; i < 128; ++i) {
      Flake& f = flakes[size_t(i)];
      // Groups are particles 0..41, 42..77, 78..105 and 106..127. The last two groups fall by
      // random amounts and drift twice as far. Rnd is taken per particle in index order, so the
      // stage must draw in that order too.
      if (i < 42) f.x += drift[0], f.y += 4;
      else if (i < 78) f.x += drift[1], f.y += 5;
      else if (i < 106) f.x += 2 * drift[2], f.y += 6 + (replay.Rnd() & 3);
      else f.x += 2 * drift[3], f.y += 6 + (replay.Rnd() & 7);
    }
    for (Flake& f : flakes)
      if (f.y > 494) f.x = replay.Random(704) - 32, f.y = -14;
    if (counter == 1) {
      EXPECT_EQ(Record().ParticleY[5], -14);
      EXPECT_GE(Record().ParticleX[5], -32);
      EXPECT_LE(Record().ParticleX[5], 671);
    }
  }
  for (int i = 0; i < 128; ++i) {
    EXPECT_EQ(Record().ParticleX[i], flakes[size_t(i)].x) << i;
    EXPECT_EQ(Record().ParticleY[i], flakes[size_t(i)].y) << i;
  }
  for (int g = 0; g < 4; ++g) EXPECT_EQ(Record().ParticleParam[g], drift[g]) << g;
  // The clamp of the front group's drift: 3 becomes 1, -3 becomes -1.
  struct Clamp {
    int d1, d2, d3, out;
  };
  // With WeatherCounter at 24, the next step is counter 25, which updates group 3. For example, 1
  // + (1 - (-1)) = 3 becomes 1, and 1 + (1 - 0) = 2 is left alone.
  for (const Clamp c : {Clamp{-1, 1, 1, 1}, Clamp{1, -1, -1, -1}, Clamp{0, 1, 1, 2}}) {
    Record().ParticleParam[1] = c.d1;
    Record().ParticleParam[2] = c.d2;
    Record().ParticleParam[3] = c.d3;
    Record().WeatherCounter = 24;
    stage_->StepWeather(0, 1);
    EXPECT_EQ(Record().ParticleParam[3], c.out);
  }
}

TEST_P(StageWeatherTest, SnowSpritesAddWithSaturationAndClip) {
  Weather(2, 4);
  // -2000 puts every other flake off screen, so only the two placed flakes can draw.
  for (int i = 0; i < 128; ++i) Record().ParticleX[i] = Record().ParticleY[i] = -2000;
  Record().ParticleX[0] = -3, Record().ParticleY[0] = -3;      // 8x8, back
  Record().ParticleX[120] = 630, Record().ParticleY[120] = 470;  // 14x14, front
  Fill(0x646464);
  stage_->DrawWeatherBack(0, target_, 0, 0, 0, 0, 640, 480);
  stage_->DrawWeatherFront(0, target_, 0, 0, 0, 0, 640, 480);
  const std::vector<uint8_t> px = Pixels(target_);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The 8x8 flake at -3 is clipped to 5x5 in the top-left corner; the 14x14 flake at 630,470
      // is clipped to 10x10. On 100 grey, both saturate to 255.
      const bool lit = (x < 5 && y < 5) || (x >= 630 && y >= 470);
      ASSERT_EQ(px[(size_t(y) * 640 + size_t(x)) * 3], lit ? 255 : 100) << x << "," << y;
    }
}

TEST_P(StageWeatherTest, ScratchesJitterAndSubtract) {
  Weather(3, 4);
  TRandom replay;
  int x[4], jitter[4] = {};
  // Init draws the four scratch positions first, so replay must take the same draws in the same
  // order.
  for (int& v : x) v = replay.Random(640);
  stage_->StepWeather(0, 1);  // not yet
  stage_->StepWeather(0, 1);
  // Each scratch jumps to a new x with jitter 0 when Random(60) gives 0; otherwise it jitters by
  // Random(5) - 2, that is -2..2.
  for (int i = 0; i < 4; ++i) {
    if (replay.Random(60) == 0) {
      x[i] = replay.Random(640);
      jitter[i] = 0;
    } else {
      jitter[i] = replay.Random(5) - 2;
    }
  }
  Fill(0xffffff);
  stage_->DrawWeatherFront(0, target_, 0, 0, 0, 0, 640, 480);
  std::vector<int> cover(640, 0);
  for (int i = 0; i < 4; ++i)
    for (const int c : {x[i] + jitter[i], x[i] + jitter[i] + 1})
      if (c >= 0 && c < 640) ++cover[size_t(c)];
  const std::vector<uint8_t> px = Pixels(target_);
  for (const int y : {0, 239, 479})
    for (int c = 0; c < 640; ++c)
      EXPECT_EQ(px[(size_t(y) * 640 + size_t(c)) * 3], std::max(0, 255 - 0x20 * cover[size_t(c)])) << c;
}

// The per-frame function scatters rain every two ticks, not with 0 ticks
// and not with SimpleDisplay on.
TEST_P(StageWeatherTest, FrameUpdateMovesTheWeatherOnlyWhenItShould) {
  Weather(5, 4);
  stage_->WeatherBack->SetVisible(true);
  const auto snapshot = [&] { return std::vector<int16_t>(Record().ParticleX, Record().ParticleX + 128); };
  const std::vector<int16_t> start = snapshot();
  const std::vector<uint8_t> picture = Pixels(stage_->StagePanel->Image());
  // Zero ticks neither moves particles nor advances the counter, and leaves the picture untouched.
  stage_->FrameUpdate(0, false);
  EXPECT_EQ(snapshot(), start);
  EXPECT_EQ(Record().WeatherCounter, 0);
  EXPECT_EQ(Pixels(stage_->StagePanel->Image()), picture);
  UserConfig.SimpleDisplay = 1;
  stage_->FrameUpdate(5, false);
  EXPECT_EQ(snapshot(), start);
  UserConfig.SimpleDisplay = 0;
  // The first single tick only advances the counter; the second one scatters the rain again.
  stage_->FrameUpdate(1, false);
  EXPECT_EQ(snapshot(), start);
  stage_->FrameUpdate(1, false);
  EXPECT_NE(snapshot(), start);
  // The redrawn picture shows the new streaks over the background.
  Fill(0);
  // After the update, the stage panel's picture must equal a fresh draw of BGPanel, so FrameUpdate
  // redrew it.
  stage_->BGPanel->Draw(target_);
  EXPECT_EQ(Pixels(stage_->StagePanel->Image()), Pixels(target_));
}

// Runs every weather test once at 3 and once at 4 bytes per pixel.
INSTANTIATE_TEST_SUITE_P(Depths, StageWeatherTest, ::testing::Values(3, 4));

}  // namespace
