/*
 * Maps a platform key code to a one-byte virtual-key number. Lowercase letters fold to uppercase,
 * and uppercase letters and digits pass through as their own character codes. Function keys and
 * keypad digits map by their offset within a range, and every other key goes through the table
 * below. Left and right modifier keys share one code, and a code with no entry gives 0.
 */
#include "plat/VirtualKeys.h"

namespace plat {

uint8_t VirtualKeyOf(int32_t code) {
  if (code >= 'a' && code <= 'z') return uint8_t(code - 'a' + 'A');
  if (code >= 'A' && code <= 'Z') return uint8_t(code);
  if (code >= '0' && code <= '9') return uint8_t(code);
  // Function keys keep their offset, which relies on both ranges being contiguous: key::kF1 + 4
  // (F5) gives vk::kF1 + 4.
  if (code >= key::kF1 && code <= key::kF12) return uint8_t(vk::kF1 + (code - key::kF1));
  // Keypad 1 to 9 count up from one past vk::kNumpad0, so kKp3 gives vk::kNumpad0 + 3; keypad 0 is
  // matched in the switch below instead.
  if (code >= key::kKp1 && code <= key::kKp9) return uint8_t(vk::kNumpad0 + 1 + (code - key::kKp1));
  switch (code) {
    case key::kReturn:
    case key::kKpEnter: return vk::kReturn;
    case key::kEscape: return vk::kEscape;
    case key::kSpace: return vk::kSpace;
    case key::kBackspace: return vk::kBack;
    case key::kTab: return vk::kTab;
    case key::kInsert: return vk::kInsert;
    case key::kDelete: return vk::kDelete;
    case key::kHome: return vk::kHome;
    case key::kEnd: return vk::kEnd;
    case key::kPageUp: return vk::kPrior;
    case key::kPageDown: return vk::kNext;
    case key::kLeft: return vk::kLeft;
    case key::kUp: return vk::kUp;
    case key::kRight: return vk::kRight;
    case key::kDown: return vk::kDown;
    case key::kLShift:
    case key::kRShift: return vk::kShift;
    case key::kLCtrl:
    case key::kRCtrl: return vk::kControl;
    case key::kLAlt:
    case key::kRAlt: return vk::kMenu;
    case key::kKp0: return vk::kNumpad0;
    case key::kKpMultiply: return vk::kMultiply;
    case key::kKpPlus: return vk::kAdd;
    case key::kKpMinus: return vk::kSubtract;
    case key::kKpPeriod: return vk::kDecimal;
    case key::kKpDivide: return vk::kDivide;
    case key::kPrintScreen: return vk::kSnapshot;
    // The punctuation keys as the usual codes of a US layout; the keys a
    // Japanese layout has in their place get the codes of their position.
    case ';': return 0xBA;
    case ':': return 0xBA;
    case '=': return 0xBB;
    case ',': return 0xBC;
    case '-': return 0xBD;
    case '.': return 0xBE;
    case '/': return 0xBF;
    case '`':
    case '@': return 0xC0;
    case '[': return 0xDB;
    case '\\': return 0xDC;
    case ']': return 0xDD;
    case '\'':
    case '^': return 0xDE;
    // 0 stands for a code with no virtual key.
    default: return 0;
  }
}

}  // namespace plat
