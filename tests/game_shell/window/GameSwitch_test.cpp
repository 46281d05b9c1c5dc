/*
 * Tests drive the form's screen-mode switch through the headless Ui in three ways: a direct
 * SwitchScreenMode call, Alt+Enter through HandleUiEvent, and PostSwitchRequest with raw wParam
 * values. Every run goes through RunUntil, which runs the Ui's loop with a start action until a
 * condition holds, so pending requests are served by the loop itself. Each test opens with a
 * SwitchScope and sets WindowMode before its Shell is made, then checks WindowMode, the form's
 * state, its surfaces, the presenter and the two locks once the loop has ended.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"
#include "tests/support/game/ShellRig.h"

namespace {

using zotest::Shell;
using zotest::SwitchScope;

using zotest::RunUntil;

using zotest::AltEnter;
using zotest::FreeForOthers;

TEST(GameSwitch, FullScreenToAWindowOnALargeDesktop) {
  SwitchScope keep;
  WindowMode = false;
  Shell s;
  s.ui.SetDesktop({1024, 768, 4});
  s.form->EnterPanelMode();
  // Before the switch, full screen has no convert surface and no panel marked for redraw, so the
  // checks after it see only what the switch did.
  ASSERT_EQ(s.form->ConvertSurface, nullptr);
  ASSERT_FALSE(s.form->RootPanel->GetModified());
  bool ok = false;
  // A condition that holds at once ends the loop after the start action, so the whole switch
  // happens inside that one call.
  RunUntil(s.ui, [&] { ok = s.form->SwitchScreenMode(true); }, [] { return true; });
  EXPECT_TRUE(ok);
  EXPECT_TRUE(WindowMode.load());
  EXPECT_NE(s.form->ConvertSurface, nullptr);
  EXPECT_TRUE(s.form->RootPanel->GetModified()) << "every panel redraws at the next frame";
  EXPECT_TRUE(s.form->DisplayReady());
  EXPECT_FALSE(s.rig.Presenter().FullScreen());
}

TEST(GameSwitch, OnASmallDesktopTheQuestionDecides) {
  for (int answer : {plat::kAnswerOk, plat::kAnswerCancel}) {
    SCOPED_TRACE(answer);
    SwitchScope keep;
    WindowMode = false;
    Shell s;
    // 640x480 is small enough that the switch asks first: exactly one OK/Cancel box, answered by
    // the scripted value.
    s.ui.SetDesktop({640, 480, 4});
    s.form->EnterPanelMode();
    s.ui.ScriptAnswers({answer});
    RunUntil(s.ui, [&] { s.form->HandleUiEvent(AltEnter()); }, [&] { return !s.form->SwitchPending(); });
    ASSERT_EQ(s.ui.Boxes().size(), 1u);
    EXPECT_EQ(s.ui.Boxes()[0].flags & plat::kBoxButtonsMask, plat::kBoxOkCancel);
    // Neither answer reaches a window: OK stays in full screen with the display enabled, Cancel
    // ends the game.
    EXPECT_FALSE(WindowMode.load());
    if (answer == plat::kAnswerOk) {
      EXPECT_TRUE(s.form->DDraw->Enabled());
      EXPECT_EQ(s.form->GetFormState(), fsPanel);
      EXPECT_TRUE(s.form->DisplayReady());
    } else {
      EXPECT_EQ(s.form->GetFormState(), fsClosing) << "a failed switch ends the game";
      EXPECT_FALSE(WindowMode.load()) << "the mode kept for the next start is the one that ran";
    }
  }
}

TEST(GameSwitch, RequestsForTheSameModeOrOtherValuesOrWhileBlockedAreIgnored) {
  SwitchScope keep;
  WindowMode = false;
  Shell s;
  s.form->EnterPanelMode();
  auto request = [&](uintptr_t wParam) {
    RunUntil(s.ui, [&] { s.form->PostSwitchRequest(wParam); }, [&] { return !s.form->SwitchPending(); });
  };
  // Values the form ignores while in full screen: 0, 2 and 0x100; 0x101 below is the one that
  // switches.
  for (uintptr_t ignored : {uintptr_t(0), uintptr_t(2), uintptr_t(0x100)}) {
    request(ignored);
    EXPECT_FALSE(WindowMode.load()) << ignored;
  }
  // Blocked: even a request of 1 leaves the mode as it was.
  s.form->SetSwitchBlocked(true);
  request(1);
  EXPECT_FALSE(WindowMode.load());
  s.form->SetSwitchBlocked(false);
  request(0x101);
  EXPECT_TRUE(WindowMode.load());
  // Alt+Enter while blocked is ignored too.
  s.form->SetSwitchBlocked(true);
  // While blocked, Alt+Enter is never made pending at all.
  RunUntil(s.ui, [&] { s.form->HandleUiEvent(AltEnter()); }, [] { return true; });
  EXPECT_FALSE(s.form->SwitchPending());
  EXPECT_TRUE(WindowMode.load());
}

TEST(GameSwitch, ARequestStillPendingWhenSwitchesAreBlockedIsDropped) {
  SwitchScope keep;
  WindowMode = false;
  Shell s;
  s.form->EnterPanelMode();
  TZoRGBBits* back = s.form->DDraw->BackSurface();
  // Made while the game thread held the game lock, so still pending when a
  // runner blocks switches and draws into the back surface.
  s.form->HandleUiEvent(AltEnter());
  ASSERT_TRUE(s.form->SwitchPending());
  s.form->SetSwitchBlocked(true);
  // The empty start action leaves the loop only the pending request to serve, which it drops.
  RunUntil(s.ui, [] {}, [&] { return !s.form->SwitchPending(); });
  EXPECT_FALSE(WindowMode.load());
  EXPECT_EQ(s.form->DDraw->BackSurface(), back) << "the runner's back surface stays";
  EXPECT_TRUE(s.form->DisplayReady());
  s.form->SetSwitchBlocked(false);
  EXPECT_TRUE(s.form->SwitchAllowed());
}

// A display that raises when it is opened, as a driver that fails in the
// middle of a switch may.
class RaisingBackend final : public plat::DisplayBackend {
 public:
  std::shared_ptr<plat::Display> OpenDisplay() override { throw std::runtime_error("the display went away"); }
  // CanOpen says yes so the switch goes on to OpenDisplay, where it raises.
  bool CanOpen() override { return true; }
};

TEST(GameSwitch, ASwitchThatRaisesLeavesNoLockHeldAndNothingPending) {
  SwitchScope keep;
  WindowMode = false;
  Shell s;
  s.form->EnterPanelMode();
  // Installs the raising backend and puts the previous one back at scope end, even when an
  // assertion leaves the test early.
  struct BackendScope {
    std::shared_ptr<plat::DisplayBackend> previous = plat::SetDisplayBackend(std::make_shared<RaisingBackend>());
    ~BackendScope() { plat::SetDisplayBackend(previous); }
  } raising;
  s.form->HandleUiEvent(AltEnter());
  ASSERT_TRUE(s.form->SwitchPending());
  int passes = 0;
  // The pass count caps the loop at about twenty checks, so a request that never clears ends the
  // loop and the next line reports it.
  RunUntil(s.ui, [] {}, [&] { return !s.form->SwitchPending() || ++passes > 20; });
  EXPECT_FALSE(s.form->SwitchPending());
  EXPECT_TRUE(FreeForOthers(*s.form->GameLock)) << "the game thread can go on";
  EXPECT_TRUE(FreeForOthers(*s.form->DisplayLock));
  EXPECT_EQ(s.form->GetFormState(), fsClosing) << "a switch that raised ends the game as a failed one does";
}

TEST(GameSwitch, TheDepthWarningComesOncePerDepthChangeInAWindow) {
  SwitchScope keep;
  WindowMode = true;
  Shell s;
  // Each change runs once inside the loop, where the form hears of the new desktop mode.
  auto change = [&](plat::DesktopMode mode) {
    RunUntil(s.ui, [&] { s.ui.ChangeDesktop(mode); }, [] { return true; });
  };
  change({1280, 1024, 2});
  ASSERT_EQ(s.ui.Boxes().size(), 1u);
  EXPECT_EQ(s.ui.Boxes()[0].caption, Cp932ToUtf8("VL 警告"));
  EXPECT_NE(s.ui.Boxes()[0].text.find(Cp932ToUtf8("タスクマネージャ")), std::string::npos);
  // 1024x768 at the same depth is only a size change; going back to depth 4 warns of nothing
  // either.
  change({1024, 768, 2});
  change({1024, 768, 4});
  EXPECT_EQ(s.ui.Boxes().size(), 1u) << "a size change, and the display's own depth, warn of nothing";
  // A second change into depth 2 from another depth warns again: two boxes in all.
  change({1024, 768, 2});
  EXPECT_EQ(s.ui.Boxes().size(), 2u);

  bool ok = false;
  // The desktop is set without a change event, so the switch to full screen runs at depth 4 and
  // makes no box.
  s.ui.SetDesktop({1024, 768, 4});
  RunUntil(s.ui, [&] { ok = s.form->SwitchScreenMode(false); }, [] { return true; });
  ASSERT_TRUE(ok);
  change({1024, 768, 2});
  EXPECT_EQ(s.ui.Boxes().size(), 2u) << "nothing in full screen";
}

}  // namespace
