// The real game window for the threaded flow tests: the game rig over a
// HeadlessUi that the test drives from its own thread, the transition
// resources in the game's folder, and the game thread the test makes.
// The records are reset when it comes and goes, and the settings and the
// start-up switches are put back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/ShellRig.h"

namespace zotest {

// Puts the user settings back when it goes.
struct ConfigScope {
  TUserConfig saved = UserConfig;
  ~ConfigScope() { UserConfig = saved; }
};

// The transition resources, as the data maker writes them, in a folder.
void WriteTransitionFiles(const std::filesystem::path& folder);

using GameThreadMaker = std::function<TMainThread*(TGameForm&)>;

class FlowRig {
 public:
  FlowRig();
  ~FlowRig();
  FlowRig(const FlowRig&) = delete;
  FlowRig& operator=(const FlowRig&) = delete;

  std::filesystem::path Folder() const { return rig.Folder(); }
  std::filesystem::path Pak() const { return rig.Folder() / "VL_Pak"; }

  // Makes the window as GameForm, full screen at the full frame rate,
  // with the maker's game thread.
  TGameForm& Make(GameThreadMaker make);
  // Shows the window made, which starts the game thread; that thread.
  TMainThread* Start();
  TGameForm& Show(GameThreadMaker make) {
    TGameForm& form = Make(std::move(make));
    Start();
    return form;
  }
  // The window's close in full screen: no question, the game thread ends
  // without a fatal error, then the window goes.
  void Close();

  // Declared before the Ui and the rig, whose end drops the window.
  ConfigScope config;
  SwitchScope switches;
  plat::HeadlessUi ui;
  // Its Ui is the one above; a test that clicks nothing may clear it.
  GameRig rig;
  TMainThread* thread = nullptr;
};

// Feeds ticks until pred holds under the game lock: the game thread
// changes the screens, their globals and the records only while it holds it.
template <typename Pred>
bool TickUntilLocked(TGameForm& form, Pred pred) {
  return TickUntil(form, [&] {
    TCriticalSection& lock = form.GetGameLock();
    if (!lock.TryEnter()) return false;
    const bool held = pred();
    lock.Release();
    return held;
  });
}

// With the game lock held: the panel hangs on the root and the window
// takes input.
bool Shown(TGameForm& form, const TZoRGBPanel* panel);

// Events delivered through the Ui's loop on this thread, as the system's
// would be.
void Deliver(plat::HeadlessUi& ui, const std::vector<plat::UiEvent>& events);
// The pointer moved to a point of the screen.
void MoveTo(plat::HeadlessUi& ui, int x, int y);
// A click at a point of the screen, the pointer moved there first.
void ClickAt(plat::HeadlessUi& ui, int x, int y, int button = plat::kButtonLeft);
// A button's press and release where the pointer is said to be, with no
// move before it.
void PressAt(plat::HeadlessUi& ui, int x, int y);
// Text typed.
void Type(plat::HeadlessUi& ui, const std::string& text);

}  // namespace zotest
