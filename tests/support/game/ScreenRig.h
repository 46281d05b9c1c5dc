// The headless rig every screen's tests use: the game window shown on
// headless devices (zotest::Shell), its main archive folder filled with
// generated pictures, input routed through the window's queue and the
// root panel, frames stepped one tick at a time, and a log of what the
// screen asked of the window and the game thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "tests/support/game/ShellRig.h"
#include "tools/mkdemo/DemoPictures.h"

namespace zotest {

// The generated pictures of the screens' tables (demo_lib).
using demo::ScreenPicture;
using demo::ScreenPictureColour;
using demo::WriteScreenPictures;

class ScreenRig {
 public:
  // The window shown, the pictures in its main archive folder, panel
  // mode, and a game thread that is never started installed as
  // MainThread, recording the exit codes handed to it.
  explicit ScreenRig(const std::vector<ScreenPicture>& pictures = {}, GameRigOptions options = {});
  ~ScreenRig();
  ScreenRig(const ScreenRig&) = delete;
  ScreenRig& operator=(const ScreenRig&) = delete;

  TGameForm* Form() const { return shell_.form; }
  TFileMan* Files() const { return MainFileMan; }
  TZoRGBPanel* Root() const { return shell_.form->RootPanel; }
  TZoRGBBits* Target() const { return shell_.Target(); }
  Shell& GetShell() { return shell_; }

  // The panel of that name under the root (depth-first); null when none.
  TZoRGBPanel* FindPanel(const std::string& name) const;

  // Input, each delivered through the window's queue in a frame step of
  // no ticks; pointer warps it causes are delivered as the system would
  // and dispatched too. Click presses and releases the left button (or
  // button) at the panel's centre; false when no such panel is shown.
  bool Click(const std::string& name, TMouseButton button = mbLeft);
  void ClickAt(int x, int y, TMouseButton button = mbLeft);
  // A move carries the buttons that Press holds down until ReleaseAt,
  // as the window's own translation adds them.
  void MoveTo(int x, int y);
  void Press(int x, int y, TMouseButton button = mbLeft);
  void ReleaseAt(int x, int y, TMouseButton button = mbLeft);
  // Key down and up of a virtual key.
  void Key(uint16_t vk, TShiftState shift = {});
  // Key down of the character's key, then the character, then key up.
  void Char(char c);
  void Wheel(int delta);
  // n frame steps of one tick each.
  void Ticks(int n);
  // Steps until an exit code arrives, at most maxTicks; true when one did.
  bool RunUntilNotified(int maxTicks);
  // A frame step of no ticks: queued input, the update hook, the draw.
  void Step();

  // "se NAME", "bgm N", "bgm stop", "cursor K", "warp X,Y", "switch W",
  // "close", "exit CODE", in the order they came.
  const std::vector<std::string>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

 private:
  class RecordingThread;

  void Deliver();
  void StepTicks(uint32_t ticks);

  Shell shell_;
  TShiftState held_;
  std::vector<std::string> events_;
  std::unique_ptr<RecordingThread> thread_;
  TMainThread* previousThread_ = nullptr;
};

}  // namespace zotest
