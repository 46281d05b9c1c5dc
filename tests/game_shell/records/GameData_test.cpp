// The game window's own data: where the main archive comes from, and
// pictures that are missing or unreadable.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/archives/Zopack.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/ShellPack.h"

namespace {

namespace fs = std::filesystem;
using zotest::GameRig;

// What the shown window got from the pictures of the main archive.
struct Loaded {
  bool cursor, wait, logo, copy;
};

Loaded WhatLoaded(const TGameForm& form) {
  Loaded l{};
  // The cursor sheet's alpha is opaque until "Cursor.png" is drawn into it;
  // the fixture's pointer is clear in its cell's far corner.
  l.cursor = form.CursorAlpha != nullptr && *form.CursorAlpha->BytePtr(31, 31) == 0 &&
             *form.CursorAlpha->BytePtr(2, 4) == 255;
  l.wait = form.WaitBits != nullptr && form.WaitBits->Created() && form.WaitBits->Width() == 240;
  l.logo = form.CapLogoBits != nullptr && form.CapLogoBits->Created();
  l.copy = form.CapCopyBits != nullptr && form.CapCopyBits->Created();
  return l;
}

TEST(GameData, AnUnreadablePackFallsBackToTheFolderSilently) {
  // Each pack is made from the rig's own "VL_Pak" pictures, then spoilt.
  struct Case {
    const char* name;
    bool pack;                                    // write "VL.pak"
    std::string (*spoil)(const std::string& pack);  // null: left whole
    bool fromPack;
  };
  const Case cases[] = {
      {"no pack", false, nullptr, false},
      {"whole pack", true, nullptr, true},
      {"empty file", true, [](const std::string&) { return std::string(); }, false},
      {"header only", true, [](const std::string& p) { return p.substr(0, kPackHeaderSize); }, false},
      {"cut in its table", true, [](const std::string& p) { return p.substr(0, 40); }, false},
      {"cut in its data", true, [](const std::string& p) { return p.substr(0, p.size() / 2); }, false},
      {"garbage", true, [](const std::string& p) { return std::string(p.size(), '\xA5'); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowMode = false;
    zotest::CaptureNotifier boxes;
    GameRig rig;
    const fs::path pack = rig.Folder() / "VL.pak";
    if (c.pack) {
      ASSERT_TRUE(zotest::WriteShellPack(pack, rig.Folder() / "VL_Pak"));
      if (c.spoil != nullptr) zotest::WriteFileBytes(pack, c.spoil(zotest::ReadFileBytes(pack)));
    }
    TGameForm& form = *rig.MakeForm();
    ASSERT_FALSE(form.CreateFailed());
    ASSERT_NE(MainFileMan, nullptr);
    EXPECT_EQ(MainFileMan->ChkIsPack(), c.fromPack);
    form.FormShow();
    EXPECT_EQ(form.GetFormState(), fsIdle);
    const Loaded l = WhatLoaded(form);
    EXPECT_TRUE(l.cursor && l.wait && l.logo && l.copy) << "every picture read from either source";
    EXPECT_TRUE(boxes.Texts().empty()) << "the fall-back shows nothing";
    EXPECT_FALSE(form.ErrorEnd());
  }
}

TEST(GameData, MissingOrUnreadablePicturesDoNotStopTheGame) {
  struct Case {
    const char* name;
    std::vector<const char*> removed;
    std::vector<const char*> spoilt;  // replaced by a few bytes of nothing
    Loaded want;
  };
  const Case cases[] = {
      {"all there", {}, {}, {true, true, true, true}},
      {"no cursor", {"Cursor.png"}, {}, {false, true, true, true}},
      {"no wait picture", {"Wait.bmp"}, {}, {true, false, true, true}},
      {"no stamps", {"Cap_Logo.png", "Cap_Copy.png"}, {}, {true, true, false, false}},
      {"unreadable cursor and wait", {}, {"Cursor.png", "Wait.bmp"}, {false, false, true, true}},
      {"unreadable stamp", {}, {"Cap_Logo.png"}, {true, true, false, true}},
      {"none at all", {"Cursor.png", "Wait.bmp", "Cap_Logo.png", "Cap_Copy.png"}, {}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowMode = false;
    zotest::CaptureNotifier boxes;
    GameRig rig;
    const fs::path pictures = rig.Folder() / "VL_Pak";
    for (const char* f : c.removed) fs::remove(pictures / f);
    for (const char* f : c.spoilt) zotest::WriteFileBytes(pictures / f, "\x89PNG\r\n\x1A\nBM");
    TGameForm& form = *rig.MakeForm();
    form.FormShow();
    EXPECT_EQ(form.GetFormState(), fsIdle);
    EXPECT_FALSE(form.ErrorEnd());
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_NE(WaitThread, nullptr) << "the game runs";
    const Loaded l = WhatLoaded(form);
    EXPECT_EQ(l.cursor, c.want.cursor);
    EXPECT_EQ(l.wait, c.want.wait);
    EXPECT_EQ(l.logo, c.want.logo);
    EXPECT_EQ(l.copy, c.want.copy);
    // The pictures exist either way: a missing file leaves them empty.
    EXPECT_NE(form.CursorBits, nullptr);
    EXPECT_NE(form.WaitBits, nullptr);
    // Frames still draw, the wait screen included.
    form.EnterWaitMode();
    form.SetFormState(fsIdle);
    form.EnterPanelMode();
    form.FrameStep();
  }
}

TEST(GameData, AFolderWithoutAnyDataStillStarts) {
  WindowMode = false;
  zotest::CaptureNotifier boxes;
  GameRig rig;
  fs::remove_all(rig.Folder() / "VL_Pak");
  TGameForm& form = *rig.MakeForm();
  form.FormShow();
  EXPECT_EQ(form.GetFormState(), fsIdle);
  EXPECT_FALSE(form.ErrorEnd());
  EXPECT_TRUE(boxes.Texts().empty());
}

}  // namespace
