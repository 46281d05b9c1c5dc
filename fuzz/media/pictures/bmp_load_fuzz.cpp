// The first byte picks the decoder (picture, alpha plane or palette), the
// pixel format and whether to ask for blocks; the rest is read as a BMP.
// A success delivers whole blocks of the reported size, a failure leaves
// the caller's variables null.
#include <cstdint>
#include <cstdlib>

#include "fuzz/PictureFuzz.h"
#include "media/pictures/Zobmp.h"
#include "rtl/Types.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  picfuzz::SetUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const bool sizeOnly = (mode & 0x80) != 0;
  TMemoryStream stream;
  picfuzz::Fill(stream, data + 1, size - 1);
  int w = -1;
  int h = -1;
  switch ((mode >> 3) % 3) {
    case 0: {
      const TPixFormat format = picfuzz::FormatOf(mode);
      unsigned char* pixels = nullptr;
      const bool ok = LoadBmp(&stream, sizeOnly ? nullptr : &pixels, &w, &h, format);
      if (!ok && pixels) std::abort();
      if (ok && !sizeOnly) {
        if (!pixels || w < 1 || h < 1) std::abort();
        picfuzz::Touch(pixels, size_t(w) * size_t(h) * _FormatAndDepthTable[format]);
      }
      GlobalHeapFree(pixels);
      break;
    }
    case 1: {
      unsigned char* plane = nullptr;
      const bool ok = LoadAlpha(&stream, sizeOnly ? nullptr : &plane, &w, &h);
      if (!ok && plane) std::abort();
      if (ok && !sizeOnly) {
        if (!plane || w < 1 || h < 1) std::abort();
        picfuzz::Touch(plane, size_t(w) * size_t(h));
      }
      GlobalHeapFree(plane);
      break;
    }
    default: {
      RGBQUAD* palette = nullptr;
      unsigned char* indices = nullptr;
      const bool wantPalette = (mode & 1) != 0;
      const bool wantIndices = (mode & 2) != 0;
      const bool ok = LoadPalette(&stream, wantPalette ? &palette : nullptr, wantIndices ? &indices : nullptr, &w, &h);
      if (!ok && (palette || indices)) std::abort();
      if (ok) {
        if ((wantPalette && !palette) || (wantIndices && !indices) || w < 1 || h < 1) std::abort();
        if (palette) picfuzz::Touch(reinterpret_cast<unsigned char*>(palette), kBmpPaletteBytes);
        if (indices) picfuzz::Touch(indices, size_t(w) * size_t(h));
      }
      GlobalHeapFree(palette);
      GlobalHeapFree(indices);
      break;
    }
  }
  return 0;
}
