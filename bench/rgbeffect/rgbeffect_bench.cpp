// The pixel kernels over one 640 x 480 frame (480 calls of 640 pixels),
// plain and twin, each against memcpy of the same destination bytes; and
// the twins the blends use most against pixman's nearest operation on the
// same buffers (pixman rounds differently, so only the speed compares).
//
//   BM_<kernel>_Ours / BM_<kernel>_Base       the kernel / memcpy
//   BM_Pixman<operation>_Ours / _Base         our twin / pixman
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "media/pixels/Zorgbeffect.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Three frames of 4-byte pixels and an alpha plane, filled once.
struct TFrames {
  TFrames() : dst(kWidth * kHeight * 4), a(dst.size()), b(dst.size()), alpha(kWidth * kHeight) {
    std::mt19937 rng(1);
    for (auto* v : {&dst, &a, &b, &alpha}) {
      for (auto& x : *v) x = uint8_t(rng());
    }
  }
  std::vector<uint8_t> dst, a, b, alpha;
};

TFrames& Frames() {
  static TFrames frames;
  return frames;
}

// One row call: dst, first source, second source or alpha row, pixels.
using TRowCall = std::function<void(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count)>;

struct TKernel {
  const char* name;
  int pixelBytes;   // of dst and the first source
  int secondBytes;  // of the second row (1: an alpha row)
  TRowCall call;
};

const TAlphaParam kLevel = SetAlphaParam(77);
const TDoubleAlphaParam kDoubleLevel = SetDoubleAlphaParam(100);
constexpr uint32_t kTone = 0x5080C0;
constexpr int kValue = 37;

#define FADE(k, px) {#k, px, px, [](uint8_t* d, const uint8_t* a, const uint8_t* b, uint32_t n) { k(d, a, b, n, kLevel); }}
#define HALF(k, px) {#k, px, px, [](uint8_t* d, const uint8_t* a, const uint8_t* b, uint32_t n) { k(d, a, b, n); }}
#define ONE(k, px) {#k, px, 0, [](uint8_t* d, const uint8_t* a, const uint8_t*, uint32_t n) { k(d, a, n); }}
#define OUT(k, px) {#k, px, 1, [](uint8_t* d, const uint8_t* a, const uint8_t* b, uint32_t n) { k(d, a, b, n); }}
#define DOUBLE(k, px) \
  {#k, px, 1, [](uint8_t* d, const uint8_t* a, const uint8_t* b, uint32_t n) { k(d, a, b, n, kDoubleLevel); }}
#define TONE(k, px) {#k, px, 0, [](uint8_t* d, const uint8_t* a, const uint8_t*, uint32_t n) { k(d, a, kTone, n); }}
#define ROW(k) {#k, 1, 0, [](uint8_t* d, const uint8_t* a, const uint8_t*, uint32_t n) { k(d, a, kValue, n); }}

const TKernel kKernels[] = {
    FADE(RGBAlpha32_888, 4),     FADE(RGBAlpha32_888_MMX, 4),     FADE(RGBAlpha24_888, 3),
    FADE(RGBAlpha24_888_MMX, 3), FADE(RGBAlpha16_565, 2),         FADE(RGBAlpha8, 1),
    FADE(RGBAlpha8_MMX, 1),      HALF(RGBHalf32_888, 4),          HALF(RGBHalf32_888_MMX, 4),
    HALF(RGBHalf24_888, 3),      HALF(RGBHalf24_888_MMX, 3),      HALF(RGBHalf16_565, 2),
    HALF(RGBHalf8, 1),           HALF(RGBHalf8_MMX, 1),           ONE(RGBAdd32_888, 4),
    ONE(RGBAdd32_888_MMX, 4),    ONE(RGBAdd24_888, 3),            ONE(RGBAdd24_888_MMX, 3),
    ONE(RGBAdd16_565, 2),        ONE(RGBSub32_888, 4),            ONE(RGBSub32_888_MMX, 4),
    ONE(RGBSub24_888, 3),        ONE(RGBSub24_888_MMX, 3),        ONE(RGBSub16_565, 2),
    OUT(RGBAlphaOutChannel, 3),  OUT(RGBAlphaOutChannel_MMX, 3),  OUT(RGBAlphaOutChannel32, 4),
    OUT(RGBAlphaOutChannel32_MMX, 4), ONE(RGBAlphaInChannel, 4),  ONE(RGBAlphaInChannel_MMX, 4),
    DOUBLE(RGBDoubleAlphaOutChannel, 3), DOUBLE(RGBDoubleAlphaOutChannel_MMX, 3),
    DOUBLE(RGBDoubleAlphaOutChannel32, 4), DOUBLE(RGBDoubleAlphaOutChannel32_MMX, 4),
    TONE(RGBTone24, 3),          TONE(RGBTone24_MMX, 3),          TONE(RGBTone32, 4),
    TONE(RGBTone32_MMX, 4),      ONE(RGBMonochrome24, 3),         ONE(RGBMonochrome32, 4),
    ROW(RGBExtractAlpha),        ROW(RGBExtractAlpha_MMX),        ROW(RGBSAddAlpha),
    ROW(RGBSAddAlpha_MMX),       ROW(RGBSSubAlpha),               ROW(RGBSSubAlpha_MMX),
};

// The kernel over the frame, one call per row; dst is a frame of its own.
void RunKernel(benchmark::State& state, const TKernel& k) {
  TFrames& f = Frames();
  const size_t row = size_t(kWidth) * k.pixelBytes;
  const size_t second = size_t(kWidth) * std::max(k.secondBytes, 1);
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) {
      k.call(&f.dst[row * y], &f.a[row * y], &f.b[second * y], kWidth);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(row) * kHeight);
}

// memcpy of the same destination bytes, row by row.
void RunMemcpy(benchmark::State& state, int pixelBytes) {
  TFrames& f = Frames();
  const size_t row = size_t(kWidth) * pixelBytes;
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) std::memcpy(&f.dst[row * y], &f.a[row * y], row);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(row) * kHeight);
}

// A pixman image over one of the frames (stride in bytes).
pixman_image_t* Image(pixman_format_code_t format, std::vector<uint8_t>& bits, int bytesPerPixel) {
  return pixman_image_create_bits(format, kWidth, kHeight, reinterpret_cast<uint32_t*>(bits.data()),
                                  kWidth * bytesPerPixel);
}

pixman_image_t* Solid(uint16_t alpha) {
  const pixman_color_t colour = {0, 0, 0, alpha};
  return pixman_image_create_solid_fill(&colour);
}

void RunPixman(benchmark::State& state, pixman_op_t op, pixman_image_t* source, pixman_image_t* mask,
               pixman_image_t* dest) {
  for (auto _ : state) {
    pixman_image_composite32(op, source, mask, dest, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(source);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(dest);
}

// Our side of a pixman pair: one twin over the frame, row by row.
void RunOurs(benchmark::State& state, const std::function<void(int y)>& row) {
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) row(y);
    benchmark::ClobberMemory();
  }
}

void RegisterAll() {
  for (const TKernel& k : kKernels) {
    const std::string name = std::string("BM_") + k.name;
    benchmark::RegisterBenchmark((name + "_Ours").c_str(), [&k](benchmark::State& s) { RunKernel(s, k); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "_Base").c_str(),
                                 [px = k.pixelBytes](benchmark::State& s) { RunMemcpy(s, px); })
        ->Unit(benchmark::kMicrosecond);
  }

  TFrames& f = Frames();
  const size_t row32 = size_t(kWidth) * 4;
  const size_t row8 = size_t(kWidth);
  auto pair = [](const char* what, std::function<void(benchmark::State&)> ours,
                 std::function<void(benchmark::State&)> base) {
    const std::string name = std::string("BM_Pixman") + what;
    benchmark::RegisterBenchmark((name + "_Ours").c_str(), ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((name + "_Base").c_str(), base)->Unit(benchmark::kMicrosecond);
  };

  // Cross-fade in place (dst == a) against OVER with a solid a8 mask.
  pair(
      "CrossFade",
      [&f, row32](benchmark::State& s) {
        RunOurs(s, [&](int y) {
          uint8_t* d = &f.dst[row32 * y];
          RGBAlpha32_888_MMX(d, d, &f.b[row32 * y], kWidth, kLevel);
        });
      },
      [&f](benchmark::State& s) {
        RunPixman(s, PIXMAN_OP_OVER, Image(PIXMAN_x8r8g8b8, f.b, 4), Solid(0x9A9A), Image(PIXMAN_x8r8g8b8, f.dst, 4));
      });
  // Blend through an alpha row against OVER with an a8 mask picture.
  pair(
      "OutChannel",
      [&f, row32, row8](benchmark::State& s) {
        RunOurs(s, [&](int y) { RGBAlphaOutChannel32_MMX(&f.dst[row32 * y], &f.a[row32 * y], &f.alpha[row8 * y], kWidth); });
      },
      [&f](benchmark::State& s) {
        RunPixman(s, PIXMAN_OP_OVER, Image(PIXMAN_x8r8g8b8, f.a, 4), Image(PIXMAN_a8, f.alpha, 1),
                  Image(PIXMAN_x8r8g8b8, f.dst, 4));
      });
  // Blend through the source's alpha byte against OVER of an a8r8g8b8 source.
  pair(
      "InChannel",
      [&f, row32](benchmark::State& s) {
        RunOurs(s, [&](int y) { RGBAlphaInChannel_MMX(&f.dst[row32 * y], &f.a[row32 * y], kWidth); });
      },
      [&f](benchmark::State& s) {
        RunPixman(s, PIXMAN_OP_OVER, Image(PIXMAN_a8r8g8b8, f.a, 4), nullptr, Image(PIXMAN_x8r8g8b8, f.dst, 4));
      });
  // Saturating add of 32-bit pixels against ADD of a8r8g8b8 onto a8r8g8b8.
  pair(
      "Add32",
      [&f, row32](benchmark::State& s) {
        RunOurs(s, [&](int y) { RGBAdd32_888_MMX(&f.dst[row32 * y], &f.a[row32 * y], kWidth); });
      },
      [&f](benchmark::State& s) {
        RunPixman(s, PIXMAN_OP_ADD, Image(PIXMAN_a8r8g8b8, f.a, 4), nullptr, Image(PIXMAN_a8r8g8b8, f.dst, 4));
      });
  // Saturating add of a constant to an alpha plane, in place, against ADD
  // of a solid a8 onto a8.
  pair(
      "SAddAlpha",
      [&f, row8](benchmark::State& s) {
        RunOurs(s, [&](int y) {
          uint8_t* d = &f.alpha[row8 * y];
          RGBSAddAlpha_MMX(d, d, kValue, kWidth);
        });
      },
      [&f](benchmark::State& s) {
        RunPixman(s, PIXMAN_OP_ADD, Solid(uint16_t(kValue * 257)), nullptr, Image(PIXMAN_a8, f.alpha, 1));
      });
}

const bool kRegistered = (RegisterAll(), true);

}  // namespace
