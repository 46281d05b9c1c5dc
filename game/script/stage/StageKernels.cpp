// The line kernels walk the line once, one pixel per step along its longer
// axis, with an integer error term; the clip is applied once, at the
// start, by jumping the walk to the first step that lies inside it, and
// the number of steps left before the walk leaves it on the far side is
// counted there too, so the loop paints without a test per pixel.
//
// The walk: the end points are ordered so that y grows; dx and dy count
// the pixels along each axis. After k steps of an x-major line the error
// has gathered k * dy, so y has moved by k * dy / dx and the error keeps
// the remainder; a y-major line likewise with the axes swapped. So a jump
// of k steps is one multiplication, and the pixels painted after the jump
// are exactly those an unclipped walk from the start would paint inside
// the clip. The coordinates are clamped to -32768..32768, so the products
// of a jump reach about 4.3e9: they are taken in 64 bits.
#include "game/script/stage/StageKernels.h"

#include <algorithm>

#include "rtl/Sysutils.h"

namespace {

constexpr int32_t kCoordLimit = 32768;

bool UsableDepth(const TZoRGBBits* bits) {
  return bits != nullptr && bits->Created() && (bits->BitDepth() == bd24 || bits->BitDepth() == bd32);
}

struct TColourBytes {
  uint8_t c[3];
};

TColourBytes SplitColour(uint32_t colour) {
  return {{uint8_t(colour & 0xFF), uint8_t((colour >> 8) & 0xFF), uint8_t((colour >> 16) & 0xFF)}};
}

uint8_t AddSat(uint8_t b, unsigned c) { return uint8_t(std::min(255u, unsigned(b) + c)); }

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Walks the clipped line and calls paint(pixel, x, y) for each pixel inside.
template <class Paint>
bool WalkLine(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TZoRect clip, Paint paint) {
  if (!UsableDepth(bits)) return false;
  const int64_t left = std::max<int64_t>(clip.left, 0);
  const int64_t top = std::max<int64_t>(clip.top, 0);
  const int64_t right = std::min<int64_t>(clip.right, bits->Width());
  const int64_t bottom = std::min<int64_t>(clip.bottom, bits->Height());
  if (left >= right || top >= bottom) return true;

  int64_t ax = std::clamp(x1, -kCoordLimit, kCoordLimit);
  int64_t ay = std::clamp(y1, -kCoordLimit, kCoordLimit);
  int64_t bx = std::clamp(x2, -kCoordLimit, kCoordLimit);
  int64_t by = std::clamp(y2, -kCoordLimit, kCoordLimit);
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  const bool runsRight = ax < bx;
  if (ay >= bottom || by < top) return true;
  if (runsRight ? (ax >= right || bx < left) : (bx >= right || ax < left)) return true;

  TZoLockGuard<TZoRGBBits> lock(bits);
  if (!lock) return false;

  const int64_t dx = (runsRight ? bx - ax : ax - bx) + 1;
  const int64_t dy = by - ay + 1;
  const int64_t s = runsRight ? 1 : -1;
  const bool xMajor = dy < dx;

  // Jump to the first step inside the clip.
  int64_t e = 0;
  if (xMajor) {
    if (ay < top) e = CeilDiv((top - ay) * dx, dy) * dy;
    if (runsRight && ax < left) e = std::max(e, (left - ax) * dy);
    if (!runsRight && ax >= right) e = std::max(e, (ax - right + 1) * dy);
  } else {
    if (ay < top) e = (top - ay) * dx;
    if (runsRight && ax < left) e = std::max(e, CeilDiv((left - ax) * dy, dx) * dx);
    if (!runsRight && ax >= right) e = std::max(e, CeilDiv((ax - right + 1) * dy, dx) * dx);
  }
  int64_t x = ax;
  int64_t y = ay;
  int64_t stepsTaken = 0;
  if (e > 0) {
    x = ax + s * (e / dy);
    y = ay + e / dx;
    if (xMajor) {
      stepsTaken = e / dy;
      e -= (e / dx) * dx;
    } else {
      stepsTaken = e / dx;
      e -= (e / dy) * dy;
    }
  }

  // How many pixels, the current one included, lie before the walk leaves
  // the clip on its far side or reaches the end point. The minor axis has
  // moved by floor(k * minor / major) after k steps, so the last step that
  // keeps it within r of its start is ((r + 1) * major - 1) / minor.
  const int64_t steps = std::max(dx, dy) - 1;
  const int64_t xRoom = runsRight ? right - 1 - ax : ax - left;
  const int64_t yRoom = bottom - 1 - ay;
  int64_t lastStep = steps;
  if (xMajor) {
    lastStep = std::min(lastStep, xRoom);
    lastStep = std::min(lastStep, ((yRoom + 1) * dx - 1) / dy);
  } else {
    lastStep = std::min(lastStep, yRoom);
    lastStep = std::min(lastStep, ((xRoom + 1) * dy - 1) / dx);
  }
  const int64_t count = lastStep - stepsTaken + 1;
  if (count <= 0) return true;

  const ptrdiff_t xStep = ptrdiff_t(s) * bits->BitDepth();
  const ptrdiff_t yStep = bits->Pitch();
  uint8_t* p = bits->PixelPtr(ptrdiff_t(x), ptrdiff_t(y));
  for (int64_t i = 0;; ++i) {
    paint(p, x, y);
    if (i + 1 == count) break;
    if (xMajor) {
      e += dy;
      if (e >= dx) {
        e -= dx;
        ++y;
        p += yStep;
      }
      x += s;
      p += xStep;
    } else {
      e += dx;
      if (e >= dy) {
        e -= dy;
        x += s;
        p += xStep;
      }
      ++y;
      p += yStep;
    }
  }
  return true;
}

}  // namespace

bool AddPixel(TZoRGBBits* bits, int32_t x, int32_t y, uint32_t colour) {
  if (!UsableDepth(bits)) return false;
  if (x < 0 || x >= bits->Width() || y < 0 || y >= bits->Height()) return false;
  try {
    TZoLockGuard<TZoRGBBits> lock(bits);
    if (!lock) return false;
    const TColourBytes c = SplitColour(colour);
    uint8_t* p = bits->PixelPtr(x, y);
    for (int i = 0; i < 3; ++i) p[i] = AddSat(p[i], c.c[i]);
    bits->SetModified(x, y, x, y);
    return true;
  } catch (const EGameStop&) {
    throw;
  } catch (...) {
    return false;
  }
}

bool DrawLineAdd(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                 TZoRect clip) {
  const TColourBytes c = SplitColour(colour);
  return WalkLine(bits, x1, y1, x2, y2, clip, [&](uint8_t* p, int64_t, int64_t) {
    for (int i = 0; i < 3; ++i) p[i] = AddSat(p[i], c.c[i]);
  });
}

bool DrawLineSub(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                 TZoRect clip) {
  const TColourBytes c = SplitColour(colour);
  return WalkLine(bits, x1, y1, x2, y2, clip, [&](uint8_t* p, int64_t, int64_t) {
    for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::max(0, int(p[i]) - int(c.c[i])));
  });
}

bool DrawLineAddMasked(TZoRGBBits* bits, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour,
                       TZoRect clip, TZoAlpha* alpha) {
  if (!UsableDepth(bits)) return false;
  if (alpha == nullptr || !alpha->Created() || alpha->Width() < bits->Width() || alpha->Height() < bits->Height())
    return DrawLineAdd(bits, x1, y1, x2, y2, colour, clip);
  const TColourBytes c = SplitColour(colour);
  return WalkLine(bits, x1, y1, x2, y2, clip, [&](uint8_t* p, int64_t x, int64_t y) {
    const unsigned a = *alpha->BytePtr(ptrdiff_t(x), ptrdiff_t(y));
    if (a == 0) return;
    for (int i = 0; i < 3; ++i) p[i] = AddSat(p[i], (unsigned(c.c[i]) * a) >> 8);
  });
}
