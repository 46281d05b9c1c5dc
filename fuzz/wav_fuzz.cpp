// WAV files through the chunk walk and the decoder: open as found and
// converted to another shape, convert to the end in odd pieces, restart
// once and convert a little more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/Zoacm.h"
#include "platform/mpg123/Mpg123Converter.h"
#include "rtl/Streams.h"

namespace {

void Run(TZoAcm& acm) {
  static const uint64_t kPieces[] = {1, 333, 4099, 65536};
  std::vector<uint8_t> buffer(65536);
  uint64_t total = 0;
  for (int i = 0; i < 4096 && total < (uint64_t(32) << 20); ++i) {
    const uint64_t n = kPieces[i % 4];
    if (!acm.Convert(buffer.data(), n) || acm.IsFinish() || acm.GetLastSize() == 0) break;
    total += acm.GetLastSize();
  }
  if (acm.ReStart()) acm.Convert(buffer.data(), buffer.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    plat::InstallMpg123Converter();
    return true;
  }();
  (void)installed;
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
