// Commands and inputs that must leave the story where it is: a wait for a
// negative time, a screen effect that does not exist, and a right click
// while the menu may not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "game/script/adventure/AvgU.h"
#include "game/shell/records/GameRecords.h"
#include "tests/support/game/AdvRig.h"

namespace {

using zotest::AdvRig;

bool Logged(const AdvRig& rig, const std::string& line) {
  return std::find(rig.stageLog.begin(), rig.stageLog.end(), line) != rig.stageLog.end();
}

struct GuardCase {
  const char* name;
  const char* body;                          // script 1 of scene "t", which starts on 1 June at 12:00
  std::function<void(AdvRig&)> act;          // after the screen has settled in its wait
  std::function<void(const AdvRig&)> check;  // what must hold then
};

TEST(AvgGuards, NothingMovesTheStoryOrTheClockBack) {
  const auto clockAt = [](int minute, int msec) {
    return [minute, msec](const AdvRig& rig) {
      EXPECT_EQ(rig.unit->State(), asClickWait);
      EXPECT_EQ(GameData.Hour, 12);
      EXPECT_EQ(GameData.Minute, minute);
      EXPECT_EQ(GameData.Msec, msec);
    };
  };
  const GuardCase cases[] = {
      {"a negative wait keeps the clock", "wait -90000\nmes_on\nmsg \"A\"\nclick\nend", nullptr, clockAt(0, 0)},
      {"a positive wait moves it on", "wait 2000\nmes_on\nmsg \"A\"\nclick\nend", nullptr, clockAt(0, 2000)},
      {"effect past the last does nothing", "effect 5\nmes_on\nmsg \"A\"\nclick\nend", nullptr,
       [](const AdvRig& rig) {
         EXPECT_FALSE(Logged(rig, "Effect 5"));
         EXPECT_EQ(rig.unit->State(), asClickWait);
       }},
      {"a negative effect does nothing", "effect -1\nmes_on\nmsg \"A\"\nclick\nend", nullptr,
       [](const AdvRig& rig) { EXPECT_FALSE(Logged(rig, "Effect -1")); }},
      {"the last effect still runs", "effect 4\nmes_on\nmsg \"A\"\nclick\nend", nullptr,
       [](const AdvRig& rig) { EXPECT_TRUE(Logged(rig, "Effect 4")); }},
      // The script is still running after its first frame, so the menu
      // may not open yet: the click leaves skip mode and the wait alone.
      {"a right click while the menu may not open",
       "@spin:\npush 1\njnz @spin\nmes_on\nmsg \"A\"\nclick\nend",
       [](AdvRig& rig) {
         ASSERT_FALSE(rig.unit->MayOpenMenu());
         rig.unit->SetSkipMode(true);
         rig.screen->ClickAt(320, 100, mbRight);
       },
       [](const AdvRig& rig) {
         EXPECT_EQ(rig.unit->MenuState(), 0);
         EXPECT_TRUE(rig.unit->SkipMode());
         EXPECT_EQ(rig.unit->State(), asRun);
       }},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    AdvRig rig;
    rig.Assemble(".script 1\n.public t\n" + std::string(c.body) + "\n.scene \"t\", 1, t, 0601, 1200\n");
    rig.Make();
    ASSERT_NE(rig.unit, nullptr);
    rig.unit->BeginScene("t");
    if (c.act) {
      rig.Ticks(1);
      c.act(rig);
    } else {
      ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    }
    c.check(rig);
  }
}

}  // namespace
