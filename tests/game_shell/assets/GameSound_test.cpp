/*
 * Tests the game's sound channels: the volume curve and its clamps, per-channel volumes, two-slot
 * BGM cross-fades, placed voices and effects, the looping positional effect, the rain pair, BGM
 * position, a sound with no device, full release, and fades run from another thread. The fixture
 * gives TGameSound a memory manager, a sound lock and one file manager on a temporary folder,
 * whose open failures are counted. Each FadeStep(n) call advances the fades by n ticks. Pump
 * advances the null output by a number of frames. mem->Count() serves as the ledger of live
 * buffers, so leaks and frees show up there.
 */
#include "game/shell/assets/GameSound.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/SoftMixer.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tests/support/SoundRig.h"
#include "tests/support/TestSupport.h"

namespace {

using DirectX::TCustomDSoundBuffer;
using DirectX::TDSoundBuffer3D;

// Writes the bytes raw, replacing any earlier file, so a test can swap a file's contents between
// two plays.
void WriteBytes(const std::string& path, const audiofiles::ByteVec& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Filler bytes whose content does not matter, only their length; uint8_t wraps the product, e.g. i
// = 40 gives 280, which stores as 24.
audiofiles::ByteVec Tone(size_t bytes) {
  audiofiles::ByteVec v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(i * 7);
  return v;
}

// A short WAV: a voice or effect.
audiofiles::ByteVec ShortWave() { return audiofiles::PcmWave(1, 22050, 16, Tone(4410)); }

// An ADP1 file of a given length in samples.
audiofiles::ByteVec AdpFile(uint32_t samples) {
  // A 64-step sawtooth from -8192 up to 63 * 256 - 8192 = 7936, well inside int16_t.
  std::vector<int16_t> pcm(samples);
  for (uint32_t i = 0; i < samples; ++i) pcm[i] = int16_t((i % 64) * 256 - 8192);
  return audiofiles::Adp1File(samples, 22050, 1, audiofiles::Adp1Encode(pcm, 1));
}

// Returns whatever volume the sound class last set on the buffer, in the same units that
// VolumeToDb returns (-10000 for silence).
long VolumeOf(TCustomDSoundBuffer* b) { return b->GetVolume(); }

// The -99 sentinel marks a buffer that is not 3D or has no 3D interface, so "no place" can be told
// apart from the origin.
std::array<float, 3> PlaceOf(TCustomDSoundBuffer* b) {
  std::array<float, 3> p{-99, -99, -99};
  auto* b3 = dynamic_cast<TDSoundBuffer3D*>(b);
  if (b3 != nullptr && b3->Buffer3D() != nullptr) b3->Buffer3D()->GetPosition(&p[0], &p[1], &p[2]);
  return p;
}

// The channels over a device on the pumped null output, with the game's
// memory manager, a sound lock and one folder-mode file manager serving
// as the BGM, main and callers' file manager, whose open failures are
// counted.
class GameSoundTest : public ::testing::Test {
 protected:
  // The owner is made first because mem is created with it as owner. Error messages that begin
  // with "FileOpenErr" (rfind at 0 is a prefix test) are counted. The same file manager is passed
  // to TGameSound in both file-manager slots.
  GameSoundTest() {
    owner_ = std::make_unique<TComponent>(nullptr);
    mem = new TMemMan(owner_.get());
    files = new TFileMan(owner_.get());
    files->InitDir(AnsiString(dir_.path().string()));
    files->SetOnError([this](TObject*, const AnsiString& mes) {
      if (mes.rfind("FileOpenErr", 0) == 0) ++failedOpens;
    });
    sound = std::make_unique<TGameSound>(rig.sound, mem, files, files, &lock);
  }
  // ReleaseAll runs while mem and files still exist. Then the sound, files and the owner go, in
  // that order; mem has no separate free.
  ~GameSoundTest() override {
    sound->ReleaseAll();
    sound.reset();
    DestroyObject(files);
    owner_.reset();
  }

  void Write(const std::string& name, const audiofiles::ByteVec& bytes) { WriteBytes(dir_.file(name), bytes); }
  void Remove(const std::string& name) { std::filesystem::remove(dir_.file(name)); }
  // A BGM track of the given seconds at 44.1 kHz stereo 16-bit.
  void WriteTrack(int track, double seconds) {
    char name[32];
    std::snprintf(name, sizeof name, "Track%02d.bgm", track);
    Write(name, audiofiles::PcmWave(2, 44100, 16, Tone(size_t(seconds * 44100) * 4)));
  }
  // The output runs at 44100 frames a second; the position test reads 22050 frames as half a
  // second.
  void Pump(int frames) { rig.Pump(frames); }

  zotest::SoundRig rig;
  zotest::TempDir dir_;
  std::unique_ptr<TComponent> owner_;
  TMemMan* mem = nullptr;
  TFileMan* files = nullptr;
  TCriticalSection lock;
  std::unique_ptr<TGameSound> sound;
  // Tests reset this to zero before the calls whose failures they count.
  int failedOpens = 0;
};

// Below 1 percent the result is silence, and at 100 or more it is 0. VolumeLevelToDb multiplies
// volume by level over 100, so 70 and 50 give 35. ClampSoundPos leaves 0 alone, pushes any other
// value under 12 in size out to ±12, and keeps larger ones.
TEST(GameSoundVolumes, CurveAndClamps) {
  const std::pair<int32_t, long> curve[] = {{-5, -10000}, {0, -10000}, {1, -3960}, {50, -2000},
                                            {99, -40},    {100, 0},    {150, 0}};
  for (const auto& [percent, db] : curve) EXPECT_EQ(VolumeToDb(percent), db) << percent;
  EXPECT_EQ(VolumeLevelToDb(70, 50), VolumeToDb(35));
  EXPECT_EQ(VolumeLevelToDb(1, 99), -10000);  // 0.99 truncates to 0
  const std::pair<int32_t, int32_t> clamp[] = {{0, 0}, {1, 12}, {5, 12}, {11, 12}, {12, 12},
                                               {-1, -12}, {-11, -12}, {-12, -12}, {30, 30}, {-30, -30}};
  for (const auto& [in, out] : clamp) EXPECT_EQ(ClampSoundPos(in), out) << in;
}

// The effective volume is volume × level / 100, so 80 and 50 give 40. A place behind ({0, 30})
// uses the rear volume instead: 60 × 50 / 100 = 30. Setters re-apply the volume to a buffer that
// is already live.
TEST_F(GameSoundTest, EffectiveVolumePerChannel) {
  Write("v.wav", ShortWave());
  sound->SetVoiceVolume(80);
  sound->SetVoiceLevel(50);
  sound->SetRearVolume(60);
  ASSERT_TRUE(sound->PlayVoice("v.wav", files, {0, 0}));
  EXPECT_EQ(VolumeOf(sound->VoiceBuffer), VolumeToDb(40));
  ASSERT_TRUE(sound->PlayVoice("v.wav", files, {0, 30}));
  EXPECT_EQ(VolumeOf(sound->VoiceBuffer), VolumeToDb(30));  // rear volume x level
  // The rear buffer follows the rear volume and the level, not the voice volume.
  sound->SetVoiceVolume(10);
  EXPECT_EQ(VolumeOf(sound->VoiceBuffer), VolumeToDb(30));
  sound->SetRearVolume(100);
  EXPECT_EQ(VolumeOf(sound->VoiceBuffer), VolumeToDb(50));
  sound->SetVoiceLevel(20);
  EXPECT_EQ(VolumeOf(sound->VoiceBuffer), VolumeToDb(20));

  // The effect at a front place gives 90 × 50 / 100 = 45. The system effect follows the effect
  // volume alone (90, then 40). The effect buffer drops to 40 × 50 / 100 = 20.
  sound->SetSeVolume(90);
  sound->SetSeLevel(50);
  ASSERT_TRUE(sound->PlaySe("v.wav", files, {0, -30}));
  EXPECT_EQ(VolumeOf(sound->SeBuffer), VolumeToDb(45));
  Write("s.adp", AdpFile(2000));
  ASSERT_TRUE(sound->PlaySystemSe("s.adp", files));
  EXPECT_EQ(VolumeOf(sound->SysSeBuffer), VolumeToDb(90));
  sound->SetSeVolume(40);
  EXPECT_EQ(VolumeOf(sound->SysSeBuffer), VolumeToDb(40));
  EXPECT_EQ(VolumeOf(sound->SeBuffer), VolumeToDb(20));

  // BGM gives 80 × 50 / 100 = 40; the rain's effective value equals its level here.
  sound->SetBgmVolume(0);
  EXPECT_EQ(sound->BgmEffective(), 0);
  sound->SetBgmVolume(80);
  sound->SetBgmLevel(50);
  EXPECT_EQ(sound->BgmEffective(), 40);
  sound->SetRainLevel(50);
  EXPECT_EQ(sound->RainEffective(), 50);

  // Out of range: nothing changes.
  for (int32_t bad : {101, -1}) {
    sound->SetBgmVolume(bad);
    sound->SetBgmLevel(bad);
    sound->SetVoiceVolume(bad);
    sound->SetVoiceLevel(bad);
    sound->SetSeVolume(bad);
    sound->SetSeLevel(bad);
    sound->SetPosSeLevel(bad);
    sound->SetRainLevel(bad);
    sound->SetRearVolume(bad);
  }
  EXPECT_EQ(sound->GetBgmVolume(), 80);
  EXPECT_EQ(sound->GetBgmLevel(), 50);
  EXPECT_EQ(sound->GetVoiceVolume(), 10);
  EXPECT_EQ(sound->GetVoiceLevel(), 20);
  EXPECT_EQ(sound->GetSeVolume(), 40);
  EXPECT_EQ(sound->GetSeLevel(), 50);
  EXPECT_EQ(sound->GetPosSeLevel(), 100);
  EXPECT_EQ(sound->GetRainLevel(), 50);
  EXPECT_EQ(sound->GetRearVolume(), 100);
  EXPECT_EQ(VolumeOf(sound->VoiceBuffer), VolumeToDb(20));
}

// With fixture defaults a new stream starts at 70. Four seconds of output outlast the 0.2 s
// one-shot. Asking again for the same track with the same loop flag returns true but restarts
// nothing, even after it has ended.
TEST_F(GameSoundTest, SameTrackAndLoopNeverRestarts) {
  WriteTrack(5, 0.2);
  WriteTrack(6, 0.2);
  ASSERT_TRUE(sound->PlayBgm(5, false, false));
  auto* first = sound->BgmStream[sound->BgmSlot];
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(sound->IsBgmPlaying());
  EXPECT_EQ(VolumeOf(first), VolumeToDb(70));
  Pump(4 * 44100);  // the one-shot ends
  EXPECT_FALSE(sound->IsBgmPlaying());
  EXPECT_TRUE(sound->PlayBgm(5, false, true));
  EXPECT_EQ(sound->BgmStream[sound->BgmSlot], first);
  EXPECT_FALSE(sound->IsBgmPlaying());
  // Another loop flag is another request.
  ASSERT_TRUE(sound->PlayBgm(5, true, false));
  EXPECT_NE(sound->BgmStream[sound->BgmSlot], nullptr);
  EXPECT_TRUE(sound->IsBgmPlaying());
  EXPECT_TRUE(sound->BgmLoop);
  EXPECT_EQ(sound->GetBgmTrack(), 5);
}

// Thirty-four ticks bring the fade from 70 to 2 at 2 a tick. The 35th tick reaches 0 and frees the
// old slot's stream and file. Stepping 34 ticks in one call or one at a time gives the same
// result.
TEST_F(GameSoundTest, CrossFadeFreesTheOldSlotAfter35Ticks) {
  WriteTrack(5, 1);
  WriteTrack(6, 1);
  WriteTrack(7, 1);
  for (bool oneStep : {false, true}) {
    SCOPED_TRACE(oneStep);
    ASSERT_TRUE(sound->PlayBgm(5, true, false));
    const int oldSlot = sound->BgmSlot;
    auto* old = sound->BgmStream[oldSlot];
    ASSERT_TRUE(sound->PlayBgm(6, true, true));
    EXPECT_NE(sound->BgmSlot, oldSlot);
    EXPECT_EQ(sound->BgmStream[oldSlot], old);
    EXPECT_EQ(sound->BgmFadeVolume, 70);
    EXPECT_EQ(VolumeOf(sound->BgmStream[sound->BgmSlot]), VolumeToDb(70));
    if (oneStep) {
      sound->FadeStep(34);
      EXPECT_EQ(sound->BgmFadeVolume, 2);
      EXPECT_EQ(VolumeOf(old), VolumeToDb(2));
      sound->FadeStep(1);
    } else {
      for (int i = 0; i < 34; ++i) sound->FadeStep(1);
      EXPECT_EQ(sound->BgmStream[oldSlot], old);
      EXPECT_EQ(VolumeOf(old), VolumeToDb(2));
      sound->FadeStep(1);
    }
    EXPECT_EQ(sound->BgmStream[oldSlot], nullptr);
    EXPECT_EQ(sound->BgmFile[oldSlot], nullptr);
    EXPECT_EQ(sound->BgmFadeVolume, 0);
    sound->StopBgm(false);
  }

  // A third request during the fade frees the fading stream at once.
  ASSERT_TRUE(sound->PlayBgm(5, true, false));
  ASSERT_TRUE(sound->PlayBgm(6, true, true));
  sound->FadeStep(3);
  const size_t during = mem->Count();
  ASSERT_TRUE(sound->PlayBgm(7, true, true));
  EXPECT_EQ(mem->Count(), during);  // one freed, one made
  EXPECT_EQ(sound->BgmFadeVolume, 70);  // now track 6 fades
  EXPECT_EQ(sound->GetBgmTrack(), 7);

  // The current slot moves toward a new level by 2 points a tick.
  sound->SetBgmLevel(50);
  sound->FadeStep(5);
  EXPECT_EQ(sound->BgmCurVolume, 60);
  sound->FadeStep(100);
  EXPECT_EQ(sound->BgmCurVolume, 35);
  EXPECT_EQ(VolumeOf(sound->BgmStream[sound->BgmSlot]), VolumeToDb(35));
}

// At BGM volume 0 the stream is silent from the start, so a fading stop has nothing to fade and
// frees it at once.
TEST_F(GameSoundTest, StopsAndMissingTracks) {
  WriteTrack(1, 1);
  const size_t before = mem->Count();
  sound->SetBgmVolume(0);
  ASSERT_TRUE(sound->PlayBgm(1, true, false));
  EXPECT_EQ(VolumeOf(sound->BgmStream[sound->BgmSlot]), -10000);
  sound->StopBgm(true);  // at volume 0: freed at once
  EXPECT_EQ(mem->Count(), before);
  EXPECT_EQ(sound->BgmStream[0], nullptr);
  EXPECT_EQ(sound->BgmStream[1], nullptr);
  EXPECT_EQ(sound->GetBgmTrack(), 0);

  // At volume 70 a fading stop reports "not playing" at once and frees the stream after 35 ticks.
  sound->SetBgmVolume(70);
  ASSERT_TRUE(sound->PlayBgm(1, true, false));
  sound->StopBgm(true);
  EXPECT_EQ(sound->BgmFadeVolume, 70);
  EXPECT_FALSE(sound->IsBgmPlaying());
  sound->FadeStep(35);
  EXPECT_EQ(mem->Count(), before);

  // A missing track is one failed open. The call returns false, clears the track and loop flag,
  // and whatever was playing before is gone within 40 ticks.
  failedOpens = 0;
  ASSERT_TRUE(sound->PlayBgm(1, true, false));
  EXPECT_FALSE(sound->PlayBgm(9, true, false));
  EXPECT_EQ(failedOpens, 1);
  EXPECT_EQ(sound->GetBgmTrack(), 0);
  EXPECT_FALSE(sound->BgmLoop);
  EXPECT_FALSE(sound->IsBgmPlaying());
  sound->FadeStep(40);
  EXPECT_EQ(mem->Count(), before);
  // Not a WAV: no stream, the file closed.
  Write("Track02.bgm", audiofiles::ByteVec(100, 1));
  EXPECT_FALSE(sound->PlayBgm(2, false, false));
  EXPECT_EQ(sound->BgmFile[sound->BgmSlot], nullptr);
  EXPECT_EQ(mem->Count(), before);
}

// A place {x, z} maps to ClampSoundPos(x) / 100 and z / 100: 5 gives 0.12 and -40 gives -0.4. {0,
// 0} gets a plain buffer with no 3D interface. With fixture defaults, front and side places play
// at 0 and the place behind at VolumeToDb(90).
TEST_F(GameSoundTest, VoicesAndEffectsArePlaced) {
  Write("v.wav", ShortWave());
  const struct {
    const char* name;
    TSoundPos pos;
    bool threeD;
    std::array<float, 3> place;
    long volume;
  } cases[] = {{"near right", {5, 0}, true, {0.12f, 0, 0}, 0},
               {"behind", {0, 30}, true, {0, 0, 0.3f}, VolumeToDb(90)},
               {"near front left", {-3, -40}, true, {-0.12f, 0, -0.4f}, 0},
               {"no place", {0, 0}, false, {-99, -99, -99}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sound->PlayVoice("v.wav", files, c.pos));
    EXPECT_EQ(dynamic_cast<TDSoundBuffer3D*>(sound->VoiceBuffer) != nullptr, c.threeD);
    const auto p = PlaceOf(sound->VoiceBuffer);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[size_t(i)], c.place[size_t(i)]);
    EXPECT_EQ(VolumeOf(sound->VoiceBuffer), c.volume);
    EXPECT_TRUE(sound->IsVoicePlaying());
    ASSERT_TRUE(sound->PlaySe("v.wav", files, c.pos));
    EXPECT_EQ(dynamic_cast<TDSoundBuffer3D*>(sound->SeBuffer) != nullptr, c.threeD);
  }

  // The same name and place replays the buffer without opening the file.
  auto* buffer = sound->VoiceBuffer;
  Remove("v.wav");
  failedOpens = 0;
  Pump(22050);
  EXPECT_FALSE(sound->IsVoicePlaying());
  EXPECT_TRUE(sound->PlayVoice("v.wav", files, {0, 0}));
  EXPECT_EQ(sound->VoiceBuffer, buffer);
  EXPECT_TRUE(sound->IsVoicePlaying());
  EXPECT_EQ(failedOpens, 0);
  // Elsewhere it must open again, and the file is gone.
  EXPECT_FALSE(sound->PlayVoice("v.wav", files, {1, 0}));
  EXPECT_EQ(failedOpens, 1);
  EXPECT_EQ(sound->VoiceBuffer, nullptr);
  EXPECT_TRUE(sound->VoiceName.empty());

  // The zero count shows that the failed voice play kept nothing, and that StopSe frees the effect
  // buffer.
  sound->StopSe();
  EXPECT_EQ(sound->SeBuffer, nullptr);
  EXPECT_FALSE(sound->IsSePlaying());
  EXPECT_EQ(mem->Count(), 0u);
}

// A fading start begins at 0 and rises 2 a tick, so 10 ticks give 20, and the rise stops at the
// level of 50.
TEST_F(GameSoundTest, PositionalEffectFades) {
  Write("loop.wav", ShortWave());
  sound->SetPosSeLevel(50);
  ASSERT_TRUE(sound->PlayPosSe("loop.wav", files, {0, 0}, true));
  EXPECT_EQ(sound->PosSeVolume, 0);
  EXPECT_EQ(VolumeOf(sound->PosSeBuffer), -10000);
  sound->FadeStep(10);
  EXPECT_EQ(sound->PosSeVolume, 20);
  sound->FadeStep(100);
  EXPECT_EQ(sound->PosSeVolume, 50);
  EXPECT_TRUE(sound->IsPosSePlaying());

  // A fade-out cancelled by the same request; the fade brings it back.
  sound->StopPosSe(true);
  EXPECT_FALSE(sound->IsPosSePlaying());
  sound->FadeStep(5);
  EXPECT_EQ(sound->PosSeVolume, 40);
  auto* buffer = sound->PosSeBuffer;
  EXPECT_TRUE(sound->PlayPosSe("loop.wav", files, {0, 0}, true));
  EXPECT_EQ(sound->PosSeBuffer, buffer);
  EXPECT_TRUE(sound->IsPosSePlaying());
  sound->FadeStep(5);
  EXPECT_EQ(sound->PosSeVolume, 50);

  // A fade-out to the end stops it.
  sound->StopPosSe(true);
  sound->FadeStep(24);
  EXPECT_NE(sound->PosSeBuffer, nullptr);
  sound->FadeStep(1);
  EXPECT_EQ(sound->PosSeBuffer, nullptr);
  EXPECT_TRUE(sound->PosSeName.empty());
  EXPECT_FALSE(sound->PosSeStopping);
  EXPECT_EQ(mem->Count(), 0u);

  // Behind the listener it takes the rear volume; a stop without a fade is at once.
  ASSERT_TRUE(sound->PlayPosSe("loop.wav", files, {0, 20}, false));
  EXPECT_EQ(sound->PosSeVolume, 45);
  sound->StopPosSe(false);
  EXPECT_EQ(sound->PosSeBuffer, nullptr);
  EXPECT_FALSE(sound->PlayPosSe("none.wav", files, {0, 0}, false));
}

// Number 0 opens rain01L/rain01R, placed left and right ahead of the listener; each side is one
// allocation.
TEST_F(GameSoundTest, RainPairFadesAndNeedsBothFiles) {
  Write("rain01L.adp", AdpFile(22050));
  Write("rain01R.adp", AdpFile(22050));
  sound->SetRainLevel(50);
  ASSERT_TRUE(sound->PlayRain(0, false));
  EXPECT_EQ(sound->RainNo, 0);
  ASSERT_NE(sound->RainLeft, nullptr);
  ASSERT_NE(sound->RainRight, nullptr);
  EXPECT_EQ(PlaceOf(sound->RainLeft), (std::array<float, 3>{-1, 0, -1}));
  EXPECT_EQ(PlaceOf(sound->RainRight), (std::array<float, 3>{1, 0, -1}));
  EXPECT_EQ(sound->RainVolume, 45);
  EXPECT_EQ(VolumeOf(sound->RainRight), VolumeToDb(45));
  EXPECT_TRUE(sound->IsPlayingRain());
  EXPECT_EQ(mem->Count(), 2u);

  // Stop with a fade, then the same number: the rain stays.
  sound->StopRain(true);
  EXPECT_FALSE(sound->IsPlayingRain());
  sound->FadeStep(2);
  EXPECT_EQ(sound->RainVolume, 41);
  EXPECT_TRUE(sound->PlayRain(0, true));
  EXPECT_TRUE(sound->IsPlayingRain());
  sound->FadeStep(2);
  EXPECT_EQ(sound->RainVolume, 45);
  sound->StopRain(true);
  sound->FadeStep(30);
  EXPECT_EQ(sound->RainLeft, nullptr);
  EXPECT_EQ(sound->RainNo, -1);
  EXPECT_EQ(mem->Count(), 0u);

  // A fade-in starts from silence.
  ASSERT_TRUE(sound->PlayRain(0, true));
  EXPECT_EQ(VolumeOf(sound->RainLeft), -10000);
  sound->StopRain(false);
  EXPECT_EQ(mem->Count(), 0u);

  // One file missing: nothing registered, nothing plays.
  Write("rain02L.adp", AdpFile(22050));
  failedOpens = 0;
  EXPECT_FALSE(sound->PlayRain(1, false));
  EXPECT_EQ(failedOpens, 1);
  EXPECT_EQ(sound->RainLeft, nullptr);
  EXPECT_EQ(sound->RainRight, nullptr);
  EXPECT_EQ(sound->RainNo, -1);
  EXPECT_FALSE(sound->IsPlayingRain());
  EXPECT_EQ(mem->Count(), 0u);
  // Both present but one unreadable: the other is deleted again.
  Write("rain02R.adp", audiofiles::ByteVec(10, 0));
  EXPECT_FALSE(sound->PlayRain(1, false));
  EXPECT_EQ(sound->RainLeft, nullptr);
  EXPECT_EQ(mem->Count(), 0u);
}

TEST_F(GameSoundTest, BgmPositionInMilliseconds) {
  const struct {
    const char* name;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
  } cases[] = {{"22.05 kHz mono 8-bit", 1, 22050, 8}, {"44.1 kHz stereo 16-bit", 2, 44100, 16}};
  int track = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char name[32];
    std::snprintf(name, sizeof name, "Track%02d.bgm", track);
    // Three seconds of audio: rate × channels × bytes per sample × 3, e.g. 22050 × 1 × 1 × 3 =
    // 66150 bytes.
    Write(name, audiofiles::PcmWave(c.channels, c.rate, c.bits, Tone(size_t(c.rate) * c.channels * c.bits / 8 * 3)));
    ASSERT_TRUE(sound->PlayBgm(track, false, false));
    EXPECT_EQ(sound->GetBgmPositionMs(), 0);
    Pump(22050);  // half a second of output
    // The position follows output frames, not file bytes, so both formats read about 500 ms and
    // then 1500 ms, within 15 ms.
    EXPECT_NEAR(sound->GetBgmPositionMs(), 500, 15);
    Pump(44100);
    EXPECT_NEAR(sound->GetBgmPositionMs(), 1500, 15);
    sound->StopBgm(false);
    EXPECT_EQ(sound->GetBgmPositionMs(), 0);
    ++track;
  }
}

// With no device, plays report success but do nothing, queries report nothing playing, and the
// file manager is never asked to open anything. Volume setters still store their values.
TEST(GameSoundNoDevice, EveryCallReturnsAtOnce) {
  zotest::TempDir dir;
  TFileMan files(nullptr);
  files.InitDir(AnsiString(dir.path().string()));
  int opens = 0;
  files.SetOnError([&](TObject*, const AnsiString&) { ++opens; });
  TGameSound sound(nullptr, nullptr, &files, &files, nullptr);
  EXPECT_FALSE(sound.CreateSilentBuffer());
  EXPECT_TRUE(sound.PlayBgm(3, true, true));
  EXPECT_EQ(sound.GetBgmTrack(), 0);
  EXPECT_FALSE(sound.IsBgmPlaying());
  EXPECT_EQ(sound.GetBgmPositionMs(), 0);
  EXPECT_TRUE(sound.PlayVoice("v.wav", &files, {1, 1}));
  EXPECT_TRUE(sound.PlaySe("v.wav", &files, {0, 0}));
  EXPECT_TRUE(sound.PlayPosSe("v.wav", &files, {0, 0}, true));
  EXPECT_TRUE(sound.PlayRain(0, true));
  EXPECT_TRUE(sound.PlaySystemSe("s.adp", &files));
  EXPECT_FALSE(sound.IsVoicePlaying());
  EXPECT_FALSE(sound.IsSePlaying());
  EXPECT_FALSE(sound.IsPosSePlaying());
  EXPECT_FALSE(sound.IsPlayingRain());
  EXPECT_FALSE(sound.IsSystemSePlaying());
  sound.StopBgm(true);
  sound.StopVoice();
  sound.StopSe();
  sound.StopPosSe(true);
  sound.StopRain(true);
  sound.StopSystemSe();
  sound.FadeStep(10);
  sound.PlaySilence();
  sound.ReleaseAll();
  sound.SetBgmVolume(30);
  EXPECT_EQ(sound.GetBgmVolume(), 30);
  EXPECT_EQ(opens, 0);
}

TEST_F(GameSoundTest, ReleaseAllEmptiesTheLedger) {
  const size_t before = mem->Count();
  ASSERT_TRUE(sound->CreateSilentBuffer());
  WriteTrack(1, 1);
  WriteTrack(2, 1);
  Write("v.wav", ShortWave());
  Write("rain01L.adp", AdpFile(4000));
  Write("rain01R.adp", AdpFile(4000));
  Write("s.adp", AdpFile(4000));
  ASSERT_TRUE(sound->PlayBgm(1, true, false));
  ASSERT_TRUE(sound->PlayBgm(2, true, true));  // both slots busy
  ASSERT_TRUE(sound->PlayVoice("v.wav", files, {3, 3}));
  ASSERT_TRUE(sound->PlaySe("v.wav", files, {0, 0}));
  ASSERT_TRUE(sound->PlayPosSe("v.wav", files, {0, 0}, false));
  ASSERT_TRUE(sound->PlayRain(0, false));
  ASSERT_TRUE(sound->PlaySystemSe("s.adp", files));
  sound->PlaySilence();
  // Nine buffers: the silent buffer, two BGM slots, the voice, the effect, the positional effect,
  // two rain sides and the system effect. PlaySilence adds none.
  EXPECT_EQ(mem->Count(), before + 9);
  sound->ReleaseAll();
  EXPECT_EQ(mem->Count(), before);
  EXPECT_EQ(sound->SilentBuffer, nullptr);
  EXPECT_EQ(sound->BgmFile[0], nullptr);
  EXPECT_EQ(sound->BgmFile[1], nullptr);
  EXPECT_EQ(sound->GetBgmTrack(), 0);
}

// The fader thread ticks under the sound lock while this thread plays, changes the level and stops
// BGM with no lock of its own. The calls meet only through the lock given to TGameSound.
TEST_F(GameSoundTest, ThreadedFadesMeetPlaysUnderTheLock) {
  WriteTrack(1, 1);
  WriteTrack(2, 1);
  ASSERT_TRUE(sound->CreateSilentBuffer());
  std::atomic<bool> stop{false};
  std::thread fader([&] {
    while (!stop.load()) {
      TCriticalSectionGuard g(lock);
      sound->FadeStep(1);
    }
  });
  for (int i = 0; i < 30; ++i) {
    sound->PlayBgm(1 + i % 2, true, true);
    sound->SetBgmLevel(i % 3 == 0 ? 50 : 100);
    if (i % 5 == 4) sound->StopBgm(true);
    (void)sound->IsBgmPlaying();
    (void)sound->GetBgmPositionMs();
  }
  // The last fade ends on the fading thread and frees its slot there.
  sound->StopBgm(true);
  // This waits up to about two seconds for the fader to free both slots, reading them under the
  // lock.
  for (int i = 0; i < 2000; ++i) {
    {
      TCriticalSectionGuard g(lock);
      if (sound->BgmStream[0] == nullptr && sound->BgmStream[1] == nullptr) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop = true;
  fader.join();
  EXPECT_EQ(sound->BgmStream[0], nullptr);
  EXPECT_EQ(sound->BgmStream[1], nullptr);
  EXPECT_EQ(sound->BgmFile[0], nullptr);
  EXPECT_EQ(sound->BgmFile[1], nullptr);
  // Only the silent buffer is left, so no BGM stream or file outlived the contention.
  EXPECT_EQ(mem->Count(), 1u);  // the silent buffer
}

// The device's owner hears of its other components on the thread that
// makes and frees them (the game thread), while a fade frees a BGM stream
// on the device under the sound lock (the wait thread): that news must
// not walk the device's buffers.
TEST_F(GameSoundTest, ThreadedFadeFreesWhileTheOwnerHearsOfOthers) {
  WriteTrack(1, 1);
  WriteTrack(2, 1);
  std::atomic<bool> stop{false};
  // FadeStep(50) covers a whole 35-tick fade in one call, so the fading stream is freed on this
  // thread almost at once.
  std::thread fader([&] {
    while (!stop.load()) {
      TCriticalSectionGuard g(lock);
      sound->FadeStep(50);
    }
  });
  for (int i = 0; i < 40; ++i) {
    sound->PlayBgm(1 + i % 2, true, true);
    // Components owned by the window are made and destroyed on this thread while the fader frees
    // streams.
    for (int k = 0; k < 20; ++k) DestroyObject(new TComponent(rig.window));
  }
  stop = true;
  fader.join();
  // The stop without a fade frees whatever slot is left, and the count returns to 0.
  sound->StopBgm(false);
  EXPECT_EQ(sound->BgmStream[0], nullptr);
  EXPECT_EQ(sound->BgmStream[1], nullptr);
  EXPECT_EQ(mem->Count(), 0u);
}

}  // namespace
