// Writers of the sound files the decoder reads, for the sound tests, the
// fuzz seeds and the song-folder writer: RIFF/WAVE files of any shape
// (honest or lying), ADP1 files with a small encoder for them, and MP3
// files of silent frames. Header-only, so that programs without the test
// framework can use it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Types.h"

namespace audiofiles {

using ByteVec = std::vector<uint8_t>;

inline void AppendLE16(ByteVec& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void AppendLE32(ByteVec& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void AppendTag(ByteVec& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(tag[i]));
}

// One chunk of a RIFF file. Its size field is the body's size unless
// declared says otherwise; an odd body is followed by a pad byte unless
// pad is false.
struct WavChunk {
  std::string id;
  ByteVec body;
  std::optional<uint32_t> declared = std::nullopt;
  bool pad = true;
};

// "RIFF", the RIFF size (the bytes that follow, unless riffSize lies),
// "WAVE", then the chunks in order.
inline ByteVec RiffWave(const std::vector<WavChunk>& chunks,
                        std::optional<uint32_t> riffSize = std::nullopt) {
  ByteVec body;
  AppendTag(body, "WAVE");
  for (const WavChunk& c : chunks) {
    AppendTag(body, c.id.c_str());
    AppendLE32(body, c.declared.value_or(uint32_t(c.body.size())));
    body.insert(body.end(), c.body.begin(), c.body.end());
    if (c.pad && c.body.size() % 2 == 1) body.push_back(0);
  }
  ByteVec out;
  AppendTag(out, "RIFF");
  AppendLE32(out, riffSize.value_or(uint32_t(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A "fmt " body: the 16 bytes from the tag to the bits, then, when extra
// is given, its size and the bytes (cbSize may lie through declaredExtra).
struct FmtFields {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint32_t avgBytes = 0;    // 0: rate * align
  uint16_t blockAlign = 0;  // 0: channels * bits / 8
  uint16_t bits = 16;
  std::optional<ByteVec> extra = std::nullopt;
  std::optional<uint16_t> declaredExtra = std::nullopt;
};

inline ByteVec FmtBody(const FmtFields& f) {
  const uint16_t align = f.blockAlign ? f.blockAlign : uint16_t(f.channels * f.bits / 8);
  ByteVec v;
  AppendLE16(v, f.tag);
  AppendLE16(v, f.channels);
  AppendLE32(v, f.rate);
  AppendLE32(v, f.avgBytes ? f.avgBytes : f.rate * align);
  AppendLE16(v, align);
  AppendLE16(v, f.bits);
  if (f.extra) {
    AppendLE16(v, f.declaredExtra.value_or(uint16_t(f.extra->size())));
    v.insert(v.end(), f.extra->begin(), f.extra->end());
  }
  return v;
}

// A plain PCM WAV file: "fmt " (16 bytes) and "data".
inline ByteVec PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const ByteVec& data) {
  FmtFields f;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  return RiffWave({{"fmt ", FmtBody(f)}, {"data", data}});
}

// 16-bit samples as little-endian bytes, and back.
inline ByteVec PcmBytes(const std::vector<int16_t>& samples) {
  ByteVec v;
  for (int16_t s : samples) AppendLE16(v, uint16_t(s));
  return v;
}
inline std::vector<int16_t> PcmSamples(const ByteVec& bytes) {
  std::vector<int16_t> v(bytes.size() / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(LoadLE16(&bytes[2 * i]));
  return v;
}

// An ADP1 file: header (reserved bytes 0) and data as given.
inline ByteVec Adp1File(uint32_t samplesPerChannel, uint32_t rate, uint16_t channels,
                        const ByteVec& data) {
  ByteVec v;
  AppendTag(v, "ADP1");
  AppendLE32(v, samplesPerChannel);
  AppendLE32(v, rate);
  AppendLE16(v, channels);
  AppendLE16(v, 0);
  v.insert(v.end(), data.begin(), data.end());
  return v;
}

// The 4-bit ADPCM of ADP1 files, as a model: one channel's state and the
// decoding of one code.
struct Adp1Model {
  int value = 0;
  int index = 0;

  static int Step(int index) {
    static const std::vector<int> table = [] {
      // floor(16 * 1.1^n); no entry lies near a whole number.
      std::vector<int> t;
      for (int n = 0; n <= 48; ++n) t.push_back(int(std::floor(16.0L * std::pow(1.1L, n))));
      return t;
    }();
    return table[size_t(index)];
  }

  int Decode(int code) {
    static const int change[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    const int mul = 4 * (code & 7) + 2;
    value = std::clamp(value + Step(index) * ((code & 8) ? -mul : mul), -32768, 32767);
    index = std::clamp(index + change[code & 7], 0, 48);
    return value;
  }
};

// Encodes interleaved samples (one or two channels) greedily: each code
// is the one whose decoded value comes nearest the sample. Mono takes two
// samples a byte, low nibble first; stereo one frame a byte, low nibble
// left. An odd mono count drops the last sample, as the file format does.
inline ByteVec Adp1Encode(const std::vector<int16_t>& pcm, int channels) {
  Adp1Model state[2];
  const auto code = [&](int ch, int target) {
    int best = 0, bestError = INT32_MAX;
    for (int c = 0; c < 16; ++c) {
      Adp1Model trial = state[ch];
      const int error = std::abs(trial.Decode(c) - target);
      if (error < bestError) {
        best = c;
        bestError = error;
      }
    }
    state[ch].Decode(best);
    return best;
  };
  ByteVec out;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const int low = code(0, pcm[i]);
    const int high = code(channels == 2 ? 1 : 0, pcm[i + 1]);
    out.push_back(uint8_t(low | (high << 4)));
  }
  return out;
}

// An MPEG layer III frame header's frame length in bytes; 0 for a header
// that is not layer III with a known bit rate and rate.
inline size_t Mp3FrameBytes(const uint8_t* h) {
  static const int kbps[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
  static const int rates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const int version = (h[1] >> 3) & 3, bit = h[2] >> 4, rate = (h[2] >> 2) & 3;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || ((h[1] >> 1) & 3) != 1 || bit == 0 ||
      bit == 15 || rate == 3)
    return 0;
  const bool mpeg1 = version == 3;
  return size_t((mpeg1 ? 144000 : 72000) * kbps[mpeg1 ? 0 : 1][bit] / rates[version][rate] +
                ((h[2] >> 1) & 1));
}

// frames silent layer III frames: the header, then zeros (no side
// information, no sound data). header must be a layer III header.
inline ByteVec SilentMp3(const ByteVec& header, int frames) {
  const size_t bytes = Mp3FrameBytes(header.data());
  ByteVec out;
  for (int i = 0; i < frames; ++i) {
    out.insert(out.end(), header.begin(), header.end());
    out.resize(out.size() + bytes - header.size());
  }
  return out;
}

}  // namespace audiofiles
