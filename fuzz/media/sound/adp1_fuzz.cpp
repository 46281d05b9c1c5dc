// ADP1 files through the decoder: open, convert to the end in odd pieces,
// restart once.
#include <cstddef>
#include <cstdint>

#include "fuzz/AcmFuzz.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, int64_t(size));
  TZoAcm acm;
  if (!acm.OpenAdp(&stream, 0, 0, 0)) return 0;
  static const uint64_t kPieces[] = {3, 1000, 65536};
  acmfuzz::ConvertInPieces(acm, kPieces);
  return 0;
}
