// The virtual key codes the screens' tests press.
#pragma once

#include <cstdint>

namespace zotest::keys {

constexpr uint16_t kReturn = 0x0D, kEscape = 0x1B, kSpace = 0x20;
constexpr uint16_t kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;

}  // namespace zotest::keys
