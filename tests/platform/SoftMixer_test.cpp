/*
 * Tests the software mixer, which renders secondary sound buffers into an output opened in the
 * primary buffer's format. Rig puts the mixer on a NullOutput, so each Render call pulls an exact
 * number of frames and all results are deterministic. Tests cover bit-exact unity gain, the
 * volume, pan and 3D gain laws, range checks on the controls, linear resampling, one-shot ends,
 * position notifications, locked regions, duplicates, lost buffers and format limits. The last
 * tests drive the real-time play cursor, either with a hand-called output or with a NullOutput
 * read from a ManualClock.
 */
#include "plat/SoftMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "plat/Clock.h"
#include "plat/NullOutput.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {

// BlockAlign is the number of bytes per frame; for example 2 channels of 16 bits give 4, and at
// 44100 Hz that makes AvgBytesPerSec 176,400.
WaveFormat Pcm(int channels, uint32_t rate, int bits) {
  WaveFormat f;
  f.FormatTag = kWaveFormatPcm;
  f.Channels = uint16_t(channels);
  f.SamplesPerSec = rate;
  f.BitsPerSample = uint16_t(bits);
  f.BlockAlign = uint16_t(channels * bits / 8);
  f.AvgBytesPerSec = rate * f.BlockAlign;
  return f;
}

// A mixer on a pumped output, its primary buffer given the format.
struct Rig {
  NullOutput* out = nullptr;
  std::shared_ptr<SoftMixer> mixer;
  std::shared_ptr<SoundBuffer> primary;

  // Setting the primary's format is what opens the output; a mixer with no primary format has no
  // output open, as the caps test at the end shows.
  explicit Rig(AudioFormat format = {2, 44100, 16}) {
    auto output = std::make_unique<NullOutput>();
    // The raw pointer is kept before ownership moves into the mixer, and it stays valid as long as
    // the mixer does.
    out = output.get();
    mixer = SoftMixer::Create(std::move(output));
    BufferDesc desc;
    desc.Flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D;
    primary = mixer->CreateSoundBuffer(desc);
    EXPECT_TRUE(primary->SetFormat(Pcm(format.channels, uint32_t(format.rate), format.bits)));
  }

  std::shared_ptr<SoundBuffer> Make(int channels, uint32_t rate, int bits, uint32_t bytes,
                                    uint32_t flags = DSBCAPS_CTRLVOLUME) {
    const WaveFormat f = Pcm(channels, rate, bits);
    BufferDesc desc;
    desc.Flags = flags;
    desc.BufferBytes = bytes;
    desc.Format = &f;
    return mixer->CreateSoundBuffer(desc);
  }

  // 16-bit output samples.
  std::vector<int> Render16(int frames) {
    // The output is interleaved 16-bit little-endian samples; memcpy into an int16_t avoids
    // reading through a misaligned pointer.
    const std::vector<unsigned char> bytes = out->Render(frames);
    std::vector<int> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      int16_t s;
      std::memcpy(&s, &bytes[2 * i], 2);
      samples[i] = s;
    }
    return samples;
  }
};

// Lock may split a range at the end of the buffer into two regions, so the bytes are copied n1
// into the first region and the rest into the second.
void Write(SoundBuffer& buffer, uint32_t offset, const std::vector<uint8_t>& bytes) {
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(buffer.Lock(offset, uint32_t(bytes.size()), &p1, &n1, &p2, &n2));
  std::memcpy(p1, bytes.data(), n1);
  if (n2) std::memcpy(p2, bytes.data() + n1, n2);
  ASSERT_TRUE(buffer.Unlock(p1, n1, p2, n2));
}

// Low byte first; for example -2000 is 0xF830 in 16 bits, which becomes bytes 0x30 and 0xF8.
std::vector<uint8_t> Le16(const std::vector<int>& samples) {
  std::vector<uint8_t> bytes;
  for (int s : samples) {
    bytes.push_back(uint8_t(s & 0xFF));
    bytes.push_back(uint8_t((s >> 8) & 0xFF));
  }
  return bytes;
}

// A buffer of the given 16-bit samples (interleaved).
std::shared_ptr<SoundBuffer> Make16(Rig& rig, int channels, uint32_t rate, const std::vector<int>& samples,
                                    uint32_t flags = DSBCAPS_CTRLVOLUME) {
  auto buffer = rig.Make(channels, rate, 16, uint32_t(samples.size() * 2), flags);
  if (buffer) Write(*buffer, 0, Le16(samples));
  return buffer;
}

std::vector<int> RandomSamples(size_t count, int lo = -32768, int hi = 32767, uint32_t seed = 7) {
  // The seed is fixed, so every run mixes the same samples.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(lo, hi);
  std::vector<int> samples(count);
  for (int& s : samples) s = dist(rng);
  return samples;
}

std::vector<int> Drain(WaitSet& set) {
  std::vector<int> fired;
  // WaitAny with a zero timeout does not block, and the loop collects indices until it reports
  // none left.
  for (int i; (i = set.WaitAny(0ms)) >= 0;) fired.push_back(i);
  return fired;
}

}  // namespace

TEST(SoftMixer, UnityGainPassesSamplesBitForBit) {
  struct Case {
    const char* name;
    int channels, bits, outBits;
  };
  const Case cases[] = {
      {"16-bit mono", 1, 16, 16}, {"16-bit stereo", 2, 16, 16}, {"8-bit mono", 1, 8, 16},
      {"8-bit stereo", 2, 8, 16}, {"8-bit mono to 8-bit", 1, 8, 8}, {"8-bit stereo to 8-bit", 2, 8, 8},
  };
  constexpr int kFrames = 1000;  // two chunks and a part
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig({2, 44100, c.outBits});
    const std::vector<int> raw =
        c.bits == 16 ? RandomSamples(kFrames * c.channels) : RandomSamples(kFrames * c.channels, 0, 255);
    std::vector<uint8_t> bytes;
    if (c.bits == 16) {
      bytes = Le16(raw);
    } else {
      for (int v : raw) bytes.push_back(uint8_t(v));
    }
    auto buffer = rig.Make(c.channels, 44100, c.bits, uint32_t(bytes.size()));
    ASSERT_TRUE(buffer);
    Write(*buffer, 0, bytes);
    ASSERT_TRUE(buffer->Play(0));
    // Ten frames past the end check that a one-shot buffer falls silent after its last frame.
    const std::vector<unsigned char> out = rig.out->Render(kFrames + 10);
    for (int i = 0; i < kFrames + 10; ++i) {
      for (int side = 0; side < 2; ++side) {
        // A mono source feeds both sides; -1 only fills the slot past the end, where it is never
        // compared.
        const int src = i < kFrames ? raw[size_t(i * c.channels + (c.channels == 2 ? side : 0))] : -1;
        if (c.outBits == 8) {
          // At 8-bit output the source byte passes through unchanged, and silence is 0x80.
          ASSERT_EQ(out[size_t(2 * i + side)], i < kFrames ? src : 0x80) << "frame " << i;
        } else {
          int16_t s;
          std::memcpy(&s, &out[size_t(4 * i + 2 * side)], 2);
          // An 8-bit source into 16-bit output is centred on 128 and scaled by 256; for example
          // 200 gives 72 × 256 = 18432, and 0 gives -32768.
          const int want = i >= kFrames ? 0 : c.bits == 16 ? src : (src - 128) * 256;
          ASSERT_EQ(s, want) << "frame " << i;
        }
      }
    }
  }
}

TEST(SoftMixer, GainsFollowVolumeAndPanAndSaturate) {
  struct Case {
    const char* name;
    int32_t volume, pan, master;
    double left, right;  // expected output of a mono 16000
  };
  // Volume and pan are in hundredths of a decibel: -600 gives 16000 × 10^-0.3 ≈ 8019 and -2000
  // gives 1600, while a pan of 2000 cuts only the left side to 1600.
  const Case cases[] = {
      {"full", 0, 0, 0, 16000, 16000},
      {"-6 dB", -600, 0, 0, 8019, 8019},
      {"-20 dB", -2000, 0, 0, 1600, 1600},
      {"silent", -10000, 0, 0, 0, 0},
      {"left only", 0, -10000, 0, 16000, 0},
      {"right only", 0, 10000, 0, 0, 16000},
      {"right 20 dB", 0, 2000, 0, 1600, 16000},
      {"master -6 dB", 0, 0, -600, 8019, 8019},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The primary's volume acts as a master gain on top of each buffer's own volume.
    ASSERT_TRUE(rig.primary->SetVolume(c.master));
    auto buffer = Make16(rig, 1, 44100, std::vector<int>(64, 16000), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN);
    ASSERT_TRUE(buffer->SetVolume(c.volume));
    ASSERT_TRUE(buffer->SetPan(c.pan));
    ASSERT_TRUE(buffer->Play(DSBPLAY_LOOPING));
    const std::vector<int> out = rig.Render16(8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(out[size_t(2 * i)], c.left, 1);
      EXPECT_NEAR(out[size_t(2 * i + 1)], c.right, 1);
    }
    // Exactly silent where the law says 0.
    if (c.left == 0) {
      EXPECT_EQ(out[0], 0);
    }
    if (c.right == 0) {
      EXPECT_EQ(out[1], 0);
    }
  }

  // Two loud voices clip at the ends of the 16-bit range.
  Rig rig;
  auto a = Make16(rig, 1, 44100, {30000, -30000});
  auto b = Make16(rig, 1, 44100, {30000, -30000});
  ASSERT_TRUE(a->Play(DSBPLAY_LOOPING));
  ASSERT_TRUE(b->Play(DSBPLAY_LOOPING));
  // 30000 + 30000 clamps to 32767 and -60000 clamps to -32768, on both sides of each frame.
  EXPECT_EQ(rig.Render16(2), (std::vector<int>{32767, 32767, -32768, -32768}));
}

TEST(SoftMixer, ControlsRefuseValuesOutOfRangeAndControlsNotAsked) {
  Rig rig;
  auto full = Make16(rig, 2, 22050, std::vector<int>(8, 0),
                     DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
  auto bare = Make16(rig, 2, 22050, std::vector<int>(8, 0), 0);
  struct Case {
    const char* name;
    // A pointer to a member function lets one table cover both SetVolume and SetPan.
    bool (SoundBuffer::*set)(int32_t);
    int32_t value;
    bool ok;
  };
  const Case cases[] = {
      {"volume 0", &SoundBuffer::SetVolume, 0, true},
      {"volume -10000", &SoundBuffer::SetVolume, -10000, true},
      {"volume 1", &SoundBuffer::SetVolume, 1, false},
      {"volume -10001", &SoundBuffer::SetVolume, -10001, false},
      {"pan -10000", &SoundBuffer::SetPan, -10000, true},
      {"pan 10000", &SoundBuffer::SetPan, 10000, true},
      {"pan 10001", &SoundBuffer::SetPan, 10001, false},
      {"pan -10001", &SoundBuffer::SetPan, -10001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(((*full).*c.set)(c.value), c.ok);
    EXPECT_FALSE(((*bare).*c.set)(0));
  }
  const struct {
    uint32_t value;
    bool ok;
    uint32_t reads;
  } frequencies[] = {{0, true, 22050}, {100, true, 100}, {200000, true, 200000}, {99, false, 200000},
                     {200001, false, 200000}};
  for (const auto& f : frequencies) {
    SCOPED_TRACE(f.value);
    EXPECT_EQ(full->SetFrequency(f.value), f.ok);
    uint32_t now = 0;
    EXPECT_TRUE(full->GetFrequency(&now));
    EXPECT_EQ(now, f.reads);
    EXPECT_FALSE(bare->SetFrequency(f.value));
  }
  int32_t value;
  EXPECT_FALSE(bare->GetVolume(&value));
  EXPECT_FALSE(bare->GetPan(&value));
  EXPECT_FALSE(bare->SetPosition(1, 0, 0));
  // Query3D needs DSBCAPS_CTRL3D and QueryNotify needs DSBCAPS_CTRLPOSITIONNOTIFY, and bare has
  // neither.
  EXPECT_FALSE(bare->Query3D());
  EXPECT_FALSE(bare->QueryNotify());
}

TEST(SoftMixer, ResamplesLinearlyBetweenFrames) {
  // A 22050 Hz buffer into 44100 Hz output, and a 44100 Hz buffer played at
  // 22050 Hz: twice the frames, each second one the midpoint.
  const std::vector<int> src = RandomSamples(300);
  for (const bool byFrequency : {false, true}) {
    SCOPED_TRACE(byFrequency ? "frequency" : "rate");
    Rig rig;
    auto buffer = byFrequency ? Make16(rig, 1, 44100, src, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY)
                              : Make16(rig, 1, 22050, src);
    if (byFrequency) {
      ASSERT_TRUE(buffer->SetFrequency(22050));
    }
    ASSERT_TRUE(buffer->Play(0));
    // Two output frames per source frame, plus four more so the silence after the stop can be
    // seen.
    const std::vector<int> out = rig.Render16(2 * int(src.size()) + 4);
    for (size_t k = 0; k + 1 < src.size(); ++k) {
      // The midpoint is computed in float and rounded with lrint, which must match the mixer's own
      // rounding; for example 100 and 201 give 150.5, which rounds to 150.
      const int mid = int(std::lrint(float(src[k]) + float(src[k + 1] - src[k]) * 0.5f));
      // The output is stereo and the source mono, so index 4k is output frame 2k, the source frame
      // itself, and indices 4k+2 and 4k+3 are both sides of frame 2k+1, the midpoint.
      ASSERT_EQ(out[4 * k], src[k]) << k;
      ASSERT_EQ(out[4 * k + 2], mid) << k;
      ASSERT_EQ(out[4 * k + 3], mid) << k;
    }
    EXPECT_EQ(out[4 * src.size()], 0);  // stopped at the end
  }
}

TEST(SoftMixer, PlacesThreeDimensionalBuffersByTheDefaultLaw) {
  struct Case {
    float x, y, z;
  };
  const Case places[] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {1, 0, -1}, {-1, 0, -1}, {0.25f, 0.5f, 0}, {-3, 4, 0}};
  const std::vector<int> src = RandomSamples(64, -20000, 20000);
  for (const int channels : {1, 2}) {
    for (const Case& p : places) {
      SCOPED_TRACE(testing::Message() << channels << " ch at " << p.x << "," << p.y << "," << p.z);
      Rig rig;
      auto buffer = Make16(rig, channels, 44100, src, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D);
      ASSERT_TRUE(buffer && buffer->Query3D());
      ASSERT_TRUE(buffer->SetPosition(p.x, p.y, p.z));
      ASSERT_TRUE(buffer->Play(0));
      const std::vector<int> out = rig.Render16(int(src.size()) / channels);
      // This law is reproduced here: gain is 1/d capped at 1, and the angle theta runs from 0 when
      // fully left to π/2 when fully right, with each side √2·cos or √2·sin capped at 1, so a
      // sound straight ahead stays at unity on both sides.
      const double d = std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z);
      const double a = d == 0 ? 0 : p.x / d;
      const double g = std::min(1.0, d == 0 ? 1.0 : 1 / d);
      const double theta = (1 + a) * std::numbers::pi / 4;
      const double left = g * std::min(1.0, std::sqrt(2.0) * std::cos(theta));
      const double right = g * std::min(1.0, std::sqrt(2.0) * std::sin(theta));
      for (size_t f = 0; f < src.size() / size_t(channels); ++f) {
        // A stereo 3D buffer is first mixed down to the average of its two channels.
        const double m = channels == 1 ? src[f] : (src[2 * f] + src[2 * f + 1]) / 2.0;
        ASSERT_NEAR(out[2 * f], m * left, 1) << f;
        ASSERT_NEAR(out[2 * f + 1], m * right, 1) << f;
      }
    }
  }
  // The worked case: two units to the right is silent left, half right.
  Rig rig;
  auto buffer = Make16(rig, 1, 44100, {16000, 16000}, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D);
  ASSERT_TRUE(buffer->SetPosition(2, 0, 0));
  ASSERT_TRUE(buffer->Play(0));
  // x = 2 gives d = 2, a = 1, g = 0.5 and theta = π/2, so the left side is 0 and the right side is
  // 0.5 × 16000 = 8000.
  EXPECT_EQ(rig.Render16(1), (std::vector<int>{0, 8000}));
  // The listener moves too.
  ASSERT_TRUE(rig.primary->SetPosition(2, 0, 0));
  // Played again because the one-shot already ended; the listener now stands on the source, so d =
  // 0 and both sides get full gain.
  ASSERT_TRUE(buffer->Play(0));
  EXPECT_EQ(rig.Render16(1), (std::vector<int>{16000, 16000}));
  // A position that is not a number is refused.
  EXPECT_FALSE(buffer->SetPosition(NAN, 0, 0));
}

TEST(SoftMixer, OneShotEndsAtItsLastWholeFrameWithCursorBackAtZero) {
  Rig rig;
  // One stereo frame and two bytes of a second one.
  auto buffer = rig.Make(2, 44100, 16, 6);
  // The first four bytes are the one whole stereo frame, which renders as 1000 and -1000; the last
  // two bytes are a partial frame that is never played.
  Write(*buffer, 0, {0xE8, 0x03, 0x18, 0xFC, 0x2B, 0x02});
  ASSERT_TRUE(buffer->Play(0));
  EXPECT_EQ(rig.Render16(3), (std::vector<int>{1000, -1000, 0, 0, 0, 0}));
  uint32_t status = 99, play = 99, write = 99;
  EXPECT_TRUE(buffer->GetStatus(&status));
  // A status of 0 means stopped and not looping.
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(buffer->GetCurrentPosition(&play, &write));
  EXPECT_EQ(play, 0u);
}

TEST(SoftMixer, NotificationsFireInCursorOrderAcrossChunksAndTheWrap) {
  Rig rig;
  // 4000 bytes of 16-bit mono are 2000 frames, and Q is 1000 bytes, or 500 frames.
  constexpr uint32_t L = 4000, Q = L / 4;  // 16-bit mono: 2000 frames
  auto buffer = rig.Make(1, 44100, 16, L, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY);
  auto notify = buffer->QueryNotify();
  ASSERT_TRUE(notify);
  WaitSet set(5);
  // The DSBPN_OFFSETSTOP entry fires on stopping; the other entries fire when the byte cursor
  // passes 0, Q, 2Q and 3Q.
  const PositionNotify positions[] = {{DSBPN_OFFSETSTOP, set.GetEvent(0)},
                                      {0, set.GetEvent(1)},
                                      {Q, set.GetEvent(2)},
                                      {2 * Q, set.GetEvent(3)},
                                      {3 * Q, set.GetEvent(4)}};
  ASSERT_TRUE(notify->SetNotificationPositions(positions, 5));

  struct Step {
    const char* name;
    int frames;
    std::vector<int> fired;
    uint32_t cursor;
  };
  ASSERT_TRUE(buffer->Play(0));
  // Cursors are in bytes, 2 per frame: 1 frame gives 2, then 498 frames give 998, then 2 more give
  // 1002, then 1000 frames give 3002, and the last 499 frames reach 4000, where the buffer stops.
  const Step once[] = {
      {"the start offset fires on the first mix", 1, {1}, 2},
      {"short of Q", 498, {}, 998},
      {"over Q", 2, {2}, 1002},
      {"one chunk over 2Q and 3Q", 1000, {3, 4}, 3002},
      {"to the end: stop, cursor back at 0", 499, {0}, 0},
      {"stopped: nothing", 10, {}, 0},
  };
  for (const Step& s : once) {
    SCOPED_TRACE(s.name);
    rig.out->Render(s.frames);
    EXPECT_EQ(Drain(set), s.fired);
    uint32_t play;
    EXPECT_TRUE(buffer->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, s.cursor);
  }
  EXPECT_TRUE(buffer->Stop());
  EXPECT_EQ(Drain(set), std::vector<int>{}) << "stopping a stopped buffer";

  // Looping across the end: the end's offsets, then those from the start.
  ASSERT_TRUE(buffer->SetCurrentPosition(2900));
  ASSERT_TRUE(buffer->Play(DSBPLAY_LOOPING));
  rig.out->Render(600);  // 2900 .. 4000, then 0 .. 100
  // 3Q, event 4, lies between 2900 and the end, and 0, event 1, lies after the wrap; 100 bytes is
  // short of Q.
  EXPECT_EQ(Drain(set), (std::vector<int>{1, 4}));
  uint32_t play;
  EXPECT_TRUE(buffer->GetCurrentPosition(&play, nullptr));
  EXPECT_EQ(play, 100u);
  EXPECT_FALSE(notify->SetNotificationPositions(positions, 5)) << "only while stopped";
  EXPECT_TRUE(buffer->Stop());
  // Stopping a buffer that is playing fires the stop event.
  EXPECT_EQ(Drain(set), std::vector<int>{0});

  // More than a lap in one chunk signals each offset once.
  ASSERT_TRUE(buffer->Play(DSBPLAY_LOOPING));
  // 2500 frames are 5000 bytes, more than a lap of 4000, yet each offset is signalled only once.
  rig.out->Render(2500);
  EXPECT_EQ(Drain(set), (std::vector<int>{1, 2, 3, 4}));

  ASSERT_TRUE(buffer->Stop());
  // An offset equal to the buffer length and an empty Event are both refused; a null list with a
  // count of 0 clears the positions.
  const PositionNotify bad[] = {{L, set.GetEvent(1)}, {0, Event()}};
  EXPECT_FALSE(notify->SetNotificationPositions(&bad[0], 1));
  EXPECT_FALSE(notify->SetNotificationPositions(&bad[1], 1));
  EXPECT_TRUE(notify->SetNotificationPositions(nullptr, 0));
}

TEST(SoftMixer, LockGivesOneOrTwoRegionsAndRefusesBadRanges) {
  Rig rig;
  auto buffer = rig.Make(1, 44100, 8, 100);
  void *base, *unused;
  uint32_t n, m;
  // The first lock gives the base address that all the regions below are measured against.
  ASSERT_TRUE(buffer->Lock(0, 1, &base, &n, &unused, &m));
  struct Case {
    uint32_t offset, bytes;
    bool ok;
    uint32_t first, second;
  };
  // On an 8-bit mono buffer of 100 bytes, 90+20 splits into 10 bytes to the end and 10 from the
  // start; 99+100 is the whole buffer starting at 99; a zero size, an offset at or past the end,
  // or more bytes than the buffer holds is refused.
  const Case cases[] = {
      {0, 100, true, 100, 0}, {50, 50, true, 50, 0},  {90, 20, true, 10, 10}, {99, 100, true, 1, 99},
      {100, 1, false, 0, 0},  {0, 0, false, 0, 0},    {0, 101, false, 0, 0},  {5000, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.bytes);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(buffer->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p1, static_cast<uint8_t*>(base) + c.offset);
    EXPECT_EQ(n1, c.first);
    EXPECT_EQ(n2, c.second);
    EXPECT_EQ(p2, c.second ? base : nullptr);
    EXPECT_TRUE(buffer->Unlock(p1, n1, p2, n2));
  }
  // A wrapping range needs somewhere to put the second region.
  void* p1;
  uint32_t n1;
  EXPECT_FALSE(buffer->Lock(90, 20, &p1, &n1, nullptr, nullptr));
  // The same call works when the range does not wrap.
  EXPECT_TRUE(buffer->Lock(10, 20, &p1, &n1, nullptr, nullptr));
}

TEST(SoftMixer, DuplicatesShareDataButNotCursorOrVolume) {
  Rig rig;
  auto original = Make16(rig, 1, 44100, {1000, 2000, 3000, 4000});
  auto copy = rig.mixer->DuplicateSoundBuffer(original);
  ASSERT_TRUE(copy);
  // A primary buffer and null cannot be duplicated.
  EXPECT_FALSE(rig.mixer->DuplicateSoundBuffer(rig.primary));
  EXPECT_FALSE(rig.mixer->DuplicateSoundBuffer(nullptr));
  // Writing -2000 at byte 2 of the original replaces 2000, and the copy later plays it, which
  // shows the data is shared.
  Write(*original, 2, Le16({-2000}));
  ASSERT_TRUE(copy->SetVolume(-10000));
  // Byte 4 is the third sample, 3000, so only the original starts there.
  ASSERT_TRUE(original->SetCurrentPosition(4));
  ASSERT_TRUE(original->Play(0));
  ASSERT_TRUE(copy->Play(0));
  // The copy is muted, so only the original is heard: 3000, then 4000, then silence after its end.
  EXPECT_EQ(rig.Render16(3), (std::vector<int>{3000, 3000, 4000, 4000, 0, 0}));
  ASSERT_TRUE(copy->SetVolume(0));
  ASSERT_TRUE(copy->SetCurrentPosition(0));
  ASSERT_TRUE(copy->Play(0));
  // The copy has its own cursor, back at 0, and plays the shared -2000.
  EXPECT_EQ(rig.Render16(2), (std::vector<int>{1000, 1000, -2000, -2000}));
}

TEST(SoftMixer, LostBuffersRefuseUntilRestored) {
  Rig rig;
  auto buffer = Make16(rig, 1, 44100, {5, 6});
  ASSERT_TRUE(buffer->Play(DSBPLAY_LOOPING));
  // A test hook that marks every buffer as lost.
  rig.mixer->LoseBuffersForTest();
  uint32_t status;
  ASSERT_TRUE(buffer->GetStatus(&status));
  EXPECT_EQ(status, DSBSTATUS_BUFFERLOST);
  void *p1, *p2;
  uint32_t n1, n2;
  EXPECT_FALSE(buffer->Lock(0, 2, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(buffer->Play(0));
  EXPECT_TRUE(buffer->Restore());
  ASSERT_TRUE(buffer->GetStatus(&status));
  EXPECT_EQ(status, 0u);
  // Restore clears the lost state but does not restart the buffer, so Play must be called again.
  EXPECT_TRUE(buffer->Play(DSBPLAY_LOOPING));
  ASSERT_TRUE(buffer->GetStatus(&status));
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST(SoftMixer, RefusesBufferDescriptionsOutsideItsLimits) {
  Rig rig;
  struct Case {
    const char* name;
    int channels;
    uint32_t rate;
    int bits;
    uint32_t bytes;
    bool ok;
  };
  // The limits shown are at least 4 bytes and less than 0x10000000, 1 or 2 channels, 8 or 16 bits,
  // and 100 to 200000 Hz.
  const Case cases[] = {
      {"smallest", 1, 100, 8, 4, true},     {"fastest", 2, 200000, 16, 4, true},
      {"3 bytes", 1, 44100, 8, 3, false},   {"too long", 1, 44100, 8, 0x10000000, false},
      {"3 channels", 3, 44100, 16, 64, false}, {"24-bit", 2, 44100, 24, 64, false},
      {"99 Hz", 1, 99, 16, 64, false},       {"200001 Hz", 1, 200001, 16, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rig.Make(c.channels, c.rate, c.bits, c.bytes) != nullptr, c.ok);
  }
  const WaveFormat f = Pcm(1, 44100, 16);
  BufferDesc desc;
  desc.BufferBytes = 64;
  desc.Format = &f;
  // A description whose Size field is not sizeof(BufferDesc) is refused.
  desc.Size = 36;
  EXPECT_FALSE(rig.mixer->CreateSoundBuffer(desc));
  desc.Size = sizeof(BufferDesc);
  desc.Flags = DSBCAPS_PRIMARYBUFFER;
  EXPECT_FALSE(rig.mixer->CreateSoundBuffer(desc)) << "a primary buffer takes no format";
  // New buffers are silent in their own format.
  auto eight = rig.Make(1, 44100, 8, 16);
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(eight->Lock(0, 16, &p1, &n1, &p2, &n2));
  // A new 8-bit buffer is filled with 0x80, its silent value.
  EXPECT_EQ(static_cast<uint8_t*>(p1)[15], 0x80);
}

TEST(SoftMixer, PrimaryFormatReopensTheOutputAndCapsNeedNoOutput) {
  Rig rig;
  EXPECT_EQ(rig.out->OpenCount(), 1);
  EXPECT_TRUE(rig.primary->SetFormat(Pcm(1, 22050, 8)));
  // Changing the primary's format reopens the output in that format.
  EXPECT_EQ(rig.out->OpenCount(), 2);
  EXPECT_EQ(rig.out->Format(), (AudioFormat{1, 22050, 8}));
  WaveFormat f;
  ASSERT_TRUE(rig.primary->GetFormat(&f));
  EXPECT_EQ(f.Channels, 1);
  EXPECT_EQ(f.SamplesPerSec, 22050u);
  EXPECT_FALSE(rig.primary->SetFormat(Pcm(3, 22050, 8)));
  EXPECT_FALSE(rig.primary->SetFormat(Pcm(2, 22050, 24)));
  // Refused formats leave the output as it was, without reopening it.
  EXPECT_EQ(rig.out->OpenCount(), 2);
  BufferCaps caps;
  ASSERT_TRUE(rig.primary->GetCaps(&caps));
  EXPECT_EQ(caps.Flags & DSBCAPS_PRIMARYBUFFER, DSBCAPS_PRIMARYBUFFER);
  void *p1, *p2;
  uint32_t n1, n2;
  // The primary buffer cannot be locked.
  EXPECT_FALSE(rig.primary->Lock(0, 1, &p1, &n1, &p2, &n2));

  auto quiet = SoftMixer::Create(std::make_unique<NullOutput>());
  DeviceCaps device;
  ASSERT_TRUE(quiet->GetCaps(&device));
  // GetCaps answers without any open output, but only when Size is exactly 96; 95 is refused.
  EXPECT_EQ(device.Size, 96u);
  EXPECT_EQ(device.MinSecondarySampleRate, kMinFrequency);
  EXPECT_EQ(device.MaxSecondarySampleRate, kMaxFrequency);
  EXPECT_FALSE(quiet->OutputOpen());
  device.Size = 95;
  EXPECT_FALSE(quiet->GetCaps(&device));
  // A mixer cannot be created without an output.
  EXPECT_FALSE(SoftMixer::Create(nullptr));
}

namespace {

// An output that claims to follow the clock; the test calls the mixer.
struct ClockOutput : AudioOutput {
  AudioSink* sink = nullptr;
  bool Open(const AudioFormat&, AudioSink* s) override {
    sink = s;
    return true;
  }
  void Close() override { sink = nullptr; }
  bool RealTime() const override { return true; }
};

// The primary at 44.1 kHz, 16-bit stereo, and a secondary buffer of bytes
// in that format, looping.
struct Looping {
  std::shared_ptr<SoundBuffer> primary, buffer;
};

// Fatal assertions inside a void helper return only from the helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void StartLoop(SoftMixer& mixer, uint32_t bytes, Looping& loop) {
  BufferDesc desc;
  desc.Flags = DSBCAPS_PRIMARYBUFFER;
  loop.primary = mixer.CreateSoundBuffer(desc);
  ASSERT_TRUE(loop.primary->SetFormat(Pcm(2, 44100, 16)));
  const WaveFormat f = Pcm(2, 44100, 16);
  desc.Flags = 0;
  desc.BufferBytes = bytes;
  desc.Format = &f;
  loop.buffer = mixer.CreateSoundBuffer(desc);
  ASSERT_TRUE(loop.buffer->Play(DSBPLAY_LOOPING));
}

}  // namespace

TEST(SoftMixer, RealTimeCursorMovesSmoothlyWithinWhatWasMixed) {
  auto output = std::make_unique<ClockOutput>();
  ClockOutput* clock = output.get();
  auto mixer = SoftMixer::Create(std::move(output));
  Looping loop;
  // 44100 × 4 bytes is one second of 16-bit stereo, far more than the three calls use.
  ASSERT_NO_FATAL_FAILURE(StartLoop(*mixer, 44100 * 4, loop));
  const std::shared_ptr<SoundBuffer>& buffer = loop.buffer;
  std::vector<unsigned char> out(512 * 4);
  uint32_t last = 0;
  for (int call = 1; call <= 3; ++call) {
    // 512 frames are 2048 bytes per call.
    clock->sink->Render(out.data(), 512);
    for (int poll = 0; poll < 20; ++poll) {
      uint32_t play, write;
      ASSERT_TRUE(buffer->GetCurrentPosition(&play, &write));
      // The play cursor never moves back and stays inside the block just mixed; the write cursor
      // sits at that block's end.
      EXPECT_GE(play, last);
      EXPECT_GE(play, uint32_t(call - 1) * 2048);
      EXPECT_LE(play, uint32_t(call) * 2048);
      EXPECT_EQ(write, uint32_t(call) * 2048);
      last = play;
    }
    // A call's worth of time later the cursor stands at its end.
    std::this_thread::sleep_for(15ms);
    uint32_t play;
    ASSERT_TRUE(buffer->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play, uint32_t(call) * 2048);
    last = play;
  }
}

TEST(SoftMixer, SimulatedRealTimeInterpolatesOnTheGivenClockAndTellsTheLatency) {
  plat::ManualClock clock(1000000000u);
  // Given a time source and 1024 frames of latency, the NullOutput counts as real time.
  auto output = std::make_unique<plat::NullOutput>([&clock] { return clock.NowNs(); }, 1024);
  plat::NullOutput* null = output.get();
  EXPECT_TRUE(null->RealTime());
  auto mixer = SoftMixer::Create(std::move(output));
  EXPECT_EQ(mixer->OutputLatencyFrames(), 1024);
  Looping loop;
  ASSERT_NO_FATAL_FAILURE(StartLoop(*mixer, 44100 * 4, loop));
  const std::shared_ptr<SoundBuffer>& buffer = loop.buffer;
  null->Render(441);  // a callback of 10 ms at the clock's time
  struct Step {
    uint32_t advanceMs;
    uint32_t wantFrame;
  };
  // 1 ms is 44.1 frames; the cursor never passes what was mixed.
  for (const Step& s : {Step{0, 0}, Step{2, 88}, Step{5, 308}, Step{4, 441}, Step{50, 441}}) {
    clock.AdvanceMs(s.advanceMs);
    uint32_t play = 0;
    ASSERT_TRUE(buffer->GetCurrentPosition(&play, nullptr));
    EXPECT_EQ(play / 4, s.wantFrame) << "after " << s.advanceMs;
  }
  // A change of latency on the output shows through the mixer at once.
  null->SetLatencyFrames(0);
  EXPECT_EQ(mixer->OutputLatencyFrames(), 0);
  // The pumped output stays exact and has no latency.
  plat::NullOutput pumped;
  EXPECT_FALSE(pumped.RealTime());
  EXPECT_EQ(pumped.LatencyFrames(), 0);
}

// Late calls: the cursor follows the steady device the calls came from,
// not the moment each late call ran; a gap starts the loop again.
TEST(SoftMixer, LateCallsDoNotHoldTheRealTimeCursorBack) {
  plat::ManualClock clock(1000000000u);
  auto output = std::make_unique<plat::NullOutput>([&clock] { return clock.NowNs(); });
  plat::NullOutput* null = output.get();
  auto mixer = SoftMixer::Create(std::move(output));
  Looping loop;
  // Four seconds of buffer, so the 52 calls of 441 frames never reach its end.
  ASSERT_NO_FATAL_FAILURE(StartLoop(*mixer, 44100 * 4 * 4, loop));
  const std::shared_ptr<SoundBuffer>& buffer = loop.buffer;
  auto frame = [&] {
    uint32_t play = 0;
    EXPECT_TRUE(buffer->GetCurrentPosition(&play, nullptr));
    return play / 4;
  };
  // Calls of 441 frames every 10 ms lock the loop.
  for (int call = 0; call < 50; ++call) {
    null->Render(441);
    clock.AdvanceMs(10);
  }
  EXPECT_EQ(frame(), 50u * 441);  // the block is played out, the next not given yet
  // The next call runs 3 ms late: 1 ms after it the device is 4 ms into it.
  clock.AdvanceMs(3);
  null->Render(441);
  clock.AdvanceMs(1);
  // On the device's 10 ms steps this call should have run 3 ms earlier, so 1 ms after it the
  // device is 4 ms in, 176.4 frames, which lies inside the 170 to 180 window.
  const uint32_t late = frame();
  EXPECT_GE(late, 50u * 441 + 170);
  EXPECT_LE(late, 50u * 441 + 180);
  // After a long gap the call's own start counts again.
  clock.AdvanceMs(500);
  null->Render(441);
  clock.AdvanceMs(1);
  // After the gap this call's own start becomes the reference: frames 51 × 441 were mixed before
  // it, and 1 ms adds 44.1, truncated to 44.
  EXPECT_EQ(frame(), 51u * 441 + 44);
}
