#include "plat/SdlUi.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "plat/Joystick.h"
#include "plat/RawKeyboard.h"

namespace plat {
namespace {

const bool kDummyDriver = setenv("SDL_VIDEODRIVER", "dummy", 0) == 0;

class SdlUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDummyDriver);
    SdlUi::PrepareSdl();
    window = std::make_unique<SdlWindow>("ui test");
    if (!window->Valid()) GTEST_SKIP() << "no SDL video";
    presenter = std::make_shared<SdlPresenter>(*window);
    ASSERT_TRUE(presenter->Open());
    ui = std::make_unique<SdlUi>(*window, *presenter);
  }
  void TearDown() override {
    ui.reset();
    presenter.reset();
    window.reset();
  }
  void PushWindowEvent(uint8_t which) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(window->Sdl());
    e.window.event = which;
    SDL_PushEvent(&e);
  }
  std::unique_ptr<SdlWindow> window;
  std::shared_ptr<SdlPresenter> presenter;
  std::unique_ptr<SdlUi> ui;
};

TEST_F(SdlUiTest, HintsAndAHiddenWindowWithoutCursor) {
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_NO_SIGNAL_HANDLERS), "1");
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE), "0");
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS), "0");
  const uint32_t flags = SDL_GetWindowFlags(window->Sdl());
  EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
  EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  ui->Show();
  EXPECT_FALSE(SDL_GetWindowFlags(window->Sdl()) & SDL_WINDOW_HIDDEN);
  ui->Hide();
  EXPECT_TRUE(SDL_GetWindowFlags(window->Sdl()) & SDL_WINDOW_HIDDEN);
  ui->SetTitle("ｹﾞｰﾑ");
  const std::u8string want = u8"ｹﾞｰﾑ";
  EXPECT_EQ(std::string(SDL_GetWindowTitle(window->Sdl())), std::string(want.begin(), want.end()));
}

// The close button and an outside quit arrive as events and end nothing
// by themselves; keys and mouse buttons carry their fields.
TEST_F(SdlUiTest, SystemEventsBecomeUiEvents) {
  std::vector<UiEvent> seen;
  ui->AddListener([&](const UiEvent& e) {
    seen.push_back(e);
    if (e.kind == UiEventKind::Terminate) ui->Quit(3);
  });
  const int code = ui->Run([&] {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = SDL_GetWindowID(window->Sdl());
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    e.key.keysym.mod = KMOD_LSHIFT;
    e.key.repeat = 1;
    SDL_PushEvent(&e);
    SDL_zero(e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = SDL_GetWindowID(window->Sdl());
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.clicks = 2;
    e.button.x = 100;
    e.button.y = 50;
    SDL_PushEvent(&e);
    PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    SDL_zero(e);
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  });
  EXPECT_EQ(code, 3);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, UiEventKind::KeyDown);
  EXPECT_EQ(seen[0].usage, SDL_SCANCODE_A);
  EXPECT_EQ(seen[0].keyCode, SDLK_a);
  EXPECT_EQ(seen[0].modifiers, kModShift);
  EXPECT_TRUE(seen[0].repeat);
  EXPECT_EQ(seen[1].kind, UiEventKind::ButtonDown);
  EXPECT_EQ(seen[1].button, kButtonRight);
  EXPECT_EQ(seen[1].clicks, 2);
  EXPECT_EQ(ui->MousePosition(), (MousePoint{100, 50}));
  EXPECT_EQ(seen[2].kind, UiEventKind::Close);
  EXPECT_EQ(seen[3].kind, UiEventKind::Terminate);
  EXPECT_LE(seen[0].stampNs, seen[3].stampNs);
}

// The dummy driver has no message boxes: the box says itself on stderr
// and takes the cautious answer, from the UI thread and from another.
TEST_F(SdlUiTest, BoxesThatCannotShowTakeTheDefaultAnswerThreaded) {
  // SDL falls back to an X11 box of its own: keep it from finding a server.
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("DISPLAY");
  int onUi = 0;
  int offUi = 0;
  std::thread asker;
  testing::internal::CaptureStderr();
  ui->Run([&] {
    onUi = ui->MessageBox("quit?", "VL", kBoxYesNo | kBoxIconQuestion);
    asker = std::thread([&] {
      offUi = ui->MessageBox("go on?", "VL", kBoxOkCancel);
      ui->Quit(0);
    });
  });
  asker.join();
  const std::string err = testing::internal::GetCapturedStderr();
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  EXPECT_EQ(onUi, kAnswerNo);
  EXPECT_EQ(offUi, kAnswerCancel);
  EXPECT_NE(err.find("VL: quit?\n"), std::string::npos) << err;
  EXPECT_NE(err.find("VL: go on?\n"), std::string::npos) << err;
}

// Jobs from another thread wake the blocked event wait and run in order;
// an Invoke waits for its job.
TEST_F(SdlUiTest, JobsWakeTheEventLoopThreaded) {
  constexpr int kJobs = 300;
  std::vector<int> ran;
  bool invoked = false;
  std::thread poster;
  const int code = ui->Run([&] {
    poster = std::thread([&] {
      for (int i = 0; i < kJobs; ++i) ui->Post([&ran, i] { ran.push_back(i); });
      invoked = ui->Invoke([] {}, 10000);
      ui->Quit(5);
    });
  });
  poster.join();
  EXPECT_EQ(code, 5);
  EXPECT_TRUE(invoked);
  ASSERT_EQ(ran.size(), size_t(kJobs));
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(ran[size_t(i)], i);
}


// The game's devices on the real loop: pushed keys reach the keyboard's
// ring stamped in order, a focus loss and gain clear it and keep text
// input off, and an attached joystick's button and removal reach the
// joystick.
TEST_F(SdlUiTest, DevicesHearKeysFocusAndJoysticksThreaded) {
  RawKeyboard keyboard;
  keyboard.Listen(*ui);
  Joystick joystick;
  joystick.Listen(*ui);
  ASSERT_TRUE(keyboard.Acquire(true));
  ui->SetTextInput(false);
  auto pushKey = [&](SDL_Scancode code, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window->Sdl());
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  };
  ui->AddListener([&](const UiEvent& e) {
    if (e.kind == UiEventKind::Terminate) ui->Quit(0);
  });
  ui->Run([&] {
    pushKey(SDL_SCANCODE_A, true);
    pushKey(SDL_SCANCODE_SEMICOLON, true);
    pushKey(SDL_SCANCODE_A, false);
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  RawKeyEvent events[kRawKeyRing];
  ASSERT_EQ(keyboard.ReadEvents(events, kRawKeyRing, UINT64_MAX), 3);
  EXPECT_EQ(events[0].code, 0x1E);
  EXPECT_EQ(events[1].code, 0x27);
  EXPECT_FALSE(events[2].down);
  EXPECT_LE(events[0].stampNs, events[1].stampNs);
  EXPECT_LE(events[1].stampNs, events[2].stampNs);
  EXPECT_LT(events[0].sequence, events[1].sequence);

  // A focus change while a key is held; a joystick attached, pressed and
  // removed. A guard ends the loop should an event never come.
  std::thread guard;
  std::atomic<bool> done{false};
  int device = -1;
  uint8_t buttonsSeen = 0;
  bool removedUp = false;
  // The dummy window never has SDL's own focus, which joystick events
  // otherwise need.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const int joystickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 8, 0);
  ui->AddListener([&](const UiEvent& e) {
    if (e.kind == UiEventKind::JoyAdded && joystick.Open()) {
      device = e.device;
      SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(e.device), 2, SDL_PRESSED);
    } else if (e.kind == UiEventKind::JoyButtonDown) {
      buttonsSeen = joystick.Buttons();
      SDL_JoystickDetachVirtual(joystickIndex);
    } else if (e.kind == UiEventKind::JoyRemoved) {
      removedUp = joystick.Buttons() == 0;
      ui->Quit(0);
    }
  });
  const int code = ui->Run([&] {
    pushKey(SDL_SCANCODE_ESCAPE, true);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    if (joystickIndex < 0) ui->Post([&] { ui->Quit(1); });
    guard = std::thread([&] {
      for (int i = 0; i < 500 && !done.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done.load()) ui->Quit(2);
    });
  });
  done = true;
  guard.join();
  SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
  EXPECT_FALSE(SDL_IsTextInputActive());
  uint8_t state[256];
  EXPECT_FALSE(keyboard.ReadState(state));  // the first read after the focus came back
  EXPECT_TRUE(keyboard.ReadState(state));
  EXPECT_EQ(state[0x01], 0);  // the held Escape was forgotten
  EXPECT_EQ(keyboard.ReadEvents(events, kRawKeyRing, UINT64_MAX), 0);
  if (joystickIndex < 0) GTEST_SKIP() << "no virtual joysticks: " << SDL_GetError();
  ASSERT_EQ(code, 0);
  EXPECT_GE(device, 0);
  EXPECT_EQ(buttonsSeen, 0x04);
  EXPECT_TRUE(removedUp);
  EXPECT_FALSE(joystick.Present());
}

}  // namespace
}  // namespace plat
