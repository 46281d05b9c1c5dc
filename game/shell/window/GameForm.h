// The game window: the one 640x480 window of the game with its memory
// manager, file managers, timer, display, sound device, root panel,
// transition manager and locks; its life cycle (create, show, hide,
// destroy), the frame loop that the game thread and the wait thread run in
// it, the form states and the close handling.
//
// Threads: the UI thread runs the life cycle and the close handling; the
// timer thread produces ticks; the game thread and the wait thread run
// frame steps. Lock order: FrameLock, GameLock, DisplayLock; DrawLock is
// only tried; SoundLock is the innermost (taken under any of them, none
// taken under it); the hook mutex is taken alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "core/archives/Zofileman.h"
#include "core/base/Zolara.h"
#include "core/base/Zomemman.h"
#include "core/base/Zotimer.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/transitions/EffectMan.h"
#include "game/shell/window/FpsCounter.h"
#include "game/shell/window/GameWindow.h"
#include "game/shell/window/MainThread.h"
#include "game/shell/window/MesQueue.h"
#include "game/shell/window/ScreenWindow.h"
#include "media/display/Zoddraw.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/sound/Zodsound.h"
#include "media/widgets/Zorgbpanel.h"
#include "plat/Clock.h"
#include "plat/Joystick.h"
#include "plat/RawKeyboard.h"
#include "plat/Ui.h"
#include "rtl/Controls.h"
#include "rtl/Graphics.h"
#include "rtl/SyncObjs.h"

class TGameForm;
class TWaitThread;

// What the program's platform gives the game shell.
struct TShellPlatform {
  plat::Ui* ui = nullptr;
  // The game window's platform window; null: the Ui's.
  plat::Window* window = nullptr;
  // Installed for the run; null: the clock installed already.
  std::shared_ptr<plat::Clock> clock;
  // The game timer's device; null: the system's.
  std::shared_ptr<TZoTimerDevice> timerDevice;
  // Makes the game thread (suspended); null: CreateGameThread's own.
  std::function<TMainThread*(TGameForm&)> makeGameThread;
  // Keeps the objects above alive for the run.
  std::shared_ptr<void> keep;
  // The keyboard and joystick a screen may hold, listening on the Ui;
  // null: the window's own, fed from its own listener.
  plat::RawKeyboard* keyboard = nullptr;
  plat::Joystick* joystick = nullptr;
};

// Form states: what the window is doing, which decides what a frame step
// does. Nothing leaves fsClosing.
enum class TFormState : uint8_t {
  fsNone,        // not yet shown
  fsIdle,        // no screen active
  fsPanel,       // a screen's panels, with input
  fsNoInput,     // panels without input (a screen that reads its own)
  fsAdventure,   // the adventure screen, as fsPanel
  fsWait,        // the game thread is busy; the wait screen shows
  fsBusy,        // the game thread is busy; nothing is drawn
  fsTransition,  // a screen transition runs
  fsClosing,
};
using enum TFormState;

// What a state does: one row per state, in the order of the states.
struct TFormStateRow {
  bool takesInput;         // input is queued and delivered
  bool drawsPanels;        // the panels animate and draw
  bool stepsOnWaitThread;  // the wait thread runs the frame steps
  bool holdsGameLock;      // the update and the draws take GameLock
  bool timerCounts;        // the timer produces ticks
};
inline constexpr TFormStateRow kFormStateRows[] = {
    // input  panels wait   lock   timer
    {false, false, false, true, false},  // fsNone
    {false, false, false, true, true},   // fsIdle
    {true, true, false, true, true},     // fsPanel
    {false, true, false, true, true},    // fsNoInput
    {true, true, false, true, true},     // fsAdventure
    {false, false, true, false, true},   // fsWait
    {false, false, true, false, true},   // fsBusy
    {false, false, false, true, true},   // fsTransition
    {false, false, false, true, false},  // fsClosing
};
static_assert(std::size(kFormStateRows) == size_t(fsClosing) + 1);
constexpr const TFormStateRow& FormStateRow(TFormState state) { return kFormStateRows[size_t(state)]; }

// FPS modes.
enum : uint8_t { fpm15 = 0, fpm30 = 1, fpmFull = 2, fpmNoSync = 3 };

class TGameForm : public TWinControl, public IScreenWindow {
 public:
  static constexpr int32_t kWidth = kScreenWidth;
  static constexpr int32_t kHeight = kScreenHeight;
  // The side of the mouse cursor's square cell in the cursor strip.
  static constexpr int32_t kCursorCell = 32;
  static constexpr uint32_t kTickWaitMs = 100;
  static constexpr uint32_t kFreeRunSleepMs = 3;
  static constexpr uint32_t kRebaseAbove = 1000000;
  // The longest a drawing thread waits at a frame's start for the window
  // thread to take and give back the frame locks.
  static constexpr uint32_t kClaimWaitMs = 50;

  // Sets the form's resource values, then runs FormCreate.
  TGameForm(TComponent* AOwner, const AnsiString& baseName, const TShellPlatform& platform);
  ~TGameForm() override;

  // Life cycle (UI thread).
  void FormCreate();
  void FormShow();
  void FormHide();
  void FormDestroy();
  bool InitSound();
  bool InitDraw();
  bool SetupDisplay(bool windowMode);
  bool ShutdownDisplay();
  void CloseGame();
  // Null until the game's flow exists, unless the platform makes one.
  TMainThread* CreateGameThread();

  // Whether start-up failed or the game ended by an error: the program's
  // exit status is then 1.
  bool ErrorEnd() const { return errorEnd_.load(); }
  bool CreateFailed() const { return createFailed_; }
  // Any thread: the game ends by an error; detail (CP932, may be empty)
  // is the exception's text. When the window closes the player is told
  // once, in a box and on stderr, what is missing or damaged.
  void EndByError(const AnsiString& detail);
  // Any thread: a warning box ("VL 警告") the caller waits for.
  void ShowWarning(const AnsiString& text) override;

  // Frame loop.
  void GameTimerTimer(TObject* Sender);
  void ResetFrameCounters() override;
  // Tests: sets both tick counters at once, as if that many ticks had come.
  void SetTickCounters(uint32_t produced, uint32_t consumed) {
    ticks_.store((uint64_t(produced) << 32) | consumed);
  }
  void FrameStep(TStepper by = TStepper::GameThread) override;
  // A direct update with its own state snapshot.
  void UpdateFrame(int ticks) override;
  TFormState GetFormState() const { return formState_.load(); }
  // False (nothing changes) when the form is closing and state is not
  // fsClosing.
  bool SetFormState(TFormState state);
  void EnterPanelMode() override { EnterState(fsPanel); }
  void EnterNoInputMode() override { EnterState(fsNoInput); }
  void EnterAdventureMode() override { EnterState(fsAdventure); }
  void EnterWaitMode() override { EnterState(fsWait); }
  void EnterBusyMode() override { EnterState(fsBusy); }
  void AttachPanel(TZoRGBPanel* panel) override;
  void DetachPanel(TZoRGBPanel* panel) override;
  void RefreshHover() override;
  void SetUpdateHook(TUpdateHook hook) override;
  // Whether a screen's update hook is installed now.
  bool HasUpdateHook();
  void SetDrawHook(TDrawHook hook) override;
  void SetDirtyDrawHook(TDirtyDrawHook hook) override;
  void SetCustomFrameHook(TCustomFrameHook hook) override;
  void SetFpsMode(uint8_t mode);
  uint8_t GetFpsMode() const { return fpsMode_.load(); }
  // The frame-rate mode and the four volumes in the settings file; the
  // save writes the window mode too.
  void LoadSettings();
  void SaveSettings();
  // Ticks produced and consumed since the last reset; consumed is the
  // window's tick counter that screens read.
  uint32_t TicksProduced() const { return uint32_t(ticks_.load() >> 32); }
  uint32_t TicksConsumed() const { return uint32_t(ticks_.load()); }
  // Tests that step the game in lockstep: whether every tick produced so
  // far was taken by a frame step that has run to its end (update and
  // draw), or dropped by a reset. Consumed ticks alone do not say it: a
  // step takes its ticks before its update waits for GameLock.
  bool StepsCaughtUp() const {
    const uint64_t ticks = ticks_.load();
    // Read after the counters: a step counts itself before it takes ticks.
    return uint32_t(ticks) >= uint32_t(ticks >> 32) && stepsUnderway_.load() == 0;
  }
  // The free-running millisecond clock advanced by the timer.
  int32_t ClockMs() const { return int32_t(clockMs_.load()); }
  void SetClockMs(int32_t value) { clockMs_.store(uint32_t(value)); }
  int32_t TimerPeriod() const { return timerPeriod_.load(); }
  int32_t TimerCount() const { return timerCount_.load(); }

  // Transitions.
  bool StartTransition(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) override;
  bool StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) override;
  void AdvanceEffect(int ticks) override;
  void EndEffect() override;
  bool IsEffectDone() const override;
  void DrawEffect(TZoRGBBits* target, TZoRectSet* changed) override;
  TEffectMan& Effects() { return effectMan_; }
  // The transition resources, read through MainFileMan into the manager's
  // holders; a failed load raises EGameErr.
  void LoadWaterTable() override;
  void FreeWaterTable() override;
  // At the depth PixelBytes.
  void LoadHalation() override;
  void FreeHalation() override;
  void LoadFadeMask(const AnsiString& name) override;
  void FreeFadeMask() override;

  // Draws.
  void DrawFrame() override;
  void DrawDirtyFrame(int ticks);
  void DrawCustomFrame() override;
  // Copies the clean 640x480 screen into a picture of the game's format.
  void CopyScreenTo(TZoRGBBits* picture) override;
  // Clears the picture to black and draws the wait title and frame into it.
  void DrawWaitScreenTo(TZoRGBBits* picture) override;
  // -1 (no cursor) to 7; any other kind is ignored.
  void SetCursorKind(int32_t kind) override;
  // From a mouse position: kinds 4 to 7 put the cell's centre there.
  void SetCursorPosition(int32_t x, int32_t y);
  // Any thread: moves the pointer; the move reaches the panels as a mouse
  // move record.
  void WarpMouse(int32_t x, int32_t y) override;
  // Test seam: sees each incremental frame's dirty set as the frame hands
  // it to the present (also when nothing is presented).
  std::function<void(const TZoRectSet&)> OnDirtySet;
  // Test seam: hears the calls that leave the screens' reach (system
  // sounds, BGM, cursor kinds, pointer warps, posted requests), one short
  // line each ("se SysSEPage.adp", "bgm 3", "bgm stop", "cursor 0",
  // "warp 100,200", "switch 1", "close", and "capture" as a screenshot
  // copies the screen under the display lock), on the calling thread.
  std::function<void(const std::string&)> OnShellCall;

  // Input queue. PushMessage runs on the UI thread, DispatchMessages in
  // the frame step; both act only in states 2 and 4.
  void PushMessage(const TMesQueue& message);
  void DispatchMessages();
  void ClearMessages();
  size_t QueuedMessages() const;
  // The window's input handlers (UI thread).
  void FormMouseMove(TShiftState shift, int x, int y);
  void FormMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseWheel(TShiftState shift, int delta, const TPoint& mousePos, bool& handled);
  void FormKeyDown(uint16_t& key, TShiftState shift);
  void FormKeyUp(uint16_t& key, TShiftState shift);
  void FormKeyPress(char& key);
  void FormMouseEnter();
  void FormMouseLeave();
  // UI thread: one event of the Ui: hot keys first, then its records.
  void HandleUiEvent(const plat::UiEvent& event);

  // Hot keys, screenshots and the display switch (UI thread unless said).
  // withCursor: Alt+PrintScreen. True when a picture was taken.
  bool TakeScreenshot(bool withCursor);
  bool SwitchScreenMode(bool windowMode);
  // Any thread: asks the UI thread for a switch; wParam's low byte is 1
  // for window mode, 0 for full screen, anything else is ignored.
  void PostSwitchRequest(uintptr_t wParam);
  // UI thread: the desktop's colour depth may have changed.
  void DisplayChanged(int bitsPerPixel);
  bool SwitchPending() const { return switchPending_.load(); }

  // The game thread's view of the game lock and the root panel.
  TCriticalSection& GetGameLock() override { return *GameLock; }
  TZoRGBPanel* GetRootPanel() override { return RootPanel; }

  // Close handling.
  bool FormCloseQuery();
  void RequestClose() override;
  // Ends the game: terminates the game thread, or closes the window when
  // there is none. Off the window thread the work is posted to it.
  void ConfirmQuit();
  // UI thread: a close that the query allows hides the window and runs
  // FormHide.
  void HandleClose();

  // Display switching: allowed while ready and not blocked.
  bool DisplayReady() const { return displayReady_.load(); }
  void SetSwitchBlocked(bool blocked) override { switchBlocked_.store(blocked); }
  bool SwitchAllowed() const { return displayReady_.load() && !switchBlocked_.load(); }

  // Sound channels: each operation hands the call to the window's
  // TGameSound, which has the device from FormCreate to FormDestroy and
  // acts as with no sound device outside that time.
  TGameSound& Sound() const { return *sound_; }
  bool CreateSilentBuffer();
  void ReleaseAll();
  void FadeStep(int ticks);
  void PlaySilence();
  void SetBgmVolume(int32_t v);
  int32_t GetBgmVolume() const;
  void SetBgmLevel(int32_t v) override;
  bool PlayBgm(int track, bool loop, bool crossFade) override;
  void StopBgm(bool fade) override;
  int32_t GetBgmTrack();
  bool IsBgmPlaying() override;
  int32_t GetBgmPositionMs();
  void SetVoiceVolume(int32_t v);
  int32_t GetVoiceVolume() const;
  void SetVoiceLevel(int32_t v) override;
  bool PlayVoice(const AnsiString& name, TFileMan* files, TSoundPos pos) override;
  void StopVoice() override;
  bool IsVoicePlaying() override;
  void SetSeVolume(int32_t v);
  int32_t GetSeVolume() const;
  void SetSeLevel(int32_t v) override;
  bool PlaySe(const AnsiString& name, TFileMan* files, TSoundPos pos) override;
  void StopSe() override;
  bool IsSePlaying() override;
  void SetPosSeLevel(int32_t v) override;
  bool PlayPosSe(const AnsiString& name, TFileMan* files, TSoundPos pos, bool fadeIn) override;
  void StopPosSe(bool fade) override;
  bool IsPosSePlaying() override;
  void SetRainLevel(int32_t v) override;
  bool PlayRain(int32_t number, bool fadeIn) override;
  void StopRain(bool fade) override;
  bool IsPlayingRain() override;
  void SetRearVolume(int32_t v);
  int32_t GetRearVolume() const;
  bool PlaySystemSe(const AnsiString& name, TFileMan* files) override;
  void StopSystemSe();
  bool IsSystemSePlaying() override;

  plat::Ui* Ui() const { return ui_; }
  // The devices a screen that reads its own input holds; never null.
  plat::RawKeyboard* Keyboard() const { return keyboard_; }
  plat::Joystick* Joystick() const { return joystick_; }
  const AnsiString& BaseName() const { return baseName_; }
  const TFont& Font() const { return font_; }

  // Fields the frame drawing, the screens and the tests reach.
  DirectX::TDSurface* ConvertSurface = nullptr;
  TZoRGBBits* CursorBits = nullptr;
  TZoAlpha* CursorAlpha = nullptr;
  std::atomic<int32_t> CursorKind{-1};
  std::atomic<int32_t> CursorX{0};
  std::atomic<int32_t> CursorY{0};
  TZoRGBBits* CursorSave = nullptr;
  TZoRGBBits* FpsSave = nullptr;
  TZoRGBBits* WaitBits = nullptr;
  int32_t WaitCount = 0;
  TZoRGBBits* CapLogoBits = nullptr;
  TZoAlpha* CapLogoAlpha = nullptr;
  TZoRGBBits* CapCopyBits = nullptr;
  TZoAlpha* CapCopyAlpha = nullptr;
  TZoCriticalSection* DrawLock = nullptr;
  TCriticalSection* SoundLock = nullptr;
  TCriticalSection* QueueLock = nullptr;
  TZoTimer* GameTimer = nullptr;
  DirectX::TDDraw* DDraw = nullptr;
  DirectX::TDSound* DSound = nullptr;
  TZoRGBPanel* RootPanel = nullptr;
  TCriticalSection* GameLock = nullptr;
  TCriticalSection* DisplayLock = nullptr;
  TCriticalSection* FrameLock = nullptr;
  TFont* FpsFont = nullptr;
  TFpsCounter FpsCounter;
  std::unique_ptr<TEvent> TickEvent;

 private:
  void EnterState(TFormState state);
  // Steps 1-4 of the update (without the fades) for one state snapshot.
  void UpdateUnderGameLock(TFormState state, int ticks);
  void UpdateWithState(TFormState state, int ticks);
  // Sets state 8 from any thread, without the game lock, and wakes the
  // threads that yield to a claim.
  void EnterClosing();
  // The frame step's consumption of pending ticks; whether it runs.
  bool TakeTicks(uint8_t mode, uint32_t& pending);
  void ResumeWaitThread();
  void ShowStartupError(const char* text, const char* caption);
  int Box(const AnsiString& text, const AnsiString& caption, int flags);
  void LoadFormPictures(bool& failed);
  void StopThreads();
  // UI thread, once the threads have ended: the box and the stderr line
  // of an end by an error.
  void ReportErrorEnd();
  void SetErrorEnd() { errorEnd_.store(true); }
  // The draws for a state snapshot.
  void DrawFrameIn(TFormState state);
  void DrawDirtyFrameIn(TFormState state, int ticks);
  // Overlay and cursor on the target, and their restore after the present.
  struct TOverlays {
    bool fps = false;
    bool cursor = false;
    int32_t x = 0, y = 0;
  };
  TOverlays DrawOverlays(TZoRGBBits* target, TZoRectSet* dirty);
  // The cursor cell for a mouse position: kinds 4 to 7 are centred on it.
  plat::MousePoint CursorCellAt(int32_t x, int32_t y) const;
  void RestoreOverlays(TZoRGBBits* target, const TOverlays& drawn);
  void DrawWaitPicture(TZoRGBBits* target);
  void DispatchIn(TFormState state);
  void TranslateUiEvent(const plat::UiEvent& event);
  // UI thread, once per loop pass: runs a pending switch when both locks
  // can be had; true while one is still pending.
  bool SwitchPass();
  // Raise and end a request, with its claim on the frame locks.
  void RequestSwitch(bool windowMode);
  void EndSwitch();
  bool TryDisplayLocks(bool withGameLock);
  // The window thread's claim on the frame locks: while one is up, a
  // drawing thread waits at the start of its next frame, holding no lock,
  // until the claim is withdrawn, the window closes or kClaimWaitMs
  // passed, so the window thread's tries find the locks free. Claims nest.
  class TLockClaim;
  void ClaimFrameLocks();
  void WithdrawClaim();
  // Drawing threads, at a frame's start with no form lock held.
  void YieldToClaim();
  // Wakes the drawing threads waiting in YieldToClaim.
  void WakeClaimWaiters();
  void WriteCapture(const uint8_t* bgr, bool toClipboard);
  // Steps 2 and 3 of a switch, with both locks held.
  bool SwitchLocked(bool windowMode);
  // The Ui's listener and per-pass hook for this form.
  void InstallInput();
  void UninstallInput();
  // Frame start: the draw lock, the game lock (unless in states 5 or 6),
  // the display lock; false (nothing held) when the draw must be skipped.
  class TFrameLocks;
  TZoRGBBits* DrawTarget() const;
  bool PresentAllowed() const;

  AnsiString baseName_;
  plat::Ui* ui_ = nullptr;
  // The platform's devices, or these, which the form's listener feeds.
  std::unique_ptr<plat::RawKeyboard> ownKeyboard_;
  std::unique_ptr<plat::Joystick> ownJoystick_;
  plat::RawKeyboard* keyboard_ = nullptr;
  plat::Joystick* joystick_ = nullptr;
  std::shared_ptr<TZoTimerDevice> timerDevice_;
  std::function<TMainThread*(TGameForm&)> makeGameThread_;
  TFont font_;

  std::atomic<TFormState> formState_{fsNone};
  std::atomic<uint8_t> fpsMode_{fpmFull};
  std::atomic<int32_t> timerPeriod_{10};
  std::atomic<int32_t> timerCount_{0};
  // Produced ticks in the high half, consumed in the low half, so that a
  // step sees both from one moment and a reset clears both at once.
  std::atomic<uint64_t> ticks_{0};
  // Frame steps between their tick check and their end (see StepsCaughtUp).
  std::atomic<uint32_t> stepsUnderway_{0};
  std::atomic<uint32_t> clockMs_{0};

  TEffectMan effectMan_;
  std::unique_ptr<TGameSound> sound_ =
      std::make_unique<TGameSound>(nullptr, nullptr, nullptr, nullptr, nullptr);
  std::mutex hookLock_;
  TUpdateHook updateHook_;
  TDrawHook drawHook_;
  TDirtyDrawHook dirtyDrawHook_;
  TCustomFrameHook customFrameHook_;

  // What the last presented frame showed of the overlays; the next dirty
  // frame presents that cursor cell again to erase it. Under DisplayLock.
  TOverlays lastShown_;
  std::atomic<bool> displayReady_{false};
  std::deque<TMesQueue> mesQueue_;
  // The UI thread's input state: held buttons, the wheel's remainder in
  // 1/120 notches, and keys taken as hot keys whose key-up is swallowed.
  uint8_t heldButtons_ = 0;
  int32_t wheelRest_ = 0;
  bool swallowUp_[256] = {};
  std::atomic<bool> switchPending_{false};
  // Claims up (written under claimLock_), and the wake of the threads
  // that yield to them; claimLock_ is taken alone.
  std::atomic<int> claims_{0};
  std::mutex claimLock_;
  std::condition_variable claimEnded_;
  bool switchTo_ = false;
  int lastDesktopBits_ = 0;
  std::shared_ptr<std::atomic<TGameForm*>> uiLink_;
  plat::Ui::ListenerToken listenerToken_ = 0;
  std::atomic<bool> switchBlocked_{false};
  std::atomic<bool> errorEnd_{false};
  // An end by an error that the player has not been told of yet.
  std::mutex fatalLock_;
  bool fatalPending_ = false;
  AnsiString fatalDetail_;
  bool createFailed_ = false;
  bool hidden_ = false;
  bool destroyed_ = false;
};

// Runs frame steps while the game thread is busy in states 5 and 6, and
// sleeps otherwise.
class TWaitThread : public TThread {
 public:
  explicit TWaitThread(TGameForm& form) : TThread(true), form_(form) {}
  ~TWaitThread() override;

 protected:
  void Execute() override;

 private:
  TGameForm& form_;
};
