/*
 * Tests how the game window turns user interface events into queued records and hands them to the
 * root panel. `HandleUiEvent` translates a key, text, mouse or wheel event into a `TMesQueue`
 * record, and only in the panel and adventure states. `DispatchMessages` or `FrameStep` then
 * delivers the queued records to the panels, ahead of the frame's animation. `InputRecorder` hooks
 * the root panel and writes each call down as short text, so every test compares one list of
 * strings. Some tests run the headless UI loop on the test thread so that events take the same
 * path as system events. The key and capture state live in that UI object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"
#include "tests/support/game/ShellRig.h"

namespace {

using plat::UiEvent;
using plat::UiEventKind;
using zotest::Shell;

// The root panel's calls, as text.
struct InputRecorder {
  // One entry per panel call, in order. For example "down0 7,8l" is a left-button press at 7,8
  // with the left button held.
  std::vector<std::string> calls;

  explicit InputRecorder(TZoRGBPanel& root) {
    root.SetMouseControl(true);
    root.SetKeyControl(true);
    root.SetSizeX(640);
    root.SetSizeY(480);
    // Modifier letters: S, A and C for Shift, Alt and Ctrl; l, r and m for the held buttons; d for
    // a double click.
    auto shift = [](TShiftState s) {
      std::string out;
      if (s.Contains(ssShift)) out += "S";
      if (s.Contains(ssAlt)) out += "A";
      if (s.Contains(ssCtrl)) out += "C";
      if (s.Contains(ssLeft)) out += "l";
      if (s.Contains(ssRight)) out += "r";
      if (s.Contains(ssMiddle)) out += "m";
      if (s.Contains(ssDouble)) out += "d";
      return out;
    };
    root.OnMouseMove = [this, shift](TObject*, TShiftState s, int x, int y) {
      calls.push_back("move " + std::to_string(x) + "," + std::to_string(y) + shift(s));
    };
    root.OnMouseDown = [this, shift](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      calls.push_back("down" + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y) + shift(s));
    };
    root.OnMouseUp = [this, shift](TObject*, TMouseButton b, TShiftState s, int x, int y) {
      calls.push_back("up" + std::to_string(int(b)) + " " + std::to_string(x) + "," + std::to_string(y) + shift(s));
    };
    root.OnMouseWheel = [this](TObject*, TShiftState, int delta, const TPoint& at, bool&) {
      calls.push_back("wheel " + std::to_string(delta) + " " + std::to_string(at.x) + "," + std::to_string(at.y));
    };
    root.OnKeyDown = [this, shift](TObject*, uint16_t& key, TShiftState s) {
      calls.push_back("kd " + std::to_string(key) + shift(s));
    };
    root.OnKeyUp = [this, shift](TObject*, uint16_t& key, TShiftState s) {
      calls.push_back("ku " + std::to_string(key) + shift(s));
    };
    // The character is logged as an unsigned byte, so 0x82 reads as 130.
    root.OnKeyPress = [this](TObject*, char& c) { calls.push_back("ch " + std::to_string(int(uint8_t(c)))); };
    root.OnAnime = [this](TObject*) { calls.push_back("anime"); };
  }
};

UiEvent Key(UiEventKind kind, int32_t code, uint32_t mods = 0, bool repeat = false) {
  UiEvent e;
  e.kind = kind;
  e.keyCode = code;
  e.modifiers = mods;
  e.repeat = repeat;
  return e;
}

UiEvent Text(const std::string& utf8) {
  UiEvent e;
  e.kind = UiEventKind::Text;
  e.text = utf8;
  return e;
}

// `button` defaults to 0 and `clicks` to 1; a `clicks` of 2 makes a double click.
UiEvent Mouse(UiEventKind kind, int x, int y, int button = 0, int clicks = 1) {
  UiEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = button;
  e.clicks = clicks;
  return e;
}

UiEvent Wheel(float y) {
  UiEvent e;
  e.kind = UiEventKind::Wheel;
  e.wheelY = y;
  return e;
}

// Runs the Ui's loop on this thread over the events, so that they reach
// the listeners as the system's would.
void Deliver(plat::HeadlessUi& ui, const std::vector<UiEvent>& events) {
  for (const UiEvent& e : events) ui.Inject(e);
  // The quit is posted after the injected events, so the loop handles them all and then returns.
  ui.Post([&ui] { ui.Quit(0); });
  ui.Run(nullptr);
}

TEST(GameInput, RecordsAreTakenOnlyInStatesTwoAndFour) {
  Shell s;
  for (uint8_t value = uint8_t(fsNone); value <= uint8_t(fsClosing); ++value) {
    const TFormState state = TFormState(value);
    SCOPED_TRACE(int(value));
    ASSERT_TRUE(s.form->SetFormState(state));
    s.form->ClearMessages();
    // One record of each kind from `mqMouseMove` to `mqChar`, which the check below counts as
    // nine.
    for (uint8_t kind = mqMouseMove; kind <= mqChar; ++kind) {
      TMesQueue m;
      m.Kind = kind;
      s.form->PushMessage(m);
    }
    const bool takes = state == fsPanel || state == fsAdventure;
    EXPECT_EQ(s.form->QueuedMessages(), takes ? 9u : 0u);
  }
}

TEST(GameInput, AClickDuringAPerformanceOrATransitionNeverReachesAPanel) {
  Shell s;
  InputRecorder rec(*s.form->RootPanel);
  // The press comes in the no-input state and the release during a transition. Neither may reach
  // the panel, even after the form returns to panel mode.
  s.form->EnterNoInputMode();
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonDown, 10, 10, plat::kButtonLeft));
  s.form->FrameStep();
  TZoRGBBits* a = MemMan->CreateVCL<TZoRGBBits>();
  TZoRGBBits* b = MemMan->CreateVCL<TZoRGBBits>();
  a->Resize(640, 480);
  a->Create();
  b->Resize(640, 480);
  b->Create();
  ASSERT_TRUE(s.form->StartTransition(0, a, b));
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonUp, 10, 10, plat::kButtonLeft));
  s.form->EnterPanelMode();
  s.form->FrameStep();
  for (const std::string& c : rec.calls) EXPECT_EQ(c.rfind("down", 0), std::string::npos) << c;
  for (const std::string& c : rec.calls) EXPECT_EQ(c.rfind("up", 0), std::string::npos) << c;
}

TEST(GameInput, RecordsReachThePanelsInOrderBeforeTheirAnimation) {
  Shell s;
  s.form->EnterPanelMode();
  InputRecorder rec(*s.form->RootPanel);
  s.form->HandleUiEvent(Mouse(UiEventKind::Motion, 5, 6));
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonDown, 7, 8, plat::kButtonLeft));
  s.form->GameTimerTimer(nullptr);
  while (s.form->TicksProduced() == 0) s.form->GameTimerTimer(nullptr);
  s.form->FrameStep();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"move 5,6", "down0 7,8l", "anime"}));

  // A key held across a state entry: its key-up reaches the new screen.
  s.form->HandleUiEvent(Key(UiEventKind::KeyDown, 'x'));
  s.form->EnterAdventureMode();
  rec.calls.clear();
  s.form->HandleUiEvent(Key(UiEventKind::KeyUp, 'x'));
  s.form->FrameStep();
  // The key-down came before the state entry, and the key-up after it must still be delivered. The
  // key is logged by its virtual code, so 'x' shows as 88.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"ku 88"}));
}

TEST(GameInput, TranslationTable) {
  using plat::kModAlt;
  using plat::kModCtrl;
  using plat::kModShift;
  namespace key = plat::key;
  struct Case {
    const char* name;
    std::vector<UiEvent> events;
    std::vector<std::string> calls;
  };
  // Both Ctrl keys map to 17. Keypad Enter, Esc, BackSpace and Tab also give a character. A key
  // with no code, and a non-ASCII text character, give nothing. Ctrl+V adds control character 22,
  // but not with Alt as well. A release drops that button's letter. The X1 button is dropped. A
  // drag outside the window keeps its coordinates as they are.
  const Case cases[] = {
      {"left and right Ctrl",
       {Key(UiEventKind::KeyDown, key::kLCtrl, kModCtrl), Key(UiEventKind::KeyDown, key::kRCtrl, kModCtrl)},
       {"kd 17C", "kd 17C"}},
      {"keypad Enter", {Key(UiEventKind::KeyDown, key::kKpEnter)}, {"kd 13", "ch 13"}},
      {"a with Shift", {Key(UiEventKind::KeyDown, 'a', kModShift)}, {"kd 65S"}},
      {"a repeat", {Key(UiEventKind::KeyDown, 'a'), Key(UiEventKind::KeyDown, 'a', 0, true)}, {"kd 65", "kd 65"}},
      {"keys without a code", {Key(UiEventKind::KeyDown, plat::KeyFromPosition(0x80))}, {}},
      {"keypad, F keys, punctuation",
       {Key(UiEventKind::KeyDown, key::kKp0), Key(UiEventKind::KeyDown, key::kKpMinus), Key(UiEventKind::KeyDown, key::kF12),
        Key(UiEventKind::KeyDown, ';'), Key(UiEventKind::KeyDown, '\'')},
       {"kd 96", "kd 109", "kd 123", "kd 186", "kd 222"}},
      {"text A", {Text("A")}, {"ch 65"}},
      {"text e acute", {Text("\xC3\xA9")}, {}},
      {"text ab", {Text("ab")}, {"ch 97", "ch 98"}},
      {"Ctrl+V",
       {Key(UiEventKind::KeyDown, key::kLCtrl, kModCtrl), Key(UiEventKind::KeyDown, 'v', kModCtrl)},
       {"kd 17C", "kd 86C", "ch 22"}},
      {"Esc, BackSpace, Tab",
       {Key(UiEventKind::KeyDown, key::kEscape), Key(UiEventKind::KeyDown, key::kBackspace),
        Key(UiEventKind::KeyDown, key::kTab)},
       {"kd 27", "ch 27", "kd 8", "ch 8", "kd 9", "ch 9"}},
      {"Ctrl+Alt+V gives no control character",
       {Key(UiEventKind::KeyDown, 'v', kModCtrl | kModAlt)},
       {"kd 86AC"}},
      {"double click",
       {Mouse(UiEventKind::ButtonDown, 3, 4, plat::kButtonLeft, 2), Mouse(UiEventKind::ButtonUp, 3, 4, plat::kButtonLeft)},
       {"down0 3,4ld", "up0 3,4"}},
      {"right and middle, other buttons dropped",
       {Mouse(UiEventKind::ButtonDown, 1, 1, plat::kButtonRight), Mouse(UiEventKind::ButtonDown, 1, 1, plat::kButtonX1),
        Mouse(UiEventKind::ButtonDown, 1, 1, plat::kButtonMiddle)},
       {"down1 1,1r", "down2 1,1rm"}},
      {"a drag leaving the window",
       {Mouse(UiEventKind::ButtonDown, 5, 5, plat::kButtonLeft), Mouse(UiEventKind::Motion, -30, 700),
        Mouse(UiEventKind::ButtonUp, -30, 700, plat::kButtonLeft)},
       {"down0 5,5l", "move -30,700l", "up0 -30,700"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shell s;
    s.form->EnterPanelMode();
    InputRecorder rec(*s.form->RootPanel);
    for (const UiEvent& e : c.events) s.form->HandleUiEvent(e);
    // Delivers the queued records without running a frame, so no "anime" entry appears.
    s.form->DispatchMessages();
    EXPECT_EQ(rec.calls, c.calls);
  }
}

TEST(GameInput, TheMouseIsCapturedWhileAButtonIsHeld) {
  Shell s;
  s.form->EnterPanelMode();
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonDown, 5, 5, plat::kButtonLeft));
  // Capture holds while any button is down and ends with the last release. Losing focus ends it
  // too, because the matching release will never arrive.
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonDown, 5, 5, plat::kButtonRight));
  EXPECT_TRUE(s.ui.Captured());
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonUp, 5, 5, plat::kButtonLeft));
  EXPECT_TRUE(s.ui.Captured());
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonUp, 5, 5, plat::kButtonRight));
  EXPECT_FALSE(s.ui.Captured());
  s.form->HandleUiEvent(Mouse(UiEventKind::ButtonDown, 5, 5, plat::kButtonLeft));
  plat::UiEvent lost;
  lost.kind = UiEventKind::FocusLost;
  s.form->HandleUiEvent(lost);
  EXPECT_FALSE(s.ui.Captured()) << "a release made elsewhere never comes";
}

TEST(GameInput, CharactersAreWidenedAsSignedBytes) {
  // A character is widened as a signed byte, so 0x82 reaches the panel as 0xFF82 and 0xFF as
  // 0xFFFF.
  const std::pair<char, uint16_t> cases[] = {{'\x41', 0x0041}, {'\x0D', 0x000D}, {'\x82', 0xFF82}, {'\xFF', 0xFFFF}};
  for (auto [c, want] : cases) {
    Shell s;
    s.form->EnterPanelMode();
    char in = c;
    s.form->FormKeyPress(in);
    uint16_t got = 0;
    s.form->RootPanel->SetKeyControl(true);
    // This handler is set after `FormKeyPress` has queued the record. It is read only when
    // `DispatchMessages` runs.
    s.form->RootPanel->OnKeyPress = [&](TObject*, char& k) { got = uint16_t(int16_t(int8_t(k))); };
    s.form->DispatchMessages();
    EXPECT_EQ(got, want);
    EXPECT_EQ(in, c) << "the handler leaves its character alone";
  }
}

TEST(GameInput, MovesNextToMovesAreMerged) {
  Shell s;
  s.form->EnterPanelMode();
  InputRecorder rec(*s.form->RootPanel);
  const UiEvent events[] = {Mouse(UiEventKind::Motion, 1, 1), Mouse(UiEventKind::Motion, 2, 2),
                            Mouse(UiEventKind::ButtonDown, 2, 2, plat::kButtonLeft), Mouse(UiEventKind::Motion, 3, 3),
                            Mouse(UiEventKind::Motion, 4, 4)};
  for (const UiEvent& e : events) s.form->HandleUiEvent(e);
  // A move is merged into the move just before it. The five events leave three records: the move
  // to 2,2, the press, and the move to 4,4.
  EXPECT_EQ(s.form->QueuedMessages(), 3u);
  s.form->DispatchMessages();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"move 2,2", "down0 2,2l", "move 4,4l"}));
}

TEST(GameInput, TheWheelMakesOneRecordPerWholeNotchAtTheMouse) {
  Shell s;
  s.form->EnterPanelMode();
  InputRecorder rec(*s.form->RootPanel);
  s.ui.SetMousePosition(33, 44);
  // Wheel amounts add up until a whole notch is reached. Four quarters make one record of 120 and
  // -1.0 makes one of -120, both at the mouse position, not at the event's. A huge value and NaN
  // may add records, but at most 100 between them.
  for (int i = 0; i < 4; ++i) s.form->HandleUiEvent(Wheel(0.25f));
  s.form->HandleUiEvent(Wheel(-1.0f));
  s.form->HandleUiEvent(Wheel(1e30f));
  s.form->HandleUiEvent(Wheel(std::numeric_limits<float>::quiet_NaN()));
  s.form->DispatchMessages();
  ASSERT_GE(rec.calls.size(), 2u);
  EXPECT_EQ(rec.calls[0], "wheel 120 33,44");
  EXPECT_EQ(rec.calls[1], "wheel -120 33,44");
  EXPECT_LE(rec.calls.size(), 2u + 100u) << "a wild report makes a bounded run";
}

TEST(GameInput, HotKeysMakeNoRecordsAndTheirKeyUpsAreSwallowed) {
  zotest::SwitchScope keep;
  CapEnable = true;
  Shell s;
  s.form->EnterPanelMode();
  InputRecorder rec(*s.form->RootPanel);
  // Print Screen, with or without Alt, and Alt+Enter make no records, and neither do their
  // key-ups. Only the Alt key itself gets through as "kd 18A" and "ku 18".
  Deliver(s.ui, {Key(UiEventKind::KeyDown, plat::key::kPrintScreen), Key(UiEventKind::KeyUp, plat::key::kPrintScreen),
                 Key(UiEventKind::KeyDown, plat::key::kPrintScreen, plat::kModAlt),
                 Key(UiEventKind::KeyUp, plat::key::kPrintScreen, plat::kModAlt),
                 Key(UiEventKind::KeyDown, plat::key::kLAlt, plat::kModAlt),
                 Key(UiEventKind::KeyDown, plat::key::kReturn, plat::kModAlt), Key(UiEventKind::KeyUp, plat::key::kReturn),
                 Key(UiEventKind::KeyUp, plat::key::kLAlt)});
  s.form->DispatchMessages();
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"kd 18A", "ku 18"}));
  // Alt+Enter has started a display switch: it is either still pending or already done.
  EXPECT_TRUE(s.form->SwitchPending() || s.form->DisplayReady());
}

TEST(GameInput, TheKeyStateFollowsEveryKeyEventAndClearsOnFocusLoss) {
  Shell s;
  // State 1: no records, but the key state still follows.
  Deliver(s.ui, {Key(UiEventKind::KeyDown, 'z'), Key(UiEventKind::KeyDown, plat::key::kRShift)});
  EXPECT_TRUE(s.ui.IsKeyDown('Z'));
  // The right Shift key also sets the generic Shift state.
  EXPECT_TRUE(s.ui.IsKeyDown(plat::vk::kShift));
  Deliver(s.ui, {Key(UiEventKind::KeyUp, 'z')});
  EXPECT_FALSE(s.ui.IsKeyDown('Z'));
  EXPECT_TRUE(s.ui.IsKeyDown(plat::vk::kShift));
  UiEvent lost;
  lost.kind = UiEventKind::FocusLost;
  Deliver(s.ui, {lost});
  EXPECT_FALSE(s.ui.IsKeyDown(plat::vk::kShift));
  // `SetKey` changes the key state directly, so the key state still works after the focus loss
  // cleared it.
  s.ui.SetKey(plat::vk::kReturn, true);
  EXPECT_TRUE(s.ui.IsKeyDown(plat::vk::kReturn));
}

TEST(GameInput, ThreadedWarpFromTheGameThreadEchoesOneMoveAndKeepsTheHover) {
  Shell s;
  s.form->EnterPanelMode();
  s.form->RootPanel->SetSizeX(640);
  s.form->RootPanel->SetSizeY(480);
  TZoRGBPanel* child = MemMan->CreateVCL<TZoRGBPanel>();
  child->SetOffsetX(100);
  child->SetOffsetY(100);
  child->SetSizeX(50);
  child->SetSizeY(50);
  child->SetMouseControl(true);
  child->SetCreated(true);
  int enters = 0, leaves = 0, moves = 0;
  child->OnMouseEnter = [&](TObject*) { ++enters; };
  child->OnMouseLeave = [&](TObject*) { ++leaves; };
  child->OnMouseMove = [&](TObject*, TShiftState, int, int) { ++moves; };
  s.form->AttachPanel(child);

  // The warp comes from another thread. The quit is posted only after it, so the UI loop handles
  // whatever the warp posted before it returns.
  std::thread game([&] {
    s.form->WarpMouse(120, 130);
    s.ui.Post([&] { s.ui.Quit(0); });
  });
  s.ui.Run(nullptr);
  game.join();
  // The warp queues exactly one move record and moves the system pointer.
  EXPECT_EQ(s.form->QueuedMessages(), 1u);
  EXPECT_EQ(s.ui.MousePosition(), (plat::MousePoint{120, 130}));
  std::vector<std::tuple<int, int, int, int>> set;
  s.form->OnDirtySet = [&](const TZoRectSet& d) { set = zotest::Rects(d); };
  s.form->FrameStep();
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(s.form->CursorX.load(), 120);
  EXPECT_EQ(s.form->CursorY.load(), 130);
  // The set keeps its members apart: the cell may lie across several.
  int covered = 0;
  // Each rectangle is clipped to the 32x32 cell at 120,130 and the areas are added up. The total
  // must cover the cell exactly.
  for (auto [l, t, r, b] : set)
    covered += std::max(0, std::min(r, 152) - std::max(l, 120)) * std::max(0, std::min(b, 162) - std::max(t, 130));
  EXPECT_EQ(covered, 32 * 32) << testing::PrintToString(set);

  // The system's own echo at the same point changes no hover.
  Deliver(s.ui, {Mouse(UiEventKind::Motion, 120, 130)});
  s.form->FrameStep();
  // A second move to the same point gives the child no second enter and no leave.
  EXPECT_EQ(enters, 1);
  EXPECT_EQ(leaves, 0);
  s.form->DetachPanel(child);
  MemMan->Delete(child);
}

}  // namespace
