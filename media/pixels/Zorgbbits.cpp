// Design notes.
//
// Every position, size and range test is computed in int64_t: coordinates
// arrive as 32-bit values, but their sums (x + w, sx + w, a moved x) do
// not fit. Only a block that survives clipping turns into pointers, and
// then every row pointer is formed as base + row * pitch in ptrdiff_t for
// a row that exists, never by stepping past the last row: with a negative
// pitch that step would leave the block.
//
// The clipped block of a put keeps w >= 1 and h >= 1 and lies inside this
// bitmap, and its source offset (the cut times the pixel size or pitch)
// stays inside the block the caller described, so no row routine sees a
// count that wrapped.
//
// A bitmap drawn onto itself with overlapping blocks is read into a
// temporary copy first, so every form gives the result of reading the
// whole source block before writing.
#include "media/pixels/Zorgbbits.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/Zocpuid.h"
#include "core/base/Zolimits.h"
#include "core/base/Zomem.h"

namespace {

TGlobalHeapBlock BitsHeapAlloc(int64_t bytes) {
  if (bytes < 0 || uint64_t(bytes) > uint64_t(PTRDIFF_MAX)) return nullptr;
  return TGlobalHeapBlock(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(bytes))));
}

// Saturates a 64-bit value into the int32 range, so 3,000,000,000 becomes INT32_MAX and
// -3,000,000,000 becomes INT32_MIN.
int32_t BitsClamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// Pins a drawing coordinate to kCoordMin..kCoordMax before ZoLine, ZoBoxFill and Box do any
// arithmetic with it.
int32_t BitsClampCoord(int32_t v) { return std::clamp(v, TZoRGBBits::kCoordMin, TZoRGBBits::kCoordMax); }

// The depth serves as bytes per pixel (StorageBytes multiplies by it) and as the index into the
// per-depth proc tables, so each table lookup below is guarded by this range test first.
bool ValidDepth(TBitDepth d) { return d >= bd8 && d <= bd32; }
// Only the upper bound is tested; the format indexes the conversion tables and
// RGBtoProcTable/RGBfromProcTable.
bool BitsFormatKnown(TPixFormat f) { return f <= pf32_8888; }

// How far the block (x, y, w, h) sticks out of (0, 0, width, height) on
// each side; never negative.
struct TCuts {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Example: x = -3, w = 10, width = 5 gives left = 3 and right = max(0, -3 + 10 - 5) = 2; a block
// wholly inside gives four zeros.
TCuts Cut(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t height) {
  TCuts c;
  c.left = std::max<int64_t>(0, -x);
  c.top = std::max<int64_t>(0, -y);
  c.right = std::max<int64_t>(0, x + w - width);
  c.bottom = std::max<int64_t>(0, y + h - height);
  return c;
}

// Clips a block at (x, y) to a width x height bitmap: moves x and y onto
// it and shrinks w and h. The cuts say how much went on each side.
TCuts ClipBlock(int64_t& x, int64_t& y, int64_t& w, int64_t& h, int64_t width, int64_t height) {
  const TCuts c = Cut(x, y, w, h, width, height);
  // Continuing the example, w becomes 10 - 3 - 2 = 5 and x becomes 0; a block entirely off the
  // bitmap ends with w or h at zero or below, which every caller treats as nothing to draw.
  w -= c.left + c.right;
  h -= c.top + c.bottom;
  x += c.left;
  y += c.top;
  return c;
}

// Mask bits run from the high bit of each byte: bit 0 is 0x80 of byte 0, and bit 10 is 0x20 of
// byte 1.
bool MaskBit(const uint8_t* maskRow, int64_t bit) { return (maskRow[bit >> 3] & (0x80u >> (bit & 7))) != 0; }

bool Is32(TPixFormat f) { return f == pf32_888 || f == pf32_8888; }

// Two blocks of the same w x h size overlap only if they share a pixel; with ax = 0, bx = 4, w = 4
// the test 4 < 4 fails, so blocks that merely touch do not count.
bool Intersects(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t w, int64_t h) {
  return ax < bx + w && bx < ax + w && ay < by + h && by < ay + h;
}

}  // namespace

// Selects which put DrawFrom performs: key is read only for Key, and mask, maskW and maskH only
// for Mask.
struct TZoRGBBits::TDrawArgs {
  TDrawKind kind = TDrawKind::Plain;
  uint32_t key = 0;
  const uint8_t* mask = nullptr;
  int32_t maskW = 0;
  int32_t maskH = 0;
};

// No pixel storage exists until Create succeeds; width, height, depth and format can be set freely
// before then.
TZoRGBBits::TZoRGBBits(TComponent* AOwner) : TComponent(AOwner), mmx_(ZoDefaultMmxFlag()) {}

TZoRGBBits::~TZoRGBBits() {
  // The qualified call runs this class's Release, which also drops any outstanding locks before
  // freeing the pixels.
  if (created_) TZoRGBBits::Release();
}

void TZoRGBBits::SetID(const AnsiString& id) {
  // The id is zero-filled and then copied byte for byte, so a longer id is cut to the array's size
  // and a shorter one is zero-padded.
  id_.fill(0);
  std::memcpy(id_.data(), id.data(), std::min(id.size(), id_.size()));
}

// Both setters go through Resize, so on a created bitmap they reallocate and clear every pixel,
// and a value below 1 is ignored.
void TZoRGBBits::SetWidth(int32_t value) { Resize(value, height_); }
void TZoRGBBits::SetHeight(int32_t value) { Resize(width_, value); }

void TZoRGBBits::SetBitDepth(TBitDepth value) {
  // Depth and format are fixed once storage exists; before that each setter brings the other value
  // into line with it.
  if (created_) return;
  bitDepth_ = value;
  MatchFormatToDepth(bitDepth_, pixFormat_);
}

void TZoRGBBits::SetPixFormat(TPixFormat value) {
  if (created_) return;
  pixFormat_ = value;
  MatchDepthToFormat(pixFormat_, bitDepth_);
}

// Only checks that depth and format are in range; no procs are stored.
bool TZoRGBBits::SetProcs() { return ValidDepth(bitDepth_) && BitsFormatKnown(pixFormat_); }

// Returns -1 when a side is below 1 or above PictureSide, when the total exceeds PictureBytes, or
// when one row exceeds INT32_MAX bytes; otherwise depth x width x height, e.g. 4 x 100 x 50 =
// 20000 bytes.
int64_t TZoRGBBits::StorageBytes(int64_t w, int64_t h, TBitDepth d) {
  const zolimits::TLimits& caps = zolimits::Limits();
  if (w < 1 || h < 1 || w > caps.PictureSide || h > caps.PictureSide) return -1;
  // Both sides are at most the side cap, so the product cannot overflow.
  const int64_t bytes = int64_t(d) * w * h;
  // The row limit matters because pitch_ is an int32_t and row routines take uint32_t counts.
  if (bytes > caps.PictureBytes || int64_t(d) * w > INT32_MAX) return -1;
  return bytes;
}

// Turns change notification back on with nothing pending and no ModifiedOff nesting.
void TZoRGBBits::ResetModifiedState() {
  pending_ = false;
  modifiedSw_ = true;
  offCount_ = 0;
}

void TZoRGBBits::SetCreatedState() {
  locked_ = false;
  lockCount_ = 0;
  ResetModifiedState();
  attached_ = false;
  // created_ is set last, after every other state field is reset.
  created_ = true;
}

bool TZoRGBBits::Create() {
  // On any failure the bitmap stays uncreated and its fields are unchanged; the allocated block is
  // owned by the local guard until it is released into bits_.
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  if (!ValidDepth(bitDepth_) || pixFormat_ < pf16_565 || pixFormat_ > pf32_8888) return false;
  const int64_t bytes = StorageBytes(width_, height_, bitDepth_);
  if (bytes < 0) return false;
  TGlobalHeapBlock block = BitsHeapAlloc(bytes);
  if (!block) return false;
  // New storage is zeroed, so a fresh bitmap starts with every pixel byte at 0.
  std::memset(block.get(), 0, size_t(bytes));
  if (!SetProcs()) return false;
  bits_ = block.release();
  // Rows are packed with no padding: the pitch is exactly depth times width bytes.
  pitch_ = int32_t(bitDepth_) * width_;
  SetCreatedState();
  return true;
}

void TZoRGBBits::Release() {
  if (!created_) return;
  // Drops every nested lock; the loop ends when the count reaches zero and Unlock clears locked_.
  while (locked_ && Unlock()) {
  }
  GlobalHeapFree(bits_);
  bits_ = nullptr;
  pitch_ = 0;
  created_ = false;
}

// Before Create this only records the size; afterwards it refuses while attached or locked,
// allocates new zeroed storage and discards the old pixels, and it does not fire OnChange.
bool TZoRGBBits::Resize(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  if (attached_ || locked_) return false;
  const int64_t bytes = StorageBytes(w, h, bitDepth_);
  if (bytes < 0) return false;
  TGlobalHeapBlock block = BitsHeapAlloc(bytes);
  if (!block) return false;
  std::memset(block.get(), 0, size_t(bytes));
  // The new block is allocated before the old one is freed, so a failed allocation leaves the
  // current pixels and size intact.
  GlobalHeapFree(bits_);
  bits_ = block.release();
  pitch_ = int32_t(bitDepth_) * w;
  ResetModifiedState();
  width_ = w;
  height_ = h;
  return true;
}

// Locks nest: each Lock raises the count, and the bitmap stays locked until the same number of
// Unlock calls.
bool TZoRGBBits::Lock() {
  if (!created_) return false;
  locked_ = true;
  ++lockCount_;
  return true;
}

bool TZoRGBBits::Unlock() {
  if (!created_ || !locked_) return false;
  if (--lockCount_ == 0) locked_ = false;
  return true;
}

// No drawing context is provided: GetDC always fails, while ReleaseDC reports success for any
// argument.
bool TZoRGBBits::HaveDC() { return false; }
bool TZoRGBBits::GetDC(TDrawContext** /*dc*/) { return false; }
bool TZoRGBBits::ReleaseDC(TDrawContext* /*dc*/) { return true; }

void TZoRGBBits::Change() {
  if (OnChange) OnChange(this);
}

// The handler runs while modifiedRect_ still holds the changed area, so it can read it through
// GetModifiedRect; the rectangle is emptied only after the callback returns.
void TZoRGBBits::ModifiedFlush() {
  pending_ = false;
  Change();
  modifiedRect_ = RECT{0, 0, 0, 0};
}

// Switching on from off flushes any area gathered meanwhile and clears the nesting count;
// switching off leaves offCount_ at least 1 so a later ModifiedOn can balance it.
void TZoRGBBits::ChgModifiedSw(bool on) {
  if (!modifiedSw_ && on) {
    if (pending_) ModifiedFlush();
    offCount_ = 0;
    modifiedSw_ = true;
    return;
  }
  if (!on && offCount_ == 0) offCount_ = 1;
  modifiedSw_ = on;
}

// When notification is on, each call replaces the rectangle and fires OnChange at once; when off,
// areas accumulate into one bounding box, e.g. pending (2,2,5,5) plus (4,0,8,3) gives (2,0,8,5).
void TZoRGBBits::Record(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  if (!created_) return;
  // The union ignores an empty operand (the dirty rectangle is empty
  // whenever nothing is pending).
  if (pending_) {
    const RECT& d = modifiedRect_;
    const bool dirtyEmpty = d.left >= d.right || d.top >= d.bottom;
    const bool areaEmpty = left >= right || top >= bottom;
    if (areaEmpty && !dirtyEmpty) {
      left = d.left;
      top = d.top;
      right = d.right;
      bottom = d.bottom;
    } else if (!areaEmpty && !dirtyEmpty) {
      left = std::min<int64_t>(left, d.left);
      top = std::min<int64_t>(top, d.top);
      right = std::max<int64_t>(right, d.right);
      bottom = std::max<int64_t>(bottom, d.bottom);
    }
  }
  // The merged area is then clipped to the bitmap; if nothing remains, the rectangle is stored as
  // all zeros.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, width_);
  bottom = std::min<int64_t>(bottom, height_);
  if (left < right && top < bottom) {
    modifiedRect_ = RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
  } else {
    modifiedRect_ = RECT{0, 0, 0, 0};
  }
  if (modifiedSw_) {
    ModifiedFlush();
  } else {
    pending_ = true;
  }
}

void TZoRGBBits::MarkCorners(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  // Inclusive corners in any order become a half-open rectangle: (5,7) and (2,3) give left 2, top
  // 3, right 6, bottom 8.
  Record(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
}

void TZoRGBBits::SetModified(const RECT* r) {
  if (r != nullptr) Record(r->left, r->top, r->right, r->bottom);
}

void TZoRGBBits::SetModified(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { MarkCorners(x1, y1, x2, y2); }

// Marks the whole bitmap as changed.
void TZoRGBBits::SetModified() { Record(0, 0, width_, height_); }

void TZoRGBBits::ModifiedOff() {
  // Calls nest: only the first switches notification off, and each must be matched by a
  // ModifiedOn.
  ++offCount_;
  if (modifiedSw_) ChgModifiedSw(false);
}

void TZoRGBBits::ModifiedOn() {
  // Only the call that brings the count back to zero switches notification on, which flushes any
  // area gathered in between; extra calls at zero do nothing.
  if (offCount_ > 0 && --offCount_ == 0) ChgModifiedSw(true);
}

void TZoRGBBits::GetModifiedRect(RECT* out) const {
  if (out != nullptr) *out = modifiedRect_;
}

uint32_t TZoRGBBits::TZoRGBtoPixel(TZoRGB colour) const {
  // Packs the colour into this bitmap's pixel format; 0 is returned when the format has no packing
  // routine.
  if (!BitsFormatKnown(pixFormat_) || RGBtoProcTable[pixFormat_] == nullptr) return 0;
  return RGBtoProcTable[pixFormat_](colour.ToDWORD());
}

TZoRGB TZoRGBBits::PixeltoTZoRGB(uint32_t pixel) const {
  if (!BitsFormatKnown(pixFormat_) || RGBfromProcTable[pixFormat_] == nullptr) return TZoRGB();
  // The unpacked value is masked to its low 24 bits, so any fourth byte is dropped.
  return TZoRGB(RGBfromProcTable[pixFormat_](pixel) & 0xFFFFFF);
}

void TZoRGBBits::ClipRect(const TRect& area, const TRect& bounds, int32_t& cutLeft, int32_t& cutTop, int32_t& cutRight,
                          int32_t& cutBottom) {
  // Each cut only grows to how far the area sticks past the bounds on that side; e.g. bounds.Left
  // = 0 and area.Left = -5 raise cutLeft to at least 5. The difference is taken in 64 bits and
  // then saturated.
  cutLeft = BitsClamp32(std::max<int64_t>(cutLeft, int64_t(bounds.Left) - area.Left));
  cutTop = BitsClamp32(std::max<int64_t>(cutTop, int64_t(bounds.Top) - area.Top));
  cutRight = BitsClamp32(std::max<int64_t>(cutRight, int64_t(area.Right) - bounds.Right));
  cutBottom = BitsClamp32(std::max<int64_t>(cutBottom, int64_t(area.Bottom) - bounds.Bottom));
}

void TZoRGBBits::Cls() {
  if (!created_) return;
  TZoLockGuard lock(this);
  if (!lock) return;
  // Rows are cleared one by one through PixelPtr rather than as one block; the whole bitmap is
  // then marked changed.
  const size_t rowBytes = size_t(bitDepth_) * size_t(width_);
  for (int32_t y = 0; y < height_; ++y) std::memset(PixelPtr(0, y), 0, rowBytes);
  SetModified();
}

// Draws without marking anything changed; Line does the marking. Points that fall off the bitmap
// are skipped one by one, so a partly visible line keeps its slope.
bool TZoRGBBits::ZoLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  if (!created_ || !ValidDepth(bitDepth_) || PixelPutProcTable[bitDepth_] == nullptr) return false;
  TZoLockGuard lock(this);
  if (!lock) return false;
  const TPixelPutProc put = PixelPutProcTable[bitDepth_];
  auto plot = [&](int32_t x, int32_t y) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) put(PixelPtr(x, y), pixel);
  };
  x1 = BitsClampCoord(x1);
  y1 = BitsClampCoord(y1);
  x2 = BitsClampCoord(x2);
  y2 = BitsClampCoord(y2);
  // Endpoints are ordered so y never decreases; only the x direction can be negative.
  if (y2 < y1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // dx and dy count pixels including both ends, so a line from x = 2 to x = 5 has dx = 4.
  const int32_t dx = (x2 > x1 ? x2 - x1 : x1 - x2) + 1;
  const int32_t dy = y2 - y1 + 1;
  const int32_t xstep = x1 < x2 ? 1 : -1;
  int32_t error = 0;
  int32_t x = x1;
  int32_t y = y1;
  plot(x, y);
  while (x != x2 || y != y2) {
    // Worked example from (0,0) to (3,1): dx = 4, dy = 2, so x is the major axis; the steps plot
    // (1,0), then error reaches 4 and y steps to give (2,1), then (3,1) is reached and plotted
    // after the loop.
    if (dy < dx) {
      error += dy;
      if (error >= dx) {
        error -= dx;
        ++y;
      }
      x += xstep;
    } else {
      error += dx;
      if (error >= dy) {
        error -= dy;
        x += xstep;
      }
      ++y;
    }
    // The end point is left to the plot after the loop; a one-point line never enters the loop and
    // writes that pixel twice with the same value.
    if (x == x2 && y == y2) break;
    plot(x, y);
  }
  plot(x2, y2);
  return true;
}

// Corners are inclusive and may come in any order; the box is clipped to the bitmap and filled row
// by row. It returns true even when nothing lies inside and marks nothing changed.
bool TZoRGBBits::ZoBoxFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  if (!created_ || !ValidDepth(bitDepth_) || MemsetProcTable[bitDepth_] == nullptr) return false;
  TZoLockGuard lock(this);
  if (!lock) return false;
  x1 = BitsClampCoord(x1);
  y1 = BitsClampCoord(y1);
  x2 = BitsClampCoord(x2);
  y2 = BitsClampCoord(y2);
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  // Example: width 10 with x1 = -5 and x2 = 20 clips to columns 0..9, so each row fills 10 pixels.
  x2 = std::min(x2, width_ - 1);
  y1 = std::max(y1, 0);
  y2 = std::min(y2, height_ - 1);
  if (x2 >= x1 && y2 >= y1) {
    const TMemsetProc fill = MemsetProcTable[bitDepth_];
    for (int32_t y = y1; y <= y2; ++y) fill(PixelPtr(x1, y), pixel, uint32_t(x2 - x1 + 1));
  }
  return true;
}

bool TZoRGBBits::PSet(int32_t x, int32_t y, uint32_t pixel) {
  if (!created_ || !ValidDepth(bitDepth_) || PixelPutProcTable[bitDepth_] == nullptr) return false;
  // A point off the bitmap fails before any lock is taken.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
  TZoLockGuard lock(this);
  if (!lock) return false;
  PixelPutProcTable[bitDepth_](PixelPtr(x, y), pixel);
  SetModified(x, y, x, y);
  return true;
}

uint32_t TZoRGBBits::PGet(int32_t x, int32_t y) {
  if (!created_ || !ValidDepth(bitDepth_) || PixelGetProcTable[bitDepth_] == nullptr) return 0;
  // Out-of-range reads return 0, which cannot be told apart from a pixel whose value is 0.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return 0;
  TZoLockGuard lock(this);
  if (!lock) return 0;
  return PixelGetProcTable[bitDepth_](PixelPtr(x, y));
}

// Reads the raw pixel at (0,0); DrawTLKey uses it as the key.
uint32_t TZoRGBBits::TopLeftGet() {
  if (!created_ || !ValidDepth(bitDepth_) || PixelGetProcTable[bitDepth_] == nullptr) return 0;
  TZoLockGuard lock(this);
  if (!lock) return 0;
  return PixelGetProcTable[bitDepth_](PixelPtr(0, 0));
}

bool TZoRGBBits::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  if (!created_) return false;
  const bool result = ZoLine(x1, y1, x2, y2, pixel);
  // The area is marked from the caller's unclamped corners, whether or not drawing succeeded;
  // Record clips it to the bitmap.
  SetModified(x1, y1, x2, y2);
  return result;
}

bool TZoRGBBits::Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  if (!created_) return false;
  TZoLockGuard lock(this);
  if (!lock) return false;
  x1 = BitsClampCoord(x1);
  y1 = BitsClampCoord(y1);
  x2 = BitsClampCoord(x2);
  y2 = BitsClampCoord(y2);
  bool result;
  // A box with no width or no height is drawn as one line; otherwise each edge is drawn, and
  // ZoLine is called before result is tested, so every edge is attempted even if an earlier one
  // failed.
  if (x1 == x2 || y1 == y2) {
    result = ZoLine(x1, y1, x2, y2, pixel);
  } else {
    result = ZoLine(x1, y1, x2, y1, pixel);
    result = ZoLine(x1, y1, x1, y2, pixel) && result;
    result = ZoLine(x1, y2, x2, y2, pixel) && result;
    result = ZoLine(x2, y1, x2, y2, pixel) && result;
  }
  SetModified(x1, y1, x2, y2);
  return result;
}

bool TZoRGBBits::BoxFill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t pixel) {
  // Changes are recorded only when the fill succeeded, using the caller's corners; Record clips
  // them.
  if (!ZoBoxFill(x1, y1, x2, y2, pixel)) return false;
  SetModified(x1, y1, x2, y2);
  return true;
}

// ---- raw block layer

bool TZoRGBBits::PutBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                          bool useKey, uint32_t key) {
  // In mirrored mode the whole call goes to PutBlockR. Otherwise the source advances past the
  // clipped columns and rows, e.g. x = -2 at 4 bytes per pixel skips 8 bytes and a top cut of 3
  // with pitch 100 skips 300.
  if (reverse_) return PutBlockR(x, y, w, h, source, pitch, useKey, key);
  if (!created_ || !ValidDepth(bitDepth_) || MemcpyKProcTable[bitDepth_] == nullptr || source == nullptr) return false;
  const TCuts c = ClipBlock(x, y, w, h, width_, height_);
  // A block that clips to nothing counts as success and takes no lock.
  if (w < 1 || h < 1) return true;
  const ptrdiff_t bpp = bitDepth_;
  source += ptrdiff_t(c.left) * bpp + ptrdiff_t(c.top) * pitch;
  TZoLockGuard lock(this);
  if (!lock) return false;
  const TMemcpyKProc copyKeyed = MemcpyKProcTable[bitDepth_];
  // This fits in 32 bits because the clipped w is at most width_, and StorageBytes kept depth
  // times width_ within INT32_MAX.
  const uint32_t rowBytes = uint32_t(w * bpp);
  for (int64_t j = 0; j < h; ++j) {
    uint8_t* dest = PixelPtr(x, y + j);
    const uint8_t* src = source + ptrdiff_t(j) * pitch;
    // The keyed routine takes a pixel count and the plain copy takes a byte count.
    if (useKey) {
      copyKeyed(dest, src, uint32_t(w), key);
    } else {
      ZoMemcpy(dest, src, rowBytes);
    }
  }
  return true;
}

bool TZoRGBBits::PutBlockR(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                           bool useKey, uint32_t key) {
  // Valid only while reverse_ is set; called directly otherwise it fails.
  if (!reverse_ || !created_ || !ValidDepth(bitDepth_) || source == nullptr) return false;
  if (MemcpyRProcTable[bitDepth_] == nullptr || MemcpyRKProcTable[bitDepth_] == nullptr) return false;
  const TCuts c = Cut(x, y, w, h, width_, height_);
  // Source columns cut on the right would land right of the bitmap: they
  // are the first ones. Those cut on the left are the last.
  int64_t xr = x + w - 1 - c.right;
  // Example: x = 8, w = 5, width 10 gives right cut 3 and xr = 9; w becomes 2 and the source skips
  // its first 3 columns (those that would land at 12, 11, 10), so source column 3 lands on 9 and
  // column 4 on 8.
  w -= c.left + c.right;
  h -= c.top + c.bottom;
  if (w < 1 || h < 1) return true;
  // Only y moves by the top cut; the horizontal place comes from xr, and each row is handed its
  // leftmost destination pixel.
  y += c.top;
  const ptrdiff_t bpp = bitDepth_;
  source += ptrdiff_t(c.right) * bpp + ptrdiff_t(c.top) * pitch;
  TZoLockGuard lock(this);
  if (!lock) return false;
  const TMemcpyProc copy = MemcpyRProcTable[bitDepth_];
  const TMemcpyKProc copyKeyed = MemcpyRKProcTable[bitDepth_];
  const int64_t left = xr - (w - 1);
  for (int64_t j = 0; j < h; ++j) {
    uint8_t* dest = PixelPtr(left, y + j);
    const uint8_t* src = source + ptrdiff_t(j) * pitch;
    if (useKey) {
      copyKeyed(dest, src, uint32_t(w), key);
    } else {
      copy(dest, src, uint32_t(w));
    }
  }
  return true;
}

bool TZoRGBBits::PutBlockM(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                           const uint8_t* mask, int32_t maskW, int32_t maskH) {
  // Mirrored mode sends the masked put to PutBlockMR.
  if (reverse_) return PutBlockMR(x, y, w, h, source, pitch, mask, maskW, maskH);
  return PutMaskedBlock<false>(x, y, w, h, source, pitch, mask, maskW, maskH);
}

bool TZoRGBBits::PutBlockMR(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                            const uint8_t* mask, int32_t maskW, int32_t maskH) {
  // Fails unless mirrored mode is on.
  if (!reverse_) return false;
  return PutMaskedBlock<true>(x, y, w, h, source, pitch, mask, maskW, maskH);
}

template <bool Reversed>
bool TZoRGBBits::PutMaskedBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, ptrdiff_t pitch,
                                const uint8_t* mask, int32_t maskW, int32_t maskH) {
  // The mask holds rows of 1-bit flags, high bit first, each row (maskW + 7) / 8 bytes, tiled over
  // the block: block row j uses mask row j % maskH and column i uses bit i % maskW.
  if (mask == nullptr || maskW < 1 || maskH < 1 || source == nullptr || !created_ || !ValidDepth(bitDepth_)) {
    return false;
  }
  const TMemcpyMProc* const table = Reversed ? MemcpyRMProcTable : MemcpyMProcTable;
  if (table[bitDepth_] == nullptr || PixelCopyProcTable[bitDepth_] == nullptr) return false;
  TZoLockGuard lock(this);
  if (!lock) return false;
  if (w < 1 || h < 1) return true;
  // E.g. maskW = 10 gives 2 bytes per mask row.
  const ptrdiff_t maskRowBytes = (ptrdiff_t(maskW) + 7) / 8;
  const ptrdiff_t bpp = bitDepth_;
  auto maskRow = [&](int64_t j) { return mask + ptrdiff_t(j % maskH) * maskRowBytes; };
  // When the whole block fits, each row goes to the table's masked row routine, which is passed
  // maskW for the column tiling.
  if (x >= 0 && x + w <= width_ && y >= 0 && y + h <= height_) {
    const TMemcpyMProc copy = table[bitDepth_];
    for (int64_t j = 0; j < h; ++j) copy(PixelPtr(x, y + j), source + ptrdiff_t(j) * pitch, uint32_t(w), maskRow(j), maskW);
    return true;
  }
  // Partly outside: only the rows and columns inside are visited; the
  // mask keeps its place in the block. Mirrored, block column i lands on
  // column x + w - 1 - i.
  const TPixelCopyProc copyPixel = PixelCopyProcTable[bitDepth_];
  // Example: x = -2, w = 5, width 10 visits i = 2..4; mirrored with x = 8, w = 5 it visits i =
  // 3..4, landing on columns 9 and 8, with bits still chosen by i.
  const int64_t j0 = std::max<int64_t>(0, -y);
  const int64_t j1 = std::min<int64_t>(h, height_ - y);
  const int64_t i0 = Reversed ? std::max<int64_t>(0, x + w - width_) : std::max<int64_t>(0, -x);
  const int64_t i1 = Reversed ? std::min<int64_t>(w, x + w) : std::min<int64_t>(w, width_ - x);
  for (int64_t j = j0; j < j1; ++j) {
    const uint8_t* bitsRow = maskRow(j);
    const uint8_t* src = source + ptrdiff_t(j) * pitch;
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t column = Reversed ? x + w - 1 - i : x + i;
      if (MaskBit(bitsRow, i % maskW)) copyPixel(PixelPtr(column, y + j), src + ptrdiff_t(i) * bpp);
    }
  }
  return true;
}

// dest is laid out as the requested unclipped block, packed at w times depth bytes per row; parts
// falling off the bitmap are left as they were.
bool TZoRGBBits::GetBlock(int64_t x, int64_t y, int64_t w, int64_t h, uint8_t* dest) {
  if (!created_ || !ValidDepth(bitDepth_) || dest == nullptr) return false;
  const ptrdiff_t bpp = bitDepth_;
  // The pitch is taken before clipping shrinks w; e.g. w = 10 at 2 bytes gives 20, and a left cut
  // of 3 starts writing 6 bytes in.
  const int64_t destPitch = w * bpp;
  const TCuts c = ClipBlock(x, y, w, h, width_, height_);
  if (w < 1 || h < 1) return true;
  dest += ptrdiff_t(c.left) * bpp + ptrdiff_t(c.top) * ptrdiff_t(destPitch);
  TZoLockGuard lock(this);
  if (!lock) return false;
  for (int64_t j = 0; j < h; ++j) ZoMemcpy(dest + ptrdiff_t(j) * ptrdiff_t(destPitch), PixelPtr(x, y + j), uint32_t(w * bpp));
  return true;
}

// Picks one row routine: from a 24- or 32-bit source into this format, or into a 24- or 32-bit
// target from the source format. Other differing pairs go through a temporary 24-bit row, and
// equal formats are copied byte for byte.
bool TZoRGBBits::ConvertBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source,
                              TPixFormat sourceFormat, ptrdiff_t pitch) {
  if (!created_ || !BitsFormatKnown(sourceFormat) || !BitsFormatKnown(pixFormat_) || source == nullptr) return false;
  const TPixFormat f = pixFormat_;
  const TPixFormat s = sourceFormat;
  TRowConvertProc convert = nullptr;
  TRowConvertProc toTriple = nullptr;  // the two-step case: into a 24-bit row,
  TRowConvertProc fromTriple = nullptr;  // then out of it
  if (s == pf24_888) {
    convert = _RGBTRIPLEcpyToProcTable[f];
  } else if (Is32(s)) {
    convert = _RGBQUADcpyToProcTable[f];
  } else if (f == pf24_888) {
    convert = _RGBTRIPLEcpyFromProcTable[s];
  } else if (Is32(f)) {
    convert = _RGBQUADcpyFromProcTable[s];
  } else if (s != f) {
    toTriple = _RGBTRIPLEcpyFromProcTable[s];
    fromTriple = _RGBTRIPLEcpyToProcTable[f];
    if (toTriple == nullptr || fromTriple == nullptr) return false;
  }
  // Equal formats are always copied plainly, even when a converter was also found above.
  const bool plain = s == f;
  if (!plain && convert == nullptr && toTriple == nullptr) return false;

  // The left cut is counted in source pixels, so a 24-bit source cut by 4 columns advances 12
  // bytes.
  const int64_t sourceBpp = _FormatAndDepthTable[s];
  const TCuts c = ClipBlock(x, y, w, h, width_, height_);
  if (w < 1 || h < 1) return true;
  source += ptrdiff_t(c.left * sourceBpp) + ptrdiff_t(c.top) * pitch;

  TGlobalHeapBlock triple;
  if (toTriple != nullptr) {
    // One 3 * w byte row is allocated after clipping and reused for every row.
    triple = BitsHeapAlloc(3 * w);
    if (!triple) return false;
  }
  TZoLockGuard lock(this);
  if (!lock) return false;
  const uint32_t count = uint32_t(w);
  const uint32_t rowBytes = uint32_t(w * bitDepth_);
  for (int64_t j = 0; j < h; ++j) {
    uint8_t* dest = PixelPtr(x, y + j);
    const uint8_t* src = source + ptrdiff_t(j) * pitch;
    if (plain) {
      ZoMemcpy(dest, src, rowBytes);
    } else if (convert != nullptr) {
      convert(dest, src, count);
    } else {
      toTriple(triple.get(), src, count);
      fromTriple(dest, triple.get(), count);
    }
  }
  return true;
}

bool TZoRGBBits::IndexBlock(int64_t x, int64_t y, int64_t w, int64_t h, const uint8_t* source, const RGBQUAD* palette,
                            ptrdiff_t pitch) {
  // Each source byte is one palette index, so the left cut advances the source by c.left bytes.
  if (!created_ || !BitsFormatKnown(pixFormat_) || _RGBQUADcpyToProcTable[pixFormat_] == nullptr) return false;
  if (source == nullptr || palette == nullptr) return false;
  const TCuts c = ClipBlock(x, y, w, h, width_, height_);
  if (w < 1 || h < 1) return true;
  source += ptrdiff_t(c.left) + ptrdiff_t(c.top) * pitch;

  TZoLockGuard lock(this);
  if (!lock) return false;
  const uint32_t count = uint32_t(w);
  TGlobalHeapBlock quads;
  // 24- and 32-bit targets are expanded straight from the palette; other depths go through a 4 * w
  // byte scratch row of RGBQUADs, which is then converted into this format.
  if (bitDepth_ != bd24 && bitDepth_ != bd32) {
    quads = BitsHeapAlloc(4 * w);
    if (!quads) return false;
  }
  const TRowConvertProc convert = _RGBQUADcpyToProcTable[pixFormat_];
  for (int64_t j = 0; j < h; ++j) {
    uint8_t* dest = PixelPtr(x, y + j);
    const uint8_t* src = source + ptrdiff_t(j) * pitch;
    if (bitDepth_ == bd24) {
      RGBTRIPLEcpyFrom8(dest, src, palette, count);
    } else if (bitDepth_ == bd32) {
      RGBQUADcpyFrom8(dest, src, palette, count);
    } else {
      RGBQUADcpyFrom8(quads.get(), src, palette, count);
      convert(dest, quads.get(), count);
    }
  }
  return true;
}

bool TZoRGBBits::ZoPutPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                          bool useKey, uint32_t key) {
  // These Zo wrappers only widen their 32-bit arguments to the 64-bit block layer; none marks the
  // area changed.
  return PutBlock(x, y, w, h, source, pitch, useKey, key);
}

bool TZoRGBBits::ZoPutPatR(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                           bool useKey, uint32_t key) {
  return PutBlockR(x, y, w, h, source, pitch, useKey, key);
}

bool TZoRGBBits::ZoPutPatM(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                           const uint8_t* mask, int32_t maskW, int32_t maskH) {
  return PutBlockM(x, y, w, h, source, pitch, mask, maskW, maskH);
}

bool TZoRGBBits::ZoPutPatMR(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                            const uint8_t* mask, int32_t maskW, int32_t maskH) {
  return PutBlockMR(x, y, w, h, source, pitch, mask, maskW, maskH);
}

bool TZoRGBBits::ZoGetPat(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* dest) {
  return GetBlock(x, y, w, h, dest);
}

bool TZoRGBBits::ZoConvert(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, TPixFormat sourceFormat,
                           int32_t pitch) {
  return ConvertBlock(x, y, w, h, source, sourceFormat, pitch);
}

bool TZoRGBBits::ZoIndexColor(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source,
                              const RGBQUAD* palette, int32_t pitch) {
  return IndexBlock(x, y, w, h, source, palette, pitch);
}

// ---- public block layer

bool TZoRGBBits::PutPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source) {
  // The source is taken as packed rows of depth times w bytes; the area is marked only when the
  // put succeeds.
  if (!PutBlock(x, y, w, h, source, ptrdiff_t(bitDepth_) * w, false, 0)) return false;
  MarkBlock(x, y, w, h);
  return true;
}

bool TZoRGBBits::PutPatPitch(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch) {
  if (!PutBlock(x, y, w, h, source, pitch, false, 0)) return false;
  MarkBlock(x, y, w, h);
  return true;
}

bool TZoRGBBits::PasPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, uint32_t key) {
  // The keyed put receives key as a raw pixel value in this bitmap's format.
  if (!PutBlock(x, y, w, h, source, ptrdiff_t(bitDepth_) * w, true, key)) return false;
  MarkBlock(x, y, w, h);
  return true;
}

bool TZoRGBBits::PasPatPitch(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                             uint32_t key) {
  if (!PutBlock(x, y, w, h, source, pitch, true, key)) return false;
  MarkBlock(x, y, w, h);
  return true;
}

bool TZoRGBBits::PasMPat(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, const uint8_t* mask,
                         int32_t maskW, int32_t maskH) {
  // The source is packed like PutPat's; masking and mirroring follow PutBlockM.
  if (!PutBlockM(x, y, w, h, source, ptrdiff_t(bitDepth_) * w, mask, maskW, maskH)) return false;
  MarkBlock(x, y, w, h);
  return true;
}

// Reading marks nothing changed.
bool TZoRGBBits::GetPat(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* dest) { return GetBlock(x, y, w, h, dest); }

// The source block must already lie inside the source bitmap, which all three callers ensure; only
// the destination is clipped, inside the put. The source stays locked until the put returns.
bool TZoRGBBits::DrawFrom(int64_t x, int64_t y, TZoRGBBits* source, int64_t sx, int64_t sy, int64_t w, int64_t h,
                          const TDrawArgs& args) {
  TZoLockGuard sourceLock(source);
  if (!sourceLock) return false;
  const ptrdiff_t sourceBpp = source->bitDepth_;
  // An empty block reads nothing; its pointer only has to be valid.
  const uint8_t* pixels = source->bits_;
  ptrdiff_t pitch = source->pitch_;
  TGlobalHeapBlock copy;
  if (w >= 1 && h >= 1) {
    pixels = source->PixelPtr(sx, sy);
    // For a bitmap drawn onto itself with overlapping blocks the source rows are first copied into
    // a packed buffer, e.g. w = 4, h = 3 at 2 bytes gives 8-byte rows and 24 bytes in all.
    if (source == this && Intersects(x, y, sx, sy, w, h)) {
      const ptrdiff_t rowBytes = ptrdiff_t(w) * sourceBpp;
      copy = BitsHeapAlloc(rowBytes * h);
      if (!copy) return false;
      for (int64_t j = 0; j < h; ++j) {
        std::memcpy(copy.get() + ptrdiff_t(j) * rowBytes, source->PixelPtr(sx, sy + j), size_t(rowBytes));
      }
      pixels = copy.get();
      pitch = rowBytes;
    }
  }
  bool result = false;
  // The converting put reads the source's own pixel format; the other kinds assume
  // ChkCompatibleFormat already matched the formats.
  switch (args.kind) {
    case TDrawKind::Plain: result = PutBlock(x, y, w, h, pixels, pitch, false, 0); break;
    case TDrawKind::Key: result = PutBlock(x, y, w, h, pixels, pitch, true, args.key); break;
    case TDrawKind::Mask: result = PutBlockM(x, y, w, h, pixels, pitch, args.mask, args.maskW, args.maskH); break;
    case TDrawKind::Convert: result = ConvertBlock(x, y, w, h, pixels, source->pixFormat_, pitch); break;
  }
  // The destination block is marked with its unclipped position only after a successful put.
  if (result) MarkBlock(x, y, w, h);
  return result;
}

bool TZoRGBBits::DrawChecked(int64_t x, int64_t y, TZoRGBBits* source, int64_t sx, int64_t sy, int64_t w, int64_t h,
                             const TDrawArgs& args) {
  if (source == nullptr || !source->created_ || !ChkCompatibleFormat(pixFormat_, source->pixFormat_)) return false;
  // The source block is not trimmed here; one that does not fit inside the source fails whole.
  if (sx < 0 || sx + w > source->width_ || sy < 0 || sy + h > source->height_) return false;
  return DrawFrom(x, y, source, sx, sy, w, h, args);
}

bool TZoRGBBits::Draw(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  return DrawChecked(x, y, source, sx, sy, w, h, TDrawArgs{});
}

// The source block is trimmed to the source bitmap and the destination moves by the same left and
// top cut, e.g. sx = -2, w = 6 becomes sx = 0, w = 4 with x raised by 2; mirrored mode is refused.
bool TZoRGBBits::ClipDraw(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  if (source == nullptr || !source->created_ || !ChkCompatibleFormat(pixFormat_, source->pixFormat_)) return false;
  if (reverse_) return false;
  const TCuts c = Cut(sx, sy, w, h, source->width_, source->height_);
  const int64_t cw = int64_t(w) - c.left - c.right;
  const int64_t ch = int64_t(h) - c.top - c.bottom;
  if (cw < 1 || ch < 1) return true;
  return DrawChecked(int64_t(x) + c.left, int64_t(y) + c.top, source, int64_t(sx) + c.left, int64_t(sy) + c.top, cw, ch,
                     TDrawArgs{});
}

bool TZoRGBBits::DrawKey(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                         TZoRGB key) {
  TDrawArgs args;
  args.kind = TDrawKind::Key;
  // The key colour is packed into this bitmap's format, so it is matched against raw pixel values.
  args.key = TZoRGBtoPixel(key);
  return DrawChecked(x, y, source, sx, sy, w, h, args);
}

bool TZoRGBBits::DrawTLKey(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  if (source == nullptr) return false;
  TDrawArgs args;
  args.kind = TDrawKind::Key;
  // The source's top-left pixel is used as the key exactly as stored.
  args.key = source->TopLeftGet();
  return DrawChecked(x, y, source, sx, sy, w, h, args);
}

bool TZoRGBBits::DrawMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                          const uint8_t* mask, int32_t maskW, int32_t maskH) {
  // The mask is checked here, before the source checks in DrawChecked.
  if (mask == nullptr || maskW < 1 || maskH < 1) return false;
  TDrawArgs args;
  args.kind = TDrawKind::Mask;
  args.mask = mask;
  args.maskW = maskW;
  args.maskH = maskH;
  return DrawChecked(x, y, source, sx, sy, w, h, args);
}

// Trims the source block like ClipDraw but goes straight to DrawFrom with no format compatibility
// or mirror check, since ConvertBlock converts between formats.
bool TZoRGBBits::ConvertCopy(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  if (!created_ || source == nullptr || !source->created_) return false;
  const TCuts c = Cut(sx, sy, w, h, source->width_, source->height_);
  const int64_t cw = int64_t(w) - c.left - c.right;
  const int64_t ch = int64_t(h) - c.top - c.bottom;
  if (cw < 1 || ch < 1) return true;
  TDrawArgs args;
  args.kind = TDrawKind::Convert;
  return DrawFrom(int64_t(x) + c.left, int64_t(y) + c.top, source, int64_t(sx) + c.left, int64_t(sy) + c.top, cw, ch,
                  args);
}

bool TZoRGBBits::IndexColorCopy(int32_t x, int32_t y, const uint8_t* source, const RGBQUAD* palette, int32_t sx,
                                int32_t sy, int32_t w, int32_t h, int32_t pitch) {
  // The indices start at byte sx of row sy in the caller's buffer; nothing bounds that buffer, so
  // it must cover the whole w x h block at the given pitch.
  if (!created_ || source == nullptr || palette == nullptr || sx < 0 || sy < 0) return false;
  if (!IndexBlock(x, y, w, h, source + ptrdiff_t(sy) * pitch + sx, palette, pitch)) return false;
  MarkBlock(x, y, w, h);
  return true;
}
