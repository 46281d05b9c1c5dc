// The input record that the window thread queues for the frame step.
#pragma once

#include <cstdint>

// Record kinds.
enum : uint8_t {
  mqMouseMove = 0,
  mqMouseDown = 1,
  mqMouseUp = 2,
  mqMouseWheel = 3,
  mqMouseEnter = 4,
  mqMouseLeave = 5,
  mqKeyDown = 6,
  mqKeyUp = 7,
  mqChar = 8,
};

// Every field starts at zero, so a field a kind does not use is defined
// too.
struct TMesQueue {
  uint8_t Kind = 0;
  int32_t X = 0;
  int32_t Y = 0;
  uint8_t Shift = 0;  // the bits of a TShiftState
  uint8_t Button = 0;  // left 0, right 1, middle 2
  int32_t WheelDelta = 0;
  uint16_t Key = 0;  // virtual key; for kind 8 the character byte widened as a signed 8-bit value
};
