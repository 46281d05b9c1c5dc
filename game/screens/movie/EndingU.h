// TEndingUnit, the roll after each story ending: a night scene whose small
// flying character the player may take over with the arrow keys (Z fires
// a shot, X drops a bomb), the credits and the logo scrolling up over it,
// and the logo fading to black. It draws every frame itself through the
// window's draw hooks, which the game thread's ending runner installs and
// takes off, and runs as a table of three timed steps, counted in the
// window's frame ticks; the runner moves it from step to step. A click, or
// Space or Enter after two seconds, skips it.
#pragma once

#include <cstdint>

#include "core/base/Zorect.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"

class TEndingUnit : public TScreenModule, public IEndingUnit {
 public:
  static constexpr int kKinds = 4;
  static constexpr int kCredits = 18;
  static constexpr int kParticles = 480;
  static constexpr int kShots = 8;
  static constexpr int kBombs = 2;
  // A free shot or bomb slot.
  static constexpr int32_t kFree = INT32_MIN;
  // The credits and the logo: 19 pictures of 480 rows scrolled in 6000
  // ticks; the logo then stands 60 ticks, and fades in 32.
  static constexpr int kCreditTicks = 6000;
  static constexpr int kStripRows = (kCredits + 1) * 480;
  static constexpr int kCreditStepTicks = 6060;
  static constexpr int kFadeStepTicks = 32;

  explicit TEndingUnit(TComponent* AOwner);
  ~TEndingUnit() override;

  TZoRGBPanel* EndingPanel = nullptr;

  // Kind 0 to 3 (else false at once): the pictures and the first step.
  // False when the character, shot or night picture
  // cannot be loaded, or the first two lack their alpha; missing credits
  // or logo only show nothing.
  bool Setup(TFileMan* files, int kind) override;
  void Release() override;
  bool IsFinished() override { return step_ < 0; }
  bool IsStepDone() override { return skip_ || stepState_ == 2; }
  void NextStep() override;
  TZoRGBPanel* Panel() override { return EndingPanel; }

  // The window's full-draw hook: draws nothing.
  void FullDraw(TZoRGBBits* target) override;
  // The dirty-draw hook: the per-frame work of the running step.
  void DrawFrame(TZoRGBBits* target, TZoRectSet& dirty) override;

  void EndingPanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void EndingPanelKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);

  // What the tests look at.
  int Step() const { return step_; }
  int StepState() const { return stepState_; }
  int StepClock() const { return stepClock_; }
  int StepLength(int step) const { return step >= 0 && step < 3 ? stepLength_[step] : 0; }
  int LastTick() const { return lastTick_; }
  bool Skipped() const { return skip_; }
  bool Autopilot() const { return autopilot_; }
  int32_t CharX() const { return charX_; }
  int32_t CharY() const { return charY_; }
  int Pose() const { return pose_; }
  int PoseCounter() const { return poseCounter_; }
  int32_t SpeedY() const { return speedY_; }
  int CellWidth() const { return cellW_; }
  int CellHeight() const { return cellH_; }
  int32_t ShotX(int i) const { return shotX_[i]; }
  int32_t ShotY(int i) const { return shotY_[i]; }
  int32_t BombX(int i) const { return bombX_[i]; }
  int32_t BombY(int i) const { return bombY_[i]; }
  int32_t ParticleX(int i) const { return partX_[i]; }
  int32_t ParticleY(int i) const { return partY_[i]; }
  int32_t ParticleSpeedX(int i) const { return partVX_[i]; }
  int32_t ParticleSpeedY(int i) const { return partVY_[i]; }
  int ParticleLife(int i) const { return partLife_[i]; }
  int ParticleIndex() const { return partIndex_; }
  int BackScroll() const { return bgScroll_; }
  int BackFrame() const { return bgFrame_; }

 protected:
  // The window's tick counter; the benchmark drives its own.
  virtual int TickCount() const;

 private:
  using TScreenModule::Setup;

  // One row of the step table: the step's start and its frame method.
  struct TStepEntry {
    void (*start)(TEndingUnit& roll);
    void (*frame)(TEndingUnit& roll, TZoRGBBits* target, TZoRectSet& dirty);
  };
  static const TStepEntry kSteps[4];

  void StartRoll();
  void NoStart() {}
  void InitScene();
  void SceneStep(TZoRGBBits* target, TZoRectSet& dirty);
  void CreditStep(TZoRGBBits* target, TZoRectSet& dirty);
  void FadeStep(TZoRGBBits* target, TZoRectSet& dirty);
  void DrawScene(TZoRGBBits* target, TZoRectSet& dirty, int level);
  void DrawCredits(TZoRGBBits* target, int p);
  void DrawCharacter(TZoRGBBits* target, int level);
  void UpdateScene();
  void FreePictures();

  int step_ = -1;
  int stepState_ = 0;
  int lastTick_ = 0;
  int stepClock_ = 0;
  int elapsed_ = 0;
  int stepLength_[3] = {0, kCreditStepTicks, kFadeStepTicks};
  TZoRGBBits* white_ = nullptr;
  TZoRGBBits* black_ = nullptr;
  TZoAlpha* masks_[kCredits] = {};
  TZoRGBBits* logo_ = nullptr;
  TZoRGBBits* chara_ = nullptr;
  TZoAlpha* charaAlpha_ = nullptr;
  TZoRGBBits* shot_ = nullptr;
  TZoAlpha* shotAlpha_ = nullptr;
  TZoRGBBits* night_ = nullptr;
  int cellW_ = 0;
  int cellH_ = 0;
  bool skip_ = false;
  int kind_ = 0;
  int rollLength_ = 0;
  bool autopilot_ = true;
  int32_t charX_ = 0;
  int32_t charY_ = 0;
  int32_t speedY_ = 0;
  int pose_ = 0;
  int poseCounter_ = 0;
  int wingFrame_ = 0;
  int wingCounter_ = 0;
  int32_t partX_[kParticles] = {};
  int32_t partY_[kParticles] = {};
  int32_t partVX_[kParticles] = {};
  int32_t partVY_[kParticles] = {};
  int partIndex_ = 0;
  int partLife_[kParticles] = {};
  int32_t shotX_[kShots] = {};
  int32_t shotY_[kShots] = {};
  int32_t bombX_[kBombs] = {};
  int32_t bombY_[kBombs] = {};
  int32_t bombVY_[kBombs] = {};
  bool zBefore_ = false;
  bool xBefore_ = false;
  int bgScroll_ = 0;
  int bgFrame_ = 0;
  int bgCounter_ = 0;
};
