// A song as the performance plays it: its identity, the note table with its
// word buffer, the key sounds, the stage's resources and timeline from the
// animation script, and the song audio. TSongLoader fills it from a song
// folder, or from files held in memory, without a window; the performance
// screen plays it and the stage draws its resources.
#pragma once

#include <cstdint>

#include "core/archives/Zofileman.h"
#include "game/screens/perform/MusicNote.h"
#include "game/screens/perform/song/MusicTimeline.h"
#include "game/screens/perform/song/SongData.h"
#include "game/shell/records/SysData.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/sound/Zodsound.h"
#include "rtl/Streams.h"
#include "rtl/SyncObjs.h"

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

class TSong {
 public:
  TSong();
  ~TSong();
  TSong(const TSong&) = delete;
  TSong& operator=(const TSong&) = delete;

  // The four tables through the memory manager: key-sound names, word
  // buffer, note table and timeline. False when one cannot be had (those
  // made stay until FreeTables).
  bool AllocTables();
  void FreeTables();
  // Frees everything a load made, and finishes the file manager that held
  // the song data open; the tables stay. Safe at any point.
  void Release();

  // Identity: the identifier and the format version of "SONG.ID" (the note
  // script's grammar follows it).
  const TSongID& Id() const { return id_; }
  int32_t SongVersion() const { return version_; }
  void SetSongVersion(int32_t version) { version_ = version; }

  // Notes and words.
  int NoteCount() const { return noteCount_; }
  const TMusicNote& Note(int i) const { return notes_[i]; }
  TMusicNote* Notes() { return notes_; }
  const char* WordBuffer() const { return wordBuffer_; }
  int WordPosition() const { return wordPos_; }

  // Key sounds. PlayKeySound plays one once: its buffer made at load, or,
  // when the song keeps them undecoded, a buffer of the 16-slot cache made
  // on demand. An index outside the table plays nothing.
  int KeySoundCount() const { return keySoundCount_; }
  const char* KeySoundName(int i) const { return keyNames_ + ptrdiff_t(i) * kKeyNameBytes; }
  bool KeySoundAdpcm(int i) const { return keyAdpcm_[i] != 0; }
  DirectX::TDSoundBuffer* KeyBuffer(int i) const { return keyBuffers_[i]; }
  TMemoryStream* KeyStream(int i) const { return keyStreams_[i]; }
  int CacheOwner(int slot) const { return cacheOwner_[slot]; }
  int CacheOrder(int i) const { return cacheOrder_[i]; }
  void PlayKeySound(int32_t index);

  // The stage's resources and the timeline over its words.
  const uint32_t* TimelineWords() const { return timelineWords_; }
  TMusicTimeline& Timeline() { return timeline_; }
  const TMusicTimeline& Timeline() const { return timeline_; }
  int32_t Tempo() const { return tempo_; }
  // Definitions read alone take the tempo from here.
  void SetTempo(int32_t tempo) { tempo_ = tempo > 0 ? tempo : kDefaultTempo; }
  const TPictureSlot& PictureSlot(int i) const { return pictureSlots_[i]; }
  const TBackAnimation& Animation(int i) const { return animations_[i]; }
  TCharacter& Character(int c) { return characters_[c]; }
  TPictureSlot* PictureSlots() { return pictureSlots_; }
  TBackAnimation* Animations() { return animations_; }
  TCharacter* Characters() { return characters_; }
  DirectX::TDSoundBuffer* Wave(int i) const { return waves_[i]; }
  // Plays a wave once; one outside the table or never loaded plays nothing.
  void PlayWave(int32_t wave);

  // The song audio, streamed while the song plays.
  DirectX::TDSoundStream* SongStream() const { return songStream_; }
  // The song data the resources were opened from; it stays open until
  // Release.
  TSongData& Data() { return *data_; }
  // Bytes the song holds now, counted against the song budget.
  int64_t SongBytes() const { return songBytes_; }

 private:
  friend class TSongLoader;

  // Adds bytes to the song's count; false once it passes the budget.
  bool Spend(int64_t bytes);
  // A buffer of the sound device from a WAV or ADPCM stream, at the
  // key-sound volume, entered with the memory manager; null without a
  // device or on failure.
  DirectX::TDSoundBuffer* MakeKeyBuffer(TStream* stream, bool adpcm);
  void CloseSlot(TPictureSlot& slot);
  void EmptySprite(TCharSprite& sprite);
  void ResetKeyCache();

  TSongID id_;
  int32_t version_ = 0;

  // Where the song comes from and what plays it, set by the loader.
  TFileManSongData files_;
  TSongData* data_ = &files_;
  DirectX::TDSound* sound_ = nullptr;
  TCriticalSection* soundLock_ = nullptr;
  int32_t keyVolume_ = 100;
  bool memorySave_ = false;

  char* keyNames_ = nullptr;
  int keySoundCount_ = 0;
  DirectX::TDSoundBuffer* keyBuffers_[kKeySounds] = {};
  TMemoryStream* keyStreams_[kKeySounds] = {};
  uint8_t keyAdpcm_[kKeySounds] = {};
  int cacheOwner_[kKeyCacheSlots];
  int cacheOrder_[kKeyCacheSlots];

  char* wordBuffer_ = nullptr;
  int wordPos_ = 0;
  TMusicNote* notes_ = nullptr;
  int noteCount_ = 0;

  uint32_t* timelineWords_ = nullptr;
  TMusicTimeline timeline_;
  int32_t tempo_ = kDefaultTempo;
  TPictureSlot pictureSlots_[kPictureSlots];
  TBackAnimation animations_[kAnimations];
  TCharacter characters_[kCharacters];
  DirectX::TDSoundBuffer* waves_[kWaves] = {};

  TFileStream* songFile_ = nullptr;
  DirectX::TDSoundStream* songStream_ = nullptr;

  int64_t songBytes_ = 0;
};
