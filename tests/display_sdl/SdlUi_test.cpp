#include "plat/SdlUi.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace plat
