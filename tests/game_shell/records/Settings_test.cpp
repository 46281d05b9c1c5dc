/*
 * Checks how the settings records are read from and written to INI text, both in memory and in a
 * file on disk, and how the game window uses them. The table test feeds file text to the three
 * readers and compares the result with default records adjusted per case. It then writes the
 * records back and reads them again to confirm nothing drifts. The other tests cover range rules,
 * the golden default output, when the window reads and saves, keeping lines the code does not own,
 * the file path and the net section. Tests that touch global switches or the file path hold a
 * SwitchReset and a TSettingsPathOverride so their state does not leak into later tests.
 */
#include "game/shell/records/Settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/GameRig.h"

namespace {

// These are the exact bytes that default window settings alone produce: only the [VL] section,
// CRLF line ends and a fixed key order. Both the in-memory test and the game-window test compare
// against them, so a change to key order or defaults must be made here too.
const char kGolden[] =
    "[VL]\r\nWindowMode=OFF\r\nFPSMode=Full\r\nVolumeBGM=70\r\nVolumeVoice=100\r\nVolumeSE=100\r\nVolumeRear=90\r\n";

// Puts the start-up switches back to their process-start values.
struct SwitchReset {
  SwitchReset() { Clear(); }
  ~SwitchReset() { Clear(); }
  // Only these six switches are reset, so a new global switch that a test sets must be added to
  // this list or it carries over into later tests.
  static void Clear() {
    for (auto* s : {&WindowMode, &ShowFPS, &CapEnable, &MusicForceAuto, &MusicMemorySave, &MusicSongAll}) {
      s->store(false);
    }
  }
};

// Groups the three records so one expectation function can adjust all of their defaults together.
struct Records {
  TStartSwitches switches;
  TWindowSettings window;
  TUserConfig user;
};

struct SettingsCase {
  const char* name;
  AnsiString file;
  // Turns the defaults into what reading the file must give.
  std::function<void(Records&)> want;
  // Keys of [VL] and their texts after everything read is written back.
  std::vector<std::pair<const char*, AnsiString>> written;
};

TEST(Settings, ReadAndWriteBackFollowTheKeyTable) {
  // Each case starts from default-constructed records, and want changes only the fields that
  // should differ. For example, VolumeBGM=150 is out of range, so the field stays 70 and 70 is
  // written back. VolumeBGM=0x20 is read as hex 32. A leading blank is accepted, but trailing text
  // such as "50 %" is not. UserTextSpeed=101 is rejected and is written back as its default of
  // 100.
  const SettingsCase cases[] = {
      {"no file: the defaults", "", [](Records&) {},
       {{"WindowMode", "OFF"}, {"FPSMode", "Full"}, {"VolumeBGM", "70"}, {"MesBoxTrans", "25"},
        {"AvgAutoMode", "NoAuto"}, {"AutoSkipWait", "2000"}, {"SimpleDisplay", "OFF"}, {"MusicRankMode", "Normal"},
        {"MusicWordMode", "Normal"}, {"MusicAnime", "ON"}, {"MusicTimingMode", "Wave"}}},
      {"windowmode=on in lower case", "[vl]\r\nwindowmode=on\r\n",
       [](Records& r) { r.switches.WindowMode = true; }, {{"WindowMode", "ON"}}},
      {"WindowMode=yes does not switch", "[VL]\r\nWindowMode=yes\r\n", [](Records&) {}, {{"WindowMode", "OFF"}}},
      {"VolumeBGM 150", "[VL]\r\nVolumeBGM=150\r\n", [](Records&) {}, {{"VolumeBGM", "70"}}},
      {"VolumeBGM -1", "[VL]\r\nVolumeBGM=-1\r\n", [](Records&) {}, {{"VolumeBGM", "70"}}},
      {"VolumeBGM abc", "[VL]\r\nVolumeBGM=abc\r\n", [](Records&) {}, {{"VolumeBGM", "70"}}},
      {"VolumeBGM empty", "[VL]\r\nVolumeBGM=\r\n", [](Records&) {}, {{"VolumeBGM", "70"}}},
      {"VolumeBGM 0x20", "[VL]\r\nVolumeBGM=0x20\r\n", [](Records& r) { r.window.BgmVolume = 32; },
       {{"VolumeBGM", "32"}}},
      {"VolumeBGM with blanks", "[VL]\r\nVolumeBGM= 50\r\n", [](Records& r) { r.window.BgmVolume = 50; },
       {{"VolumeBGM", "50"}}},
      {"VolumeBGM 50 %", "[VL]\r\nVolumeBGM=50 %\r\n", [](Records&) {}, {{"VolumeBGM", "70"}}},
      {"AutoSkipWait 5000", "[VL]\r\nAutoSkipWait=5000\r\n", [](Records& r) { r.user.AutoSkipWait = 5000; },
       {{"AutoSkipWait", "5000"}}},
      {"AutoSkipWait 5001", "[VL]\r\nAutoSkipWait=5001\r\n", [](Records&) {}, {{"AutoSkipWait", "2000"}}},
      {"FPSMode 30fps", "[VL]\r\nFPSMode=30fps\r\n", [](Records& r) { r.window.FpsMode = 1; },
       {{"FPSMode", "30fps"}}},
      {"FPSMode 60FPS keeps the mode", "[VL]\r\nFPSMode=60FPS\r\n", [](Records&) {}, {{"FPSMode", "Full"}}},
      {"FPSMode nosync and 15FPS", "[VL]\r\nFPSMode=nosync\r\n", [](Records& r) { r.window.FpsMode = 3; },
       {{"FPSMode", "NoSync"}}},
      {"MusicWordMode nothing", "[VL]\r\nMusicWordMode=nothing\r\n", [](Records& r) { r.user.MusicWordMode = 0; },
       {{"MusicWordMode", "Nothing"}}},
      {"MusicSongAll under [VL DEBUG]", "[VL DEBUG]\r\nMusicSongAll=on\r\n",
       [](Records& r) { r.switches.MusicSongAll = true; }, {}},
      {"MusicSongAll under [VL] is not read", "[VL]\r\nMusicSongAll=ON\r\nShowFPS=ON\r\n", [](Records&) {}, {}},
      {"every debug switch",
       "[VL DEBUG]\r\nShowFPS=On\r\nCapEnable=ON\r\nMusicForceAuto=on\r\nMusicMemorySave=oN\r\nMusicSongAll=OFF\r\n",
       [](Records& r) {
         // MusicSongAll=OFF leaves its switch false, while the other four match ON in any letter
         // case.
         r.switches.ShowFPS = r.switches.CapEnable = r.switches.MusicForceAuto = r.switches.MusicMemorySave = true;
       },
       {}},
      {"every user word",
       "[VL]\r\nMesBoxTrans=0\r\nAvgAutoMode=auto\r\nUserTextSpeed=101\r\nSimpleDisplay=on\r\n"
       "ShowPlaceName=On\r\nVolumeMainPlay=55\r\nVolumeKeyboard=$64\r\nMusicRankMode=easy\r\n"
       "MusicAutoMode=AUTO\r\nMusicAnime=off\r\nMusicTimingMode=timer\r\nMusicWordMode=HighQuality\r\n",
       [](Records& r) {
         r.user.MesBoxTrans = 0;
         r.user.AvgAutoMode = 1;
         r.user.SimpleDisplay = 1;
         r.user.ShowPlaceName = 1;
         r.user.VolumeMainPlay = 55;
         r.user.MusicRankMode = 2;
         r.user.MusicAutoMode = 1;
         r.user.MusicAnime = 0;
         r.user.MusicTimingMode = 0;
         r.user.MusicWordMode = 2;
       },
       {{"MesBoxTrans", "0"}, {"AvgAutoMode", "Auto"}, {"UserTextSpeed", "100"}, {"SimpleDisplay", "ON"},
        {"ShowPlaceName", "ON"}, {"VolumeKeyboard", "100"}, {"MusicRankMode", "Easy"}, {"MusicAutoMode", "Auto"},
        {"MusicAnime", "OFF"}, {"MusicTimingMode", "Timer"}, {"MusicWordMode", "HighQuality"}}},
      {"unknown words keep the fields", "[VL]\r\nAvgAutoMode=yes\r\nMusicRankMode=Expert\r\nMusicAnime=1\r\n",
       [](Records&) {}, {{"AvgAutoMode", "NoAuto"}, {"MusicRankMode", "Normal"}, {"MusicAnime", "ON"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The ini is built from the case text alone, and no file on disk is involved.
    TIniFile ini(TIniFile::FromBytes{}, c.file);
    Records got, want;
    ReadStartSwitches(ini, got.switches);
    ReadWindowSettings(ini, got.window);
    ReadUserConfig(ini, got.user);
    c.want(want);
    EXPECT_EQ(got.switches, want.switches);
    EXPECT_EQ(got.window, want.window);
    EXPECT_EQ(got.user, want.user);

    // WindowMode is read into the switches record but written from the window record. Without this
    // copy, the "windowmode=on" case would write OFF.
    got.window.WindowMode = got.switches.WindowMode;
    WriteWindowSettings(ini, got.window);
    WriteUserConfig(ini, got.user);
    for (const auto& [key, text] : c.written) EXPECT_EQ(ini.ReadString("VL", key, "<none>"), text) << key;
    // Written back, the file reads the same.
    TIniFile again(TIniFile::FromBytes{}, ini.Bytes());
    Records reread;
    ReadStartSwitches(again, reread.switches);
    // The copy is made before ReadWindowSettings, as at the write step, so reread.window can equal
    // got.window. Only the window and user records are compared.
    reread.window.WindowMode = reread.switches.WindowMode;
    ReadWindowSettings(again, reread.window);
    ReadUserConfig(again, reread.user);
    EXPECT_EQ(reread.window, got.window);
    EXPECT_EQ(reread.user, got.user);
  }
}

// An empty value keeps the value the caller set (55). Unparsable text resets the field to its
// default, so SeVolume becomes 100. A value out of range is reset to its default even when the key
// is absent, so RearVolume 101 becomes 90.
TEST(Settings, IntegersKeepAPreviousValueOnlyWithoutText) {
  TIniFile empty(TIniFile::FromBytes{}, "[VL]\r\nVolumeBGM=\r\nVolumeSE=abc\r\n");
  TWindowSettings s;
  s.BgmVolume = 55;
  s.SeVolume = 55;
  s.RearVolume = 101;  // out of range even without text
  ReadWindowSettings(empty, s);
  EXPECT_EQ(s.BgmVolume, 55);
  EXPECT_EQ(s.SeVolume, 100);
  EXPECT_EQ(s.RearVolume, 90);
}

// A choice with no matching word writes nothing for its key, for example FpsMode 4 or
// MusicAutoMode 200. Switch fields still write ON or OFF.
TEST(Settings, AChoiceOutOfRangeLeavesItsKeyUnwritten) {
  TIniFile ini(TIniFile::FromBytes{}, "");
  TWindowSettings w;
  w.FpsMode = 4;
  TUserConfig u;
  u.AvgAutoMode = 2;
  u.MusicRankMode = 3;
  u.MusicAutoMode = 200;
  u.MusicWordMode = 3;
  u.MusicTimingMode = 2;
  u.SimpleDisplay = 7;  // a switch: any non-zero value is on
  WriteWindowSettings(ini, w);
  WriteUserConfig(ini, u);
  for (const char* key : {"FPSMode", "AvgAutoMode", "MusicRankMode", "MusicAutoMode", "MusicWordMode", "MusicTimingMode"}) {
    EXPECT_EQ(ini.ReadString("VL", key, "<none>"), "<none>") << key;
  }
  EXPECT_EQ(ini.ReadString("VL", "SimpleDisplay", ""), "ON");
  EXPECT_EQ(ini.ReadString("VL", "WindowMode", ""), "OFF");
}

// Only the window settings are written, so the result holds just the six [VL] keys of kGolden.
TEST(Settings, DefaultsWrittenGiveTheGoldenFile) {
  TIniFile ini(TIniFile::FromBytes{}, "");
  WriteWindowSettings(ini, TWindowSettings{});
  EXPECT_EQ(ini.Bytes(), kGolden);
}

// The form first saves into the rig folder and must produce kGolden. The file is then replaced,
// and LoadSettings must pick up every field, with "15fps" giving fpm15. The form is dropped before
// the rig goes out of scope.
TEST(Settings, GameWindowSavesTheGoldenFileAndReadsItsFields) {
  SwitchReset switches;
  zotest::GameRig rig;
  TSettingsPathOverride path((rig.Folder() / "VL.ini").string());
  TGameForm* form = rig.MakeForm();
  ASSERT_NE(form, nullptr);
  form->SaveSettings();
  EXPECT_EQ(zotest::ReadFileBytes(rig.Folder() / "VL.ini"), kGolden);

  zotest::WriteFileBytes(rig.Folder() / "VL.ini",
                         "[VL]\r\nFPSMode=15fps\r\nVolumeBGM=10\r\nVolumeVoice=20\r\nVolumeSE=30\r\nVolumeRear=40\r\n");
  form->LoadSettings();
  EXPECT_EQ(form->GetFpsMode(), fpm15);
  EXPECT_EQ(form->GetBgmVolume(), 10);
  EXPECT_EQ(form->GetVoiceVolume(), 20);
  EXPECT_EQ(form->GetSeVolume(), 30);
  EXPECT_EQ(form->GetRearVolume(), 40);
  rig.DropForm();
}

// The file exists before the form is made, so the NoSync mode and volume 10 show that the form
// reads the file when it is created. SetFpsMode must write straight away.
TEST(Settings, GameWindowReadsWhenMadeAndWritesOnAModeChangeAndWhenDestroyed) {
  SwitchReset switches;
  zotest::GameRig rig;
  const std::filesystem::path file = rig.Folder() / "VL.ini";
  TSettingsPathOverride path(file.string());
  zotest::WriteFileBytes(file, "[VL]\r\nFPSMode=NOSYNC\r\nVolumeBGM=10\r\n");
  TGameForm* form = rig.MakeForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->GetFpsMode(), fpmNoSync);
  EXPECT_EQ(form->GetBgmVolume(), 10);

  form->SetFpsMode(fpm30);
  EXPECT_NE(zotest::ReadFileBytes(file).find("FPSMode=30fps"), std::string::npos);

  // The file is emptied here, so both keys found after DropForm must come from writes made after
  // this point.
  zotest::WriteFileBytes(file, "");
  form->SetBgmVolume(55);
  rig.DropForm();
  const std::string saved = zotest::ReadFileBytes(file);
  EXPECT_NE(saved.find("FPSMode=30fps"), std::string::npos);
  EXPECT_NE(saved.find("VolumeBGM=55"), std::string::npos);
}

// The file is written under a lower-case name while the path names VL.ini. The final count of one
// directory entry checks that no second file appeared. The comment line, Foo, the blank line and
// the other sections survive. New keys are added after the last existing [VL] key, before the
// blank line. MesBoxTrans=3 sits in [Other], so it is not read and LoadUserConfig gives the
// defaults.
TEST(Settings, WritesKeepEveryForeignLine) {
  SwitchReset switches;
  zotest::TempDir dir;
  TSettingsPathOverride path(dir.file("VL.ini"));
  zotest::WriteFileBytes(
      dir.path() / "vl.ini",
      "; c\r\n[VL]\r\nFoo=1\r\nVolumeBGM=50\r\n\r\n[VL DEBUG]\r\nMusicSongAll=ON\r\n[Other]\r\nMesBoxTrans=3\r\n");
  WindowMode = true;
  SaveIniSettings();
  TUserConfig config;
  LoadUserConfig(config);
  EXPECT_EQ(config, TUserConfig{});
  config.MusicWordMode = 0;
  SaveUserConfig(config);
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "vl.ini"),
            "; c\r\n[VL]\r\nFoo=1\r\nVolumeBGM=50\r\nWindowMode=ON\r\nMesBoxTrans=25\r\nAvgAutoMode=NoAuto\r\n"
            "UserTextSpeed=100\r\nAutoSkipWait=2000\r\nSimpleDisplay=OFF\r\nShowPlaceName=OFF\r\n"
            "VolumeMainPlay=100\r\nVolumeKeyboard=100\r\nMusicRankMode=Normal\r\nMusicAutoMode=NoAuto\r\n"
            "MusicWordMode=Nothing\r\nMusicAnime=ON\r\nMusicTimingMode=Wave\r\n\r\n[VL DEBUG]\r\nMusicSongAll=ON\r\n"
            "[Other]\r\nMesBoxTrans=3\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// With no file, both readers leave their targets alone and no file is created. The first
// SaveIniSettings creates a file holding only WindowMode.
TEST(Settings, NoFileKeepsDefaultsAndTheFirstWriteCreatesIt) {
  SwitchReset switches;
  zotest::TempDir dir;
  TSettingsPathOverride path(dir.file("VL.ini"));
  LoadIniSettings();
  EXPECT_FALSE(WindowMode.load());
  TUserConfig config;
  config.MesBoxTrans = 300;  // a reader without a file touches nothing
  LoadUserConfig(config);
  EXPECT_EQ(config.MesBoxTrans, 300);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VL.ini"));
  SaveIniSettings();
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "VL.ini"), "[VL]\r\nWindowMode=OFF\r\n");
}

// A switch that is already true stays true when the file says OFF, because reading can only turn
// switches on. Section and key names match without regard to case.
TEST(Settings, StartSwitchesAreOnlyEverSet) {
  SwitchReset switches;
  zotest::TempDir dir;
  TSettingsPathOverride path(dir.file("VL.ini"));
  zotest::WriteFileBytes(dir.path() / "VL.ini",
                         "[VL]\r\nWindowMode=off\r\n[vl debug]\r\nmusicsongall=ON\r\nShowFPS=OFF\r\n");
  ShowFPS = true;
  WindowMode = true;
  LoadIniSettings();
  EXPECT_TRUE(MusicSongAll.load());
  EXPECT_TRUE(ShowFPS.load());
  EXPECT_TRUE(WindowMode.load());
  EXPECT_FALSE(CapEnable.load());
}

// A separator is added only when the folder does not already end in one. In the double-byte case,
// the trailing '\' is the second byte of a character, so it is not taken as a separator and "/" is
// still added.
TEST(Settings, PathFollowsTheProgramFolder) {
  const AnsiString previous = ProgramFolder;
  const struct {
    AnsiString folder, want;
  } cases[] = {
      {"", "VL.ini"},
      {"/games/vl", "/games/vl/VL.ini"},
      {"/games/vl/", "/games/vl/VL.ini"},
      {"C:\\vl\\", "C:\\vl\\VL.ini"},
      {"/\x83\x5C", "/\x83\x5C/VL.ini"},  // the '\' is the second byte of a character
  };
  for (const auto& c : cases) {
    ProgramFolder = c.folder;
    EXPECT_EQ(SettingsPath(), c.want) << c.folder;
  }
  ProgramFolder = "";
  {
    // The override wins over ProgramFolder while it is in scope, and SettingsPath goes back to the
    // folder rule once it is destroyed.
    TSettingsPathOverride path("/x/y.ini");
    EXPECT_EQ(SettingsPath(), "/x/y.ini");
  }
  EXPECT_EQ(SettingsPath(), "VL.ini");
  ProgramFolder = previous;
}

// RankingPort is preset to 5 before each read. Every invalid case expects TNetSettings{}, which
// shows that a bad or missing value is replaced by the default rather than kept. Hex $1BB gives
// 443. The limits 65535 and 120000 are accepted, while 70000 and 50 are rejected. A RankingPort
// under [VL] is ignored.
TEST(Settings, NetSettingsTakeTheirDefaultsOutOfRange) {
  const struct {
    const char* name;
    AnsiString file;
    TNetSettings want;
  } cases[] = {
      {"no section", "[VL]\r\nRankingPort=1\r\n", TNetSettings{}},
      {"values", "[VL NET]\r\nRankingHost=rank.example\r\nRankingPort=$1BB\r\nRankingCAFile=ca.pem\r\nRankingTimeoutMs=100\r\n",
       TNetSettings{"rank.example", 443, "ca.pem", 100}},
      {"out of range", "[vl net]\r\nRankingPort=70000\r\nRankingTimeoutMs=50\r\n", TNetSettings{}},
      {"not numbers", "[VL NET]\r\nRankingPort=https\r\nRankingTimeoutMs=\r\n", TNetSettings{}},
      {"the limits", "[VL NET]\r\nRankingPort=65535\r\nRankingTimeoutMs=120000\r\n", TNetSettings{"", 65535, "", 120000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TNetSettings got;
    got.RankingPort = 5;
    ReadNetSettings(TIniFile(TIniFile::FromBytes{}, c.file), got);
    EXPECT_EQ(got, c.want);
  }
  zotest::TempDir dir;
  TSettingsPathOverride path(dir.file("VL.ini"));
  zotest::WriteFileBytes(dir.path() / "VL.ini", "[VL NET]\r\nRankingPort=$1BB\r\n");
  TNetSettings got;
  LoadNetSettings(got);
  EXPECT_EQ(got.RankingPort, 443);
  // LoadNetSettings only reads and leaves the file byte for byte as it was.
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "VL.ini"), "[VL NET]\r\nRankingPort=$1BB\r\n");
}

}  // namespace
