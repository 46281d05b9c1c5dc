#include "plat/Headless.h"

#include <cstring>

#include "plat/MemoryDisplay.h"

namespace plat {

std::vector<DisplayMode> HeadlessConfig::DefaultModes() {
  static const int32_t sizes[][2] = {{320, 240},  {640, 480},  {800, 600},  {1024, 768},
                                     {1152, 864}, {1280, 960}, {1280, 1024}};
  std::vector<DisplayMode> out;
  for (auto& s : sizes) {
    for (int bpp : {2, 4}) out.push_back(DisplayMode{s[0], s[1], DesktopPixelFormat(bpp)});
  }
  return out;
}

HeadlessPresenter::HeadlessPresenter(HeadlessConfig config) : config_(std::move(config)) {}

bool HeadlessPresenter::Open() {
  std::lock_guard<std::mutex> g(mutex_);
  if (failOpen_) return false;
  open_ = true;
  return true;
}

void HeadlessPresenter::Close() {
  std::lock_guard<std::mutex> g(mutex_);
  open_ = false;
  fullScreen_ = false;
}

DesktopMode HeadlessPresenter::Desktop() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.desktop;
}

std::vector<DisplayMode> HeadlessPresenter::Modes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.modes;
}

uint32_t HeadlessPresenter::MaxBackBuffers() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.maxBackBuffers;
}

uint64_t HeadlessPresenter::VideoBudget() const {
  std::lock_guard<std::mutex> g(mutex_);
  return config_.videoBudget;
}

void HeadlessPresenter::SetScreen(Window* window, int32_t, int32_t, bool fullScreen) {
  std::lock_guard<std::mutex> g(mutex_);
  fullScreen_ = fullScreen;
  if (window) window->SetFullScreen(fullScreen);
}

bool HeadlessPresenter::Present(const Frame& f) {
  std::lock_guard<std::mutex> g(mutex_);
  if (failPresents_) return false;
  int bpp = f.pixelFormat.BytesPerPixel();
  size_t row = static_cast<size_t>(f.width) * bpp;
  last_.width = f.width;
  last_.height = f.height;
  last_.pixelFormat = f.pixelFormat;
  last_.pixels.resize(row * f.height);
  for (int32_t y = 0; y < f.height; ++y)
    std::memcpy(last_.pixels.data() + y * row, f.bits + y * f.pitch, row);
  last_.dirty = f.dirty ? std::optional<Rect>(*f.dirty) : std::nullopt;
  last_.vsync = f.vsync;
  ++presents_;
  return true;
}

bool HeadlessPresenter::CanPresent() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !busy_;
}

uint64_t HeadlessPresenter::LossGeneration() const { return loss_.load(); }

bool HeadlessPresenter::AllowSurface() {
  std::lock_guard<std::mutex> g(mutex_);
  if (surfaceSkip_ > 0) {
    --surfaceSkip_;
    return true;
  }
  if (surfaceFailures_ > 0) {
    --surfaceFailures_;
    return false;
  }
  return true;
}

bool HeadlessPresenter::AllowBlt() {
  std::lock_guard<std::mutex> g(mutex_);
  if (lossCountdown_ > 0 && --lossCountdown_ == 0) loss_.fetch_add(1);
  if (blitCountdown_ > 0 && --blitCountdown_ == 0) return false;
  return true;
}

bool HeadlessPresenter::AllowFlip() {
  std::lock_guard<std::mutex> g(mutex_);
  if (refusedFlips_ > 0) {
    --refusedFlips_;
    return false;
  }
  return true;
}

HeadlessPresenter::Shown HeadlessPresenter::LastFrame() const {
  std::lock_guard<std::mutex> g(mutex_);
  return last_;
}

int HeadlessPresenter::Presents() const {
  std::lock_guard<std::mutex> g(mutex_);
  return presents_;
}

bool HeadlessPresenter::IsOpen() const {
  std::lock_guard<std::mutex> g(mutex_);
  return open_;
}

bool HeadlessPresenter::FullScreen() const {
  std::lock_guard<std::mutex> g(mutex_);
  return fullScreen_;
}

void HeadlessPresenter::Configure(const HeadlessConfig& config) {
  std::lock_guard<std::mutex> g(mutex_);
  config_ = config;
}

void HeadlessPresenter::FailOpen(bool fail) {
  std::lock_guard<std::mutex> g(mutex_);
  failOpen_ = fail;
}

void HeadlessPresenter::FailSurfaces(int skip, int count) {
  std::lock_guard<std::mutex> g(mutex_);
  surfaceSkip_ = skip;
  surfaceFailures_ = count;
}

void HeadlessPresenter::FailBlitAt(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  blitCountdown_ = n;
}

void HeadlessPresenter::FailPresents(bool fail) {
  std::lock_guard<std::mutex> g(mutex_);
  failPresents_ = fail;
}

void HeadlessPresenter::RefuseFlips(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  refusedFlips_ = n;
}

void HeadlessPresenter::SetBusy(bool busy) {
  std::lock_guard<std::mutex> g(mutex_);
  busy_ = busy;
}

void HeadlessPresenter::SimulateLoss() { loss_.fetch_add(1); }

void HeadlessPresenter::LoseAfterBlit(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  lossCountdown_ = n;
}

std::shared_ptr<Display> HeadlessBackend::OpenDisplay() {
  if (!presenter_->Open()) return nullptr;
  return CreateMemoryDisplay(presenter_);
}

}  // namespace plat
