/*
 * Maps wave-format tags to factories that build converters, seeded with PCM and the two ADPCM
 * kinds. Callers can replace or remove entries at run time under one mutex. SuggestPcm16 builds
 * the 16-bit PCM output shape at the source's channels and rate.
 */
#include "plat/AudioConverter.h"

#include <map>
#include <mutex>

#include "platform/codecs/AdpcmConverters.h"
#include "platform/codecs/PcmConverter.h"

namespace plat {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<uint16_t, AudioConverterMaker> makers;

  Registry() {
    makers[kWaveFormatPcm] = [] { return std::make_unique<PcmConverter>(); };
    makers[kWaveFormatMsAdpcm] = [] { return std::make_unique<MsAdpcmConverter>(); };
    makers[kWaveFormatImaAdpcm] = [] { return std::make_unique<ImaAdpcmConverter>(); };
  }
};

// The function-local static builds the registry, with its three seeded makers, on first use.
Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// Fails when the flags pin a channel count or rate other than the source's, or a depth other than
// 16. Example: stereo at 22050 gives blockAlign 4 and avgBytesPerSec 88200.
bool SuggestPcm16(const CodecFormat& in, const CodecFormat& wanted, unsigned flags, CodecFormat& out) {
  if ((flags & kSuggestChannels) && wanted.channels != in.channels) return false;
  if ((flags & kSuggestSamplesPerSec) && wanted.samplesPerSec != in.samplesPerSec) return false;
  if ((flags & kSuggestBitsPerSample) && wanted.bitsPerSample != 16) return false;
  out = CodecFormat{};
  out.tag = kWaveFormatPcm;
  out.channels = in.channels;
  out.samplesPerSec = in.samplesPerSec;
  out.bitsPerSample = 16;
  out.blockAlign = uint16_t(in.channels * 2);
  out.avgBytesPerSec = in.samplesPerSec * out.blockAlign;
  return true;
}

// The default reports nothing measured and nothing consumed.
bool AudioConverter::Measure(const uint8_t*, size_t, size_t& srcUsed, unsigned) {
  srcUsed = 0;
  return false;
}

// The maker is copied out under the lock and called after the lock is released, so a maker may
// itself call RegisterAudioConverter without deadlock.
std::unique_ptr<AudioConverter> CreateAudioConverter(uint16_t tag) {
  AudioConverterMaker make;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.makers.find(tag);
    if (it == r.makers.end()) return nullptr;
    make = it->second;
  }
  return make();
}

void RegisterAudioConverter(uint16_t tag, AudioConverterMaker make) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // An empty maker removes the tag, including a seeded one.
  if (make) {
    r.makers[tag] = std::move(make);
  } else {
    r.makers.erase(tag);
  }
}

}  // namespace plat
