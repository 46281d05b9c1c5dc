// The loader of a song: it opens a song folder (the key sounds, then the
// song data with its "SONG.ID"), reads the note script and the animation
// script with everything that script names, runs the script's [Init]
// section, and opens the song audio. It needs no window: the files come
// through the music file manager or a TSongData held in memory, and a sound
// device only for the sounds it decodes (key sounds, waves, the song
// audio); the note script, definition files and key sounds kept undecoded
// load without one. The performance screen loads its song through it;
// tests and fuzz targets use it alone.
#pragma once

#include <cstdint>

#include "core/archives/Zofileman.h"
#include "core/base/Zohushtable.h"
#include "game/screens/perform/song/MusicTimeline.h"
#include "game/screens/perform/song/Song.h"
#include "game/screens/perform/song/SongData.h"
#include "game/shell/records/SysData.h"
#include "media/sound/Zodsound.h"
#include "rtl/StringList.h"
#include "rtl/SyncObjs.h"

// The player's settings that change what a song loads.
struct TSongSettings {
  uint8_t Level = kLevelNormal;
  bool AutoMode = false;
  // Key sounds kept undecoded and decoded on demand.
  bool MemorySave = false;
  int32_t SongVolume = 100;  // percent
  int32_t KeyVolume = 100;   // percent, also the waves'
  // The data folder value (0 and 1 "\song", 2 "\event", 3 to 5 "\event2"
  // to "\event4").
  int32_t DataFolder = 0;
};

class TSongLoader {
 public:
  // Loads into song (not owned). The sound device, the music file manager
  // and the sound lock may each be null (then no sound is made, the files
  // come only from UseSongData, and nothing is locked).
  explicit TSongLoader(TSong& song, DirectX::TDSound* sound = nullptr, TFileMan* musicFiles = nullptr,
                       TCriticalSection* soundLock = nullptr)
      : song_(song), sound_(sound), musicFiles_(musicFiles), soundLock_(soundLock) {}

  // Other devices, given to the song at once: it frees and plays its
  // sounds with them.
  void UseDevices(DirectX::TDSound* sound, TFileMan* musicFiles, TCriticalSection* soundLock = nullptr) {
    sound_ = sound;
    musicFiles_ = musicFiles;
    soundLock_ = soundLock;
    Bind();
  }
  // Where the note and animation scripts are read from: null gives the
  // music file manager.
  void UseSongData(TSongData* data) { data_ = data; }
  // Who runs the [Init] section at load: null runs it nowhere.
  void UseStage(IMusicStage* stage) { stage_ = stage; }

  TSongSettings& Settings() { return settings_; }
  const TSongSettings& Settings() const { return settings_; }
  void SetRankMode(int level) { settings_.Level = uint8_t(level); }
  void SetAutoMode(bool on) { settings_.AutoMode = on; }
  void SetMemorySave(bool on) { settings_.MemorySave = on; }
  void SetVolumes(int32_t song, int32_t keySounds) {
    settings_.SongVolume = song;
    settings_.KeyVolume = keySounds;
  }
  void SetSongFolder(int32_t folder) { settings_.DataFolder = folder; }

  // Opens the song folder of the identifier and loads all of it: the key
  // sounds, the song data's version, both scripts and the song audio.
  // False on any failure; what was made stays in the song until its
  // Release.
  bool Load(const TSongID& id);

  // Reads the key sounds from their files (the key pack or folder).
  bool LoadKeySounds(TSongData& keys);
  bool LoadNoteScript();
  bool LoadAnimeScript();
  bool SetPictureSlot(TPictureSlot& slot, const AnsiString& fileName, TSongData& files);
  bool LoadCharStrip(TCharSprite& sprite, AnsiString args);
  bool LoadCharDefinition(TCharSprite& sprite, const AnsiString& fileName);

  static int KeyCharToNumber(unsigned char c);

 private:
  // Gives the song the devices, settings and files it is loaded with.
  void Bind();
  TSongData& Data() { return song_.Data(); }
  bool LoadKeySoundsFrom(const AnsiString& keyPath);
  bool OpenSongData(const AnsiString& dataPath);
  bool OpenSongAudio(const AnsiString& folder);
  static bool ReadLines(TSongData& data, const AnsiString& name, TStringList& lines);
  // One line of each script; false stops the load. An unknown timeline
  // keyword sets failed and reading goes on.
  bool ParseNoteLine(const AnsiString& line, TZoHushTable& names);
  bool ParseLoadLine(const AnsiString& line);
  bool ParseTimelineLine(const AnsiString& line, int section, int& index, bool& failed);
  bool LoadSpritePicture(TCharSprite& sprite, const AnsiString& fileName);
  bool SetWave(int wave, const AnsiString& fileName);

  TSong& song_;
  DirectX::TDSound* sound_;
  TFileMan* musicFiles_;
  TCriticalSection* soundLock_;
  TSongData* data_ = nullptr;
  IMusicStage* stage_ = nullptr;
  TSongSettings settings_;
};
