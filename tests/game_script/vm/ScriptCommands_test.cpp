// The game's commands: for each, the state before, the host calls and the
// yield, and the state after.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "game/shell/GameErrors.h"
#include "tests/support/game/ScriptRig.h"

namespace {

using scripttest::ScriptRig;
using scripttest::StackValues;
using CommandLog = std::vector<std::string>;
using Chars = std::array<int32_t, 3>;

// Copies the three pending character slots out of GameData so a case can compare them as one
// array.
Chars Pending() { return {GameData.NextChars[0], GameData.NextChars[1], GameData.NextChars[2]}; }
// Copies the three slots currently shown, in the same way.
Chars Current() { return {GameData.Chars[0], GameData.Chars[1], GameData.Chars[2]}; }
// Writes all three pending slots at once.
void SetPending(Chars c) { std::copy(c.begin(), c.end(), GameData.NextChars); }

// One command and what it must do. The body runs with one Step, so a
// yielding command stops there and its wait state can be looked at.
struct CommandCase {
  const char* name;
  // Runs after StartBody and before the step, so the rig's setup does not undo what it sets; null
  // means nothing to set.
  std::function<void()> before;
  std::string body;
  CommandLog want;  // host calls, with "yield" when the step yielded
  // Checks the records after the step; null skips them.
  std::function<void()> after;
};

// Each case runs in its own fresh rig with end appended, so a body that never yields finishes in
// its single Step.
void RunCases(const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.StartBody(c.body + "\nend");
    if (c.before) c.before();
    // The result of Step is not checked here; the log and the after check carry the expectations.
    rig.Step();
    EXPECT_EQ(rig.host.calls, c.want);
    if (c.after) c.after();
  }
}

// mes_on and mes_off call the host and yield only on a change. newline, newpage and textpos log
// their calls without a yield.
TEST(ScriptCommands, WindowsAndFlow) {
  RunCases({
      {"message window on", nullptr, "mes_on", {"UpdateMessageWindow", "yield"},
       [] { EXPECT_EQ(GameData.MesWindow, 1); }},
      {"message window on when on", [] { GameData.MesWindow = 1; }, "mes_on", {}, nullptr},
      {"message window off", [] { GameData.MesWindow = 1; }, "mes_off", {"UpdateMessageWindow", "yield"},
       [] { EXPECT_EQ(GameData.MesWindow, 0); }},
      {"message window off when off", nullptr, "mes_off", {}, nullptr},
      {"message opens the window first", nullptr, "msg \"A\"", {"UpdateMessageWindow", "yield"},
       [] {
         EXPECT_EQ(GameData.MesWindow, 1);
         EXPECT_EQ(GameData.GetMessageText(), "A");
         // msg has already stored its text and counted the message, although this step only opened
         // the window and yielded before the first piece.
         EXPECT_EQ(GameData.MessageNo, 1);
       }},
      {"message with the window on", [] { GameData.MesWindow = 1; }, "msg \"A%r\"", {"ShowText(A\x82\x4F,300)", "yield"},
       nullptr},
      {"new line", nullptr, "newline", {"LineFeed"}, [] { EXPECT_EQ(GameData.PageLine, 1); }},
      {"new page", [] { GameData.SetPageLine(0, "x"); }, "newpage", {"ClearWindow"},
       [] { EXPECT_EQ(GameData.GetPageLine(0), ""); }},
      {"novel mode on", [] { GameData.SetPageLine(0, "x"); }, "novel 5", {"ChangeNovelMode", "yield"},
       [] {
         EXPECT_EQ(GameData.NovelMode, 1);
         // An argument of 5 still sets NovelMode to 1, and the change clears the page; novel 0
         // when already off changes nothing.
         EXPECT_EQ(GameData.GetPageLine(0), "");
       }},
      {"novel mode unchanged", [] { GameData.SetPageLine(0, "x"); }, "novel 0", {},
       [] { EXPECT_EQ(GameData.GetPageLine(0), "x"); }},
      {"novel mode off", [] { GameData.NovelMode = 1; }, "novel 0", {"ChangeNovelMode", "yield"},
       [] { EXPECT_EQ(GameData.NovelMode, 0); }},
      {"text position clears the page",
       [] {
         GameData.SetPageLine(0, "a");
         GameData.SetPageLine(1, "b");
         GameData.SetPageLine(2, "c");
         // Three lines are filled, with the current line on the last one.
         GameData.PageLine = 2;
       },
       "textpos 3, 1", {"RedrawPage"},
       [] {
         EXPECT_EQ(GameData.PageLine, 1);
         EXPECT_EQ(GameData.GetPageLine(0), "");
         EXPECT_EQ(GameData.GetPageLine(1), "\x81\x40\x81\x40\x81\x40");
       }},
      {"cursor only on a change", nullptr, "cursor_on\ncursor_off\ncursor_off\ncursor_on",
       {"HideCursor", "ShowCursor"}, [] { EXPECT_EQ(GameData.CursorOn, 1); }},
      {"date and time windows only on a change", nullptr,
       "date_on 1\ndate_off 1\ndate_off 1\ndate_on 0\ntime_off 0\ntime_on 7\ntime_on 0",
       {"UpdateDateWindow(1)", "UpdateDateWindow(0)", "UpdateTimeWindow(0)", "UpdateTimeWindow(1)"},
       [] {
         EXPECT_EQ(GameData.DateWindow, 1);
         EXPECT_EQ(GameData.TimeWindow, 1);
       }},
      {"place name shown", [] { UserConfig.ShowPlaceName = 1; }, "place 7", {"ShowPlaceName(7)"},
       [] { EXPECT_EQ(GameData.PlaceName, 7); }},
      {"place name stored only", [] { UserConfig.ShowPlaceName = 0; }, "place 7", {},
       [] { EXPECT_EQ(GameData.PlaceName, 7); }},
      {"timed wait", nullptr, "wait 1000", {"WaitMs(1000)", "yield"}, [] { EXPECT_EQ(GameData.Msec, 1000); }},
      {"click wait", [] { GameData.NoSkip = 1; }, "click", {"ClickWait", "yield"},
       [] {
         // click clears NoSkip and records wait kind 1 but leaves Waiting at 0, unlike music and
         // map.
         EXPECT_EQ(GameData.NoSkip, 0);
         EXPECT_EQ(GameData.WaitKind, 1);
         EXPECT_EQ(GameData.Waiting, 0);
       }},
      {"no skip", nullptr, "noskip -3", {}, [] { EXPECT_EQ(GameData.NoSkip, 1); }},
      {"opening movie", nullptr, "movie", {"HandOver(2,0)", "yield"}, [] { EXPECT_EQ(GameData.Waiting, 0); }},
      {"ending", nullptr, "ending 3", {"HandOver(3,3)", "yield"}, nullptr},
      {"music part", nullptr, "music 1203", {"HandOver(1,1203)", "yield"},
       [] {
         EXPECT_EQ(GameData.MusicParam, 1203);
         EXPECT_EQ(GameData.WaitKind, 4);
         // music stores its argument, hands over with kind 1 and waits with kind 4, while movie
         // leaves Waiting at 0.
         EXPECT_EQ(GameData.Waiting, 1);
       }},
      {"end of the script", nullptr, "finish\npush 1", {},
       [] {
         EXPECT_EQ(GameData.Stopped, 1);
         // finish stops the script at once, so the push after it never runs.
         EXPECT_TRUE(StackValues().empty());
       }},
      {"map points", nullptr,
       "map_all\nmap_point 3, 0\nmap_point 12, 0\nmap_point 16, 0\nmap_point -1, 0\nmap", {"OpenMap", "yield"},
       [] {
         // map_all enables every point. map_point with 0 disables one point, and 16 and -1 change
         // nothing here.
         for (int i = 0; i < TGameData::kMapPoints; ++i) EXPECT_EQ(GameData.MapEnable[i], i != 3 && i != 12) << i;
         EXPECT_EQ(GameData.WaitKind, 3);
         EXPECT_EQ(GameData.Waiting, 1);
       }},
      {"map points off", nullptr, "map_all\nmap_none\nmap_point 15, 9", {},
       [] {
         // map_none clears every point, and a nonzero second argument enables the named one.
         for (int i = 0; i < TGameData::kMapPoints; ++i) EXPECT_EQ(GameData.MapEnable[i], i == 15) << i;
       }},
      {"songs unlocked", nullptr, "unlock_song 0\nunlock_song 1\nunlock_song 20\nunlock_song 21\nunlock_song -1", {},
       [] {
         for (int i = 0; i < TSysData::kStorySongs; ++i) {
           // Only indexes 0 and 19 end up set. unlock_song 1 and 20 fit numbering from one, while
           // 21 and -1 set nothing.
           EXPECT_EQ(SysData.SongAvailable[i], i == 0 || i == 19) << i;
         }
       }},
  });
}

TEST(ScriptCommands, SelectionStoresItsTextsAndTakesTheChoice) {
  // Byte 52 of the second text starts a character: the cut keeps 51.
  const std::string wide = std::string(51, 'A') + "\x82\xA0\x82\xA0\x82\xA0\x82\xA0" "B";
  // 51 single bytes, then four two-byte characters, then one final byte.
  ASSERT_EQ(wide.size(), 60u);
  std::string wideSource = std::string(51, 'A');
  for (int i = 0; i < 4; ++i) wideSource += "\\x82\\xA0";
  wideSource += "B";
  ScriptRig rig;
  rig.StartBody("popr 5\nsetstr 2, \"two\"\nselect \"r=%r\", \"" + wideSource +
                "\", 0, \"%s2\"\nend\n");
  // Slot 2 holds old text so the check below shows that a 0 operand replaces it.
  GameData.SetChoice(2, "old");
  EXPECT_FALSE(rig.Step());
  EXPECT_EQ(rig.host.calls, (CommandLog{"OpenSelection", "yield"}));
  EXPECT_EQ(GameData.WaitKind, 2);
  EXPECT_EQ(GameData.Waiting, 1);
  // The %r in the first text takes the value set by popr 5.
  EXPECT_EQ(GameData.GetChoice(0), "r=\x82\x54");  // full-width 5
  EXPECT_EQ(GameData.GetChoice(1), std::string(51, 'A'));
  // A 0 string operand stores an empty choice.
  EXPECT_EQ(GameData.GetChoice(2), "");
  // %s2 copies the text that setstr stored in string slot 2.
  EXPECT_EQ(GameData.GetChoice(3), "two");
  // The selection stays waiting until the host pushes a result.
  EXPECT_FALSE(rig.Step());  // still waiting
  rig.engine.PushResult(2);
  // Once PushResult supplies 2, the step runs on to the end, leaving the chosen index on the
  // stack.
  EXPECT_TRUE(rig.Step());
  EXPECT_EQ(StackValues(), (std::vector<int32_t>{2}));
}

TEST(ScriptCommands, BadStringIdsAreFatal) {
  // A string operand with no matching string throws EGameErr out of RunUntilYield instead of
  // yielding.
  for (const char* body : {"msg 9\nend", "select 1, 2, 3, 9\nend"}) {
    SCOPED_TRACE(body);
    ScriptRig rig;
    rig.StartBody(body);
    EXPECT_THROW(rig.engine.RunUntilYield(), EGameErr);
  }
}

TEST(ScriptCommands, Sound) {
  // A position set by voice_pos or se_pos is used by the next play only. A nonzero stop fade such
  // as loopse_stop 2 reaches the host as 1. One-shot BGM leaves Bgm at -1, while looping BGM
  // stores the track.
  std::vector<CommandCase> cases = {
      {"voice at the next position once", nullptr, "voice_pos 3, -4\nvoice 1002003\nvoice 5",
       {"PlayVoice(1002003,3,-4)", "PlayVoice(5,0,0)"}, [] { EXPECT_EQ(GameData.VoicePos, (TGamePos{0, 0})); }},
      {"sound effect at the next position once", nullptr, "se_pos 1, 2\nse 7\nse 8\nse_stop",
       {"PlaySe(7,1,2)", "PlaySe(8,0,0)", "StopSe"}, [] { EXPECT_EQ(GameData.SePos, (TGamePos{0, 0})); }},
      {"looping effect", nullptr, "loopse_pos 5, 6\nloopse 9, 1", {"PlayLoopSe(9,1,5,6)"},
       [] {
         // The looping effect takes the position set by loopse_pos and clears the pending one.
         EXPECT_EQ(GameData.PosSe, 9);
         EXPECT_EQ(GameData.PosSePos, (TGamePos{5, 6}));
         EXPECT_EQ(GameData.NextPosSePos, (TGamePos{0, 0}));
       }},
      {"looping effect without fade-in",
       [] {
         GameData.PosSePos = {5, 6};
       },
       "loopse_nofade 10", {"PlayLoopSe(10,0,0,0)"},
       [] {
         EXPECT_EQ(GameData.PosSe, 10);
         // Without fade-in, the host gets fade 0 and position 0, 0, and the stored position is
         // cleared too.
         EXPECT_EQ(GameData.PosSePos, (TGamePos{0, 0}));
       }},
      {"looping effect stops", [] { GameData.PosSe = 9; }, "loopse_stop 0\nloopse_stop 2\nloopse_fadeout",
       {"StopLoopSe(0)", "StopLoopSe(1)", "StopLoopSe(1)"}, [] { EXPECT_EQ(GameData.PosSe, -1); }},
      {"looping BGM", nullptr, "bgm 3, 1", {"PlayBgm(3,1,1)"}, [] { EXPECT_EQ(GameData.Bgm, 3); }},
      {"looping BGM with a negative track", [] { GameData.Bgm = 3; }, "bgm -1, 0", {"PlayBgm(-1,1,0)"},
       [] { EXPECT_EQ(GameData.Bgm, -1); }},
      {"BGM once", [] { GameData.Bgm = 3; }, "bgm_once 4, 0", {"PlayBgm(4,0,0)"},
       [] { EXPECT_EQ(GameData.Bgm, -1); }},
      {"BGM stops", [] { GameData.Bgm = 3; }, "bgm_stop 1\nbgm_stop_b 0", {"StopBgm(1)", "StopBgm(0)"},
       [] { EXPECT_EQ(GameData.Bgm, -1); }},
      {"BGM with crossfade", nullptr, "bgm_xfade 6", {"PlayBgm(6,1,1)"}, [] { EXPECT_EQ(GameData.Bgm, 6); }},
      {"BGM once with crossfade", [] { GameData.Bgm = 3; }, "bgm_once_xfade 7", {"PlayBgm(7,0,1)"},
       [] { EXPECT_EQ(GameData.Bgm, -1); }},
      {"BGM fades out", [] { GameData.Bgm = 3; }, "bgm_fadeout\nbgm_fadeout_b", {"StopBgm(1)", "StopBgm(1)"},
       [] { EXPECT_EQ(GameData.Bgm, -1); }},
  };
  // A level command, the host call it makes and the GameData field it sets.
  struct Level {
    const char* mnemonic;
    const char* call;
    // Pointer to the GameData field, so one pair of lambdas serves every level.
    int32_t TGameData::*field;
  };
  const Level levels[] = {
      {"bgm_level", "SetBgmLevel", &TGameData::BgmLevel},
      {"bgm_level_b", "SetBgmLevel", &TGameData::BgmLevel},
      {"voice_level", "SetVoiceLevel", &TGameData::VoiceLevel},
      {"se_level", "SetSeLevel", &TGameData::SeLevel},
      {"loopse_level", "SetLoopSeLevel", &TGameData::PosSeLevel},
      {"rain_se_level", "SetRainSoundLevel", &TGameData::RainLevel},
  };
  for (const Level& l : levels) {
    const std::string m = l.mnemonic;
    const std::string call = l.call;
    const auto field = l.field;
    // Of -1, 0 and 101, only 0 is accepted. The other two leave the field alone and log nothing,
    // and 0 changes 50 to 0 with one call.
    cases.push_back({l.mnemonic, [field] { GameData.*field = 50; },
                     m + " -1\n" + m + " 0\n" + m + " 101\n",
                     {call + "(0)"}, [field] { EXPECT_EQ(GameData.*field, 0); }});
    // 100 is accepted as the top value; 0x80000000 is ignored like the other out-of-range values.
    cases.push_back({l.mnemonic, [field] { GameData.*field = 50; }, m + " 100\n" + m + " 0x80000000\n",
                     {call + "(100)"}, [field] { EXPECT_EQ(GameData.*field, 100); }});
  }
  RunCases(cases);
}

// Slot commands only edit the pending slots and the change mode; nothing is shown and nothing
// reaches the host.
TEST(ScriptCommands, CharacterSlots) {
  struct Case {
    const char* name;
    Chars before;
    const char* op;
    Chars after;
    std::array<int32_t, 3> modes;  // the change mode after, from modes 0, 1 and 2
  };
  // Two starting layouts: one character in the centre, or two at the sides.
  const Chars centre{-1, 5, -1};
  const Chars sides{4, -1, 6};
  // Adding beside a lone centre moves it to the far side, and emptying one of two sides moves the
  // other to the centre; both change the mode. Filling the gap, adding beside two and emptying
  // among three move nothing and set mode 0. Slots 3 and -1 are ignored and keep the mode.
  const Case cases[] = {
      {"put left beside a lone centre", centre, "chr 7, 0", {7, -1, 5}, {2, 0, 2}},
      {"put right beside a lone centre", centre, "chr 7, 2", {5, -1, 7}, {1, 1, 0}},
      {"empty left of two sides", sides, "chr_clear 0", {-1, 6, -1}, {1, 1, 0}},
      {"empty right of two sides", sides, "chr_clear 2", {-1, 4, -1}, {2, 0, 2}},
      {"put into the gap", sides, "chr 7, 1", {4, 7, 6}, {0, 0, 0}},
      {"put over a lone centre", centre, "chr 7, 1", {-1, 7, -1}, {0, 0, 0}},
      {"put left beside two", {-1, 5, 6}, "chr 7, 0", {7, 5, 6}, {0, 0, 0}},
      {"empty the lone centre", centre, "chr_clear 1", {-1, -1, -1}, {0, 0, 0}},
      {"empty left of three", {4, 5, 6}, "chr_clear 0", {-1, 5, 6}, {0, 0, 0}},
      {"slot 3", centre, "chr 7, 3", centre, {0, 1, 2}},
      {"slot -1", sides, "chr_clear -1", sides, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
      ScriptRig rig;
      rig.StartBody(std::string(c.op) + "\nend");
      SetPending(c.before);
      // Runs each case from every starting mode, since the resulting mode depends on it.
      GameData.ChangeMode = mode;
      EXPECT_TRUE(rig.Step());
      EXPECT_EQ(Pending(), c.after);
      EXPECT_EQ(GameData.ChangeMode, c.modes[size_t(mode)]);
      // Shown slots stay all empty, as a fresh rig leaves them.
      EXPECT_EQ(Current(), (Chars{-1, -1, -1}));
      EXPECT_TRUE(rig.host.calls.empty());
    }
  }
}

TEST(ScriptCommands, ApplyingTheStage) {
  struct Case {
    const char* name;
    std::string body;
    CommandLog want;
    // Recorded at the host's first call, before the command resets the mode.
    int32_t modeAtHost;  // the change mode the host sees
    int32_t background;
    Chars chars;
    // -1 means no picture is marked.
    int seen = -1;  // the picture marked seen
  };
  // Before each: background 100 shown, 200 pending, characters 1, -1, 3
  // pending and none shown, change mode 2.
  const Case cases[] = {
      {"apply", "apply 3", {"ChangeStage(3)", "yield"}, 2, 200, {1, -1, 3}},
      {"background", "bg 499, 5", {"ChangeStage(5)", "yield"}, 2, 499, {1, -1, 3}},
      {"first event picture", "bg 500, 0", {"ChangeStage(0)", "yield"}, 2, 500, {1, -1, 3}, 0},
      {"last event picture", "bg 627, 0", {"ChangeStage(0)", "yield"}, 2, 627, {1, -1, 3}, 127},
      {"past the event pictures", "bg 628, 0", {"ChangeStage(0)", "yield"}, 2, 628, {1, -1, 3}},
      {"event picture of another thousand", "bg 1627, 0", {"ChangeStage(0)", "yield"}, 2, 1627, {1, -1, 3}, 127},
      {"negative background", "bg -500, 0", {"ChangeStage(0)", "yield"}, 2, -500, {1, -1, 3}},
      {"white", "white 4", {"ChangeStage(4)", "yield"}, 2, 998, {1, -1, 3}},
      {"black", "black 1", {"ChangeStage(1)", "yield"}, 2, 999, {1, -1, 3}},
      {"pending backgrounds", "bg_set 300\nbg_white\nbg_black\napply 0", {"ChangeStage(0)", "yield"}, 2, 999,
       {1, -1, 3}},
      {"characters, kind 0", "chr_apply 7, 1, 0", {"ChangeStage(0)", "yield"}, 0, 200, {1, 7, 3}},
      {"characters, kind 1", "chr_clear_apply 2, 1", {"ChangeStage(2)", "yield"}, 2, 200, {-1, 1, -1}},
      {"characters, kind 5", "chr_apply 7, 1, 5", {"ChangeCharacters", "yield"}, 0, 100, {1, 7, 3}},
      {"characters, other slot", "chr_apply 7, 3, 0", {}, 2, 100, {-1, -1, -1}},
      {"all in", "all_in", {"ChangeCharacters", "yield"}, 3, 100, {1, -1, 3}},
      {"all out", "all_out", {"ChangeCharacters", "yield"}, 4, 100, {-1, -1, -1}},
      {"slide right", "slide_right", {"ChangeCharacters", "yield"}, 2, 100, {-1, 1, -1}},
      {"slide left", "slide_left", {"ChangeCharacters", "yield"}, 1, 100, {-1, 3, -1}},
      {"screen effect", "effect 3", {"StageEffect(3)", "yield"}, 2, 100, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.StartBody(c.body + "\nend");
    GameData.Background = 100;
    GameData.NextBackground = 200;
    SetPending({1, -1, 3});
    GameData.ChangeMode = 2;
    std::vector<int32_t> modes;
    // Records the change mode each time the host is called.
    rig.host.onCall = [&] { modes.push_back(GameData.ChangeMode); };
    rig.Step();
    EXPECT_EQ(rig.host.calls, c.want);
    if (!modes.empty()) {
      EXPECT_EQ(modes[0], c.modeAtHost);
      // After a host call the mode is 0, except for effect, which keeps 2.
      EXPECT_EQ(GameData.ChangeMode, c.body.starts_with("effect") ? 2 : 0);
    }
    // apply takes the pending background, and white and black set 998 and 999. A kind 5 character
    // change, all_in, all_out, the slides and effect keep the shown background. bg_set, bg_white
    // and bg_black change only the pending background, and the last one wins at apply.
    EXPECT_EQ(GameData.Background, c.background);
    EXPECT_EQ(Current(), c.chars);
    // bg 500 to 627 marks picture bg - 500 as seen, and the thousands are dropped, so 1627 marks
    // 127. 628 and negative backgrounds mark none.
    for (int i = 0; i < TSysData::kSeenFlags; ++i) EXPECT_EQ(SysData.IsPictureSeen(i), i == c.seen) << i;
  }
}

TEST(ScriptCommands, Rain) {
  struct Case {
    const char* op;
    int32_t before;
    int32_t after;  // -1: ignored, with no host call
  };
  // rain_set, rain_add and rain_sub clamp to 0..255, even at the int limits. rain_lv n sets 50
  // times n for 0 to 3 and ignores other levels.
  const Case cases[] = {
      {"rain_set 77", 100, 77},
      {"rain_set 300", 100, 255},
      {"rain_set -5", 100, 0},
      {"rain_lv 0", 100, 0},
      {"rain_lv 3", 100, 150},
      {"rain_lv 4", 100, -1},
      {"rain_lv -1", 100, -1},
      {"rain_add 1", 100, 101},
      {"rain_add 0", 0, 0},
      {"rain_add -1", 100, 99},
      {"rain_add 2147483647", 100, 255},
      {"rain_add -2147483648", 100, 0},
      {"rain_sub 1", 100, 99},
      {"rain_sub -1", 100, 101},
      {"rain_sub 2147483647", 100, 0},
      {"rain_sub -2147483648", 100, 255},
      {"rain_up 1", 60, 100},
      {"rain_up 100", 60, 160},
      {"rain_up 0", 0, 50},
      {"rain_up 0", 180, 200},
      {"rain_up 1", 199, 200},
      {"rain_up 1", 200, 255},
      {"rain_up 2147483647", 60, 255},
      {"rain_up -1", 60, -1},
      {"rain_up -2147483648", 60, -1},
      {"rain_down 1", 60, 49},
      {"rain_down 0", 255, 199},
      {"rain_down 100", 160, 60},
      {"rain_down 5", 40, 0},
      {"rain_down 0", 0, 0},
      {"rain_down 2147483647", 100, 0},
      {"rain_down -1", 60, -1},
  };
  // rain_up fits the larger of rain plus the argument and the start of the next 50-wide level (255
  // above level 4), capped at 255: 60 up 1 gives 100, and 60 up 100 gives 160. rain_down fits the
  // smaller of rain minus the argument and one below the current level's start, floored at 0: 255
  // down 0 gives 199. Negative arguments are ignored.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " at " + std::to_string(c.before));
    ScriptRig rig;
    rig.StartBody(std::string(c.op) + "\nrain_get\nrain_getlv\nend");
    GameData.SetRain(c.before);
    EXPECT_TRUE(rig.Step());
    // An ignored command leaves the starting value in place.
    const int32_t want = c.after < 0 ? c.before : c.after;
    // rain_get pushes the rain, and rain_getlv pushes its level, rain / 50 capped at 4, so 255
    // gives level 4.
    EXPECT_EQ(StackValues(), (std::vector<int32_t>{want, std::min(want / 50, 4)}));
    // Every accepted command redraws the rain picture, even one that leaves the value unchanged,
    // such as rain_add 0 at 0.
    EXPECT_EQ(rig.host.calls, c.after < 0 ? CommandLog{} : CommandLog{"ApplyRainPicture"});
  }
}

TEST(ScriptCommands, RainSoundChoice) {
  struct Case {
    const char* name;
    int32_t weather;
    int32_t background;
    int32_t previous;
    int32_t sound;
  };
  // At rain 100, level 2.
  const Case cases[] = {
      {"no rain weather", 0, 100, -1, -1},
      {"no rain weather stops the sound", 3, 100, 2, -1},
      {"outdoors", 2, 100, -1, 2},
      {"indoors", 2, 1100, -1, 7},
      {"thousands digit 2", 2, 2100, 3, 2},
      {"negative background", 2, -5, -1, 2},
      {"just below white", 2, 997, -1, 2},
      {"white without a sound", 2, 998, -1, -1},
      {"black after an outdoor sound", 2, 999, 0, 2},
      {"white after an indoor sound", 2, 998, 5, 7},
      {"white of another thousand", 2, 1998, 5, 7},
      {"white of another thousand, silent", 2, 1998, -1, -1},
      {"unchanged", 2, 100, 2, 2},
  };
  // Only weather 2 keeps a sound. A background whose thousands digit is 1 picks 7, and other
  // digits or a negative background pick 2. White and black of any thousand keep the previous
  // sound's indoor or outdoor choice, and stay silent when there was none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A rain change and a stage change must pick the sound the same way.
    for (const char* op : {"rain_set 100", "apply 0"}) {
      SCOPED_TRACE(op);
      ScriptRig rig;
      rig.StartBody(std::string(op) + "\nend");
      GameData.Weather = c.weather;
      // Shown and pending backgrounds are set equal, so apply 0 keeps the same background.
      GameData.Background = GameData.NextBackground = c.background;
      GameData.RainSound = c.previous;
      GameData.SetRain(100);
      rig.Step();
      EXPECT_EQ(GameData.RainSound, c.sound);
      CommandLog want = std::string(op) == "apply 0" ? CommandLog{"ChangeStage(0)"} : CommandLog{"ApplyRainPicture"};
      // SetRainSound is called only when the chosen sound differs from the previous one.
      if (c.sound != c.previous) want.push_back("SetRainSound(" + std::to_string(c.sound) + ")");
      // Only the stage change yields, after both host calls.
      if (std::string(op) == "apply 0") want.push_back("yield");
      EXPECT_EQ(rig.host.calls, want);
    }
  }
}

TEST(ScriptCommands, Calendar) {
  struct Case {
    const char* name;
    std::string body;
    CommandLog want;
    std::function<std::vector<int32_t>()> stack;
  };
  // setdate and settime take MMDD and HHMM, which the get commands split back into parts. weather
  // 9 is ignored, so getweather still gives 2. Each case that changes the clock logs one
  // SnapClock.
  const Case cases[] = {
      {"date", "setdate 1224\ngetdate\ngetmonth\ngetday\nweekday", {"SnapClock"},
       [] { return std::vector<int32_t>{1224, 12, 24, GetWeekday(12, 24)}; }},
      {"time", "settime 1830\ngettime\ngethour\ngetminute", {"SnapClock"},
       [] { return std::vector<int32_t>{1830, 18, 30}; }},
      {"weather", "weather 2\ngetweather\nweather 9\ngetweather", {}, [] { return std::vector<int32_t>{2, 2}; }},
      {"days", "adddays 3\ngetdate", {"SnapClock"}, [] { return std::vector<int32_t>{1104}; }},
      {"minutes", "addminutes -61\ngettime", {"SnapClock"}, [] { return std::vector<int32_t>{859}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRig rig;
    rig.StartBody(c.body + "\nend");
    EXPECT_TRUE(rig.Step());
    EXPECT_EQ(rig.host.calls, c.want);
    EXPECT_EQ(StackValues(), c.stack());
  }

  // The widest moves return at once, with the clock the record's own
  // arithmetic gives.
  for (const char* body : {"adddays 2147483647", "adddays -2147483648", "addminutes 2147483647",
                           "addminutes -2147483648"}) {
    SCOPED_TRACE(body);
    ScriptRig rig;
    rig.StartBody(std::string(body) + "\nend");
    // A copy taken before the step, given the same move, supplies the expected month, day, hour
    // and minute.
    TGameData model = GameData;
    // Reads the number after the space; std::stoi accepts both int limits.
    const int32_t n = std::stoi(std::string(body).substr(std::string(body).find(' ') + 1));
    if (std::string(body).starts_with("adddays")) {
      model.AddDays(n);
    } else {
      model.AddMinutes(n);
    }
    EXPECT_TRUE(rig.Step());
    // Even the widest move takes one step and makes one SnapClock call.
    EXPECT_EQ(rig.host.calls, (CommandLog{"SnapClock"}));
    EXPECT_EQ((std::array<int, 4>{GameData.Month, GameData.Day, GameData.Hour, GameData.Minute}),
              (std::array<int, 4>{model.Month, model.Day, model.Hour, model.Minute}));
  }
}

TEST(ScriptCommands, EveryCommandHasAHandlerAndYieldsWhereItMust) {
  // From fresh records with all arguments 0; 64 yields because it opens
  // the message window, 67 because the window is off.
  const std::vector<int> yielding = {64,  67,  72,  73,  97,  98,  99,  100, 101, 102,
                                     103, 104, 105, 120, 121, 122, 124, 128, 132, 133};
  // Runs every command opcode once from fresh records. Each one must not throw, and must either
  // yield or run on to end in the same step.
  for (int op = kFirstCommand; op <= kLastCommand; ++op) {
    const TOpInfo& info = kOpcodes[size_t(op)];
    SCOPED_TRACE(std::string(info.Mnemonic));
    ScriptRig rig;
    std::string body;
    // One push 0 per argument, so each command reads zeros from the stack.
    for (int i = 0; i < info.Args; ++i) body += "push 0\n";
    rig.StartBody(body + std::string(info.Mnemonic) + "\nend");
    bool ended = false;
    EXPECT_NO_THROW(ended = rig.Step());
    // A yield shows as "yield" at the end of the log, since the step stops there.
    const bool yielded = !rig.host.calls.empty() && rig.host.calls.back() == "yield";
    EXPECT_EQ(yielded, std::count(yielding.begin(), yielding.end(), op) == 1);
    // A command that does not yield lets the step reach end.
    EXPECT_EQ(ended, !yielded);
  }
}

}  // namespace
