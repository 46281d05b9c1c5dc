// The audible play clock: turns a song stream's play position into the
// frames the listener has heard, and those into play time (1/88200 s).
// Pure arithmetic over numbers the caller reads from its stream and mixer;
// the performance screen and the opening movie use it alike.
#pragma once

#include <cstdint>

class TPlayClock {
 public:
  // The stream's own format. A format with no rate or no block size gives
  // a clock that stays at 0.
  void SetFormat(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample);
  // The output device: frames between rendering and hearing, at its rate.
  void SetOutput(int64_t latencyFrames, uint32_t outputRate);

  // The frames of the stream heard at play position positionBytes. Never
  // less than the previous answer until Reset.
  int64_t AudibleFrames(int64_t positionBytes);
  // The same in play time: 88200 per second whatever the stream's rate.
  int64_t PlayTime(int64_t positionBytes);
  // The play time once the stream has stopped: its last frames are still
  // on their way to the listener, so the clock runs on at real speed from
  // where it stood when the stop was first seen, elapsedMs being any
  // millisecond clock of the caller's.
  int64_t PlayTimeAfterStop(int64_t positionBytes, int64_t elapsedMs);
  // Milliseconds since play began as heard: late by the output's latency,
  // never below 0.
  int64_t HeardMs(int64_t elapsedMs) const;
  // Forgets the previous answer and the stop (a new play from the
  // beginning).
  void Reset() {
    last_ = 0;
    stopMs_ = -1;
  }

  uint32_t BlockAlign() const { return blockAlign_; }
  uint32_t SamplesPerSec() const { return samplesPerSec_; }

 private:
  uint32_t samplesPerSec_ = 0;
  uint32_t blockAlign_ = 0;
  int64_t latencyFrames_ = 0;
  uint32_t outputRate_ = 0;
  int64_t last_ = 0;
  int64_t stopMs_ = -1;
  int64_t stopTime_ = 0;
};

// Play time units per second.
constexpr int64_t kPlayTimeRate = 88200;
