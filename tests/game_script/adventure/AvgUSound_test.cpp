// Voices on the adventure screen: the packs they come from, and how long
// an auto-mode click wait lasts with one; the looping sounds a save brings
// back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/script/adventure/AvgU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Settings.h"
#include "tests/support/game/AdvRig.h"
#include "tools/audiofiles/AudioFiles.h"

namespace {

using zotest::AdvRig;

// A mono 16-bit PCM WAV of the given length at 22050 Hz.
std::string Wave(double seconds) {
  const uint32_t rate = 22050;
  const uint32_t samples = uint32_t(seconds * rate);
  const uint32_t data = samples * 2;
  std::string out;
  const auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += char(v >> (8 * i)); };
  const auto u16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) out += char(v >> (8 * i)); };
  out += "RIFF";
  u32(36 + data);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(data);
  for (uint32_t i = 0; i < samples; ++i) u16(uint16_t((i % 64) * 512 - 16384));
  return out;
}

// A mono ADP of the given length at 22050 Hz, as the rain is stored.
std::string Adp(double seconds) {
  const uint32_t samples = uint32_t(seconds * 22050);
  std::vector<int16_t> pcm(samples);
  for (uint32_t i = 0; i < samples; ++i) pcm[i] = int16_t((i % 64) * 256 - 8192);
  const audiofiles::ByteVec v = audiofiles::Adp1File(samples, 22050, 1, audiofiles::Adp1Encode(pcm, 1));
  return std::string(v.begin(), v.end());
}

struct ConfigScope {
  TUserConfig saved = UserConfig;
  ~ConfigScope() { UserConfig = saved; }
};

// In auto mode a click wait runs for as long as the voice plays, then for
// AutoSkipWait: 0.5 s is 15 ticks, 1000 ms counts 30 frames down past 0,
// 31 ticks; without a voice it still lasts a frame past its one.
TEST(AvgUnitSound, AutoModeWaitsForTheVoiceThenTheAutoTime) {
  struct Case {
    const char* name;
    bool voice;
    int32_t autoWait;
    int ticks;
  };
  for (const Case c : {Case{"voice", true, 1000, 46}, Case{"silent", false, 0, 2}}) {
    SCOPED_TRACE(c.name);
    ConfigScope config;
    AdvRig rig;
    UserConfig.AutoSkipWait = c.autoWait;
    rig.WriteVoicePack(0, {{"000001.wav", Wave(0.5)}});
    rig.Begin(std::string("mes_on\ntextspeed 0\n") + (c.voice ? "voice 1\n" : "") +
              "msg \"A\"\nclick\nmsg \"B\"\nclick\nend");
    ASSERT_NE(rig.unit, nullptr);
    rig.unit->SetAutoMode(true);
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    EXPECT_EQ(rig.screen->Form()->IsVoicePlaying(), c.voice);
    int ticks = 0;
    while (rig.unit->State() == asClickWait && ticks < 200) {
      rig.Ticks(1);
      ++ticks;
    }
    EXPECT_NEAR(ticks, c.ticks, 1);
    rig.Ticks(1);
    EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "AB");
  }
}

// A pack opens only when the number changes; a missing pack or file, or
// skipping, plays nothing.
TEST(AvgUnitSound, VoicesComeFromTheirPack) {
  AdvRig rig;
  rig.WriteVoicePack(0, {{"000001.wav", Wave(0.5)}, {"000002.wav", Wave(0.5)}});
  rig.Begin("mes_on\nmsg \"A\"\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  TGameForm& form = *rig.screen->Form();
  const std::filesystem::path packs = rig.screen->GetShell().rig.Folder() / "Voice";
  struct Case {
    const char* name;
    std::function<void()> before;
    int32_t id;
    bool skip;
    bool plays;
    int32_t pack;
  };
  const Case cases[] = {
      {"first of pack 0", nullptr, 1, false, true, 0},
      {"no such file", nullptr, 3, false, false, 0},
      {"no pack 1", nullptr, 1001, false, false, 0},
      // Trying a damaged pack closes the open one, so none is open after.
      {"damaged pack 1", [&] { zotest::WriteFileBytes(packs / "vlev001.pak", std::string(64, 'x')); }, 1001, false,
       false, -1},
      {"pack 0 opens again", nullptr, 1, false, true, 0},
      // Pack 0 is gone from the folder now: a voice of the open pack still
      // plays, because the pack is not looked for again.
      {"same pack", [&] { std::filesystem::remove(packs / "vlev000.pak"); }, 2, false, true, 0},
      {"ids wrap at a million", nullptr, 1000002, false, true, 0},
      {"skipping", nullptr, 1, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    form.StopVoice();
    rig.unit->SetSkipMode(c.skip);
    rig.unit->PlayVoice(c.id, 0, 0);
    EXPECT_EQ(form.IsVoicePlaying(), c.plays);
    EXPECT_EQ(rig.unit->VoicePack(), c.pack);
  }
}

// A save made while the rain or the looping effect plays starts it again
// when loaded. Sound 0 is a real one for both: light rain outdoors, and
// effect "vlse000.wav".
TEST(AvgUnitSound, LoopingSoundsComeBackWithASave) {
  struct Case {
    const char* name;
    const char* body;
    bool rain;
    int32_t number;
  };
  const Case cases[] = {
      {"light rain", "weather 2\nrain_set 10\nbg 1, 0\n", true, 0},
      {"rain", "weather 2\nrain_set 60\nbg 1, 0\n", true, 1},
      {"looping effect 0", "loopse_nofade 0\n", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdvRig rig;
    for (const char* name : {"rain01L.adp", "rain01R.adp", "rain02L.adp", "rain02R.adp"}) rig.WriteMain(name, Adp(1));
    const std::filesystem::path effects = rig.screen->GetShell().rig.Folder() / "EvSE_Pak";
    std::filesystem::create_directories(effects);
    zotest::WriteFileBytes(effects / "vlse000.wav", Wave(1));
    rig.Begin(std::string(c.body) + "mes_on\nmsg \"A\"\nclick\nend");
    ASSERT_NE(rig.unit, nullptr);
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    TGameForm& form = *rig.screen->Form();
    const auto playing = [&] { return c.rain ? form.IsPlayingRain() : form.IsPosSePlaying(); };
    ASSERT_TRUE(playing());
    EXPECT_EQ(c.rain ? GameData.RainSound : GameData.PosSe, c.number);
    const TGameData saved = GameData;

    // The screen made again over a silent window, as after a load.
    rig.Drop();
    form.StopRain(false);
    form.StopPosSe(false);
    ResetGameRecords();
    rig.Make();
    ASSERT_NE(rig.unit, nullptr);
    ASSERT_FALSE(playing());
    GameData = saved;
    rig.unit->ContinueFromSave();
    EXPECT_EQ(rig.unit->State(), asClickWait);
    EXPECT_TRUE(playing());
  }
}

}  // namespace
