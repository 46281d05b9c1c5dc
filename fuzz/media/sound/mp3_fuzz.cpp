// MP3 files through the decoder and the MPEG converter: open, convert to
// the end in odd pieces, restart once.
#include <cstddef>
#include <cstdint>

#include "fuzz/AcmFuzz.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  acmfuzz::InstallMp3Once();
  TMemoryStream stream;
  stream.WriteBuffer(data, int64_t(size));
  TZoAcm acm;
  if (!acm.OpenMp3(&stream, true, 0, 0, 0)) return 0;
  static const uint64_t kPieces[] = {5, 4608, 65536};
  acmfuzz::ConvertInPieces(acm, kPieces);
  return 0;
}
