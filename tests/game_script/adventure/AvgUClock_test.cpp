// The date and time windows over the story: shown over the places of the
// story, each while its flag is on, never over an event picture or the
// white and black screens, nor in novel mode; and the story's date and
// time in their digits.
#include <gtest/gtest.h>

#include <string>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/records/GameRecords.h"
#include "tests/support/game/AdvRig.h"

namespace {

using zotest::AdvRig;

// Runs body up to its wait and lets the windows finish sliding; false
// when the wait never came.
bool ClockRunToWait(AdvRig& rig, const std::string& body, int8_t wait) {
  rig.Drop();
  ResetGameRecords();
  rig.Begin(body);
  if (rig.unit == nullptr) return false;
  const TSubWinUnit& sub = *rig.unit->SubWin();
  return rig.TicksUntil([&] {
    return rig.unit->State() == wait && sub.DateState() == wsIdle && sub.TimeState() == wsIdle;
  });
}

TEST(AvgClock, DateAndTimeShowOverPlacesOnlyWhileTheirFlagsAreOn) {
  struct Case {
    const char* name;
    std::string body;
    int8_t wait;
    bool date, time;
  };
  const std::string on = "date_on 1\ntime_on 1\n";
  const std::string click = "mes_on\nmsg \"A\"\nclick\nend";
  const auto over = [&](int background) { return on + "bg " + std::to_string(background) + ", 1\n" + click; };
  const Case cases[] = {
      // The number's last three digits name the picture: below 500 a
      // place, 500 and up event pictures, then the white and black screens.
      {"place 0", over(0), asClickWait, true, true},
      {"place 12", over(12), asClickWait, true, true},
      {"place 499", over(499), asClickWait, true, true},
      {"event 500", over(500), asClickWait, false, false},
      {"event 627", over(627), asClickWait, false, false},
      {"white", on + "white 1\n" + click, asClickWait, false, false},
      {"black", on + "black 1\n" + click, asClickWait, false, false},
      {"indoor place 1012", over(1012), asClickWait, true, true},
      {"indoor event 1500", over(1500), asClickWait, false, false},
      {"place 2499", over(2499), asClickWait, true, true},
      // Back from an event picture, novel mode and the map.
      {"after an event", on + "bg 500, 1\nbg 12, 1\n" + click, asClickWait, true, true},
      {"novel", on + "bg 12, 1\nnovel 1\n" + click, asClickWait, false, false},
      {"after novel", on + "bg 12, 1\nnovel 1\nnovel 0\n" + click, asClickWait, true, true},
      // The map hides the text windows, not these: the story is still at
      // its place.
      {"map", on + "bg 12, 1\nmap_all\nmap\nend", asMapWait, true, true},
      {"map at an event", on + "bg 500, 1\nmap_all\nmap\nend", asMapWait, false, false},
      // Each window follows its own flag; a new story has both on.
      {"new story", "bg 12, 1\n" + click, asClickWait, true, true},
      {"date only", "time_off 1\nbg 12, 1\n" + click, asClickWait, true, false},
      {"time only", "date_off 1\nbg 12, 1\n" + click, asClickWait, false, true},
      {"date off later", "bg 12, 1\ndate_off 0\n" + click, asClickWait, false, true},
      {"neither", "date_off 1\ntime_off 1\nbg 12, 1\n" + click, asClickWait, false, false},
      {"both on again", "date_off 1\ntime_off 1\nbg 12, 1\n" + on + click, asClickWait, true, true},
  };
  AdvRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ClockRunToWait(rig, c.body, c.wait));
    const TSubWinUnit& sub = *rig.unit->SubWin();
    EXPECT_EQ(sub.DateWin->Visible(), c.date);
    EXPECT_EQ(sub.TimeWin->Visible(), c.time);
  }
}

// A save made over an event picture comes back without the windows, and
// one made over a place with them, at once.
TEST(AvgClock, ALoadShowsTheWindowsByTheSavedPicture) {
  AdvRig rig;
  ASSERT_TRUE(ClockRunToWait(rig, "date_on 1\ntime_on 1\nbg 12, 1\nmes_on\nmsg \"A\"\nclick\nend", asClickWait));
  const TSubWinUnit& sub = *rig.unit->SubWin();
  for (const int background : {600, 1012, 1999, 45}) {
    SCOPED_TRACE(background);
    GameData.Background = background;
    rig.unit->ContinueFromSave();
    const bool place = background % 1000 < 500;
    EXPECT_EQ(sub.DateWin->Visible(), place);
    EXPECT_EQ(sub.TimeWin->Visible(), place);
    EXPECT_EQ(sub.DateState(), wsIdle);
  }
}

// The windows show the story's month, day, weekday, hour and minute.
TEST(AvgClock, TheWindowsShowTheStorysDateAndTime) {
  struct Case {
    int mmdd, hhmm;
    int week;  // 1 November is a 2, 1 January a 0
  };
  AdvRig rig;
  for (const Case c : {Case{1224, 1905, 6}, Case{1101, 0, 2}, Case{301, 2359, 3}, Case{1031, 730, 2}}) {
    SCOPED_TRACE(c.mmdd);
    ASSERT_TRUE(ClockRunToWait(rig,
                               "date_on 1\ntime_on 1\nbg 12, 1\nsetdate " + std::to_string(c.mmdd) + "\nsettime " +
                                   std::to_string(c.hhmm) + "\nmes_on\nmsg \"A\"\nclick\nend",
                               asClickWait));
    const TSubWinUnit& sub = *rig.unit->SubWin();
    const int month = c.mmdd / 100, day = c.mmdd % 100, hour = c.hhmm / 100, minute = c.hhmm % 100;
    EXPECT_EQ(sub.Month1->BlockIndex(), month / 10);
    EXPECT_EQ(sub.Month2->BlockIndex(), month % 10);
    EXPECT_EQ(sub.Day1->BlockIndex(), day / 10);
    EXPECT_EQ(sub.Day2->BlockIndex(), day % 10);
    EXPECT_EQ(sub.Week->BlockIndex(), c.week);
    EXPECT_EQ(sub.Hour1->BlockIndex(), hour / 10);
    EXPECT_EQ(sub.Hour2->BlockIndex(), hour % 10);
    EXPECT_EQ(sub.Min1->BlockIndex(), minute / 10);
    EXPECT_EQ(sub.Min2->BlockIndex(), minute % 10);
    EXPECT_TRUE(sub.DateWin->Visible());
  }
}

}  // namespace
