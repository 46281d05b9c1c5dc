// The stack machine: its operations, calls, far calls and scene jumps, the
// seams for the game's commands, and the step budget.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "game/shell/GameErrors.h"
#include "tests/support/game/ScriptRig.h"

namespace {

using scripttest::ScriptRig;
using scripttest::StackValues;

// Script 1 with the body as scene "s".
std::string Program(const std::string& body) {
  // Scene "s" starts at the body's first byte, so every run below begins there.
  return ".script 1\n.public s\n" + body + "\n.scene \"s\", 1, s\n";
}

// ended is RunUntilYield's result, and threw marks an EGameErr. stack is read even after a throw.
struct Outcome {
  bool ended = false;
  bool threw = false;
  std::vector<int32_t> stack;
};

// Catches only EGameErr, so any other exception still fails the test.
Outcome RunToEnd(ScriptRig& rig) {
  Outcome o;
  try {
    o.ended = rig.engine.RunUntilYield();
  } catch (const EGameErr&) {
    o.threw = true;
  }
  o.stack = StackValues();
  return o;
}

// check, when set, runs after the stack comparison and inspects state outside the stack.
struct MachineCase {
  const char* name;
  std::string body;
  bool threw;
  std::vector<int32_t> stack;
  std::function<void()> check = nullptr;
};

TEST(ScriptMachine, Operations) {
  // The stack holds 256 values, so the 257th push throws and leaves 256 ones. Flag indices out of
  // range (512 local, 64 global, -1) store nothing and read as 0, and any nonzero value sets a
  // flag. Variables 64 and -1 behave the same way. ret pushes exactly one value, the callee's top
  // or 0 when it left nothing, and restores the register. Jumps outside the code end the run
  // normally, while a cut operand or an unknown op throws. The 65th nested call throws and keeps
  // 64 frames.
  const MachineCase cases[] = {
      {"push and pop", "push 1\npush 0x7fffffff\npush 0xFFFFFFFF\npush reg 3\npop\nend", false,
       {1, INT_MAX, -1}},
      {"dup", "push 1\npush 2\ndup\nend", false, {1, 2, 2}},
      {"swap", "push 1\npush 2\nswap\nend", false, {2, 1}},
      {"dupunder", "push 1\npush 2\ndupunder\nend", false, {1, 1, 2}},
      {"swap23", "push 1\npush 2\npush 3\nswap23\nend", false, {2, 1, 3}},
      {"not", "not 0\nnot 5\nnot -1\nend", false, {1, 0, 0}},
      {"signbit", "signbit -5\nsignbit 5\nsignbit 0x80000000\nend", false, {INT_MIN, 0, INT_MIN}},
      {"popr and pushr", "popr 9\npushr\npushr\nend", false, {9, 9}, [] { EXPECT_EQ(GameData.Reg, 9); }},
      {"pop below the base", "pop\nend", true, {}},
      {"dup of nothing", "dup\nend", true, {}},
      {"swap23 of two", "push 1\npush 2\nswap23\nend", true, {}},
      {"the 257th push", "@l: push 1\njmp @l", true, std::vector<int32_t>(256, 1)},
      {"local flags", "setflag 5, 1\nsetflag 6, 7\nsetflag 6, 0\nsetflag 512, 1\nsetflag -1, 1\n"
                      "getflag 5\ngetflag 6\ngetflag 512\ngetflag -1\nend",
       false, {1, 0, 0, 0}, [] { EXPECT_TRUE(GameData.GetFlag(5)); }},
      {"global flags", "setgflag 3, 7\nsetgflag 64, 1\ngetgflag 3\ngetgflag 64\ngetgflag -1\nend", false,
       {1, 0, 0}, [] { EXPECT_TRUE(SysData.GetFlag(3)); }},
      {"variables", "setvar 2, 41\nincvar 2\ngetvar 2\ndecvar 2\ndecvar 2\ngetvar 2\n"
                    "setvar 64, 1\nincvar 64\ngetvar 64\ngetvar -1\nend",
       false, {42, 40, 0, 0}, [] { EXPECT_EQ(GameData.GetVar(2), 40); }},
      {"variables wrap", "setvar 0, 0x7fffffff\nincvar 0\nsetvar 1, 0x80000000\ndecvar 1\ngetvar 0\ngetvar 1\nend",
       false, {INT_MIN, INT_MAX}},
      {"string registers", "setstr 3, \"abc\"\nsetstr 16, \"x\"\nend", false, {},
       [] { EXPECT_EQ(GameData.GetStr(3), "abc"); }},
      {"string id past the table", "setstr 3, 5\nend", true, {}},
      {"branch forward", "push 0\njz @a\npush 1\n@a: push 2\npush 1\njnz @b\npush 3\n@b: end", false, {2}},
      {"branch not taken", "push 1\njz @a\npush 0\njnz @a\npush 7\n@a: end", false, {7}},
      {"loop back", "push 3\n@l: dup\njz @e\npush 1\nsub\njmp @l\n@e: end", false, {0}},
      {"negative target ends", "push 4\njmp -100\npush 5", false, {4}},
      {"jump past the code ends", "push 4\njmp 1000\npush 5", false, {4}},
      {"truncated operand", "push 4\n.bytes 0x01, 0x00, 0x07", true, {4}},
      {"odd last byte", "push 4\n.bytes 0x01", true, {4}},
      {"running off the code", "push 4", false, {4}},
      {"reserved op", "push 4\n.bytes 0x0c, 0x00\nend", true, {4}},
      {"op past the table", "push 4\n.bytes 0xa0, 0x00\nend", true, {4}},
      {"ret leaving nothing", "push 9\ncall @f\nend\n@f: ret", false, {9, 0}},
      {"ret leaving one", "push 9\ncall @f\nend\n@f: push 5\nret", false, {9, 5}},
      {"ret leaving three", "push 9\ncall @f\nend\n@f: push 1\npush 2\npush 5\nret", false, {9, 5}},
      {"ret restores r", "popr 4\ncall @f\npushr\nend\n@f: popr 8\nret", false, {0, 4}},
      {"arguments lie under the result", "push 4\ncall @twice\nswap\npop\nend\n@twice: dup\npush 2\nmul\nret",
       false, {8}},
      {"ret without a frame", "push 9\nret\npush 5", false, {9}},
      {"65 nested calls", "@f: call @f", true, {}, [] { EXPECT_EQ(GameData.FrameDepth, 64); }},
  };
  // Each case runs in a fresh rig that starts at scene s.
  for (const MachineCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.Start(Program(c.body));
    const Outcome o = RunToEnd(rig);
    EXPECT_EQ(o.threw, c.threw);
    if (!c.threw) {
      // A run that does not throw must have reached its end, not yielded.
      EXPECT_TRUE(o.ended);
    }
    // After a throw, the stack is compared as the error left it.
    EXPECT_EQ(o.stack, c.stack);
    if (c.check) c.check();
  }
}

TEST(ScriptMachine, ArithmeticMatchesReference) {
  const int32_t values[] = {0, 1, -1, 7, -7, 2, INT_MIN, INT_MAX};
  // Converts an unsigned result back to int32, giving two's-complement wrapping for mul, add and
  // sub.
  const auto wrap = [](uint32_t v) { return int32_t(v); };
  // Division truncates toward zero. Division by 0 gives -1 for a ≥ 0 and 0 for a < 0, and mod by 0
  // gives 0. Comparisons and logic give 0 or 1.
  const std::pair<const char*, std::function<int32_t(int32_t, int32_t)>> ops[] = {
      {"mul", [&](int32_t a, int32_t b) { return wrap(uint32_t(a) * uint32_t(b)); }},
      {"div", [](int32_t a, int32_t b) { return b == 0 ? (a >= 0 ? -1 : 0) : a / b; }},
      {"mod", [](int32_t a, int32_t b) { return b == 0 ? 0 : a % b; }},
      {"add", [&](int32_t a, int32_t b) { return wrap(uint32_t(a) + uint32_t(b)); }},
      {"sub", [&](int32_t a, int32_t b) { return wrap(uint32_t(a) - uint32_t(b)); }},
      {"lt", [](int32_t a, int32_t b) { return int32_t(a < b); }},
      {"le", [](int32_t a, int32_t b) { return int32_t(a <= b); }},
      {"gt", [](int32_t a, int32_t b) { return int32_t(a > b); }},
      {"ge", [](int32_t a, int32_t b) { return int32_t(a >= b); }},
      {"eq", [](int32_t a, int32_t b) { return int32_t(a == b); }},
      {"ne", [](int32_t a, int32_t b) { return int32_t(a != b); }},
      {"land", [](int32_t a, int32_t b) { return int32_t(a != 0 && b != 0); }},
      {"lor", [](int32_t a, int32_t b) { return int32_t(a != 0 || b != 0); }},
  };
  for (const auto& [mnemonic, reference] : ops) {
    SCOPED_TRACE(mnemonic);
    const bool divides = std::string(mnemonic) == "div" || std::string(mnemonic) == "mod";
    std::string body;
    std::vector<int32_t> want;
    for (int32_t a : values) {
      for (int32_t b : values) {
        // INT_MIN / -1 overflows the reference itself, so the pair is left out here and checked on
        // the machine separately.
        if (divides && a == INT_MIN && b == -1) continue;
        // Each line leaves one result, so the stack ends with one value per pair, in order.
        body += std::string(mnemonic) + " " + std::to_string(a) + ", " + std::to_string(b) + "\n";
        want.push_back(reference(a, b));
      }
    }
    ScriptRig rig;
    rig.Start(Program(body + "end"));
    const Outcome o = RunToEnd(rig);
    EXPECT_FALSE(o.threw);
    EXPECT_EQ(o.stack, want);
    if (divides) {
      ScriptRig bad;
      // The machine throws on INT_MIN / -1 and on INT_MIN mod -1.
      bad.Start(Program(std::string(mnemonic) + " 0x80000000, -1\nend"));
      EXPECT_TRUE(RunToEnd(bad).threw);
    }
  }
  // The worked divisions.
  ScriptRig rig;
  // -7 / 2 truncates to -3 and -7 mod 2 is -1, while 7 / 0 gives -1 and -7 / 0 gives 0.
  rig.Start(Program("div 7, 0\ndiv -7, 0\nmod 7, 0\ndiv -7, 2\nmod -7, 2\nend"));
  EXPECT_EQ(RunToEnd(rig).stack, (std::vector<int32_t>{-1, 0, 0, -3, -1}));
}

// Script 1 calls into script 12; a yielding command lets the test look
// inside.
const char kFarCalls[] =
    ".script 1\n.public s\n%s\nend\n.public local\npush 6\nret\n"
    ".script 12\n.public g\nclick\npush 77\nret\n"
    ".scene \"s\", 1, s\n";

// Places the body where %s stands. The buffer holds 512 bytes, so bodies must stay short.
std::string FarCallProgram(const std::string& body) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kFarCalls, body.c_str());
  return buf;
}

TEST(ScriptMachine, FarCallIntoAnotherScriptAndBack) {
  ScriptRig rig;
  rig.engine.SetCommand(73, [](TScriptEngine& e) { e.RequestYield(); });
  // "SCR0012x" still reaches script 12, so the prefix's case and a character after the four digits
  // make no difference.
  rig.Start(FarCallProgram("push 1\nfarcall \"SCR0012x::g\""));
  // The stamp of script 1, current after the start.
  const int32_t stamp1 = GameData.ScriptStamp;
  EXPECT_FALSE(rig.engine.RunUntilYield());
  EXPECT_EQ(GameData.ScriptNo, 12);
  EXPECT_EQ(rig.engine.LoadedScript(), 12);
  // Entering script 12 takes its header stamp, and the frame keeps script 1's stamp for the
  // return.
  EXPECT_EQ(GameData.ScriptStamp, rig.engine.ProbeScriptStamp(12));
  EXPECT_NE(GameData.ScriptStamp, stamp1);
  EXPECT_EQ(GameData.FrameDepth, 1);
  EXPECT_EQ(GameData.Frames[0].Stamp, stamp1);
  // g pushes 77 and returns. The return loads script 1 again and restores its stamp, leaving 1 and
  // 77.
  EXPECT_TRUE(rig.engine.RunUntilYield());
  EXPECT_EQ(GameData.ScriptNo, 1);
  EXPECT_EQ(GameData.ScriptStamp, stamp1);
  EXPECT_EQ(rig.engine.LoadedScript(), 1);
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{1, 77}));
}

TEST(ScriptMachine, FarCallsThatEndTheScriptKeepTheirFrame) {
  // ended and stack describe the run's outcome; scriptNo is the script that is current when it
  // ends.
  struct Case {
    const char* name;
    std::string body;
    bool ended;
    std::vector<int32_t> stack;
    int32_t scriptNo = 1;
  };
  // A label with no script part, or an empty one, calls into the current script: local pushes 6
  // and returns, so the frame is gone. Every failed far call ends the run with an empty stack and
  // its frame still pushed.
  const Case cases[] = {
      {"label alone", "farcall \"local\"", true, {6}},
      {"empty script part", "farcall \"::local\"", true, {6}},
      {"malformed script name", "push \"scrX012::g\"\nfarcall", true, {}},
      {"short script name", "push \"scr12::g\"\nfarcall", true, {}},
      // Script 12 loads and becomes current before its label is missed.
      {"missing label", "push \"scr0012::nothing\"\nfarcall", true, {}, 12},
      {"missing label here", "push \"nothing\"\nfarcall", true, {}},
      {"script that does not load", "push \"scr0099::g\"\nfarcall", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.Start(FarCallProgram(c.body));
    const int32_t stamp1 = GameData.ScriptStamp;
    const Outcome o = RunToEnd(rig);
    EXPECT_FALSE(o.threw);
    EXPECT_TRUE(o.ended);
    EXPECT_EQ(o.stack, c.stack);
    EXPECT_EQ(GameData.ScriptNo, c.scriptNo);
    // The stamp is compared only where script 1 stays current.
    if (c.scriptNo == 1) {
      EXPECT_EQ(GameData.ScriptStamp, stamp1);
    }
    // A successful call has returned and dropped its frame; a failed one leaves the frame in
    // place.
    EXPECT_EQ(GameData.FrameDepth, c.stack.empty() ? 1 : 0);
  }
}

TEST(ScriptMachine, ReturnToAScriptThatNoLongerLoadsEnds) {
  ScriptRig rig;
  rig.engine.SetCommand(73, [](TScriptEngine& e) { e.RequestYield(); });
  rig.Start(FarCallProgram("farcall \"scr0012::g\"\npush 5"));
  EXPECT_FALSE(rig.engine.RunUntilYield());
  // Script 1's file goes while the run waits in script 12.
  rig.Remove("scr0001.qdr");
  // The ret cannot load script 1, so the run ends with nothing loaded. 77 is on the stack, and
  // "push 5" never runs.
  EXPECT_TRUE(rig.engine.RunUntilYield());
  EXPECT_EQ(rig.engine.LoadedScript(), -1);
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{77}));
}

TEST(ScriptMachine, SceneJump) {
  // s jumps to t in script 2; u pushes 4 and then jumps to a scene the table lacks.
  const std::string program =
      ".script 1\n.public s\npush 3\nscene \"t\"\n.public u\npush 4\npush \"none\"\nscene\n"
      ".script 2\n.public t\npush 5\nend\n"
      ".scene \"s\", 1, s\n.scene \"t\", 2, t\n.scene \"u\", 1, u\n";
  ScriptRig rig;
  int jumps = 0;
  // Counts the jumps made by the scene operation.
  rig.engine.OnSceneJumped = [&] { ++jumps; };
  rig.Start(program);
  EXPECT_TRUE(rig.engine.RunUntilYield());
  // The jump from s to t fires the callback once and makes script 2 current.
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(GameData.GetSceneName(), "t");
  EXPECT_EQ(GameData.ScriptNo, 2);
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{5}));

  // Neither StartScene nor the jump to the missing "none" fires OnSceneJumped. That failed jump
  // ends the run, and the scene name stays "u".
  ASSERT_TRUE(rig.engine.StartScene("u"));
  EXPECT_TRUE(rig.engine.RunUntilYield());
  EXPECT_EQ(jumps, 1);
  EXPECT_EQ(GameData.GetSceneName(), "u");
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{4}));
}

TEST(ScriptMachine, CommandsYieldWaitAndTakeResults) {
  ScriptRig rig;
  // click stops the run here with wait kind 1, without waiting for a result.
  rig.engine.SetCommand(73, [](TScriptEngine& e) {
    GameData.WaitKind = 1;
    e.RequestYield();
  });
  // map's handler also sets Waiting, so the machine stays idle until PushResult.
  rig.engine.SetCommand(128, [](TScriptEngine& e) {
    GameData.WaitKind = 3;
    GameData.Waiting = 1;
    e.RequestYield();
  });
  // A command may move the position itself.
  rig.engine.SetCommand(65, [](TScriptEngine& e) { e.SetNextPosition(e.NextPosition() + 6); });
  // Slots 48 and 153 refuse a handler, and SetCommand returns false.
  EXPECT_FALSE(rig.engine.SetCommand(48, [](TScriptEngine&) {}));
  EXPECT_FALSE(rig.engine.SetCommand(153, [](TScriptEngine&) {}));
  rig.Start(Program("click\npush 1\nmap\nnewline\npush 2\npush 3\nend"));
  EXPECT_FALSE(rig.engine.RunUntilYield());
  EXPECT_EQ(GameData.WaitKind, 1);
  EXPECT_FALSE(rig.engine.RunUntilYield());
  EXPECT_EQ(GameData.WaitKind, 3);
  EXPECT_FALSE(rig.engine.RunUntilYield());  // still waiting: nothing runs
  EXPECT_EQ(rig.engine.LastSteps(), 0u);
  EXPECT_EQ(GameData.WaitKind, 3);
  // The awaited result lands on the stack and clears Waiting.
  rig.engine.PushResult(7);
  EXPECT_EQ(GameData.Waiting, 0);
  rig.engine.PushResult(8);  // not awaited: ignored
  EXPECT_TRUE(rig.engine.RunUntilYield());
  // 1 from before map, the result 7, and 3, with "push 2" skipped.
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{1, 7, 3}));
}

TEST(ScriptMachine, EmptySlotsAreFatal) {
  ScriptRig command;
  // An emptied command slot makes reaching newline throw EGameErr.
  command.engine.SetCommand(65, nullptr);
  command.Start(Program("newline\nend"));
  EXPECT_THROW(command.engine.RunUntilYield(), EGameErr);

  ScriptRig rig;
  // Without a text emitter, pending message text makes the run throw.
  rig.engine.SetTextEmitter(nullptr);
  rig.Start(Program("push 1\nend"));
  GameData.SetMessageText("abc");
  EXPECT_THROW(rig.engine.RunUntilYield(), EGameErr);

  int pieces = 0;
  // The emitter is called for the pending text. Clearing the text and yielding lets the next run
  // go on to the end.
  rig.engine.SetTextEmitter([&](TScriptEngine& e) {
    ++pieces;
    GameData.SetMessageText("");
    e.RequestYield();
  });
  EXPECT_FALSE(rig.engine.RunUntilYield());
  EXPECT_EQ(pieces, 1);
  EXPECT_TRUE(rig.engine.RunUntilYield());
}

TEST(ScriptMachine, HandlerExceptionsBecomeGameErrors) {
  ScriptRig rig;
  // A std::bad_alloc from a handler surfaces as EGameErr, while EGameEnd passes through unchanged.
  rig.engine.SetCommand(65, [](TScriptEngine&) { throw std::bad_alloc(); });
  rig.engine.SetCommand(66, [](TScriptEngine&) { throw EGameEnd(); });
  rig.Start(Program("newline\nend\n.public p\nnewpage"));
  EXPECT_THROW(rig.engine.RunUntilYield(), EGameErr);
  // Moves the position to p, so the next run reaches newpage and its handler in slot 66.
  GameData.Position = int32_t(rig.engine.FindLabel("p"));
  EXPECT_THROW(rig.engine.RunUntilYield(), EGameEnd);
}

TEST(ScriptMachine, BudgetStopsALoopThatNeverYields) {
  ScriptRig rig;
  // The loop is one jump to itself, so each step leaves the state as it found it.
  rig.Start(Program("push 1\n@l: jmp @l"));
  // False with OutOfBudget set means the budget ran out, after exactly 1000 steps.
  EXPECT_FALSE(rig.engine.RunUntilYield(1000));
  EXPECT_TRUE(rig.engine.OutOfBudget());
  EXPECT_EQ(rig.engine.LastSteps(), 1000u);
  const TGameData before = GameData;
  EXPECT_FALSE(rig.engine.RunUntilYield(1000));
  EXPECT_TRUE(rig.engine.OutOfBudget());
  // Another 1000 steps change nothing, since the jump lands where it started.
  EXPECT_TRUE(GameData == before);
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{1}));

  // A budget of 0 runs nothing.
  EXPECT_FALSE(rig.engine.RunUntilYield(0));
  EXPECT_TRUE(rig.engine.OutOfBudget());
  EXPECT_EQ(rig.engine.LastSteps(), 0u);
  EXPECT_TRUE(GameData == before);
}

TEST(ScriptMachine, BudgetSplitsARunWithoutChangingIt) {
  // 8 steps a round, 311 rounds, and 10 more: 2498 steps.
  const std::string program = Program(
      "setvar 0, 311\n@l: getvar 0\njz @e\ndecvar 0\npush 0\npop\njmp @l\n@e: getvar 1\npush 11\nend");
  ScriptRig whole;
  whole.Start(program);
  // UINT32_MAX serves as no limit, and the step count becomes the reference for the split runs.
  ASSERT_TRUE(whole.engine.RunUntilYield(UINT32_MAX));
  const uint32_t steps = whole.engine.LastSteps();
  const std::vector<int32_t> stack = StackValues();
  EXPECT_GT(steps, 2000u);
  EXPECT_LE(steps, 3000u);

  ScriptRig split;
  split.Start(program);
  // The first two runs stop on the budget; the third finishes with the remaining steps, and the
  // stack matches the unbroken run.
  EXPECT_FALSE(split.engine.RunUntilYield(1000));
  EXPECT_TRUE(split.engine.OutOfBudget());
  EXPECT_FALSE(split.engine.RunUntilYield(1000));
  EXPECT_TRUE(split.engine.RunUntilYield(1000));
  EXPECT_FALSE(split.engine.OutOfBudget());
  EXPECT_EQ(split.engine.LastSteps(), steps - 2000);
  EXPECT_EQ(StackValues(), stack);

  // The last step landing on the budget's end still ends the run.
  ScriptRig exact;
  exact.Start(program);
  // A budget equal to the exact count ends with true and no out-of-budget flag.
  EXPECT_TRUE(exact.engine.RunUntilYield(steps));
  EXPECT_FALSE(exact.engine.OutOfBudget());
}

}  // namespace
