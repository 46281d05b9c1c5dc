// The play position counts bytes the mixer has taken from the stream; what
// is heard lags by the output's latency, counted in output frames and
// converted to the stream's rate. All of it is 64-bit, so hours of audio at
// any rate stay exact, and the answer only moves forward: an interpolated
// cursor, a latency change or a device reset must not step the clock back.
// When the stream has stopped, its position says no more; what is heard
// then is its tail, which plays on at real speed.
#include "game/screens/perform/PlayClock.h"

#include <algorithm>

void TPlayClock::SetFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample) {
  samplesPerSec_ = samplesPerSec;
  blockAlign_ = uint32_t(channels) * (uint32_t(bitsPerSample) / 8);
}

void TPlayClock::SetOutput(int64_t latencyFrames, uint32_t outputRate) {
  latencyFrames_ = std::max<int64_t>(latencyFrames, 0);
  outputRate_ = outputRate;
}

int64_t TPlayClock::AudibleFrames(int64_t positionBytes) {
  if (blockAlign_ == 0 || samplesPerSec_ == 0 || positionBytes <= 0) return last_;
  int64_t frames = positionBytes / blockAlign_;
  if (outputRate_ != 0) frames -= latencyFrames_ * samplesPerSec_ / outputRate_;
  last_ = std::max({frames, last_, int64_t(0)});
  return last_;
}

int64_t TPlayClock::PlayTime(int64_t positionBytes) {
  const int64_t frames = AudibleFrames(positionBytes);
  if (samplesPerSec_ == 0) return 0;
  return frames * kPlayTimeRate / samplesPerSec_;
}

int64_t TPlayClock::PlayTimeAfterStop(int64_t positionBytes, int64_t elapsedMs) {
  if (stopMs_ < 0) {
    stopTime_ = PlayTime(positionBytes);
    stopMs_ = elapsedMs;
  }
  return stopTime_ + std::max<int64_t>(elapsedMs - stopMs_, 0) * kPlayTimeRate / 1000;
}

int64_t TPlayClock::HeardMs(int64_t elapsedMs) const {
  const int64_t latencyMs = outputRate_ != 0 ? (latencyFrames_ * 1000 + outputRate_ / 2) / outputRate_ : 0;
  return std::max<int64_t>(elapsedMs - latencyMs, 0);
}
