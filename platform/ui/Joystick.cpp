/*
 * Joystick follows UI events: the first added device becomes attached_, Open takes it as device_
 * with a cleared mask, and button events from that device set or clear mask_ bits.
 */
#include "plat/Joystick.h"

namespace plat {

void Joystick::Listen(Ui& ui) {
  ui.AddListener([this](const UiEvent& e) { Feed(e); });
}

bool Joystick::Open() {
  mask_.store(0);
  device_.store(attached_.load());
  return Present();
}

void Joystick::Close() {
  device_.store(-1);
  mask_.store(0);
}

void Joystick::Feed(const UiEvent& e) {
  switch (e.kind) {
    case UiEventKind::JoyAdded: {
      int32_t none = -1;
      // Only replaces -1, so a second device is ignored.
      attached_.compare_exchange_strong(none, e.device);
      return;
    }
    case UiEventKind::JoyRemoved:
      if (attached_.load() == e.device) attached_.store(-1);
      if (device_.load() == e.device) Close();
      return;
    case UiEventKind::JoyButtonDown:
    case UiEventKind::JoyButtonUp: {
      const int32_t held = device_.load();
      if (held < 0 || e.device != held || e.button < 0 || e.button >= kJoystickButtons) return;
      const uint32_t bit = 1u << e.button;
      if (e.kind == UiEventKind::JoyButtonDown) mask_.fetch_or(bit);
      else mask_.fetch_and(~bit);
      return;
    }
    default:
      return;
  }
}

}  // namespace plat
