/*
 * Draws a number as right-aligned digits taken from a vertical strip of ten equal glyph bands,
 * with digit d read from band d counted from the top. CallOnDraw gives an OnDraw handler the first
 * chance. Otherwise it peels digits off the least significant end and places digit i one strip
 * width further left from the panel's right edge. Each digit is clipped to the requested region
 * and drawn according to the mask mode. Setting the column count or the number marks the panel
 * modified only when it is created, visible and has an image.
 */
#include "media/widgets/Zorgbnum.h"

#include <algorithm>

#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"

namespace {

constexpr int32_t kSizeX = 98;
constexpr int32_t kSizeY = 31;
constexpr int32_t kDigits = 10;

}  // namespace

TZoRGBNum::TZoRGBNum(TComponent* AOwner) : TZoRGBPanel(AOwner) { Init(); }

TZoRGBNum::TZoRGBNum(TComponent* AOwner, TZoRGBPanel* AParent) : TZoRGBPanel(AOwner, AParent) {
  Init();
  // Only the parented constructor sets ten blocks, one per digit.
  SetNumBlock(kDigits);
}

void TZoRGBNum::Init() {
  SetSizeX(kSizeX);
  SetSizeY(kSizeY);
  SetAutoSize(false);
}

void TZoRGBNum::SetColumn(int32_t n) {
  if (n < 0 || n > kMaxColumn || n == column_) return;
  column_ = n;
  ChangeState();
}

void TZoRGBNum::SetNumber(int32_t n) {
  if (n == number_) return;
  number_ = n;
  ChangeState();
}

void TZoRGBNum::ChangeState() {
  if (Created() && Visible() && Image()) SetModify();
}

bool TZoRGBNum::CallOnDraw(TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  if (OnDraw && OnDraw(this, DestBits, X, Y, SX, SY, DX, DY)) return true;
  TZoRGBBits* strip = Image();
  if (!strip || !strip->Created() || strip->Height() < kDigits || !DestBits) return false;

  // Each glyph is a band of Height / 10 rows; a 305-row strip gives 30, and the leftover rows are
  // unused.
  const int64_t h = strip->Height() / kDigits;
  const int64_t w = strip->Width();
  const int64_t regionLeft = SX, regionTop = SY;
  const int64_t regionRight = int64_t(SX) + DX, regionBottom = int64_t(SY) + DY;
  int32_t n = number_;
  for (int32_t i = 0; i < column_; ++i) {
    // Leading zeros are not drawn: after the first digit, a quotient of 0 stops the loop. So 0
    // shows one digit, and 7 with column 3 shows only the 7.
    if (i > 0 && n == 0) break;
    const int32_t d = n % 10;
    n /= 10;
    // A negative number leaves negative remainders: their glyphs would lie
    // above the strip, so they show nothing.
    if (d < 0) continue;
    // Digit i sits i + 1 glyph widths left of the panel's right edge: with SizeX 98 and w 10,
    // digit 0 starts at 88 and digit 1 at 78.
    const int64_t left = int64_t(SizeX()) - w * (i + 1);
    const int64_t l = std::max(left, regionLeft);
    const int64_t t = std::max<int64_t>(0, regionTop);
    const int64_t r = std::min(left + w, regionRight);
    const int64_t b = std::min(h, regionBottom);
    if (l >= r || t >= b) continue;
    // Region coordinates map to the destination by the offset X - SX.
    const int64_t x = int64_t(X) + l - SX;
    const int64_t y = int64_t(Y) + t - SY;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
    const int32_t sx = int32_t(l - left);
    // The source row is the digit's band plus the clip within it: digit 3 with h 30 and t 0 reads
    // from row 90.
    const int32_t sy = int32_t(t + h * d);
    const int32_t cw = int32_t(r - l), ch = int32_t(b - t);
    switch (MaskMode()) {
      // Mode 0 copies plainly, 1 uses the alpha mask when an Alpha is set, and 2 uses the colour
      // key; any other mode draws nothing.
      case 0: DestBits->Draw(int32_t(x), int32_t(y), strip, sx, sy, cw, ch); break;
      case 1:
        if (Alpha()) DestBits->DrawAlphaMask(int32_t(x), int32_t(y), strip, sx, sy, cw, ch, Alpha());
        break;
      case 2: DestBits->DrawKey(int32_t(x), int32_t(y), strip, sx, sy, cw, ch, ColorKey()); break;
      default: break;
    }
  }
  // Returns true once the strip checks have passed, even when no digit was drawn.
  return true;
}
