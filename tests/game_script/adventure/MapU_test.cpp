// The place map inside the adventure, and its thumbnail.
#include <gtest/gtest.h>

#include <string>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/MapU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/records/GameRecords.h"
#include "tests/support/game/AdvRig.h"
#include "tests/support/game/ScreenRig.h"
#include "plat/VirtualKeys.h"

namespace {

using zotest::AdvRig;

TEST(MapUnit, TheChosenPointReachesTheScript) {
  AdvRig rig;
  rig.Begin("mes_on\nmsg \"A\"\nmap_none\nmap_point 4, 1\nmap_point 12, 1\nmap\npush 5\nswap\nsetvar\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapWait; }));
  TMapUnit& map = *rig.unit->Map();
  for (int i = 0; i < TMapUnit::kPoints; ++i) EXPECT_EQ(map.MapBtn[i]->Visible(), i == 4) << i;
  // The map's backdrop, as a save made here is rebuilt to: no characters
  // and no text window.
  EXPECT_EQ(rig.stage->Background(), kMapBackground);
  for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(rig.stage->Character(slot), 0);
  EXPECT_FALSE(rig.unit->SubWin()->MesWindow().IsShown());
  const size_t count = MemMan->Count();
  ASSERT_TRUE(rig.screen->Click("MapBtn05"));
  EXPECT_EQ(rig.unit->State(), asMapClosing);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
  EXPECT_EQ(GameData.GetVar(5), 4);
  EXPECT_FALSE(map.MapWin->Visible());
  // The shared point picture went with the map, from every button.
  EXPECT_LT(MemMan->Count(), count);
  for (TZoRGBBtn* b : map.MapBtn) EXPECT_EQ(b->Image(), nullptr);
}

// After the map the script goes on over the screen the record describes,
// not the map's backdrop: its background and characters, its message
// window with the page. A save made at the next wait comes back to that
// same screen.
TEST(MapUnit, TheMapsCloseComesBackToTheRecordsScreen) {
  const std::string source =
      ".script 1\n.public t\nchr 3, 1\nbg 20, 0\nmes_on\nmsg \"A\"\nclick\nmap_all\nmap\npop\nmes_on\n"
      "msg \"B\"\nclick\nend\n.scene \"t\", 1, t\n";
  const auto expectRecordScreen = [](const AdvRig& rig) {
    EXPECT_EQ(rig.unit->State(), asClickWait);
    EXPECT_EQ(rig.stage->Background(), 20);
    EXPECT_EQ(rig.stage->Character(1), 3);
    const TTextWindow& w = rig.unit->SubWin()->MesWindow();
    EXPECT_TRUE(w.IsShown());
    EXPECT_TRUE(w.ClickCursor());
    EXPECT_EQ(w.Line(0), "AB");
    EXPECT_FALSE(rig.unit->SubWin()->NovelWindow().IsShown());
  };
  TGameData saved;
  {
    SCOPED_TRACE("straight");
    AdvRig rig;
    rig.Assemble(source);
    rig.Make();
    ASSERT_NE(rig.unit, nullptr);
    rig.unit->BeginScene("t");
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    rig.screen->Key(plat::vk::kReturn);
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapWait; }));
    EXPECT_EQ(rig.stage->Background(), kMapBackground);
    ASSERT_TRUE(rig.screen->Click("MapBtn01"));
    ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asClickWait; }));
    expectRecordScreen(rig);
    saved = GameData;
  }
  SCOPED_TRACE("after a load");
  AdvRig rig;
  rig.Assemble(source);
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  GameData = saved;
  rig.unit->ContinueFromSave();
  expectRecordScreen(rig);
}

TEST(MapUnit, NoPointEnabledOffersPointZero) {
  AdvRig rig;
  rig.Begin("map_none\nmap\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapWait; }));
  TMapUnit& map = *rig.unit->Map();
  for (int i = 0; i < TMapUnit::kPoints; ++i) EXPECT_EQ(map.MapBtn[i]->Visible(), i == 0) << i;
}

// The thumbnail's x each frame, against a model: it slides to its place,
// and moving to another point first slides it out.
TEST(MapUnit, ThumbnailSlidesOutThenIn) {
  AdvRig rig;
  rig.Begin("map_all\nmap\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapWait; }));
  TMapUnit& map = *rig.unit->Map();
  // Point 0 (x 97) lies left of the centre: in from 640 to 442.
  map.MapBtnMouseEnter(nullptr, 0);
  rig.screen->Ticks(1);
  EXPECT_EQ(map.TNPanel->OffsetX(), 640);
  std::vector<int> xs;
  for (int i = 0; i < 8; ++i) {
    rig.screen->Ticks(1);
    xs.push_back(map.TNPanel->OffsetX());
  }
  EXPECT_EQ(xs, (std::vector<int>{608, 576, 544, 512, 480, 448, 442, 442}));
  // Point 9 (x 524) lies right: the first slides out to 640, then 9 comes
  // in from -176 toward 22.
  map.MapBtnMouseLeave(nullptr, 0);
  map.MapBtnMouseEnter(nullptr, 9);
  xs.clear();
  for (int i = 0; i < 8; ++i) {
    rig.screen->Ticks(1);
    xs.push_back(map.TNPanel->Visible() ? map.TNPanel->OffsetX() : 9999);
  }
  EXPECT_EQ(xs, (std::vector<int>{474, 506, 538, 570, 602, 634, 9999, -176}));
  EXPECT_EQ(map.Shown(), 9);
}

}  // namespace

namespace {

// The blue byte of a screen pixel.
int BlueAt(TZoRGBBits* bits, int x, int y) {
  TZoLockGuard<TZoRGBBits> lock(bits);
  return bits->PixelPtr(x, y)[0];
}

// The frame is drawn with the counter x 32 as its level over the black
// stage, fainter each frame both while opening and while closing; an open
// map is opaque.
TEST(MapUnit, FrameFadesByItsCounterBothWays) {
  AdvRig rig;
  rig.stageBusyFrames = 0;
  const auto pictures = AdvRig::Pictures();
  size_t row = 0;
  while (row < pictures.size() && pictures[row].name != "MapFrame.png") ++row;
  ASSERT_LT(row, pictures.size());
  const int blue = int(zotest::ScreenPictureColour(row, 0) & 0xFF);
  const auto level = [&](int l) { return (blue * l) >> 7; };

  rig.Begin("map_all\nmap\nclick\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_EQ(rig.unit->State(), asMapOpening);
  // Off the points, the thumbnail and the clock.
  const int x = 600, y = 50;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    rig.Ticks(1);
    seen.push_back(BlueAt(rig.screen->Target(), x, y));
  }
  EXPECT_EQ(seen, (std::vector<int>{level(96), level(64), level(32), blue, blue}));
  EXPECT_EQ(rig.unit->State(), asMapWait);

  ASSERT_TRUE(rig.screen->Click("MapBtn01"));
  seen.clear();
  for (int i = 0; i < 5; ++i) {
    rig.Ticks(1);
    seen.push_back(BlueAt(rig.screen->Target(), x, y));
  }
  EXPECT_EQ(seen, (std::vector<int>{level(96), level(64), level(32), 0, 0}));
}

// A right click on a point is the map's right click: the menu opens and
// no point is chosen.
TEST(MapUnit, RightClickOnAPointOpensTheMenu) {
  AdvRig rig;
  rig.Begin("map_all\nmap\nend");
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return rig.unit->State() == asMapWait; }));
  ASSERT_TRUE(rig.screen->Click("MapBtn03", mbRight));
  EXPECT_EQ(rig.unit->MenuState(), 1);
  EXPECT_EQ(rig.unit->State(), asMapWait);
}

}  // namespace
