/*
 * Stands in for a screen: it keeps a tightly packed copy of the last presented frame and counts
 * presents. Tests use it to inject failures into opening, surface creation, blits, flips and
 * presents, and to simulate surface loss. Present shows a frame at once unless hand-off is on, a
 * service thread is set and the caller is another thread. In that case the frame waits in pending_
 * until Service shows it. mutex_ guards all state except loss_, which is atomic.
 */
#include "plat/Headless.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "plat/MemoryDisplay.h"

namespace plat {

// Seven sizes, each at 2 and 4 bytes per pixel, give fourteen modes.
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

namespace {

constexpr auto kHandOffBound = std::chrono::milliseconds(50);

// buffer is a picture of an earlier frame, reused so that presenting a
// frame of the same size neither allocates nor clears.
HeadlessPresenter::Shown Capture(const Frame& f, std::vector<uint8_t> buffer = {}) {
  HeadlessPresenter::Shown out;
  out.pixels = std::move(buffer);
  int bpp = f.pixelFormat.BytesPerPixel();
  size_t row = static_cast<size_t>(f.width) * bpp;
  out.width = f.width;
  out.height = f.height;
  out.pixelFormat = f.pixelFormat;
  out.pixels.resize(row * f.height);
  // Rows are copied one at a time to drop the source pitch's padding. The result has exactly width
  // * bytes-per-pixel bytes per row.
  for (int32_t y = 0; y < f.height; ++y) std::memcpy(out.pixels.data() + y * row, f.bits + y * f.pitch, row);
  // f.dirty points at the caller's rect, so the rect is copied by value.
  out.dirty = f.dirty ? std::optional<Rect>(*f.dirty) : std::nullopt;
  out.vsync = f.vsync;
  return out;
}

}  // namespace

// Callers hold mutex_. The notify wakes a Present that waits for its hand-off.
void HeadlessPresenter::ShowLocked(Shown frame) {
  last_ = std::move(frame);
  ++presents_;
  taken_.notify_all();
}

bool HeadlessPresenter::Present(const Frame& f) {
  std::unique_lock<std::mutex> g(mutex_);
  if (failPresents_) return false;
  if (!handOff_ || serviceThread_ == std::thread::id() || std::this_thread::get_id() == serviceThread_) {
    // Drops an older handed-off frame so it cannot be shown later over this one.
    pending_.reset();
    // Hands the last picture's buffer back to Capture to reuse.
    ShowLocked(Capture(f, std::move(last_.pixels)));
    return true;
  }
  // The newest frame replaces one still pending.
  pending_ = Capture(f);
  // While presentation is suspended the frame just stays pending: no wake and no wait.
  if (suspended_ > 0) return true;
  // wake_ is copied and called unlocked so the service thread can take mutex_ in Service.
  std::function<void()> wake = wake_;
  g.unlock();
  if (wake) wake();
  g.lock();
  // Waits until the pending frame is taken or presentation is suspended. A timeout only counts a
  // bound hit, and Present still reports success.
  if (f.wait && !taken_.wait_for(g, kHandOffBound, [&] { return !pending_ || suspended_ > 0; })) ++boundHits_;
  return true;
}

void HeadlessPresenter::SuspendPresentation(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  suspended_ += on ? 1 : -1;
  // Suspension nests as a count; extra resumes clamp at zero.
  if (suspended_ < 0) suspended_ = 0;
  // Waiting hand-offs return at once.
  taken_.notify_all();
}

uint64_t HeadlessPresenter::PresentCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return static_cast<uint64_t>(presents_);
}

uint64_t HeadlessPresenter::BoundHits() const {
  std::lock_guard<std::mutex> g(mutex_);
  return boundHits_;
}

void HeadlessPresenter::SetHandOff(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  handOff_ = on;
  // Turning hand-off off shows any pending frame at once.
  if (!on && pending_) {
    ShowLocked(std::move(*pending_));
    pending_.reset();
  }
}

void HeadlessPresenter::SetServiceThread(std::thread::id id, std::function<void()> wake) {
  std::lock_guard<std::mutex> g(mutex_);
  serviceThread_ = id;
  wake_ = std::move(wake);
}

void HeadlessPresenter::Service() {
  std::lock_guard<std::mutex> g(mutex_);
  if (suspended_ > 0 || !pending_) return;
  ShowLocked(std::move(*pending_));
  pending_.reset();
}

bool HeadlessPresenter::FramePending() const {
  std::lock_guard<std::mutex> g(mutex_);
  return pending_.has_value();
}

// A no-wait Flip refuses while busy is set or a frame is still pending.
bool HeadlessPresenter::CanPresent() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !busy_ && !pending_;
}

uint64_t HeadlessPresenter::LossGeneration() const { return loss_.load(); }

bool HeadlessPresenter::AllowSurface() {
  std::lock_guard<std::mutex> g(mutex_);
  // The first skip calls succeed, the next count calls fail, and later calls succeed.
  // FailSurfaces(1, 2) gives succeed, fail, fail, succeed.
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
  // The nth call after LoseAfterBlit(n) bumps the loss generation. The nth call after
  // FailBlitAt(n) fails once. Either countdown stops at zero.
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

// Bumping the generation makes every video-memory surface report lost until it is restored.
void HeadlessPresenter::SimulateLoss() { loss_.fetch_add(1); }

void HeadlessPresenter::LoseAfterBlit(int n) {
  std::lock_guard<std::mutex> g(mutex_);
  lossCountdown_ = n;
}

std::shared_ptr<Display> HeadlessBackend::OpenDisplay() {
  // A presenter that refuses to open yields no display.
  if (!presenter_->Open()) return nullptr;
  return CreateMemoryDisplay(presenter_);
}

}  // namespace plat
