// The pixel vocabulary of every bitmap, loader, kernel and surface: depths
// (bytes per pixel) and pixel formats, their masks and sizes, the per-depth
// pixel routines, packing a 0x00RRGGBB colour into a pixel and back, and the
// row converters between every format and RGBQUAD or RGBTRIPLE rows.
//
// Every table is indexed by a TPixFormat (8 entries) or a TBitDepth (5
// entries) and has null at pfNone or bdNone; callers check the range first
// (ChkDepthAndFormat does for a pair). All functions are stateless.
#pragma once

#include <cstdint>

#include "core/base/Zobitmap.h"
#include "core/base/Zomem.h"

// Bytes per pixel; code multiplies by it directly.
enum TBitDepth : uint8_t { bdNone = 0, bd8 = 1, bd16 = 2, bd24 = 3, bd32 = 4 };

// 16-bit pixels are one little-endian word; the 24- and 32-bit ones are
// bytes blue, green, red (then a spare byte, or alpha for pf32_8888).
enum TPixFormat : uint8_t {
  pfNone = 0,     // no direct colour; also 8-bit palette bitmaps
  pf16_565 = 1,   // red 15-11, green 10-5, blue 4-0
  pf16_555 = 2,   // bit 15 unused, red 14-10, green 9-5, blue 4-0
  pf16_5551 = 3,  // as pf16_555 with a one-bit alpha in bit 15
  pf16_4444 = 4,  // alpha 15-12, red 11-8, green 7-4, blue 3-0
  pf24_888 = 5,
  pf32_888 = 6,
  pf32_8888 = 7,
};

constexpr int kPixFormatCount = 8;
constexpr int kBitDepthCount = 5;

// Masks by format, in the order red, green, blue, alpha.
extern const uint32_t _RGBBitMask[kPixFormatCount][4];
// Bytes per pixel by format: 0, 2, 2, 2, 2, 3, 4, 4.
extern const uint8_t _FormatAndDepthTable[kPixFormatCount];

// pfNone goes with any depth, each other format with its own depth; any
// other pair, and any value outside the enumerations, is false.
bool ChkDepthAndFormat(TBitDepth depth, TPixFormat format);
// Equal formats, or pf32_888 with pf32_8888, or pf16_555 with pf16_5551.
bool ChkCompatibleFormat(TPixFormat a, TPixFormat b);
// When a newly set depth or format does not go with the other one, that
// one follows: a depth takes its own format (none for 8 bits), a format
// its depth. Values with no match leave it as it is.
void MatchFormatToDepth(TBitDepth depth, TPixFormat& format);
void MatchDepthToFormat(TPixFormat format, TBitDepth& depth);

// Store the low 1-4 bytes of v, lowest first; read them zero-extended;
// copy one pixel.
void PixelPut8(uint8_t* p, uint32_t v);
void PixelPut16(uint8_t* p, uint32_t v);
void PixelPut24(uint8_t* p, uint32_t v);
void PixelPut32(uint8_t* p, uint32_t v);
uint32_t PixelGet8(const uint8_t* p);
uint32_t PixelGet16(const uint8_t* p);
uint32_t PixelGet24(const uint8_t* p);
uint32_t PixelGet32(const uint8_t* p);
void PixelCopy8(uint8_t* dest, const uint8_t* source);
void PixelCopy16(uint8_t* dest, const uint8_t* source);
void PixelCopy24(uint8_t* dest, const uint8_t* source);
void PixelCopy32(uint8_t* dest, const uint8_t* source);

// Colour 0x00RRGGBB to pixel: channels are cut to their field width;
// alpha fields are 0. The 24- and 32-bit pixels are the colour itself.
uint32_t RGBto16_565(uint32_t colour);
uint32_t RGBto16_555(uint32_t colour);
uint32_t RGBto16_5551(uint32_t colour);
uint32_t RGBto16_4444(uint32_t colour);
uint32_t RGBto24_888(uint32_t colour);
uint32_t RGBto32_888(uint32_t colour);
uint32_t RGBto32_8888(uint32_t colour);

// Pixel to colour: a narrow field is widened by repeating its top bits.
// The top byte is 0 for 565, bit 15 for 555 and 5551, the alpha nibble
// (not widened) for 4444, the pixel's fourth byte for pf24_888 and
// pf32_888, and 0 for pf32_8888.
uint32_t RGBfrom16_565(uint32_t pixel);
uint32_t RGBfrom16_555(uint32_t pixel);
uint32_t RGBfrom16_5551(uint32_t pixel);
uint32_t RGBfrom16_4444(uint32_t pixel);
uint32_t RGBfrom24_888(uint32_t pixel);
uint32_t RGBfrom32_888(uint32_t pixel);
uint32_t RGBfrom32_8888(uint32_t pixel);

// Row converters: count pixels in, count pixels out, nothing read or
// written past either row; they return dest. What they do with the fourth
// byte of a quad:
//   RGBQUADcpyTo   16_4444 takes its low nibble as alpha, the other 16-bit
//                  formats drop it (bit 15 = 0), 24-bit drops it, 32-bit
//                  copies it.
//   RGBQUADcpyFrom writes 0 (565, 24-bit), bit 15 (555, 5551), the alpha
//                  nibble (4444), or copies the pixel (32-bit).
//   RGBTRIPLEcpyTo writes 0 into alpha fields and spare bytes.
//   RGBTRIPLEcpyFrom drops alpha.
using TRowConvertProc = void* (*)(void* dest, const void* source, uint32_t count);

void* RGBQUADcpyTo16_565(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyTo16_555(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyTo16_5551(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyTo16_4444(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyTo24_888(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyTo32_888(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyTo32_8888(void* dest, const void* source, uint32_t count);

void* RGBQUADcpyFrom16_565(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyFrom16_555(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyFrom16_5551(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyFrom16_4444(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyFrom24_888(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyFrom32_888(void* dest, const void* source, uint32_t count);
void* RGBQUADcpyFrom32_8888(void* dest, const void* source, uint32_t count);

void* RGBTRIPLEcpyTo16_565(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyTo16_555(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyTo16_5551(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyTo16_4444(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyTo24_888(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyTo32_888(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyTo32_8888(void* dest, const void* source, uint32_t count);

void* RGBTRIPLEcpyFrom16_565(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyFrom16_555(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyFrom16_5551(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyFrom16_4444(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyFrom24_888(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyFrom32_888(void* dest, const void* source, uint32_t count);
void* RGBTRIPLEcpyFrom32_8888(void* dest, const void* source, uint32_t count);

// 8-bit palette indices to 4-byte pixels (all four bytes of the entry) or
// 3-byte pixels (blue, green, red of the entry). The palette is 256
// RGBQUAD entries.
void* RGBQUADcpyFrom8(void* dest, const void* source, const void* palette, uint32_t count);
void* RGBTRIPLEcpyFrom8(void* dest, const void* source, const void* palette, uint32_t count);

using TRGBtoProc = uint32_t (*)(uint32_t colour);
using TRGBfromProc = uint32_t (*)(uint32_t pixel);
using TPixelPutProc = void (*)(uint8_t* p, uint32_t v);
using TPixelGetProc = uint32_t (*)(const uint8_t* p);
using TPixelCopyProc = void (*)(uint8_t* dest, const uint8_t* source);
using TMemsetProc = void* (*)(void* dest, uint32_t value, uint32_t count);
using TMemcpyProc = void* (*)(void* dest, const void* source, uint32_t count);
using TMemcpyKProc = void* (*)(void* dest, const void* source, uint32_t count, uint32_t key);
using TMemcpyMProc = void* (*)(void* dest, const void* source, uint32_t count, const void* mask, int32_t maskBits);

// By TPixFormat.
extern const TRowConvertProc _RGBQUADcpyToProcTable[kPixFormatCount];
extern const TRowConvertProc _RGBQUADcpyFromProcTable[kPixFormatCount];
extern const TRowConvertProc _RGBTRIPLEcpyToProcTable[kPixFormatCount];
extern const TRowConvertProc _RGBTRIPLEcpyFromProcTable[kPixFormatCount];
extern const TRGBtoProc RGBtoProcTable[kPixFormatCount];
extern const TRGBfromProc RGBfromProcTable[kPixFormatCount];

// By TBitDepth.
extern const TPixelPutProc PixelPutProcTable[kBitDepthCount];
extern const TPixelGetProc PixelGetProcTable[kBitDepthCount];
extern const TPixelCopyProc PixelCopyProcTable[kBitDepthCount];
extern const TMemsetProc MemsetProcTable[kBitDepthCount];
extern const TMemcpyKProc MemcpyKProcTable[kBitDepthCount];
extern const TMemcpyProc MemcpyRProcTable[kBitDepthCount];
extern const TMemcpyKProc MemcpyRKProcTable[kBitDepthCount];
extern const TMemcpyMProc MemcpyMProcTable[kBitDepthCount];
extern const TMemcpyMProc MemcpyRMProcTable[kBitDepthCount];
