// What a song keeps and how it gives it back. Every object the song holds
// is entered with the memory manager, so Release is the one way back from
// any partial load; the song budget counts what stays decoded or copied in
// memory, and the loader checks it after each resource, so a hostile song
// folder never holds more than the budget plus one resource within its own
// cap.
#include "game/screens/perform/song/Song.h"

#include <algorithm>

#include "core/base/Zolimits.h"
#include "game/screens/perform/OwnedPtr.h"
#include "game/shell/assets/GameSound.h"

TSong::TSong() { ResetKeyCache(); }

TSong::~TSong() {
  Release();
  FreeTables();
}

bool TSong::AllocTables() {
  if (MemMan == nullptr) return false;
  if (keyNames_ == nullptr) keyNames_ = MemMan->Alloc<char>(kKeySounds * kKeyNameBytes);
  if (wordBuffer_ == nullptr) wordBuffer_ = MemMan->Alloc<char>(kWordBufferBytes);
  if (notes_ == nullptr) notes_ = MemMan->Alloc<TMusicNote>(kMaxNotes);
  if (timelineWords_ == nullptr) timelineWords_ = MemMan->Alloc<uint32_t>(kTimelineWords);
  if (keyNames_ == nullptr || wordBuffer_ == nullptr || notes_ == nullptr || timelineWords_ == nullptr) return false;
  std::fill_n(keyNames_, kKeySounds * kKeyNameBytes, '\0');
  std::fill_n(wordBuffer_, kWordBufferBytes, '\0');
  std::fill_n(notes_, kMaxNotes, TMusicNote{-1, 0, -1, -1, -1, 0, 0});
  std::fill_n(timelineWords_, kTimelineWords, 0u);
  timeline_.Attach(timelineWords_);
  return true;
}

void TSong::FreeTables() {
  timeline_.Attach(nullptr);
  const auto free = [](auto*& table) {
    if (table != nullptr && MemMan != nullptr) MemMan->Free(table);
    table = nullptr;
  };
  free(keyNames_);
  free(wordBuffer_);
  free(notes_);
  free(timelineWords_);
  noteCount_ = 0;
  wordPos_ = 0;
}

void TSong::ResetKeyCache() {
  for (int i = 0; i < kKeyCacheSlots; ++i) {
    cacheOwner_[i] = -1;
    cacheOrder_[i] = i;
  }
}

bool TSong::Spend(int64_t bytes) {
  songBytes_ += std::max<int64_t>(bytes, 0);
  return songBytes_ <= zolimits::Limits().SongBudgetBytes;
}

void TSong::CloseSlot(TPictureSlot& slot) {
  if (slot.Stream != nullptr) data_->Close(slot.Stream);
  slot.Stream = nullptr;
  slot.Type = 0;
}

void TSong::EmptySprite(TCharSprite& sprite) {
  DeleteOwned(sprite.Picture);
  DeleteOwned(sprite.Alpha);
  sprite.FrameCount = 0;
}

void TSong::Release() {
  {
    TSoundGuard g(soundLock_);
    for (int i = 0; i < kKeySounds; ++i) {
      DeleteOwned(keyBuffers_[i]);
      DeleteOwned(keyStreams_[i]);
      keyAdpcm_[i] = 0;
    }
  }
  keySoundCount_ = 0;
  ResetKeyCache();
  for (TPictureSlot& slot : pictureSlots_) CloseSlot(slot);
  for (TBackAnimation& animation : animations_) {
    for (TPictureSlot& frame : animation.Frames) CloseSlot(frame);
    animation.FrameCount = 0;
  }
  for (TCharacter& character : characters_) {
    for (TCharSprite& sprite : character.Sprites) EmptySprite(sprite);
    EmptySprite(character.Miss);
  }
  {
    TSoundGuard g(soundLock_);
    for (DirectX::TDSoundBuffer*& wave : waves_) DeleteOwned(wave);
  }
  if (files_.Files() != nullptr) files_.Files()->Finish();
  {
    TSoundGuard g(soundLock_);
    if (songStream_ != nullptr) songStream_->Stop();
    DeleteOwned(songStream_);
  }
  DeleteOwned(songFile_);
  songBytes_ = 0;
}

DirectX::TDSoundBuffer* TSong::MakeKeyBuffer(TStream* stream, bool adpcm) {
  if (sound_ == nullptr || stream == nullptr) return nullptr;
  stream->SetPosition(0);
  TSoundGuard g(soundLock_);
  DirectX::TDSoundBuffer* buffer = adpcm ? sound_->CreateBufferFromAdp(stream, false, false, false)
                                         : sound_->CreateBufferFromWave(stream, false, false, false);
  if (buffer == nullptr) return nullptr;
  if (MemMan != nullptr) MemMan->AddPtr(buffer);
  buffer->SetVolume(VolumeToDb(keyVolume_));
  return buffer;
}

void TSong::PlayKeySound(int32_t index) {
  if (index < 0 || index >= kKeySounds) return;
  TSoundGuard g(soundLock_);
  if (!memorySave_) {
    if (keyBuffers_[index] != nullptr) keyBuffers_[index]->Play(false);
    return;
  }
  // The most recently used slot comes first in the order; the first slot
  // that is free or already holds the sound is taken, else the least
  // recently used one.
  int at = kKeyCacheSlots - 1;
  for (int i = 0; i < kKeyCacheSlots; ++i) {
    const int owner = cacheOwner_[cacheOrder_[i]];
    if (owner == -1 || owner == index) {
      at = i;
      break;
    }
  }
  const int slot = cacheOrder_[at];
  for (int i = at; i > 0; --i) cacheOrder_[i] = cacheOrder_[i - 1];
  cacheOrder_[0] = slot;
  if (cacheOwner_[slot] != -1 && cacheOwner_[slot] != index) {
    DeleteOwned(keyBuffers_[slot]);
    cacheOwner_[slot] = -1;
  }
  if (cacheOwner_[slot] == -1) {
    keyBuffers_[slot] = MakeKeyBuffer(keyStreams_[index], keyAdpcm_[index] != 0);
    cacheOwner_[slot] = index;
  }
  if (keyBuffers_[slot] != nullptr) keyBuffers_[slot]->Play(false);
}

void TSong::PlayWave(int32_t wave) {
  TSoundGuard g(soundLock_);
  if (wave >= 0 && wave < kWaves && waves_[wave] != nullptr) waves_[wave]->Play(false);
}
