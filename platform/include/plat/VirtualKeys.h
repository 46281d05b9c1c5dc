// The game's virtual key codes from the Ui's key events.
//
// UiEvent::keyCode holds the keyboard layout's key code: a printable key
// gives its character (letters in lower case), other keys give their
// position code with bit 30 set. The constants below name the codes the
// game reads.
#pragma once

#include <cstdint>

#include "plat/Ui.h"

namespace plat {

constexpr int32_t KeyFromPosition(int32_t usage) { return usage | (1 << 30); }

namespace key {
constexpr int32_t kReturn = '\r';
constexpr int32_t kEscape = 0x1B;
constexpr int32_t kBackspace = '\b';
constexpr int32_t kTab = '\t';
constexpr int32_t kSpace = ' ';
constexpr int32_t kDelete = 0x7F;
constexpr int32_t kF1 = KeyFromPosition(58);   // to F12 at 69
constexpr int32_t kF12 = KeyFromPosition(69);
constexpr int32_t kPrintScreen = KeyFromPosition(70);
constexpr int32_t kInsert = KeyFromPosition(73);
constexpr int32_t kHome = KeyFromPosition(74);
constexpr int32_t kPageUp = KeyFromPosition(75);
constexpr int32_t kEnd = KeyFromPosition(77);
constexpr int32_t kPageDown = KeyFromPosition(78);
constexpr int32_t kRight = KeyFromPosition(79);
constexpr int32_t kLeft = KeyFromPosition(80);
constexpr int32_t kDown = KeyFromPosition(81);
constexpr int32_t kUp = KeyFromPosition(82);
constexpr int32_t kKpDivide = KeyFromPosition(84);
constexpr int32_t kKpMultiply = KeyFromPosition(85);
constexpr int32_t kKpMinus = KeyFromPosition(86);
constexpr int32_t kKpPlus = KeyFromPosition(87);
constexpr int32_t kKpEnter = KeyFromPosition(88);
constexpr int32_t kKp1 = KeyFromPosition(89);  // to keypad 9 at 97
constexpr int32_t kKp9 = KeyFromPosition(97);
constexpr int32_t kKp0 = KeyFromPosition(98);
constexpr int32_t kKpPeriod = KeyFromPosition(99);
constexpr int32_t kLCtrl = KeyFromPosition(224);
constexpr int32_t kLShift = KeyFromPosition(225);
constexpr int32_t kLAlt = KeyFromPosition(226);
constexpr int32_t kRCtrl = KeyFromPosition(228);
constexpr int32_t kRShift = KeyFromPosition(229);
constexpr int32_t kRAlt = KeyFromPosition(230);
}  // namespace key

// Virtual key codes the game compares with.
namespace vk {
constexpr uint8_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12,
                  kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24,
                  kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kSnapshot = 0x2C, kInsert = 0x2D,
                  kDelete = 0x2E, kNumpad0 = 0x60, kMultiply = 0x6A, kAdd = 0x6B, kSubtract = 0x6D,
                  kDecimal = 0x6E, kDivide = 0x6F, kF1 = 0x70, kF12 = 0x7B;
}  // namespace vk

// The virtual key of a key event's layout code; 0 for a key the game has
// no code for (it then makes no record).
uint8_t VirtualKeyOf(int32_t keyCode);
inline uint8_t VirtualKeyOf(const UiEvent& event) { return VirtualKeyOf(event.keyCode); }

}  // namespace plat
