// What each key, wheel turn and click does in each wait state and overlay
// of the adventure screen, as one table, and which menu items the waits
// and the open overlays allow. The waits include the animated ones: a text
// revealing, a window opening and the stage changing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/records/GameRecords.h"
#include "plat/VirtualKeys.h"
#include "tests/support/game/AdvRig.h"

namespace {

using zotest::AdvRig;

enum class Wait { Click, Choice, Map, Timed, Reveal, Opening, Closing, Stage };
enum class Over { None, Hidden, Backlog, Menu };
enum class In {
  Enter, Space, Esc, Up, Down, CtrlDown, CtrlUp, WheelAway, WheelToward,
  LeftStage, RightStage, MiddleStage, LeftMes, RightMes, MiddleMes, LeftNovel, LeftSel, LeftMap, RightMap,
  Look, Auto, Skip,
};

const char* ScriptOf(Wait w) {
  switch (w) {
    case Wait::Click: return "mes_on\nmsg \"A\"\nclick\nmsg \"B\"\nclick\nend";
    case Wait::Choice: return "mes_on\nmsg \"Q\"\nselect \"x\", \"y\", 0, 0\nend";
    case Wait::Map: return "map_all\nmap\nend";
    case Wait::Timed: return "mes_on\nmsg \"A\"\nwait 10000\nclick\nend";
    // A second a character.
    case Wait::Reveal: return "mes_on\ntextspeed 10\nmsg \"ABCDEFGH\"\nclick\nend";
    case Wait::Opening: return "mes_on\nclick\nend";
    case Wait::Closing: return "mes_on\nmes_off\nclick\nend";
    // The stage stays busy until hurried (kStageFrames).
    case Wait::Stage: return "mes_on\nmsg \"A\"\nbg 12, 1\nclick\nend";
  }
  return "";
}

// Frames a stage change lasts unless hurried: longer than any test waits.
constexpr int kStageFrames = 100000;

int8_t StateOf(Wait w) {
  switch (w) {
    case Wait::Click: return asClickWait;
    case Wait::Choice: return asSelWait;
    case Wait::Map: return asMapWait;
    case Wait::Timed: return asTimedWait;
    case Wait::Reveal:
    case Wait::Opening:
    case Wait::Closing: return asWindowAnime;
    case Wait::Stage: return asStageAnime;
  }
  return asNone;
}

// The screen is in the wait w: its state, and for the window animations
// what the message window is doing.
bool InWait(const AdvRig& rig, Wait w) {
  if (rig.unit->State() != StateOf(w)) return false;
  const uint8_t window = rig.unit->SubWin()->MesWindow().State();
  if (w == Wait::Reveal) return window == wsRevealing;
  if (w == Wait::Opening) return window == wsOpening;
  if (w == Wait::Closing) return window == wsClosing;
  return true;
}

bool PermissionsSettled(AdvRig& rig) {
  return rig.TicksUntil([&] {
    const TAvgUnit& u = *rig.unit;
    for (int s : {u.MenuState(), u.BacklogState(), u.HideState()})
      if (s == 1 || s == 3) return false;
    return true;
  });
}

// The screen in the wait with the overlay open and still; a screen the
// rig made before goes first, the window stays.
void Prepare(AdvRig& rig, Wait w, Over o) {
  rig.Drop();
  ResetGameRecords();
  rig.stageBusyFrames = w == Wait::Stage ? kStageFrames : 5;
  rig.Begin(ScriptOf(w));
  ASSERT_NE(rig.unit, nullptr);
  ASSERT_TRUE(rig.TicksUntil([&] { return InWait(rig, w); }));
  switch (o) {
    case Over::None: break;
    case Over::Hidden: ASSERT_TRUE(rig.unit->HideWindows()); break;
    case Over::Backlog:
      for (int i = GameData.GetBacklogCount(); i < 30; ++i) {
        GameData.AppendBacklog("L" + std::to_string(i));
        GameData.AdvanceBacklog();
      }
      ASSERT_TRUE(rig.unit->OpenBacklog());
      break;
    case Over::Menu: ASSERT_TRUE(rig.unit->OpenMenu()); break;
  }
  ASSERT_TRUE(PermissionsSettled(rig));
  // Room to scroll both ways, and a highlighted menu item.
  if (o == Over::Backlog) rig.unit->ScrollBacklog(-5);
  if (o == Over::Menu) rig.screen->Key(plat::vk::kDown);
}

void Deliver(AdvRig& rig, In in) {
  zotest::ScreenRig& s = *rig.screen;
  uint16_t ctrl = plat::vk::kControl;
  switch (in) {
    case In::Enter: s.Key(plat::vk::kReturn); break;
    case In::Space: s.Key(plat::vk::kSpace); break;
    case In::Esc: s.Key(plat::vk::kEscape); break;
    case In::Up: s.Key(plat::vk::kUp); break;
    case In::Down: s.Key(plat::vk::kDown); break;
    case In::CtrlDown: s.Form()->FormKeyDown(ctrl, {}); s.Step(); break;
    case In::CtrlUp: s.Form()->FormKeyUp(ctrl, {}); s.Step(); break;
    case In::WheelAway: s.Wheel(120); break;
    case In::WheelToward: s.Wheel(-120); break;
    // The stage shows above the selection window and left of the clock.
    case In::LeftStage: s.ClickAt(320, 100); break;
    case In::RightStage: s.ClickAt(320, 100, mbRight); break;
    case In::MiddleStage: s.ClickAt(320, 100, mbMiddle); break;
    case In::LeftMes: s.ClickAt(100, 420); break;
    case In::RightMes: s.ClickAt(100, 420, mbRight); break;
    case In::MiddleMes: s.ClickAt(100, 420, mbMiddle); break;
    case In::LeftNovel: s.ClickAt(30, 100); break;
    // The selection window's frame, outside its choices.
    case In::LeftSel: s.ClickAt(55, 185); break;
    // The map's frame, off every point.
    case In::LeftMap: s.ClickAt(600, 300); break;
    case In::RightMap: s.ClickAt(600, 300, mbRight); break;
    case In::Look: EXPECT_TRUE(s.Click("MesLook")); break;
    case In::Auto: EXPECT_TRUE(s.Click("MesAuto")); break;
    case In::Skip: EXPECT_TRUE(s.Click("MesSkip")); break;
  }
}

struct Snap {
  int state;
  bool click, skip, autoMode, ctrl;
  int hide, backlog, menu, top, choice, menuFocus;
};

Snap Take(const AdvRig& rig) {
  const TAvgUnit& u = *rig.unit;
  return {u.State(), u.ClickFlag(), u.SkipMode(), u.AutoMode(), u.CtrlHeld(), u.HideState(), u.BacklogState(),
          u.MenuState(), u.BacklogTop(), u.SubWin()->GetChoice(), u.SubWin()->MenuFocus()};
}

// What the input did, seen from the screen's fields.
std::string Effect(const Snap& a, const Snap& b) {
  if (a.menu == 0 && b.menu == 1) return "open menu";
  if (a.menu == 2 && b.menu == 3) return "close menu";
  if (a.hide == 0 && b.hide == 1) return "hide windows";
  if (a.hide == 2 && b.hide == 3) return "show windows";
  if (a.backlog == 0 && b.backlog == 1) return "open backlog";
  if (a.backlog == 2 && b.backlog == 3) return "close backlog";
  if (b.top < a.top) return "scroll back";
  if (b.top > a.top) return "scroll forward";
  if (a.state == asSelWait && b.state == asSelClosing) return "choose";
  if (a.state == asClickWait && b.state != asClickWait) return "end wait";
  if (!a.click && b.click) return "register click";
  if (a.ctrl != b.ctrl) return b.ctrl ? "ctrl on" : "ctrl off";
  if (a.choice != b.choice) return "move highlight";
  if (a.menuFocus != b.menuFocus) return "move menu highlight";
  if (a.autoMode != b.autoMode) return "toggle auto";
  if (a.skip != b.skip) return "toggle skip";
  return "nothing";
}

struct Row {
  Wait wait;
  Over over;
  In in;
  const char* effect;
};

TEST(AvgInput, EachInputInEachWaitAndOverlay) {
  const Row rows[] = {
      // Click wait, no overlay.
      {Wait::Click, Over::None, In::Enter, "end wait"},
      {Wait::Click, Over::None, In::Space, "end wait"},
      {Wait::Click, Over::None, In::Esc, "open menu"},
      {Wait::Click, Over::None, In::Up, "nothing"},
      {Wait::Click, Over::None, In::CtrlDown, "ctrl on"},
      {Wait::Click, Over::None, In::WheelAway, "open backlog"},
      {Wait::Click, Over::None, In::WheelToward, "open backlog"},
      {Wait::Click, Over::None, In::LeftStage, "end wait"},
      {Wait::Click, Over::None, In::RightStage, "open menu"},
      {Wait::Click, Over::None, In::MiddleStage, "hide windows"},
      {Wait::Click, Over::None, In::LeftMes, "end wait"},
      {Wait::Click, Over::None, In::RightMes, "open menu"},
      {Wait::Click, Over::None, In::MiddleMes, "hide windows"},
      {Wait::Click, Over::None, In::Look, "hide windows"},
      {Wait::Click, Over::None, In::Auto, "toggle auto"},
      {Wait::Click, Over::None, In::Skip, "toggle skip"},
      // A choice: Enter chooses, Space and plain clicks do nothing.
      {Wait::Choice, Over::None, In::Enter, "choose"},
      {Wait::Choice, Over::None, In::Space, "nothing"},
      {Wait::Choice, Over::None, In::Down, "move highlight"},
      {Wait::Choice, Over::None, In::Esc, "open menu"},
      {Wait::Choice, Over::None, In::WheelToward, "open backlog"},
      {Wait::Choice, Over::None, In::LeftStage, "nothing"},
      {Wait::Choice, Over::None, In::LeftSel, "nothing"},
      {Wait::Choice, Over::None, In::RightStage, "open menu"},
      {Wait::Choice, Over::None, In::MiddleStage, "hide windows"},
      {Wait::Choice, Over::None, In::Auto, "nothing"},
      // The map: no hiding and no backlog, so those fall back to an advance,
      // which waits for a point.
      {Wait::Map, Over::None, In::Esc, "open menu"},
      {Wait::Map, Over::None, In::RightMap, "open menu"},
      {Wait::Map, Over::None, In::LeftMap, "nothing"},
      {Wait::Map, Over::None, In::Enter, "nothing"},
      {Wait::Map, Over::None, In::WheelToward, "nothing"},
      // A timed wait: advances register a click; the mode buttons toggle.
      {Wait::Timed, Over::None, In::Enter, "register click"},
      {Wait::Timed, Over::None, In::MiddleStage, "register click"},
      {Wait::Timed, Over::None, In::WheelToward, "register click"},
      {Wait::Timed, Over::None, In::Look, "register click"},
      {Wait::Timed, Over::None, In::Esc, "open menu"},
      {Wait::Timed, Over::None, In::Auto, "toggle auto"},
      {Wait::Timed, Over::None, In::Skip, "toggle skip"},
      // A text revealing: an advance hurries it, the mode buttons toggle,
      // and nothing may be hidden or looked back at.
      {Wait::Reveal, Over::None, In::Enter, "register click"},
      {Wait::Reveal, Over::None, In::Space, "register click"},
      {Wait::Reveal, Over::None, In::LeftStage, "register click"},
      {Wait::Reveal, Over::None, In::LeftMes, "register click"},
      {Wait::Reveal, Over::None, In::MiddleMes, "register click"},
      {Wait::Reveal, Over::None, In::WheelToward, "register click"},
      {Wait::Reveal, Over::None, In::Look, "register click"},
      {Wait::Reveal, Over::None, In::Esc, "open menu"},
      {Wait::Reveal, Over::None, In::RightMes, "open menu"},
      {Wait::Reveal, Over::None, In::CtrlDown, "ctrl on"},
      {Wait::Reveal, Over::None, In::Auto, "toggle auto"},
      {Wait::Reveal, Over::None, In::Skip, "toggle skip"},
      // The message window opening or closing: the same.
      {Wait::Opening, Over::None, In::Enter, "register click"},
      {Wait::Opening, Over::None, In::LeftStage, "register click"},
      {Wait::Opening, Over::None, In::WheelAway, "register click"},
      {Wait::Opening, Over::None, In::Esc, "open menu"},
      {Wait::Opening, Over::None, In::RightStage, "open menu"},
      {Wait::Closing, Over::None, In::Space, "register click"},
      {Wait::Closing, Over::None, In::LeftStage, "register click"},
      {Wait::Closing, Over::None, In::MiddleStage, "register click"},
      {Wait::Closing, Over::None, In::Esc, "open menu"},
      // The stage changing: an advance hurries it, and so do the mode
      // buttons, which only toggle in the timed, click and window waits.
      {Wait::Stage, Over::None, In::Enter, "register click"},
      {Wait::Stage, Over::None, In::Space, "register click"},
      {Wait::Stage, Over::None, In::LeftStage, "register click"},
      {Wait::Stage, Over::None, In::MiddleStage, "register click"},
      {Wait::Stage, Over::None, In::WheelToward, "register click"},
      {Wait::Stage, Over::None, In::Look, "register click"},
      {Wait::Stage, Over::None, In::Auto, "register click"},
      {Wait::Stage, Over::None, In::Skip, "register click"},
      {Wait::Stage, Over::None, In::Esc, "open menu"},
      {Wait::Stage, Over::None, In::RightMes, "open menu"},
      {Wait::Stage, Over::None, In::CtrlDown, "ctrl on"},
      // Hidden windows.
      {Wait::Click, Over::Hidden, In::Enter, "show windows"},
      {Wait::Click, Over::Hidden, In::Space, "show windows"},
      {Wait::Click, Over::Hidden, In::LeftStage, "show windows"},
      {Wait::Click, Over::Hidden, In::Esc, "open menu"},
      {Wait::Click, Over::Hidden, In::RightStage, "open menu"},
      {Wait::Click, Over::Hidden, In::WheelToward, "nothing"},
      {Wait::Click, Over::Hidden, In::CtrlDown, "nothing"},
      // The backlog.
      {Wait::Click, Over::Backlog, In::Enter, "close backlog"},
      {Wait::Click, Over::Backlog, In::Space, "close backlog"},
      {Wait::Click, Over::Backlog, In::LeftNovel, "close backlog"},
      {Wait::Click, Over::Backlog, In::Esc, "open menu"},
      {Wait::Click, Over::Backlog, In::Up, "scroll back"},
      {Wait::Click, Over::Backlog, In::Down, "scroll forward"},
      {Wait::Click, Over::Backlog, In::WheelAway, "scroll back"},
      {Wait::Click, Over::Backlog, In::WheelToward, "scroll forward"},
      // The menu takes keys only.
      {Wait::Click, Over::Menu, In::Enter, "close menu"},
      {Wait::Click, Over::Menu, In::Space, "close menu"},
      {Wait::Click, Over::Menu, In::Esc, "close menu"},
      {Wait::Click, Over::Menu, In::Down, "move menu highlight"},
      {Wait::Click, Over::Menu, In::WheelToward, "nothing"},
      {Wait::Click, Over::Menu, In::CtrlDown, "nothing"},
  };
  AdvRig rig;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "wait " << int(r.wait) << " overlay " << int(r.over) << " input "
                                    << int(r.in));
    Prepare(rig, r.wait, r.over);
    if (HasFatalFailure()) return;
    const Snap before = Take(rig);
    Deliver(rig, r.in);
    EXPECT_EQ(Effect(before, Take(rig)), r.effect);
  }
}

// An advance in a timed or animated wait hurries it: two frames later the
// story waits for the next click (one to finish, one to run on), where
// without it the wait goes on.
TEST(AvgInput, AnAdvanceHurriesEveryTimedAndAnimatedWait) {
  AdvRig rig;
  for (const Wait w : {Wait::Timed, Wait::Reveal, Wait::Opening, Wait::Closing, Wait::Stage}) {
    for (const bool advance : {false, true}) {
      SCOPED_TRACE(testing::Message() << "wait " << int(w) << (advance ? " advanced" : " left alone"));
      Prepare(rig, w, Over::None);
      if (HasFatalFailure()) return;
      if (advance) Deliver(rig, In::Enter);
      rig.Ticks(2);
      if (advance) {
        EXPECT_EQ(rig.unit->State(), asClickWait);
        EXPECT_FALSE(rig.unit->SubWin()->MesWindow().IsBusy());
      } else {
        EXPECT_TRUE(InWait(rig, w));
      }
    }
  }
}

// Ctrl is held from its key down to its key up, in any wait.
TEST(AvgInput, CtrlLastsFromKeyDownToKeyUp) {
  AdvRig rig;
  Prepare(rig, Wait::Click, Over::None);
  Deliver(rig, In::CtrlDown);
  EXPECT_TRUE(rig.unit->CtrlHeld());
  Deliver(rig, In::CtrlUp);
  EXPECT_FALSE(rig.unit->CtrlHeld());
}

// The menu's items by wait and by what else is open: free means neither
// the hidden windows or backlog (bit 1) nor a screen over the story (bit 4).
TEST(AvgInput, MenuItemsFollowTheWaitAndTheOpenOverlays) {
  struct Case {
    Wait wait;
    Over under;
    const char* enabled;  // items 0..8
  };
  const Case cases[] = {
      {Wait::Click, Over::None, "111111111"},
      {Wait::Choice, Over::None, "100111111"},
      {Wait::Map, Over::None, "000011111"},
      {Wait::Timed, Over::None, "011000011"},
      {Wait::Reveal, Over::None, "011000011"},
      {Wait::Opening, Over::None, "011000011"},
      {Wait::Closing, Over::None, "011000011"},
      {Wait::Stage, Over::None, "000000011"},
      {Wait::Click, Over::Hidden, "000011111"},
      {Wait::Click, Over::Backlog, "000011111"},
  };
  AdvRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wait " << int(c.wait) << " under " << int(c.under));
    Prepare(rig, c.wait, c.under);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig.unit->OpenMenu());
    std::string enabled;
    for (int i = 0; i < TSubWinUnit::kMenuItems; ++i)
      enabled += rig.unit->SubWin()->MenuBtn[i]->Enabled() ? '1' : '0';
    EXPECT_EQ(enabled, c.enabled);
  }
}

}  // namespace
