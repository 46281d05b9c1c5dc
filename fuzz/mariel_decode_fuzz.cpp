// Decodes arbitrary bytes as an LZ77 stream. The first three bytes give the
// output limit (little-endian, at most 1 MiB), the rest is the stream. The
// decoder must never ask for bytes beyond the stream, never hand out more
// than the limit, and succeed only with exactly the limit handed out.
#include <cstddef>
#include <cstdint>

#include "core/Zomariel.h"

namespace {

constexpr uint32_t kMaxOutput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int limit = int((data[0] | data[1] << 8 | uint32_t(data[2]) << 16) % (kMaxOutput + 1));
  const uint8_t* stream = data + 3;
  const size_t streamSize = size - 3;
  size_t pos = 0;
  int64_t written = 0;
  const TCodecReadIn readIn = [&](uint8_t* buffer, int count) {
    if (count <= 0 || size_t(count) > streamSize - pos) __builtin_trap();
    for (int i = 0; i < count; ++i) buffer[i] = stream[pos++];
    return true;
  };
  const TCodecWriteOut writeOut = [&](const uint8_t* buffer, int count) {
    if (count <= 0) __builtin_trap();
    volatile uint8_t touch = buffer[0] ^ buffer[count - 1];
    (void)touch;
    written += count;
    if (written > limit) __builtin_trap();
    return true;
  };
  TMarielDecode decoder;
  const bool ok = decoder.Decode(int(streamSize), limit, readIn, writeOut, {});
  if (ok && written != limit) __builtin_trap();
  return 0;
}
