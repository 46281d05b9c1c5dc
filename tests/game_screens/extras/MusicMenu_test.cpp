/*
 * Tests the music player screen, TMusicSelMenu, on the ExtrasTest fixture. Each test gets a menu
 * that Open has counted, set up and attached, with the setup's events cleared. It drives the menu
 * by clicks at panel centres and by rig ticks, then checks the event log ("bgm N", "bgm stop", "se
 * ...", "exit 0") and the menu's state. A track's end is reached by pumping the null audio output
 * and then ticking, so the menu notices on a tick. Close, which runs again in TearDown, checks
 * that MemMan's count is back to the window's own records.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "game/screens/extras/PMusicMenu.h"
#include "game/shell/window/MainThread.h"
#include "tests/game_screens/extras/ExtrasRig.h"

namespace {

using extrastest::ExtrasTest;

class MusicMenuTest : public ExtrasTest {
 protected:
  std::vector<zotest::ScreenPicture> Pictures() const override { return zotest::MusicPictures(); }
  // The track files go into the rig folder's BGM directory, where the menu's play starts look for
  // them.
  void WriteScreenFiles() override { zotest::WriteMusicTracks(Folder() / "BGM"); }
  void SetUp() override {
    ExtrasTest::SetUp();
    menu = Open<TMusicSelMenu>();
    // Clearing here means each test's log holds only what its own actions caused, not the setup's
    // fade or sounds.
    rig->ClearEvents();
  }
  void TearDown() override {
    if (menu != nullptr) Close(menu);
    ExtrasTest::TearDown();
  }

  // Clicks at the panel's centre in window coordinates. For the 280x21 row buttons that is local
  // (140, 10), moved by ClientToScreen to the button's place, e.g. (471, 117) for BtnSelBgm13 at
  // 331,107.
  void Click(TZoRGBPanel* p) {
    int x = p->SizeX() / 2, y = p->SizeY() / 2;
    p->ClientToScreen(x, y);
    rig->ClickAt(x, y);
  }
  // Clicks the mode's button, and one tick shows it.
  void SetMode(int mode) {
    // kModeStop clicks nothing, relying on a fresh menu starting in stop mode; the ASSERT then
    // catches a menu that does not.
    if (mode == TMusicSelMenu::kModeAll) Click(menu->BtnLoop);
    if (mode == TMusicSelMenu::kModeRepeat) Click(menu->BtnRepeat);
    rig->Ticks(1);
    ASSERT_EQ(menu->Mode(), mode);
  }
  // Output and ticks until the channel has changed after the start that
  // the log shows last: a new start, or a stop, at most 20 s of output.
  bool RunUntilTrackEnds() {
    // Both starts and stops are counted, so either a new start or a stop after the current track
    // ends the wait.
    const size_t starts = EventsOf("bgm ").size();
    // 80 rounds of a quarter second make the 20 s limit.
    for (int i = 0; i < 80; ++i) {
      Pump(0.25);
      // The tick comes after the output so the menu reacts to the stream's end within the same
      // round.
      rig->Ticks(1);
      if (EventsOf("bgm ").size() != starts) return true;
    }
    return false;
  }
  // The track starts in the log, without the stops.
  std::vector<std::string> Starts() const {
    std::vector<std::string> out;
    // Only the exact "bgm stop" entry is removed; every other bgm entry is a start.
    for (const std::string& e : EventsOf("bgm "))
      if (e != "bgm stop") out.push_back(e);
    return out;
  }

  TMusicSelMenu* menu = nullptr;
};

// Transcribed from the form's table.
TEST_F(MusicMenuTest, TreeFollowsTheForm) {
  // The create and release handlers shared by every control that has its own picture file.
  const std::string pic = " OnCreate=PanelCreate OnRelease=PanelRelease";
  std::string want =
      "MusicSelPanel TZoRGBPanel at=0,0 size=640x480 text=\"MusicScreen.png\"" + pic +
      " OnAnime=MusicSelPanelAnime\n"
      "  NamesPanel TZoRGBPanel at=47,79 size=544x323 text=\"MusicSongName.png\"" + pic + "\n"
      "  LightPanel TZoRGBPanel at=47,79 size=280x21 text=\"MusicSelect.png\"" + pic + "\n";
  // The 20 row buttons: the first 12 in the column at x=47, the rest at x=331, 28 pixels apart.
  // For i=13 that gives x=331, y=79+28*1=107. Only the first 19 have the click handler, which is
  // why the test below finds row 19 is not a track.
  for (int i = 0; i < 20; ++i) {
    const int x = i < 12 ? 47 : 331, y = 79 + 28 * (i < 12 ? i : i - 12);
    want += "  BtnSelBgm" + std::to_string(i) + " TZoRGBBtn at=" + std::to_string(x) + "," + std::to_string(y) +
            " size=280x21" + (i < 19 ? " OnClick=BtnSelBgm0Click" : "") + "\n";
  }
  // Builds a transport or mode button line: square, five blocks, its own picture and its own click
  // handler.
  const auto small = [&](const std::string& name, int x, int y, int side, const std::string& file) {
    return "  " + name + " TZoRGBBtn at=" + std::to_string(x) + "," + std::to_string(y) + " size=" +
           std::to_string(side) + "x" + std::to_string(side) + " blocks=5 text=\"" + file +
           "\" pat=1/1/1/1/1 OnClick=" + name + "Click" + pic + "\n";
  };
  want += small("BtnIxBack", 407, 349, 21, "MusicBtnBack.png") + small("BtnIxPlay", 434, 349, 21, "MusicBtnPlay.png") +
          small("BtnStop", 461, 349, 21, "MusicBtnStop.png") + small("BtnIxFwd", 488, 349, 21, "MusicBtnNext.png") +
          small("BtnRepeat", 539, 354, 16, "MusicBtnOneRep.png") + small("BtnLoop", 560, 354, 16, "MusicBtnAllRep.png");
  want += "  BtnEnd TZoRGBBtn at=494,411 size=96x28 blocks=4 text=\"MusicBtnExit.png\" pat=1/1/0/1/1 OnClick=BtnEndClick" +
          pic + "\n"
          "  NumTrack10 TZoRGBNum at=457,381 size=16x14\n"
          "  NumTrack1 TZoRGBNum at=465,381 size=16x14\n"
          "  NumMin TZoRGBNum at=512,381 size=16x14 column=2\n"
          "  NumSec TZoRGBNum at=547,381 size=16x14 column=2\n";
  EXPECT_EQ(menu->DumpTree(), want);
  // 34 entries: three panels, 20 rows, six small buttons, BtnEnd and four numbers.
  EXPECT_EQ(menu->Panels().Entries().size(), 34u);
  EXPECT_EQ(menu->Selection(), 0);
  EXPECT_EQ(menu->Mode(), TMusicSelMenu::kModeStop);
  EXPECT_FALSE(menu->Playing());
  // The four numbers share the digits.
  EXPECT_NE(menu->NumMin->Image(), nullptr);
  // The track and time numbers are expected to use one shared digits picture, not a copy each.
  EXPECT_EQ(menu->NumTrack1->Image(), menu->NumMin->Image());
  EXPECT_EQ(menu->NumMin->MaskMode(), 1);
}

TEST_F(MusicMenuTest, SetupFadesTheRunningMusicOut) {
  // The menu is closed first so the music can start with no menu open; opening it again must fade
  // that music out.
  Close(menu);
  ASSERT_TRUE(rig->Form()->PlayBgm(14, true, false));
  menu = Open<TMusicSelMenu>();
  EXPECT_EQ(Starts(), std::vector<std::string>{"bgm 14"});
  EXPECT_EQ(EventsOf("bgm ").back(), "bgm stop");
  EXPECT_EQ(rig->Form()->GetBgmTrack(), 0);
  // Without these ticks the faded stream would still be alive when the test ends.
  rig->Ticks(60);  // the fade ends and frees the old stream
}

TEST_F(MusicMenuTest, RowsBackAndNextChooseWithoutPlaying) {
  // Row 13 is the second row of the right column, so the light moves to 331, 79+28.
  Click(menu->BtnSelBgm[13]);
  EXPECT_EQ(menu->Selection(), 13);
  EXPECT_EQ(menu->LightPanel->OffsetX(), 331);
  EXPECT_EQ(menu->LightPanel->OffsetY(), 79 + 28);
  Click(menu->BtnSelBgm[19]);  // not a track
  EXPECT_EQ(menu->Selection(), 13);

  // The table holds pointers to members so each step can click a different button. Back from 0
  // wraps to 18 and forward from 18 wraps to 0, so rows 0 to 18 are the tracks.
  const struct {
    int from;
    TZoRGBBtn* TMusicSelMenu::*button;
    int to;
  } steps[] = {{0, &TMusicSelMenu::BtnIxBack, 18}, {18, &TMusicSelMenu::BtnIxFwd, 0},
               {7, &TMusicSelMenu::BtnIxBack, 6},  {7, &TMusicSelMenu::BtnIxFwd, 8}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.from);
    menu->SelectTrack(s.from);
    Click(menu->*s.button);
    EXPECT_EQ(menu->Selection(), s.to);
    EXPECT_EQ(menu->LightPanel->OffsetY(), menu->BtnSelBgm[s.to]->OffsetY());
  }
  rig->Ticks(2);
  // Choosing rows with back and next, even after two ticks, must start nothing.
  EXPECT_TRUE(Starts().empty());
}

TEST_F(MusicMenuTest, LoopAndRepeatExcludeEachOther) {
  SetMode(TMusicSelMenu::kModeAll);
  EXPECT_TRUE(menu->BtnLoop->Selected());
  EXPECT_FALSE(menu->BtnRepeat->Selected());
  SetMode(TMusicSelMenu::kModeRepeat);
  EXPECT_FALSE(menu->BtnLoop->Selected());
  EXPECT_TRUE(menu->BtnRepeat->Selected());
  // A second click on the selected mode button turns it off, going back to stop mode, rather than
  // leaving it on.
  Click(menu->BtnRepeat);  // the selected one turns off
  rig->Ticks(1);
  EXPECT_EQ(menu->Mode(), TMusicSelMenu::kModeStop);
  EXPECT_FALSE(menu->BtnLoop->Selected());
  EXPECT_FALSE(menu->BtnRepeat->Selected());
}

// At a track's end: mode 0 stops, mode 1 plays the next row (the last
// wraps to the first), mode 2 the same track again.
TEST_F(MusicMenuTest, TrackEndFollowsTheMode) {
  // The log names kTrackNumbers[row], not the row. Row 18 in all-tracks mode wraps to row 0, whose
  // start is logged as "bgm 29".
  const struct {
    int mode, row;
    const char* next;  // the next start, or null for none
    int rowAfter;
  } cases[] = {
      {TMusicSelMenu::kModeStop, 5, nullptr, 5},
      {TMusicSelMenu::kModeAll, 3, "bgm 4", 4},
      {TMusicSelMenu::kModeAll, 18, "bgm 29", 0},
      {TMusicSelMenu::kModeRepeat, 7, "bgm 7", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " row " + std::to_string(c.row));
    // Each case reopens a fresh menu so the mode and selection of the case before do not carry
    // over.
    Close(menu);
    menu = Open<TMusicSelMenu>();
    SetMode(c.mode);
    menu->SelectTrack(c.row);
    // The log is cleared after the mode and row are set, so Starts holds only this case's play.
    rig->ClearEvents();
    Click(menu->BtnIxPlay);
    rig->Ticks(1);
    ASSERT_EQ(Starts(), std::vector<std::string>{"bgm " + std::to_string(TMusicSelMenu::kTrackNumbers[c.row])});
    EXPECT_TRUE(menu->BtnIxPlay->Selected());
    EXPECT_FALSE(menu->BtnStop->Selected());
    ASSERT_TRUE(RunUntilTrackEnds());
    const std::vector<std::string> starts = Starts();
    // With no next start expected, the player must show the stopped state: Stop selected and the
    // clock at 0:00.
    if (c.next == nullptr) {
      EXPECT_EQ(starts.size(), 1u);
      EXPECT_FALSE(menu->Playing());
      EXPECT_TRUE(menu->BtnStop->Selected());
      EXPECT_FALSE(menu->BtnIxPlay->Selected());
      EXPECT_EQ(menu->NumMin->Number(), 0);
      EXPECT_EQ(menu->NumSec->Number(), 0);
    } else {
      ASSERT_EQ(starts.size(), 2u);
      EXPECT_EQ(starts[1], c.next);
      EXPECT_TRUE(menu->Playing());
      EXPECT_TRUE(rig->Form()->IsBgmPlaying());
    }
    EXPECT_EQ(menu->Selection(), c.rowAfter);
  }
}

TEST_F(MusicMenuTest, AnotherRowWhilePlayingSwitchesAtTheNextTick) {
  // Row 2 plays first; clicking row 5 during play only changes the selection, and the switch to
  // "bgm 5" appears on the following tick.
  menu->SelectTrack(2);
  Click(menu->BtnIxPlay);
  Click(menu->BtnSelBgm[5]);
  EXPECT_EQ(Starts(), std::vector<std::string>{"bgm 2"});
  rig->Ticks(1);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"bgm 2", "bgm 5"}));
  EXPECT_EQ(rig->Form()->GetBgmTrack(), 5);
  Click(menu->BtnStop);
  rig->Ticks(1);
  EXPECT_FALSE(rig->Form()->IsBgmPlaying());
  EXPECT_TRUE(menu->BtnStop->Selected());
}

TEST_F(MusicMenuTest, ClockAndTrackNumber) {
  // Row 0's track is replaced by a long one so the clock can pass a minute.
  zotest::WriteLongTrack(Folder() / "BGM", 29, 62);
  Click(menu->BtnIxPlay);
  Pump(61.5);
  rig->Ticks(1);
  // After 61.5 s of output the clock reads 1 and 1, so the half second is not rounded up.
  EXPECT_EQ(menu->NumMin->Number(), 1);
  EXPECT_EQ(menu->NumSec->Number(), 1);
  Click(menu->BtnStop);

  const struct {
    int row, tens, units;
  } numbers[] = {{0, 0, 1}, {8, 0, 9}, {9, 1, 0}, {17, 1, 8}, {18, 1, 9}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.row);
    Click(menu->BtnSelBgm[n.row]);
    rig->Ticks(1);
    EXPECT_EQ(menu->NumTrack10->Number(), n.tens);
    EXPECT_EQ(menu->NumTrack1->Number(), n.units);
    EXPECT_TRUE(menu->NumTrack10->Visible());
  }
}

// A track that cannot start leaves the player stopped after one attempt,
// in every mode, with the selection where it was.
TEST_F(MusicMenuTest, MissingTrackStopsAfterOneAttempt) {
  // Removing this file makes row 5's track unable to start.
  std::filesystem::remove(Folder() / "BGM" / "Track05.bgm");
  for (int mode : {TMusicSelMenu::kModeStop, TMusicSelMenu::kModeAll, TMusicSelMenu::kModeRepeat}) {
    SCOPED_TRACE(mode);
    Close(menu);
    menu = Open<TMusicSelMenu>();
    SetMode(mode);
    // A track plays, then the missing one is chosen.
    menu->SelectTrack(4);
    Click(menu->BtnIxPlay);
    rig->Ticks(1);
    Click(menu->BtnSelBgm[5]);
    rig->ClearEvents();
    // Ten ticks give every mode the chance to retry; exactly one "bgm 5" start must appear.
    rig->Ticks(10);
    EXPECT_EQ(Starts(), std::vector<std::string>{"bgm 5"});
    EXPECT_FALSE(menu->Playing());
    EXPECT_EQ(menu->Selection(), 5);
    EXPECT_EQ(menu->NumMin->Number(), 0);
    EXPECT_EQ(menu->NumSec->Number(), 0);
    EXPECT_TRUE(menu->BtnStop->Selected());
    // Play is one more attempt, and only one.
    rig->ClearEvents();
    Click(menu->BtnIxPlay);
    rig->Ticks(10);
    EXPECT_EQ(Starts(), std::vector<std::string>{"bgm 5"});
    EXPECT_EQ(menu->Selection(), 5);
  }
}

TEST_F(MusicMenuTest, EndStopsTheMusicAndLeaves) {
  Click(menu->BtnIxPlay);
  rig->ClearEvents();
  Click(menu->BtnEnd);
  // The order is fixed: the music stops, then the leave sound plays, then the exit is posted.
  EXPECT_EQ(rig->Events(), (std::vector<std::string>{"bgm stop", "se SysSERain04.adp", "exit 0"}));
  EXPECT_FALSE(menu->Playing());
  EXPECT_FALSE(rig->Form()->IsBgmPlaying());
}

// Release takes the digits away and leaves the tree to the teardown,
// which frees every picture once.
TEST_F(MusicMenuTest, TeardownReleasesTheTreeOnce) {
  // The same steps as Close, except the delete, so the state left after Release can be checked
  // before the menu is freed.
  rig->Form()->DetachPanel(menu->Panel());
  menu->Release();
  // Release drops the digits but keeps the panel tree created with its pictures; only the delete
  // frees them.
  EXPECT_EQ(menu->NumMin->Image(), nullptr);
  EXPECT_TRUE(menu->MusicSelPanel->Created());
  EXPECT_NE(menu->NamesPanel->Image(), nullptr);
  MemMan->Delete(menu);
  EXPECT_EQ(MemMan->Count(), Records());

  // Deleted while set up, and deleted never set up.
  menu = MemMan->CreateVCL<TMusicSelMenu>();
  ASSERT_TRUE(menu->Setup(rig->Files()));
  MemMan->Delete(menu);
  EXPECT_EQ(MemMan->Count(), Records());
  menu = MemMan->CreateVCL<TMusicSelMenu>();
  MemMan->Delete(menu);
  EXPECT_EQ(MemMan->Count(), Records());
}

TEST_F(MusicMenuTest, SetupWithoutItsDigitsFails) {
  // Without the digits picture Setup fails and the screen is not created; Release and Delete are
  // still called on it.
  std::filesystem::remove(Pak() / "MusicTimeNum.png");
  TMusicSelMenu* other = MemMan->CreateVCL<TMusicSelMenu>();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Setup(rig->Files()));
  EXPECT_FALSE(other->IsCreated());
  other->Release();
  MemMan->Delete(other);
  // The open screen's records only.
  Close(menu);
}

}  // namespace
