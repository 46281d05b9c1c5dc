// The audible play clock: format scaling, latency, clamping and the rule
// that it never steps back until reset.
#include "game/screens/perform/PlayClock.h"

#include <gtest/gtest.h>

namespace {

// Positions are in bytes, latency is in output frames, and play time runs at 88200 units a second.
// For example, 22050 Hz stereo 16-bit at 20000 bytes is 5000 frames; 1024 frames of latency at
// 44.1 kHz are 512 stream frames, which leaves 4488 frames and 17952 units.
struct ClockCase {
  const char* name;
  uint32_t rate;
  uint16_t channels, bits;
  int64_t latency;
  uint32_t outputRate;
  int64_t position;
  int64_t wantFrames, wantTime;
};

TEST(TPlayClock, ScalesByTheStreamFormatAndSubtractsLatency) {
  const ClockCase cases[] = {
      {"44.1k stereo 16 is P/2", 44100, 2, 16, 0, 44100, 1000004, 250001, 500002},
      {"one second of 44.1k", 44100, 2, 16, 0, 44100, 176400, 44100, 88200},
      {"22.05k mono 8", 22050, 1, 8, 0, 44100, 22050, 22050, 88200},
      {"48k stereo 16", 48000, 2, 16, 0, 48000, 4 * 48000, 48000, 88200},
      {"48k odd frames", 48000, 2, 16, 0, 48000, 4 * 12345, 12345, 12345 * 88200 / 48000},
      {"latency at the stream rate", 44100, 2, 16, 1024, 44100, 4 * 5000, 3976, 7952},
      {"latency at another output rate", 22050, 2, 16, 1024, 44100, 4 * 5000, 4488, 17952},
      {"latency clamps at 0", 44100, 2, 16, 1024, 44100, 4 * 100, 0, 0},
      {"no position", 44100, 2, 16, 0, 44100, 0, 0, 0},
      {"no block size", 44100, 0, 16, 0, 44100, 4000, 0, 0},
      {"no rate", 0, 2, 16, 0, 44100, 4000, 0, 0},
      {"no output rate ignores latency", 44100, 2, 16, 1024, 0, 400, 100, 200},
      {"hours stay exact", 48000, 2, 16, 0, 48000, int64_t(4) * 48000 * 3600 * 30,
       int64_t(48000) * 3600 * 30, int64_t(88200) * 3600 * 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPlayClock a, b;
    a.SetFormat(c.rate, c.channels, c.bits);
    a.SetOutput(c.latency, c.outputRate);
    // b is a copy made after setup, so each row also checks that copying keeps the format and the
    // latency.
    b = a;
    EXPECT_EQ(a.AudibleFrames(c.position), c.wantFrames);
    EXPECT_EQ(b.PlayTime(c.position), c.wantTime);
  }
}

TEST(TPlayClock, HoldsABackwardStepUntilReset) {
  TPlayClock clock;
  clock.SetFormat(44100, 2, 16);
  EXPECT_EQ(clock.PlayTime(20000), 10000);
  // 19800 bytes are 4950 frames, or 9900 units, which is below 10000, so the last time is held.
  EXPECT_EQ(clock.PlayTime(19800), 10000);  // the cursor went back
  clock.SetOutput(2048, 44100);             // a latency grew
  // With 2048 frames of latency, 20400 bytes give 3052 frames and the time is still held; 30000
  // bytes give 5452 frames, or 10904 units.
  EXPECT_EQ(clock.PlayTime(20400), 10000);
  EXPECT_EQ(clock.PlayTime(30000), 15000 - 4096);
  clock.Reset();
  // Reset drops the held time, so a smaller value comes back: 2100 - 2048 = 52 frames, or 104
  // units.
  EXPECT_EQ(clock.PlayTime(8400), 4200 - 4096);
}

}  // namespace
