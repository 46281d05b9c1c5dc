// The menus' test fixture: the screen rig over the three screens' files,
// the game records fresh, and a screen of the test's choice made through
// MemMan, set up on the rig's files and attached to the window's root.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "tests/support/game/MenuPictures.h"
#include "tests/support/game/ScreenRig.h"

namespace menutest {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRecords();
    rig = std::make_unique<zotest::ScreenRig>(zotest::MenuPictures());
    zotest::WriteTitleBack(Pak());
    zotest::WriteMenuSounds(Pak());
  }
  void TearDown() override {
    rig.reset();
    ResetGameRecords();
  }

  std::filesystem::path Pak() { return rig->GetShell().rig.Folder() / "VL_Pak"; }
  std::filesystem::path Folder() { return rig->GetShell().rig.Folder(); }

  // Made, set up (true expected) and attached.
  template <class T>
  T* Open() {
    if (!counted_) {
      rig->Step();
      records_ = MemMan->Count();
      counted_ = true;
    }
    T* screen = MemMan->CreateVCL<T>();
    EXPECT_NE(screen, nullptr);
    EXPECT_TRUE(screen->Setup(rig->Files()));
    rig->Form()->AttachPanel(screen->Panel());
    rig->Step();
    rig->ClearEvents();
    return screen;
  }
  template <class T>
  void Close(T*& screen) {
    rig->Form()->DetachPanel(screen->Panel());
    MemMan->Delete(screen);
    rig->Form()->StopSystemSe();  // the last system sound's channel is the window's
    EXPECT_EQ(MemMan->Count(), records_) << "records left by the screen";
  }

  // Made and deleted: never set up, set up, set up and shown (show runs
  // with the panel attached, two ticks follow). Nothing may reach a dead
  // screen (the sanitizer build) and no record may stay.
  template <class T, class Show>
  void Cycle(Show show) {
    const size_t before = MemMan->Count();
    for (int depth = 0; depth < 3; ++depth) {
      SCOPED_TRACE(depth);
      T* screen = MemMan->CreateVCL<T>();
      ASSERT_NE(screen, nullptr);
      if (depth >= 1) {
        ASSERT_TRUE(screen->Setup(rig->Files()));
      }
      if (depth == 2) {
        rig->Form()->AttachPanel(screen->Panel());
        show(screen);
        rig->Ticks(2);
        rig->Form()->DetachPanel(screen->Panel());
      }
      MemMan->Delete(screen);
      rig->Form()->StopSystemSe();
      EXPECT_EQ(MemMan->Count(), before);
    }
  }

  // The panel's centre in root coordinates.
  static TPoint Centre(const TZoRGBPanel* p) {
    int x = p->SizeX() / 2, y = p->SizeY() / 2;
    p->ClientToScreen(x, y);
    return {x, y};
  }

  std::vector<std::string> Events() const { return rig->Events(); }
  // Records the window itself made or freed meanwhile (a display switch).
  void WindowRecords(long delta) { records_ = size_t(long(records_) + delta); }

  std::unique_ptr<zotest::ScreenRig> rig;

 private:
  size_t records_ = 0;
  bool counted_ = false;
};

}  // namespace menutest
