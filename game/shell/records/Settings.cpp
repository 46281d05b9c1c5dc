// Every key is read and written through one table row, so its section,
// name, words, default and range are stated once. The texts read are
// upper-cased before they are compared; the texts written are the mixed
// case ones of the file's own tradition ("30fps", "NoSync").
#include "game/shell/records/Settings.h"

#include <vector>

#include "core/archives/Zofileserv.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/Switches.h"

namespace {

// SettingsPath returns this bare name, with no folder, when ProgramFolder is empty.
constexpr const char* kFileName = "VL.ini";
constexpr const char* kMain = "VL";
constexpr const char* kDebug = "VL DEBUG";
constexpr const char* kNet = "VL NET";

// Set only by TSettingsPathOverride; while it holds a value, SettingsPath returns it exactly as
// given, with no folder or file name added.
std::optional<AnsiString> PathOverride;

// One accepted spelling of a setting and the value it stores.
struct Word {
  const char* read;  // upper case
  uint8_t value;
};

// A choice: the words read, in the order they are tried, and the text
// written for each value 0, 1, ...
struct Choice {
  const char* key;
  std::vector<Word> words;
  std::vector<const char*> written;
};

// Words are tried in their listed order, not value order, but written is indexed by value: FpsMode
// 3 writes "NoSync", which reads back through "NOSYNC" as 3.
const Choice kFpsMode{"FPSMode", {{"NOSYNC", 3}, {"FULL", 2}, {"30FPS", 1}, {"15FPS", 0}},
                      {"15fps", "30fps", "Full", "NoSync"}};
// The key is null because this table serves several keys, and the callers pass the key.
const Choice kOnOff{nullptr, {{"ON", 1}, {"OFF", 0}}, {"OFF", "ON"}};
const Choice kAutoMode{nullptr, {{"NOAUTO", 0}, {"AUTO", 1}}, {"NoAuto", "Auto"}};
const Choice kRankMode{"MusicRankMode", {{"NORMAL", 0}, {"HARD", 1}, {"EASY", 2}}, {"Normal", "Hard", "Easy"}};
// NORMAL reads as 1, but written[0] is "Nothing", so the written list must follow value order: 1
// writes "Normal".
const Choice kWordMode{"MusicWordMode", {{"NORMAL", 1}, {"HIGHQUALITY", 2}, {"NOTHING", 0}},
                       {"Nothing", "Normal", "HighQuality"}};
const Choice kTimingMode{"MusicTimingMode", {{"WAVE", 1}, {"TIMER", 0}}, {"Timer", "Wave"}};

// The minimum is always 0; ReadInt refuses any negative value.
struct IntKey {
  const char* key;
  int32_t def;
  int32_t max;
};

constexpr IntKey kVolumeBgm{"VolumeBGM", 70, 100};
constexpr IntKey kVolumeVoice{"VolumeVoice", 100, 100};
constexpr IntKey kVolumeSe{"VolumeSE", 100, 100};
constexpr IntKey kVolumeRear{"VolumeRear", 90, 100};
constexpr IntKey kMesBoxTrans{"MesBoxTrans", 25, 100};
constexpr IntKey kUserTextSpeed{"UserTextSpeed", 100, 100};
// With a max of 5000, a file value of "6000" is read as the default 2000.
constexpr IntKey kAutoSkipWait{"AutoSkipWait", 2000, 5000};
constexpr IntKey kVolumeMainPlay{"VolumeMainPlay", 100, 100};
constexpr IntKey kVolumeKeyboard{"VolumeKeyboard", 100, 100};

// A start-up switch: "ON" in any case sets it; nothing clears it.
void ReadSwitch(const TIniFile& ini, const char* section, const char* key, bool& field) {
  // A missing key reads as "OFF", so only an "on" in any case changes the field, and it is never
  // set false; a record that already holds true keeps it.
  if (AsciiUpperCase(ini.ReadString(section, key, "OFF")) == "ON") field = true;
}

// The first listed word equal to the upper-cased text gives the value; no
// text or no match keeps the field.
void ReadChoice(const TIniFile& ini, const char* key, const Choice& choice, uint8_t& field) {
  const AnsiString text = ini.ReadString(kMain, key, "");
  // Missing and empty texts both keep the field.
  if (text.empty()) return;
  const AnsiString upper = AsciiUpperCase(text);
  for (const Word& w : choice.words) {
    if (upper == w.read) {
      field = w.value;
      return;
    }
  }
}

void WriteChoice(TIniFile& ini, const char* key, const Choice& choice, uint8_t field) {
  // A value with no listed word, such as FpsMode 7, writes nothing, so the key keeps whatever text
  // the file already holds.
  if (field >= choice.written.size()) return;
  ini.WriteString(kMain, key, choice.written[field]);
}

void ReadInt(const TIniFile& ini, const IntKey& k, int32_t& field) {
  const AnsiString text = ini.ReadString(kMain, k.key, "");
  // Non-numeric text gives the key's default. The range check runs even when the key is missing,
  // so a field that is already out of range is reset: MesBoxTrans 150 becomes 25.
  if (!text.empty()) field = StrToIntDef(text, k.def);
  if (field < 0 || field > k.max) field = k.def;
}

// The value is written unchecked; an out-of-range value is put back to its default on the next
// read.
void WriteInt(TIniFile& ini, const IntKey& k, int32_t field) { ini.WriteString(kMain, k.key, IntToStr(field)); }

// Any nonzero uint8_t passed as on writes "ON", which reads back as 1, so a stored 2 becomes 1
// after a round trip.
void WriteOnOff(TIniFile& ini, const char* key, bool on) { ini.WriteString(kMain, key, on ? "ON" : "OFF"); }

// A number in [min, max], else the default; missing or non-numeric text
// gives the default too.
int32_t ReadBoundedInt(const TIniFile& ini, const char* key, int32_t def, int32_t min, int32_t max) {
  int32_t value;
  // Always reads the net section. An empty, non-numeric or out-of-range text gives def: a
  // RankingPort of "70000" gives the default.
  if (!TryStrToInt(ini.ReadString(kNet, key, ""), value) || value < min || value > max) return def;
  return value;
}

// A reader returns at once, keeping every value, when there is no file.
bool ReadableSettings(const AnsiString& path) { return FileIsExist(path.c_str()); }

}  // namespace

AnsiString SettingsPath() {
  if (PathOverride) return *PathOverride;
  if (ProgramFolder.empty()) return kFileName;
  // The file name is joined with '/' unless the folder already ends in '/' or in a '\' that is a
  // real separator: "/opt/vl" gives "/opt/vl/VL.ini".
  const char last = ProgramFolder.back();
  // A '\' that is the second byte of a double-byte character is no
  // separator.
  const bool separated = last == '/' || (last == '\\' && !IsTrailByteAt(ProgramFolder, ProgramFolder.size() - 1));
  return ProgramFolder + (separated ? "" : "/") + kFileName;
}

// The earlier override, which may be none, is kept so that nested overrides restore in reverse
// order.
TSettingsPathOverride::TSettingsPathOverride(const AnsiString& path) : previous_(PathOverride) {
  PathOverride = path;
}

// If nested overrides are destroyed out of order, an outer restore is overwritten by an inner one.
TSettingsPathOverride::~TSettingsPathOverride() { PathOverride = previous_; }

// WindowMode lives in the main section and the rest in the debug section.
void ReadStartSwitches(const TIniFile& ini, TStartSwitches& s) {
  ReadSwitch(ini, kMain, "WindowMode", s.WindowMode);
  ReadSwitch(ini, kDebug, "ShowFPS", s.ShowFPS);
  ReadSwitch(ini, kDebug, "CapEnable", s.CapEnable);
  ReadSwitch(ini, kDebug, "MusicForceAuto", s.MusicForceAuto);
  ReadSwitch(ini, kDebug, "MusicMemorySave", s.MusicMemorySave);
  ReadSwitch(ini, kDebug, "MusicSongAll", s.MusicSongAll);
}

// Only WindowMode is written; the debug switches are never written back.
void WriteStartWindowMode(TIniFile& ini, bool windowMode) { WriteOnOff(ini, "WindowMode", windowMode); }

// WindowMode is left as it is; only ReadStartSwitches reads that key.
void ReadWindowSettings(const TIniFile& ini, TWindowSettings& s) {
  ReadChoice(ini, kFpsMode.key, kFpsMode, s.FpsMode);
  ReadInt(ini, kVolumeBgm, s.BgmVolume);
  ReadInt(ini, kVolumeVoice, s.VoiceVolume);
  ReadInt(ini, kVolumeSe, s.SeVolume);
  ReadInt(ini, kVolumeRear, s.RearVolume);
}

void WriteWindowSettings(TIniFile& ini, const TWindowSettings& s) {
  WriteOnOff(ini, "WindowMode", s.WindowMode);
  WriteChoice(ini, kFpsMode.key, kFpsMode, s.FpsMode);
  WriteInt(ini, kVolumeBgm, s.BgmVolume);
  WriteInt(ini, kVolumeVoice, s.VoiceVolume);
  WriteInt(ini, kVolumeSe, s.SeVolume);
  WriteInt(ini, kVolumeRear, s.RearVolume);
}

void ReadUserConfig(const TIniFile& ini, TUserConfig& c) {
  ReadInt(ini, kMesBoxTrans, c.MesBoxTrans);
  // The key is passed here because kAutoMode also serves MusicAutoMode.
  ReadChoice(ini, "AvgAutoMode", kAutoMode, c.AvgAutoMode);
  ReadInt(ini, kUserTextSpeed, c.UserTextSpeed);
  ReadInt(ini, kAutoSkipWait, c.AutoSkipWait);
  ReadChoice(ini, "SimpleDisplay", kOnOff, c.SimpleDisplay);
  ReadChoice(ini, "ShowPlaceName", kOnOff, c.ShowPlaceName);
  ReadInt(ini, kVolumeMainPlay, c.VolumeMainPlay);
  ReadInt(ini, kVolumeKeyboard, c.VolumeKeyboard);
  ReadChoice(ini, kRankMode.key, kRankMode, c.MusicRankMode);
  ReadChoice(ini, "MusicAutoMode", kAutoMode, c.MusicAutoMode);
  ReadChoice(ini, kWordMode.key, kWordMode, c.MusicWordMode);
  ReadChoice(ini, "MusicAnime", kOnOff, c.MusicAnime);
  ReadChoice(ini, kTimingMode.key, kTimingMode, c.MusicTimingMode);
}

void WriteUserConfig(TIniFile& ini, const TUserConfig& c) {
  WriteInt(ini, kMesBoxTrans, c.MesBoxTrans);
  WriteChoice(ini, "AvgAutoMode", kAutoMode, c.AvgAutoMode);
  WriteInt(ini, kUserTextSpeed, c.UserTextSpeed);
  WriteInt(ini, kAutoSkipWait, c.AutoSkipWait);
  // The on/off fields go through WriteOnOff, not WriteChoice, so any nonzero value is written as
  // "ON".
  WriteOnOff(ini, "SimpleDisplay", c.SimpleDisplay != 0);
  WriteOnOff(ini, "ShowPlaceName", c.ShowPlaceName != 0);
  WriteInt(ini, kVolumeMainPlay, c.VolumeMainPlay);
  WriteInt(ini, kVolumeKeyboard, c.VolumeKeyboard);
  WriteChoice(ini, kRankMode.key, kRankMode, c.MusicRankMode);
  WriteChoice(ini, "MusicAutoMode", kAutoMode, c.MusicAutoMode);
  WriteChoice(ini, kWordMode.key, kWordMode, c.MusicWordMode);
  WriteOnOff(ini, "MusicAnime", c.MusicAnime != 0);
  WriteChoice(ini, kTimingMode.key, kTimingMode, c.MusicTimingMode);
}

void ReadNetSettings(const TIniFile& ini, TNetSettings& s) {
  // The fallbacks come from a fresh record, not from s, so a missing key resets a field to its
  // struct default instead of keeping it.
  const TNetSettings defaults;
  s.RankingHost = ini.ReadString(kNet, "RankingHost", defaults.RankingHost);
  s.RankingPort = ReadBoundedInt(ini, "RankingPort", defaults.RankingPort, 0, 65535);
  s.RankingCAFile = ini.ReadString(kNet, "RankingCAFile", defaults.RankingCAFile);
  s.RankingTimeoutMs = ReadBoundedInt(ini, "RankingTimeoutMs", defaults.RankingTimeoutMs, 100, 120000);
}

void LoadIniSettings() {
  const AnsiString path = SettingsPath();
  // With no file, every global keeps its value.
  if (!ReadableSettings(path)) return;
  const TIniFile ini(path);
  if (!ini.Opened()) return;
  TStartSwitches s;
  ReadStartSwitches(ini, s);
  // Only true is copied, so a switch that is already on stays on.
  if (s.WindowMode) WindowMode = true;
  if (s.ShowFPS) ShowFPS = true;
  if (s.CapEnable) CapEnable = true;
  if (s.MusicForceAuto) MusicForceAuto = true;
  if (s.MusicMemorySave) MusicMemorySave = true;
  if (s.MusicSongAll) MusicSongAll = true;
}

// There is no existence check, so this opens the path even when no file is there yet. Only
// WindowMode is written, and UpdateFile runs after the write.
void SaveIniSettings() {
  TIniFile ini(SettingsPath());
  if (!ini.Opened()) return;
  WriteStartWindowMode(ini, WindowMode.load());
  ini.UpdateFile();
}

void LoadUserConfig(TUserConfig& config) {
  const AnsiString path = SettingsPath();
  // With no file, config keeps the caller's values.
  if (!ReadableSettings(path)) return;
  const TIniFile ini(path);
  if (!ini.Opened()) return;
  ReadUserConfig(ini, config);
}

void SaveUserConfig(const TUserConfig& config) {
  TIniFile ini(SettingsPath());
  if (!ini.Opened()) return;
  WriteUserConfig(ini, config);
  ini.UpdateFile();
}

void LoadNetSettings(TNetSettings& settings) {
  const AnsiString path = SettingsPath();
  // With no file, settings are kept. With a file, every field is replaced, through
  // ReadNetSettings' defaults.
  if (!ReadableSettings(path)) return;
  const TIniFile ini(path);
  if (!ini.Opened()) return;
  ReadNetSettings(ini, settings);
}
