/*
 * Tests TZoAlphaDib, an 8-bit plane. It covers storage, stride and bitmap header in both row
 * directions, text drawn as grey levels taken from the text colour, coverage blending, and the
 * rules for getting and releasing its draw context. MakePlane creates a zeroed plane of a given
 * size and direction. AlphaTestFont returns the registered test face at height -8 without
 * anti-aliasing.
 */
#include "media/text/Zoalphadib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "rtl/Object.h"
#include "rtl/Types.h"
#include "tests/support/TextTestService.h"

namespace {

using TPlanePtr = std::unique_ptr<TZoAlphaDib, TObjectDeleter>;

// Create is checked with EXPECT rather than ASSERT, so a failure is reported and the plane is
// still returned.
TPlanePtr MakePlane(int w, int h, TDIBDirection d) {
  TPlanePtr p(new TZoAlphaDib(nullptr));
  p->SetDirection(d);
  p->SetWidth(w);
  p->SetHeight(h);
  EXPECT_TRUE(p->Create());
  return p;
}

std::shared_ptr<const plat::Font> AlphaTestFont() {
  zotest::InstallTestTextService();
  TFont f;
  f.Name = zotest::kTestFace;
  f.Height = -8;
  return GetNonAntiAliasedFont(&f);
}

// Checks every byte from Block over Bytes, row padding included.
bool AllZero(const TZoDib& dib) { return std::all_of(dib.Block, dib.Block + dib.Bytes, [](uint8_t b) { return b == 0; }); }

TEST(TZoAlphaDib, StorageAndHeader) {
  struct Case {
    int w, h, stride;
  };
  // The stride is the width rounded up to a multiple of 4: 5 gives 8, 9 gives 12 and 1 gives 4.
  const Case cases[] = {{5, 3, 8}, {4, 1, 4}, {1, 2, 4}, {9, 2, 12}};
  for (const Case& c : cases) {
    for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " direction " << int(d));
      TPlanePtr p = MakePlane(c.w, c.h, d);
      const TZoDib* dib = p->Dib();
      ASSERT_NE(dib, nullptr);
      EXPECT_EQ(dib->Stride, c.stride);
      EXPECT_TRUE(AllZero(*dib));
      // A bottom-up plane starts Bits at the last stored row and steps by a negative pitch; a
      // top-down plane starts at Block.
      EXPECT_EQ(p->Bits(), d == ddBottomUp ? dib->Block + (c.h - 1) * c.stride : dib->Block);
      EXPECT_EQ(p->Pitch(), d == ddBottomUp ? -c.stride : c.stride);
      const auto& hd = dib->Header;
      // 40 bytes of header plus 256 palette entries of 4 bytes make 1064.
      ASSERT_EQ(hd.size(), 1064u);
      EXPECT_EQ(LoadLE32(&hd[0]), 40u);
      EXPECT_EQ(int32_t(LoadLE32(&hd[4])), c.w);
      // The height field is negative for top-down rows.
      EXPECT_EQ(int32_t(LoadLE32(&hd[8])), d == ddBottomUp ? c.h : -c.h);
      EXPECT_EQ(LoadLE16(&hd[12]), 1);
      EXPECT_EQ(LoadLE16(&hd[14]), 8);
      EXPECT_EQ(LoadLE32(&hd[16]), 0u);
      EXPECT_EQ(LoadLE32(&hd[20]), uint32_t(c.stride * c.h));
      EXPECT_EQ(LoadLE32(&hd[32]), 256u);
      // Palette entry i repeats i in its three colour bytes, which forms a grey ramp.
      for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(LoadLE32(&hd[40 + 4 * i]), i * 0x010101u) << i;
    }
  }
  // Resize gives zeros again, and the direction is fixed while created.
  TPlanePtr p = MakePlane(5, 2, ddBottomUp);
  p->Fill(200);
  p->SetDirection(ddTopDown);
  EXPECT_EQ(p->Direction(), ddBottomUp);
  ASSERT_TRUE(p->Resize(6, 3));
  EXPECT_EQ(p->Width(), 6);
  EXPECT_TRUE(AllZero(*p->Dib()));
  // A zero width is refused, and Create on a plane that already exists fails.
  EXPECT_FALSE(p->Resize(0, 3));
  EXPECT_FALSE(p->Create());
  p->Release();
  EXPECT_EQ(p->Dib(), nullptr);
  // Loaded brings the plane back to created after Release.
  p->Loaded();
  EXPECT_TRUE(p->Created());
}

TEST(TZoAlphaDib, TextBecomesGreyLevels) {
  auto font = AlphaTestFont();
  ASSERT_TRUE(font);
  struct Case {
    uint32_t colour;
    uint8_t level;
  };
  // The level is the mean of the three colour bytes. 0x10, 0x20 and 0x30 average 32, a single 0xFF
  // gives 255 / 3 = 85, and two of them give 170.
  const Case cases[] = {{0xFFFFFF, 255}, {0x000000, 0}, {0x102030, 32}, {0x0000FF, 85}, {0xFF00FF, 170}};
  for (const Case& c : cases) {
    for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.colour << " direction " << int(d));
      TPlanePtr p = MakePlane(10, 9, d);
      // The fill of 77 lets untouched pixels be told apart from ink.
      p->Fill(77);
      TDrawContext* dc = nullptr;
      ASSERT_TRUE(p->GetDC(&dc));
      dc->SelectFont(font);
      dc->SetTextColor(c.colour);
      ASSERT_TRUE(dc->TextOut(-1, 1, "A"));
      // 'A' at x -1: the ink of columns 1 and 2 of its pattern lands on 0 and 1.
      const std::set<std::pair<int, int>> ink = {{0, 3}, {1, 4}, {0, 5}, {1, 5}, {1, 6}, {1, 7}};
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 10; ++x) {
          ASSERT_EQ(p->PGet(x, y), ink.count({x, y}) ? c.level : 77) << x << "," << y;
        }
      }
    }
  }
}

TEST(TZoAlphaDib, BlendsCoverageIntoTheLevel) {
  struct Case {
    uint8_t dest;
    uint32_t colour;
    uint8_t coverage;
    uint8_t want;
  };
  // The cases fit dest + (level - dest) × coverage / 255, rounded to nearest. 200 toward 255 at
  // coverage 128 gives 228, toward 0 it gives 100, and coverage 1 on 0 gives 1.
  const Case cases[] = {
      {200, 0xFFFFFF, 128, 228}, {200, 0x000000, 128, 100}, {100, 0x000000, 0, 100},
      {100, 0x808080, 255, 128}, {0, 0xFFFFFF, 1, 1},
  };
  for (const Case& c : cases) {
    TPlanePtr p = MakePlane(2, 1, ddBottomUp);
    p->PSet(0, 0, c.dest);
    TDrawContext* dc = nullptr;
    ASSERT_TRUE(p->GetDC(&dc));
    dc->SelectFont(std::make_shared<zotest::TFakeFont>(c.coverage));
    dc->SetTextColor(c.colour);
    ASSERT_TRUE(dc->TextOut(0, 0, "A"));
    EXPECT_EQ(p->PGet(0, 0), c.want) << int(c.dest) << " " << int(c.coverage);
    // The neighbouring pixel must keep its zero.
    EXPECT_EQ(p->PGet(1, 0), 0);
  }
}

// Only one context is handed out at a time: a second GetDC fails, and a context the plane did not
// hand out cannot be released.
TEST(TZoAlphaDib, ContextLifeCycle) {
  auto font = AlphaTestFont();
  ASSERT_TRUE(font);
  TPlanePtr p = MakePlane(4, 9, ddBottomUp);
  EXPECT_TRUE(p->HaveDC());
  TDrawContext* dc = nullptr;
  ASSERT_TRUE(p->GetDC(&dc));
  TDrawContext* second = nullptr;
  EXPECT_FALSE(p->GetDC(&second));
  TDrawContext foreign(p.get());
  EXPECT_FALSE(p->ReleaseDC(&foreign));
  dc->SelectFont(font);
  dc->SetTextColor(0xFFFFFF);
  // The context stays attached across Resize, so drawing at x 8 lands in the widened area.
  ASSERT_TRUE(p->Resize(12, 9));
  ASSERT_TRUE(dc->TextOut(8, 0, "A"));
  int inked = 0;
  for (int y = 0; y < 9; ++y) {
    // Full ink at x 8 or more counts 1, and anywhere else counts 100, so a total of 10 means ten
    // pixels, all in the new columns.
    for (int x = 0; x < 12; ++x) inked += p->PGet(x, y) == 255 ? (x >= 8 ? 1 : 100) : 0;
  }
  EXPECT_EQ(inked, 10);
  // Release detaches the context, and after that both drawing and measuring fail.
  p->Release();
  EXPECT_FALSE(dc->Attached());
  EXPECT_FALSE(dc->TextOut(0, 0, "A"));
  TSize size;
  EXPECT_FALSE(dc->GetTextExtent("A", size));
  TPlanePtr uncreated(new TZoAlphaDib(nullptr));
  EXPECT_FALSE(uncreated->GetDC(&dc));
  // Releasing a null context on an uncreated plane reports success.
  EXPECT_TRUE(uncreated->ReleaseDC(nullptr));
}

}  // namespace
