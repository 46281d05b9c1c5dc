// BMP pictures: 8-bit palette and 24-bit files decoded into any pixel
// format (LoadBmp), an 8-bit file read as an opacity plane (LoadAlpha) and
// an 8-bit file's palette and raw indices (LoadPalette). The bitmaps' and
// planes' stream drawing use the first two.
//
// Only the two headers are read: width, height, bits per pixel and colour
// count of the information header. Pixel data follows the headers (or the
// palette), rows bottom-up, each padded to a multiple of 4 bytes; the data
// offset, the compression and the sign of the height are not consulted.
//
// Buffers are tightly packed, top row first, from the global heap. A
// decoder given the address of a null pointer allocates the block and
// stores it there (the caller frees it); given the address of a block it
// fills that block, whose size in bytes the caller passes as its capacity,
// and fails with nothing written when it is too small. A null block
// address reads only the size, which is returned also for refused depths.
// A failure is false: what the call allocated is freed, the caller's
// variables that held null hold null again, and LastPictureFailure() tells
// why. Calls share no state.
#pragma once

#include <cstddef>

#include "core/base/Zobitmap.h"
#include "media/pictures/Zopicture.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Streams.h"

// Bytes of LoadPalette's palette block: 256 entries; those past the
// file's colour count are 0.
constexpr size_t kBmpPaletteBytes = 256 * sizeof(RGBQUAD);

bool LoadBmp(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
             size_t pixelsCapacity = 0);

// Each pixel becomes the grey (blue + green + red) / 3 of its palette
// entry: width x height bytes. 8-bit files only.
bool LoadAlpha(TStream* stream, unsigned char** alpha, int* width, int* height, size_t alphaCapacity = 0);

// The palette (kBmpPaletteBytes) and the width x height index bytes, top
// row first. 8-bit files only. Without a palette address the palette is
// skipped; without a pixel address the indices are not read.
bool LoadPalette(TStream* stream, RGBQUAD** palette, unsigned char** pixels, int* width, int* height,
                 size_t paletteCapacity = 0, size_t pixelsCapacity = 0);
