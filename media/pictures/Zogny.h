// The program's scrambled raw picture stream: width and height as int32
// little-endian, then the rows top first, each width pixels of blue,
// green, red. Every byte, header included, is XORed with entry
// (offset mod 256) of a 256-byte key table that the caller keeps.
//
// Buffers and failures follow the other picture decoders: a null block
// address reads only the size; the caller's block comes with its capacity
// in bytes; a failure is false with what the call allocated freed and
// LastPictureFailure() telling why.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/pictures/Zopicture.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Streams.h"

constexpr int kGnyKeyBytes = 256;

bool LoadGny(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
             const uint8_t* key, size_t pixelsCapacity = 0);

// The inverse of LoadGny: writes width x height pixels given as rows of
// blue, green, red, top first (width x 3 bytes a row, no padding), under
// the key. False with nothing written for a null stream, pixels or key, or
// a side below 1 or beyond the picture caps; false also when the stream
// takes fewer bytes than given or raises.
bool SaveGnyStream(TStream* stream, const unsigned char* bgr, int width, int height, const uint8_t* key);
