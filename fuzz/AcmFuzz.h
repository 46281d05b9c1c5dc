// What the sound decoder's fuzz targets share: the MPEG converter
// installed once, and converting an opened source to its end in odd
// pieces, then restarting once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/sound/Zoacm.h"
#include "plat/Mpg123Converter.h"

namespace acmfuzz {

inline void InstallMp3Once() {
  static const bool installed = [] {
    plat::InstallMpg123Converter();
    return true;
  }();
  (void)installed;
}

// Converts in the piece sizes given, in turn, until the source ends, a
// call fails or gives nothing, 4096 pieces have gone or limit bytes came
// out; then restarts once and converts one more buffer.
template <size_t N>
void ConvertInPieces(TZoAcm& acm, const uint64_t (&pieces)[N], uint64_t limit = UINT64_MAX) {
  std::vector<uint8_t> buffer(65536);
  uint64_t total = 0;
  for (int i = 0; i < 4096 && total < limit; ++i) {
    if (!acm.Convert(buffer.data(), pieces[size_t(i) % N]) || acm.IsFinish() || acm.GetLastSize() == 0) break;
    total += acm.GetLastSize();
  }
  if (acm.ReStart()) acm.Convert(buffer.data(), buffer.size());
}

}  // namespace acmfuzz
