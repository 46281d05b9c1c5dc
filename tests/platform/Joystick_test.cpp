// The held joystick: the first attached device, its button mask, buttons
// past the eighth, other devices and removal.
#include "plat/Joystick.h"

#include <gtest/gtest.h>

namespace {

using plat::UiEvent;
using plat::UiEventKind;

UiEvent Joy(UiEventKind kind, int32_t device, int button = 0) {
  UiEvent e;
  e.kind = kind;
  e.device = device;
  e.button = button;
  return e;
}

TEST(Joystick, NoneAttachedIsFine) {
  plat::Joystick j;
  EXPECT_FALSE(j.Open());
  j.Feed(Joy(UiEventKind::JoyButtonDown, -1, 0));
  EXPECT_EQ(j.Buttons(), 0);
}

TEST(Joystick, FirstDeviceButtonsAndRemoval) {
  plat::FakeJoystick j;
  j.Feed(Joy(UiEventKind::JoyAdded, 7));
  j.Feed(Joy(UiEventKind::JoyAdded, 9));
  ASSERT_TRUE(j.Open());
  j.Feed(Joy(UiEventKind::JoyButtonDown, 7, 0));
  j.Feed(Joy(UiEventKind::JoyButtonDown, 7, 7));
  j.Feed(Joy(UiEventKind::JoyButtonDown, 7, 8));   // no play button
  j.Feed(Joy(UiEventKind::JoyButtonDown, 9, 3));   // another device
  EXPECT_EQ(j.Buttons(), 0x81);
  j.Feed(Joy(UiEventKind::JoyButtonUp, 7, 0));
  EXPECT_EQ(j.Buttons(), 0x80);
  j.Feed(Joy(UiEventKind::JoyRemoved, 7));
  EXPECT_FALSE(j.Present());
  EXPECT_EQ(j.Buttons(), 0);
  j.Feed(Joy(UiEventKind::JoyButtonDown, 7, 1));
  EXPECT_EQ(j.Buttons(), 0);
}

}  // namespace
