/*
 * Shows game frames in an SDL window, keeping renderer creation and every texture upload and
 * present on the thread that built the presenter. SdlPresenter takes frames and screen settings
 * from any thread into mutex-guarded staging state. On the main thread it applies them at once;
 * elsewhere it posts a registered wake event, and HandleEvent then calls Service to apply the
 * screen, upload the staged pixels and present. A waiting sender blocks only briefly on a
 * condition variable. SdlBackend wraps the presenter in a memory display.
 */
#include "plat/SdlDisplay.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "plat/MemoryDisplay.h"

namespace plat {
namespace {

// This is the longest a non-main thread waits for its frame or screen change to be taken; after
// that it goes on anyway.
constexpr auto kHandOverWait = std::chrono::milliseconds(50);

// These are the candidate screen sizes; Modes offers those that fit the desktop, each in a 2-byte
// and a 4-byte pixel format.
const int32_t kScreenSizes[][2] = {{320, 240},  {640, 480},  {800, 600},  {1024, 768},
                                   {1152, 864}, {1280, 960}, {1280, 1024}};

}  // namespace

SdlWindow::SdlWindow(const std::string& title) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "display: SDL video does not start: %s\n", SDL_GetError());
    return;
  }
  // This is set only after the subsystem started, so the destructor quits it only then; a failed
  // window still leaves it set.
  initialised_ = true;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                             SDL_WINDOW_HIDDEN);
  if (!window_) {
    std::fprintf(stderr, "display: no window: %s\n", SDL_GetError());
    return;
  }
  // The game draws its own cursor.
  SDL_ShowCursor(SDL_DISABLE);
}

void SdlWindow::Show() {
  if (window_) SDL_ShowWindow(window_);
}

void SdlWindow::Hide() {
  if (window_) SDL_HideWindow(window_);
}

SdlWindow::~SdlWindow() {
  if (window_) SDL_DestroyWindow(window_);
  if (initialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::SetFullScreen(bool on) {
  if (!window_) return false;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
  fullScreen_ = on;
  return true;
}

SdlPresenter::SdlPresenter(SdlWindow& window) : window_(window), main_(std::this_thread::get_id()) {
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    // The bytes per pixel, not the bit count: X11's 32-bit desktop comes
    // back as a 24-bit format.
    desktop_ = DesktopMode{mode.w, mode.h, int(SDL_BYTESPERPIXEL(mode.format))};
  }
  // SDL_RegisterEvents returns (Uint32)-1 when no event types are left, and Wake then does
  // nothing.
  wakeEvent_ = SDL_RegisterEvents(1);
}

SdlPresenter::~SdlPresenter() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
}

bool SdlPresenter::Open() {
  if (!window_.Valid()) return false;
  // Only the main thread creates the renderer. From another thread Open succeeds once the window
  // is valid, and the renderer is created later in UploadLocked.
  if (OnMainThread() && !renderer_) {
    renderer_ = SDL_CreateRenderer(window_.Sdl(), -1, 0);
    if (!renderer_) {
      std::fprintf(stderr, "display: no renderer: %s\n", SDL_GetError());
      return false;
    }
  }
  return true;
}

void SdlPresenter::Close() {
  {
    // Drops the staged frame and queues a return to windowed mode. The main thread applies it now;
    // otherwise the next Service does.
    std::lock_guard<std::mutex> g(mutex_);
    fullScreen_ = false;
    screenPending_ = true;
    framePending_ = false;
    haveFrame_ = false;
  }
  taken_.notify_all();
  if (OnMainThread()) {
    std::lock_guard<std::mutex> g(mutex_);
    ApplyScreenLocked();
  } else {
    Wake();
  }
}

std::vector<DisplayMode> SdlPresenter::Modes() const {
  std::vector<DisplayMode> out;
  for (auto& s : kScreenSizes) {
    if (s[0] > desktop_.width || s[1] > desktop_.height) continue;
    out.push_back(DisplayMode{s[0], s[1], DesktopPixelFormat(2)});
    out.push_back(DisplayMode{s[0], s[1], DesktopPixelFormat(4)});
  }
  return out;
}

void SdlPresenter::SetScreen(Window*, int32_t width, int32_t height, bool fullScreen) {
  {
    std::unique_lock<std::mutex> g(mutex_);
    screenW_ = width;
    screenH_ = height;
    fullScreen_ = fullScreen;
    screenPending_ = true;
    if (OnMainThread()) {
      ApplyScreenLocked();
      return;
    }
  }
  // Other threads post a wake and wait up to kHandOverWait for Service to apply the change; on
  // timeout it stays pending.
  Wake();
  std::unique_lock<std::mutex> g(mutex_);
  taken_.wait_for(g, kHandOverWait, [&] { return !screenPending_; });
}

uint32_t SdlPresenter::TextureFormat(const PixelFormat& f) {
  // Only RGB formats are matched, and alpha masks count only when the frame has alpha pixels; a
  // result of 0 means no texture format fits.
  if (!(f.flags & kPfRgb)) return 0;
  uint32_t a = (f.flags & kPfAlphaPixels) ? f.aBitMask : 0;
  struct Row {
    uint32_t bits, r, g, b, a, sdl;
  };
  static const Row rows[] = {
      {32, 0xFF0000, 0xFF00, 0xFF, 0, SDL_PIXELFORMAT_RGB888},
      {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, SDL_PIXELFORMAT_ARGB8888},
      {24, 0xFF0000, 0xFF00, 0xFF, 0, SDL_PIXELFORMAT_BGR24},
      {16, 0xF800, 0x07E0, 0x001F, 0, SDL_PIXELFORMAT_RGB565},
      {16, 0x7C00, 0x03E0, 0x001F, 0, SDL_PIXELFORMAT_RGB555},
      {16, 0x7C00, 0x03E0, 0x001F, 0x8000, SDL_PIXELFORMAT_ARGB1555},
      {16, 0x0F00, 0x00F0, 0x000F, 0xF000, SDL_PIXELFORMAT_ARGB4444},
  };
  // The match is exact on bit count and every mask; 16 bits with masks 0xF800, 0x07E0, 0x001F and
  // no alpha gives RGB565.
  for (const Row& r : rows)
    if (r.bits == f.rgbBitCount && r.r == f.rBitMask && r.g == f.gBitMask && r.b == f.bBitMask && r.a == a)
      return r.sdl;
  return 0;
}

bool SdlPresenter::Present(const Frame& f) {
  uint32_t format = TextureFormat(f.pixelFormat);
  if (format == 0) return true;  // palette frames do not reach the screen
  bool main = OnMainThread();
  {
    std::unique_lock<std::mutex> g(mutex_);
    // A non-main sender that asks to wait blocks while the previous frame is still pending, unless
    // presentation is suspended. A timeout is counted in boundHits_, and the new frame overwrites
    // the old one.
    if (framePending_ && f.wait && !main && suspended_ == 0 &&
        !taken_.wait_for(g, kHandOverWait, [&] { return !framePending_ || suspended_ > 0; }))
      boundHits_.fetch_add(1);
    size_t row = static_cast<size_t>(f.width) * f.pixelFormat.BytesPerPixel();
    bool same = haveFrame_ && frameW_ == f.width && frameH_ == f.height && frameFormat_ == format;
    staging_.resize(row * f.height);
    Rect all{0, 0, f.width, f.height};
    // Only the dirty rectangle is copied when the staged frame has the same size and format;
    // otherwise the whole frame is, since staging may hold another picture.
    Rect r = (same && f.dirty) ? *f.dirty : all;
    size_t bpp = f.pixelFormat.BytesPerPixel();
    for (int32_t y = r.top; y < r.bottom; ++y)
      std::memcpy(staging_.data() + y * row + r.left * bpp, f.bits + y * f.pitch + r.left * bpp,
                  static_cast<size_t>(r.Width()) * bpp);
    stagingPitch_ = static_cast<ptrdiff_t>(row);
    frameW_ = f.width;
    frameH_ = f.height;
    frameFormat_ = format;
    vsync_ = f.vsync;
    framePending_ = true;
    haveFrame_ = true;
  }
  if (main)
    Service();
  else
    Wake();
  return true;
}

void SdlPresenter::SuspendPresentation(bool on) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Suspensions nest, so each on needs an off; an extra off stays at zero.
    suspended_ = on ? suspended_ + 1 : (suspended_ > 0 ? suspended_ - 1 : 0);
    // A box was over the window.
    if (!on) showAgain_ = true;
  }
  // Waiting hand-offs return at once.
  taken_.notify_all();
}

bool SdlPresenter::CanPresent() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !framePending_;
}

void SdlPresenter::Wake() {
  // wakePending_ keeps at most one wake event queued; a failed push clears it so the next
  // hand-over tries again.
  if (wakeEvent_ == static_cast<uint32_t>(-1) || wakePending_.exchange(true)) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = wakeEvent_;
  if (SDL_PushEvent(&e) != 1) wakePending_.store(false);
}

void SdlPresenter::ApplyScreenLocked() {
  // Called with mutex_ held. Each pending change is applied once, and waiting senders are
  // released.
  if (!screenPending_) return;
  screenPending_ = false;
  window_.SetFullScreen(fullScreen_);
  if (renderer_) SDL_RenderSetLogicalSize(renderer_, screenW_, screenH_);
  if (texture_) SDL_SetTextureScaleMode(texture_, fullScreen_ ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  taken_.notify_all();
}

bool SdlPresenter::UploadLocked() {
  // A lost renderer is rebuilt here. With no new frame, the result says whether an older texture
  // exists to show.
  if (!renderer_ && !Open()) return false;
  if (!framePending_) return texture_ != nullptr;
  if (!texture_ || textureFormat_ != frameFormat_ || textureW_ != frameW_ || textureH_ != frameH_) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, frameFormat_, SDL_TEXTUREACCESS_STREAMING, frameW_, frameH_);
    if (!texture_) return false;
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(texture_, fullScreen_ ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    textureFormat_ = frameFormat_;
    textureW_ = frameW_;
    textureH_ = frameH_;
    SDL_RenderSetLogicalSize(renderer_, frameW_, frameH_);
  }
  SDL_UpdateTexture(texture_, nullptr, staging_.data(), static_cast<int>(stagingPitch_));
  SDL_RenderSetVSync(renderer_, vsync_ ? 1 : 0);
  framePending_ = false;
  taken_.notify_all();
  return true;
}

void SdlPresenter::Render() {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (texture_) SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
}

void SdlPresenter::Service() {
  if (!OnMainThread()) return;
  bool show;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (suspended_ > 0) return;
    // There is something new to show: a frame, a screen change, or a request to show again after
    // exposure or after a suspension ended.
    const bool fresh = framePending_ || screenPending_ || showAgain_;
    showAgain_ = false;
    ApplyScreenLocked();
    show = UploadLocked() && fresh;
  }
  if (show && renderer_) {
    Render();
    SDL_RenderPresent(renderer_);
    presents_.fetch_add(1);
  }
}

bool SdlPresenter::HandleEvent(const SDL_Event& e) {
  if (e.type == wakeEvent_) {
    // Cleared first: a frame handed over from now on wakes again.
    wakePending_.store(false);
    Service();
    return true;
  }
  if (e.type == SDL_WINDOWEVENT && SDL_GetWindowFromID(e.window.windowID) == window_.Sdl() &&
      (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
    // The window's content is gone or has a new size, perhaps long after
    // the last frame came (the window manager applies full screen in its
    // own time): show that frame again. The window's own handling sees
    // the event too.
    {
      std::lock_guard<std::mutex> g(mutex_);
      showAgain_ = true;
    }
    Service();
    return false;
  }
  // A reset drops the texture, and a device reset also drops the renderer. UploadLocked rebuilds
  // the renderer and, once a new frame is staged, the texture; loss_ counts the event.
  if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = nullptr;
      if (e.type == SDL_RENDER_DEVICE_RESET && renderer_) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
      }
    }
    loss_.fetch_add(1);
    return true;
  }
  return false;
}

bool SdlPresenter::ReadBack(uint32_t sdlFormat, std::vector<uint8_t>& pixels, int& width, int& height) {
  if (!OnMainThread()) return false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    ApplyScreenLocked();
    if (!UploadLocked()) return false;
  }
  Render();
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
  // Reads the rendered output, not the staged frame, at the renderer's output size with rows
  // packed without padding.
  int pitch = width * SDL_BYTESPERPIXEL(sdlFormat);
  pixels.assign(static_cast<size_t>(pitch) * height, 0);
  return SDL_RenderReadPixels(renderer_, nullptr, sdlFormat, pixels.data(), pitch) == 0;
}

std::shared_ptr<Display> SdlBackend::OpenDisplay() {
  if (!presenter_ || !presenter_->Open()) return nullptr;
  return CreateMemoryDisplay(presenter_);
}

bool SdlBackend::CanOpen() { return SdlVideoAvailable(); }

bool SdlVideoAvailable() {
  // Video that is already running is left as is; otherwise it is started and stopped again only to
  // test it.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "display: SDL video is not available: %s\n", SDL_GetError());
    return false;
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

}  // namespace plat
