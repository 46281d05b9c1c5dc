/*
 * Checks three text helpers against tables of inputs: StrToFixed3 reads a decimal into
 * thousandths, ParseSongVersion reads a version from fixed character positions, and CutCommaField
 * peels trimmed comma fields off a string in place. A fixture then drives ExpandNamePattern, whose
 * list is allocated through a TMemMan and freed through the same one. ResetGameRecords runs around
 * each pattern test, so ErrLog counts start from zero.
 */
#include "game/shell/records/SongText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/records/GameRecords.h"

namespace {

// Digits after the point are cut at three, never rounded, so "1.2345" gives 1234. A 'T' is passed
// over wherever it stands ("2T.T5" reads as 2.5, so 2500), while '-', ',' or a second '.' ends the
// number. Results stop at INT32_MAX: "2147483.647" meets it exactly, and anything larger clamps to
// it.
TEST(StrToFixed3, ReadsUpToThreeFractionDigits) {
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"1.5", 1500},
      {"12", 12000},
      {"0.001", 1},
      {"1.2345", 1234},
      {"T2.25", 2250},
      {"", 0},
      {"-1.5", 0},
      {"3.14159", 3141},
      {"1..5", 1000},
      {"1,5", 1000},
      {".5", 500},
      {"2T.T5", 2500},
      {"7\x83\x54", 7000},   // a double-byte character ends the walk
      {"7.\x82\x4F", 7000},
      {"2147483", 2147483000},
      {"2147483.647", INT32_MAX},
      {"2147484", INT32_MAX},
      {"123456789012345678901234567890", INT32_MAX},
      {"99999999999999999999.999", INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFixed3(c.text), c.want) << c.text;
}

// The fourth character gives the hundreds, and the last two are read as one integer and added:
// "VER2.10" is 2 * 100 + 10 = 210. Any length but seven, or a part that does not read, gives 0.
// The pair may hold a sign (100 - 5 = 95), a leading space or a '$' hex form ("$F" adds 15), but
// not a trailing space.
TEST(ParseSongVersion, ReadsTheFourthAndLastTwoCharacters) {
  const struct {
    const char* text;
    int32_t want;
  } cases[] = {
      {"VER1.05", 105},
      {"VER2.10", 210},
      {"VER1.0", 0},
      {"VER1.050", 0},
      {"VERx.05", 0},
      {"VER1.x5", 0},
      {"VER1.-5", 95},
      {"VER1. 5", 105},
      {"VER1.5 ", 0},
      {"VER1.$F", 115},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSongVersion(c.text), c.want) << c.text;
}

// Each cut returns the text before the first comma, trimmed, and leaves everything after that
// comma as it was, so "a, b ,c" leaves " b ,c". Once the text is empty, further cuts return empty
// fields.
TEST(CutCommaField, CutsTrimmedFieldsAndKeepsTheRest) {
  const struct {
    AnsiString text;
    std::vector<std::pair<AnsiString, AnsiString>> steps;  // field, text left
  } cases[] = {
      {"a, b ,c", {{"a", " b ,c"}, {"b", "c"}, {"c", ""}, {"", ""}}},
      {",x,", {{"", "x,"}, {"x", ""}}},
      {"  ", {{"", ""}}},
      // CP932 fields: trims never split a character.
      {"\x83\x5B\x83\x5E ,\x82\xA0\x82\xA2", {{"\x83\x5B\x83\x5E", "\x82\xA0\x82\xA2"}, {"\x82\xA0\x82\xA2", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AnsiString text = c.text;
    for (const auto& [field, left] : c.steps) {
      EXPECT_EQ(CutCommaField(text), field);
      EXPECT_EQ(text, left);
    }
  }
}

class ExpandNamePatternTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGameRecords(); }
  void TearDown() override { ResetGameRecords(); }

  std::vector<AnsiString> Expand(const AnsiString& pattern) {
    TStringList* list = ExpandNamePattern(pattern, memMan_);
    std::vector<AnsiString> out;
    if (list == nullptr) return out;
    for (int i = 0; i < list->Count(); ++i) out.push_back((*list)[i]);
    memMan_.Delete(list);
    return out;
  }

  TMemMan memMan_{nullptr};
};

std::vector<AnsiString> Names(const AnsiString& prefix, int from, int to, const AnsiString& suffix) {
  std::vector<AnsiString> out;
  for (int c = from; c <= to; ++c) out.push_back(prefix + char(c) + suffix);
  return out;
}

TEST_F(ExpandNamePatternTest, ExpandsSetsAndRanges) {
  const struct {
    AnsiString pattern;
    std::vector<AnsiString> want;
  } cases[] = {
      {"scene[1-3].png", {"scene1.png", "scene2.png", "scene3.png"}},
      {"a[xyz]", {"ax", "ay", "az"}},
      {"f[a-ce]", {"fa", "fb", "fc", "fd", "fe"}},
      {"[]x", {"[]x"}},
      {"noframe.png", {"noframe.png"}},
      {"x[a]", {"xa"}},
      {"x[", {"x["}},
      {"x]a[b]", {"x]a[b]"}},
      {"[-!]", {"!"}},               // from the space upward
      {"a[3-1]", {"a3"}},            // a range downward adds nothing
      {"a[1-\xB1]", {"a1"}},         // a range ending at a byte >= 0x80 adds nothing
      {"a[1-\x90]", {"a[1-\x90]"}},  // a lead byte takes the ']' into its character
      // The long vowel mark (81 5B) holds a '[' as its second byte.
      {"\x83\x66\x81\x5B\x83\x5E[1-2].png", {"\x83\x66\x81\x5B\x83\x5E" "1.png", "\x83\x66\x81\x5B\x83\x5E" "2.png"}},
      {"\x83\x5D[ab]", {"\x83\x5D" "a", "\x83\x5D" "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.pattern), c.want) << c.pattern;

  // An ASCII character after a byte >= 0x80 adds every code from it up.
  constexpr int kHigh = int8_t(0xB1);
  std::vector<AnsiString> want = {"n\xB1"};
  for (const AnsiString& name : Names("n", kHigh + 1, 'A', "")) want.push_back(name);
  const std::vector<AnsiString> got = Expand("n[\xB1-A]");
  EXPECT_EQ(got, want);
  // want[0] is the high byte itself and want[1] is code kHigh + 1, so code 0 sits at index 1 -
  // (kHigh + 1) = 79.
  const size_t zero = size_t(1 - (kHigh + 1));
  ASSERT_GT(got.size(), zero);
  EXPECT_EQ(got[zero], AnsiString("n") + '\0');  // code 0 is kept; the resolver refuses it
  EXPECT_EQ(ErrLog.Count(), 0);
}

TEST_F(ExpandNamePatternTest, StopsAtTheNameCapWithOneLogLine) {
  // Each '\x80' then '~' range adds 254 names: far past the cap.
  AnsiString set = "-";
  for (int i = 0; i < 200; ++i) set += "\x80~";
  const std::vector<AnsiString> got = Expand("p[" + set + "].png");
  // 200 ranges of 254 names each would give 50800 names. The result stops exactly at the cap, and
  // only one log line is written, which names 1024.
  ASSERT_EQ(got.size(), size_t(kMaxPatternNames));
  EXPECT_EQ(got.front(), AnsiString("p\x81.png"));
  const std::vector<AnsiString> log = ErrLog.Lines();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("1024"), AnsiString::npos);

  // Exactly at the cap nothing is cut.
  ResetGameRecords();
  AnsiString exact;
  // Letters repeat every 26, and each one still yields its own name, so the count equals the set's
  // length.
  for (int i = 0; i < kMaxPatternNames; ++i) exact += char('a' + i % 26);
  EXPECT_EQ(Expand("[" + exact + "]").size(), size_t(kMaxPatternNames));
  EXPECT_EQ(ErrLog.Count(), 0);
}

TEST_F(ExpandNamePatternTest, WithoutAMemoryManagerGivesNullAndALogLine) {
  EXPECT_EQ(ExpandNamePattern("a[1-2]"), nullptr);
  EXPECT_EQ(ErrLog.Count(), 1);
}

}  // namespace
