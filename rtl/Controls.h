// The input vocabulary of the class library's controls (the shift-state
// set, the mouse buttons and the closure types of the mouse and key
// events), used by the widget tree and the game's input pump, and the
// windowed control that the display and the sound device take as their
// window.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "rtl/Classes.h"
#include "rtl/Object.h"
#include "rtl/Types.h"

enum TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };

// A set of TShiftStateItem: the modifier keys and the mouse buttons held
// during an event.
class TShiftState {
 public:
  constexpr TShiftState() = default;
  constexpr TShiftState(std::initializer_list<TShiftStateItem> items) {
    for (TShiftStateItem i : items) Include(i);
  }

  constexpr bool Contains(TShiftStateItem i) const { return (bits_ & Bit(i)) != 0; }
  constexpr TShiftState& Include(TShiftStateItem i) {
    bits_ = uint8_t(bits_ | Bit(i));
    return *this;
  }
  constexpr TShiftState& Exclude(TShiftStateItem i) {
    bits_ = uint8_t(bits_ & ~Bit(i));
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }

  friend constexpr bool operator==(const TShiftState&, const TShiftState&) = default;

 private:
  static constexpr uint8_t Bit(TShiftStateItem i) { return uint8_t(1u << unsigned(i)); }

  uint8_t bits_ = 0;
};

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled)>;
// Key is a virtual-key number.
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// The class library's windowed control, reduced to what the devices need:
// a component that carries the platform window it stands for (null while
// there is none).
namespace plat {
class Window;
}

class TWinControl : public TComponent {
 public:
  explicit TWinControl(TComponent* AOwner) : TComponent(AOwner) {}

  plat::Window* Handle() const { return FHandle; }
  void SetHandle(plat::Window* value) { FHandle = value; }

 private:
  plat::Window* FHandle = nullptr;
};
