// The plain pixel kernels, which define every result; the twins in
// Zorgbeffectmmx.cpp must match them byte for byte.
//
// Every loop here reads and writes a byte (or a 16-bit pixel) at a time, so
// no kernel depends on alignment or touches a byte outside its rows, and an
// output byte depends only on the input bytes of its own pixel: that is what
// makes dst == source safe. The compiler vectorises what it can.
//
// Rounding: a + floor(d * w / 128) is written a + ((d * w) >> 7). Shifting a
// negative value right is arithmetic, so the shift is the floor; the result
// always lies between a and a + d, so it never leaves its field.
#include "media/Zorgbeffect.h"

#include <algorithm>

#include "media/Zorgbeffectrows.h"

namespace {

uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }
const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

// Moves from toward to by weight 128ths, flooring. 100 toward 200 at 64 gives 150, and 10 toward 0
// at 1 gives 10 + (-10 >> 7) = 9. Weight 0 returns from and 128 returns to.
int Toward(int from, int to, int weight) { return from + (((to - from) * weight) >> 7); }

using zoeffect::CheckOneSource;
using zoeffect::CheckTwoSources;

// Byte-wise rows: the 24- and 32-bit formats and 8-bit planes alike.

void* FadeBytes(void* dst, const void* a, const void* b, size_t bytes, int level) {
  // Every byte is a channel here, so one loop serves 3- and 4-byte pixels and 8-bit planes alike.
  // The caller passes the byte length, and the check of dst, a and b comes before any write.
  CheckTwoSources(dst, a, b, bytes);
  uint8_t* d = Bytes(dst);
  const uint8_t* pa = Bytes(a);
  const uint8_t* pb = Bytes(b);
  for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t(Toward(pa[i], pb[i], level));
  return dst;
}

void* HalfBytes(void* dst, const void* a, const void* b, size_t bytes) {
  CheckTwoSources(dst, a, b, bytes);
  uint8_t* d = Bytes(dst);
  const uint8_t* pa = Bytes(a);
  const uint8_t* pb = Bytes(b);
  // The int sum reaches 510 at most, and the shift floors it: 255 and 0 give 127.
  for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t((pa[i] + pb[i]) >> 1);
  return dst;
}

void* AddBytes(void* dst, const void* source, size_t bytes) {
  CheckOneSource(dst, source, bytes);
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  // The bytes widen to int, so 200 + 100 = 300 exists before it is clamped to 255. dst is both an
  // input and the output.
  for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t(std::min(d[i] + s[i], 255));
  return dst;
}

void* SubBytes(void* dst, const void* source, size_t bytes) {
  CheckOneSource(dst, source, bytes);
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  // 50 - 80 = -30 is clamped to 0 before the narrowing cast, so no byte wraps.
  for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t(std::max(d[i] - s[i], 0));
  return dst;
}

// 16-bit pixels, field by field. The bit above the colours of 555 and 5551
// and the alpha nibble of 4444 are fields like the others.

struct TField {
  // The position of the field's lowest bit and its number of bits.
  int shift;
  int width;
};

struct T565 {
  // Three fields from the top. The middle one has six bits, so its largest value is 63 against 31
  // for the other two.
  static constexpr TField kFields[] = {{11, 5}, {5, 6}, {0, 5}};
  static constexpr uint32_t kHalfMask = 0xF7DE;
};
struct T555 {
  // Shared by the 555 and 5551 entry points. The one-bit top field is faded like a colour:
  // Toward(0, 1, level) stays 0 for levels 0 to 127 and becomes 1 at 128.
  static constexpr TField kFields[] = {{15, 1}, {10, 5}, {5, 5}, {0, 5}};
  static constexpr uint32_t kHalfMask = 0x7BDE;
};
struct T4444 {
  // Four four-bit fields, so the alpha nibble fades, averages and saturates exactly like the
  // colours.
  static constexpr TField kFields[] = {{12, 4}, {8, 4}, {4, 4}, {0, 4}};
  static constexpr uint32_t kHalfMask = 0xEEEE;
};

// Reads little-endian, byte by byte, so a pixel at an odd address reads the same and the layout
// never depends on the host's byte order.
uint32_t Load16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
void Store16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// out = op(x, y, largest) per field, with x from a and y from b; op keeps
// its result within 0..largest.
template <class Layout, class Op>
void* Fields16(void* dst, const void* a, const void* b, uint32_t count, Op op) {
  // dst may be a, as Add16 and Sub16 pass it: both inputs of a pixel are loaded before its two
  // output bytes are stored.
  uint8_t* d = Bytes(dst);
  const uint8_t* pa = Bytes(a);
  const uint8_t* pb = Bytes(b);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = Load16(pa + 2 * size_t(i));
    const uint32_t y = Load16(pb + 2 * size_t(i));
    uint32_t out = 0;
    for (const TField& f : Layout::kFields) {
      // 31 for a five-bit field, 63 for six bits, 15 for four bits and 1 for the single top bit.
      const int largest = (1 << f.width) - 1;
      const int fx = int(x >> f.shift) & largest;
      const int fy = int(y >> f.shift) & largest;
      out |= uint32_t(op(fx, fy, largest)) << f.shift;
    }
    Store16(d + 2 * size_t(i), out);
  }
  return dst;
}

template <class Layout>
void* Fade16(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  // The check is given bytes, two per pixel.
  CheckTwoSources(dst, a, b, 2 * size_t(count));
  const int level = param.Level();
  // The level is read once for the whole row. The third argument, the field's largest value, is
  // unused because Toward always stays between its two ends.
  return Fields16<Layout>(dst, a, b, count, [level](int x, int y, int) { return Toward(x, y, level); });
}

// floor((a + b) / 2) in every field at once: the shared bits, plus half the
// differing ones with each field's lowest bit kept from sliding into the
// field below.
template <class Layout>
void* Half16(void* dst, const void* a, const void* b, uint32_t count) {
  CheckTwoSources(dst, a, b, 2 * size_t(count));
  uint8_t* d = Bytes(dst);
  const uint8_t* pa = Bytes(a);
  const uint8_t* pb = Bytes(b);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t x = Load16(pa + 2 * size_t(i));
    const uint32_t y = Load16(pb + 2 * size_t(i));
    // Traced on one field: 3 and 6 give 3 & 6 = 2 and 3 ^ 6 = 5. Dropping the lowest bit leaves 4,
    // halved to 2, so the field holds 4 = floor(9 / 2). Without the mask, the dropped bit would
    // land in the top bit of the field below.
    Store16(d + 2 * size_t(i), (x & y) + (((x ^ y) & Layout::kHalfMask) >> 1));
  }
  return dst;
}

template <class Layout>
void* Add16(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, 2 * size_t(count));
  // In a five-bit field 20 + 20 saturates at 31 instead of carrying into the neighbouring field.
  return Fields16<Layout>(dst, dst, source, count, [](int x, int y, int largest) { return std::min(x + y, largest); });
}

template <class Layout>
void* Sub16(void* dst, const void* source, uint32_t count) {
  CheckOneSource(dst, source, 2 * size_t(count));
  // A field that would go below zero stops at 0, so no borrow reaches the field above.
  return Fields16<Layout>(dst, dst, source, count, [](int x, int y, int) { return std::max(x - y, 0); });
}

// Channel blends: blue, green and red of each pixel move toward the source
// by weight(i) 128ths; a fourth byte is never touched.

template <int Step, class Weight>
void* Channels(void* dst, const void* source, uint32_t count, Weight weight) {
  uint8_t* d = Bytes(dst);
  const uint8_t* s = Bytes(source);
  // Step is 3 or 4 bytes per pixel. weight is called once per pixel with its index and its source
  // pixel, and only bytes 0 to 2 move.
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
  // One alpha byte per pixel maps 0..255 to 0..128. Alpha 255 gives 128, the source itself; 0
  // keeps dst; 128 gives 64, about half-way.
  return Channels<Step>(dst, source, count, [a](uint32_t i, const uint8_t*) { return (a[i] + 1) >> 1; });
}

template <int Step>
void* DoubleOutChannel(void* dst, const void* source, const void* alpha, uint32_t count, TDoubleAlphaParam param) {
  zoeffect::CheckAlphaRow(dst, source, alpha, count, Step);
  const uint8_t* a = Bytes(alpha);
  const int level = param.Level();
  // The alpha is scaled by the level and truncated. Alpha 255 at level 128 gives 128, and alpha
  // 128 at level 64 gives 8192 / 255 = 32.
  return Channels<Step>(dst, source, count, [a, level](uint32_t i, const uint8_t*) { return a[i] * level / 255; });
}

template <int Step>
void* Tone(void* dst, const void* source, uint32_t tone, uint32_t count) {
  CheckOneSource(dst, source, size_t(count) * Step);
  // tone packs three factors in 128ths, with its low byte applying to byte 0. Factor 128 keeps a
  // channel, 64 halves 200 to 100, and 192 lifts 200 to 300, which is clamped to 255. Only dst's
  // first three bytes are written.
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
    // The plain mean truncates: 10, 20 and 31 give 20. A fourth byte of dst keeps its value.
    const uint8_t grey = uint8_t((s[0] + s[1] + s[2]) / 3);
    d[0] = d[1] = d[2] = grey;
  }
  return dst;
}

template <class Op>
void* AlphaRow(void* dst, const void* source, uint32_t count, Op op) {
  // One byte per pixel, so count is also the byte length given to the check.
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
// 5551 shares the 555 layout, so both names run the same kernel; the same holds for Half, Add and
// Sub.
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
  // The 32-bit formats fade all four bytes, the fourth included, unlike the channel blends.
  return FadeBytes(dst, a, b, 4 * size_t(count), param.Level());
}
void* RGBAlpha32_8888(void* dst, const void* a, const void* b, uint32_t count, TAlphaParam param) {
  return FadeBytes(dst, a, b, 4 * size_t(count), param.Level());
}
// For an 8-bit plane, count is the byte length.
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
  // The weight comes from the source pixel's own fourth byte as (s[3] + 1) >> 1, and dst's fourth
  // byte keeps its value.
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
  // Only the low byte of value counts. The clamped sum keeps its top 16 steps and stretches them
  // over the whole range: a sum below 240 gives 0, 245 gives 85 and 255 gives 15 * 17 = 255.
  const int v = value & 0xFF;
  return AlphaRow(dst, source, count, [v](int s) {
    const int sum = std::min(s + v, 255);
    return sum < 240 ? 0 : (sum - 240) * 17;
  });
}
void* RGBSAddAlpha(void* dst, const void* source, const int value, uint32_t count) {
  const int v = value & 0xFF;
  // Saturating add: 250 + 10 stops at 255.
  return AlphaRow(dst, source, count, [v](int s) { return std::min(s + v, 255); });
}
void* RGBSSubAlpha(void* dst, const void* source, const int value, uint32_t count) {
  const int v = value & 0xFF;
  // Saturating subtract: 5 - 10 stops at 0.
  return AlphaRow(dst, source, count, [v](int s) { return std::max(s - v, 0); });
}

// Indexed by pixel format. Entry 0 is null, so it must not be called. The other seven entries
// follow the order 565, 555, 5551, 4444, 24-bit, 32-bit 888 and 32-bit 8888.
const TRGBAlphaProc RGBAlphaProcTable[kPixFormatCount] = {
    nullptr,         RGBAlpha16_565, RGBAlpha16_555, RGBAlpha16_5551,
    RGBAlpha16_4444, RGBAlpha24_888, RGBAlpha32_888, RGBAlpha32_8888,
};
// The MMX tables use the twins only for the 24- and 32-bit formats; the 16-bit slots hold the
// plain kernels.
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
// Sub uses the Add procedure type because the signature is the same.
const TRGBAddProc RGBSubProcTable[kPixFormatCount] = {
    nullptr, RGBSub16_565, RGBSub16_555, RGBSub16_5551, RGBSub16_4444, RGBSub24_888, RGBSub32_888, RGBSub32_8888,
};
const TRGBAddProc RGBSubMMXProcTable[kPixFormatCount] = {
    nullptr,       RGBSub16_565,     RGBSub16_555,     RGBSub16_5551,
    RGBSub16_4444, RGBSub24_888_MMX, RGBSub32_888_MMX, RGBSub32_8888_MMX,
};
