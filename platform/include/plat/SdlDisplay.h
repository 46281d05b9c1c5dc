// The display on SDL. The main thread (the one that made the window) owns
// every SDL video call: other threads hand frames over and wake it with an
// event; its event loop passes each event to HandleEvent, or calls
// Service, which shows what is pending. A thread waiting for the main
// thread waits at most about 50 ms, then the newer frame replaces the
// pending one. One wake-up at a time waits in SDL's queue, and the screen
// is shown again only for something new (a frame, a screen change, an
// exposed window): a present may wait a whole refresh, so waking it for
// nothing would queue the window's input behind presents.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Display.h"

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace plat {

class SdlWindow final : public Window {
 public:
  // Initialises SDL video and makes a window with a 640x480 client area;
  // Valid() tells whether that worked. title is UTF-8.
  explicit SdlWindow(const std::string& title);
  ~SdlWindow() override;
  // The window is made hidden, centred, not resizable, with the mouse
  // cursor hidden over it.
  bool Valid() const { return window_ != nullptr; }
  // Main thread.
  void Show();
  void Hide();
  SDL_Window* Sdl() const { return window_; }

  int32_t ClientWidth() const override { return 640; }
  int32_t ClientHeight() const override { return 480; }
  bool FullScreen() const override { return fullScreen_; }
  // Main thread only; the presenter applies requests from other threads.
  bool SetFullScreen(bool on) override;

 private:
  SDL_Window* window_ = nullptr;
  bool initialised_ = false;
  bool fullScreen_ = false;
};

class SdlPresenter final : public Presenter {
 public:
  // Made on the main thread, after the window.
  explicit SdlPresenter(SdlWindow& window);
  ~SdlPresenter() override;

  bool Open() override;
  void Close() override;
  DesktopMode Desktop() const override { return desktop_; }
  std::vector<DisplayMode> Modes() const override;
  uint32_t MaxBackBuffers() const override { return 2; }
  uint64_t VideoBudget() const override { return uint64_t(256) << 20; }
  void SetScreen(Window* window, int32_t width, int32_t height, bool fullScreen) override;
  bool Present(const Frame& frame) override;
  bool CanPresent() const override;
  uint64_t LossGeneration() const override { return loss_.load(); }
  void SuspendPresentation(bool on) override;
  uint64_t PresentCount() const override { return presents_.load(); }
  uint64_t BoundHits() const override { return boundHits_.load(); }

  // Main thread: applies a pending screen change, uploads a pending frame
  // and shows the screen; does nothing when none of them is new.
  void Service();
  // Main thread: takes the wake-up and render-reset events; true when the
  // event was one of them. When the window is exposed or resized it shows
  // the current frame again and returns false.
  bool HandleEvent(const SDL_Event& event);
  // Main thread, for tests: renders the current frame without showing it
  // and reads the renderer's output back in the given SDL pixel format.
  bool ReadBack(uint32_t sdlFormat, std::vector<uint8_t>& pixels, int& width, int& height);

  // The SDL texture format for a layer pixel format, 0 when none.
  static uint32_t TextureFormat(const PixelFormat& f);

 private:
  bool OnMainThread() const { return std::this_thread::get_id() == main_; }
  void Wake();
  // Main thread, mutex held.
  void ApplyScreenLocked();
  bool UploadLocked();
  void Render();

  SdlWindow& window_;
  std::thread::id main_;
  DesktopMode desktop_;
  uint32_t wakeEvent_ = 0;
  std::atomic<bool> wakePending_{false};
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  uint32_t textureFormat_ = 0;
  int textureW_ = 0, textureH_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable taken_;
  // The frame handed over and not yet uploaded.
  bool framePending_ = false;
  std::vector<uint8_t> staging_;
  ptrdiff_t stagingPitch_ = 0;
  int32_t frameW_ = 0, frameH_ = 0;
  uint32_t frameFormat_ = 0;
  bool vsync_ = true;
  bool haveFrame_ = false;
  // The window lost its content: show the current frame again.
  bool showAgain_ = false;
  // A screen change asked for and not yet applied.
  bool screenPending_ = false;
  int32_t screenW_ = 640, screenH_ = 480;
  bool fullScreen_ = false;
  std::atomic<uint64_t> loss_{0};
  // Modal boxes up (mutex held).
  int suspended_ = 0;
  std::atomic<uint64_t> presents_{0};
  std::atomic<uint64_t> boundHits_{0};
};

class SdlBackend final : public DisplayBackend {
 public:
  explicit SdlBackend(std::shared_ptr<SdlPresenter> presenter) : presenter_(std::move(presenter)) {}
  std::shared_ptr<Display> OpenDisplay() override;
  // Whether SDL video can start; leaves SDL's init counts as they were.
  bool CanOpen() override;

 private:
  std::shared_ptr<SdlPresenter> presenter_;
};

// As SdlBackend::CanOpen, without a presenter.
bool SdlVideoAvailable();

}  // namespace plat
