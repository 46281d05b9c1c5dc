// The performance screen, TMusicUnit: here its song files. It opens a song
// folder, loads the key sounds, the note script and the animation script
// with everything that script names, runs the [Init] section, streams the
// song audio, and hands the timeline's commands to the stage. The panels,
// the rules of play and the drawing join this class elsewhere.
#pragma once

#include <cstdint>

#include "core/archives/Zofileman.h"
#include "game/screens/perform/MusicStage.h"
#include "game/screens/perform/MusicTimeline.h"
#include "game/screens/perform/SongData.h"
#include "game/shell/records/SysData.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/sound/Zodsound.h"
#include "media/widgets/Zorgbpanel.h"
#include "core/base/Zohushtable.h"
#include "rtl/Classes.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"

// One note of the note table.
struct TMusicNote {
  int32_t Time;      // 1/88200 s; -1 past the last note
  int32_t Second;    // the second field x 1000, kept unread
  int32_t KeySound;  // -1: none
  int32_t KeyNumber; // 0..29 after the level's reduction, or -1
  int32_t Words;     // offset in the word buffer, or -1
  uint8_t Auto;      // 1: plays itself
  int32_t State;     // 0 waiting, 1 done, 5..2 just hit
};

// Levels.
enum : uint8_t { kLevelNormal = 0, kLevelHard = 1, kLevelEasy = 2 };

constexpr int kMaxNotes = 1024;
constexpr int kWordBufferBytes = 32768;
// Words must end before this offset.
constexpr int kWordLimit = 32767;
constexpr int kKeySounds = 256;
constexpr int kKeyNameBytes = 26;
constexpr int kKeyCacheSlots = 16;
constexpr int kPictureSlots = 32;
constexpr int kAnimations = 8;
constexpr int kAnimationFrames = 8;
constexpr int kCharacters = 4;
constexpr int kSprites = 32;
constexpr int kSpriteFrames = 24;
constexpr int kWaves = 8;
constexpr int32_t kDefaultTempo = 120;
// The performance state in which the skip rules of the timeline hold.
constexpr int8_t kStatePlay = 3;

// Picture types of the picture slots.
enum : uint8_t { kSlotBmp = 0, kSlotJpeg = 1, kSlotPng = 2 };

struct TPictureSlot {
  uint8_t Type = 0;
  TStream* Stream = nullptr;  // opened from the song data, undecoded
};

struct TBackAnimation {
  int32_t FrameCount = 0;
  TPictureSlot Frames[kAnimationFrames];
  int32_t Durations[kAnimationFrames] = {};
};

// Sprite modes.
enum : uint8_t { kSpriteOnce = 0, kSpriteTurn = 1, kSpriteLoop = 2, kSpriteRound = 3 };

struct TCharSprite {
  int32_t FrameCount = 0;
  int32_t CellWidth = 0;
  int32_t CellHeight = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  uint8_t Mode = 0;
  TZoRGBBits* Picture = nullptr;
  TZoAlpha* Alpha = nullptr;
  int32_t Cells[kSpriteFrames] = {};
  int32_t Durations[kSpriteFrames] = {};
};

struct TCharacter {
  TCharSprite Sprites[kSprites];
  TCharSprite Miss;
};

class TMusicUnit : public TComponent, public IMusicStage {
 public:
  explicit TMusicUnit(TComponent* AOwner);
  ~TMusicUnit() override;

  // Setters of the runner; each is ignored once set-up has finished,
  // except the data folder.
  void SetVolumes(int32_t song, int32_t keySounds);
  void SetRankMode(uint8_t level);
  void SetAutoMode(bool on);
  void SetCharAnime(bool on);
  void SetBGAnime(bool on);
  void SetMemorySave(bool on);
  void SetSongFolder(int32_t folder) { FDataFolder = folder; }
  void SetSongId(const TSongID& id);

  // The sound device and the music file manager: set-up takes the game
  // window's; tests give their own.
  void UseDevices(DirectX::TDSound* sound, TFileMan* musicFiles);
  // Where the note and animation scripts are read from: null gives the
  // music file manager.
  void UseSongData(TSongData* data) { FData = data != nullptr ? data : &FFileData; }
  // Who runs the timeline's commands: null gives the screen itself.
  void UseStage(IMusicStage* stage) { FStage = stage != nullptr ? stage : this; }
  // The panel that shows the song's title picture.
  void SetTitlePanel(TZoRGBPanel* panel) { TitleP = panel; }

  // The four song tables through the memory manager: key-sound names, word
  // buffer, note table and timeline. False when one cannot be had (those
  // made stay until FreeSongTables).
  bool AllocSongTables();
  void FreeSongTables();

  // Opens the song folder of the identifier and loads all of it. False on
  // any failure; what was made stays until ReleaseSong.
  bool LoadSong();
  // Frees everything LoadSong made; safe at any point.
  void ReleaseSong();

  // Reads the key sounds from the song data (the music file manager on the
  // key pack or folder).
  bool LoadKeySounds(TSongData& keys);
  void PlayKeySound(int index);
  static int KeyCharToNumber(unsigned char c);

  bool LoadNoteScript();
  bool LoadAnimeScript();
  bool SetPictureSlot(TPictureSlot& slot, const AnsiString& fileName, TSongData& files);
  bool LoadCharStrip(TCharSprite& sprite, AnsiString args);
  bool LoadCharDefinition(TCharSprite& sprite, const AnsiString& fileName);

  // The timeline (sections 0..3: [Init], [Before], [Perform], [After]).
  void SetSection(int s) { FTimeline.SetSection(s); }
  void ExecuteCommand(int s);
  int32_t CommandTime() const { return FTimeline.CommandTime(); }

  // The stage: the background and the characters are the stage's; WAVE
  // plays its buffer once.
  void ShowPictureSlot(int32_t slot, int32_t fade) override { MusicStage().ShowPictureSlot(slot, fade); }
  void ShowBackgroundAnimation(int32_t animation, int32_t fade) override {
    MusicStage().ShowBackgroundAnimation(animation, fade);
  }
  void SetCharacterSprite(int32_t c, int32_t s) override { MusicStage().SetCharacterSprite(c, s); }
  void SetCharacterInterrupt(int32_t c, int32_t s) override { MusicStage().SetCharacterInterrupt(c, s); }
  void MoveCharacter(int32_t c, int32_t x, int32_t y, int32_t ticks) override {
    MusicStage().MoveCharacter(c, x, y, ticks);
  }
  void PlayWave(int32_t wave) override;
  // The stage with this screen's animation settings.
  TMusicStage& MusicStage() {
    FMusicStage.SetAnime(FCharAnime != 0, FBGAnime != 0);
    return FMusicStage;
  }

  // What was loaded, for the other parts of the screen and for tests.
  int32_t SongVersion() const { return FSongVersion; }
  void SetSongVersion(int32_t version) { FSongVersion = version; }
  int NoteCount() const { return FNoteCount; }
  const TMusicNote& Note(int i) const { return FNotes[i]; }
  const char* WordBuffer() const { return FWordBuffer; }
  int WordPosition() const { return FWordPos; }
  int KeySoundCount() const { return FKeySoundCount; }
  const char* KeySoundName(int i) const { return FKeyNames + ptrdiff_t(i) * kKeyNameBytes; }
  bool KeySoundAdpcm(int i) const { return FKeyAdpcm[i] != 0; }
  DirectX::TDSoundBuffer* KeyBuffer(int i) const { return FKeyBuffers[i]; }
  TMemoryStream* KeyStream(int i) const { return FKeyStreams[i]; }
  int CacheOwner(int slot) const { return FCacheOwner[slot]; }
  int CacheOrder(int i) const { return FCacheOrder[i]; }
  const uint32_t* TimelineWords() const { return FTimelineWords; }
  const TMusicTimeline& Timeline() const { return FTimeline; }
  int32_t Tempo() const { return FTempo; }
  // The tempo is set by the script's TEMPO; definitions read alone take it
  // from here.
  void SetTempo(int32_t tempo) { FTempo = tempo > 0 ? tempo : kDefaultTempo; }
  const TPictureSlot& PictureSlot(int i) const { return FPictureSlots[i]; }
  const TBackAnimation& Animation(int i) const { return FAnimations[i]; }
  TCharacter& Character(int c) { return FCharacters[c]; }
  DirectX::TDSoundBuffer* Wave(int i) const { return FWaves[i]; }
  DirectX::TDSoundStream* SongStream() const { return FSongStream; }
  // Bytes the song holds now, counted against the song budget.
  int64_t SongBytes() const { return FSongBytes; }

 protected:
  TZoRGBPanel* TitleP = nullptr;

 private:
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
  void EmptySprite(TCharSprite& sprite);
  void CloseSlot(TPictureSlot& slot);
  DirectX::TDSoundBuffer* MakeKeyBuffer(TStream* stream, bool adpcm);
  // Adds bytes to the song's count; false once it passes the budget.
  bool Spend(int64_t bytes);

  bool FLoaded = false;
  int8_t FState = 0;
  int32_t FSongVolume = 100;
  int32_t FKeyVolume = 100;
  uint8_t FLevel = kLevelNormal;
  uint8_t FAutoMode = 0;
  uint8_t FCharAnime = 1;
  uint8_t FBGAnime = 1;
  TSongID FSongId;
  int32_t FSongVersion = 0;
  uint8_t FMemorySave = 0;
  int32_t FDataFolder = 0;

  DirectX::TDSound* FSound = nullptr;
  TFileMan* FMusicFiles = nullptr;
  TFileManSongData FFileData;
  TSongData* FData = &FFileData;
  IMusicStage* FStage = this;

  // Key sounds.
  char* FKeyNames = nullptr;
  int FKeySoundCount = 0;
  DirectX::TDSoundBuffer* FKeyBuffers[kKeySounds] = {};
  TMemoryStream* FKeyStreams[kKeySounds] = {};
  uint8_t FKeyAdpcm[kKeySounds] = {};
  int FCacheOwner[kKeyCacheSlots];
  int FCacheOrder[kKeyCacheSlots];
  int FLastKeySound = -1;

  // Notes and words.
  char* FWordBuffer = nullptr;
  int FWordPos = 0;
  TMusicNote* FNotes = nullptr;
  int FNoteCount = 0;

  // Song audio.
  TFileStream* FSongFile = nullptr;
  DirectX::TDSoundStream* FSongStream = nullptr;

  // Stage resources and timeline.
  uint32_t* FTimelineWords = nullptr;
  TMusicTimeline FTimeline;
  int32_t FTempo = kDefaultTempo;
  TPictureSlot FPictureSlots[kPictureSlots];
  TBackAnimation FAnimations[kAnimations];
  TCharacter FCharacters[kCharacters];
  DirectX::TDSoundBuffer* FWaves[kWaves] = {};
  TMusicStage FMusicStage{FPictureSlots, FAnimations, FCharacters};

  int64_t FSongBytes = 0;
};
