// The settings file "VL.ini" in the program's folder: the start-up
// switches, the game window's frame-rate mode and volumes, the user
// settings record and the online ranking's connection. Each load or save
// has a core over an open TIniFile and a plain record, so the rules can be
// checked without files or a window; the named operations build the path,
// open the file and copy between the record and where the values live.
#pragma once

#include <cstdint>
#include <optional>

#include "rtl/IniFile.h"
#include "rtl/Sysutils.h"

// The user settings the adventure and the performance consult.
struct TUserConfig {
  int32_t MesBoxTrans = 25;     // message window transparency, percent
  uint8_t AvgAutoMode = 0;      // 0 off, 1 on
  int32_t UserTextSpeed = 100;  // 0..100
  int32_t AutoSkipWait = 2000;  // milliseconds before auto mode moves on
  uint8_t SimpleDisplay = 0;
  uint8_t ShowPlaceName = 0;
  int32_t VolumeMainPlay = 100;  // the song during a performance
  int32_t VolumeKeyboard = 100;  // the key sounds during a performance
  uint8_t MusicRankMode = 0;     // 0 normal, 1 hard, 2 easy
  uint8_t MusicAutoMode = 0;     // 0 off, 1 on
  uint8_t MusicWordMode = 1;     // lyrics: 0 nothing, 1 normal, 2 high quality
  uint8_t MusicAnime = 1;
  uint8_t MusicTimingMode = 1;  // 1 wave, 0 timer

  bool operator==(const TUserConfig&) const = default;
};

// What the game window keeps of the file.
struct TWindowSettings {
  bool WindowMode = false;
  uint8_t FpsMode = 2;  // 0 15fps, 1 30fps, 2 full, 3 no sync
  int32_t BgmVolume = 70;
  int32_t VoiceVolume = 100;
  int32_t SeVolume = 100;
  int32_t RearVolume = 90;

  bool operator==(const TWindowSettings&) const = default;
};

// The start-up switches as the file sets them.
struct TStartSwitches {
  bool WindowMode = false;
  bool ShowFPS = false;
  bool CapEnable = false;
  bool MusicForceAuto = false;
  bool MusicMemorySave = false;
  bool MusicSongAll = false;

  bool operator==(const TStartSwitches&) const = default;
};

// The online ranking's server; read only, never written.
struct TNetSettings {
  AnsiString RankingHost;    // empty: no server
  int32_t RankingPort = 0;   // 0: the "https" service, else 443
  AnsiString RankingCAFile;  // empty: the system's store
  int32_t RankingTimeoutMs = 10000;

  bool operator==(const TNetSettings&) const = default;
};

// The path of the settings file: the program's folder and "VL.ini".
AnsiString SettingsPath();

// Points SettingsPath at another file while it lives (tests).
class TSettingsPathOverride {
 public:
  explicit TSettingsPathOverride(const AnsiString& path);
  ~TSettingsPathOverride();
  TSettingsPathOverride(const TSettingsPathOverride&) = delete;
  TSettingsPathOverride& operator=(const TSettingsPathOverride&) = delete;

 private:
  std::optional<AnsiString> previous_;
};

// The cores. A reader only ever sets a switch; it keeps a field whose
// text is missing or unknown, and puts an integer outside its range back to
// the key's default. A writer writes its keys in order and leaves a choice
// that holds no listed value unwritten.
void ReadStartSwitches(const TIniFile& ini, TStartSwitches& switches);
void WriteStartWindowMode(TIniFile& ini, bool windowMode);
void ReadWindowSettings(const TIniFile& ini, TWindowSettings& settings);
void WriteWindowSettings(TIniFile& ini, const TWindowSettings& settings);
void ReadUserConfig(const TIniFile& ini, TUserConfig& config);
void WriteUserConfig(TIniFile& ini, const TUserConfig& config);
void ReadNetSettings(const TIniFile& ini, TNetSettings& settings);

// The operations over the settings file. LoadIniSettings and
// SaveIniSettings are declared with the switches.
void LoadUserConfig(TUserConfig& config);
void SaveUserConfig(const TUserConfig& config);
void LoadNetSettings(TNetSettings& settings);
