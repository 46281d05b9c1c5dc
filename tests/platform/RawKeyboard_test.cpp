// The held keyboard: the position table, repeats, the ring's order, limit
// and overflow, stamps against the read's limit, the focus rules, and the
// devices hearing a Ui with the text input switched off.
#include "plat/RawKeyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "plat/HeadlessUi.h"
#include "plat/Joystick.h"

namespace {

using plat::RawKeyEvent;
using plat::UiEvent;
using plat::UiEventKind;

// Builds a KeyDown or KeyUp event carrying the given usage, stamp and repeat flag, with every
// other field left at its default.
UiEvent Key(int32_t usage, bool down, uint64_t stamp, bool repeat = false) {
  UiEvent e;
  e.kind = down ? UiEventKind::KeyDown : UiEventKind::KeyUp;
  e.usage = usage;
  e.stampNs = stamp;
  e.repeat = repeat;
  return e;
}

UiEvent Focus(bool gained) {
  UiEvent e;
  e.kind = gained ? UiEventKind::FocusGained : UiEventKind::FocusLost;
  return e;
}

// Reads as many events as the ring can hold in a single call, limited by stamp to until, and
// returns only the n events that ReadEvents reports.
std::vector<RawKeyEvent> ReadAll(plat::RawKeyboard& k, uint64_t until = UINT64_MAX, bool* overflow = nullptr) {
  RawKeyEvent buf[plat::kRawKeyRing];
  const int n = k.ReadEvents(buf, plat::kRawKeyRing, until, overflow);
  return {buf, buf + n};
}

TEST(RawKeyboard, MapsKeyPositionsToScanCodes) {
  struct Case {
    const char* name;
    int32_t usage;
    uint8_t code;
  };
  const Case cases[] = {
      {"A", 4, 0x1E},      {"S", 22, 0x1F},         {"D", 7, 0x20},      {"F", 9, 0x21},
      {"G", 10, 0x22},     {"H", 11, 0x23},         {"J", 13, 0x24},     {"K", 14, 0x25},
      {"L", 15, 0x26},     {"; (JIS ;+)", 51, 0x27}, {"Q", 20, 0x10},     {"W", 26, 0x11},
      {"E", 8, 0x12},      {"R", 21, 0x13},         {"T", 23, 0x14},     {"Y", 28, 0x15},
      {"U", 24, 0x16},     {"I", 12, 0x17},         {"O", 18, 0x18},     {"P", 19, 0x19},
      {"Z", 29, 0x2C},     {"X", 27, 0x2D},         {"C", 6, 0x2E},      {"V", 25, 0x2F},
      {"B", 5, 0x30},      {"N", 17, 0x31},         {"M", 16, 0x32},     {",", 54, 0x33},
      {".", 55, 0x34},     {"/", 56, 0x35},         {"Enter", 40, 0x1C}, {"Escape", 41, 0x01},
      {"Space", 44, 0x39}, {"unknown", 300, 0},     {"none", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Usages missing from the table, 300 and 0 among them, must map to scan code 0.
    EXPECT_EQ(plat::ScanCodeOfUsage(c.usage), c.code);
  }
}

TEST(RawKeyboard, RingKeepsOrderDropsRepeatsAndStopsAtTheLimit) {
  plat::RawKeyboard k;
  ASSERT_TRUE(k.Acquire(true));
  k.Feed(Key(4, true, 100));
  // The repeat must not reach the ring: the events read back below are only the press at 100 and
  // the release at 200.
  k.Feed(Key(4, true, 150, true));  // a repeat
  k.Feed(Key(4, false, 200));
  k.Feed(Key(22, true, 300));
  uint8_t state[256];
  ASSERT_TRUE(k.ReadState(state));
  // The state table is indexed by scan code: A has been released and S is still held.
  EXPECT_EQ(state[0x1E], 0);
  EXPECT_EQ(state[0x1F], 1);
  // The limit is inclusive, so the event stamped 200 is read and the one stamped 300 stays queued.
  const auto first = ReadAll(k, 200);
  // The last field counts 0, 1 and then 2 across the reads, so the dropped repeat took no number.
  EXPECT_EQ(first, (std::vector<RawKeyEvent>{{0x1E, true, 100, 0}, {0x1E, false, 200, 1}}));
  // 299 is earlier than the remaining event's stamp, so nothing is read, and the event stays
  // queued for the next read.
  EXPECT_TRUE(ReadAll(k, 299).empty());
  EXPECT_EQ(ReadAll(k, 300), (std::vector<RawKeyEvent>{{0x1F, true, 300, 2}}));
}

TEST(RawKeyboard, OverflowKeepsTheOldestAndRaisesTheFlag) {
  plat::RawKeyboard k;
  k.Acquire(true);
  // Feeds kRawKeyRing + 1 events, presses and releases in turn, stamped 0 through kRawKeyRing; the
  // last one does not fit.
  for (int i = 0; i < plat::kRawKeyRing + 1; ++i) k.Feed(Key(4, i % 2 == 0, uint64_t(i)));
  bool overflow = false;
  const auto events = ReadAll(k, UINT64_MAX, &overflow);
  ASSERT_EQ(events.size(), size_t(plat::kRawKeyRing));
  EXPECT_TRUE(overflow);
  EXPECT_EQ(events.front().stampNs, 0u);
  // The oldest events are kept, stamps 0 through kRawKeyRing - 1, and the newest one is dropped.
  EXPECT_EQ(events.back().stampNs, uint64_t(plat::kRawKeyRing - 1));
  ReadAll(k, UINT64_MAX, &overflow);
  // The overflow flag is reported once and then cleared by that read.
  EXPECT_FALSE(overflow);
}

TEST(RawKeyboard, FocusLossClearsHeldKeysAndTheFirstReadBackAnswersNothing) {
  plat::RawKeyboard k;
  k.Acquire(true);
  k.Feed(Key(41, true, 10));  // Escape held
  k.Feed(Focus(false));
  uint8_t state[256];
  // The first read after focus is lost returns false, but it still writes a state table with
  // Escape cleared.
  EXPECT_FALSE(k.ReadState(state));
  EXPECT_EQ(state[0x01], 0);
  // Unfocused: nothing arrives.
  k.Feed(Key(4, true, 20));
  EXPECT_TRUE(ReadAll(k).empty());
  k.Feed(Focus(true));
  k.Feed(Key(41, true, 30));
  // Focus is back and Escape is pressed again, yet this read still answers false with nothing
  // held, and the ring stays empty for the press at 30.
  EXPECT_FALSE(k.ReadState(state));  // the re-acquire
  EXPECT_EQ(state[0x01], 0);
  EXPECT_TRUE(ReadAll(k).empty());
  EXPECT_TRUE(k.ReadState(state));
  // Only this second read shows Escape held, and only the release at 40 then reaches the ring.
  EXPECT_EQ(state[0x01], 1);
  k.Feed(Key(41, false, 40));
  EXPECT_EQ(ReadAll(k), (std::vector<RawKeyEvent>{{0x01, false, 40, 1}}));
}

TEST(RawKeyboard, NotHeldReadsNothingAndARefusingDeviceStaysFree) {
  plat::RawKeyboard k;
  // An event fed before Acquire is ignored by both the state read and the event read.
  k.Feed(Key(4, true, 1));
  uint8_t state[256];
  EXPECT_FALSE(k.ReadState(state));
  EXPECT_TRUE(ReadAll(k).empty());
  k.Acquire(true);
  k.Feed(Key(4, true, 2));
  k.Unacquire();
  // After Unacquire, reads return nothing, even for the event that was fed while the keyboard was
  // held.
  EXPECT_TRUE(ReadAll(k).empty());

  plat::FakeRawKeyboard refusing;
  // A fake keyboard set to refuse makes Acquire fail and leaves the keyboard unacquired.
  refusing.SetRefuse(true);
  EXPECT_FALSE(refusing.Acquire(true));
  EXPECT_FALSE(refusing.Acquired());
}

}  // namespace

namespace {

TEST(RawKeyboard, DevicesHearTheUiAndTextInputIsASwitch) {
  plat::HeadlessUi ui;
  plat::FakeRawKeyboard keyboard;
  plat::FakeJoystick joystick;
  // Listen subscribes the device to the Ui, so injected events reach it while Run is delivering
  // them.
  keyboard.Listen(ui);
  joystick.Listen(ui);
  ASSERT_TRUE(keyboard.Acquire(true));
  EXPECT_TRUE(ui.TextInput());
  ui.SetTextInput(false);
  UiEvent added;
  added.kind = UiEventKind::JoyAdded;
  added.device = 3;
  // A joystick-added event for device 3; the final check, joystick.Open, depends on this event
  // having been delivered.
  ui.Inject(added);
  ui.Inject(Key(4, true, 0));
  ui.Inject(Key(22, true, 0));
  // Added after the two key events were injected; it ends Run on the S press, which comes after
  // the A press.
  ui.AddListener([&](const UiEvent& e) {
    if (e.kind == UiEventKind::KeyDown && e.usage == 22) ui.Quit(0);
  });
  EXPECT_EQ(ui.Run({}), 0);
  EXPECT_FALSE(ui.TextInput());
  const auto events = ReadAll(keyboard);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 0x1E);
  EXPECT_EQ(events[1].code, 0x1F);
  EXPECT_LE(events[0].stampNs, events[1].stampNs);
  // Key was given stamp 0, so a stamp that is not zero shows the Ui set its own.
  EXPECT_NE(events[0].stampNs, 0u);  // stamped by the Ui
  EXPECT_TRUE(joystick.Open());
}

}  // namespace
