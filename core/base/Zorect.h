// The library's integer rectangle and the region made of disjoint
// rectangles that panels and the display keep as their dirty areas.
// Right and bottom edges are exclusive throughout.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "rtl/Types.h"

// A plain value laid out like tagRECT and TRect. It has no constructor:
// write ZoRect(l, t, r, b) or {l, t, r, b}. The operations that take
// rectangles may be given the target itself as an input.
struct TZoRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;

  bool EqualRect(const TZoRect& r) const;
  // Edges move by wrapping 32-bit arithmetic.
  bool InflateRect(int dx, int dy);
  // The overlap of a and b; all zeros and false when there is none.
  bool IntersectRect(const TZoRect& a, const TZoRect& b);
  bool IsRectEmpty() const;
  bool OffsetRect(int dx, int dy);
  bool SetRectEmpty();
  // a less b where b takes away a whole band of rows or columns from an
  // edge of a; any other b leaves a as it is. Always true.
  bool SubtractRect(const TZoRect& a, const TZoRect& b);
  // The bounding box of the non-empty inputs; false when both are empty.
  bool UnionRect(const TZoRect& a, const TZoRect& b);
  bool InRect(const TPoint& p) const;
  bool InRect(int x, int y) const;
  // r lies inside this rectangle; edges may coincide, emptiness is not tested.
  bool InRect(const TZoRect& r) const;
};

inline TZoRect ZoRect(int left, int top, int right, int bottom) {
  return TZoRect{left, top, right, bottom};
}

static_assert(std::is_aggregate_v<TZoRect> && std::is_trivially_copyable_v<TZoRect>);
static_assert(sizeof(TZoRect) == sizeof(tagRECT) && sizeof(TZoRect) == sizeof(TRect));

// A region held as an ordered array of rectangles. UnionRect keeps the
// members non-empty and pairwise disjoint; the clipping operations drop
// the members they empty. Members stay in the order they were appended.
class TZoRectSet {
 public:
  TZoRectSet();
  TZoRectSet(const TZoRectSet& other);
  TZoRectSet& operator=(const TZoRectSet& other) = default;
  TZoRectSet(TZoRectSet&& other) noexcept = default;
  TZoRectSet& operator=(TZoRectSet&& other) noexcept = default;

  // Each returns true when the set has members afterwards.
  bool UnionRect(const TZoRect& r);
  bool UnionRectSet(const TZoRectSet& s);

  // True when at least one member overlapped r.
  bool IntersectRect(const TZoRect& r);
  // Clips by each member of s in turn: what remains lies inside every
  // member of s. True when any of those clips found an overlap.
  bool IntersectRectSet(const TZoRectSet& s);

  bool SubtractRect(const TZoRect& r);
  bool SubtractRectSet(const TZoRectSet& s);
  bool OffsetRect(int dx, int dy);
  bool SetRectEmpty();
  // True when every member is empty, so also when there is none.
  bool IsRectEmpty() const;

  // The bounding box of all members; all zeros without members.
  TZoRect AllUnionRect() const;
  operator TZoRect() const { return AllUnionRect(); }
  operator tagRECT() const;
  operator TRect() const;

  int Count() const { return int(FRects.size()); }
  const TZoRect& operator[](int index) const { return FRects[size_t(index)]; }
  std::vector<TZoRect>::const_iterator begin() const { return FRects.begin(); }
  std::vector<TZoRect>::const_iterator end() const { return FRects.end(); }

 private:
  // Room that a new set reserves, enough for a usual frame's dirty areas.
  static constexpr size_t kReservedMembers = 16;

  void RemoveAt(size_t index) { FRects.erase(FRects.begin() + std::ptrdiff_t(index)); }

  std::vector<TZoRect> FRects;
};
