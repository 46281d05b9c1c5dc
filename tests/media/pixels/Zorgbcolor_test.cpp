/*
 * Checks the pixel-format library against expectations built in this file: its lookup tables hold
 * the expected entries, the depth/format and compatibility predicates match fixed matrices, and
 * each colour and row converter agrees with a reference written from the bit masks. Widen, Field,
 * PackByMasks and UnpackByMasks define single-colour packing, and LoadBytes and StoreBytes read
 * and write little-endian pixels. ConvertColourPixel combines these with the single-colour library
 * functions to define one pixel of each row family, which RowConvertersMatchTheirPixels compares
 * against whole library rows. Colours hold mask 0's channel in bits 16 to 23, mask 1's in 8 to 15,
 * mask 2's in 0 to 7, and any alpha from bit 24.
 */
#include "media/pixels/Zorgbcolor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/PictureFixtures.h"

namespace {

using zotest::Bytes;

using picfix::kFormats;

// True for formats stored in two bytes per pixel, as read from the library's bytes-per-pixel
// table.
bool Is16(TPixFormat f) { return _FormatAndDepthTable[f] == 2; }

// A narrow field widened by repeating its top bits below it.
uint32_t Widen(uint32_t field, int bits) {
  // Shifts the field to the top of a byte, then ORs in copies shifted down by multiples of bits
  // until the byte is full. With bits 5 and field 0x1F this gives 0xF8, and 0xF8 >> 5 = 7 makes
  // 0xFF; with bits 6 and field 1 it gives 0x04, and 0x04 >> 6 adds nothing.
  uint32_t v = field << (8 - bits);
  for (int filled = bits; filled < 8; filled += bits) v |= (field << (8 - bits)) >> filled;
  return v & 0xFF;
}

// Isolates the masked bits and moves them down to bit 0; the mask must be nonzero.
uint32_t Field(uint32_t pixel, uint32_t mask) { return (pixel & mask) >> std::countr_zero(mask); }

// Pack and unpack written from the masks of each format, independently
// of the library's code.
uint32_t PackByMasks(TPixFormat f, uint32_t colour) {
  // Three- and four-byte formats take the colour unchanged, so their reference is the identity.
  if (!Is16(f)) return colour;
  const uint32_t* m = _RGBBitMask[f];
  uint32_t pixel = 0;
  for (int ch = 0; ch < 3; ++ch) {
    // Channel ch sits at bit 16 - 8*ch, that is 16, 8 and 0 for masks 0, 1 and 2.
    const uint32_t value = (colour >> (16 - 8 * ch)) & 0xFF;
    const int bits = std::popcount(m[ch]);
    // Keeps the top bits of the 8-bit value by truncation, with no rounding. For 4444 and
    // 0x123456: 0x12 >> 4 = 1 goes to bit 8, 3 to bit 4 and 5 to bit 0, giving 0x135.
    pixel |= (value >> (8 - bits)) << std::countr_zero(m[ch]);
  }
  return pixel;
}

uint32_t UnpackByMasks(TPixFormat f, uint32_t pixel) {
  const uint32_t* m = _RGBBitMask[f];
  uint32_t colour = 0;
  // Each colour channel is widened to 8 bits, so the 565 pixel 0x0821 (each field 1) gives
  // 0x080408.
  for (int ch = 0; ch < 3; ++ch) colour |= Widen(Field(pixel, m[ch]), std::popcount(m[ch])) << (16 - 8 * ch);
  uint32_t top = 0;
  // For 555 as well as 5551, bit 15 is carried to bit 24 as 0 or 1 and is not widened.
  if (f == pf16_555 || f == pf16_5551) top = (pixel >> 15) & 1;
  // The 4444 alpha nibble is placed raw in bits 24 to 27, so alpha 0xF yields 0x0F000000, not
  // 0xFF000000.
  if (f == pf16_4444) top = Field(pixel, m[3]);
  return colour | (top << 24);
}

uint32_t LoadBytes(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int b = 0; b < bytes; ++b) v |= uint32_t(p[b]) << (8 * b);
  return v;
}

void StoreBytes(uint8_t* p, uint32_t v, int bytes) {
  for (int b = 0; b < bytes; ++b) p[b] = uint8_t(v >> (8 * b));
}

// Row families: quad (4-byte) or triple (3-byte) colours, converted to or from a format's pixels.
enum class Family { QuadTo, QuadFrom, TripleTo, TripleFrom };

// Maps a family to the library's per-format table of row converters; the final return is reached
// only for an out-of-range enum value.
const TRowConvertProc* Table(Family family) {
  switch (family) {
    case Family::QuadTo:
      return _RGBQUADcpyToProcTable;
    case Family::QuadFrom:
      return _RGBQUADcpyFromProcTable;
    case Family::TripleTo:
      return _RGBTRIPLEcpyToProcTable;
    case Family::TripleFrom:
      return _RGBTRIPLEcpyFromProcTable;
  }
  return nullptr;
}

// One pixel of each family, from the single-colour functions (checked
// against the masks above) and the rules for the fourth byte.
void ConvertColourPixel(Family family, TPixFormat f, uint8_t* d, const uint8_t* s) {
  const int n = _FormatAndDepthTable[f];
  switch (family) {
    case Family::QuadTo: {
      uint32_t v = LoadBytes(s, 4);
      // For 16-bit formats the fourth source byte is dropped, except in 4444, which keeps its low
      // nibble in bits 12 to 15: bytes 56 34 12 ab give 0x0135 | 0xB000 = 0xB135. Wide formats
      // store the raw value, so 24-bit drops the fourth byte and 32-bit keeps it.
      if (Is16(f)) v = RGBtoProcTable[f](v & 0xFFFFFF) | (f == pf16_4444 ? (s[3] & 15u) << 12 : 0);
      StoreBytes(d, v, n);
      break;
    }
    case Family::QuadFrom: {
      const uint32_t v = LoadBytes(s, n);
      // Wide pixels are copied raw, so a 24-bit pixel gets a zero fourth byte and a 32-bit pixel
      // keeps its own; 16-bit alpha reaches the fourth byte through the single-colour function.
      StoreBytes(d, Is16(f) ? RGBfromProcTable[f](v) : v, 4);
      break;
    }
    case Family::TripleTo: {
      const uint32_t v = LoadBytes(s, 3);
      // For 32-bit formats the fourth output byte is zero, since only three bytes were loaded.
      StoreBytes(d, Is16(f) ? RGBtoProcTable[f](v) : v, n);
      break;
    }
    case Family::TripleFrom: {
      const uint32_t v = LoadBytes(s, n);
      // Storing three bytes drops the fourth byte of a 32-bit pixel and any alpha unpacked from a
      // 16-bit one.
      StoreBytes(d, Is16(f) ? RGBfromProcTable[f](v) : v, 3);
      break;
    }
  }
}

// Bytes of random fill on each side of the destination row; any change to them means a write
// outside the row.
constexpr size_t kColourCanary = 16;

}  // namespace

// The first eight formats take 0, 2, 2, 2, 2, 3, 4 and 4 bytes per pixel; index 0 of every table
// is null.
TEST(Zorgbcolor, TablesHoldTheirMembers) {
  EXPECT_EQ(std::vector<uint8_t>(_FormatAndDepthTable, _FormatAndDepthTable + 8),
            (std::vector<uint8_t>{0, 2, 2, 2, 2, 3, 4, 4}));
  const uint32_t masks[8][4] = {
      {0, 0, 0, 0},
      {0xF800, 0x07E0, 0x001F, 0},
      {0x7C00, 0x03E0, 0x001F, 0},
      {0x7C00, 0x03E0, 0x001F, 0x8000},
      {0x0F00, 0x00F0, 0x000F, 0xF000},
      {0xFF0000, 0xFF00, 0xFF, 0},
      {0xFF0000, 0xFF00, 0xFF, 0},
      {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
  };
  // This compares bytes, so the library's mask table must have the same 8 by 4 layout of 32-bit
  // words.
  EXPECT_EQ(std::memcmp(masks, _RGBBitMask, sizeof masks), 0);

  const TRowConvertProc quadTo[] = {nullptr, RGBQUADcpyTo16_565, RGBQUADcpyTo16_555, RGBQUADcpyTo16_5551,
                                    RGBQUADcpyTo16_4444, RGBQUADcpyTo24_888, RGBQUADcpyTo32_888, RGBQUADcpyTo32_8888};
  const TRowConvertProc quadFrom[] = {nullptr,
                                      RGBQUADcpyFrom16_565,
                                      RGBQUADcpyFrom16_555,
                                      RGBQUADcpyFrom16_5551,
                                      RGBQUADcpyFrom16_4444,
                                      RGBQUADcpyFrom24_888,
                                      RGBQUADcpyFrom32_888,
                                      RGBQUADcpyFrom32_8888};
  const TRowConvertProc tripleTo[] = {nullptr,
                                      RGBTRIPLEcpyTo16_565,
                                      RGBTRIPLEcpyTo16_555,
                                      RGBTRIPLEcpyTo16_5551,
                                      RGBTRIPLEcpyTo16_4444,
                                      RGBTRIPLEcpyTo24_888,
                                      RGBTRIPLEcpyTo32_888,
                                      RGBTRIPLEcpyTo32_8888};
  const TRowConvertProc tripleFrom[] = {nullptr,
                                        RGBTRIPLEcpyFrom16_565,
                                        RGBTRIPLEcpyFrom16_555,
                                        RGBTRIPLEcpyFrom16_5551,
                                        RGBTRIPLEcpyFrom16_4444,
                                        RGBTRIPLEcpyFrom24_888,
                                        RGBTRIPLEcpyFrom32_888,
                                        RGBTRIPLEcpyFrom32_8888};
  const TRGBtoProc to[] = {nullptr,      RGBto16_565, RGBto16_555, RGBto16_5551,
                           RGBto16_4444, RGBto24_888, RGBto32_888, RGBto32_8888};
  const TRGBfromProc from[] = {nullptr,        RGBfrom16_565, RGBfrom16_555, RGBfrom16_5551,
                               RGBfrom16_4444, RGBfrom24_888, RGBfrom32_888, RGBfrom32_8888};
  for (int f = 0; f < kPixFormatCount; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(_RGBQUADcpyToProcTable[f], quadTo[f]);
    EXPECT_EQ(_RGBQUADcpyFromProcTable[f], quadFrom[f]);
    EXPECT_EQ(_RGBTRIPLEcpyToProcTable[f], tripleTo[f]);
    EXPECT_EQ(_RGBTRIPLEcpyFromProcTable[f], tripleFrom[f]);
    EXPECT_EQ(RGBtoProcTable[f], to[f]);
    EXPECT_EQ(RGBfromProcTable[f], from[f]);
  }

  const TPixelPutProc put[] = {nullptr, PixelPut8, PixelPut16, PixelPut24, PixelPut32};
  const TPixelGetProc get[] = {nullptr, PixelGet8, PixelGet16, PixelGet24, PixelGet32};
  const TPixelCopyProc copy[] = {nullptr, PixelCopy8, PixelCopy16, PixelCopy24, PixelCopy32};
  const TMemsetProc set[] = {nullptr, ZoMemset, ZoMemset2, ZoMemset3, ZoMemset4};
  const TMemcpyKProc k[] = {nullptr, ZoMemcpyK, ZoMemcpy2K, ZoMemcpy3K, ZoMemcpy4K};
  const TMemcpyProc r[] = {nullptr, ZoMemcpyR, ZoMemcpy2R, ZoMemcpy3R, ZoMemcpy4R};
  const TMemcpyKProc rk[] = {nullptr, ZoMemcpyRK, ZoMemcpy2RK, ZoMemcpy3RK, ZoMemcpy4RK};
  const TMemcpyMProc m[] = {nullptr, ZoMemcpyM, ZoMemcpy2M, ZoMemcpy3M, ZoMemcpy4M};
  const TMemcpyMProc rm[] = {nullptr, ZoMemcpyRM, ZoMemcpy2RM, ZoMemcpy3RM, ZoMemcpy4RM};
  // Depth-indexed tables cover byte widths 1 to 4 after the null entry.
  for (int d = 0; d < kBitDepthCount; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(PixelPutProcTable[d], put[d]);
    EXPECT_EQ(PixelGetProcTable[d], get[d]);
    EXPECT_EQ(PixelCopyProcTable[d], copy[d]);
    EXPECT_EQ(MemsetProcTable[d], set[d]);
    EXPECT_EQ(MemcpyKProcTable[d], k[d]);
    EXPECT_EQ(MemcpyRProcTable[d], r[d]);
    EXPECT_EQ(MemcpyRKProcTable[d], rk[d]);
    EXPECT_EQ(MemcpyMProcTable[d], m[d]);
    EXPECT_EQ(MemcpyRMProcTable[d], rm[d]);
  }
}

TEST(Zorgbcolor, ChkDepthAndFormatMatrix) {
  // Rows by depth (bdNone .. bd32), columns by format (pfNone .. pf32_8888).
  const char* const valid[5] = {"10000000", "10000000", "11111000", "10000100", "10000011"};
  // Every depth from 0 to 4 accepts pfNone. Depth 1 accepts nothing else, depth 2 the four 16-bit
  // formats, depth 3 only the 24-bit format and depth 4 the two 32-bit ones.
  for (int d = 0; d < 5; ++d) {
    for (int f = 0; f < 8; ++f) {
      EXPECT_EQ(ChkDepthAndFormat(TBitDepth(d), TPixFormat(f)), valid[d][f] == '1') << d << " " << f;
    }
  }
  // Format values past the table, including high-bit ones, are rejected at every depth.
  for (int f : {8, 9, 0x80, 0xFF}) {
    for (int d = 0; d < 5; ++d) EXPECT_FALSE(ChkDepthAndFormat(TBitDepth(d), TPixFormat(f))) << d << " " << f;
  }
  // Out-of-range depths are rejected even with pfNone.
  for (int d : {5, 0xFF}) EXPECT_FALSE(ChkDepthAndFormat(TBitDepth(d), pfNone)) << d;
}

TEST(Zorgbcolor, ChkCompatibleFormatMatrix) {
  // Each format is compatible with itself. Beyond that, only 555 with 5551 and the two 32-bit
  // formats with each other are compatible, in both directions.
  const char* const compatible[8] = {"10000000", "01000000", "00110000", "00110000",
                                     "00001000", "00000100", "00000011", "00000011"};
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      EXPECT_EQ(ChkCompatibleFormat(TPixFormat(a), TPixFormat(b)), compatible[a][b] == '1') << a << " " << b;
    }
  }
}

TEST(Zorgbcolor, PixelRoutinesMoveTheLowBytes) {
  for (int depth = 1; depth <= 4; ++depth) {
    SCOPED_TRACE(depth);
    std::vector<uint8_t> buf(6, 0xEE), want(6, 0xEE);
    // The pixel starts one byte in, so the 0xEE bytes around it catch writes outside its width. A
    // little-endian put of 0x44332211 writes 11, 22, 33, 44 up to the width.
    PixelPutProcTable[depth](buf.data() + 1, 0x44332211);
    for (int b = 0; b < depth; ++b) want[1 + b] = uint8_t(0x11 * (b + 1));
    EXPECT_EQ(buf, want);
    // Get returns only the low bytes of the width; width 4 uses ~0 because 1u << 32 is undefined.
    EXPECT_EQ(PixelGetProcTable[depth](buf.data() + 1), 0x44332211u & (depth == 4 ? ~0u : (1u << 8 * depth) - 1));
    std::vector<uint8_t> copy(6, 0xEE);
    PixelCopyProcTable[depth](copy.data() + 1, buf.data() + 1);
    EXPECT_EQ(copy, want);
  }
}

// Every 16-bit pixel: unpacking widens each field as the masks say, and
// packing the colour back gives the pixel's colour fields.
TEST(Zorgbcolor, SixteenBitPixelsUnpackAndPackBack) {
  for (TPixFormat f : {pf16_565, pf16_555, pf16_5551, pf16_4444}) {
    SCOPED_TRACE(int(f));
    // Alpha and unused bits lie outside colourBits, so packing back must clear them, for example
    // bit 15 of a 555 pixel.
    const uint32_t colourBits = _RGBBitMask[f][0] | _RGBBitMask[f][1] | _RGBBitMask[f][2];
    for (uint32_t p = 0; p < 0x10000; ++p) {
      const uint32_t c = RGBfromProcTable[f](p);
      ASSERT_EQ(c, UnpackByMasks(f, p)) << std::hex << p;
      // Widening repeats the top bits, so truncating back recovers each field exactly; the ASSERT
      // ends the test at the first mismatch.
      ASSERT_EQ(RGBtoProcTable[f](c & 0xFFFFFF), p & colourBits) << std::hex << p;
    }
  }
}

TEST(Zorgbcolor, EveryColourPacksByTheMasks) {
  for (TPixFormat f : kFormats) {
    SCOPED_TRACE(int(f));
    const TRGBtoProc to = RGBtoProcTable[f];
    for (uint32_t c = 0; c < (1u << 24); ++c) {
      // Tries all 2^24 colours for each format; FAIL returns from the test at the first
      // mismatching colour and reports it.
      if (to(c) != PackByMasks(f, c)) {
        FAIL() << std::hex << c << " -> " << to(c);
      }
    }
  }
}

TEST(Zorgbcolor, WideFormatsPassTheColour) {
  EXPECT_EQ(RGBfrom24_888(0x00123456), 0x00123456u);
  EXPECT_EQ(RGBfrom32_888(0xAB123456), 0xAB123456u);  // the fourth byte comes along
  EXPECT_EQ(RGBfrom32_8888(0xAB123456), 0x00123456u);
  EXPECT_EQ(RGBto32_8888(0x00123456), 0x00123456u);
}

struct VectorCase {
  const char* name;
  uint32_t got, want;
};

TEST(Zorgbcolor, WorkedExamples) {
  uint8_t px[2];
  // The bytes are little-endian, so the quad is 0xAB123456: colour 0x123456 plus alpha byte 0xAB.
  RGBQUADcpyTo16_4444(px, Bytes("56 34 12 ab").data(), 1);
  const uint32_t quadTo4444 = LoadBytes(px, 2);

  // 4444 survives From then To with its alpha; 5551 comes back with alpha 0.
  uint8_t quad[4], back4444[2], back5551[2];
  // As 4444, 0xF135 is alpha 15 with fields 1, 3 and 5; as 5551, 0xFFFF is white with the alpha
  // bit set.
  const auto p4444 = Bytes("35 f1"), p5551 = Bytes("ff ff");
  RGBQUADcpyFrom16_4444(quad, p4444.data(), 1);
  RGBQUADcpyTo16_4444(back4444, quad, 1);
  RGBQUADcpyFrom16_5551(quad, p5551.data(), 1);
  // Unpacking 5551 0xFFFF gives 0x01FFFFFF, so the fourth byte is 1, and packing back keeps only
  // the colour bits, 0x7FFF.
  const uint8_t quad5551Alpha = quad[3];
  RGBQUADcpyTo16_5551(back5551, quad, 1);

  const VectorCase cases[] = {
      {"565 of white", RGBto16_565(0xFFFFFF), 0xFFFF},
      {"565 of 0xFFFF", RGBfrom16_565(0xFFFF), 0xFFFFFF},
      {"565 of each field 1", RGBfrom16_565(0x0821), 0x080408},
      {"555 of white", RGBto16_555(0xFFFFFF), 0x7FFF},
      {"5551 of the alpha bit", RGBfrom16_5551(0x8000), 0x01000000},
      {"4444 of 0x123456", RGBto16_4444(0x123456), 0x0135},
      {"4444 of alpha 15, 1, 3, 5", RGBfrom16_4444(0xF135), 0x0F113355},
      {"quad to 4444 keeps the low alpha nibble", quadTo4444, 0xB135},
      {"4444 round trip", LoadBytes(back4444, 2), 0xF135},
      {"5551 from keeps bit 15 as 1", quad5551Alpha, 1},
      {"5551 round trip drops the alpha", LoadBytes(back5551, 2), 0x7FFF},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name << std::hex << " got " << c.got;
}

// Each converter against its per-pixel definition: counts 0..37, rows at
// every misalignment, the source at the very end of its own allocation
// (so the address sanitizer sees any read past it) and canaries around
// the destination (so a write past it shows).
TEST(Zorgbcolor, RowConvertersMatchTheirPixels) {
  // The fixed seed makes the random sources and canaries repeat on every run.
  std::mt19937 rng = zotest::SeededRandom(101);
  for (Family family : {Family::QuadTo, Family::QuadFrom, Family::TripleTo, Family::TripleFrom}) {
    for (TPixFormat f : kFormats) {
      SCOPED_TRACE(testing::Message() << "family " << int(family) << " format " << int(f));
      const int n = _FormatAndDepthTable[f];
      const bool to = family == Family::QuadTo || family == Family::TripleTo;
      const int row = family == Family::QuadTo || family == Family::QuadFrom ? 4 : 3;
      // The colour row (4 or 3 bytes) is on one side and the format width n on the other; QuadFrom
      // with 565 reads 2 bytes and writes 4 per pixel.
      const int inBytes = to ? row : n, outBytes = to ? n : row;
      for (uint32_t count = 0; count <= 37; ++count) {
        for (int misalign = 0; misalign < 4; ++misalign) {
          const size_t in = size_t(count) * inBytes, out = size_t(count) * outBytes;
          // The source is allocated to end at its last byte, so a read past count pixels leaves
          // the allocation.
          auto src = std::make_unique<uint8_t[]>(in + misalign);
          for (size_t i = 0; i < in + misalign; ++i) src[i] = uint8_t(rng());
          const uint8_t* s = src.get() + misalign;
          // The 3 extra bytes absorb misalignment: with misalign m, the trailing canary is
          // kColourCanary + 3 - m bytes, never shorter than kColourCanary.
          std::vector<uint8_t> dst(2 * kColourCanary + out + 3);
          for (auto& b : dst) b = uint8_t(rng());
          uint8_t* d = dst.data() + kColourCanary + misalign;
          // The expected buffer starts as a copy of the whole buffer, so the canaries must come
          // out unchanged and only the converted pixels may differ.
          std::vector<uint8_t> want = dst;
          for (uint32_t i = 0; i < count; ++i) {
            ConvertColourPixel(family, f, want.data() + (d - dst.data()) + size_t(i) * outBytes, s + size_t(i) * inBytes);
          }
          // The converter must return its destination pointer, and with count 0 it must write
          // nothing.
          ASSERT_EQ(Table(family)[f](d, s, count), d);
          ASSERT_EQ(dst, want) << "count " << count << " misalign " << misalign;
        }
      }
    }
  }
}

TEST(Zorgbcolor, PaletteRowsCopyTheirEntries) {
  std::vector<uint8_t> palette(256 * 4);
  // Byte i is i*7+1 modulo 256, so neighbouring bytes always differ by 7 and a misplaced copy
  // shows.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 + 1);
  const auto indices = Bytes("00 ff 10 01 80");
  for (uint32_t count = 0; count <= 5; ++count) {
    SCOPED_TRACE(count);
    // Four 0xEE guard bytes sit on each side of each row.
    std::vector<uint8_t> quads(count * 4 + 8, 0xEE), triples(count * 3 + 8, 0xEE);
    std::vector<uint8_t> wantQuads = quads, wantTriples = triples;
    for (uint32_t i = 0; i < count; ++i) {
      // Index i selects its 4-byte palette entry, and triples take the entry's first three bytes.
      std::memcpy(&wantQuads[4 + i * 4], &palette[indices[i] * 4], 4);
      std::memcpy(&wantTriples[4 + i * 3], &palette[indices[i] * 4], 3);
    }
    EXPECT_EQ(RGBQUADcpyFrom8(quads.data() + 4, indices.data(), palette.data(), count), quads.data() + 4);
    EXPECT_EQ(RGBTRIPLEcpyFrom8(triples.data() + 4, indices.data(), palette.data(), count), triples.data() + 4);
    EXPECT_EQ(quads, wantQuads);
    EXPECT_EQ(triples, wantTriples);
  }
  // With a zero count and null pointers, the converter must return the null destination.
  EXPECT_EQ(RGBQUADcpyFrom8(nullptr, nullptr, nullptr, 0), nullptr);
  // Every row converter from triples must do the same; index 0 is skipped because its entry is
  // null.
  for (int f = 1; f < kPixFormatCount; ++f) EXPECT_EQ(_RGBTRIPLEcpyToProcTable[f](nullptr, nullptr, 0), nullptr);
}
