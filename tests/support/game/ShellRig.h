// A shown game window over a HeadlessUi that the test drives, and small
// helpers for looking at its frames.
#pragma once

#include <functional>
#include <tuple>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/GameRig.h"

namespace zotest {

// Puts the start-up switches back when it goes.
struct SwitchScope {
  bool window = WindowMode.load(), fps = ShowFPS.load(), cap = CapEnable.load();
  ~SwitchScope() {
    WindowMode = window;
    ShowFPS = fps;
    CapEnable = cap;
  }
};

// The window made and shown, with the focus; the Ui's loop does not run
// unless the test runs it (the test's thread is the UI thread).
struct Shell {
  explicit Shell(GameRigOptions options = {});
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // The picture frames are composed in.
  TZoRGBBits* Target() const;

  GameRig rig;
  plat::HeadlessUi ui;
  TGameForm* form = nullptr;
};

// Runs the Ui's loop: first on its first pass, then until done holds.
void RunUntil(plat::Ui& ui, const std::function<void()>& first, const std::function<bool()>& done);

// The picture's rows, packed.
std::vector<uint8_t> Snapshot(TZoRGBBits* bits);
// The members of a set as (left, top, right, bottom).
std::vector<std::tuple<int, int, int, int>> Rects(const TZoRectSet& set);

}  // namespace zotest
