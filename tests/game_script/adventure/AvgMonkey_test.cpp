// Random keys, clicks and wheel turns over a story with messages, stage
// changes and effects, a choice, the map and a scene jump, on the fake
// stage and on the game's own: nothing but an exit code comes out, every
// overlay goes round its states in order, every frame shows what a full
// draw shows, the story gets past its stage changes, and nothing leaks.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/ExitU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/script/stage/StageU.h"
#include "game/shell/GameErrors.h"
#include "game/shell/transitions/EffectRes.h"
#include "plat/VirtualKeys.h"
#include "tests/game_script/stage/StageFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/AdvRig.h"
#include "tools/fxdata/FxData.h"

namespace {

constexpr uint32_t kDefaultSeed = 20261215;
constexpr int kFrames = 3000;
// A stale part of the screen stays until something draws over it, so a
// full draw now and then finds it.
constexpr int kFullDrawEvery = 8;

const char* const kStory =
    ".script 1\n.public t\n"
    "mes_on\n"
    "msg \"A\"\nclick\nnewpage\n"
    "bg 12, 1\n"
    "msg \"B\"\nwait 300\n"
    "effect 0\n"
    "select \"x\", \"y\", \"z\", 0\npop\n"
    "msg \"C\"\nclick\n"
    "bg 500, 1\nmsg \"E\"\nclick\nwhite 1\neffect 4\n"
    "map_all\nmap\npop\n"
    "mes_on\nmsg \"D\"\nclick\n"
    "scene \"u\"\n"
    ".script 2\n.public u\n"
    "mes_on\nmsg \"N\"\nclick\nnewpage\n"
    "scene \"t\"\n"
    ".scene \"t\", 1, t\n.scene \"u\", 2, u\n";

// Whether two pictures of the same size show the same colours.
bool MonkeySameColours(TZoRGBBits* a, TZoRGBBits* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  TZoLockGuard<TZoRGBBits> lockA(a), lockB(b);
  const int bppA = a->BitDepth(), bppB = b->BitDepth();
  for (int y = 0; y < a->Height(); ++y) {
    const uint8_t* p = a->PixelPtr(0, y);
    const uint8_t* q = b->PixelPtr(0, y);
    for (int x = 0; x < a->Width(); ++x, p += bppA, q += bppB)
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) return false;
  }
  return true;
}

// The overlay states, in the order hidden windows, backlog, menu,
// configuration, save, quit dialog.
std::array<int, 6> Overlays(const TAvgUnit& u) {
  return {u.HideState(), u.BacklogState(), u.MenuState(), u.ConfigState(), u.SaveState(), u.ExitState()};
}

// Each overlay stays, or takes one step round 0, 1, 2, 3; the quit dialog
// opens and closes at once (0 and 2).
void ExpectOneStep(const std::array<int, 6>& before, const std::array<int, 6>& after, int frame) {
  for (size_t i = 0; i < before.size(); ++i) {
    const bool ok = i == 5 ? (after[i] == 0 || after[i] == 2)
                           : (after[i] == before[i] || after[i] == (before[i] + 1) % 4);
    EXPECT_TRUE(ok) << "overlay " << i << " went " << before[i] << " -> " << after[i] << " at frame " << frame;
  }
}

void MonkeyPlay(bool realStage) {
  const char* env = std::getenv("ZO_TEST_SEED");
  const uint32_t seed = env != nullptr ? uint32_t(std::strtoul(env, nullptr, 10)) : kDefaultSeed;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng = zotest::SeededRandom(kDefaultSeed);

  zotest::AdvRig rig;
  if (realStage) {
    rig.realStage = true;
    rig.WriteMain("StageMaskT.png", stagefix::Png(640, 60, stagefix::Solid(40, 50, 60, 128), true));
    rig.WriteMain("StageMaskB.png", stagefix::Png(640, 60, stagefix::Solid(70, 80, 90, 128), true));
    rig.WriteMain("Snow.bmp", stagefix::Bmp(44, 14, stagefix::Solid(200, 200, 200)));
    // A place and an event picture; the white screen needs none.
    const std::filesystem::path backgrounds = rig.screen->GetShell().rig.Folder() / "EvBG_Pak";
    std::filesystem::create_directories(backgrounds);
    zotest::WriteFileBytes(backgrounds / "vlbg010.bmp", stagefix::Bmp(640, 480, stagefix::Gradient(1)));
    zotest::WriteFileBytes(backgrounds / "vlbg500.bmp", stagefix::Bmp(640, 480, stagefix::Gradient(2)));
  }
  // Both masks are there, so the configuration and save screens fade.
  for (int mask : {7, 11}) {
    const std::vector<uint8_t> bytes = fxdata::EncodeBmp8(640, 480, fxdata::MakeFadeMask(mask));
    rig.WriteMain(fxdata::kFadeMaskNames[mask], std::string(bytes.begin(), bytes.end()));
  }
  rig.Assemble(kStory);
  const size_t count = MemMan->Count();
  rig.Make();
  ASSERT_NE(rig.unit, nullptr);
  TZoRGBBits* full = CreateScreenBits();
  rig.unit->BeginScene("t");
  TAvgUnit& unit = *rig.unit;

  static constexpr uint16_t kKeys[] = {plat::vk::kReturn, plat::vk::kSpace, plat::vk::kEscape, plat::vk::kUp,
                                       plat::vk::kDown};
  static constexpr TMouseButton kButtons[] = {mbLeft, mbLeft, mbLeft, mbRight, mbMiddle};
  std::array<int, 6> seen = Overlays(unit);
  // The story must get past its stage changes and effects to the choice
  // and the map.
  bool choice = false, map = false;
  int played = 0;
  size_t scanned = 0;
  bool ctrl = false;
  const auto check = [&](int frame) {
    const std::array<int, 6> now = Overlays(unit);
    ExpectOneStep(seen, now, frame);
    seen = now;
  };
  try {
    for (int frame = 0; frame < kFrames && !::testing::Test::HasFailure(); ++frame) {
      switch (rng() % 13) {
        case 0:
        case 1:
        case 2:
          rig.screen->Key(kKeys[rng() % std::size(kKeys)]);
          break;
        case 3: {
          uint16_t key = plat::vk::kControl;
          ctrl = !ctrl;
          if (ctrl) rig.screen->Form()->FormKeyDown(key, {}); else rig.screen->Form()->FormKeyUp(key, {});
          rig.screen->Step();
          break;
        }
        case 4:
        case 5:
        case 6:
          rig.screen->ClickAt(int(rng() % 640), int(rng() % 480), kButtons[rng() % std::size(kButtons)]);
          break;
        case 7:
          rig.screen->Wheel(rng() % 2 ? 120 : -120);
          break;
        case 8:
          rig.screen->Click("MenuBtn" + std::to_string(1 + rng() % TSubWinUnit::kMenuItems));
          break;
        case 9:
          rig.screen->Click(rng() % 4 ? "ExitNo" : "ExitYes");
          break;
        case 10:
          rig.fakes.slot = int(rng() % 4) - 1;
          if (unit.ConfigState() == 2) rig.fakes.live["config"]->closed();
          if (unit.SaveState() == 2) rig.fakes.live["save"]->closed();
          break;
        case 11: {
          char name[16];
          std::snprintf(name, sizeof name, "MapBtn%02d", int(1 + rng() % 10));
          rig.screen->Click(name);
          break;
        }
        default:
          break;
      }
      check(frame);
      rig.screen->Ticks(1);
      check(frame);
      if (frame % kFullDrawEvery == 0 && unit.OverlayMode() < 3) {
        // What the frame shows is what a full draw shows: nothing the
        // stage or the windows changed was left undrawn. (The fades to
        // the configuration and save screens draw through their own hooks.)
        rig.screen->Root()->Draw(full);
        EXPECT_TRUE(MonkeySameColours(full, rig.screen->Target()))
            << "a stale frame at frame " << frame << " in state " << int(unit.State());
      }
      choice |= unit.State() == asSelWait;
      map |= unit.State() == asMapWait;
      // The game thread would act on the code; here the story starts over,
      // with every overlay closed.
      const std::vector<std::string>& events = rig.screen->Events();
      bool exited = false;
      for (; scanned < events.size(); ++scanned) {
        const std::string& e = events[scanned];
        if (e.rfind("exit ", 0) != 0) continue;
        EXPECT_TRUE(e == "exit 0" || e == "exit 4" || e == "exit 16") << e << " at frame " << frame;
        exited = true;
      }
      if (exited) {
        EXPECT_FALSE(unit.IsScriptRunning());
        unit.BeginScene("t");
        seen = Overlays(unit);
      }
      ++played;
    }
  } catch (const EGameEnd&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << "raised " << e.what();
  }
  if (played == kFrames) {
    EXPECT_TRUE(choice && map) << "the story never reached" << (choice ? "" : " its choice")
                               << (map ? "" : " its map");
  }
  if (realStage) {
    EXPECT_NE(dynamic_cast<TStageUnit*>(unit.Stage()), nullptr);
  }
  rig.Drop();
  MemMan->Delete(full);
  EXPECT_EQ(MemMan->Count(), count);
}

TEST(AvgUnitMonkey, RandomInputKeepsTheScreenWhole) { MonkeyPlay(false); }

TEST(AvgUnitMonkey, RandomInputKeepsTheScreenWholeOnTheGamesStage) { MonkeyPlay(true); }

}  // namespace
