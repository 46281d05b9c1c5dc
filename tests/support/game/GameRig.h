// A game window on headless devices for tests: the headless display
// backend with a chosen mode list, the null audio output, a clock and a
// timer device the test advances, and a game folder with the window's
// picture files. Everything installed is put back when the rig goes.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zotimer.h"
#include "game/shell/window/GameForm.h"
#include "plat/AudioOutput.h"
#include "plat/Clock.h"
#include "plat/Headless.h"
#include "plat/NullOutput.h"
#include "tests/support/ManualTimer.h"
#include "tests/support/TestSupport.h"
#include "tools/mkdemo/DemoPictures.h"

namespace zotest {

// "Cursor.png", "Wait.bmp" and the two capture stamps, as the demo data
// maker writes them.
using demo::WriteShellPictures;

struct GameRigOptions {
  plat::HeadlessConfig display;
  TZoTimerCaps timerCaps{1, 1000000};
  bool audio = true;          // installs the null audio output
  bool displayOpens = true;   // false: the backend cannot open (no DirectX 7)
  // With audio, the outputs to make instead of plain null outputs.
  plat::AudioOutputFactory audioFactory;
};

class GameRig {
 public:
  explicit GameRig(GameRigOptions options = {});
  ~GameRig();
  GameRig(const GameRig&) = delete;
  GameRig& operator=(const GameRig&) = delete;

  // The platform for a form or ProgramMain (no Ui unless set).
  TShellPlatform Platform() const;
  // Makes the game window (FormCreate runs) as GameForm.
  TGameForm* MakeForm();
  // FormHide and FormDestroy, then deletes it.
  void DropForm();

  const std::filesystem::path& Folder() const { return dir_.path(); }
  plat::HeadlessPresenter& Presenter() { return *presenter_; }
  const std::shared_ptr<plat::HeadlessPresenter>& SharedPresenter() const { return presenter_; }
  ManualTimer& Timer() { return *timer_; }
  // The pumped output the sound device opened last; null before one, and
  // when the options bring their own factory.
  plat::NullOutput* Output() const { return output_->load(); }
  plat::ManualClock& Clock() { return *clock_; }
  plat::Ui* ui = nullptr;

 private:
  TempDir dir_;
  std::filesystem::path previousDir_;
  std::shared_ptr<plat::HeadlessPresenter> presenter_;
  std::shared_ptr<plat::DisplayBackend> previousDisplay_;
  plat::AudioOutputFactory previousAudio_;
  std::shared_ptr<plat::Clock> previousClock_;
  std::shared_ptr<ManualTimer> timer_;
  std::shared_ptr<plat::ManualClock> clock_;
  std::shared_ptr<std::atomic<plat::NullOutput*>> output_ = std::make_shared<std::atomic<plat::NullOutput*>>(nullptr);
  std::unique_ptr<TComponent> owner_;
};

// A 640x480 mode of 16 (565), 24 or 32 bits.
plat::DisplayMode ModeOf(int bits);
// Options with 640x480 modes of the given depths only.
GameRigOptions ModesOf(std::vector<int> depths);

// Feeds the form's timer, a tick a millisecond, until pred holds; whether
// it held. The bound only keeps a broken flow from hanging the run: a
// sanitizer build on a loaded machine can take many seconds for one
// screen's frames. A test whose point is that something ends soon gives
// its own.
template <typename Pred>
bool TickUntil(TGameForm& form, Pred pred, std::chrono::steady_clock::duration bound = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    form.GameTimerTimer(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The key event of Alt+Enter, the switch between window and full screen.
plat::UiEvent AltEnter();

// Whether a thread other than the caller could take the lock now.
bool FreeForOthers(TCriticalSection& lock);

}  // namespace zotest
