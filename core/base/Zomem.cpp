// The row routines are written once, as templates over the element size,
// and each named member instantiates one. Elements are moved with memcpy
// of N bytes, which the compiler turns into single loads and stores, so no
// routine cares about alignment. A 3-byte element is assembled from its
// bytes; the wider ones are read in host order, which is little-endian on
// every target we build for.
#include "core/base/Zomem.h"

#include <bit>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "elements are little-endian values");

namespace {

template <int N>
inline uint32_t LoadElement(const uint8_t* p) {
  if constexpr (N == 1) {
    return p[0];
  } else if constexpr (N == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (N == 3) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  } else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// The part of the key an element is compared with. A 3-byte element never
// exceeds 0xFFFFFF, so a key with a top byte matches nothing.
template <int N>
constexpr uint32_t ElementKey(uint32_t key) {
  if constexpr (N == 1) return key & 0xFF;
  if constexpr (N == 2) return key & 0xFFFF;
  return key;
}

template <int N>
void* CopyMirrored(void* dest, const void* source, uint32_t count) {
  if (count == 0) return dest;
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0, j = count - 1; i < count; ++i, --j) std::memcpy(d + size_t(j) * N, s + size_t(i) * N, N);
  return dest;
}

template <int N>
void* CopyKeyed(void* dest, const void* source, uint32_t count, uint32_t key) {
  if (count == 0) return dest;
  const uint32_t k = ElementKey<N>(key);
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < count; ++i, s += N, d += N) {
    if (LoadElement<N>(s) != k) std::memcpy(d, s, N);
  }
  return dest;
}

template <int N>
void* CopyMirroredKeyed(void* dest, const void* source, uint32_t count, uint32_t key) {
  if (count == 0) return dest;
  const uint32_t k = ElementKey<N>(key);
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0, j = count - 1; i < count; ++i, --j) {
    if (LoadElement<N>(s + size_t(i) * N) != k) std::memcpy(d + size_t(j) * N, s + size_t(i) * N, N);
  }
  return dest;
}

// Source element i goes to destination element i (or count - 1 - i when
// Mirrored) when mask bit i mod maskBits is set.
template <int N, bool Mirrored>
void* CopyMasked(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  if (count == 0 || maskBits < 1) return dest;
  const auto* m = static_cast<const uint8_t*>(mask);
  const uint32_t bits = uint32_t(maskBits);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(dest);
  uint32_t bit = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (m[bit >> 3] & (0x80u >> (bit & 7))) {
      const uint32_t j = Mirrored ? count - 1 - i : i;
      std::memcpy(d + size_t(j) * N, s + size_t(i) * N, N);
    }
    if (++bit == bits) bit = 0;
  }
  return dest;
}

template <int N>
void* Fill(void* dest, uint32_t value, uint32_t count) {
  if (count == 0) return dest;
  auto* d = static_cast<uint8_t*>(dest);
  if constexpr (N == 1) {
    std::memset(d, int(value & 0xFF), count);
  } else if constexpr (N == 3) {
    // Four elements make a 12-byte pattern; whole patterns first, then the
    // last elements one at a time.
    uint8_t pattern[12];
    for (int i = 0; i < 12; i += 3) {
      pattern[i] = uint8_t(value);
      pattern[i + 1] = uint8_t(value >> 8);
      pattern[i + 2] = uint8_t(value >> 16);
    }
    uint32_t left = count;
    for (; left >= 4; left -= 4, d += 12) std::memcpy(d, pattern, 12);
    for (; left > 0; --left, d += 3) std::memcpy(d, pattern, 3);
  } else {
    using Element = std::conditional_t<N == 2, uint16_t, uint32_t>;
    const Element v = Element(value);
    for (uint32_t i = 0; i < count; ++i, d += N) std::memcpy(d, &v, N);
  }
  return dest;
}

}  // namespace

void* ZoMemcpy(void* dest, const void* source, uint32_t count) {
  if (count != 0) std::memmove(dest, source, count);
  return dest;
}

// A move that reads from the end gives the same bytes as memmove wherever
// the rows overlap in the direction it was made for, and memmove also
// keeps the other direction right.
void* ZoMemcpyB(void* dest, const void* source, uint32_t count) {
  if (count != 0) std::memmove(dest, source, count);
  return dest;
}

void* ZoMemcpyR(void* dest, const void* source, uint32_t count) { return CopyMirrored<1>(dest, source, count); }
void* ZoMemcpy2R(void* dest, const void* source, uint32_t count) { return CopyMirrored<2>(dest, source, count); }
void* ZoMemcpy3R(void* dest, const void* source, uint32_t count) { return CopyMirrored<3>(dest, source, count); }
void* ZoMemcpy4R(void* dest, const void* source, uint32_t count) { return CopyMirrored<4>(dest, source, count); }

void* ZoMemcpyK(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyKeyed<1>(dest, source, count, key);
}
void* ZoMemcpy2K(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyKeyed<2>(dest, source, count, key);
}
void* ZoMemcpy3K(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyKeyed<3>(dest, source, count, key);
}
void* ZoMemcpy4K(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyKeyed<4>(dest, source, count, key);
}

void* ZoMemcpyRK(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyMirroredKeyed<1>(dest, source, count, key);
}
void* ZoMemcpy2RK(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyMirroredKeyed<2>(dest, source, count, key);
}
void* ZoMemcpy3RK(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyMirroredKeyed<3>(dest, source, count, key);
}
void* ZoMemcpy4RK(void* dest, const void* source, uint32_t count, uint32_t key) {
  return CopyMirroredKeyed<4>(dest, source, count, key);
}

void* ZoMemcpyM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<1, false>(dest, source, count, mask, maskBits);
}
void* ZoMemcpy2M(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<2, false>(dest, source, count, mask, maskBits);
}
void* ZoMemcpy3M(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<3, false>(dest, source, count, mask, maskBits);
}
void* ZoMemcpy4M(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<4, false>(dest, source, count, mask, maskBits);
}

void* ZoMemcpyRM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<1, true>(dest, source, count, mask, maskBits);
}
void* ZoMemcpy2RM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<2, true>(dest, source, count, mask, maskBits);
}
void* ZoMemcpy3RM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<3, true>(dest, source, count, mask, maskBits);
}
void* ZoMemcpy4RM(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits) {
  return CopyMasked<4, true>(dest, source, count, mask, maskBits);
}

void* ZoMemset(void* dest, uint32_t value, uint32_t count) { return Fill<1>(dest, value, count); }
void* ZoMemset2(void* dest, uint32_t value, uint32_t count) { return Fill<2>(dest, value, count); }
void* ZoMemset3(void* dest, uint32_t value, uint32_t count) { return Fill<3>(dest, value, count); }
void* ZoMemset4(void* dest, uint32_t value, uint32_t count) { return Fill<4>(dest, value, count); }
