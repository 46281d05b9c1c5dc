// The first byte picks the pixel format and the size query; the rest is
// read as a scrambled raw picture stream under a synthetic key. A success
// delivers a whole block of the reported size, a failure leaves the
// caller's variable null.
#include <cstdint>
#include <vector>

#include "fuzz/PictureFuzz.h"
#include "media/pictures/Zogny.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  picfuzz::SetUp(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> key = picfuzz::GnyKey();
  return picfuzz::LoadOneBlock(data, size, [](TStream* stream, unsigned char** pixels, int* w, int* h,
                                               TPixFormat format) {
    return LoadGny(stream, pixels, w, h, format, key.data());
  });
}
