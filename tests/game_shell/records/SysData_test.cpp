// The system record: its layout, the song order and table, best scores and
// the online ID.
#include "game/shell/records/SysData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/records/RecordLayout.h"
#include "plat/Clock.h"
#include "tests/support/TestSupport.h"

namespace {

// Installs a manual clock for the test's life.
class ClockScope {
 public:
  // The clock time is set before the clock is installed. The clock it replaces is kept and put
  // back by the destructor, so later tests see their own clock.
  explicit ClockScope(uint64_t ms) : clock_(std::make_shared<plat::ManualClock>()) {
    clock_->SetMs(ms);
    previous_ = plat::SetClock(clock_);
  }
  ~ClockScope() { plat::SetClock(previous_); }
  plat::ManualClock& clock() { return *clock_; }

 private:
  std::shared_ptr<plat::ManualClock> clock_;
  std::shared_ptr<plat::Clock> previous_;
};

TEST(TSysData, LayoutGolden) {
  struct FieldAt {
    const char* name;
    uint32_t offset, size;
  };
  // The offsets run on without gaps: 24 + 256 songs * 4 bytes = 1048, then 1048 + 3 levels * 256
  // entries * 16 bytes = 13336, then 13336 + 65 = 13401, and the record data ends at 13421.
  const FieldAt sysLayout[] = {{"GlobalFlags", 0, 8},    {"SeenFlags", 8, 16},   {"Songs", 24, 1024},
                               {"Ranking", 1048, 12288}, {"OnlineId", 13336, 65}, {"SongAvailable", 13401, 20}};
  const FieldAt rankLayout[] = {{"Score", 0, 4}, {"Stamp", 4, 4}, {"CheckX", 8, 4}, {"Name", 12, 4}};
  ASSERT_EQ(TSysData::Layout().size(), std::size(sysLayout));
  for (size_t f = 0; f < std::size(sysLayout); ++f) {
    EXPECT_STREQ(TSysData::Layout()[f].Name, sysLayout[f].name);
    EXPECT_EQ(TSysData::Layout()[f].Offset, sysLayout[f].offset);
    EXPECT_EQ(TSysData::Layout()[f].Size, sysLayout[f].size);
  }
  ASSERT_EQ(TRankingData::Layout().size(), std::size(rankLayout));
  for (size_t f = 0; f < std::size(rankLayout); ++f) {
    EXPECT_STREQ(TRankingData::Layout()[f].Name, rankLayout[f].name);
    EXPECT_EQ(TRankingData::Layout()[f].Offset, rankLayout[f].offset);
    EXPECT_EQ(TRankingData::Layout()[f].Size, rankLayout[f].size);
  }

  auto s = std::make_unique<TSysData>();
  for (int i = 0; i < 8; ++i) s->GlobalFlags[i] = uint8_t(0x10 + i);
  for (int i = 0; i < 16; ++i) s->SeenFlags[i] = uint8_t(0x20 + i);
  // Each four-byte ID mixes in i and i >> 4, so every slot holds a different ID and a shifted slot
  // shows.
  for (int i = 0; i < 256; ++i) s->Songs[i] = TSongID(std::string{'S', char('A' + i % 26), char(i), char(i >> 4)});
  for (int level = 0; level < 3; ++level) {
    for (int i = 0; i < 256; ++i) {
      TRankingData& r = s->Ranking[level][i];
      // Score, stamp and check each hold the level and the index, so an entry written at the wrong
      // place fails its own compare.
      r.Score = 0x01000000u * uint32_t(level + 1) + uint32_t(i);
      r.Stamp = 0x02000000u + uint32_t(level << 16 | i);
      r.CheckX = 0x80000000u | uint32_t(level << 12 | i);
      std::memcpy(r.Name, "NAME", 4);
      r.Name[3] = char(i);
    }
  }
  for (int i = 0; i < 64; ++i) s->OnlineId[i] = char('a' + i % 26);
  for (int i = 0; i < 20; ++i) s->SongAvailable[i] = uint8_t(i & 1);

  // The buffer is prefilled with 0xEE, so any byte that Serialize leaves unwritten fails the zero
  // check on the tail.
  std::vector<uint8_t> bytes(TSysData::kSize, 0xEE);
  s->Serialize(std::span<uint8_t, TSysData::kSize>(bytes.data(), TSysData::kSize));
  EXPECT_EQ(0, std::memcmp(&bytes[0], s->GlobalFlags, 8));
  EXPECT_EQ(0, std::memcmp(&bytes[8], s->SeenFlags, 16));
  for (int i = 0; i < 256; ++i) EXPECT_EQ(0, std::memcmp(&bytes[24 + 4 * i], s->Songs[i].Id.data(), 4));
  for (int level = 0; level < 3; ++level) {
    for (int i = 0; i < 256; ++i) {
      const TRankingData& r = s->Ranking[level][i];
      // Entries are 16 bytes in blocks of 4096 per level; for example, level 1, entry 2 sits at
      // 1048 + 4096 + 32 = 5176.
      const uint8_t* at = &bytes[1048 + 4096 * level + 16 * i];
      // Reads little-endian; widening the top byte to uint32_t keeps the shift by 24 out of int's
      // sign bit.
      auto le = [](const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
      ASSERT_EQ(le(at), r.Score);
      ASSERT_EQ(le(at + 4), r.Stamp);
      ASSERT_EQ(le(at + 8), r.CheckX);
      ASSERT_EQ(0, std::memcmp(at + 12, r.Name, 4));
    }
  }
  EXPECT_EQ(0, std::memcmp(&bytes[13336], s->OnlineId, 65));
  EXPECT_EQ(0, std::memcmp(&bytes[13401], s->SongAvailable, 20));
  for (size_t i = 13421; i < TSysData::kSize; ++i) EXPECT_EQ(bytes[i], 0) << "padding byte " << i;

  auto back = std::make_unique<TSysData>();
  ASSERT_TRUE(back->Deserialize(std::span<const uint8_t, TSysData::kSize>(bytes.data(), TSysData::kSize)));
  EXPECT_TRUE(*back == *s);
  // An ID without its NUL is refused and changes nothing.
  bytes[13336 + 64] = 'x';
  EXPECT_FALSE(back->Deserialize(std::span<const uint8_t, TSysData::kSize>(bytes.data(), TSysData::kSize)));
  EXPECT_TRUE(*back == *s);
}

// Added as XM01, VL09, PW03 but read back as VL09, PW03, XM01, so the order comes from the prefix
// and not from insertion or the alphabet. Slots past the last song and out of range both give an
// empty ID.
TEST(TSysData, SongOrder) {
  TSysData s;
  for (const char* id : {"XM01", "VL09", "PW03"}) s.FindSong(TSongID(id), true);
  EXPECT_EQ(s.GetSongId(0), TSongID("VL09"));
  EXPECT_EQ(s.GetSongId(1), TSongID("PW03"));
  EXPECT_EQ(s.GetSongId(2), TSongID("XM01"));
  EXPECT_TRUE(s.GetSongId(3).Empty());
  EXPECT_TRUE(s.GetSongId(256).Empty());
  // Unknown prefixes go last, by their bytes (unsigned).
  EXPECT_EQ(CompareSongId(TSongID("HN99"), TSongID("AA00")), -1);
  EXPECT_EQ(CompareSongId(TSongID("ZZ00"), TSongID("AA00")), 1);
  EXPECT_EQ(CompareSongId(TSongID("\x82\xA0xx"), TSongID("ZZ00")), 1);
  EXPECT_EQ(CompareSongId(TSongID("VL1"), TSongID("VL1")), 0);
  EXPECT_EQ(CompareSongId(TSongID("VL1"), TSongID("VL10")), -1);
  EXPECT_EQ(s.FindSong(TSongID(""), true), -1);
}

TEST(TSysData, RandomInsertionsSortStablyAndKeepTheirScores) {
  ClockScope clock(1000);
  std::mt19937 rng = zotest::SeededRandom(99);
  const char* prefixes[] = {"VL", "PW", "GY", "XM", "BJ", "FQ", "WD", "HN", "AB", "ZZ", "vl"};
  for (int round = 0; round < 10; ++round) {
    TSysData s;
    std::vector<TSongID> added;
    for (int i = 0; i < 200; ++i) {
      // The prefixes mix ranked, unranked and lowercase ones, and IDs are 3 or 4 characters long.
      // The expected table is the list of first insertions, stable-sorted by CompareSongId.
      std::string text = prefixes[rng() % std::size(prefixes)];
      text += char('0' + rng() % 10);
      if (rng() % 4) text += char('0' + rng() % 10);
      const TSongID id(text);
      const bool known = std::find(added.begin(), added.end(), id) != added.end();
      // Each song's scores name it, so a lost or swapped entry shows.
      const uint32_t tag = uint32_t(rng());
      for (int8_t level = 0; level < 3; ++level) s.SetRanking(level, tag + uint32_t(level), text, ~tag, id);
      // A repeated ID is not added again; its SetRanking overwrites the stored entries, and the
      // checks below expect the newest tag.
      if (!known) added.push_back(id);
      std::vector<TSongID> want = added;
      std::stable_sort(want.begin(), want.end(),
                       [](const TSongID& a, const TSongID& b) { return CompareSongId(a, b) < 0; });
      for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(s.GetSongId(int(k)), want[k]) << "round " << round;
      for (int8_t level = 0; level < 3; ++level) {
        ASSERT_EQ(s.GetScore(level, id), tag + uint32_t(level));
        ASSERT_EQ(s.GetRankCheck(level, id), ~tag);
      }
    }
    // Every song still holds its own three entries.
    for (int k = 0; k < int(added.size()); ++k) {
      const TSongID id = s.GetSongId(k);
      const uint32_t tag = s.GetScore(0, id);
      ASSERT_EQ(s.GetScore(1, id), tag + 1);
      ASSERT_EQ(s.GetScore(2, id), tag + 2);
      ASSERT_EQ(s.GetRankCheck(2, id), ~tag);
    }
  }
}

TEST(TSysData, EdgeCases) {
  ClockScope clock(0);
  TSysData s;
  // The 257th song is not added.
  for (int i = 0; i < 256; ++i) ASSERT_GE(s.FindSong(TSongID(std::string{'Q', char('A' + i / 26 % 26), char('a' + i % 26)}), true), 0);
  EXPECT_EQ(s.FindSong(TSongID("VL01"), true), -1);
  s.SetRanking(0, 5, "ABCD", 7, TSongID("VL01"));
  EXPECT_EQ(s.GetScore(0, TSongID("VL01")), 0u);

  TSysData t;
  const TSongID id("VL02");
  // Levels -1 and 3 change nothing and find nothing.
  for (int8_t level : {int8_t(-1), int8_t(3)}) {
    t.SetRanking(level, 5, "ABCD", 7, id);
    EXPECT_FALSE(t.HasSong(id));
    EXPECT_EQ(t.GetScore(level, id), 0u);
    // A song that is not present gives 0xFFFFFFFF, while an empty entry of a present song gives 0
    // (below).
    EXPECT_EQ(t.GetRankCheck(level, id), 0xFFFFFFFFu);
    EXPECT_EQ(t.GetRankName(level, id), nullptr);
  }
  // The stamp 0 is stored as 1; the check comes back at either end of the clock.
  t.SetRanking(1, 900, "ABCD", 0x12345678, id);
  EXPECT_EQ(t.Ranking[1][0].Stamp, 1u);
  EXPECT_EQ(t.GetRankCheck(1, id), 0x12345678u);
  clock.clock().SetMs(0xFFFFFFFFu);
  t.SetRanking(2, 901, "ABCD", 0x9ABCDEF0, id);
  EXPECT_EQ(t.Ranking[2][0].Stamp, 0xFFFFFFFFu);
  EXPECT_EQ(t.GetRankCheck(2, id), 0x9ABCDEF0u);
  EXPECT_EQ(t.GetRankCheck(0, id), 0u);  // an empty entry of a known song
  // A one-byte name is padded with zeros.
  t.SetRanking(0, 1, "Z", 1, id);
  // A fresh record's names are four spaces, but a short name passed to SetRanking is padded with
  // zeros instead.
  EXPECT_EQ(std::string(t.GetRankName(0, id), 4), std::string("Z\0\0\0", 4));
  EXPECT_EQ(std::string(t.GetRankName(1, id), 4), "ABCD");
  EXPECT_EQ(std::string(TSysData().Ranking[0][0].Name, 4), "    ");

  // The online ID: 63 single bytes then a character over bytes 64 and 65.
  std::string longId(63, 'u');
  longId += "\x82\xA0";
  longId += "12345";
  ASSERT_EQ(longId.size(), 70u);
  t.SetOnlineId(longId);
  EXPECT_EQ(t.GetOnlineId(), std::string(63, 'u'));
  // An empty ID leaves the stored one unchanged.
  t.SetOnlineId("");
  EXPECT_EQ(t.GetOnlineId(), std::string(63, 'u'));
  t.SetOnlineId(std::string(80, 'k'));
  EXPECT_EQ(t.GetOnlineId(), std::string(64, 'k'));

  // Flags cover 0 to 63 (8 bytes) and pictures cover 0 to 127 (16 bytes); indexes outside these
  // ranges read as false.
  EXPECT_FALSE(t.GetFlag(64));
  EXPECT_FALSE(t.GetFlag(-1));
  EXPECT_FALSE(t.IsPictureSeen(128));
  t.SetPictureSeen(5);
  t.SetPictureSeen(5);
  EXPECT_TRUE(t.IsPictureSeen(5));
  t.SetFlag(63, true);
  EXPECT_TRUE(t.GetFlag(63));
  EXPECT_EQ(TSysData().SongAvailable[0], 1);
  EXPECT_EQ(TSysData().SongAvailable[1], 0);
}

}  // namespace
