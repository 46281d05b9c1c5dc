#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/Clock.h"
#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"
#include "tests/support/game/ShellRig.h"

namespace {

using zotest::SwitchScope;

// The window over the rig's presenter in hand-off mode: frames from the
// wait thread are shown by the Ui's loop, which must keep running. Real
// time paces the frames, so a drawing thread leaves gaps between them.
// That frames keep coming is what these tests hold to; how long one
// hand-off waited depends on the machine's load, so the presenter's count
// of waits that ran out is not checked.
struct LiveShell {
  LiveShell() : ui(rig.SharedPresenter()) {
    plat::SetClock(std::make_shared<plat::SteadyClock>());
    rig.Presenter().SetHandOff(true);
    rig.ui = &ui;
    ui.SetFocus(true);
    form = rig.MakeForm();
    form->FormShow();
  }
  ~LiveShell() {
    // The loop has ended: frames show at once again while the threads stop.
    rig.Presenter().SetHandOff(false);
    rig.DropForm();
  }

  zotest::GameRig rig;
  plat::HeadlessUi ui;
  TGameForm* form = nullptr;
};

using zotest::RunUntil;

TEST(GameStall, ThreadedASwitchWaitsForTheGameLockWhilePresentsGoOn) {
  SwitchScope keep;
  WindowMode = false;
  LiveShell s;
  s.form->EnterBusyMode();

  std::atomic<bool> holding{false}, release{false};
  std::thread game([&] {
    TCriticalSectionGuard g(*s.form->GameLock);
    holding = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!holding.load()) std::this_thread::yield();

  int start = 0;
  bool pendingWhilePresenting = false;
  RunUntil(
      s.ui,
      [&] {
        start = s.rig.Presenter().Presents();
        plat::UiEvent e;
        e.kind = plat::UiEventKind::KeyDown;
        e.keyCode = plat::key::kReturn;
        e.modifiers = plat::kModAlt;
        s.form->HandleUiEvent(e);
      },
      [&] {
        if (!release.load()) {
          if (s.rig.Presenter().Presents() < start + 20) return false;
          pendingWhilePresenting = s.form->SwitchPending();
          release = true;
        }
        return !s.form->SwitchPending();
      });
  game.join();
  EXPECT_TRUE(pendingWhilePresenting) << "frames went on while the switch waited";
  EXPECT_TRUE(WindowMode.load()) << "the switch ran after the release";
}

TEST(GameStall, ThreadedAScreenshotTakesAGapBetweenFrames) {
  SwitchScope keep;
  WindowMode = false;
  CapEnable = false;
  LiveShell s;
  s.form->EnterBusyMode();
  int start = 0;
  bool taken = false;
  RunUntil(
      s.ui,
      [&] {
        start = s.rig.Presenter().Presents();
        taken = s.form->TakeScreenshot(true);
      },
      [&] { return s.rig.Presenter().Presents() >= start + 10; });
  EXPECT_TRUE(taken);
  EXPECT_TRUE(s.ui.Memory().HasImage());
}

}  // namespace
