// PNG reading and writing over streams, through libpng: the channel probe,
// the loaders into any pixel format with an 8-bit alpha buffer (one of
// them takes colours back out of a white matte), and the saver of 8-bit
// RGB and RGBA pictures. The bitmaps' stream drawing and the game's
// screenshots use them.
//
// Buffers are tightly packed, top row first, from the global heap. A
// loader given the address of a null pointer allocates the block and
// stores it there (the caller frees it); given the address of a block it
// fills that block, whose size in bytes the caller passes as its capacity.
// A block that is too small, capacity 0 included, fails the call with
// nothing written. Pixels and alpha both null make a size query.
//
// Every failure is a result (false, or 0 from the probe): what the call
// allocated is freed and the caller's variables that held null hold null
// again; LastPictureFailure() tells why. Nothing is printed. Calls share
// no state and may run on several threads at once.
#pragma once

#include <cstddef>

#include "media/pictures/Zopicture.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Streams.h"

// 1 for a palette picture, 3 for RGB, 4 for RGBA; 0 for grey pictures,
// data that is not a PNG and any failure. The stream is left where the
// header reading stopped: a caller that goes on to load puts it back.
int ChkChannelPng(TStream* stream);

// Decodes the PNG at the stream's position into width x height pixels of
// format and an alpha buffer of width x height bytes. Palette pictures
// must be 8 bits per pixel; grey pictures are refused; 16-bit samples keep
// their high byte; transparency chunks are not consulted.
bool LoadPng(TStream* stream, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
             TPixFormat format, size_t pixelsCapacity = 0, size_t alphaCapacity = 0);
bool LoadPng(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
             size_t pixelsCapacity = 0);

// As LoadPng, but the colours of RGBA pictures are taken back out of a
// white matte by their alpha.
bool LoadPngWhiteMat(TStream* stream, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                     TPixFormat format, size_t pixelsCapacity = 0, size_t alphaCapacity = 0);
bool LoadPngWhiteMat(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
                     size_t pixelsCapacity = 0);

// Writes width x height pixels of format as an 8-bit RGB PNG, or RGBA with
// an alpha buffer. Refused with nothing written: no pixels, a side below
// 1, a format outside pf16_565..pf32_8888.
bool SavePng(TStream* stream, const unsigned char* pixels, const unsigned char* alpha, int width, int height,
             TPixFormat format);
bool SavePng(TStream* stream, const unsigned char* pixels, int width, int height, TPixFormat format);

// The white-matte table: entry [a][c] is the colour c seen over white at
// alpha a taken back out, 255 * (c + a - 255) / a truncated, below 0
// clamped to 0; row 0 is all 0 and row 255 the identity.
extern const unsigned char (&WhiteMatTable)[256][256];
