// A block through the memory manager (ledger entry, lock, search) against
// the bare global heap pair it wraps.
#include <benchmark/benchmark.h>

#include "core/base/Zomemman.h"

static void BM_AllocFree_Ours(benchmark::State& state) {
  TMemMan mm(nullptr);
  for (auto _ : state) {
    uint32_t* block = mm.Alloc<uint32_t>(16);
    benchmark::DoNotOptimize(block);
    mm.Free(block);
  }
}
BENCHMARK(BM_AllocFree_Ours);

static void BM_AllocFree_Base(benchmark::State& state) {
  for (auto _ : state) {
    void* block = GlobalHeapAlloc(16 * sizeof(uint32_t));
    benchmark::DoNotOptimize(block);
    GlobalHeapFree(block);
  }
}
BENCHMARK(BM_AllocFree_Base);
