/*
 * Runs TZoHushTable against Model, a reference with the same observable behaviour. Model keeps up
 * to 65535 optional slots and 256 buckets keyed by CalcHush, each bucket a list of slots in the
 * order they were set. Search therefore returns the earliest-linked slot with an equal string, not
 * the lowest one. The random test runs 60 rounds of 300 seeded operations and compares the whole
 * state after every step. The remaining tests cover size and length limits, a completely filled
 * table, and CalcHush as a byte sum.
 */
#include "core/base/Zohushtable.h"

#include <gtest/gtest.h>

#include <list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "rtl/Sysutils.h"
#include "tests/support/TestSupport.h"

namespace {

// The observable state of a table: each slot's string and param, and the
// order in which each bucket links its slots.
class Model {
 public:
  struct Entry {
    std::string text;
    uint32_t param;
  };

  // Alloc only ever grows the table, up to 65535 slots. A smaller n leaves the size as it is, as
  // the table itself does in Limits.
  void Alloc(int n) {
    if (n > 65535) n = 65535;
    if (n > int(slots.size())) slots.resize(size_t(n));
  }
  bool SetData(int slot, const std::string& text, uint32_t param) {
    // A slot out of range or a text of 65536 bytes or more is refused before anything changes, so
    // the old entry survives.
    if (slot < 0 || slot >= int(slots.size()) || text.size() >= 65536) return false;
    // The old string is unlinked first so that a slot is never listed in two buckets at once.
    ClrData(slot);
    slots[size_t(slot)] = Entry{text, param};
    // The slot goes to the end of its bucket, so an earlier-set duplicate string is still the one
    // Search finds.
    buckets[TZoHushTable::CalcHush(text.c_str())].push_back(slot);
    return true;
  }
  int AddData(const std::string& text, uint32_t param) {
    // AddData takes the lowest free slot. It gives -1 when no slot is free or when SetData refuses
    // the text.
    for (size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i]) return SetData(int(i), text, param) ? int(i) : -1;
    }
    return -1;
  }
  void ClrData(int slot) {
    if (slot < 0 || slot >= int(slots.size()) || !slots[size_t(slot)]) return;
    buckets[TZoHushTable::CalcHush(slots[size_t(slot)]->text.c_str())].remove(slot);
    slots[size_t(slot)].reset();
  }
  // AllClear empties every slot but keeps the size.
  void AllClear() {
    for (auto& s : slots) s.reset();
    for (auto& b : buckets) b.clear();
  }
  int Search(const std::string& text) const {
    for (int slot : buckets[TZoHushTable::CalcHush(text.c_str())]) {
      if (slots[size_t(slot)]->text == text) return slot;
    }
    return -1;
  }

  std::vector<std::optional<Entry>> slots;
  // The model has 256 buckets because CalcHush wraps its byte sum to 8 bits, as the CalcHush test
  // shows.
  std::list<int> buckets[256];
};

// Strings that collide: anagrams, equal byte sums, sums that wrap to the
// empty string's bucket, duplicates and the empty string itself.
std::vector<std::string> Pool() {
  return {"", "abc", "bca", "cab", "ad", "bc", "cb", "da", std::string("\x80\x80"), std::string("\xff\x01"),
          "ABC", "abcd", "z", "\x95\x5c", "\x5c\x95", "scene01", "scene10", "enecs01"};
}

void ExpectSame(const TZoHushTable& table, const Model& model, const std::vector<std::string>& pool) {
  ASSERT_EQ(table.GetSize(), int(model.slots.size()));
  // Slot runs from -1 to the size inclusive, so both out-of-range neighbours must read as unused,
  // with a null string and a param of 0.
  for (int slot = -1; slot <= table.GetSize(); ++slot) {
    const bool used = slot >= 0 && slot < table.GetSize() && model.slots[size_t(slot)];
    ASSERT_EQ(table.IsValid(slot), used) << "slot " << slot;
    if (used) {
      ASSERT_NE(table.GetString(slot), nullptr);
      ASSERT_EQ(std::string(table.GetString(slot)), model.slots[size_t(slot)]->text) << "slot " << slot;
      ASSERT_EQ(table.GetParam(slot), model.slots[size_t(slot)]->param) << "slot " << slot;
    } else {
      ASSERT_EQ(table.GetString(slot), nullptr);
      ASSERT_EQ(table.GetParam(slot), 0u);
    }
  }
  for (const std::string& s : pool) ASSERT_EQ(table.Search(s.c_str()), model.Search(s)) << "search " << s;
}

}  // namespace

TEST(TZoHushTable, MatchesModelUnderRandomOperations) {
  std::mt19937 rng = zotest::SeededRandom(4321);
  const std::vector<std::string> pool = Pool();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    TZoHushTable table;
    Model model;
    for (int step = 0; step < 300; ++step) {
      const std::string& text = pool[rng() % pool.size()];
      const uint32_t param = rng();
      // The slot ranges from -1 to the size, so both edges just outside the table get chosen as
      // well.
      const int slot = int(rng() % (model.slots.size() + 2)) - 1;
      // Out of 12 draws, Alloc gets 1, AddData 3, SetData with a param 3, ClrData 2, SetParam 1
      // and AllClear 1, though AllClear runs only one time in 8. The rest call SetData without a
      // param, which must store 0.
      switch (rng() % 12) {
        case 0: {
          const int n = int(rng() % 24);
          table.Alloc(n);
          model.Alloc(n);
          break;
        }
        case 1:
        case 2:
        case 3:
          ASSERT_EQ(table.AddData(text.c_str(), param), model.AddData(text, param));
          break;
        case 4:
        case 5:
        case 6:
          ASSERT_EQ(table.SetData(slot, text.c_str(), param), model.SetData(slot, text, param));
          break;
        case 7:
        case 8:
          table.ClrData(slot);
          model.ClrData(slot);
          break;
        case 9: {
          const bool used = slot >= 0 && slot < int(model.slots.size()) && model.slots[size_t(slot)];
          // SetParam succeeds only on a used slot and changes no bucket, so the model updates just
          // the param.
          ASSERT_EQ(table.SetParam(slot, param), used);
          if (used) model.slots[size_t(slot)]->param = param;
          break;
        }
        case 10:
          if (rng() % 8 == 0) {
            table.AllClear();
            model.AllClear();
          }
          break;
        default:
          ASSERT_EQ(table.SetData(slot, text.c_str()), model.SetData(slot, text, 0));
          break;
      }
      ExpectSame(table, model, pool);
    }
  }
}

TEST(TZoHushTable, Limits) {
  TZoHushTable empty;
  EXPECT_EQ(empty.GetSize(), 0);
  EXPECT_EQ(empty.AddData("a"), -1);
  EXPECT_FALSE(empty.SetData(0, "a"));

  // The constructor clamps 100000 to 65535, and the later Alloc(10) does not shrink the table.
  TZoHushTable table(100000);
  EXPECT_EQ(table.GetSize(), 65535);
  table.Alloc(10);
  EXPECT_EQ(table.GetSize(), 65535);
  EXPECT_TRUE(table.SetData(65534, "last", 7));
  EXPECT_FALSE(table.SetData(65535, "past"));
  EXPECT_FALSE(table.SetData(-1, "before"));

  // 65535 bytes is the longest text accepted, and 65536 is refused.
  const std::string longest(65535, 'x');
  const std::string tooLong(65536, 'y');
  ASSERT_TRUE(table.SetData(3, longest.c_str(), 9));
  EXPECT_EQ(std::string(table.GetString(3)), longest);
  EXPECT_FALSE(table.SetData(3, tooLong.c_str(), 1));
  EXPECT_EQ(std::string(table.GetString(3)), longest);
  EXPECT_EQ(table.GetParam(3), 9u);
  EXPECT_EQ(table.Search(longest.c_str()), 3);
  EXPECT_EQ(table.AddData(tooLong.c_str()), -1);
  // Slot 0 was never set here.
  EXPECT_FALSE(table.IsValid(0));
}

TEST(TZoHushTable, FillsEverySlot) {
  TZoHushTable table(65535);
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(table.AddData(std::to_string(i).c_str(), uint32_t(i)), i);
  EXPECT_EQ(table.AddData("full"), -1);
  table.ClrData(40000);
  table.ClrData(123);
  // Slots 40000 and then 123 were freed, yet AddData fills 123 first because it always takes the
  // lowest free slot, whatever order they were freed in.
  EXPECT_EQ(table.AddData("again", 5), 123);
  EXPECT_EQ(table.AddData("and again", 6), 40000);
  EXPECT_EQ(table.Search("65534"), 65534);
  EXPECT_EQ(table.GetParam(table.Search("777")), 777u);
  EXPECT_EQ(table.Search("40000"), -1);

  table.AllClear();
  EXPECT_EQ(table.GetSize(), 65535);
  EXPECT_EQ(table.Search("1"), -1);
  EXPECT_EQ(table.AddData("first"), 0);
}

TEST(TZoHushTable, CalcHushIsTheByteSum) {
  EXPECT_EQ(TZoHushTable::CalcHush(""), 0);
  EXPECT_EQ(TZoHushTable::CalcHush("a"), 97);
  // 0x80 + 0x80 = 256 wraps to 0, the same bucket as the empty string, and 0xFF + 0xFF = 510 wraps
  // to 0xFE.
  EXPECT_EQ(TZoHushTable::CalcHush("\x80\x80"), 0);
  EXPECT_EQ(TZoHushTable::CalcHush("\xff\xff"), 0xFE);
}
