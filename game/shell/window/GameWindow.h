// What the game thread may ask of the game window: frame steps, screen
// transitions with their resources, the screen copies they start from, the
// form states, panels, hooks, the display switch's block, the cursor, the
// music and the close request, and the game lock with the root panel. The
// game window implements it; the game thread and its runners reach the
// window only through it, so the flow also runs against a recording window
// in tests.
#pragma once

#include <cstdint>
#include <functional>

#include "rtl/Sysutils.h"

class TCriticalSection;
class TZoRGBBits;
class TZoRGBPanel;
class TZoRectSet;

// Who runs a frame step.
enum class TStepper { GameThread, WaitThread };

class IGameWindow {
 public:
  using TUpdateHook = std::function<void(int ticks)>;
  // Draws a whole frame instead of the state's content.
  using TDrawHook = std::function<void(TZoRGBBits* target)>;
  // Draws an incremental frame and adds what it changed to dirty.
  using TDirtyDrawHook = std::function<void(TZoRGBBits* target, TZoRectSet& dirty)>;
  // Draws into the back surface; returns whether it drew.
  using TCustomFrameHook = std::function<bool(TZoRGBBits* backSurface)>;

  virtual ~IGameWindow() = default;

  virtual void FrameStep(TStepper by) = 0;
  // One frame's update with the given ticks, outside the frame step.
  virtual void UpdateFrame(int ticks) = 0;
  // One frame drawn through the custom frame hook.
  virtual void DrawCustomFrame() = 0;
  // Takes A and B on success; leaves them with the caller otherwise.
  virtual bool StartTransition(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) = 0;
  // The transition resources; a failed load raises EGameErr.
  virtual void LoadWaterTable() = 0;
  virtual void FreeWaterTable() = 0;
  virtual void LoadHalation() = 0;
  virtual void FreeHalation() = 0;
  virtual void LoadFadeMask(const AnsiString& name) = 0;
  virtual void FreeFadeMask() = 0;

  virtual void CopyScreenTo(TZoRGBBits* picture) = 0;
  virtual void DrawWaitScreenTo(TZoRGBBits* picture) = 0;

  virtual void EnterPanelMode() = 0;
  virtual void EnterNoInputMode() = 0;
  virtual void EnterAdventureMode() = 0;
  virtual void EnterWaitMode() = 0;
  virtual void EnterBusyMode() = 0;
  virtual void AttachPanel(TZoRGBPanel* panel) = 0;
  virtual void DetachPanel(TZoRGBPanel* panel) = 0;
  virtual void SetUpdateHook(TUpdateHook hook) = 0;
  virtual void SetDrawHook(TDrawHook hook) = 0;
  virtual void SetDirtyDrawHook(TDirtyDrawHook hook) = 0;
  virtual void SetCustomFrameHook(TCustomFrameHook hook) = 0;
  // While blocked, no switch between window and full screen runs.
  virtual void SetSwitchBlocked(bool blocked) = 0;
  virtual void SetCursorKind(int32_t kind) = 0;
  virtual void ResetFrameCounters() = 0;

  virtual bool PlayBgm(int track, bool loop, bool crossFade) = 0;
  virtual void StopBgm(bool fade) = 0;
  virtual bool IsVoicePlaying() = 0;
  // The story's sound channels, as the adventure leaves them.
  virtual bool IsBgmPlaying() = 0;
  virtual void StopVoice() = 0;
  virtual void StopSe() = 0;
  virtual bool IsPosSePlaying() = 0;
  virtual void StopPosSe(bool fade) = 0;
  virtual bool IsPlayingRain() = 0;
  virtual void StopRain(bool fade) = 0;
  virtual void SetBgmLevel(int32_t v) = 0;
  virtual void SetVoiceLevel(int32_t v) = 0;
  virtual void SetSeLevel(int32_t v) = 0;
  virtual void SetPosSeLevel(int32_t v) = 0;
  virtual void SetRainLevel(int32_t v) = 0;
  virtual void RequestClose() = 0;

  virtual TCriticalSection& GetGameLock() = 0;
  virtual TZoRGBPanel* GetRootPanel() = 0;
};
