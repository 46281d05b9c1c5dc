// The colour filters of TZoRGBBits: tone, grey, sepia and negative over a
// rectangle, in place.
//
// All four share one shape: check, choose a row routine, lock, clamp,
// order and clip the corners, run the routine on each row, mark the whole
// bitmap, unlock. The routines work on 3- or 4-byte B, G, R pixels; a
// 16-bit row goes through a 24-bit work row and back. The converter back
// writes 0 into the alpha bit of 5551 and the alpha nibble of 4444, so each
// pixel's own bits above the colours are put back after it: a filter
// changes colours, never alpha.
#include <algorithm>
#include <memory>

#include "media/pixels/Zorgbbits.h"
#include "media/pixels/Zorgbeffect.h"
#include "rtl/Sysutils.h"

namespace {

// The bits of a 16-bit pixel that are not colour.
uint32_t AlphaBits16(TPixFormat format) {
  switch (format) {
    case pf16_555:
    case pf16_5551: return 0x8000;
    case pf16_4444: return 0xF000;
    default: return 0;
  }
}

// Converts n work-row pixels back into a 16-bit row, keeping the alpha
// bits the row holds. Goes through a small buffer on the stack, so the
// only heap block is the work row.
void PutBack16(uint8_t* row, const uint8_t* work, uint32_t n, TRowConvertProc to, uint32_t alphaBits) {
  constexpr uint32_t kChunk = 256;
  uint8_t packed[2 * kChunk];
  for (uint32_t done = 0; done < n;) {
    const uint32_t m = std::min(kChunk, n - done);
    to(packed, work + 3 * size_t(done), m);
    uint8_t* p = row + 2 * size_t(done);
    for (uint32_t i = 0; i < m; ++i, p += 2) {
      const uint32_t old = LoadLE16(p);
      const uint32_t fresh = LoadLE16(packed + 2 * i);
      StoreLE16(p, uint16_t((fresh & ~alphaBits) | (old & alphaBits)));
    }
    done += m;
  }
}

// Runs routine(row, n, step) on every row of the clipped rectangle: in
// place on 3- and 4-byte pixels (step = BitDepth), through the work row
// with step 3 on 16-bit ones.
template <class Routine>
bool ApplyFilter(TZoRGBBits& bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, Routine routine) {
  try {
    if (!bits.Created()) return false;
    const TPixFormat format = bits.PixFormat();
    if (format >= kPixFormatCount) return false;
    const TRowConvertProc from = _RGBTRIPLEcpyFromProcTable[format];
    const TRowConvertProc to = _RGBTRIPLEcpyToProcTable[format];
    if (from == nullptr || to == nullptr) return false;

    const int depth = bits.BitDepth();
    const bool direct = depth == 3 || depth == 4;
    TGlobalHeapBlock work;
    if (!direct) {
      work.reset(static_cast<uint8_t*>(GlobalHeapAlloc(size_t(std::max(bits.Width(), 1)) * 3)));
      if (!work) return false;
    }

    TZoLockGuard lock(&bits);
    if (!lock) return false;

    x1 = std::clamp(x1, TZoRGBBits::kCoordMin, TZoRGBBits::kCoordMax);
    y1 = std::clamp(y1, TZoRGBBits::kCoordMin, TZoRGBBits::kCoordMax);
    x2 = std::clamp(x2, TZoRGBBits::kCoordMin, TZoRGBBits::kCoordMax);
    y2 = std::clamp(y2, TZoRGBBits::kCoordMin, TZoRGBBits::kCoordMax);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bits.Width() - 1);
    y2 = std::min(y2, bits.Height() - 1);

    if (x2 >= x1 && y2 >= y1) {
      const uint32_t n = uint32_t(x2 - x1 + 1);
      const uint32_t alphaBits = AlphaBits16(format);
      for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = bits.PixelPtr(x1, y);
        if (direct) {
          routine(row, n, depth);
        } else {
          from(work.get(), row, n);
          routine(work.get(), n, 3);
          PutBack16(row, work.get(), n, to, alphaBits);
        }
      }
    }
    bits.SetModified();
    return true;
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

void SepiaRow(uint8_t* row, uint32_t n, int step) {
  for (uint32_t i = 0; i < n; ++i, row += step) {
    const int b = row[0], g = row[1], r = row[2];
    const int sum = b + g + r;
    row[0] = uint8_t((b + sum) >> 3);
    row[1] = uint8_t((g + sum) / 5);
    row[2] = uint8_t((r + sum) >> 2);
  }
}

void NegativeRow(uint8_t* row, uint32_t n, int step) {
  for (uint32_t i = 0; i < n; ++i, row += step) {
    row[0] = uint8_t(255 - row[0]);
    row[1] = uint8_t(255 - row[1]);
    row[2] = uint8_t(255 - row[2]);
  }
}

}  // namespace

bool TZoRGBBits::ToneChange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t tone) {
  const bool mmx = MmxFlag();
  return ApplyFilter(*this, x1, y1, x2, y2, [mmx, tone](uint8_t* row, uint32_t n, int step) {
    if (step == 4) {
      (mmx ? RGBTone32_MMX : RGBTone32)(row, row, tone, n);
    } else {
      (mmx ? RGBTone24_MMX : RGBTone24)(row, row, tone, n);
    }
  });
}

bool TZoRGBBits::Monochrome(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return ApplyFilter(*this, x1, y1, x2, y2, [](uint8_t* row, uint32_t n, int step) {
    (step == 4 ? RGBMonochrome32 : RGBMonochrome24)(row, row, n);
  });
}

bool TZoRGBBits::Sepia(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return ApplyFilter(*this, x1, y1, x2, y2, SepiaRow);
}

bool TZoRGBBits::Negative(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return ApplyFilter(*this, x1, y1, x2, y2, NegativeRow);
}
