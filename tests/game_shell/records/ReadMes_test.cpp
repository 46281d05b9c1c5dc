// The read-text table: marks against a model of sets, the worked examples,
// a full buffer, and buffers from files that break one rule each.
#include "game/shell/records/ReadMes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "rtl/Types.h"
#include "tests/support/TestSupport.h"

namespace {

uint32_t Key(uint32_t script, uint32_t message) { return script << 16 | message; }

// The table's bytes in use.
std::vector<uint8_t> TableBytes(const TReadMesTable& t) { return {t.GetBuffer(), t.GetBuffer() + t.GetUsed()}; }

// A buffer written by hand: blocks of (script, stamp, ranges).
struct HandBlock {
  uint32_t script, stamp;
  std::vector<std::pair<uint16_t, uint16_t>> ranges;
};

std::vector<uint8_t> HandBuffer(const std::vector<HandBlock>& blocks) {
  std::vector<uint8_t> b(8);
  for (const HandBlock& h : blocks) {
    const size_t at = b.size();
    b.resize(at + 12 + 4 * h.ranges.size());
    StoreLE32(&b[at], uint32_t(4 * h.ranges.size()));
    StoreLE32(&b[at + 4], h.script);
    StoreLE32(&b[at + 8], h.stamp);
    for (size_t r = 0; r < h.ranges.size(); ++r) {
      StoreLE16(&b[at + 12 + 4 * r], h.ranges[r].first);
      StoreLE16(&b[at + 14 + 4 * r], h.ranges[r].second);
    }
  }
  StoreLE32(&b[0], uint32_t(b.size()));
  StoreLE32(&b[4], uint32_t(blocks.size()));
  return b;
}

TEST(TReadMesTable, RandomMarksAgreeWithASetModel) {
  std::mt19937 rng = zotest::SeededRandom(77);
  SCOPED_TRACE(testing::Message() << "seed " << 77);
  for (int round = 0; round < 20; ++round) {
    TReadMesTable table;
    std::map<uint32_t, std::set<uint32_t>> model;  // scripts set up, with their marks
    std::map<uint32_t, uint32_t> stamps;
    for (int step = 0; step < 600; ++step) {
      const uint32_t script = rng() % 3 + 1;
      if (rng() % 40 == 0) {
        const uint32_t stamp = rng() % 3;
        table.SetScript(script, stamp);
        if (!stamps.count(script) || stamps[script] != stamp) model[script].clear();
        stamps[script] = stamp;
      } else {
        // Numbers near each other, so that ranges meet and merge.
        const uint32_t m = rng() % 60;
        table.Mark(Key(script, m));
        if (stamps.count(script) && m != 0) model[script].insert(m);
      }
      ASSERT_TRUE(table.IsWellFormed()) << "round " << round << " step " << step;
    }
    for (uint32_t script = 0; script <= 4; ++script) {
      for (uint32_t m = 0; m <= 62; ++m) {
        const bool want = model.count(script) && model[script].count(m);
        ASSERT_EQ(table.IsMarked(Key(script, m)), want) << "round " << round << " script " << script << " m " << m;
      }
    }
  }
}

TEST(TReadMesTable, WorkedExamples) {
  TReadMesTable t;
  t.SetScript(1, 100);
  t.SetScript(2, 200);
  for (uint32_t m : {5, 7, 6}) t.Mark(Key(1, m));
  for (uint32_t m : {10, 9, 12, 11, 3}) t.Mark(Key(2, m));
  // 5..7 as one range; 9..12 and 3..3 in front of it.
  EXPECT_EQ(TableBytes(t), HandBuffer({{1, 100, {{5, 7}}}, {2, 200, {{3, 3}, {9, 12}}}}));
  // Message 0 and a script never set up are neither marked nor found.
  t.Mark(Key(2, 0));
  t.Mark(Key(9, 4));
  EXPECT_EQ(TableBytes(t), HandBuffer({{1, 100, {{5, 7}}}, {2, 200, {{3, 3}, {9, 12}}}}));
  EXPECT_FALSE(t.IsMarked(Key(2, 0)));
  EXPECT_FALSE(t.IsMarked(Key(9, 4)));
  // The same stamp keeps the marks; another drops only that script's.
  t.SetScript(1, 100);
  EXPECT_TRUE(t.IsMarked(Key(1, 6)));
  t.SetScript(1, 101);
  for (uint32_t m = 1; m < 20; ++m) EXPECT_FALSE(t.IsMarked(Key(1, m)));
  EXPECT_TRUE(t.IsMarked(Key(2, 10)));
  EXPECT_EQ(TableBytes(t), HandBuffer({{1, 101, {}}, {2, 200, {{3, 3}, {9, 12}}}}));
  // The ends of the number range.
  t.Mark(Key(2, 65535));
  t.Mark(Key(2, 1));
  EXPECT_EQ(TableBytes(t), HandBuffer({{1, 101, {}}, {2, 200, {{1, 1}, {3, 3}, {9, 12}, {65535, 65535}}}}));
  t.Mark(Key(2, 2));
  EXPECT_EQ(TableBytes(t), HandBuffer({{1, 101, {}}, {2, 200, {{1, 3}, {9, 12}, {65535, 65535}}}}));
}

// Blocks for scripts first.., each with count single-number ranges on the
// odd numbers 1, 3, 5, ...
std::vector<HandBlock> OddRanges(uint32_t first, const std::vector<size_t>& counts) {
  std::vector<HandBlock> blocks;
  for (size_t b = 0; b < counts.size(); ++b) {
    HandBlock h{first + uint32_t(b), 1, {}};
    for (size_t r = 0; r < counts[b]; ++r) h.ranges.push_back({uint16_t(2 * r + 1), uint16_t(2 * r + 1)});
    blocks.push_back(h);
  }
  return blocks;
}

TEST(TReadMesTable, AFullBufferStillExtendsAndMerges) {
  // 8 + 4 x 12 + 65521 x 4 = 262140 bytes: no room for a range or a block.
  const std::vector<uint8_t> full = HandBuffer(OddRanges(7, {16381, 16380, 16380, 16380}));
  ASSERT_EQ(full.size(), TReadMesTable::kBufferBytes - 4);
  TReadMesTable t;
  ASSERT_TRUE(t.Load(full.data(), full.size()));
  t.SetScript(20, 1);
  t.Mark(Key(20, 1));
  EXPECT_FALSE(t.IsMarked(Key(20, 1)));
  t.Mark(Key(7, 40000));
  EXPECT_FALSE(t.IsMarked(Key(7, 40000)));
  EXPECT_EQ(TableBytes(t), full);
  // 2 extends 1..1 and meets 3..3: one range fewer.
  t.Mark(Key(7, 2));
  EXPECT_TRUE(t.IsMarked(Key(7, 2)));
  EXPECT_EQ(t.GetUsed(), full.size() - 4);
  // The end of the last range moves up without room.
  t.Mark(Key(10, 2 * 16380));
  EXPECT_TRUE(t.IsMarked(Key(10, 2 * 16380)));
  // And with the room freed, a new range fits again.
  t.Mark(Key(8, 50000));
  EXPECT_TRUE(t.IsMarked(Key(8, 50000)));
  EXPECT_EQ(t.GetUsed(), full.size());
  EXPECT_TRUE(t.IsWellFormed());
}

TEST(TReadMesTable, LoadRefusesEachBrokenRule) {
  const std::vector<uint8_t> good = HandBuffer({{1, 5, {{1, 2}, {4, 9}}}, {2, 6, {}}, {3, 7, {{65535, 65535}}}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  auto with = [&good](size_t at, uint32_t v) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
    return b;
  };
  auto with16 = [&good](size_t at, uint16_t v) {
    std::vector<uint8_t> b = good;
    for (size_t i = 0; i < 2; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
    return b;
  };
  // Well formed but one range past the room: 262144 bytes.
  const std::vector<uint8_t> tooLong = HandBuffer(OddRanges(1, {16382, 16380, 16380, 16380}));
  ASSERT_EQ(tooLong.size(), TReadMesTable::kBufferBytes);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  StoreLE32(&trailing[0], uint32_t(trailing.size()));
  const Case cases[] = {
      {"shorter than a header", {8, 0, 0, 0}},
      {"as long as the buffer", tooLong},
      {"Used is not n", with(0, uint32_t(good.size() + 4))},
      {"one block too many", with(4, 4)},
      {"one block too few", with(4, 2)},
      {"a huge block count", with(4, 0xFFFFFFFF)},
      {"bytes left over", trailing},
      {"RangeBytes not a multiple of 4", with(8, 9)},
      {"RangeBytes past the end", with(8, 0x7FFFFFFC)},
      {"first 0", with16(20, 0)},
      {"first above last", with16(24, 10)},
      {"ranges touch", with16(24, 3)},
      {"ranges overlap", with16(24, 2)},
      {"ranges descend", HandBuffer({{1, 5, {{10, 12}, {4, 9}}}})},
      {"a script twice", with(32, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TReadMesTable t;
    t.SetScript(4, 4);
    t.Mark(Key(4, 4));
    const std::vector<uint8_t> before = TableBytes(t);
    EXPECT_FALSE(t.Load(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(TableBytes(t), before);
    EXPECT_TRUE(t.IsMarked(Key(4, 4)));
  }
  TReadMesTable t;
  ASSERT_TRUE(t.Load(good.data(), good.size()));
  EXPECT_EQ(TableBytes(t), good);
  EXPECT_TRUE(t.IsMarked(Key(1, 5)));
  EXPECT_FALSE(t.IsMarked(Key(1, 3)));
  EXPECT_TRUE(t.IsMarked(Key(3, 65535)));
}

}  // namespace
