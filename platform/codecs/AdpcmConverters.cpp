/*
 * Decodes Microsoft ADPCM and IMA ADPCM audio, one whole block at a time, into 16-bit
 * little-endian PCM. Open checks that the wanted output matches the format Suggest proposes,
 * stores the channel count and block size, and lets the subclass's ReadCodecFormat derive the
 * samples per block. Size and Convert use that count. Convert hands each block to the subclass's
 * DecodeBlock and copies the samples out. Both need a successful Open first.
 */
#include "platform/codecs/AdpcmConverters.h"

#include <algorithm>

namespace plat {

namespace {

// Header bytes per channel at the start of each block.
constexpr size_t kMsBlockHeader = 7;
constexpr size_t kImaBlockHeader = 4;

// Stereo IMA data comes in groups of four bytes (eight samples) per channel.
constexpr size_t kImaGroupBytes = 4;

// MS ADPCM: the step grows or shrinks by these 256ths after each code.
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};
constexpr int64_t kMsMinDelta = 16;
// A hostile block can grow the step without bound; keep it where the
// arithmetic of a 32-bit decoder is still defined.
constexpr int64_t kMsMaxDelta = INT32_MAX / 768;

constexpr int kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaMaxIndex = 88;
constexpr int kImaStep[kImaMaxIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

int16_t Clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

int16_t Load16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

}  // namespace

bool BlockAdpcmConverter::Suggest(const CodecFormat& in, const CodecFormat& wanted, unsigned flags,
                                  CodecFormat& out) {
  if (!IsSupportedShape(in.channels, in.samplesPerSec) || in.blockAlign == 0) return false;
  return SuggestPcm16(in, wanted, flags, out);
}

bool BlockAdpcmConverter::Open(const CodecFormat& in, const CodecFormat& out, bool) {
  // Cleared first, so a failed Open leaves the converter unusable, not half set.
  open_ = false;
  CodecFormat expected;
  if (!Suggest(in, in, 0, expected)) return false;
  if (out.tag != expected.tag || out.channels != expected.channels ||
      out.samplesPerSec != expected.samplesPerSec || out.bitsPerSample != expected.bitsPerSample ||
      out.blockAlign != expected.blockAlign)
    return false;
  // Stored before ReadCodecFormat, which bounds the samples per block with them.
  channels_ = in.channels;
  blockAlign_ = in.blockAlign;
  if (!ReadCodecFormat(in)) return false;
  open_ = true;
  return true;
}

bool BlockAdpcmConverter::Size(uint64_t srcBytes, uint64_t& dstBytes) {
  if (!open_) return false;
  // A trailing partial block adds nothing. The product is widened so that a huge srcBytes reports
  // failure instead of wrapping.
  const unsigned __int128 out =
      (unsigned __int128)(srcBytes / blockAlign_) * samplesPerBlock_ * size_t(channels_) * 2;
  if (out > UINT64_MAX) return false;
  dstBytes = uint64_t(out);
  return true;
}

ConvertResult BlockAdpcmConverter::Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed,
                                           uint8_t* dst, size_t dstLen, size_t& dstUsed,
                                           unsigned flags) {
  srcUsed = 0;
  dstUsed = 0;
  if (!open_) return ConvertResult::Failed;
  const size_t blockOut = samplesPerBlock_ * size_t(channels_) * 2;
  std::vector<int16_t> pcm(samplesPerBlock_ * size_t(channels_));
  // Works only on whole blocks, and only while dst has room for a block's full output.
  while (srcLen - srcUsed >= blockAlign_ && dstLen - dstUsed >= blockOut) {
    // The blocks before a bad one are handed out; the next call fails.
    if (!DecodeBlock(src + srcUsed, pcm.data()))
      return srcUsed > 0 ? ConvertResult::Done : ConvertResult::Failed;
    uint8_t* d = dst + dstUsed;
    for (int16_t s : pcm) {
      *d++ = uint8_t(s);
      *d++ = uint8_t(uint16_t(s) >> 8);
    }
    srcUsed += blockAlign_;
    dstUsed += blockOut;
  }
  // At the end of the stream, a trailing partial block is counted as used even though it was not
  // decoded.
  if ((flags & kConvertEnd) && srcLen - srcUsed < blockAlign_) srcUsed = srcLen;
  return ConvertResult::Done;
}

bool MsAdpcmConverter::ReadCodecFormat(const CodecFormat& in) {
  // The extra bytes: samples per block, the coefficient count, then the
  // pairs, all of which must be in the record.
  const std::vector<uint8_t>& x = in.extra;
  if (x.size() < 4) return false;
  const size_t perBlock = uint16_t(x[0] | (x[1] << 8));
  const size_t count = uint16_t(x[2] | (x[3] << 8));
  // Every coefficient pair takes four bytes after the four-byte head.
  if (count == 0 || x.size() < 4 + 4 * count) return false;
  const size_t ch = size_t(channels_);
  if (blockAlign_ < kMsBlockHeader * ch) return false;
  // The two header samples plus two codes per data byte, shared among the channels. For blockAlign
  // 256 in mono, that is 2 + 249 * 2 = 500.
  const size_t most = 2 + (blockAlign_ - kMsBlockHeader * ch) * 2 / ch;
  if (perBlock < 2 || perBlock > most) return false;
  samplesPerBlock_ = perBlock;
  coef1_.resize(count);
  coef2_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    coef1_[i] = Load16(&x[4 + 4 * i]);
    coef2_[i] = Load16(&x[6 + 4 * i]);
  }
  return true;
}

bool MsAdpcmConverter::DecodeBlock(const uint8_t* block, int16_t* dst) {
  const size_t ch = size_t(channels_);
  int64_t c1[2], c2[2], delta[2], s1[2], s2[2];
  for (size_t c = 0; c < ch; ++c) {
    const size_t predictor = block[c];
    // A predictor index past the coefficient table rejects the block.
    if (predictor >= coef1_.size()) return false;
    c1[c] = coef1_[predictor];
    c2[c] = coef2_[predictor];
    delta[c] = Load16(block + ch + 2 * c);
    s1[c] = Load16(block + 3 * ch + 2 * c);
    s2[c] = Load16(block + 5 * ch + 2 * c);
    // The block starts with the older sample, then the newer one.
    dst[c] = int16_t(s2[c]);
    dst[ch + c] = int16_t(s1[c]);
  }
  const uint8_t* data = block + kMsBlockHeader * ch;
  const size_t codes = (samplesPerBlock_ - 2) * ch;
  for (size_t n = 0; n < codes; ++n) {
    // Within each byte the high nibble comes first. Codes alternate between channels when there
    // are two.
    const int code = (n % 2 == 0) ? data[n / 2] >> 4 : data[n / 2] & 0x0F;
    const size_t c = n % ch;
    const int64_t predicted = (s1[c] * c1[c] + s2[c] * c2[c]) >> 8;
    // Codes 8 to 15 count as -8 to -1 steps of delta.
    const int64_t value = Clamp16(predicted + int64_t(code >= 8 ? code - 16 : code) * delta[c]);
    // For delta 16 and code 0, (230 * 16) >> 8 = 14, which is raised back to 16.
    delta[c] = std::clamp<int64_t>((kMsAdaptation[code] * delta[c]) >> 8, kMsMinDelta, kMsMaxDelta);
    s2[c] = s1[c];
    s1[c] = value;
    dst[2 * ch + n] = int16_t(value);
  }
  return true;
}

bool ImaAdpcmConverter::ReadCodecFormat(const CodecFormat& in) {
  const size_t ch = size_t(channels_);
  if (blockAlign_ < kImaBlockHeader * ch) return false;
  const size_t data = blockAlign_ - kImaBlockHeader * ch;
  // Mono packs two codes a byte; stereo interleaves four-byte groups.
  const size_t most = ch == 1 ? 1 + data * 2 : 1 + data / (kImaGroupBytes * ch) * 8;
  size_t perBlock = most;
  // Without a stored count, the block is read to its full capacity.
  if (in.extra.size() >= 2) perBlock = uint16_t(in.extra[0] | (in.extra[1] << 8));
  if (perBlock < 1 || perBlock > most) return false;
  samplesPerBlock_ = perBlock;
  return true;
}

bool ImaAdpcmConverter::DecodeBlock(const uint8_t* block, int16_t* dst) {
  const size_t ch = size_t(channels_);
  for (size_t c = 0; c < ch; ++c) {
    const uint8_t* head = block + kImaBlockHeader * c;
    int value = Load16(head);
    // A header index above the table is lowered to its last entry, not rejected.
    int index = std::min<int>(head[2], kImaMaxIndex);
    dst[c] = int16_t(value);
    const uint8_t* data = block + kImaBlockHeader * ch;
    for (size_t j = 1; j < samplesPerBlock_; ++j) {
      const size_t m = j - 1;
      // In stereo, for sample m 9 of channel 1: (9 / 8) * 8 + 4 + 0 gives byte 12, and the odd m
      // takes its high nibble.
      const size_t byte = ch == 1 ? m / 2 : (m / 8) * kImaGroupBytes * ch + c * kImaGroupBytes + (m % 8) / 2;
      const int code = (m % 2 == 0) ? data[byte] & 0x0F : data[byte] >> 4;
      const int step = kImaStep[index];
      // With step 7 and code 5, diff is 0 + 7 + 1 = 8. Code 13 subtracts the same 8.
      int diff = step >> 3;
      if (code & 4) diff += step;
      if (code & 2) diff += step >> 1;
      if (code & 1) diff += step >> 2;
      value = Clamp16(int64_t(value) + ((code & 8) ? -diff : diff));
      index = std::clamp(index + kImaIndexChange[code & 7], 0, kImaMaxIndex);
      dst[j * ch + c] = int16_t(value);
    }
  }
  return true;
}

}  // namespace plat
