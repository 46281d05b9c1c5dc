/*
 * Checks ReadAlbumTable, which reads a text table from a stream into a TAlbumSlots and keeps only
 * the pictures the seen test accepts. Read puts the text in a memory stream, seeds slot 3 with an
 * old entry, runs the read, and turns the result into a map holding only the filled slots. Read
 * also checks that no count goes past kPictures and that every unused entry is -1. Each case's
 * rows come from zotest::AlbumTableText: the first number of a row is the slot and the rest are
 * pictures.
 */
#include "game/screens/extras/AlbumTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/game/ExtrasFiles.h"

namespace {

std::map<int, std::vector<int>> Read(const std::string& text, const TSeenTest& seen) {
  TMemoryStream s;
  s.WriteBuffer(text.data(), int64_t(text.size()));
  s.SetPosition(0);
  TAlbumSlots slots;
  slots.Pictures[3][0] = 777;  // emptied by the read
  slots.Counts[3] = 1;
  ReadAlbumTable(&s, seen, slots);
  std::map<int, std::vector<int>> out;
  // Every slot is walked, not just the ones a case names, so a picture in the wrong slot or a
  // stale entry fails the comparison.
  for (int slot = 0; slot < TAlbumSlots::kSlots; ++slot) {
    EXPECT_LE(slots.Counts[slot], TAlbumSlots::kPictures);
    std::vector<int>& pictures = out[slot];
    for (int i = 0; i < TAlbumSlots::kPictures; ++i) {
      if (i < slots.Counts[slot])
        pictures.push_back(slots.Pictures[slot][i]);
      else
        EXPECT_EQ(slots.Pictures[slot][i], -1) << slot;
    }
    // Empty slots are dropped so that want maps list only filled slots; the seeded slot 3 must
    // therefore vanish unless a row fills it.
    if (pictures.empty()) out.erase(slot);
  }
  return out;
}

TEST(AlbumTable, RowsFillTheirSlotsWithSeenPictures) {
  const auto all = [](int) { return true; };
  const std::set<int> someSeen = {0, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  // The seen test for the skipping cases: pictures 501 and 504 are not in the set (flags 11 and 14
  // are), so row {4, 501, 502, 503, 500} keeps 502, 503 and 500.
  const auto some = [&](int flag) { return someSeen.count(flag) != 0; };
  const struct {
    const char* name;
    std::vector<std::vector<int>> rows;
    TSeenTest seen;
    std::map<int, std::vector<int>> want;
  } cases[] = {
      {"slots 0 and 44 taken, 45 and -1 ignored",
       {{0, 500}, {44, 501}, {45, 502}, {-1, 503}},
       all,
       {{0, {500}}, {44, {501}}}},
      {"a 0 ends the row", {{5, 500, 501, 0, 502}}, all, {{5, {500, 501}}}},
      {"nine seen keep the first 8",
       {{6, 500, 501, 502, 503, 504, 505, 506, 507, 508}},
       all,
       {{6, {500, 501, 502, 503, 504, 505, 506, 507}}}},
      {"two rows of one slot append in file order", {{9, 503, 501}, {2, 500}, {9, 502}}, all,
       {{2, {500}}, {9, {503, 501, 502}}}},
      {"499 and 628 are never seen", {{1, 499, 628, 627, 500, -2147483647}}, all, {{1, {627, 500}}}},
      {"unseen pictures are skipped, not the end",
       {{4, 501, 502, 503, 500}, {7, 510, 511, 512, 513, 514, 515, 516, 517, 518}},
       some,
       {{4, {502, 503, 500}}, {7, {510, 511, 512, 513, 514, 515, 516, 517}}}},
      {"a slot of unseen pictures stays empty", {{8, 501, 504}}, some, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(zotest::AlbumTableText(c.rows), c.seen), c.want);
  }
}

TEST(AlbumTable, NothingReadableLeavesEverySlotEmpty) {
  const auto all = [](int) { return true; };
  // The texts are empty, a line that is not a table, and a row that does not parse; none of them
  // may fill a slot.
  for (const std::string& text : {std::string(), std::string("no table\n"), std::string("x,#\n")}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Read(text, all).empty());
  }
  // A null stream must still clear the slots: the count of 3 put here has to come back as 0.
  TAlbumSlots slots;
  slots.Counts[0] = 3;
  ReadAlbumTable(nullptr, all, slots);
  EXPECT_EQ(slots.Counts[0], 0);
}

}  // namespace
