// A script that never reaches a wait, run by a game thread in the shown
// window: every frame gives the lock back, so a close request ends the
// game thread's wait within a few frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "game/script/adventure/AvgU.h"
#include "game/shell/GameErrors.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/AdvRig.h"
#include "tests/support/game/FakeStage.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/ShellRig.h"

namespace {

// Plays scene "t" on the adventure screen and waits for an exit code,
// the way the adventure's runner does.
class AdventureThread : public TMainThread {
 public:
  // screen_ keeps the window in its screen role for SetPorts in Execute. The base class keeps the
  // same window, and Execute reaches it through Window().
  explicit AdventureThread(IScreenWindow& window) : TMainThread(window), screen_(window) {}

  // The test thread reads these flags while the game thread writes them, so they are atomic.
  // frames counts only the update calls that carried at least one tick.
  std::atomic<int> frames{0};
  std::atomic<bool> ended{false};
  std::atomic<bool> setUp{false};

 protected:
  void Execute() override {
    IGameWindow& window = Window();
    // The game lock is held from setup to teardown. Only the adventure-mode switch runs outside
    // it, inside Unlocked.
    TCriticalSectionGuard held(window.GetGameLock());
    TAvgUnit* unit = MemMan->CreateVCL<TAvgUnit>();
    try {
      unit->SetStageMaker([](TComponent* owner) -> IStage* { return new zotest::FakeStage(owner, nullptr, nullptr); });
      unit->SetPorts(screen_, GameData);
      if (unit->Setup(MainFileMan)) {
        setUp = true;
        window.AttachPanel(unit->AvgPanel);
        // The form's timer calls this hook each frame. It drives the unit and counts frames. A
        // call with zero ticks advances nothing, so it is not counted.
        window.SetUpdateHook([this, unit](int ticks) {
          unit->FrameUpdate(ticks);
          if (ticks > 0) ++frames;
        });
        Unlocked([&] { window.EnterAdventureMode(); });
        unit->BeginScene("t");
        // The script never reaches a wait, so this returns only when the close request raises
        // EGameEnd.
        WaitNotify();
      }
    } catch (const EGameEnd&) {
      ended = true;
    }
    // Teardown runs whether or not Setup succeeded or the end was thrown. The hook is cleared
    // before the unit is deleted, so the timer cannot call into a freed unit. RequestClose comes
    // last, once nothing of the unit is left.
    window.SetUpdateHook(nullptr);
    window.DetachPanel(unit->AvgPanel);
    unit->Release();
    MemMan->Delete(unit);
    window.RequestClose();
  }

 private:
  IScreenWindow& screen_;
};

template <class Pred>
bool TickUntil(TGameForm& form, Pred pred) {
  // A 20-second deadline keeps a hung game thread from hanging the test; TickUntil returns false
  // when it passes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Runs one frame of the form's timer on the test thread, which calls the update hook. The
    // sleep gives the game thread time between frames.
    form.GameTimerTimer(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(AvgUnitFreeze, ThreadedCloseEndsAScriptThatNeverWaits) {
  // The first body only jumps in place. The second writes a message at text speed 0 and turns the
  // page forever. Neither ever waits for input.
  for (const char* body : {"@l: jmp @l", "textspeed 0\nmes_on\n@l: msg \"x\"\nnewpage\njmp @l"}) {
    SCOPED_TRACE(body);
    subwin::InstallBlockFont();
    ResetGameRecords();
    zotest::SwitchScope switches;
    plat::HeadlessUi ui;
    ui.SetFocus(true);
    zotest::GameRig rig;
    rig.ui = &ui;
    zotest::WriteScreenPictures(rig.Folder() / "VL_Pak", zotest::AdvRig::Pictures());
    AdventureThread* thread = nullptr;
    TShellPlatform platform = rig.Platform();
    // The form builds its game thread through this factory. The pointer is kept so the test can
    // read the thread's flags.
    platform.makeGameThread = [&](TGameForm& form) { return thread = new AdventureThread(form); };
    WindowMode = false;
    TGameForm* form = GameForm = new TGameForm(nullptr, "VL", platform);
    zotest::AdvRig::AssembleInto(rig.Folder() / "Script_pak", ".script 1\n.public t\n" + std::string(body) +
                                                                 "\n.scene \"t\", 1, t\n");
    form->SetFpsMode(fpmFull);
    form->FormShow();
    ASSERT_NE(thread, nullptr);

    // Twenty counted frames show the script is running. An early finish also stops the wait, and
    // the next checks then fail.
    ASSERT_TRUE(TickUntil(*form, [&] { return thread->frames >= 20 || thread->Finished(); }));
    EXPECT_TRUE(thread->setUp);
    EXPECT_FALSE(thread->Finished());
    const int before = thread->frames;
    // FormCloseQuery returns false while the game thread is still alive. Its request must still
    // end the thread, as the next wait checks.
    EXPECT_FALSE(form->FormCloseQuery());
    ASSERT_TRUE(TickUntil(*form, [&] { return thread->Finished(); }));
    EXPECT_TRUE(thread->ended);
    // Example: with 20 frames counted at the request, the thread must finish by frame 23.
    EXPECT_LE(thread->frames - before, 3);
    EXPECT_FALSE(thread->FatalException());
    form->FormHide();
    form->FormDestroy();
    GameForm = nullptr;
    DestroyObject(form);
  }
  ResetGameRecords();
}

}  // namespace
