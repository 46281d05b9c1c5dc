// The _MMX twins of the pixel kernels, written with SSE2 (the x86-64
// baseline); on other processors each twin is its plain kernel.
//
// A twin must give the bytes of its plain kernel for every count and
// alignment, so:
// - a loop turn handles a block of whole pixels that fills whole 16-byte
//   registers (16 bytes, or 48 for 3-byte pixels), with unaligned loads and
//   stores; the pixels after the last whole block go to the plain kernel, so
//   no load ever reaches past the last byte of a row;
// - a turn loads every input of its block before it stores, so dst may be
//   exactly a source;
// - the arithmetic is the plain arithmetic in 16-bit lanes. A difference
//   times a weight stays within +-255 * 128 = +-32640, so a signed multiply
//   is exact and an arithmetic shift by 7 is the floor. The tone's c * t
//   reaches 65025, which only an unsigned lane holds: it is shifted
//   logically and packed with unsigned saturation. The byte average of SSE2
//   rounds up while the kernels' average is a floor, so the odd bit is taken
//   back.
// The 24-bit channel blends gain little (3-byte pixels with a weight each
// fit 16-byte registers badly): their twins are the plain kernels.
#include "media/pixels/Zorgbeffect.h"

#include <cstring>

#include "media/pixels/Zorgbeffectrows.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

using zoeffect::CheckOneSource;
using zoeffect::CheckTwoSources;

uint8_t* MmxBytes(void* p) { return static_cast<uint8_t*>(p); }
const uint8_t* MmxBytes(const void* p) { return static_cast<const uint8_t*>(p); }

// The row after its first pixels.
template <int Pixel>
uint8_t* After(void* p, uint32_t pixels) {
  return MmxBytes(p) + size_t(pixels) * Pixel;
}
template <int Pixel>
const uint8_t* After(const void* p, uint32_t pixels) {
  return MmxBytes(p) + size_t(pixels) * Pixel;
}

__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// MmxBytes per loop turn for pixels of the given size: whole pixels in whole
// registers, two registers at least.
template <int Pixel>
constexpr size_t kBlockBytes = Pixel == 3 ? 48 : 32;

// Calls block(offset) on each block of a row of count pixels and returns the
// number of pixels the blocks covered. Blocks capture their pointers by
// value: a store through a byte pointer may alias anything whose address
// the loop can see, which would reload every captured pointer each turn.
template <int Pixel, class Block>
uint32_t Blocks(uint32_t count, Block block) {
  constexpr size_t kBlock = kBlockBytes<Pixel>;
  const size_t bytes = size_t(count) * Pixel;
  size_t at = 0;
  for (; at + kBlock <= bytes; at += kBlock) block(at);
  return uint32_t(at / Pixel);
}

// The same, calling piece(offset) on each 16 bytes of each block.
template <int Pixel, class Piece>
uint32_t Pieces(uint32_t count, Piece piece) {
  return Blocks<Pixel>(count, [piece](size_t at) {
    for (size_t k = 0; k < kBlockBytes<Pixel>; k += 16) piece(at + k);
  });
}

// from + floor((to - from) * weight / 128) in eight 16-bit lanes.
__m128i Toward16(__m128i from, __m128i to, __m128i weight) {
  return _mm_add_epi16(from, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(to, from), weight), 7));
}

// The same on sixteen bytes, with one weight per byte half.
__m128i Toward8(__m128i from, __m128i to, __m128i weightLo, __m128i weightHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = Toward16(_mm_unpacklo_epi8(from, zero), _mm_unpacklo_epi8(to, zero), weightLo);
  const __m128i hi = Toward16(_mm_unpackhi_epi8(from, zero), _mm_unpackhi_epi8(to, zero), weightHi);
  return _mm_packus_epi16(lo, hi);
}

template <int Pixel>
uint32_t FadeBlocks(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  CheckTwoSources(dst, a, b, size_t(count) * Pixel);
  uint8_t* d = MmxBytes(dst);
  const uint8_t* pa = MmxBytes(a);
  const uint8_t* pb = MmxBytes(b);
  const __m128i level = _mm_set1_epi16(int16_t(param.Level()));
  return Pieces<Pixel>(count, [=](size_t at) { Store(d + at, Toward8(Load(pa + at), Load(pb + at), level, level)); });
}

template <int Pixel>
uint32_t HalfBlocks(void* dst, const void* a, const void* b, uint32_t count) {
  CheckTwoSources(dst, a, b, size_t(count) * Pixel);
  uint8_t* d = MmxBytes(dst);
  const uint8_t* pa = MmxBytes(a);
  const uint8_t* pb = MmxBytes(b);
  const __m128i one = _mm_set1_epi8(1);
  return Pieces<Pixel>(count, [=](size_t at) {
    const __m128i x = Load(pa + at);
    const __m128i y = Load(pb + at);
    // The average rounds up; take the odd bit back where x + y is odd.
    const __m128i odd = _mm_and_si128(_mm_xor_si128(x, y), one);
    Store(d + at, _mm_sub_epi8(_mm_avg_epu8(x, y), odd));
  });
}

template <int Pixel, class Op>
uint32_t SaturateBlocks(void* dst, const void* source, uint32_t count, Op op) {
  CheckOneSource(dst, source, size_t(count) * Pixel);
  uint8_t* d = MmxBytes(dst);
  const uint8_t* s = MmxBytes(source);
  return Pieces<Pixel>(count, [=](size_t at) { Store(d + at, op(Load(d + at), Load(s + at))); });
}

template <int Pixel>
uint32_t AddBlocks(void* dst, const void* source, uint32_t count) {
  return SaturateBlocks<Pixel>(dst, source, count, [](__m128i x, __m128i y) { return _mm_adds_epu8(x, y); });
}

template <int Pixel>
uint32_t SubBlocks(void* dst, const void* source, uint32_t count) {
  return SaturateBlocks<Pixel>(dst, source, count, [](__m128i x, __m128i y) { return _mm_subs_epu8(x, y); });
}

// Weights for the 16-bit lanes of two 32-bit pixels: four weights, one per
// 32-bit lane (each below 2^15), spread over blue, green and red of their
// pixel, with 0 for the fourth byte so that it stays as it was.
void SpreadWeights(__m128i weights32, __m128i& lo, __m128i& hi) {
  const __m128i colours = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i pairs = _mm_or_si128(weights32, _mm_slli_epi32(weights32, 16));
  lo = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), colours);
  hi = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), colours);
}

// Four alpha bytes, zero-extended into the four 32-bit lanes.
__m128i AlphaLanes(const uint8_t* alpha) {
  uint32_t four;
  std::memcpy(&four, alpha, 4);
  const __m128i zero = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(four)), zero), zero);
}

// 32-bit blends through an alpha row: four pixels per turn, weight(index
// of the first pixel) giving the four weights in 32-bit lanes.
template <class Weight>
uint32_t ChannelBlocks32(void* dst, const void* source, uint32_t count, Weight weight) {
  uint8_t* d = MmxBytes(dst);
  const uint8_t* s = MmxBytes(source);
  return Pieces<4>(count, [=](size_t at) {
    __m128i lo, hi;
    SpreadWeights(weight(at / 4), lo, hi);
    Store(d + at, Toward8(Load(d + at), Load(s + at), lo, hi));
  });
}

// (a + 1) >> 1 in every 16-bit lane: the rounding-up average with 0.
__m128i PlainWeight(__m128i a) { return _mm_avg_epu16(a, _mm_setzero_si128()); }

// For two 32-bit pixels in 16-bit lanes: the weight of each pixel's fourth
// byte in its blue, green and red lanes, and 0 in its fourth lane.
__m128i InWeights(__m128i pixels) {
  const __m128i alpha = _mm_srli_epi64(pixels, 48);
  return PlainWeight(_mm_shufflehi_epi16(_mm_shufflelo_epi16(alpha, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(1, 0, 0, 0)));
}

// c = min(255, (c * t) >> 7) on sixteen bytes, with the tone bytes of each
// half in 16-bit lanes.
__m128i ToneBytes(__m128i v, __m128i toneLo, __m128i toneHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), toneLo), 7);
  const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), toneHi), 7);
  return _mm_packus_epi16(lo, hi);
}

// The tone bytes of eight consecutive bytes of 3-byte pixels, the first of
// them being channel first (0 blue, 1 green, 2 red).
__m128i TonePattern24(const int t[3], int first) {
  int16_t lanes[8];
  for (int i = 0; i < 8; ++i) lanes[i] = int16_t(t[(first + i) % 3]);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
}

template <class Op>
uint32_t AlphaRowBlocks(void* dst, const void* source, uint32_t count, Op op) {
  CheckOneSource(dst, source, count);
  uint8_t* d = MmxBytes(dst);
  const uint8_t* s = MmxBytes(source);
  return Pieces<1>(count, [=](size_t at) { Store(d + at, op(Load(s + at))); });
}

}  // namespace

// Each twin runs its blocks, then hands the pixels after them to the plain
// kernel.

void* RGBAlpha24_888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  const uint32_t done = FadeBlocks<3>(dst, a, b, count, param);
  RGBAlpha24_888(After<3>(dst, done), After<3>(a, done), After<3>(b, done), count - done, param);
  return dst;
}
void* RGBAlpha32_888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  const uint32_t done = FadeBlocks<4>(dst, a, b, count, param);
  RGBAlpha32_888(After<4>(dst, done), After<4>(a, done), After<4>(b, done), count - done, param);
  return dst;
}
void* RGBAlpha32_8888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  const uint32_t done = FadeBlocks<4>(dst, a, b, count, param);
  RGBAlpha32_8888(After<4>(dst, done), After<4>(a, done), After<4>(b, done), count - done, param);
  return dst;
}
void* RGBAlpha8_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  const uint32_t done = FadeBlocks<1>(dst, a, b, count, param);
  RGBAlpha8(After<1>(dst, done), After<1>(a, done), After<1>(b, done), count - done, param);
  return dst;
}

void* RGBHalf24_888_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  const uint32_t done = HalfBlocks<3>(dst, a, b, count);
  RGBHalf24_888(After<3>(dst, done), After<3>(a, done), After<3>(b, done), count - done);
  return dst;
}
void* RGBHalf32_888_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  const uint32_t done = HalfBlocks<4>(dst, a, b, count);
  RGBHalf32_888(After<4>(dst, done), After<4>(a, done), After<4>(b, done), count - done);
  return dst;
}
void* RGBHalf32_8888_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  const uint32_t done = HalfBlocks<4>(dst, a, b, count);
  RGBHalf32_8888(After<4>(dst, done), After<4>(a, done), After<4>(b, done), count - done);
  return dst;
}
void* RGBHalf8_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  const uint32_t done = HalfBlocks<1>(dst, a, b, count);
  RGBHalf8(After<1>(dst, done), After<1>(a, done), After<1>(b, done), count - done);
  return dst;
}

void* RGBAdd24_888_MMX(void* dst, const void* source, uint32_t count) {
  const uint32_t done = AddBlocks<3>(dst, source, count);
  RGBAdd24_888(After<3>(dst, done), After<3>(source, done), count - done);
  return dst;
}
void* RGBAdd32_888_MMX(void* dst, const void* source, uint32_t count) {
  const uint32_t done = AddBlocks<4>(dst, source, count);
  RGBAdd32_888(After<4>(dst, done), After<4>(source, done), count - done);
  return dst;
}
void* RGBAdd32_8888_MMX(void* dst, const void* source, uint32_t count) {
  const uint32_t done = AddBlocks<4>(dst, source, count);
  RGBAdd32_8888(After<4>(dst, done), After<4>(source, done), count - done);
  return dst;
}

void* RGBSub24_888_MMX(void* dst, const void* source, uint32_t count) {
  const uint32_t done = SubBlocks<3>(dst, source, count);
  RGBSub24_888(After<3>(dst, done), After<3>(source, done), count - done);
  return dst;
}
void* RGBSub32_888_MMX(void* dst, const void* source, uint32_t count) {
  const uint32_t done = SubBlocks<4>(dst, source, count);
  RGBSub32_888(After<4>(dst, done), After<4>(source, done), count - done);
  return dst;
}
void* RGBSub32_8888_MMX(void* dst, const void* source, uint32_t count) {
  const uint32_t done = SubBlocks<4>(dst, source, count);
  RGBSub32_8888(After<4>(dst, done), After<4>(source, done), count - done);
  return dst;
}

void* RGBAlphaOutChannel_MMX(void* dst, const void* source, const void* alpha, uint32_t count) {
  return RGBAlphaOutChannel(dst, source, alpha, count);
}
void* RGBAlphaOutChannel32_MMX(void* dst, const void* source, const void* alpha, uint32_t count) {
  zoeffect::CheckAlphaRow(dst, source, alpha, count, 4);
  const uint8_t* a = MmxBytes(alpha);
  const uint32_t done =
      ChannelBlocks32(dst, source, count, [a](size_t i) { return PlainWeight(AlphaLanes(a + i)); });
  RGBAlphaOutChannel32(After<4>(dst, done), After<4>(source, done), a + done, count - done);
  return dst;
}
void* RGBAlphaInChannel_MMX(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, 4 * size_t(count));
  uint8_t* d = MmxBytes(dst);
  const uint8_t* s = MmxBytes(source);
  const __m128i zero = _mm_setzero_si128();
  const uint32_t done = Pieces<4>(count, [=](size_t at) {
    const __m128i from = Load(d + at);
    const __m128i to = Load(s + at);
    const __m128i toLo = _mm_unpacklo_epi8(to, zero);
    const __m128i toHi = _mm_unpackhi_epi8(to, zero);
    const __m128i lo = Toward16(_mm_unpacklo_epi8(from, zero), toLo, InWeights(toLo));
    const __m128i hi = Toward16(_mm_unpackhi_epi8(from, zero), toHi, InWeights(toHi));
    Store(d + at, _mm_packus_epi16(lo, hi));
  });
  RGBAlphaInChannel(After<4>(dst, done), After<4>(source, done), count - done);
  return dst;
}

void* RGBDoubleAlphaOutChannel_MMX(void* dst, const void* source, const void* alpha, uint32_t count,
                                   TDoubleAlphaParam param) {
  return RGBDoubleAlphaOutChannel(dst, source, alpha, count, param);
}
void* RGBDoubleAlphaOutChannel32_MMX(void* dst, const void* source, const void* alpha, uint32_t count,
                                     TDoubleAlphaParam param) {
  zoeffect::CheckAlphaRow(dst, source, alpha, count, 4);
  const uint8_t* a = MmxBytes(alpha);
  // a * level <= 32640 fits the low 16-bit lane of each 32-bit lane (the
  // high lane stays 0). For every 16-bit x, x / 255 is (x * 0x8081) >> 23:
  // the high half of the product, shifted by 7.
  const __m128i level = _mm_set1_epi16(int16_t(param.Level()));
  const __m128i reciprocal = _mm_set1_epi16(int16_t(0x8081));
  const uint32_t done = ChannelBlocks32(dst, source, count, [=](size_t i) {
    const __m128i product = _mm_mullo_epi16(AlphaLanes(a + i), level);
    return _mm_srli_epi32(_mm_mulhi_epu16(product, reciprocal), 7);
  });
  RGBDoubleAlphaOutChannel32(After<4>(dst, done), After<4>(source, done), a + done, count - done, param);
  return dst;
}

void* RGBTone24_MMX(void* dst, const void* source, uint32_t tone, uint32_t count) {
  CheckOneSource(dst, source, 3 * size_t(count));
  const int t[3] = {int(tone & 0xFF), int((tone >> 8) & 0xFF), int((tone >> 16) & 0xFF)};
  // A block of 48 bytes is six halves of 8, starting at channels 0, 2, 1,
  // 0, 2, 1.
  const __m128i p0 = TonePattern24(t, 0);
  const __m128i p1 = TonePattern24(t, 1);
  const __m128i p2 = TonePattern24(t, 2);
  uint8_t* d = MmxBytes(dst);
  const uint8_t* s = MmxBytes(source);
  const uint32_t done = Blocks<3>(count, [=](size_t at) {
    const __m128i x = Load(s + at);
    const __m128i y = Load(s + at + 16);
    const __m128i z = Load(s + at + 32);
    Store(d + at, ToneBytes(x, p0, p2));
    Store(d + at + 16, ToneBytes(y, p1, p0));
    Store(d + at + 32, ToneBytes(z, p2, p1));
  });
  RGBTone24(After<3>(dst, done), After<3>(source, done), tone, count - done);
  return dst;
}
void* RGBTone32_MMX(void* dst, const void* source, uint32_t tone, uint32_t count) {
  CheckOneSource(dst, source, 4 * size_t(count));
  const __m128i t = _mm_set_epi16(0, int16_t((tone >> 16) & 0xFF), int16_t((tone >> 8) & 0xFF),
                                  int16_t(tone & 0xFF), 0, int16_t((tone >> 16) & 0xFF),
                                  int16_t((tone >> 8) & 0xFF), int16_t(tone & 0xFF));
  // Blue, green and red come from the tone, the fourth byte from dst.
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
  uint8_t* d = MmxBytes(dst);
  const uint8_t* s = MmxBytes(source);
  const uint32_t done = Pieces<4>(count, [=](size_t at) {
    const __m128i toned = ToneBytes(Load(s + at), t, t);
    Store(d + at, _mm_or_si128(_mm_and_si128(toned, colours), _mm_andnot_si128(colours, Load(d + at))));
  });
  RGBTone32(After<4>(dst, done), After<4>(source, done), tone, count - done);
  return dst;
}

void* RGBExtractAlpha_MMX(void* dst, const void* source, const int value, uint32_t count) {
  const __m128i v = _mm_set1_epi8(char(value & 0xFF));
  const __m128i threshold = _mm_set1_epi8(char(240));
  const uint32_t done = AlphaRowBlocks(dst, source, count, [=](__m128i s) {
    // max(0, min(255, s + v) - 240) is 0..15; times 17 is the nibble
    // repeated, which a shift of 16-bit lanes by 4 cannot spill.
    const __m128i step = _mm_subs_epu8(_mm_adds_epu8(s, v), threshold);
    return _mm_or_si128(step, _mm_slli_epi16(step, 4));
  });
  RGBExtractAlpha(After<1>(dst, done), After<1>(source, done), value, count - done);
  return dst;
}
void* RGBSAddAlpha_MMX(void* dst, const void* source, const int value, uint32_t count) {
  const __m128i v = _mm_set1_epi8(char(value & 0xFF));
  const uint32_t done = AlphaRowBlocks(dst, source, count, [=](__m128i s) { return _mm_adds_epu8(s, v); });
  RGBSAddAlpha(After<1>(dst, done), After<1>(source, done), value, count - done);
  return dst;
}
void* RGBSSubAlpha_MMX(void* dst, const void* source, const int value, uint32_t count) {
  const __m128i v = _mm_set1_epi8(char(value & 0xFF));
  const uint32_t done = AlphaRowBlocks(dst, source, count, [=](__m128i s) { return _mm_subs_epu8(s, v); });
  RGBSSubAlpha(After<1>(dst, done), After<1>(source, done), value, count - done);
  return dst;
}

#else  // no SSE2: the twins are the plain kernels.

void* RGBAlpha24_888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return RGBAlpha24_888(dst, a, b, count, param);
}
void* RGBAlpha32_888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return RGBAlpha32_888(dst, a, b, count, param);
}
void* RGBAlpha32_8888_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return RGBAlpha32_8888(dst, a, b, count, param);
}
void* RGBAlpha8_MMX(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return RGBAlpha8(dst, a, b, count, param);
}
void* RGBHalf24_888_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  return RGBHalf24_888(dst, a, b, count);
}
void* RGBHalf32_888_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  return RGBHalf32_888(dst, a, b, count);
}
void* RGBHalf32_8888_MMX(void* dst, const void* a, const void* b, uint32_t count) {
  return RGBHalf32_8888(dst, a, b, count);
}
void* RGBHalf8_MMX(void* dst, const void* a, const void* b, uint32_t count) { return RGBHalf8(dst, a, b, count); }
void* RGBAdd24_888_MMX(void* dst, const void* source, uint32_t count) { return RGBAdd24_888(dst, source, count); }
void* RGBAdd32_888_MMX(void* dst, const void* source, uint32_t count) { return RGBAdd32_888(dst, source, count); }
void* RGBAdd32_8888_MMX(void* dst, const void* source, uint32_t count) { return RGBAdd32_8888(dst, source, count); }
void* RGBSub24_888_MMX(void* dst, const void* source, uint32_t count) { return RGBSub24_888(dst, source, count); }
void* RGBSub32_888_MMX(void* dst, const void* source, uint32_t count) { return RGBSub32_888(dst, source, count); }
void* RGBSub32_8888_MMX(void* dst, const void* source, uint32_t count) { return RGBSub32_8888(dst, source, count); }
void* RGBAlphaOutChannel_MMX(void* dst, const void* source, const void* alpha, uint32_t count) {
  return RGBAlphaOutChannel(dst, source, alpha, count);
}
void* RGBAlphaOutChannel32_MMX(void* dst, const void* source, const void* alpha, uint32_t count) {
  return RGBAlphaOutChannel32(dst, source, alpha, count);
}
void* RGBAlphaInChannel_MMX(void* dst, const void* source, uint32_t count) {
  return RGBAlphaInChannel(dst, source, count);
}
void* RGBDoubleAlphaOutChannel_MMX(void* dst, const void* source, const void* alpha, uint32_t count,
                                   TDoubleAlphaParam param) {
  return RGBDoubleAlphaOutChannel(dst, source, alpha, count, param);
}
void* RGBDoubleAlphaOutChannel32_MMX(void* dst, const void* source, const void* alpha, uint32_t count,
                                     TDoubleAlphaParam param) {
  return RGBDoubleAlphaOutChannel32(dst, source, alpha, count, param);
}
void* RGBTone24_MMX(void* dst, const void* source, uint32_t tone, uint32_t count) {
  return RGBTone24(dst, source, tone, count);
}
void* RGBTone32_MMX(void* dst, const void* source, uint32_t tone, uint32_t count) {
  return RGBTone32(dst, source, tone, count);
}
void* RGBExtractAlpha_MMX(void* dst, const void* source, const int value, uint32_t count) {
  return RGBExtractAlpha(dst, source, value, count);
}
void* RGBSAddAlpha_MMX(void* dst, const void* source, const int value, uint32_t count) {
  return RGBSAddAlpha(dst, source, value, count);
}
void* RGBSSubAlpha_MMX(void* dst, const void* source, const int value, uint32_t count) {
  return RGBSSubAlpha(dst, source, value, count);
}

#endif
