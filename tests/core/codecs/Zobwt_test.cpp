/*
 * Checks the block-sorting transform against a quadratic reference sort of rotations, and pins its
 * handling of repeated rotations, size limits and the move-to-front stage. Bwt and InverseBwt use
 * one in-memory layout: a little-endian 16-bit primary index, then the last column. NaiveBwt gives
 * the expected column, and it gives the expected index only when no rotation repeats. Where
 * rotations repeat, fixed vectors and agreement with the byte-wise comparison mode pin the index
 * instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "core/codecs/Zococotte.h"
#include "rtl/Types.h"
#include "tests/core/codecs/CocotteCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using cocotte_test::Buffer;

struct Transformed {
  int primary = -1;
  Buffer last;
};

// CreateBuffer must succeed before Encode. The output carries the two index bytes ahead of the n
// column bytes, hence block.size() + 2.
Transformed Bwt(const Buffer& block, bool byteWise = false) {
  TBWTEncode encoder;
  EXPECT_TRUE(encoder.CreateBuffer());
  encoder.ByteWiseCompare = byteWise;
  Buffer out(block.size() + 2);
  EXPECT_TRUE(encoder.Encode(block.data(), out.data(), int(block.size())));
  return {LoadLE16(out.data()), Buffer(out.begin() + 2, out.end())};
}

// Rebuilds the encoder's layout, index first, so the decoder is given n + 2 bytes and writes n.
Buffer InverseBwt(const Transformed& t) {
  Buffer in(2);
  StoreLE16(in.data(), uint16_t(t.primary));
  in.insert(in.end(), t.last.begin(), t.last.end());
  TBWTDecode decoder;
  EXPECT_TRUE(decoder.CreateBuffer());
  Buffer out(t.last.size());
  EXPECT_TRUE(decoder.Decode(in.data(), out.data(), int(in.size())));
  return out;
}

// Sorts the rotations by comparing them whole; equal rotations keep their
// start order.
struct Naive {
  Transformed t;
  bool repeats = false;
};

// Doubling the block lets a memcmp of n bytes from any start read a whole rotation without
// wrapping. For "ba", twice is "baba" and rotation 1 sorts before rotation 0, so primary is 1 and
// the last column is "ba". The quadratic cost keeps test blocks at 3000 bytes or less.
Naive NaiveBwt(const Buffer& block) {
  const size_t n = block.size();
  Buffer twice = block;
  twice.insert(twice.end(), block.begin(), block.end());
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  auto cmp = [&](size_t a, size_t b) { return std::memcmp(&twice[a], &twice[b], n); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cmp(a, b) < 0; });
  Naive r;
  for (size_t k = 0; k < n; ++k) {
    if (order[k] == 0) r.t.primary = int(k);
    r.t.last.push_back(twice[order[k] + n - 1]);
    // Equal rotations sort next to each other, so checking neighbours finds every repeat. With
    // repeats, the stable order is only one valid place for rotation 0.
    if (k > 0 && cmp(order[k - 1], order[k]) == 0) r.repeats = true;
  }
  return r;
}

Buffer Sparse(size_t n, std::mt19937& rng) {
  Buffer b(n, 0);
  // Roughly n / 20 positions get 1..3, and a position may be hit twice, leaving long zero runs.
  for (size_t i = 0; i < n / 20; ++i) b[rng() % n] = uint8_t(rng() % 3 + 1);
  return b;
}

Buffer Repeat(const std::string& unit, int times) {
  Buffer b;
  for (int i = 0; i < times; ++i) b.insert(b.end(), unit.begin(), unit.end());
  return b;
}

// Against a naive sort: the same last column; the same primary index where
// no rotation repeats; and the inverse brings the block back. The rank
// comparison must make the decisions the byte-wise one makes.
TEST(TBWTEncode, MatchesNaiveRotationSort) {
  std::mt19937 rng = zotest::SeededRandom(1111);
  using cocotte_test::Kind;
  for (int round = 0; round < 60; ++round) {
    const size_t n = 1 + rng() % 3000;
    Buffer block;
    switch (round % 5) {
      case 0: block = cocotte_test::Make(Kind::Random, n, rng()); break;
      case 1: block = cocotte_test::Make(Kind::RunHeavy, n, rng()); break;
      case 2: block = Sparse(n, rng); break;
      case 3: block = cocotte_test::Make(Kind::Text, n, rng()); break;
      case 4: {
        // A period of 1 .. 12 random bytes, possibly with one byte changed.
        Buffer unit = cocotte_test::Make(Kind::Random, 1 + rng() % 12, rng());
        // Masking to two bits shrinks the alphabet, so an unchanged period makes whole rotations
        // repeat.
        for (auto& b : unit) b &= 3;
        for (size_t i = 0; i < n; ++i) block.push_back(unit[i % unit.size()]);
        if (rng() % 2) block[rng() % n] ^= 0x40;
        break;
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n));
    const Transformed ours = Bwt(block);
    const Naive naive = NaiveBwt(block);
    // Equal rotations end in the same byte, so the last column does not depend on how ties are
    // ordered and must match in every round.
    ASSERT_EQ(ours.last, naive.t.last);
    if (!naive.repeats) {
      EXPECT_EQ(ours.primary, naive.t.primary);
    }
    ASSERT_EQ(InverseBwt(ours), block);
    // The byte-wise mode must agree with the default comparison, including on repeated rotations.
    const Transformed byteWise = Bwt(block, true);
    EXPECT_EQ(byteWise.primary, ours.primary);
    EXPECT_EQ(byteWise.last, ours.last);
  }
}

// Where rotations repeat, only the sort procedure fixes the primary index
// (a stable sort of the rotations would give 4096 and 3584).
TEST(TBWTEncode, PinsThePrimaryIndexOfRepeatedRotations) {
  std::mt19937 rng = zotest::SeededRandom(1112);
  Buffer longRun = cocotte_test::Make(cocotte_test::Kind::Random, 32768, rng());
  std::fill(longRun.begin() + 5000, longRun.begin() + 25000, 0x41);
  // Two copies of a run longer than the run step's cap and some text.
  Buffer cappedTwice;
  // Each copy is 16400 bytes of 'a', one '0' and 16367 text bytes in which every seventh byte is
  // raised by one. That makes 32768 bytes per copy and 65536 in all, so every rotation equals the
  // one 32768 further on.
  for (int copy = 0; copy < 2; ++copy) {
    cappedTwice.insert(cappedTwice.end(), 16400, 'a');
    cappedTwice.push_back('0');
    for (int i = 0; i < 16367; ++i) cappedTwice.push_back(uint8_t("xyz"[i % 3] + (i % 7 == 0)));
  }
  struct Case {
    const char* name;
    Buffer block;
    int want;
  };
  const Case cases[] = {
      {"abababababababaa", Repeat("abababababababaa", 512), 4164},
      {"ababababababaaab", Repeat("ababababababaaab", 512), 3800},
      // These two pin the run step's part in the order of repeats.
      {"aaaaaaaaaaaaaaba", Repeat("aaaaaaaaaaaaaaba", 2048), 2048},
      {"repeated run past the cap", cappedTwice, 32800},
      {"run past the cap", longRun, -1},
      {"sparse", Sparse(32768, rng), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Transformed ours = Bwt(c.block);
    // A want of -1 pins no index; those cases check only agreement with the byte-wise mode and the
    // round trip.
    if (c.want >= 0) {
      EXPECT_EQ(ours.primary, c.want);
    }
    const Transformed byteWise = Bwt(c.block, true);
    EXPECT_EQ(byteWise.primary, ours.primary);
    EXPECT_EQ(byteWise.last, ours.last);
    EXPECT_EQ(InverseBwt(ours), c.block);
  }
}

TEST(TBWTEncode, OneRepeatedByteGivesIndexZeroAndTheBlock) {
  // All rotations of a one-value block are equal, down to the single-byte and largest sizes.
  for (size_t n : {size_t(1), size_t(2), size_t(65536)}) {
    const Buffer block(n, 0x9c);
    const Transformed t = Bwt(block);
    EXPECT_EQ(t.primary, 0);
    EXPECT_EQ(t.last, block);
  }
}

TEST(TBWTEncode, LargestBlockRoundTrips) {
  const Buffer block = cocotte_test::Make(cocotte_test::Kind::Text, 65536, 9);
  EXPECT_EQ(InverseBwt(Bwt(block)), block);
}

// Without CreateBuffer even size 3 is refused. Decode's count includes the two index bytes, so 5
// means n = 3, 2 means n = 0 and 65539 means n = 65537. An index of 3 with n = 3 names no
// rotation.
TEST(TBWTEncode, RefusesBadSizesAndMissingBuffers) {
  Buffer in(65540, 1), out(65540);
  TBWTEncode encoder;
  EXPECT_FALSE(encoder.Encode(in.data(), out.data(), 3));
  ASSERT_TRUE(encoder.CreateBuffer());
  EXPECT_FALSE(encoder.Encode(in.data(), out.data(), 0));
  EXPECT_FALSE(encoder.Encode(in.data(), out.data(), 65537));
  EXPECT_TRUE(encoder.Encode(in.data(), out.data(), 3));

  TBWTDecode decoder;
  const Buffer ok = zotest::Bytes("00 00 63 61 62");
  EXPECT_FALSE(decoder.Decode(ok.data(), out.data(), 5));
  ASSERT_TRUE(decoder.CreateBuffer());
  EXPECT_TRUE(decoder.Decode(ok.data(), out.data(), 5));
  EXPECT_EQ(Buffer(out.begin(), out.begin() + 3), zotest::Bytes("61 62 63"));
  const Buffer indexAtN = zotest::Bytes("03 00 63 61 62");
  EXPECT_FALSE(decoder.Decode(indexAtN.data(), out.data(), 5));
  EXPECT_FALSE(decoder.Decode(ok.data(), out.data(), 2));
  EXPECT_FALSE(decoder.Decode(in.data(), out.data(), 65539));
}

// The table starts as the identity and carries over between calls. In the first block 0x61 comes
// out as 0x62 because 0x62 moved ahead of it. In the second block 0x62 sits at index 2, behind
// 0x61 and 0x6e. After Reset the same bytes give 0x62, 0, 1.
TEST(TMTFEncode, MovesToFrontAndCarriesTheTableUntilReset) {
  TMTFEncode encoder;
  TMTFDecode decoder;
  Buffer first = zotest::Bytes("62 61 6e 61 6e 61 61 61");
  Buffer second = zotest::Bytes("62 62 00");
  const Buffer firstPlain = first, secondPlain = second;
  ASSERT_TRUE(encoder.Encode(first.data(), int(first.size())));
  EXPECT_EQ(first, zotest::Bytes("62 62 6e 01 01 01 00 00"));
  ASSERT_TRUE(encoder.Encode(second.data(), int(second.size())));
  EXPECT_EQ(second, zotest::Bytes("02 00 03"));
  ASSERT_TRUE(decoder.Decode(first.data(), int(first.size())));
  ASSERT_TRUE(decoder.Decode(second.data(), int(second.size())));
  EXPECT_EQ(first, firstPlain);
  EXPECT_EQ(second, secondPlain);

  encoder.Reset();
  Buffer again = secondPlain;
  ASSERT_TRUE(encoder.Encode(again.data(), int(again.size())));
  EXPECT_EQ(again, zotest::Bytes("62 00 01"));
  EXPECT_TRUE(encoder.Encode(nullptr, 0));
  EXPECT_TRUE(decoder.Decode(nullptr, 0));
}

}  // namespace
