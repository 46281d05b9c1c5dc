// Drawing and block transfers on every storage kind, against a per-pixel
// reference model: the destination column (mirrored or not), the inside
// test, the key and the mask bit, then a copy or a conversion written here
// from the pixel layouts, independently of the library's converters.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zolimits.h"
#include "tests/media/pixels/Zorgbbits_storage.h"
#include "tests/support/TestSupport.h"
#include "tests/support/PictureFixtures.h"

namespace {

using zotest::TBitsPtr;
using zotest::TZoRGBBitsStorage;

using picfix::kFormats;

// Bytes per pixel of a format. TImage, the buffers and the masks all use this as the pixel size.
int Bpp(TPixFormat f) { return _FormatAndDepthTable[f]; }
// Covers the low 8 * bpp bits: 2 gives 0xFFFF and 3 gives 0xFFFFFF. Four bytes is handled apart
// because shifting 1u by 32 is undefined.
uint32_t PixelMask(int bpp) { return bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1; }

// ---- storage kinds

constexpr uint8_t kCanary = 0xA5;

// Rows kept at a stride wider than a row, top down or bottom up, with
// canary bytes between the rows and around the block.
class TPaddedBits : public TZoRGBBits {
 public:
  // pad is added to every row's stride and also placed once before and once after the whole block.
  // bottomUp makes the rows run upward in memory.
  TPaddedBits(bool bottomUp, int pad) : TZoRGBBits(nullptr), bottomUp_(bottomUp), pad_(pad) {}
  // The qualified call runs this class's Release, so the store and the lock state are cleared here
  // and not left to the base destructor.
  ~TPaddedBits() override { TPaddedBits::Release(); }

  // Refuses a second Create, an invalid depth/format pair, pfNone or a size that StorageBytes
  // rejects. Example: width 3, height 2, 2 bytes, pad 7 gives stride 13 and a store of 2 * 13 + 14
  // = 40 bytes. The rows sit at offsets 7 and 20, 6 bytes each, and every other byte is canary.
  bool Create() override {
    if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
    if (pixFormat_ == pfNone || StorageBytes(width_, height_, bitDepth_) < 0) return false;
    // Each row is followed by pad canary bytes, so any write past a row's end lands on a canary.
    stride_ = ptrdiff_t(bitDepth_) * width_ + pad_;
    // Every byte starts as canary; the next loop zeroes only the row spans, so that CanaryIntact
    // can tell the two apart.
    store_.assign(size_t(stride_ * height_ + 2 * pad_), kCanary);
    uint8_t* first = store_.data() + pad_;
    for (int32_t y = 0; y < height_; ++y) std::memset(first + y * stride_, 0, size_t(bitDepth_) * width_);
    // In bottom-up mode row 0 is the last physical row and the negative pitch steps upward. Every
    // access through Bits() and Pitch() therefore uses a negative stride.
    bits_ = bottomUp_ ? first + (height_ - 1) * stride_ : first;
    pitch_ = int32_t(bottomUp_ ? -stride_ : stride_);
    SetCreatedState();
    return true;
  }

  // Unlocks until the lock is gone or Unlock reports false, so a bitmap released while locked
  // still frees its store.
  void Release() override {
    if (!created_) return;
    while (locked_ && Unlock()) {
    }
    store_.clear();
    bits_ = nullptr;
    created_ = false;
  }

  // An uncreated bitmap or a size below 1 goes to the base class. Otherwise a resize is refused
  // while attached or locked. It rebuilds the store, so earlier pixels are lost and the new rows
  // start at zero.
  bool Resize(int32_t w, int32_t h) override {
    if (!created_ || w < 1 || h < 1) return TZoRGBBits::Resize(w, h);
    if (attached_ || locked_ || StorageBytes(w, h, bitDepth_) < 0) return false;
    TPaddedBits::Release();
    width_ = w;
    height_ = h;
    return TPaddedBits::Create();
  }

  // True when every byte outside the row spans still holds kCanary. With stride 13 and 6 row
  // bytes, store index 13 gives at = 6, and 6 % 13 = 6 is not below 6, so that byte is padding and
  // must be canary.
  bool CanaryIntact() const {
    const size_t rowBytes = size_t(bitDepth_) * width_;
    for (size_t i = 0; i < store_.size(); ++i) {
      const ptrdiff_t at = ptrdiff_t(i) - pad_;
      // at is measured from row 0's physical start. Bytes before it (negative at) or past the last
      // row's padding are never row data.
      const bool inRow = at >= 0 && at < stride_ * height_ && size_t(at % stride_) < rowBytes;
      if (!inRow && store_[i] != kCanary) return false;
    }
    return true;
  }

 private:
  // Chooses whether Create points Bits() at the first or the last physical row.
  bool bottomUp_;
  // Extra bytes per row, and the canary run before and after the block.
  int pad_;
  // Physical distance between rows in bytes; Pitch() gives it back with the direction's sign.
  ptrdiff_t stride_ = 0;
  std::vector<uint8_t> store_;
};

// The cast holds only for TPaddedBits. This check is registered only with the two padded kinds
// below.
bool PaddedIntact(const TZoRGBBits& b) { return static_cast<const TPaddedBits&>(b).CanaryIntact(); }

// Each storage test runs three times: on the plain heap bitmap, which has no canary check, on
// top-down rows padded by 7 bytes, and on bottom-up rows padded by 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TZoRGBBitsStorage,
    testing::Values(zotest::TBitsKind{"Heap", [] { return new TZoRGBBits(nullptr); }, nullptr},
                    zotest::TBitsKind{"WidePitch", [] { return new TPaddedBits(false, 7); }, PaddedIntact},
                    zotest::TBitsKind{"BottomUp", [] { return new TPaddedBits(true, 5); }, PaddedIntact}),
    zotest::BitsKindName);

// A heap bitmap whose Lock can be made to fail.
class TLockFailBits : public TZoRGBBits {
 public:
  TLockFailBits() : TZoRGBBits(nullptr) {}
  // When failLock is set, the base Lock is never reached, so the lock count stays unchanged.
  bool Lock() override { return !failLock && TZoRGBBits::Lock(); }
  bool failLock = false;
};

// ---- the model

// Raw pixel values of a bitmap, read and written through the pointer and
// pitch the bitmap hands out.
struct TImage {
  // w and h are in pixels and bpp in bytes. px holds raw pixel values row by row, at index y * w +
  // x.
  int w = 0, h = 0, bpp = 0;
  std::vector<uint32_t> px;

  TImage() = default;
  TImage(int width, int height, int bytes) : w(width), h(height), bpp(bytes), px(size_t(width) * height) {}
  // The coordinates are 64-bit so that the model's sums near INT32_MAX cannot wrap. Callers check
  // inside() before indexing.
  uint32_t& at(int64_t x, int64_t y) { return px[size_t(y * w + x)]; }
  uint32_t at(int64_t x, int64_t y) const { return px[size_t(y * w + x)]; }
  bool inside(int64_t x, int64_t y) const { return x >= 0 && x < w && y >= 0 && y < h; }
  // Compares the size, the depth and every value, so images of different depth or size are never
  // equal.
  friend bool operator==(const TImage&, const TImage&) = default;
};

// Bytes are read little-endian: 56 34 12 at 3 bytes gives 0x123456.
uint32_t LoadPixel(const uint8_t* p, int bpp) {
  uint32_t v = 0;
  for (int i = 0; i < bpp; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// Inverse of LoadPixel; bits above 8 * bpp are dropped.
void StorePixel(uint8_t* p, uint32_t v, int bpp) {
  for (int i = 0; i < bpp; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The pitch may be negative, so row y can lie below row 0 in memory. The byte offset is computed
// in ptrdiff_t.
uint8_t* At(TZoRGBBits& b, int x, int y) { return b.Bits() + ptrdiff_t(y) * b.Pitch() + ptrdiff_t(x) * b.BitDepth(); }

// Locking gives access to the rows. A refused lock is recorded as a test failure, but the read
// still goes on.
TImage Read(TZoRGBBits& b) {
  TImage img(b.Width(), b.Height(), b.BitDepth());
  EXPECT_TRUE(b.Lock());
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) img.at(x, y) = LoadPixel(At(b, x, y), img.bpp);
  }
  b.Unlock();
  return img;
}

void Write(TZoRGBBits& b, const TImage& img) {
  EXPECT_TRUE(b.Lock());
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) StorePixel(At(b, x, y), img.at(x, y), img.bpp);
  }
  b.Unlock();
}

// Values are cut to the pixel's bytes so that they come back unchanged through StorePixel and
// LoadPixel, and a model compares equal to Read of the bitmap it was written to.
TImage RandomImage(std::mt19937& rng, int w, int h, int bpp) {
  TImage img(w, h, bpp);
  for (uint32_t& v : img.px) v = rng() & PixelMask(bpp);
  return img;
}

// One hex line per row, used in failure messages.
std::string Show(const TImage& img) {
  std::ostringstream s;
  s << std::hex;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) s << img.at(x, y) << ' ';
    s << '\n';
  }
  return s.str();
}

// Converting one pixel, composed from the layouts: a narrow field widens
// by repeating its top bits, a wide one is cut; the fourth byte of a
// 4-byte pixel reaches only 4-byte pixels and the alpha nibble of 4444
// (its low four bits); 16-bit alpha reaches only 4-byte pixels.
struct TQuad {
  // Eight-bit channels plus q, the pixel's alpha field or fourth byte in its raw width: one bit
  // for 5551, a nibble for 4444, a byte for 32-bit pixels.
  uint32_t r, g, b, q;
};

// 31 widens to 248 | 7 = 255 and 16 widens to 128 | 4 = 132, so full scale stays full scale.
uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }
// 63 widens to 252 | 3 = 255.
uint32_t Widen6(uint32_t v) { return (v << 2) | (v >> 4); }

bool Is32(TPixFormat f) { return f == pf32_888 || f == pf32_8888; }

// 4444 channels are scaled by 17, so 0xA becomes 170. For 555 the top bit is read as q as well,
// the same as for 5551. 565 and 24-bit pixels have no q.
TQuad Unpack(TPixFormat f, uint32_t v) {
  switch (f) {
    case pf16_565: return {Widen5((v >> 11) & 31), Widen6((v >> 5) & 63), Widen5(v & 31), 0};
    case pf16_555:
    case pf16_5551: return {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), (v >> 15) & 1};
    case pf16_4444: return {((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, (v >> 12) & 15};
    case pf24_888: return {(v >> 16) & 255, (v >> 8) & 255, v & 255, 0};
    default: return {(v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24};
  }
}

// alphaNibble goes only into 4444, fourth only into 4-byte pixels.
uint32_t Pack(TPixFormat f, uint32_t r, uint32_t g, uint32_t b, uint32_t alphaNibble, uint32_t fourth) {
  // Wide channels are cut by dropping low bits. Example: red 0x12, green 0x34, blue 0x56 into 565
  // gives (2 << 11) | (13 << 5) | 10 = 0x11AA.
  switch (f) {
    case pf16_565: return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case pf16_555:
    case pf16_5551: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case pf16_4444: return ((alphaNibble & 15) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case pf24_888: return (r << 16) | (g << 8) | b;
    default: return (fourth << 24) | (r << 16) | (g << 8) | b;
  }
}

// Equal formats copy the value unchanged, so 4444 to 4444 keeps its alpha. From 32 bits, the
// fourth byte feeds the 4444 nibble (its low four bits) and the destination's fourth byte. From 24
// bits, nothing feeds either. A 16-bit q goes unwidened into a 32-bit fourth byte. Between 16-bit
// formats it is dropped.
uint32_t ConvertPixel(TPixFormat s, TPixFormat f, uint32_t v) {
  if (s == f) return v;
  const TQuad c = Unpack(s, v);
  // Example: 0xAB123456 into 4444 gives nibble 0xB, so the result is 0xB135.
  if (Is32(s)) return Pack(f, c.r, c.g, c.b, c.q, c.q);
  if (s == pf24_888) return Pack(f, c.r, c.g, c.b, 0, 0);
  // A 5551 pixel with its top bit set gives a fourth byte of 1, not 0xFF.
  if (Is32(f)) return Pack(f, c.r, c.g, c.b, 0, c.q);  // 16-bit alpha into the fourth byte
  return Pack(f, c.r, c.g, c.b, 0, 0);
}

// The reserved byte is both the 4444 nibble and the 32-bit fourth byte, the same as for a 32-bit
// source pixel.
uint32_t PalettePixel(TPixFormat f, const RGBQUAD& e) {
  return Pack(f, e.rgbRed, e.rgbGreen, e.rgbBlue, e.rgbReserved, e.rgbReserved);
}

// The key colour is packed without alpha, so a 32-bit key has a zero fourth byte and a 4444 key
// has a zero nibble.
uint32_t ColourPixel(TPixFormat f, TZoRGB c) { return Pack(f, c.red, c.green, c.blue, 0, 0); }

// Pairs formats that share a layout and differ only in the alpha field; other formats are their
// own partner.
TPixFormat Partner(TPixFormat f) {
  switch (f) {
    case pf16_555: return pf16_5551;
    case pf16_5551: return pf16_555;
    case pf32_888: return pf32_8888;
    case pf32_8888: return pf32_888;
    default: return f;
  }
}

// The format pairs that Draw, ClipDraw and the keyed draws copy as raw values in the model; other
// pairs are refused there.
bool Compatible(TPixFormat a, TPixFormat b) { return a == b || Partner(a) == b; }

// Rows are rowBytes bytes long, with the leftmost bit in the top bit of each byte. Bit tiles the
// mask over the block by taking i and j modulo w and h. Example: w 3 and i 5 give bit 2, tested
// with 0x20.
struct TMask {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bytes;
  // Rounds up to whole bytes: w 17 needs 3.
  int rowBytes() const { return (w + 7) / 8; }
  bool Bit(int64_t i, int64_t j) const {
    const int64_t bit = i % w;
    return (bytes[size_t((j % h) * rowBytes() + bit / 8)] >> (7 - bit % 8)) & 1;
  }
};

TMask RandomMask(std::mt19937& rng, int w, int h) {
  TMask m{w, h, {}};
  m.bytes.resize(size_t(m.rowBytes() * h));
  for (uint8_t& b : m.bytes) b = uint8_t(rng());
  return m;
}

// Caller memory holding an image's rows at a pitch, top down or bottom
// up, sized exactly so that the sanitizers see any read outside it.
struct TBuffer {
  // The rows of an image in caller memory; first is the byte offset of row 0, which is the last
  // row in bottom-up order.
  std::vector<uint8_t> bytes;
  ptrdiff_t pitch = 0;
  ptrdiff_t first = 0;  // offset of row 0
  const uint8_t* base() const { return bytes.data() + first; }
};

// Padding bytes are 0xEE. An empty image still gets one byte, so base() points into the vector.
TBuffer MakeBuffer(const TImage& img, int extra, bool bottomUp) {
  TBuffer buf;
  // Example: 4 pixels of 2 bytes with extra 3 give stride 11. In bottom-up order a 3-row image has
  // row 0 at offset 22 and pitch -11.
  const ptrdiff_t stride = ptrdiff_t(img.w) * img.bpp + extra;
  buf.bytes.assign(std::max<size_t>(1, size_t(stride * img.h)), 0xEE);
  buf.pitch = bottomUp ? -stride : stride;
  buf.first = bottomUp && img.h > 0 ? (img.h - 1) * stride : 0;
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) StorePixel(buf.bytes.data() + buf.first + y * buf.pitch + x * img.bpp, img.at(x, y), img.bpp);
  }
  return buf;
}

// ---- one operation, run and modelled

enum TOp {
  // Up to opGetPat and for opIndexColorCopy, the operation reads or writes caller memory. From
  // opDraw to opConvertCopy it reads a bitmap.
  opPutPat,
  opPutPatPitch,
  opPasPat,
  opPasPatPitch,
  opPasMPat,
  opGetPat,
  opDraw,
  opClipDraw,
  opDrawKey,
  opDrawTLKey,
  opDrawMask,
  opConvertCopy,
  opIndexColorCopy,
  // Used as the upper bound when an operation is drawn at random; it must stay last, and kOpNames
  // must follow the same order.
  kOpCount
};
const char* const kOpNames[] = {"PutPat", "PutPatPitch", "PasPat",    "PasPatPitch", "PasMPat",
                                "GetPat", "Draw",        "ClipDraw",  "DrawKey",     "DrawTLKey",
                                "DrawMask", "ConvertCopy", "IndexColorCopy"};

// Depends on the bitmap forms being declared together, from opDraw to opConvertCopy.
bool FromBitmap(TOp op) { return op >= opDraw && op <= opConvertCopy; }

// GetPat writes between two runs of guard bytes filled with kGetPatFill. Any write outside the w x
// h block changes a guard byte and fails the comparison.
constexpr int kGetPatGuard = 16;
constexpr uint8_t kGetPatFill = 0x5A;

struct TOpCase {
  TOp op = opPutPat;
  // x and y place the block on the destination; sx and sy place it in the source bitmap, or in the
  // index image for IndexColorCopy.
  int32_t x = 0, y = 0, w = 0, h = 0, sx = 0, sy = 0;
  bool reverse = false;
  TZoRGBBits* source = nullptr;  // the bitmap forms
  TImage pixels;                 // the buffer forms: the block; IndexColorCopy: the indices
  // Bytes added to each row of the pitched buffer, and so to its pitch.
  int extra = 0;
  bool bottomUp = false;
  // Raw pixel value that PasPat skips.
  uint32_t key = 0;
  // Colour that DrawKey skips after packing it in the destination's format.
  TZoRGB keyColour;
  TMask mask;
  std::vector<RGBQUAD> palette;

  std::string Describe() const {
    std::ostringstream s;
    s << kOpNames[op] << "(" << x << "," << y << " " << w << "x" << h << " from " << sx << "," << sy << ")"
      << (reverse ? " reversed" : "") << " extra " << extra << (bottomUp ? " bottom-up" : "");
    if (op == opPasMPat || op == opDrawMask) s << " mask " << mask.w << "x" << mask.h;
    if (source) s << " source " << source->Width() << "x" << source->Height() << " f" << int(source->PixFormat());
    return s.str();
  }

  // Reverse is set first because it stays on the bitmap and changes where the following block
  // lands. Both buffers are built for every operation: the packed one has pitch equal to the row
  // size, and the pitched one may have a negative pitch. got is filled only for GetPat.
  bool Run(TZoRGBBits& dest, std::vector<uint8_t>& got) const {
    dest.SetReverse(reverse);
    const TBuffer packed = MakeBuffer(pixels, 0, false);
    const TBuffer pitched = MakeBuffer(pixels, extra, bottomUp);
    const auto pitch = int32_t(pitched.pitch);
    switch (op) {
      case opPutPat: return dest.PutPat(x, y, w, h, packed.base());
      case opPutPatPitch: return dest.PutPatPitch(x, y, w, h, pitched.base(), pitch);
      case opPasPat: return dest.PasPat(x, y, w, h, packed.base(), key);
      case opPasPatPitch: return dest.PasPatPitch(x, y, w, h, pitched.base(), pitch, key);
      case opPasMPat: return dest.PasMPat(x, y, w, h, packed.base(), mask.bytes.data(), mask.w, mask.h);
      case opGetPat:
        // 2 * 16 guard bytes plus the block, for example 32 + 3 * 2 * 4 = 56 bytes for a 3 x 2
        // block of 4-byte pixels.
        got.assign(size_t(2 * kGetPatGuard + w * h * dest.BitDepth()), kGetPatFill);
        return dest.GetPat(x, y, w, h, got.data() + kGetPatGuard);
      case opDraw: return dest.Draw(x, y, source, sx, sy, w, h);
      case opClipDraw: return dest.ClipDraw(x, y, source, sx, sy, w, h);
      case opDrawKey: return dest.DrawKey(x, y, source, sx, sy, w, h, keyColour);
      case opDrawTLKey: return dest.DrawTLKey(x, y, source, sx, sy, w, h);
      case opDrawMask: return dest.DrawMask(x, y, source, sx, sy, w, h, mask.bytes.data(), mask.w, mask.h);
      case opConvertCopy: return dest.ConvertCopy(x, y, source, sx, sy, w, h);
      case opIndexColorCopy: return dest.IndexColorCopy(x, y, pitched.base(), palette.data(), sx, sy, w, h, pitch);
      default: return false;
    }
  }
};

struct TExpect {
  // The false default stands for a refusal with no change and no report.
  bool result = false;
  // Empty when no report is expected; otherwise the rectangle GetModifiedRect should give.
  std::optional<RECT> report;
  std::vector<uint8_t> got;  // GetPat's buffer
};

// The report SetModified(x, y, x + w - 1, y + h - 1) gives on a w x h
// bitmap.
RECT MarkOf(int64_t x, int64_t y, int64_t w, int64_t h, int width, int height) {
  const int64_t x2 = x + w - 1, y2 = y + h - 1;
  const int64_t l = std::max<int64_t>(std::min(x, x2), 0), t = std::max<int64_t>(std::min(y, y2), 0);
  const int64_t r = std::min<int64_t>(std::max(x, x2) + 1, width), b = std::min<int64_t>(std::max(y, y2) + 1, height);
  if (l >= r || t >= b) return RECT{0, 0, 0, 0};
  return RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)};
}

// Puts block pixel (i, j) at column x + i, or x + w - 1 - i when
// mirrored, unless it lies outside, equals the key or has a clear mask
// bit.
template <class Source>
void ModelPut(TImage& dst, int64_t x, int64_t y, int64_t w, int64_t h, Source src, bool mirrored,
              std::optional<uint32_t> key, const TMask* mask) {
  // On 2-byte bitmaps only the low 16 bits of the key count.
  if (key && dst.bpp == 2) *key &= 0xFFFF;
  // The whole block is walked in 64-bit steps, even where it lies off the bitmap, so x + w near
  // INT32_MAX cannot wrap onto column 0. Each pixel is tested with inside() before anything else.
  for (int64_t j = 0; j < h; ++j) {
    for (int64_t i = 0; i < w; ++i) {
      // Example: x 6 and w 8 mirrored put block column 0 at column 13 and block column 4 at column
      // 9.
      const int64_t col = mirrored ? x + w - 1 - i : x + i;
      if (!dst.inside(col, y + j)) continue;
      const uint32_t v = src(i, j);
      if (key && v == *key) continue;
      // The mask is indexed by block position, not by destination column, so a mirrored put keeps
      // each mask bit with its source pixel.
      if (mask && !mask->Bit(i, j)) continue;
      dst.at(col, y + j) = v;
    }
  }
}

// The source block clipped to a bitmap of the given size; false when
// nothing is left.
bool ClipSource(int64_t& x, int64_t& y, int64_t& sx, int64_t& sy, int64_t& w, int64_t& h, int sw, int sh) {
  const int64_t l = std::max<int64_t>(0, -sx), t = std::max<int64_t>(0, -sy);
  const int64_t r = std::max<int64_t>(0, sx + w - sw), b = std::max<int64_t>(0, sy + h - sh);
  x += l, sx += l, y += t, sy += t;
  w -= l + r, h -= t + b;
  return w >= 1 && h >= 1;
}

// Applies c to dst, the model of the destination, and returns the expected result, report and
// GetPat buffer. On a refusal dst is left unchanged.
TExpect Model(const TOpCase& c, TImage& dst, TPixFormat f, const TImage& src, TPixFormat sf) {
  TExpect e;
  const int64_t x = c.x, y = c.y, w = c.w, h = c.h;
  // The report always covers the block as given, clipped to the destination, not the pixels
  // actually written.
  auto mark = [&](int64_t mx, int64_t my, int64_t mw, int64_t mh) { e.report = MarkOf(mx, my, mw, mh, dst.w, dst.h); };
  auto block = [&](int64_t i, int64_t j) { return c.pixels.at(i, j); };
  switch (c.op) {
    case opPutPat:
    case opPutPatPitch:
      ModelPut(dst, x, y, w, h, block, c.reverse, std::nullopt, nullptr);
      break;
    case opPasPat:
    case opPasPatPitch:
      ModelPut(dst, x, y, w, h, block, c.reverse, c.key, nullptr);
      break;
    case opPasMPat:
      ModelPut(dst, x, y, w, h, block, c.reverse, std::nullopt, &c.mask);
      break;
    // GetPat reads the block unmirrored even with Reverse set, and gives no report. Pixels off the
    // bitmap leave the fill bytes in place.
    case opGetPat:
      e.got.assign(size_t(2 * kGetPatGuard + w * h * dst.bpp), kGetPatFill);
      for (int64_t j = 0; j < h; ++j) {
        for (int64_t i = 0; i < w; ++i) {
          if (dst.inside(x + i, y + j)) StorePixel(&e.got[size_t(kGetPatGuard + (j * w + i) * dst.bpp)], dst.at(x + i, y + j), dst.bpp);
        }
      }
      e.result = true;
      return e;
    case opDraw:
    case opDrawKey:
    case opDrawTLKey:
    case opDrawMask: {
      // These forms never clip the source: a block reaching outside it, or an incompatible format,
      // is refused. Partner formats copy raw values, fourth byte included.
      if (!Compatible(f, sf) || c.sx < 0 || c.sy < 0 || c.sx + w > src.w || c.sy + h > src.h) return e;
      std::optional<uint32_t> key;
      // DrawKey compares source values with the key colour packed in the destination format.
      // DrawTLKey uses the source's own top-left value, wherever the block lies.
      if (c.op == opDrawKey) key = ColourPixel(f, c.keyColour);
      if (c.op == opDrawTLKey) key = src.at(0, 0);
      auto from = [&](int64_t i, int64_t j) { return src.at(c.sx + i, c.sy + j); };
      ModelPut(dst, x, y, w, h, from, c.reverse, key, c.op == opDrawMask ? &c.mask : nullptr);
      break;
    }
    case opClipDraw:
    case opConvertCopy: {
      // ClipDraw is refused on a mirrored destination. ConvertCopy is not, but the model never
      // mirrors it.
      if (c.op == opClipDraw && (!Compatible(f, sf) || c.reverse)) return e;
      int64_t cx = x, cy = y, sx = c.sx, sy = c.sy, cw = w, ch = h;
      // A source block with nothing left after clipping still succeeds, but gives no report.
      e.result = true;
      if (!ClipSource(cx, cy, sx, sy, cw, ch, src.w, src.h)) return e;
      const bool convert = c.op == opConvertCopy;
      auto from = [&](int64_t i, int64_t j) {
        const uint32_t v = src.at(sx + i, sy + j);
        return convert ? ConvertPixel(sf, f, v) : v;
      };
      ModelPut(dst, cx, cy, cw, ch, from, false, std::nullopt, nullptr);
      // Unlike the other forms, the report covers only the clipped block.
      mark(cx, cy, cw, ch);
      return e;
    }
    case opIndexColorCopy: {
      // Negative offsets into the index image are refused; any other offset is read as given,
      // without clipping.
      if (c.sx < 0 || c.sy < 0) return e;
      // Each index selects a palette entry, which is then packed in the destination format.
      auto from = [&](int64_t i, int64_t j) { return PalettePixel(f, c.palette[c.pixels.at(c.sx + i, c.sy + j)]); };
      ModelPut(dst, x, y, w, h, from, false, std::nullopt, nullptr);
      break;
    }
    default: return e;
  }
  // Reached by the unclipped forms, which all succeed and report the block as given.
  e.result = true;
  mark(x, y, w, h);
  return e;
}

// Written so that an expected and an actual report can be compared as text, with an empty report
// shown as none.
std::string Show(const std::optional<RECT>& r) {
  if (!r) return "none";
  return "(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom) + ")";
}

// Follows the reports of a bitmap; expects at most one per operation.
struct TReportLog {
  // The handler keeps this log's address, so the log must stay in place while the bitmap may
  // report. Each report stores the modified rectangle at that moment.
  explicit TReportLog(TZoRGBBits& b) {
    b.OnChange = [this, &b](TObject*) {
      RECT r;
      b.GetModifiedRect(&r);
      rects.push_back(r);
    };
  }
  // Records a failure when an operation reported more than once, then gives the last report and
  // clears the list.
  std::optional<RECT> Take() {
    EXPECT_LE(rects.size(), 1u);
    std::optional<RECT> r;
    if (!rects.empty()) r = rects.back();
    rects.clear();
    return r;
  }
  std::vector<RECT> rects;
};

// ---- the suite

class TBlockRunner {
 public:
  TBlockRunner(const TZoRGBBitsStorage* suite, std::mt19937& rng) : suite_(suite), rng_(rng) {}

  // Inclusive of both ends; the modulo makes some values slightly more likely than others.
  int R(int lo, int hi) { return lo + int(rng_() % uint32_t(hi - lo + 1)); }

  // Runs c on dest (whose model is model) and checks everything against
  // the model; false after the first difference.
  ::testing::AssertionResult Check(const TOpCase& c, TZoRGBBits& dest, TImage& model, TReportLog& log,
                                   const std::function<bool(const TZoRGBBits&)>& intact) {
    // When the source is the destination, the model is copied before Model changes it, so the
    // expected pixels come from the source as it was before the operation. That is what the
    // overlap test relies on.
    TImage sourceModel = c.source == &dest ? model : (c.source ? Read(*c.source) : TImage());
    // The buffer forms have no source bitmap, so their source format is taken to be the
    // destination's.
    const TPixFormat sf = c.source ? c.source->PixFormat() : dest.PixFormat();
    const TExpect e = Model(c, model, dest.PixFormat(), sourceModel, sf);
    std::vector<uint8_t> got;
    // Drops reports from earlier writes, such as Random writing the source, so Take sees only this
    // operation.
    log.rects.clear();
    // The report is taken before Read so that only the operation's own report is counted.
    const bool result = c.Run(dest, got);
    const std::optional<RECT> report = log.Take();
    const TImage now = Read(dest);
    if (result != e.result) return ::testing::AssertionFailure() << "result " << result;
    if (now != model) return ::testing::AssertionFailure() << "pixels\n" << Show(now) << "want\n" << Show(model);
    if (Show(report) != Show(e.report)) return ::testing::AssertionFailure() << "report " << Show(report) << " want " << Show(e.report);
    if (c.op == opGetPat && got != e.got) return ::testing::AssertionFailure() << "GetPat buffer";
    // Every operation must release each lock it took, whatever its result.
    if (dest.LockCount() != 0 || (c.source && c.source->LockCount() != 0)) return ::testing::AssertionFailure() << "lock left";
    // The canary check runs on the destination and on a separate source, since a read past the
    // rows could also damage a neighbouring store.
    if (intact && (!intact(dest) || (c.source && c.source != &dest && !intact(*c.source)))) {
      return ::testing::AssertionFailure() << "storage outside the rows written";
    }
    // Drawing from a separate bitmap must leave its pixels unchanged.
    if (c.source && c.source != &dest && Read(*c.source) != sourceModel) return ::testing::AssertionFailure() << "source changed";
    return ::testing::AssertionSuccess();
  }

  // A random case; a new source bitmap, when one is needed, is kept in
  // keep. Keys are made to occur in the source.
  TOpCase Random(TZoRGBBits& dest, TImage& model, TBitsPtr& keep) {
    TOpCase c;
    const TPixFormat f = dest.PixFormat();
    const int bpp = Bpp(f);
    c.op = TOp(R(0, kOpCount - 1));
    c.reverse = R(0, 1);
    c.x = R(-12, 12), c.y = R(-12, 12), c.w = R(0, 12), c.h = R(0, 12), c.sx = R(-3, 12), c.sy = R(-3, 12);
    c.extra = R(0, 5);
    c.bottomUp = R(0, 1);
    // Mask sizes 1 to 17 cover one-bit masks and rows running over a byte boundary.
    if (c.op == opPasMPat || c.op == opDrawMask) c.mask = RandomMask(rng_, R(1, 17), R(1, 17));
    if (!FromBitmap(c.op)) {
      if (c.op == opIndexColorCopy) {
        // The index image is just large enough for the block at a non-negative offset.
        c.pixels = RandomImage(rng_, std::max(c.sx, 0) + c.w, std::max(c.sy, 0) + c.h, 1);
        c.palette.resize(256);
        for (RGBQUAD& q : c.palette) q = RGBQUAD{uint8_t(rng_()), uint8_t(rng_()), uint8_t(rng_()), uint8_t(rng_())};
      } else {
        c.pixels = RandomImage(rng_, c.w, c.h, bpp);
        // Three times in four the key is taken from the block. Then about a third of the pixels
        // are set to it, so keyed skipping is really exercised.
        c.key = c.pixels.px.empty() || R(0, 3) == 0 ? rng_() & PixelMask(bpp) : c.pixels.px[rng_() % c.pixels.px.size()];
        for (uint32_t& v : c.pixels.px) {
          if (R(0, 2) == 0) v = c.key;
        }
      }
      return c;
    }
    // The same bitmap as source now and then; otherwise a new one, of the
    // same kind, mostly of a compatible format.
    TImage* sourceModel = &model;
    TImage fresh;
    TZoRGBBits* source = &dest;
    // In 9 rounds of 10 a new source is made. Pick 0 takes any of the first seven kFormats
    // entries, pick 1 takes the partner format, and otherwise the format is the destination's.
    // ConvertCopy always takes a random format.
    if (R(0, 9) != 0) {
      TPixFormat sf = f;
      const int pick = R(0, 9);
      if (c.op == opConvertCopy || pick == 0) sf = kFormats[R(0, 6)];
      if (pick == 1) sf = Partner(f);
      keep = suite_->Make(R(1, 14), R(1, 14), sf);
      source = keep.get();
      fresh = RandomImage(rng_, source->Width(), source->Height(), source->BitDepth());
      sourceModel = &fresh;
    }
    c.source = source;
    // Keys are planted in the source model before it is written. The DrawKey key is packed in the
    // destination format and cut to the source's pixel size.
    if (c.op == opDrawKey || c.op == opDrawTLKey) {
      c.keyColour = TZoRGB(uint32_t(rng_()));
      const uint32_t key = c.op == opDrawKey ? ColourPixel(f, c.keyColour) : sourceModel->at(0, 0);
      for (uint32_t& v : sourceModel->px) {
        if (R(0, 2) == 0) v = key & PixelMask(sourceModel->bpp);
      }
    }
    // The planted keys reach the bitmap here. When the source is the destination, this writes the
    // updated model back, so the model and the bitmap still agree.
    Write(*source, *sourceModel);
    return c;
  }

 private:
  const TZoRGBBitsStorage* suite_;
  std::mt19937& rng_;
};

TEST_P(TZoRGBBitsStorage, BlockTransfersMatchModel) {
  // A fixed seed makes any failing round repeatable from its round number and Describe text.
  std::mt19937 rng = zotest::SeededRandom(2103);
  TBlockRunner runner(this, rng);
  const std::pair<int, int> sizes[] = {{9, 7}, {1, 1}};
  for (TPixFormat f : kFormats) {
    for (auto [width, height] : sizes) {
      SCOPED_TRACE(testing::Message() << "format " << int(f) << " " << width << "x" << height);
      TBitsPtr dest = Make(width, height, f);
      ASSERT_TRUE(dest);
      TImage model = RandomImage(rng, width, height, Bpp(f));
      Write(*dest, model);
      TReportLog log(*dest);
      for (int round = 0; round < 400; ++round) {
        // Releases the previous round's source bitmap.
        TBitsPtr keep;
        const TOpCase c = runner.Random(*dest, model, keep);
        ASSERT_TRUE(runner.Check(c, *dest, model, log, GetParam().intact)) << "round " << round << ": " << c.Describe();
      }
    }
  }
}

// Every bitmap form with the same bitmap as source and destination, the
// blocks shifted by one pixel in each direction.
TEST_P(TZoRGBBitsStorage, OverlappingBlocksReadTheSourceFirst) {
  std::mt19937 rng = zotest::SeededRandom(2264);
  TBlockRunner runner(this, rng);
  for (TPixFormat f : kFormats) {
    TBitsPtr dest = Make(9, 7, f);
    ASSERT_TRUE(dest);
    TImage model = RandomImage(rng, 9, 7, Bpp(f));
    Write(*dest, model);
    TReportLog log(*dest);
    for (TOp op : {opDraw, opClipDraw, opDrawKey, opDrawTLKey, opDrawMask, opConvertCopy}) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          for (bool reverse : {false, true}) {
            TOpCase c;
            c.op = op;
            c.sx = 2, c.sy = 1, c.w = 5, c.h = 4, c.x = 2 + dx, c.y = 1 + dy;
            c.reverse = reverse;
            c.source = dest.get();
            c.mask = RandomMask(rng, 3, 2);
            // Pixel (3, 2) lies inside the source block, so the key colour really occurs there.
            c.keyColour = dest->PixeltoTZoRGB(model.at(3, 2));
            ASSERT_TRUE(runner.Check(c, *dest, model, log, GetParam().intact)) << c.Describe();
          }
        }
      }
    }
  }
}

// Every source and destination pair, equal formats included. The whole 5 x 3 source goes to (1, 1)
// of a 7 x 5 destination, so the border must stay unchanged and the report must be (1,1,6,4).
TEST_P(TZoRGBBitsStorage, ConvertCopyFormatMatrix) {
  std::mt19937 rng = zotest::SeededRandom(2101);
  TBlockRunner runner(this, rng);
  for (TPixFormat sf : kFormats) {
    for (TPixFormat f : kFormats) {
      SCOPED_TRACE(testing::Message() << "from " << int(sf) << " to " << int(f));
      TBitsPtr source = Make(5, 3, sf);
      TBitsPtr dest = Make(7, 5, f);
      ASSERT_TRUE(source && dest);
      TImage sourceImage = RandomImage(rng, 5, 3, Bpp(sf));
      Write(*source, sourceImage);
      TImage model = RandomImage(rng, 7, 5, Bpp(f));
      Write(*dest, model);
      TReportLog log(*dest);
      TOpCase c;
      c.op = opConvertCopy;
      c.x = 1, c.y = 1, c.w = 5, c.h = 3;
      c.source = source.get();
      ASSERT_TRUE(runner.Check(c, *dest, model, log, GetParam().intact));
    }
  }
}

// The 6 x 3 block from (2, 1) exactly fills the 8 x 4 index image. Rows padded by 3 bytes are
// tried in both orders.
TEST_P(TZoRGBBitsStorage, IndexColorCopyIntoEveryFormat) {
  std::mt19937 rng = zotest::SeededRandom(2236);
  TBlockRunner runner(this, rng);
  for (TPixFormat f : kFormats) {
    SCOPED_TRACE(int(f));
    TBitsPtr dest = Make(8, 6, f);
    ASSERT_TRUE(dest);
    TImage model = RandomImage(rng, 8, 6, Bpp(f));
    Write(*dest, model);
    TReportLog log(*dest);
    for (bool bottomUp : {false, true}) {
      TOpCase c;
      c.op = opIndexColorCopy;
      c.x = 1, c.y = 2, c.w = 6, c.h = 3, c.sx = 2, c.sy = 1, c.extra = 3, c.bottomUp = bottomUp;
      c.pixels = RandomImage(rng, 8, 4, 1);
      c.palette.resize(256);
      for (RGBQUAD& q : c.palette) q = RGBQUAD{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      ASSERT_TRUE(runner.Check(c, *dest, model, log, GetParam().intact));
    }
  }
}

// PSet, lines, boxes and Cls give the same pixels and reports as on the
// heap bitmap, whose rows are plain.
TEST_P(TZoRGBBitsStorage, SimpleDrawingMatchesTheHeapBitmap) {
  std::mt19937 rng = zotest::SeededRandom(2102);
  for (TPixFormat f : kFormats) {
    SCOPED_TRACE(int(f));
    TBitsPtr kind = Make(11, 8, f);
    ASSERT_TRUE(kind);
    TZoRGBBits heap(nullptr);
    heap.SetPixFormat(f);
    heap.SetWidth(11);
    heap.SetHeight(8);
    ASSERT_TRUE(heap.Create());
    TReportLog kindLog(*kind), heapLog(heap);
    for (int round = 0; round < 200; ++round) {
      const int op = int(rng() % 8);
      // Coordinates start below zero and pass the 11 x 8 size, so clipping on every edge is
      // exercised.
      const int32_t a = int32_t(rng() % 20) - 5, b = int32_t(rng() % 16) - 4, c = int32_t(rng() % 20) - 5,
                    d = int32_t(rng() % 16) - 4;
      const uint32_t pixel = rng();
      auto apply = [&](TZoRGBBits& t) -> uint32_t {
        switch (op) {
          case 0: return t.PSet(a, b, pixel);
          case 1: return t.ZoLine(a, b, c, d, pixel);
          case 2: return t.Line(a, b, c, d, pixel);
          case 3: return t.Box(a, b, c, d, pixel);
          case 4: return t.BoxFill(a, b, c, d, pixel);
          case 5: return t.ZoBoxFill(a, b, c, d, pixel);
          // Folds PGet and TopLeftGet into one comparable value.
          case 6: return t.PGet(a, b) ^ (t.TopLeftGet() << 1);
          // Cls runs only when op 7 falls on a round divisible by 40; other op 7 rounds do
          // nothing.
          default: return round % 40 == 0 ? (t.Cls(), 1u) : 0u;
        }
      };
      ASSERT_EQ(apply(*kind), apply(heap)) << "op " << op << " round " << round;
      ASSERT_EQ(Read(*kind), Read(heap)) << "op " << op << " round " << round;
      ASSERT_EQ(kindLog.rects.size(), heapLog.rects.size());
      for (size_t i = 0; i < kindLog.rects.size(); ++i) ASSERT_EQ(Show(kindLog.rects[i]), Show(heapLog.rects[i]));
      kindLog.rects.clear();
      heapLog.rects.clear();
      // Drawing must leave this kind's storage outside its rows intact and hold no lock.
      ASSERT_TRUE(Intact(*kind));
      ASSERT_EQ(kind->LockCount(), 0);
    }
  }
}

// ---- worked examples of the block transfers

struct TBlockExample {
  const char* name;
  std::function<void(const TZoRGBBitsStorage&, std::mt19937&)> check;
};

// Sets each pixel from its coordinates; used where examples need known values.
TImage Filled(int w, int h, int bpp, const std::function<uint32_t(int, int)>& value) {
  TImage img(w, h, bpp);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.at(x, y) = value(x, y);
  }
  return img;
}

// Creates a bitmap of the kind under test holding img. It stays null when Make fails.
TBitsPtr MakeWith(const TZoRGBBitsStorage& suite, const TImage& img, TPixFormat f) {
  TBitsPtr b = suite.Make(img.w, img.h, f);
  if (b) Write(*b, img);
  return b;
}

const TBlockExample kBlockExamples[] = {
    {"Draw clipped at the top left copies from (sx + 10, sy + 20) and marks (0, 0)-(89, 79)",
     [](const TZoRGBBitsStorage& s, std::mt19937& rng) {
       const TImage src = RandomImage(rng, 110, 110, 3);
       TBitsPtr source = MakeWith(s, src, pf24_888);
       TBitsPtr dest = s.Make(95, 85, pf24_888);
       TReportLog log(*dest);
       // The block lies inside the 110 x 110 source, so Draw succeeds. The first 10 columns and 20
       // rows fall off the destination, so column x takes source column 15 + x, for x up to 89.
       EXPECT_TRUE(dest->Draw(-10, -20, source.get(), 5, 6, 100, 100));
       const TImage got = Read(*dest);
       for (int y = 0; y < 85; ++y) {
         for (int x = 0; x < 95; ++x) {
           const uint32_t want = x < 90 && y < 80 ? src.at(5 + 10 + x, 6 + 20 + y) : 0;
           ASSERT_EQ(got.at(x, y), want) << x << "," << y;
         }
       }
       EXPECT_EQ(Show(log.Take()), "(0,0,90,80)");
     }},
    {"Draw sticking out of the source by one pixel is false; ClipDraw draws the inside",
     [](const TZoRGBBitsStorage& s, std::mt19937& rng) {
       const TImage src = RandomImage(rng, 10, 10, 2);
       TBitsPtr source = MakeWith(s, src, pf16_565);
       TBitsPtr dest = s.Make(10, 10, pf16_565);
       TReportLog log(*dest);
       // 5 + 6 = 11 passes the source's 10 columns, so Draw refuses and changes nothing. ClipDraw
       // cuts the block to 5 x 5.
       EXPECT_FALSE(dest->Draw(0, 0, source.get(), 5, 5, 6, 5));
       EXPECT_EQ(Read(*dest), TImage(10, 10, 2));
       EXPECT_EQ(Show(log.Take()), "none");
       EXPECT_TRUE(dest->ClipDraw(0, 0, source.get(), 5, 5, 6, 5));
       const TImage got = Read(*dest);
       for (int y = 0; y < 10; ++y) {
         for (int x = 0; x < 10; ++x) EXPECT_EQ(got.at(x, y), x < 5 && y < 5 ? src.at(5 + x, 5 + y) : 0u);
       }
       EXPECT_EQ(Show(log.Take()), "(0,0,5,5)");
     }},
    {"ClipDraw of a block wholly outside the source is true and draws nothing",
     [](const TZoRGBBitsStorage& s, std::mt19937& rng) {
       TBitsPtr source = MakeWith(s, RandomImage(rng, 4, 4, 4), pf32_888);
       TBitsPtr dest = s.Make(4, 4, pf32_888);
       TReportLog log(*dest);
       // sx 4 on a source 4 wide leaves no columns. The next call, with sx -3 and w 3, loses all
       // three to the left.
       EXPECT_TRUE(dest->ClipDraw(0, 0, source.get(), 4, 0, 3, 3));
       EXPECT_TRUE(dest->ClipDraw(0, 0, source.get(), -3, 1, 3, 3));
       EXPECT_EQ(Read(*dest), TImage(4, 4, 4));
       EXPECT_EQ(Show(log.Take()), "none");
     }},
    {"Draw from 565 to 555 is false; ConvertCopy converts",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       // 0xF81F unpacks to 255, 0, 255 and packs into 555 as 0x7C00 | 31 = 0x7C1F. 0x07E0 gives
       // green 255, which becomes 31 << 5 = 0x3E0.
       TBitsPtr source = MakeWith(s, Filled(2, 1, 2, [](int x, int) { return x ? 0x07E0u : 0xF81Fu; }), pf16_565);
       TBitsPtr dest = s.Make(2, 1, pf16_555);
       EXPECT_FALSE(dest->Draw(0, 0, source.get(), 0, 0, 2, 1));
       EXPECT_TRUE(dest->ConvertCopy(0, 0, source.get(), 0, 0, 2, 1));
       const TImage got = Read(*dest);
       EXPECT_EQ(got.at(0, 0), 0x7C1Fu);
       EXPECT_EQ(got.at(1, 0), 0x03E0u);
     }},
    {"Draw from 8888 to 888 keeps the fourth byte",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       // The two formats are partners, so Draw copies the raw value and 888 keeps byte 0xAB.
       TBitsPtr source = MakeWith(s, Filled(1, 1, 4, [](int, int) { return 0xAB123456u; }), pf32_8888);
       TBitsPtr dest = s.Make(1, 1, pf32_888);
       EXPECT_TRUE(dest->Draw(0, 0, source.get(), 0, 0, 1, 1));
       EXPECT_EQ(Read(*dest).at(0, 0), 0xAB123456u);
     }},
    {"Reverse: column Width - 1 receives source column (x + w - Width) + sx",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       TBitsPtr source = MakeWith(s, Filled(20, 1, 3, [](int x, int) { return uint32_t(x + 1); }), pf24_888);
       TBitsPtr dest = s.Make(10, 1, pf24_888);
       dest->SetReverse(true);
       TReportLog log(*dest);
       // Mirrored, block column i lands on column 13 - i. Columns 10 to 13 fall off, and column 9
       // takes i = 4, source column 7, value 8. Column 5 is left untouched.
       EXPECT_TRUE(dest->Draw(6, 0, source.get(), 3, 0, 8, 1));
       const TImage got = Read(*dest);
       EXPECT_EQ(got.at(9, 0), uint32_t((6 + 8 - 10) + 3 + 1));
       for (int x = 6; x < 10; ++x) EXPECT_EQ(got.at(x, 0), uint32_t(3 + (6 + 8 - 1 - x) + 1));
       EXPECT_EQ(got.at(5, 0), 0u);
       EXPECT_EQ(Show(log.Take()), "(6,0,10,1)");
     }},
    {"ClipDraw into a Reverse bitmap is false",
     [](const TZoRGBBitsStorage& s, std::mt19937& rng) {
       TBitsPtr source = MakeWith(s, RandomImage(rng, 3, 3, 3), pf24_888);
       TBitsPtr dest = s.Make(3, 3, pf24_888);
       dest->SetReverse(true);
       EXPECT_FALSE(dest->ClipDraw(0, 0, source.get(), 0, 0, 3, 3));
       EXPECT_EQ(Read(*dest), TImage(3, 3, 3));
     }},
    {"DrawTLKey skips the source's pixel (0, 0) wherever the block lies",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       // 0x77 sits at (0, 0) and also at (3, 3) and (4, 2). Those two lie at block positions (1,
       // 1) and (2, 0), so those destination pixels stay 0.
       auto value = [](int x, int y) { return (x == 0 && y == 0) || (x == 3 && y == 3) || (x == 4 && y == 2) ? 0x77u : uint32_t(10 * y + x + 1); };
       TBitsPtr source = MakeWith(s, Filled(6, 6, 2, value), pf16_4444);
       TBitsPtr dest = s.Make(3, 3, pf16_4444);
       EXPECT_TRUE(dest->DrawTLKey(0, 0, source.get(), 2, 2, 3, 3));
       const TImage got = Read(*dest);
       for (int y = 0; y < 3; ++y) {
         for (int x = 0; x < 3; ++x) {
           const uint32_t v = value(2 + x, 2 + y);
           EXPECT_EQ(got.at(x, y), v == 0x77u ? 0u : v) << x << "," << y;
         }
       }
     }},
    {"PasMPat with a 1 x 1 mask copies all or nothing",
     [](const TZoRGBBitsStorage& s, std::mt19937& rng) {
       const TImage block = RandomImage(rng, 4, 3, 4);
       const TBuffer packed = MakeBuffer(block, 0, false);
       TBitsPtr dest = s.Make(4, 3, pf32_8888);
       // A 1 x 1 mask uses only the top bit of its byte: clear in 0x7F, set in 0x80.
       const uint8_t clear = 0x7F, set = 0x80;
       EXPECT_TRUE(dest->PasMPat(0, 0, 4, 3, packed.base(), &clear, 1, 1));
       EXPECT_EQ(Read(*dest), TImage(4, 3, 4));
       EXPECT_TRUE(dest->PasMPat(0, 0, 4, 3, packed.base(), &set, 1, 1));
       EXPECT_EQ(Read(*dest), block);
     }},
    {"PasMPat partly left of the bitmap uses mask bit (-x) mod maskW in column 0",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       const TImage block = Filled(8, 1, 2, [](int x, int) { return uint32_t(x + 1); });
       const TBuffer packed = MakeBuffer(block, 0, false);
       TBitsPtr dest = s.Make(4, 1, pf16_555);
       const uint8_t mask = 0x20;  // bit 2 of 3
       // Columns 0 to 3 take block columns 5 to 8. Column 1 takes bit 6 % 3 = 0 and column 2 takes
       // bit 7 % 3 = 1; both are clear.
       EXPECT_TRUE(dest->PasMPat(-5, 0, 8, 1, packed.base(), &mask, 3, 1));
       const TImage got = Read(*dest);
       EXPECT_EQ(got.at(0, 0), 6u);  // block column 5: bit 5 mod 3 = 2
       EXPECT_EQ(got.at(1, 0), 0u);
       EXPECT_EQ(got.at(2, 0), 0u);
       EXPECT_EQ(got.at(3, 0), 0u);  // block column 8 is past the block
     }},
    {"ZoConvert from pfNone is false",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       for (TPixFormat f : kFormats) {
         TBitsPtr dest = s.Make(2, 2, f);
         const uint8_t pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
         // The refusal must leave each new bitmap all zero.
         EXPECT_FALSE(dest->ZoConvert(0, 0, 2, 2, pixels, pfNone, 8)) << int(f);
         EXPECT_EQ(Read(*dest), TImage(2, 2, Bpp(f)));
       }
     }},
    {"IndexColorCopy into 565 packs each palette entry",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       // RGBQUAD stores blue, green, red and reserved in that order. Entry 7 therefore means red
       // 0x12, green 0x34, blue 0x56, which packs to 0x11AA. Entry 200 is white, 0xFFFF.
       std::vector<RGBQUAD> palette(256, RGBQUAD{0, 0, 0, 0});
       palette[7] = RGBQUAD{0x56, 0x34, 0x12, 0xAB};
       palette[200] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
       const uint8_t indices[] = {7, 200, 0, 7};
       TBitsPtr dest = s.Make(2, 2, pf16_565);
       EXPECT_TRUE(dest->IndexColorCopy(0, 0, indices, palette.data(), 0, 0, 2, 2, 2));
       EXPECT_EQ(Read(*dest), Filled(2, 2, 2, [](int x, int y) { return std::array<uint32_t, 4>{0x11AA, 0xFFFF, 0, 0x11AA}[size_t(2 * y + x)]; }));
     }},
    {"GetPat of a block partly outside fills only the inside part, at its place",
     [](const TZoRGBBitsStorage& s, std::mt19937&) {
       TBitsPtr source = MakeWith(s, Filled(4, 4, 3, [](int x, int y) { return uint32_t(0x10 * y + x + 1); }), pf24_888);
       std::vector<uint8_t> buf(27, 0xEE);
       // The 3 x 3 block at (-1, -1) fills 27 bytes. Only i and j of 1 or more are inside; the
       // rest keep 0xEE.
       EXPECT_TRUE(source->GetPat(-1, -1, 3, 3, buf.data()));
       for (int j = 0; j < 3; ++j) {
         for (int i = 0; i < 3; ++i) {
           const uint32_t want = i >= 1 && j >= 1 ? uint32_t(0x10 * (j - 1) + (i - 1) + 1) : 0xEEEEEEu;
           EXPECT_EQ(LoadPixel(&buf[size_t(3 * (3 * j + i))], 3), want) << i << "," << j;
         }
       }
     }},
};

// One generator runs through all the examples in order, so each example's random data is fixed.
TEST_P(TZoRGBBitsStorage, BlockWorkedExamples) {
  std::mt19937 rng = zotest::SeededRandom(2248);
  for (const TBlockExample& e : kBlockExamples) {
    SCOPED_TRACE(e.name);
    e.check(*this, rng);
  }
}


// ---- refusals and extreme arguments

struct TRefusal {
  const char* name;
  bool want;
  // Called with the destination first and the source second.
  std::function<bool(TZoRGBBits& dest, TZoRGBBits& source)> call;
  // Makes the destination's Lock return false for the duration of the call.
  bool destLockFails = false;
  bool sourceLockFails = false;
  // Sets Reverse on the destination before the call.
  bool reverse = false;
  // Releases the destination before the call.
  bool uncreated = false;
  // Marks its corners as given (an inverted block marks a real area).
  bool marksCorners = false;
};

// A false result changes nothing and reports nothing; a true one here
// draws nothing (the block lies off the bitmap) and reports at most an
// empty area.
TEST(TZoRGBBits, BlockRefusalsChangeNothing) {
  // Only the first 16 bytes are non-zero; the blocks here are small enough to read within the 64
  // bytes.
  static const uint8_t kPixels[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Every mask bit is set, so a mask never hides a pixel that should be written.
  static const uint8_t kMask[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  static const std::vector<RGBQUAD> kPalette(256, RGBQUAD{1, 2, 3, 4});
  const uint8_t* px = kPixels;
  const uint8_t* mask = kMask;
  const RGBQUAD* pal = kPalette.data();
  // Sums such as kMax - 2 + 8 would wrap if formed in 32 bits; every such call is expected to
  // touch nothing.
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  // Fields are given in order: the wanted result, the call, then the dest-lock, source-lock,
  // reverse, uncreated and marksCorners flags. The two "uncreated source" cases name their
  // parameters swapped, so the released first bitmap serves as the source.
  const TRefusal cases[] = {
      // converter and palette
      {"ZoConvert from pfNone", false, [&](auto& d, auto&) { return d.ZoConvert(0, 0, 2, 2, px, pfNone, 6); }},
      {"ZoConvert from a format past the table", false, [&](auto& d, auto&) { return d.ZoConvert(0, 0, 2, 2, px, TPixFormat(8), 6); }},
      {"ZoConvert from null", false, [&](auto& d, auto&) { return d.ZoConvert(0, 0, 2, 2, nullptr, pf24_888, 6); }},
      {"IndexColorCopy without a palette", false, [&](auto& d, auto&) { return d.IndexColorCopy(0, 0, px, nullptr, 0, 0, 2, 2, 2); }},
      {"ZoIndexColor without a palette", false, [&](auto& d, auto&) { return d.ZoIndexColor(0, 0, 2, 2, px, nullptr, 2); }},
      {"IndexColorCopy sx < 0", false, [&](auto& d, auto&) { return d.IndexColorCopy(0, 0, px + 8, pal, -1, 0, 2, 2, 2); }},
      {"IndexColorCopy sy < 0", false, [&](auto& d, auto&) { return d.IndexColorCopy(0, 0, px + 8, pal, 0, -1, 2, 2, 2); }},
      {"IndexColorCopy from null", false, [&](auto& d, auto&) { return d.IndexColorCopy(0, 0, nullptr, pal, 0, 0, 2, 2, 2); }},
      // masks
      {"PasMPat maskW 0", false, [&](auto& d, auto&) { return d.PasMPat(0, 0, 2, 2, px, mask, 0, 1); }},
      {"PasMPat maskH 0", false, [&](auto& d, auto&) { return d.PasMPat(0, 0, 2, 2, px, mask, 1, 0); }},
      {"PasMPat maskW -3", false, [&](auto& d, auto&) { return d.PasMPat(0, 0, 2, 2, px, mask, -3, 1); }},
      {"PasMPat without a mask", false, [&](auto& d, auto&) { return d.PasMPat(0, 0, 2, 2, px, nullptr, 1, 1); }},
      {"DrawMask maskW 0", false, [&](auto& d, auto& s) { return d.DrawMask(0, 0, &s, 0, 0, 2, 2, mask, 0, 1); }},
      {"DrawMask maskH -1", false, [&](auto& d, auto& s) { return d.DrawMask(0, 0, &s, 0, 0, 2, 2, mask, 1, -1); }},
      {"ZoPutPatM maskW 0", false, [&](auto& d, auto&) { return d.ZoPutPatM(0, 0, 2, 2, px, 6, mask, 0, 1); }},
      {"ZoPutPatMR maskH 0", false, [&](auto& d, auto&) { return d.ZoPutPatMR(0, 0, 2, 2, px, 6, mask, 1, 0); }, false, false, true},
      {"ZoPutPatM reversed maskW 0", false, [&](auto& d, auto&) { return d.ZoPutPatM(0, 0, 2, 2, px, 6, mask, 0, 1); }, false, false, true},
      // the mirrored puts need Reverse
      {"ZoPutPatR without Reverse", false, [&](auto& d, auto&) { return d.ZoPutPatR(0, 0, 2, 2, px, 6, false, 0); }},
      {"ZoPutPatMR without Reverse", false, [&](auto& d, auto&) { return d.ZoPutPatMR(0, 0, 2, 2, px, 6, mask, 8, 1); }},
      // sources
      {"PutPat from null", false, [&](auto& d, auto&) { return d.PutPat(0, 0, 2, 2, nullptr); }},
      {"GetPat into null", false, [&](auto& d, auto&) { return d.GetPat(0, 0, 2, 2, nullptr); }},
      {"Draw from null", false, [&](auto& d, auto&) { return d.Draw(0, 0, nullptr, 0, 0, 2, 2); }},
      {"ClipDraw from null", false, [&](auto& d, auto&) { return d.ClipDraw(0, 0, nullptr, 0, 0, 2, 2); }},
      {"DrawTLKey from null", false, [&](auto& d, auto&) { return d.DrawTLKey(0, 0, nullptr, 0, 0, 2, 2); }},
      {"ConvertCopy from null", false, [&](auto& d, auto&) { return d.ConvertCopy(0, 0, nullptr, 0, 0, 2, 2); }},
      {"Draw sx + w past INT32_MAX", false, [&](auto& d, auto& s) { return d.Draw(0, 0, &s, 5, 0, kMax, 1); }},
      {"Draw sy + h past INT32_MAX", false, [&](auto& d, auto& s) { return d.Draw(0, 0, &s, 0, 5, 1, kMax); }},
      {"Draw block left of the source", false, [&](auto& d, auto& s) { return d.Draw(0, 0, &s, -1, 0, 2, 2); }},
      // locks
      {"PutPat, lock refused", false, [&](auto& d, auto&) { return d.PutPat(0, 0, 2, 2, px); }, true},
      {"PasMPat, lock refused", false, [&](auto& d, auto&) { return d.PasMPat(0, 0, 2, 2, px, mask, 8, 1); }, true},
      {"PasMPat off the bitmap, lock refused", false, [&](auto& d, auto&) { return d.PasMPat(-5, 0, 2, 2, px, mask, 8, 1); }, true},
      {"GetPat, lock refused", false, [&](auto& d, auto&) {
         // 12 bytes hold the 2 x 2 block at the 3 bytes per pixel these bitmaps are written with.
         uint8_t buf[12] = {};
         return d.GetPat(0, 0, 2, 2, buf);
       }, true},
      {"ZoConvert, lock refused", false, [&](auto& d, auto&) { return d.ZoConvert(0, 0, 2, 2, px, pf16_565, 4); }, true},
      {"IndexColorCopy, lock refused", false, [&](auto& d, auto&) { return d.IndexColorCopy(0, 0, px, pal, 0, 0, 2, 2, 2); }, true},
      {"Draw, lock refused", false, [&](auto& d, auto& s) { return d.Draw(0, 0, &s, 0, 0, 2, 2); }, true},
      {"Draw, source lock refused", false, [&](auto& d, auto& s) { return d.Draw(0, 0, &s, 0, 0, 2, 2); }, false, true},
      {"ConvertCopy, source lock refused", false, [&](auto& d, auto& s) { return d.ConvertCopy(0, 0, &s, 0, 0, 2, 2); }, false, true},
      {"ZoLine, lock refused", false, [&](auto& d, auto&) { return d.ZoLine(0, 0, 3, 3, 1); }, true},
      {"Box, lock refused", false, [&](auto& d, auto&) { return d.Box(0, 0, 3, 3, 1); }, true},
      {"BoxFill, lock refused", false, [&](auto& d, auto&) { return d.BoxFill(0, 0, 3, 3, 1); }, true},
      {"PSet, lock refused", false, [&](auto& d, auto&) { return d.PSet(0, 0, 1); }, true},
      {"PGet, lock refused", false, [&](auto& d, auto&) { return d.PGet(0, 0) != 0 || d.TopLeftGet() != 0; }, true},
      {"a put off the bitmap does not lock", true, [&](auto& d, auto&) { return d.PutPat(8, 0, 2, 2, px); }, true},
      {"ClipDraw of nothing does not lock", true, [&](auto& d, auto& s) { return d.ClipDraw(0, 0, &s, 8, 0, 2, 2); }, true, true},
      // not created
      {"PutPat, not created", false, [&](auto& d, auto&) { return d.PutPat(0, 0, 2, 2, px); }, false, false, false, true},
      {"PasMPat, not created", false, [&](auto& d, auto&) { return d.PasMPat(0, 0, 2, 2, px, mask, 8, 1); }, false, false, false, true},
      {"GetPat, not created", false, [&](auto& d, auto&) {
         uint8_t buf[12] = {};
         return d.GetPat(0, 0, 2, 2, buf);
       }, false, false, false, true},
      {"ZoConvert, not created", false, [&](auto& d, auto&) { return d.ZoConvert(0, 0, 2, 2, px, pf24_888, 6); }, false, false, false, true},
      {"IndexColorCopy, not created", false, [&](auto& d, auto&) { return d.IndexColorCopy(0, 0, px, pal, 0, 0, 2, 2, 2); }, false, false, false, true},
      {"ConvertCopy, not created", false, [&](auto& d, auto& s) { return d.ConvertCopy(0, 0, &s, 0, 0, 2, 2); }, false, false, false, true},
      {"Draw from an uncreated source", false, [&](auto& s, auto& d) { return d.Draw(0, 0, &s, 0, 0, 2, 2); }, false, false, false, true},
      {"ConvertCopy from an uncreated source", false, [&](auto& s, auto& d) { return d.ConvertCopy(0, 0, &s, 0, 0, 2, 2); }, false, false, false, true},
      // extreme arguments: sums past INT32_MAX must not wrap onto the bitmap
      {"PutPat at x near INT32_MAX", true, [&](auto& d, auto&) { return d.PutPat(kMax - 2, 0, 8, 2, px); }},
      {"PutPat at y near INT32_MAX", true, [&](auto& d, auto&) { return d.PutPat(0, kMax - 1, 2, 4, px); }},
      {"PutPat reversed at x near INT32_MAX", true, [&](auto& d, auto&) { return d.PutPat(kMax - 2, 0, 8, 2, px); }, false, false, true},
      {"PutPat from INT32_MIN, INT32_MAX wide", true, [&](auto& d, auto&) { return d.PutPat(kMin, 0, kMax, 1, px); }},
      {"PasPatPitch at x near INT32_MAX", true, [&](auto& d, auto&) { return d.PasPatPitch(kMax - 1, 0, 4, 2, px, 12, 0); }},
      {"PasMPat at x near INT32_MAX", true, [&](auto& d, auto&) { return d.PasMPat(kMax - 2, 0, 8, 1, px, mask, 1, 1); }},
      {"PasMPat at y near INT32_MAX", true, [&](auto& d, auto&) { return d.PasMPat(0, kMax - 1, 2, 4, px, mask, 1, 1); }},
      {"PasMPat reversed at x near INT32_MAX", true, [&](auto& d, auto&) { return d.PasMPat(kMax - 2, 0, 8, 1, px, mask, 1, 1); }, false, false, true},
      {"GetPat at x near INT32_MAX", true, [&](auto& d, auto&) {
         // The block lies wholly past the right edge, so GetPat must succeed and leave the buffer
         // all zero.
         uint8_t buf[24] = {};
         return d.GetPat(kMax - 2, 0, 8, 1, buf) && std::all_of(buf, buf + 24, [](uint8_t b) { return b == 0; });
       }},
      {"Draw at x near INT32_MAX", true, [&](auto& d, auto& s) { return d.Draw(kMax - 2, 0, &s, 0, 0, 8, 1); }},
      {"ClipDraw moved past INT32_MAX", true, [&](auto& d, auto& s) { return d.ClipDraw(kMax - 1, 0, &s, -4, 0, 8, 1); }},
      {"ClipDraw from INT32_MIN", true, [&](auto& d, auto& s) { return d.ClipDraw(0, 0, &s, kMin, kMin, kMax, kMax); }},
      {"ConvertCopy moved past INT32_MAX", true, [&](auto& d, auto& s) { return d.ConvertCopy(kMax - 1, 0, &s, -4, 0, 8, 1); }},
      {"ZoConvert at x near INT32_MAX", true, [&](auto& d, auto&) { return d.ZoConvert(kMax - 2, 0, 8, 1, px, pf24_888, 24); }},
      {"IndexColorCopy at x near INT32_MAX", true, [&](auto& d, auto&) { return d.IndexColorCopy(kMax - 2, 0, px, pal, 0, 0, 8, 1, 8); }},
      {"negative sizes", true, [&](auto& d, auto& s) {
         // Each negative size spans real pixels in the other direction, so these calls may mark
         // their corners; marksCorners is set for this case.
         uint8_t buf[4] = {};
         return d.PutPat(2, 2, -3, 2, px) && d.PasMPat(2, 2, -3, -2, px, mask, 1, 1) && d.Draw(0, 0, &s, 9, 0, -3, 1) &&
                d.ZoConvert(2, 2, -1, 3, px, pf16_565, 4) && d.GetPat(1, 1, -2, 2, buf);
       }, false, false, false, false, true},
  };
  std::mt19937 rng = zotest::SeededRandom(2240);
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    // New bitmaps for each case, so a changed lock count or Reverse state cannot carry over.
    TLockFailBits dest, source;
    for (TZoRGBBits* b : {static_cast<TZoRGBBits*>(&dest), static_cast<TZoRGBBits*>(&source)}) {
      b->SetWidth(8);
      b->SetHeight(6);
      ASSERT_TRUE(b->Create());
      Write(*b, RandomImage(rng, 8, 6, 3));
    }
    // Taken before Reverse and Release, as the reference the destination must still match
    // afterwards.
    const TImage before = Read(dest);
    dest.SetReverse(c.reverse);
    if (c.uncreated) dest.Release();
    TReportLog log(dest);
    dest.failLock = c.destLockFails;
    source.failLock = c.sourceLockFails;
    EXPECT_EQ(c.call(dest, source), c.want);
    // Cleared before the checks so that Read's own Lock succeeds.
    dest.failLock = source.failLock = false;
    // True results draw nothing here, so any report must be empty, except for the corner-marking
    // case. False results must not report at all.
    if (c.want && !c.marksCorners) {
      for (const RECT& r : log.rects) EXPECT_EQ(Show(std::optional<RECT>(r)), "(0,0,0,0)");
    } else if (!c.want) {
      EXPECT_TRUE(log.rects.empty());
    }
    EXPECT_EQ(dest.LockCount(), 0);
    EXPECT_EQ(source.LockCount(), 0);
    // A released destination has no rows to read back.
    if (!c.uncreated) {
      EXPECT_EQ(Read(dest), before);
    }
  }
}

// Bitmaps share no mutable state: two threads drawing on bitmaps of their
// own give what one thread gives.
TEST(TZoRGBBits, SeparateBitmapsDrawOnSeparateThreaded) {
  // Each seed gives a fixed sequence of fills, conversions and self-draws on its own pair of
  // bitmaps. ConvertCopy swaps x and y for the destination, and Draw reads from the destination
  // itself.
  auto draw = [](uint32_t seed) {
    std::mt19937 rng(seed);
    TZoRGBBits dest(nullptr), source(nullptr);
    dest.SetPixFormat(pf16_565);
    source.SetPixFormat(pf32_8888);
    EXPECT_TRUE(dest.Create() && source.Create());
    for (int i = 0; i < 200; ++i) {
      const int32_t x = int32_t(rng() % 700) - 30, y = int32_t(rng() % 540) - 30, w = int32_t(rng() % 64), h = int32_t(rng() % 64);
      source.BoxFill(x, y, x + w, y + h, rng());
      dest.ConvertCopy(y, x, &source, x, y, w, h);
      dest.Draw(x, y, &dest, y & 0xFF, x & 0xFF, w, h);
    }
    return Read(dest);
  };
  // The single-threaded results are computed first and then compared with the same seeds run at
  // the same time on two threads.
  const TImage alone1 = draw(1), alone2 = draw(2);
  TImage together1, together2;
  std::thread t1([&] { together1 = draw(1); });
  std::thread t2([&] { together2 = draw(2); });
  t1.join();
  t2.join();
  EXPECT_EQ(together1, alone1);
  EXPECT_EQ(together2, alone2);
}

}  // namespace
