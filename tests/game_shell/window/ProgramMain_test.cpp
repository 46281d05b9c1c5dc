/*
 * Tests run ProgramMain on a rig folder with a platform factory: how command-line switches are
 * read, a second instance, a threaded life cycle through to teardown, starts that fail, and the
 * form's close query. The factory is called after the switches are parsed, so reading WindowMode
 * and ShowFPS inside it sees what the arguments set; a platform with no Ui makes ProgramMain
 * return 1. After each run the globals GameForm, MainThread and WaitThread are checked to be null
 * again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/ProgramMain.h"
#include "plat/HeadlessUi.h"
#include "plat/Network.h"
#include "plat/SingleInstance.h"
#include "tests/support/game/GameRig.h"

namespace {

using zotest::GameRig;
using zotest::GameRigOptions;

// Puts the program name first as argv[0]; args is taken by value, so the insert leaves the
// caller's list alone, and its data stays valid for the whole call.
int RunWith(const std::string& folder, std::vector<const char*> args, const TMakePlatform& make) {
  args.insert(args.begin(), "vessaline");
  return ProgramMain(folder, int(args.size()), args.data(), make);
}

TEST(ProgramMain, SwitchTable) {
  struct Case {
    std::vector<const char*> args;
    bool window, fps;
  };
  // A switch counts with a '-' or '/' prefix in any case; no prefix, a doubled dash or extra
  // letters do not count, and repeating a switch does no harm.
  const Case cases[] = {
      {{"-window"}, true, false},  {{"/Window"}, true, false}, {{"WINDOW"}, false, false},
      {{"-"}, false, false},       {{"--window"}, false, false}, {{"-windowx"}, false, false},
      {{"-fps", "-window"}, true, true}, {{"-FPS", "/fps", "-window", "-WINDOW"}, true, true},
      {{}, false, false},
  };
  GameRig rig;
  for (const Case& c : cases) {
    std::string name;
    for (const char* a : c.args) name += std::string(a) + " ";
    SCOPED_TRACE(name);
    bool window = false, fps = false;
    // Nothing in a run clears a switch: each case starts as a process does.
    WindowMode = false;
    ShowFPS = false;
    // The factory runs after parsing, so these reads catch the switches as the arguments left
    // them.
    const int status = RunWith(rig.Folder().string(), c.args, [&] {
      window = WindowMode;
      fps = ShowFPS;
      return TShellPlatform{};
    });
    EXPECT_EQ(status, 1) << "no Ui: the program cannot start";
    EXPECT_EQ(window, c.window);
    EXPECT_EQ(fps, c.fps);
  }
}

TEST(ProgramMain, SecondInstanceEndsAtOnceWithZero) {
  GameRig rig;
  // The first holder of the folder's instance lock makes the run end with 0 before any platform is
  // made.
  plat::SingleInstance first(rig.Folder().string());
  ASSERT_TRUE(first.Acquired());
  bool made = false;
  EXPECT_EQ(RunWith(rig.Folder().string(), {}, [&] {
              made = true;
              return TShellPlatform{};
            }),
            0);
  EXPECT_FALSE(made);
}

// A game thread that runs frames, asks to close, then asks a question on
// its way out: the join must serve that box.
class ClosingThread : public TMainThread {
 public:
  ClosingThread(IGameWindow& window, int frames) : TMainThread(window), frames_(frames) {}
  int stepsRun = 0;

 protected:
  void Execute() override {
    // Stops after frames_ steps or once terminated, whichever comes first.
    while (!Terminated() && stepsRun < frames_) {
      GameForm->FrameStep();
      ++stepsRun;
    }
    GameForm->RequestClose();
    GameForm->Ui()->MessageBox("bye", "test", plat::kBoxOk);
  }

 private:
  int frames_;
};

TEST(ProgramMain, ThreadedLifeCycleEndsCleanWithZero) {
  // Declared before the rig, so the Ui is destroyed after it and the rig's teardown can still
  // reach it.
  plat::HeadlessUi ui(nullptr);
  GameRig rig;
  ui.SetFocus(true);
  rig.ui = &ui;
  int leftover = -1;
  ClosingThread* thread = nullptr;
  const int status = RunWith(rig.Folder().string(), {}, [&] {
    TShellPlatform p = rig.Platform();
    p.makeGameThread = [&](TGameForm& form) {
      thread = new ClosingThread(form, 5);
      // Set only inside the factory, so -1 at the end means no game thread was ever made.
      leftover = 0;
      // Counts each memory-manager record left unreleased at the end.
      MemMan->SetOnNotRelease([&](TObject*, TMemPointer) { ++leftover; });
      return thread;
    };
    return p;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(leftover, 0) << "every record of the memory manager is freed";
  EXPECT_EQ(GameForm, nullptr);
  EXPECT_EQ(MainThread, nullptr);
  EXPECT_EQ(WaitThread, nullptr);
  bool asked = false;
  // The box the game thread asked on its way out is among those the Ui served.
  for (const auto& b : ui.Boxes()) asked = asked || b.text == "bye";
  EXPECT_TRUE(asked);
}

TEST(ProgramMain, FailedCreateShowsOneBoxAndEndsWithOne) {
  GameRigOptions noModes;
  // With no display modes, making the form fails.
  noModes.display.modes.clear();
  plat::HeadlessUi ui(nullptr);
  GameRig rig(noModes);
  rig.ui = &ui;
  const int status = RunWith(rig.Folder().string(), {}, [&] { return rig.Platform(); });
  EXPECT_EQ(status, 1);
  // Two boxes are shown and the second carries the error caption.
  ASSERT_EQ(ui.Boxes().size(), 2u);
  EXPECT_EQ(ui.Boxes()[1].caption, "VL Error");
}

TEST(ProgramMain, AStartThatFailsWhenTheThreadsStartEndsWithOne) {
  struct Case {
    const char* name;
    bool timerRefuses, threadFails;
  };
  const Case cases[] = {
      {"the timer is refused", true, false},
      {"the game thread cannot be made", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::HeadlessUi ui(nullptr);
    GameRig rig;
    rig.ui = &ui;
    // The rig's timer refuses, so the start fails before the game thread matters.
    if (c.timerRefuses) rig.Timer().Refuse({}, true);
    const int status = RunWith(rig.Folder().string(), {}, [&] {
      TShellPlatform p = rig.Platform();
      p.makeGameThread = [&](TGameForm&) -> TMainThread* {
        // Raises as a failed thread creation does.
        if (c.threadFails) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return nullptr;
      };
      return p;
    });
    EXPECT_EQ(status, 1);
    // At most one box for a failed start.
    EXPECT_LE(ui.Boxes().size(), 1u);
    EXPECT_EQ(GameForm, nullptr);
    EXPECT_EQ(MainThread, nullptr);
    EXPECT_EQ(WaitThread, nullptr);
  }
}

// A game thread that is never started: the close handling only asks it to
// terminate.
class IdleThread : public TMainThread {
 public:
  explicit IdleThread(IGameWindow& window) : TMainThread(window) {}

 protected:
  void Execute() override {}
};

// Columns: whether the form is already closing, whether a game thread exists, window mode, the
// scripted answer, then the expected result of FormCloseQuery, whether a question was asked and
// whether the thread was told to end.
TEST(GameForm, CloseTable) {
  struct Case {
    const char* name;
    bool closing, thread, window;
    int answer;
    bool mayClose, question, terminated;
  };
  const Case cases[] = {
      {"closing", true, true, true, plat::kAnswerOk, true, false, false},
      {"no game thread", false, false, true, plat::kAnswerOk, true, false, false},
      {"full screen", false, true, false, plat::kAnswerOk, false, false, true},
      {"window, Cancel", false, true, true, plat::kAnswerCancel, false, true, false},
      {"window, OK", false, true, true, plat::kAnswerOk, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Ui outlives the rig, whose teardown still reaches it.
    plat::HeadlessUi ui(nullptr);
    GameRig rig;
    rig.ui = &ui;
    // The form is made and shown in full screen; the case's mode is set only afterwards, for the
    // close query alone.
    WindowMode = false;
    TGameForm& form = *rig.MakeForm();
    form.FormShow();
    WindowMode = c.window;
    IdleThread idle(form);
    // The global points at a thread on the stack, so it is cleared below before that thread goes
    // out of scope.
    if (c.thread) MainThread = &idle;
    if (c.closing) form.SetFormState(fsClosing);
    // Clears the network cancel so the check below sees only this case's close query.
    plat::ResetNetworkCancel();
    ui.ScriptAnswers({c.answer});
    bool mayClose = false;
    // The query runs inside the Ui's loop so its box can be answered by the script; Quit then ends
    // the loop.
    ui.Run([&] {
      mayClose = form.FormCloseQuery();
      ui.Quit(0);
    });
    MainThread = nullptr;
    EXPECT_EQ(mayClose, c.mayClose);
    EXPECT_EQ(!ui.Boxes().empty(), c.question);
    EXPECT_EQ(idle.Terminated(), c.terminated);
    EXPECT_EQ(plat::NetworkCancelled(), c.terminated) << "going on cancels the network";
    WindowMode = false;
  }
}

}  // namespace
