// The display layer: lockable surfaces in our own memory, queued (here:
// immediate) copies and fills, colour-keyed copies, window or flip-chain
// presentation, surfaces that can be lost and restored, and a list of
// display modes. A Presenter puts the front buffer on screen; the same
// memory implementation serves every presenter.
//
// Objects are held through std::shared_ptr; every object of the layer is
// counted while alive (LiveObjects), so tests can see that nothing stays.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

// Results of the layer's operations.
enum class DisplayResult {
  Ok,
  Generic,           // any other failure
  SurfaceLost,       // the surface must be restored first
  WasStillDrawing,   // the operation cannot start now (refused, not waited for)
  SurfaceBusy,       // the surface is locked
  NotLocked,         // Unlock without Lock
  InvalidRect,       // a rectangle lies outside its surface, or is empty
  InvalidParams,     // formats differ, wrong surface kind, bad values
  OutOfVideoMemory,  // the video budget is spent
  Unsupported,       // the layer does not offer this
  NotFound,          // no such attached surface, no clipper, no palette
};

inline bool Succeeded(DisplayResult r) { return r == DisplayResult::Ok; }

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

// Pixel format record.
constexpr uint32_t kPfAlphaPixels = 0x00000001;
constexpr uint32_t kPfPaletteIndexed8 = 0x00000020;
constexpr uint32_t kPfRgb = 0x00000040;

struct PixelFormat {
  uint32_t size = sizeof(PixelFormat);
  uint32_t flags = 0;
  uint32_t rgbBitCount = 0;
  uint32_t rBitMask = 0, gBitMask = 0, bBitMask = 0, aBitMask = 0;
  bool operator==(const PixelFormat&) const = default;
  // 1 for palette formats; bit count / 8 for RGB; 0 when neither.
  int BytesPerPixel() const {
    if (flags & kPfPaletteIndexed8) return 1;
    if (flags & kPfRgb) return static_cast<int>(rgbBitCount / 8);
    return 0;
  }
};

// Surface caps.
constexpr uint32_t kCapsBackBuffer = 0x00000004;
constexpr uint32_t kCapsComplex = 0x00000008;
constexpr uint32_t kCapsFlip = 0x00000010;
constexpr uint32_t kCapsFrontBuffer = 0x00000020;
constexpr uint32_t kCapsOffscreenPlain = 0x00000040;
constexpr uint32_t kCapsPrimarySurface = 0x00000200;
constexpr uint32_t kCapsSystemMemory = 0x00000800;
constexpr uint32_t kCapsVideoMemory = 0x00004000;
constexpr uint32_t kCapsLocalVidMem = 0x10000000;

// Which fields of a surface description are given.
constexpr uint32_t kSdCaps = 0x00000001;
constexpr uint32_t kSdHeight = 0x00000002;
constexpr uint32_t kSdWidth = 0x00000004;
constexpr uint32_t kSdPitch = 0x00000008;
constexpr uint32_t kSdBackBufferCount = 0x00000020;
constexpr uint32_t kSdPixelFormat = 0x00001000;

struct SurfaceDesc {
  uint32_t size = sizeof(SurfaceDesc);
  uint32_t flags = 0;
  int32_t width = 0, height = 0;
  ptrdiff_t pitch = 0;
  uint32_t backBufferCount = 0;
  PixelFormat pixelFormat;
  uint32_t caps = 0;
};

// Blit flags. Blits run at once, so Async and Wait change nothing; they
// are accepted because callers say what they would ask for.
constexpr uint32_t kBltAsync = 0x00000200;
constexpr uint32_t kBltColorFill = 0x00000400;
constexpr uint32_t kBltKeySrc = 0x00008000;
constexpr uint32_t kBltWait = 0x01000000;

struct BltFx {
  uint32_t size = sizeof(BltFx);
  uint32_t fillColor = 0;  // pixel value, in the destination's format
};

// Flip flags.
constexpr uint32_t kFlipWait = 0x00000001;
constexpr uint32_t kFlipDoNotWait = 0x00000020;
constexpr uint32_t kFlipNoVSync = 0x00000008;

// Colour key kinds.
constexpr uint32_t kCkeySrcBlt = 0x00000008;

struct ColorKey {
  uint32_t low = 0, high = 0;
};

// Cooperative levels.
constexpr uint32_t kSclFullScreen = 0x00000001;
constexpr uint32_t kSclNormal = 0x00000008;
constexpr uint32_t kSclExclusive = 0x00000010;

// Capability record: the layer reports no hardware features; only the
// size and the video memory are set.
struct DisplayCaps {
  uint32_t size = sizeof(DisplayCaps);
  uint32_t caps = 0;
  uint32_t caps2 = 0;
  uint32_t vidMemTotal = 0;
  uint32_t vidMemFree = 0;
};

struct PaletteEntry {
  uint8_t red = 0, green = 0, blue = 0, flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};

// The 20 fixed colours of the default palette: 16 VGA colours and 4 greys,
// in the order entries 0-9 then 246-255 of an 8-bit palette take them.
inline constexpr PaletteEntry kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// A restored surface's bytes, so a missing redraw shows.
constexpr uint8_t kRestoreMarker = 0xE5;

// A display mode as the adapter lists it.
struct DisplayMode {
  int32_t width = 0, height = 0;
  PixelFormat pixelFormat;
};

// The desktop: size and bytes per pixel (2, 3 or 4; 1 for a palette one).
struct DesktopMode {
  int32_t width = 0, height = 0;
  int bytesPerPixel = 0;
};

// Counts every layer object alive.
class LayerObject {
 public:
  LayerObject() { Live().fetch_add(1, std::memory_order_relaxed); }
  LayerObject(const LayerObject&) = delete;
  LayerObject& operator=(const LayerObject&) = delete;
  virtual ~LayerObject() { Live().fetch_sub(1, std::memory_order_relaxed); }
  static int LiveObjects() { return Live().load(std::memory_order_relaxed); }

 private:
  static std::atomic<int>& Live() {
    static std::atomic<int> live{0};
    return live;
  }
};

class Window;

class Clipper : public LayerObject {
 public:
  virtual DisplayResult SetHWnd(Window* window) = 0;
  // One or more rectangles; none (count 0 or null) removes the list.
  virtual DisplayResult SetClipList(const Rect* rects, size_t count) = 0;
  virtual std::vector<Rect> ClipList() const = 0;
};

class Palette : public LayerObject {
 public:
  virtual void GetEntries(PaletteEntry out[256]) const = 0;
  virtual void SetEntries(const PaletteEntry entries[256]) = 0;
};

class Surface : public LayerObject {
 public:
  virtual DisplayResult GetSurfaceDesc(SurfaceDesc& desc) const = 0;
  // The whole surface; bits point at the top row, pitch is bytes per row.
  virtual DisplayResult Lock(uint8_t*& bits, ptrdiff_t& pitch) = 0;
  virtual DisplayResult Unlock() = 0;
  virtual DisplayResult IsLost() const = 0;
  virtual DisplayResult Restore() = 0;
  virtual DisplayResult GetBltStatus() const = 0;
  // dest/srcRect null = the whole surface. Copies (stretching nearest when
  // the sizes differ), fills (kBltColorFill with fx), or copies skipping
  // source pixels equal to the source's colour key (kBltKeySrc). The
  // destination is clipped to its clip list and its bounds.
  virtual DisplayResult Blt(const Rect* dest, Surface* src, const Rect* srcRect, uint32_t flags,
                            const BltFx* fx) = 0;
  // Unclipped copy of srcRect (null = whole source) to (x, y); refused when
  // either rectangle leaves its surface.
  virtual DisplayResult BltFast(int32_t x, int32_t y, Surface* src, const Rect* srcRect) = 0;
  // Primary with a flip chain only: rotates the chain and presents the new
  // front.
  virtual DisplayResult Flip(uint32_t flags) = 0;
  virtual DisplayResult GetFlipStatus() const = 0;
  // Primary only: presents it as it stands (window mode, or no chain).
  // dirty may be null for the whole surface.
  virtual DisplayResult Present(const Rect* dirty, uint32_t flipFlags) = 0;
  virtual DisplayResult GetAttachedSurface(uint32_t caps, std::shared_ptr<Surface>& out) = 0;
  virtual DisplayResult SetClipper(std::shared_ptr<Clipper> clipper) = 0;
  virtual DisplayResult GetClipper(std::shared_ptr<Clipper>& out) const = 0;
  virtual DisplayResult SetPalette(std::shared_ptr<Palette> palette) = 0;
  virtual DisplayResult GetPalette(std::shared_ptr<Palette>& out) const = 0;
  virtual DisplayResult SetColorKey(uint32_t kind, const ColorKey* key) = 0;
};

// The display object: one per opened display.
class Display : public LayerObject {
 public:
  virtual DisplayResult SetCooperativeLevel(Window* window, uint32_t flags) = 0;
  // Records the logical screen mode; the monitor is never changed.
  virtual DisplayResult SetDisplayMode(int32_t width, int32_t height, uint32_t bitCount,
                                       uint32_t refreshRate) = 0;
  virtual DisplayResult CreateSurface(const SurfaceDesc& desc, std::shared_ptr<Surface>& out) = 0;
  virtual DisplayResult CreateClipper(std::shared_ptr<Clipper>& out) = 0;
  virtual DisplayResult CreatePalette(const PaletteEntry entries[256],
                                      std::shared_ptr<Palette>& out) = 0;
  // Calls back for each mode until it returns false.
  virtual DisplayResult EnumDisplayModes(const std::function<bool(const DisplayMode&)>& cb) = 0;
  virtual DisplayResult GetAvailableVidMem(uint32_t caps, uint32_t& total, uint32_t& free) = 0;
  virtual DisplayResult GetCaps(DisplayCaps* driver, DisplayCaps* hel) = 0;
  virtual DesktopMode Desktop() const = 0;
};

// A frame handed to the presenter: the front buffer as it stands.
struct Frame {
  const uint8_t* bits = nullptr;  // top row
  ptrdiff_t pitch = 0;
  int32_t width = 0, height = 0;
  PixelFormat pixelFormat;
  const Rect* dirty = nullptr;  // null: the whole frame
  bool wait = true;             // may wait (bounded) for the previous frame
  bool vsync = true;
};

// Puts frames on screen. Every call may come from any thread.
class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual DesktopMode Desktop() const = 0;
  virtual std::vector<DisplayMode> Modes() const = 0;
  virtual uint32_t MaxBackBuffers() const = 0;
  virtual uint64_t VideoBudget() const = 0;
  // The screen size and whether it fills the monitor.
  virtual void SetScreen(Window* window, int32_t width, int32_t height, bool fullScreen) = 0;
  virtual bool Present(const Frame& frame) = 0;
  // False while a handed-off frame still waits to be shown.
  virtual bool CanPresent() const = 0;
  // Counts losses; the layer marks its primary, chain and video surfaces
  // lost when this moves on.
  virtual uint64_t LossGeneration() const = 0;
  // While a modal box is up the UI thread shows nothing: hand-offs from
  // other threads return at once, the newest frame stays pending and is
  // shown when presentation resumes. Calls nest.
  virtual void SuspendPresentation(bool on) { (void)on; }
  // Frames put on screen.
  virtual uint64_t PresentCount() const { return 0; }
  // Hand-offs whose wait for the UI thread ran out its bound (~50 ms).
  virtual uint64_t BoundHits() const { return 0; }
  // Injection points; a real presenter lets everything pass.
  virtual bool AllowSurface() { return true; }
  virtual bool AllowBlt() { return true; }
  virtual bool AllowFlip() { return true; }
};

// A top-level window with a 640x480 client area.
class Window {
 public:
  virtual ~Window() = default;
  virtual int32_t ClientWidth() const = 0;
  virtual int32_t ClientHeight() const = 0;
  virtual bool FullScreen() const = 0;
  virtual bool SetFullScreen(bool on) = 0;
};

// The process-wide display backend. app/ installs the real one; tests
// install the headless one.
class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  // A new display object, or null when the display does not open.
  virtual std::shared_ptr<Display> OpenDisplay() = 0;
  // Whether OpenDisplay could work, changing nothing.
  virtual bool CanOpen() = 0;
};

namespace detail {
struct BackendSlot {
  std::mutex mutex;
  std::shared_ptr<DisplayBackend> backend;
};
inline BackendSlot& Slot() {
  static BackendSlot slot;
  return slot;
}
}  // namespace detail

inline std::shared_ptr<DisplayBackend> SetDisplayBackend(std::shared_ptr<DisplayBackend> b) {
  auto& s = detail::Slot();
  std::lock_guard<std::mutex> g(s.mutex);
  std::swap(s.backend, b);
  return b;
}

inline std::shared_ptr<DisplayBackend> GetDisplayBackend() {
  auto& s = detail::Slot();
  std::lock_guard<std::mutex> g(s.mutex);
  return s.backend;
}

}  // namespace plat
