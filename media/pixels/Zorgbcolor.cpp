// Each 16-bit format is described once, by a packer (colour channels and
// an alpha value to a pixel) and an unpacker (pixel to colour with its top
// byte); the single-colour functions and the four row-converter families
// are instantiated from those. Rows are read and written a byte at a time,
// so no converter depends on alignment or touches a byte past its rows;
// the compiler vectorises the loops.
#include "media/pixels/Zorgbcolor.h"

#include <cstring>

namespace {

// The 16-bit formats.

uint32_t Widen5(uint32_t f) { return (f << 3) | (f >> 2); }
// Widen6 and Widen4, like Widen5 above them, stretch a field to 8 bits by repeating its top bits
// in the vacated low bits, so the field maximum maps to 255 and zero to zero. For example,
// Widen5(31) is 248|7 = 255 and Widen5(16) is 128|4 = 132; Widen6(63) is 252|3 = 255; Widen4(8) is
// 128|8 = 136.
uint32_t Widen6(uint32_t f) { return (f << 2) | (f >> 4); }
uint32_t Widen4(uint32_t f) { return (f << 4) | f; }

// Each channel must be at most 255, or it spills into the next byte up. Every caller passes a
// widened field, which is never above 255.
uint32_t Colour(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// The alpha argument is ignored because the format has no alpha field.
struct F565 {
  static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t) {
    // Each channel keeps its top 5 or 6 bits. With inputs of at most 255, no field overflows into
    // its neighbour or above bit 15. For example, r=0xFF, g=0x80, b=0x10 gives (31<<11)|(32<<5)|2
    // = 0xFC02.
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  }
  static uint32_t Unpack(uint32_t p) {
    // Unpacking 0xFC02 gives red 31→255, green 32→130 and blue 2→16, so the colour is 0x00FF8210.
    // The masks ignore any bits above 15 in p, so the top byte is always 0.
    return Colour(Widen5((p >> 11) & 31), Widen6((p >> 5) & 63), Widen5(p & 31));
  }
};

// Also pf16_5551: the alpha bit is never set from a colour, and it comes
// back in the top byte.
struct F555 {
  static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t) {
    // Bit 15 is never set, so a pf16_5551 pixel packed here always has its alpha bit clear.
    return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
  }
  static uint32_t Unpack(uint32_t p) {
    // Bit 15 lands in bit 24, so the top byte is 0 or 1 rather than 0 or 255. For example, 0xFFFF
    // gives 0x01FFFFFF.
    return (((p >> 15) & 1) << 24) | Colour(Widen5((p >> 10) & 31), Widen5((p >> 5) & 31), Widen5(p & 31));
  }
};

// The alpha argument is a nibble; the top byte of a colour is the nibble
// as it stands.
struct F4444 {
  static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // Alpha is masked to a nibble and each colour channel keeps its top nibble. For example,
    // a=0x0A, r=0xFF, g=0x80, b=0x10 gives 0xAF81.
    return ((a & 15) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
  }
  static uint32_t Unpack(uint32_t p) {
    // Unpacking 0xAF81 gives 0x0AFF8811. The alpha nibble sits unwidened in the top byte, while
    // each colour nibble is doubled (8→0x88).
    return (((p >> 12) & 15) << 24) | Colour(Widen4((p >> 8) & 15), Widen4((p >> 4) & 15), Widen4(p & 15));
  }
};

template <typename F>
uint32_t PackColour(uint32_t c) {
  // Splits 0x00RRGGBB into channels and passes alpha 0. Whatever is in the colour's top byte never
  // reaches the pixel, and a pf16_4444 pixel gets a zero alpha nibble.
  return F::Pack((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 0);
}

// The low byte comes first. For example, bytes 0x02, 0xFC read as 0xFC02. Byte access puts no
// alignment requirement on p.
uint16_t Load16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Only the low 16 bits of v are written; any higher bits are dropped.
void Store16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Quad alpha reaches only pf16_4444, as the quad's low nibble.
template <typename F, bool KeepAlpha>
void* QuadTo16(void* dest, const void* source, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < count; ++i, s += 4, d += 2) {
    // Quad bytes are blue, green, red, then the fourth byte, so the red channel is s[2]. KeepAlpha
    // is true only in the pf16_4444 instantiation, where the fourth byte's low nibble becomes the
    // alpha field.
    Store16(d, F::Pack(s[2], s[1], s[0], KeepAlpha ? s[3] & 15 : 0));
  }
  return dest;
}

template <typename F>
void* QuadFrom16(void* dest, const void* source, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  // Each iteration reads two source bytes and writes four destination bytes.
  for (uint32_t i = 0; i < count; ++i, s += 2, d += 4) {
    // The colour's bytes go out lowest first, giving blue, green, red and then the top byte from
    // Unpack. That top byte is 0 for 565, bit 15 for 555 and the alpha nibble for 4444.
    const uint32_t c = F::Unpack(Load16(s));
    d[0] = uint8_t(c);
    d[1] = uint8_t(c >> 8);
    d[2] = uint8_t(c >> 16);
    d[3] = uint8_t(c >> 24);
  }
  return dest;
}

template <typename F>
void* TripleTo16(void* dest, const void* source, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  // Triples carry no alpha, so every alpha field is packed as 0.
  for (uint32_t i = 0; i < count; ++i, s += 3, d += 2) Store16(d, F::Pack(s[2], s[1], s[0], 0));
  return dest;
}

template <typename F>
void* TripleFrom16(void* dest, const void* source, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < count; ++i, s += 2, d += 3) {
    // Only the three colour bytes are written; the top byte that Unpack produced is dropped.
    const uint32_t c = F::Unpack(Load16(s));
    d[0] = uint8_t(c);
    d[1] = uint8_t(c >> 8);
    d[2] = uint8_t(c >> 16);
  }
  return dest;
}

// Byte rows of the 24- and 32-bit formats.

void* CopyBytes(void* dest, const void* source, size_t bytes) {
  // memmove accepts overlapping rows. A zero count makes no call at all.
  if (bytes != 0) std::memmove(dest, source, bytes);
  return dest;
}

// The first three bytes of each 4-byte pixel.
void* Narrow4To3(void* dest, const void* source, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  // Only bytes 0 to 2 of each quad are copied and the fourth is skipped. The writes at 3i to 3i+2
  // always stay below the next read at 4(i+1), so dest may equal source.
  for (uint32_t i = 0; i < count; ++i, s += 4, d += 3) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
  return dest;
}

// Each 3-byte pixel followed by a zero byte.
void* Widen3To4(void* dest, const void* source, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  for (uint32_t i = 0; i < count; ++i, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    // The fourth byte is always 0, so alpha and spare bytes in the 32-bit result are cleared.
    d[3] = 0;
  }
  return dest;
}

}  // namespace

// Rows follow TPixFormat order; the pfNone row is all zero. The 24- and 32-bit masks describe
// blue, green, red bytes read as a little-endian word, so red is 0xFF0000.
const uint32_t _RGBBitMask[kPixFormatCount][4] = {
    {0, 0, 0, 0},
    {0xF800, 0x07E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0},
    {0x7C00, 0x03E0, 0x001F, 0x8000},
    {0x0F00, 0x00F0, 0x000F, 0xF000},
    {0xFF0000, 0xFF00, 0xFF, 0},
    {0xFF0000, 0xFF00, 0xFF, 0},
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
};

// Each entry equals a TBitDepth value, so ChkDepthAndFormat can compare an entry with a depth
// directly.
const uint8_t _FormatAndDepthTable[kPixFormatCount] = {0, 2, 2, 2, 2, 3, 4, 4};

bool ChkDepthAndFormat(TBitDepth depth, TPixFormat format) {
  // The range test must come first because format indexes the table. A format above pf32_8888 or a
  // depth above bd32 is rejected before any lookup.
  if (depth > bd32 || format > pf32_8888) return false;
  if (format == pfNone) return true;
  // For example, bd16 with pf24_888 gives table[5] = 3, which is not 2, so the result is false.
  return _FormatAndDepthTable[format] == depth;
}

bool ChkCompatibleFormat(TPixFormat a, TPixFormat b) {
  if (a == b) return true;
  // The pair test checks both orders, so the result does not depend on argument order.
  const auto pair = [&](TPixFormat x, TPixFormat y) { return (a == x && b == y) || (a == y && b == x); };
  return pair(pf32_888, pf32_8888) || pair(pf16_555, pf16_5551);
}

void MatchFormatToDepth(TBitDepth depth, TPixFormat& format) {
  // A pair that already matches is kept. For example, bd16 with pf24_888 becomes pf16_565 and bd8
  // with pf16_565 becomes pfNone. With bdNone or an out-of-range depth, the default case leaves
  // format as it is.
  if (ChkDepthAndFormat(depth, format)) return;
  switch (depth) {
    case bd8: format = pfNone; break;
    case bd16: format = pf16_565; break;
    case bd24: format = pf24_888; break;
    case bd32: format = pf32_888; break;
    default: break;
  }
}

void MatchDepthToFormat(TPixFormat format, TBitDepth& depth) {
  // pfNone passes the check with any depth up to bd32, so the depth is kept. For example,
  // pf32_8888 with bd24 changes the depth to bd32.
  if (ChkDepthAndFormat(depth, format)) return;
  switch (format) {
    case pf16_565:
    case pf16_555:
    case pf16_5551:
    case pf16_4444: depth = bd16; break;
    case pf24_888: depth = bd24; break;
    case pf32_888:
    case pf32_8888: depth = bd32; break;
    default: break;
  }
}

void PixelPut8(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); }
void PixelPut16(uint8_t* p, uint32_t v) { Store16(p, v); }
// Bytes are stored lowest first; only the low three bytes of v are written.
void PixelPut24(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}
void PixelPut32(uint8_t* p, uint32_t v) {
  PixelPut24(p, v);
  p[3] = uint8_t(v >> 24);
}

uint32_t PixelGet8(const uint8_t* p) { return p[0]; }
uint32_t PixelGet16(const uint8_t* p) { return Load16(p); }
// Reads three bytes zero-extended, so the top byte of the result is always 0.
uint32_t PixelGet24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
uint32_t PixelGet32(const uint8_t* p) { return PixelGet24(p) | (uint32_t(p[3]) << 24); }

// memcpy of a fixed size puts no alignment requirement on either pointer.
void PixelCopy8(uint8_t* dest, const uint8_t* source) { std::memcpy(dest, source, 1); }
void PixelCopy16(uint8_t* dest, const uint8_t* source) { std::memcpy(dest, source, 2); }
void PixelCopy24(uint8_t* dest, const uint8_t* source) { std::memcpy(dest, source, 3); }
void PixelCopy32(uint8_t* dest, const uint8_t* source) { std::memcpy(dest, source, 4); }

uint32_t RGBto16_565(uint32_t colour) { return PackColour<F565>(colour); }
uint32_t RGBto16_555(uint32_t colour) { return PackColour<F555>(colour); }
// Packing with F555 leaves the alpha bit clear.
uint32_t RGBto16_5551(uint32_t colour) { return PackColour<F555>(colour); }
uint32_t RGBto16_4444(uint32_t colour) { return PackColour<F4444>(colour); }
// The 24-bit and 32_888 packers return the colour unchanged, including its top byte. RGBto32_8888
// clears the top byte.
uint32_t RGBto24_888(uint32_t colour) { return colour; }
uint32_t RGBto32_888(uint32_t colour) { return colour; }
uint32_t RGBto32_8888(uint32_t colour) { return colour & 0x00FFFFFF; }

uint32_t RGBfrom16_565(uint32_t pixel) { return F565::Unpack(pixel); }
uint32_t RGBfrom16_555(uint32_t pixel) { return F555::Unpack(pixel); }
// Goes through F555 as well, so bit 15 comes back as bit 24.
uint32_t RGBfrom16_5551(uint32_t pixel) { return F555::Unpack(pixel); }
uint32_t RGBfrom16_4444(uint32_t pixel) { return F4444::Unpack(pixel); }
uint32_t RGBfrom24_888(uint32_t pixel) { return pixel; }
uint32_t RGBfrom32_888(uint32_t pixel) { return pixel; }
// The alpha byte is masked off, leaving 0x00RRGGBB.
uint32_t RGBfrom32_8888(uint32_t pixel) { return pixel & 0x00FFFFFF; }

void* RGBQUADcpyTo16_565(void* dest, const void* source, uint32_t count) {
  return QuadTo16<F565, false>(dest, source, count);
}
void* RGBQUADcpyTo16_555(void* dest, const void* source, uint32_t count) {
  return QuadTo16<F555, false>(dest, source, count);
}
void* RGBQUADcpyTo16_5551(void* dest, const void* source, uint32_t count) {
  return QuadTo16<F555, false>(dest, source, count);
}
void* RGBQUADcpyTo16_4444(void* dest, const void* source, uint32_t count) {
  // This is the only QuadTo converter that keeps quad alpha, as the low nibble of the fourth byte.
  return QuadTo16<F4444, true>(dest, source, count);
}
void* RGBQUADcpyTo24_888(void* dest, const void* source, uint32_t count) { return Narrow4To3(dest, source, count); }
void* RGBQUADcpyTo32_888(void* dest, const void* source, uint32_t count) {
  // The byte count is computed in size_t, so count * 4 cannot wrap in 32 bits.
  return CopyBytes(dest, source, size_t(count) * 4);
}
void* RGBQUADcpyTo32_8888(void* dest, const void* source, uint32_t count) {
  return CopyBytes(dest, source, size_t(count) * 4);
}

void* RGBQUADcpyFrom16_565(void* dest, const void* source, uint32_t count) {
  return QuadFrom16<F565>(dest, source, count);
}
void* RGBQUADcpyFrom16_555(void* dest, const void* source, uint32_t count) {
  return QuadFrom16<F555>(dest, source, count);
}
void* RGBQUADcpyFrom16_5551(void* dest, const void* source, uint32_t count) {
  return QuadFrom16<F555>(dest, source, count);
}
void* RGBQUADcpyFrom16_4444(void* dest, const void* source, uint32_t count) {
  return QuadFrom16<F4444>(dest, source, count);
}
// Each 3-byte pixel gains a zero fourth byte.
void* RGBQUADcpyFrom24_888(void* dest, const void* source, uint32_t count) { return Widen3To4(dest, source, count); }
void* RGBQUADcpyFrom32_888(void* dest, const void* source, uint32_t count) {
  return CopyBytes(dest, source, size_t(count) * 4);
}
void* RGBQUADcpyFrom32_8888(void* dest, const void* source, uint32_t count) {
  return CopyBytes(dest, source, size_t(count) * 4);
}

void* RGBTRIPLEcpyTo16_565(void* dest, const void* source, uint32_t count) {
  return TripleTo16<F565>(dest, source, count);
}
void* RGBTRIPLEcpyTo16_555(void* dest, const void* source, uint32_t count) {
  return TripleTo16<F555>(dest, source, count);
}
void* RGBTRIPLEcpyTo16_5551(void* dest, const void* source, uint32_t count) {
  return TripleTo16<F555>(dest, source, count);
}
void* RGBTRIPLEcpyTo16_4444(void* dest, const void* source, uint32_t count) {
  return TripleTo16<F4444>(dest, source, count);
}
void* RGBTRIPLEcpyTo24_888(void* dest, const void* source, uint32_t count) {
  return CopyBytes(dest, source, size_t(count) * 3);
}
void* RGBTRIPLEcpyTo32_888(void* dest, const void* source, uint32_t count) { return Widen3To4(dest, source, count); }
void* RGBTRIPLEcpyTo32_8888(void* dest, const void* source, uint32_t count) { return Widen3To4(dest, source, count); }

void* RGBTRIPLEcpyFrom16_565(void* dest, const void* source, uint32_t count) {
  return TripleFrom16<F565>(dest, source, count);
}
void* RGBTRIPLEcpyFrom16_555(void* dest, const void* source, uint32_t count) {
  return TripleFrom16<F555>(dest, source, count);
}
void* RGBTRIPLEcpyFrom16_5551(void* dest, const void* source, uint32_t count) {
  return TripleFrom16<F555>(dest, source, count);
}
void* RGBTRIPLEcpyFrom16_4444(void* dest, const void* source, uint32_t count) {
  return TripleFrom16<F4444>(dest, source, count);
}
void* RGBTRIPLEcpyFrom24_888(void* dest, const void* source, uint32_t count) {
  return CopyBytes(dest, source, size_t(count) * 3);
}
void* RGBTRIPLEcpyFrom32_888(void* dest, const void* source, uint32_t count) {
  return Narrow4To3(dest, source, count);
}
void* RGBTRIPLEcpyFrom32_8888(void* dest, const void* source, uint32_t count) {
  return Narrow4To3(dest, source, count);
}

void* RGBQUADcpyFrom8(void* dest, const void* source, const void* palette, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  const auto* pal = static_cast<const uint8_t*>(palette);
  // Each index selects a 4-byte entry at pal + index*4. Since an index is at most 255, the palette
  // must supply 256 entries, and all four bytes of the entry are copied.
  for (uint32_t i = 0; i < count; ++i, d += 4) std::memcpy(d, pal + size_t(s[i]) * 4, 4);
  return dest;
}

void* RGBTRIPLEcpyFrom8(void* dest, const void* source, const void* palette, uint32_t count) {
  auto* d = static_cast<uint8_t*>(dest);
  const auto* s = static_cast<const uint8_t*>(source);
  const auto* pal = static_cast<const uint8_t*>(palette);
  // Only the first three bytes of each 4-byte entry are copied: blue, green, red.
  for (uint32_t i = 0; i < count; ++i, d += 3) std::memcpy(d, pal + size_t(s[i]) * 4, 3);
  return dest;
}

// These four tables and the two below are indexed by TPixFormat, so their order must follow the
// enum's values; entry 0, pfNone, is null.
const TRowConvertProc _RGBQUADcpyToProcTable[kPixFormatCount] = {
    nullptr,           RGBQUADcpyTo16_565, RGBQUADcpyTo16_555,  RGBQUADcpyTo16_5551,
    RGBQUADcpyTo16_4444, RGBQUADcpyTo24_888, RGBQUADcpyTo32_888, RGBQUADcpyTo32_8888,
};
const TRowConvertProc _RGBQUADcpyFromProcTable[kPixFormatCount] = {
    nullptr,             RGBQUADcpyFrom16_565, RGBQUADcpyFrom16_555,  RGBQUADcpyFrom16_5551,
    RGBQUADcpyFrom16_4444, RGBQUADcpyFrom24_888, RGBQUADcpyFrom32_888, RGBQUADcpyFrom32_8888,
};
const TRowConvertProc _RGBTRIPLEcpyToProcTable[kPixFormatCount] = {
    nullptr,             RGBTRIPLEcpyTo16_565, RGBTRIPLEcpyTo16_555,  RGBTRIPLEcpyTo16_5551,
    RGBTRIPLEcpyTo16_4444, RGBTRIPLEcpyTo24_888, RGBTRIPLEcpyTo32_888, RGBTRIPLEcpyTo32_8888,
};
const TRowConvertProc _RGBTRIPLEcpyFromProcTable[kPixFormatCount] = {
    nullptr,               RGBTRIPLEcpyFrom16_565, RGBTRIPLEcpyFrom16_555,  RGBTRIPLEcpyFrom16_5551,
    RGBTRIPLEcpyFrom16_4444, RGBTRIPLEcpyFrom24_888, RGBTRIPLEcpyFrom32_888, RGBTRIPLEcpyFrom32_8888,
};
const TRGBtoProc RGBtoProcTable[kPixFormatCount] = {
    nullptr, RGBto16_565, RGBto16_555, RGBto16_5551, RGBto16_4444, RGBto24_888, RGBto32_888, RGBto32_8888,
};
const TRGBfromProc RGBfromProcTable[kPixFormatCount] = {
    nullptr,        RGBfrom16_565, RGBfrom16_555,  RGBfrom16_5551,
    RGBfrom16_4444, RGBfrom24_888, RGBfrom32_888, RGBfrom32_8888,
};

// Indexed by TBitDepth, where the index equals bytes per pixel. Entry 0, bdNone, is null.
const TPixelPutProc PixelPutProcTable[kBitDepthCount] = {nullptr, PixelPut8, PixelPut16, PixelPut24, PixelPut32};
const TPixelGetProc PixelGetProcTable[kBitDepthCount] = {nullptr, PixelGet8, PixelGet16, PixelGet24, PixelGet32};
const TPixelCopyProc PixelCopyProcTable[kBitDepthCount] = {nullptr, PixelCopy8, PixelCopy16, PixelCopy24,
                                                           PixelCopy32};
// The Zo routines are placed in the same depth order: 1, 2, 3, then 4 bytes per pixel.
const TMemsetProc MemsetProcTable[kBitDepthCount] = {nullptr, ZoMemset, ZoMemset2, ZoMemset3, ZoMemset4};
const TMemcpyKProc MemcpyKProcTable[kBitDepthCount] = {nullptr, ZoMemcpyK, ZoMemcpy2K, ZoMemcpy3K, ZoMemcpy4K};
const TMemcpyProc MemcpyRProcTable[kBitDepthCount] = {nullptr, ZoMemcpyR, ZoMemcpy2R, ZoMemcpy3R, ZoMemcpy4R};
const TMemcpyKProc MemcpyRKProcTable[kBitDepthCount] = {nullptr, ZoMemcpyRK, ZoMemcpy2RK, ZoMemcpy3RK,
                                                        ZoMemcpy4RK};
const TMemcpyMProc MemcpyMProcTable[kBitDepthCount] = {nullptr, ZoMemcpyM, ZoMemcpy2M, ZoMemcpy3M, ZoMemcpy4M};
const TMemcpyMProc MemcpyRMProcTable[kBitDepthCount] = {nullptr, ZoMemcpyRM, ZoMemcpy2RM, ZoMemcpy3RM,
                                                        ZoMemcpy4RM};
