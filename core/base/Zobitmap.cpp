// Scaling walks W = max(widths) steps per row and H = max(heights) rows.
// Each step copies the current source pixel to the current destination
// pixel, then each side's accumulator gains its own width and the side
// advances one pixel whenever its accumulator reaches W (rows alike with
// the heights and H). The larger side thus advances every step and the
// smaller one evenly between, which enlarges by repetition and reduces by
// overwriting. Positions are kept as indices, and a pointer is formed only
// for a pixel inside the block.
#include "core/base/Zobitmap.h"

#include <algorithm>
#include <cstddef>

namespace {

template <typename Pixel>
void Scale(const Pixel* source, int sw, int sh, int sp, Pixel* destination, int dw, int dh, int dp) {
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
  const int w = std::max(sw, dw);
  const int h = std::max(sh, dh);
  int y1 = 0, y2 = 0;
  int64_t a = 0, b = 0;  // wide enough for any two int sizes
  for (int row = 0; row < h; ++row) {
    const Pixel* s = source + ptrdiff_t(y1) * sp;
    Pixel* d = destination + ptrdiff_t(y2) * dp;
    int x1 = 0, x2 = 0;
    int64_t p = 0, q = 0;
    for (int step = 0; step < w; ++step) {
      d[x2] = s[x1];
      p += sw;
      if (p >= w) {
        p -= w;
        ++x1;
      }
      q += dw;
      if (q >= w) {
        q -= w;
        ++x2;
      }
    }
    a += sh;
    if (a >= h) {
      a -= h;
      ++y1;
    }
    b += dh;
    if (b >= h) {
      b -= h;
      ++y2;
    }
  }
}

}  // namespace

void Zooming(const uint8_t* source, int sourceWidth, int sourceHeight, int sourcePitch, uint8_t* destination,
             int destinationWidth, int destinationHeight, int destinationPitch) {
  Scale(source, sourceWidth, sourceHeight, sourcePitch, destination, destinationWidth, destinationHeight,
        destinationPitch);
}

void Zooming24(const TZoRGB* source, int sourceWidth, int sourceHeight, int sourcePitch, TZoRGB* destination,
               int destinationWidth, int destinationHeight, int destinationPitch) {
  Scale(source, sourceWidth, sourceHeight, sourcePitch, destination, destinationWidth, destinationHeight,
        destinationPitch);
}
