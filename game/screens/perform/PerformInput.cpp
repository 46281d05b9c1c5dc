/*
 * Holds the performance's keyboard and joystick. Acquire takes the game window's devices unless
 * Use gave others, requires the keyboard, treats the joystick as optional and turns the window's
 * text input off. Release undoes only what the held flags record. Every read touches a device only
 * while it is held; otherwise the state is all up, there are no events and no buttons. ReadEvents
 * copies the platform's events into the TRawKeyEvent buffer from its start on each call, so a
 * call's events last only until the next one.
 */
#include "game/screens/perform/PerformInput.h"

#include <algorithm>

#include "game/shell/GameGlobals.h"
#include "game/shell/window/GameForm.h"
#include "plat/Joystick.h"

// Setting given_ keeps Acquire from replacing these devices with the game window's, even when both
// are null.
void TPerformInput::Use(plat::RawKeyboard* keyboard, plat::Joystick* joystick) {
  keyboard_ = keyboard;
  joystick_ = joystick;
  given_ = true;
}

bool TPerformInput::Acquire() {
  if (!given_ && GameForm != nullptr) {
    keyboard_ = GameForm->Keyboard();
    joystick_ = GameForm->Joystick();
  }
  if (keyboard_ == nullptr) return false;
  plat::Ui* ui = GameForm != nullptr ? GameForm->Ui() : nullptr;
  // The keyboard is acquired with the window's active flag, or with true when there is no window
  // UI; a refusal fails Acquire before anything is recorded as held.
  if (!keyboard_->Acquire(ui == nullptr || ui->IsActive())) return false;
  keyboardHeld_ = true;
  // An input method must not take the letters while the keyboard is held.
  if (ui != nullptr) {
    // Text input is turned back on only if Acquire turned it off, which this flag records.
    ui->SetTextInput(false);
    textInputOff_ = true;
  }
  // A joystick that cannot be opened leaves joystickHeld_ false but does not fail Acquire.
  if (joystick_ != nullptr) joystickHeld_ = joystick_->Open();
  // Buttons from an earlier hold are dropped, so nothing reads as pressed until the first
  // ReadJoystick.
  buttons_ = 0;
  return true;
}

void TPerformInput::Release() {
  // Each flag is cleared whether or not its device was given back, so a second Release does
  // nothing.
  if (joystickHeld_ && joystick_ != nullptr) joystick_->Close();
  joystickHeld_ = false;
  if (keyboardHeld_ && keyboard_ != nullptr) keyboard_->Unacquire();
  keyboardHeld_ = false;
  if (textInputOff_ && GameForm != nullptr && GameForm->Ui() != nullptr) GameForm->Ui()->SetTextInput(true);
  textInputOff_ = false;
}

void TPerformInput::ReadState() {
  // A failed read counts the same as no keyboard: every key reads as up rather than keeping stale
  // state.
  if (!keyboardHeld_ || keyboard_ == nullptr || !keyboard_->ReadState(state_))
    std::fill(std::begin(state_), std::end(state_), uint8_t(0));
}

int TPerformInput::ReadEvents(uint64_t untilNs) {
  if (!keyboardHeld_ || keyboard_ == nullptr) return 0;
  plat::RawKeyEvent raw[plat::kRawKeyRing];
  // The platform returns at most kRawKeyRing events, which is exactly the size of events_, so the
  // copy below stays in bounds.
  const int n = keyboard_->ReadEvents(raw, plat::kRawKeyRing, untilNs);
  for (int i = 0; i < n; ++i) {
    TRawKeyEvent& e = events_[i];
    e.Code = raw[i].code;
    e.Down = raw[i].down;
    e.StampNs = int64_t(raw[i].stampNs);
    e.Sequence = raw[i].sequence;
  }
  return n;
}

void TPerformInput::ReadJoystick() { buttons_ = joystickHeld_ && joystick_ != nullptr ? joystick_->Buttons() : 0; }

bool TPerformInput::JoystickPresent() const { return joystickHeld_ && joystick_ != nullptr && joystick_->Present(); }

void TPerformInput::Flush() {
  if (keyboardHeld_ && keyboard_ != nullptr) keyboard_->Flush();
}
