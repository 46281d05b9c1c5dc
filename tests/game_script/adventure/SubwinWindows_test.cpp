/*
 * Drives the sub-window unit through its selection list, date and time panels, place-name banner
 * and nine-button menu, checking offsets, states, pixels and the rig's event log frame by frame.
 * Each window animates only when the test calls its own frame-update method, and passing true as
 * the skip flag ends the current phase at once. GameData is the story clock that SnapClock copies
 * and DateTimeFrameUpdate chases, so SetStoryClock must run before either. MemMan's allocation
 * count is compared before and after show/hide cycles and at deletion to prove every picture is
 * freed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/records/GameRecords.h"
#include "plat/VirtualKeys.h"
#include "tests/game_script/adventure/SubwinFixture.h"

namespace subwin {
namespace {

// Two bytes that the choice tests treat as one full-width character, drawn as wide as two
// single-byte characters.
const std::string kFullA = "\x82\xA0";

TEST_F(SubWin, SelectionMovesOnlyOverOfferedChoices) {
  std::vector<std::string> log;
  // Each callback appends its name, so the final log shows which mouse presses reached which
  // handler and in what order; "middle" must never appear.
  unit->SetSelCallbacks([&] { log.push_back("left"); }, [&] { log.push_back("right"); },
                        [&] { log.push_back("middle"); }, [&] { log.push_back("choice"); });
  unit->ClearChoices();
  unit->SetChoice(0, "AB");
  unit->SetChoice(2, kFullA);
  // An empty text withdraws the choice, so row 1 is not offered even though rows 0 and 2 around it
  // are; row 3 was never set.
  unit->SetChoice(1, "");
  EXPECT_TRUE(unit->Offered(0));
  EXPECT_FALSE(unit->Offered(1));
  EXPECT_TRUE(unit->Offered(2));
  EXPECT_FALSE(unit->Offered(3));
  // Both rows light 20 columns: "AB" takes 10 per byte, and the two-byte full-width character
  // takes the same 20. Row 2 starts at y 48 (24 per row), so 48 + 19 is its last lit line.
  EXPECT_EQ(LitColumns(unit->SelText, 0), 20);
  EXPECT_EQ(LitColumns(unit->SelText, 48 + 19), 20);
  unit->OpenSelection(true);
  // With choice 0 highlighted the cursor sits at y 14; it moves by whole 24-pixel rows.
  EXPECT_EQ(unit->SelCur->OffsetY(), 14);
  // Down skips unoffered row 1 and lands on 2, so the cursor moves two rows, 14 to 62.
  unit->SelCursorDown();
  EXPECT_EQ(unit->GetChoice(), 2);
  EXPECT_EQ(unit->SelCur->OffsetY(), 14 + 48);
  // Down on the last offered row stays put rather than wrapping.
  unit->SelCursorDown();
  EXPECT_EQ(unit->GetChoice(), 2);
  unit->SelCursorUp();
  EXPECT_EQ(unit->GetChoice(), 0);
  // Highlight requests for an unoffered row, a row past the list and a negative row are all
  // ignored.
  unit->SetHighlight(3);
  unit->SetHighlight(4);
  unit->SetHighlight(-1);
  EXPECT_EQ(unit->GetChoice(), 0);

  // A press on a row not offered is a plain left click; on an offered
  // one it chooses.
  rig->Step();
  // y 29 falls in row 1, which is not offered, so this press only reaches the left callback.
  int x = 100, y = 24 + 5;
  unit->SelText->ClientToScreen(x, y);
  rig->ClickAt(x, y);
  // y 53 falls in row 2, which is offered, so the press chooses it and fires the choice callback.
  x = 100, y = 48 + 5;
  unit->SelText->ClientToScreen(x, y);
  rig->ClickAt(x, y);
  EXPECT_EQ(unit->GetChoice(), 2);
  rig->ClickAt(x, y, mbRight);
  EXPECT_EQ(log, (std::vector<std::string>{"left", "choice", "right"}));
}

// Rows are 20 pixels tall at a 24-pixel pitch: row r covers y 24r to 24r + 19, the four-pixel gaps
// and anything outside rows 0 to 3 give -1. For example y 67 is 48 + 19, the last line of row 2.
TEST(SubWinSelection, RowsByY) {
  struct Row { int y, row; };
  for (const Row& r : {Row{-1, -1}, Row{0, 0}, Row{19, 0}, Row{20, -1}, Row{23, -1}, Row{24, 1}, Row{67, 2}, Row{72, 3},
                       Row{91, 3}, Row{92, -1}, Row{96, -1}})
    EXPECT_EQ(TSubWinUnit::ChoiceAt(r.y), r.row) << r.y;
}

// Texts are capped at 52 bytes and never end inside a full-width character.
TEST_F(SubWin, ChoiceTextsKeepWholeCharacters) {
  // Byte 52 opens a full-width character: 51 bytes stay.
  unit->SetChoice(1, std::string(51, 'A') + kFullA + std::string(7, 'B'));
  // Bytes 52 and 53 hold the full-width character, so keeping it would exceed the cap; it is
  // dropped with everything after it.
  EXPECT_EQ(unit->Choice(1), std::string(51, 'A'));
  unit->SetChoice(3, std::string(60, 'B'));
  EXPECT_EQ(unit->Choice(3).size(), 52u);
  // 52 single-byte characters at 10 columns each light 520 columns on row 3's last line.
  EXPECT_EQ(LitColumns(unit->SelText, 72 + 19), 520);
  unit->SetChoice(4, "A");
  // Choice index 4 keeps no text, whatever is set.
  EXPECT_EQ(unit->Choice(4), "");
}

TEST_F(SubWin, SelectionOpensInABandAndHighlightsFirst) {
  const uint32_t colour = ColourOf("SelWindow.png");
  unit->SetChoice(0, "");
  unit->OpenSelection(false);
  std::vector<int> rows;
  for (;;) {
    // The window opens 24 rows per frame from 0 to 120, so five updates pass before the state
    // turns idle and the loop stops.
    rows.push_back(RowsOf(Shot(), 50 + 2, 180, 300, colour));
    if (unit->SelState() == wsIdle) break;
    unit->SelFrameUpdate(false);
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 24, 48, 72, 96, 120}));
  unit->CloseSelection(false);
  // Skipping during the close finishes it in one update: idle and hidden.
  unit->SelFrameUpdate(true);
  EXPECT_EQ(unit->SelState(), wsIdle);
  EXPECT_FALSE(unit->SelWin->Visible());
}

// Writes the story clock in GameData, narrowing each field to int8_t; zeroing Msec means the clock
// starts on a whole minute.
void SetStoryClock(int month, int day, int hour, int minute) {
  GameData.Month = int8_t(month);
  GameData.Day = int8_t(day);
  GameData.Hour = int8_t(hour);
  GameData.Minute = int8_t(minute);
  GameData.Msec = 0;
}

TEST_F(SubWin, DateAndTimeSlideInFromTheirCorners) {
  unit->ShowDate(false);
  unit->ShowTime(false);
  // Expected values equal -83*c/4 and -10c for the date and 640 - 81*(4-c)/4 and -26*c/4 for the
  // time, with c the counter and division truncating toward zero; at c = 3 the date is at -62 and
  // the time at 620.
  struct At { int dx, dy, tx, ty; };
  // Counters 4 .. 0: the date from the upper left, the time from the upper right.
  const At in[] = {{-83, -40, 640, -26}, {-62, -30, 620, -19}, {-41, -20, 600, -13}, {-20, -10, 580, -6}, {0, 0, 559, 0}};
  for (int f = 0; f < 5; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(unit->DateWin->OffsetX(), in[f].dx);
    EXPECT_EQ(unit->DateWin->OffsetY(), in[f].dy);
    EXPECT_EQ(unit->TimeWin->OffsetX(), in[f].tx);
    EXPECT_EQ(unit->TimeWin->OffsetY(), in[f].ty);
    unit->DateTimeFrameUpdate(1, false);
  }
  EXPECT_EQ(unit->DateState(), wsIdle);
  EXPECT_TRUE(unit->DateWin->Visible());
  // Out again, reversed after one frame: it comes back from where it was.
  unit->HideDate(false);
  unit->DateTimeFrameUpdate(1, false);
  EXPECT_EQ(unit->DateWin->OffsetX(), -20);
  unit->ShowDate(false);
  EXPECT_EQ(unit->DateWin->OffsetX(), -20);
  unit->DateTimeFrameUpdate(1, false);
  EXPECT_EQ(unit->DateWin->OffsetX(), 0);
  EXPECT_EQ(unit->DateState(), wsIdle);
  unit->HideTime(false);
  // A skip during the hide completes it, so the time window ends hidden.
  unit->DateTimeFrameUpdate(1, true);
  EXPECT_FALSE(unit->TimeWin->Visible());
  // Showing with skip set puts the time window at its resting x of 559 at once.
  unit->ShowTime(true);
  EXPECT_EQ(unit->TimeWin->OffsetX(), 559);
  unit->HideDate(true);
  EXPECT_FALSE(unit->DateWin->Visible());
}

TEST_F(SubWin, DigitsAndWeekday) {
  struct Case { int month, day, week; };
  // Each case pairs a date with the weekday index the Week panel must show; hour 9 and minute 5
  // give digit pairs 0,9 and 0,5.
  for (const Case& c : {Case{11, 1, 2}, Case{1, 1, 0}, Case{12, 31, 6}}) {
    SetStoryClock(c.month, c.day, 9, 5);
    unit->SnapClock();
    EXPECT_EQ(unit->Month1->BlockIndex(), c.month / 10);
    EXPECT_EQ(unit->Month2->BlockIndex(), c.month % 10);
    EXPECT_EQ(unit->Day1->BlockIndex(), c.day / 10);
    EXPECT_EQ(unit->Day2->BlockIndex(), c.day % 10);
    EXPECT_EQ(unit->Week->BlockIndex(), c.week);
    EXPECT_EQ(unit->Hour1->BlockIndex(), 0);
    EXPECT_EQ(unit->Hour2->BlockIndex(), 9);
    EXPECT_EQ(unit->Min1->BlockIndex(), 0);
    EXPECT_EQ(unit->Min2->BlockIndex(), 5);
  }
  // The shared strips show their owners' picture, frame by frame.
  EXPECT_EQ(unit->Day2->Image(), unit->Month1->Image());
  EXPECT_EQ(unit->Min2->Image(), unit->Hour1->Image());
  unit->ShowDate(true);
  unit->ShowTime(true);
  TZoRGBBits* shot = Shot();
  // The last case left 12/31 09:05, so the first month digit shows 1 and the last minute digit
  // shows 5; both windows are at rest because they were shown with skip.
  EXPECT_EQ(At(shot, 57 + 3, 1 + 3), ColourOf("CalDateNum.png", 1));
  EXPECT_EQ(At(shot, 559 + 59 + 3, 3), ColourOf("CalTimeNum.png", 5));
  // Released, no sharer keeps a strip that is gone.
  unit->Release();
  for (TZoRGBPanel* p : {unit->Month1, unit->Month2, unit->Day1, unit->Day2, unit->Hour1, unit->Hour2, unit->Min1,
                         unit->Min2}) {
    EXPECT_EQ(p->Image(), nullptr) << p->Name();
    EXPECT_EQ(p->Alpha(), nullptr) << p->Name();
  }
}

TEST_F(SubWin, ClockRunsForwardAndRollsOver) {
  using C = TSubWinUnit::TClock;
  struct Case { C from; C story; int ticks; C want; };
  // TClock holds month, day, hour, minute and a tick count; 1800 ticks advance the display one
  // minute. The cases cross midnight, the year end and 2/28 to 3/1, then show 1799 ticks held in
  // the last field and 5000 ticks stopping at the story minute instead of overshooting.
  const Case cases[] = {
      {{11, 1, 23, 59, 0}, {11, 3, 0, 0, 0}, 1800, {11, 2, 0, 0, 0}},
      {{12, 31, 23, 59, 0}, {1, 2, 0, 0, 0}, 1800, {1, 1, 0, 0, 0}},
      {{2, 28, 23, 59, 0}, {3, 2, 0, 0, 0}, 1800, {3, 1, 0, 0, 0}},
      {{4, 30, 10, 0, 0}, {5, 1, 0, 0, 0}, 1799, {4, 30, 10, 0, 1799}},
      {{4, 30, 10, 0, 0}, {4, 30, 10, 1, 0}, 5000, {4, 30, 10, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.month * 100 + c.from.day);
    SetStoryClock(c.from.month, c.from.day, c.from.hour, c.from.minute);
    unit->SnapClock();
    SetStoryClock(c.story.month, c.story.day, c.story.hour, c.story.minute);
    // One call with many ticks must advance the display the same as the cases expect, never past
    // the story clock.
    unit->DateTimeFrameUpdate(c.ticks, false);
    EXPECT_EQ(unit->DisplayedClock(), c.want);
  }
}

TEST_F(SubWin, ClockCatchesUpInRealTimeOrSnaps) {
  SetStoryClock(5, 10, 12, 0);
  unit->SnapClock();
  SetStoryClock(5, 10, 12, 30);
  int ticks = 0;
  // The 60000 bound stops the loop if the display never reaches minute 30.
  while (unit->DisplayedClock().minute != 30 && ticks < 60000) {
    unit->DateTimeFrameUpdate(100, false);
    ticks += 100;
  }
  // Thirty minutes at 1800 ticks each is 54000 ticks.
  EXPECT_EQ(ticks, 54000);
  EXPECT_EQ(unit->DisplayedClock(), (TSubWinUnit::TClock{5, 10, 12, 30, 0}));
  // A snap shows the story clock at once.
  SetStoryClock(7, 4, 18, 45);
  unit->SnapClock();
  EXPECT_EQ(unit->DisplayedClock(), (TSubWinUnit::TClock{7, 4, 18, 45, 0}));
  // Hour 18 shows 8 in its ones digit right after the snap.
  EXPECT_EQ(unit->Hour2->BlockIndex(), 8);
  // Set back six hours: the display jumps rather than run a year round.
  SetStoryClock(7, 4, 12, 45);
  unit->DateTimeFrameUpdate(1, false);
  EXPECT_EQ(unit->DisplayedClock(), (TSubWinUnit::TClock{7, 4, 12, 45, 0}));
  // Half a year ahead still runs.
  SetStoryClock(12, 31, 12, 45);
  unit->DateTimeFrameUpdate(1, false);
  EXPECT_EQ(unit->DisplayedClock(), (TSubWinUnit::TClock{7, 4, 12, 45, 1}));
}

TEST_F(SubWin, ColonBlinksEveryHalfSecond) {
  std::vector<bool> shown;
  for (int t = 0; t < 31; ++t) {
    shown.push_back(unit->TimeSep->Visible());
    unit->DateTimeFrameUpdate(1, false);
  }
  // The colon is visible for ticks 0 to 14, hidden for 15 to 29 and visible again at 30, a 30-tick
  // cycle.
  for (int t = 0; t < 31; ++t) EXPECT_EQ(shown[size_t(t)], t % 30 < 15) << t;
}

TEST_F(SubWin, PlaceNameSlidesInHoldsAndSlidesOut) {
  // The count is taken first so the banner's picture can be seen allocated while shown and freed
  // after each close.
  const size_t held = MemMan->Count();
  unit->ShowPlaceName(1);
  ASSERT_TRUE(unit->PlaceWin->Visible());
  EXPECT_EQ(unit->PlaceWin->SizeX(), 100);
  EXPECT_EQ(unit->PlaceWin->OffsetY(), 65);
  // The banner starts its own width, 100 pixels, left of the screen edge.
  EXPECT_EQ(unit->PlaceWin->OffsetX(), -100);
  EXPECT_GT(MemMan->Count(), held);
  std::vector<int> xs;
  for (int f = 0; f < 8; ++f) {
    unit->PlaceFrameUpdate(false);
    xs.push_back(unit->PlaceWin->OffsetX());
  }
  // The banner travels 165 pixels, from -100 to 65, in eighths; the first frame gives 65 - 1155/8
  // = 65 - 144 = -79.
  EXPECT_EQ(xs, (std::vector<int>{65 - 165 * 7 / 8, 65 - 165 * 6 / 8, 65 - 165 * 5 / 8, 65 - 165 * 4 / 8,
                                  65 - 165 * 3 / 8, 65 - 165 * 2 / 8, 65 - 165 / 8, 65}));
  // It holds for exactly 60 updates before the state turns to closing.
  for (int f = 0; f < 60; ++f) {
    EXPECT_EQ(unit->PlaceState(), wsHolding);
    unit->PlaceFrameUpdate(false);
  }
  EXPECT_EQ(unit->PlaceState(), wsClosing);
  xs.clear();
  for (int f = 0; f < 8; ++f) {
    unit->PlaceFrameUpdate(false);
    xs.push_back(unit->PlaceWin->OffsetX());
  }
  // Sliding out retraces the eighths in reverse and ends exactly at -100, hidden and idle, with
  // the picture freed.
  EXPECT_EQ(xs, (std::vector<int>{65 - 165 / 8, 65 - 165 * 2 / 8, 65 - 165 * 3 / 8, 65 - 165 * 4 / 8,
                                  65 - 165 * 5 / 8, 65 - 165 * 6 / 8, 65 - 165 * 7 / 8, -100}));
  EXPECT_EQ(unit->PlaceState(), wsIdle);
  EXPECT_FALSE(unit->PlaceWin->Visible());
  EXPECT_EQ(MemMan->Count(), held);

  // Skipping ends each phase at once.
  unit->ShowPlaceName(1);
  // The first skip finishes sliding in, the second ends the hold, the third ends the close.
  unit->PlaceFrameUpdate(true);
  EXPECT_EQ(unit->PlaceWin->OffsetX(), 65);
  unit->PlaceFrameUpdate(true);
  EXPECT_EQ(unit->PlaceState(), wsClosing);
  unit->PlaceFrameUpdate(true);
  EXPECT_EQ(unit->PlaceState(), wsIdle);
  EXPECT_EQ(MemMan->Count(), held);

  // A number without a picture shows nothing.
  unit->ShowPlaceName(2);
  EXPECT_FALSE(unit->PlaceWin->Visible());
  EXPECT_EQ(unit->PlaceState(), wsIdle);
  unit->ShowPlaceName(1);
  unit->HidePlaceName();
  // Hiding mid-show frees the picture like a finished close.
  EXPECT_EQ(MemMan->Count(), held);
}

TEST_F(SubWin, MenuButtonsSlideInOneAfterAnother) {
  unit->OpenMenu(false);
  EXPECT_TRUE(unit->MenuWin->Visible());
  // All nine buttons wait at -180 before the first step.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(unit->MenuBtn[i]->OffsetX(), -180);
  for (int step = 1; step <= 12; ++step) {
    unit->MenuFrameUpdate();
    EXPECT_EQ(unit->MenuStep(), step);
    for (int i = 0; i < 9; ++i)
      ASSERT_EQ(unit->MenuBtn[i]->OffsetX(), std::max(-180, 190 + 10 * i + std::min(0, (step - 4 - i) * 100)))
          << step << " " << i;
  }
  // After 12 steps the last button is at rest, yet the menu turns idle only on the 13th update.
  EXPECT_EQ(unit->MenuState(), wsOpening);
  unit->MenuFrameUpdate();
  EXPECT_EQ(unit->MenuState(), wsIdle);
  unit->CloseMenu(false);
  for (int step = 1; step <= 12; ++step) {
    EXPECT_TRUE(unit->MenuWin->Visible());
    unit->MenuFrameUpdate();
    for (int i = 0; i < 9; ++i)
      ASSERT_EQ(unit->MenuBtn[i]->OffsetX(), std::max(-180, 190 + 10 * i + std::min(0, (12 - step - 4 - i) * 100)));
  }
  EXPECT_FALSE(unit->MenuWin->Visible());
  EXPECT_EQ(unit->MenuState(), wsIdle);
  unit->OpenMenu(true);
  // Opening with skip puts button 8 at its rest of 270 at once.
  EXPECT_EQ(unit->MenuBtn[8]->OffsetX(), 270);
  unit->CloseMenu(true);
  EXPECT_FALSE(unit->MenuWin->Visible());
}

TEST_F(SubWin, MenuKeysWarpThePointerAndItsHoverFocuses) {
  int closed = 0;
  unit->SetMenuCallback([&] { ++closed; });
  unit->OpenMenu(true);
  // Items 0 and 3 are disabled and 4 is hidden, so key moves must pass over all three.
  unit->EnableItem(0, false);
  unit->EnableItem(3, false);
  unit->MenuBtn[4]->SetVisible(false);
  unit->EnableItem(9, false);  // out of range: nothing
  rig->Step();
  auto warpTo = [&](int i) {
    // Each key move warps the pointer to 8 pixels inside the button's right edge and 8 down, in
    // screen coordinates.
    int x = unit->MenuBtn[i]->SizeX() - 8, y = 8;
    unit->MenuBtn[i]->ClientToScreen(x, y);
    return "warp " + std::to_string(x) + "," + std::to_string(y);
  };
  struct Step { uint16_t key; int focus; };
  // No focus: Down and Up both start below item 0.
  const Step steps[] = {{plat::vk::kDown, 1}, {plat::vk::kDown, 2}, {plat::vk::kDown, 5}, {plat::vk::kUp, 2},
                        {plat::vk::kUp, 1},   {plat::vk::kUp, 2},   {plat::vk::kDown, 5}};
  rig->ClearEvents();
  std::vector<std::string> want;
  for (const Step& s : steps) {
    unit->MenuKey(s.key);
    rig->Step();
    EXPECT_EQ(unit->MenuFocus(), s.focus);
    want.push_back(warpTo(s.focus));
    // Every focus move logs a warp followed by the SysSERain02 sound.
    want.push_back("se SysSERain02.adp");
  }
  EXPECT_EQ(rig->Events(), want);
  rig->ClearEvents();
  unit->MenuKey(plat::vk::kReturn);
  // Return picks the focused item, 5, and calls the close callback once.
  EXPECT_EQ(unit->GetMenuResult(), 5);
  EXPECT_EQ(closed, 1);
  unit->MenuKey(plat::vk::kEscape);
  EXPECT_EQ(unit->GetMenuResult(), -1);
  EXPECT_EQ(closed, 2);
  // Return and Escape together log a single SysSERain01 sound.
  EXPECT_EQ(rig->Events(), (std::vector<std::string>{"se SysSERain01.adp"}));
  // Up from an item with nothing usable above goes down instead.
  rig->ClearEvents();
  unit->MenuKey(plat::vk::kDown);  // to 6
  rig->Step();
  unit->EnableItem(1, false);
  unit->EnableItem(2, false);
  unit->EnableItem(5, false);
  // With items 0 to 5 disabled nothing above 6 is usable, so Up moves on down to 7.
  for (int i = 0; i < 6; ++i) unit->EnableItem(i, false);
  unit->MenuKey(plat::vk::kUp);
  rig->Step();
  EXPECT_EQ(unit->MenuFocus(), 7);
}

TEST_F(SubWin, MenuMouseClicksAndRightPress) {
  int closed = 0;
  unit->SetMenuCallback([&] { ++closed; });
  unit->OpenMenu(true);
  rig->Step();
  rig->ClearEvents();
  EXPECT_TRUE(rig->Click("MenuBtn3"));
  // The button named MenuBtn3 returns result 2, plays SysSERain02 then SysSERain01, and closes the
  // menu.
  EXPECT_EQ(unit->GetMenuResult(), 2);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(rig->Events(), (std::vector<std::string>{"se SysSERain02.adp", "se SysSERain01.adp"}));
  // A right press anywhere cancels with -1 and also calls the close callback.
  rig->ClickAt(600, 20, mbRight);
  EXPECT_EQ(unit->GetMenuResult(), -1);
  EXPECT_EQ(closed, 2);
  // Not while sliding.
  unit->CloseMenu(false);
  // While the menu slides shut a button click neither picks nor calls the callback again.
  unit->MenuBtnClick(unit->MenuBtn[1], 1);
  EXPECT_EQ(closed, 2);
}

TEST_F(SubWin, DeletedWithEveryWindowMovingLeavesNothingBehind) {
  // The story clock is an hour ahead of the display, so the clock is still catching up at
  // deletion.
  SetStoryClock(11, 1, 8, 0);
  unit->SnapClock();
  SetStoryClock(11, 1, 9, 0);
  unit->MesWindow().ShowWindow(false);
  unit->NovelWindow().ShowWindow(false);
  unit->MesWindow().ShowText(kFullA + kFullA, 100);
  unit->SetChoice(0, "A");
  unit->OpenSelection(false);
  unit->ShowDate(false);
  unit->ShowTime(false);
  unit->ShowPlaceName(1);
  unit->OpenMenu(false);
  rig->Ticks(2);
  // After every window has started animating and two rig ticks pass, one update leaves all of them
  // mid-motion.
  unit->FrameUpdate(1, false);
  // Detach runs before the delete, and the allocation count must return to the fixture's starting
  // value.
  unit->Detach();
  MemMan->Delete(unit);
  EXPECT_EQ(MemMan->Count(), countBefore);
}

}  // namespace
}  // namespace subwin
