// Message text: how a message is cut into pieces at its markers, what each
// piece does to the page, the backlog and the clock, and how text spends
// the step budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/game/ScriptRig.h"

namespace {

using scripttest::ScriptRig;
using Log = std::vector<std::string>;

std::vector<std::string> PageLines() {
  std::vector<std::string> lines;
  for (int i = 0; i <= GameData.PageLine && i < TGameData::kPageLines; ++i) lines.push_back(GameData.GetPageLine(i));
  return lines;
}

// Collects every backlog entry in index order, so a case can compare the whole backlog at once.
std::vector<std::string> BacklogLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < GameData.GetBacklogCount(); ++i) lines.push_back(GameData.GetBacklogLine(i));
  return lines;
}

// A fresh rig starts with the message window off, so every msg case expects this call and a yield
// before its first piece.
const char kWindowOn[] = "UpdateMessageWindow";

// One msg source and its full expected effect; page and backlog are compared only after the whole
// message has run.
struct TextCase {
  const char* name;
  std::string source;  // the text as the assembler reads it
  Log want;            // after the message window opened
  std::vector<std::string> page;
  std::vector<std::string> backlog;
  // Expected GameData.Msec afterwards. The cases fit 300 per two bytes of a timed piece, rounded
  // down: "ABCD" gives 600, and a one-byte piece such as "A" gives 0.
  int32_t msec = 0;
};

TEST(MessageText, CutsAtMarkersAndShowsEachPiece) {
  // Because the backslash is a character's second byte, the n and p after these characters are
  // kept as text and not cut as markers.
  const std::string so = "\x83\x5C";  // a character whose second byte is a backslash
  const std::string hyo = "\x95\x5C";
  // The name case wraps text in this two-byte opener and closer; the expected log shows that piece
  // with time 0, and it adds nothing to Msec.
  const std::string name = "\x81\x79" "Aki\x81\x7A";
  std::string tenSource, ten;
  // Builds the same ten two-byte characters twice: once as escapes for the assembler, and once as
  // the raw bytes the host should receive.
  for (int i = 0; i < 10; ++i) {
    tenSource += "\\x82\\xA0";
    ten += "\x82\xA0";
  }
  // Each marker ends a piece that is shown and yielded. A line marker logs LineFeed and a page
  // marker logs ClearWindow before the next piece. The backlog keeps every line, including the
  // empty one left between two markers in a row.
  const TextCase cases[] = {
      {"line and page markers", "A\\nB\\pC",
       {"ShowText(A,300)", "yield", "LineFeed", "ShowText(B,300)", "yield", "ClearWindow", "ShowText(C,300)", "yield"},
       {"C"},
       {"A", "B", "C"}},
      {"leading line marker", "\\nX", {"LineFeed", "ShowText(X,300)", "yield"}, {"", "X"}, {"", "X"}},
      {"leading page marker", "\\pX", {"ClearWindow", "ShowText(X,300)", "yield"}, {"X"}, {"X"}},
      {"page before line", "A\\pB\\nC",
       {"ShowText(A,300)", "yield", "ClearWindow", "ShowText(B,300)", "yield", "LineFeed", "ShowText(C,300)", "yield"},
       {"B", "C"},
       {"A", "B", "C"}},
      {"two markers in a row", "A\\n\\pB",
       {"ShowText(A,300)", "yield", "LineFeed", "ClearWindow", "ShowText(B,300)", "yield"},
       {"B"},
       {"A", "", "B"}},
      {"no marker", "ABCD", {"ShowText(ABCD,300)", "yield"}, {"ABCD"}, {"ABCD"}, 600},
      {"backslash n inside characters", "\\x83\\x5Cn\\x95\\x5Cp\\nZ",
       {"ShowText(" + so + "n" + hyo + "p,300)", "yield", "LineFeed", "ShowText(Z,300)", "yield"},
       {so + "n" + hyo + "p", "Z"},
       {so + "n" + hyo + "p", "Z"},
       900},
      {"backslash before a marker", "A\\\\\\nB",
       {"ShowText(A\\,300)", "yield", "LineFeed", "ShowText(B,300)", "yield"},
       {"A\\", "B"},
       {"A\\", "B"},
       300},
      {"speaker's name then text", "\\x81\\x79" "Aki\\x81\\x7A\\nHello",
       {"ShowText(" + name + ",0)", "yield", "LineFeed", "ShowText(Hello,300)", "yield"},
       {name, "Hello"},
       {name, "Hello"},
       600},
      {"ten full-width characters", tenSource, {"ShowText(" + ten + ",300)", "yield"}, {ten}, {ten}, 3000},
  };
  // Each case gets a fresh rig, so GameData starts with the window off, Msec 0, and an empty page
  // and backlog.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.StartBody("msg \"" + c.source + "\"\nend");
    EXPECT_TRUE(rig.Run());
    Log want = c.want;
    // The window call and its yield come first because msg opens the window before showing any
    // piece.
    want.insert(want.begin(), {kWindowOn, "yield"});
    EXPECT_EQ(rig.host.calls, want);
    EXPECT_EQ(PageLines(), c.page);
    EXPECT_EQ(BacklogLines(), c.backlog);
    EXPECT_EQ(GameData.Msec, c.msec);
    EXPECT_EQ(GameData.MesWindow, 1);
    // The stored message is used up piece by piece, so it must be empty once the last piece is
    // out.
    EXPECT_TRUE(GameData.IsMessageEmpty());
  }
}

// Texts as a loaded save may hold them, set straight into the record.
TEST(MessageText, StoredTextEndingInALoneLeadByte) {
  struct Case {
    const char* name;
    std::string stored;
    Log want;
    int32_t msec;
  };
  // Stored texts are cut by the same rules as assembled ones. A lone trailing lead byte or
  // backslash stays in the last piece, and a text that is only a marker logs LineFeed and shows no
  // empty piece.
  const Case cases[] = {
      {"lone lead byte", "AB\x83", {"ShowText(AB\x83,300)", "yield"}, 300},
      {"lone lead byte after a marker", "A\\n\x81", {"ShowText(A,300)", "yield", "LineFeed", "ShowText(\x81,300)", "yield"},
       0},
      {"lead byte before a final backslash", "\x81\\", {"ShowText(\x81\\,300)", "yield"}, 300},
      {"lone backslash", "A\\", {"ShowText(A\\,300)", "yield"}, 300},
      {"lone marker", "\\n", {"LineFeed"}, 0},
      {"name opener cut short", "\x81", {"ShowText(\x81,300)", "yield"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.StartBody("end");
    // With the window already on and the text set directly, the only calls are the pieces; the
    // script body does nothing but end.
    GameData.MesWindow = 1;
    GameData.SetMessageText(c.stored);
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.host.calls, c.want);
    EXPECT_EQ(GameData.Msec, c.msec);
  }

  // A full 255-byte text whose last byte is a lead byte.
  ScriptRig rig;
  rig.StartBody("end");
  GameData.MesWindow = 1;
  // Fills all but the last byte of Message with 'A', then puts a lead byte at the final filled
  // position; the last byte of Message is not written.
  std::memset(GameData.Message, 'A', TGameData::kMessageBytes - 1);
  GameData.Message[TGameData::kMessageBytes - 2] = '\x83';
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.host.calls,
            (Log{"ShowText(" + std::string(TGameData::kMessageBytes - 2, 'A') + "\x83,300)", "yield"}));
}

// The expected times fit 30000 divided by the speed: 3000 gives 10 and 1 gives 30000. A speed of 0
// shows text at once, and values above 3000 or below 0 leave the default 300.
TEST(MessageText, TextSpeedSetsTheTimePerCharacter) {
  struct Case {
    const char* name;
    const char* body;
    int32_t time;
    int32_t msec;
  };
  const Case cases[] = {
      {"default", "", 300, 300},
      {"shown at once", "textspeed 0\n", 0, 0},
      {"fastest", "textspeed 3000\n", 10, 10},
      {"slowest", "textspeed 1\n", 30000, 30000},
      {"too fast is ignored", "textspeed 3001\n", 300, 300},
      {"negative is ignored", "textspeed -1\n", 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    // mes_on opens the window first, so the msg piece is the only other logged call.
    rig.StartBody(std::string(c.body) + "mes_on\nmsg \"ABC\"\nend");
    EXPECT_TRUE(rig.Run());
    EXPECT_EQ(rig.host.calls, (Log{kWindowOn, "yield", "ShowText(ABC," + std::to_string(c.time) + ")", "yield"}));
    // Three bytes count as one full-width character.
    EXPECT_EQ(GameData.Msec, c.msec);
  }
}

TEST(MessageText, MessageIsMarkedReadWhenItsLastPieceIsOut) {
  ScriptRig rig;
  rig.StartBody("mes_on\nmsg \"A\\nB\"\nend");
  ASSERT_FALSE(rig.Step());  // the window
  ASSERT_FALSE(rig.Step());  // A
  EXPECT_EQ(GameData.MessageNo, 1);
  // The read-mark key puts 1 in the upper 16 bits and the message number in the lower; it stays
  // unmarked while piece B is pending.
  EXPECT_FALSE(ReadMes.IsMarked(1u << 16 | 1));
  ASSERT_FALSE(rig.Step());  // B
  EXPECT_TRUE(ReadMes.IsMarked(1u << 16 | 1));
}

// The allowance of one frame, passed down from call to call as the
// adventure's running state does.
struct Allowance {
  // Steps still available this frame; each call's LastSteps is taken off it.
  uint32_t left;
  // Number of RunUntilYield calls made, so a case can check how many yields the frame held.
  int calls = 0;
  // Calls RunUntilYield until the allowance is spent or the script ends.
  void Spend(ScriptRig& rig) {
    while (left > 0) {
      // A call that stops on a yield leaves its unspent steps for the next call in the same frame.
      const bool ended = rig.engine.RunUntilYield(left);
      ++calls;
      left -= rig.engine.LastSteps();
      // Stops on the script's end, on a spent budget, or while the script waits for the host. The
      // waiting case shows that a further call takes 0 steps, so the loop would never finish.
      if (ended || rig.engine.OutOfBudget() || GameData.Waiting) return;
      // Logs a yield between calls the way the rig's own stepping does, so the log can be compared
      // with one from Run.
      if (rig.engine.LastSteps() > 0) rig.host.calls.push_back("yield");
    }
  }
};

TEST(MessageText, TextSpendsTheStepBudget) {
  {
    SCOPED_TRACE("a loop of instructions");
    ScriptRig rig;
    // A jump to itself never yields, so the call uses the whole budget and reports it spent.
    rig.StartBody("@l: jmp @l");
    EXPECT_FALSE(rig.engine.RunUntilYield(1000));
    EXPECT_TRUE(rig.engine.OutOfBudget());
    EXPECT_EQ(rig.engine.LastSteps(), 1000u);
  }
  {
    SCOPED_TRACE("a waiting script");
    ScriptRig rig;
    rig.StartBody("map\nend");
    // map opens the map and waits. The first call takes one step; a call while waiting takes none
    // and is not counted as out of budget.
    EXPECT_FALSE(rig.engine.RunUntilYield(1000));
    EXPECT_EQ(rig.engine.LastSteps(), 1u);
    EXPECT_FALSE(rig.engine.RunUntilYield(1000));
    EXPECT_EQ(rig.engine.LastSteps(), 0u);
    EXPECT_FALSE(rig.engine.OutOfBudget());
  }
  {
    SCOPED_TRACE("a message loop that yields every piece");
    ScriptRig rig;
    rig.StartBody("mes_on\n@l: msg \"x\"\nnewpage\njmp @l");
    Allowance a{1000};
    a.Spend(rig);
    EXPECT_EQ(a.left, 0u);
    EXPECT_TRUE(rig.engine.OutOfBudget());
    // mes_on; push, msg and its piece; then five steps a round.
    const auto pieces = std::count(rig.host.calls.begin(), rig.host.calls.end(), "ShowText(x,300)");
    // mes_on takes 1 step, and the first push, msg and piece take 3. Each later round takes 5, so
    // (1000 - 1 - 3) / 5 = 199 more pieces, 200 in all.
    EXPECT_EQ(pieces, (1000 - 1 - 3) / 5 + 1);
    const TGameData before = GameData;
    // A zero budget counts as spent at once and must leave GameData exactly as it was.
    EXPECT_FALSE(rig.engine.RunUntilYield(0));
    EXPECT_TRUE(rig.engine.OutOfBudget());
    EXPECT_EQ(rig.engine.LastSteps(), 0u);
    EXPECT_TRUE(GameData == before);
  }
  {
    SCOPED_TRACE("a pending text that stops the budget between pieces");
    ScriptRig rig;
    rig.StartBody("mes_on\nmsg \"A\\nB\"\nend");
    ASSERT_FALSE(rig.Step());
    // Stopping after a piece counts as a yield, not a spent budget, even though all three steps
    // were used.
    EXPECT_FALSE(rig.engine.RunUntilYield(3));  // push, msg and the piece A
    EXPECT_FALSE(rig.engine.OutOfBudget());
    // The line marker alone uses the one step, so the budget runs out with piece B still pending
    // in the message.
    EXPECT_FALSE(rig.engine.RunUntilYield(1));  // the line marker only
    EXPECT_TRUE(rig.engine.OutOfBudget());
    EXPECT_EQ(GameData.GetMessageText(), "B");
    EXPECT_FALSE(rig.engine.RunUntilYield(1));
    EXPECT_FALSE(rig.engine.OutOfBudget());
    // No yield appears between pieces because RunUntilYield is called directly here rather than
    // through the rig's stepping.
    EXPECT_EQ(rig.host.calls, (Log{kWindowOn, "yield", "ShowText(A,300)", "LineFeed", "ShowText(B,300)"}));
  }
  {
    SCOPED_TRACE("a finite script far under the allowance");
    const std::string body = "msg \"A\\nB\\pC\"\nwait 10\nend";
    ScriptRig plain;
    plain.StartBody(body);
    EXPECT_TRUE(plain.Run());
    ScriptRig shared;
    shared.StartBody(body);
    Allowance a{1000};
    a.Spend(shared);
    // With 1000 steps to spare, the shared run must reach the end and log exactly what Run logs.
    EXPECT_TRUE(GameData.Stopped);
    EXPECT_EQ(shared.host.calls, plain.host.calls);
    // Each yield ends one call, giving six calls for the ten steps counted below.
    EXPECT_EQ(a.calls, 6);
    // push, msg; A; the line marker and B; the page marker and C; push,
    // wait; end.
    EXPECT_EQ(a.left, 1000u - 10u);
  }
}

}  // namespace
