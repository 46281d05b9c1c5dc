// Every encoder on arbitrary input must give a stream that decodes back to
// the same bytes. The first byte picks the encoder, the rest (at most
// 64 KiB) is the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/codecs/Zococotte.h"
#include "core/codecs/Zomariel.h"

namespace {

using Buffer = std::vector<uint8_t>;

// Range coder round trip in memory. The coded buffer gets four times the input plus 16 bytes, so a
// 10-byte input gets 56. It is then cut to the size the encoder reports, and DecodeExact must fill
// exactly input-size bytes; any failed step traps.
Buffer RangeRoundTrip(const Buffer& in) {
  TRangeEncode encoder;
  TRangeDecode decoder;
  if (!encoder.Initialize() || !decoder.Initialize()) __builtin_trap();
  Buffer coded(in.size() * 4 + 16);
  if (!encoder.Encode(in, coded)) __builtin_trap();
  coded.resize(size_t(encoder.GetResultSize()));
  Buffer out(in.size());
  if (!decoder.DecodeExact(coded, out)) __builtin_trap();
  return out;
}

// Runs a callback-driven encoder and decoder. The read callback serves the source in order and
// traps on any request past its end, and the write callback appends what is handed out. The
// encoder gets room for twice the input plus 64 bytes; the decoder gets the coded size, with the
// input size as its output limit.
Buffer DriverRoundTrip(TCodecEncode& encoder, TCodecDecode& decoder, const Buffer& in) {
  Buffer coded;
  size_t at = 0;
  const bool encoded = encoder.Encode(
      int(in.size()), int(in.size()) * 2 + 64,
      [&](uint8_t* b, int n) {
        if (at + size_t(n) > in.size()) __builtin_trap();
        std::memcpy(b, in.data() + at, size_t(n));
        at += size_t(n);
        return true;
      },
      [&](const uint8_t* b, int n) {
        coded.insert(coded.end(), b, b + n);
        return true;
      },
      nullptr);
  if (!encoded) __builtin_trap();
  Buffer out;
  // The same cursor now walks the coded stream from its start.
  at = 0;
  const bool decoded = decoder.Decode(
      int(coded.size()), int(in.size()),
      [&](uint8_t* b, int n) {
        if (at + size_t(n) > coded.size()) __builtin_trap();
        std::memcpy(b, coded.data() + at, size_t(n));
        at += size_t(n);
        return true;
      },
      [&](const uint8_t* b, int n) {
        out.insert(out.end(), b, b + n);
        return true;
      },
      nullptr);
  if (!decoded) __builtin_trap();
  return out;
}

template <typename Encoder>
Buffer CocotteRoundTrip(const Buffer& in) {
  Encoder encoder;
  TCocotteDecode decoder;
  return DriverRoundTrip(encoder, decoder, in);
}

Buffer MarielRoundTrip(const Buffer& in) {
  TMarielEncode encoder;
  TMarielDecode decoder;
  return DriverRoundTrip(encoder, decoder, in);
}

const std::function<Buffer(const Buffer&)> kRoundTrips[] = {
    RangeRoundTrip,
    CocotteRoundTrip<TCocotteEncode>,
    CocotteRoundTrip<TCocotteLEEncode>,
    CocotteRoundTrip<TCocotteMiniEncode>,
    MarielRoundTrip,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks one of the five round trips by its remainder, so 7 picks the third.
  const auto& roundTrip = kRoundTrips[data[0] % std::size(kRoundTrips)];
  const Buffer in(data + 1, data + 1 + std::min<size_t>(size - 1, 64 * 1024));
  if (roundTrip(in) != in) __builtin_trap();
  return 0;
}
