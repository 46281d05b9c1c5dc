// The process's one choice of backends. The program makes a TBackends on
// its main thread before anything opens a display, a sound device or a
// font, and keeps it for its whole life: it makes the game window and its
// Ui (the event loop), installs the display backend on it, the audio
// output, the text service, the MP3 converter, and the HTTPS transport and
// network test of the online ranking. Destroying it puts back what was installed
// before. Tests that need no screen install the headless display backend
// themselves; the headless choice here serves the same purpose for a whole
// program run without a screen.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plat/AudioOutput.h"
#include "plat/Display.h"
#include "plat/Headless.h"
#include "plat/Joystick.h"
#include "plat/Network.h"
#include "plat/RawKeyboard.h"
#include "plat/Text.h"
#include "plat/Ui.h"

namespace plat {
class SdlPresenter;
}

namespace app {

enum class TBackendKind { Sdl, Headless };

class TBackends {
 public:
  // title is UTF-8. On failure Valid() is false and Error() tells why;
  // nothing stays installed then. headless configures the headless
  // presenter; the SDL choice ignores it.
  TBackends(TBackendKind kind, const std::string& title, plat::HeadlessConfig headless = {});
  ~TBackends();
  TBackends(const TBackends&) = delete;
  TBackends& operator=(const TBackends&) = delete;

  bool Valid() const { return valid_; }
  const std::string& Error() const { return error_; }
  TBackendKind Kind() const { return kind_; }
  // The game window; null when not valid.
  plat::Window* Window() const { return window_.get(); }
  // The SDL presenter, whose Service and HandleEvent the window's event
  // loop calls; null for the headless choice.
  plat::SdlPresenter* Presenter() const { return sdlPresenter_.get(); }
  // The headless presenter; null for the SDL choice.
  plat::HeadlessPresenter* Headless() const { return headlessPresenter_.get(); }
  // The window's event loop (a plat::SdlUi or a plat::HeadlessUi); null
  // when not valid. Main thread.
  plat::Ui* Ui() const { return ui_.get(); }
  // The keyboard and joystick a game screen holds, listening on the Ui
  // from its start; null when not valid.
  plat::RawKeyboard* Keyboard() const { return keyboard_.get(); }
  plat::Joystick* Joystick() const { return joystick_.get(); }

 private:
  void Uninstall();

  TBackendKind kind_;
  bool valid_ = false;
  bool installed_ = false;
  std::string error_;
  std::unique_ptr<plat::Window> window_;
  std::shared_ptr<plat::SdlPresenter> sdlPresenter_;
  std::shared_ptr<plat::HeadlessPresenter> headlessPresenter_;
  // The Ui's listeners reach the devices: the Ui goes first.
  std::unique_ptr<plat::RawKeyboard> keyboard_;
  std::unique_ptr<plat::Joystick> joystick_;
  std::unique_ptr<plat::Ui> ui_;
  std::shared_ptr<plat::DisplayBackend> previousDisplay_;
  bool installedText_ = false;
  plat::AudioOutputFactory previousAudio_;
  bool installedNet_ = false;
  std::shared_ptr<plat::HttpsClient> previousHttps_;
  std::shared_ptr<plat::NetworkState> previousNetwork_;
};

}  // namespace app
