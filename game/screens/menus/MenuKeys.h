// The key codes the menu screens read from their key-down events.
#pragma once

#include <cstdint>

namespace menukeys {

constexpr uint16_t kVkBack = 0x08;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkEscape = 0x1B;
constexpr uint16_t kVkSpace = 0x20;
constexpr uint16_t kVkLeft = 0x25;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkRight = 0x27;
constexpr uint16_t kVkDown = 0x28;

}  // namespace menukeys
