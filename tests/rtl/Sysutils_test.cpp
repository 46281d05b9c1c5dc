/*
 * Tests the CP932 string helpers. Literals must compile to CP932, and stepping by character must
 * keep trail bytes inside their character. Upper-casing touches ASCII letters only, and integers,
 * hex and printf-style text of any length must format. The lenient CP932 and UTF-8 conversions
 * mark what they cannot convert instead of failing.
 */
#include "rtl/Sysutils.h"

#include <gtest/gtest.h>

#include <chrono>

#include <cstdint>
#include <vector>

#include "tests/support/TestSupport.h"

using zotest::ByteString;

namespace {

// UTF-8 expectations are written as u8 literals, which the execution
// charset leaves alone.
using zotest::U8;

}  // namespace

TEST(Sysutils, LiteralsAreCp932) {
  // Two CP932 bytes plus the NUL make 3; a UTF-8 literal of this character takes 4, so the test is
  // skipped.
  if (sizeof("ア") != 3) GTEST_SKIP() << "clang keeps UTF-8 literals";
  EXPECT_EQ(AnsiString("ア"), ByteString("83 41"));
}

TEST(Sysutils, CharacterStepsKeepTrailBytesInsideTheirCharacter) {
  // "a", ソ (83 5C: the trail byte is a backslash), "b", a lone lead byte.
  const std::string s = ByteString("61 83 5c 62 83");
  // From a lead byte the next character starts two bytes on. The lone lead byte at the end steps
  // only one.
  const size_t next[] = {1, 3, 3, 4, 5};
  const bool trail[] = {false, false, true, false, false};
  for (size_t pos = 0; pos < s.size(); ++pos) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(NextCharPos(s, pos), next[pos]);
    EXPECT_EQ(IsTrailByteAt(s, pos), trail[pos]);
  }
  EXPECT_EQ(NextCharPos(s, s.size()), s.size());
  EXPECT_FALSE(IsTrailByteAt(s, s.size()));
  // A run of lead bytes pairs up from the start.
  const std::string leads = ByteString("83 83 83 41");
  EXPECT_TRUE(IsTrailByteAt(leads, 1));
  EXPECT_FALSE(IsTrailByteAt(leads, 2));
  EXPECT_TRUE(IsTrailByteAt(leads, 3));
}

// Only ASCII letters outside double-byte characters are raised, so a trail byte in the a to z
// range survives. A half-width katakana byte is no lead byte, so the letter after it is raised.
// The last check confirms two distinct double-byte characters stay distinct.
TEST(Sysutils, AsciiUpperCaseSkipsDoubleByteCharacters) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"ascii", "abc-XYZ_09", "ABC-XYZ_09"},
      {"katakana a stays", ByteString("83 41"), ByteString("83 41")},
      {"katakana di keeps its lower-case trail", ByteString("83 61"), ByteString("83 61")},
      {"letters around a double-byte char", ByteString("61 83 61 7a"), ByteString("41 83 61 5a")},
      {"half-width katakana is single-byte", ByteString("b1 61"), ByteString("b1 41")},
      {"lone lead byte at the end", ByteString("61 83"), ByteString("41 83")},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsciiUpperCase(c.in), c.want);
  }
  EXPECT_NE(AsciiUpperCase(ByteString("83 41")), AsciiUpperCase(ByteString("83 61")));
}

TEST(Sysutils, NumbersFormat) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");

  // Pads to at least 8 lowercase digits and grows past 8 when the value needs it.
  EXPECT_EQ(FormatHex8(0), "00000000");
  EXPECT_EQ(FormatHex8(0xDEADBEEF), "deadbeef");
  EXPECT_EQ(FormatHex8(uintptr_t(1) << 32), "100000000");
  EXPECT_EQ(FormatHex8(UINTPTR_MAX), std::string(2 * sizeof(uintptr_t), 'f'));
}

TEST(Sysutils, FormatStrTakesAnyLength) {
  EXPECT_EQ(FormatStr("AllocErr Call(%s)", FormatHex8(0x1234).c_str()), "AllocErr Call(00001234)");
  EXPECT_EQ(FormatStr("%s", ""), "");
  // Past any fixed first buffer, with arguments used after the long part.
  const std::string longText(5000, 'x');
  EXPECT_EQ(FormatStr("%s|%d|%s", longText.c_str(), -7, "end"), longText + "|-7|end");
}

TEST(Sysutils, Cp932ToUtf8) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // An unassigned pair counts as one bad character, so the following 41 survives. A lead byte
  // before a line break does not swallow the break.
  const Case cases[] = {
      {"5C trail and backslash", ByteString("83 5c 95 5c 5c"), U8(u8"ソ表\\")},
      {"tilde stays ascii", "~", "~"},
      {"half-width katakana", ByteString("b1"), U8(u8"ｱ")},
      {"full-width tilde", ByteString("81 60"), U8(u8"～")},
      {"unassigned pair is one bad character", ByteString("85 40 41"), U8(u8"\uFFFDA")},
      {"bad single bytes", ByteString("80 41 ff"), U8(u8"\uFFFDA\uFFFD")},
      {"lead before a line break keeps the break", ByteString("83 0a"), U8(u8"\uFFFD\n")},
      {"cut off at the end", ByteString("61 83"), U8(u8"a\uFFFD")},
      {"NUL passes", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Cp932ToUtf8(c.in), c.want);
  }
  // Longer than any one conversion buffer.
  std::string many;
  std::string manyUtf8;
  // 3000 repeats of 4 bytes make 12000 input bytes.
  for (int i = 0; i < 3000; ++i) {
    many += ByteString("83 5c 85 40");
    manyUtf8 += U8(u8"ソ\uFFFD");
  }
  EXPECT_EQ(Cp932ToUtf8(many), manyUtf8);
}

TEST(Sysutils, Utf8ToCp932) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"kana, kanji, backslash", U8(u8"ソ表\\"), ByteString("83 5c 95 5c 5c")},
      {"half-width katakana", U8(u8"ｱ"), ByteString("b1")},
      {"character CP932 lacks", U8(u8"é😀x"), "??x"},
      {"broken UTF-8 byte by byte", ByteString("ff c3 41"), "??A"},
      {"cut off at the end", ByteString("41 e3 82"), "A?"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp932(c.in), c.want);
  }
}

// <chrono> carries a literal that CP932 cannot hold; the build must still
// compile it under the CP932 execution charset.
TEST(Sysutils, ChronoCompilesUnderTheExecutionCharset) {
  EXPECT_EQ(std::chrono::milliseconds(1500).count(), 1500);
}
