// Everything on the stage that moves by itself: the weather particles, the
// background frames, blinking eyes and looping features, the shakes and
// the white flash, and the per-frame function that drives them and runs
// the stage's changes to their end.
//
// Random numbers come from GameRandom, always in the same order of calls,
// so a run replays from a known start. Counters that wait for a number of
// ticks fire when they reach at least that number.
#include <algorithm>
#include <cassert>

#include "game/script/stage/StageKernels.h"
#include "game/script/stage/StageU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"

namespace {

// Each rain streak is drawn as a line this long, running down from its particle; kinds 6 and 7
// slant one of its ends.
constexpr int32_t kStreakLength = 240;
// This colour is added for rain streaks and subtracted for scratches.
constexpr uint32_t kRainColour = 0x202020;
// Scratches use only particles 0 to 3; their ParticleY holds a sideways jitter, not a height.
constexpr int32_t kScratches = 4;
// A flake whose top passes 494 restarts at -14, which hides even the largest 14-pixel flake above
// the stage.
constexpr int32_t kSnowBottom = 494;
constexpr int32_t kSnowTop = -14;
// New flakes spread over a band 32 pixels wider than the stage on each side.
constexpr int32_t kSnowLeft = -32;
constexpr int32_t kSnowSpread = kAdvStageWidth + 64;
// Streaks start up to 120 pixels above the stage.
constexpr int32_t kStreakTop = -120;
// One chance in 60 that a scratch jumps elsewhere.
constexpr int32_t kScratchJumpOdds = 60;
// The blink timer: phase 1000.. the double blink, 2000.. open, 3000.. the
// single blink, 0.. open again; a wait of Random(60) before each blink.
constexpr int32_t kBlinkPhase = 1000;
constexpr int32_t kBlinkWait = 60;

// Snow flake groups: first flake, sprite x and size in "Snow.bmp".
struct TFlakeGroup {
  // first..last are inclusive particle indices, and size is both the width and height of the
  // flake's square. The back layer draws groups 0 and 1 and the front layer groups 2 and 3, so the
  // larger flakes lie in front.
  int first, last, spriteX, size;
};
constexpr TFlakeGroup kFlakes[4] = {{0, 41, 36, 8}, {42, 77, 26, 10}, {78, 105, 14, 12}, {106, 127, 0, 14}};
// Indexed by (t % 1000) / 2 while the blink timer counts down. The double blink runs 1014 down to
// 1000, giving frames 1,2,1,0,1,2,1,0. The single blink runs 3006 down to 3000, giving 1,2,1,0.
constexpr uint8_t kBlinkFrames[8] = {0, 1, 2, 1, 0, 1, 2, 1};

// Returns the first group whose last index reaches the flake: flake 50 gives group 1. Any index
// past 127 counts as group 3.
int GroupOf(int flake) {
  for (int g = 0; g < 4; ++g)
    if (flake <= kFlakes[g].last) return g;
  return 3;
}

// The two flash pictures, until the manager takes them.
struct TFlashPair {
  TZoRGBBits* a = nullptr;
  TZoRGBBits* b = nullptr;
  TFlashPair() = default;
  TFlashPair(const TFlashPair&) = delete;
  TFlashPair& operator=(const TFlashPair&) = delete;
  // Deletes whatever the pair still holds, so a caller must clear a and b once the manager has
  // taken them.
  ~TFlashPair() {
    MemMan->Delete(a);
    MemMan->Delete(b);
  }
};

}  // namespace

// Draws x then y for every particle in index order, keeping the random sequence fixed. The y
// offset puts streak tops up to 120 pixels above the stage.
void TStageUnit::ScatterStreaks(TBGStat& record) {
  for (int i = 0; i < TBGStat::kParticles; ++i) {
    record.ParticleX[i] = int16_t(GameRandom.Random(kAdvStageWidth));
    record.ParticleY[i] = int16_t(GameRandom.Random(kAdvStageHeight) + kStreakTop);
  }
}

// Sets up only record 0. Kinds 1, 5, 6 and 7 are streaks, 2 is snow and 3 is scratches; other
// kinds get nothing.
void TStageUnit::InitWeather() {
  TBGStat& r = f_.BG[0];
  r.WeatherCounter = 0;
  switch (r.WeatherKind) {
    case 1: case 5: case 6: case 7:
      ScatterStreaks(r);
      break;
    case 2:
      for (int i = 0; i < TBGStat::kParticles; ++i) {
        r.ParticleX[i] = int16_t(GameRandom.Random(kSnowSpread) + kSnowLeft);
        // Snow starts up to a full stage height above the top, so flakes drift in over the first
        // frames instead of appearing at once.
        r.ParticleY[i] = int16_t(GameRandom.Random(kAdvStageHeight) - kAdvStageHeight);
      }
      // The starting sideways drift of each flake group, 0 to 3.
      r.ParticleParam[0] = 0;
      r.ParticleParam[1] = 1;
      r.ParticleParam[2] = 2;
      r.ParticleParam[3] = 1;
      break;
    case 3:
      for (int i = 0; i < kScratches; ++i) {
        r.ParticleX[i] = int16_t(GameRandom.Random(kAdvStageWidth));
        r.ParticleY[i] = 0;  // the jitter
      }
      break;
    default:
      break;
  }
}

// Rain and scratches sum ticks and act once at least 2 have gathered; the counter then resets to
// 0, so ticks beyond that are dropped. Snow counts calls instead and ignores ticks.
void TStageUnit::StepWeather(int record, int ticks) {
  TBGStat& r = f_.BG[record];
  switch (r.WeatherKind) {
    case 1: case 5: case 6: case 7:
      r.WeatherCounter += ticks;
      if (r.WeatherCounter < 2) return;
      r.WeatherCounter = 0;
      ScatterStreaks(r);
      MarkWeatherBack(record);
      // Only kind 1 has front streaks, drawn from particles 64 up in DrawWeatherFront.
      if (r.WeatherKind == 1) MarkWeatherFront(record);
      return;
    case 2: {
      r.WeatherCounter += 1;
      const int32_t c = r.WeatherCounter;
      // Flakes move only on odd call counts, once every second call.
      if (c % 2 == 0) return;
      int32_t* drift = r.ParticleParam;
      // With c odd, the wind shifts at c = 1, 9, 17, 25, ..., every 8 calls, and g cycles 0, 1, 2,
      // 3 across those calls.
      if ((c / 2) % 4 == 0) {
        // The wind passes from the front groups to the back ones.
        const int g = (c / 8) % 4;
        if (g < 3) {
          drift[g] = drift[g + 1];
        } else {
          // Starting from 0,1,2,1, c=1 gives 1,1,2,1; c=9 gives 1,2,2,1; c=17 gives 1,2,1,1; c=25
          // gives drift[3] = 1+1-2 = 0. A drift that reaches ±3 bounces back to ±1.
          drift[3] = drift[3] + drift[2] - drift[1];
          if (drift[3] == -3) drift[3] = -1;
          if (drift[3] == 3) drift[3] = 1;
        }
      }
      // Groups 0 and 1 fall 4 and 5 pixels. Groups 2 and 3 fall 6 plus a random 0-3 or 0-7 and
      // drift twice their wind. One random number is drawn per flake of those groups, in index
      // order.
      for (int i = 0; i < TBGStat::kParticles; ++i) {
        const int g = GroupOf(i);
        int32_t fall = 4, dx = drift[0];
        if (g == 1) fall = 5, dx = drift[1];
        if (g == 2) fall = 6 + (GameRandom.Rnd() & 3), dx = 2 * drift[2];
        if (g == 3) fall = 6 + (GameRandom.Rnd() & 7), dx = 2 * drift[3];
        r.ParticleX[i] = int16_t(r.ParticleX[i] + dx);
        r.ParticleY[i] = int16_t(r.ParticleY[i] + fall);
      }
      // Respawns run only after every flake has moved, so their random draws follow all the fall
      // draws.
      for (int i = 0; i < TBGStat::kParticles; ++i) {
        if (r.ParticleY[i] <= kSnowBottom) continue;
        r.ParticleX[i] = int16_t(GameRandom.Random(kSnowSpread) + kSnowLeft);
        r.ParticleY[i] = kSnowTop;
      }
      MarkWeatherBack(record);
      MarkWeatherFront(record);
      return;
    }
    case 3:
      r.WeatherCounter += ticks;
      if (r.WeatherCounter < 2) return;
      r.WeatherCounter = 0;
      for (int i = 0; i < kScratches; ++i) {
        // About one scratch in 60 per step jumps to a new x with zero jitter; the rest take a
        // fresh jitter of Random(5) - 2, which DrawWeatherFront adds to x.
        if (GameRandom.Random(kScratchJumpOdds) == 0) {
          r.ParticleX[i] = int16_t(GameRandom.Random(kAdvStageWidth));
          r.ParticleY[i] = 0;
        } else {
          r.ParticleY[i] = int16_t(GameRandom.Random(5) - 2);
        }
      }
      MarkWeatherFront(record);
      return;
    default:
      return;
  }
}

// Background frames are stacked vertically in the picture, one stage height apart. The frame
// advances once every FrameTicks calls, not ticks, and wraps. With FrameTicks 3 and FrameCount 4,
// the frame moves every third call: 0,1,2,3,0.
void TStageUnit::StepBackgroundFrame(int record) {
  TBGStat& r = f_.BG[record];
  if (!r.Created || r.FrameCount <= 1) return;
  r.TickCounter += 1;
  if (r.TickCounter < r.FrameTicks) return;
  r.TickCounter = 0;
  r.CurrentFrame += 1;
  if (r.CurrentFrame >= r.FrameCount) r.CurrentFrame = 0;
  MarkBackground(record);
}

void TStageUnit::StepEyes(int row, int slot) {
  TCharStat& r = Char(row, slot);
  // A negative EyeX means the slot has no eye part; DrawSlot skips it the same way.
  if (r.EyeX < 0) return;
  int32_t& t = r.BlinkTimer;
  bool update = false;
  if (t < 1000) {
    // Timer 0 starts a random wait: the timer is set to 1014 plus Random(60) and counts down into
    // the double blink. After the single blink the timer holds 90 and counts down here to 0.
    t = t == 0 ? GameRandom.Random(kBlinkWait) + kBlinkPhase + 14 : t - 1;
  } else if (t < 2000) {
    if (t == 1000) {
      // After the double blink, 90 open calls follow (2090 down to 2000).
      t = 2090;
    } else {
      t -= 1;
      update = t <= 1014 && t % 2 == 0;
    }
  } else if (t < 3000) {
    // Starts the single blink's wait. Its frames show only from 3006, so at least 8 further open
    // calls come first.
    t = t == 2000 ? GameRandom.Random(kBlinkWait) + 3 * kBlinkPhase + 14 : t - 1;
  } else if (t < 4000) {
    if (t == 3000) {
      t = 90;
    } else {
      t -= 1;
      update = t <= 3006 && t % 2 == 0;
    }
  }
  if (!update) return;
  // For example, t=1008 gives index 4 and frame 0.
  r.EyeFrame = kBlinkFrames[(t % kBlinkPhase) / 2];
  MarkEyes(row, slot);
}

// The counter rises once per call and the frame changes every second call. Counter 2, 4 and 6 give
// frames 1, 2 and 1. Counter 8 wraps to 0 and gives frame 0, so a cycle lasts 8 calls.
void TStageUnit::StepFeature(int row, int slot) {
  TCharStat& r = Char(row, slot);
  if (r.FeatureX < 0) return;
  r.FeatureCounter += 1;
  if (r.FeatureCounter % 2 != 0) return;
  if (r.FeatureCounter / 2 > 3) r.FeatureCounter = 0;
  const int32_t frame = r.FeatureCounter / 2;
  r.FeatureFrame = frame == 3 ? 1 : frame;
  MarkFeature(row, slot);
}

// Kinds 0 to 3 are shakes and start at once with the step-0 offset. Kind 4 is a white flash that
// starts only if the manager accepts it; on refusal the pair deletes both pictures and StageState
// stays unchanged. Any other kind is only recorded.
bool TStageUnit::StartScreenEffect(int kind) {
  f_.EffectKind = kind;
  f_.EffectCounter = 0;
  if (kind >= 0 && kind <= 3) {
    f_.StageState = 4;
    StepShake(0);
    StagePanel->SetModify();
  } else if (kind == 4) {
    // The display setting is captured here, so FrameUpdate's choice to update the live picture
    // stays the same for the whole flash.
    f_.SimpleDisplay = UserConfig.SimpleDisplay;
    TFlashPair pair;
    pair.a = CreateScreenBits();
    pair.b = CreateScreenBits();
    BGPanel->Draw(pair.a);
    // The flash goes from the current background (A) to plain white (B).
    pair.b->BoxFill(0, 0, kAdvStageWidth - 1, kAdvStageHeight - 1, 0xffffff);
    if (StartEffect(1, pair.a, pair.b)) {
      f_.PictureA = pair.a;
      f_.PictureB = pair.b;
      // The manager now owns the pictures, so the guard must not delete them.
      pair.a = pair.b = nullptr;
      f_.StageState = 4;
    }
  }
  return IsBusy();
}

bool TStageUnit::StepShake(int step) {
  // Clearing both offsets first means a finished step, or an axis the kind does not move, leaves
  // no offset behind.
  f_.ShakeX = f_.ShakeY = 0;
  switch (f_.EffectKind) {
    case 0:
    case 1: {
      // Kinds 0 and 1 alternate -16 on even steps and +16 on odd steps for steps 0 to 8. Kind 0
      // moves vertically and kind 1 horizontally.
      if (step > 8) return false;
      const int32_t offset = step % 2 != 0 ? 16 : -16;
      (f_.EffectKind == 0 ? f_.ShakeY : f_.ShakeX) = offset;
      return true;
    }
    case 2:
      if (step > 8) return false;
      // Random(3) * 16 - 16 steps each axis in units of 16 around 0.
      f_.ShakeX = GameRandom.Random(3) * 16 - 16;
      f_.ShakeY = GameRandom.Random(3) * 16 - 16;
      return true;
    case 3:
      if (step > 5) return false;
      // Steps 0 to 3 give -4, -8, -12 and -16; step 4 gives -32 and step 5 gives +32.
      f_.ShakeY = step < 4 ? -4 * step - 4 : step == 4 ? -32 : 32;
      return true;
    default:
      return true;
  }
}

bool TStageUnit::FrameUpdate(int ticks, bool skip) {
  // With no ticks nothing moves and nothing is drawn.
  if (ticks == 0) return IsBusy();
  if (UserConfig.SimpleDisplay == 0) {
    StepBackgroundFrame(0);
    StepWeather(0, ticks);
    // The second tree's records animate only while a transition holds it.
    if (f_.SecondBG == 1 && f_.BG[1].Created) {
      StepBackgroundFrame(1);
      StepWeather(1, ticks);
    }
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
      StepEyes(0, slot);
      StepFeature(0, slot);
      if (f_.SecondRows[slot] == 1 && Char(1, slot).Created) {
        StepEyes(1, slot);
        StepFeature(1, slot);
      }
    }
  }
  bool full = false;
  switch (f_.StageState) {
    case 2:
      // Ending tears down in order: the manager's pictures, then the transition's loaded
      // resources, then the second tree. Only then does the stage go idle.
      if (IsEffectDone() || skip) {
        EndEffect();
        FreeTransition(f_.TransitionType);
        ReleaseSecondTree();
        f_.StageState = 1;
      } else {
        if (f_.SimpleDisplay == 0) {
          // B was captured from the new stage and A from the old one. Passing each to its panel's
          // Update keeps the backgrounds' animation visible inside the transition.
          if (f_.PictureB != nullptr) BGPanel->Update(f_.PictureB);
          if (f_.PictureA != nullptr) BGPanel2->Update(f_.PictureA);
        }
        AdvanceEffect(ticks);
      }
      full = true;
      break;
    case 3:
      // A slide has 8 steps, and skip jumps straight to the last. On the final step StageState
      // becomes 1, so PlaceCharacters puts everyone home and the whole picture is redrawn.
      f_.AnimationStep = skip ? 8 : f_.AnimationStep + 1;
      if (f_.AnimationStep >= 8) f_.StageState = 1;
      PlaceCharacters();
      full = f_.StageState == 1;
      break;
    case 4:
      if (f_.EffectKind >= 0 && f_.EffectKind <= 3) {
        f_.EffectCounter += 1;
        // A shake advances one step every second frame. Kind 0 shows step 8 at counter 16, and at
        // counter 18 step 9 is refused, which ends it. Any offset left by a skip is ignored,
        // because StagePanelDraw acts only in state 4.
        if (f_.EffectCounter % 2 == 0 || skip) {
          if (!StepShake(f_.EffectCounter / 2) || skip) f_.StageState = 1;
        }
        StagePanel->SetModify();
      } else if (f_.EffectKind == 4) {
        if (!IsEffectDone() && !skip) {
          if (f_.SimpleDisplay == 0) {
            // Counter 0 is the fade to white with the background in A. Counter 1 is the fade back
            // with the background in B.
            TZoRGBBits* live = f_.EffectCounter == 0 ? f_.PictureA : f_.PictureB;
            if (live != nullptr) BGPanel->Update(live);
          }
          AdvanceEffect(ticks);
        }
        // The first half is done, so the flash reverses: white becomes A and a fresh copy of the
        // background becomes B. If the manager refuses, the flash ends at once and the pair
        // deletes both pictures.
        if (f_.EffectCounter == 0 && !skip && IsEffectDone()) {
          EndEffect();
          TFlashPair pair;
          pair.a = CreateScreenBits();
          pair.b = CreateScreenBits();
          pair.a->BoxFill(0, 0, kAdvStageWidth - 1, kAdvStageHeight - 1, 0xffffff);
          BGPanel->Draw(pair.b);
          if (StartEffect(1, pair.a, pair.b)) {
            f_.PictureA = pair.a;
            f_.PictureB = pair.b;
            pair.a = pair.b = nullptr;
          } else {
            f_.StageState = 1;
            BGPanel->SetModify();
          }
          f_.EffectCounter = 1;
        } else if (skip || (f_.EffectCounter == 1 && IsEffectDone())) {
          EndEffect();
          f_.StageState = 1;
          BGPanel->SetModify();
        }
        full = true;
      }
      break;
    default:
      break;
  }
  // Transitions and flashes repaint the whole picture, and the last slide step does too.
  // Everything else repaints only changed rectangles.
  if (full)
    Redraw();
  else
    RedrawDirty();
  return IsBusy();
}

// Panel and stage coordinates coincide: the weather panels lie at (0, 0)
// of their 640x480 tree, and the trees are rendered at (0, 0) of their
// pictures, so the background's alpha is read at the target's pixel.
void TStageUnit::DrawWeatherBack(int record, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  const TBGStat& r = f_.BG[record];
  if (target == nullptr || W <= 0 || H <= 0) return;
  const TZoRect clip{X, Y, X + W, Y + H};
  // These shift panel coordinates into target coordinates.
  const int32_t dx = X - SX, dy = Y - SY;
  // A level outside 0 to 4 counts as 4.
  const int32_t level = r.RainLevel >= 0 && r.RainLevel <= 4 ? r.RainLevel : 4;
  TZoAlpha* mask = r.Alpha != nullptr && r.Alpha->Created() ? r.Alpha : nullptr;
  switch (r.WeatherKind) {
    case 1: case 5: case 6: case 7: {
      // Kind 1 draws (level+1)*64/5 back streaks: 12 at level 0, 38 at level 2, 64 at level 4.
      // Kinds 5 to 7 draw twice that, from 25 up to 128.
      const int n = r.WeatherKind == 1 ? (level * 64 + 64) / 5 : (level * 128 + 128) / 5;
      for (int i = 0; i < n; ++i) {
        const int32_t x = r.ParticleX[i], y = r.ParticleY[i];
        int32_t x1 = x, y1 = y, x2 = x, y2 = y + kStreakLength;
        if (r.WeatherKind == 6) {
          assert(y + 480 != 0);
          // Kind 6 spreads the bottom end away from x=320. For x=480, y=0: 320 + 160*720/480 =
          // 560.
          x2 = 320 + (x - 320) * (y + 720) / (y + 480);
        } else if (r.WeatherKind == 7) {
          assert(y - 720 != 0);
          // Kind 7 moves the top end outward instead. For x=480, y=0: 320 + 160*(-960)/(-720) =
          // 533 in integers.
          x1 = 320 + (x - 320) * (y - 960) / (y - 720);
        }
        if (mask != nullptr)
          DrawLineAddMasked(target, x1 + dx, y1 + dy, x2 + dx, y2 + dy, kRainColour, clip, mask);
        else
          DrawLineAdd(target, x1 + dx, y1 + dy, x2 + dx, y2 + dy, kRainColour, clip);
      }
      break;
    }
    case 2:
      // Only groups 0 and 1 (flakes 0 to 77) are drawn behind.
      for (int i = 0; i <= kFlakes[1].last; ++i) DrawFlake(record, i, target, X, Y, SX, SY, W, H);
      break;
    default:
      break;
  }
}

void TStageUnit::DrawWeatherFront(int record, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  const TBGStat& r = f_.BG[record];
  if (target == nullptr || W <= 0 || H <= 0) return;
  const TZoRect clip{X, Y, X + W, Y + H};
  const int32_t dx = X - SX, dy = Y - SY;
  switch (r.WeatherKind) {
    case 1: {
      const int32_t level = r.RainLevel >= 0 && r.RainLevel <= 4 ? r.RainLevel : 4;
      const int n = (level * 64 + 64) / 5;
      // Front streaks use their own particles, 64 up, matching the back count n.
      for (int i = 64; i < 64 + n; ++i) {
        const int32_t x = r.ParticleX[i] + dx, y = r.ParticleY[i] + dy;
        DrawLineAdd(target, x, y, x, y + kStreakLength, kRainColour, clip);
      }
      break;
    }
    case 2:
      for (int i = kFlakes[2].first; i < TBGStat::kParticles; ++i) DrawFlake(record, i, target, X, Y, SX, SY, W, H);
      break;
    case 3:
      for (int i = 0; i < kScratches; ++i) {
        // Each scratch is a two-pixel-wide darkening line at its x plus jitter, running the full
        // stage height.
        const int32_t x = r.ParticleX[i] + r.ParticleY[i] + dx;
        DrawLineSub(target, x, dy, x, kAdvStageHeight - 1 + dy, kRainColour, clip);
        DrawLineSub(target, x + 1, dy, x + 1, kAdvStageHeight - 1 + dy, kRainColour, clip);
      }
      break;
    default:
      break;
  }
}

// The flake's sprite cut to the request and the target, then added with
// saturation.
void TStageUnit::DrawFlake(int record, int flake, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H) {
  TZoRGBBits* snow = f_.Snow;
  if (snow == nullptr || !snow->Created() || !target->Created()) return;
  const TFlakeGroup& g = kFlakes[GroupOf(flake)];
  // The sums are done in 64 bits so extreme offsets cannot overflow. The square is then cut to the
  // request and to the target.
  const int64_t left = int64_t(f_.BG[record].ParticleX[flake]) - SX + X;
  const int64_t top = int64_t(f_.BG[record].ParticleY[flake]) - SY + Y;
  const int64_t x0 = std::max<int64_t>({left, X, 0}), y0 = std::max<int64_t>({top, Y, 0});
  const int64_t x1 = std::min<int64_t>({left + g.size, int64_t(X) + W, target->Width()});
  const int64_t y1 = std::min<int64_t>({top + g.size, int64_t(Y) + H, target->Height()});
  if (x0 >= x1 || y0 >= y1) return;
  // The sprite is cut by the same amount as the flake. A group-1 flake at left -3 drawn at X 0
  // starts at sprite x 26+3 = 29 and is 7 pixels wide.
  target->SaturationAdd(int32_t(x0), int32_t(y0), snow, int32_t(g.spriteX + (x0 - left)), int32_t(y0 - top),
                        int32_t(x1 - x0), int32_t(y1 - y0));
}
