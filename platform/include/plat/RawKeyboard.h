// The keyboard as a game reads it while it holds it: a 256-byte state by
// key position (set-1 scan codes) and a ring of the last key changes, each
// stamped on the clock of UiEvents. It hears the window's events through a
// Ui listener, so every Ui backend feeds it alike. The keyboard counts as
// held only while the window has the focus: losing it clears the state and
// the ring, and the first read after regaining it answers nothing.
#pragma once

#include <cstdint>
#include <mutex>

#include "plat/Ui.h"

namespace plat {

// Capacity of the event ring.
constexpr int kRawKeyRing = 32;

struct RawKeyEvent {
  uint8_t code = 0;  // set-1 scan code
  bool down = false;
  uint64_t stampNs = 0;
  uint32_t sequence = 0;
  bool operator==(const RawKeyEvent&) const = default;
};

// The set-1 scan code of a key position (a HID usage); 0 for keys the
// table does not hold.
uint8_t ScanCodeOfUsage(int32_t usage);

class RawKeyboard {
 public:
  RawKeyboard() = default;
  virtual ~RawKeyboard() = default;
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;

  // Listens on ui; UI thread, once, before or inside its loop.
  void Listen(Ui& ui);

  // Any thread: takes the keyboard (focused is whether the window has the
  // focus now) or gives it back. Acquire answers false when the device
  // refuses.
  virtual bool Acquire(bool focused);
  void Unacquire();
  bool Acquired() const;

  // The state by scan code (1: down). False with zeros while the keyboard
  // is not held or unfocused, and once after the focus came back.
  bool ReadState(uint8_t state[256]);
  // Moves up to max events stamped no later than untilNs out of the ring,
  // oldest first, and answers how many. Later events stay for the next
  // read. overflow, when given, tells whether events were lost since the
  // last read.
  int ReadEvents(RawKeyEvent* out, int max, uint64_t untilNs, bool* overflow = nullptr);
  // Empties the ring.
  void Flush();

  // Window thread: one event of the window.
  void Feed(const UiEvent& event);

 private:
  void ClearLocked();

  mutable std::mutex mutex_;
  bool acquired_ = false;
  bool focused_ = false;
  bool stateLost_ = false;   // the next state read answers nothing
  bool eventsLost_ = false;  // the ring takes nothing until the next read
  bool overflow_ = false;
  uint8_t state_[256] = {};
  RawKeyEvent ring_[kRawKeyRing];
  int head_ = 0;
  int count_ = 0;
  uint32_t sequence_ = 0;
};

// A keyboard for tests: it can refuse to be taken.
class FakeRawKeyboard final : public RawKeyboard {
 public:
  void SetRefuse(bool refuse) { refuse_ = refuse; }
  bool Acquire(bool focused) override { return refuse_ ? false : RawKeyboard::Acquire(focused); }

 private:
  bool refuse_ = false;
};

}  // namespace plat
