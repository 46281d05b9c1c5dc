// The sound of a movie: a stream whose source is a PcmRing that the
// movie's decoder fills on its own thread. It plays at 44.1 kHz, 16 bits,
// stereo, in blocks of 125 ms, so that Play starts from a quarter of a
// second of sound and each refill reads at most three blocks ahead of what
// is heard.
#pragma once

#include "media/sound/Zodsound.h"
#include "plat/PcmRing.h"

namespace DirectX {

class TDSoundPcmStream : public TDSoundStream {
 public:
  static constexpr unsigned short kChannels = 2;
  static constexpr unsigned long kSamplesPerSec = 44100;
  static constexpr unsigned short kBitsPerSample = 16;
  static constexpr unsigned long kBlockMs = 125;

  // Owner is the sound device. Created() and SourceOpen() tell whether the
  // ring and its source could be made.
  TDSoundPcmStream(TComponent* Owner, plat::PcmRing* Ring);
  ~TDSoundPcmStream() override;
};

}  // namespace DirectX
