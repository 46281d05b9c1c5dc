// The screen transition manager of the game window. This one has the
// manager's interface and life cycle, but no transition kernels yet: every
// transition shows picture B at its first frame and is then done.
#pragma once

#include <cstdint>

#include "core/base/Zorect.h"
#include "media/pixels/Zorgbbits.h"

class TEffectMan {
 public:
  static constexpr uint8_t kIdle = 255;
  static constexpr int32_t kScreenWidth = 640;
  static constexpr int32_t kScreenHeight = 480;

  // False, with nothing changed, unless both pictures exist, are created
  // and are exactly 640x480 (or the test switch refuses this start).
  bool Start(uint8_t type, TZoRGBBits* a, TZoRGBBits* b);
  // Forgets the pictures (their owner deletes them) and goes idle.
  void Reset();
  void Advance(int ticks);
  bool IsDone() const { return type_ == kIdle; }
  // Draws the current frame into the 640x480 target; changed may be null.
  void Draw(TZoRGBBits* target, TZoRectSet* changed);

  TZoRGBBits* PictureA() const { return a_; }
  TZoRGBBits* PictureB() const { return b_; }
  uint8_t Type() const { return type_; }
  int Time() const { return time_; }

  // Tests: the next Start refuses.
  void RefuseNextStart() { refuseNext_ = true; }

 private:
  TZoRGBBits* a_ = nullptr;
  TZoRGBBits* b_ = nullptr;
  uint8_t type_ = kIdle;
  int time_ = 0;
  int lastDrawn_ = -1;
  bool refuseNext_ = false;
};
