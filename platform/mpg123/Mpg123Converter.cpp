// The decoder is fed through libmpg123's feed interface one whole frame at
// a time, found by our own header walk, so that:
//   - every source byte counted as used has had its sound written out (the
//     caller may stop asking once the source is used up, so nothing may
//     wait inside the decoder);
//   - a frame is fed only when its largest output fits the room left;
//   - the library never reads a stream itself and calls back nothing.
// The output format is fixed at open (16 bits, the record's channels and
// rate); a frame at another rate ends the data with a failure. The exact
// output size comes from running the whole data once through a second
// decoder in Measure: the same walk over the same bytes gives the same
// count that Convert later produces.
#include "plat/Mpg123Converter.h"

#include <mpg123.h>

#include <algorithm>
#include <mutex>

#include "plat/AudioConverter.h"

#if MPG123_API_VERSION < 46
#error "libmpg123 1.27 or later is needed (MPG123_NO_READAHEAD)"
#endif

namespace plat {

namespace {

constexpr size_t kHeaderBytes = 4;

// Layer III bit rates in kbit/s by index 1..14; MPEG-1, then MPEG-2 and 2.5.
constexpr int kBitRate[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Sampling rates by version bits (00 = 2.5, 10 = 2, 11 = 1) and index.
constexpr int kRate[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

struct FrameHeader {
  uint32_t samplesPerSec = 0;
  size_t bytes = 0;             // the whole frame
  size_t samplesPerFrame = 0;   // per channel
};

// A layer III frame header with a known bit rate and rate; false for
// anything else (free format included).
bool ParseHeader(const uint8_t* h, FrameHeader& f) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  const int version = (h[1] >> 3) & 3;
  const int layer = (h[1] >> 1) & 3;
  const int bitIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3) return false;
  const bool mpeg1 = version == 3;
  const int kbps = kBitRate[mpeg1 ? 0 : 1][bitIndex];
  f.samplesPerSec = uint32_t(kRate[version][rateIndex]);
  f.samplesPerFrame = mpeg1 ? 1152 : 576;
  f.bytes = size_t((mpeg1 ? 144000 : 72000) * kbps / int(f.samplesPerSec) + ((h[2] >> 1) & 1));
  return true;
}

// The shortest frame at a rate: the lowest bit rate without padding.
size_t ShortestFrame(uint32_t samplesPerSec) {
  const bool mpeg1 = samplesPerSec >= 32000;
  return size_t((mpeg1 ? 144000 * 32 : 72000 * 8) / int(samplesPerSec));
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

class Decoder {
 public:
  ~Decoder() {
    if (handle_) mpg123_delete(handle_);
  }

  bool Open(uint32_t samplesPerSec, int channels) {
    rate_ = samplesPerSec;
    channels_ = channels;
    int err = MPG123_OK;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) return false;
    // Little-endian 16-bit output at exactly this rate and channel count,
    // every frame's samples (no trimming of encoder delay or padding), and
    // output from the first whole frame on.
    if (mpg123_param(handle_, MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_FORCE_ENDIAN | MPG123_NO_READAHEAD, 0) != MPG123_OK ||
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) !=
            MPG123_OK ||
        mpg123_format_none(handle_) != MPG123_OK ||
        mpg123_format(handle_, long(samplesPerSec), channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) != MPG123_OK)
      return false;
    return Restart();
  }

  bool Restart() {
    mpg123_close(handle_);
    return mpg123_open_feed(handle_) == MPG123_OK;
  }

  // Decodes one whole frame into dst (room bytes); written gets the count.
  bool DecodeFrame(const uint8_t* frame, size_t bytes, uint8_t* dst, size_t room, size_t& written) {
    written = 0;
    if (mpg123_feed(handle_, frame, bytes) != MPG123_OK) return false;
    for (;;) {
      off_t num = 0;
      unsigned char* audio = nullptr;
      size_t got = 0;
      const int r = mpg123_decode_frame(handle_, &num, &audio, &got);
      if (r == MPG123_NEED_MORE) return true;
      if (r == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK ||
            rate != long(rate_) || channels != channels_ || encoding != MPG123_ENC_SIGNED_16)
          return false;
        continue;
      }
      if (r != MPG123_OK) return false;
      if (got > room - written) return false;
      if (dst) std::copy_n(audio, got, dst + written);
      written += got;
    }
  }

 private:
  mpg123_handle* handle_ = nullptr;
  uint32_t rate_ = 0;
  int channels_ = 0;
};

class Mpg123Converter : public AudioConverter {
 public:
  bool Suggest(const CodecFormat& in, const CodecFormat& wanted, unsigned flags,
               CodecFormat& out) override {
    if (in.tag != kWaveFormatMpegLayer3 || !IsSupportedShape(in.channels, in.samplesPerSec))
      return false;
    return SuggestPcm16(in, wanted, flags, out);
  }

  bool Open(const CodecFormat& in, const CodecFormat& out, bool) override {
    CodecFormat expected;
    if (!Suggest(in, in, 0, expected) || out.tag != expected.tag ||
        out.channels != expected.channels || out.samplesPerSec != expected.samplesPerSec ||
        out.bitsPerSample != 16)
      return false;
    InitLibrary();
    rate_ = in.samplesPerSec;
    frameOut_ = (rate_ >= 32000 ? 1152 : 576) * size_t(in.channels) * 2;
    measured_ = false;
    measuredBytes_ = 0;
    total_ = 0;
    measure_ = std::make_unique<Decoder>();
    decode_ = std::make_unique<Decoder>();
    open_ = measure_->Open(rate_, in.channels) && decode_->Open(rate_, in.channels);
    return open_;
  }

  bool NeedsMeasure() const override { return true; }

  bool Measure(const uint8_t* src, size_t srcLen, size_t& srcUsed, unsigned flags) override {
    srcUsed = 0;
    if (!open_) return false;
    measured_ = true;
    size_t written = 0;
    measuring_ = true;
    const bool ok = Walk(*measure_, src, srcLen, srcUsed, nullptr, SIZE_MAX, written,
                         (flags & kConvertEnd) != 0);
    measuring_ = false;
    measuredBytes_ += srcUsed;
    total_ += written;
    return ok;
  }

  bool Size(uint64_t srcBytes, uint64_t& dstBytes) override {
    if (!open_) return false;
    const unsigned __int128 bound =
        (unsigned __int128)(srcBytes / ShortestFrame(rate_) + 1) * frameOut_;
    if (measured_ && srcBytes >= measuredBytes_) {
      dstBytes = total_;  // the whole data: exact
    } else if (bound > UINT64_MAX) {
      return false;
    } else {
      dstBytes = uint64_t(bound);
    }
    return true;
  }

  ConvertResult Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed, uint8_t* dst,
                        size_t dstLen, size_t& dstUsed, unsigned flags) override {
    srcUsed = 0;
    dstUsed = 0;
    if (!open_) return ConvertResult::Failed;
    if (flags & kConvertStart) {
      if (!decode_->Restart()) return ConvertResult::Failed;
      produced_ = 0;
    }
    const bool ok =
        Walk(*decode_, src, srcLen, srcUsed, dst, dstLen, dstUsed, (flags & kConvertEnd) != 0);
    produced_ += dstUsed;
    // What came before a failing frame is handed out; the next call fails.
    return ok || srcUsed > 0 || dstUsed > 0 ? ConvertResult::Done : ConvertResult::Failed;
  }

 private:
  // The room a frame needs: its largest output, or less where the measure
  // showed that less sound is left.
  size_t NextFrameRoom(size_t written) const {
    if (measuring_ || !measured_) return frameOut_;
    const uint64_t done = produced_ + written;
    return size_t(std::min<uint64_t>(frameOut_, total_ > done ? total_ - done : 0));
  }

  // Feeds the whole frames of src that fit into room to the decoder.
  // Bytes that start no frame are stepped over; at the end a torn frame is
  // dropped. False when a frame fails to decode or has another rate.
  bool Walk(Decoder& decoder, const uint8_t* src, size_t srcLen, size_t& srcUsed, uint8_t* dst,
            size_t room, size_t& written, bool end) {
    size_t pos = 0;
    written = 0;
    bool ok = true;
    for (;;) {
      FrameHeader f;
      if (srcLen - pos < kHeaderBytes) {
        if (end) pos = srcLen;
        break;
      }
      if (!ParseHeader(src + pos, f)) {
        ++pos;
        continue;
      }
      if (f.samplesPerSec != rate_) {
        ok = false;
        break;
      }
      if (f.bytes > srcLen - pos) {
        if (end) pos = srcLen;
        break;
      }
      if (room - written < NextFrameRoom(written)) break;
      size_t got = 0;
      if (!decoder.DecodeFrame(src + pos, f.bytes, dst ? dst + written : nullptr, room - written,
                               got)) {
        ok = false;
        break;
      }
      written += got;
      pos += f.bytes;
    }
    srcUsed = pos;
    return ok;
  }

  bool open_ = false;
  uint32_t rate_ = 0;
  size_t frameOut_ = 0;  // the output of the largest frame
  std::unique_ptr<Decoder> measure_;
  std::unique_ptr<Decoder> decode_;
  bool measured_ = false;
  uint64_t measuredBytes_ = 0;
  uint64_t total_ = 0;
  bool measuring_ = false;
  uint64_t produced_ = 0;  // output since the last start
};

}  // namespace

void InstallMpg123Converter() {
  RegisterAudioConverter(kWaveFormatMpegLayer3, [] { return std::make_unique<Mpg123Converter>(); });
}

}  // namespace plat
