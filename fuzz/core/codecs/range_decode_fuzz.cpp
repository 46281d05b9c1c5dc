// The range decoder on arbitrary input: the first three bytes give the
// room (at most 1 MiB), the rest is the coded stream. It must never crash,
// overrun or hang; a true result reports at most the room, and an exact
// decode exactly the room. A second call goes on with the carried model.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/codecs/Zococotte.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t room = std::min<size_t>(data[0] | (data[1] << 8) | (data[2] << 16), size_t(1) << 20);
  const std::span<const uint8_t> stream(data + 3, size - 3);
  std::vector<uint8_t> out(room);
  TRangeDecode decoder;
  if (!decoder.Initialize()) __builtin_trap();
  for (int call = 0; call < 2; ++call) {
    if (decoder.Decode(stream, out)) {
      if (decoder.GetResultSize() < 0 || size_t(decoder.GetResultSize()) > room) __builtin_trap();
    } else if (decoder.GetResultSize() != 0) {
      __builtin_trap();
    }
  }
  if (!decoder.Reset()) __builtin_trap();
  if (decoder.DecodeExact(stream, out) && size_t(decoder.GetResultSize()) != room) __builtin_trap();
  return 0;
}
