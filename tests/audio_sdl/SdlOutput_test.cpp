// The device on real output: SDL's disk driver writes what would be heard
// to a file, at the pace of a sound card, so no card is needed.
#include "plat/SdlOutput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "media/sound/Zodsound.h"
#include "rtl/Controls.h"
#include "rtl/Types.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tests/support/TestSupport.h"

using namespace DirectX;

namespace {

constexpr int kRate = 44100;

int16_t RampLeft(int64_t i) { return int16_t(i % 30000 + 1); }

// A 16-bit stereo WAV whose frame i is L = (i mod 30000) + 1, R = -L.
audiofiles::ByteVec RampWave(int frames) {
  std::vector<int16_t> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(RampLeft(i));
    samples.push_back(int16_t(-RampLeft(i)));
  }
  return audiofiles::PcmWave(2, kRate, 16, audiofiles::PcmBytes(samples));
}

}  // namespace

TEST(SdlOutput, ThreadedStreamPlaysOutInRealTime) {
  zotest::TempDir dir;
  const std::string file = dir.file("heard.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  const plat::AudioOutputFactory previous = plat::SetAudioOutputFactory(plat::MakeSdlOutput);

  constexpr int kFrames = kRate * 5 / 2;
  {
    TWinControl window(nullptr);
    auto* sound = new TDSound(&window);
    sound->SetEnabled(true);
    ASSERT_TRUE(sound->Enabled());

    const audiofiles::ByteVec bytes = RampWave(kFrames);
    TMemoryStream wave;
    wave.Write(bytes.data(), int64_t(bytes.size()));
    wave.SetPosition(0);
    TDSoundStream* stream = sound->CreateStreamFromWave(&wave, false, false);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Play(false));
    uint32_t last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stream->IsPlay() && std::chrono::steady_clock::now() < deadline) {
      // The ring is four seconds long and play ends at three: no wrap.
      uint32_t now = 0;
      ASSERT_TRUE(stream->Buffer()->GetCurrentPosition(&now, nullptr));
      EXPECT_GE(now, last) << "the cursor never goes back while playing";
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(stream->IsPlay()) << "never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // some silence after it
    sound->SetEnabled(false);
  }
  plat::SetAudioOutputFactory(previous);

  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> heard((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frames = heard.size() / 4;
  size_t first = 0;
  while (first < frames && LoadLE32(&heard[first * 4]) == 0) ++first;
  ASSERT_GE(frames - first, size_t(kFrames)) << "the sound did not reach the file";
  for (size_t f = 0; f < frames - first; ++f) {
    const int16_t l = int16_t(LoadLE16(&heard[(first + f) * 4]));
    const int16_t r = int16_t(LoadLE16(&heard[(first + f) * 4 + 2]));
    const int16_t want = f < size_t(kFrames) ? RampLeft(int64_t(f)) : 0;
    ASSERT_EQ(l, want) << "frame " << f;
    ASSERT_EQ(r, int16_t(-want)) << "frame " << f;
  }
}

// The latency SDL cannot tell: two obtained periods, or the milliseconds a
// measurement gives in ZO_AUDIO_LATENCY_MS; the mixer answers it.
TEST(SdlOutput, LatencyIsTwoPeriodsUnlessGivenThreaded) {
  zotest::TempDir dir;
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", dir.file("heard.raw").c_str(), 1);
  const plat::AudioOutputFactory previous = plat::SetAudioOutputFactory(plat::MakeSdlOutput);
  struct Case {
    const char* frames;
    const char* latencyMs;
    int64_t want;
  };
  for (const Case& c : {Case{nullptr, nullptr, 1024}, Case{"256", nullptr, 512}, Case{nullptr, "50", 2205},
                        Case{nullptr, "x", 1024}}) {
    SCOPED_TRACE(std::string(c.frames ? c.frames : "-") + " " + (c.latencyMs ? c.latencyMs : "-"));
    if (c.frames) setenv("ZO_AUDIO_FRAMES", c.frames, 1);
    if (c.latencyMs) setenv("ZO_AUDIO_LATENCY_MS", c.latencyMs, 1);
    {
      TWinControl window(nullptr);
      auto* sound = new TDSound(&window);
      sound->SetEnabled(true);
      ASSERT_TRUE(sound->Enabled());
      EXPECT_EQ(sound->DirectSound()->OutputLatencyFrames(), c.want);
      sound->SetEnabled(false);
    }
    unsetenv("ZO_AUDIO_FRAMES");
    unsetenv("ZO_AUDIO_LATENCY_MS");
  }
  plat::SetAudioOutputFactory(previous);
}
