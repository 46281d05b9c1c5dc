// The presenter, window and backend used where there is no screen: frames
// are kept in memory, and failures can be injected.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "plat/Display.h"

namespace plat {

struct HeadlessConfig {
  // Every screen size in 16-bit 565 and 32-bit 888 unless replaced.
  std::vector<DisplayMode> modes = DefaultModes();
  DesktopMode desktop{1280, 1024, 4};
  uint32_t maxBackBuffers = 2;
  uint64_t videoBudget = uint64_t(256) << 20;

  static std::vector<DisplayMode> DefaultModes();
};

class HeadlessPresenter final : public Presenter {
 public:
  explicit HeadlessPresenter(HeadlessConfig config = {});

  bool Open() override;
  void Close() override;
  DesktopMode Desktop() const override;
  std::vector<DisplayMode> Modes() const override;
  uint32_t MaxBackBuffers() const override;
  uint64_t VideoBudget() const override;
  void SetScreen(Window* window, int32_t width, int32_t height, bool fullScreen) override;
  bool Present(const Frame& frame) override;
  bool CanPresent() const override;
  uint64_t LossGeneration() const override;
  void SuspendPresentation(bool on) override;
  uint64_t PresentCount() const override;
  uint64_t BoundHits() const override;
  bool AllowSurface() override;
  bool AllowBlt() override;
  bool AllowFlip() override;

  // Hand-off mode: a present from a thread other than the service thread
  // leaves its frame pending, wakes the loop and waits (at most ~50 ms,
  // counted in BoundHits) until the loop's Service shows it; suspended, it
  // returns at once. Off, every present shows at once.
  void SetHandOff(bool on);
  // The loop that serves hand-offs: its thread and how to wake it.
  void SetServiceThread(std::thread::id id, std::function<void()> wake);
  // The service thread: shows the pending frame unless suspended.
  void Service();
  // A frame handed off and not yet shown.
  bool FramePending() const;

  // What was shown.
  struct Shown {
    int32_t width = 0, height = 0;
    PixelFormat pixelFormat;
    std::vector<uint8_t> pixels;  // rows packed, width * bytes per pixel
    std::optional<Rect> dirty;    // none: the whole frame
    bool vsync = true;
  };
  Shown LastFrame() const;
  int Presents() const;
  bool IsOpen() const;
  bool FullScreen() const;

  // Changes the configuration before the next open.
  void Configure(const HeadlessConfig& config);

  // Injection. FailSurfaces(n): the next n surface makings fail after
  // `skip` more succeed. FailBlitAt(n): the nth blit from now fails (1 =
  // the next). RefuseFlips(n): the next n flips are refused.
  void FailOpen(bool fail);
  void FailSurfaces(int skip, int count);
  void FailBlitAt(int n);
  void FailPresents(bool fail);
  void RefuseFlips(int n);
  void SetBusy(bool busy);  // a handed-off frame that is never taken
  void SimulateLoss();
  // A loss right after the nth blit from now (1 = the next).
  void LoseAfterBlit(int n);

 private:
  mutable std::mutex mutex_;
  HeadlessConfig config_;
  bool open_ = false;
  bool fullScreen_ = false;
  Shown last_;
  int presents_ = 0;
  bool failOpen_ = false;
  int surfaceSkip_ = 0, surfaceFailures_ = 0;
  int blitCountdown_ = 0;
  int lossCountdown_ = 0;
  bool failPresents_ = false;
  int refusedFlips_ = 0;
  bool busy_ = false;
  std::atomic<uint64_t> loss_{0};
  // Hand-off mode.
  std::condition_variable taken_;
  bool handOff_ = false;
  std::thread::id serviceThread_;
  std::function<void()> wake_;
  std::optional<Shown> pending_;
  int suspended_ = 0;
  uint64_t boundHits_ = 0;

  void ShowLocked(Shown frame);
};

class HeadlessWindow final : public Window {
 public:
  int32_t ClientWidth() const override { return 640; }
  int32_t ClientHeight() const override { return 480; }
  bool FullScreen() const override { return fullScreen_; }
  bool SetFullScreen(bool on) override {
    fullScreen_ = on;
    return true;
  }

 private:
  bool fullScreen_ = false;
};

class HeadlessBackend final : public DisplayBackend {
 public:
  explicit HeadlessBackend(std::shared_ptr<HeadlessPresenter> presenter)
      : presenter_(std::move(presenter)) {}
  std::shared_ptr<Display> OpenDisplay() override;
  bool CanOpen() override { return true; }
  HeadlessPresenter& presenter() { return *presenter_; }

 private:
  std::shared_ptr<HeadlessPresenter> presenter_;
};

}  // namespace plat
