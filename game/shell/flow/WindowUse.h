// What a screen's runner put on the game window, so that one Undo takes it
// all off again on every way out: the panels it attached, the update, draw,
// dirty-draw and custom-frame hooks it installed, the cursor it hid and the
// display switches it blocked. The game's flow and the adventure and movie
// runners keep one each.
#pragma once

#include <vector>

#include "game/shell/window/GameWindow.h"

class TWindowUse {
 public:
  explicit TWindowUse(IGameWindow& window) : window_(window) {}
  TWindowUse(const TWindowUse&) = delete;
  TWindowUse& operator=(const TWindowUse&) = delete;

  void Attach(TZoRGBPanel* panel);
  void Detach(TZoRGBPanel* panel);
  // The update hook.
  void SetHook(IGameWindow::TUpdateHook hook);
  void ClearHook();
  void SetDrawHook(IGameWindow::TDrawHook hook);
  void ClearDrawHook();
  void SetDirtyDrawHook(IGameWindow::TDirtyDrawHook hook);
  void ClearDirtyDrawHook();
  void SetCustomFrameHook(IGameWindow::TCustomFrameHook hook);
  void ClearCustomFrameHook();
  void HideCursor();
  void ShowCursor();
  void SetSwitchBlocked(bool blocked);
  // Undoes what is still in place: the hooks, then the panels (last
  // attached first), then the cursor, and the switch block last, once no
  // hook draws into the back surface any more.
  void Undo();

 private:
  IGameWindow& window_;
  std::vector<TZoRGBPanel*> attached_;
  bool hooked_ = false;
  bool drawHooked_ = false;
  bool dirtyDrawHooked_ = false;
  bool customFrameHooked_ = false;
  bool cursorHidden_ = false;
  bool switchBlocked_ = false;
};
