// The real output: SDL audio on the default device at the requested
// format, 512 frames a period (the environment variable ZO_AUDIO_FRAMES,
// 64 to 8192, overrides it). SDL converts to whatever the device takes.
#pragma once

#include <memory>

#include "plat/AudioOutput.h"

namespace plat {

std::unique_ptr<AudioOutput> MakeSdlOutput();

}  // namespace plat
