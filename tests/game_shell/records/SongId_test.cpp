#include "game/shell/records/SongId.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(SongId, FourCharactersUpperCasedAnyOtherLengthEmpty) {
  struct Case {
    const char* text;
    std::array<char, 4> id;
  };
  for (const Case& c : {Case{"vl05", {'V', 'L', '0', '5'}}, Case{"VL12", {'V', 'L', '1', '2'}},
                        Case{"abc", {}}, Case{"abcde", {}}, Case{"", {}}}) {
    SCOPED_TRACE(c.text);
    TSongID song("XXXX");
    SetSongId(song, c.text);
    EXPECT_EQ(song.Id, c.id);
  }
}

}  // namespace
