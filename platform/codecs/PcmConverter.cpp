/*
 * Converts PCM between 8 and 16 bits, mono and stereo, and any two rates by linear interpolation.
 * Open validates both shapes and resets the stream position. Size predicts the output bytes.
 * Convert can be fed in pieces: nextOut_ counts output frames made so far and inBase_ is the
 * absolute index of the first frame in src, so each call consumes only frames that no later output
 * needs.
 */
#include "platform/codecs/PcmConverter.h"

#include <algorithm>

namespace plat {

namespace {

// blockAlign must be the exact frame size, so stereo 16-bit needs 4; padded frames are refused.
bool IsPcmShape(const CodecFormat& f) {
  return f.tag == kWaveFormatPcm && IsSupportedShape(f.channels, f.samplesPerSec) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
         f.blockAlign == f.channels * f.bitsPerSample / 8;
}

CodecFormat PcmFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  CodecFormat f;
  f.tag = kWaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = samplesPerSec;
  f.bitsPerSample = bitsPerSample;
  f.blockAlign = uint16_t(channels * bitsPerSample / 8);
  f.avgBytesPerSec = samplesPerSec * f.blockAlign;
  return f;
}

// Rounds toward minus infinity where C++ division truncates: -7 / 2 gives -4 here, not -3.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

bool PcmConverter::Suggest(const CodecFormat& in, const CodecFormat& wanted, unsigned flags,
                           CodecFormat& out) {
  if (!IsPcmShape(in)) return false;
  // Fields whose flag is clear are taken from the input; the result is still checked against the
  // supported shapes.
  const uint16_t channels = (flags & kSuggestChannels) ? wanted.channels : in.channels;
  const uint32_t rate = (flags & kSuggestSamplesPerSec) ? wanted.samplesPerSec : in.samplesPerSec;
  const uint16_t bits = (flags & kSuggestBitsPerSample) ? wanted.bitsPerSample : in.bitsPerSample;
  if (!IsSupportedShape(channels, rate) || (bits != 8 && bits != 16)) return false;
  out = PcmFormat(channels, rate, bits);
  return true;
}

bool PcmConverter::Open(const CodecFormat& in, const CodecFormat& out, bool) {
  open_ = false;
  if (!IsPcmShape(in) || !IsPcmShape(out) || out.avgBytesPerSec != out.samplesPerSec * out.blockAlign)
    return false;
  in_ = in;
  out_ = out;
  nextOut_ = 0;
  inBase_ = 0;
  open_ = true;
  return true;
}

bool PcmConverter::Size(uint64_t srcBytes, uint64_t& dstBytes) {
  if (!open_) return false;
  // 128-bit arithmetic keeps frames times rate from overflowing. Example: 3 frames from 44100 to
  // 22050 give (66150 + 44099) / 44100 = 2 frames, which is ceil(1.5).
  const unsigned __int128 frames = srcBytes / in_.blockAlign;
  const unsigned __int128 out =
      (frames * out_.samplesPerSec + in_.samplesPerSec - 1) / in_.samplesPerSec * out_.blockAlign;
  if (out > UINT64_MAX) return false;
  dstBytes = uint64_t(out);
  return true;
}

int PcmConverter::Sample(const uint8_t* frame, int c) const {
  const auto at = [&](int ch) -> int {
    // Unsigned 8-bit is recentred and scaled: 0 gives -32768 and 255 gives 32512.
    if (in_.bitsPerSample == 8) return (int(frame[ch]) - 128) * 256;
    return int16_t(uint16_t(frame[2 * ch] | (frame[2 * ch + 1] << 8)));
  };
  if (in_.channels == out_.channels) return at(c);
  // Stereo to mono averages with an arithmetic shift; mono to stereo falls through and repeats
  // channel 0.
  if (in_.channels == 2) return (at(0) + at(1)) >> 1;
  return at(0);
}

ConvertResult PcmConverter::Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed,
                                    uint8_t* dst, size_t dstLen, size_t& dstUsed,
                                    unsigned flags) {
  srcUsed = 0;
  dstUsed = 0;
  if (!open_) return ConvertResult::Failed;
  // kConvertStart begins a new stream at output frame 0, with src holding input frame 0.
  if (flags & kConvertStart) {
    nextOut_ = 0;
    inBase_ = 0;
  }
  const bool end = (flags & kConvertEnd) != 0;
  const uint64_t inRate = in_.samplesPerSec;
  const uint64_t outRate = out_.samplesPerSec;
  const uint64_t frames = srcLen / in_.blockAlign;
  const size_t outFrame = out_.blockAlign;

  // Source position of output frame k: whole frame and fraction in
  // outRate-ths. k * inRate stays far below 2^64 for any real stream.
  const auto position = [&](uint64_t k, uint64_t& whole, uint64_t& frac) {
    const unsigned __int128 p = (unsigned __int128)k * inRate;
    whole = uint64_t(p / outRate);
    frac = uint64_t(p % outRate);
  };

  while (dstLen - dstUsed >= outFrame) {
    uint64_t i, frac;
    position(nextOut_, i, frac);
    // The output frame lies past the data given, so it waits for the next call.
    if (i >= inBase_ + frames) break;
    const uint64_t local = i - inBase_;
    const uint8_t* f0 = src + local * in_.blockAlign;
    const uint8_t* f1 = f0;
    // A zero fraction lands exactly on a frame and needs no neighbour. At the last frame with
    // kConvertEnd, f1 stays f0 and the last frame is held.
    if (frac != 0) {
      if (local + 1 < frames) {
        f1 = f0 + in_.blockAlign;
      } else if (!end) {
        break;  // the next frame is still to come
      }
    }
    for (int c = 0; c < out_.channels; ++c) {
      const int64_t x0 = Sample(f0, c);
      const int64_t x1 = Sample(f1, c);
      // Weighted by distance. With outRate 3 and frac 1 this is floor((2 * x0 + x1) / 3).
      const int y = int(FloorDiv(x0 * int64_t(outRate - frac) + x1 * int64_t(frac), int64_t(outRate)));
      uint8_t* d = dst + dstUsed + size_t(c) * (out_.bitsPerSample / 8);
      if (out_.bitsPerSample == 8) {
        // y stays within 16-bit range, so the arithmetic shift and the +128 give a byte from 0 to
        // 255.
        d[0] = uint8_t((y >> 8) + 128);
      } else {
        d[0] = uint8_t(y);
        d[1] = uint8_t(y >> 8);
      }
    }
    dstUsed += outFrame;
    ++nextOut_;
  }

  // Frames before the one the next output starts from are done with.
  uint64_t next, frac;
  position(nextOut_, next, frac);
  // Bytes past the last whole frame, a torn frame included, are taken only once the stream ends.
  if (end && next >= inBase_ + frames) {
    srcUsed = srcLen;  // nothing more can come of this data, a torn frame included
  } else {
    // Frame next is kept, since the next output still reads it as f0. The caller must pass the
    // unconsumed bytes again at the front of the next src.
    srcUsed = size_t(std::min(next - inBase_, frames) * in_.blockAlign);
  }
  inBase_ += srcUsed / in_.blockAlign;
  return ConvertResult::Done;
}

}  // namespace plat
