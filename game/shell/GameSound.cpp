// The sound channels as the game window has them before the game's own
// sound object exists: only the silent keep-alive buffer is real; the
// others behave as with no sound device (they return at once, true where
// a result is due).
#include "game/shell/GameForm.h"

bool TGameForm::CreateSilentBuffer() {
  if (DSound == nullptr || MemMan == nullptr) return false;
  SilentBuffer = DSound->CreateBufferMute(1);
  if (SilentBuffer == nullptr) return false;
  MemMan->AddPtr(SilentBuffer);
  return true;
}

void TGameForm::ReleaseAll() {
  if (SoundLock != nullptr) SoundLock->Acquire();
  if (SilentBuffer != nullptr) SilentBuffer->Stop();
  if (MemMan != nullptr) MemMan->Delete(SilentBuffer);
  if (SoundLock != nullptr) SoundLock->Release();
}

void TGameForm::FadeStep(int) {}

bool TGameForm::PlayBgm(int, bool, bool) { return true; }

void TGameForm::StopBgm(bool) {}

void TGameForm::PlaySilence() {
  if (SoundLock == nullptr || SilentBuffer == nullptr) return;
  TCriticalSectionGuard g(*SoundLock);
  SilentBuffer->Play(false);
}
