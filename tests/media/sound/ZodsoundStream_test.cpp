/*
 * Tests TDSoundStream playing WAV sources through four one-second blocks of 176400 bytes each.
 * Each ramp WAV is built in memory, played, and pumped through the rig. StreamFrameIs checks every
 * output frame against its source frame, or against silence for source < 0. The tests show that an
 * end, a dry source or a read error silences the rest of the current block. Playback stops, or in
 * a loop restarts, at the next block boundary, so a period rounds up to whole seconds. The later
 * cases cover reopening sources, accepted formats and rates, and a 3D stream.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "tests/support/SoundRig.h"
#include "tests/support/SoundTest.h"
#include "media/sound/Zodsound.h"
#include "tools/audiofiles/AudioFiles.h"

using namespace DirectX;
using zotest::NotifyCount;
using zotest::SoundRig;

namespace {

constexpr int kStreamRate = 44100;
constexpr int kSecond = kStreamRate;  // frames

// Frame i of the ramp: L = (i mod 30000) + 1, R = -L. Every output frame
// names the source frame it came from.
int16_t StreamRampLeft(int64_t i) { return int16_t(i % 30000 + 1); }

audiofiles::ByteVec RampData(int frames) {
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(StreamRampLeft(i));
    samples.push_back(int16_t(-StreamRampLeft(i)));
  }
  return audiofiles::PcmBytes(samples);
}

// A 16-bit stereo 44.1 kHz ramp WAV; its data chunk may claim more bytes
// than it holds.
std::unique_ptr<TMemoryStream> RampWave(int frames, std::optional<uint32_t> declared = std::nullopt) {
  // 16-bit stereo at 44.1 kHz, the ring's format, so the stream accepts it.
  audiofiles::FmtFields f;
  f.channels = 2;
  f.rate = kStreamRate;
  f.bits = 16;
  return soundtest::StreamOf(
      audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(f)}, {"data", RampData(frames), declared}}));
}

// Output frame f (stereo samples) compared with what should be heard: the
// ramp's frame source, or silence for source < 0.
::testing::AssertionResult StreamFrameIs(const std::vector<int16_t>& out, int64_t f, int64_t source) {
  const int16_t l = out[size_t(2 * f)], r = out[size_t(2 * f + 1)];
  const int16_t wl = source < 0 ? 0 : StreamRampLeft(source);
  if (l == wl && r == int16_t(-wl)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "frame " << f << ": " << l << "," << r << " instead of source "
                                       << source;
}

// A source that raises once reading passes a given position.
class TThrowingStream : public TMemoryStream {
 public:
  TThrowingStream(TMemoryStream& bytes, int64_t at) : at_(at) {
    LoadFromStream(bytes);
    SetPosition(0);
  }
  int64_t Read(void* buffer, int64_t count) override {
    // A read that would end past at_ throws as a whole instead of returning a partial count.
    if (Position() + count > at_) throw Exception("the source broke");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int64_t at_;
};

}  // namespace

TEST(TDSoundStream, ThreadedHalfSecondOnceStopsAtTheNextBlock) {
  SoundRig rig;
  const auto wave = RampWave(kSecond / 2);
  TDSoundStream* stream = rig.sound->CreateStreamFromWave(wave.get(), false, false);
  ASSERT_TRUE(stream);
  // 4 blocks × 44100 frames × 4 bytes.
  EXPECT_EQ(stream->Length(), 4u * 176400u);
  NotifyCount notes;
  stream->SetOnNotify(notes.Handler());
  ASSERT_TRUE(stream->Play(false));
  // Pumping 1024 frames past the one-second boundary shows the stop happens at that boundary,
  // after half a second of silence.
  const std::vector<int16_t> out = rig.Pump16(kSecond + 1024);
  for (int64_t f = 0; f < kSecond / 2; ++f) ASSERT_TRUE(StreamFrameIs(out, f, f));
  for (int64_t f = kSecond / 2; f < kSecond + 1024; ++f) ASSERT_TRUE(StreamFrameIs(out, f, -1));
  EXPECT_FALSE(stream->IsPlay());
  EXPECT_EQ(notes.Calls(), 1);
  // Another second of pumping gives no second notification.
  rig.Pump(kSecond);
  EXPECT_EQ(notes.Calls(), 1);
}

TEST(TDSoundStream, ThreadedLoopsRestartAtTheBlockAfterTheEnd) {
  struct Case {
    const char* name;
    int frames;
    int64_t period;  // frames between restarts
  };
  // Example: 2.5 s ends in block 2, so the next start is at 3 s; 2 s ends exactly on a boundary,
  // so there is no gap.
  const Case cases[] = {{"2.5 s: silence to 3 s", kSecond * 5 / 2, 3 * kSecond},
                        {"2 s: no gap", 2 * kSecond, 2 * kSecond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundRig rig;
    const auto wave = RampWave(c.frames);
    TDSoundStream* stream = rig.sound->CreateStreamFromWave(wave.get(), false, false);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(true));
    const int64_t total = 7 * kSecond;
    const std::vector<int16_t> out = rig.Pump16(int(total));
    for (int64_t f = 0; f < total; ++f) {
      // at is the frame within the current repeat. Anything past the source's length is silence.
      const int64_t at = f % c.period;
      ASSERT_TRUE(StreamFrameIs(out, f, at < c.frames ? at : -1));
    }
    EXPECT_TRUE(stream->IsPlay());
  }
}

TEST(TDSoundStream, ThreadedPositionAndReplayAfterStop) {
  SoundRig rig;
  const auto wave = RampWave(6 * kSecond);
  TDSoundStream* stream = rig.sound->CreateStreamFromWave(wave.get(), false, false);
  ASSERT_TRUE(stream);
  NotifyCount notes;
  stream->SetOnNotify(notes.Handler());
  for (int play = 0; play < 2; ++play) {
    SCOPED_TRACE(play == 0 ? "first play" : "after Stop");
    ASSERT_TRUE(stream->Play(false));
    EXPECT_EQ(stream->GetPosition(), 0u);
    std::vector<int16_t> out = rig.Pump16(kSecond * 3 / 2);
    // 1.5 s = 66150 frames × 4 bytes = 264600.
    EXPECT_EQ(stream->GetPosition(), 264600u);
    const std::vector<int16_t> more = rig.Pump16(kSecond * 3 / 2 + 100);
    out.insert(out.end(), more.begin(), more.end());
    // Seconds 2 to 3: decoded by the event at the start of play.
    for (int64_t f = 0; f < 3 * kSecond + 100; ++f) ASSERT_TRUE(StreamFrameIs(out, f, f));
    EXPECT_EQ(stream->GetPosition(), uint32_t(3 * kSecond + 100) * 4);
    ASSERT_TRUE(stream->Stop());
    // Pumping after Stop brings no notification, because the stop was asked for.
    rig.Pump(2048);
  }
  EXPECT_EQ(notes.Calls(), 0) << "every stop was asked for";
}

TEST(TDSoundStream, ThreadedSourceThatRunsDryEndsAtTheNextBlock) {
  // The source fails one and a half seconds in: its data chunk claims
  // three seconds but holds less (what it holds plays), or reading the
  // second second raises (that whole block is silent).
  const auto truncated = RampWave(kSecond * 3 / 2, uint32_t(3 * kSecond * 4));
  // 44 bytes of a plain PCM WAV header precede the data. The throw comes once a read passes 1.5 s
  // of frames.
  TThrowingStream broken(*RampWave(3 * kSecond), 44 + int64_t(kSecond) * 3 / 2 * 4);
  struct Case {
    const char* name;
    TStream* source;
    int64_t heard;  // frames of sound before the silence
  };
  // The truncated source plays its 1.5 s. For the throwing one, the read for the second second
  // fails whole, so only 1 s is heard.
  const Case cases[] = {{"truncated", truncated.get(), kSecond * 3 / 2}, {"raises", &broken, kSecond}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStream* source = c.source;
    SoundRig rig;
    TDSoundStream* stream = rig.sound->CreateStreamFromWave(source, false, false);
    ASSERT_TRUE(stream);
    NotifyCount notes;
    stream->SetOnNotify(notes.Handler());
    ASSERT_TRUE(stream->Play(false));
    const std::vector<int16_t> out = rig.Pump16(2 * kSecond + 1024);
    for (int64_t f = 0; f < c.heard; ++f) ASSERT_TRUE(StreamFrameIs(out, f, f));
    // Either way the stream stops at the 2 s boundary.
    for (int64_t f = c.heard; f < 2 * kSecond + 1024; ++f) ASSERT_TRUE(StreamFrameIs(out, f, -1));
    EXPECT_FALSE(stream->IsPlay());
    EXPECT_EQ(notes.Calls(), 1);

    // Looping, it starts over at that boundary.
    ASSERT_TRUE(stream->Play(true));
    const std::vector<int16_t> looped = rig.Pump16(5 * kSecond);
    for (int64_t f = 0; f < 5 * kSecond; ++f) {
      // A loop repeats every 2 s, the boundary after the failure.
      const int64_t at = f % (2 * kSecond);
      ASSERT_TRUE(StreamFrameIs(looped, f, at < c.heard ? at : -1));
    }
  }
}

TEST(TDSoundStream, ThreadedSourcesOpenOnlyInTheRingsFormat) {
  SoundRig rig;
  const auto first = RampWave(kSecond);
  const auto second = RampWave(kSecond / 2);
  TDSoundStream* stream = rig.sound->CreateStreamFromWave(first.get(), false, false);
  ASSERT_TRUE(stream);
  EXPECT_FALSE(stream->OpenStream(second.get())) << "a source is open";
  EXPECT_TRUE(stream->CloseStream());
  // CloseStream leaves no source, so Play fails until OpenStream succeeds again.
  EXPECT_FALSE(stream->Play(false)) << "no source";

  const auto threeChannels = soundtest::StreamOf(audiofiles::PcmWave(3, kStreamRate, 16, audiofiles::ByteVec(600, 0)));
  // A 3-channel WAV does not match the stream's format and is refused.
  EXPECT_FALSE(stream->OpenStream(threeChannels.get()));

  ASSERT_TRUE(stream->OpenStream(second.get()));
  ASSERT_TRUE(stream->Play(false));
  const std::vector<int16_t> out = rig.Pump16(kSecond);
  for (int64_t f = 0; f < kSecond; ++f) ASSERT_TRUE(StreamFrameIs(out, f, f < kSecond / 2 ? f : -1));

  // The failed OpenStream moved the read position, so it is reset before the wave is read again.
  threeChannels->SetPosition(0);
  EXPECT_EQ(rig.sound->CreateStreamFromWave(threeChannels.get(), false, false), nullptr);
  // A failed CreateStreamFromWave returns nullptr and adds no buffer to the device's list.
  EXPECT_EQ(rig.sound->BufferCount(), 2) << "the primary buffer and the one stream";
}

TEST(TDSoundStream, ThreadedRingsOnlyAtRatesTheMixerPlays) {
  SoundRig rig;
  struct Case {
    unsigned long rate;
    bool ok;
  };
  // Rates from 100 to 200000 are accepted. Just outside that range, and 0x80000000, creation
  // fails.
  const Case cases[] = {{100, true}, {200000, true}, {99, false}, {200001, false}, {0x80000000UL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TDSoundStream stream(rig.sound, 2, c.rate, 16, false, false);
    EXPECT_EQ(stream.Created(), c.ok);
    TDSoundStream3D placed(rig.sound, 1, c.rate, 8, false);
    EXPECT_EQ(placed.Created(), c.ok);
    if (c.ok) {
      // Four one-second blocks of 16-bit stereo at c.rate.
      EXPECT_EQ(stream.Length(), 4 * (c.rate * 4));
      EXPECT_TRUE(placed.Buffer3D());
      // The 3D stream is created with 3D control and without pan.
      EXPECT_FALSE(placed.PanEnabled());
    }
  }
}

TEST(TDSoundStream, ThreadedPlacedStreamPlaysFromItsPlace) {
  SoundRig rig;
  const auto wave =
      soundtest::StreamOf(audiofiles::PcmWave(1, kStreamRate, 16, audiofiles::PcmBytes(std::vector<int16_t>(kSecond, 16000))));
  auto* stream = new TDSoundStream3D(rig.sound, wave.get(), false);
  ASSERT_TRUE(stream->Created());
  ASSERT_TRUE(stream->SourceOpen());
  ASSERT_TRUE(stream->Buffer3D());
  stream->SetPosition(2, 0, 0);  // two units to the right: left silent, right half
  ASSERT_TRUE(stream->Play(false));
  const std::vector<int16_t> out = rig.Pump16(1000);
  for (int f = 0; f < 1000; ++f) {
    ASSERT_EQ(out[size_t(2 * f)], 0) << f;
    ASSERT_EQ(out[size_t(2 * f + 1)], 8000) << f;
  }
  // GetPosition is the play position in bytes: 1000 mono 16-bit frames = 2000.
  EXPECT_EQ(stream->GetPosition(), 2000u);
}
