/*
 * Wraps a platform display device and its surfaces for frame output, plus a table-driven sprite
 * layer. TDDraw opens the display and builds a primary, an optional flip-chain back buffer, an
 * optional back surface and the sprite page surfaces. Full screen tries a flip chain; windowed
 * mode uses a plain primary. Each TDSurface owned by a TDDraw joins its surfaces_ list in Init and
 * leaves it in its destructor, so teardown can reach every registered surface. Drawing goes to
 * target_, and Flip or FlipModifyRect copy the back surface to the screen in four horizontal
 * bands. Per-buffer dirty rectangle sets record what each buffer still owes, then sprites are
 * drawn and the chain flips or the primary is presented. TDSurface converts between platform pixel
 * formats and the TBitDepth/TPixFormat enums, restores lost surfaces before most operations and
 * counts nested locks.
 */
#include "media/display/Zoddraw.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "media/pictures/Zobmp.h"
#include "rtl/Controls.h"
#include "rtl/Forms.h"
#include "rtl/Object.h"
#include "rtl/Sysutils.h"
#include "rtl/Types.h"

namespace DirectX {

// Width and height for each TScreenSize value, indexed by the enum; SetScreenSize and
// ENumDisplayModes both look sizes up here.
const int32_t kScreenSizes[kScreenSizeCount][2] = {{320, 240},  {640, 480},  {800, 600},  {1024, 768},
                                                   {1152, 864}, {1280, 960}, {1280, 1024}};

namespace {

using plat::DisplayResult;
using plat::Succeeded;

// Status queries before a lock give up after this many yields.
constexpr int kBltWaitLimit = 1000;

plat::Rect PRect(int32_t l, int32_t t, int32_t r, int32_t b) { return plat::Rect{l, t, r, b}; }
plat::Rect PRect(const TZoRect& r) { return plat::Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

// Two modes match on depth, pixel format and screen size only; the four bit masks play no part.
bool TDisplayMode::ModeCmp(const TDisplayMode& other) const {
  return BitDepth == other.BitDepth && PixFormat == other.PixFormat && ScreenSize == other.ScreenSize;
}

// Maps a platform pixel format back to the enums by comparing its masks with the _RGBBitMask rows.
// Palette-indexed formats give bd8 only at 8 bits, non-RGB formats give bdNone, and an
// unrecognised RGB layout keeps the depth from its bit count but leaves format at pfNone. The
// alpha mask is compared only when the alpha flag is set; otherwise it is compared as 0.
void PixelFormatToDepth(const plat::PixelFormat& pf, TBitDepth& depth, TPixFormat& format) {
  format = pfNone;
  if (pf.flags & plat::kPfPaletteIndexed8) {
    depth = pf.rgbBitCount == 8 ? bd8 : bdNone;
    return;
  }
  depth = bdNone;
  if (!(pf.flags & plat::kPfRgb)) return;
  uint32_t alpha = (pf.flags & plat::kPfAlphaPixels) ? pf.aBitMask : 0;
  auto match = [&](TPixFormat f) {
    return _RGBBitMask[f][0] == pf.rBitMask && _RGBBitMask[f][1] == pf.gBitMask && _RGBBitMask[f][2] == pf.bBitMask &&
           _RGBBitMask[f][3] == alpha;
  };
  // Takes the first listed row whose four masks all match, so the order of each list decides ties;
  // no match leaves format at pfNone.
  auto first = [&](std::initializer_list<TPixFormat> rows) {
    for (TPixFormat f : rows)
      if (match(f)) {
        format = f;
        return;
      }
  };
  // Bit counts other than 16, 24 and 32 leave depth at bdNone.
  switch (pf.rgbBitCount) {
    case 16:
      depth = bd16;
      first({pf16_565, pf16_555, pf16_5551, pf16_4444});
      break;
    case 24:
      depth = bd24;
      first({pf24_888});
      break;
    case 32:
      depth = bd32;
      first({pf32_888, pf32_8888});
      break;
    default: break;
  }
}

// Inverse of PixelFormatToDepth: starts from a default-constructed format, so unset fields keep
// their defaults. bd8 sets only the palette flag. A 16-bit format outside the 555, 5551 and 4444
// rows falls back to 565, and any 32-bit format but pf32_8888 falls back to pf32_888. For example,
// bd16 with pfNone gives 16 bits with the pf16_565 masks. Other depths return with only the RGB
// flag set.
void DepthToPixelFormat(TBitDepth depth, TPixFormat format, plat::PixelFormat& pf) {
  pf = plat::PixelFormat{};
  if (depth == bd8) {
    pf.flags = plat::kPfPaletteIndexed8;
    return;
  }
  pf.flags = plat::kPfRgb;
  TPixFormat rows = pfNone;
  switch (depth) {
    case bd16:
      pf.rgbBitCount = 16;
      rows = (format == pf16_555 || format == pf16_5551 || format == pf16_4444) ? format : pf16_565;
      break;
    case bd24:
      pf.rgbBitCount = 24;
      rows = pf24_888;
      break;
    case bd32:
      pf.rgbBitCount = 32;
      rows = format == pf32_8888 ? pf32_8888 : pf32_888;
      break;
    default: return;
  }
  pf.rBitMask = _RGBBitMask[rows][0];
  pf.gBitMask = _RGBBitMask[rows][1];
  pf.bBitMask = _RGBBitMask[rows][2];
  // The alpha flag and mask are added only when the chosen row has a nonzero alpha mask.
  if (_RGBBitMask[rows][3]) {
    pf.flags |= plat::kPfAlphaPixels;
    pf.aBitMask = _RGBBitMask[rows][3];
  }
}

// ---------------------------------------------------------------- TDSurface

void TDSurface::Init(TComponent* AOwner) {
  // Registers with the device only when the owner is a TDDraw; any other owner leaves device_
  // null, and then CreateSurface and SetClipRect fail.
  device_ = dynamic_cast<TDDraw*>(AOwner);
  if (device_) device_->AddSurfaceList(this);
}

// Makes an uncreated surface; Create or Attach must follow before it can be drawn on.
TDSurface::TDSurface(TComponent* AOwner) : TZoRGBBits(AOwner) { Init(AOwner); }

// Stores the requested shape and builds the platform surface at once; a failed build leaves the
// object uncreated, so callers check Created().
TDSurface::TDSurface(TComponent* AOwner, TBitDepth depth, TPixFormat format, int32_t w, int32_t h,
                     bool videoMemory)
    : TZoRGBBits(AOwner) {
  Init(AOwner);
  bitDepth_ = depth;
  pixFormat_ = format;
  width_ = w;
  height_ = h;
  videoMemory_ = videoMemory;
  Create();
}

// Wraps an existing platform surface, such as the primary or a chain back buffer; Attach marks it
// attached, which makes Resize refuse it.
TDSurface::TDSurface(TComponent* AOwner, std::shared_ptr<plat::Surface> surface) : TZoRGBBits(AOwner) {
  Init(AOwner);
  Attach(std::move(surface));
}

TDSurface::~TDSurface() {
  // The base destructor would free the pixels as its own; ours go first.
  Release();
  // Removing itself here is what lets the device's teardown loops advance, since they pop an entry
  // only if it is still last after destruction.
  if (device_) device_->DelSurfaceList(this);
}

// Memory placement can change only before the surface is created.
void TDSurface::SetVideoMemory(bool value) {
  if (!created_) videoMemory_ = value;
}

// Asks the display for an offscreen surface and reports what it really got. Depth, format and
// placement are in/out and are overwritten from the created surface's description, which may
// differ from the request. With depth bdNone no pixel format is sent and the display picks one. A
// palette failure for an 8-bit surface is not fatal; the palette output simply stays unset.
bool TDSurface::CreateSurface(int32_t w, int32_t h, std::shared_ptr<plat::Surface>& surface,
                              std::shared_ptr<plat::Palette>& palette, TBitDepth& depth, TPixFormat& format,
                              bool& videoMemory) {
  surface.reset();
  if (!device_ || !device_->DisplayObject()) return false;
  plat::Display* dd = device_->DisplayObject();
  plat::SurfaceDesc desc;
  desc.flags = plat::kSdCaps | plat::kSdWidth | plat::kSdHeight;
  desc.width = w;
  desc.height = h;
  desc.caps = plat::kCapsOffscreenPlain | (videoMemory ? plat::kCapsVideoMemory : plat::kCapsSystemMemory);
  if (depth != bdNone) {
    desc.flags |= plat::kSdPixelFormat;
    DepthToPixelFormat(depth, format, desc.pixelFormat);
  }
  std::shared_ptr<plat::Surface> made;
  if (!Succeeded(dd->CreateSurface(desc, made))) return false;
  plat::SurfaceDesc real;
  if (!Succeeded(made->GetSurfaceDesc(real))) return false;
  PixelFormatToDepth(real.pixelFormat, depth, format);
  videoMemory = (real.caps & plat::kCapsVideoMemory) != 0;
  // The 8-bit palette fills every slot from default entry 0, then sets entries 0 to 9 from default
  // entries 0 to 9 and entries 246 to 255 from default entries 10 to 19.
  if (depth == bd8) {
    plat::PaletteEntry entries[256];
    for (int i = 0; i < 256; ++i) entries[i] = plat::kDefaultPalette[0];
    for (int i = 0; i < 10; ++i) {
      entries[i] = plat::kDefaultPalette[i];
      entries[246 + i] = plat::kDefaultPalette[10 + i];
    }
    std::shared_ptr<plat::Palette> p;
    if (Succeeded(dd->CreatePalette(entries, p)) && Succeeded(made->SetPalette(p))) palette = p;
  }
  surface = std::move(made);
  return true;
}

bool TDSurface::Create() {
  // Works on local copies, so a failure at any step leaves the stored depth, format and memory
  // flag as they were requested.
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  if (width_ <= 0 || height_ <= 0 || bitDepth_ >= 5 || pixFormat_ >= 8) return false;
  std::shared_ptr<plat::Surface> s;
  std::shared_ptr<plat::Palette> p;
  TBitDepth depth = bitDepth_;
  TPixFormat format = pixFormat_;
  bool video = videoMemory_;
  if (!CreateSurface(width_, height_, s, p, depth, format, video)) return false;
  // SetProcs is chosen from the real depth and format. If it rejects them, the old values come
  // back and the new surface is dropped, with its palette detached first.
  TBitDepth oldDepth = bitDepth_;
  TPixFormat oldFormat = pixFormat_;
  bitDepth_ = depth;
  pixFormat_ = format;
  if (!SetProcs()) {
    bitDepth_ = oldDepth;
    pixFormat_ = oldFormat;
    if (p) s->SetPalette(nullptr);
    return false;
  }
  videoMemory_ = video;
  surface_ = std::move(s);
  palette_ = std::move(p);
  SetCreatedState();
  return true;
}

// Overwrites the stored shape only when not created, then builds it; a failed build keeps the new
// shape, so a later Create() retries with it.
bool TDSurface::Create(TBitDepth depth, TPixFormat format, int32_t w, int32_t h, bool videoMemory) {
  if (created_) return false;
  bitDepth_ = depth;
  pixFormat_ = format;
  width_ = w;
  height_ = h;
  videoMemory_ = videoMemory;
  return Create();
}

// Undoes creation in a fixed order: drop every nested lock, take back a handed-out draw context,
// then detach the palette and clipper before dropping the shared pointers. A second call returns
// at once because created_ is already cleared.
void TDSurface::Release() {
  if (!created_) return;
  // Unlock clears locked_ when the count reaches zero, which ends the loop.
  while (locked_ && Unlock()) {
  }
  if (context_.Out()) context_.TakeBack(context_.Context());
  created_ = false;
  if (surface_) {
    if (palette_) surface_->SetPalette(nullptr);
    if (clipper_) surface_->SetClipper(nullptr);
  }
  palette_.reset();
  clipper_.reset();
  surface_.reset();
  bits_ = nullptr;
  pitch_ = 0;
}

// Before creation, only the stored size changes. A created surface is rebuilt at the new size with
// the same depth, format and placement, and attached or locked surfaces are refused. The old
// pixels are not copied. The clipper moves to the new surface, while the palette is replaced by
// the one CreateSurface made.
bool TDSurface::Resize(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  if (attached_ || locked_) return false;
  IsLostAndRestore();
  std::shared_ptr<plat::Surface> s;
  std::shared_ptr<plat::Palette> p;
  TBitDepth depth = bitDepth_;
  TPixFormat format = pixFormat_;
  bool video = videoMemory_;
  if (!CreateSurface(w, h, s, p, depth, format, video)) return false;
  if (palette_) surface_->SetPalette(nullptr);
  palette_.reset();
  if (clipper_) {
    surface_->SetClipper(nullptr);
    s->SetClipper(clipper_);
  }
  surface_ = std::move(s);
  palette_ = std::move(p);
  ResetModifiedState();
  width_ = w;
  height_ = h;
  return true;
}

// Only the first lock maps the pixels into bits_ and pitch_; later calls just raise lockCount_, so
// each Lock needs its own Unlock. EGameStop passes through, and any other exception becomes false.
bool TDSurface::Lock() {
  try {
    if (!created_) return false;
    IsLostAndRestore();
    int tries = 0;
    for (;;) {
      DisplayResult r = surface_->GetBltStatus();
      if (Succeeded(r)) break;
      // Any status other than still-drawing fails at once; still-drawing is retried, yielding each
      // time, until kBltWaitLimit tries have passed.
      if (r != DisplayResult::WasStillDrawing || ++tries >= kBltWaitLimit) return false;
      std::this_thread::yield();
    }
    if (!locked_) {
      uint8_t* bits = nullptr;
      ptrdiff_t pitch = 0;
      if (!Succeeded(surface_->Lock(bits, pitch))) return false;
      bits_ = bits;
      pitch_ = static_cast<int32_t>(pitch);
      locked_ = true;
    }
    ++lockCount_;
    return true;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool TDSurface::Unlock() {
  if (!created_) return false;
  IsLostAndRestore();
  if (!locked_) return false;
  // The platform unlock runs only when the nesting count falls to zero; bits_ keeps its last value
  // until Release clears it.
  if (--lockCount_ == 0) {
    surface_->Unlock();
    locked_ = false;
  }
  return true;
}

// Adopts a platform surface without creating one. It reads the surface's description for size,
// depth and format, and picks up its palette (8-bit only) and clipper, treating failed queries as
// none. If SetProcs rejects the format, the previous size and format come back and the surface is
// not kept.
bool TDSurface::Attach(std::shared_ptr<plat::Surface> surface) {
  if (created_ || !surface) return false;
  plat::SurfaceDesc d;
  if (!Succeeded(surface->GetSurfaceDesc(d))) return false;
  TBitDepth depth;
  TPixFormat format;
  PixelFormatToDepth(d.pixelFormat, depth, format);
  std::shared_ptr<plat::Palette> p;
  std::shared_ptr<plat::Clipper> c;
  if (depth == bd8 && !Succeeded(surface->GetPalette(p))) p.reset();
  if (!Succeeded(surface->GetClipper(c))) c.reset();
  int32_t oldW = width_, oldH = height_;
  TBitDepth oldDepth = bitDepth_;
  TPixFormat oldFormat = pixFormat_;
  width_ = d.width;
  height_ = d.height;
  bitDepth_ = depth;
  pixFormat_ = format;
  if (!SetProcs()) {
    width_ = oldW;
    height_ = oldH;
    bitDepth_ = oldDepth;
    pixFormat_ = oldFormat;
    return false;
  }
  videoMemory_ = (d.caps & plat::kCapsVideoMemory) != 0;
  surface_ = std::move(surface);
  palette_ = std::move(p);
  clipper_ = std::move(c);
  SetCreatedState();
  attached_ = true;
  return true;
}

// Only created 8-bit surfaces take a palette. The old palette is detached before the new one is
// set, and a null argument just removes it.
bool TDSurface::SetPalette(std::shared_ptr<plat::Palette> palette) {
  if (!created_ || bitDepth_ != bd8) return false;
  if (palette_) {
    surface_->SetPalette(nullptr);
    palette_.reset();
  }
  if (palette) {
    palette_ = palette;
    surface_->SetPalette(std::move(palette));
  }
  return true;
}

void TDSurface::ReleasePalette() {
  if (!created_ || !palette_) return;
  surface_->SetPalette(nullptr);
  palette_.reset();
}

// A null clipper just removes the current one; the result is true once the surface is created,
// whatever the platform calls report.
bool TDSurface::SetClipper(std::shared_ptr<plat::Clipper> clipper) {
  if (!created_) return false;
  if (clipper_) {
    surface_->SetClipper(nullptr);
    clipper_.reset();
  }
  if (clipper) {
    clipper_ = clipper;
    surface_->SetClipper(std::move(clipper));
  }
  return true;
}

// Creates a clipper on demand from the device's display, then replaces its clip list with this
// single rectangle.
bool TDSurface::SetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!created_ || !device_ || !device_->DisplayObject()) return false;
  if (!clipper_) {
    std::shared_ptr<plat::Clipper> c;
    if (!Succeeded(device_->DisplayObject()->CreateClipper(c))) return false;
    clipper_ = c;
    surface_->SetClipper(std::move(c));
  }
  // Stored as given; every blit clips to it and to the surface bounds.
  plat::Rect r = PRect(left, top, right, bottom);
  return Succeeded(clipper_->SetClipList(&r, 1));
}

void TDSurface::ReleaseClipper() {
  if (!created_ || !clipper_) return;
  surface_->SetClipper(nullptr);
  clipper_.reset();
}

// Colour-fills the whole surface (null destination rectangle) without waiting; callers check
// created_ first because surface_ is used directly.
bool TDSurface::FillWith(uint32_t pixel) {
  plat::BltFx fx;
  fx.fillColor = pixel;
  return Succeeded(surface_->Blt(nullptr, nullptr, nullptr, plat::kBltColorFill | plat::kBltAsync, &fx));
}

void TDSurface::Clear() {
  if (!created_) return;
  IsLostAndRestore();
  FillWith(0);
}

void TDSurface::Fill(TZoRGB colour) {
  if (!created_) return;
  // The colour is turned into a pixel value for this surface's depth and format before the fill.
  uint32_t pixel = TZoRGBtoPixel(colour);
  IsLostAndRestore();
  FillWith(pixel);
}

// Hands out at most one draw context at a time, and refuses when a lost surface cannot be
// restored.
bool TDSurface::GetDC(TDrawContext** dc) {
  if (!created_ || context_.Out() || dc == nullptr) return false;
  if (!IsLostAndRestore()) return false;
  return context_.HandOut(dc);
}

bool TDSurface::ReleaseDC(TDrawContext* dc) {
  if (!created_ || !context_.Out()) return false;
  return context_.TakeBack(dc);
}

// Only a SurfaceLost status counts as lost; any other status, errors included, reads as not lost.
bool TDSurface::IsLost() { return created_ && surface_->IsLost() == DisplayResult::SurfaceLost; }

// After a successful restore, depth and format are re-read from the surface's description before
// OnRestore runs.
bool TDSurface::Restore() {
  if (!created_) return false;
  if (!Succeeded(surface_->Restore())) return false;
  plat::SurfaceDesc d;
  if (!Succeeded(surface_->GetSurfaceDesc(d))) return false;
  PixelFormatToDepth(d.pixelFormat, bitDepth_, pixFormat_);
  if (OnRestore) OnRestore(this);
  return true;
}

// True means usable: created and either not lost or successfully restored. False means uncreated
// or a failed restore.
bool TDSurface::IsLostAndRestore() {
  if (!created_) return false;
  if (IsLost()) return Restore();
  return true;
}

// ---------------------------------------------------------------- TDDraw

TDDraw::TDDraw(TComponent* AOwner) : TComponent(AOwner) { window_ = dynamic_cast<TWinControl*>(AOwner); }

// When enabled, releasing the display destroys every registered surface; the loop below handles
// whatever is still registered afterwards.
TDDraw::~TDDraw() {
  if (enabled_) DDrawRelease();
  // Surfaces made while disabled, or kept by callers, go with the device.
  while (!surfaces_.empty()) {
    TDSurface* s = surfaces_.back();
    DestroyObject(s);
    // Each destroyed surface normally removes itself; popping only when it is still last lets the
    // loop move on either way.
    if (!surfaces_.empty() && surfaces_.back() == s) surfaces_.pop_back();
  }
  // The pattern and sprite tables survive DDrawRelease, so a re-enable reuses them; they are freed
  // here.
  FreeTables();
}

void TDDraw::FreeTables() {
  GlobalHeapFree(patterns_);
  GlobalHeapFree(sprites_);
  patterns_ = nullptr;
  sprites_ = nullptr;
}

// Settings like this take effect at the next enable and are ignored while enabled.
void TDDraw::SetFullScreen(bool v) {
  if (!enabled_) fullScreen_ = v;
}
void TDDraw::SetRefreshRate(int v) {
  if (!enabled_) refreshRate_ = v;
}
void TDDraw::SetTripleBuffer(bool v) {
  if (!enabled_) tripleBuffer_ = v;
}

// Unlike the other setters, this applies at once: an enabled device rebuilds its back surface and
// retargets drawing.
void TDDraw::SetBackType(TBackType v) {
  backType_ = v;
  if (enabled_) CreateBackSurface();
}

// Only 16, 24 and 32 bits are accepted; bd8 and bdNone are ignored.
void TDDraw::SetBitDepth(TBitDepth v) {
  if (enabled_) return;
  if (v == bd16 || v == bd24 || v == bd32) bitDepth_ = v;
}

// An out-of-range size is stored but leaves width_ and height_ unchanged. The sprite page size is
// clamped to the new screen: a 1024-wide page setting becomes 640 for the 640x480 size.
void TDDraw::SetScreenSize(TScreenSize v) {
  if (enabled_) return;
  screenSize_ = v;
  if (v >= kScreenSizeCount) return;
  width_ = kScreenSizes[v][0];
  height_ = kScreenSizes[v][1];
  spriteWidth_ = std::min(spriteWidth_, width_);
  spriteHeight_ = std::min(spriteHeight_, height_);
}

// Sprite page dimensions must be positive, fit the current screen, and can change only while
// disabled.
void TDDraw::SetSpriteWidth(int v) {
  if (!enabled_ && v > 0 && v <= width_) spriteWidth_ = v;
}

void TDDraw::SetSpriteHeight(int v) {
  if (!enabled_ && v > 0 && v <= height_) spriteHeight_ = v;
}

// Enabling opens the display and, on success, clears the drawing target and flips so the first
// frame is blank; a failed open leaves enabled_ false without any report.
void TDDraw::SetEnabled(bool v) {
  if (v == enabled_) return;
  if (v) {
    if (DDrawCreate()) {
      Clear();
      Flip();
    }
  } else {
    DDrawRelease();
  }
}

// Nulls the caller's pointer before destroying, so the member it came from never points at a
// surface that is being torn down.
void TDDraw::DestroySurface(TDSurface*& s) {
  if (!s) return;
  TDSurface* t = s;
  s = nullptr;
  DestroyObject(t);
}

// Opens the display and builds the whole output chain. On any failure it tears down what it built
// and returns false with enabled_ still false. It needs an owning window, a 16, 24 or 32-bit
// setting and, when windowed, a desktop deeper than 8 bits.
bool TDDraw::DDrawCreate() {
  if (!window_) return false;
  if (enabled_) return true;
  surfaces_.clear();
  if (bitDepth_ == bdNone || bitDepth_ == bd8) return false;
  if (!fullScreen_) {
    TBitDepth desk = DesktopBitDepth();
    if (desk == bdNone || desk == bd8) return false;
  }
  // The tables are allocated once and kept across disable and enable; both must succeed, or both
  // are freed.
  if (!patterns_) {
    patterns_ = static_cast<TPattern*>(GlobalHeapAlloc(sizeof(TPattern) * kPatternCount));
    sprites_ = static_cast<TSprite*>(GlobalHeapAlloc(sizeof(TSprite) * kSpriteCount));
    if (!patterns_ || !sprites_) {
      FreeTables();
      return false;
    }
  }
  auto backend = plat::GetDisplayBackend();
  if (!backend) return false;
  dd_ = backend->OpenDisplay();
  if (!dd_) return false;
  plat::Window* win = window_->Handle();
  // Full screen takes exclusive mode and switches resolution; a refused mode change closes the
  // display again.
  if (fullScreen_) {
    dd_->SetCooperativeLevel(win, plat::kSclExclusive | plat::kSclFullScreen);
    uint32_t bits = bitDepth_ == bd16 ? 16 : bitDepth_ == bd24 ? 24 : 32;
    if (!Succeeded(dd_->SetDisplayMode(width_, height_, bits, uint32_t(refreshRate_)))) {
      ReleaseDisplayObject();
      return false;
    }
  } else {
    dd_->SetCooperativeLevel(win, plat::kSclNormal);
  }

  std::shared_ptr<plat::Surface> prim;
  plat::SurfaceDesc d;
  // Windowed mode has one plain primary and bufferCount_ 0, which later selects Blt rather than
  // BltFast for screen copies and turns off the per-buffer dirty sets.
  if (!fullScreen_) {
    flipChain_ = false;
    bufferCount_ = 0;
    d.flags = plat::kSdCaps;
    d.caps = plat::kCapsPrimarySurface;
    dd_->CreateSurface(d, prim);
  } else {
    // Full screen tries a three-buffer chain when tripleBuffer_ is set, then a two-buffer chain,
    // then a plain primary. For example, a refused triple chain followed by an accepted double one
    // leaves bufferCount_ at 2. A plain full-screen primary keeps bufferCount_ 1 with no chain, so
    // frames are copied with BltFast and shown by Present.
    flipChain_ = true;
    bufferCount_ = 1;
    d.flags = plat::kSdCaps | plat::kSdBackBufferCount;
    d.caps = plat::kCapsPrimarySurface | plat::kCapsFlip | plat::kCapsComplex;
    if (tripleBuffer_) {
      d.backBufferCount = 2;
      if (Succeeded(dd_->CreateSurface(d, prim))) bufferCount_ = 3;
    }
    if (!prim) {
      d.backBufferCount = 1;
      if (Succeeded(dd_->CreateSurface(d, prim))) bufferCount_ = 2;
    }
    if (!prim) {
      flipChain_ = false;
      plat::SurfaceDesc plain;
      plain.flags = plat::kSdCaps;
      plain.caps = plat::kCapsPrimarySurface;
      dd_->CreateSurface(plain, prim);
    }
  }
  // A missing primary frees the tables as well as the display, so the next enable reallocates
  // them.
  if (!prim) {
    FreeTables();
    ReleaseDisplayObject();
    return false;
  }
  primary_ = new TDSurface(this, std::move(prim));
  // Shared cleanup for the later steps: it destroys whichever of back, flip back and primary exist
  // (DestroySurface ignores nulls) and closes the display, but keeps the tables.
  auto fail = [&] {
    ReleaseBackSurface();
    DestroySurface(flipBack_);
    DestroySurface(primary_);
    target_ = nullptr;
    ReleaseDisplayObject();
    return false;
  };
  if (!primary_->Created()) return fail();
  // A windowed primary gets a clipper bound to the window handle; failing to make one is not an
  // error.
  if (!fullScreen_) {
    std::shared_ptr<plat::Clipper> clip;
    if (Succeeded(dd_->CreateClipper(clip))) {
      clip->SetHWnd(win);
      primary_->SetClipper(clip);
    }
  }
  // With a chain, the back buffer attached to the primary is wrapped as flipBack_, the surface
  // each frame is written into before the flip.
  if (flipChain_) {
    std::shared_ptr<plat::Surface> backBuf;
    if (!Succeeded(primary_->Surface()->GetAttachedSurface(plat::kCapsBackBuffer, backBuf))) return fail();
    flipBack_ = new TDSurface(this, std::move(backBuf));
    if (!flipBack_->Created()) return fail();
  }
  // CreateBackSurface may fall back from video to system memory; only a total failure aborts, and
  // only when a back surface was requested.
  CreateBackSurface();
  if (backType_ != btNone && !back_) return fail();

  spritesShown_ = false;
  std::memset(patterns_, 0, sizeof(TPattern) * kPatternCount);
  std::memset(sprites_, 0, sizeof(TSprite) * kSpriteCount);
  // The page count requested while disabled is capped at kMaxSpritePages. Each page is a
  // video-memory surface of the sprite size, in a format the display picks (bdNone).
  spritePage_ = std::min(spritePage_, int(kMaxSpritePages));
  for (int i = 0; i < spritePage_; ++i) {
    pages_[i] = new TDSurface(this);
    if (!pages_[i]->Create(bdNone, pfNone, spriteWidth_, spriteHeight_, true)) {
      // Destroys the failed page and every earlier one before the shared cleanup.
      for (int k = i; k >= 0; --k) DestroySurface(pages_[k]);
      return fail();
    }
  }
  // Every buffer starts fully dirty, so the first frames copy the whole screen.
  for (auto& s : sets_) s.UnionRect(ScreenRect());
  current_ = 0;
  lost_ = false;
  enabled_ = true;
  return true;
}

void TDDraw::DestroyPages(int from) {
  for (int i = from; i < kMaxSpritePages; ++i) DestroySurface(pages_[i]);
}

// Clears enabled_ first. It then destroys the sprite pages, back, flip back and primary before any
// remaining registered surfaces, and closes the display last. An error from one surface's teardown
// is shown and the loop carries on; EGameStop still escapes.
void TDDraw::DDrawRelease() {
  if (!enabled_) return;
  enabled_ = false;
  DestroyPages(0);
  ReleaseBackSurface();
  target_ = nullptr;
  DestroySurface(flipBack_);
  DestroySurface(primary_);
  while (!surfaces_.empty()) {
    TDSurface* s = surfaces_.back();
    try {
      DestroyObject(s);
    } catch (EGameStop&) {
      throw;
    } catch (const std::exception& e) {
      Application->ShowException(e);
    } catch (...) {
      Application->ShowException(Exception("surface teardown failed"));
    }
    if (!surfaces_.empty() && surfaces_.back() == s) surfaces_.pop_back();
  }
  ReleaseDisplayObject();
}

// Rebuilds back_ and points target_ at it; with btNone the target is the flip back buffer or the
// primary. btVideo tries video memory and then system memory, rewriting backType_ to btSystem when
// the fallback works. Returns false only when a requested back surface could not be made, which
// leaves target_ null.
bool TDDraw::CreateBackSurface() {
  ReleaseBackSurface();
  bool ok = true;
  if (backType_ != btNone) {
    back_ = new TDSurface(this);
    if (backType_ == btVideo) back_->Create(bdNone, pfNone, width_, height_, true);
    if (!back_->Created()) {
      if (back_->Create(bdNone, pfNone, width_, height_, false)) backType_ = btSystem;
    }
    if (!back_->Created()) {
      DestroySurface(back_);
      ok = false;
    }
  }
  // The back surface clips to the screen rectangle.
  if (back_) back_->SetClipRect(0, 0, width_, height_);
  if (backType_ != btNone)
    target_ = back_;
  else
    target_ = flipChain_ ? flipBack_ : primary_;
  return ok;
}

// While enabled, drawing falls back to the flip back buffer or primary; during teardown enabled_
// is already false and target_ is left for the caller to clear.
void TDDraw::ReleaseBackSurface() {
  DestroySurface(back_);
  if (enabled_) target_ = flipChain_ ? flipBack_ : primary_;
}

std::shared_ptr<plat::Display> TDDraw::TempDisplay() {
  auto backend = plat::GetDisplayBackend();
  return backend ? backend->OpenDisplay() : nullptr;
}

// While disabled, dd_ briefly holds a temporary display that is closed afterwards. Only modes
// whose size appears in kScreenSizes and whose depth maps to a TBitDepth are listed, and an
// enumeration error empties the list.
void TDDraw::ENumDisplayModes(std::vector<TDisplayMode>& list, bool primaryOnly) {
  list.clear();
  bool temp = !enabled_;
  if (temp) {
    dd_ = TempDisplay();
    if (!dd_) return;
  }
  (void)primaryOnly;  // every listed mode is a primary mode
  DisplayResult r = dd_->EnumDisplayModes([&](const plat::DisplayMode& m) {
    TDisplayMode mode;
    PixelFormatToDepth(m.pixelFormat, mode.BitDepth, mode.PixFormat);
    mode.RBitMask = m.pixelFormat.rBitMask;
    mode.GBitMask = m.pixelFormat.gBitMask;
    mode.BBitMask = m.pixelFormat.bBitMask;
    mode.ABitMask = (m.pixelFormat.flags & plat::kPfAlphaPixels) ? m.pixelFormat.aBitMask : 0;
    for (int s = 0; s < kScreenSizeCount; ++s) {
      if (kScreenSizes[s][0] == m.width && kScreenSizes[s][1] == m.height) {
        mode.ScreenSize = TScreenSize(s);
        if (mode.BitDepth != bdNone) list.push_back(mode);
        break;
      }
    }
    return true;
  });
  if (!Succeeded(r)) list.clear();
  if (temp) ReleaseDisplayObject();
}

// Format and masks are not compared, so any listed mode with this depth and size counts.
bool TDDraw::CheckDisplayMode(TBitDepth depth, TScreenSize size) {
  std::vector<TDisplayMode> list;
  ENumDisplayModes(list, true);
  for (const auto& m : list)
    if (m.BitDepth == depth && m.ScreenSize == size) return true;
  return false;
}

// Both outputs stay 0 when no display can be opened or the query fails.
void TDDraw::GetAvailableVidMem(unsigned long& total, unsigned long& free) {
  total = 0;
  free = 0;
  bool temp = !enabled_;
  if (temp) {
    dd_ = TempDisplay();
    if (!dd_) return;
  }
  uint32_t t = 0, f = 0;
  if (Succeeded(dd_->GetAvailableVidMem(plat::kCapsVideoMemory | plat::kCapsLocalVidMem, t, f))) {
    total = t;
    free = f;
  }
  if (temp) ReleaseDisplayObject();
}

// Zeroes both outputs first, so a failed query leaves them empty; either pointer may be null.
bool TDDraw::GetCaps(plat::DisplayCaps* driverCaps, plat::DisplayCaps* helCaps) {
  if (driverCaps) *driverCaps = plat::DisplayCaps{};
  if (helCaps) *helCaps = plat::DisplayCaps{};
  bool temp = !enabled_;
  if (temp) {
    dd_ = TempDisplay();
    if (!dd_) return false;
  }
  bool ok = Succeeded(dd_->GetCaps(driverCaps, helCaps));
  if (temp) ReleaseDisplayObject();
  return ok;
}

// Uses the open display if there is one, else a temporary one dropped on return; 1 to 4 bytes per
// pixel map to bd8 through bd32, anything else to bdNone.
TBitDepth TDDraw::DesktopBitDepth() {
  plat::DesktopMode desk;
  if (dd_) {
    desk = dd_->Desktop();
  } else {
    auto d = TempDisplay();
    if (!d) return bdNone;
    desk = d->Desktop();
  }
  switch (desk.bytesPerPixel) {
    case 1: return bd8;
    case 2: return bd16;
    case 3: return bd24;
    case 4: return bd32;
    default: return bdNone;
  }
}

// ------------------------------------------------------------ frame output

bool TDDraw::PrimaryLost() { return !primary_ || primary_->IsLost(); }

// Restores a lost primary and sets lost_, which makes the next FlipModifyRect treat the whole
// screen as owed.
void TDDraw::CommonFirstStep() {
  if (primary_ && primary_->IsLost()) {
    primary_->IsLostAndRestore();
    lost_ = true;
  }
}

// Returns false without blitting when either side lacks a platform surface; the copy is
// asynchronous.
bool TDDraw::Blt(TDSurface* dest, const plat::Rect& d, TDSurface* src, const plat::Rect& s) {
  if (!dest || !src || !dest->Surface() || !src->Surface()) return false;
  return Succeeded(dest->Surface()->Blt(&d, src->Surface(), &s, plat::kBltAsync, nullptr));
}

bool TDDraw::BltFast(TDSurface* dest, int x, int y, TDSurface* src, const plat::Rect& s) {
  if (!dest || !src || !dest->Surface() || !src->Surface()) return false;
  return Succeeded(dest->Surface()->BltFast(x, y, src->Surface(), &s));
}

// Shows the primary when there is no chain; the wait and vsync flags come from DoNotWait and
// NoVSync.
void TDDraw::Present() {
  if (primary_ && primary_->Surface())
    primary_->Surface()->Present(nullptr, (DoNotWait ? plat::kFlipDoNotWait : plat::kFlipWait) |
                                              (NoVSync ? plat::kFlipNoVSync : 0));
}

// Sprites and the flip (or, without a chain, the present) that end a frame.
void TDDraw::FlipAndPresent() {
  if (flipChain_) {
    if (spritesShown_) SpriteDraw(flipBack_);
    uint32_t flags = (DoNotWait ? plat::kFlipDoNotWait : plat::kFlipWait) | (NoVSync ? plat::kFlipNoVSync : 0);
    // A refused flip leaves the chain where it was while the index has
    // moved on: the next dirty frame then copies the whole screen.
    if (!Succeeded(primary_->Surface()->Flip(flags))) lost_ = true;
  } else {
    if (spritesShown_) SpriteDraw(primary_);
    Present();
  }
}

// Full-frame output. With a back surface, the buffer about to be written is marked clean and every
// other buffer fully dirty, because the whole back surface is copied in bands; the index then
// advances. For example, with bufferCount_ 2 and current_ 0, sets_[0] empties, sets_[1] becomes
// the screen and current_ becomes 1. Without a back surface the target was drawn directly, and
// only the flip or present runs.
void TDDraw::Flip() {
  if (!enabled_ || !primary_) return;
  CommonFirstStep();
  if (backType_ != btNone) {
    lost_ = false;
    if (back_) back_->IsLostAndRestore();
    int written = current_;
    if (bufferCount_ > 0) {
      for (int i = 0; i < bufferCount_; ++i) {
        if (i == current_)
          sets_[i].SetRectEmpty();
        else
          sets_[i].UnionRect(ScreenRect());
      }
      current_ = (current_ + 1) % bufferCount_;
    }
    // A buffer that missed the frame keeps it owed.
    if (!WriteDisplayFast4Div(back_) && bufferCount_ > 0) sets_[written].UnionRect(ScreenRect());
  }
  FlipAndPresent();
}

// Partial-frame output. The caller's dirty set, clipped to the screen, is added to every buffer's
// set because each buffer in the chain must receive it in turn. Only the current buffer's owed set
// is copied, and it is cleared only if every copy succeeded. Windowed output keeps no per-buffer
// sets and copies the whole back surface.
void TDDraw::FlipModifyRect(TZoRectSet dirty) {
  if (!enabled_ || !primary_) return;
  CommonFirstStep();
  if (backType_ != btNone) {
    if (lost_) {
      SetModifyRect(ScreenRect());
      lost_ = false;
    }
    if (back_) back_->IsLostAndRestore();
    if (bufferCount_ == 0) {
      WriteDisplayFast4Div(back_);
    } else {
      dirty.IntersectRect(ScreenRect());
      for (int i = 0; i < bufferCount_; ++i) sets_[i].UnionRectSet(dirty);
      if (WriteDisplayModify(back_)) sets_[current_].SetRectEmpty();
      current_ = (current_ + 1) % bufferCount_;
    }
  }
  FlipAndPresent();
}

// Adds a rectangle, clipped to the screen, to every buffer's owed set; windowed mode keeps no
// sets, and empty rectangles are skipped.
void TDDraw::SetModifyRect(TZoRect r) {
  if (!enabled_ || bufferCount_ <= 0) return;
  TZoRect clipped;
  clipped.IntersectRect(r, ScreenRect());
  if (clipped.IsRectEmpty()) return;
  for (int i = 0; i < bufferCount_; ++i) sets_[i].UnionRect(clipped);
}

// Without a chain, flipping is always allowed; with one, the chain's flip status decides.
bool TDDraw::CanFlip() {
  if (!enabled_) return false;
  if (!flipChain_) return true;
  return Succeeded(primary_->Surface()->GetFlipStatus());
}

// Copies the source to the screen in four horizontal bands of height_/4 rows, checking for a lost
// primary before each band; for 480 rows, the bands start at 0, 120, 240 and 360. The chain writes
// into the flip back buffer, windowed mode uses Blt to the primary, and a full-screen primary
// without a chain uses BltFast. A failed band or lost primary gives false.
bool TDDraw::WriteDisplayFast4Div(TDSurface* source) {
  if (!enabled_ || !source) return false;
  bool result = true;
  CommonFirstStep();
  int band = height_ / 4;
  for (int i = 0; i < 4; ++i) {
    int top = i * band;
    if (PrimaryLost()) return false;
    plat::Rect s = PRect(0, top, width_, top + band);
    bool ok;
    if (flipChain_)
      ok = BltFast(flipBack_, 0, top, source, s);
    else if (bufferCount_ == 0)
      ok = Blt(primary_, s, source, s);  // the window origin is (0, 0)
    else
      ok = BltFast(primary_, 0, top, source, s);
    if (!ok) result = false;
  }
  return result;
}

// Copies only the current buffer's owed rectangles, each to the same position, split across the
// same four bands so a lost primary stops it between bands. Windowed output falls back to the full
// band copy.
bool TDDraw::WriteDisplayModify(TDSurface* source) {
  if (!enabled_ || !source) return false;
  if (bufferCount_ == 0) return WriteDisplayFast4Div(source);
  bool result = true;
  CommonFirstStep();
  int band = height_ / 4;
  TDSurface* dest = flipChain_ ? flipBack_ : primary_;
  for (int i = 0; i < 4; ++i) {
    int top = i * band;
    if (PrimaryLost()) return false;
    if (sets_[current_].IsRectEmpty()) continue;
    TZoRectSet part(sets_[current_]);
    part.IntersectRect(ZoRect(0, top, width_, top + band));
    for (const TZoRect& r : part)
      if (!BltFast(dest, r.left, r.top, source, PRect(r))) result = false;
  }
  return result;
}

// One full-screen Blt to the flip back buffer or primary, with no band splitting and no dirty
// tracking.
bool TDDraw::WriteDisplay(TDSurface* source) {
  if (!enabled_ || !source) return false;
  CommonFirstStep();
  plat::Rect s = PRect(0, 0, width_, height_);
  return Blt(flipChain_ ? flipBack_ : primary_, s, source, s);
}

bool TDDraw::WriteDisplayFast(TDSurface* source) {
  if (!enabled_ || !source) return false;
  CommonFirstStep();
  plat::Rect s = PRect(0, 0, width_, height_);
  if (bufferCount_ == 0) return Blt(primary_, s, source, s);
  return BltFast(flipChain_ ? flipBack_ : primary_, 0, 0, source, s);
}

// Without a back surface, the source goes straight to the screen. Otherwise it goes into back_
// with no rectangles marked, so FlipModifyRect shows it only where something is already owed.
void TDDraw::Write(TDSurface* source) {
  if (!enabled_ || !source) return;
  if (backType_ == btNone) {
    WriteDisplay(source);
    return;
  }
  if (!back_) return;
  back_->IsLostAndRestore();
  plat::Rect s = PRect(0, 0, width_, height_);
  Blt(back_, s, source, s);
}

// Draws straight onto the primary, bypassing the back surface and chain; without a chain the drawn
// rectangle is presented at once.
bool TDDraw::DrawPrimary(int x, int y, TDSurface* source, int sx, int sy, int w, int h) {
  if (!enabled_ || !source) return false;
  CommonFirstStep();
  plat::Rect s = PRect(sx, sy, sx + w, sy + h);
  plat::Rect d = PRect(x, y, x + w, y + h);
  bool ok = Blt(primary_, d, source, s);
  if (!flipChain_ && primary_->Surface())
    primary_->Surface()->Present(&d, (DoNotWait ? plat::kFlipDoNotWait : plat::kFlipWait) |
                                         (NoVSync ? plat::kFlipNoVSync : 0));
  return ok;
}

// Clear and Fill act on target_, the surface frames are drawn into.
bool TDDraw::Clear() {
  if (!enabled_ || !target_) return false;
  target_->Clear();
  return true;
}

bool TDDraw::Fill(TZoRGB colour) {
  if (!enabled_ || !target_) return false;
  target_->Fill(colour);
  return true;
}

// A non-reentrant busy flag: the first caller gets true, and any caller while busy gets false with
// the count put back. Unlock clears it no matter how many Lock calls were made.
bool TDDraw::Lock() {
  ++busyCount_;
  if (busyCount_ == 1 && !busy_) {
    busy_ = true;
    return true;
  }
  --busyCount_;
  return false;
}

bool TDDraw::Unlock() {
  if (!busy_) return false;
  busy_ = false;
  busyCount_ = 0;
  return true;
}

bool TDDraw::GetDC(TDrawContext** dc) {
  if (!enabled_ || !target_) return false;
  return target_->GetDC(dc);
}

bool TDDraw::ReleaseDC(TDrawContext* dc) {
  if (!enabled_ || !target_) return false;
  return target_->ReleaseDC(dc);
}

// Uses the primary's depth and format, so the new surface matches the screen.
TDSurface* TDDraw::CreateSurface(int32_t w, int32_t h, bool videoMemory) {
  if (!enabled_ || !primary_) return nullptr;
  return CreateSurface(primary_->BitDepth(), primary_->PixFormat(), w, h, videoMemory);
}

// A surface that fails to create is destroyed, which also unregisters it, and null is returned.
TDSurface* TDDraw::CreateSurface(TBitDepth depth, TPixFormat format, int32_t w, int32_t h, bool videoMemory) {
  if (!enabled_ || !dd_) return nullptr;
  TDSurface* s = new TDSurface(this);
  if (!s->Create(depth, format, w, h, videoMemory)) {
    DestroyObject(s);
    return nullptr;
  }
  return s;
}

// Loads the bitmap converted to the primary's pixel format, then copies it into a new surface of
// the bitmap's size. The loaded block is wrapped in TGlobalHeapBlock before any further return.
TDSurface* TDDraw::CreateSurfaceFromBitmap(TStream* stream, bool videoMemory) {
  if (!enabled_ || !primary_ || !stream) return nullptr;
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadBmp(stream, &block, &w, &h, primary_->PixFormat())) return nullptr;
  const TGlobalHeapBlock picture(block);
  if (!block || w < 1 || h < 1) return nullptr;
  TDSurface* s = new TDSurface(this);
  if (!s->Create(primary_->BitDepth(), primary_->PixFormat(), w, h, videoMemory)) {
    DestroyObject(s);
    return nullptr;
  }
  s->PutPat(0, 0, w, h, picture.get());
  return s;
}

// An allocation failure is reported as false rather than thrown; Init ignores the result.
bool TDDraw::AddSurfaceList(TDSurface* s) {
  try {
    surfaces_.push_back(s);
    return true;
  } catch (...) {
    return false;
  }
}

// Removes the first match only; an unknown surface gives false.
bool TDDraw::DelSurfaceList(TDSurface* s) {
  auto it = std::find(surfaces_.begin(), surfaces_.end(), s);
  if (it == surfaces_.end()) return false;
  surfaces_.erase(it);
  return true;
}

// Walks a copy of the list, so the loop is unaffected if a restore changes surfaces_. An error
// from one surface is swallowed so the rest are still tried; EGameStop escapes.
bool TDDraw::RestoreAllSurfaces() {
  if (!enabled_) return false;
  const std::vector<TDSurface*> list = surfaces_;
  for (TDSurface* s : list) {
    try {
      s->IsLostAndRestore();
    } catch (EGameStop&) {
      throw;
    } catch (...) {
    }
  }
  return true;
}

// ------------------------------------------------------------------ sprites

void TDDraw::SetSpritePage(int n) {
  // Sets the page count, from 0 to kMaxSpritePages; while disabled it is only recorded for the
  // next enable. Growing creates pages in order and stops at the first failure with spritePage_
  // equal to the pages made: asking for 4 with 2 and failing on the third leaves 2. Shrinking
  // destroys the surplus pages and marks any pattern on them unused.
  if (n < 0 || n > kMaxSpritePages) return;
  if (!enabled_) {
    spritePage_ = n;
    return;
  }
  if (n > spritePage_) {
    for (int i = spritePage_; i < n; ++i) {
      pages_[i] = new TDSurface(this);
      if (!pages_[i]->Create(bdNone, pfNone, spriteWidth_, spriteHeight_, true)) {
        DestroySurface(pages_[i]);
        spritePage_ = i;
        return;
      }
    }
  } else if (n < spritePage_) {
    for (int i = n; i < spritePage_; ++i) DestroySurface(pages_[i]);
    for (int p = 0; p < kPatternCount; ++p)
      if (patterns_[p].used && patterns_[p].page >= n) patterns_[p].used = 0;
  }
  spritePage_ = n;
}

// Showing or hiding sprites changes the whole screen, so every buffer is marked fully dirty.
bool TDDraw::SpriteShow() {
  spritesShown_ = true;
  if (enabled_ && bufferCount_ > 0) SetModifyRect(ScreenRect());
  return true;
}

bool TDDraw::SpriteHide() {
  spritesShown_ = false;
  if (enabled_ && bufferCount_ > 0) SetModifyRect(ScreenRect());
  return true;
}

// Only pages below spritePage_ are reachable, and a disabled device has none.
TDSurface* TDDraw::GetSpSurface(int page) {
  if (!enabled_ || page < 0 || page >= spritePage_) return nullptr;
  return pages_[page];
}

bool TDDraw::SpPatLoadBmp(int page, TStream* stream, int x, int y) {
  TDSurface* p = GetSpSurface(page);
  if (!p || !stream) return false;
  return p->DrawBmpStream(stream, x, y);
}

bool TDDraw::SpPatCopy(int page, TZoRGBBits* source) {
  TDSurface* p = GetSpSurface(page);
  if (!p || !source) return false;
  return p->ConvertCopy(0, 0, source, 0, 0, source->Width(), source->Height());
}

// Records a pattern as a rectangle on a page plus its colour key. The rectangle is checked against
// the screen size, not the page size, and the sums are done in 64 bits so x + w cannot overflow.
bool TDDraw::SpSetPattern(int pattern, int page, int x, int y, int w, int h, TZoRGB key) {
  if (!enabled_ || pattern < 0 || pattern >= kPatternCount || page < 0 || page >= spritePage_) return false;
  if (x < 0 || y < 0 || w < 0 || h < 0 || int64_t(x) + w > width_ || int64_t(y) + h > height_) return false;
  patterns_[pattern] = TPattern{1, page, x, y, w, h, key.ToDWORD()};
  return true;
}

// The pixel at the pattern's top-left corner becomes the transparent colour.
bool TDDraw::SpSetPattern(int pattern, int page, int x, int y, int w, int h) {
  TDSurface* p = GetSpSurface(page);
  if (!p) return false;
  TZoRGB key = p->PixeltoTZoRGB(p->PGet(x, y));
  return SpSetPattern(pattern, page, x, y, w, h, key);
}

// Decodes the bitmap into a temporary TZoRGBBits in the primary's format and draws it onto the
// page at (x, y). It then registers it as a pattern keyed on the bitmap's top-left pixel; the
// temporary goes through TObjectDeleter on every return.
bool TDDraw::SpSetPatternBmp(int pattern, int page, TStream* stream, int x, int y) {
  TDSurface* p = GetSpSurface(page);
  if (!p || !primary_ || !stream) return false;
  const std::unique_ptr<TZoRGBBits, TObjectDeleter> picture(new TZoRGBBits(this));
  picture->SetBitDepth(primary_->BitDepth());
  picture->SetPixFormat(primary_->PixFormat());
  if (!picture->DrawBmpStream(stream, 0, 0)) return false;
  const TZoRGB key = picture->PixeltoTZoRGB(picture->PGet(0, 0));
  const int32_t w = picture->Width();
  const int32_t h = picture->Height();
  if (!p->Draw(x, y, picture.get(), 0, 0, w, h)) return false;
  return SpSetPattern(pattern, page, x, y, w, h, key);
}

// Sprites that use a cleared pattern stay in place but draw nothing while it is unused.
bool TDDraw::SpClrPattern(int pattern) {
  if (!enabled_ || pattern < 0 || pattern >= kPatternCount) return false;
  patterns_[pattern].used = 0;
  return true;
}

// Marks a sprite's screen rectangle dirty in every buffer, sized by its pattern; nothing is marked
// while sprites are hidden or output is windowed.
void TDDraw::SpSetModifySprite(int sprite) {
  if (!enabled_ || !spritesShown_ || bufferCount_ <= 0 || sprite < 0 || sprite >= kSpriteCount) return;
  const TSprite& s = sprites_[sprite];
  if (s.pattern < 0 || s.pattern >= kPatternCount) return;
  const TPattern& p = patterns_[s.pattern];
  SetModifyRect(ZoRect(s.x, s.y, s.x + p.w, s.y + p.h));
}

bool TDDraw::SpSetSprite(int sprite, int x, int y, int pattern, int priority) {
  if (!enabled_ || sprite < 0 || sprite >= kSpriteCount || pattern < 0 || pattern >= kPatternCount ||
      priority < 0 || priority >= kPriorityCount)
    return false;
  // The old rectangle is marked before overwriting and the new one after, so both the vacated and
  // the covered areas are redrawn.
  if (sprites_[sprite].used) SpSetModifySprite(sprite);
  sprites_[sprite] = TSprite{1, x, y, pattern, priority};
  SpSetModifySprite(sprite);
  return true;
}

bool TDDraw::SpClrSprite(int sprite) {
  if (!enabled_ || sprite < 0 || sprite >= kSpriteCount) return false;
  // The area is marked first, while the sprite's position and pattern are still known.
  SpSetModifySprite(sprite);
  sprites_[sprite].used = 0;
  return true;
}

// Uses the lowest free slot and returns its index, or -1 when every slot is used or the parameters
// are rejected.
int TDDraw::SpAddSprite(int x, int y, int pattern, int priority) {
  if (!enabled_) return -1;
  for (int s = 0; s < kSpriteCount; ++s)
    if (!sprites_[s].used) return SpSetSprite(s, x, y, pattern, priority) ? s : -1;
  return -1;
}

bool TDDraw::SpMoveSprite(int sprite, int x, int y) {
  if (!enabled_ || sprite < 0 || sprite >= kSpriteCount) return false;
  // Marks the old and new positions dirty around the move.
  SpSetModifySprite(sprite);
  sprites_[sprite].x = x;
  sprites_[sprite].y = y;
  SpSetModifySprite(sprite);
  return true;
}

bool TDDraw::SpChangeSprite(int sprite, int pattern) {
  if (!enabled_ || sprite < 0 || sprite >= kSpriteCount || pattern < 0 || pattern >= kPatternCount) return false;
  SpSetModifySprite(sprite);
  sprites_[sprite].pattern = pattern;
  SpSetModifySprite(sprite);
  return true;
}

// Clips a pattern drawn at (x, y) to a destW by destH destination, moving the source origin by
// whatever is cut from the left or top. A 32x32 pattern at x = -10 gives sx + 10, w = 22 and x =
// 0; at x = 630 on a 640-wide target, w becomes 10. False means nothing is left to draw.
bool TDDraw::ClipPattern(const TPattern& p, int& x, int& y, int& sx, int& sy, int& w, int& h, int destW,
                         int destH) const {
  sx = p.x;
  sy = p.y;
  w = p.w;
  h = p.h;
  if (x < 0) {
    sx -= x;
    w += x;
    x = 0;
  }
  if (int64_t(x) + w > destW) w = destW - x;
  if (y < 0) {
    sy -= y;
    h += y;
    y = 0;
  }
  if (int64_t(y) + h > destH) h = destH - y;
  return w > 0 && h > 0;
}

// Blits one pattern with source colour keying. The stored key is converted to the page's pixel
// value and set on the page for each call, since patterns sharing a page can have different keys.
// Unused or fully clipped patterns count as success; a missing page or surface counts as failure.
bool TDDraw::SpritePatternWrite(TDSurface* dest, int pattern, int x, int y) {
  if (!enabled_ || !dest || pattern < 0 || pattern >= kPatternCount) return false;
  const TPattern& p = patterns_[pattern];
  if (!p.used) return true;
  int sx, sy, w, h;
  if (!ClipPattern(p, x, y, sx, sy, w, h, dest->Width(), dest->Height())) return true;
  TDSurface* page = (p.page >= 0 && p.page < spritePage_) ? pages_[p.page] : nullptr;
  if (!page || !page->Surface() || !dest->Surface()) return false;
  uint32_t key = page->TZoRGBtoPixel(TZoRGB(p.key));
  plat::ColorKey ck{key, key};
  page->Surface()->SetColorKey(plat::kCkeySrcBlt, &ck);
  plat::Rect s = PRect(sx, sy, sx + w, sy + h);
  plat::Rect d = PRect(x, y, x + w, y + h);
  dest->Surface()->Blt(&d, page->Surface(), &s, plat::kBltKeySrc | plat::kBltAsync, nullptr);
  return true;
}

// Restores lost sprite pages first and calls OnSpriteRestore for each; a failed page restore skips
// all sprites. Sprites are drawn from the highest priority number and highest slot down, so
// priority 0 and low slots are drawn last and end up on top.
bool TDDraw::SpriteDraw(TDSurface* dest) {
  if (!enabled_ || !dest) return false;
  for (int i = 0; i < spritePage_; ++i) {
    TDSurface* page = pages_[i];
    if (!page || !page->IsLost()) continue;
    if (!page->Restore()) return false;
    if (OnSpriteRestore) OnSpriteRestore(page, i);
  }
  dest->IsLostAndRestore();
  for (int pri = kPriorityCount - 1; pri >= 0; --pri)
    for (int s = kSpriteCount - 1; s >= 0; --s) {
      const TSprite& sp = sprites_[s];
      if (sp.used && sp.priority == pri) SpritePatternWrite(dest, sp.pattern, sp.x, sp.y);
    }
  return true;
}

// Software counterpart drawing into a TZoRGBBits from caller-supplied pages indexed below
// kMaxSpritePages; a missing or uncreated page draws nothing and still succeeds.
bool TDDraw::SpritePatternWrite(TZoRGBBits* dest, TZoRGBBits** pages, int pattern, int x, int y) {
  if (!enabled_ || !dest || !pages || pattern < 0 || pattern >= kPatternCount) return false;
  const TPattern& p = patterns_[pattern];
  if (!p.used) return true;
  int sx, sy, w, h;
  if (!ClipPattern(p, x, y, sx, sy, w, h, dest->Width(), dest->Height())) return true;
  TZoRGBBits* page = (p.page >= 0 && p.page < kMaxSpritePages) ? pages[p.page] : nullptr;
  if (!page || !page->Created()) return true;  // a missing page draws nothing
  dest->DrawKey(x, y, page, sx, sy, w, h, TZoRGB(p.key));
  return true;
}

// Holds a lock on the destination for the whole pass, and returns true without drawing if it
// cannot lock; the drawing order matches the surface version.
bool TDDraw::SpriteDraw(TZoRGBBits* dest, TZoRGBBits** pages) {
  if (!enabled_ || !dest) return false;
  TZoLockGuard<TZoRGBBits> lock(dest);
  if (!lock) return true;
  for (int pri = kPriorityCount - 1; pri >= 0; --pri)
    for (int s = kSpriteCount - 1; s >= 0; --s) {
      const TSprite& sp = sprites_[s];
      if (sp.used && sp.priority == pri) SpritePatternWrite(dest, pages, sp.pattern, sp.x, sp.y);
    }
  return true;
}

}  // namespace DirectX
