// The preconditions of the pixel kernels, checked in debug builds by the
// plain kernels and their twins alike. The kernels themselves check nothing:
// a caller that breaks these has already broken the operation that called.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace zoeffect {

// Two rows of the given byte lengths share no byte.
inline bool RowsApart(const void* x, size_t xBytes, const void* y, size_t yBytes) {
  const auto px = reinterpret_cast<uintptr_t>(x);
  const auto py = reinterpret_cast<uintptr_t>(y);
  return px + xBytes <= py || py + yBytes <= px;
}

// dst may be exactly a source of the same length, or lie apart from it.
inline bool RowsSameOrApart(const void* dst, const void* source, size_t bytes) {
  return dst == source || RowsApart(dst, bytes, source, bytes);
}

}  // namespace zoeffect

// A row of count elements is present whenever count is not 0.
#define ZO_ASSERT_ROW(p, count) assert((count) == 0 || (p) != nullptr)
#define ZO_ASSERT_SAME_OR_APART(dst, source, bytes) \
  assert((bytes) == 0 || zoeffect::RowsSameOrApart((dst), (source), (bytes)))
#define ZO_ASSERT_APART(x, xBytes, y, yBytes) \
  assert((xBytes) == 0 || zoeffect::RowsApart((x), (xBytes), (y), (yBytes)))

namespace zoeffect {

// dst and two sources of the same byte length.
inline void CheckTwoSources(const void* dst, const void* a, const void* b, size_t bytes) {
  ZO_ASSERT_ROW(dst, bytes);
  ZO_ASSERT_ROW(a, bytes);
  ZO_ASSERT_ROW(b, bytes);
  ZO_ASSERT_SAME_OR_APART(dst, a, bytes);
  ZO_ASSERT_SAME_OR_APART(dst, b, bytes);
  (void)dst, (void)a, (void)b, (void)bytes;
}

// dst and one source of the same byte length.
inline void CheckOneSource(const void* dst, const void* source, size_t bytes) {
  ZO_ASSERT_ROW(dst, bytes);
  ZO_ASSERT_ROW(source, bytes);
  ZO_ASSERT_SAME_OR_APART(dst, source, bytes);
  (void)dst, (void)source, (void)bytes;
}

// dst and a source of count pixels of step bytes, and an alpha row of count
// bytes apart from dst.
inline void CheckAlphaRow(const void* dst, const void* source, const void* alpha, uint32_t count, int step) {
  CheckOneSource(dst, source, size_t(count) * step);
  ZO_ASSERT_ROW(alpha, count);
  ZO_ASSERT_APART(dst, size_t(count) * step, alpha, size_t(count));
  (void)alpha;
}

}  // namespace zoeffect
