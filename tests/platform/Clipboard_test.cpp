/*
 * Checks that the headless UI's memory clipboard answers calls from another thread only while the
 * UI loop runs, and gives up when it does not. Also checks how layout key codes map to virtual
 * keys.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"

namespace {

TEST(MemoryClipboard, ThreadedCallsRunOnTheUiThreadAndAreBounded) {
  plat::HeadlessUi ui;
  plat::MemoryClipboard& clip = ui.Memory();
  clip.SetText("abc \xE3\x81\x82");
  std::string text;
  bool set = false;
  const std::vector<uint8_t> pixels(2 * 2 * 3, 7);
  std::thread other;
  // The worker thread makes its calls while Run is looping and quits the loop itself; it is joined
  // after Run returns.
  ui.Run([&] {
    other = std::thread([&] {
      text = clip.GetText();
      set = clip.SetImage(pixels.data(), 2, 2);
      ui.Quit(0);
    });
  });
  other.join();
  // UTF-8 text set on the clipboard is read back as CP932 bytes.
  EXPECT_EQ(text, "abc \x82\xA0") << "CP932";
  EXPECT_TRUE(set);
  EXPECT_EQ(clip.Image(), pixels);

  // No loop: another thread's call gives up.
  std::thread late([&] {
    // Run has returned, so no loop serves the calls: GetText(10) gives up and returns an empty
    // string, and SetImage fails.
    text = clip.GetText(10);
    set = clip.SetImage(pixels.data(), 2, 2);
  });
  late.join();
  EXPECT_EQ(text, "");
  EXPECT_FALSE(set);

  // Refused pictures, and sizes that make no picture.
  clip.RefuseImages(true);
  EXPECT_FALSE(clip.SetImage(pixels.data(), 2, 2));
  clip.RefuseImages(false);
  EXPECT_FALSE(clip.SetImage(pixels.data(), 0, 2));
  EXPECT_FALSE(clip.SetImage(nullptr, 2, 2));
  // Only the image set while the loop ran is counted; the refused image and the bad sizes add
  // none.
  EXPECT_EQ(clip.ImagesSet(), 1);
}

TEST(VirtualKeys, LayoutCodesToVirtualKeys) {
  namespace key = plat::key;
  const std::pair<int32_t, int> cases[] = {
      {'a', 0x41}, {'z', 0x5A}, {'0', 0x30}, {'9', 0x39}, {key::kF1, 0x70}, {key::kF12, 0x7B},
      {key::kReturn, 0x0D}, {key::kKpEnter, 0x0D}, {key::kEscape, 0x1B}, {key::kSpace, 0x20},
      {key::kBackspace, 0x08}, {key::kTab, 0x09}, {key::kInsert, 0x2D}, {key::kDelete, 0x2E},
      {key::kHome, 0x24}, {key::kEnd, 0x23}, {key::kPageUp, 0x21}, {key::kPageDown, 0x22},
      {key::kLeft, 0x25}, {key::kUp, 0x26}, {key::kRight, 0x27}, {key::kDown, 0x28},
      {key::kLShift, 0x10}, {key::kRShift, 0x10}, {key::kLCtrl, 0x11}, {key::kRAlt, 0x12},
      {key::kKp0, 0x60}, {key::kKp9, 0x69}, {key::kKpMultiply, 0x6A}, {key::kKpPlus, 0x6B},
      {key::kKpMinus, 0x6D}, {key::kKpPeriod, 0x6E}, {key::kKpDivide, 0x6F}, {';', 0xBA},
      {'`', 0xC0}, {'[', 0xDB}, {'\'', 0xDE}, {plat::KeyFromPosition(0x80), 0}, {'!', 0}, {-1, 0},
  };
  // 0 means no virtual key: for a position code, for unmapped characters and for -1.
  for (auto [code, vk] : cases) EXPECT_EQ(plat::VirtualKeyOf(code), vk) << std::hex << code;
}

}  // namespace
