// The first byte picks the pixel format and the size query; the rest is
// read as a scrambled raw picture stream under a synthetic key. A success
// delivers a whole block of the reported size, a failure leaves the
// caller's variable null.
#include <cstdint>
#include <cstdlib>

#include "fuzz/PictureFuzz.h"
#include "media/Zogny.h"
#include "rtl/Types.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  picfuzz::SetUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> key = picfuzz::GnyKey();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const TPixFormat format = picfuzz::FormatOf(mode);
  const bool sizeOnly = (mode & 0x80) != 0;
  TMemoryStream stream;
  picfuzz::Fill(stream, data + 1, size - 1);
  unsigned char* pixels = nullptr;
  int w = -1;
  int h = -1;
  const bool ok = LoadGny(&stream, sizeOnly ? nullptr : &pixels, &w, &h, format, key.data());
  if (!ok && pixels) std::abort();
  if (ok && (w < 1 || h < 1 || (!sizeOnly && !pixels))) std::abort();
  if (pixels) picfuzz::Touch(pixels, size_t(w) * size_t(h) * _FormatAndDepthTable[format]);
  GlobalHeapFree(pixels);
  return 0;
}
