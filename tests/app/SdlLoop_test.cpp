// The game window on the SDL backends (SDL's dummy video driver), its
// event loop on the test's thread: while the game thread holds the game
// lock, the loop must go on, since it is what presents the frames the wait
// thread hands over and what takes the player's input.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/Backends.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/Clock.h"
#include "plat/SdlDisplay.h"
#include "plat/SdlUi.h"
#include "tests/support/game/ShellRig.h"

namespace {

void SdlLoopPushKey(SDL_Keycode key, SDL_Scancode scancode, uint16_t mod) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void SdlLoopPushFocus(SDL_Window* window) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window);
  e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
  SDL_PushEvent(&e);
}

void SdlLoopPushMotion(int32_t x, int32_t y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

// Alt+Enter comes through SDL while the game thread holds its lock: the
// switch waits for the lock, and meanwhile frames are presented and later
// SDL events are taken. Once the lock is free the switch runs.
TEST(SdlLoop, ThreadedTheLoopPumpsWhileTheGameThreadHoldsItsLock) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  zotest::SwitchScope keep;
  WindowMode = false;
  zotest::GameRig rig;
  plat::SetClock(std::make_shared<plat::SteadyClock>());
  app::TBackends backends(app::TBackendKind::Sdl, "loop test");
  if (!backends.Valid()) GTEST_SKIP() << "no SDL video: " << backends.Error();
  plat::Ui& ui = *backends.Ui();
  plat::SdlPresenter& presenter = *backends.Presenter();
  rig.ui = &ui;
  TGameForm* form = rig.MakeForm();
  form->FormShow();
  form->EnterBusyMode();

  // The game thread lets go when told, or at the latest after a long
  // while, so that a loop that stalls ends the test as a failure.
  std::atomic<bool> holding{false}, release{false}, gaveUp{false};
  std::thread game([&] {
    TCriticalSectionGuard g(*form->GameLock);
    holding = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!release.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    gaveUp = !release.load();
  });
  while (!holding.load()) std::this_thread::yield();

  uint64_t presentsAtPending = 0;
  bool pendingSeen = false, motionWhileHeld = false, presentsWhileHeld = false;
  zotest::RunUntil(
      ui,
      [&] {
        // A full screen presents only while it has the focus.
        SdlLoopPushFocus(static_cast<plat::SdlWindow*>(backends.Window())->Sdl());
        SdlLoopPushKey(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT);
      },
      [&] {
        if (gaveUp.load()) return true;
        if (!release.load()) {
          if (!pendingSeen) {
            if (!form->SwitchPending()) return false;
            pendingSeen = true;
            presentsAtPending = presenter.PresentCount();
            SdlLoopPushMotion(123, 234);
            return false;
          }
          const plat::MousePoint at = ui.MousePosition();
          motionWhileHeld = at.x == 123 && at.y == 234;
          presentsWhileHeld = presenter.PresentCount() >= presentsAtPending + 10;
          if (!motionWhileHeld || !presentsWhileHeld) return false;
          EXPECT_TRUE(form->SwitchPending()) << "the switch waits for the game lock";
          release = true;
        }
        return !form->SwitchPending();
      });
  release = true;
  game.join();
  EXPECT_TRUE(pendingSeen) << "Alt+Enter came through SDL while the lock was held";
  EXPECT_TRUE(motionWhileHeld) << "SDL's events were taken while the lock was held";
  EXPECT_TRUE(presentsWhileHeld) << "frames were presented while the lock was held";
  EXPECT_TRUE(WindowMode.load()) << "the switch ran after the release";
  rig.DropForm();
}

}  // namespace
