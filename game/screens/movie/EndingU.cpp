// The ending roll.
//
// Timing: one step clock runs across the whole roll. Each frame adds the
// ticks since the previous frame; a step that has just been entered
// starts running once the previous step's length has passed, and that
// length is taken off the clock, so the overshoot of a frame that spanned
// the change is kept. The step table is constant; the lengths (the first
// depends on the ending) belong to the screen.
//
// Positions and speeds are fixed point with 8 fraction bits. The scene
// moves once per frame under key control and once per tick otherwise,
// as the roll always did.
#include "game/screens/movie/EndingU.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "game/script/stage/StageKernels.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/window/GameForm.h"
#include "plat/VirtualKeys.h"

namespace {

constexpr int kFix = 256;  // one pixel
// Example: kind 0 rolls 8280 ticks, so step 0 (the scene alone) runs 8280 - 6000 = 2280 ticks
// before the credits begin.
constexpr int kCreditsAfter = 6000;  // step 0's length is the roll's less this
// One roll length per ending kind, indexed by the kind Setup accepts (0 to 3); only step 0's
// length depends on it.
constexpr int kRollLength[TEndingUnit::kKinds] = {8280, 6810, 8100, 8400};
// The scene fades out over these 128 rows of scroll and is gone after.
constexpr int kSceneFadeFrom = 8512;
// DrawScene gets level kSceneGoneAt - p in the fade, so p = 8512 gives full level 128 and p = 8600
// gives 40.
constexpr int kSceneGoneAt = 8640;
// The night picture holds these frames stacked vertically, each kScreenHeight rows tall; bgFrame_
// picks one by its row offset.
constexpr int kNightFrames = 8;
// Letter keys are polled by their upper-case character codes, the virtual-key codes for letters.
constexpr uint8_t kVkZ = 'Z';
constexpr uint8_t kVkX = 'X';
// The sparkle colour at full level.
constexpr int kSparkRed = 125, kSparkGreen = 110, kSparkBlue = 55;

// A screen-sized picture whose bit depth follows PixelBytes: 4 bytes gives 32 bits, anything else
// 24.
TZoRGBBits* MakeScreenPicture() {
  TZoRGBBits* p = MemMan->CreateVCL<TZoRGBBits>();
  if (p == nullptr) return nullptr;
  p->SetBitDepth(PixelBytes.load() == 4 ? bd32 : bd24);
  if (!p->Resize(kScreenWidth, kScreenHeight) || !p->Create()) MemMan->Delete(p);
  return p;
}

// A screen-sized mask filled with 0, so a credit picture that is never loaded stays clear and
// draws nothing.
TZoAlpha* MakeClearMask() {
  TZoAlpha* a = MemMan->CreateVCL<TZoAlpha>();
  if (a == nullptr) return nullptr;
  if (!a->Resize(kScreenWidth, kScreenHeight) || !a->Create()) {
    MemMan->Delete(a);
    return nullptr;
  }
  a->Fill(0);
  return a;
}

// Polls the key's state at the moment of the call, not queued key events; without a window or UI
// it reads as up.
bool KeyDown(uint8_t key) {
  plat::Ui* ui = GameForm != nullptr ? GameForm->Ui() : nullptr;
  return ui != nullptr && ui->IsKeyDown(key);
}

}  // namespace

// Rows are scene, credits, fade: start runs when the step is entered, frame runs each frame while
// the step runs. The all-null last row makes NextStep end the roll with step_ = -1.
const TEndingUnit::TStepEntry TEndingUnit::kSteps[4] = {
    {[](TEndingUnit& e) { e.InitScene(); },
     [](TEndingUnit& e, TZoRGBBits* t, TZoRectSet& d) { e.SceneStep(t, d); }},
    {[](TEndingUnit& e) { e.NoStart(); },
     [](TEndingUnit& e, TZoRGBBits* t, TZoRectSet& d) { e.CreditStep(t, d); }},
    {[](TEndingUnit& e) { e.NoStart(); },
     [](TEndingUnit& e, TZoRGBBits* t, TZoRectSet& d) { e.FadeStep(t, d); }},
    {nullptr, nullptr},
};

// A full-screen panel with key control, so both the mouse and key handlers below can set skip_.
TEndingUnit::TEndingUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TEndingUnit;
  TPanelBuilder<S> b(this);
  b.Panel(EndingPanel, "EndingPanel").At(0, 0).Size(kScreenWidth, kScreenHeight)
      .KeyControl(true).OnMouseDown(ZO_HANDLER(S::EndingPanelMouseDown))
      .OnKeyDown(ZO_HANDLER(S::EndingPanelKeyDown));
}

TEndingUnit::~TEndingUnit() {
  if (IsCreated()) Release();
}

// Loads every picture, then enters step 0 through StartRoll, so the first frame after a true
// return already draws the scene.
bool TEndingUnit::Setup(TFileMan* files, int kind) {
  if (kind < 0 || kind >= kKinds) return false;
  TScreenModule::Setup(files);
  kind_ = kind;
  rollLength_ = kRollLength[kind];
  // Example: kind 2 gives 8100 - 6000 = 2100 ticks of scene alone; steps 1 and 2 keep their fixed
  // lengths.
  stepLength_[0] = rollLength_ - kCreditsAfter;
  EndingPanel->AllCreate();

  white_ = MakeScreenPicture();
  black_ = MakeScreenPicture();
  if (white_ == nullptr || black_ == nullptr) return false;
  // White, so each credit mask cuts its text out of plain white in DrawCredits.
  white_->BoxFill(0, 0, kScreenWidth - 1, kScreenHeight - 1, 0xFFFFFF);
  black_->Cls();
  for (int i = 0; i < kCredits; ++i) {
    masks_[i] = MakeClearMask();
    if (masks_[i] == nullptr) return false;
    char name[32];
    // Names ED_Credit01.bmp to ED_Credit18.bmp for i = 0 to 17.
    std::snprintf(name, sizeof name, "ED_Credit%02d.bmp", i + 1);
    // Without a file manager, or when a file fails to open, the mask stays clear.
    if (files == nullptr) continue;
    if (TStream* s = files->Open(name)) {
      masks_[i]->LoadAlphaStream(s, 0, 0);
      files->Close(s);
    }
  }
  logo_ = MakeScreenPicture();
  if (logo_ == nullptr) return false;
  // The result is not checked: a missing logo leaves logo_ as MakeScreenPicture left it.
  LoadPictureInto(logo_, nullptr, "ED_Logo.bmp", 0, 0, files);
  if (!LoadPicture(chara_, &charaAlpha_, "ED_Tirune.png", files) || charaAlpha_ == nullptr) return false;
  if (!LoadPicture(shot_, &shotAlpha_, "ED_Shot.png", files) || shotAlpha_ == nullptr) return false;
  if (!LoadPicture(night_, nullptr, "ED_Night.png", files)) return false;
  // The character sheet is 3 columns by 4 rows: DrawCharacter picks the column from the pose and
  // the row from the wing frame.
  cellW_ = chara_->Width() / 3;
  cellH_ = chara_->Height() / 4;
  StartRoll();
  return true;
}

// Besides its own pictures, this frees the window's water table, halation and fade mask.
void TEndingUnit::Release() {
  if (!IsCreated()) return;
  FreePictures();
  if (GameForm != nullptr) {
    GameForm->FreeWaterTable();
    GameForm->FreeHalation();
    GameForm->FreeFadeMask();
  }
  EndingPanel->AllRelease();
  TScreenModule::Release();
}

void TEndingUnit::FreePictures() {
  MemMan->Delete(white_);
  MemMan->Delete(black_);
  for (TZoAlpha*& mask : masks_) MemMan->Delete(mask);
  MemMan->Delete(logo_);
  MemMan->Delete(chara_);
  MemMan->Delete(charaAlpha_);
  MemMan->Delete(shot_);
  MemMan->Delete(shotAlpha_);
  MemMan->Delete(night_);
}

// Step 0 is set running at once (stepState_ 1) with a zero clock, while later steps first wait for
// the previous step's length in DrawFrame.
void TEndingUnit::StartRoll() {
  skip_ = false;
  step_ = 0;
  lastTick_ = 0;
  stepClock_ = 0;
  if (kSteps[0].frame != nullptr) {
    kSteps[0].start(*this);
    stepState_ = 1;
  } else {
    step_ = -1;
  }
}

// stepState_ 0 makes the new step wait until DrawFrame finds the previous step's length on the
// clock.
void TEndingUnit::NextStep() {
  if (step_ < 0) return;
  ++step_;
  if (kSteps[step_].start != nullptr)
    kSteps[step_].start(*this);
  else
    step_ = -1;
  stepState_ = 0;
}

// Without a window the last tick is returned, so elapsed_ is 0 and the clock stands still.
int TEndingUnit::TickCount() const { return GameForm != nullptr ? int(GameForm->TicksConsumed()) : lastTick_; }

void TEndingUnit::FullDraw(TZoRGBBits*) {}

void TEndingUnit::DrawFrame(TZoRGBBits* target, TZoRectSet& dirty) {
  // Nothing is drawn once the roll is skipped: the runner only moves
  // through the remaining steps.
  if (step_ < 0 || skip_ || target == nullptr) return;
  const int now = TickCount();
  // A counter that went back (a reset under the roll) counts as no time.
  elapsed_ = std::max(now - lastTick_, 0);
  lastTick_ = now;
  stepClock_ += elapsed_;
  // Example: step 1 is entered with the clock at 2290 and step 0 was 2280 long, so the clock
  // becomes 10 and the overshoot is kept.
  if (stepState_ == 0 && step_ > 0 && stepLength_[step_ - 1] <= stepClock_) {
    stepClock_ -= stepLength_[step_ - 1];
    stepState_ = 1;
  }
  // In state 0 (waiting) or 2 (done, waiting for NextStep) nothing is drawn and the target keeps
  // its last image.
  if (stepState_ == 1) kSteps[step_].frame(*this, target, dirty);
}

void TEndingUnit::SceneStep(TZoRGBBits* target, TZoRectSet& dirty) {
  DrawScene(target, dirty, 128);
  // State 2 makes IsStepDone true; the scene is still drawn on this frame.
  if (stepClock_ >= stepLength_[0]) stepState_ = 2;
  dirty.UnionRect(ZoRect(0, 0, kScreenWidth, kScreenHeight));
}

void TEndingUnit::CreditStep(TZoRGBBits* target, TZoRectSet& dirty) {
  // A frame with no new ticks draws nothing but still marks the whole screen dirty.
  if (elapsed_ > 0 && stepClock_ >= 0) {
    const int t = std::min(stepClock_, kCreditTicks);
    // p runs from 0 to kStripRows = 9120 over 6000 ticks; example t = 3000 gives p = 9120 * 3000 /
    // 6000 = 4560.
    const int p = kStripRows * t / kCreditTicks;
    if (p < kSceneFadeFrom)
      DrawScene(target, dirty, 128);
    else if (p < kSceneGoneAt)
      DrawScene(target, dirty, kSceneGoneAt - p);
    else
      target->Cls();
    DrawCredits(target, p);
    // Length 6060 is the 6000-tick scroll plus 60 ticks with the logo standing at p = 9120.
    if (stepClock_ > stepLength_[1]) stepState_ = 2;
  }
  dirty.UnionRect(ZoRect(0, 0, kScreenWidth, kScreenHeight));
}

// Example p = 500: y starts at 0 and row at 20, so picture 0 from r = 20 fills h = 460 rows; then
// y = 460 and row = 480 give picture 1 from r = 0, 20 rows.
void TEndingUnit::DrawCredits(TZoRGBBits* target, int p) {
  // Screen row y shows strip row y + p - 480; rows outside the strip show
  // nothing. Each pass draws the rows of one picture.
  for (int y = std::max(0, kScreenHeight - p); y < kScreenHeight;) {
    const int row = y + p - kScreenHeight;
    // Rows past the strip stay as the scene or Cls left them.
    if (row >= kStripRows) break;
    const int picture = row / kScreenHeight;
    const int r = row % kScreenHeight;
    const int h = std::min(kScreenHeight - r, kScreenHeight - y);
    // Pictures 0 to 17 are credits, white through their mask; picture 18 is the logo.
    if (picture < kCredits)
      target->DrawAlphaMask(0, y, white_, 0, r, kScreenWidth, h, masks_[picture]);
    else
      target->Draw(0, y, logo_, 0, r, kScreenWidth, h);
    y += h;
  }
}

void TEndingUnit::FadeStep(TZoRGBBits* target, TZoRectSet& dirty) {
  if (elapsed_ > 0 && stepClock_ >= 0) {
    // The level climbs 4 per tick and caps at 128 after 32 ticks, the step's length.
    const int level = std::min(4 * stepClock_, 128);
    target->AlphaBlend(0, 0, logo_, 0, 0, black_, 0, 0, kScreenWidth, kScreenHeight, level);
    // The comparison is strict, so the step ends on the first frame whose clock is past 32.
    if (stepClock_ > stepLength_[2]) stepState_ = 2;
  }
  dirty.UnionRect(ZoRect(0, 0, kScreenWidth, kScreenHeight));
}

// The character starts at pixel (448, 96) under autopilot; a life of -1 marks an unused particle
// and kFree an empty shot or bomb slot.
void TEndingUnit::InitScene() {
  autopilot_ = true;
  charX_ = 448 * kFix;
  charY_ = 96 * kFix;
  speedY_ = 0;
  pose_ = 0;
  poseCounter_ = 0;
  wingFrame_ = 0;
  wingCounter_ = 0;
  partIndex_ = 0;
  std::fill(std::begin(partLife_), std::end(partLife_), -1);
  std::fill(std::begin(shotX_), std::end(shotX_), kFree);
  std::fill(std::begin(bombX_), std::end(bombX_), kFree);
  zBefore_ = false;
  xBefore_ = false;
  bgScroll_ = 0;
  bgFrame_ = 0;
  bgCounter_ = 0;
}

void TEndingUnit::DrawScene(TZoRGBBits* target, TZoRectSet& dirty, int level) {
  const TZoRect screen = ZoRect(0, 0, kScreenWidth, kScreenHeight);
  // With no ticks the scene neither moves nor is redrawn.
  if (elapsed_ == 0) {
    dirty.UnionRect(screen);
    return;
  }
  UpdateScene();

  // The night, scrolled left by s: its columns s..639 first, then 0..s-1.
  const int s = bgScroll_;
  // The row offset of the chosen night frame within the stacked picture.
  const int sy = bgFrame_ * kScreenHeight;
  if (level >= 128) {
    // Example s = 100: night columns 100..639 land at x 0..539, and the second draw puts columns
    // 0..99 at x 540..639.
    target->Draw(0, 0, night_, s, sy, kScreenWidth - s, kScreenHeight);
    if (s > 0) target->Draw(kScreenWidth - s, 0, night_, 0, sy, s, kScreenHeight);
  } else {
    target->Cls();
    target->AlphaBlend(0, 0, night_, s, sy, kScreenWidth - s, kScreenHeight, level);
    if (s > 0) target->AlphaBlend(kScreenWidth - s, 0, night_, 0, sy, s, kScreenHeight, level);
  }

  // Pose 2 draws the character after the sparkles so it covers them; any other pose draws the
  // sparkles over it.
  if (pose_ != 2) DrawCharacter(target, level);
  if (level > 0) {
    // Example level 64: red 62, green 55, blue 27.
    const uint32_t r = uint32_t(kSparkRed * level / 128), g = uint32_t(kSparkGreen * level / 128),
                   b = uint32_t(kSparkBlue * level / 128);
    // Colour byte 0 goes to the pixel's first byte, which holds blue.
    const uint32_t colour = b | (g << 8) | (r << 16);
    for (int i = 0; i < kParticles; ++i)
      if (partLife_[i] >= 0) AddPixel(target, partX_[i] / kFix, partY_[i] / kFix, colour);
  }
  if (pose_ == 2) DrawCharacter(target, level);

  if (level > 0) {
    // The shot picture holds two frames side by side: the left one for shots, the right one for
    // bombs.
    const int frameW = shot_->Width() / 2;
    const int frameH = shot_->Height();
    auto drawShot = [&](int32_t x, int32_t y, int sx) {
      if (level >= 128)
        target->DrawAlphaMask(x / kFix, y / kFix, shot_, sx, 0, frameW, frameH, shotAlpha_);
      else
        target->DrawDoubleAlphaMask(x / kFix, y / kFix, shot_, sx, 0, frameW, frameH, shotAlpha_, level);
    };
    for (int i = 0; i < kShots; ++i)
      if (shotX_[i] != kFree) drawShot(shotX_[i], shotY_[i], 0);
    for (int i = 0; i < kBombs; ++i)
      if (bombX_[i] != kFree) drawShot(bombX_[i], bombY_[i], frameW);
  }
  dirty.UnionRect(screen);
}

void TEndingUnit::DrawCharacter(TZoRGBBits* target, int level) {
  if (level <= 0) return;
  // Poses 0 and 2 use their own column; poses 1 and 3 share column 1.
  const int column = pose_ == 0 ? 0 : pose_ == 2 ? 2 : 1;
  const int sx = column * cellW_, sy = wingFrame_ * cellH_;
  if (level >= 128)
    target->DrawAlphaMask(charX_ / kFix, charY_ / kFix, chara_, sx, sy, cellW_, cellH_, charaAlpha_);
  else
    target->DrawDoubleAlphaMask(charX_ / kFix, charY_ / kFix, chara_, sx, sy, cellW_, cellH_, charaAlpha_, level);
}

void TEndingUnit::UpdateScene() {
  const bool left = KeyDown(plat::vk::kLeft), up = KeyDown(plat::vk::kUp), right = KeyDown(plat::vk::kRight),
             down = KeyDown(plat::vk::kDown), z = KeyDown(kVkZ), x = KeyDown(kVkX);
  // The first arrow key ends autopilot for the rest of the scene and drops the position's fraction
  // bits to a whole pixel.
  if (autopilot_ && (left || up || right || down)) {
    autopilot_ = false;
    charX_ = charX_ / kFix * kFix;
    charY_ = charY_ / kFix * kFix;
  }
  if (!autopilot_) {
    // Once per frame, whatever the ticks.
    if (left)
      charX_ -= 4 * kFix;
    else if (right)
      charX_ += 4 * kFix;
    if (up) {
      charY_ -= 4 * kFix;
      pose_ = 2;
    } else if (down) {
      charY_ += 4 * kFix;
      pose_ = 0;
    } else {
      pose_ = 1;
    }
    // The inner max keeps the clamp range valid when a cell is wider or taller than the screen.
    charX_ = std::clamp(charX_, 0, std::max(kScreenWidth - cellW_, 0) * kFix);
    charY_ = std::clamp(charY_, 0, std::max(kScreenHeight - cellH_, 0) * kFix);
    for (int i = 0; i < kShots; ++i) {
      if (shotX_[i] == kFree) continue;
      shotX_[i] += 12 * kFix;
      if (shotX_[i] >= kScreenWidth * kFix) shotX_[i] = kFree;
    }
    for (int i = 0; i < kBombs; ++i) {
      if (bombX_[i] == kFree) continue;
      bombX_[i] += 4 * kFix;
      bombY_[i] += bombVY_[i];
      // A bomb drops faster by one pixel each frame until its vertical speed reaches 20 pixels.
      if (bombVY_[i] < 20 * kFix) bombVY_[i] += kFix;
      if (bombX_[i] >= kScreenWidth * kFix || bombY_[i] >= kScreenHeight * kFix) bombX_[i] = kFree;
    }
    // Fires only on the frame Z goes down, into the first free slot; with all 8 slots busy nothing
    // fires.
    if (z && !zBefore_) {
      for (int i = 0; i < kShots; ++i) {
        if (shotX_[i] != kFree) continue;
        shotX_[i] = charX_ + 56 * kFix;
        shotY_[i] = charY_ + 7 * kFix;
        break;
      }
    }
    if (x && !xBefore_) {
      for (int i = 0; i < kBombs; ++i) {
        if (bombX_[i] != kFree) continue;
        bombX_[i] = charX_ + 40 * kFix;
        bombY_[i] = charY_ + 30 * kFix;
        bombVY_[i] = kFix;
        break;
      }
    }
  }
  // Updated under autopilot too, so a Z or X already held when control begins does not fire.
  zBefore_ = z;
  xBefore_ = x;

  for (int tick = 0; tick < elapsed_; ++tick) {
    if (autopilot_) {
      // Under autopilot the vertical speed grows by 10 in poses 0 and 3 and shrinks by 10 in poses
      // 1 and 2; the counter resets on reaching 31, so each pose lasts 31 ticks.
      speedY_ += pose_ == 0 || pose_ == 3 ? 10 : -10;
      charY_ += speedY_;
      if (++poseCounter_ > 30) {
        poseCounter_ = 0;
        pose_ = (pose_ + 1) % 4;
      }
    }
    // Eight particles per tick overwrite the oldest slots of the 480-slot ring, which holds
    // exactly 60 ticks of them, their life.
    for (int n = 0; n < 8; ++n) {
      const int i = partIndex_;
      partX_[i] = charX_ + (32 + GameRandom.Random(8)) * kFix;
      partY_[i] = charY_ + (16 + GameRandom.Random(8)) * kFix;
      int rx = 0, ry = 0;
      // Draws offsets in -30..29 until one falls inside radius 30; after 10 misses the last draw
      // is kept.
      for (int tries = 0; tries < 10; ++tries) {
        rx = GameRandom.Random(60) - 30;
        ry = GameRandom.Random(60) - 30;
        if (rx * rx + ry * ry < 900) break;
      }
      // Example rx = ry = 0: speed (-23700 / 60, 9800 / 60) = (-395, 163), about 1.5 pixels left
      // and 0.6 down per tick.
      partVX_[i] = (kFix * rx - 23700) / 60;
      partVY_[i] = (kFix * ry + 9800) / 60;
      partLife_[i] = 60;
      partIndex_ = (partIndex_ + 1) % kParticles;
    }
    for (int i = 0; i < kParticles; ++i) {
      if (partLife_[i] < 0) continue;
      --partLife_[i];
      partX_[i] += partVX_[i];
      partY_[i] += partVY_[i];
    }
  }

  wingCounter_ += elapsed_;
  // The counter is zeroed rather than reduced, so overshoot is dropped and the frame changes at
  // most once per frame.
  if (wingCounter_ > 8) {
    wingCounter_ = 0;
    wingFrame_ = (wingFrame_ + 1) % 4;
  }
  // One pixel of scroll per tick, wrapping at the screen width.
  bgScroll_ = (bgScroll_ + elapsed_) % kScreenWidth;
  bgCounter_ += elapsed_;
  if (bgCounter_ > 10) {
    bgCounter_ = 0;
    bgFrame_ = (bgFrame_ + 1) % kNightFrames;
  }
}

void TEndingUnit::EndingPanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) { skip_ = true; }

void TEndingUnit::EndingPanelKeyDown(TObject*, uint16_t& Key, TShiftState) {
  // The keys skip only once the tick count seen at the last frame is past 60, unlike a click,
  // which skips at any time.
  if ((Key == plat::vk::kSpace || Key == plat::vk::kReturn) && lastTick_ > 60) skip_ = true;
}
