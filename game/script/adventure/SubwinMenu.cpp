// The in-game menu: nine buttons that slide in from the left one after
// the other, the keys that move the focus by moving the real pointer, and
// the chosen item handed to the adventure through the closed closure.
#include "game/script/adventure/SubwinU.h"

#include <algorithm>

#include "game/shell/window/ScreenWindow.h"
#include "plat/VirtualKeys.h"

namespace {

constexpr int kMenuSteps = 12;
constexpr int kMenuOut = -180;

}  // namespace

void TSubWinUnit::PlaceMenuButtons(int step) {
  for (int i = 0; i < kMenuItems; ++i) {
    // Button i reaches its place at step 4 + i and lies 100 pixels further left for each step
    // before that, so the buttons arrive one after another; at step 12 every index up to 8 is in
    // place.
    const int x = kMenuLeft + 10 * i + std::min(0, (step - 4 - i) * 100);
    // Positions further left than -180 are held at -180.
    MenuBtn[i]->SetOffsetX(std::max(x, kMenuOut));
  }
}

void TSubWinUnit::OpenMenu(bool immediate) {
  menuFocus_ = -1;
  MenuWin->SetVisible(true);
  if (immediate) {
    PlaceMenuButtons(kMenuSteps);
    menuState_ = wsIdle;
  } else {
    // An animated opening starts every button at the parked position before the first step.
    for (TZoRGBBtn* btn : MenuBtn) btn->SetOffsetX(kMenuOut);
    menuStep_ = 0;
    menuState_ = wsOpening;
  }
}

void TSubWinUnit::CloseMenu(bool immediate) {
  if (immediate) {
    MenuWin->SetVisible(false);
    menuState_ = wsIdle;
  } else {
    menuStep_ = 0;
    menuState_ = wsClosing;
  }
}

void TSubWinUnit::MenuFrameUpdate() {
  if (menuState_ == wsOpening) {
    // The frame after the last step only switches to idle, so keys and clicks are accepted from
    // then on.
    if (menuStep_ >= kMenuSteps) {
      menuState_ = wsIdle;
      return;
    }
    PlaceMenuButtons(++menuStep_);
  } else if (menuState_ == wsClosing) {
    // Closing replays the same steps backwards and hides the window after the last.
    PlaceMenuButtons(kMenuSteps - ++menuStep_);
    if (menuStep_ >= kMenuSteps) {
      MenuWin->SetVisible(false);
      menuState_ = wsIdle;
    }
  }
}

void TSubWinUnit::EnableItem(int i, bool enabled) {
  if (i >= 0 && i < kMenuItems) MenuBtn[i]->SetEnabled(enabled);
}

bool TSubWinUnit::MenuUsable(int i) const {
  return i >= 0 && i < kMenuItems && MenuBtn[i]->Visible() && MenuBtn[i]->Enabled();
}

void TSubWinUnit::WarpToItem(int i) {
  // A point 8 pixels inside the button's top-right corner; the focus then follows through
  // MenuMouseEnter.
  int x = MenuBtn[i]->SizeX() - 8, y = 8;
  MenuBtn[i]->ClientToScreen(x, y);
  if (window_ != nullptr) window_->WarpMouse(x, y);
}

void TSubWinUnit::PlayMenuSe(const AnsiString& name) {
  if (window_ != nullptr) window_->PlaySystemSe(name, Files());
}

void TSubWinUnit::MenuFocusNext(int from) {
  for (int i = std::max(from, 0) + 1; i < kMenuItems; ++i) {
    if (MenuUsable(i)) {
      WarpToItem(i);
      return;
    }
  }
}

void TSubWinUnit::MenuKey(uint16_t key) {
  // Keys do nothing while the menu slides or is hidden.
  if (menuState_ != wsIdle || !MenuWin->Visible()) return;
  switch (key) {
    case plat::vk::kDown: MenuFocusNext(menuFocus_); break;
    case plat::vk::kUp: {
      // Up looks for the nearest usable item above; with no focus or none usable above, it moves
      // down instead.
      if (menuFocus_ >= 0) {
        for (int i = menuFocus_ - 1; i >= 0; --i) {
          if (MenuUsable(i)) {
            WarpToItem(i);
            return;
          }
        }
      }
      MenuFocusNext(menuFocus_);
      break;
    }
    case plat::vk::kReturn:
    case plat::vk::kSpace:
      // Goes through the button's own click handler, so the key gives the same result and sound as
      // a click.
      if (MenuUsable(menuFocus_)) MenuBtn[menuFocus_]->CallOnClick();
      break;
    case plat::vk::kEscape:
      // -1 is the cancel result, also used for a right click.
      menuResult_ = -1;
      if (menuClosed_) menuClosed_();
      break;
    default: break;
  }
}

void TSubWinUnit::MenuMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button != mbRight || menuState_ != wsIdle) return;
  menuResult_ = -1;
  if (menuClosed_) menuClosed_();
}

void TSubWinUnit::MenuBtnClick(TObject*, int index) {
  if (menuState_ != wsIdle || index < 0 || index >= kMenuItems) return;
  PlayMenuSe("SysSERain01.adp");
  // The result is the button's tag, not its position in MenuBtn.
  menuResult_ = MenuBtn[index]->Tag();
  if (menuClosed_) menuClosed_();
}

void TSubWinUnit::MenuMouseEnter(TObject*, int index) {
  if (!MenuUsable(index)) return;
  PlayMenuSe("SysSERain02.adp");
  menuFocus_ = index;
}

void TSubWinUnit::MenuMouseLeave(TObject*, int index) {
  // Only leaving the focused button clears the focus, so an enter on a new button followed by the
  // old one's leave keeps the new focus.
  if (menuFocus_ == index) menuFocus_ = -1;
}
