// Rectangle sets as flat arrays.
//
// A set is an unsorted array of rectangles, walked from the front on every
// change. UnionRect keeps two invariants: members are non-empty and
// pairwise disjoint. It gets there by cutting: when the new rectangle R
// overlaps a member E, E is taken out and R u E is put back as up to three
// horizontal bands (the part above the overlap, the overlap's rows widened
// to both rectangles' full width, the part below), each added again from
// the start of the set. Rectangles that share a whole edge are merged
// while walking, so repeated dirty marks of neighbouring areas do not
// fragment the region. Members passed before R grew are not looked at
// again, so two mergeable members can remain; the covered area is still
// exact.
//
// What callers rely on is the order: a rectangle that needs no cutting is
// appended at the end, removals close the gap without reordering, and the
// pieces of a cut are appended top, middle, bottom. Drawing walks the set
// in this order.
//
// The rectangle operations copy their inputs first, because the set calls
// them with the member as both target and input.

#include "core/base/Zorect.h"

#include <algorithm>

namespace {

int32_t WrapAdd(int32_t v, int d) { return int32_t(uint32_t(v) + uint32_t(d)); }
int32_t WrapSub(int32_t v, int d) { return int32_t(uint32_t(v) - uint32_t(d)); }

}  // namespace

bool TZoRect::EqualRect(const TZoRect& r) const {
  return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
}

bool TZoRect::InflateRect(int dx, int dy) {
  left = WrapSub(left, dx);
  top = WrapSub(top, dy);
  right = WrapAdd(right, dx);
  bottom = WrapAdd(bottom, dy);
  return true;
}

bool TZoRect::IntersectRect(const TZoRect& a, const TZoRect& b) {
  const TZoRect A = a;
  const TZoRect B = b;
  const TZoRect overlap{std::max(A.left, B.left), std::max(A.top, B.top),
                        std::min(A.right, B.right), std::min(A.bottom, B.bottom)};
  if (A.IsRectEmpty() || B.IsRectEmpty() || overlap.IsRectEmpty()) {
    SetRectEmpty();
    return false;
  }
  *this = overlap;
  return true;
}

bool TZoRect::IsRectEmpty() const { return right <= left || bottom <= top; }

bool TZoRect::OffsetRect(int dx, int dy) {
  left = WrapAdd(left, dx);
  right = WrapAdd(right, dx);
  top = WrapAdd(top, dy);
  bottom = WrapAdd(bottom, dy);
  return true;
}

bool TZoRect::SetRectEmpty() {
  left = top = right = bottom = 0;
  return true;
}

bool TZoRect::SubtractRect(const TZoRect& a, const TZoRect& b) {
  const TZoRect A = a;
  const TZoRect B = b;
  *this = A;
  if (B.left <= A.left && B.right >= A.right) {
    // B spans every column of A: it can take a band off the top or bottom.
    if (A.top >= B.top) {
      if (A.top < B.bottom) {
        if (B.bottom >= A.bottom) {
          SetRectEmpty();
        } else {
          top = B.bottom;
        }
      }
    } else if (B.top < A.bottom && A.bottom <= B.bottom) {
      bottom = B.top;
    }
  } else if (B.top <= A.top && B.bottom >= A.bottom) {
    // B spans every row of A: it can take a band off the left or right.
    if (A.left >= B.left) {
      if (A.left < B.right) {
        if (B.right >= A.right) {
          SetRectEmpty();
        } else {
          left = B.right;
        }
      }
    } else if (B.left < A.right && A.right <= B.right) {
      right = B.left;
    }
  }
  // A B that would leave a hole or an L shape takes nothing away.
  return true;
}

bool TZoRect::UnionRect(const TZoRect& a, const TZoRect& b) {
  const TZoRect A = a;
  const TZoRect B = b;
  const bool aEmpty = A.IsRectEmpty();
  const bool bEmpty = B.IsRectEmpty();
  if (aEmpty && bEmpty) {
    SetRectEmpty();
    return false;
  }
  if (aEmpty) {
    *this = B;
  } else if (bEmpty) {
    *this = A;
  } else {
    *this = TZoRect{std::min(A.left, B.left), std::min(A.top, B.top),
                    std::max(A.right, B.right), std::max(A.bottom, B.bottom)};
  }
  return true;
}

bool TZoRect::InRect(const TPoint& p) const { return InRect(p.x, p.y); }

bool TZoRect::InRect(int x, int y) const {
  return left <= x && x < right && top <= y && y < bottom;
}

bool TZoRect::InRect(const TZoRect& r) const {
  return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
}

TZoRectSet::TZoRectSet() { FRects.reserve(kReservedMembers); }

TZoRectSet::TZoRectSet(const TZoRectSet& other) {
  FRects.reserve(std::max(kReservedMembers, other.FRects.size()));
  FRects.assign(other.FRects.begin(), other.FRects.end());
}

bool TZoRectSet::UnionRect(const TZoRect& r) {
  if (r.IsRectEmpty()) return !FRects.empty();
  TZoRect R = r;
  size_t i = 0;
  while (i < FRects.size()) {
    const TZoRect E = FRects[i];
    if (E.InRect(R)) return true;
    if (R.InRect(E)) {
      RemoveAt(i);
      continue;
    }
    TZoRect M;
    if (M.IntersectRect(R, E)) {
      RemoveAt(i);
      M.left = std::min(R.left, E.left);
      M.right = std::max(R.right, E.right);
      // Only one of R and E can reach above the overlap, and only one below.
      TZoRect upper{};
      bool hasUpper = true;
      if (R.top < M.top) {
        upper = ZoRect(R.left, R.top, R.right, M.top);
      } else if (E.top < M.top) {
        upper = ZoRect(E.left, E.top, E.right, M.top);
      } else {
        hasUpper = false;
      }
      TZoRect lower{};
      bool hasLower = true;
      if (M.bottom < R.bottom) {
        lower = ZoRect(R.left, M.bottom, R.right, R.bottom);
      } else if (M.bottom < E.bottom) {
        lower = ZoRect(E.left, M.bottom, E.right, E.bottom);
      } else {
        hasLower = false;
      }
      if (hasUpper) UnionRect(upper);
      UnionRect(M);
      if (hasLower) UnionRect(lower);
      return true;
    }
    // Disjoint: grow R over a neighbour that shares a whole edge with it.
    if (R.left == E.left && R.right == E.right) {
      if (R.top == E.bottom) {
        R.top = E.top;
        RemoveAt(i);
        continue;
      }
      if (R.bottom == E.top) {
        R.bottom = E.bottom;
        RemoveAt(i);
        continue;
      }
    } else if (R.top == E.top && R.bottom == E.bottom) {
      if (R.left == E.right) {
        R.left = E.left;
        RemoveAt(i);
        continue;
      }
      if (R.right == E.left) {
        R.right = E.right;
        RemoveAt(i);
        continue;
      }
    }
    ++i;
  }
  FRects.push_back(R);
  return true;
}

bool TZoRectSet::UnionRectSet(const TZoRectSet& s) {
  if (&s == this) return UnionRectSet(TZoRectSet(s));
  for (const TZoRect& r : s.FRects) UnionRect(r);
  return !FRects.empty();
}

bool TZoRectSet::IntersectRect(const TZoRect& r) {
  const TZoRect clip = r;
  bool overlapped = false;
  size_t i = 0;
  while (i < FRects.size()) {
    TZoRect& member = FRects[i];
    if (member.IntersectRect(member, clip)) {
      overlapped = true;
      ++i;
    } else {
      RemoveAt(i);
    }
  }
  return overlapped;
}

bool TZoRectSet::IntersectRectSet(const TZoRectSet& s) {
  if (&s == this) return IntersectRectSet(TZoRectSet(s));
  // Successive clipping, not the intersection with the union of s: after
  // the first member of s the set lies inside it, so a second member that
  // does not overlap the first empties the set.
  bool overlapped = false;
  for (const TZoRect& r : s.FRects) {
    if (IntersectRect(r)) overlapped = true;
  }
  return overlapped;
}

bool TZoRectSet::SubtractRect(const TZoRect& r) {
  const TZoRect cut = r;
  size_t i = 0;
  while (i < FRects.size()) {
    TZoRect& member = FRects[i];
    member.SubtractRect(member, cut);
    if (member.IsRectEmpty()) {
      RemoveAt(i);
    } else {
      ++i;
    }
  }
  return true;
}

bool TZoRectSet::SubtractRectSet(const TZoRectSet& s) {
  if (&s == this) return SubtractRectSet(TZoRectSet(s));
  for (const TZoRect& r : s.FRects) SubtractRect(r);
  return true;
}

bool TZoRectSet::OffsetRect(int dx, int dy) {
  for (TZoRect& member : FRects) member.OffsetRect(dx, dy);
  return true;
}

bool TZoRectSet::SetRectEmpty() {
  FRects.clear();
  return true;
}

bool TZoRectSet::IsRectEmpty() const {
  return std::all_of(FRects.begin(), FRects.end(), [](const TZoRect& r) { return r.IsRectEmpty(); });
}

TZoRect TZoRectSet::AllUnionRect() const {
  TZoRect box{0, 0, 0, 0};
  for (const TZoRect& member : FRects) box.UnionRect(box, member);
  return box;
}

TZoRectSet::operator tagRECT() const {
  const TZoRect box = AllUnionRect();
  return tagRECT{box.left, box.top, box.right, box.bottom};
}

TZoRectSet::operator TRect() const {
  const TZoRect box = AllUnionRect();
  return TRect{box.left, box.top, box.right, box.bottom};
}
