// Voices on the adventure screen: the packs they come from, and how long
// an auto-mode click wait lasts with one.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "game/script/adventure/AvgU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Settings.h"
#include "tests/support/game/AdvRig.h"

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
  struct Case {
    const char* name;
    int32_t id;
    bool skip;
    bool plays;
    int32_t pack;
  };
  const Case cases[] = {
      {"first of pack 0", 1, false, true, 0},
      {"no such file", 3, false, false, 0},
      {"no pack 1", 1001, false, false, 0},
      // Pack 0 is gone from the folder now: a voice of the open pack still
      // plays, because the pack is not looked for again.
      {"same pack", 2, false, true, 0},
      {"ids wrap at a million", 1000002, false, true, 0},
      {"skipping", 1, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "same pack")
      std::filesystem::remove(rig.screen->GetShell().rig.Folder() / "Voice" / "vlev000.pak");
    form.StopVoice();
    rig.unit->SetSkipMode(c.skip);
    rig.unit->PlayVoice(c.id, 0, 0);
    EXPECT_EQ(form.IsVoicePlaying(), c.plays);
    EXPECT_EQ(rig.unit->VoicePack(), c.pack);
  }
}

}  // namespace
