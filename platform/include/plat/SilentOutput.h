// Outputs that keep time without a sound card: the silent output renders
// on its own thread at the format's rate and throws the samples away, and
// the fallback output opens another output and, when that fails, the
// silent one in its place. So a machine with no sound device still plays
// streams to their end, with positions and notifications as with sound.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "plat/AudioOutput.h"

namespace plat {

// Frames rendered per wake-up of the silent output's thread.
constexpr int kSilentPeriodFrames = 512;

std::unique_ptr<AudioOutput> MakeSilentOutput();

// Where the fallback writes its one line when it falls back; empty: the
// standard error stream.
using OutputLog = std::function<void(const std::string& line)>;

// Opens primary; when primary refuses or cannot start, logs one line and
// opens a silent output instead. Real time either way.
std::unique_ptr<AudioOutput> MakeFallbackOutput(std::unique_ptr<AudioOutput> primary, OutputLog log = {});

}  // namespace plat
