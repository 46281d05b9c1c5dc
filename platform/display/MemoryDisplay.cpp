/*
 * A software display. Surfaces are zeroed heap blocks with 16-byte-aligned rows, and blits and
 * fills run in plain loops. Presenting hands the front block to a Presenter. A shared Core holds
 * the presenter, the video budget charged by video-memory surfaces, the one-primary slot and the
 * screen mode. That mode comes from the cooperative level or from SetDisplayMode. A primary may
 * own a flip chain whose surfaces trade Storage blocks on Flip. A video-memory surface is lost
 * once the presenter's loss generation moves past the one it was made or restored at.
 */
#include "plat/MemoryDisplay.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace plat {
namespace {

// The largest width or height an offscreen surface may have.
constexpr int32_t kMaxSide = 16384;

PixelFormat RgbFormat(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
  PixelFormat f;
  // The alpha flag is set only when an alpha mask is given.
  f.flags = kPfRgb | (a ? kPfAlphaPixels : 0);
  f.rgbBitCount = bits;
  f.rBitMask = r;
  f.gBitMask = g;
  f.bBitMask = b;
  f.aBitMask = a;
  return f;
}

bool ValidFormat(const PixelFormat& f) {
  // Palette-indexed 8-bit is always accepted; RGB must be 16, 24 or 32 bits.
  if (f.flags & kPfPaletteIndexed8) return true;
  if (!(f.flags & kPfRgb)) return false;
  return f.rgbBitCount == 16 || f.rgbBitCount == 24 || f.rgbBitCount == 32;
}

// Formats match on bytes per pixel and colour masks; any two 1-byte formats match. An alpha mask
// counts only where its flag is set.
bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
  if (a.BytesPerPixel() != b.BytesPerPixel()) return false;
  if (a.BytesPerPixel() == 1) return true;
  uint32_t aa = (a.flags & kPfAlphaPixels) ? a.aBitMask : 0;
  uint32_t ba = (b.flags & kPfAlphaPixels) ? b.aBitMask : 0;
  return a.rBitMask == b.rBitMask && a.gBitMask == b.gBitMask && a.bBitMask == b.bBitMask &&
         aa == ba;
}

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // An empty overlap is normalised to a default Rect, so callers need only test Empty.
  if (r.Empty()) return Rect{};
  return r;
}

bool Inside(const Rect& r, int32_t w, int32_t h) {
  return !r.Empty() && r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h;
}

// Pixels are little-endian: bytes 1F F8 at 2 bytes per pixel read as 0xF81F.
uint32_t ReadPixel(const uint8_t* p, int bpp) {
  uint32_t v = 0;
  for (int i = 0; i < bpp; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void WritePixel(uint8_t* p, int bpp, uint32_t v) {
  for (int i = 0; i < bpp; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One block of pixels. A flip chain moves these between its surfaces.
struct Storage {
  std::unique_ptr<uint8_t[]> bits;
  size_t bytes = 0;
  ptrdiff_t pitch = 0;
  // The index travels with the block when a flip moves it, which lets ChainBuffer find a block by
  // its making order.
  size_t index = 0;  // order of making within a chain
};

std::shared_ptr<Storage> MakeStorage(int32_t w, int32_t h, int bpp) {
  auto s = std::make_shared<Storage>();
  // Rows round up to 16 bytes: width 100 at 3 bytes per pixel gives 300, padded to 304.
  s->pitch = (static_cast<ptrdiff_t>(w) * bpp + 15) & ~ptrdiff_t(15);
  s->bytes = static_cast<size_t>(s->pitch) * static_cast<size_t>(h);
  s->bits.reset(new (std::nothrow) uint8_t[s->bytes]);
  // Allocation failure yields null, which callers report as Generic.
  if (!s->bits) return nullptr;
  std::memset(s->bits.get(), 0, s->bytes);
  return s;
}

// What the display object and its surfaces share.
struct Core {
  std::shared_ptr<Presenter> presenter;
  std::mutex mutex;  // the budget and the primary slot
  uint64_t videoUsed = 0;
  bool primaryAlive = false;
  Window* window = nullptr;
  bool exclusive = false;
  bool modeSet = false;
  int32_t screenWidth = 0, screenHeight = 0;
  PixelFormat screenFormat;

  bool Charge(uint64_t bytes) {
    std::lock_guard<std::mutex> g(mutex);
    // The budget is read from the presenter on every charge, so a Configure takes effect for later
    // surfaces.
    if (videoUsed + bytes > presenter->VideoBudget()) return false;
    videoUsed += bytes;
    return true;
  }
  void Refund(uint64_t bytes) {
    std::lock_guard<std::mutex> g(mutex);
    // The refund is clamped so the count cannot wrap below zero.
    videoUsed -= std::min(videoUsed, bytes);
  }
};

class MemClipper final : public Clipper {
 public:
  DisplayResult SetHWnd(Window* window) override {
    std::lock_guard<std::mutex> g(mutex_);
    window_ = window;
    return DisplayResult::Ok;
  }
  DisplayResult SetClipList(const Rect* rects, size_t count) override {
    std::lock_guard<std::mutex> g(mutex_);
    // A null rects pointer clears the list, and Clips treats an empty list as no clipping.
    list_.assign(rects, rects + (rects ? count : 0));
    return DisplayResult::Ok;
  }
  std::vector<Rect> ClipList() const override {
    std::lock_guard<std::mutex> g(mutex_);
    return list_;
  }

 private:
  mutable std::mutex mutex_;
  Window* window_ = nullptr;
  std::vector<Rect> list_;
};

class MemPalette final : public Palette {
 public:
  // Exactly 256 entries are copied in each direction.
  explicit MemPalette(const PaletteEntry e[256]) { std::copy(e, e + 256, entries_); }
  void GetEntries(PaletteEntry out[256]) const override { std::copy(entries_, entries_ + 256, out); }
  void SetEntries(const PaletteEntry e[256]) override { std::copy(e, e + 256, entries_); }

 private:
  PaletteEntry entries_[256];
};

class MemSurface final : public Surface {
 public:
  // validGeneration_ is taken at creation, so a surface made after a loss starts valid.
  MemSurface(std::shared_ptr<Core> core, int32_t w, int32_t h, const PixelFormat& f, uint32_t caps,
             std::shared_ptr<Storage> storage, uint64_t charged, bool primary)
      : core_(std::move(core)),
        width_(w),
        height_(h),
        format_(f),
        bpp_(f.BytesPerPixel()),
        caps_(caps),
        storage_(std::move(storage)),
        charged_(charged),
        primary_(primary),
        losable_((caps & kCapsVideoMemory) != 0),
        validGeneration_(core_->presenter->LossGeneration()) {}

  ~MemSurface() override {
    // Each surface refunds only its own charge, and a dying primary frees the primary slot.
    core_->Refund(charged_);
    if (primary_) {
      std::lock_guard<std::mutex> g(core_->mutex);
      core_->primaryAlive = false;
    }
  }

  // The chain, front first; set on the primary only.
  std::vector<std::shared_ptr<MemSurface>> backs;
  Storage& storage() { return *storage_; }
  std::shared_ptr<Storage>& storageRef() { return storage_; }
  bool primary() const { return primary_; }

  DisplayResult GetSurfaceDesc(SurfaceDesc& d) const override {
    d = SurfaceDesc{};
    d.flags = kSdCaps | kSdWidth | kSdHeight | kSdPitch | kSdPixelFormat;
    d.width = width_;
    d.height = height_;
    d.pitch = storage_->pitch;
    d.pixelFormat = format_;
    d.caps = caps_;
    // The back-buffer count is reported only on a primary that owns a chain.
    if (primary_ && !backs.empty()) {
      d.flags |= kSdBackBufferCount;
      d.backBufferCount = static_cast<uint32_t>(backs.size());
    }
    return DisplayResult::Ok;
  }

  // Locks do not nest. The pointer is into the current block, which a Flip moves to another
  // surface of the chain.
  DisplayResult Lock(uint8_t*& bits, ptrdiff_t& pitch) override {
    if (Lost()) return DisplayResult::SurfaceLost;
    if (locked_) return DisplayResult::SurfaceBusy;
    locked_ = true;
    bits = storage_->bits.get();
    pitch = storage_->pitch;
    return DisplayResult::Ok;
  }

  DisplayResult Unlock() override {
    if (!locked_) return DisplayResult::NotLocked;
    locked_ = false;
    return DisplayResult::Ok;
  }

  DisplayResult IsLost() const override {
    return Lost() ? DisplayResult::SurfaceLost : DisplayResult::Ok;
  }

  // On a primary this also restores the chain. A restored block is filled with kRestoreMarker, so
  // its old contents are gone.
  DisplayResult Restore() override {
    uint64_t now = core_->presenter->LossGeneration();
    RestoreOne(now);
    for (auto& b : backs) b->RestoreOne(now);
    return DisplayResult::Ok;
  }

  DisplayResult GetBltStatus() const override { return DisplayResult::Ok; }

  DisplayResult Blt(const Rect* dest, Surface* srcI, const Rect* srcRect, uint32_t flags,
                    const BltFx* fx) override {
    if (Lost()) return DisplayResult::SurfaceLost;
    if (locked_) return DisplayResult::SurfaceBusy;
    // A null dest means the whole surface. A dest that reaches outside the surface is cut down by
    // Clips.
    Rect d = dest ? *dest : Bounds();
    if (d.Empty()) return DisplayResult::InvalidRect;
    std::vector<Rect> clips = Clips(d);
    // A fill writes the low bytes of fillColor raw to every clipped pixel.
    if (flags & kBltColorFill) {
      if (!fx) return DisplayResult::InvalidParams;
      // The injected blit failure is consulted only after the arguments pass.
      if (!core_->presenter->AllowBlt()) return DisplayResult::Generic;
      for (const Rect& c : clips) Fill(c, fx->fillColor);
      return DisplayResult::Ok;
    }
    auto* src = dynamic_cast<MemSurface*>(srcI);
    if (!src) return DisplayResult::InvalidParams;
    if (src->Lost()) return DisplayResult::SurfaceLost;
    if (src->locked_) return DisplayResult::SurfaceBusy;
    // No format conversion: source and dest must share a layout.
    if (!SameFormat(format_, src->format_)) return DisplayResult::InvalidParams;
    Rect s = srcRect ? *srcRect : src->Bounds();
    // The source rect must lie wholly inside the source; only the dest is clipped.
    if (!Inside(s, src->width_, src->height_)) return DisplayResult::InvalidRect;
    bool keyed = (flags & kBltKeySrc) != 0;
    if (keyed && !src->hasKey_) return DisplayResult::InvalidParams;
    if (!core_->presenter->AllowBlt()) return DisplayResult::Generic;

    // A copy within one block reads from a snapshot of the source area.
    const uint8_t* sbits = src->storage_->bits.get();
    ptrdiff_t spitch = src->storage_->pitch;
    std::unique_ptr<uint8_t[]> snapshot;
    // When both sides share one block, the source area is first copied to a tight buffer, so
    // overlapping reads see the old pixels.
    if (src->storage_ == storage_) {
      spitch = static_cast<ptrdiff_t>(s.Width()) * bpp_;
      snapshot.reset(new (std::nothrow) uint8_t[static_cast<size_t>(spitch) * s.Height()]);
      if (!snapshot) return DisplayResult::Generic;
      for (int32_t y = 0; y < s.Height(); ++y)
        std::memcpy(snapshot.get() + y * spitch,
                    sbits + (s.top + y) * storage_->pitch + ptrdiff_t(s.left) * bpp_,
                    static_cast<size_t>(spitch));
      // Rebiases the pointer so that absolute source coordinates index the snapshot. With s.left
      // 10 and s.top 5, it steps back 5 rows and 10 pixels.
      sbits = snapshot.get() - s.top * spitch - ptrdiff_t(s.left) * bpp_;
    }
    // The key compares colour bits only, so alpha is ignored; an 8-bit surface compares the index.
    // The key range is inclusive at both ends.
    uint32_t mask = bpp_ == 1 ? 0xFFu : (format_.rBitMask | format_.gBitMask | format_.bBitMask);
    uint32_t lo = src->key_.low & mask, hi = src->key_.high & mask;
    bool stretch = s.Width() != d.Width() || s.Height() != d.Height();
    uint8_t* dbits = storage_->bits.get();
    ptrdiff_t dpitch = storage_->pitch;
    for (const Rect& c : clips) {
      for (int32_t y = c.top; y < c.bottom; ++y) {
        // Nearest-neighbour row mapping with a 64-bit product. A source 2 rows high stretched to 4
        // rows reads source rows 0, 0, 1, 1.
        int32_t sy = s.top + static_cast<int32_t>(int64_t(y - d.top) * s.Height() / d.Height());
        uint8_t* drow = dbits + y * dpitch;
        const uint8_t* srow = sbits + sy * spitch;
        // Plain copies move whole clipped rows, offset into the source by the clip's distance from
        // the dest's left edge.
        if (!stretch && !keyed) {
          std::memmove(drow + ptrdiff_t(c.left) * bpp_,
                       srow + ptrdiff_t(s.left + (c.left - d.left)) * bpp_,
                       static_cast<size_t>(c.Width()) * bpp_);
          continue;
        }
        for (int32_t x = c.left; x < c.right; ++x) {
          int32_t sx = s.left + static_cast<int32_t>(int64_t(x - d.left) * s.Width() / d.Width());
          const uint8_t* sp = srow + ptrdiff_t(sx) * bpp_;
          if (keyed) {
            uint32_t v = ReadPixel(sp, bpp_) & mask;
            // Pixels inside the key range are skipped, leaving the dest pixel as it was.
            if (v >= lo && v <= hi) continue;
          }
          std::memcpy(drow + ptrdiff_t(x) * bpp_, sp, static_cast<size_t>(bpp_));
        }
      }
    }
    return DisplayResult::Ok;
  }

  DisplayResult BltFast(int32_t x, int32_t y, Surface* srcI, const Rect* srcRect) override {
    if (Lost()) return DisplayResult::SurfaceLost;
    if (locked_) return DisplayResult::SurfaceBusy;
    auto* src = dynamic_cast<MemSurface*>(srcI);
    if (!src) return DisplayResult::InvalidParams;
    if (src->Lost()) return DisplayResult::SurfaceLost;
    if (src->locked_) return DisplayResult::SurfaceBusy;
    if (!SameFormat(format_, src->format_)) return DisplayResult::InvalidParams;
    Rect s = srcRect ? *srcRect : src->Bounds();
    if (!Inside(s, src->width_, src->height_)) return DisplayResult::InvalidRect;
    // Checked before the right and bottom edges are computed, so the additions cannot overflow.
    if (int64_t(x) + s.Width() > INT32_MAX || int64_t(y) + s.Height() > INT32_MAX)
      return DisplayResult::InvalidRect;
    Rect d{x, y, x + s.Width(), y + s.Height()};
    // BltFast neither clips nor stretches; the whole dest rect must fit.
    if (!Inside(d, width_, height_)) return DisplayResult::InvalidRect;
    if (!core_->presenter->AllowBlt()) return DisplayResult::Generic;
    Rect whole = d;
    // Route through Blt's copy without the clip list: same formats and size.
    return CopyUnclipped(whole, *src, s);
  }

  DisplayResult Flip(uint32_t flags) override {
    // Only a primary with a chain can flip, and no surface of the chain may be locked.
    if (!primary_ || backs.empty()) return DisplayResult::InvalidParams;
    if (Lost()) return DisplayResult::SurfaceLost;
    if (locked_) return DisplayResult::SurfaceBusy;
    for (auto& b : backs)
      if (b->locked_) return DisplayResult::SurfaceBusy;
    Presenter& p = *core_->presenter;
    // A refused flip reports WasStillDrawing and leaves the blocks where they were.
    if (!p.AllowFlip()) return DisplayResult::WasStillDrawing;
    bool wait = !(flags & kFlipDoNotWait);
    // A no-wait flip goes ahead only when the presenter is ready.
    if (!wait && !p.CanPresent()) return DisplayResult::WasStillDrawing;
    // The back buffer's block becomes the front; each later one moves up;
    // the old front goes last.
    std::shared_ptr<Storage> front = storage_;
    // Blocks rotate one place. With front A and backs B then C, the front becomes B, backs[0]
    // becomes C and backs[1] becomes A.
    storage_ = backs[0]->storage_;
    for (size_t i = 0; i + 1 < backs.size(); ++i) backs[i]->storage_ = backs[i + 1]->storage_;
    backs.back()->storage_ = front;
    // The new front is presented; the presenter's result does not change Flip's.
    PresentFront(nullptr, wait, !(flags & kFlipNoVSync));
    return DisplayResult::Ok;
  }

  DisplayResult GetFlipStatus() const override {
    if (!primary_ || backs.empty()) return DisplayResult::InvalidParams;
    return core_->presenter->CanPresent() ? DisplayResult::Ok : DisplayResult::WasStillDrawing;
  }

  DisplayResult Present(const Rect* dirty, uint32_t flipFlags) override {
    // Any primary may present, with or without a chain.
    if (!primary_) return DisplayResult::InvalidParams;
    if (Lost()) return DisplayResult::SurfaceLost;
    if (locked_) return DisplayResult::SurfaceBusy;
    Rect r;
    if (dirty) {
      // The dirty rect is cut to the surface; nothing left means success with no present.
      r = Intersect(*dirty, Bounds());
      if (r.Empty()) return DisplayResult::Ok;
    }
    bool ok = PresentFront(dirty ? &r : nullptr, !(flipFlags & kFlipDoNotWait),
                           !(flipFlags & kFlipNoVSync));
    return ok ? DisplayResult::Ok : DisplayResult::Generic;
  }

  DisplayResult GetAttachedSurface(uint32_t caps, std::shared_ptr<Surface>& out) override {
    out.reset();
    // Only the first back buffer is ever returned, and only when the BackBuffer bit is asked for.
    if (!(caps & kCapsBackBuffer) || backs.empty()) return DisplayResult::NotFound;
    out = backs[0];
    return DisplayResult::Ok;
  }

  DisplayResult SetClipper(std::shared_ptr<Clipper> c) override {
    clipper_ = std::move(c);
    return DisplayResult::Ok;
  }
  DisplayResult GetClipper(std::shared_ptr<Clipper>& out) const override {
    out = clipper_;
    return out ? DisplayResult::Ok : DisplayResult::NotFound;
  }
  DisplayResult SetPalette(std::shared_ptr<Palette> p) override {
    // Only 1-byte surfaces take a palette; clearing one is always allowed.
    if (p && bpp_ != 1) return DisplayResult::InvalidParams;
    palette_ = std::move(p);
    return DisplayResult::Ok;
  }
  DisplayResult GetPalette(std::shared_ptr<Palette>& out) const override {
    out = palette_;
    return out ? DisplayResult::Ok : DisplayResult::NotFound;
  }
  DisplayResult SetColorKey(uint32_t kind, const ColorKey* key) override {
    if (kind != kCkeySrcBlt) return DisplayResult::Unsupported;
    // A null key removes the source key; other key kinds are refused.
    hasKey_ = key != nullptr;
    if (key) key_ = *key;
    return DisplayResult::Ok;
  }

 private:
  Rect Bounds() const { return Rect{0, 0, width_, height_}; }

  bool Lost() const {
    // System-memory surfaces are never lost.
    return losable_ && validGeneration_ != core_->presenter->LossGeneration();
  }

  void RestoreOne(uint64_t now) {
    if (!losable_ || validGeneration_ == now) return;
    // Restore touches only a surface that is lost.
    std::memset(storage_->bits.get(), kRestoreMarker, storage_->bytes);
    validGeneration_ = now;
  }

  // The parts of d that the clip list and the bounds let through.
  std::vector<Rect> Clips(const Rect& d) const {
    std::vector<Rect> out;
    Rect inBounds = Intersect(d, Bounds());
    if (inBounds.Empty()) return out;
    std::vector<Rect> list;
    if (clipper_) list = clipper_->ClipList();
    // No clipper, or an empty list, leaves only the surface bounds. Otherwise each listed rect is
    // intersected on its own.
    if (list.empty()) {
      out.push_back(inBounds);
      return out;
    }
    for (const Rect& c : list) {
      Rect r = Intersect(inBounds, c);
      if (!r.Empty()) out.push_back(r);
    }
    return out;
  }

  void Fill(const Rect& r, uint32_t value) {
    uint8_t* bits = storage_->bits.get();
    for (int32_t y = r.top; y < r.bottom; ++y) {
      uint8_t* row = bits + y * storage_->pitch;
      for (int32_t x = r.left; x < r.right; ++x) WritePixel(row + ptrdiff_t(x) * bpp_, bpp_, value);
    }
  }

  DisplayResult CopyUnclipped(const Rect& d, MemSurface& src, const Rect& s) {
    const uint8_t* sbits = src.storage_->bits.get();
    ptrdiff_t spitch = src.storage_->pitch;
    uint8_t* dbits = storage_->bits.get();
    ptrdiff_t dpitch = storage_->pitch;
    size_t rowBytes = static_cast<size_t>(s.Width()) * bpp_;
    // When one block holds both sides and the dest starts lower, rows are copied bottom up. Source
    // rows are then read before they are overwritten, and memmove handles overlap within a row.
    bool overlap = src.storage_ == storage_ && d.top > s.top;
    for (int32_t i = 0; i < s.Height(); ++i) {
      int32_t k = overlap ? s.Height() - 1 - i : i;
      std::memmove(dbits + (d.top + k) * dpitch + ptrdiff_t(d.left) * bpp_,
                   sbits + (s.top + k) * spitch + ptrdiff_t(s.left) * bpp_, rowBytes);
    }
    return DisplayResult::Ok;
  }

  bool PresentFront(const Rect* dirty, bool wait, bool vsync) {
    Frame f;
    // The frame points straight into the front block, and the dirty pointer is the caller's.
    f.bits = storage_->bits.get();
    f.pitch = storage_->pitch;
    f.width = width_;
    f.height = height_;
    f.pixelFormat = format_;
    f.dirty = dirty;
    f.wait = wait;
    f.vsync = vsync;
    return core_->presenter->Present(f);
  }

  std::shared_ptr<Core> core_;
  int32_t width_, height_;
  PixelFormat format_;
  int bpp_;
  uint32_t caps_;
  std::shared_ptr<Storage> storage_;
  uint64_t charged_;
  bool primary_;
  bool losable_;
  uint64_t validGeneration_;
  bool locked_ = false;
  bool hasKey_ = false;
  ColorKey key_;
  std::shared_ptr<Clipper> clipper_;
  std::shared_ptr<Palette> palette_;
};

class MemDisplay final : public Display {
 public:
  // Surfaces hold core_ too, so the Core and presenter live as long as any surface does.
  explicit MemDisplay(std::shared_ptr<Presenter> p) : core_(std::make_shared<Core>()) {
    core_->presenter = std::move(p);
  }
  // Closing the presenter here does not destroy surfaces that are still held.
  ~MemDisplay() override { core_->presenter->Close(); }

  DisplayResult SetCooperativeLevel(Window* window, uint32_t flags) override {
    core_->window = window;
    // Exclusive mode needs both the exclusive and the full-screen flags.
    core_->exclusive = (flags & kSclExclusive) && (flags & kSclFullScreen);
    core_->modeSet = false;
    // Windowed, the screen is the window's client area at the desktop format. Exclusive leaves no
    // mode set until SetDisplayMode.
    if (!core_->exclusive && window) {
      core_->screenWidth = window->ClientWidth();
      core_->screenHeight = window->ClientHeight();
      core_->screenFormat = DesktopPixelFormat(core_->presenter->Desktop().bytesPerPixel);
      core_->modeSet = true;
      core_->presenter->SetScreen(window, core_->screenWidth, core_->screenHeight, false);
    }
    return DisplayResult::Ok;
  }

  DisplayResult SetDisplayMode(int32_t w, int32_t h, uint32_t bits, uint32_t) override {
    if (!core_->exclusive) return DisplayResult::InvalidParams;
    for (const DisplayMode& m : core_->presenter->Modes()) {
      // Matches width, height and bit count against the presenter's mode list.
      if (m.width == w && m.height == h && m.pixelFormat.rgbBitCount == bits) {
        core_->screenWidth = w;
        core_->screenHeight = h;
        core_->screenFormat = m.pixelFormat;
        core_->modeSet = true;
        core_->presenter->SetScreen(core_->window, w, h, true);
        return DisplayResult::Ok;
      }
    }
    return DisplayResult::Unsupported;
  }

  DisplayResult CreateSurface(const SurfaceDesc& desc, std::shared_ptr<Surface>& out) override {
    out.reset();
    Presenter& p = *core_->presenter;
    // Caps count only when the caps flag is set.
    uint32_t caps = (desc.flags & kSdCaps) ? desc.caps : 0;
    if (caps & kCapsPrimarySurface) return CreatePrimary(desc, caps, out);
    if (!(desc.flags & kSdWidth) || !(desc.flags & kSdHeight)) return DisplayResult::InvalidParams;
    if (desc.width < 1 || desc.height < 1 || desc.width > kMaxSide || desc.height > kMaxSide)
      return DisplayResult::InvalidParams;
    PixelFormat f;
    if (desc.flags & kSdPixelFormat) {
      f = desc.pixelFormat;
      if (!ValidFormat(f)) return DisplayResult::InvalidParams;
    } else {
      // Without a given format, the screen format is used once a mode is set, else the desktop
      // format.
      f = core_->modeSet ? core_->screenFormat : DesktopPixelFormat(p.Desktop().bytesPerPixel);
    }
    // The injected surface failure is consulted before anything is allocated.
    if (!p.AllowSurface()) return DisplayResult::Generic;
    bool video = (caps & kCapsVideoMemory) != 0;
    auto storage = MakeStorage(desc.width, desc.height, f.BytesPerPixel());
    if (!storage) return DisplayResult::Generic;
    uint64_t charged = 0;
    // Only video-memory surfaces are charged against the budget.
    if (video) {
      if (!core_->Charge(storage->bytes)) return DisplayResult::OutOfVideoMemory;
      charged = storage->bytes;
    }
    uint32_t outCaps = kCapsOffscreenPlain |
                       (video ? kCapsVideoMemory | kCapsLocalVidMem : kCapsSystemMemory);
    out = std::make_shared<MemSurface>(core_, desc.width, desc.height, f, outCaps,
                                       std::move(storage), charged, false);
    return DisplayResult::Ok;
  }

  DisplayResult CreateClipper(std::shared_ptr<Clipper>& out) override {
    out = std::make_shared<MemClipper>();
    return DisplayResult::Ok;
  }

  DisplayResult CreatePalette(const PaletteEntry e[256], std::shared_ptr<Palette>& out) override {
    if (!e) return DisplayResult::InvalidParams;
    out = std::make_shared<MemPalette>(e);
    return DisplayResult::Ok;
  }

  DisplayResult EnumDisplayModes(const std::function<bool(const DisplayMode&)>& cb) override {
    for (const DisplayMode& m : core_->presenter->Modes())
      if (!cb(m)) break;
    return DisplayResult::Ok;
  }

  DisplayResult GetAvailableVidMem(uint32_t, uint32_t& total, uint32_t& free) override {
    uint64_t budget = core_->presenter->VideoBudget();
    uint64_t used;
    {
      std::lock_guard<std::mutex> g(core_->mutex);
      used = core_->videoUsed;
    }
    total = static_cast<uint32_t>(std::min<uint64_t>(budget, UINT32_MAX));
    // Free space is the budget less what is used, floored at zero; both values clamp to 32 bits.
    free = static_cast<uint32_t>(std::min<uint64_t>(budget - std::min(budget, used), UINT32_MAX));
    return DisplayResult::Ok;
  }

  DisplayResult GetCaps(DisplayCaps* driver, DisplayCaps* hel) override {
    uint32_t total = 0, free = 0;
    GetAvailableVidMem(kCapsVideoMemory, total, free);
    if (driver) {
      *driver = DisplayCaps{};
      driver->vidMemTotal = total;
      driver->vidMemFree = free;
    }
    if (hel) *hel = DisplayCaps{};
    return DisplayResult::Ok;
  }

  DesktopMode Desktop() const override { return core_->presenter->Desktop(); }

 private:
  DisplayResult CreatePrimary(const SurfaceDesc& desc, uint32_t caps,
                              std::shared_ptr<Surface>& out) {
    Presenter& p = *core_->presenter;
    // A primary needs a screen mode. A chain also needs exclusive mode, the complex caps bit and a
    // count of at least one that the presenter allows.
    if (!core_->modeSet) return DisplayResult::InvalidParams;
    uint32_t backCount = 0;
    if (caps & kCapsFlip) {
      if (!core_->exclusive || !(caps & kCapsComplex) || !(desc.flags & kSdBackBufferCount) ||
          desc.backBufferCount < 1)
        return DisplayResult::InvalidParams;
      backCount = desc.backBufferCount;
      if (backCount > p.MaxBackBuffers()) return DisplayResult::OutOfVideoMemory;
    }
    {
      std::lock_guard<std::mutex> g(core_->mutex);
      // Only one primary may exist at a time.
      if (core_->primaryAlive) return DisplayResult::Generic;
    }
    if (!p.AllowSurface()) return DisplayResult::Generic;
    int32_t w = core_->screenWidth, h = core_->screenHeight;
    const PixelFormat& f = core_->screenFormat;
    std::vector<std::shared_ptr<Storage>> blocks;
    // Every block is allocated before any is charged, with one block for the front and one for
    // each back buffer.
    for (uint32_t i = 0; i <= backCount; ++i) {
      auto s = MakeStorage(w, h, f.BytesPerPixel());
      if (!s) return DisplayResult::Generic;
      s->index = i;
      blocks.push_back(std::move(s));
    }
    uint64_t each = blocks[0]->bytes;
    std::vector<std::shared_ptr<MemSurface>> made;
    uint32_t chainCaps = backCount ? kCapsFlip | kCapsComplex : 0;
    for (uint32_t i = 0; i <= backCount; ++i) {
      // On failure, the surfaces already made are dropped on return, and each refunds its own
      // charge.
      if (!core_->Charge(each)) return DisplayResult::OutOfVideoMemory;  // made ones refund
      // The front gets the primary bit, plus the front-buffer bit when it has a chain. The first
      // back gets the back-buffer bit, and later ones get neither.
      uint32_t c = chainCaps | kCapsVideoMemory | kCapsLocalVidMem |
                   (i == 0 ? kCapsPrimarySurface | (backCount ? kCapsFrontBuffer : 0)
                           : (i == 1 ? kCapsBackBuffer : 0));
      made.push_back(std::make_shared<MemSurface>(core_, w, h, f, c, blocks[i], each, i == 0));
    }
    made[0]->backs.assign(made.begin() + 1, made.end());
    {
      std::lock_guard<std::mutex> g(core_->mutex);
      core_->primaryAlive = true;
    }
    out = made[0];
    return DisplayResult::Ok;
  }

  std::shared_ptr<Core> core_;
};

}  // namespace

PixelFormat DesktopPixelFormat(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1: {
      PixelFormat f;
      f.flags = kPfPaletteIndexed8;
      f.rgbBitCount = 8;
      return f;
    }
    // Two bytes give 5-6-5 RGB, and three or four give 8-8-8; other sizes give a default
    // PixelFormat.
    case 2: return RgbFormat(16, 0xF800, 0x07E0, 0x001F);
    case 3: return RgbFormat(24, 0xFF0000, 0x00FF00, 0x0000FF);
    case 4: return RgbFormat(32, 0xFF0000, 0x00FF00, 0x0000FF);
    default: return PixelFormat{};
  }
}

std::shared_ptr<Display> CreateMemoryDisplay(std::shared_ptr<Presenter> presenter) {
  if (!presenter) return nullptr;
  return std::make_shared<MemDisplay>(std::move(presenter));
}

// Index 0 is the block made for the front, but after flips any surface of the chain may hold it.
// Returns false for a non-primary or an index not found.
bool ChainBuffer(Surface* primary, size_t index, const uint8_t*& bits, ptrdiff_t& pitch) {
  auto* p = dynamic_cast<MemSurface*>(primary);
  if (!p || !p->primary()) return false;
  auto check = [&](MemSurface& s) {
    if (s.storage().index != index) return false;
    bits = s.storage().bits.get();
    pitch = s.storage().pitch;
    return true;
  };
  if (check(*p)) return true;
  for (auto& b : p->backs)
    if (check(*b)) return true;
  return false;
}

}  // namespace plat
