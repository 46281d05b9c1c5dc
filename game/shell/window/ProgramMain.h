// The program's entry: one instance per game folder, the settings and the
// command line, then the Ui's loop with the splash form, which makes and
// shows the game window on the first pass and deletes it after the loop.
#pragma once

#include <functional>
#include <string>

#include "game/shell/window/GameForm.h"
#include "rtl/Classes.h"

// The owner of the game window: it makes and shows the window on the
// loop's first pass and deletes it after the loop.
class TSplashForm : public TComponent {
 public:
  TSplashForm(TComponent* AOwner, const TShellPlatform& platform);
  ~TSplashForm() override;

  // The first pass of the loop.
  void ApplicationIdle();
  // Deletes the game window: FormHide (once), then FormDestroy.
  void FormDestroy();
  // Whether the game window ended by an error (kept after it is deleted).
  bool ErrorEnd() const { return errorEnd_; }

 private:
  TShellPlatform platform_;
  bool errorEnd_ = false;
};

// Made after the single-instance check and the settings, so a second
// instance opens no window. A platform without a Ui ends the program with
// status 1.
using TMakePlatform = std::function<TShellPlatform()>;

// folder: the game folder in UTF-8, made the current directory. Returns
// the exit status: 0 for a normal end and a second instance, 1 when
// start-up failed or the game ended by an error.
int ProgramMain(const std::string& folder, int argc, const char* const* argv, const TMakePlatform& makePlatform);
