// The adventure's input routing and overlays on the headless window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/records/Settings.h"
#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"
#include "rtl/AtomicFile.h"
#include "tests/support/game/AdvPortRig.h"
#include "tests/support/game/AdvRig.h"
#include "tools/fxdata/FxData.h"

namespace {

using zotest::AdvRig;

// Two messages, each closed by a click, so the first click wait shows "A" with more of the story
// still ahead.
const char* const kClickWait = "mes_on\nmsg \"A\"\nclick\nmsg \"B\"\nclick\nend";

// On failure, the ASSERTs leave only this helper. Callers go on, and their own checks then fail.
void ToClickWait(AdvRig& rig, const char* body = kClickWait) {
  rig.Begin(body);
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
}

// Each overlay goes round the states 0 closed, 1 opening, 2 open, 3 closing. This waits until the
// menu, the backlog and the hidden windows are all at 0 or 2. The quit dialog, configuration and
// save screens are not checked.
bool Settled(AdvRig& rig) {
  return rig.TicksUntil([&] {
    const TAvgUnit& u = *rig.unit;
    return u.MenuState() != 1 && u.MenuState() != 3 && u.BacklogState() != 1 && u.BacklogState() != 3 &&
           u.HideState() != 1 && u.HideState() != 3;
  });
}

TEST(AvgInput, EscOpensTheMenuAndEscClosesItOnTheSameWait) {
  AdvRig rig;
  ToClickWait(rig);
  // Opening the menu raises the cursor counter by one, and closing it lowers the counter back, as
  // checked after the second Esc.
  const int32_t cursor = rig.unit->CursorCounter();
  rig.screen->Key(plat::vk::kEscape);
  // Overlay mode 2 is the menu. The backlog gives 1, and the configuration and save screens give
  // 3.
  EXPECT_EQ(rig.unit->OverlayMode(), 2);
  EXPECT_EQ(rig.unit->CursorCounter(), cursor + 1);
  ASSERT_TRUE(Settled(rig));
  EXPECT_EQ(rig.unit->MenuState(), 2);
  rig.screen->Key(plat::vk::kEscape);
  ASSERT_TRUE(Settled(rig));
  EXPECT_EQ(rig.unit->MenuState(), 0);
  EXPECT_EQ(rig.unit->OverlayMode(), 0);
  EXPECT_EQ(rig.unit->CursorCounter(), cursor);
  EXPECT_EQ(rig.unit->State(), asClickWait);
  // The message window still shows "A": the two Escs neither advanced the text nor ended the click
  // wait.
  EXPECT_EQ(rig.unit->SubWin()->MesWindow().Line(0), "A");
}

TEST(AvgInput, WheelOpensTheBacklogAndEnterClosesIt) {
  AdvRig rig;
  ToClickWait(rig);
  // A wheel step of -120 opens the backlog. It stays at state 1, opening, until it has settled.
  rig.screen->Wheel(-120);
  EXPECT_EQ(rig.unit->BacklogState(), 1);
  EXPECT_EQ(rig.unit->OverlayMode(), 1);
  ASSERT_TRUE(Settled(rig));
  EXPECT_EQ(rig.unit->BacklogState(), 2);
  // Return closes the open backlog instead of answering the click wait underneath.
  rig.screen->Key(plat::vk::kReturn);
  ASSERT_TRUE(Settled(rig));
  EXPECT_EQ(rig.unit->BacklogState(), 0);
  EXPECT_EQ(rig.unit->OverlayMode(), 0);
  // The wait goes on.
  EXPECT_EQ(rig.unit->State(), asClickWait);
}

// The numbers imply 16 lines to a page. With 10 lines, max(0, 10 - 16) = 0, so the top stays at 0.
// With 40 lines the newest page starts at 40 - 16 = 24.
TEST(AvgInput, BacklogOpensOnTheNewestPage) {
  struct Case {
    int lines;
    int lastTop;
  };
  for (const Case c : {Case{10, 0}, Case{40, 24}}) {
    SCOPED_TRACE(c.lines);
    AdvRig rig;
    ToClickWait(rig);
    // The first message is already in the backlog.
    for (int i = GameData.GetBacklogCount(); i < c.lines; ++i) {
      GameData.AppendBacklog("L" + std::to_string(i));
      GameData.AdvanceBacklog();
    }
    ASSERT_EQ(GameData.GetBacklogCount(), c.lines);
    ASSERT_TRUE(rig.unit->OpenBacklog());
    EXPECT_EQ(rig.unit->BacklogLastTop(), c.lastTop);
    EXPECT_EQ(rig.unit->BacklogTop(), c.lastTop);
    ASSERT_TRUE(Settled(rig));
    EXPECT_EQ(rig.unit->SubWin()->NovelWindow().Line(0), GameData.GetBacklogLine(c.lastTop));
    // Up scrolls back one line, never above 0; with 10 lines the top stays at 0.
    rig.screen->Key(plat::vk::kUp);
    EXPECT_EQ(rig.unit->BacklogTop(), std::max(0, c.lastTop - 1));
    // A wheel step of -120 on the open backlog scrolls forward, stopping at the newest page's top.
    rig.screen->Wheel(-120);
    EXPECT_EQ(rig.unit->BacklogTop(), c.lastTop);
  }
}

TEST(AvgInput, QuitDialogNoReturnsYesEndsWithSixteen) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    AdvRig rig;
    ToClickWait(rig);
    // The count is taken before the menu opens. After the dialog closes it must match, so neither
    // answer leaves anything allocated.
    const size_t count = MemMan->Count();
    rig.screen->Key(plat::vk::kEscape);
    ASSERT_TRUE(Settled(rig));
    // This menu button opens the quit dialog, at state 2 once settled.
    ASSERT_TRUE(rig.screen->Click("MenuBtn9"));
    ASSERT_TRUE(Settled(rig));
    ASSERT_EQ(rig.unit->ExitState(), 2);
    EXPECT_TRUE(rig.exit->ExitWin->Visible());
    EXPECT_EQ(rig.unit->OverlayMode(), 2);
    ASSERT_TRUE(rig.screen->Click(yes ? "ExitYes" : "ExitNo"));
    EXPECT_EQ(rig.unit->ExitState(), 0);
    EXPECT_FALSE(rig.exit->ExitWin->Visible());
    EXPECT_EQ(MemMan->Count(), count);
    if (yes) {
      // Yes sends exit code 16 and stops the script. No goes back to the same click wait with the
      // script still running.
      EXPECT_EQ(rig.Exits(), std::vector<std::string>{"exit 16"});
      EXPECT_FALSE(rig.unit->IsScriptRunning());
    } else {
      EXPECT_TRUE(rig.Exits().empty());
      EXPECT_EQ(rig.unit->State(), asClickWait);
      EXPECT_TRUE(rig.unit->IsScriptRunning());
    }
  }
}

TEST(AvgInput, AdvanceSwitchesSkipAndAutoOffOutsideChoices) {
  {
    AdvRig rig;
    ToClickWait(rig);
    rig.unit->SetAutoMode(true);
    // Space advances past the click wait and turns auto mode off.
    rig.screen->Key(plat::vk::kSpace);
    EXPECT_FALSE(rig.unit->AutoMode());
  }
  AdvRig sel;
  sel.Begin("select \"x\", \"y\", 0, 0\nend");
  ASSERT_NE(sel.unit, nullptr);
  ASSERT_TRUE(sel.TicksUntil([&] { return sel.unit->State() == asSelWait; }));
  sel.unit->SetAutoMode(true);
  // During a choice, a left click near the top neither turns auto mode off nor leaves the
  // selection wait.
  sel.screen->ClickAt(320, 20, mbLeft);
  EXPECT_TRUE(sel.unit->AutoMode());
  EXPECT_EQ(sel.unit->State(), asSelWait);
}

TEST(AvgInput, SaveFromTheMenuWritesTheSlotAndAFailureIsLogged) {
  AdvRig rig;
  ToClickWait(rig);
  // The fake save screen reports fakes.slot when closed() is called. A slot of -1 closes it
  // without a choice.
  rig.fakes.slot = 3;
  // Argument 0 opens the screen to save, and 1 opens it to load, as the load test below shows.
  ASSERT_TRUE(rig.unit->OpenSaveMenu(0));
  EXPECT_EQ(rig.unit->OverlayMode(), 3);
  rig.fakes.live["save"]->closed();
  EXPECT_EQ(rig.unit->OverlayMode(), 0);
  TGameData loaded;
  EXPECT_TRUE(LoadGameData(3, loaded, nullptr));

  // A write that fails keeps the old file and leaves one line.
  TAtomicFileOps failing = PosixAtomicFileOps();
  // Only the final rename fails, with EIO, so the written temporary never replaces slot 3.
  failing.rename = [](const std::string&, const std::string&) { errno = EIO; return -1; };
  rig.unit->SetSaveFileOps(&failing);
  GameData.SetVar(1, 12345);
  const int before = ErrLog.Count();
  ASSERT_TRUE(rig.unit->OpenSaveMenu(0));
  rig.fakes.live["save"]->closed();
  // The failed save adds exactly one error-log line.
  EXPECT_EQ(ErrLog.Count(), before + 1);
  ASSERT_TRUE(LoadGameData(3, loaded, nullptr));
  // Slot 3 still holds the earlier save, not the value 12345.
  EXPECT_NE(loaded.GetVar(1), 12345);
}

TEST(AvgInput, ASaveThatFailsAtAnyStepKeepsTheOldFileSaysSoAndStaysOpen) {
  AdvRig rig;
  ToClickWait(rig);
  rig.fakes.slot = 3;
  GameData.SetVar(1, 111);
  ASSERT_TRUE(rig.unit->OpenSaveMenu(0));
  rig.fakes.live["save"]->closed();
  TGameData loaded;
  ASSERT_TRUE(LoadGameData(3, loaded, nullptr));
  ASSERT_EQ(loaded.GetVar(1), 111);
  plat::HeadlessUi& ui = rig.screen->GetShell().ui;

  // refused takes any arguments, so one lambda fits every file operation's signature. It sets
  // errno to EIO and returns -1.
  static constexpr auto refused = [](auto&&...) {
    errno = EIO;
    return -1;
  };
  struct Step {
    const char* name;
    std::function<void(TAtomicFileOps&)> fail;
  };
  // Each step makes exactly one file operation fail; the rest stay the POSIX ones.
  const Step steps[] = {
      {"create", [](TAtomicFileOps& o) { o.createExclusive = refused; }},
      {"write", [](TAtomicFileOps& o) { o.write = [](int, const void*, size_t) -> ssize_t { return refused(); }; }},
      {"fsync", [](TAtomicFileOps& o) { o.fsync = refused; }},
      {"close", [](TAtomicFileOps& o) {
         // The descriptor still goes, as close(2) leaves it.
         o.close = [](int fd) { ::close(fd); errno = EIO; return -1; };
       }},
      {"rename", [](TAtomicFileOps& o) { o.rename = refused; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Each round starts from a fresh set of operations, so only this step fails.
    TAtomicFileOps failing = PosixAtomicFileOps();
    step.fail(failing);
    rig.unit->SetSaveFileOps(&failing);
    ui.ClearBoxes();
    GameData.SetVar(1, 222);
    ASSERT_TRUE(rig.unit->OpenSaveMenu(0));
    rig.fakes.live["save"]->closed();

    // One box says so; the screen is still open.
    const std::vector<plat::HeadlessUi::Box> boxes = ui.Boxes();
    // Exactly one message box per failed save, which is why the boxes are cleared before each
    // round.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "VL \xE8\xAD\xA6\xE5\x91\x8A");  // "VL 警告"
    // "保存されていません": the game was not saved.
    const std::string notSaved =
        "\xE4\xBF\x9D\xE5\xAD\x98\xE3\x81\x95\xE3\x82\x8C"
        "\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93";
    EXPECT_NE(boxes[0].text.find(notSaved), std::string::npos) << boxes[0].text;
    // The save screen stays open in mode 3, still on the root panel, so the player can try again.
    EXPECT_EQ(rig.unit->OverlayMode(), 3);
    EXPECT_EQ(rig.fakes.live["save"]->Panel()->Parent(), GameForm->GetRootPanel());
    // The old slot file is as it was, and no temporary file is left.
    ASSERT_TRUE(LoadGameData(3, loaded, nullptr));
    EXPECT_EQ(loaded.GetVar(1), 111);
    // Scans the working directory: no file whose name holds ".tmp-" may remain after any failing
    // step.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::current_path()))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    // Close leaves without another try.
    rig.fakes.slot = -1;
    rig.fakes.live["save"]->closed();
    EXPECT_EQ(rig.unit->OverlayMode(), 0);
    EXPECT_EQ(ui.Boxes().size(), 1u);
    // Restores slot 3 for the next step's save.
    rig.fakes.slot = 3;
  }
}

TEST(AvgInput, LoadFromTheMenuHandsOverTheSlot) {
  AdvRig rig;
  ToClickWait(rig);
  rig.fakes.slot = 5;
  ASSERT_TRUE(rig.unit->OpenSaveMenu(1));
  rig.fakes.live["save"]->closed();
  // Loading only ends the story with exit code 4 and hands over slot 5 as its argument. The
  // loading itself is left to the game thread.
  EXPECT_EQ(rig.Exits(), std::vector<std::string>{"exit 4"});
  EXPECT_EQ(rig.unit->ExitArgument(), 5);
  EXPECT_FALSE(rig.unit->IsScriptRunning());
}

TEST(AvgInput, ConfigurationClosedReappliesTheSettings) {
  // UserConfig is global, so it is copied here and put back at the end for other tests.
  const TUserConfig saved = UserConfig;
  AdvRig rig;
  UserConfig.ShowPlaceName = 1;
  ToClickWait(rig, "mes_on\nplace 1\nmsg \"A\"\nclick\nend");
  ASSERT_TRUE(rig.unit->SubWin()->PlaceWin->Visible());
  // Auto mode plus three ticks moves the wait timer, so the restart checked below is visible.
  rig.unit->SetAutoMode(true);
  rig.Ticks(3);
  const int before = rig.unit->SubWin()->Transparency();
  UserConfig.MesBoxTrans = 40;
  UserConfig.SimpleDisplay = 1;
  UserConfig.ShowPlaceName = 0;
  UserConfig.AutoSkipWait = 500;
  ASSERT_TRUE(rig.unit->OpenConfig());
  // The log is cleared so that only what the closing does is recorded: a single ResetAnimations.
  rig.stageLog.clear();
  rig.fakes.live["config"]->closed();
  EXPECT_NE(rig.unit->SubWin()->Transparency(), before);
  EXPECT_EQ(rig.stageLog, std::vector<std::string>{"ResetAnimations"});
  EXPECT_FALSE(rig.unit->SubWin()->PlaceWin->Visible());
  // The auto timer starts again from the new wait.
  EXPECT_EQ(rig.unit->WaitTimer(), 15);
  EXPECT_EQ(rig.unit->OverlayMode(), 0);
  // The settings went to the file.
  TUserConfig read;
  // Reading the file back shows that the closing also wrote the settings to disk.
  LoadUserConfig(read);
  EXPECT_EQ(read.MesBoxTrans, 40);
  EXPECT_EQ(read.AutoSkipWait, 500);
  UserConfig = saved;
}

}  // namespace

namespace {

// Builds the numbered fade mask as a 640×480 8-bit BMP, returned as a byte string for WriteMain.
std::string FadeMaskFile(int index) {
  const std::vector<uint8_t> bytes = fxdata::EncodeBmp8(640, 480, fxdata::MakeFadeMask(index));
  return std::string(bytes.begin(), bytes.end());
}

// The configuration and save screens fade in and out through their own
// mask: only that mask is in the archive, so the other name would swap at
// once. Everything the fade made is gone when it ends.
TEST(AvgInput, OverlaysFadeThroughTheirMasks) {
  struct Case {
    const char* name;
    int maskIndex;
    bool save;
  };
  for (const Case c : {Case{"configuration", 11, false}, Case{"save", 7, true}}) {
    SCOPED_TRACE(c.name);
    AdvRig rig;
    ToClickWait(rig);
    // Only this case's mask goes into the archive; the other screen's mask name would swap at
    // once.
    rig.WriteMain(fxdata::kFadeMaskNames[c.maskIndex], FadeMaskFile(c.maskIndex));
    TGameForm& form = *rig.screen->Form();
    TZoRGBPanel* overlay = c.save ? rig.save->Panel() : rig.config->Panel();
    // Counted after the mask file is written, so the check measures only what the fade allocates.
    const size_t count = MemMan->Count();
    ASSERT_TRUE(c.save ? rig.unit->OpenSaveMenu(0) : rig.unit->OpenConfig());
    const auto state = [&] { return c.save ? rig.unit->SaveState() : rig.unit->ConfigState(); };
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(rig.unit->OverlayMode(), 3);
    // The opening fade and the closing fade both run as effect 14.
    EXPECT_EQ(form.Effects().Type(), 14);
    EXPECT_TRUE(form.Effects().Mask().Loaded());
    // The wipe takes 32 ticks, and its end is seen on the next frame.
    int frames = 0;
    while (state() == 1 && frames < 100) {
      rig.screen->Ticks(1);
      ++frames;
    }
    // The wipe takes 32 ticks, and its end is noticed on the frame after, giving 33 frames.
    EXPECT_EQ(frames, 33);
    EXPECT_EQ(state(), 2);
    EXPECT_TRUE(form.Effects().IsDone());
    EXPECT_FALSE(form.Effects().Mask().Loaded());
    EXPECT_EQ(MemMan->Count(), count);
    EXPECT_EQ(overlay->Parent(), rig.screen->Root());
    // The configuration takes the adventure's place; the save screen lies
    // over it.
    EXPECT_EQ(rig.unit->AvgPanel->Parent() != nullptr, c.save);

    rig.fakes.slot = -1;
    rig.fakes.live[c.save ? "save" : "config"]->closed();
    // closed() goes straight to state 3, taking the overlay off and putting the adventure panel
    // back before the fade out.
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(form.Effects().Type(), 14);
    EXPECT_EQ(overlay->Parent(), nullptr);
    EXPECT_EQ(rig.unit->AvgPanel->Parent(), rig.screen->Root());
    // Allows up to 100 ticks for the closing fade to reach state 0.
    ASSERT_TRUE(rig.TicksUntil([&] { return state() == 0; }, 100));
    EXPECT_EQ(rig.unit->OverlayMode(), 0);
    EXPECT_TRUE(form.Effects().IsDone());
    EXPECT_FALSE(form.Effects().Mask().Loaded());
    EXPECT_EQ(MemMan->Count(), count);
    EXPECT_EQ(rig.unit->State(), asClickWait);
  }
}

// A missing mask is no reason to end the game: the screens swap at once,
// and the pictures made for the fade are gone.
TEST(AvgInput, AMissingMaskSwapsTheScreensAtOnce) {
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save);
    AdvRig rig;
    ToClickWait(rig);
    TGameForm& form = *rig.screen->Form();
    const size_t count = MemMan->Count();
    ASSERT_TRUE(save ? rig.unit->OpenSaveMenu(0) : rig.unit->OpenConfig());
    // With no mask in the archive, the screen is at state 2 on the same call, the effect is
    // already done, and the count is unchanged.
    EXPECT_EQ(save ? rig.unit->SaveState() : rig.unit->ConfigState(), 2);
    EXPECT_TRUE(form.Effects().IsDone());
    EXPECT_EQ(MemMan->Count(), count);
    EXPECT_EQ((save ? rig.save->Panel() : rig.config->Panel())->Parent(), rig.screen->Root());
    rig.fakes.slot = -1;
    rig.fakes.live[save ? "save" : "config"]->closed();
    EXPECT_EQ(save ? rig.unit->SaveState() : rig.unit->ConfigState(), 0);
    EXPECT_EQ(rig.unit->OverlayMode(), 0);
    EXPECT_EQ(rig.unit->AvgPanel->Parent(), rig.screen->Root());
    EXPECT_EQ(MemMan->Count(), count);
  }
}

}  // namespace

namespace {

// In novel mode the backlog takes over the novel window; closing it brings
// back the page and the click cursor of the wait.
TEST(AvgInput, ClosingTheBacklogRestoresTheNovelPage) {
  AdvRig rig;
  // In novel mode the message goes to the novel window instead of the message window.
  ToClickWait(rig, "mes_on\nnovel 1\nmsg \"N\"\nclick\nend");
  TNovelWindow& novel = rig.unit->SubWin()->NovelWindow();
  ASSERT_EQ(novel.Line(0), "N");
  ASSERT_TRUE(novel.ClickCursor());
  for (int i = GameData.GetBacklogCount(); i < 20; ++i) {
    GameData.AppendBacklog("L" + std::to_string(i));
    GameData.AdvanceBacklog();
  }
  rig.screen->Wheel(-120);
  ASSERT_TRUE(Settled(rig));
  ASSERT_EQ(rig.unit->BacklogState(), 2);
  EXPECT_FALSE(novel.ClickCursor());
  EXPECT_EQ(novel.Line(0), GameData.GetBacklogLine(4));
  rig.screen->Key(plat::vk::kReturn);
  ASSERT_TRUE(Settled(rig));
  EXPECT_EQ(rig.unit->BacklogState(), 0);
  EXPECT_EQ(novel.Line(0), "N");
  EXPECT_TRUE(novel.ClickCursor());
  EXPECT_TRUE(novel.IsShown());
  EXPECT_EQ(rig.unit->State(), asClickWait);
}

// A load chosen from the menu opened over the backlog brings back the
// saved page in the novel window's own look: white text, no scroll bar.
TEST(AvgInput, ALoadOverTheBacklogLeavesNoBacklogLook) {
  AdvRig rig;
  ToClickWait(rig, "mes_on\nnovel 1\nmsg \"N\"\nclick\nend");
  // Saving slot 3 first, at the page showing "N", gives the later load a page to restore.
  rig.fakes.slot = 3;
  ASSERT_TRUE(rig.unit->OpenSaveMenu(0));
  rig.fakes.live["save"]->closed();
  for (int i = GameData.GetBacklogCount(); i < 20; ++i) {
    GameData.AppendBacklog("L" + std::to_string(i));
    GameData.AdvanceBacklog();
  }
  rig.screen->Wheel(-120);
  ASSERT_TRUE(Settled(rig));
  ASSERT_EQ(rig.unit->BacklogState(), 2);
  ASSERT_TRUE(rig.unit->OpenSaveMenu(1));
  rig.fakes.live["save"]->closed();
  ASSERT_EQ(rig.Exits(), std::vector<std::string>{"exit 4"});

  // The game thread loads the slot into the same screen.
  ASSERT_TRUE(LoadGameData(3, GameData, &SceneStartData));
  rig.unit->ContinueFromSave();
  TNovelWindow& novel = rig.unit->SubWin()->NovelWindow();
  EXPECT_EQ(rig.unit->State(), asClickWait);
  EXPECT_EQ(rig.unit->BacklogState(), 0);
  // The checks read as follows: TextColour false is the novel window's white text, a BacklogRange
  // of 0 means no scrolling, and a hidden BacklogBar means no scroll bar.
  EXPECT_FALSE(novel.TextColour());
  EXPECT_EQ(novel.BacklogRange(), 0);
  EXPECT_FALSE(rig.unit->SubWin()->BacklogBar->Visible());
  EXPECT_EQ(novel.Line(0), "N");
  EXPECT_TRUE(novel.ClickCursor());
}

// On a fake window the fade of each overlay is the window's effect: the
// mask loaded, the effect started with the two pictures, which the window
// takes, drawn through the hooks while it runs, then everything undone,
// one frame after the effect is done.
TEST(AvgInputOnAFakeWindow, OverlaysFadeThroughTheWindowsEffect) {
  struct Case {
    const char* name;
    const char* mask;
    bool save;
  };
  const Case cases[] = {{"configuration", "FadeMask11_Star.bmp", false}, {"save", "FadeMask07_Swirl.bmp", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // AdvPortRig uses a fake window that logs each call, so the fade can be checked call by call.
    zotest::AdvPortRig rig;
    rig.Begin(kClickWait);
    ASSERT_NE(rig.unit, nullptr);
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    const auto state = [&] { return c.save ? rig.unit->SaveState() : rig.unit->ConfigState(); };
    const size_t count = MemMan->Count();
    // The log is cleared so that only calls made by the opening fade are counted.
    rig.window.log.clear();
    ASSERT_TRUE(c.save ? rig.unit->OpenSaveMenu(0) : rig.unit->OpenConfig());
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(rig.window.Calls("LoadFadeMask"), std::vector<std::string>{std::string("LoadFadeMask ") + c.mask});
    EXPECT_EQ(rig.window.Count("StartEffect 14"), 1);
    EXPECT_EQ(rig.window.Count("SetDrawHook"), 1);
    EXPECT_EQ(rig.window.Count("SetDirtyDrawHook"), 1);
    EXPECT_TRUE(rig.window.EffectRunning());
    int frames = 0;
    while (state() == 1 && frames < 100) {
      rig.Ticks(1);
      ++frames;
    }
    EXPECT_EQ(frames, 33);
    EXPECT_EQ(state(), 2);
    // Each undo step runs exactly once, on the frame after the effect is done.
    for (const char* undone : {"ClearDrawHook", "ClearDirtyDrawHook", "EndEffect", "FreeFadeMask"})
      EXPECT_EQ(rig.window.Count(undone), 1) << undone;
    EXPECT_FALSE(rig.window.EffectRunning());
    EXPECT_EQ(MemMan->Count(), count);

    rig.fakes.slot = -1;
    rig.fakes.live[c.save ? "save" : "config"]->closed();
    EXPECT_EQ(state(), 3);
    ASSERT_TRUE(rig.TicksUntil([&] { return state() == 0; }, 100));
    // The closing fade starts and ends a second effect 14, bringing both counts to two.
    EXPECT_EQ(rig.window.Count("StartEffect 14"), 2);
    EXPECT_EQ(rig.window.Count("EndEffect"), 2);
    EXPECT_EQ(MemMan->Count(), count);
    EXPECT_EQ(rig.unit->OverlayMode(), 0);
    EXPECT_EQ(rig.unit->State(), asClickWait);
  }
}

}  // namespace
