// The game's flow on its own thread in the real game window on headless
// devices, with fake screens and records in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "game/shell/GameForm.h"
#include "game/shell/Switches.h"
#include "game/shell/VLGameThread.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/GameRig.h"
#include "tools/fxdata/FxData.h"

namespace {

using zotest::FakeRecords;
using zotest::FakeScreens;
using zotest::GameRig;

// Feeds ticks until pred holds, at most a few seconds; whether it held.
template <typename Pred>
bool TickUntil(TGameForm& form, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    form.GameTimerTimer(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(GameFlowThreads, ThreadedCloseWhileTheTitleWaitsSavesOnceAndCloses) {
  GameRig rig;
  FakeScreens screens;
  FakeRecords records;
  TShellPlatform platform = rig.Platform();
  platform.makeGameThread = [&](TGameForm& form) { return new TVLGameThread(&form, &screens, &records); };
  // The transition resources in the game's folder.
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    std::ofstream out(rig.Folder() / "VL_Pak" / f.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  WindowMode = false;
  GameForm = new TGameForm(nullptr, "VL", platform);
  TGameForm& form = *GameForm;
  form.SetFpsMode(fpmFull);
  form.FormShow();
  ASSERT_NE(MainThread, nullptr);
  TMainThread* thread = MainThread;

  // The title waits in panel mode once its transitions have run.
  ASSERT_TRUE(TickUntil(form, [&] { return form.GetFormState() == fsPanel; }));
  // The window's close: in full screen no question, the game thread is
  // asked to end.
  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }));
  EXPECT_EQ(form.GetFormState(), fsClosing);
  EXPECT_FALSE(thread->FatalException());
  // Hiding joins and deletes the game thread; no error end.
  form.FormHide();
  EXPECT_EQ(MainThread, nullptr);
  EXPECT_FALSE(form.ErrorEnd());
  rig.DropForm();

  EXPECT_EQ(records.sysSaves, 1);
  EXPECT_EQ(records.sysLoads, 1);
  EXPECT_EQ(screens.Count("title.Release"), 1);
  EXPECT_TRUE(screens.live.empty());
}

}  // namespace
