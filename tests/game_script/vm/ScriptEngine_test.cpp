// Scene start, the revalidation of a loaded save, and the text services.
#include <gtest/gtest.h>

#include <functional>

#include "game/shell/GameErrors.h"
#include "tests/support/game/ScriptRig.h"

namespace {

using scripttest::ScriptRig;
using scripttest::StackValues;
using zotest::ByteString;

// Four scenes over two scripts, with dates and times written as MMDD and HHMM: "dated" starts on
// 0315 at 0930 (month 3, day 15, 9:30), and "limited" keeps a zero start but sets a limit of 0401
// at 1800.
const char kScenes[] =
    ".script 1\n.public s\npush 1\nend\n.public dated\nend\n.public limited\nend\n"
    ".script 2\n.public other\nend\n"
    ".scene \"s\", 1, s\n"
    ".scene \"dated\", 1, dated, 0315, 0930\n"
    ".scene \"limited\", 1, limited, 0, 0, 0401, 1800\n"
    ".scene \"other\", 2, other\n";

// One StartScene case: before prepares GameData, started is what StartScene(scene) must return,
// and check inspects the state the start leaves.
struct StartCase {
  const char* name;
  std::function<void()> before;
  const char* scene;
  bool started;
  std::function<void()> check;
};

TEST(ScriptEngine, StartScene) {
  const StartCase cases[] = {
      {"start date 0 keeps the clock",
       [] {
         // 1205 and 1310 split into month 12, day 5 and 13:10; scene "s" has a zero start date, so
         // these values must survive the start.
         GameData.SetDate(1205);
         GameData.SetTime(1310);
       },
       "s", true,
       [] {
         EXPECT_EQ(GameData.Month, 12);
         EXPECT_EQ(GameData.Day, 5);
         EXPECT_EQ(GameData.Hour, 13);
         EXPECT_EQ(GameData.Minute, 10);
       }},
      {"start date sets date and time", [] {}, "dated", true,
       [] {
         EXPECT_EQ(GameData.Month, 3);
         EXPECT_EQ(GameData.Day, 15);
         EXPECT_EQ(GameData.Hour, 9);
         EXPECT_EQ(GameData.Minute, 30);
       }},
      {"limit date 0 clears the limit",
       [] {
         // Scene "s" has a zero limit, and that must wipe this limit rather than leave it in
         // place.
         GameData.SetLimitDate(228);
         GameData.SetLimitTime(1200);
       },
       "s", true,
       [] {
         EXPECT_EQ(GameData.LimitMonth, 0);
         EXPECT_EQ(GameData.LimitDay, 0);
         EXPECT_EQ(GameData.LimitHour, 0);
         EXPECT_EQ(GameData.LimitMinute, 0);
       }},
      {"limit date sets the limit", [] {}, "limited", true,
       [] {
         EXPECT_EQ(GameData.LimitMonth, 4);
         EXPECT_EQ(GameData.LimitDay, 1);
         EXPECT_EQ(GameData.LimitHour, 18);
       }},
      {"machine state cleared",
       [] {
         // Fills every piece of machine state the start must reset: the stack, a call frame, the
         // register, the wait kind, and the waiting and stopped flags.
         GameData.Push(5);
         GameData.PushFrame({1, 2, 3, 0, 1, 4});
         GameData.Reg = 9;
         GameData.WaitKind = 2;
         GameData.Waiting = 1;
         GameData.Stopped = 1;
       },
       "other", true,
       [] {
         EXPECT_EQ(GameData.StackCount, 0);
         EXPECT_EQ(GameData.FrameDepth, 0);
         EXPECT_EQ(GameData.Reg, 0);
         EXPECT_EQ(GameData.WaitKind, 0);
         EXPECT_EQ(GameData.Waiting, 0);
         EXPECT_EQ(GameData.Stopped, 0);
         EXPECT_EQ(GameData.ScriptNo, 2);
         EXPECT_EQ(GameData.GetSceneName(), "other");
       }},
      {"backlog advances after a line",
       [] {
         // A nonempty last backlog line makes the start open a new, empty line after it.
         GameData.AppendBacklog("old");
         SceneStartData.Reg = -1;
       },
       "s", true,
       [] {
         // The newest line is empty, and "old" sits just before it.
         const int n = GameData.GetBacklogCount();
         EXPECT_EQ(GameData.GetBacklogLine(n - 1), "");
         EXPECT_EQ(GameData.GetBacklogLine(n - 2), "old");
       }},
      {"backlog stays on an empty line", [] {}, "s", true,
       [] { EXPECT_EQ(GameData.GetBacklogCount(), TGameData().GetBacklogCount()); }},
      {"start copy taken before the lookup", [] { GameData.SetVar(3, 33); }, "missing", false,
       [] { EXPECT_EQ(SceneStartData.GetVar(3), 33); }},
      {"start copy is the state on entry",
       [] {
         GameData.Reg = 12;
         GameData.SetVar(1, 5);
       },
       "s", true,
       [] {
         // SceneStartData is the copy taken on entry, so it keeps register 12 while the running
         // state has its register reset; variables carry over into the scene unchanged.
         EXPECT_EQ(SceneStartData.Reg, 12);
         EXPECT_EQ(GameData.Reg, 0);
         EXPECT_EQ(GameData.GetVar(1), 5);
       }},
  };
  // Each case gets a fresh rig, with the scenes assembled and the table loaded before its setup
  // runs.
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.Assemble(kScenes);
    ASSERT_TRUE(rig.engine.LoadSceneTable());
    c.before();
    EXPECT_EQ(rig.engine.StartScene(c.scene), c.started);
    c.check();
  }
}

TEST(ScriptEngine, StartSceneRefusals) {
  ScriptRig rig;
  rig.Assemble(kScenes);
  EXPECT_FALSE(rig.engine.StartScene("s"));  // no table yet
  ASSERT_TRUE(rig.engine.LoadSceneTable());
  // Scene names match case-sensitively, and an empty name finds nothing.
  EXPECT_FALSE(rig.engine.StartScene("S"));
  EXPECT_FALSE(rig.engine.StartScene(""));
  // With script 2's file gone, the scene is found but its script cannot load, so the start returns
  // false instead of throwing.
  rig.Remove("scr0002.qdr");
  EXPECT_FALSE(rig.engine.StartScene("other"));

  // A table written by hand may hold a name the record cannot take.
  ScriptRig longName;
  longName.Assemble(".script 1\n.public s\nend\n");
  TSceneTableBuilder t;
  // The 64-character name loads into the table, yet StartScene throws EGameErr on it. The second
  // record points to position 1000, far past script 1's code.
  t.Add({std::string(64, 'n'), 1, 14});
  t.Add({"x", 1, 1000});
  longName.Write("Scene.tbl", t.Build());
  ASSERT_TRUE(longName.engine.LoadSceneTable());
  EXPECT_THROW(longName.engine.StartScene(std::string(64, 'n')), EGameErr);
  // A start outside the code starts a scene that ends at once.
  ASSERT_TRUE(longName.engine.StartScene("x"));
  // A position past the code ends the run at once, so RunUntilYield returns true.
  EXPECT_TRUE(longName.engine.RunUntilYield());
}

// Scene s is entered by a scene jump, so its start copy is a running
// state in script 1.
const char kRevalidate[] =
    ".script 1\n.public entry\nscene \"s\"\nsetvar 0, 9\nend\n"
    ".public s\nsetvar 0, 1\nfarcall \"scr0002::f\"\nend\n"
    ".script 2\n.public f\nclick\nret\n"
    ".scene \"entry\", 1, entry\n.scene \"s\", 1, s\n";

// Runs scene s to the click inside script 2, as a save would find it.
void RunToClick(ScriptRig& rig) {
  // The handler in slot 73 yields. The click in script 2's f stops the run, after scene s has
  // already set var 0 to 1.
  rig.engine.SetCommand(73, [](TScriptEngine& e) { e.RequestYield(); });
  rig.Start(kRevalidate, "entry");
  // False means the run yielded instead of ending, and the current script must now be 2.
  ASSERT_FALSE(rig.engine.RunUntilYield());
  ASSERT_EQ(GameData.ScriptNo, 2);
}

TEST(ScriptEngine, RevalidateResumesWhenNothingChanged) {
  ScriptRig rig;
  RunToClick(rig);
  // The saved position inside script 2, which a resume must keep unchanged.
  const int32_t pc = GameData.Position;
  // A fresh engine, as after loading a save.
  TScriptEngine engine(&rig.files());
  engine.SetCommand(73, [](TScriptEngine& e) { e.RequestYield(); });
  ASSERT_TRUE(engine.LoadSceneTable());
  // With no script changed, revalidation returns true and keeps the saved position.
  EXPECT_TRUE(engine.RevalidateScripts());
  // Script 2, current in the saved state, is the one loaded again.
  EXPECT_EQ(engine.LoadedScript(), 2);
  EXPECT_EQ(GameData.Position, pc);
  EXPECT_TRUE(engine.RunUntilYield());
  // f's ret leaves nothing, so the return pushes 0, and script 1 then reaches its end.
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{0}));
}

TEST(ScriptEngine, RevalidateRestartsTheSceneWhenAScriptChanged) {
  // change alters the files after the save point; sceneGone marks the case where the table no
  // longer holds scene s.
  struct Case {
    const char* name;
    std::function<void(ScriptRig&)> change;
    bool sceneGone = false;
  };
  const Case cases[] = {
      {"current script changed",
       [](ScriptRig& rig) { rig.Assemble(".script 2\n.public f\nnop\nclick\nret\n"); }},
      {"frame's script changed",
       [](ScriptRig& rig) {
         // The same program except that scene s sets var 0 to 2, so script 1, which only the saved
         // frame refers to, now differs.
         rig.Assemble(".script 1\n.public entry\nscene \"s\"\nsetvar 0, 9\nend\n"
                      ".public s\nsetvar 0, 2\nfarcall \"scr0002::f\"\nend\n"
                      ".script 2\n.public f\nclick\nret\n.scene \"entry\", 1, entry\n.scene \"s\", 1, s\n");
       }},
      {"current script missing", [](ScriptRig& rig) { rig.Remove("scr0002.qdr"); }},
      // The scene cannot start again: the game ends instead of running
      // on from the scene jump in whatever script the engine holds.
      {"scene gone from the table",
       [](ScriptRig& rig) { rig.Assemble(".script 2\n.public f\nnop\nclick\nret\n.scene \"entry\", 2, f\n"); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    RunToClick(rig);
    c.change(rig);
    TScriptEngine engine(&rig.files());
    ASSERT_TRUE(engine.LoadSceneTable());
    // Loading from the adventure's menu finds a script still loaded.
    if (c.sceneGone) {
      ASSERT_TRUE(engine.LoadScript(1));
    }
    // Each change makes revalidation fall back to the start copy of scene s. The frames go, and
    // var 0 returns to its value on entry, before "setvar 0, 1" ran.
    const bool restarted = engine.RevalidateScripts();
    EXPECT_EQ(GameData.FrameDepth, 0);
    EXPECT_EQ(GameData.GetVar(0), 0);  // the state on entering the scene
    if (c.sceneGone) {
      EXPECT_FALSE(restarted);
      // Stopped makes the next run end without a step, so the "setvar 0, 9" after the scene jump
      // in script 1 never runs.
      EXPECT_EQ(GameData.Stopped, 1);
      bool ended = false;
      EXPECT_NO_THROW(ended = engine.RunUntilYield());
      EXPECT_TRUE(ended);
      EXPECT_EQ(GameData.GetVar(0), 0);
      continue;
    }
    // The scene name, script and position all point back at the start of s, ready to run the scene
    // again.
    EXPECT_EQ(GameData.GetSceneName(), "s");
    EXPECT_EQ(GameData.ScriptNo, 1);
    EXPECT_EQ(GameData.Position, int32_t(engine.FindLabel("s")));
    EXPECT_EQ(GameData.Stopped, 0);
    EXPECT_TRUE(restarted);
  }
}

TEST(ScriptEngine, ReloadCurrentScript) {
  ScriptRig rig;
  rig.Assemble(kScenes);
  EXPECT_FALSE(rig.engine.ReloadCurrentScript());  // no table
  ASSERT_TRUE(rig.engine.LoadSceneTable());
  ASSERT_TRUE(rig.engine.StartScene("other"));
  // Pointing ScriptNo at 1 makes the reload take script 1 in place of the loaded script 2.
  GameData.ScriptNo = 1;
  EXPECT_TRUE(rig.engine.ReloadCurrentScript());
  // Script 1 is the one now held.
  EXPECT_EQ(rig.engine.LoadedScript(), 1);
  // A stopped machine refuses to reload.
  GameData.Stopped = 1;
  EXPECT_FALSE(rig.engine.ReloadCurrentScript());
}

TEST(ScriptEngine, ScriptStringsAndLabels) {
  ScriptRig rig;
  EXPECT_THROW(rig.engine.GetScriptString(1), EGameErr);  // nothing loaded
  // FindLabel returns 0 when nothing is loaded or no label matches.
  EXPECT_EQ(rig.engine.FindLabel("s"), 0u);
  // String 1 comes from .string and string 2 from the push operand.
  rig.Assemble(".script 1\n.string \"first\"\n.public s\npush \"second\"\nend\n.public Longer_2\nend\n");
  ASSERT_TRUE(rig.engine.LoadScript(1));
  GameData.SetStr(3, "reg three");
  // Ids 0 and 0xFFFFFFFF come back empty. An id with the top bit set reads a string register:
  // 0x80000003 gives register 3, and register 16 gives an empty string. Plain id 3 lies past the
  // two strings and throws.
  const std::pair<int32_t, const char*> strings[] = {
      {0, ""}, {1, "first"}, {2, "second"}, {int32_t(0x80000003), "reg three"}, {int32_t(0x80000010), ""},
      {int32_t(0xFFFFFFFF), ""},
  };
  for (const auto& [id, text] : strings) EXPECT_EQ(rig.engine.GetScriptString(id), text) << id;
  EXPECT_THROW(rig.engine.GetScriptString(3), EGameErr);
  // A label's position is just past its name's NUL, and names start 12 bytes into a block, so "s"
  // gives 12 + 2 = 14.
  EXPECT_EQ(rig.engine.FindLabel("s"), 14u);
  // Block s takes 22 bytes, so Longer_2 lies at 22 + 12 + 9, its name being 8 characters plus the
  // NUL.
  EXPECT_EQ(rig.engine.FindLabel("Longer_2"), 22u + 12u + 9u);
  // Matching is case-sensitive and covers the whole name, so a prefix finds nothing.
  EXPECT_EQ(rig.engine.FindLabel("longer_2"), 0u);
  EXPECT_EQ(rig.engine.FindLabel("Longer"), 0u);
  EXPECT_EQ(rig.engine.FindLabel(""), 0u);
}

TEST(ScriptEngine, ExpandMessageText) {
  ScriptRig rig;
  // Register 12, var 5 at -3, var 63 at 7 and string register 15 feed the directives below.
  GameData.SetReg(12);
  GameData.SetVar(5, -3);
  GameData.SetVar(63, 7);
  GameData.SetStr(15, "S15");
  // Numbers expand to two-byte characters, given here as ByteString. A variable index past 63 or
  // an overlong number gives the same as index 64. A string register past 15 gives nothing. A
  // directive with no known letter keeps only the letter. Tab, CR and LF are dropped, but spaces
  // stay. A "%" that is the second byte of a two-byte character is copied as it is. A trailing
  // lone lead byte is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"a%rb", "a" + ByteString("8250 8251") + "b"},
      {"%v5", ByteString("817c 8252")},
      {"%v63.", ByteString("8256") + "."},
      {"%v64", ByteString("824f")},
      {"%v99999999999", ByteString("824f")},
      {"%v", "v"},
      {"%vx", "x"},
      {"%s15!", "S15!"},
      {"%s16!", "!"},
      {"%s", "s"},
      {"%q", "q"},
      {"end%", "end"},
      {"%%r", ByteString("8250 8251")},
      {"a b\tc\rd\ne", "a bcde"},
      {ByteString("8125") + "r", ByteString("8125") + "r"},  // "%" as a second byte
      {"ab" + ByteString("82"), "ab"},                      // a last lone lead byte
      {ByteString("82a0 82"), ByteString("82a0")},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(rig.engine.ExpandMessageText(in), want) << in;
}

}  // namespace
