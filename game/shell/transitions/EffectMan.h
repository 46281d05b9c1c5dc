// The screen transition manager: holds the old picture (A), the new
// picture (B), the transition type and time and the resources of the rich
// types, and draws each frame of the transition into a target through the
// frame kernels. The game window and the stage each embed one.
//
// It does not own A and B: the owner deletes them, and must do so before
// Reset and a new Start (a refused Start leaves the manager idle and
// holding nothing only when it was reset first). It owns its three
// resource holders; loading and freeing them is the owner's business.
// One thread at a time uses a manager and its pictures.
#pragma once

#include <cstdint>

#include "core/base/Zorect.h"
#include "game/shell/transitions/EffectKernels.h"
#include "game/shell/transitions/EffectRes.h"
#include "media/pixels/Zorgbbits.h"

class TEffectMan {
 public:
  static constexpr uint8_t kIdle = 255;
  static constexpr int32_t kScreenWidth = kEffectWidth;
  static constexpr int32_t kScreenHeight = kEffectHeight;

  TEffectMan() = default;
  TEffectMan(const TEffectMan&) = delete;
  TEffectMan& operator=(const TEffectMan&) = delete;

  // False, with nothing changed, unless both pictures exist, are created,
  // are exactly 640x480 at 3 or 4 bytes per pixel, of one depth and of
  // compatible formats (or the test switch refuses this start). Any type
  // is accepted: 0..14 run frame by frame, 15..254 copy B at the first
  // Draw, 255 stays idle.
  bool Start(uint8_t type, TZoRGBBits* a, TZoRGBBits* b);
  // Forgets the pictures (their owner deletes them) and goes idle.
  void Reset();
  // When not idle: the time moves on by ticks.
  void Advance(int ticks);
  bool IsDone() const { return type_ == kIdle; }
  // Draws the current frame into the 640x480 target; changed may be null
  // and gains the screen rectangle for every frame drawn. A target that is
  // missing, not created, not 640x480, or not of A's depth and a
  // compatible format ends the transition without drawing.
  void Draw(TZoRGBBits* target, TZoRectSet* changed);

  // The steppers of types 0 to 14: each draws the frame its type is at.
  void StepCrossFade(int speed, TZoRGBBits* target, TZoRectSet* changed);
  void StepSlide(int direction, TZoRGBBits* target, TZoRectSet* changed);
  void StepZoomBlur(TZoRGBBits* target, TZoRectSet* changed);
  void StepZoomGrow(TZoRGBBits* target, TZoRectSet* changed);
  void StepZoomTunnel(TZoRGBBits* target, TZoRectSet* changed);
  void StepZoomSettle(TZoRGBBits* target, TZoRectSet* changed);
  void StepRipple(TZoRGBBits* target, TZoRectSet* changed);
  void StepHalation(TZoRGBBits* target, TZoRectSet* changed);
  void StepMaskTwoPhase(TZoRGBBits* target, TZoRectSet* changed);
  void StepMaskWipe(TZoRGBBits* target, TZoRectSet* changed);

  TZoRGBBits* PictureA() const { return a_; }
  TZoRGBBits* PictureB() const { return b_; }
  uint8_t Type() const { return type_; }
  int Time() const { return time_; }
  int Step() const { return step_; }

  TZOWaterTable& Water() { return water_; }
  TZOFadeAlphaMask& Mask() { return mask_; }
  TZOHalationImage& Halo() { return halo_; }

  // Tests: the kernels to call, and a switch that refuses the next Start.
  void SetKernels(const TEffectKernels& kernels) { kernels_ = kernels; }
  void RefuseNextStart() { refuseNext_ = true; }

 private:
  // The step-driven types: n steps; first is the kernel of the first
  // frame, next the kernel of the others.
  using TStepKernel = bool (*)(TEffectMan& man, TZoRGBBits* target, TZoRectSet* changed, int32_t step);
  void StepFrames(int n, TStepKernel first, TStepKernel next, TZoRGBBits* target, TZoRectSet* changed);
  // The time-driven types: level = speed * time while time < limit, then
  // the final level.
  using TLevelKernel = bool (*)(TEffectMan& man, TZoRGBBits* target, TZoRectSet* changed, int32_t level);
  void LevelFrames(int limit, int speed, int last, TLevelKernel kernel, TZoRGBBits* target, TZoRectSet* changed);
  bool FirstFrame() const { return lastDrawn_ == -1; }
  bool TimeChanged() const { return time_ != lastDrawn_; }

  TZoRGBBits* a_ = nullptr;
  TZoRGBBits* b_ = nullptr;
  uint8_t type_ = kIdle;
  int time_ = 0;
  int lastDrawn_ = -1;
  int step_ = 0;
  TZOWaterTable water_;
  TZOFadeAlphaMask mask_;
  TZOHalationImage halo_;
  TEffectKernels kernels_;
  bool refuseNext_ = false;
};
