// ADP1 files through the decoder: open, convert to the end in odd pieces,
// restart once.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/Zoacm.h"
#include "rtl/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryStream stream;
  stream.WriteBuffer(data, int64_t(size));
  TZoAcm acm;
  if (!acm.OpenAdp(&stream, 0, 0, 0)) return 0;
  static const uint64_t kPieces[] = {3, 1000, 65536};
  std::vector<uint8_t> buffer(65536);
  for (int i = 0; i < 4096; ++i) {
    if (!acm.Convert(buffer.data(), kPieces[i % 3]) || acm.IsFinish() || acm.GetLastSize() == 0) break;
  }
  if (acm.ReStart()) acm.Convert(buffer.data(), buffer.size());
  return 0;
}
