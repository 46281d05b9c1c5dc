// The waits release the game lock through TCriticalSectionUnlock, which
// takes it back on every way out of the scope. Cleanups that may raise
// (freeing a transition resource, closing the window) are written as
// try { body } catch (...) { cleanup(); throw; } cleanup(); so that a
// cleanup that raises while an exception passes replaces that exception
// instead of ending the process. Only cleanups that cannot raise, the
// relock and deleting pictures, are destructors.
#include "game/shell/window/MainThread.h"

#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/transitions/EffectRes.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/SyncObjs.h"

TMainThread* MainThread = nullptr;

namespace {

// The two pictures of a transition until the window takes them: deleted
// through MemMan when the scope ends with them still here.
class TTransitionPictures {
 public:
  TTransitionPictures() = default;
  TTransitionPictures(TZoRGBBits* a, TZoRGBBits* b) : a_(a), b_(b) {}
  ~TTransitionPictures() {
    if (MemMan == nullptr) return;
    MemMan->Delete(a_);
    MemMan->Delete(b_);
  }
  TTransitionPictures(const TTransitionPictures&) = delete;
  TTransitionPictures& operator=(const TTransitionPictures&) = delete;

  TZoRGBBits*& A() { return a_; }
  TZoRGBBits*& B() { return b_; }
  // Hands both on; nothing is deleted afterwards.
  void Release() { a_ = b_ = nullptr; }

 private:
  TZoRGBBits* a_ = nullptr;
  TZoRGBBits* b_ = nullptr;
};

constexpr const char* kFadeMasks[] = {
    "FadeMask00_BlindR.bmp",    "FadeMask01_BlindL.bmp",    "FadeMask02_VarloR.bmp",  "FadeMask03_VarloL.bmp",
    "FadeMask04_Circle.bmp",    "FadeMask05_CircleR.bmp",   "FadeMask06_Clock.bmp",   "FadeMask07_Swirl.bmp",
    "FadeMask08_Crystal.bmp",   "FadeMask09_StripesB.bmp",  "FadeMask10_StripesN.bmp", "FadeMask11_Star.bmp",
    "FadeMask12_Radiation.bmp", "FadeMask13_RadiationR.bmp", "FadeMask14_Windmill.bmp", "FadeMask15_Naruto.bmp",
    "FadeMask16_Noise.bmp",
};
constexpr int kFirstMaskCode = 13;
constexpr int kStripesCode = 22;  // the one mask of the two-phase type
constexpr uint8_t kTypeRipple = 11;
constexpr uint8_t kTypeHalation = 12;
constexpr uint8_t kTypeTwoPhaseMask = 13;
constexpr uint8_t kTypeMask = 14;

// Every pixel's colour bytes are 0 (the fourth byte of a 4-byte pixel is
// not shown). False when the picture cannot be read.
bool IsBlack(TZoRGBBits* picture) {
  TZoLockGuard<TZoRGBBits> lock(picture);
  if (!lock) return false;
  const int bytes = int(picture->BitDepth());
  const int colour = bytes == 4 ? 3 : bytes;
  for (int32_t y = 0; y < picture->Height(); ++y) {
    const uint8_t* row = picture->PixelPtr(0, y);
    for (int32_t x = 0; x < picture->Width(); ++x, row += bytes)
      for (int i = 0; i < colour; ++i)
        if (row[i] != 0) return false;
  }
  return true;
}

}  // namespace

TTransitionKind TransitionKindOf(int8_t code) {
  TTransitionKind kind;
  if (code >= 0 && code <= 10) {
    kind.type = uint8_t(code);
  } else if (code == 11) {
    kind.type = kTypeRipple;
    kind.resource = TTransitionKind::rsWater;
  } else if (code == 12) {
    kind.type = kTypeHalation;
    kind.resource = TTransitionKind::rsHalation;
  } else if (code >= kFirstMaskCode && code < kFirstMaskCode + int(std::size(kFadeMasks))) {
    kind.type = code == kStripesCode ? kTypeTwoPhaseMask : kTypeMask;
    kind.resource = TTransitionKind::rsFadeMask;
    kind.maskName = kFadeMasks[code - kFirstMaskCode];
  }
  return kind;
}

TMainThread::TMainThread(IGameWindow& window) : TThread(true), window_(window) {}

IGameWindow& TMainThread::Window() { return window_; }

void TMainThread::Notify(int value) {
  code_.store(value);
  notified_.store(true);
}

void NotifyMainThread(int code) {
  if (MainThread != nullptr) MainThread->Notify(code);
}

void TMainThread::RunFramesWhile(const std::function<bool()>& keepGoing) {
  IGameWindow& window = Window();
  TCriticalSectionUnlock unlocked(window.GetGameLock());
  while (!Terminated() && keepGoing()) window.FrameStep(TStepper::GameThread);
  CheckTerminated();
}

void TMainThread::WaitNotify() {
  notified_.store(false);
  RunFramesWhile([this] { return !notified_.load(); });
}

void TMainThread::WaitWhileVoice() {
  IGameWindow& window = Window();
  RunFramesWhile([&window] { return window.IsVoicePlaying(); });
}

void TMainThread::CheckTerminated() {
  if (Terminated()) RaiseGameEnd();
}

void TMainThread::RaiseGameEnd() { throw EGameEnd(); }

void TMainThread::AbortGame() {
  aborted_.store(true);
  Terminate();
  RaiseGameEnd();
}

void TMainThread::QuitGame() {
  Terminate();
  RaiseGameEnd();
}

bool TMainThread::PlayBgmUnlocked(int track, bool loop, bool crossFade) {
  return Unlocked([&] { return Window().PlayBgm(track, loop, crossFade); });
}

void TMainThread::StopBgmUnlocked(bool fade) {
  Unlocked([&] { Window().StopBgm(fade); });
}

void TMainThread::EnterWaitModeUnlocked() {
  Unlocked([&] { Window().EnterWaitMode(); });
}

void TMainThread::EnterBusyModeUnlocked() {
  Unlocked([&] { Window().EnterBusyMode(); });
}

void TMainThread::EnterPanelModeUnlocked() {
  Unlocked([&] { Window().EnterPanelMode(); });
}

void TMainThread::LoadResource(const TTransitionKind& kind) {
  IGameWindow& window = Window();
  switch (kind.resource) {
    case TTransitionKind::rsWater: window.LoadWaterTable(); break;
    case TTransitionKind::rsHalation: window.LoadHalation(); break;
    case TTransitionKind::rsFadeMask: window.LoadFadeMask(kind.maskName); break;
    case TTransitionKind::rsNone: break;
  }
}

void TMainThread::FreeResource(const TTransitionKind& kind) {
  IGameWindow& window = Window();
  switch (kind.resource) {
    case TTransitionKind::rsWater: window.FreeWaterTable(); break;
    case TTransitionKind::rsHalation: window.FreeHalation(); break;
    case TTransitionKind::rsFadeMask: window.FreeFadeMask(); break;
    case TTransitionKind::rsNone: break;
  }
}

void TMainThread::RunTransition(int8_t code, TZoRGBBits* a, TZoRGBBits* b) {
  // The transition's end hands over code 0; the caller's code survives it.
  TTransitionPictures pictures(a, b);
  const int remembered = code_.load();
  const TTransitionKind kind = TransitionKindOf(code);
  LoadResource(kind);
  auto cleanup = [&] {
    code_.store(remembered);
    FreeResource(kind);
  };
  try {
    if (Window().StartTransition(kind.type, a, b)) {
      pictures.Release();
      WaitNotify();
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

void TMainThread::TransitionToWait(int8_t code) {
  TTransitionPictures pictures;
  pictures.A() = CreateScreenBits();
  Window().CopyScreenTo(pictures.A());
  pictures.B() = CreateScreenBits();
  Window().DrawWaitScreenTo(pictures.B());
  TZoRGBBits* a = pictures.A();
  TZoRGBBits* b = pictures.B();
  pictures.Release();
  RunTransition(code, a, b);
}

void TMainThread::TransitionToPanel(int8_t code, TZoRGBPanel* panel) {
  TTransitionPictures pictures;
  pictures.A() = CreateScreenBits();
  Window().CopyScreenTo(pictures.A());
  pictures.B() = CreateScreenBits();
  if (panel != nullptr) panel->Draw(pictures.B());
  TZoRGBBits* a = pictures.A();
  TZoRGBBits* b = pictures.B();
  pictures.Release();
  RunTransition(code, a, b);
}

void TMainThread::TransitionToBlack(int8_t code) {
  TTransitionPictures pictures;
  pictures.A() = CreateScreenBits();
  Window().CopyScreenTo(pictures.A());
  // From a black screen every frame of the fade is black: nothing to show
  // and nothing to wait for (the program's start, before the first movie).
  if (IsBlack(pictures.A())) return;
  pictures.B() = CreateScreenBits();
  pictures.B()->BoxFill(0, 0, kScreenWidth - 1, kScreenHeight - 1, 0);
  TZoRGBBits* a = pictures.A();
  TZoRGBBits* b = pictures.B();
  pictures.Release();
  RunTransition(code, a, b);
}

void TMainThread::Execute() {
  IGameWindow& window = Window();
  TCriticalSectionGuard held(window.GetGameLock());
  try {
    try {
      code_.store(0);
      EnterWaitModeUnlocked();
      while (!Terminated()) WaitNotify();
    } catch (const EGameEnd&) {
    }
  } catch (...) {
    window.RequestClose();
    throw;
  }
  window.RequestClose();
}
