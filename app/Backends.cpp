#include "app/Backends.h"

#include "plat/FfmpegMovie.h"
#include "plat/FreeTypeText.h"
#include "plat/Headless.h"
#include "plat/HeadlessUi.h"
#include "plat/Mpg123Converter.h"
#include "plat/SdlDisplay.h"
#include "plat/Network.h"
#include "plat/NullOutput.h"
#include "plat/OpenSslClient.h"
#include "plat/SdlOutput.h"
#include "plat/SdlUi.h"
#include "plat/SilentOutput.h"

namespace app {

TBackends::TBackends(TBackendKind kind, const std::string& title, plat::HeadlessConfig headless)
    : kind_(kind) {
  std::shared_ptr<plat::DisplayBackend> display;
  if (kind == TBackendKind::Sdl) {
    // The hints count only when set before SDL video starts.
    plat::SdlUi::PrepareSdl();
    auto window = std::make_unique<plat::SdlWindow>(title);
    if (!window->Valid()) {
      error_ = "the window cannot be opened";
      return;
    }
    sdlPresenter_ = std::make_shared<plat::SdlPresenter>(*window);
    display = std::make_shared<plat::SdlBackend>(sdlPresenter_);
    ui_ = std::make_unique<plat::SdlUi>(*window, *sdlPresenter_);
    window_ = std::move(window);
  } else {
    headlessPresenter_ = std::make_shared<plat::HeadlessPresenter>(std::move(headless));
    display = std::make_shared<plat::HeadlessBackend>(headlessPresenter_);
    window_ = std::make_unique<plat::HeadlessWindow>();
    ui_ = std::make_unique<plat::HeadlessUi>(headlessPresenter_, window_.get());
  }

  // Listeners are added on the UI thread and never taken off, so the
  // devices are made with the Ui and live as long as it does.
  keyboard_ = std::make_unique<plat::RawKeyboard>();
  keyboard_->Listen(*ui_);
  joystick_ = std::make_unique<plat::Joystick>();
  joystick_->Listen(*ui_);

  previousDisplay_ = plat::SetDisplayBackend(display);
  if (kind == TBackendKind::Sdl)
    // Without a sound card the device still keeps time, silently.
    previousAudio_ =
        plat::SetAudioOutputFactory([] { return plat::MakeFallbackOutput(plat::MakeSdlOutput()); });
  else
    previousAudio_ = plat::SetAudioOutputFactory([] { return std::make_unique<plat::NullOutput>(); });
  installed_ = true;
  // A service installed before (by a test) stays.
  if (plat::GetTextService() == nullptr) {
    std::shared_ptr<plat::FreeTypeTextService> text = plat::MakeFreeTypeTextService();
    if (!text) {
      error_ = "the font service cannot be started";
      Uninstall();
      return;
    }
    plat::SetTextService(text);
    installedText_ = true;
  }
  plat::InstallMpg123Converter();
  plat::InstallFfmpegMovieDecoder();
  // The ranking's transport and network test are the system's own for
  // both choices; tests that need others install them over these.
  previousHttps_ = plat::SetHttpsClient(plat::MakeOpenSslClient());
  previousNetwork_ = plat::SetNetworkState(plat::MakePosixNetworkState());
  installedNet_ = true;
  valid_ = true;
}

TBackends::~TBackends() { Uninstall(); }

void TBackends::Uninstall() {
  if (installed_) {
    plat::SetDisplayBackend(previousDisplay_);
    plat::SetAudioOutputFactory(previousAudio_);
    installed_ = false;
  }
  if (installedNet_) {
    plat::SetHttpsClient(std::move(previousHttps_));
    plat::SetNetworkState(std::move(previousNetwork_));
    installedNet_ = false;
  }
  if (installedText_) {
    plat::SetTextService(nullptr);
    installedText_ = false;
  }
  previousDisplay_.reset();
  ui_.reset();
  joystick_.reset();
  keyboard_.reset();
  sdlPresenter_.reset();
  headlessPresenter_.reset();
  window_.reset();
  valid_ = false;
}

}  // namespace app
