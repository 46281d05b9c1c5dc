// One mutex guards the state and the ring, held for one push or one read,
// so the window thread never waits on anything else. The table maps key
// positions, not characters, so every layout plays the same keys, and a
// key's repeats never enter the ring.
#include "plat/RawKeyboard.h"

#include <algorithm>
#include <cstring>

namespace plat {

namespace {

struct UsageCode {
  int32_t usage;
  uint8_t code;
};

// HID usages of the main block and a few others, and their set-1 codes.
constexpr UsageCode kTable[] = {
    {4, 0x1E},  {5, 0x30},  {6, 0x2E},  {7, 0x20},  {8, 0x12},  {9, 0x21},  {10, 0x22},
    {11, 0x23}, {12, 0x17}, {13, 0x24}, {14, 0x25}, {15, 0x26}, {16, 0x32}, {17, 0x31},
    {18, 0x18}, {19, 0x19}, {20, 0x10}, {21, 0x13}, {22, 0x1F}, {23, 0x14}, {24, 0x16},
    {25, 0x2F}, {26, 0x11}, {27, 0x2D}, {28, 0x15}, {29, 0x2C},
    // 1..9, 0
    {30, 0x02}, {31, 0x03}, {32, 0x04}, {33, 0x05}, {34, 0x06}, {35, 0x07}, {36, 0x08},
    {37, 0x09}, {38, 0x0A}, {39, 0x0B},
    // Enter, Escape, Backspace, Tab, Space, - = [ ] \ (non-US #) ; ' ` , . /
    {40, 0x1C}, {41, 0x01}, {42, 0x0E}, {43, 0x0F}, {44, 0x39}, {45, 0x0C}, {46, 0x0D},
    {47, 0x1A}, {48, 0x1B}, {49, 0x2B}, {50, 0x2B}, {51, 0x27}, {52, 0x28}, {53, 0x29},
    {54, 0x33}, {55, 0x34}, {56, 0x35}, {57, 0x3A},
    // F1..F12
    {58, 0x3B}, {59, 0x3C}, {60, 0x3D}, {61, 0x3E}, {62, 0x3F}, {63, 0x40}, {64, 0x41},
    {65, 0x42}, {66, 0x43}, {67, 0x44}, {68, 0x57}, {69, 0x58},
    // Arrows: right, left, down, up
    {79, 0xCD}, {80, 0xCB}, {81, 0xD0}, {82, 0xC8},
    // JIS: the key left of right Shift, the yen key
    {135, 0x73}, {137, 0x7D},
    // Left and right Ctrl, Shift, Alt
    {224, 0x1D}, {225, 0x2A}, {226, 0x38}, {228, 0x9D}, {229, 0x36}, {230, 0xB8},
};

}  // namespace

uint8_t ScanCodeOfUsage(int32_t usage) {
  for (const UsageCode& u : kTable)
    if (u.usage == usage) return u.code;
  return 0;
}

void RawKeyboard::Listen(Ui& ui) {
  ui.AddListener([this](const UiEvent& e) { Feed(e); });
}

bool RawKeyboard::Acquire(bool focused) {
  std::lock_guard<std::mutex> lock(mutex_);
  acquired_ = true;
  focused_ = focused;
  stateLost_ = false;
  eventsLost_ = false;
  ClearLocked();
  return true;
}

void RawKeyboard::Unacquire() {
  std::lock_guard<std::mutex> lock(mutex_);
  acquired_ = false;
  ClearLocked();
}

bool RawKeyboard::Acquired() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acquired_;
}

void RawKeyboard::ClearLocked() {
  std::memset(state_, 0, sizeof state_);
  head_ = 0;
  count_ = 0;
  overflow_ = false;
}

bool RawKeyboard::ReadState(uint8_t state[256]) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!acquired_ || !focused_ || stateLost_) {
    stateLost_ = false;
    std::memset(state, 0, 256);
    return false;
  }
  std::memcpy(state, state_, 256);
  return true;
}

int RawKeyboard::ReadEvents(RawKeyEvent* out, int max, uint64_t untilNs, bool* overflow) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (overflow != nullptr) *overflow = overflow_;
  overflow_ = false;
  if (!acquired_ || !focused_ || eventsLost_) {
    eventsLost_ = false;
    return 0;
  }
  int n = 0;
  while (n < max && count_ > 0 && ring_[head_].stampNs <= untilNs) {
    out[n++] = ring_[head_];
    head_ = (head_ + 1) % kRawKeyRing;
    --count_;
  }
  return n;
}

void RawKeyboard::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  head_ = 0;
  count_ = 0;
  overflow_ = false;
}

void RawKeyboard::Feed(const UiEvent& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (e.kind) {
    case UiEventKind::FocusLost:
      // A key held now never sends its key-up here.
      focused_ = false;
      ClearLocked();
      return;
    case UiEventKind::FocusGained:
      if (!focused_) {
        focused_ = true;
        stateLost_ = true;
        eventsLost_ = true;
      }
      return;
    case UiEventKind::KeyDown:
    case UiEventKind::KeyUp:
      break;
    default:
      return;
  }
  if (!acquired_ || !focused_ || e.repeat) return;
  const uint8_t code = ScanCodeOfUsage(e.usage);
  if (code == 0) return;
  const bool down = e.kind == UiEventKind::KeyDown;
  state_[code] = down ? 1 : 0;
  if (eventsLost_) return;
  if (count_ == kRawKeyRing) {
    overflow_ = true;  // the oldest stay
    return;
  }
  ring_[(head_ + count_) % kRawKeyRing] = {code, down, e.stampNs, sequence_++};
  ++count_;
}

}  // namespace plat
