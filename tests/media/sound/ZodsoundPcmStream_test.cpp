/*
 * Tests TDSoundPcmStream, which streams 16-bit stereo PCM out of a plat::PcmRing into a four-block
 * sound buffer. Its blocks are short, about 125 ms, while other streams use one-second blocks.
 * Each test writes a ramp into the ring and pumps frames through the rig. FrameIs then checks
 * every output frame against the ramp frame it should come from, or against silence. Refills run
 * one block at a time, so silence caused by a dry ring or a marked end stays in place until the
 * next refill.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "media/sound/ZodsoundPcmStream.h"
#include "plat/PcmRing.h"
#include "tests/support/SoundRig.h"

using namespace DirectX;
using zotest::NotifyCount;
using zotest::SoundRig;

namespace {

constexpr int kRate = 44100;
// 44100 / 8 is 5512.5; the block is rounded down to whole frames.
constexpr int kBlock = 5512;         // frames in a 125 ms block, whole frames
constexpr int kFrameBytes = 4;       // 16-bit stereo

// Left runs 1..30000 and is never 0, so real sound cannot be mistaken for silence. Right is its
// negation.
int16_t RampLeft(int64_t i) { return int16_t(i % 30000 + 1); }

// Frames [from, to) of the ramp, as the decoder would write them.
std::vector<int16_t> PcmRamp(int64_t from, int64_t to) {
  std::vector<int16_t> samples;
  for (int64_t i = from; i < to; ++i) {
    samples.push_back(RampLeft(i));
    samples.push_back(int16_t(-RampLeft(i)));
  }
  return samples;
}

void WriteAll(plat::PcmRing& ring, const std::vector<int16_t>& samples) {
  // Write takes and returns a byte count. The ring holds one second, so a write larger than the
  // space left fails here.
  ASSERT_EQ(ring.Write(samples.data(), samples.size() * 2), samples.size() * 2);
}

::testing::AssertionResult FrameIs(const std::vector<int16_t>& out, int64_t f, int64_t source) {
  const int16_t l = out[size_t(2 * f)], r = out[size_t(2 * f + 1)];
  // A source below 0 means silence: both channels 0.
  const int16_t wl = source < 0 ? 0 : RampLeft(source);
  if (l == wl && r == int16_t(-wl)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frame " << f << ": " << l << "," << r << " instead of source "
                                       << source;
}

}  // namespace

TEST(TDSoundPcmStream, ThreadedMakesShortBlocksOnlyForItself) {
  SoundRig rig;
  plat::PcmRing ring(kRate * kFrameBytes);
  TDSoundPcmStream stream(rig.sound, &ring);
  ASSERT_TRUE(stream.Created());
  EXPECT_TRUE(stream.SourceOpen());
  // 4 blocks × 5512 frames × 4 bytes = 88192 bytes.
  EXPECT_EQ(stream.Length(), 4u * kBlock * kFrameBytes);
  EXPECT_FALSE(stream.OpenPcmRing(&ring)) << "a source is open";

  TDSoundStream plain(rig.sound, 2, kRate, 16, false, false);
  EXPECT_EQ(plain.Length(), 4u * 176400u) << "every other stream keeps one-second blocks";
  EXPECT_FALSE(plain.OpenPcmRing(nullptr));
  // With 0 as its last argument, the stream is not created.
  TDSoundStream zero(rig.sound, 2, kRate, 16, false, false, 0);
  EXPECT_FALSE(zero.Created());
  TDSoundStream unmade(rig.sound);
  EXPECT_FALSE(unmade.OpenPcmRing(&ring)) << "no ring to give a format";
}

// The ring runs dry in the middle of block 2: the rest of that block is
// silence, the sound written later plays from the next refill on, and the
// position counts only the real bytes.
TEST(TDSoundPcmStream, ThreadedShortReadsAreSilenceAndTheClockSkipsThem) {
  SoundRig rig;
  plat::PcmRing ring(kRate * kFrameBytes);
  TDSoundPcmStream stream(rig.sound, &ring);
  ASSERT_TRUE(stream.Created());
  // first = 2 × 5512 + 1000 = 12024 frames, so the ring empties 1000 frames into block 2.
  const int64_t first = 2 * kBlock + 1000;
  WriteAll(ring, PcmRamp(0, first));
  ASSERT_TRUE(stream.Play(false));
  // Block 0 starts: block 2 is filled with what is left (1000 frames).
  std::vector<int16_t> out = rig.Pump16(kBlock / 2, 256);
  // Before block 1 begins (which refills block 3), more sound comes.
  WriteAll(ring, PcmRamp(first, first + 3 * kBlock));
  // The total pumped is 13024 frames, 1000 frames into block 2's silence. The position stays at
  // 12024 frames × 4 bytes.
  const std::vector<int16_t> rest = rig.Pump16(2 * kBlock + 2000 - kBlock / 2, 256);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(stream.GetPosition(), uint64_t(first) * kFrameBytes) << "in the silent part of block 2";
  const std::vector<int16_t> more = rig.Pump16(kBlock + 1000, 256);
  out.insert(out.end(), more.begin(), more.end());
  for (int64_t f = 0; f < first; ++f) ASSERT_TRUE(FrameIs(out, f, f));
  // Block 2 was filled before the new data arrived, so it stays silent to its end at 16536.
  for (int64_t f = first; f < 3 * kBlock; ++f) ASSERT_TRUE(FrameIs(out, f, -1));
  ASSERT_EQ(out.size(), size_t(3 * kBlock + 3000) * 2);
  // Block 3 starts with the ring's data from source frame 12024 on.
  for (int64_t f = 3 * kBlock; f < 3 * kBlock + 3000; ++f) ASSERT_TRUE(FrameIs(out, f, f - 3 * kBlock + first));
  EXPECT_EQ(stream.GetPosition(), uint64_t(first + 3000) * kFrameBytes);
  EXPECT_TRUE(stream.IsPlay());
}

TEST(TDSoundPcmStream, ThreadedEndsAtTheBlockAfterTheMarkedEnd) {
  SoundRig rig;
  plat::PcmRing ring(kRate * kFrameBytes);
  TDSoundPcmStream stream(rig.sound, &ring);
  ASSERT_TRUE(stream.Created());
  NotifyCount notes;
  stream.SetOnNotify(notes.Handler());
  WriteAll(ring, PcmRamp(0, kBlock + 100));
  // MarkEnd makes the next short read end the stream after that block.
  ring.MarkEnd();
  ASSERT_TRUE(stream.Play(false));
  const std::vector<int16_t> out = rig.Pump16(4 * kBlock, 256);
  for (int64_t f = 0; f < kBlock + 100; ++f) ASSERT_TRUE(FrameIs(out, f, f));
  for (int64_t f = kBlock + 100; f < 4 * kBlock; ++f) ASSERT_TRUE(FrameIs(out, f, -1));
  EXPECT_FALSE(stream.IsPlay());
  // The end reached by itself gives exactly one notification. The position counts only the 5612
  // real frames.
  EXPECT_EQ(notes.Calls(), 1);
  EXPECT_EQ(stream.GetPosition(), uint64_t(kBlock + 100) * kFrameBytes);
}
