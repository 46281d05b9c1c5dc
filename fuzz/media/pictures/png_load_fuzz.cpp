// The first byte picks the pixel format and which blocks to ask for; the
// rest is read as a PNG by the probe, both loaders and the size query.
// A success delivers whole blocks of the reported size, a failure leaves
// the caller's variables null, and the probe answers only 0, 1, 3 or 4.
#include <cstdint>
#include <cstdlib>

#include "fuzz/PictureFuzz.h"
#include "media/pictures/Zopng.h"
#include "rtl/Types.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  picfuzz::SetUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const TPixFormat format = picfuzz::FormatOf(mode);
  const bool whiteMat = (mode & 0x08) != 0;
  const bool wantAlpha = (mode & 0x10) != 0;
  const bool wantPixels = (mode & 0x20) == 0;
  TMemoryStream stream;
  picfuzz::Fill(stream, data + 1, size - 1);

  const int channel = ChkChannelPng(&stream);
  if (channel != 0 && channel != 1 && channel != 3 && channel != 4) std::abort();

  stream.SetPosition(0);
  int w = -1;
  int h = -1;
  if (LoadPng(&stream, nullptr, nullptr, &w, &h, format) && (w < 1 || h < 1)) std::abort();

  stream.SetPosition(0);
  unsigned char* pixels = nullptr;
  unsigned char* alpha = nullptr;
  w = -1;
  h = -1;
  const bool ok = whiteMat ? LoadPngWhiteMat(&stream, wantPixels ? &pixels : nullptr,
                                             wantAlpha ? &alpha : nullptr, &w, &h, format)
                           : LoadPng(&stream, wantPixels ? &pixels : nullptr, wantAlpha ? &alpha : nullptr, &w,
                                     &h, format);
  if (!ok) {
    if (pixels || alpha) std::abort();
    return 0;
  }
  if (w < 1 || h < 1 || (wantPixels && !pixels) || (wantAlpha && !alpha)) std::abort();
  const size_t count = size_t(w) * size_t(h);
  if (pixels) picfuzz::Touch(pixels, count * _FormatAndDepthTable[format]);
  if (alpha) picfuzz::Touch(alpha, count);
  GlobalHeapFree(pixels);
  GlobalHeapFree(alpha);
  return 0;
}
