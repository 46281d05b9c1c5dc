// The plain pixel kernels, which define every result; the twins in
// Zorgbeffectmmx.cpp must match them byte for byte.
//
// Rows are read and written a byte, a pixel or eight bytes at a time
// through memcpy-style loads, so no kernel depends on alignment or touches
// a byte outside its rows, and every output byte depends only on the input
// bytes of its own pixel: that is what makes dst == source safe.
//
// Rounding: a + floor(d * w / 128) is written a + ((d * w) >> 7). Shifting a
// negative value right is arithmetic, so the shift is the floor; the result
// always lies between a and a + d, so it never leaves its field.
//
// Packed fields: the average, the saturating add and subtract and the byte
// cross-fade work on a 64-bit word of whole fields at once (eight bytes, or
// four 16-bit pixels), the fields tiling the word:
// - the average is (x AND y) + (((x XOR y) without each field's lowest
//   bit) >> 1);
// - the add sums the fields below their top bits, puts the top bits back by
//   XOR, and takes each field's carry out of its top bit; a field with a
//   carry is forced to all ones. The subtract does the same with borrows,
//   forcing zeros. A one-bit field thus adds as OR and subtracts as
//   x AND NOT y;
// - the byte cross-fade spreads the even and the odd bytes into 16-bit
//   lanes and computes (a * (128 - level) + b * level) >> 7 in each, which
//   equals a + floor((b - a) * level / 128) and never exceeds 32640, so no
//   lane spills into the next.
#include "media/pixels/Zorgbeffect.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "media/pixels/Zorgbeffectrows.h"
#include "rtl/Types.h"

namespace {

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

int Toward(int from, int to, int weight) { return from + (((to - from) * weight) >> 7); }

using zoeffect::CheckOneSource;
using zoeffect::CheckTwoSources;

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// The fields of a pixel: a byte, or the fields of a 16-bit format. The bit
// above the colours of 555 and 5551 and the alpha nibble of 4444 are fields
// like the others.

struct TField {
  int shift;
  int width;
};

struct TByte {
  static constexpr int kBits = 8;
  static constexpr TField kFields[] = {{0, 8}};
};
struct T565 {
  static constexpr int kBits = 16;
  static constexpr TField kFields[] = {{11, 5}, {5, 6}, {0, 5}};
};
struct T555 {
  static constexpr int kBits = 16;
  static constexpr TField kFields[] = {{15, 1}, {10, 5}, {5, 5}, {0, 5}};
};
struct T4444 {
  static constexpr int kBits = 16;
  static constexpr TField kFields[] = {{12, 4}, {8, 4}, {4, 4}, {0, 4}};
};

// A 64-bit word of pixels of a layout.
template <class Layout>
struct TPacked {
  static constexpr int kPixels = 64 / Layout::kBits;

  // The top bits of the fields of the given width (all widths with 0).
  static constexpr uint64_t Tops(int width) {
    uint64_t m = 0;
    for (int p = 0; p < kPixels; ++p) {
      for (const TField& f : Layout::kFields) {
        if (width == 0 || f.width == width) m |= uint64_t(1) << (p * Layout::kBits + f.shift + f.width - 1);
      }
    }
    return m;
  }
  static constexpr uint64_t Lows() {
    uint64_t m = 0;
    for (int p = 0; p < kPixels; ++p) {
      for (const TField& f : Layout::kFields) m |= uint64_t(1) << (p * Layout::kBits + f.shift);
    }
    return m;
  }
  static constexpr uint64_t kTop = Tops(0);
  static constexpr uint64_t kLow = Lows();
  template <int Width>
  static constexpr uint64_t kTopsOfWidth = Tops(Width);

  // All bits of the fields whose top bit is set in tops: each field is
  // 2^(top + 1) - 2^(lowest), and the fields are disjoint.
  static uint64_t Whole(uint64_t tops) {
    uint64_t lows = 0;
    [&]<int... W>(std::integer_sequence<int, W...>) {
      ((lows |= (tops & kTopsOfWidth<W + 1>) >> W), ...);
    }(std::make_integer_sequence<int, 8>{});
    return (tops << 1) - lows;
  }

  static uint64_t Half(uint64_t x, uint64_t y) { return (x & y) + (((x ^ y) & ~kLow) >> 1); }

  static uint64_t Add(uint64_t x, uint64_t y) {
    const uint64_t sum = ((x & ~kTop) + (y & ~kTop)) ^ ((x ^ y) & kTop);
    const uint64_t carry = ((x & y) | ((x | y) & ~sum)) & kTop;
    return sum | Whole(carry);
  }

  static uint64_t Sub(uint64_t x, uint64_t y) {
    const uint64_t diff = ((x | kTop) - (y & ~kTop)) ^ (~(x ^ y) & kTop);
    const uint64_t borrow = ((~x & y) | (~(x ^ y) & diff)) & kTop;
    return diff & ~Whole(borrow);
  }
};

using TBytes8 = TPacked<TByte>;

// Byte-wise rows: the 24- and 32-bit formats and 8-bit planes alike. Eight
// bytes per turn, then byte by byte.

template <class Word, class Byte>
void EachByte(uint8_t* d, const uint8_t* x, const uint8_t* y, size_t bytes, Word word, Byte byte) {
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) Store64(d + i, word(Load64(x + i), Load64(y + i)));
  for (; i < bytes; ++i) d[i] = uint8_t(byte(x[i], y[i]));
}

void* FadeBytes(void* dst, const void* a, const void* b, size_t bytes, int level) {
  CheckTwoSources(dst, a, b, bytes);
  constexpr uint64_t kEven = 0x00FF00FF00FF00FF;
  const uint64_t keep = uint64_t(128 - level);
  const uint64_t take = uint64_t(level);
  EachByte(
      Bytes(dst), Bytes(a), Bytes(b), bytes,
      [=](uint64_t x, uint64_t y) {
        const uint64_t even = (((x & kEven) * keep + (y & kEven) * take) >> 7) & kEven;
        const uint64_t odd = ((((x >> 8) & kEven) * keep + ((y >> 8) & kEven) * take) >> 7) & kEven;
        return even | (odd << 8);
      },
      [=](int x, int y) { return Toward(x, y, level); });
  return dst;
}

void* HalfBytes(void* dst, const void* a, const void* b, size_t bytes) {
  CheckTwoSources(dst, a, b, bytes);
  EachByte(Bytes(dst), Bytes(a), Bytes(b), bytes, TBytes8::Half, [](int x, int y) { return (x + y) >> 1; });
  return dst;
}

void* AddBytes(void* dst, const void* source, size_t bytes) {
  CheckOneSource(dst, source, bytes);
  EachByte(Bytes(dst), Bytes(dst), Bytes(source), bytes, TBytes8::Add,
           [](int x, int y) { return std::min(x + y, 255); });
  return dst;
}

void* SubBytes(void* dst, const void* source, size_t bytes) {
  CheckOneSource(dst, source, bytes);
  EachByte(Bytes(dst), Bytes(dst), Bytes(source), bytes, TBytes8::Sub, [](int x, int y) { return std::max(x - y, 0); });
  return dst;
}

// 16-bit pixels.

uint32_t EffectLoad16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
void EffectStore16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// out = op(x, y, largest) per field, with x from a and y from b; op keeps
// its result within 0..largest.
template <class Layout, class Op>
void* Fields16(void* dst, const void* a, const void* b, uint32_t count, Op op) {
  uint8_t* d = Bytes(dst);
  const uint8_t* pa = Bytes(a);
  const uint8_t* pb = Bytes(b);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = EffectLoad16(pa + 2 * size_t(i));
    const uint32_t y = EffectLoad16(pb + 2 * size_t(i));
    uint32_t out = 0;
    for (const TField& f : Layout::kFields) {
      const int largest = (1 << f.width) - 1;
      const int fx = int(x >> f.shift) & largest;
      const int fy = int(y >> f.shift) & largest;
      out |= uint32_t(op(fx, fy, largest)) << f.shift;
    }
    EffectStore16(d + 2 * size_t(i), out);
  }
  return dst;
}

// Packed 16-bit pixels: four per turn, then one at a time in the low lane
// of a word.
template <class Layout, class Word>
void* Packed16(void* dst, const void* a, const void* b, uint32_t count, Word word) {
  uint8_t* d = Bytes(dst);
  const uint8_t* pa = Bytes(a);
  const uint8_t* pb = Bytes(b);
  const size_t bytes = 2 * size_t(count);
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) StoreLE64(d + i, word(LoadLE64(pa + i), LoadLE64(pb + i)));
  for (; i < bytes; i += 2) EffectStore16(d + i, uint32_t(word(EffectLoad16(pa + i), EffectLoad16(pb + i))));
  return dst;
}

template <class Layout>
void* Fade16(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  CheckTwoSources(dst, a, b, 2 * size_t(count));
  const int level = param.Level();
  return Fields16<Layout>(dst, a, b, count, [level](int x, int y, int) { return Toward(x, y, level); });
}

template <class Layout>
void* Half16(void* dst, const void* a, const void* b, uint32_t count) {
  CheckTwoSources(dst, a, b, 2 * size_t(count));
  return Packed16<Layout>(dst, a, b, count, TPacked<Layout>::Half);
}

template <class Layout>
void* Add16(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, 2 * size_t(count));
  return Packed16<Layout>(dst, dst, source, count, TPacked<Layout>::Add);
}

template <class Layout>
void* Sub16(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, 2 * size_t(count));
  return Packed16<Layout>(dst, dst, source, count, TPacked<Layout>::Sub);
}

// Channel blends: blue, green and red of each pixel move toward the source
// by weight(i) 128ths; a fourth byte is never touched.

template <int Step, class Weight>
void* Channels(void* dst, const void* source, uint32_t count, Weight weight) {
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  for (uint32_t i = 0; i < count; ++i, d += Step, s += Step) {
    const int w = weight(i, s);
    for (int c = 0; c < 3; ++c) d[c] = uint8_t(Toward(d[c], s[c], w));
  }
  return dst;
}

template <int Step>
void* OutChannel(void* dst, const void* source, const void* alpha, uint32_t count) {
  zoeffect::CheckAlphaRow(dst, source, alpha, count, Step);
  const uint8_t* a = Bytes(alpha);
  return Channels<Step>(dst, source, count, [a](uint32_t i, const uint8_t*) { return (a[i] + 1) >> 1; });
}

template <int Step>
void* DoubleOutChannel(void* dst, const void* source, const void* alpha, uint32_t count, TDoubleAlphaParam param) {
  zoeffect::CheckAlphaRow(dst, source, alpha, count, Step);
  const uint8_t* a = Bytes(alpha);
  const int level = param.Level();
  return Channels<Step>(dst, source, count, [a, level](uint32_t i, const uint8_t*) { return a[i] * level / 255; });
}

template <int Step>
void* Tone(void* dst, const void* source, uint32_t tone, uint32_t count) {
  CheckOneSource(dst, source, size_t(count) * Step);
  const int t[3] = {int(tone & 0xFF), int((tone >> 8) & 0xFF), int((tone >> 16) & 0xFF)};
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  for (uint32_t i = 0; i < count; ++i, d += Step, s += Step) {
    for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min((s[c] * t[c]) >> 7, 255));
  }
  return dst;
}

template <int Step>
void* Monochrome(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, size_t(count) * Step);
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  for (uint32_t i = 0; i < count; ++i, d += Step, s += Step) {
    const uint8_t grey = uint8_t((s[0] + s[1] + s[2]) / 3);
    d[0] = d[1] = d[2] = grey;
  }
  return dst;
}

template <class Op>
void* AlphaRow(void* dst, const void* source, uint32_t count, Op op) {
  CheckOneSource(dst, source, count);
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  for (uint32_t i = 0; i < count; ++i) d[i] = uint8_t(op(s[i]));
  return dst;
}

}  // namespace

void* RGBAlpha16_565(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return Fade16<T565>(dst, a, b, count, param);
}
void* RGBAlpha16_555(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return Fade16<T555>(dst, a, b, count, param);
}
void* RGBAlpha16_5551(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return Fade16<T555>(dst, a, b, count, param);
}
void* RGBAlpha16_4444(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return Fade16<T4444>(dst, a, b, count, param);
}
void* RGBAlpha24_888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return FadeBytes(dst, a, b, 3 * size_t(count), param.Level());
}
void* RGBAlpha32_888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return FadeBytes(dst, a, b, 4 * size_t(count), param.Level());
}
void* RGBAlpha32_8888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return FadeBytes(dst, a, b, 4 * size_t(count), param.Level());
}
void* RGBAlpha8(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return FadeBytes(dst, a, b, count, param.Level());
}

void* RGBHalf16_565(void* dst, const void* a, const void* b, uint32_t count) {
  return Half16<T565>(dst, a, b, count);
}
void* RGBHalf16_555(void* dst, const void* a, const void* b, uint32_t count) {
  return Half16<T555>(dst, a, b, count);
}
void* RGBHalf16_5551(void* dst, const void* a, const void* b, uint32_t count) {
  return Half16<T555>(dst, a, b, count);
}
void* RGBHalf16_4444(void* dst, const void* a, const void* b, uint32_t count) {
  return Half16<T4444>(dst, a, b, count);
}
void* RGBHalf24_888(void* dst, const void* a, const void* b, uint32_t count) {
  return HalfBytes(dst, a, b, 3 * size_t(count));
}
void* RGBHalf32_888(void* dst, const void* a, const void* b, uint32_t count) {
  return HalfBytes(dst, a, b, 4 * size_t(count));
}
void* RGBHalf32_8888(void* dst, const void* a, const void* b, uint32_t count) {
  return HalfBytes(dst, a, b, 4 * size_t(count));
}
void* RGBHalf8(void* dst, const void* a, const void* b, uint32_t count) { return HalfBytes(dst, a, b, count); }

void* RGBAdd16_565(void* dst, const void* source, uint32_t count) { return Add16<T565>(dst, source, count); }
void* RGBAdd16_555(void* dst, const void* source, uint32_t count) { return Add16<T555>(dst, source, count); }
void* RGBAdd16_5551(void* dst, const void* source, uint32_t count) { return Add16<T555>(dst, source, count); }
void* RGBAdd16_4444(void* dst, const void* source, uint32_t count) { return Add16<T4444>(dst, source, count); }
void* RGBAdd24_888(void* dst, const void* source, uint32_t count) { return AddBytes(dst, source, 3 * size_t(count)); }
void* RGBAdd32_888(void* dst, const void* source, uint32_t count) { return AddBytes(dst, source, 4 * size_t(count)); }
void* RGBAdd32_8888(void* dst, const void* source, uint32_t count) {
  return AddBytes(dst, source, 4 * size_t(count));
}

void* RGBSub16_565(void* dst, const void* source, uint32_t count) { return Sub16<T565>(dst, source, count); }
void* RGBSub16_555(void* dst, const void* source, uint32_t count) { return Sub16<T555>(dst, source, count); }
void* RGBSub16_5551(void* dst, const void* source, uint32_t count) { return Sub16<T555>(dst, source, count); }
void* RGBSub16_4444(void* dst, const void* source, uint32_t count) { return Sub16<T4444>(dst, source, count); }
void* RGBSub24_888(void* dst, const void* source, uint32_t count) { return SubBytes(dst, source, 3 * size_t(count)); }
void* RGBSub32_888(void* dst, const void* source, uint32_t count) { return SubBytes(dst, source, 4 * size_t(count)); }
void* RGBSub32_8888(void* dst, const void* source, uint32_t count) {
  return SubBytes(dst, source, 4 * size_t(count));
}

void* RGBAlphaOutChannel(void* dst, const void* source, const void* alpha, uint32_t count) {
  return OutChannel<3>(dst, source, alpha, count);
}
void* RGBAlphaOutChannel32(void* dst, const void* source, const void* alpha, uint32_t count) {
  return OutChannel<4>(dst, source, alpha, count);
}
void* RGBAlphaInChannel(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, 4 * size_t(count));
  return Channels<4>(dst, source, count, [](uint32_t, const uint8_t* s) { return (s[3] + 1) >> 1; });
}

void* RGBDoubleAlphaOutChannel(void* dst, const void* source, const void* alpha, uint32_t count,
                               TDoubleAlphaParam param) {
  return DoubleOutChannel<3>(dst, source, alpha, count, param);
}
void* RGBDoubleAlphaOutChannel32(void* dst, const void* source, const void* alpha, uint32_t count,
                                 TDoubleAlphaParam param) {
  return DoubleOutChannel<4>(dst, source, alpha, count, param);
}

void* RGBTone24(void* dst, const void* source, uint32_t tone, uint32_t count) {
  return Tone<3>(dst, source, tone, count);
}
void* RGBTone32(void* dst, const void* source, uint32_t tone, uint32_t count) {
  return Tone<4>(dst, source, tone, count);
}

void* RGBMonochrome24(void* dst, const void* source, uint32_t count) { return Monochrome<3>(dst, source, count); }
void* RGBMonochrome32(void* dst, const void* source, uint32_t count) { return Monochrome<4>(dst, source, count); }

void* RGBExtractAlpha(void* dst, const void* source, const int value, uint32_t count) {
  const int v = value & 0xFF;
  return AlphaRow(dst, source, count, [v](int s) {
    const int sum = std::min(s + v, 255);
    return sum < 240 ? 0 : (sum - 240) * 17;
  });
}
void* RGBSAddAlpha(void* dst, const void* source, const int value, uint32_t count) {
  const int v = value & 0xFF;
  return AlphaRow(dst, source, count, [v](int s) { return std::min(s + v, 255); });
}
void* RGBSSubAlpha(void* dst, const void* source, const int value, uint32_t count) {
  const int v = value & 0xFF;
  return AlphaRow(dst, source, count, [v](int s) { return std::max(s - v, 0); });
}

const TRGBAlphaProc RGBAlphaProcTable[kPixFormatCount] = {
    nullptr,         RGBAlpha16_565, RGBAlpha16_555, RGBAlpha16_5551,
    RGBAlpha16_4444, RGBAlpha24_888, RGBAlpha32_888, RGBAlpha32_8888,
};
const TRGBAlphaProc RGBAlphaMMXProcTable[kPixFormatCount] = {
    nullptr,         RGBAlpha16_565,     RGBAlpha16_555,     RGBAlpha16_5551,
    RGBAlpha16_4444, RGBAlpha24_888_MMX, RGBAlpha32_888_MMX, RGBAlpha32_8888_MMX,
};
const TRGBHalfProc RGBHalfProcTable[kPixFormatCount] = {
    nullptr,        RGBHalf16_565, RGBHalf16_555, RGBHalf16_5551,
    RGBHalf16_4444, RGBHalf24_888, RGBHalf32_888, RGBHalf32_8888,
};
const TRGBHalfProc RGBHalfMMXProcTable[kPixFormatCount] = {
    nullptr,        RGBHalf16_565,     RGBHalf16_555,     RGBHalf16_5551,
    RGBHalf16_4444, RGBHalf24_888_MMX, RGBHalf32_888_MMX, RGBHalf32_8888_MMX,
};
const TRGBAddProc RGBAddProcTable[kPixFormatCount] = {
    nullptr, RGBAdd16_565, RGBAdd16_555, RGBAdd16_5551, RGBAdd16_4444, RGBAdd24_888, RGBAdd32_888, RGBAdd32_8888,
};
const TRGBAddProc RGBAddMMXProcTable[kPixFormatCount] = {
    nullptr,       RGBAdd16_565,     RGBAdd16_555,     RGBAdd16_5551,
    RGBAdd16_4444, RGBAdd24_888_MMX, RGBAdd32_888_MMX, RGBAdd32_8888_MMX,
};
const TRGBAddProc RGBSubProcTable[kPixFormatCount] = {
    nullptr, RGBSub16_565, RGBSub16_555, RGBSub16_5551, RGBSub16_4444, RGBSub24_888, RGBSub32_888, RGBSub32_8888,
};
const TRGBAddProc RGBSubMMXProcTable[kPixFormatCount] = {
    nullptr,       RGBSub16_565,     RGBSub16_555,     RGBSub16_5551,
    RGBSub16_4444, RGBSub24_888_MMX, RGBSub32_888_MMX, RGBSub32_8888_MMX,
};
