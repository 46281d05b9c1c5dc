// MP3 files through the decoder and the MPEG converter: open, convert to
// the end in odd pieces, restart once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/Zoacm.h"
#include "platform/mpg123/Mpg123Converter.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    plat::InstallMpg123Converter();
    return true;
  }();
  (void)installed;
  TMemoryStream stream;
  stream.WriteBuffer(data, int64_t(size));
  TZoAcm acm;
  if (!acm.OpenMp3(&stream, true, 0, 0, 0)) return 0;
  static const uint64_t kPieces[] = {5, 4608, 65536};
  std::vector<uint8_t> buffer(65536);
  for (int i = 0; i < 4096; ++i) {
    if (!acm.Convert(buffer.data(), kPieces[i % 3]) || acm.IsFinish() || acm.GetLastSize() == 0) break;
  }
  if (acm.ReStart()) acm.Convert(buffer.data(), buffer.size());
  return 0;
}
