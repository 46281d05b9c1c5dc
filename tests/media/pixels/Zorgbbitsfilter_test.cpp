// The colour filters of TZoRGBBits: tone, grey, sepia and negative, on
// every pixel format and both kernel paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/base/Zocpuid.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/support/TestSupport.h"

namespace {

using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;

// The seven layouts every filter test walks: one 24-bit, two 32-bit and four 16-bit formats. Each
// filter therefore meets both the byte-per-channel kernels and the packed 16-bit ones.
const TPixFormat kFilterFormats[] = {pf24_888, pf32_888, pf32_8888, pf16_565, pf16_555, pf16_5551, pf16_4444};

enum class TFilter { Tone, Monochrome, Sepia, Negative };
const TFilter kFilters[] = {TFilter::Tone, TFilter::Monochrome, TFilter::Sepia, TFilter::Negative};

// Gives the text used only in SCOPED_TRACE labels; "?" covers a value outside the four
// enumerators.
const char* Name(TFilter f) {
  switch (f) {
    case TFilter::Tone: return "tone";
    case TFilter::Monochrome: return "monochrome";
    case TFilter::Sepia: return "sepia";
    case TFilter::Negative: return "negative";
  }
  return "?";
}

// Routes a TFilter to its TZoRGBBits method with the corners passed unchanged; only ToneChange
// takes tone, the other three ignore it, and a value outside the enumeration yields false.
bool Apply(TZoRGBBits& b, TFilter f, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t tone) {
  switch (f) {
    case TFilter::Tone: return b.ToneChange(x1, y1, x2, y2, tone);
    case TFilter::Monochrome: return b.Monochrome(x1, y1, x2, y2);
    case TFilter::Sepia: return b.Sepia(x1, y1, x2, y2);
    case TFilter::Negative: return b.Negative(x1, y1, x2, y2);
  }
  return false;
}

// A bitmap built under the given kernel path.
TBitsPtr NewPathBits(int32_t w, int32_t h, TPixFormat f, bool mmx) {
  // The override scope decides which kernel path the bitmap takes at Create; the bitmap keeps that
  // choice in MmxFlag, which the check below confirms, and the tests run their filters after this
  // scope has closed.
  TZoMmxOverrideScope path(mmx);
  TBitsPtr b(new TZoRGBBits(nullptr));
  b->SetPixFormat(f);
  b->SetWidth(w);
  b->SetHeight(h);
  EXPECT_TRUE(b->Create());
  EXPECT_EQ(b->MmxFlag(), mmx);
  return b;
}

// Copies each row's Width × BitDepth bytes under a lock into one packed buffer, so pixel (x, y)
// lies at (y·Width + x)·BitDepth whatever the bitmap's own row layout, and bytes past a row's
// pixels never enter comparisons.
std::vector<uint8_t> FilterPixels(TZoRGBBits& b) {
  TZoLockGuard lock(&b);
  const size_t row = size_t(b.Width()) * b.BitDepth();
  std::vector<uint8_t> out(row * b.Height());
  for (int y = 0; y < b.Height(); ++y) std::memcpy(&out[row * y], b.PixelPtr(0, y), row);
  return out;
}

// The inverse of FilterPixels: in must hold Height rows of Width × BitDepth bytes, packed.
void SetPixels(TZoRGBBits& b, const std::vector<uint8_t>& in) {
  TZoLockGuard lock(&b);
  const size_t row = size_t(b.Width()) * b.BitDepth();
  for (int y = 0; y < b.Height(); ++y) std::memcpy(b.PixelPtr(0, y), &in[row * y], row);
}

// Random bytes reach every bit, including the fourth byte of 32-bit pixels and the bits above the
// colours of 16-bit ones, so a filter that disturbs them shows.
void FillRandomBytes(TZoRGBBits& b, std::mt19937& rng) {
  std::vector<uint8_t> bytes(size_t(b.Width()) * b.Height() * b.BitDepth());
  for (auto& x : bytes) x = uint8_t(rng());
  SetPixels(b, bytes);
}

// The filter on blue, green and red.
void FilterTriple(TFilter f, uint32_t tone, uint8_t* c) {
  // The old three channels are read first because Monochrome and Sepia compute every output from
  // all three inputs; writing c[0] before it is read for c[1] would change the result.
  const int b = c[0], g = c[1], r = c[2];
  switch (f) {
    case TFilter::Tone:
      // Byte i of tone scales channel i with 128 as one: tone byte 0x40 takes 100 to 100·64/128 =
      // 50 (0x32); byte 0xFF takes 100 to 25500/128 = 199 (0xC7) and 200 to 398, clamped to 255.
      for (int i = 0; i < 3; ++i) c[i] = uint8_t(std::min(255, c[i] * int((tone >> (8 * i)) & 0xFF) / 128));
      break;
    // Truncating mean: (10 + 20 + 31) / 3 = 61 / 3 = 20, so (10, 20, 31) becomes 0x14 on all
    // three.
    case TFilter::Monochrome: c[0] = c[1] = c[2] = uint8_t((b + g + r) / 3); break;
    // Red counts twice in every sum, and each four-term sum is divided by 8, 5 or 4, so no channel
    // can pass 255. White gives 1020/8 = 127, 1020/5 = 204 and 1020/4 = 255. Pure red (0, 0, 255)
    // gives 31, 51 and 127.
    case TFilter::Sepia:
      c[0] = uint8_t((b + b + g + r) / 8);
      c[1] = uint8_t((g + b + g + r) / 5);
      c[2] = uint8_t((r + b + g + r) / 4);
      break;
    case TFilter::Negative:
      for (int i = 0; i < 3; ++i) c[i] = uint8_t(255 - c[i]);
      break;
  }
}

// The filter on one pixel of a format: 16-bit pixels widen to a triple and
// pack back, keeping their bits above the colours; the fourth byte of a
// 32-bit pixel stays.
void FilterPixel(TFilter f, uint32_t tone, TPixFormat format, uint8_t* p) {
  // _FormatAndDepthTable gives bytes per pixel; a pixel of other than two bytes is filtered in
  // place on its first three bytes, so a fourth byte is never touched.
  if (_FormatAndDepthTable[format] != 2) {
    FilterTriple(f, tone, p);
    return;
  }
  // The bits carried over from the old pixel: the top nibble of 4444, bit 15 of 555 and 5551, and
  // none for 565, whose three fields fill all 16 bits.
  const uint32_t keep = format == pf16_4444 ? 0xF000 : format == pf16_565 ? 0 : 0x8000;
  // The pixel is read little-endian: bytes f0 a5 are the value 0xA5F0.
  const uint32_t old = uint32_t(p[0] | (p[1] << 8));
  uint8_t triple[3];
  // Widening and packing go through the library's own conversion tables, so the model rounds
  // exactly as the bitmap's converters do; only the kept bits are then restored from the old
  // value.
  _RGBTRIPLEcpyFromProcTable[format](triple, p, 1);
  FilterTriple(f, tone, triple);
  uint8_t packed[2];
  _RGBTRIPLEcpyToProcTable[format](packed, triple, 1);
  const uint32_t fresh = uint32_t(packed[0] | (packed[1] << 8));
  // New colour bits join the old kept bits: the 4444 pixel f0 a5 (0xA5F0) under monochrome packs
  // as 77 a7. The nibble a survives above three equal colour nibbles.
  const uint32_t out = (fresh & ~keep) | (old & keep);
  p[0] = uint8_t(out);
  p[1] = uint8_t(out >> 8);
}

// Records the dirty rectangle of every report.
struct TFilterReports {
  // Replaces the bitmap's OnChange with a handler that captures this and b by reference, so the
  // recorder must stay alive as long as b can report.
  explicit TFilterReports(TZoRGBBits& b) {
    b.OnChange = [this, &b](TObject*) {
      RECT r;
      b.GetModifiedRect(&r);
      rects.push_back(r);
    };
  }
  std::vector<RECT> rects;
};

// RECT right and bottom are exclusive here, so the whole bitmap is (0, 0, Width, Height).
bool IsWhole(const RECT& r, const TZoRGBBits& b) {
  return r.left == 0 && r.top == 0 && r.right == b.Width() && r.bottom == b.Height();
}

// Each filter, format and path over a table of corners: the pixels of the
// clamped, ordered and clipped rectangle change as the model says, every
// other byte stays, and the whole bitmap is reported once.
TEST(TZoRGBBits, FiltersChangeTheClippedRectangleInEveryFormat) {
  struct Corners {
    const char* what;
    int32_t x1, y1, x2, y2;
    int left, top, right, bottom;  // the pixels changed, inclusive; left > right: none
  };
  constexpr int W = 37, H = 6;
  // Corners are inclusive and clamped to the bitmap before ordering. In "beyond every clamp", x
  // clamps to 0 and W − 1 and y to H − 1 and 0, which ordered covers the whole bitmap. In "the
  // bitmap's size", W and H clamp to W − 1 and H − 1. Rows with left 1 and right 0 leave the model
  // loop empty.
  const Corners table[] = {
      {"inside", 3, 1, 30, 4, 3, 1, 30, 4},
      {"reversed", 30, 4, 3, 1, 3, 1, 30, 4},
      {"one pixel", 5, 2, 5, 2, 5, 2, 5, 2},
      {"the bitmap's size", 0, 0, W, H, 0, 0, W - 1, H - 1},
      {"partly outside on the left and top", -10, -3, 4, 2, 0, 0, 4, 2},
      {"partly outside on the right and bottom", 33, 3, 100, 50, 33, 3, W - 1, H - 1},
      {"beyond every clamp", INT_MIN, INT_MAX, INT_MAX, INT_MIN, 0, 0, W - 1, H - 1},
      {"wholly left", -20, 0, -1, 5, 1, 0, 0, -1},
      {"wholly below", 0, H, W, H + 9, 1, 0, 0, -1},
      {"wholly right and reversed", W + 9, 2, W, 0, 1, 0, 0, -1},
  };
  // A fixed seed makes each failing case repeat with the same pixels and tone.
  std::mt19937 rng = zotest::SeededRandom(21);
  for (const TFilter filter : kFilters) {
    for (const TPixFormat format : kFilterFormats) {
      for (const bool mmx : {false, true}) {
        for (const Corners& c : table) {
          SCOPED_TRACE(std::string(Name(filter)) + " format " + std::to_string(format) + (mmx ? " twin " : " plain ") +
                       c.what);
          TBitsPtr b = NewPathBits(W, H, format, mmx);
          FillRandomBytes(*b, rng);
          // Drawn for every filter, not only Tone, so the random sequence keeps the same shape
          // across filters.
          const uint32_t tone = rng();
          // The expectation starts as the unfiltered bytes and only the model's rectangle is
          // filtered, so any change outside it fails the comparison.
          std::vector<uint8_t> want = FilterPixels(*b);
          const int px = b->BitDepth();
          for (int y = c.top; y <= c.bottom; ++y) {
            // This index relies on FilterPixels packing rows with no gap.
            for (int x = c.left; x <= c.right; ++x) FilterPixel(filter, tone, format, &want[(size_t(y) * W + x) * px]);
          }
          // Hooked only after the fill and the snapshot, so the recorded reports are those of the
          // filter call alone.
          TFilterReports reports(*b);
          EXPECT_TRUE(Apply(*b, filter, c.x1, c.y1, c.x2, c.y2, tone));
          EXPECT_EQ(FilterPixels(*b), want);
          // Every case reports exactly once with the whole bitmap, including the wholly outside
          // ones, which still return true and change nothing.
          ASSERT_EQ(reports.rects.size(), 1u);
          EXPECT_TRUE(IsWhole(reports.rects[0], *b));
          // The filter's own lock is released, leaving the count at zero.
          EXPECT_EQ(b->LockCount(), 0);
        }
      }
    }
  }
}

// All 65,536 values of each 16-bit format: tone 0x808080 and Negative
// twice give every pixel back, alpha bits included.
TEST(TZoRGBBits, FiltersKeepSixteenBitPixelsWhereTheyAreIdentities) {
  for (const TPixFormat format : {pf16_565, pf16_555, pf16_5551, pf16_4444}) {
    for (const bool mmx : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (mmx ? " twin" : " plain"));
      // 256 × 256 pixels of two bytes hold each 16-bit value once, written little-endian.
      TBitsPtr b = NewPathBits(256, 256, format, mmx);
      std::vector<uint8_t> all(2 * 65536);
      for (uint32_t v = 0; v < 65536; ++v) all[2 * v] = uint8_t(v), all[2 * v + 1] = uint8_t(v >> 8);
      SetPixels(*b, all);
      // Tone 0x808080 multiplies each channel by 128/128, so every pixel must come back unchanged,
      // top bits included.
      EXPECT_TRUE(b->ToneChange(0, 0, 255, 255, 0x808080));
      EXPECT_EQ(FilterPixels(*b), all);
      EXPECT_TRUE(b->Negative(0, 0, 255, 255));
      // Guards the check below: a Negative that did nothing would otherwise pass.
      EXPECT_NE(FilterPixels(*b), all);
      // Reversed corners cover the same whole bitmap, so the second Negative undoes the first.
      EXPECT_TRUE(b->Negative(255, 255, 0, 0));
      EXPECT_EQ(FilterPixels(*b), all);
    }
  }
}

// The worked examples, on both paths. FilterPixels are written B, G, R(, A).
TEST(TZoRGBBits, FilterWorkedExamples) {
  struct Example {
    const char* what;
    TPixFormat format;
    TFilter filter;
    uint32_t tone;
    const char* pixels;
    const char* want;
  };
  // Each string is read by zotest::Bytes, and its length fixes the bitmap width in pixels. Worked:
  // tone 0x00404040 on byte 64 gives 100·64/128 = 50 = 0x32, and on ff gives 255·64/128 = 127 =
  // 0x7F. The alpha bytes c8 and 01 are unchanged.
  const Example examples[] = {
      {"tone 0x808080 keeps 24-bit", pf24_888, TFilter::Tone, 0x808080, "0a141f fe01ff", "0a141f fe01ff"},
      {"tone 0x808080 keeps 32-bit", pf32_888, TFilter::Tone, 0x808080, "0a141f33 fe01ff44", "0a141f33 fe01ff44"},
      {"tone 0 blackens", pf24_888, TFilter::Tone, 0, "0a141f fe01ff", "000000 000000"},
      {"tone 0xFF0000 keeps only red, nearly doubled", pf24_888, TFilter::Tone, 0xFF0000, "0a1464 fe01c8",
       "0000c7 0000ff"},
      {"tone keeps the alpha byte", pf32_8888, TFilter::Tone, 0x00404040, "646464c8 ffffff01", "323232c8 7f7f7f01"},
      {"monochrome of (10, 20, 31)", pf24_888, TFilter::Monochrome, 0, "0a141f", "141414"},
      {"monochrome keeps the alpha byte", pf32_8888, TFilter::Monochrome, 0, "0a141f80", "14141480"},
      {"sepia of white", pf24_888, TFilter::Sepia, 0, "ffffff", "7fccff"},
      {"sepia of black", pf24_888, TFilter::Sepia, 0, "000000", "000000"},
      {"sepia of red", pf24_888, TFilter::Sepia, 0, "0000ff", "1f337f"},
      {"sepia keeps the alpha byte", pf32_8888, TFilter::Sepia, 0, "ffffff22", "7fccff22"},
      {"negative", pf24_888, TFilter::Negative, 0, "000aff", "fff500"},
      {"negative keeps the alpha byte", pf32_8888, TFilter::Negative, 0, "000aff99", "fff50099"},
      {"5551 negative keeps the alpha bit", pf16_5551, TFilter::Negative, 0, "0080 ffff", "ffff 0080"},
      {"4444 monochrome keeps the nibble", pf16_4444, TFilter::Monochrome, 0, "f0a5", "77a7"},
  };
  for (const Example& e : examples) {
    for (const bool mmx : {false, true}) {
      SCOPED_TRACE(std::string(e.what) + (mmx ? " twin" : " plain"));
      const std::vector<uint8_t> in = zotest::Bytes(e.pixels);
      const int px = _FormatAndDepthTable[e.format];
      TBitsPtr b = NewPathBits(int32_t(in.size() / px), 1, e.format, mmx);
      SetPixels(*b, in);
      // One row, corners inclusive, so every pixel of the string is filtered.
      EXPECT_TRUE(Apply(*b, e.filter, 0, 0, b->Width() - 1, 0, e.tone));
      EXPECT_EQ(FilterPixels(*b), zotest::Bytes(e.want));
    }
  }
}

// A bitmap whose Lock can be refused and whose format can be forced.
class TTestBits : public TZoRGBBits {
 public:
  TTestBits() : TZoRGBBits(nullptr) {}
  // With refuseLock set, Lock returns false without calling the base, so neither the lock count
  // nor the pixels change.
  bool Lock() override { return refuseLock ? false : TZoRGBBits::Lock(); }
  // Writes the member directly instead of calling SetPixFormat, so the created buffer stays and
  // only the format the filters see changes.
  void ForceFormat(TPixFormat f) { pixFormat_ = f; }
  bool refuseLock = false;
};

TEST(TZoRGBBits, FiltersRefuseWithoutChangingOrMarking) {
  enum class TCase { NotCreated, NoFormat, LockRefused };
  for (const TCase c : {TCase::NotCreated, TCase::NoFormat, TCase::LockRefused}) {
    for (const TPixFormat format : kFilterFormats) {
      for (const TFilter filter : kFilters) {
        SCOPED_TRACE(std::to_string(int(c)) + " format " + std::to_string(format) + " " + Name(filter));
        std::unique_ptr<TTestBits, TObjectDeleter> b(new TTestBits);
        b->SetPixFormat(format);
        b->SetWidth(9);
        b->SetHeight(4);
        std::vector<uint8_t> before;
        // A bitmap that is never created has no pixels to compare, so before stays empty and only
        // the result, reports and lock count are checked.
        if (c != TCase::NotCreated) {
          ASSERT_TRUE(b->Create());
          std::mt19937 rng(5);
          FillRandomBytes(*b, rng);
          before = FilterPixels(*b);
          ASSERT_TRUE(b->Lock());  // an outer lock the filter must leave as it was
        }
        if (c == TCase::NoFormat) b->ForceFormat(pfNone);
        if (c == TCase::LockRefused) b->refuseLock = true;
        // Taken after any outer lock, so the filter must leave the count exactly as it found it,
        // whether it refused before or after trying to lock.
        const int32_t locks = b->LockCount();
        TFilterReports reports(*b);
        EXPECT_FALSE(Apply(*b, filter, 0, 0, 8, 3, 0x404040));
        EXPECT_TRUE(reports.rects.empty());
        // No dirty rectangle may be left pending for a later report.
        EXPECT_FALSE(b->ModifiedPending());
        EXPECT_EQ(b->LockCount(), locks);
        if (c != TCase::NotCreated) {
          // The refusal and the forced format are undone so FilterPixels can lock and read the
          // pixels the failed call must not have touched.
          b->refuseLock = false;
          b->ForceFormat(format);
          EXPECT_EQ(FilterPixels(*b), before);
        }
      }
    }
  }
}

// An exception inside makes the result false with the lock undone; the
// exceptions that end the game pass through.
TEST(TZoRGBBits, FiltersTurnExceptionsIntoFalseButPassGameStops) {
  for (const TPixFormat format : {pf24_888, pf16_565}) {
    TBitsPtr b = NewPathBits(8, 2, format, false);
    // An ordinary exception from the change handler makes Negative return false rather than
    // propagate.
    b->OnChange = [](TObject*) { throw Exception("handler"); };
    EXPECT_FALSE(b->Negative(0, 0, 7, 1));
    EXPECT_EQ(b->LockCount(), 0);
    b->OnChange = [](TObject*) { throw EGameStop("stop"); };
    // EGameStop leaves Sepia uncaught, and the lock count check after it shows the lock was
    // released on the way out.
    EXPECT_THROW(b->Sepia(0, 0, 7, 1), EGameStop);
    EXPECT_EQ(b->LockCount(), 0);
  }
}

}  // namespace
