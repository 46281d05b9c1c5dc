// Little-endian field access, the system's global heap and the geometry
// aggregates of the platform and the class library. Serves the core and
// media libraries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Every field of an outside file format goes through these.
inline uint16_t LoadLE16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint16_t(b[0] | (b[1] << 8));
}
inline uint32_t LoadLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t LoadLE64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return uint64_t(LoadLE32(b)) | (uint64_t(LoadLE32(b + 4)) << 32);
}
inline void StoreLE16(void* p, uint16_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
inline void StoreLE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}
inline void StoreLE64(void* p, uint64_t v) {
  auto* b = static_cast<uint8_t*>(p);
  StoreLE32(b, uint32_t(v));
  StoreLE32(b + 4, uint32_t(v >> 32));
}

// The system's global heap: malloc/free behind one pair, never mixed with
// new/delete. Alloc takes at least one byte and returns null on failure
// (never throws); sanitizer builds fill fresh blocks with 0xCD so that a
// read of unset bytes shows. Free of null does nothing.
void* GlobalHeapAlloc(size_t bytes) noexcept;
void GlobalHeapFree(void* block) noexcept;

// Owns a block from the global heap and gives it back with GlobalHeapFree.
struct TGlobalHeapFree {
  void operator()(void* block) const noexcept { GlobalHeapFree(block); }
};
using TGlobalHeapBlock = std::unique_ptr<uint8_t, TGlobalHeapFree>;

// Tests watch the heap through this: when set, the watcher is called with
// the size of every Alloc request before it is served. Null for none.
using TGlobalHeapWatch = void (*)(size_t bytes) noexcept;
void SetGlobalHeapWatch(TGlobalHeapWatch watch) noexcept;

// Test seam: the largest size GlobalHeapAlloc was asked for since the last
// reset, so that a test can see that a refusal came before the allocation.
size_t GlobalHeapLargestRequest() noexcept;
void ResetGlobalHeapLargestRequest() noexcept;

struct TPoint {
  int32_t x;
  int32_t y;
};

// The class library's rectangle; right and bottom are exclusive.
struct TRect {
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
};

// The platform's rectangle; right and bottom are exclusive.
struct tagRECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
using RECT = tagRECT;

static_assert(sizeof(TRect) == 16 && sizeof(tagRECT) == 16);
