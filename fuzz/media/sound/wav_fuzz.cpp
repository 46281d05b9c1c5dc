// WAV files through the chunk walk and the decoder: open as found and
// converted to another shape, convert to the end in odd pieces, restart
// once and convert a little more.
#include <cstddef>
#include <cstdint>

#include "fuzz/AcmFuzz.h"
#include "rtl/Streams.h"

namespace {

void Run(TZoAcm& acm) {
  static const uint64_t kPieces[] = {1, 333, 4099, 65536};
  acmfuzz::ConvertInPieces(acm, kPieces, uint64_t(32) << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  acmfuzz::InstallMp3Once();
  TMemoryStream stream;
  stream.WriteBuffer(data, int64_t(size));

  tWAVEFORMATEX format;
  uint64_t offset = 0, dataSize = 0;
  WaveHeaderAnalysis(&stream, &format, kWaveFormatMaxSize, offset, dataSize);

  TZoAcm acm;
  if (acm.OpenWave(&stream, false, 0, 0, 0)) Run(acm);
  if (acm.OpenWave(&stream, false, 1, 8, 11025)) Run(acm);
  return 0;
}
