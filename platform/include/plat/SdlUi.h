// The Ui on SDL: the event loop of the main thread, over the SdlWindow
// and SdlPresenter that TBackends makes. PrepareSdl sets the hints the
// loop relies on and must run before the window starts SDL video.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "plat/SdlDisplay.h"
#include "plat/Ui.h"

union SDL_Event;
struct _SDL_Joystick;

namespace plat {

class SdlUi final : public Ui {
 public:
  // Main thread, after the window and the presenter.
  SdlUi(SdlWindow& window, SdlPresenter& presenter);
  ~SdlUi() override;

  // No signal handlers of SDL's own, no quit when the last window closes
  // (the close button is a question), no minimising on focus loss.
  static void PrepareSdl();

  Window* GetWindow() override { return &window_; }
  DesktopMode Desktop() const override;
  // Text only: SDL's clipboard takes no pictures.
  Clipboard* GetClipboard() override { return clipboard_.get(); }

 protected:
  void Wake() override;
  void WaitForWork(int timeoutMs) override;
  void ServicePresenter() override;
  int ShowBoxNow(const std::string& text, const std::string& caption, int flags) override;
  void ShowWindowNow(bool show) override;
  void SetTitleNow(const std::string& utf8) override;
  bool SetFullScreenNow(bool on) override;
  void SetCaptureNow(bool on) override;
  void WarpMouseNow(int32_t x, int32_t y) override;
  void ApplyTextInputNow() override;

 private:
  void Translate(const SDL_Event& e);

  SdlWindow& window_;
  SdlPresenter& sdlPresenter_;
  uint32_t wakeEvent_ = 0;
  std::atomic<bool> wakePending_{false};
  std::unique_ptr<Clipboard> clipboard_;
  // Joysticks opened as they were attached (UI thread only), so that
  // their buttons come as events.
  bool joysticks_ = false;
  std::vector<_SDL_Joystick*> opened_;
};

}  // namespace plat
