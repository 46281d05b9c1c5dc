// Decodes arbitrary bytes as an LZ77 stream. The first three bytes give the
// output limit (little-endian, at most 1 MiB), the rest is the stream. The
// decoder must never ask for bytes beyond the stream, never hand out more
// than the limit, succeed only with exactly the limit handed out, and agree
// with a plain item-by-item decoder on the result and the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/codecs/Zomariel.h"

namespace {

constexpr uint32_t kMaxOutput = 1 << 20;

// The format read one byte at a time, with the same refusals: a stream
// that ends inside an item, distance 0 or beyond the output, or a match
// longer than the decoder's buffer allows.
bool PlainDecode(const uint8_t* in, size_t size, size_t limit, std::vector<uint8_t>& out) {
  size_t pos = 0;
  uint32_t flag = 0;
  int items = 0;
  while (out.size() < limit) {
    if (items == 0) {
      if (size - pos < 4) return false;
      flag = uint32_t(in[pos]) | uint32_t(in[pos + 1]) << 8 | uint32_t(in[pos + 2]) << 16 | uint32_t(in[pos + 3]) << 24;
      pos += 4;
    }
    const bool match = flag & (0x80000000u >> items);
    items = (items + 1) % 32;
    if (pos == size) return false;
    if (!match) {
      out.push_back(in[pos++]);
      continue;
    }
    const int token = in[pos++];
    size_t length = size_t(token >> 4) + 1;
    size_t distance = size_t(token & 15) + 1;
    if (length == 15) {
      if (pos == size) return false;
      length = in[pos++];
    } else if (length == 16) {
      if (size - pos < 2) return false;
      length = in[pos] | size_t(in[pos + 1]) << 8;
      pos += 2;
    }
    if (distance >= 11) {
      if (pos == size) return false;
      distance = (distance - 11) * 256 + in[pos++];
    }
    if (distance == 0 || distance > out.size() || length > 16384) return false;
    for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
  out.resize(limit);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int limit = int((data[0] | data[1] << 8 | uint32_t(data[2]) << 16) % (kMaxOutput + 1));
  const uint8_t* stream = data + 3;
  const size_t streamSize = size - 3;
  size_t pos = 0;
  std::vector<uint8_t> written;
  const TCodecReadIn readIn = [&](uint8_t* buffer, int count) {
    if (count <= 0 || size_t(count) > streamSize - pos) __builtin_trap();
    for (int i = 0; i < count; ++i) buffer[i] = stream[pos++];
    return true;
  };
  const TCodecWriteOut writeOut = [&](const uint8_t* buffer, int count) {
    if (count <= 0 || written.size() + size_t(count) > size_t(limit)) __builtin_trap();
    written.insert(written.end(), buffer, buffer + count);
    return true;
  };
  TMarielDecode decoder;
  const bool ok = decoder.Decode(int(streamSize), limit, readIn, writeOut, {});
  std::vector<uint8_t> plain;
  plain.reserve(size_t(limit));
  const bool plainOk = streamSize == 0 ? limit == 0 : PlainDecode(stream, streamSize, size_t(limit), plain);
  if (ok != plainOk) __builtin_trap();
  if (ok && written != plain) __builtin_trap();
  return 0;
}
