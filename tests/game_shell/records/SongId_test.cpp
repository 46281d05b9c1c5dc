// The text form of song identifiers and the checks that keep them inside
// their folder.
#include "game/shell/records/SongId.h"

#include <gtest/gtest.h>

#include <array>

#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace {

// An identifier built from fewer than four characters is padded with zero bytes, and its text ends
// at the first zero, so "AB" gives "AB" and the empty identifier gives "".
TEST(SongId, TextStopsAtTheFirstZero) {
  EXPECT_EQ(SongIdText(TSongID("DEMO")), "DEMO");
  EXPECT_EQ(SongIdText(TSongID("AB")), "AB");
  EXPECT_EQ(SongIdText(TSongID()), "");
}

// An identifier is safe only when its four bytes form whole characters. A lead byte needs a valid
// trail byte inside the four, and a stray high byte, a control byte, 0x7F, slash or backslash
// makes it unsafe. Dots are allowed.
TEST(SongId, SafeIdentifiersAreFourWholeCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    bool safe;
  };
  const Case cases[] = {
      {"letters", "DEMO", true},
      {"two double-byte characters", "\x83\x5C\x83\x5C", true},
      {"dots", "..ab", true},
      {"half-width katakana", "\xB1\xB2\xB3\xB4", true},
      {"two bytes", "AB", false},
      {"backslash", "a\\bc", false},
      {"slash", "a/bc", false},
      {"control byte", "ab\x01" "c", false},
      {"delete", "ab\x7F" "c", false},
      {"three bytes and a lead byte", "abc\x83", false},
      {"lead byte with a bad trail", "\x83\x1F" "ab", false},
      {"no single-byte character", "\x80" "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeSongId(TSongID(c.bytes)), c.safe);
  }
}

TEST(SongId, FolderNamesGiveIdentifiersWhenSafe) {
  struct Case {
    const char* utf8;
    const char* id;  // null: skipped
  };
  const Case cases[] = {
      {"DEMO", "DEMO"},
      {"\xE3\x82\xBD\xE3\x82\xBD", "\x83\x5C\x83\x5C"},  // two katakana so
      {"..ab", "..ab"},
      {"ABCDE", nullptr},
      {"AB", nullptr},
      {"a\\bc", nullptr},
      {"ab\x01" "c", nullptr},
      {"\xF0\x9F\x98\x80", nullptr},  // an emoji has no CP932 form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // The "KEEP" preset shows that a failed conversion leaves the identifier untouched. A name of
    // five characters, or one with no CP932 form, fails.
    TSongID id("KEEP");
    EXPECT_EQ(SongIdFromFolderName(c.utf8, id), c.id != nullptr);
    EXPECT_EQ(id, TSongID(c.id != nullptr ? c.id : "KEEP"));
  }
}

TEST(SongId, SetSongIdTakesFourCharactersUpperCasedAnyOtherLengthEmpty) {
  struct Case {
    const char* text;
    std::array<char, 4> id;
  };
  for (const Case& c : {Case{"vl05", {'V', 'L', '0', '5'}}, Case{"VL12", {'V', 'L', '1', '2'}},
                        Case{"abc", {}}, Case{"abcde", {}}, Case{"", {}}}) {
    SCOPED_TRACE(c.text);
    // The "XXXX" preset shows that a text of the wrong length clears the identifier to zero bytes
    // rather than keeping it. Four-character texts are upper-cased.
    TSongID song("XXXX");
    SetSongId(song, c.text);
    EXPECT_EQ(song.Id, c.id);
  }
}

}  // namespace
