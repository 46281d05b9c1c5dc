/*
 * Records each change it makes to the window in a flag or in the list of attached panels, so that
 * Undo can reverse only what is still in place. Undo works through the same Clear, Detach and Show
 * calls, which reset those records, so a second Undo does nothing. A runner sets things up through
 * these methods, and a single Undo on every way out takes them off again.
 */
#include "game/shell/flow/WindowUse.h"

#include <utility>

// The window attaches the panel first, and only then is it listed, so Undo never detaches a panel
// the window did not take.
void TWindowUse::Attach(TZoRGBPanel* panel) {
  window_.AttachPanel(panel);
  attached_.push_back(panel);
}

// std::erase drops every entry for this panel, so a panel attached twice is gone from the list
// after one Detach.
void TWindowUse::Detach(TZoRGBPanel* panel) {
  std::erase(attached_, panel);
  window_.DetachPanel(panel);
}

void TWindowUse::SetHook(IGameWindow::TUpdateHook hook) {
  hooked_ = true;
  window_.SetUpdateHook(std::move(hook));
}

void TWindowUse::ClearHook() {
  hooked_ = false;
  window_.SetUpdateHook(nullptr);
}

void TWindowUse::SetDrawHook(IGameWindow::TDrawHook hook) {
  drawHooked_ = true;
  window_.SetDrawHook(std::move(hook));
}

void TWindowUse::ClearDrawHook() {
  drawHooked_ = false;
  window_.SetDrawHook(nullptr);
}

void TWindowUse::SetDirtyDrawHook(IGameWindow::TDirtyDrawHook hook) {
  dirtyDrawHooked_ = true;
  window_.SetDirtyDrawHook(std::move(hook));
}

void TWindowUse::ClearDirtyDrawHook() {
  dirtyDrawHooked_ = false;
  window_.SetDirtyDrawHook(nullptr);
}

void TWindowUse::SetCustomFrameHook(IGameWindow::TCustomFrameHook hook) {
  customFrameHooked_ = true;
  window_.SetCustomFrameHook(std::move(hook));
}

void TWindowUse::ClearCustomFrameHook() {
  customFrameHooked_ = false;
  window_.SetCustomFrameHook(nullptr);
}

void TWindowUse::HideCursor() {
  cursorHidden_ = true;
  window_.SetCursorKind(-1);
}

void TWindowUse::ShowCursor() {
  cursorHidden_ = false;
  window_.SetCursorKind(0);
}

void TWindowUse::SetSwitchBlocked(bool blocked) {
  switchBlocked_ = blocked;
  window_.SetSwitchBlocked(blocked);
}

void TWindowUse::Undo() {
  if (hooked_) ClearHook();
  if (drawHooked_) ClearDrawHook();
  if (dirtyDrawHooked_) ClearDirtyDrawHook();
  if (customFrameHooked_) ClearCustomFrameHook();
  while (!attached_.empty()) Detach(attached_.back());
  if (cursorHidden_) ShowCursor();
  if (switchBlocked_) SetSwitchBlocked(false);
}
