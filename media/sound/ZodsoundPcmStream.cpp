#include "media/sound/ZodsoundPcmStream.h"

namespace DirectX {

TDSoundPcmStream::TDSoundPcmStream(TComponent* Owner, plat::PcmRing* Ring)
    : TDSoundStream(Owner, kChannels, kSamplesPerSec, kBitsPerSample, false, false, kBlockMs) {
  if (Created()) OpenPcmRing(Ring);
}

TDSoundPcmStream::~TDSoundPcmStream() {
  // The ring may go before the base destructor runs: let go of it here.
  CloseStream();
}

}  // namespace DirectX
