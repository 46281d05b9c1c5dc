// The blends of TZoRGBBits: cross-fades, saturating add and subtract, and
// the blends weighted by an alpha plane or by the source's own alpha.
//
// Design notes.
//
// Two layers. BlendFrom validates the bitmaps, clips the block against
// every source and plane at one shared offset (so a pixel missing from any
// of them is dropped), locks the sources in argument order with guards
// that unlock in reverse on every path, and hands raw pointers to
// BlendBlock. BlendBlock clips against this bitmap, moving each pointer by
// its own pixel size and pitch, locks this bitmap and runs one kernel per
// row. Kernels and levels are chosen once per call; the levels travel with
// each kernel call, so nothing here is shared between bitmaps.
//
// Clipping is done in int64_t; pointers are formed only for a block that
// survived it, each row as base + row * pitch in ptrdiff_t, never by
// stepping past the last row (with a bottom-up pitch that would leave the
// block).
//
// The mask blends meet directly only for 3- or 4-byte pixels on both
// sides; everything else goes through 32-bit working rows, allocated once
// per call. Converting a 16-bit row back would lose the bit above the
// colours of 555 and 5551, which the kernels leave in the fourth byte of
// the working row; it is put back from there.
//
// A source that is this bitmap: exactly the destination block runs in
// place (every output pixel depends only on the same pixel of the inputs),
// except B of the two-source mask, which A's copy would overwrite. Any
// other source sharing bytes with this bitmap is copied out first, so the
// result is that of blending from a snapshot.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#include "core/base/Zomem.h"
#include "media/pixels/Zorgbbits.h"
#include "media/pixels/Zorgbeffect.h"

namespace {

TGlobalHeapBlock BlendHeapAlloc(int64_t bytes) {
  if (bytes < 1 || uint64_t(bytes) > uint64_t(PTRDIFF_MAX)) return nullptr;
  return TGlobalHeapBlock(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(bytes))));
}

enum class TBlendKind { Cross, Add, Sub, Mask, OwnMask, TwoMask, DoubleMask };

bool IsMaskKind(TBlendKind k) {
  return k == TBlendKind::Mask || k == TBlendKind::TwoMask || k == TBlendKind::DoubleMask;
}

// The lowest and one-past-highest address of h rows of rowBytes bytes,
// rows pitch apart.
std::pair<uintptr_t, uintptr_t> BlendSpan(const uint8_t* p, ptrdiff_t pitch, int64_t rowBytes, int64_t h) {
  const auto first = reinterpret_cast<uintptr_t>(p);
  const auto last = reinterpret_cast<uintptr_t>(p + (h - 1) * pitch);
  return {std::min(first, last), std::max(first, last) + uintptr_t(rowBytes)};
}

// Copies h rows of rowBytes bytes into one packed block and points p at it.
bool Stage(const uint8_t*& p, ptrdiff_t& pitch, int64_t rowBytes, int64_t h, TGlobalHeapBlock& copy) {
  copy = BlendHeapAlloc(rowBytes * h);
  if (!copy) return false;
  for (int64_t row = 0; row < h; ++row) std::memcpy(copy.get() + row * rowBytes, p + row * pitch, size_t(rowBytes));
  p = copy.get();
  pitch = ptrdiff_t(rowBytes);
  return true;
}

}  // namespace

struct TZoRGBBits::TBlendArgs {
  TBlendKind kind;
  int64_t x, y, w, h;
  const uint8_t* a;  // A, or the one source
  ptrdiff_t aPitch;
  const uint8_t* b;  // B of the two-source forms
  ptrdiff_t bPitch;
  TPixFormat format;  // of the mask forms' sources
  const uint8_t* alpha;
  ptrdiff_t alphaPitch;
  int32_t level;
};

bool TZoRGBBits::BlendBlock(const TBlendArgs& in) {
  if (!created_) return false;
  const TPixFormat f = pixFormat_;
  if (f == pfNone || f > pf32_8888) return false;
  const TBlendKind kind = in.kind;
  const int64_t dbpp = bitDepth_;
  const bool mmx = MmxFlag();

  // Set-up: every kernel and converter is found before clipping, so an
  // unusable format fails even for an empty block.
  TRGBAlphaProc cross = nullptr;
  TRGBHalfProc half = nullptr;
  TRGBAddProc saturate = nullptr;
  TAlphaParam crossParam;
  TDoubleAlphaParam doubleParam;
  TRowConvertProc sourceFrom = nullptr;
  TRowConvertProc destFrom = nullptr;
  TRowConvertProc destTo = nullptr;
  int64_t sbpp = dbpp;
  switch (kind) {
    case TBlendKind::Cross:
      if (in.level == 64) {
        half = RGBHalfProcTable[f];
      } else {
        cross = (mmx ? RGBAlphaMMXProcTable : RGBAlphaProcTable)[f];
        crossParam = SetAlphaParam(in.level);
      }
      if (half == nullptr && cross == nullptr) return false;
      break;
    case TBlendKind::Add:
      saturate = (mmx ? RGBAddMMXProcTable : RGBAddProcTable)[f];
      if (saturate == nullptr) return false;
      break;
    case TBlendKind::Sub:
      saturate = (mmx ? RGBSubMMXProcTable : RGBSubProcTable)[f];
      if (saturate == nullptr) return false;
      break;
    case TBlendKind::OwnMask:
      if (in.format > pf32_8888) return false;
      sbpp = _FormatAndDepthTable[in.format];
      if (in.format != pf32_8888) break;  // a converting copy, below
      destFrom = _RGBQUADcpyFromProcTable[f];
      destTo = _RGBQUADcpyToProcTable[f];
      if (destFrom == nullptr || destTo == nullptr) return false;
      break;
    case TBlendKind::Mask:
    case TBlendKind::TwoMask:
    case TBlendKind::DoubleMask:
      if (in.format > pf32_8888) return false;
      sbpp = _FormatAndDepthTable[in.format];
      sourceFrom = _RGBQUADcpyFromProcTable[in.format];
      destFrom = _RGBQUADcpyFromProcTable[f];
      destTo = _RGBQUADcpyToProcTable[f];
      if (sourceFrom == nullptr || destFrom == nullptr || destTo == nullptr) return false;
      if (kind == TBlendKind::DoubleMask) doubleParam = SetDoubleAlphaParam(in.level);
      break;
  }

  // Clip against this bitmap; every pointer moves with the block.
  int64_t x = in.x, y = in.y, w = in.w, h = in.h;
  const int64_t left = std::max<int64_t>(0, -x);
  const int64_t top = std::max<int64_t>(0, -y);
  x += left;
  w -= left;
  y += top;
  h -= top;
  w = std::min<int64_t>(w, width_ - x);
  h = std::min<int64_t>(h, height_ - y);
  if (w < 1 || h < 1) return true;
  const uint8_t* a = in.a + left * sbpp + top * in.aPitch;
  ptrdiff_t aPitch = in.aPitch;
  const uint8_t* b = nullptr;
  ptrdiff_t bPitch = in.bPitch;
  if (kind == TBlendKind::Cross || kind == TBlendKind::TwoMask) b = in.b + left * sbpp + top * in.bPitch;
  const uint8_t* alpha = nullptr;
  if (IsMaskKind(kind)) alpha = in.alpha + left + top * in.alphaPitch;
  const auto n = uint32_t(w);

  // Working rows.
  const bool ownConvert = kind == TBlendKind::OwnMask && in.format != pf32_8888;
  const bool direct = IsMaskKind(kind) && sbpp == dbpp && (sbpp == 3 || sbpp == 4);
  TGlobalHeapBlock sourceWork;
  TGlobalHeapBlock destWork;
  if ((kind == TBlendKind::Mask || kind == TBlendKind::DoubleMask) && !direct && sbpp != 4) {
    sourceWork = BlendHeapAlloc(4 * w);
    if (!sourceWork) return false;
  }
  if (kind == TBlendKind::TwoMask && !direct && sbpp != 4) {
    sourceWork = BlendHeapAlloc(8 * w);
    if (!sourceWork) return false;
  }
  if ((IsMaskKind(kind) || (kind == TBlendKind::OwnMask && !ownConvert)) && !direct && dbpp != 4) {
    destWork = BlendHeapAlloc(4 * w);
    if (!destWork) return false;
  }

  TZoLockGuard lock(this);
  if (!lock) return false;
  uint8_t* dst = PixelPtr(x, y);
  const ptrdiff_t dstPitch = Pitch();

  // Sources inside this bitmap.
  const auto [selfLo, selfHi] = BlendSpan(Bits(), dstPitch, int64_t(width_) * dbpp, height_);
  const auto sharesBytes = [&, selfLo = selfLo, selfHi = selfHi](const uint8_t* p, ptrdiff_t pitch) {
    const auto [lo, hi] = BlendSpan(p, pitch, w * sbpp, h);
    return lo < selfHi && selfLo < hi;
  };
  const auto isDestBlock = [&](const uint8_t* p, ptrdiff_t pitch) {
    return p == dst && pitch == dstPitch && sbpp == dbpp;
  };
  TGlobalHeapBlock aCopy;
  TGlobalHeapBlock bCopy;
  const bool aIsDest = isDestBlock(a, aPitch);
  if (!aIsDest && sharesBytes(a, aPitch) && !Stage(a, aPitch, w * sbpp, h, aCopy)) return false;
  if (b != nullptr) {
    const bool inPlace = kind == TBlendKind::Cross && isDestBlock(b, bPitch);
    if (!inPlace && sharesBytes(b, bPitch) && !Stage(b, bPitch, w * sbpp, h, bCopy)) return false;
  }
  if (ownConvert) return ConvertBlock(x, y, w, h, a, in.format, aPitch);

  // Puts a 32-bit working row back into a row of this bitmap, with bit 15
  // of 555 and 5551 taken from the fourth byte.
  const bool keepTopBit = f == pf16_555 || f == pf16_5551;
  const auto back = [&](uint8_t* row, const uint8_t* work) {
    destTo(row, work, n);
    if (!keepTopBit) return;
    for (uint32_t i = 0; i < n; ++i) {
      if (work[4 * size_t(i) + 3] != 0) row[2 * size_t(i) + 1] |= 0x80;
    }
  };
  using TOutProc = void* (*)(void*, const void*, const void*, uint32_t);
  using TDoubleProc = void* (*)(void*, const void*, const void*, uint32_t, TDoubleAlphaParam);
  const TOutProc out3 = mmx ? RGBAlphaOutChannel_MMX : RGBAlphaOutChannel;
  const TOutProc out4 = mmx ? RGBAlphaOutChannel32_MMX : RGBAlphaOutChannel32;
  const TDoubleProc double3 = mmx ? RGBDoubleAlphaOutChannel_MMX : RGBDoubleAlphaOutChannel;
  const TDoubleProc double4 = mmx ? RGBDoubleAlphaOutChannel32_MMX : RGBDoubleAlphaOutChannel32;
  const auto ownIn = mmx ? RGBAlphaInChannel_MMX : RGBAlphaInChannel;
  const auto weigh = [&](uint8_t* d, const uint8_t* s, const uint8_t* al, bool threeBytes) {
    if (kind == TBlendKind::DoubleMask) {
      (threeBytes ? double3 : double4)(d, s, al, n, doubleParam);
    } else {
      (threeBytes ? out3 : out4)(d, s, al, n);
    }
  };

  uint8_t* sw = sourceWork.get();
  uint8_t* dw = destWork.get();
  for (int64_t row = 0; row < h; ++row) {
    uint8_t* d = dst + row * dstPitch;
    const uint8_t* ra = a + row * aPitch;
    switch (kind) {
      case TBlendKind::Cross: {
        const uint8_t* rb = b + row * bPitch;
        if (half != nullptr) {
          half(d, ra, rb, n);
        } else {
          cross(d, ra, rb, n, crossParam);
        }
        break;
      }
      case TBlendKind::Add:
      case TBlendKind::Sub:
        saturate(d, ra, n);
        break;
      case TBlendKind::Mask:
      case TBlendKind::DoubleMask: {
        const uint8_t* al = alpha + row * in.alphaPitch;
        if (direct) {
          weigh(d, ra, al, dbpp == 3);
          break;
        }
        const uint8_t* s = sw != nullptr ? static_cast<const uint8_t*>(sourceFrom(sw, ra, n)) : ra;
        if (dw != nullptr) {
          destFrom(dw, d, n);
          weigh(dw, s, al, false);
          back(d, dw);
        } else {
          weigh(d, s, al, false);
        }
        break;
      }
      case TBlendKind::OwnMask:
        if (dw != nullptr) {
          destFrom(dw, d, n);
          ownIn(dw, ra, n);
          back(d, dw);
        } else {
          ownIn(d, ra, n);
        }
        break;
      case TBlendKind::TwoMask: {
        const uint8_t* rb = b + row * bPitch;
        const uint8_t* al = alpha + row * in.alphaPitch;
        if (direct) {
          if (!aIsDest) ZoMemcpy(d, ra, uint32_t(w * dbpp));
          (dbpp == 3 ? out3 : out4)(d, rb, al, n);
          break;
        }
        const uint8_t* qa = ra;
        const uint8_t* qb = rb;
        if (sw != nullptr) {
          qa = static_cast<const uint8_t*>(sourceFrom(sw, ra, n));
          qb = static_cast<const uint8_t*>(sourceFrom(sw + 4 * size_t(n), rb, n));
        }
        uint8_t* target = dw != nullptr ? dw : d;
        ZoMemcpy(target, qa, 4 * n);
        out4(target, qb, al, n);
        if (dw != nullptr) back(d, dw);
        break;
      }
    }
  }
  return true;
}

bool TZoRGBBits::ZoAlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* a, int32_t aPitch,
                              const uint8_t* b, int32_t bPitch, int32_t level) {
  return BlendBlock({TBlendKind::Cross, x, y, w, h, a, aPitch, b, bPitch, pfNone, nullptr, 0, level});
}

bool TZoRGBBits::ZoSaturationAdd(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch) {
  return BlendBlock({TBlendKind::Add, x, y, w, h, source, pitch, nullptr, 0, pfNone, nullptr, 0, 0});
}

bool TZoRGBBits::ZoSaturationSub(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch) {
  return BlendBlock({TBlendKind::Sub, x, y, w, h, source, pitch, nullptr, 0, pfNone, nullptr, 0, 0});
}

bool TZoRGBBits::ZoAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                             TPixFormat format, const uint8_t* alpha, int32_t alphaPitch) {
  return BlendBlock({TBlendKind::Mask, x, y, w, h, source, pitch, nullptr, 0, format, alpha, alphaPitch, 0});
}

bool TZoRGBBits::ZoAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                             TPixFormat format) {
  return BlendBlock({TBlendKind::OwnMask, x, y, w, h, source, pitch, nullptr, 0, format, nullptr, 0, 0});
}

bool TZoRGBBits::ZoAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* a, int32_t aPitch,
                             const uint8_t* b, int32_t bPitch, TPixFormat format, const uint8_t* alpha,
                             int32_t alphaPitch) {
  return BlendBlock({TBlendKind::TwoMask, x, y, w, h, a, aPitch, b, bPitch, format, alpha, alphaPitch, 0});
}

bool TZoRGBBits::ZoDoubleAlphaMask(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* source, int32_t pitch,
                                   TPixFormat format, const uint8_t* alpha, int32_t alphaPitch, int32_t level) {
  return BlendBlock({TBlendKind::DoubleMask, x, y, w, h, source, pitch, nullptr, 0, format, alpha, alphaPitch, level});
}

struct TZoRGBBits::TBlendFrom {
  TBlendKind kind;
  int32_t x, y, w, h;
  TZoRGBBits* a;  // A, or the one source
  int32_t ax, ay;
  TZoRGBBits* b;  // B of the two-source forms, else null
  int32_t bx, by;
  TZoAlpha* alpha;  // at B's coordinates when there is a B, else at A's
  int32_t level;
};

bool TZoRGBBits::BlendFrom(const TBlendFrom& in) {
  if (!created_) return false;
  const TBlendKind kind = in.kind;
  TZoRGBBits* const a = in.a;
  TZoRGBBits* const b = in.b;
  if (a == nullptr || !a->Created()) return false;
  if (b != nullptr && !b->Created()) return false;
  const bool masked = IsMaskKind(kind);
  if (masked && (in.alpha == nullptr || !in.alpha->Created())) return false;
  const bool sameBytes = kind == TBlendKind::Cross || kind == TBlendKind::Add || kind == TBlendKind::Sub;
  if (kind == TBlendKind::Cross && (in.level < 0 || in.level > 128)) return false;
  if (sameBytes && !ChkCompatibleFormat(a->PixFormat(), pixFormat_)) return false;
  if (sameBytes && b != nullptr && !ChkCompatibleFormat(b->PixFormat(), pixFormat_)) return false;
  // B is read in A's format, so it must have A's pixel size and layout.
  if (kind == TBlendKind::TwoMask && !ChkCompatibleFormat(a->PixFormat(), b->PixFormat())) return false;

  // One offset for every source and the plane: each side shrinks by the
  // largest overhang among them.
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  const auto overhang = [&](int64_t sx, int64_t sy, int64_t width, int64_t height) {
    left = std::max(left, -sx);
    top = std::max(top, -sy);
    right = std::max(right, sx + in.w - width);
    bottom = std::max(bottom, sy + in.h - height);
  };
  overhang(in.ax, in.ay, a->Width(), a->Height());
  if (b != nullptr) overhang(in.bx, in.by, b->Width(), b->Height());
  if (masked) {
    const int64_t px = b != nullptr ? in.bx : in.ax;
    const int64_t py = b != nullptr ? in.by : in.ay;
    overhang(px, py, in.alpha->Width(), in.alpha->Height());
  }
  const int64_t w = int64_t(in.w) - left - right;
  const int64_t h = int64_t(in.h) - top - bottom;
  if (w < 1 || h < 1) return true;
  const int64_t x = int64_t(in.x) + left;
  const int64_t y = int64_t(in.y) + top;
  const int64_t ax = int64_t(in.ax) + left;
  const int64_t ay = int64_t(in.ay) + top;
  const int64_t bx = int64_t(in.bx) + left;
  const int64_t by = int64_t(in.by) + top;

  TZoLockGuard aLock(a);
  if (!aLock) return false;
  TZoLockGuard<TZoRGBBits> bLock(b);
  if (b != nullptr && !bLock) return false;

  // The blends of equal formats step by this bitmap's pixel size (the
  // formats are compatible, so the sizes agree); the masks by the source's.
  const auto pixel = [&](TZoRGBBits* s, int64_t sx, int64_t sy) {
    assert(sx >= 0 && sy >= 0 && sx + w <= s->Width() && sy + h <= s->Height());
    return s->Bits() + sy * ptrdiff_t(s->Pitch()) + sx * ptrdiff_t(sameBytes ? bitDepth_ : s->BitDepth());
  };
  TBlendArgs args{kind, x, y, w, h, pixel(a, ax, ay), a->Pitch(), nullptr, 0, a->PixFormat(), nullptr, 0, in.level};
  if (b != nullptr) {
    args.b = pixel(b, bx, by);
    args.bPitch = b->Pitch();
  }
  if (masked) {
    const int64_t px = b != nullptr ? bx : ax;
    const int64_t py = b != nullptr ? by : ay;
    assert(px >= 0 && py >= 0 && px + w <= in.alpha->Width() && py + h <= in.alpha->Height());
    args.alpha = in.alpha->BytePtr(px, py);
    args.alphaPitch = in.alpha->Pitch();
  }
  if (!BlendBlock(args)) return false;
  MarkBlock(x, y, w, h);
  return true;
}

bool TZoRGBBits::AlphaBlend(int32_t x, int32_t y, TZoRGBBits* a, int32_t ax, int32_t ay, TZoRGBBits* b, int32_t bx,
                            int32_t by, int32_t w, int32_t h, int32_t level) {
  if (b == nullptr) return false;
  return BlendFrom({TBlendKind::Cross, x, y, w, h, a, ax, ay, b, bx, by, nullptr, level});
}

bool TZoRGBBits::AlphaBlend(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                            int32_t level) {
  return AlphaBlend(x, y, this, x, y, source, sx, sy, w, h, level);
}

bool TZoRGBBits::SaturationAdd(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  return BlendFrom({TBlendKind::Add, x, y, w, h, source, sx, sy, nullptr, 0, 0, nullptr, 0});
}

bool TZoRGBBits::SaturationSub(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  return BlendFrom({TBlendKind::Sub, x, y, w, h, source, sx, sy, nullptr, 0, 0, nullptr, 0});
}

bool TZoRGBBits::DrawAlphaMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h,
                               TZoAlpha* alpha) {
  return BlendFrom({TBlendKind::Mask, x, y, w, h, source, sx, sy, nullptr, 0, 0, alpha, 0});
}

bool TZoRGBBits::DrawAlphaMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  return BlendFrom({TBlendKind::OwnMask, x, y, w, h, source, sx, sy, nullptr, 0, 0, nullptr, 0});
}

bool TZoRGBBits::DrawAlphaMask(int32_t x, int32_t y, TZoRGBBits* a, int32_t ax, int32_t ay, TZoRGBBits* b, int32_t bx,
                               int32_t by, int32_t w, int32_t h, TZoAlpha* alpha) {
  if (b == nullptr) return false;
  return BlendFrom({TBlendKind::TwoMask, x, y, w, h, a, ax, ay, b, bx, by, alpha, 0});
}

bool TZoRGBBits::DrawDoubleAlphaMask(int32_t x, int32_t y, TZoRGBBits* source, int32_t sx, int32_t sy, int32_t w,
                                     int32_t h, TZoAlpha* alpha, int32_t level) {
  return BlendFrom({TBlendKind::DoubleMask, x, y, w, h, source, sx, sy, nullptr, 0, 0, alpha, level});
}
