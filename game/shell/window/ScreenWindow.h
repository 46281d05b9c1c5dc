// What a screen running in the game window asks of it beyond the game
// thread's port: the story's sound channels with a place for voices and
// effects, the system sounds, the window's own effect drawn through the
// draw hooks, a frame drawn at once, the pointer and a warning box. The
// game window implements it; the adventure and its text windows reach the
// window only through it, so they also run against a fake window in tests.
#pragma once

#include <cstdint>

#include "game/shell/assets/GameSound.h"
#include "game/shell/window/GameWindow.h"
#include "rtl/Sysutils.h"

class TFileMan;
class TZoRGBBits;
class TZoRectSet;

class IScreenWindow : public virtual IGameWindow {
 public:
  // Sound channels: a voice, a one-shot effect and a looping effect read
  // from files, the rain by number, and the menus' system sounds.
  virtual bool PlayVoice(const AnsiString& name, TFileMan* files, TSoundPos pos) = 0;
  virtual bool PlaySe(const AnsiString& name, TFileMan* files, TSoundPos pos) = 0;
  virtual bool IsSePlaying() = 0;
  virtual bool PlayPosSe(const AnsiString& name, TFileMan* files, TSoundPos pos, bool fadeIn) = 0;
  virtual bool PlayRain(int32_t number, bool fadeIn) = 0;
  virtual bool PlaySystemSe(const AnsiString& name, TFileMan* files) = 0;
  virtual bool IsSystemSePlaying() = 0;

  // The window's effect between two pictures, which it takes on success
  // and deletes when the effect ends; the screen advances it each frame
  // and draws it through the hooks.
  virtual bool StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) = 0;
  virtual void AdvanceEffect(int ticks) = 0;
  virtual void EndEffect() = 0;
  virtual bool IsEffectDone() const = 0;
  // Adds what the frame changed to changed when it is not null.
  virtual void DrawEffect(TZoRGBBits* target, TZoRectSet* changed) = 0;

  // A whole frame drawn and shown now, outside the frame step.
  virtual void DrawFrame() = 0;

  // The hover under the pointer found again, and the pointer moved (the
  // move reaches the panels as a mouse move).
  virtual void RefreshHover() = 0;
  virtual void WarpMouse(int32_t x, int32_t y) = 0;
  // A warning box the caller waits for.
  virtual void ShowWarning(const AnsiString& text) = 0;
};
