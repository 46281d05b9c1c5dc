// Opening a song and keeping what it loads. Every object the song makes is
// entered with the memory manager, so ReleaseSong is the one way back from
// any partial load; the song budget counts what stays decoded or copied in
// memory and is checked after each resource, so a hostile song folder never
// holds more than the budget plus one resource within its own cap.
#include "game/screens/perform/MusicUnit.h"

#include <algorithm>

#include "core/archives/Zofileserv.h"
#include "core/base/Zolimits.h"
#include "game/screens/perform/SongFolder.h"
#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/SongId.h"
#include "game/shell/records/SongText.h"
#include "game/shell/window/GameForm.h"

namespace {

template <class T>
void Drop(T*& p) {
  if (p == nullptr) return;
  if (MemMan != nullptr) {
    MemMan->Delete(p);
  } else {
    DestroyObject(p);
    p = nullptr;
  }
}

template <class T>
void Register(T* p) {
  if (p != nullptr && MemMan != nullptr) MemMan->AddPtr(p);
}

template <class T>
void FreeTable(T*& p) {
  if (p != nullptr && MemMan != nullptr) MemMan->Free(p);
  p = nullptr;
}

constexpr int kTimelineWordsAlloc = kTimelineWords;

}  // namespace

TMusicUnit::TMusicUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  DeclarePanels();
  // The check value is all ones until a song is loaded.
  TRulesSettings unseeded;
  unseeded.CheckSeed = 0xFFFFFFFFu;
  FRules.SetSettings(unseeded);
  FRules.ResetPlayState();
  for (int i = 0; i < kKeyCacheSlots; ++i) {
    FCacheOwner[i] = -1;
    FCacheOrder[i] = i;
  }
  FSound = GameForm != nullptr ? GameForm->DSound : nullptr;
  FSoundLock = GameForm != nullptr ? GameForm->SoundLock : nullptr;
  FMusicFiles = MusicFileMan;
  FFileData.SetFiles(FMusicFiles);
}

TMusicUnit::~TMusicUnit() {
  if (FLoaded || IsCreated()) Release();
  ReleaseSong();
  FreeSongTables();
}

void TMusicUnit::SetVolumes(int32_t song, int32_t keySounds) {
  if (FLoaded) return;
  FSongVolume = song;
  FKeyVolume = keySounds;
}
void TMusicUnit::SetTimingMode(int mode) {
  if (!FLoaded) FTimingMode = uint8_t(mode);
}
void TMusicUnit::SetRankMode(int level) {
  if (!FLoaded) FLevel = uint8_t(level);
}
void TMusicUnit::SetWordMode(int mode) {
  if (!FLoaded) FWordMode = uint8_t(mode);
}
void TMusicUnit::SetAutoMode(bool on) {
  if (!FLoaded) FAutoMode = on ? 1 : 0;
}
void TMusicUnit::SetCharAnime(bool on) {
  if (!FLoaded) FCharAnime = on ? 1 : 0;
}
void TMusicUnit::SetBGAnime(bool on) {
  if (!FLoaded) FBGAnime = on ? 1 : 0;
}
void TMusicUnit::SetMemorySave(bool on) {
  if (!FLoaded) FMemorySave = on ? 1 : 0;
}
void TMusicUnit::SetSongId(const TSongID& id) {
  if (!FLoaded) FSongId = id;
}

void TMusicUnit::UseDevices(DirectX::TDSound* sound, TFileMan* musicFiles, TCriticalSection* soundLock) {
  FSound = sound;
  FSoundLock = soundLock;
  FMusicFiles = musicFiles;
  FFileData.SetFiles(musicFiles);
}

bool TMusicUnit::AllocSongTables() {
  if (MemMan == nullptr) return false;
  if (FKeyNames == nullptr) FKeyNames = MemMan->Alloc<char>(kKeySounds * kKeyNameBytes);
  if (FWordBuffer == nullptr) FWordBuffer = MemMan->Alloc<char>(kWordBufferBytes);
  if (FNotes == nullptr) FNotes = MemMan->Alloc<TMusicNote>(kMaxNotes);
  if (FTimelineWords == nullptr) FTimelineWords = MemMan->Alloc<uint32_t>(kTimelineWordsAlloc);
  if (FKeyNames == nullptr || FWordBuffer == nullptr || FNotes == nullptr || FTimelineWords == nullptr) return false;
  std::fill_n(FKeyNames, kKeySounds * kKeyNameBytes, '\0');
  std::fill_n(FWordBuffer, kWordBufferBytes, '\0');
  std::fill_n(FNotes, kMaxNotes, TMusicNote{-1, 0, -1, -1, -1, 0, 0});
  std::fill_n(FTimelineWords, kTimelineWordsAlloc, 0u);
  FTimeline.Attach(FTimelineWords);
  return true;
}

void TMusicUnit::FreeSongTables() {
  FTimeline.Attach(nullptr);
  FreeTable(FKeyNames);
  FreeTable(FWordBuffer);
  FreeTable(FNotes);
  FreeTable(FTimelineWords);
  FNoteCount = 0;
  FWordPos = 0;
}

bool TMusicUnit::Spend(int64_t bytes) {
  FSongBytes += std::max<int64_t>(bytes, 0);
  return FSongBytes <= zolimits::Limits().SongBudgetBytes;
}

void TMusicUnit::CloseSlot(TPictureSlot& slot) {
  if (slot.Stream != nullptr) FData->Close(slot.Stream);
  slot.Stream = nullptr;
  slot.Type = 0;
}

void TMusicUnit::EmptySprite(TCharSprite& sprite) {
  Drop(sprite.Picture);
  Drop(sprite.Alpha);
  sprite.FrameCount = 0;
}

void TMusicUnit::ReleaseSong() {
  {
    TSoundGuard g(FSoundLock);
    for (int i = 0; i < kKeySounds; ++i) {
      Drop(FKeyBuffers[i]);
      Drop(FKeyStreams[i]);
      FKeyAdpcm[i] = 0;
    }
  }
  FKeySoundCount = 0;
  for (int i = 0; i < kKeyCacheSlots; ++i) {
    FCacheOwner[i] = -1;
    FCacheOrder[i] = i;
  }
  FLastKeySound = -1;
  FMusicStage.Release();
  for (TPictureSlot& slot : FPictureSlots) CloseSlot(slot);
  for (TBackAnimation& animation : FAnimations) {
    for (TPictureSlot& frame : animation.Frames) CloseSlot(frame);
    animation.FrameCount = 0;
  }
  for (TCharacter& character : FCharacters) {
    for (TCharSprite& sprite : character.Sprites) EmptySprite(sprite);
    EmptySprite(character.Miss);
  }
  {
    TSoundGuard g(FSoundLock);
    for (DirectX::TDSoundBuffer*& wave : FWaves) Drop(wave);
  }
  if (FMusicFiles != nullptr) FMusicFiles->Finish();
  {
    TSoundGuard g(FSoundLock);
    if (FSongStream != nullptr) FSongStream->Stop();
    Drop(FSongStream);
  }
  Drop(FSongFile);
  FSongBytes = 0;
}

bool TMusicUnit::LoadSong() {
  AnsiString dataFolder;
  if (!IsSafeSongId(FSongId) || !SongDataFolder(FDataFolder, dataFolder)) return false;
  if (FMusicFiles == nullptr || FSound == nullptr || FKeyNames == nullptr) return false;
  const AnsiString folder = SongFolderPath(FSongId);
  if (!LoadKeySoundsFrom(folder + "\\key")) return false;
  if (!OpenSongData(folder + dataFolder)) return false;
  if (FTitle != nullptr) {
    // A missing or unreadable title picture is no error.
    TStream* stream = FFileData.Open("curtain.png");
    if (stream != nullptr) {
      if (FTitle->Image() != nullptr) {
        LoadPictureIntoFrom(FTitle->Image(), FTitle->Alpha(), "curtain.png", 0, 0, stream);
      } else {
        TZoRGBBits* bits = nullptr;
        TZoAlpha* alpha = nullptr;
        if (LoadPictureFrom(bits, &alpha, "curtain.png", stream)) {
          FTitle->SetImage(bits);
          FTitle->SetMaskMode(alpha != nullptr ? 1 : 0);
          if (alpha != nullptr) FTitle->SetAlpha(alpha);
        }
      }
      FFileData.Close(stream);
    }
    FTitle->SetVisible(true);
  }
  const bool notes = LoadNoteScript();
  const bool anime = LoadAnimeScript();
  return notes && anime && OpenSongAudio(folder);
}

bool TMusicUnit::LoadKeySoundsFrom(const AnsiString& keyPath) {
  if (!FMusicFiles->InitPack(keyPath + ".pak") && !FMusicFiles->InitDir(keyPath)) return false;
  TFileManSongData keys(FMusicFiles);
  const bool ok = LoadKeySounds(keys);
  FMusicFiles->Finish();
  return ok;
}

bool TMusicUnit::OpenSongData(const AnsiString& dataPath) {
  if (!FMusicFiles->InitPack(dataPath + ".pak") && !FMusicFiles->InitDir(dataPath)) return false;
  if (!FFileData.Exists("SONG.ID")) return false;
  AnsiString text;
  if (!FFileData.ReadWhole("SONG.ID", zolimits::Limits().SongIdBytes, text)) return false;
  TStringList lines;
  lines.SetText(text);
  FSongVersion = lines.Count() == 0 ? kSongVersionMin : ParseSongVersion(lines[0]);
  return true;
}

bool TMusicUnit::OpenSongAudio(const AnsiString& folder) {
  const AnsiString adp = folder + "\\song.adp";
  const bool adpcm = FileIsExist(adp.c_str());
  const AnsiString name = adpcm ? adp : folder + "\\song.wav";
  try {
    FSongFile = new TFileStream(name, fmOpenRead | fmShareDenyNone);
  } catch (const EGameStop&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  Register(FSongFile);
  TSoundGuard g(FSoundLock);
  FSongStream = adpcm ? FSound->CreateStreamFromAdp(FSongFile, false, false)
                      : FSound->CreateStreamFromWave(FSongFile, false, false);
  if (FSongStream == nullptr) return false;
  Register(FSongStream);
  FSongStream->SetVolume(VolumeToDb(FSongVolume));
  return true;
}

DirectX::TDSoundBuffer* TMusicUnit::MakeKeyBuffer(TStream* stream, bool adpcm) {
  if (FSound == nullptr || stream == nullptr) return nullptr;
  stream->SetPosition(0);
  TSoundGuard g(FSoundLock);
  DirectX::TDSoundBuffer* buffer = adpcm ? FSound->CreateBufferFromAdp(stream, false, false, false)
                                         : FSound->CreateBufferFromWave(stream, false, false, false);
  if (buffer == nullptr) return nullptr;
  Register(buffer);
  buffer->SetVolume(VolumeToDb(FKeyVolume));
  return buffer;
}

bool TMusicUnit::LoadKeySounds(TSongData& keys) {
  if (FKeyNames == nullptr) return false;
  FKeySoundCount = 0;
  // Names longer than a slot can hold are passed over; a pack's never are.
  const std::vector<AnsiString> names = keys.List(kKeySounds, kKeyNameBytes - 1);
  for (const AnsiString& name : names) {
    char* slot = FKeyNames + ptrdiff_t(FKeySoundCount) * kKeyNameBytes;
    const AnsiString upper = AsciiUpperCase(name);
    std::fill_n(slot, kKeyNameBytes, '\0');
    std::copy(upper.begin(), upper.end(), slot);
    ++FKeySoundCount;
  }
  for (int i = 0; i < FKeySoundCount; ++i) {
    const AnsiString upper(KeySoundName(i));
    FKeyAdpcm[i] = upper.find(".ADP") != AnsiString::npos ? 1 : 0;
    TMemoryStream* stream = keys.ReadStream(names[size_t(i)], zolimits::Limits().SoundBytes);
    if (stream == nullptr) return false;
    if (FMemorySave != 0) {
      Register(stream);
      FKeyStreams[i] = stream;
      if (!Spend(stream->Size())) return false;
    } else {
      FKeyBuffers[i] = MakeKeyBuffer(stream, FKeyAdpcm[i] != 0);
      delete stream;
      if (FKeyBuffers[i] == nullptr) return false;
      if (!Spend(int64_t(FKeyBuffers[i]->Length()))) return false;
    }
  }
  return true;
}

void TMusicUnit::PlayKeySound(int32_t index) {
  if (index < 0 || index >= kKeySounds) return;
  TSoundGuard g(FSoundLock);
  if (FMemorySave == 0) {
    if (FKeyBuffers[index] != nullptr) FKeyBuffers[index]->Play(false);
    return;
  }
  // The most recently used slot comes first in the order; the first slot
  // that is free or already holds the sound is taken, else the least
  // recently used one.
  int at = kKeyCacheSlots - 1;
  for (int i = 0; i < kKeyCacheSlots; ++i) {
    const int owner = FCacheOwner[FCacheOrder[i]];
    if (owner == -1 || owner == index) {
      at = i;
      break;
    }
  }
  const int slot = FCacheOrder[at];
  for (int i = at; i > 0; --i) FCacheOrder[i] = FCacheOrder[i - 1];
  FCacheOrder[0] = slot;
  if (FCacheOwner[slot] != -1 && FCacheOwner[slot] != index) {
    Drop(FKeyBuffers[slot]);
    FCacheOwner[slot] = -1;
  }
  if (FCacheOwner[slot] == -1) {
    FKeyBuffers[slot] = MakeKeyBuffer(FKeyStreams[index], FKeyAdpcm[index] != 0);
    FCacheOwner[slot] = index;
  }
  if (FKeyBuffers[slot] != nullptr) FKeyBuffers[slot]->Play(false);
}

void TMusicUnit::ExecuteCommand(int s) {
  FTimeline.ExecuteCommand(s, *FStage, {FState == kStatePlay, FCharAnime != 0, FBGAnime != 0});
}

void TMusicUnit::PlayWave(int32_t wave) {
  TSoundGuard g(FSoundLock);
  if (wave >= 0 && wave < kWaves && FWaves[wave] != nullptr) FWaves[wave]->Play(false);
}
