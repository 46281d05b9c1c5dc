// The window thread takes the frame locks for a screenshot or a switch
// while a drawing thread takes them straight back after every frame: it
// gets them within a frame or two, and a close that comes meanwhile still
// ends the window in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"
#include "tests/support/game/ShellRig.h"

namespace {

using zotest::RunUntil;
using zotest::SwitchScope;

// Frames a drawing thread may finish between the window thread's asking
// and its holding the locks: the frame under way, the next start's wait,
// and room for a window thread that the machine's load keeps off the
// processor for a few of a drawing thread's bounded waits. A thread that
// ignores the ask runs hundreds in that time.
constexpr int kFramesBound = 10;
// A drawing thread that is not let through stops this many frames after
// the ask, so the test fails instead of hanging.
constexpr int kGiveUpFrames = 3000;

// The window over the rig's presenter in hand-off mode, as on a real
// screen: a frame waits (bounded) for the window thread to show it, with
// the display lock held. The rig's clock does not sleep, so a free-running
// step starts the next frame at once.
struct HandOverShell {
  HandOverShell() : ui(rig.SharedPresenter()) {
    rig.Presenter().SetHandOff(true);
    rig.ui = &ui;
    ui.SetFocus(true);
    form = rig.MakeForm();
    form->FormShow();
    form->EnterPanelMode();
  }
  ~HandOverShell() {
    StopDrawing();
    rig.Presenter().SetHandOff(false);
    rig.DropForm();
  }
  HandOverShell(const HandOverShell&) = delete;
  HandOverShell& operator=(const HandOverShell&) = delete;

  // The game thread's frame loop: steps until stopped or the window
  // closes, counting finished frames, and those finished while a switch
  // was still pending.
  void Ask() { askedAt = frames.load(); }
  void StartDrawing() {
    drawer = std::thread([this] {
      while (!stop.load() && form->GetFormState() != fsClosing && frames.load() - askedAt.load() < kGiveUpFrames) {
        form->FrameStep(TStepper::GameThread);
        if (form->SwitchPending()) pendingFrames.fetch_add(1);
        frames.fetch_add(1);
      }
    });
    while (frames.load() < 3) std::this_thread::yield();
  }
  void StopDrawing() {
    stop = true;
    if (ticker.joinable()) ticker.join();
    if (drawer.joinable()) drawer.join();
  }
  // Paced frames: the timer's 10 ms calls give three ticks a 100 ms.
  void StartTimer() {
    form->SetFpsMode(fpm30);
    ticker = std::thread([this] {
      while (!stop.load()) {
        form->GameTimerTimer(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }

  zotest::GameRig rig;
  plat::HeadlessUi ui;
  TGameForm* form = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::atomic<int> askedAt{INT_MAX};
  std::atomic<int> pendingFrames{0};
  std::thread drawer;
  std::thread ticker;
};

bool AnyCapture(const std::filesystem::path& folder) { return std::filesystem::exists(folder / "VLCap000.png"); }

TEST(GameHandOver, ThreadedCaptureAndSwitchGetTheLocksFromADrawingThreadWithinAFrameOrTwo) {
  for (bool paced : {false, true}) {
    for (bool capture : {true, false}) {
      SCOPED_TRACE(std::string(paced ? "30 frames a second" : "frames back to back") + ", " +
                   (capture ? "screenshot" : "switch"));
      SwitchScope keep;
      WindowMode = true;
      CapEnable = true;
      HandOverShell s;
      if (paced) s.StartTimer();
      s.StartDrawing();
      int asked = 0, held = -1;
      s.form->OnShellCall = [&](const std::string& call) {
        if (call == "capture") held = s.frames.load();
      };
      if (capture) {
        bool taken = false;
        RunUntil(
            s.ui,
            [&] {
              s.Ask();
              asked = s.askedAt.load();
              taken = s.form->TakeScreenshot(false);
            },
            [] { return true; });
        EXPECT_TRUE(taken);
        EXPECT_TRUE(AnyCapture(s.rig.Folder()));
        EXPECT_LE(held - asked, kFramesBound) << "frames drawn while the screenshot waited";
      } else {
        RunUntil(
            s.ui,
            [&] {
              s.Ask();
              s.form->HandleUiEvent(zotest::AltEnter());
            },
            [&] { return !s.form->SwitchPending(); });
        EXPECT_FALSE(WindowMode.load()) << "the switch ran";
        EXPECT_LE(s.pendingFrames.load(), kFramesBound) << "frames drawn while the switch waited";
      }
      s.StopDrawing();
      EXPECT_TRUE(zotest::FreeForOthers(*s.form->GameLock));
      EXPECT_TRUE(zotest::FreeForOthers(*s.form->DisplayLock));
    }
  }
}

// A close or a terminate from outside that comes while a screenshot waits,
// or while a switch waits for a game thread that holds the game lock: the
// window closes, its threads end, and no lock stays held.
TEST(GameHandOver, ThreadedACloseWhileAScreenshotOrSwitchWaitsEndsInOrder) {
  for (bool terminate : {false, true}) {
    for (bool capture : {true, false}) {
      SCOPED_TRACE(std::string(terminate ? "terminate" : "close") + ", " + (capture ? "screenshot" : "switch"));
      SwitchScope keep;
      WindowMode = true;
      CapEnable = true;
      HandOverShell s;
      s.StartDrawing();
      // For the switch, the game thread is busy outside its frames, with
      // the game lock, until the window closes.
      std::atomic<bool> holding{false};
      std::thread busy;
      if (!capture) {
        busy = std::thread([&] {
          TCriticalSectionGuard g(*s.form->GameLock);
          holding = true;
          while (s.form->GetFormState() != fsClosing) std::this_thread::yield();
        });
        while (!holding.load()) std::this_thread::yield();
      }
      auto close = [&] {
        if (terminate) s.form->ConfirmQuit();
        else s.form->HandleClose();
      };
      bool taken = false;
      RunUntil(
          s.ui,
          [&] {
            s.Ask();
            if (capture) {
              s.ui.Post(close);
              taken = s.form->TakeScreenshot(false);
            } else {
              s.form->HandleUiEvent(zotest::AltEnter());
              s.ui.Post(close);
            }
          },
          [&] { return WaitThread == nullptr && !s.form->SwitchPending(); });
      if (busy.joinable()) busy.join();
      s.StopDrawing();
      EXPECT_EQ(s.form->GetFormState(), fsClosing);
      EXPECT_FALSE(s.form->DisplayReady());
      if (capture) {
        EXPECT_TRUE(taken) << "the screenshot was taken before the close";
        EXPECT_TRUE(AnyCapture(s.rig.Folder()));
      } else {
        EXPECT_TRUE(WindowMode.load()) << "no switch after the close";
      }
      EXPECT_TRUE(zotest::FreeForOthers(*s.form->GameLock));
      EXPECT_TRUE(zotest::FreeForOthers(*s.form->DisplayLock));
      EXPECT_TRUE(zotest::FreeForOthers(*s.form->FrameLock));
    }
  }
}

}  // namespace
