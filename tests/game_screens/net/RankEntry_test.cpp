/*
 * Table tests for TRankEntry, a two-field ID and password editor. Each case drives a fresh entry
 * with keys, pastes or clicks, then checks the ID field's text, scroll offset and caret. The
 * expectations treat the caret as a column inside a window of columns 0 to 25, so the absolute
 * position is scroll plus caret. A second test covers Tab and clicks switching the current field,
 * the starred password line and wiping the password.
 */
#include "game/screens/net/RankEntry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One scenario: keys acts on a fresh entry, and text, scroll and caret are the expected state of
// the ID field afterwards.
struct EntryCase {
  const char* name;
  std::function<void(TRankEntry&)> keys;
  std::string text;
  int scroll;
  int caret;
};

void TypeAll(TRankEntry& e, const std::string& s) {
  for (char c : s) e.Type(c);
}

// Letters cycle a to z, so Letters(k) is a prefix of Letters(n) for k below n, which lets
// expectations splice pieces of one string.
std::string Letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char('a' + i % 26);
  return s;
}

TEST(TRankEntry, KeysEditTheCurrentFieldAndKeepTheCaretInItsWindow) {
  const std::string s70 = Letters(70);
  // The first case traces both the length cap and the window: of 70 typed letters only 64 are
  // kept. With the caret at the end in column 25, the scroll is 64 - 25 = 39.
  const EntryCase cases[] = {
      {"70 typed keep 64", [&](TRankEntry& e) { TypeAll(e, s70); }, s70.substr(0, 64), 39, 25},
      {"26th character scrolls", [](TRankEntry& e) { TypeAll(e, Letters(26)); }, Letters(26), 1, 25},
      {"25 stay in the window", [](TRankEntry& e) { TypeAll(e, Letters(25)); }, Letters(25), 0, 25},
      {"BackSpace at column 1 with scroll 10",
       [](TRankEntry& e) {
         TypeAll(e, Letters(36));  // scroll 11, column 25
         for (int i = 0; i < 25; ++i) e.Left();  // scroll 11, column 0
         e.Left();                                // scroll 10, column 0
         e.Right();                               // scroll 10, column 1
         // Backspace removes the character at absolute position 10 (scroll 10 plus column 1). The
         // expected scroll 2 and column 8 still put the caret at position 10.
         e.BackSpace();
       },
       Letters(10) + Letters(36).substr(11), 2, 8},
      {"BackSpace at column 0 with scroll 3",
       [](TRankEntry& e) {
         TypeAll(e, Letters(30));  // scroll 5
         for (int i = 0; i < 27; ++i) e.Left();  // scroll 3, column 0
         // The caret is at absolute position 3, so the letter at position 2 is removed. The
         // expected state keeps the caret at position 2 with the window back at scroll 0.
         e.BackSpace();
       },
       Letters(2) + Letters(30).substr(3), 0, 2},
      {"BackSpace at the start does nothing",
       [](TRankEntry& e) {
         TypeAll(e, "abc");
         e.Home();
         e.BackSpace();
       },
       "abc", 0, 0},
      {"BackSpace in the middle",
       [](TRankEntry& e) {
         TypeAll(e, "abcd");
         e.Left();
         e.BackSpace();
       },
       "abd", 0, 2},
      {"Left at the start stays", [](TRankEntry& e) { e.Left(); }, "", 0, 0},
      {"Right at the end stays",
       [](TRankEntry& e) {
         TypeAll(e, "ab");
         e.Right();
       },
       "ab", 0, 2},
      {"Right at column 25 scrolls",
       [](TRankEntry& e) {
         TypeAll(e, Letters(30));
         e.Home();
         // Starting from column 0, the 26th step right would reach column 26, so the window
         // scrolls by one instead and the caret stays in column 25.
         for (int i = 0; i < 26; ++i) e.Right();
       },
       Letters(30), 1, 25},
      {"Home", [](TRankEntry& e) { TypeAll(e, Letters(40)); e.Home(); }, Letters(40), 0, 0},
      {"End short", [](TRankEntry& e) { TypeAll(e, "abc"); e.Home(); e.End(); }, "abc", 0, 3},
      {"End long", [](TRankEntry& e) { TypeAll(e, Letters(40)); e.Home(); e.End(); }, Letters(40), 15, 25},
      {"Delete after the caret",
       [](TRankEntry& e) {
         TypeAll(e, "abc");
         e.Home();
         e.Delete();
       },
       "bc", 0, 0},
      {"Delete at the end does nothing", [](TRankEntry& e) { TypeAll(e, "abc"); e.Delete(); }, "abc", 0, 3},
      {"insert in the middle",
       [](TRankEntry& e) {
         TypeAll(e, "ac");
         e.Left();
         e.Type('b');
       },
       "abc", 0, 2},
      {"every refused character",
       [](TRankEntry& e) {
         // Each byte here is refused, the blank, control bytes and high bytes included, so nothing
         // reaches the field.
         for (char c : std::string("()<>,;:\\\"[] \x7f\x01\xb1\x82")) e.Type(c);
       },
       "", 0, 0},
      {"Ctrl+V skips double-byte and kana whole",
       [](TRankEntry& e) { e.Paste("\xb1" "ab" "\x8a\xbf" "c"); }, "abc", 0, 3},
      {"paste keeps 64 bytes of the text", [](TRankEntry& e) { e.Paste(Letters(70)); }, Letters(64), 39, 25},
      {"paste drops refused bytes", [](TRankEntry& e) { e.Paste("a b(c)\r\n"); }, "abc", 0, 3},
      {"click on the current line moves the caret",
       [](TRankEntry& e) {
         TypeAll(e, Letters(10));
         // The x offset is six label cells of 6 units, plus four text cells, plus 3. The expected
         // caret is column 4, so a click inside a cell lands before that character.
         e.ClickLine(TRankEntry::kId, 6 * 6 + 6 * 4 + 3);
       },
       Letters(10), 0, 4},
      {"click past the text goes to its end",
       [](TRankEntry& e) {
         TypeAll(e, "abc");
         // Column 20 lies past the three typed letters, so the caret goes to the text's end,
         // column 3.
         e.ClickLine(TRankEntry::kId, 6 * 6 + 6 * 20);
       },
       "abc", 0, 3},
      {"click on the label leaves the caret",
       [](TRankEntry& e) {
         TypeAll(e, "abc");
         // x 10 falls inside the 36 units of the label, so the caret is left at 3.
         e.ClickLine(TRankEntry::kId, 10);
       },
       "abc", 0, 3},
  };
  for (const auto& c : cases) {
    // Each assertion message names its case, since all cases share one loop.
    SCOPED_TRACE(c.name);
    TRankEntry e;
    c.keys(e);
    const TRankEntry::TField& f = e.Field(TRankEntry::kId);
    EXPECT_EQ(f.text, c.text);
    EXPECT_EQ(f.scroll, c.scroll);
    EXPECT_EQ(f.caret, c.caret);
  }
}

TEST(TRankEntry, TabAndClicksSwitchFieldsAndThePasswordShowsAsStars) {
  TRankEntry e;
  e.SetText(TRankEntry::kId, "player");
  EXPECT_EQ(e.Field(TRankEntry::kId).caret, 6);
  e.Tab();
  EXPECT_EQ(e.Current(), TRankEntry::kPassword);
  for (char c : std::string("secret")) e.Type(c);
  EXPECT_EQ(e.Line(TRankEntry::kId), "ID:   player");
  EXPECT_EQ(e.Line(TRankEntry::kPassword), "Pass: ******");
  // A click on the other line only switches.
  e.ClickLine(TRankEntry::kId, 36);
  EXPECT_EQ(e.Current(), TRankEntry::kId);
  EXPECT_EQ(e.Field(TRankEntry::kId).caret, 6);
  // Now that the ID line is current, a click at x 36, just past the label, moves the caret to
  // column 0.
  e.ClickLine(TRankEntry::kId, 36);
  EXPECT_EQ(e.Field(TRankEntry::kId).caret, 0);
  e.Tab();
  EXPECT_EQ(e.Current(), TRankEntry::kPassword);
  e.WipePassword();
  EXPECT_EQ(e.Field(TRankEntry::kPassword).text, "");
  // A long ID shows its window of 26.
  e.SetText(TRankEntry::kId, Letters(40));
  // Forty letters with the caret at the end give scroll 15, so after the label the line shows
  // letters 15 to 39.
  EXPECT_EQ(e.Line(TRankEntry::kId), "ID:   " + Letters(40).substr(15));
}

}  // namespace
