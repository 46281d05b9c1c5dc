/*
 * Checks TZoRGBParts, which cuts parts out of a sheet and an optional alpha sheet. Each table
 * entry names an X, Y origin, a Width and Count frames of Height rows. A valid entry becomes a
 * copy Width wide and Height x Count tall, read through GetImage, GetAlpha and GetPattern. An
 * invalid entry keeps its slot but holds nulls and a pattern of 0, and a refused call leaves
 * earlier parts as they were. The parts' bit depth and pixel format set each other and stay fixed
 * while parts exist, and pointers to older parts stay usable after a second cut or FreeParts.
 */
#include "media/widgets/Zorgbparts.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/widgets/Zorgbpanel.h"
#include "rtl/Object.h"

namespace {

constexpr int kSheetW = 64;
constexpr int kSheetH = 100;

using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;
using TAlphaPtr = std::unique_ptr<TZoAlpha, TObjectDeleter>;
using TPartsPtr = std::unique_ptr<TZoRGBParts, TObjectDeleter>;

// x goes to bits 12 and up and y to the low bits, so every pixel names its coordinate. The largest
// value, 63 << 12 | 99, stays below 2^18 and fits a 24-bit pixel.
uint32_t SheetPixel(int x, int y) { return uint32_t(x) << 12 | uint32_t(y); }
// x + y is at most 63 + 99 = 162 on this sheet, so the & 255 never changes a value.
uint8_t SheetAlpha(int x, int y) { return uint8_t((x + y) & 255); }

// A pf24_888 sheet whose pixel (x, y) is x << 12 | y.
TBitsPtr MakeSheet(TPixFormat format = pf24_888, int w = kSheetW, int h = kSheetH) {
  // Built with a null owner, so the unique_ptr and its TObjectDeleter are what free it.
  TBitsPtr sheet(new TZoRGBBits(nullptr));
  sheet->SetPixFormat(format);
  sheet->Resize(w, h);
  EXPECT_TRUE(sheet->Create());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) sheet->PSet(x, y, SheetPixel(x, y));
  return sheet;
}

TAlphaPtr MakeSheetAlpha(int w = kSheetW, int h = kSheetH) {
  TAlphaPtr alpha(new TZoAlpha(nullptr));
  alpha->Resize(w, h);
  EXPECT_TRUE(alpha->Create());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) alpha->PSet(x, y, SheetAlpha(x, y));
  return alpha;
}

struct TPartCase {
  const char* name;
  TZoPartsData entry;
  bool valid;
};

// Entries are X, Y, Width, Height, Count in that order, as ExpectPartMatchesSheet reads them.
// Traces: 60 + 4 = 64 and 94 + 6 = 100 touch the edges, while 2 + 33 x 3 = 101 passes the bottom
// by one. 0x7FFFFFFF + 2 and 0x40000001 x 4 = 2^32 + 4 overflow 32 bits, and the tests expect both
// to be rejected rather than wrap to small values.
const TPartCase kPartCases[] = {
    {"valid", {3, 5, 10, 7, 1}, true},
    {"touches right and bottom edge", {kSheetW - 4, kSheetH - 6, 4, 6, 1}, true},
    {"three frames of 20 rows", {1, 2, 5, 20, 3}, true},
    {"one past right edge", {kSheetW - 4, 0, 5, 6, 1}, false},
    {"one past bottom edge", {0, kSheetH - 6, 4, 7, 1}, false},
    {"frames one past bottom", {0, 2, 4, 33, 3}, false},
    {"Y negative", {0, -1, 4, 4, 1}, false},
    {"Width zero", {0, 0, 0, 4, 1}, false},
    {"Width negative", {0, 0, -4, 4, 1}, false},
    {"Height zero", {0, 0, 4, 0, 1}, false},
    {"Height negative", {0, 0, 4, -4, 1}, false},
    {"Count zero", {0, 0, 4, 4, 0}, false},
    {"Count negative", {0, 0, 4, 4, -2}, false},
    {"X + Width wraps 32 bits", {0x7FFFFFFF, 0, 2, 4, 1}, false},
    {"Height x Count wraps 32 bits", {0, 0, 4, 0x40000001, 4}, false},
};

std::vector<TZoPartsData> CaseTable() {
  std::vector<TZoPartsData> table;
  for (const auto& c : kPartCases) table.push_back(c.entry);
  return table;
}

// A valid part has the parts' default pf24_888 format and is e.Width wide and Height x Count rows
// tall. Its pixel (x, y) equals the sheet's (e.X + x, e.Y + y), and its alpha, when a sheet alpha
// was given, matches the same way.
void ExpectPartMatchesSheet(TZoRGBParts& parts, int i, const TZoPartsData& e, bool withAlpha) {
  TZoRGBBits* image = parts.GetImage(i);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->Created());
  EXPECT_EQ(image->PixFormat(), pf24_888);
  EXPECT_EQ(parts.GetPattern(i), e.Count);
  const int h = e.Height * e.Count;
  ASSERT_EQ(image->Width(), e.Width);
  ASSERT_EQ(image->Height(), h);
  TZoAlpha* alpha = parts.GetAlpha(i);
  if (!withAlpha) {
    EXPECT_EQ(alpha, nullptr);
  } else {
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->Width(), e.Width);
    ASSERT_EQ(alpha->Height(), h);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < e.Width; ++x) {
      ASSERT_EQ(image->PGet(x, y), SheetPixel(e.X + x, e.Y + y)) << x << "," << y;
      if (withAlpha) {
        ASSERT_EQ(alpha->PGet(x, y), SheetAlpha(e.X + x, e.Y + y)) << x << "," << y;
      }
    }
}

// Valid and invalid entries alike occupy slots, so GetSize equals the table length. The 3-frame
// entry at index 2 yields one 60-row image.
TEST(TZoRGBParts, CutsValidEntriesAndSkipsTheRest) {
  for (bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "with alpha sheet" : "without alpha sheet");
    const std::vector<TZoPartsData> table = CaseTable();
    TPartsPtr parts(new TZoRGBParts(nullptr));
    {
      TBitsPtr sheet = MakeSheet();
      TAlphaPtr sheetAlpha = MakeSheetAlpha();
      ASSERT_TRUE(parts->SetParts(sheet.get(), withAlpha ? sheetAlpha.get() : nullptr, table.data(),
                                  int32_t(table.size())));
    }  // the sheets go: every part is a copy
    ASSERT_EQ(parts->GetSize(), int32_t(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(kPartCases[i].name);
      if (kPartCases[i].valid) {
        ExpectPartMatchesSheet(*parts, int(i), table[i], withAlpha);
      } else {
        EXPECT_EQ(parts->GetImage(int(i)), nullptr);
        EXPECT_EQ(parts->GetAlpha(int(i)), nullptr);
        EXPECT_EQ(parts->GetPattern(int(i)), 0);
      }
    }
    EXPECT_EQ(parts->GetImage(2)->Height(), 60);
    EXPECT_EQ(parts->GetPattern(2), 3);
    // Indices -1 and GetSize() lie outside the slots and answer null and 0.
    for (int i : {-1, parts->GetSize()}) {
      EXPECT_EQ(parts->GetImage(i), nullptr);
      EXPECT_EQ(parts->GetAlpha(i), nullptr);
      EXPECT_EQ(parts->GetPattern(i), 0);
    }
  }
}

// Without a count, SetParts reads entries up to the first with a negative X, so only the two
// before it count and the entry after it is ignored. This form passes no alpha sheet.
TEST(TZoRGBParts, TerminatedTableCountsUpToNegativeX) {
  TBitsPtr sheet = MakeSheet();
  TAlphaPtr sheetAlpha = MakeSheetAlpha();
  const TZoPartsData table[] = {{0, 0, 4, 4, 1}, {4, 0, 4, 4, 2}, {-1, 0, 0, 0, 0}, {8, 0, 4, 4, 1}};
  TPartsPtr parts(new TZoRGBParts(nullptr));
  ASSERT_TRUE(parts->SetParts(sheet.get(), table));
  EXPECT_EQ(parts->GetSize(), 2);
  EXPECT_EQ(parts->GetAlpha(0), nullptr);
  ExpectPartMatchesSheet(*parts, 1, table[1], false);

  // The same table cut again through the alpha-sheet form now yields alpha for each part.
  ASSERT_TRUE(parts->SetParts(sheet.get(), sheetAlpha.get(), table));
  ExpectPartMatchesSheet(*parts, 1, table[1], true);

  // A table whose first entry ends it yields no parts, and SetParts reports false.
  const TZoPartsData empty[] = {{-1, 0, 4, 4, 1}};
  TPartsPtr fresh(new TZoRGBParts(nullptr));
  EXPECT_FALSE(fresh->SetParts(sheet.get(), empty));
  EXPECT_FALSE(fresh->PartsPresent());
  EXPECT_EQ(fresh->GetSize(), 0);
}

// Each refused call returns false and leaves the earlier part as it was, down to the same image
// pointer and the same pixels.
TEST(TZoRGBParts, RefusedSheetKeepsEarlierParts) {
  TBitsPtr sheet = MakeSheet();
  TBitsPtr uncreated(new TZoRGBBits(nullptr));
  const TZoPartsData table[] = {{2, 3, 4, 4, 1}};
  const TZoPartsData other[] = {{0, 0, 8, 8, 1}};
  TPartsPtr parts(new TZoRGBParts(nullptr));
  ASSERT_TRUE(parts->SetParts(sheet.get(), nullptr, table, 1));
  TZoRGBBits* kept = parts->GetImage(0);

  struct {
    const char* name;
    TZoRGBBits* sheet;
    const TZoPartsData* table;
    int32_t count;
  } const refusals[] = {
      {"null sheet", nullptr, other, 1},
      {"uncreated sheet", uncreated.get(), other, 1},
      {"count zero", sheet.get(), other, 0},
      {"count negative", sheet.get(), other, -1},
      {"null table", sheet.get(), nullptr, 1},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(parts->SetParts(r.sheet, nullptr, r.table, r.count));
    EXPECT_EQ(parts->GetSize(), 1);
    EXPECT_EQ(parts->GetImage(0), kept);
    ExpectPartMatchesSheet(*parts, 0, table[0], false);
  }
}

TEST(TZoRGBParts, RefusedCopyKeepsCreatedPart) {
  // A sheet in an incompatible format and an alpha sheet of another size:
  // the part is made but keeps its fresh content.
  TBitsPtr sheet = MakeSheet(pf16_565);
  TAlphaPtr smallAlpha = MakeSheetAlpha(8, 8);
  const TZoPartsData table[] = {{10, 10, 4, 4, 1}};
  TPartsPtr parts(new TZoRGBParts(nullptr));
  // Even so, SetParts returns true and the slot holds both an image and an alpha.
  ASSERT_TRUE(parts->SetParts(sheet.get(), smallAlpha.get(), table, 1));
  TZoRGBBits* image = parts->GetImage(0);
  TZoAlpha* alpha = parts->GetAlpha(0);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(parts->GetPattern(0), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // The image stays all 0 and the alpha all 255, which is what a fresh part holds before any
      // copy.
      EXPECT_EQ(image->PGet(x, y), 0u);
      EXPECT_EQ(alpha->PGet(x, y), 255);
    }
}

// Setting a depth picks its default format: bd16 gives pf16_565, bd32 gives pf32_888 and bd8 gives
// no direct format. Setting a format sets the matching depth.
TEST(TZoRGBParts, DepthAndFormatFollowEachOther) {
  struct {
    const char* name;
    TBitDepth depth;  // bdNone: set the format only
    TPixFormat format;
    TBitDepth wantDepth;
    TPixFormat wantFormat;
  } const cases[] = {
      {"bd16 over pf24_888", bd16, pfNone, bd16, pf16_565},
      {"bd8", bd8, pfNone, bd8, pfNone},
      {"bd32", bd32, pfNone, bd32, pf32_888},
      {"pf16_555", bdNone, pf16_555, bd16, pf16_555},
      {"pf32_8888", bdNone, pf32_8888, bd32, pf32_8888},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPartsPtr parts(new TZoRGBParts(nullptr));
    EXPECT_EQ(parts->BitDepth(), bd24);
    EXPECT_EQ(parts->PixFormat(), pf24_888);
    if (c.depth != bdNone) parts->SetBitDepth(c.depth);
    else parts->SetPixFormat(c.format);
    EXPECT_EQ(parts->BitDepth(), c.wantDepth);
    EXPECT_EQ(parts->PixFormat(), c.wantFormat);
  }

  // Frozen while parts exist; free again after FreeParts.
  TBitsPtr sheet = MakeSheet(pf16_565);
  TPartsPtr parts(new TZoRGBParts(nullptr));
  parts->SetBitDepth(bd16);
  const TZoPartsData table[] = {{0, 0, 4, 4, 1}};
  ASSERT_TRUE(parts->SetParts(sheet.get(), nullptr, table, 1));
  // The parts' pf16_565 matches the sheet, so pixels copy unchanged.
  EXPECT_EQ(parts->GetImage(0)->PixFormat(), pf16_565);
  EXPECT_EQ(parts->GetImage(0)->PGet(3, 2), sheet->PGet(3, 2));
  // Both setters are ignored while a part exists.
  parts->SetBitDepth(bd32);
  parts->SetPixFormat(pf16_555);
  EXPECT_EQ(parts->BitDepth(), bd16);
  EXPECT_EQ(parts->PixFormat(), pf16_565);
  parts->FreeParts();
  EXPECT_EQ(parts->GetSize(), 0);
  EXPECT_EQ(parts->GetImage(0), nullptr);
  parts->SetPixFormat(pf16_555);
  EXPECT_EQ(parts->PixFormat(), pf16_555);
}

TEST(TZoRGBParts, SecondCutKeepsOldPartsAlive) {
  TBitsPtr sheet = MakeSheet();
  TAlphaPtr sheetAlpha = MakeSheetAlpha();
  const TZoPartsData first[] = {{1, 1, 6, 5, 2}};
  const TZoPartsData second[] = {{20, 20, 3, 3, 1}, {0, 0, 2, 2, 1}};
  TPartsPtr parts(new TZoRGBParts(nullptr));
  ASSERT_TRUE(parts->SetParts(sheet.get(), sheetAlpha.get(), first, 1));
  TZoRGBBits* oldImage = parts->GetImage(0);
  TZoAlpha* oldAlpha = parts->GetAlpha(0);

  // The second cut fills the slots anew, while the first part's image and alpha remain valid
  // objects.
  ASSERT_TRUE(parts->SetParts(sheet.get(), sheetAlpha.get(), second, 2));
  EXPECT_EQ(parts->GetSize(), 2);
  ExpectPartMatchesSheet(*parts, 0, second[0], true);

  // A panel that still shows the old part draws it.
  std::unique_ptr<TZoRGBPanel, TObjectDeleter> panel(new TZoRGBPanel(nullptr));
  panel->SetNumBlock(2);
  panel->SetImage(oldImage);
  panel->SetAlpha(oldAlpha);
  // Mask mode 1 draws through the alpha, so the panel's output must equal a direct DrawAlphaMask
  // of the same image and alpha onto a fresh 6 x 5 target.
  panel->SetMaskMode(1);
  ASSERT_TRUE(panel->Create());
  // The 6 x 10 part in 2 frames autosizes the panel to 6 x 5.
  EXPECT_EQ(panel->SizeX(), 6);
  EXPECT_EQ(panel->SizeY(), 5);
  TBitsPtr screen(new TZoRGBBits(nullptr));
  screen->Resize(6, 5);
  ASSERT_TRUE(screen->Create());
  ASSERT_TRUE(panel->Draw(screen.get()));
  TBitsPtr direct(new TZoRGBBits(nullptr));
  direct->Resize(6, 5);
  ASSERT_TRUE(direct->Create());
  ASSERT_TRUE(direct->DrawAlphaMask(0, 0, oldImage, 0, 0, 6, 5, oldAlpha));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(screen->PGet(x, y), direct->PGet(x, y)) << x << "," << y;
  EXPECT_NE(screen->PGet(5, 4), 0u);

  parts->FreeParts();
  // Even after FreeParts the old image reads correctly: its (5,9) is sheet (1 + 5, 1 + 9) =
  // (6,10).
  EXPECT_EQ(oldImage->PGet(5, 9), SheetPixel(6, 10));
  // Destroying the component frees the old parts as well (checked by the
  // sanitizer build).
}

}  // namespace
