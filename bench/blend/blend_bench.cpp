// A 640 x 480 screen cross-faded and mask-blended through the bitmap layer
// (clipping, locks, kernels on the processor's kernel path), against
// copying the same rows with memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "media/pixels/Zorgbbits.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;
using TAlphaPtr = std::unique_ptr<TZoAlpha, TObjectDeleter>;

// Each seed gives a different but fixed pattern, so the two sources and the destination never hold
// equal pixels.
TBitsPtr Screen(uint8_t seed) {
  TBitsPtr b(new TZoRGBBits(nullptr));
  b->SetPixFormat(pf32_888);
  b->SetWidth(kWidth);
  b->SetHeight(kHeight);
  b->Create();
  // PixelPtr is used only between Lock and Unlock.
  b->Lock();
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = b->PixelPtr(0, y);
    // Bytes vary with column, row and seed; for example, y = 1, i = 2, seed 1 gives 14 + 13 + 1 =
    // 28, wrapping modulo 256 as the row goes on.
    for (int i = 0; i < kWidth * 4; ++i) row[i] = uint8_t(i * 7 + y * 13 + seed);
  }
  b->Unlock();
  return b;
}

// Copies one row at a time, so the baseline walks the same 640 rows of 2560 bytes that the blends
// touch.
void CopyScreen(benchmark::State& state) {
  std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 1), to(from.size());
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      std::memcpy(&to[size_t(y) * kWidth * 4], &from[size_t(y) * kWidth * 4], size_t(kWidth) * 4);
    }
    benchmark::DoNotOptimize(to.data());
  }
}

}  // namespace

static void BM_CrossFade_Ours(benchmark::State& state) {
  TBitsPtr a = Screen(1), b = Screen(2), out = Screen(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(out->AlphaBlend(0, 0, a.get(), 0, 0, b.get(), 0, 0, kWidth, kHeight, 77));
}
BENCHMARK(BM_CrossFade_Ours);

static void BM_CrossFade_Base(benchmark::State& state) { CopyScreen(state); }
BENCHMARK(BM_CrossFade_Base);

static void BM_MaskBlend_Ours(benchmark::State& state) {
  TBitsPtr src = Screen(1), out = Screen(3);
  TAlphaPtr plane(new TZoAlpha(nullptr));
  plane->Create();
  for (int y = 0; y < kHeight; ++y) {
    // The mask level is x + y truncated to a byte, so all 256 levels appear and the ramp repeats
    // across the screen.
    for (int x = 0; x < kWidth; ++x) plane->PSet(x, y, uint8_t(x + y));
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(out->DrawAlphaMask(0, 0, src.get(), 0, 0, kWidth, kHeight, plane.get()));
}
BENCHMARK(BM_MaskBlend_Ours);

static void BM_MaskBlend_Base(benchmark::State& state) { CopyScreen(state); }
BENCHMARK(BM_MaskBlend_Base);
