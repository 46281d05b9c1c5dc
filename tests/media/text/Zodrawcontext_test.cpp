/*
 * Checks that a draw context taken from a TZoRGBDib puts text on exactly the right pixels. Each
 * test builds a DIB, takes its context with GetDC, selects a font from the test text service, sets
 * a colour and draws. It then reads the raw pixel bytes back and compares them with the ink that
 * ExpectedInk computes from the test glyph table. Around that core it covers extents, bytes that
 * form no character, refusals without a font or after ReleaseDC, coverage blending in each pixel
 * format, the mapping from a TFont record to a font description, and the underline.
 */
#include "media/text/Zodrawcontext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "media/text/Zorgbdib.h"
#include "rtl/Object.h"
#include "tests/support/TextTestService.h"
#include "tests/support/PictureFixtures.h"

namespace {

using picfix::kFormats;

// "Aあｱ"
const std::string kText = "A\x82\xa0\xb1";

// The test text service is installed before the lookup so that kTestFace resolves. At height -8,
// ExtentsAndBadBytes expects an ascent of 7 and a descent of 1, one 8-pixel line.
std::shared_ptr<const plat::Font> TestFont(bool antiAliased = false) {
  zotest::InstallTestTextService();
  TFont f;
  f.Name = zotest::kTestFace;
  f.Height = -8;
  return antiAliased ? GetAntiAliasedFont(&f) : GetNonAntiAliasedFont(&f);
}

using TDibPtr = std::unique_ptr<TZoRGBDib, TObjectDeleter>;

TDibPtr MakeContextDib(int w, int h, TPixFormat f, TDIBDirection d) {
  TDibPtr dib(new TZoRGBDib(nullptr));
  dib->SetPixFormat(f);
  dib->SetDirection(d);
  dib->SetWidth(w);
  dib->SetHeight(h);
  EXPECT_TRUE(dib->Create());
  return dib;
}

// Assembles BitDepth bytes little-endian, byte i into bits 8i, while the bits are locked; a 24-bit
// pixel with bytes 40 80 C0 gives 0xC08040.
uint32_t RawPixel(TZoRGBBits& b, int x, int y) {
  TZoLockGuard<TZoRGBBits> lock(&b);
  uint32_t v = 0;
  for (int i = 0; i < int(b.BitDepth()); ++i) v |= uint32_t(b.PixelPtr(x, y)[i]) << (8 * i);
  return v;
}

// Every pixel gets a raw value of its own, all bytes used.
uint32_t FillValue(int x, int y) { return 0x9E3779B9u * uint32_t(y * 64 + x + 1); }

void Fill(TZoRGBBits& b) {
  TZoLockGuard<TZoRGBBits> lock(&b);
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t v = FillValue(x, y);
      for (int i = 0; i < int(b.BitDepth()); ++i) b.PixelPtr(x, y)[i] = uint8_t(v >> (8 * i));
    }
  }
}

// Depth 4 is returned whole because shifting 1u by 32 bits is undefined; depth 3 keeps v &
// 0xFFFFFF and depth 2 keeps v & 0xFFFF, the bytes Fill actually wrote.
uint32_t Masked(uint32_t v, int depth) { return depth == 4 ? v : v & ((1u << (8 * depth)) - 1); }

// The ink of a run of test glyphs drawn at (x, y).
std::set<std::pair<int, int>> ExpectedInk(int x, int y, const std::u32string& run) {
  // Each 'X' in a glyph's rows lands at pen + left + column and y + top + row, and the pen then
  // moves on by the glyph's advance. Points may fall outside the bitmap, because callers only look
  // up pixels that are in range.
  std::set<std::pair<int, int>> ink;
  int pen = x;
  for (char32_t c : run) {
    const zotest::TTestGlyph& g = zotest::TestGlyph(c);
    for (size_t row = 0; row < g.rows.size(); ++row) {
      for (size_t col = 0; col < g.rows[row].size(); ++col) {
        if (g.rows[row][col] == 'X') ink.insert({pen + g.left + int(col), y + g.top + int(row)});
      }
    }
    pen += g.advance;
  }
  return ink;
}

TEST(TDrawContext, PlainTextLandsOnExactPixelsInEveryFormatAndDirection) {
  auto font = TestFont();
  ASSERT_TRUE(font);
  const int w = 13, h = 9;
  // The run is 16 pixels wide, so (-20, 0) ends at x -4 and (13, 0) starts at the right edge of
  // the 13-pixel width; both must leave every pixel untouched. The other origins clip on different
  // sides.
  const std::pair<int, int> origins[] = {{0, 0}, {-3, -2}, {2, 1}, {6, 3}, {9, 5}, {-1, 8}, {-20, 0}, {13, 0}};
  const uint32_t colour = 0x00C08040;
  for (TPixFormat f : kFormats) {
    for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
      for (auto [ox, oy] : origins) {
        SCOPED_TRACE(testing::Message() << "format " << int(f) << " direction " << int(d) << " at " << ox << ","
                                        << oy);
        TDibPtr dib = MakeContextDib(w, h, f, d);
        Fill(*dib);
        TDrawContext* dc = nullptr;
        ASSERT_TRUE(dib->GetDC(&dc));
        dc->SelectFont(font);
        dc->SetTextColor(colour);
        // Transparent mode writes only glyph ink, which is why every other pixel must keep its
        // distinct fill value.
        dc->SetBkMode(bkTransparent);
        ASSERT_TRUE(dc->TextOut(ox, oy, kText));
        ASSERT_TRUE(dib->ReleaseDC(dc));
        const auto ink = ExpectedInk(ox, oy, U"A\u3042\uFF71");
        const uint32_t packed = dib->TZoRGBtoPixel(TZoRGB(colour));
        if (dib->BitDepth() == bd32) {
          // In 32-bit formats the packed colour carries a zero top byte, so inked pixels are
          // compared with that byte cleared.
          EXPECT_EQ(packed >> 24, 0u);
        }
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const uint32_t want = ink.count({x, y}) ? packed : Masked(FillValue(x, y), int(dib->BitDepth()));
            ASSERT_EQ(RawPixel(*dib, x, y), want) << "pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

// Advances traced from the cases: A takes 4, the second character 8 and the third 4, so kText
// measures 4 + 8 + 4 = 16 with pens at 0, 4 and 12. A byte that forms no character draws nothing
// but still takes 4: 80 then A puts A at 4, and FD FD take 8 with no ink. The unassigned pair 85
// 40 takes 8. Every case has height 8, the empty one included.
TEST(TDrawContext, ExtentsAndBadBytes) {
  auto font = TestFont();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Metrics().ascent, 7);
  EXPECT_EQ(font->Metrics().descent, 1);
  struct Case {
    const char* text;
    int cx;
    std::u32string ink;  // the characters that draw; kBlank-free
    std::vector<int> pens;
  };
  // 0x80 and 0xFD never start a character; 85 40 is not assigned; a first
  // byte at the end stands alone.
  const Case cases[] = {
      {"A\x82\xa0\xb1", 16, U"A\u3042\uFF71", {0, 4, 12}},
      {"\x80" "A", 8, U"A", {4}},
      {"A\x82", 8, U"A", {0}},
      {"\x85\x40\xb1", 12, U"\uFF71", {8}},
      {"\xfd\xfd", 8, U"", {}},
      {"", 0, U"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDibPtr dib = MakeContextDib(24, 10, pf24_888, ddTopDown);
    TDrawContext* dc = nullptr;
    ASSERT_TRUE(dib->GetDC(&dc));
    dc->SelectFont(font);
    dc->SetTextColor(0xFFFFFF);
    TSize size;
    ASSERT_TRUE(dc->GetTextExtent(c.text, size));
    EXPECT_EQ(size.cx, c.cx);
    EXPECT_EQ(size.cy, 8);
    ASSERT_TRUE(dc->TextOut(0, 1, c.text));
    std::set<std::pair<int, int>> ink;
    for (size_t i = 0; i < c.ink.size(); ++i) ink.merge(ExpectedInk(c.pens[i], 1, std::u32string(1, c.ink[i])));
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 24; ++x) {
        ASSERT_EQ(RawPixel(*dib, x, y), ink.count({x, y}) ? 0xFFFFFFu : 0u) << x << "," << y;
      }
    }
  }
}

// Without a selected font both TextOut and GetTextExtent fail. SelectFont returns the font
// selected before: nullptr at first, then font. After ReleaseDC the same pointer is stale, so
// drawing and measuring fail, SelectFont gives nullptr and SetTextColor gives kInvalidColour. No
// pixel is ever written.
TEST(TDrawContext, RefusesWithoutFontOrWhenDetached) {
  auto font = TestFont();
  ASSERT_TRUE(font);
  TDibPtr dib = MakeContextDib(8, 8, pf32_888, ddBottomUp);
  TDrawContext* dc = nullptr;
  ASSERT_TRUE(dib->GetDC(&dc));
  TSize size;
  EXPECT_FALSE(dc->TextOut(0, 0, "A"));
  EXPECT_FALSE(dc->GetTextExtent("A", size));
  EXPECT_EQ(dc->SetBkMode(bkOpaque), 0);
  EXPECT_EQ(dc->SetBkMode(bkTransparent), bkTransparent);
  EXPECT_EQ(dc->SelectFont(font), nullptr);
  EXPECT_EQ(dc->SelectFont(nullptr), font);
  dc->SelectFont(font);
  ASSERT_TRUE(dib->ReleaseDC(dc));
  // The stale pointer does nothing.
  EXPECT_FALSE(dc->TextOut(0, 0, "A"));
  EXPECT_FALSE(dc->GetTextExtent("A", size));
  EXPECT_EQ(dc->SelectFont(font), nullptr);
  EXPECT_EQ(dc->SetTextColor(0xFFFFFF), TDrawContext::kInvalidColour);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(RawPixel(*dib, x, y), 0u);
  }
}

using zotest::TFakeFont;

// Each case stores dest in pixel (0, 0) and draws with a fake font of the given coverage. Pixel
// (1, 0) must stay 0, so only (0, 0) is inked. Coverage 0 leaves the pixel untouched and 255 gives
// the colour. Between the two, each channel moves from dest toward the colour: 0x20 + (0xE0 -
// 0x20) * 64 / 255 is about 0x50. Any nonzero coverage clears the top byte or alpha bits, as in
// 0xFF204060 becoming 0x00505850 and 0xF000 becoming 0x0FFF.
TEST(TDrawContext, BlendsCoverageIntoThePixel) {
  struct Case {
    TPixFormat format;
    uint32_t dest;
    uint32_t colour;
    uint8_t coverage;
    uint32_t want;
  };
  const Case cases[] = {
      {pf24_888, 0x123456, 0xFFFFFF, 0, 0x123456},
      {pf24_888, 0x123456, 0xA0B0C0, 255, 0xA0B0C0},
      {pf24_888, 0x000000, 0xFFFFFF, 128, 0x808080},
      {pf24_888, 0x204060, 0xE0A020, 64, 0x505850},
      {pf32_888, 0xFF204060, 0xE0A020, 64, 0x00505850},
      {pf32_8888, 0xFF204060, 0xE0A020, 0, 0xFF204060},
      {pf32_8888, 0xFF204060, 0xE0A020, 255, 0x00E0A020},
      {pf32_8888, 0x80FFFFFF, 0x000000, 1, 0x00FEFEFE},
      {pf16_565, 0xFFFF, 0x000000, 128, 0x7BEF},
      {pf16_565, 0x0000, 0xFFFFFF, 255, 0xFFFF},
      {pf16_5551, 0xFFFF, 0xFFFFFF, 255, 0x7FFF},
      {pf16_5551, 0x8000, 0xFFFFFF, 0, 0x8000},
      {pf16_4444, 0xF000, 0xFFFFFF, 255, 0x0FFF},
      {pf16_555, 0x0000, 0xFF0000, 255, 0x7C00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " coverage " << int(c.coverage));
    TDibPtr dib = MakeContextDib(2, 1, c.format, ddTopDown);
    {
      TZoLockGuard<TZoRGBBits> lock(dib.get());
      for (int i = 0; i < int(dib->BitDepth()); ++i) dib->PixelPtr(0, 0)[i] = uint8_t(c.dest >> (8 * i));
    }
    TDrawContext* dc = nullptr;
    ASSERT_TRUE(dib->GetDC(&dc));
    dc->SelectFont(std::make_shared<TFakeFont>(c.coverage));
    dc->SetTextColor(c.colour);
    ASSERT_TRUE(dc->TextOut(0, 0, "A"));
    EXPECT_EQ(RawPixel(*dib, 0, 0), c.want);
    EXPECT_EQ(RawPixel(*dib, 1, 0), 0u);
  }
}

// A default TFont is named Default, which maps case-insensitively to a fixed face, while Defaults
// passes through unchanged. Faces are cut to 31 bytes without splitting a two-byte pair. Thirty
// n's plus a pair would end at byte 32, so the pair is dropped. 0xB1 counts as one byte, so one
// copy of it fits.
TEST(TDrawContext, FontRecordFollowsTheClassLibraryFont) {
  TFont f;
  EXPECT_EQ(f.Name, "Default");
  EXPECT_EQ(f.Height, -12);
  EXPECT_EQ(f.Pitch, fpDefault);
  EXPECT_EQ(f.Charset, 1);
  EXPECT_EQ(f.Style, TFontStyles());
  EXPECT_EQ(FontDescOf(f, true).face, "MS UI Gothic");
  const std::string thirty(30, 'n');
  struct Case {
    std::string name;
    std::string face;
  };
  const Case names[] = {
      {"default", "MS UI Gothic"},
      {"DeFaUlT", "MS UI Gothic"},
      {"Defaults", "Defaults"},
      {thirty + "\x82\xa0", thirty},            // the pair would end at byte 32
      {thirty + "a\x82\xa0", thirty + "a"},
      {"\x82\xa0" + thirty, "\x82\xa0" + std::string(29, 'n')},
      {thirty + "\xb1\xb1", thirty + "\xb1"},
  };
  for (const Case& c : names) {
    f.Name = c.name;
    EXPECT_EQ(FontDescOf(f, true).face, c.face) << c.name;
  }
  TFont g;
  g.Height = 20;
  g.Pitch = fpFixed;
  g.Charset = 128;
  g.Style = {fsBold, fsUnderline};
  plat::FontDesc d = FontDescOf(g, false);
  EXPECT_EQ(d.height, 20);
  EXPECT_EQ(d.weight, 700);
  EXPECT_TRUE(d.underline);
  EXPECT_FALSE(d.italic);
  EXPECT_FALSE(d.strikeOut);
  EXPECT_EQ(d.charset, 128);
  EXPECT_EQ(d.pitch, plat::FontPitch::Fixed);
  EXPECT_FALSE(d.antiAliased);
  g.Style = {fsItalic, fsStrikeOut};
  g.Pitch = fpVariable;
  d = FontDescOf(g, true);
  EXPECT_EQ(d.weight, 400);
  EXPECT_TRUE(d.italic && d.strikeOut && d.antiAliased);
  EXPECT_EQ(d.pitch, plat::FontPitch::Variable);
  EXPECT_EQ(GetAntiAliasedFont(nullptr), nullptr);
}

// The two spaces leave no ink of their own, so the only inked pixels are the underline. It covers
// the rows from underlineTop up to underlineTop + underlineThickness and spans x 0 to 7 of the
// run.
TEST(TDrawContext, UnderlineCrossesTheRun) {
  zotest::InstallTestTextService();
  TFont f;
  f.Name = zotest::kTestFace;
  f.Height = -8;
  f.Style = {fsUnderline};
  auto font = GetNonAntiAliasedFont(&f);
  ASSERT_TRUE(font);
  TDibPtr dib = MakeContextDib(12, 9, pf24_888, ddBottomUp);
  TDrawContext* dc = nullptr;
  ASSERT_TRUE(dib->GetDC(&dc));
  dc->SelectFont(font);
  dc->SetTextColor(0xFFFFFF);
  ASSERT_TRUE(dc->TextOut(0, 0, "  "));
  const int line = font->Metrics().underlineTop;
  ASSERT_GE(line, 0);
  ASSERT_LT(line, 8);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool inked = y >= line && y < line + font->Metrics().underlineThickness && x < 8;
      ASSERT_EQ(RawPixel(*dib, x, y), inked ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
}

}  // namespace
