// The base of the game thread: the exit code a screen hands over with
// NotifyMainThread, the waits that run frame steps with the game lock
// released, the end-of-game exception, the calls of the game window made
// with the lock released, and the screen transitions by code. The game's
// flow derives from it.
//
// The game thread holds the window's game lock for its whole run except
// inside a wait and the wrapped calls; every release is taken back when
// control returns to the caller, also by an exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "game/shell/window/GameWindow.h"
#include "rtl/SyncObjs.h"
#include "rtl/Threads.h"

class TZoRGBBits;
class TZoRGBPanel;

// The type and the resource of a transition code.
struct TTransitionKind {
  enum TResource : uint8_t { rsNone, rsWater, rsHalation, rsFadeMask };
  uint8_t type = 0;
  TResource resource = rsNone;
  const char* maskName = nullptr;  // rsFadeMask only
};
// Codes below 0 and from 30 on run type 0 with no resource.
TTransitionKind TransitionKindOf(int8_t code);

class TMainThread : public TThread {
 public:
  // Always made suspended; the game window resumes it.
  explicit TMainThread(IGameWindow& window);

  // code := value, then notified := true. Called on the game thread
  // (from the screens' handlers inside its frame steps).
  virtual void Notify(int value);

  int Code() const { return code_.load(); }
  void SetCode(int value) { code_.store(value); }
  bool Notified() const { return notified_.load(); }
  void ClearNotified() { notified_.store(false); }

  // Runs frame steps with the game lock released while keepGoing holds
  // and the thread is not terminated; raises EGameEnd when terminated.
  // Every wait of the game thread and its runners is one of these.
  void RunFramesWhile(const std::function<bool()>& keepGoing);
  // Runs frame steps with the game lock released until a code arrives
  // or the thread is terminated; raises EGameEnd when terminated.
  void WaitNotify();
  // Runs frame steps with the game lock released while a voice plays.
  void WaitWhileVoice();
  void CheckTerminated();
  [[noreturn]] void RaiseGameEnd();
  // Terminate, then EGameEnd: a screen could not be made or set up. The
  // game then ends by an error (Aborted).
  [[noreturn]] void AbortGame();
  bool Aborted() const { return aborted_.load(); }
  // Terminate, then EGameEnd: the player chose to quit.
  [[noreturn]] void QuitGame();

  // Runs call with the game lock released and returns its result; the
  // lock is taken back on every way out, also by an exception.
  template <class Call>
  decltype(auto) Unlocked(Call&& call) {
    TCriticalSectionUnlock unlocked(Window().GetGameLock());
    return std::forward<Call>(call)();
  }
  // One call of the window with the game lock released.
  bool PlayBgmUnlocked(int track, bool loop, bool crossFade);
  void StopBgmUnlocked(bool fade);
  void EnterWaitModeUnlocked();
  void EnterBusyModeUnlocked();
  void EnterPanelModeUnlocked();

  // Runs the transition of code from A to B and returns when it ended.
  // Takes A and B in every case: the window owns them once the
  // transition started, and they are deleted here when it did not or
  // when anything raises. code keeps its value.
  void RunTransition(int8_t code, TZoRGBBits* a, TZoRGBBits* b);
  // From a copy of the screen to the wait screen, a panel tree or black.
  void TransitionToWait(int8_t code);
  void TransitionToPanel(int8_t code, TZoRGBPanel* panel);
  void TransitionToBlack(int8_t code);

  IGameWindow& Window();

 protected:
  // The base body: the wait screen, then waits until terminated.
  void Execute() override;

  std::atomic<int> code_{0};
  std::atomic<bool> notified_{false};
  std::atomic<bool> aborted_{false};

 private:
  void LoadResource(const TTransitionKind& kind);
  void FreeResource(const TTransitionKind& kind);

  IGameWindow& window_;
};

// The running game thread; null while there is none.
extern TMainThread* MainThread;

// Hands an exit code to the game thread; nothing without one.
void NotifyMainThread(int code);
