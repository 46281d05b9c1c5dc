// Sound format converters: they turn compressed or differently shaped sound
// data into PCM, block by block. The sound decoder front end opens one per
// source through CreateAudioConverter and drives it; it never sees which
// code does the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plat {

// Format tags of the wave format record.
constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatMsAdpcm = 0x0002;
constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

// The channel counts and rates any converter accepts or produces.
constexpr uint32_t kMinSamplesPerSec = 100;
constexpr uint32_t kMaxSamplesPerSec = 200000;

inline bool IsSupportedShape(uint32_t channels, uint32_t samplesPerSec) {
  return (channels == 1 || channels == 2) && samplesPerSec >= kMinSamplesPerSec &&
         samplesPerSec <= kMaxSamplesPerSec;
}

// A sound format: the fields every wave format record shares, then the
// codec's own bytes that follow them in the record.
struct CodecFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  std::vector<uint8_t> extra;
};

// Which wanted values a Suggest call gives; the others are free.
constexpr unsigned kSuggestChannels = 1u << 0;
constexpr unsigned kSuggestSamplesPerSec = 1u << 1;
constexpr unsigned kSuggestBitsPerSample = 1u << 2;

// Convert flags: the first call after open or restart; more data follows
// (only whole blocks may be taken); this is the last data there is.
constexpr unsigned kConvertStart = 1u << 0;
constexpr unsigned kConvertBlockAlign = 1u << 1;
constexpr unsigned kConvertEnd = 1u << 2;

enum class ConvertResult { Done, Busy, Failed };

// One conversion from one input format to one PCM output format. Closing
// is destruction. Not safe for concurrent use.
class AudioConverter {
 public:
  virtual ~AudioConverter() = default;

  // The PCM format this converter makes of in, with the values that flags
  // name taken from wanted. False when it cannot make such a format.
  virtual bool Suggest(const CodecFormat& in, const CodecFormat& wanted, unsigned flags,
                       CodecFormat& out) = 0;

  // Prepares the conversion from in to out; out must be what Suggest gives
  // for it. The real-time wish is accepted and has no effect.
  virtual bool Open(const CodecFormat& in, const CodecFormat& out, bool realTime) = 0;

  // A converter whose output size cannot be known from the byte count
  // alone sees the whole data once, in order, through Measure, before
  // Size and the first Convert. Measure takes what it can of src (srcUsed)
  // like Convert, and kConvertEnd marks the last call.
  virtual bool NeedsMeasure() const { return false; }
  virtual bool Measure(const uint8_t* src, size_t srcLen, size_t& srcUsed, unsigned flags);

  // The output bytes that srcBytes of input give: exact, or more than
  // Convert will produce, never less. For the whole data it is exact.
  virtual bool Size(uint64_t srcBytes, uint64_t& dstBytes) = 0;

  // Converts from src into dst. Takes only input whose output it has
  // written: nothing is held back inside between calls. Done with both
  // counts 0 means it needs more input (or more room) than it was given.
  virtual ConvertResult Convert(const uint8_t* src, size_t srcLen, size_t& srcUsed, uint8_t* dst,
                                size_t dstLen, size_t& dstUsed, unsigned flags) = 0;
};

// What a decoding converter suggests: 16-bit PCM of in's own channels and
// rate. False when flags ask wanted for another shape.
bool SuggestPcm16(const CodecFormat& in, const CodecFormat& wanted, unsigned flags, CodecFormat& out);

using AudioConverterMaker = std::function<std::unique_ptr<AudioConverter>()>;

// Makes the converter for a format tag: PCM, MS ADPCM and IMA ADPCM are
// always there, others once installed. Null for a tag nobody converts.
std::unique_ptr<AudioConverter> CreateAudioConverter(uint16_t tag);

// Installs the maker for a tag (an empty maker removes it). Backends
// install themselves at start-up; safe to call from any thread.
void RegisterAudioConverter(uint16_t tag, AudioConverterMaker make);

}  // namespace plat
