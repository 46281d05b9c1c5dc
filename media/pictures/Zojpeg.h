// JPEG pictures decoded through libjpeg into any pixel format, read from a
// stream in 4,096-byte blocks. Grey-scale files load as grey RGB. A stream
// that breaks off inside the compressed image data is completed with an
// end-of-image marker and the rest of the picture decodes as the library
// fills it; one that breaks off before the image data fails.
//
// Buffers and failures follow the other picture decoders: a null block
// address reads only the size; the caller's block comes with its capacity
// in bytes; a failure is false with what the call allocated freed and
// LastPictureFailure() telling why (the library's message as its Detail).
// Nothing is printed. Calls share no state.
#pragma once

#include <cstddef>

#include "media/pictures/Zopicture.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Streams.h"

bool LoadJpeg(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
              size_t pixelsCapacity = 0);
