// The first joystick as a game reads it: whether one is held and which of
// its first eight buttons are down, kept from the window's events through a
// Ui listener. The game polls it once a frame; the window thread only
// stores, so the buttons are one atomic mask.
#pragma once

#include <atomic>
#include <cstdint>

#include "plat/Ui.h"

namespace plat {

// Buttons of a joystick the mask holds.
constexpr int kJoystickButtons = 8;

class Joystick {
 public:
  Joystick() = default;
  virtual ~Joystick() = default;
  Joystick(const Joystick&) = delete;
  Joystick& operator=(const Joystick&) = delete;

  // Listens on ui; UI thread, once, before or inside its loop.
  void Listen(Ui& ui);

  // Takes the first attached device; false when none is attached (not an
  // error for the game).
  virtual bool Open();
  virtual void Close();
  bool Present() const { return device_.load() >= 0; }
  // Bit b: button b is down. All up when none is held or it was removed.
  uint8_t Buttons() const { return uint8_t(mask_.load()); }

  // Window thread: one event of the window.
  void Feed(const UiEvent& event);

 protected:
  // The first attached device, -1 when none.
  int32_t Attached() const { return attached_.load(); }

 private:
  std::atomic<int32_t> attached_{-1};
  std::atomic<int32_t> device_{-1};
  std::atomic<uint32_t> mask_{0};
};

// The joystick for tests and screenless runs: devices come as injected
// events, as they would from a window.
using FakeJoystick = Joystick;

}  // namespace plat
