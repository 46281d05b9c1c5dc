// Every routine here cuts its blocks to the pictures it reads and writes
// before it touches a pixel: a note near the sheet's edge, a lyric wider
// than its panel or a picture of an unexpected size only draws less. The
// lyric pixels are worked on directly (between Lock and Unlock), because
// the outline and the averages read neighbours that no block operation
// offers.
#include "game/screens/perform/PerformDrawing.h"

#include <algorithm>
#include <cstring>

#include "game/shell/transitions/EffectRes.h"
#include "media/text/Zodrawcontext.h"

namespace {

// Frame offsets of lit pips. A lit large pip i shows frame i + 5 (or a multiple of 5 in the colour
// cycle), and a lit small pip j shows frame j + 10.
constexpr int32_t kLitLarge = 5;
constexpr int32_t kLitSmall = 10;
// Pose 6 fills the panel. Each pose below it takes 8 pixels off the width and 20 off the height,
// split evenly on both sides.
constexpr int32_t kClefPoses = 6;
constexpr int32_t kClefShrinkX = 8;
constexpr int32_t kClefShrinkY = 20;
// Pixels per byte of lyric text, on the panel and on the double canvas.
constexpr int32_t kWordPixelsPerByte = 12;
// The lyric band reaches this many pixels past the text on each side.
constexpr int32_t kWordBandMargin = 4;
constexpr uint32_t kWhite = 0xFFFFFF;
// OutlineWords reads only a pixel's first (blue) byte. The green key has blue 0 and the white text
// has blue 0xFF, so the two can be told apart.
constexpr uint8_t kKeyBlue = 0x00;
constexpr uint8_t kTextBlue = 0xFF;
constexpr uint8_t kOutlineGrey = 0x44;

// 10 to the power i, exact in int32 up to i = 9. This covers the nine score digits, whose highest
// divisor is 10^8.
int32_t Pow10(int32_t i) {
  int32_t p = 1;
  for (int32_t k = 0; k < i; ++k) p *= 10;
  return p;
}

// The overlap of a and b; empty (all 0) when there is none.
TZoRect Cut(const TZoRect& a, const TZoRect& b) {
  TZoRect out{0, 0, 0, 0};
  out.IntersectRect(a, b);
  return out;
}

// Turns an origin and a size into a rectangle. A negative size counts as 0, so the rectangle is
// empty. The right and bottom edges are summed in 64 bits and clamped to INT32_MAX so that they
// cannot wrap.
TZoRect Request(int SX, int SY, int DX, int DY) {
  const int64_t r = std::min<int64_t>(int64_t(SX) + std::max(DX, 0), INT32_MAX);
  const int64_t b = std::min<int64_t>(int64_t(SY) + std::max(DY, 0), INT32_MAX);
  return {SX, SY, int32_t(r), int32_t(b)};
}

// Draws the source block of the sheet-space rectangle at into dest, where
// sheet point (SX, SY) lies at (X, Y); the block is read at (sx, sy) for
// at's top-left corner.
void Put(TZoRGBBits* dest, int X, int Y, int SX, int SY, const TZoRect& at, TZoRGBBits* source, int64_t sx,
         int64_t sy, TZoAlpha* alpha) {
  if (at.IsRectEmpty() || source == nullptr || !source->Created()) return;
  // The cut block's place in dest is X + (at.left - SX). For example, X = 10, SX = 50 and at.left
  // = 60 give dx = 20. A place outside int32 draws nothing.
  const int64_t dx = int64_t(X) + at.left - SX;
  const int64_t dy = int64_t(Y) + at.top - SY;
  if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return;
  const int32_t w = at.right - at.left, h = at.bottom - at.top;
  // The block is drawn through the alpha plane when one exists; otherwise it is drawn opaque.
  if (alpha != nullptr && alpha->Created())
    dest->DrawAlphaMask(int32_t(dx), int32_t(dy), source, int32_t(sx), int32_t(sy), w, h, alpha);
  else
    dest->ClipDraw(int32_t(dx), int32_t(dy), source, int32_t(sx), int32_t(sy), w, h);
}

// The direct pixel routines treat the first byte as blue and write three bytes, so they require
// 24- or 32-bit pictures.
bool ThreeOrFour(const TZoRGBBits* p) {
  return p != nullptr && p->Created() && (p->BitDepth() == bd24 || p->BitDepth() == bd32);
}

void TextOut(TDrawContext& dc, const std::shared_ptr<const plat::Font>& font, int64_t x, int64_t y,
             std::string_view text) {
  if (!font || x < INT32_MIN || x > INT32_MAX) return;
  dc.SelectFont(font);
  dc.SetBkMode(bkTransparent);
  dc.SetTextColor(kWhite);
  dc.TextOut(int32_t(x), int32_t(y), text);
}

}  // namespace

// Pips below gauge / 10 are lit. For gauge 23, pips 0 and 1 show frames 5 and 6, and pips 2 to 4
// show frames 2 to 4. From gauge 40 upward, phases 0 to 3 add 5, 10, 15 and then 10 again.
int32_t LargePipFrame(int32_t i, int32_t gauge, int32_t phase) {
  if (i >= gauge / 10) return i;
  if (gauge < kGaugeCycleFrom) return i + kLitLarge;
  return i + kLitLarge * (phase == 3 ? 2 : phase + 1);
}

// For gauge 23, small pips 0 to 3 show frames 10 to 13 and the rest show their own index.
int32_t SmallPipFrame(int32_t j, int32_t gauge) { return j <= gauge % 10 ? j + kLitSmall : j; }

// A negative score reads as 0. For example, score 12345 at i = 2 gives 12345 / 100 = 123, and 123
// % 10 = 3.
int32_t ScoreDigit(int32_t i, int32_t score) { return std::max(score, 0) / Pow10(i) % 10; }

// Leading zeros are hidden and the units digit is always shown. Score 12345 hides digits 5 and up.
bool ScoreDigitShown(int32_t i, int32_t score) { return i == 0 || std::max(score, 0) / Pow10(i) != 0; }

bool ScaleClef(TZoRGBBits* clef, TZoAlpha* clefAlpha, TZoRGBBits* panel, TZoAlpha* panelAlpha, int32_t pose) {
  if (pose < 0 || pose > kClefPoses || !ThreeOrFour(clef) || !ThreeOrFour(panel)) return false;
  // The resampler copies raw pixels of a single depth, so both pictures must share it.
  if (clef->BitDepth() != panel->BitDepth()) return false;
  const int32_t n = kClefPoses - pose;
  // For pose 4, n = 2, so the clef is placed at (8, 20) and sized (W - 16) x (H - 40).
  const int32_t x = n * kClefShrinkX / 2, y = n * kClefShrinkY / 2;
  const int32_t w = panel->Width() - n * kClefShrinkX, h = panel->Height() - n * kClefShrinkY;
  if (w < 1 || h < 1) return false;
  // The plane is cleared first so that the border the shrink leaves is transparent.
  if (panelAlpha != nullptr) panelAlpha->Fill(0);
  {
    TZoLockGuard<TZoRGBBits> src(clef), dst(panel);
    if (!src || !dst) return false;
    (clef->BitDepth() == bd32 ? ResampleCopy32 : ResampleCopy24)(clef->Bits(), clef->Width(), clef->Height(),
                                                                clef->Pitch(), panel->PixelPtr(x, y), w, h,
                                                                panel->Pitch());
  }
  // The clef's plane is copied only if the panel's plane can hold the whole scaled region.
  if (panelAlpha != nullptr && panelAlpha->Created() && panelAlpha->Width() >= x + w &&
      panelAlpha->Height() >= y + h) {
    if (clefAlpha != nullptr && clefAlpha->Created()) {
      ResampleCopy8(clefAlpha->Bits(), clefAlpha->Width(), clefAlpha->Height(), clefAlpha->Pitch(),
                    panelAlpha->BytePtr(x, y), w, h, panelAlpha->Pitch());
    } else {
      // With no clef plane, the scaled area is made fully opaque.
      panelAlpha->BoxFill(x, y, x + w - 1, y + h - 1, 255);
    }
  }
  panel->SetModified();
  return true;
}

void DrawSheet(TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY, const TSheetPictures& pictures,
               std::span<const TDrawnNote> notes) {
  if (dest == nullptr) return;
  const TZoRect request = Request(SX, SY, DX, DY);
  // The sheet picture goes down first so that the notes cover it.
  if (pictures.Sheet != nullptr && pictures.Sheet->Created()) dest->ClipDraw(X, Y, pictures.Sheet, SX, SY, DX, DY);
  // Notes are limited to the note area as well as to the requested region, so they never spill
  // over the sheet's edges.
  const TZoRect area = Cut(kNoteArea, request);
  const auto place = [](int32_t x, int32_t y, int32_t w, int32_t h) {
    return TZoRect{x, y, int32_t(std::min<int64_t>(int64_t(x) + w, INT32_MAX)),
                   int32_t(std::min<int64_t>(int64_t(y) + h, INT32_MAX))};
  };
  // All glyphs are drawn in one pass before any letter, so every letter lies above every glyph.
  for (const TDrawnNote& n : notes) {
    if (n.Glyph < 0) continue;
    const TZoRect at = Cut(place(n.X, n.Y, kGlyphWidth, kGlyphHeight), area);
    // The glyph's cell is column Glyph % 5 and row Glyph / 5, shifted by how much the cut removed.
    // For example, Glyph 7 at X = 0, cut at left 9, is read from (2 * 27 + 9, 66) = (63, 66).
    const int64_t gx = int64_t(n.Glyph % kGlyphsPerRow) * kGlyphWidth + (at.left - int64_t(n.X));
    const int64_t gy = int64_t(n.Glyph / kGlyphsPerRow) * kGlyphHeight + (at.top - int64_t(n.Y));
    Put(dest, X, Y, SX, SY, at, pictures.Notes, gx, gy, pictures.NoteAlpha);
  }
  for (const TDrawnNote& n : notes) {
    if (n.Glyph < 0 || n.KeyNumber < 0) continue;
    // Letters of top-row glyphs sit 43 pixels down the glyph; other glyphs carry their letter at
    // the note's own y.
    const int32_t top = n.Glyph < kGlyphsPerRow ? int32_t(std::min<int64_t>(int64_t(n.Y) + kLetterUnderGlyph, INT32_MAX))
                                                : n.Y;
    const TZoRect at = Cut(place(n.X, top, kLetterWidth, kLetterHeight), area);
    // KeyNumber 13 reads the letter cell at column 3, row 1, that is (81, 23), plus the cut's
    // offset.
    const int64_t lx = int64_t(n.KeyNumber % kLettersPerRow) * kLetterWidth + (at.left - int64_t(n.X));
    const int64_t ly = int64_t(n.KeyNumber / kLettersPerRow) * kLetterHeight + (at.top - int64_t(top));
    Put(dest, X, Y, SX, SY, at, pictures.Letters, lx, ly, pictures.LetterAlpha);
  }
}

void DrawWordsNormal(TZoRGBBits* picture, const std::shared_ptr<const plat::Font>& font, std::string_view text) {
  if (picture == nullptr || !picture->Created()) return;
  const int32_t w = picture->Width(), h = picture->Height();
  picture->BoxFill(0, 0, w - 1, h - 1, picture->TZoRGBtoPixel(TZoRGB(0, 255, 0)));
  TDrawContext dc(picture);
  // The text is centred by byte count. For W = 480 and n = 10, it starts at (480 - 120) / 2 + 1 =
  // 181.
  TextOut(dc, font, (int64_t(w) - kWordPixelsPerByte * int64_t(text.size())) / 2 + 1, 1, text);
  OutlineWords(picture);
  picture->SetModified();
}

void OutlineWords(TZoRGBBits* picture) {
  if (!ThreeOrFour(picture)) return;
  TZoLockGuard<TZoRGBBits> lock(picture);
  if (!lock) return;
  const auto blue = [&](int32_t x, int32_t y) -> uint8_t& { return *picture->PixelPtr(x, y); };
  const auto grey = [&](int32_t x, int32_t y) { std::memset(picture->PixelPtr(x, y), kOutlineGrey, 3); };
  // Starting at 1 keeps x - 1 and y - 1 inside the picture. Grey pixels have blue 0x44, which is
  // neither key nor text, so the outline stays one pixel wide instead of spreading.
  for (int32_t y = 1; y < picture->Height(); ++y) {
    for (int32_t x = 1; x < picture->Width(); ++x) {
      if (blue(x, y) == kKeyBlue) {
        if (blue(x - 1, y) == kTextBlue || blue(x, y - 1) == kTextBlue) grey(x, y);
      } else if (blue(x, y) == kTextBlue) {
        if (blue(x - 1, y) == kKeyBlue) grey(x - 1, y);
        if (blue(x, y - 1) == kKeyBlue) grey(x, y - 1);
      }
    }
  }
}

void DrawWordsHigh(TZoAlpha* canvas, TZoRGBBits* text, TZoRGBBits* halo, const std::shared_ptr<const plat::Font>& font,
                   std::string_view text8) {
  if (canvas == nullptr || !canvas->Created()) return;
  canvas->Fill(0);
  {
    TDrawContext dc(canvas);
    // This is the normal quality's position, doubled. For a 960-wide canvas and n = 10, the text
    // starts at (960 - 240) / 2 + 2 = 362, which halves to 181.
    TextOut(dc, font, (int64_t(canvas->Width()) - 2 * kWordPixelsPerByte * int64_t(text8.size())) / 2 + 2, 2, text8);
  }
  AverageCanvas(canvas, text);
  MakeHalo(text, halo);
}

void AverageCanvas(TZoAlpha* canvas, TZoRGBBits* text) {
  if (canvas == nullptr || !canvas->Created() || !ThreeOrFour(text)) return;
  TZoLockGuard<TZoRGBBits> lock(text);
  if (!lock) return;
  // Only the overlap of the text picture and the half-size canvas is written.
  const int32_t w = std::min(text->Width(), canvas->Width() / 2);
  const int32_t h = std::min(text->Height(), canvas->Height() / 2);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* top = canvas->BytePtr(0, 2 * ptrdiff_t(y));
    const uint8_t* bottom = canvas->BytePtr(0, 2 * ptrdiff_t(y) + 1);
    for (int32_t x = 0; x < w; ++x) {
      // For example, the bytes 255, 255, 0 and 0 average to 510 >> 2 = 127. That value goes into
      // the blue, green and red bytes.
      const uint8_t v = uint8_t((top[2 * x] + top[2 * x + 1] + bottom[2 * x] + bottom[2 * x + 1]) >> 2);
      std::memset(text->PixelPtr(x, y), v, 3);
    }
  }
  text->SetModified();
}

void MakeHalo(TZoRGBBits* text, TZoRGBBits* halo) {
  if (!ThreeOrFour(text) || !ThreeOrFour(halo)) return;
  halo->Cls();
  // The region is read from (1, 1). Drawing it at the four shifts moves it one pixel up, left,
  // right and down. A picture of 2 pixels or fewer on a side leaves the halo cleared.
  const int32_t w = text->Width() - 2, h = text->Height() - 2;
  if (w < 1 || h < 1) return;
  static constexpr int32_t kShifts[4][2] = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
  for (const auto& s : kShifts) halo->SaturationAdd(s[0], s[1], text, 1, 1, w, h);
}

TZoRect WordBand(int32_t width, int32_t height, int32_t bytes) {
  // For W = 480 and n = 10, the band runs from x0 = 176 to 304. Text wider than the picture is
  // clamped to 0..W.
  const int64_t x0 = (int64_t(width) - kWordPixelsPerByte * int64_t(bytes)) / 2 - kWordBandMargin;
  const int64_t x1 = int64_t(width) - x0;
  return {int32_t(std::clamp<int64_t>(x0, 0, width)), 0, int32_t(std::clamp<int64_t>(x1, 0, width)), height};
}

void DrawWordsBand(TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY, TZoRGBBits* text,
                   TZoRGBBits* halo, int32_t bytes) {
  if (dest == nullptr || text == nullptr || halo == nullptr || !text->Created() || !halo->Created()) return;
  // The band is measured over the smaller of the two pictures, so neither picture is read past its
  // edge.
  TZoRect band = WordBand(std::min(text->Width(), halo->Width()), std::min(text->Height(), halo->Height()), bytes);
  band = Cut(band, Request(SX, SY, DX, DY));
  if (band.IsRectEmpty()) return;
  const int64_t dx = int64_t(X) + band.left - SX;
  const int64_t dy = int64_t(Y) + band.top - SY;
  if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return;
  const int32_t w = band.right - band.left, h = band.bottom - band.top;
  // The halo is subtracted before the text is added. Since the halo overlaps the text, the reverse
  // order would darken the letters themselves.
  dest->SaturationSub(int32_t(dx), int32_t(dy), halo, band.left, band.top, w, h);
  dest->SaturationAdd(int32_t(dx), int32_t(dy), text, band.left, band.top, w, h);
}
