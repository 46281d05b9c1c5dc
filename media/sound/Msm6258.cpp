/*
 * Decodes 4-bit adaptive codes into signed 16-bit samples. Each of two channels keeps a running
 * value and step index that every Decode updates, so state carries across calls, Convert included,
 * until Reset zeroes it. DecodeMono sends both nibbles of a byte, low first, to channel 0;
 * DecodeStereo sends the low nibble to channel 0 and the high to channel 1.
 */
#include "media/sound/Msm6258.h"

#include <algorithm>
#include <cstddef>

namespace {

// floor(16 * 1.1^n) for n = 0..48.
constexpr int kStep[Msm6258Codec::kMaxStepIndex + 1] = {
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,  50,  55,  60,   66,   73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,  337,  371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

// Codes 0 to 3, by magnitude, lower the step index by one; 4 to 7 raise it by 2 to 8.
constexpr int kIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Each source byte decodes to two 16-bit samples.
constexpr size_t kOutputPerByte = 4;

}  // namespace

void Msm6258Codec::Reset() {
  for (int c = 0; c < 2; ++c) {
    FValue[c] = 0;
    FIndex[c] = 0;
  }
}

int16_t Msm6258Codec::Decode(int channel, int code) {
  // The multiplier is 4 * (c & 7) + 2, negative when bit 3 is set.
  const int magnitude = 4 * (code & 7) + 2;
  // Example: index 0 and code 5 give 16 * 22 = 352, code 13 gives -352, and either moves the index
  // to 4.
  const int delta = kStep[FIndex[channel]] * ((code & 8) ? -magnitude : magnitude);
  FValue[channel] = int16_t(std::clamp(FValue[channel] + delta, -32768, 32767));
  FIndex[channel] = int8_t(std::clamp(FIndex[channel] + kIndexChange[code & 7], 0, kMaxStepIndex));
  return FValue[channel];
}

void Msm6258Codec::DecodeMono(const uint8_t* Source, int16_t* Destination, int Samples) {
  // An odd Samples drops its last sample.
  for (int i = 0; i < Samples / 2; ++i) {
    *Destination++ = Decode(0, Source[i] & 0x0F);
    *Destination++ = Decode(0, Source[i] >> 4);
  }
}

void Msm6258Codec::DecodeStereo(const uint8_t* Source, int16_t* Destination, int Bytes) {
  for (int i = 0; i < Bytes; ++i) {
    *Destination++ = Decode(0, Source[i] & 0x0F);
    *Destination++ = Decode(1, Source[i] >> 4);
  }
}

void Msm6258Codec::Convert(TAdpStreamHeader* Header) {
  // Example: 1000 source bytes and 3000 destination bytes give n = 750.
  const size_t n = std::min<size_t>(Header->SourceLength, Header->DestinationLength / kOutputPerByte);
  // Samples go out as little-endian bytes whatever the destination's
  // alignment, so decode through a small aligned buffer.
  constexpr size_t kChunk = 256;
  int16_t pcm[2 * kChunk];
  for (size_t done = 0; done < n;) {
    // At most 256 bytes, whose 512 samples exactly fill pcm.
    const size_t bytes = std::min(kChunk, n - done);
    if (Header->Channels == 1) {
      DecodeMono(Header->Source + done, pcm, int(2 * bytes));
    } else {
      DecodeStereo(Header->Source + done, pcm, int(bytes));
    }
    uint8_t* d = Header->Destination + done * kOutputPerByte;
    for (size_t i = 0; i < 2 * bytes; ++i) {
      d[2 * i] = uint8_t(pcm[i]);
      d[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
    }
    done += bytes;
  }
  Header->SourceUsed = uint32_t(n);
  Header->DestinationUsed = uint32_t(n * kOutputPerByte);
}
