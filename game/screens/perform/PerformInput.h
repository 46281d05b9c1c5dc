// The keyboard and the joystick of a performance: held from the screen's
// set-up to its release and read four ways a frame (the keyboard's state,
// its key events up to a time stamp, the joystick's buttons, a flush). The
// game window's devices, unless a test gives its own. The screen gives
// them back in its release.
#pragma once

#include <cstdint>

#include "game/screens/perform/PerformRules.h"
#include "plat/RawKeyboard.h"

namespace plat {
class Joystick;
}

class TPerformInput {
 public:
  TPerformInput() = default;
  ~TPerformInput() = default;
  TPerformInput(const TPerformInput&) = delete;
  TPerformInput& operator=(const TPerformInput&) = delete;

  // Devices of the caller's in place of the game window's (before Acquire).
  void Use(plat::RawKeyboard* keyboard, plat::Joystick* joystick);
  // Takes the keyboard, with the window's input method off while it is
  // held, and the joystick when there is one (none is no error). False
  // when there is no keyboard or it cannot be taken.
  bool Acquire();
  // Gives back whatever Acquire took; safe at any point.
  void Release();

  // The keyboard's state now (all up when it is not held or cannot be
  // read), and whether a scan code is down in it.
  void ReadState();
  bool Down(int scan) const { return state_[scan & 0xFF] != 0; }
  // Moves the key events stamped no later than untilNs into the event
  // buffer; their number.
  int ReadEvents(uint64_t untilNs);
  const TRawKeyEvent* Events() const { return events_; }
  // The joystick's play buttons now, one bit each (0 without a joystick).
  void ReadJoystick();
  uint8_t Buttons() const { return buttons_; }
  bool JoystickPresent() const;
  // Drops the keyboard's pending events.
  void Flush();

 private:
  plat::RawKeyboard* keyboard_ = nullptr;
  plat::Joystick* joystick_ = nullptr;
  bool given_ = false;
  bool keyboardHeld_ = false;
  bool joystickHeld_ = false;
  bool textInputOff_ = false;
  TRawKeyEvent events_[plat::kRawKeyRing] = {};
  uint8_t buttons_ = 0;
  uint8_t state_[256] = {};
};
