// The bitmap's own state: construction, storage, locks, the dirty-rectangle
// machine, colours, the simple drawing operations and the refusals. Block
// transfers on every storage kind are in Zorgbbits_blocks_test.cpp.
#include "media/pixels/Zorgbbits.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/Zocpuid.h"
#include "core/base/Zolimits.h"

namespace {

using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;

// Sets the format before the size, then creates unless told not to. A failed Create only records a
// non-fatal failure, so the caller still gets the uncreated bitmap. With create false, only the
// property-level calls such as colour conversion are usable.
TBitsPtr NewBits(int32_t w, int32_t h, TPixFormat f, bool create = true) {
  TBitsPtr b(new TZoRGBBits(nullptr));
  b->SetPixFormat(f);
  b->SetWidth(w);
  b->SetHeight(h);
  if (create) {
    EXPECT_TRUE(b->Create());
  }
  return b;
}

// Compares all four fields, so a whole RECT can be checked in one EXPECT.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Formats as "(left,top,right,bottom)". The dirty-rectangle expectations compare these strings, so
// a failure prints readable coordinates.
std::string ShowRects(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Records every report of a bitmap with the rectangle it carried.
struct TReports {
  // The handler captures this, so a TReports must stay where it was built and must outlive every
  // report of b. It reads GetModifiedRect inside the callback, while the rectangle still holds
  // what is being reported; the tests show it reads empty once the report is over.
  explicit TReports(TZoRGBBits& b) {
    b.OnChange = [this, &b](TObject* sender) {
      EXPECT_EQ(sender, &b);
      RECT r;
      b.GetModifiedRect(&r);
      rects.push_back(r);
    };
  }
  std::vector<RECT> rects;
};

// An empty vector gives an empty string, so "no reports" is expected as "".
std::string ShowRects(const std::vector<RECT>& rs) {
  std::string s;
  for (const RECT& r : rs) s += ShowRects(r);
  return s;
}

// The points set in a bitmap (raw pixel non-zero).
std::set<std::pair<int, int>> Points(TZoRGBBits& b) {
  // A point counts as set only when its raw pixel is non-zero, so every drawing test here uses a
  // non-zero colour.
  std::set<std::pair<int, int>> points;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      if (b.PGet(x, y) != 0) points.insert({x, y});
    }
  }
  return points;
}

struct TExample {
  const char* name;
  std::function<void()> check;
};

// Each entry runs under its own name as a trace, so a failing expectation says which example
// broke.
TEST(TZoRGBBits, WorkedExamples) {
  const TExample examples[] = {
      {"a new bitmap is 640 x 480 at bd24, pf24_888",
       [] {
         TZoRGBBits b(nullptr);
         EXPECT_EQ(b.Width(), 640);
         EXPECT_EQ(b.Height(), 480);
         EXPECT_EQ(b.BitDepth(), bd24);
         EXPECT_EQ(b.PixFormat(), pf24_888);
       }},
      {"Create gives 921 600 zero bytes with pitch 1920",
       [] {
         TZoRGBBits b(nullptr);
         ASSERT_TRUE(b.Create());
         // Bits and Pitch are read under a lock. 640 x 3 bytes gives a pitch of 1920, and 1920 x
         // 480 gives the 921 600 bytes compared below.
         ASSERT_TRUE(b.Lock());
         EXPECT_EQ(b.Pitch(), 1920);
         const std::vector<uint8_t> zeros(921600, 0);
         EXPECT_EQ(std::memcmp(b.Bits(), zeros.data(), zeros.size()), 0);
         b.Unlock();
       }},
      {"bd32 makes pf32_888, pf16_4444 makes bd16, and after Create neither changes",
       [] {
         TZoRGBBits b(nullptr);
         b.SetBitDepth(bd32);
         EXPECT_EQ(b.PixFormat(), pf32_888);
         b.SetPixFormat(pf16_4444);
         EXPECT_EQ(b.BitDepth(), bd16);
         // Once created, both setters are ignored, so depth and format stay at bd16 and pf16_4444.
         ASSERT_TRUE(b.Create());
         b.SetBitDepth(bd32);
         b.SetPixFormat(pf24_888);
         EXPECT_EQ(b.BitDepth(), bd16);
         EXPECT_EQ(b.PixFormat(), pf16_4444);
       }},
      {"Create with pfNone fails",
       [] {
         TZoRGBBits b(nullptr);
         b.SetPixFormat(pfNone);
         // The pair bd24 with pfNone passes the depth check, so the refusal comes from Create
         // itself.
         EXPECT_TRUE(ChkDepthAndFormat(b.BitDepth(), b.PixFormat()));
         EXPECT_FALSE(b.Create());
         EXPECT_FALSE(b.Created());
       }},
      {"Resize to width 0 or while locked is false; Resize clears",
       [] {
         auto b = NewBits(4, 4, pf24_888);
         ASSERT_TRUE(b->PSet(2, 2, 9));
         // The refused resize leaves the pixel at (2, 2) as it was.
         EXPECT_FALSE(b->Resize(0, 4));
         EXPECT_EQ(b->PGet(2, 2), 9u);
         b->Lock();
         EXPECT_FALSE(b->Resize(4, 4));
         b->Unlock();
         EXPECT_EQ(b->PGet(2, 2), 9u);
         // Even at the same size, a successful Resize reallocates, and the new rows are zero.
         EXPECT_TRUE(b->Resize(4, 4));
         EXPECT_EQ(b->PGet(2, 2), 0u);
       }},
      {"Lock, Lock, Unlock stays locked; a second Unlock unlocks; a third is false",
       [] {
         auto b = NewBits(2, 2, pf24_888);
         EXPECT_TRUE(b->Lock());
         EXPECT_TRUE(b->Lock());
         EXPECT_TRUE(b->Unlock());
         EXPECT_TRUE(b->Locked());
         EXPECT_TRUE(b->Unlock());
         EXPECT_FALSE(b->Locked());
         // With the count already at zero, Unlock returns false.
         EXPECT_FALSE(b->Unlock());
       }},
      {"SetModified (-10, -10)-(5, 5) reports (0, 0, 6, 6) once, then the rectangle is empty",
       [] {
         auto b = NewBits(20, 20, pf24_888);
         TReports reports(*b);
         // Corners are inclusive. x2 = 5 gives right 6, and the negative corners clip to 0.
         b->SetModified(-10, -10, 5, 5);
         EXPECT_EQ(ShowRects(reports.rects), "(0,0,6,6)");
         RECT r;
         b->GetModifiedRect(&r);
         EXPECT_EQ(ShowRects(r), "(0,0,0,0)");
       }},
      {"two ModifiedOff, two marks, ModifiedOn: nothing; a second ModifiedOn: the union",
       [] {
         auto b = NewBits(20, 20, pf24_888);
         TReports reports(*b);
         b->ModifiedOff();
         b->ModifiedOff();
         // Both marks are held while the off count is 2. The inclusive union of (1,2)-(3,4) and
         // (10,11)-(12,13) is (1,2,13,14).
         b->SetModified(1, 2, 3, 4);
         b->SetModified(10, 11, 12, 13);
         b->ModifiedOn();
         EXPECT_TRUE(reports.rects.empty());
         b->ModifiedOn();
         EXPECT_EQ(ShowRects(reports.rects), "(1,2,13,14)");
       }},
      {"a mark wholly outside reports an empty rectangle",
       [] {
         auto b = NewBits(20, 20, pf24_888);
         TReports reports(*b);
         b->SetModified(30, 30, 40, 40);
         // Clipping leaves nothing, yet OnChange still fires, carrying an empty rectangle.
         EXPECT_EQ(ShowRects(reports.rects), "(0,0,0,0)");
       }},
      {"ZoLine (0, 0)-(3, 1) plots (0, 0), (1, 0), (2, 1), (3, 1), and so does (3, 1)-(0, 0)",
       [] {
         for (bool reversed : {false, true}) {
           auto b = NewBits(5, 5, pf24_888);
           EXPECT_TRUE(reversed ? b->ZoLine(3, 1, 0, 0, 1) : b->ZoLine(0, 0, 3, 1, 1));
           EXPECT_EQ(Points(*b), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
         }
       }},
      {"ZoLine (-5, 5)-(5, 5) plots columns 0 to 5 of row 5; a line wholly outside plots nothing",
       [] {
         auto b = NewBits(10, 10, pf24_888);
         EXPECT_TRUE(b->ZoLine(-5, 5, 5, 5, 1));
         EXPECT_EQ(Points(*b), (std::set<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));
         // A line wholly outside still returns true and plots nothing, so the count stays at 6.
         EXPECT_TRUE(b->ZoLine(-5, -1, 20, -1, 2));
         EXPECT_EQ(Points(*b).size(), 6u);
       }},
      {"ZoBoxFill (10, 10)-(5, 5) fills the 6 x 6 square at (5, 5); wholly outside fills nothing",
       [] {
         auto b = NewBits(20, 20, pf24_888);
         // Corners are given bottom-right first and are ordered by the call. 5..10 inclusive is 6
         // pixels a side.
         EXPECT_TRUE(b->ZoBoxFill(10, 10, 5, 5, 1));
         std::set<std::pair<int, int>> square;
         for (int y = 5; y <= 10; ++y) {
           for (int x = 5; x <= 10; ++x) square.insert({x, y});
         }
         EXPECT_EQ(Points(*b), square);
         EXPECT_TRUE(b->ZoBoxFill(-9, -9, -1, -1, 1));
         EXPECT_EQ(Points(*b), square);
       }},
      {"PSet at x = Width is false; PGet at x = -1 is 0",
       [] {
         auto b = NewBits(4, 4, pf24_888);
         // The whole 4 x 4 is filled with 5 first. So PGet(-1, 0) returning 0 shows an
         // out-of-range read gives 0, not a neighbouring pixel.
         b->BoxFill(0, 0, 3, 3, 5);
         EXPECT_FALSE(b->PSet(4, 0, 1));
         EXPECT_EQ(b->PGet(-1, 0), 0u);
       }},
      {"white is 0xFFFF on pf16_565 and 0x00FFFFFF on pf32_8888",
       [] {
         EXPECT_EQ(NewBits(1, 1, pf16_565)->TZoRGBtoPixel(ZoRGB(255, 255, 255)), 0xFFFFu);
         // On pf32_8888 the top byte of white stays zero.
         EXPECT_EQ(NewBits(1, 1, pf32_8888)->TZoRGBtoPixel(ZoRGB(255, 255, 255)), 0x00FFFFFFu);
       }},
  };
  for (const TExample& e : examples) {
    SCOPED_TRACE(e.name);
    e.check();
  }
}

TEST(TZoRGBBits, ConstructionDefaults) {
  TZoRGBBits b(nullptr);
  EXPECT_EQ(b.Width(), 640);
  EXPECT_EQ(b.Height(), 480);
  EXPECT_EQ(b.BitDepth(), bd24);
  EXPECT_EQ(b.PixFormat(), pf24_888);
  EXPECT_FALSE(b.Reverse());
  EXPECT_FALSE(b.Created());
  EXPECT_FALSE(b.Attached());
  EXPECT_FALSE(b.Locked());
  EXPECT_EQ(b.LockCount(), 0);
  EXPECT_TRUE(b.ModifiedSw());
  EXPECT_FALSE(b.ModifiedPending());
  EXPECT_EQ(b.ModifiedOffCount(), 0);
  // The rectangle is pre-filled with ones, so the zeros checked below must have been written by
  // GetModifiedRect.
  RECT r{1, 1, 1, 1};
  b.GetModifiedRect(&r);
  EXPECT_TRUE((r == RECT{0, 0, 0, 0}));
  for (char c : b.ID()) EXPECT_EQ(c, 0);
  EXPECT_FALSE(b.HaveDC());
  // A non-null sentinel, the bitmap's own address, shows that a failing GetDC leaves the output
  // pointer untouched.
  TDrawContext* dc = reinterpret_cast<TDrawContext*>(&b);
  EXPECT_FALSE(b.GetDC(&dc));
  EXPECT_EQ(dc, reinterpret_cast<TDrawContext*>(&b));
  EXPECT_TRUE(b.ReleaseDC(nullptr));
}

TEST(TZoRGBBits, MmxFlagIsCopiedAtConstruction) {
  for (bool flag : {false, true}) {
    // The scope sets the override for this round. Flipping it after construction must not change
    // b, so the flag is read once, when b is built.
    TZoMmxOverrideScope scope(flag);
    TZoRGBBits b(nullptr);
    ZoSetMmxOverride(!flag);
    EXPECT_EQ(b.MmxFlag(), flag);
  }
}

TEST(TZoRGBBits, SetIDKeepsSixteenCharactersZeroPadded) {
  TZoRGBBits b(nullptr);
  // Nineteen characters go in, and only the first 16 are kept.
  b.SetID("0123456789abcdefXYZ");
  EXPECT_EQ(std::string(b.ID().data(), 16), "0123456789abcdef");
  b.SetID("ab");
  // A short ID is zero-padded to the full 16.
  EXPECT_EQ(std::string(b.ID().data(), 16), std::string("ab") + std::string(14, '\0'));
}

TEST(TZoRGBBits, DepthAndFormatFollowEachOther) {
  TZoRGBBits b(nullptr);
  b.SetBitDepth(bd32);
  EXPECT_EQ(b.PixFormat(), pf32_888);
  b.SetPixFormat(pf16_4444);
  EXPECT_EQ(b.BitDepth(), bd16);
  b.SetBitDepth(bd8);
  EXPECT_EQ(b.PixFormat(), pfNone);
  b.SetBitDepth(bd24);  // pfNone fits any depth
  EXPECT_EQ(b.PixFormat(), pfNone);
  b.SetPixFormat(pf32_8888);
  EXPECT_EQ(b.BitDepth(), bd32);
  // bdNone leaves the format as it was.
  b.SetBitDepth(bdNone);
  EXPECT_EQ(b.PixFormat(), pf32_8888);
  b.SetBitDepth(bd32);
  // After Create, neither setter has any effect, as the last two checks show.
  ASSERT_TRUE(b.Create());
  b.SetBitDepth(bd16);
  b.SetPixFormat(pf24_888);
  EXPECT_EQ(b.BitDepth(), bd32);
  EXPECT_EQ(b.PixFormat(), pf32_8888);
}

TEST(TZoRGBBits, ReleaseUndoesLocksAndKeepsProperties) {
  auto b = NewBits(5, 4, pf16_555);
  b->Lock();
  b->Lock();
  // Release drops both lock levels at once, yet keeps width and format. That is why Create can
  // succeed again without setting anything.
  b->Release();
  EXPECT_FALSE(b->Created());
  EXPECT_FALSE(b->Locked());
  EXPECT_EQ(b->LockCount(), 0);
  EXPECT_EQ(b->Width(), 5);
  EXPECT_EQ(b->PixFormat(), pf16_555);
  EXPECT_TRUE(b->Create());
}

TEST(TZoRGBBits, ResizeReallocatesAndClears) {
  auto b = NewBits(4, 3, pf32_888);
  ASSERT_TRUE(b->PSet(1, 1, 0x123456));
  // Turning reports off and then marking leaves a pending area, which Resize must discard.
  b->ModifiedOff();
  b->SetModified();
  ASSERT_TRUE(b->ModifiedPending());
  ASSERT_TRUE(b->Resize(6, 2));
  EXPECT_EQ(b->Width(), 6);
  EXPECT_EQ(b->Height(), 2);
  EXPECT_TRUE(b->ModifiedSw());
  EXPECT_FALSE(b->ModifiedPending());
  EXPECT_EQ(b->ModifiedOffCount(), 0);
  ASSERT_TRUE(b->Lock());
  // 6 pixels x 4 bytes gives a pitch of 24.
  EXPECT_EQ(b->Pitch(), 24);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b->PGet(x, y), 0u);
  }
  b->Unlock();
  // An uncreated bitmap only takes the size, above the caps too.
  TZoRGBBits u(nullptr);
  EXPECT_TRUE(u.Resize(100000, 3));
  EXPECT_EQ(u.Width(), 100000);
  EXPECT_FALSE(u.Create());
}

// ---- the dirty-rectangle machine

enum class TStep { Off, On, Mark, MarkRect, MarkAll, SwOn, SwOff };

// One step of a script run against a fresh 20 x 10 bitmap.
struct TDirtyStep {
  TStep step;
  RECT r;  // corners for Mark (x1, y1, x2, y2), a rectangle for MarkRect
};

struct TDirtyCase {
  const char* name;
  std::vector<TDirtyStep> steps;
  std::vector<RECT> reports;  // in order
  // after is what GetModifiedRect gives at the end of the script, and pending is ModifiedPending
  // at that point.
  RECT after;
  bool pending;
};

// Every case uses a 20 x 10 bitmap, and corners of a Mark are inclusive. In "union is taken before
// clipping", (2,3)-(4,5) and (30,30)-(40,40) unite to (2,3,41,41), which clips to (2,3,20,10).
// While reports are still off, GetModifiedRect shows the pending union. In the extreme case, an
// inclusive right of INT32_MAX must not wrap when one is added, and a reversed full-width row
// reports (0,0,20,1).
TEST(TZoRGBBits, DirtyStateMachine) {
  const TDirtyCase cases[] = {
      {"corners clipped and reported once", {{TStep::Mark, {-10, -10, 5, 5}}}, {{0, 0, 6, 6}}, {0, 0, 0, 0}, false},
      {"corners in any order", {{TStep::Mark, {7, 8, 2, 3}}}, {{2, 3, 8, 9}}, {0, 0, 0, 0}, false},
      {"outside still reports, empty", {{TStep::Mark, {50, 50, 60, 60}}}, {{0, 0, 0, 0}}, {0, 0, 0, 0}, false},
      {"whole bitmap", {{TStep::MarkAll, {}}}, {{0, 0, 20, 10}}, {0, 0, 0, 0}, false},
      {"rectangle form clipped", {{TStep::MarkRect, {15, 5, 30, 30}}}, {{15, 5, 20, 10}}, {0, 0, 0, 0}, false},
      {"nested off: reported at the outermost on",
       {{TStep::Off, {}}, {TStep::Off, {}}, {TStep::Mark, {1, 1, 2, 2}}, {TStep::Mark, {5, 6, 7, 8}},
        {TStep::On, {}}},
       {},
       {1, 1, 8, 9},
       true},
      {"nested off closed",
       {{TStep::Off, {}}, {TStep::Off, {}}, {TStep::Mark, {1, 1, 2, 2}}, {TStep::Mark, {5, 6, 7, 8}},
        {TStep::On, {}}, {TStep::On, {}}},
       {{1, 1, 8, 9}},
       {0, 0, 0, 0},
       false},
      {"on without off does nothing", {{TStep::On, {}}, {TStep::Mark, {0, 0, 0, 0}}}, {{0, 0, 1, 1}}, {0, 0, 0, 0}, false},
      {"off with nothing pending: no report", {{TStep::Off, {}}, {TStep::On, {}}}, {}, {0, 0, 0, 0}, false},
      {"empty pending area, then a real one",
       {{TStep::Off, {}}, {TStep::Mark, {40, 40, 50, 50}}, {TStep::Mark, {2, 3, 4, 5}}, {TStep::On, {}}},
       {{2, 3, 5, 6}},
       {0, 0, 0, 0},
       false},
      {"empty pending area alone still reports",
       {{TStep::Off, {}}, {TStep::Mark, {40, 40, 50, 50}}, {TStep::On, {}}},
       {{0, 0, 0, 0}},
       {0, 0, 0, 0},
       false},
      {"union ignores an empty rectangle",
       {{TStep::Off, {}}, {TStep::Mark, {2, 3, 4, 5}}, {TStep::MarkRect, {9, 9, 9, 9}}, {TStep::On, {}}},
       {{2, 3, 5, 6}},
       {0, 0, 0, 0},
       false},
      {"union is taken before clipping",
       {{TStep::Off, {}}, {TStep::Mark, {2, 3, 4, 5}}, {TStep::Mark, {30, 30, 40, 40}}, {TStep::On, {}}},
       {{2, 3, 20, 10}},
       {0, 0, 0, 0},
       false},
      {"switch off then on",
       {{TStep::SwOff, {}}, {TStep::Mark, {1, 1, 1, 1}}, {TStep::SwOn, {}}},
       {{1, 1, 2, 2}},
       {0, 0, 0, 0},
       false},
      {"switch on resets nested offs",
       {{TStep::Off, {}}, {TStep::Off, {}}, {TStep::Mark, {1, 1, 1, 1}}, {TStep::SwOn, {}}, {TStep::On, {}},
        {TStep::Mark, {3, 3, 3, 3}}},
       {{1, 1, 2, 2}, {3, 3, 4, 4}},
       {0, 0, 0, 0},
       false},
      {"extreme corners do not overflow",
       {{TStep::Mark, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}}, {TStep::Mark, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}},
        {TStep::Mark, {INT32_MAX, 0, INT32_MIN, 0}}},
       {{0, 0, 0, 0}, {0, 0, 20, 10}, {0, 0, 20, 1}},
       {0, 0, 0, 0},
       false},
  };
  // A new bitmap and recorder per case keep one script's state from reaching the next. Reports and
  // rectangles are compared as strings, so a mismatch shows them in full.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = NewBits(20, 10, pf24_888);
    TReports reports(*b);
    for (const TDirtyStep& s : c.steps) {
      switch (s.step) {
        case TStep::Off: b->ModifiedOff(); break;
        case TStep::On: b->ModifiedOn(); break;
        case TStep::Mark: b->SetModified(s.r.left, s.r.top, s.r.right, s.r.bottom); break;
        case TStep::MarkRect: b->SetModified(&s.r); break;
        case TStep::MarkAll: b->SetModified(); break;
        case TStep::SwOn: b->ChgModifiedSw(true); break;
        case TStep::SwOff: b->ChgModifiedSw(false); break;
      }
    }
    EXPECT_EQ(ShowRects(reports.rects), ShowRects(c.reports));
    RECT after;
    b->GetModifiedRect(&after);
    EXPECT_EQ(ShowRects(after), ShowRects(c.after));
    EXPECT_EQ(b->ModifiedPending(), c.pending);
  }
}

TEST(TZoRGBBits, UncreatedBitmapRecordsNothing) {
  TZoRGBBits b(nullptr);
  TReports reports(b);
  // Marks on an uncreated bitmap never reach OnChange.
  b.SetModified(0, 0, 5, 5);
  b.SetModified();
  EXPECT_TRUE(reports.rects.empty());
}

TEST(TZoRGBBits, HandlerExceptionPassesThroughWithLocksReleased) {
  auto b = NewBits(8, 8, pf32_888);
  auto source = NewBits(8, 8, pf32_888);
  // The handler throws from inside Draw. Both the destination and the source must come out with a
  // lock count of zero.
  b->OnChange = [](TObject*) { throw EGameStop("GameEnd"); };
  EXPECT_THROW(b->Draw(0, 0, source.get(), 0, 0, 4, 4), EGameStop);
  EXPECT_EQ(b->LockCount(), 0);
  EXPECT_EQ(source->LockCount(), 0);
  b->OnChange = [](TObject*) { throw Exception("handler"); };
  EXPECT_THROW(b->Cls(), Exception);
  // Cls and PSet also let the handler's exception through.
  EXPECT_THROW(b->PSet(1, 1, 5), Exception);
  EXPECT_EQ(b->LockCount(), 0);
  // The same bitmap as source and destination, through the temporary copy.
  EXPECT_THROW(b->Draw(1, 1, b.get(), 0, 0, 4, 4), Exception);
  EXPECT_EQ(b->LockCount(), 0);
}

// ---- colours and simple drawing

TEST(TZoRGBBits, ColourToPixelAndBack) {
  struct Case {
    TPixFormat f;
    uint32_t white;
    TZoRGB colour;
    uint32_t pixel;
    TZoRGB back;
  };
  // Each row gives white, one colour, its pixel, and the colour read back. For pf16_565, 0x12>>3 =
  // 2, 0x34>>2 = 13 and 0x56>>3 = 10 pack to 0x11AA. Reading back copies each field's top bits
  // into the freed low bits: blue 10 becomes 0x50 | 0x02 = 0x52. For pf16_4444 each nibble is
  // doubled, so 1 becomes 0x11.
  const Case cases[] = {
      {pf16_565, 0xFFFF, ZoRGB(0x12, 0x34, 0x56), 0x11AA, ZoRGB(0x10, 0x34, 0x52)},
      {pf16_555, 0x7FFF, ZoRGB(0x12, 0x34, 0x56), 0x08CA, ZoRGB(0x10, 0x31, 0x52)},
      {pf16_5551, 0x7FFF, ZoRGB(0x12, 0x34, 0x56), 0x08CA, ZoRGB(0x10, 0x31, 0x52)},
      {pf16_4444, 0x0FFF, ZoRGB(0x12, 0x34, 0x56), 0x0135, ZoRGB(0x11, 0x33, 0x55)},
      {pf24_888, 0xFFFFFF, ZoRGB(0x12, 0x34, 0x56), 0x123456, ZoRGB(0x12, 0x34, 0x56)},
      {pf32_888, 0xFFFFFF, ZoRGB(0x12, 0x34, 0x56), 0x123456, ZoRGB(0x12, 0x34, 0x56)},
      {pf32_8888, 0x00FFFFFF, ZoRGB(0x12, 0x34, 0x56), 0x123456, ZoRGB(0x12, 0x34, 0x56)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.f));
    // Left uncreated, since conversion only needs the format.
    auto b = NewBits(2, 2, c.f, false);
    EXPECT_EQ(b->TZoRGBtoPixel(ZoRGB(255, 255, 255)), c.white);
    EXPECT_EQ(b->TZoRGBtoPixel(c.colour), c.pixel);
    EXPECT_EQ(b->PixeltoTZoRGB(c.pixel), c.back);
  }
  // The top byte of an unpacked pixel never reaches the colour.
  auto b = NewBits(2, 2, pf32_888, false);
  EXPECT_EQ(b->PixeltoTZoRGB(0xAB123456), ZoRGB(0x12, 0x34, 0x56));
  // Depth bd8 forces pfNone. Conversion then gives 0 one way and a default TZoRGB the other.
  b->SetBitDepth(bd8);
  EXPECT_EQ(b->TZoRGBtoPixel(ZoRGB(255, 255, 255)), 0u);
  EXPECT_EQ(b->PixeltoTZoRGB(0xFFFFFF), TZoRGB());
}

TEST(TZoRGBBits, LinesPlotTheSamePointsEitherWay) {
  struct Case {
    int x1, y1, x2, y2;
    std::set<std::pair<int, int>> points;
  };
  // On a 10 x 12 bitmap. A steep line such as (0,0)-(1,3) plots one point per row, and lines
  // wholly outside plot nothing but still return true.
  const Case cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {-5, 5, 5, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {2, 2, 2, 2, {{2, 2}}},
      {1, 0, 1, 3, {{1, 0}, {1, 1}, {1, 2}, {1, 3}}},
      {0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {3, 0, 0, 3, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {-20, -20, -10, -3, {}},
      {0, 12, 0, 40, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    for (bool reversed : {false, true}) {
      auto b = NewBits(10, 12, pf16_565);
      const bool ok = reversed ? b->ZoLine(c.x2, c.y2, c.x1, c.y1, 0xF81F) : b->ZoLine(c.x1, c.y1, c.x2, c.y2, 0xF81F);
      EXPECT_TRUE(ok);
      EXPECT_EQ(Points(*b), c.points);
    }
  }
}

TEST(TZoRGBBits, LineSetHasNoGapsAndEndsAtBothPoints) {
  // A fixed seed keeps the 300 rounds the same on every run. Coordinates fall in -5..24 on a 20 x
  // 20 bitmap, so endpoints are sometimes off the bitmap.
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    const int x1 = int(rng() % 30) - 5, y1 = int(rng() % 30) - 5, x2 = int(rng() % 30) - 5, y2 = int(rng() % 30) - 5;
    auto a = NewBits(20, 20, pf24_888);
    auto b = NewBits(20, 20, pf24_888);
    ASSERT_TRUE(a->ZoLine(x1, y1, x2, y2, 1));
    ASSERT_TRUE(b->ZoLine(x2, y2, x1, y1, 1));
    ASSERT_EQ(Points(*a), Points(*b)) << x1 << "," << y1 << "-" << x2 << "," << y2;
    // One point per row along the steep axis, one per column along the flat.
    std::set<int> rows, cols;
    for (const auto& p : Points(*a)) {
      rows.insert(p.second);
      cols.insert(p.first);
    }
    auto inside = [](int v) { return v >= 0 && v < 20; };
    if (inside(x1) && inside(y1)) {
      EXPECT_EQ(a->PGet(x1, y1), 1u);
    }
    if (inside(x2) && inside(y2)) {
      EXPECT_EQ(a->PGet(x2, y2), 1u);
    }
    // With both ends inside, the distinct rows equal |dy|+1 and the distinct columns |dx|+1, so no
    // row or column is skipped. For example, (0,0)-(3,1) gives 2 rows and 4 columns.
    if (inside(x1) && inside(y1) && inside(x2) && inside(y2)) {
      EXPECT_EQ(int(rows.size()), std::abs(y2 - y1) + 1);
      EXPECT_EQ(int(cols.size()), std::abs(x2 - x1) + 1);
    }
  }
}

TEST(TZoRGBBits, LinesAndBoxesNearTheIntLimits) {
  auto b = NewBits(8, 8, pf32_888);
  TReports reports(*b);
  // The full-range diagonal clips to the main diagonal of the 8 x 8, and its report covers the
  // whole bitmap.
  EXPECT_TRUE(b->Line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 7));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->PGet(i, i), 7u);
  EXPECT_TRUE(b->Line(INT32_MAX, 3, INT32_MIN, 3, 9));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->PGet(i, 3), 9u);
  // The box's edges lie wholly outside the bitmap, yet the call still reports (0,0,8,8). The
  // reversed BoxFill after it covers every pixel, so the anti-diagonal reads 5.
  EXPECT_TRUE(b->Box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1));
  EXPECT_TRUE(b->BoxFill(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 5));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->PGet(i, 7 - i), 5u);
  EXPECT_EQ(ShowRects(reports.rects), "(0,0,8,8)(0,3,8,4)(0,0,8,8)(0,0,8,8)");
}

TEST(TZoRGBBits, BoxFillOrdersAndClipsCorners) {
  auto b = NewBits(20, 20, pf24_888);
  // Corners run bottom-right to top-left. 5..10 inclusive on both axes gives 36 pixels.
  ASSERT_TRUE(b->ZoBoxFill(10, 10, 5, 5, 0xABCDEF));
  int filled = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool in = x >= 5 && x <= 10 && y >= 5 && y <= 10;
      EXPECT_EQ(b->PGet(x, y), in ? 0xABCDEFu : 0u);
      filled += in;
    }
  }
  EXPECT_EQ(filled, 36);
  // Boxes wholly outside, one of them starting exactly at x = Width, return true and fill nothing.
  EXPECT_TRUE(b->ZoBoxFill(-10, -10, -1, -1, 1));
  EXPECT_TRUE(b->ZoBoxFill(20, 0, 30, 30, 1));
  EXPECT_EQ(Points(*b).size(), 36u);
}

TEST(TZoRGBBits, BoxOutlinesAndMarks) {
  auto b = NewBits(10, 10, pf24_888);
  TReports reports(*b);
  // Reversed corners are ordered. The outline spans x 2..7 and y 1..6, and it is reported as
  // (2,1,8,7) with an exclusive right and bottom.
  ASSERT_TRUE(b->Box(7, 6, 2, 1, 3));
  std::set<std::pair<int, int>> outline;
  for (int x = 2; x <= 7; ++x) outline.insert({x, 1}), outline.insert({x, 6});
  for (int y = 1; y <= 6; ++y) outline.insert({2, y}), outline.insert({7, y});
  EXPECT_EQ(Points(*b), outline);
  ASSERT_TRUE(b->Box(1, 8, 5, 8, 3));  // a flat box is one line
  EXPECT_EQ(b->PGet(1, 8), 3u);
  EXPECT_EQ(b->PGet(5, 8), 3u);
  EXPECT_EQ(ShowRects(reports.rects), "(2,1,8,7)(1,8,6,9)");
}

TEST(TZoRGBBits, PixelAccessAndCls) {
  auto b = NewBits(6, 4, pf16_4444);
  TReports reports(*b);
  // pf16_4444 keeps only the low 16 bits of the value.
  EXPECT_TRUE(b->PSet(5, 3, 0xABCD1234));
  EXPECT_EQ(b->PGet(5, 3), 0x1234u);
  EXPECT_FALSE(b->PSet(6, 0, 1));
  EXPECT_FALSE(b->PSet(0, -1, 1));
  EXPECT_EQ(b->PGet(-1, 0), 0u);
  EXPECT_EQ(b->PGet(0, 4), 0u);
  EXPECT_TRUE(b->PSet(0, 0, 0x77));
  EXPECT_EQ(b->TopLeftGet(), 0x77u);
  b->Cls();
  EXPECT_TRUE(Points(*b).empty());
  // The two refused PSets add no report. Only the single-pixel writes and the full Cls appear.
  EXPECT_EQ(ShowRects(reports.rects), "(5,3,6,4)(0,0,1,1)(0,0,6,4)");
  TZoRGBBits u(nullptr);
  // On an uncreated bitmap every drawing call returns false, and the reads give 0.
  EXPECT_FALSE(u.PSet(0, 0, 1));
  EXPECT_EQ(u.PGet(0, 0), 0u);
  EXPECT_EQ(u.TopLeftGet(), 0u);
  EXPECT_FALSE(u.ZoLine(0, 0, 1, 1, 1));
  EXPECT_FALSE(u.Line(0, 0, 1, 1, 1));
  EXPECT_FALSE(u.Box(0, 0, 1, 1, 1));
  EXPECT_FALSE(u.BoxFill(0, 0, 1, 1, 1));
  u.Cls();
}

TEST(TZoRGBBits, ClipRectRaisesCuts) {
  int32_t l = 0, t = 0, r = 0, bm = 0;
  // Each cut is how far the rectangle reaches past the bounds: 0 - (-3) = 3 on the left, 12 - 10 =
  // 2 on the right and 30 - 20 = 10 at the bottom. Top starts inside, so its cut stays at 0.
  TZoRGBBits::ClipRect(TRect{-3, 2, 12, 30}, TRect{0, 0, 10, 20}, l, t, r, bm);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(bm, 10);
  l = 7;
  TZoRGBBits::ClipRect(TRect{-3, 2, 12, 30}, TRect{0, 0, 10, 20}, l, t, r, bm);
  EXPECT_EQ(l, 7);  // only raised
  // MAX - MIN cannot fit in 32 bits, and the left and right cuts both come out as INT32_MAX.
  TZoRGBBits::ClipRect(TRect{INT32_MIN, 0, INT32_MAX, 1}, TRect{INT32_MAX, 0, INT32_MIN, 1}, l, t, r, bm);
  EXPECT_EQ(l, INT32_MAX);
  EXPECT_EQ(r, INT32_MAX);
}

// ---- refusals

TEST(TZoRGBBits, CreateRefusals) {
  struct Case {
    const char* name;
    int32_t w, h;
    TBitDepth d;
    TPixFormat f;
  };
  // 16385 is one above the side cap. 65536 x 65536 x 4 bytes is exactly 2^34, which is zero in 32
  // bits.
  const Case cases[] = {
      {"pfNone", 4, 4, bd24, pfNone},
      {"bd8", 4, 4, bd8, pfNone},
      {"side above the cap", 16385, 1, bd24, pf24_888},
      {"height above the cap", 1, 16385, bd32, pf32_888},
      {"wraps to zero in 32 bits", 65536, 65536, bd32, pf32_888},
      {"INT32_MAX wide", INT32_MAX, 1, bd16, pf16_565},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZoRGBBits b(nullptr);
    b.SetBitDepth(c.d);
    b.SetPixFormat(c.f);
    b.SetWidth(c.w);
    b.SetHeight(c.h);
    EXPECT_FALSE(b.Create());
    EXPECT_FALSE(b.Created());
    // Lock also fails on a bitmap that was never created.
    EXPECT_FALSE(b.Lock());
  }
  // Width 0 is refused by the setter itself.
  TZoRGBBits b(nullptr);
  EXPECT_FALSE(b.Resize(0, 5));
  EXPECT_EQ(b.Width(), 640);
}

TEST(TZoRGBBits, PictureBytesCap) {
  zolimits::TLimits caps;
  // The byte cap is set to 300 for this test.
  caps.PictureBytes = 300;
  zolimits::TScopedLimits scope(caps);
  // 10 x 10 x 3 bytes is exactly 300, so the cap is inclusive. 11 x 10 x 3 = 330 is over it, both
  // for Create and for Resize.
  auto fits = NewBits(10, 10, pf24_888);  // 300 bytes
  EXPECT_TRUE(fits->Created());
  TZoRGBBits big(nullptr);
  big.SetWidth(11);
  big.SetHeight(10);
  EXPECT_FALSE(big.Create());
  EXPECT_FALSE(fits->Resize(11, 10));
  EXPECT_EQ(fits->Width(), 10);
}

TEST(TZoRGBBits, ResizeRefusals) {
  auto b = NewBits(4, 4, pf24_888);
  ASSERT_TRUE(b->PSet(1, 1, 0x42));
  ASSERT_TRUE(b->Lock());
  // Each refusal below must leave the size and the pixel at (1, 1) unchanged.
  EXPECT_FALSE(b->Resize(5, 5));
  b->Unlock();
  EXPECT_FALSE(b->Resize(0, 5));
  EXPECT_FALSE(b->Resize(5, -1));
  EXPECT_FALSE(b->Resize(16385, 1));
  EXPECT_FALSE(b->Resize(65536, 65536));
  EXPECT_EQ(b->Width(), 4);
  EXPECT_EQ(b->Height(), 4);
  EXPECT_EQ(b->PGet(1, 1), 0x42u);
}

}  // namespace
