// Input: the Ui's events become small records on the UI thread; the frame
// step delivers them to the root panel, which routes them to the active
// screen. Records are taken only in states 2 and 4; entering a state
// empties the queue.
//
// Mouse moves are merged: a move that follows a move in the queue replaces
// its position, so a fast mouse over a slow screen keeps the queue short
// and a delivery that takes what comes meanwhile still ends.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/VirtualKeys.h"

namespace {

constexpr int32_t kWheelNotch = 120;
constexpr double kMaxWheelNotches = 100;
constexpr TShiftStateItem kShiftItems[] = {ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble};

uint8_t ShiftBits(TShiftState shift) {
  uint8_t bits = 0;
  for (TShiftStateItem i : kShiftItems)
    if (shift.Contains(i)) bits = uint8_t(bits | (1u << unsigned(i)));
  return bits;
}

TShiftState ShiftOf(uint8_t bits) {
  TShiftState shift;
  for (TShiftStateItem i : kShiftItems)
    if (bits & (1u << unsigned(i))) shift.Include(i);
  return shift;
}

// The held-button bits kept by the translation: left, right, middle.
uint8_t ButtonBit(TMouseButton b) { return uint8_t(1u << unsigned(b)); }

bool ButtonOf(int uiButton, TMouseButton& out) {
  switch (uiButton) {
    case plat::kButtonLeft: out = mbLeft; return true;
    case plat::kButtonRight: out = mbRight; return true;
    case plat::kButtonMiddle: out = mbMiddle; return true;
    default: return false;
  }
}

// The character a key-down gives by itself, which no text event carries:
// Enter, Esc, BackSpace, Tab, and Ctrl with a letter; 0 for none.
char ControlCharOf(uint8_t vk, uint32_t modifiers) {
  switch (vk) {
    case plat::vk::kReturn: return '\r';
    case plat::vk::kEscape: return 0x1B;
    case plat::vk::kBack: return '\b';
    case plat::vk::kTab: return '\t';
    default: break;
  }
  const bool ctrlOnly = (modifiers & plat::kModCtrl) && !(modifiers & plat::kModAlt);
  if (ctrlOnly && vk >= 'A' && vk <= 'Z') return char(vk - 'A' + 1);
  return 0;
}

}  // namespace

void TGameForm::PushMessage(const TMesQueue& message) {
  if (!FormStateRow(formState_.load()).takesInput || QueueLock == nullptr) return;
  TCriticalSectionGuard g(*QueueLock);
  if (message.Kind == mqMouseMove && !mesQueue_.empty() && mesQueue_.back().Kind == mqMouseMove) {
    TMesQueue& last = mesQueue_.back();
    last.X = message.X;
    last.Y = message.Y;
    last.Shift = message.Shift;
    return;
  }
  mesQueue_.push_back(message);
}

void TGameForm::ClearMessages() {
  if (QueueLock == nullptr) return;
  TCriticalSectionGuard g(*QueueLock);
  mesQueue_.clear();
}

size_t TGameForm::QueuedMessages() const {
  if (QueueLock == nullptr) return 0;
  TCriticalSectionGuard g(*QueueLock);
  return mesQueue_.size();
}

void TGameForm::DispatchMessages() { DispatchIn(formState_.load()); }

void TGameForm::DispatchIn(TFormState state) {
  if (!FormStateRow(state).takesInput || QueueLock == nullptr || RootPanel == nullptr) return;
  for (;;) {
    TMesQueue m;
    {
      TCriticalSectionGuard g(*QueueLock);
      if (mesQueue_.empty()) return;
      m = mesQueue_.front();
      mesQueue_.pop_front();
    }
    // The panels get copies: nothing they change reaches the window.
    const TShiftState shift = ShiftOf(m.Shift);
    const TMouseButton button = TMouseButton(m.Button);
    switch (m.Kind) {
      case mqMouseMove: RootPanel->MouseMove(shift, m.X, m.Y); break;
      case mqMouseDown: RootPanel->MouseDown(button, shift, m.X, m.Y); break;
      case mqMouseUp: RootPanel->MouseUp(button, shift, m.X, m.Y); break;
      case mqMouseWheel: {
        bool handled = false;
        RootPanel->MouseWheel(shift, m.WheelDelta, TPoint{m.X, m.Y}, handled);
        break;
      }
      case mqMouseEnter: RootPanel->MouseEnter(m.X, m.Y); break;
      case mqMouseLeave: RootPanel->MouseLeave(); break;
      case mqKeyDown: {
        uint16_t key = m.Key;
        RootPanel->KeyDown(key, shift);
        break;
      }
      case mqKeyUp: {
        uint16_t key = m.Key;
        RootPanel->KeyUp(key, shift);
        break;
      }
      case mqChar: {
        char c = char(uint8_t(m.Key));
        RootPanel->KeyPress(c);
        break;
      }
      default: break;
    }
  }
}

// The window's handlers: each makes its record.

void TGameForm::FormMouseMove(TShiftState shift, int x, int y) {
  TMesQueue m;
  m.Kind = mqMouseMove;
  m.Shift = ShiftBits(shift);
  m.X = x;
  m.Y = y;
  PushMessage(m);
}

void TGameForm::FormMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TMesQueue m;
  m.Kind = mqMouseDown;
  m.Button = uint8_t(button);
  m.Shift = ShiftBits(shift);
  m.X = x;
  m.Y = y;
  PushMessage(m);
}

void TGameForm::FormMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TMesQueue m;
  m.Kind = mqMouseUp;
  m.Button = uint8_t(button);
  m.Shift = ShiftBits(shift);
  m.X = x;
  m.Y = y;
  PushMessage(m);
}

void TGameForm::FormMouseWheel(TShiftState shift, int delta, const TPoint& mousePos, bool& handled) {
  TMesQueue m;
  m.Kind = mqMouseWheel;
  m.Shift = ShiftBits(shift);
  m.WheelDelta = delta;
  m.X = mousePos.x;
  m.Y = mousePos.y;
  PushMessage(m);
  handled = true;
}

void TGameForm::FormKeyDown(uint16_t& key, TShiftState shift) {
  TMesQueue m;
  m.Kind = mqKeyDown;
  m.Key = key;
  m.Shift = ShiftBits(shift);
  PushMessage(m);
}

void TGameForm::FormKeyUp(uint16_t& key, TShiftState shift) {
  TMesQueue m;
  m.Kind = mqKeyUp;
  m.Key = key;
  m.Shift = ShiftBits(shift);
  PushMessage(m);
}

void TGameForm::FormKeyPress(char& key) {
  TMesQueue m;
  m.Kind = mqChar;
  m.Key = uint16_t(int16_t(int8_t(key)));
  PushMessage(m);
}

void TGameForm::FormMouseEnter() {
  TMesQueue m;
  m.Kind = mqMouseEnter;
  if (ui_ != nullptr) {
    const plat::MousePoint at = ui_->MousePosition();
    m.X = at.x;
    m.Y = at.y;
  }
  PushMessage(m);
}

void TGameForm::FormMouseLeave() {
  TMesQueue m;
  m.Kind = mqMouseLeave;
  PushMessage(m);
}

// The Ui's events.

void TGameForm::HandleUiEvent(const plat::UiEvent& e) {
  using plat::UiEventKind;
  // The window's own devices hear every event, hot keys included, as the
  // platform's hear them through their own listeners.
  if (ownKeyboard_) ownKeyboard_->Feed(e);
  if (ownJoystick_) ownJoystick_->Feed(e);
  // The hot keys come out of the stream first and make no record; the
  // key-up of a key taken as one is swallowed too.
  if (e.kind == UiEventKind::KeyDown) {
    const bool alt = (e.modifiers & plat::kModAlt) != 0;
    if (e.keyCode == plat::key::kPrintScreen) {
      swallowUp_[plat::vk::kSnapshot] = true;
      if (!e.repeat) TakeScreenshot(alt);
      return;
    }
    if (alt && (e.keyCode == plat::key::kReturn || e.keyCode == plat::key::kKpEnter)) {
      swallowUp_[plat::vk::kReturn] = true;
      if (!e.repeat && !switchPending_.load() && SwitchAllowed()) RequestSwitch(!WindowMode.load());
      return;
    }
  }
  if (e.kind == UiEventKind::KeyUp) {
    const uint8_t vk = plat::VirtualKeyOf(e);
    if (vk != 0 && swallowUp_[vk]) {
      swallowUp_[vk] = false;
      return;
    }
  }
  if (e.kind == UiEventKind::DisplayChanged) {
    if (ui_ != nullptr) DisplayChanged(ui_->Desktop().bytesPerPixel * 8);
    return;
  }
  TranslateUiEvent(e);
}

void TGameForm::TranslateUiEvent(const plat::UiEvent& e) {
  using plat::UiEventKind;
  TShiftState shift;
  if (e.modifiers & plat::kModShift) shift.Include(ssShift);
  if (e.modifiers & plat::kModAlt) shift.Include(ssAlt);
  if (e.modifiers & plat::kModCtrl) shift.Include(ssCtrl);
  auto withButtons = [&] {
    TShiftState s = shift;
    if (heldButtons_ & ButtonBit(mbLeft)) s.Include(ssLeft);
    if (heldButtons_ & ButtonBit(mbRight)) s.Include(ssRight);
    if (heldButtons_ & ButtonBit(mbMiddle)) s.Include(ssMiddle);
    return s;
  };
  switch (e.kind) {
    case UiEventKind::KeyDown: {
      uint16_t vk = plat::VirtualKeyOf(e);
      if (vk == 0) return;
      FormKeyDown(vk, shift);
      char c = ControlCharOf(uint8_t(vk), e.modifiers);
      if (c != 0) FormKeyPress(c);
      return;
    }
    case UiEventKind::KeyUp: {
      uint16_t vk = plat::VirtualKeyOf(e);
      if (vk != 0) FormKeyUp(vk, shift);
      return;
    }
    case UiEventKind::Text:
      // Every text field of the game takes ASCII only.
      for (char ch : e.text) {
        const uint8_t b = uint8_t(ch);
        if (b < 0x20 || b > 0x7E) continue;
        char c = ch;
        FormKeyPress(c);
      }
      return;
    case UiEventKind::Motion: FormMouseMove(withButtons(), e.x, e.y); return;
    case UiEventKind::ButtonDown: {
      TMouseButton b;
      if (!ButtonOf(e.button, b)) return;
      heldButtons_ = uint8_t(heldButtons_ | ButtonBit(b));
      if (ui_ != nullptr) ui_->SetCapture(true);
      TShiftState s = withButtons();
      if (e.clicks == 2) s.Include(ssDouble);
      FormMouseDown(b, s, e.x, e.y);
      return;
    }
    case UiEventKind::ButtonUp: {
      TMouseButton b;
      if (!ButtonOf(e.button, b)) return;
      heldButtons_ = uint8_t(heldButtons_ & ~ButtonBit(b));
      if (heldButtons_ == 0 && ui_ != nullptr) ui_->SetCapture(false);
      FormMouseUp(b, withButtons(), e.x, e.y);
      return;
    }
    case UiEventKind::Wheel: {
      // A high-resolution wheel reports parts of a notch: whole notches
      // make records, the rest waits for the next report.
      // Bounded, so that no report overflows the remainder or makes an
      // endless run of records.
      if (!std::isfinite(e.wheelY)) return;
      const double notches = std::clamp(double(e.wheelY), -kMaxWheelNotches, kMaxWheelNotches);
      wheelRest_ += int32_t(std::lround(notches * kWheelNotch));
      plat::MousePoint at{e.x, e.y};
      if (ui_ != nullptr) at = ui_->MousePosition();
      bool handled = false;
      while (wheelRest_ >= kWheelNotch || wheelRest_ <= -kWheelNotch) {
        const int32_t step = wheelRest_ > 0 ? kWheelNotch : -kWheelNotch;
        wheelRest_ -= step;
        FormMouseWheel(withButtons(), step, TPoint{at.x, at.y}, handled);
      }
      return;
    }
    case UiEventKind::Enter: FormMouseEnter(); return;
    case UiEventKind::Leave: FormMouseLeave(); return;
    case UiEventKind::FocusLost:
      // Releases made elsewhere never come here.
      heldButtons_ = 0;
      wheelRest_ = 0;
      if (ui_ != nullptr) ui_->SetCapture(false);
      return;
    default: return;
  }
}
