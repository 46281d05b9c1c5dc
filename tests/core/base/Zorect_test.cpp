/*
 * Tests rectangle arithmetic on TZoRect and the disjoint-rectangle set TZoRectSet, first with
 * small tables of hand-worked cases and then against a 64 by 64 pixel bitmap over thousands of
 * random rounds. Binary rectangle operations all go through ExpectBinaryOp, which also runs each
 * case with the target passed as one of the inputs. Set tests read members back in iteration
 * order, so both the covered area and the order of members are checked. The random test builds a
 * set and a PixelModel side by side, applies union, intersect, subtract and offset to copies, and
 * compares pixel coverage, disjointness and member order.
 */
#include "core/base/Zorect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ostream>
#include <random>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"

// Lets EXPECT_EQ compare rectangles, including inside std::vector, by all four coordinates through
// EqualRect.
static bool operator==(const TZoRect& a, const TZoRect& b) { return a.EqualRect(b); }

// Gives gtest a readable (left,top,right,bottom) form in failure messages; Describe reuses it to
// print whole sets.
static void PrintTo(const TZoRect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// Copies the members in iteration order, so a vector comparison checks order as well as content.
std::vector<TZoRect> Members(const TZoRectSet& set) { return {set.begin(), set.end()}; }

// Adds the rectangles one by one with UnionRect, so overlapping or adjacent inputs may be split or
// merged; the rows used below are apart and come back unchanged.
TZoRectSet SetOf(const std::vector<TZoRect>& rects) {
  TZoRectSet set;
  for (const TZoRect& r : rects) set.UnionRect(r);
  return set;
}

// What an operation leaves in its target when the result is empty.
const TZoRect kZero{0, 0, 0, 0};
// Inverted starting value for targets, so a case only passes if the operation really wrote all
// four fields.
const TZoRect kJunk{-7, 99, 3, -1};

struct BinaryCase {
  const char* name;
  TZoRect a;
  TZoRect b;
  // Expected target after the call; result is the expected return value.
  TZoRect want;
  bool result;
};

using BinaryOp = bool (TZoRect::*)(const TZoRect&, const TZoRect&);

// Runs op into a separate target and with the target as each input: the
// outcome must be the same, since an operation reads its inputs before it
// writes.
void ExpectBinaryOp(BinaryOp op, const BinaryCase& c) {
  SCOPED_TRACE(c.name);
  // A separate target that starts as junk must come out exactly as want.
  TZoRect target = kJunk;
  EXPECT_EQ((target.*op)(c.a, c.b), c.result);
  EXPECT_EQ(target, c.want);

  TZoRect first = c.a;
  EXPECT_EQ((first.*op)(first, c.b), c.result);
  EXPECT_EQ(first, c.want) << "target as first input";

  TZoRect second = c.b;
  EXPECT_EQ((second.*op)(c.a, second), c.result);
  EXPECT_EQ(second, c.want) << "target as second input";
}

}  // namespace

// Right and bottom are exclusive, so rectangles that only touch share nothing; an empty or
// inverted input also gives zeros and false. Overlap example: left max(0,5)=5, top max(0,3)=3,
// right min(10,15)=10, bottom min(10,8)=8.
TEST(TZoRect, IntersectRectGivesOverlapOrZeros) {
  const BinaryCase cases[] = {
      {"overlap", {0, 0, 10, 10}, {5, 3, 15, 8}, {5, 3, 10, 8}, true},
      {"inside", {0, 0, 10, 10}, {2, 2, 4, 4}, {2, 2, 4, 4}, true},
      {"touch right edge", {0, 0, 10, 10}, {10, 0, 20, 10}, kZero, false},
      {"touch bottom edge", {0, 0, 10, 10}, {0, 10, 10, 20}, kZero, false},
      {"apart", {0, 0, 10, 10}, {20, 20, 30, 30}, kZero, false},
      {"first empty", {5, 5, 5, 9}, {0, 0, 10, 10}, kZero, false},
      {"second inverted", {0, 0, 10, 10}, {8, 2, 3, 6}, kZero, false},
  };
  for (const auto& c : cases) ExpectBinaryOp(&TZoRect::IntersectRect, c);
}

// The result is the bounding box of the non-empty inputs only; e.g. "both" gives left 0, top
// min(0,-3)=-3, right 15, bottom 10. Only when both inputs are empty is the target zeroed and the
// result false.
TEST(TZoRect, UnionRectIgnoresEmptyInputs) {
  const BinaryCase cases[] = {
      {"both", {0, 0, 10, 10}, {5, -3, 15, 8}, {0, -3, 15, 10}, true},
      {"apart", {0, 0, 2, 2}, {8, 8, 9, 9}, {0, 0, 9, 9}, true},
      {"first empty", {-50, -50, -50, 60}, {1, 2, 3, 4}, {1, 2, 3, 4}, true},
      {"second empty", {1, 2, 3, 4}, {70, 70, 60, 80}, {1, 2, 3, 4}, true},
      {"both empty", {1, 1, 1, 5}, {9, 9, 2, 2}, kZero, false},
  };
  for (const auto& c : cases) ExpectBinaryOp(&TZoRect::UnionRect, c);
}

// One row per branch; a is always (10,10,20,20).
TEST(TZoRect, SubtractRectCutsOnlyWholeBands) {
  const TZoRect a{10, 10, 20, 20};
  // SubtractRect changes a only when b spans all of a's columns and cuts off its top or bottom, or
  // spans all of a's rows and cuts off its left or right; a cut that would split a in two, or
  // leave an L-shape, leaves a whole. E.g. b rows 0..15 remove a's rows 10..15 and leave
  // (10,15,20,20). The result is true in every row.
  const BinaryCase cases[] = {
      {"full width, covers all rows", a, {0, 5, 30, 25}, kZero, true},
      {"full width, cuts the top", a, {10, 0, 20, 15}, {10, 15, 20, 20}, true},
      {"full width, wholly above", a, {0, 0, 30, 10}, a, true},
      {"full width, cuts the bottom", a, {5, 15, 25, 20}, {10, 10, 20, 15}, true},
      {"full width, strip inside", a, {0, 12, 30, 18}, a, true},
      {"full width, wholly below", a, {0, 20, 30, 30}, a, true},
      {"full height, covers all columns", a, {5, 10, 20, 20}, kZero, true},
      {"full height, cuts the left", a, {0, 0, 15, 30}, {15, 10, 20, 20}, true},
      {"full height, wholly left", a, {0, 0, 10, 30}, a, true},
      {"full height, cuts the right", a, {15, 10, 25, 20}, {10, 10, 15, 20}, true},
      {"full height, strip inside", a, {12, 0, 18, 30}, a, true},
      {"full height, wholly right", a, {20, 0, 30, 30}, a, true},
      {"corner only", a, {15, 15, 25, 25}, a, true},
      {"hole", a, {12, 12, 18, 18}, a, true},
  };
  for (const auto& c : cases) ExpectBinaryOp(&TZoRect::SubtractRect, c);
}

// For points, the left and top edges are inside and the right and bottom edges are not: (29,39) is
// in, (30,25) and (15,40) are out.
TEST(TZoRect, InRectIncludesLeftAndTopEdgesOnly) {
  const TZoRect r{10, 20, 30, 40};
  struct PointCase {
    int x, y;
    bool in;
  };
  const PointCase points[] = {
      {10, 20, true}, {29, 39, true}, {30, 25, false}, {15, 40, false}, {9, 25, false}, {15, 19, false},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(r.InRect(p.x, p.y), p.in);
    EXPECT_EQ(r.InRect(TPoint{p.x, p.y}), p.in);
  }

  struct RectCase {
    const char* name;
    TZoRect inner;
    bool in;
  };
  // For a rectangle, the inner right and bottom may reach the outer ones but not pass them. The
  // empty and inverted rows show that such rectangles count as inside when their coordinates lie
  // within r.
  const RectCase rects[] = {
      {"same", r, true},
      {"inside", {15, 25, 20, 30}, true},
      {"one past right", {15, 25, 31, 30}, false},
      {"one before top", {15, 19, 20, 30}, false},
      {"empty inside", {15, 25, 15, 25}, true},
      {"inverted inside", {25, 35, 15, 25}, true},
  };
  for (const auto& c : rects) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.InRect(c.inner), c.in);
  }
}

// InflateRect moves left and top by minus dx, dy and right and bottom by plus dx, dy; negative
// values shrink: (0,0,10,10) by -3,-4 gives (3,4,7,6). Both calls return true, and the arithmetic
// wraps at 32 bits, so INT_MIN minus 1 becomes INT_MAX.
TEST(TZoRect, InflateAndOffsetWrapIn32Bits) {
  struct Case {
    const char* name;
    bool inflate;
    TZoRect in;
    int dx, dy;
    TZoRect want;
  };
  const Case cases[] = {
      {"inflate", true, {0, 0, 10, 10}, 1, 2, {-1, -2, 11, 12}},
      {"deflate", true, {0, 0, 10, 10}, -3, -4, {3, 4, 7, 6}},
      {"inflate wraps", true, {INT_MIN, 0, INT_MAX, 1}, 1, 0, {INT_MAX, 0, INT_MIN, 1}},
      {"offset", false, {0, 0, 10, 10}, -5, 7, {-5, 7, 5, 17}},
      {"offset wraps", false, {0, INT_MAX - 1, 10, INT_MAX}, 0, 2, {0, INT_MIN, 10, INT_MIN + 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZoRect r = c.in;
    EXPECT_TRUE(c.inflate ? r.InflateRect(c.dx, c.dy) : r.OffsetRect(c.dx, c.dy));
    EXPECT_EQ(r, c.want);
  }
}

// A rectangle is empty when its width or height is zero or negative; SetRectEmpty zeroes all four
// fields and returns true.
TEST(TZoRect, EmptinessAndEquality) {
  EXPECT_EQ(ZoRect(1, 2, 3, 4), (TZoRect{1, 2, 3, 4}));
  EXPECT_FALSE(ZoRect(0, 0, 1, 1).IsRectEmpty());
  EXPECT_TRUE(ZoRect(0, 0, 0, 1).IsRectEmpty());
  EXPECT_TRUE(ZoRect(0, 5, 1, 4).IsRectEmpty());

  TZoRect r = kJunk;
  EXPECT_TRUE(r.SetRectEmpty());
  EXPECT_EQ(r, kZero);

  const TZoRect base{1, 2, 3, 4};
  EXPECT_TRUE(base.EqualRect({1, 2, 3, 4}));
  // Each rectangle differs from base in exactly one coordinate.
  for (const TZoRect& other : {ZoRect(0, 2, 3, 4), ZoRect(1, 0, 3, 4), ZoRect(1, 2, 0, 4), ZoRect(1, 2, 3, 0)}) {
    EXPECT_FALSE(base.EqualRect(other));
  }
}

// Members never overlap. An overlap is split into horizontal bands: (0,0,10,10) plus (5,5,15,15)
// gives rows 0..5 of the first, a shared band 5..10 from 0 to 15, and rows 10..15 of the second.
// Rectangles sharing a whole edge merge. The last row shows that a merged rectangle is not merged
// again with an earlier member, even though it now shares a full edge with it.
TEST(TZoRectSet, UnionKeepsMembersDisjointAndInOrder) {
  struct Case {
    const char* name;
    std::vector<TZoRect> in;  // added one by one to an empty set
    std::vector<TZoRect> want;
    // Return value of the last UnionRect; false only while the set covers nothing.
    bool lastResult;
  };
  const Case cases[] = {
      {"empty into nothing", {{3, 3, 3, 9}}, {}, false},
      {"empty into members", {{0, 0, 4, 4}, {9, 9, 2, 2}}, {{0, 0, 4, 4}}, true},
      {"inside a member", {{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}, true},
      {"covers members",
       {{20, 20, 30, 30}, {2, 2, 4, 4}, {6, 6, 8, 8}, {0, 0, 10, 10}},
       {{20, 20, 30, 30}, {0, 0, 10, 10}},
       true},
      {"overlap, member above", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}, true},
      {"overlap, member below", {{5, 5, 15, 15}, {0, 0, 10, 10}}, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}, true},
      {"overlap, same rows", {{0, 0, 10, 10}, {5, 0, 15, 10}}, {{0, 0, 15, 10}}, true},
      {"merge, member above", {{0, 0, 10, 5}, {0, 5, 10, 10}}, {{0, 0, 10, 10}}, true},
      {"merge, member below", {{0, 5, 10, 10}, {0, 0, 10, 5}}, {{0, 0, 10, 10}}, true},
      {"merge, member left", {{0, 0, 5, 10}, {5, 0, 10, 10}}, {{0, 0, 10, 10}}, true},
      {"merge, member right", {{5, 0, 10, 10}, {0, 0, 5, 10}}, {{0, 0, 10, 10}}, true},
      {"merge on both sides", {{0, 0, 10, 10}, {20, 0, 30, 10}, {10, 0, 20, 10}}, {{0, 0, 30, 10}}, true},
      {"touch along part of an edge", {{0, 0, 10, 10}, {10, 5, 20, 15}}, {{0, 0, 10, 10}, {10, 5, 20, 15}}, true},
      {"member passed before the merge stays",
       {{0, 10, 20, 20}, {0, 0, 10, 10}, {10, 0, 20, 10}},
       {{0, 10, 20, 20}, {0, 0, 20, 10}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZoRectSet set;
    bool result = false;
    for (const TZoRect& r : c.in) result = set.UnionRect(r);
    EXPECT_EQ(Members(set), c.want);
    EXPECT_EQ(result, c.lastResult);
  }
}

// Each member is clipped on its own and members left empty are dropped, without reordering the
// rest. Subtract follows the whole-band rule per member, so a corner cut changes nothing.
// Intersect returns false when nothing is left, as when the clip only touches members.
TEST(TZoRectSet, ClippingDropsEmptiedMembersAndKeepsOrder) {
  const std::vector<TZoRect> row = {{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
  struct Case {
    const char* name;
    // Chooses the set method that the case applies to the row.
    bool (TZoRectSet::*op)(const TZoRect&);
    TZoRect r;
    std::vector<TZoRect> want;
    bool result;
  };
  const Case cases[] = {
      {"subtract covering the middle", &TZoRectSet::SubtractRect, {18, -5, 32, 15}, {row[0], row[2]}, true},
      {"subtract cutting the first", &TZoRectSet::SubtractRect, {-5, -5, 5, 15}, {{5, 0, 10, 10}, row[1], row[2]}, true},
      {"subtract a corner", &TZoRectSet::SubtractRect, {5, 5, 25, 25}, row, true},
      {"subtract elsewhere", &TZoRectSet::SubtractRect, {0, 50, 9, 60}, row, true},
      {"intersect", &TZoRectSet::IntersectRect, {5, 0, 45, 10}, {{5, 0, 10, 10}, row[1], {40, 0, 45, 10}}, true},
      {"intersect the middle", &TZoRectSet::IntersectRect, {15, 2, 35, 8}, {{20, 2, 30, 8}}, true},
      {"intersect touching", &TZoRectSet::IntersectRect, {10, 0, 20, 10}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZoRectSet set = SetOf(row);
    EXPECT_EQ((set.*c.op)(c.r), c.result);
    EXPECT_EQ(Members(set), c.want);
  }
}

// Each clip is applied in turn to what the earlier clips left, so two disjoint clips can empty the
// set. The result is true once any clip met the set, even if the set ends empty; with no clips the
// set stays as it is and the result is false.
TEST(TZoRectSet, IntersectRectSetClipsSuccessively) {
  const std::vector<TZoRect> row = {{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
  struct Case {
    const char* name;
    std::vector<TZoRect> clips;
    std::vector<TZoRect> want;
    bool result;
  };
  const Case cases[] = {
      {"no clips", {}, row, false},
      {"one clip", {{5, 0, 25, 10}}, {{5, 0, 10, 10}, {20, 0, 25, 10}}, true},
      {"clips that each meet the set", {{0, 0, 10, 10}, {40, 0, 50, 10}}, {}, true},
      {"second clip misses what the first left", {{5, 0, 25, 10}, {40, 0, 50, 10}}, {}, true},
      {"clips missing the set", {{0, 20, 10, 30}, {40, 20, 50, 30}}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TZoRectSet set = SetOf(row);
    EXPECT_EQ(set.IntersectRectSet(SetOf(c.clips)), c.result);
    EXPECT_EQ(Members(set), c.want);
  }
}

// Passes the set, or one of its own members by reference, to its own operations. Union with itself
// keeps the members. IntersectRectSet with itself ends empty because it clips successively: row[0]
// leaves only row[0], which row[1] then misses.
TEST(TZoRectSet, OperationsWithTheSetItself) {
  const std::vector<TZoRect> row = {{0, 0, 10, 10}, {20, 0, 30, 10}, {40, 0, 50, 10}};
  TZoRectSet set = SetOf(row);
  EXPECT_TRUE(set.UnionRectSet(set));
  EXPECT_EQ(Members(set), row);

  EXPECT_TRUE(set.UnionRect(set[0]));
  EXPECT_EQ(Members(set), row);

  EXPECT_TRUE(set.IntersectRect(set[1]));
  EXPECT_EQ(Members(set), std::vector<TZoRect>{row[1]});

  set = SetOf(row);
  EXPECT_TRUE(set.SubtractRect(set[0]));
  EXPECT_EQ(Members(set), (std::vector<TZoRect>{row[1], row[2]}));

  set = SetOf(row);
  EXPECT_TRUE(set.IntersectRectSet(set));
  EXPECT_EQ(Members(set), std::vector<TZoRect>{});

  set = SetOf(row);
  EXPECT_TRUE(set.SubtractRectSet(set));
  EXPECT_EQ(Members(set), std::vector<TZoRect>{});
}

// The flat value of a set is the bounding box of its members, (0,0,0,0) when empty: here left
// min(5,-3)=-3, top 6, right 10, bottom 30. The conversions to TZoRect, tagRECT and TRect all give
// that box. Offsetting by (3,-6) then moves it to (0,0,13,24).
TEST(TZoRectSet, FlattensToTheBoundingBox) {
  TZoRectSet set;
  EXPECT_EQ(set.AllUnionRect(), kZero);
  EXPECT_TRUE(set.IsRectEmpty());

  set = SetOf({{5, 6, 10, 10}, {-3, 20, 0, 30}});
  EXPECT_FALSE(set.IsRectEmpty());
  const TZoRect box = set;
  EXPECT_EQ(box, (TZoRect{-3, 6, 10, 30}));
  const tagRECT rc = set;
  EXPECT_EQ((TZoRect{rc.left, rc.top, rc.right, rc.bottom}), box);
  const TRect tr = set;
  EXPECT_EQ((TZoRect{tr.Left, tr.Top, tr.Right, tr.Bottom}), box);

  EXPECT_TRUE(set.OffsetRect(3, -6));
  EXPECT_EQ(set.AllUnionRect(), (TZoRect{0, 0, 13, 24}));
  EXPECT_TRUE(set.SetRectEmpty());
  EXPECT_EQ(set.Count(), 0);
}

namespace {

constexpr int kField = 64;

// Which pixels of a 64 x 64 field a region covers.
struct PixelModel {
  // One byte per pixel, row by row, at index y * 64 + x.
  std::vector<uint8_t> px = std::vector<uint8_t>(kField * kField, 0);

  bool At(int x, int y) const { return px[size_t(y * kField + x)] != 0; }
  // Writes value over the part of r inside the field; a value of 0 erases it, which the subtract
  // check uses.
  void Fill(const TZoRect& r, uint8_t value = 1) {
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, kField); ++y)
      for (int x = std::max(r.left, 0); x < std::min(r.right, kField); ++x) px[size_t(y * kField + x)] = value;
  }
  // Clears every pixel outside r, which leaves the model of an intersection.
  void Clip(const TZoRect& r) {
    for (int y = 0; y < kField; ++y)
      for (int x = 0; x < kField; ++x)
        if (!r.InRect(x, y)) px[size_t(y * kField + x)] = 0;
  }
  bool Empty() const {
    return std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 0; });
  }
};

std::string Describe(const TZoRectSet& set) {
  std::ostringstream os;
  for (const TZoRect& r : set) PrintTo(r, &os);
  return os.str();
}

// The set's members are non-empty, pairwise disjoint and lie in the field
// seen from (ox, oy); `covers` says per pixel whether a member covers it.
testing::AssertionResult Paint(const TZoRectSet& set, int ox, int oy, PixelModel& covers) {
  // Counts how many members cover each field pixel, after shifting members by (ox, oy).
  std::vector<int> hits(kField * kField, 0);
  int64_t area = 0;
  for (const TZoRect& r : set) {
    if (r.IsRectEmpty()) return testing::AssertionFailure() << "empty member in " << Describe(set);
    // Sums the true member areas in 64 bits, so coverage outside the field shows up as a
    // difference from the painted count.
    area += int64_t(r.right - r.left) * (r.bottom - r.top);
    for (int y = std::max(r.top - oy, 0); y < std::min(r.bottom - oy, kField); ++y)
      for (int x = std::max(r.left - ox, 0); x < std::min(r.right - ox, kField); ++x) ++hits[size_t(y * kField + x)];
  }
  int64_t painted = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    if (hits[i] > 1) return testing::AssertionFailure() << "members overlap in " << Describe(set);
    painted += hits[i];
    covers.px[i] = uint8_t(hits[i]);
  }
  // Overlaps were already rejected, so a painted count below the total area means some member
  // reaches outside the field.
  if (painted != area) return testing::AssertionFailure() << "member outside the field in " << Describe(set);
  return testing::AssertionSuccess();
}

testing::AssertionResult CoversExactly(const TZoRectSet& set, const PixelModel& want, int ox = 0, int oy = 0) {
  PixelModel got;
  // Fails with Paint's message when a member is empty, overlapping or off the field.
  if (auto ok = Paint(set, ox, oy, got); !ok) return ok;
  if (got.px != want.px) return testing::AssertionFailure() << "coverage differs: " << Describe(set);
  return testing::AssertionSuccess();
}

// Coordinates from 0 to 64, half of them on a grid of 4 so that edges
// often touch or coincide; one rectangle in eight may come out empty or
// inverted.
TZoRect RandomRect(std::mt19937& rng) {
  // Half the draws are multiples of 4 from 0 to 64 (17 values), the other half any value from 0 to
  // 64.
  auto coord = [&] { return rng() % 2 ? int(rng() % 17) * 4 : int(rng() % (kField + 1)); };
  TZoRect r{coord(), coord(), coord(), coord()};
  // Seven draws in eight get their coordinates sorted; the rest keep whatever order they came in.
  if (rng() % 8 != 0) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
  }
  return r;
}

// Unions 1 to 25 random rectangles and fills the same ones into model; after each step the return
// of UnionRect must say whether anything is covered yet.
TZoRectSet RandomSet(std::mt19937& rng, PixelModel& model) {
  TZoRectSet set;
  for (int i = 0, n = int(rng() % 25) + 1; i < n; ++i) {
    const TZoRect r = RandomRect(rng);
    const bool result = set.UnionRect(r);
    model.Fill(r);
    EXPECT_EQ(result, !model.Empty());
  }
  return set;
}

}  // namespace

TEST(TZoRectSet, MatchesPixelModel) {
  // A fixed seed makes failures repeat; the trace names the round to look at.
  std::mt19937 rng = zotest::SeededRandom(1234);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << " (ZO_TEST_SEED picks another seed)");
    PixelModel model;
    const TZoRectSet set = RandomSet(rng, model);
    ASSERT_TRUE(CoversExactly(set, model));

    {  // union with a second set
      PixelModel other;
      const TZoRectSet add = RandomSet(rng, other);
      TZoRectSet u = set;
      PixelModel want = model;
      // The union of two regions is the pixelwise OR of their models.
      for (size_t i = 0; i < want.px.size(); ++i) want.px[i] |= other.px[i];
      EXPECT_EQ(u.UnionRectSet(add), !want.Empty());
      ASSERT_TRUE(CoversExactly(u, want));
    }
    {  // intersect: exactly the overlap
      const TZoRect clip = RandomRect(rng);
      TZoRectSet s = set;
      PixelModel want = model;
      want.Clip(clip);
      EXPECT_EQ(s.IntersectRect(clip), !want.Empty());
      ASSERT_TRUE(CoversExactly(s, want));
    }
    {  // subtract: never more than before, never less than before less r,
       // and each remaining member comes from a member, in the same order
      const TZoRect cut = RandomRect(rng);
      TZoRectSet s = set;
      EXPECT_TRUE(s.SubtractRect(cut));
      PixelModel got;
      ASSERT_TRUE(Paint(s, 0, 0, got));
      PixelModel atLeast = model;
      // The lowest coverage allowed: the original model with the cut erased.
      atLeast.Fill(cut, 0);
      for (size_t i = 0; i < got.px.size(); ++i) {
        ASSERT_LE(atLeast.px[i], got.px[i]) << "pixel " << i << " lost: " << Describe(s);
        ASSERT_LE(got.px[i], model.px[i]) << "pixel " << i << " gained: " << Describe(s);
      }
      // Walks the original members forward; each remaining member must lie inside a later original
      // than the previous one, so order is kept and no original yields two pieces.
      int from = 0;
      for (const TZoRect& r : s) {
        while (from < set.Count() && !set[from].InRect(r)) ++from;
        ASSERT_LT(from, set.Count()) << "member out of order: " << Describe(s);
        ++from;
      }
    }
    {  // offset: the same pixels, moved
      // Shifts of -80 to 80 can move members partly or wholly off the field; CoversExactly shifts
      // them back by the same amount, so the painted pixels must equal the unmoved model.
      const int dx = int(rng() % 161) - 80;
      const int dy = int(rng() % 161) - 80;
      TZoRectSet s = set;
      EXPECT_TRUE(s.OffsetRect(dx, dy));
      ASSERT_TRUE(CoversExactly(s, model, dx, dy));
    }
  }
}
