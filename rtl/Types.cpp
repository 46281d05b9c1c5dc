#include "rtl/Types.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<TGlobalHeapWatch> heapWatch{nullptr};
std::atomic<size_t> largestRequest{0};

}  // namespace

#if defined(ZO_SANITIZED)
// Sanitizer builds mark fresh blocks so that a read of bytes nobody wrote
// shows as 0xCD instead of passing by chance as zero.
constexpr uint8_t kFreshBlockFill = 0xCD;
#endif

void* GlobalHeapAlloc(size_t bytes) noexcept {
  if (const TGlobalHeapWatch watch = heapWatch.load(std::memory_order_relaxed)) watch(bytes);
  size_t largest = largestRequest.load(std::memory_order_relaxed);
  while (bytes > largest && !largestRequest.compare_exchange_weak(largest, bytes, std::memory_order_relaxed)) {
  }
  // malloc cannot give more than PTRDIFF_MAX; refusing here keeps the
  // sanitizers' allocators from ending the program instead of failing.
  if (bytes > size_t(PTRDIFF_MAX)) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
#if defined(ZO_SANITIZED)
  if (block) std::memset(block, kFreshBlockFill, bytes == 0 ? 1 : bytes);
#endif
  return block;
}

void GlobalHeapFree(void* block) noexcept { std::free(block); }

void SetGlobalHeapWatch(TGlobalHeapWatch watch) noexcept { heapWatch.store(watch); }

size_t GlobalHeapLargestRequest() noexcept { return largestRequest.load(std::memory_order_relaxed); }

void ResetGlobalHeapLargestRequest() noexcept { largestRequest.store(0, std::memory_order_relaxed); }
