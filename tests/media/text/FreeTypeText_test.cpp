/*
 * Tests the FreeType-based text service against the IPAGothic face. It covers advances for
 * full-width and half-width characters, cell metrics, two-level versus grey coverage, where ink
 * lands in a 32-bit DIB, how face names resolve, styles derived from the regular face, and drawing
 * one font from two threads. The fixture installs the test text service and probes it once, and
 * every test depends on that probe resolving to IPAGothic. Fonts are realised from a FontDesc and
 * then measured, rendered through a coverage callback, or selected into a draw context.
 */
#include "plat/FreeTypeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/text/Zodrawcontext.h"
#include "media/text/Zorgbdib.h"
#include "rtl/Object.h"
#include "tests/support/TextTestService.h"

// fontconfig keeps a few small blocks of its own past the end of the
// process; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using TDibPtr = std::unique_ptr<TZoRGBDib, TObjectDeleter>;

// IPAGothic through the test program's service; skipped when the face is
// not installed, except on CI, where a missing install step must show.
class FreeTypeTextService : public testing::Test {
 protected:
  void SetUp() override {
    service_ = &zotest::InstallTestTextService();
    auto probe = Realise("MS UI Gothic", -16, false);
    // A null font and any other resolved face both count as a missing install.
    if (!probe || probe->Resolved() != "IPAGothic") {
      if (std::getenv("CI") != nullptr) FAIL() << "IPAGothic (fonts-ipafont-gothic) is not installed";
      GTEST_SKIP() << "IPAGothic is not installed";
    }
  }

  // A negative height asks for that em size, and a positive one for that cell height, as
  // CellAtEm24 checks.
  std::shared_ptr<const plat::Font> Realise(const std::string& face, int height, bool antiAliased) {
    plat::FontDesc d;
    d.face = face;
    d.height = height;
    d.antiAliased = antiAliased;
    return service_->Realise(d);
  }

  // Not owned; it points at the installed service and is set in SetUp.
  plat::FreeTypeTextService* service_ = nullptr;
};

// Full-width characters advance by one em, while Latin letters, half-width katakana, the space and
// the platform blank advance by half an em. This holds at each size, with and without
// anti-aliasing, and every listed em is even, so em / 2 is exact.
TEST_F(FreeTypeTextService, FullAndHalfWidthAdvances) {
  for (int em : {16, 20, 24, 40, 48}) {
    for (bool aa : {false, true}) {
      SCOPED_TRACE(testing::Message() << "em " << em << (aa ? " anti-aliased" : " plain"));
      auto font = Realise("MS UI Gothic", -em, aa);
      ASSERT_TRUE(font);
      EXPECT_EQ(font->Metrics().em, em);
      for (char32_t c : {U'\u3042', U'\u6F22'}) EXPECT_EQ(font->Measure(std::u32string(1, c)), em) << int(c);
      for (char32_t c : {U'A', U'\uFF71', U' '}) EXPECT_EQ(font->Measure(std::u32string(1, c)), em / 2) << int(c);
      EXPECT_EQ(font->Measure(std::u32string(1, plat::kBlank)), em / 2);
    }
  }
}

// Tahoma resolves to IPAGothic, and at em 24 that gives ascent 21 and descent 5, a 26-pixel cell.
TEST_F(FreeTypeTextService, CellAtEm24) {
  auto font = Realise("Tahoma", -24, true);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Metrics().ascent, 21);
  EXPECT_EQ(font->Metrics().descent, 5);
  // A positive height is the cell: 26 pixels is em 24 again.
  auto cell = Realise("Tahoma", 26, true);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->Metrics().em, 24);
}

// Collects every coverage value drawn. Plain rendering may use only 0 and 255, while anti-aliased
// rendering must include some value strictly between them.
TEST_F(FreeTypeTextService, PlainIsTwoLevelAndAntiAliasedIsGrey) {
  for (bool aa : {false, true}) {
    auto font = Realise("MS UI Gothic", -24, aa);
    ASSERT_TRUE(font);
    std::set<int> levels;
    font->Render(U"\u3042\u6F22A", [&](const plat::Coverage& c) {
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) levels.insert(c.bytes[y * c.pitch + x]);
      }
    });
    bool between = false;
    for (int v : levels) between = between || (v > 0 && v < 255);
    // Plain output must contain full coverage; the check is waived for anti-aliasing, whose levels
    // need not reach 255.
    EXPECT_TRUE(levels.count(255) || aa);
    EXPECT_EQ(between, aa);
  }
}

TEST_F(FreeTypeTextService, InkStaysInsideTheCell) {
  for (int em : {16, 24, 48}) {
    for (bool aa : {false, true}) {
      SCOPED_TRACE(testing::Message() << "em " << em << (aa ? " anti-aliased" : " plain"));
      // The face is named by a byte string, which resolves like any other game face.
      auto font = Realise("\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", -em, aa);
      ASSERT_TRUE(font);
      const int x0 = 7, y0 = 5;
      TDibPtr dib(new TZoRGBDib(nullptr));
      dib->SetPixFormat(pf32_888);
      dib->SetWidth(2 * em + 20);
      dib->SetHeight(2 * em + 20);
      ASSERT_TRUE(dib->Create());
      TDrawContext* dc = nullptr;
      ASSERT_TRUE(dib->GetDC(&dc));
      dc->SelectFont(font);
      dc->SetTextColor(0xFFFFFF);
      ASSERT_TRUE(dc->TextOut(x0, y0, "\x82\xa0" "A"));
      // Vertically, ink must stay within ascent plus descent below y0. Horizontally the bound 3 *
      // em / 2 is one em plus one half-width advance.
      const int cell = font->Metrics().ascent + font->Metrics().descent;
      int inked = 0;
      for (int y = 0; y < dib->Height(); ++y) {
        for (int x = 0; x < dib->Width(); ++x) {
          if (dib->PGet(x, y) == 0) continue;
          ++inked;
          ASSERT_TRUE(y >= y0 && y < y0 + cell && x >= x0 && x < x0 + 3 * em / 2) << x << "," << y;
        }
      }
      // More inked pixels than the em rules out a pass in which nothing was drawn.
      EXPECT_GT(inked, em);
    }
  }
}

TEST_F(FreeTypeTextService, GameFacesAndUnknownNamesAreIPAGothic) {
  // Game face names in any letter case, the byte-string name and an unknown name all resolve to
  // IPAGothic.
  const char* names[] = {"Default", "default", "MS UI Gothic", "ms ui gothic", "Tahoma", "TAHOMA",
                         "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", "NoSuchFaceZo"};
  for (const char* name : names) {
    auto font = Realise(name, -16, true);
    ASSERT_TRUE(font) << name;
    EXPECT_EQ(font->Resolved(), "IPAGothic") << name;
  }
  TFont f;
  f.Name = "default";
  // The default name is requested as MS UI Gothic without anti-aliasing, and it still resolves to
  // IPAGothic.
  auto font = GetNonAntiAliasedFont(&f);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Request().face, "MS UI Gothic");
  EXPECT_FALSE(font->Request().antiAliased);
  EXPECT_EQ(font->Resolved(), "IPAGothic");
  // The registered test face wins over everything.
  f.Name = zotest::kTestFace;
  font = GetAntiAliasedFont(&f);
  ASSERT_TRUE(font);
  // The test face has an 8-pixel cell.
  EXPECT_EQ(font->Metrics().ascent + font->Metrics().descent, 8);
}

TEST_F(FreeTypeTextService, StylesAreMadeFromTheRegularFace) {
  // The ink of U+6F22 at em 24, as a set of pixels, for a style.
  auto ink = [&](int weight, bool italic, bool strikeOut) {
    plat::FontDesc d;
    d.face = "MS UI Gothic";
    d.height = -24;
    d.weight = weight;
    d.italic = italic;
    d.strikeOut = strikeOut;
    d.antiAliased = false;
    auto font = service_->Realise(d);
    std::set<std::pair<int, int>> pixels;
    if (!font) return pixels;
    font->Render(U"\u6F22", [&](const plat::Coverage& c) {
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
          if (c.bytes[y * c.pitch + x] != 0) pixels.insert({c.left + x, c.top + y});
        }
      }
    });
    return pixels;
  };
  const auto regular = ink(400, false, false);
  ASSERT_FALSE(regular.empty());
  // Emboldening must add more than 24 pixels, while italic only has to move some of the ink.
  EXPECT_GT(ink(700, false, false).size(), regular.size() + 24);
  EXPECT_NE(ink(400, true, false), regular);
  // The strike-out line crosses the whole advance.
  const auto struck = ink(400, false, true);
  bool fullRow = false;
  // Rows 0 to 25 cover the 26-pixel cell at em 24, and columns 0 to 23 cover the em advance. The
  // pixel coordinates already include the coverage's left and top offsets.
  for (int y = 0; y < 26 && !fullRow; ++y) {
    int n = 0;
    for (int x = 0; x < 24; ++x) n += struck.count({x, y}) ? 1 : 0;
    fullRow = n == 24;
  }
  EXPECT_TRUE(fullRow);
}

// Two threads each draw the string 20 times into their own DIB with one shared font. Both images
// must match a later single-threaded drawing, so sharing the font must not change the output.
TEST_F(FreeTypeTextService, ThreadedDrawingOfOneFont) {
  auto font = Realise("MS UI Gothic", -20, true);
  ASSERT_TRUE(font);
  auto draw = [&](std::vector<uint32_t>& out) {
    TDibPtr dib(new TZoRGBDib(nullptr));
    dib->SetPixFormat(pf32_888);
    dib->SetWidth(200);
    dib->SetHeight(24);
    if (!dib->Create()) return;
    TDrawContext* dc = nullptr;
    if (!dib->GetDC(&dc)) return;
    dc->SelectFont(font);
    dc->SetTextColor(0xFFFFFF);
    for (int i = 0; i < 20; ++i) dc->TextOut(0, 0, "\x8a\xbf\x8e\x9a 123 \x82\xa0");
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 200; ++x) out.push_back(dib->PGet(x, y));
    }
  };
  std::vector<uint32_t> a, b, alone;
  std::thread t1([&] { draw(a); });
  std::thread t2([&] { draw(b); });
  t1.join();
  t2.join();
  draw(alone);
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);
}

}  // namespace
