// The digit panel: construction, setters, and the digit drawing against a
// model that paints the expected glyph of each cell.
#include "media/widgets/Zorgbnum.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/media/widgets/PanelTest.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"

using namespace paneltest;

namespace {

// A strip stacks the ten digit glyphs, each 4 x 3, from top to bottom: digit d fills rows 3d to 3d
// + 2.
constexpr int kGlyphW = 4;
constexpr int kGlyphH = 3;
constexpr uint32_t kBackground = 0x000055;
constexpr uint32_t kKey = 0x123456;
constexpr uint32_t kMarker = 0xEEEEEE;
// The offset leaves a border of background around the panel, so any write outside the panel shows
// up.
constexpr int kDestX = 1;  // where the panel's (0, 0) lands
constexpr int kDestY = 1;

// Strip pixel (x, y) of digit d; (0, 0) of every glyph is the key colour.
uint32_t StripPixel(int d, int x, int y) {
  // The bytes hold digit + 1, x and y, so every pixel names its source: digit 7 at (1, 1) is
  // 0x080101.
  if (x == 0 && y == 0) return kKey;
  return uint32_t(d + 1) << 16 | uint32_t(x) << 8 | uint32_t(y);
}
// The plane is transparent in column 1, opaque elsewhere.
uint8_t StripAlpha(int x) { return x == 1 ? 0 : 255; }

TZoRGBBits* NewStrip(TComponent* owner, int rows) {
  auto* strip = new TZoRGBBits(owner);
  strip->SetPixFormat(pf32_888);
  strip->Resize(kGlyphW, rows);
  EXPECT_TRUE(strip->Create());
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kGlyphW; ++x) strip->PSet(x, y, StripPixel(y / kGlyphH, x, y % kGlyphH));
  return strip;
}

TZoAlpha* NewStripAlpha(TComponent* owner, int rows) {
  auto* alpha = new TZoAlpha(owner);
  alpha->Resize(kGlyphW, rows);
  EXPECT_TRUE(alpha->Create());
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kGlyphW; ++x) alpha->PSet(x, y, StripAlpha(x));
  return alpha;
}

// Both panels start at column 1, number 0 and 98 x 31; a child starts with 10 frames and a root
// with 1. Columns 0 to 10 are accepted, while 11 and -1 leave the last value, 3.
TEST(TZoRGBNum, ConstructorValuesAndSetters) {
  auto owner = NewOwner();
  auto* alone = new TZoRGBNum(owner.get());
  auto* child = new TZoRGBNum(owner.get(), alone);
  for (TZoRGBNum* p : {alone, child}) {
    EXPECT_EQ(p->Column(), 1);
    EXPECT_EQ(p->Number(), 0);
    EXPECT_EQ(p->SizeX(), 98);
    EXPECT_EQ(p->SizeY(), 31);
    EXPECT_FALSE(p->AutoSize());
  }
  EXPECT_EQ(alone->NumBlock(), 1);
  EXPECT_EQ(child->NumBlock(), 10);

  for (int n : {0, 10, 3}) {
    alone->SetColumn(n);
    EXPECT_EQ(alone->Column(), n);
  }
  for (int n : {11, -1}) {
    alone->SetColumn(n);
    EXPECT_EQ(alone->Column(), 3);
  }
}

// A change marks the panel only when it is created, visible and has a strip, and only when the
// value actually differs.
TEST(TZoRGBNum, ChangesMarkOnlyCreatedVisiblePanelsWithAStrip) {
  auto owner = NewOwner();
  auto* num = new TZoRGBNum(owner.get());
  num->SetNumber(5);  // not created: nothing to mark
  ASSERT_TRUE(num->Create());
  num->ClrModify();
  num->SetNumber(6);
  EXPECT_FALSE(num->GetModified()) << "no strip";
  num->SetImage(NewStrip(owner.get(), 30));
  num->ClrModify();
  num->SetNumber(7);
  EXPECT_TRUE(num->GetModified());
  num->ClrModify();
  num->SetColumn(4);
  EXPECT_TRUE(num->GetModified());
  num->ClrModify();
  num->SetColumn(4);
  num->SetNumber(7);
  EXPECT_FALSE(num->GetModified()) << "unchanged values";
  num->Hide();
  num->ClrModify();
  num->SetNumber(8);
  EXPECT_FALSE(num->GetModified()) << "hidden";
}

struct TDigitCase {
  const char* name;
  int number;
  int column;
  int sizeX, sizeY;
  int sx, sy, dx, dy;  // the region drawn
  int handler;         // 0 none, 1 paints and returns false, 2 paints and returns true
  // What each cell shows, units first; '.' for nothing.
  const char* shown;
};

// Cells are right-aligned, units first, and only as many digits as columns show: 1234 in 3 columns
// shows 4, 3, 2. At width 14 the units cell is x 10 to 13, tens 6 to 9 and hundreds 2 to 5. At
// width 6 the tens start at -2 and the hundreds fall off. Zero shows one 0, and a negative number
// shows only its zero digits.
const TDigitCase kDigitCases[] = {
    {"zero shows one 0", 0, 3, 14, 3, 0, 0, 14, 3, 0, "0"},
    {"1234 in three columns", 1234, 3, 14, 3, 0, 0, 14, 3, 0, "432"},
    {"column 0 draws nothing", 1234, 0, 14, 3, 0, 0, 14, 3, 0, ""},
    {"region cuts through glyphs", 1234, 3, 14, 3, 5, 1, 6, 1, 0, "432"},
    {"narrower than its cells", 1234, 3, 6, 3, 0, 0, 6, 3, 0, "432"},
    {"taller than a glyph", 56, 3, 14, 6, 0, 0, 14, 6, 0, "65"},
    {"negative shows only its zeros", -10, 3, 14, 3, 0, 0, 14, 3, 0, "0."},
    {"negative without zeros", -7, 2, 14, 3, 0, 0, 14, 3, 0, "."},
    {"handler paints, digits follow", 1234, 3, 14, 3, 0, 0, 14, 3, 1, "432"},
    {"handler paints instead", 1234, 3, 14, 3, 0, 0, 14, 3, 2, ""},
};

// The dest pixel the model expects at panel point (px, py).
uint32_t Expected(const TDigitCase& c, int mode, int px, int py) {
  // A pixel outside the drawn region or the panel keeps the background. The handler's marker goes
  // at the region's top-left. Cell i covers 4 pixels from x = sizeX - 4(i + 1) and the first 3
  // rows; cell 1 at width 14 starts at 6. Mode 1 skips column 1, which is transparent in the alpha
  // plane, and mode 2 skips the key colour.
  const bool inRegion = px >= c.sx && px < c.sx + c.dx && py >= c.sy && py < c.sy + c.dy;
  if (!inRegion || px >= c.sizeX || py >= c.sizeY) return kBackground;
  uint32_t out = kBackground;
  if (c.handler != 0 && px == c.sx && py == c.sy) out = kMarker;
  const std::string shown = c.shown;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '.') continue;
    const int left = c.sizeX - kGlyphW * int(i + 1);
    if (px < left || px >= left + kGlyphW || py >= kGlyphH) continue;
    const uint32_t p = StripPixel(shown[i] - '0', px - left, py);
    if (mode == 1 && StripAlpha(px - left) == 0) continue;
    if (mode == 2 && p == kKey) continue;
    out = p;
  }
  return out;
}

TEST(TZoRGBNum, DigitDrawing) {
  for (int mode : {0, 1, 2}) {
    for (const TDigitCase& c : kDigitCases) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      auto owner = NewOwner();
      auto* num = new TZoRGBNum(owner.get());
      num->SetSizeX(c.sizeX);
      num->SetSizeY(c.sizeY);
      num->SetImage(NewStrip(owner.get(), 10 * kGlyphH));
      num->SetMaskMode(TMaskMode(mode));
      if (mode == 1) num->SetAlpha(NewStripAlpha(owner.get(), 10 * kGlyphH));
      num->SetColorKey(TZoRGB(kKey));
      num->SetColumn(c.column);
      num->SetNumber(c.number);
      if (c.handler != 0) {
        num->OnDraw = [&c](TObject*, TZoRGBBits* dest, int X, int Y, int, int, int, int) {
          dest->PSet(X, Y, kMarker);
          return c.handler == 2;
        };
      }
      ASSERT_TRUE(num->Create());
      const int w = c.sizeX + 2 * kDestX, h = c.sizeY + 2 * kDestY;
      TZoRGBBits* dest = NewFilled(owner.get(), w, h, pf32_888, kBackground);

      // The destination point is the region's own corner plus the border, so panel point (sx, sy)
      // lands at (kDestX + sx, kDestY + sy).
      EXPECT_TRUE(num->CallOnDraw(dest, kDestX + c.sx, kDestY + c.sy, c.sx, c.sy, c.dx, c.dy));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(dest->PGet(x, y), Expected(c, mode, x - kDestX, y - kDestY)) << "at " << x << "," << y;

      // Through the tree the strip itself is never drawn over the digits.
      TZoRGBBits* again = NewFilled(owner.get(), w, h, pf32_888, kBackground);
      // Draw through the tree must give the same pixels, so the strip picture never shows under or
      // over the digits.
      EXPECT_TRUE(num->Draw(again, kDestX, kDestY, c.sx, c.sy, c.dx, c.dy));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(again->PGet(x, y), dest->PGet(x, y)) << "tree at " << x << "," << y;
    }
  }
}

// A strip of 9 rows is shorter than ten 3-row glyphs. As with no strip, CallOnDraw then draws
// nothing and returns false. Draw shows the picture itself, the strip's 4 columns at the left.
TEST(TZoRGBNum, WithoutAUsableStripTheTreeShowsThePicture) {
  for (int rows : {0, 9}) {
    SCOPED_TRACE(rows == 0 ? "no strip" : "strip of 9 rows");
    auto owner = NewOwner();
    auto* num = new TZoRGBNum(owner.get());
    num->SetSizeX(8);
    num->SetSizeY(9);
    if (rows) num->SetImage(NewStrip(owner.get(), rows));
    num->SetNumber(1);
    ASSERT_TRUE(num->Create());
    TZoRGBBits* dest = NewFilled(owner.get(), 8, 9, pf32_888, kBackground);
    EXPECT_FALSE(num->CallOnDraw(dest, 0, 0, 0, 0, 8, 9));
    EXPECT_EQ(dest->PGet(1, 1), kBackground);
    num->Draw(dest, 0, 0, 0, 0, 8, 9);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t want = rows && x < kGlyphW ? StripPixel(y / kGlyphH, x, y % kGlyphH) : kBackground;
        ASSERT_EQ(dest->PGet(x, y), want) << x << "," << y;
      }
  }
}

TEST(TZoRGBNum, NeverOccludesItsParent) {
  // The strip is as wide as the panel and taller than it, yet the digits
  // fill only the top glyph's rows: the parent shows beneath the rest.
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, kGlyphW, 8);
  root->SetImage(NewFilled(owner.get(), kGlyphW, 8, pf32_888, 0x00AA00));
  auto* num = NewPanel<TZoRGBNum>(owner.get(), root, 0, 0, kGlyphW, 6);
  // A child starts with 10 frames, so the count is set to 1 here.
  num->SetNumBlock(1);
  num->SetImage(NewStrip(owner.get(), 10 * kGlyphH));
  num->SetNumber(7);
  ASSERT_TRUE(root->AllCreate());
  TZoRGBBits* dest = NewFilled(owner.get(), kGlyphW, 8, pf32_888, kBackground);
  ASSERT_TRUE(root->Draw(dest));
  EXPECT_EQ(dest->PGet(1, 1), StripPixel(7, 1, 1));
  // Digit 7 covers only rows 0 to 2, so row 4 of the 6-row panel shows the parent's green.
  EXPECT_EQ(dest->PGet(1, 4), 0x00AA00u);
}

}  // namespace
