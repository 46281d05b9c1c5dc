// Helpers of the decoder tests: a memory stream over given bytes and a
// loop that drains a decoder in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "media/sound/Zoacm.h"
#include "rtl/Streams.h"
#include "tools/audiofiles/AudioFiles.h"

namespace soundtest {

inline std::unique_ptr<TMemoryStream> StreamOf(const audiofiles::ByteVec& bytes) {
  auto s = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s->SetPosition(0);
  return s;
}

struct Drained {
  audiofiles::ByteVec bytes;
  bool lastAnswer = true;
  bool finished = false;
};

// Converts in pieces of the given sizes, used in turn, until the decoder
// finishes, answers false or hands out nothing.
inline Drained Drain(TZoAcm& acm, const std::vector<uint64_t>& sizes) {
  Drained d;
  for (size_t i = 0; i < 1000000; ++i) {
    const uint64_t size = sizes[i % sizes.size()];
    audiofiles::ByteVec buffer(size + 1, 0xA5);
    d.lastAnswer = acm.Convert(buffer.data(), size);
    if (acm.GetLastSize() > size || buffer[size] != 0xA5) {
      ADD_FAILURE() << "wrote past the request";
      break;
    }
    d.bytes.insert(d.bytes.end(), buffer.begin(), buffer.begin() + int64_t(acm.GetLastSize()));
    if (!d.lastAnswer || acm.IsFinish() || acm.GetLastSize() == 0) break;
  }
  d.finished = acm.IsFinish();
  return d;
}

}  // namespace soundtest
