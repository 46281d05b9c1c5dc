// The performance screen's construction, its settings and its song: the
// song is loaded by TSongLoader into the screen's TSong, and the stage is
// bound once to the stage panel and to the animation settings as they are
// set.
#include "game/screens/perform/MusicUnit.h"

#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/window/GameForm.h"

TMusicUnit::TMusicUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  DeclarePanels();
  FLyrics.SetPanel(WordP);
  FMusicStage.SetPanel(BGPanel);
  FMusicStage.SetAnime(FCharAnime != 0, FBGAnime != 0);
  // The check value is all ones until a song is loaded.
  TRulesSettings unseeded;
  unseeded.CheckSeed = 0xFFFFFFFFu;
  FRules.SetSettings(unseeded);
  FRules.ResetPlayState();
  UseDevices(GameForm != nullptr ? GameForm->DSound : nullptr, MusicFileMan,
             GameForm != nullptr ? GameForm->SoundLock : nullptr);
}

TMusicUnit::~TMusicUnit() {
  if (FLoaded || IsCreated()) Release();
  ReleaseSong();
  FSong.FreeTables();
}

void TMusicUnit::SetVolumes(int32_t song, int32_t keySounds) {
  if (!FLoaded) FLoader.SetVolumes(song, keySounds);
}
void TMusicUnit::SetTimingMode(int mode) {
  if (!FLoaded) FTimingMode = uint8_t(mode);
}
void TMusicUnit::SetRankMode(int level) {
  if (!FLoaded) FLoader.SetRankMode(level);
}
void TMusicUnit::SetWordMode(int mode) {
  if (!FLoaded) FLyrics.SetMode(uint8_t(mode));
}
void TMusicUnit::SetAutoMode(bool on) {
  if (!FLoaded) FLoader.SetAutoMode(on);
}
void TMusicUnit::SetCharAnime(bool on) {
  if (FLoaded) return;
  FCharAnime = on ? 1 : 0;
  FMusicStage.SetAnime(FCharAnime != 0, FBGAnime != 0);
}
void TMusicUnit::SetBGAnime(bool on) {
  if (FLoaded) return;
  FBGAnime = on ? 1 : 0;
  FMusicStage.SetAnime(FCharAnime != 0, FBGAnime != 0);
}
void TMusicUnit::SetMemorySave(bool on) {
  if (!FLoaded) FLoader.SetMemorySave(on);
}
void TMusicUnit::SetSongId(const TSongID& id) {
  if (!FLoaded) FSongId = id;
}

void TMusicUnit::UseDevices(DirectX::TDSound* sound, TFileMan* musicFiles, TCriticalSection* soundLock) {
  FSound = sound;
  FSoundLock = soundLock;
  FLoader.UseDevices(sound, musicFiles, soundLock);
}

bool TMusicUnit::LoadSong() {
  FLoader.UseStage(FStage);
  if (!FLoader.Load(FSongId)) return false;
  if (FTitle == nullptr) return true;
  // A missing or unreadable title picture is no error.
  TStream* stream = FSong.Data().Open("curtain.png");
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
    FSong.Data().Close(stream);
  }
  FTitle->SetVisible(true);
  return true;
}

void TMusicUnit::ReleaseSong() {
  FMusicStage.Release();
  FSong.Release();
}

void TMusicUnit::ExecuteCommand(int s) {
  FSong.Timeline().ExecuteCommand(s, *FStage, {FState == kStatePlay, FCharAnime != 0, FBGAnime != 0});
}
