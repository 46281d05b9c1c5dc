// Design notes.
//
// Positions and sizes are clipped in int64_t, so sums such as x + w and
// moved positions never overflow; pointers are formed only for a block
// that survived clipping, each row as base + row * pitch in ptrdiff_t.
//
// A source that shares bytes with this plane (the plane drawn onto itself)
// is copied out first, unless it is exactly the destination block with the
// plane's own pitch: every output byte depends only on the same byte of
// its inputs, so that case runs in place. The copy is the only allocation
// outside Create and Resize, and it happens only for such a self-draw.
#include "media/pixels/Zorgbalpha.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/base/Zocpuid.h"
#include "core/base/Zolimits.h"
#include "core/base/Zomem.h"
#include "media/pixels/Zorgbeffect.h"

namespace {

// A negative size or one above PTRDIFF_MAX is refused with null, which keeps every later row
// offset within ptrdiff_t. A request for 0 bytes asks the heap for 1.
TGlobalHeapBlock HeapAlloc(int64_t bytes) {
  if (bytes < 0 || uint64_t(bytes) > uint64_t(PTRDIFF_MAX)) return nullptr;
  return TGlobalHeapBlock(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(bytes == 0 ? 1 : bytes))));
}

// Clamp32 saturates a 64-bit cut so ClipRect cannot wrap on extreme rectangles. ClampCoord bounds
// corners to kCoordMin..kCoordMax, so differences such as x2 - x1 + 1 in Line stay within int32_t.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
int32_t ClampCoord(int32_t v) { return std::clamp(v, TZoAlpha::kCoordMin, TZoAlpha::kCoordMax); }

// The clipped block and how far its top-left corner moved.
struct TClip {
  // x, y, w, h are the part of the block that lies on the plane. dx and dy are the columns and
  // rows cut from the left and top, which callers add to their source pointer.
  int64_t x, y, w, h;
  int64_t dx = 0, dy = 0;
  bool Empty() const { return w < 1 || h < 1; }
};

// The left side is clipped before the right because it shrinks w. Example: x = -3, w = 10, width =
// 5 gives dx = 3, w = 7, x = 0, then w = 5. A block wholly to the right, such as x = 8, w = 4,
// ends with w = -3, which Empty reports.
TClip ClipTo(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height) {
  TClip c{x, y, w, h};
  if (c.x < 0) {
    c.dx = -c.x;
    c.w += c.x;
    c.x = 0;
  }
  if (c.x + c.w > width) c.w = width - c.x;
  if (c.y < 0) {
    c.dy = -c.y;
    c.h += c.y;
    c.y = 0;
  }
  if (c.y + c.h > height) c.h = height - c.y;
  return c;
}

// The lowest and one-past-highest address of h rows of w bytes, rows
// pitch apart.
std::pair<uintptr_t, uintptr_t> Span(const uint8_t* p, ptrdiff_t pitch, int64_t w, int64_t h) {
  // With a negative pitch the last row lies below the first, so min and max order the two ends
  // before w is added to the higher one. h must be at least 1.
  const auto first = reinterpret_cast<uintptr_t>(p);
  const auto last = reinterpret_cast<uintptr_t>(p + (h - 1) * pitch);
  return {std::min(first, last), std::max(first, last) + uintptr_t(w)};
}

// Copies h rows of w bytes into one packed block.
TGlobalHeapBlock Snapshot(const uint8_t* p, ptrdiff_t pitch, int64_t w, int64_t h) {
  // The copy is packed, so its rows are w bytes apart and callers switch to that pitch.
  TGlobalHeapBlock copy = HeapAlloc(w * h);
  if (!copy) return nullptr;
  for (int64_t row = 0; row < h; ++row) std::memcpy(copy.get() + row * w, p + row * pitch, size_t(w));
  return copy;
}

using TRampProc = void* (*)(void* dst, const void* source, const int value, uint32_t count);

// Corners clamped, ordered and clipped to a plane; false when nothing of
// the rectangle is inside.
bool ClipCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t width, int32_t height) {
  // The corners are clamped before they are ordered and then cut to 0..width-1 and 0..height-1.
  // Example: x1 = 7, x2 = -2 on a width of 5 become 0 and 4.
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width - 1);
  y2 = std::min(y2, height - 1);
  return x1 <= x2 && y1 <= y2;
}

}  // namespace

// The plane starts uncreated at the default 640 x 480. The kernel choice is read once here.
TZoAlpha::TZoAlpha(TComponent* AOwner) : TComponent(AOwner), mmx_(ZoDefaultMmxFlag()) {}

TZoAlpha::~TZoAlpha() {
  if (created_) TZoAlpha::Release();
}

// The buffer is zero-filled first, so a short id leaves zeros behind it. An id of 16 or more
// characters is cut and has no terminator.
void TZoAlpha::SetID(const AnsiString& id) {
  id_.fill(0);
  std::memcpy(id_.data(), id.data(), std::min(id.size(), id_.size()));
}

// Both setters go through Resize, so a refused side leaves the size unchanged. DrawInto relies on
// this when it reads Width and Height back.
void TZoAlpha::SetWidth(int32_t value) { Resize(value, height_); }
void TZoAlpha::SetHeight(int32_t value) { Resize(width_, value); }

// The sides are checked against the side cap before the product is checked against the byte cap.
// Example: 640 x 480 needs 307200 bytes when both caps allow it.
int64_t TZoAlpha::StorageBytes(int64_t w, int64_t h) {
  const zolimits::TLimits& caps = zolimits::Limits();
  if (w < 1 || h < 1 || w > caps.PictureSide || h > caps.PictureSide) return -1;
  const int64_t bytes = w * h;
  return bytes > caps.PictureBytes ? -1 : bytes;
}

bool TZoAlpha::Create() {
  // A second Create is refused so the existing bits are not lost.
  if (created_) return false;
  const int64_t bytes = StorageBytes(width_, height_);
  if (bytes < 0) return false;
  TGlobalHeapBlock block = HeapAlloc(bytes);
  if (!block) return false;
  bits_ = block.release();
  // A created plane is packed and stored top-down. Cls then makes every byte 255 (opaque).
  pitch_ = width_;
  created_ = true;
  Cls();
  return true;
}

void TZoAlpha::Release() {
  // Calling Release on a plane that is not created does nothing, so it may be called twice.
  if (!created_) return;
  GlobalHeapFree(bits_);
  bits_ = nullptr;
  pitch_ = 0;
  created_ = false;
}

bool TZoAlpha::Resize(int32_t w, int32_t h) {
  const int64_t bytes = StorageBytes(w, h);
  if (bytes < 0) return false;
  // The new block is allocated before the old one is freed, so a failed allocation leaves the old
  // plane intact. A plane that is not created only records the size, and Cls then does nothing.
  if (created_) {
    TGlobalHeapBlock block = HeapAlloc(bytes);
    if (!block) return false;
    GlobalHeapFree(bits_);
    bits_ = block.release();
    pitch_ = w;
  }
  width_ = w;
  height_ = h;
  Cls();
  return true;
}

// GetDC always fails and ReleaseDC always succeeds, so a paired call sequence still balances.
bool TZoAlpha::GetDC(TDrawContext** /*dc*/) { return false; }
bool TZoAlpha::ReleaseDC(TDrawContext* /*dc*/) { return true; }

void TZoAlpha::Cls() { Fill(255); }

void TZoAlpha::Fill(uint8_t v) {
  if (!created_) return;
  // Rows are addressed through BytePtr, so a negative pitch works as well.
  for (int64_t row = 0; row < height_; ++row) ZoMemset(BytePtr(0, row), v, uint32_t(width_));
}

bool TZoAlpha::PSet(int32_t x, int32_t y, uint8_t v) {
  if (!created_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  *BytePtr(x, y) = v;
  return true;
}

uint8_t TZoAlpha::PGet(int32_t x, int32_t y) const {
  if (!created_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return *BytePtr(x, y);
}

bool TZoAlpha::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v) {
  if (!created_) return false;
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  x2 = ClampCoord(x2);
  y2 = ClampCoord(y2);
  // Both ends are swapped together so the walk only ever moves downwards.
  if (y1 > y2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // The walk goes downwards, one step along the longer axis per point, and
  // ends exactly on (x2, y2); points outside are skipped, not clipped, so
  // a partly visible line keeps its slope.
  const int32_t dx = std::abs(x2 - x1) + 1;
  const int32_t dy = y2 - y1 + 1;
  const int32_t stepX = x2 > x1 ? 1 : -1;
  int32_t e = 0;
  int32_t x = x1;
  int32_t y = y1;
  PSet(x, y, v);
  while (x != x2 || y != y2) {
    // dx and dy count points, not distances. Example: (0,0) to (3,1) gives dx = 4 and dy = 2. e
    // runs 2, then 4 (which reaches dx, so y steps and e falls to 0), then 2, plotting (0,0),
    // (1,0), (2,1), (3,1).
    if (dx > dy) {
      e += dy;
      if (e >= dx) {
        ++y;
        e -= dx;
      }
      x += stepX;
    } else {
      e += dx;
      if (e >= dy) {
        e -= dy;
        x += stepX;
      }
      ++y;
    }
    PSet(x, y, v);
  }
  return true;
}

bool TZoAlpha::BoxFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t v) {
  if (!created_) return false;
  // A rectangle wholly outside the plane is a success that changes nothing.
  if (!ClipCorners(x1, y1, x2, y2, width_, height_)) return true;
  for (int64_t row = y1; row <= y2; ++row) ZoMemset(BytePtr(x1, row), v, uint32_t(x2 - x1 + 1));
  return true;
}

bool TZoAlpha::ToneDown(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t level) {
  if (!created_ || level < 0 || level > 128) return false;
  if (!ClipCorners(x1, y1, x2, y2, width_, height_)) return true;
  for (int64_t row = y1; row <= y2; ++row) {
    uint8_t* p = BytePtr(x1, row);
    // level 128 keeps each byte, 64 halves it (255 becomes 127), and 0 clears it.
    for (int32_t i = 0; i <= x2 - x1; ++i) p[i] = uint8_t((p[i] * level) >> 7);
  }
  return true;
}

// Cuts only ever rise. Example: area.Left = -5, bounds.Left = 0 and cutLeft = 2 give max(2, 5) =
// 5. The differences are taken in int64_t before Clamp32.
void TZoAlpha::ClipRect(const TRect& area, const TRect& bounds, int32_t& cutLeft, int32_t& cutTop, int32_t& cutRight,
                        int32_t& cutBottom) {
  cutLeft = Clamp32(std::max<int64_t>(cutLeft, int64_t(bounds.Left) - area.Left));
  cutTop = Clamp32(std::max<int64_t>(cutTop, int64_t(bounds.Top) - area.Top));
  cutRight = Clamp32(std::max<int64_t>(cutRight, int64_t(area.Right) - bounds.Right));
  cutBottom = Clamp32(std::max<int64_t>(cutBottom, int64_t(area.Bottom) - bounds.Bottom));
}

// Only address ranges are compared, so a block whose rows interleave with the plane's without
// sharing a byte still counts as overlapping and is copied.
bool TZoAlpha::Overlaps(const uint8_t* p, ptrdiff_t pitch, int64_t w, int64_t h) const {
  const auto [lo, hi] = Span(p, pitch, w, h);
  const auto [planeLo, planeHi] = Span(bits_, pitch_, width_, height_);
  return lo < planeHi && planeLo < hi;
}

bool TZoAlpha::ApplyBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch, TRowOp op,
                          int32_t v) {
  if (!created_) return false;
  const TClip c = ClipTo(x, y, w, h, width_, height_);
  if (c.Empty()) return true;
  // The source moves by the same dx and dy cut from the block, so it stays aligned with the
  // clipped destination.
  const uint8_t* src = source + c.dx + c.dy * pitch;
  uint8_t* dst = BytePtr(c.x, c.y);
  TGlobalHeapBlock copy;
  // A source that starts at the destination byte runs in place. Any other source that shares bytes
  // with the plane is first copied into a packed snapshot, and a failed copy fails the call.
  if (src != dst && Overlaps(src, pitch, c.w, c.h)) {
    copy = Snapshot(src, pitch, c.w, c.h);
    if (!copy) return false;
    src = copy.get();
    pitch = ptrdiff_t(c.w);
  }
  // Copy leaves ramp null and uses the plain row copy, which skips rows whose source and
  // destination are the same.
  TRampProc ramp = nullptr;
  switch (op) {
    case TRowOp::Copy:
      break;
    case TRowOp::Extract:
      ramp = mmx_ ? RGBExtractAlpha_MMX : RGBExtractAlpha;
      break;
    case TRowOp::SAdd:
      ramp = mmx_ ? RGBSAddAlpha_MMX : RGBSAddAlpha;
      break;
    case TRowOp::SSub:
      ramp = mmx_ ? RGBSSubAlpha_MMX : RGBSSubAlpha;
      break;
  }
  const auto count = uint32_t(c.w);
  for (int64_t row = 0; row < c.h; ++row) {
    uint8_t* d = dst + row * ptrdiff_t(pitch_);
    const uint8_t* s = src + row * pitch;
    if (ramp != nullptr) {
      ramp(d, s, v, count);
    } else if (d != s) {
      ZoMemcpy(d, s, count);
    }
  }
  return true;
}

bool TZoAlpha::PutAlphaPitch(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch) {
  return ApplyBlock(x, y, w, h, source, pitch, TRowOp::Copy, 0);
}

// PutAlpha treats the source as packed, with rows w bytes apart.
bool TZoAlpha::PutAlpha(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source) {
  return ApplyBlock(x, y, w, h, source, w, TRowOp::Copy, 0);
}

bool TZoAlpha::GetAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* target) const {
  if (!created_) return false;
  const TClip c = ClipTo(x, y, w, h, width_, height_);
  if (c.Empty()) return true;
  // The target keeps the caller's row length: clipping moves into it, it
  // does not repack it.
  const ptrdiff_t pitch = w;
  // Example: x = -2 and w = 6 give dx = 2, so the first visible byte goes to target + 2.
  uint8_t* t = target + c.dx + c.dy * pitch;
  for (int64_t row = 0; row < c.h; ++row) ZoMemcpy(t + row * pitch, BytePtr(c.x, c.y + row), uint32_t(c.w));
  return true;
}

bool TZoAlpha::FromPlane(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                         TRowOp op, int32_t v) {
  if (source == nullptr || !source->created_) return false;
  // The source block is checked against the source plane before any clipping against this plane.
  // Only the destination is clipped afterwards.
  if (sx < 0 || sy < 0 || int64_t(sx) + w > source->width_ || int64_t(sy) + h > source->height_) return false;
  // An empty block is a success only when this plane is created.
  if (w < 1 || h < 1) return created_;
  return ApplyBlock(x, y, w, h, source->BytePtr(sx, sy), source->pitch_, op, v);
}

bool TZoAlpha::Draw(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  return FromPlane(x, y, source, sx, sy, w, h, TRowOp::Copy, 0);
}

bool TZoAlpha::ZoExtract(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, int32_t v) {
  // The Zo forms keep the low byte of v and the plane forms clamp it. With v = 300 the first gives
  // 44 and Extract gives 255.
  return ApplyBlock(x, y, w, h, source, pitch, TRowOp::Extract, v & 0xFF);
}

bool TZoAlpha::ZoSAdd(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, int32_t v) {
  return ApplyBlock(x, y, w, h, source, pitch, TRowOp::SAdd, v & 0xFF);
}

bool TZoAlpha::ZoSSub(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch, int32_t v) {
  return ApplyBlock(x, y, w, h, source, pitch, TRowOp::SSub, v & 0xFF);
}

bool TZoAlpha::Extract(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                       int32_t v) {
  return FromPlane(x, y, source, sx, sy, w, h, TRowOp::Extract, std::clamp(v, 0, 255));
}

bool TZoAlpha::SAdd(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t v) {
  return FromPlane(x, y, source, sx, sy, w, h, TRowOp::SAdd, std::clamp(v, 0, 255));
}

bool TZoAlpha::SSub(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t v) {
  return FromPlane(x, y, source, sx, sy, w, h, TRowOp::SSub, std::clamp(v, 0, 255));
}

bool TZoAlpha::BlendBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* a, ptrdiff_t aPitch,
                          const uint8_t* b, ptrdiff_t bPitch, int32_t level) {
  if (!created_) return false;
  const TClip c = ClipTo(x, y, w, h, width_, height_);
  if (c.Empty()) return true;
  uint8_t* dst = BytePtr(c.x, c.y);
  // Both sources move by the clip offsets, so the three blocks stay in step.
  a += c.dx + c.dy * aPitch;
  b += c.dx + c.dy * bPitch;
  TGlobalHeapBlock aCopy;
  TGlobalHeapBlock bCopy;
  const auto stage = [&](const uint8_t*& p, ptrdiff_t& pitch, TGlobalHeapBlock& copy) {
    // A source is used in place only when it is exactly the destination block at the plane's own
    // pitch, because each output byte depends only on the same byte of each input. A source that
    // overlaps the plane in any other way is snapshotted.
    if ((p == dst && pitch == pitch_) || !Overlaps(p, pitch, c.w, c.h)) return true;
    copy = Snapshot(p, pitch, c.w, c.h);
    p = copy.get();
    pitch = ptrdiff_t(c.w);
    return copy != nullptr;
  };
  if (!stage(a, aPitch, aCopy) || !stage(b, bPitch, bCopy)) return false;
  const auto count = uint32_t(c.w);
  // Level 64 takes the halving kernel. Every other level goes through SetAlphaParam and the
  // general blend.
  if (level == 64) {
    for (int64_t row = 0; row < c.h; ++row)
      RGBHalf8(dst + row * ptrdiff_t(pitch_), a + row * aPitch, b + row * bPitch, count);
    return true;
  }
  const TAlphaParam param = SetAlphaParam(level);
  const TRGBAlphaProc blend = mmx_ ? RGBAlpha8_MMX : RGBAlpha8;
  for (int64_t row = 0; row < c.h; ++row) {
    blend(dst + row * ptrdiff_t(pitch_), a + row * aPitch, b + row * bPitch, count, param);
  }
  return true;
}

bool TZoAlpha::ZoAlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* a, int32_t aPitch,
                            const uint8_t* b, int32_t bPitch, int32_t level) {
  return BlendBlock(x, y, w, h, a, aPitch, b, bPitch, level);
}

bool TZoAlpha::AlphaBlend(int32_t x, int32_t y, TZoAlpha* a, int32_t ax, int32_t ay, TZoAlpha* b, int32_t bx,
                          int32_t by, int32_t w, int32_t h, int32_t level) {
  if (!created_ || a == nullptr || b == nullptr || !a->created_ || !b->created_) return false;
  if (level < 0 || level > 128) return false;
  // One offset for both sources: the block shrinks by the larger overhang
  // of the two on each side.
  const int64_t left = std::max<int64_t>({0, -int64_t(ax), -int64_t(bx)});
  const int64_t top = std::max<int64_t>({0, -int64_t(ay), -int64_t(by)});
  const int64_t right = std::max<int64_t>({0, int64_t(ax) + w - a->width_, int64_t(bx) + w - b->width_});
  const int64_t bottom = std::max<int64_t>({0, int64_t(ay) + h - a->height_, int64_t(by) + h - b->height_});
  const int64_t cw = int64_t(w) - left - right;
  const int64_t ch = int64_t(h) - top - bottom;
  if (cw < 1 || ch < 1) return true;
  return BlendBlock(int64_t(x) + left, int64_t(y) + top, cw, ch, a->BytePtr(int64_t(ax) + left, int64_t(ay) + top),
                    a->pitch_, b->BytePtr(int64_t(bx) + left, int64_t(by) + top), b->pitch_, level);
}

bool TZoAlpha::AlphaBlend(int32_t x, int32_t y, TZoAlpha* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                          int32_t level) {
  // This plane is source a at the destination position, so BlendBlock reads a in place and
  // snapshots b only if it overlaps.
  return AlphaBlend(x, y, this, x, y, source, sx, sy, w, h, level);
}

bool ComposeAlphaChannel(TZoAlpha* out, int32_t x, int32_t y, TZoAlpha* ratio, TZoAlpha* a, int32_t ax, int32_t ay,
                         TZoAlpha* b, int32_t bx, int32_t by, int32_t w, int32_t h, int32_t level) {
  if (level < 0 || level > 128) return false;
  if (out == nullptr || ratio == nullptr || a == nullptr || b == nullptr) return false;
  if (!out->Created() || !ratio->Created() || !a->Created() || !b->Created()) return false;
  // b must fit inside ratio, because ratio is written at b's coordinates.
  if (b->Width() > ratio->Width() || b->Height() > ratio->Height()) return false;
  // Only out clips the block, and each source offset moves with it. The sources are tested point
  // by point further down.
  int64_t cx = x, cy = y, cw = w, ch = h, cax = ax, cay = ay, cbx = bx, cby = by;
  if (cx < 0) {
    cw += cx;
    cax -= cx;
    cbx -= cx;
    cx = 0;
  }
  if (cx + cw > out->Width()) cw = out->Width() - cx;
  if (cy < 0) {
    ch += cy;
    cay -= cy;
    cby -= cy;
    cy = 0;
  }
  if (cy + ch > out->Height()) ch = out->Height() - cy;
  if (cw < 1 || ch < 1) return true;
  const auto inside = [](const TZoAlpha* p, int64_t px, int64_t py) {
    return px >= 0 && py >= 0 && px < p->Width() && py < p->Height();
  };
  for (int64_t row = 0; row < ch; ++row) {
    for (int64_t col = 0; col < cw; ++col) {
      const int64_t pax = cax + col, pay = cay + row, pbx = cbx + col, pby = cby + row;
      const int32_t av = inside(a, pax, pay) ? *a->BytePtr(pax, pay) : 0;
      const bool bInside = inside(b, pbx, pby);
      const int32_t bv = bInside ? *b->BytePtr(pbx, pby) : 0;
      // Rounded towards zero, as C++ division does.
      const int32_t r = av + (bv - av) * level / 128;
      *out->BytePtr(cx + col, cy + row) = uint8_t(r);
      // b's share of r in 128ths; truncation of r can lift it up to 255.
      if (bInside) *ratio->BytePtr(pbx, pby) = uint8_t(r > 0 ? bv * level / r : 0);
    }
  }
  return true;
}
