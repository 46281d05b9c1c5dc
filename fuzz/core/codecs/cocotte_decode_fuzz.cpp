// The block-sorting decoder on arbitrary input: the first three bytes give
// the output limit (at most 1 MiB), the rest is the stream. It must never
// crash, hang, ask for input past the stream or hand out more than the
// limit; true means exactly the limit was handed out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/codecs/Zococotte.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int limit = int(std::min<size_t>(data[0] | (data[1] << 8) | (data[2] << 16), size_t(1) << 20));
  const uint8_t* stream = data + 3;
  const size_t streamSize = size - 3;
  size_t read = 0;
  int64_t written = 0;
  TCocotteDecode decoder;
  const bool ok = decoder.Decode(
      int(streamSize), limit,
      [&](uint8_t* buffer, int count) {
        if (count < 0 || read + size_t(count) > streamSize) __builtin_trap();
        std::memcpy(buffer, stream + read, size_t(count));
        read += size_t(count);
        return true;
      },
      [&](const uint8_t* buffer, int count) {
        if (count < 0) __builtin_trap();
        // Every byte handed out must be readable.
        volatile uint8_t sink = 0;
        for (int i = 0; i < count; ++i) sink = sink ^ buffer[i];
        written += count;
        if (written > limit) __builtin_trap();
        return true;
      },
      nullptr);
  if (ok && written != limit) __builtin_trap();
  return 0;
}
