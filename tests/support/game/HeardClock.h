// What a listener hears of a song on a pumped output, told by the output
// alone: the frames it has been handed, its latency and the frame at which
// the song began, never the game's own play clock. A driver that presses
// by it plays as a player who listens, so a play clock that runs ahead of
// the sound, or windows wider than they should be, show in its grades.
//
// The device is taken to play each batch of frames at its rate from the
// moment it is handed over; a frame is heard its latency later.
#pragma once

#include <cstdint>

namespace zotest {

class THeardClock {
 public:
  THeardClock(int64_t rate, int64_t latencyFrames) : rate_(rate), latency_(latencyFrames) {}

  // The output has been handed frames more.
  void Consumed(int64_t frames) { consumed_ += frames; }
  // The song's first frame is the next one the output is handed.
  void StartSong() { start_ = consumed_; }
  bool Started() const { return start_ >= 0; }

  // The time at which song time playUnits (1/88200 s) is heard, when the
  // frames from the ones handed so far on start playing at nowNs.
  int64_t HeardNs(int64_t playUnits, int64_t nowNs) const {
    const int64_t frame = start_ + playUnits * rate_ / kUnitsPerSecond + latency_;
    const int64_t ahead = frame - consumed_;
    return nowNs + ahead / rate_ * kNsPerSecond + ahead % rate_ * kNsPerSecond / rate_;
  }

 private:
  static constexpr int64_t kUnitsPerSecond = 88200;
  static constexpr int64_t kNsPerSecond = 1000000000;
  int64_t rate_;
  int64_t latency_;
  int64_t consumed_ = 0;
  int64_t start_ = -1;
};

}  // namespace zotest
