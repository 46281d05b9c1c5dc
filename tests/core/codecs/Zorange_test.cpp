/*
 * Tests the range coder pair TRangeEncode and TRangeDecode and the adaptive model TQSModel. The
 * Encoded helpers code into a generous buffer and cut it to GetResultSize, so streams can be
 * compared byte for byte with fixed vectors and round-tripped over many lengths and value spreads.
 * Further tests cover the model state carrying across calls until Reset, how Decode stops,
 * truncated input, too little output room, calls before Initialize, and the model's cumulative
 * table with FindSymbol.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/codecs/Zococotte.h"
#include "tests/core/codecs/CocotteCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using cocotte_test::Buffer;

// Uses the caller's encoder, so its model state carries between calls. Room is in.size()*4+16,
// e.g. 416 bytes for 100. The flag goes to ok only when one is given, and the buffer is cut to
// GetResultSize whether or not Encode succeeded.
Buffer Encoded(TRangeEncode& encoder, const Buffer& in, bool* ok = nullptr) {
  Buffer out(in.size() * 4 + 16);
  const bool result = encoder.Encode(in, out);
  if (ok) *ok = result;
  out.resize(size_t(encoder.GetResultSize()));
  return out;
}

// A fresh encoder per call makes the stream depend on in alone. Failures count as non-fatal
// expectations, and the cut buffer is still returned.
Buffer Encoded(const Buffer& in) {
  TRangeEncode encoder;
  EXPECT_TRUE(encoder.Initialize());
  bool ok = false;
  Buffer out = Encoded(encoder, in, &ok);
  EXPECT_TRUE(ok);
  return out;
}

Buffer FromText(const std::string& s) { return Buffer(s.begin(), s.end()); }

TEST(TRangeEncode, GoldenVectors) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Empty text must give an empty stream; the others pin the exact bytes, so any change to the
  // model or the coder shows here.
  const Case cases[] = {
      {"abc", "00 e9 db e2 3c 3f ca 00 00 0a"},
      {"a", "00 e9 df fa 00 00 07"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Buffer stream = Encoded(FromText(c.in));
    EXPECT_EQ(stream, zotest::Bytes(c.want));
    TRangeDecode decoder;
    ASSERT_TRUE(decoder.Initialize());
    // Room is exactly the text length, since DecodeExact fails when the room exceeds the content.
    Buffer back(std::string(c.in).size());
    EXPECT_TRUE(decoder.DecodeExact(stream, back));
    EXPECT_EQ(back, FromText(c.in));
  }
}

// The model adapts across calls: a second stream is readable only by a
// decoder that went through the first, until both sides Reset.
TEST(TRangeEncode, CarriesTheModelAcrossCallsUntilReset) {
  const Buffer data = cocotte_test::Make(cocotte_test::Kind::Text, 100, 7);
  TRangeEncode encoder;
  ASSERT_TRUE(encoder.Initialize());
  const Buffer first = Encoded(encoder, data);
  const Buffer second = Encoded(encoder, data);
  // The encoder's model adapted on the first call, so the same data codes differently the second
  // time.
  EXPECT_NE(first, second);

  TRangeDecode carried;
  ASSERT_TRUE(carried.Initialize());
  Buffer back(data.size());
  ASSERT_TRUE(carried.DecodeExact(first, back));
  EXPECT_EQ(back, data);
  ASSERT_TRUE(carried.DecodeExact(second, back));
  EXPECT_EQ(back, data);

  // A fresh decoder lacks the adapted model, so it may fail or return other bytes; only a correct
  // result breaks the expectation.
  TRangeDecode fresh;
  ASSERT_TRUE(fresh.Initialize());
  const bool freshOk = fresh.DecodeExact(second, back);
  EXPECT_FALSE(freshOk && back == data);

  // Reset returns both sides to the starting model, so the encoder must reproduce the first stream
  // and the carried decoder must read it.
  ASSERT_TRUE(encoder.Reset());
  ASSERT_TRUE(carried.Reset());
  const Buffer third = Encoded(encoder, data);
  EXPECT_EQ(third, first);
  ASSERT_TRUE(carried.DecodeExact(third, back));
  EXPECT_EQ(back, data);
}

TEST(TRangeDecode, RoundTripsLengthsAndDistributions) {
  std::mt19937 rng = zotest::SeededRandom(1110);
  const size_t lengths[] = {0, 1, 35, 36, 37, 72, 73, 74, 100000, 1 << 20};
  const char* const kinds[] = {"constant", "skewed", "uniform", "all values"};
  for (size_t length : lengths) {
    for (const char* kind : kinds) {
      SCOPED_TRACE(std::to_string(length) + " " + kind);
      Buffer data(length);
      for (size_t i = 0; i < length; ++i) {
        const std::string k = kind;
        if (k == "constant") data[i] = 0xc3;
        // About one byte in 16 takes any value; the rest fall in 0..2.
        if (k == "skewed") data[i] = uint8_t(rng() % 16 == 0 ? rng() : rng() % 3);
        if (k == "uniform") data[i] = uint8_t(rng());
        // 167 is odd, so i*167 mod 256 visits all 256 values in each run of 256, e.g. i=1 gives
        // 167 and i=2 gives 78.
        if (k == "all values") data[i] = uint8_t(i * 167);
      }
      const Buffer stream = Encoded(data);
      ASSERT_FALSE(length == 0 ? !stream.empty() : stream.empty());

      TRangeDecode decoder;
      ASSERT_TRUE(decoder.Initialize());
      Buffer back(length);
      ASSERT_TRUE(decoder.DecodeExact(stream, back));
      ASSERT_EQ(back, data);

      // A room below the content: true, filled to the room.
      if (length > 1) {
        TRangeDecode shortRoom;
        ASSERT_TRUE(shortRoom.Initialize());
        // Decode with half the room succeeds and fills exactly part.size() bytes with the start of
        // the data; for length 35 that is 17 bytes.
        Buffer part(length / 2);
        ASSERT_TRUE(shortRoom.Decode(stream, part));
        EXPECT_EQ(shortRoom.GetResultSize(), int(part.size()));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), data.begin()));
      }
    }
  }
}

TEST(TRangeDecode, RoomAboveTheContentStopsAtTheEndSymbol) {
  const Buffer stream = Encoded(FromText("abc"));
  TRangeDecode decoder;
  ASSERT_TRUE(decoder.Initialize());
  // With room 8 for 3 bytes, Decode stops at the end symbol, reports 3 and leaves bytes 3..7 at
  // 0xee; DecodeExact with the same room fails.
  Buffer back(8, 0xee);
  EXPECT_TRUE(decoder.Decode(stream, back));
  EXPECT_EQ(decoder.GetResultSize(), 3);
  EXPECT_EQ(back, zotest::Bytes("61 62 63 ee ee ee ee ee"));
  ASSERT_TRUE(decoder.Reset());
  EXPECT_FALSE(decoder.DecodeExact(stream, back));
}

TEST(TRangeDecode, RefusesTruncatedAndTinyStreams) {
  const Buffer data = cocotte_test::Make(cocotte_test::Kind::Text, 5000, 3);
  const Buffer stream = Encoded(data);
  struct Case {
    const char* name;
    Buffer in;
  };
  std::vector<Case> cases = {
      {"one byte", Buffer{0x00}},
      {"all but one", Buffer(stream.begin(), stream.end() - 1)},
      {"half", Buffer(stream.begin(), stream.begin() + stream.size() / 2)},
      {"all but four", Buffer(stream.begin(), stream.end() - 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRangeDecode decoder;
    ASSERT_TRUE(decoder.Initialize());
    Buffer back(data.size());
    // A good stream first sets the result size to 3, so the later failure must also bring it back
    // to 0.
    ASSERT_TRUE(decoder.Decode(Encoded(FromText("xyz")), back));
    EXPECT_EQ(decoder.GetResultSize(), 3);
    ASSERT_TRUE(decoder.Reset());
    EXPECT_FALSE(decoder.Decode(c.in, back));
    EXPECT_EQ(decoder.GetResultSize(), 0);
  }
}

TEST(TRangeEncode, TooLittleRoomFailsWithNothingProduced) {
  const Buffer data = cocotte_test::Make(cocotte_test::Kind::Random, 1000, 5);
  const Buffer whole = Encoded(data);
  TRangeEncode encoder;
  ASSERT_TRUE(encoder.Initialize());
  Buffer out(whole.size() - 1);
  EXPECT_FALSE(encoder.Encode(data, out));
  EXPECT_EQ(encoder.GetResultSize(), 0);
  // After Reset the same object codes the same stream as a fresh one.
  ASSERT_TRUE(encoder.Reset());
  EXPECT_EQ(Encoded(encoder, data), whole);
}

TEST(TRangeEncode, NeedsInitializeExceptForAnEmptySource) {
  TRangeEncode encoder;
  TRangeDecode decoder;
  Buffer out(16);
  const Buffer stream = Encoded(FromText("a"));
  // Before Initialize, non-empty input fails both ways, yet empty input succeeds with size 0.
  EXPECT_FALSE(encoder.Encode(FromText("a"), out));
  EXPECT_FALSE(decoder.Decode(stream, out));
  EXPECT_TRUE(encoder.Encode({}, out));
  EXPECT_EQ(encoder.GetResultSize(), 0);
  EXPECT_TRUE(decoder.Decode({}, out));
  EXPECT_EQ(decoder.GetResultSize(), 0);
  ASSERT_TRUE(encoder.Initialize());
  encoder.Finish();
  EXPECT_FALSE(encoder.Encode(FromText("a"), out));
}

TEST(TQSModel, StartsUniformWhenTheTableDoesNotAddUp) {
  // 16*257 = 4112 is not 2^12 = 4096, so SetUp ignores the table and splits 4096 evenly: 4096 =
  // 257*15 + 241, so the first 241 symbols get 16 and the last 16 get 15.
  std::vector<int32_t> table(257, 16);  // 4112, not 4096
  TQSModel model;
  ASSERT_TRUE(model.SetUp(257, 12, true, table.data(), 2000));
  for (int s = 0; s < 257; ++s) EXPECT_EQ(model.SymbolSize(s), s < 241 ? 16 : 15) << s;
  // Lowering sixteen entries to 15 makes the sum 4096, so the table is used as given.
  for (int s = 0; s < 16; ++s) table[s] = 15;  // 4096: taken as it is
  ASSERT_TRUE(model.SetUp(257, 12, true, table.data(), 2000));
  EXPECT_EQ(model.SymbolSize(0), 15);
  EXPECT_EQ(model.SymbolSize(256), 16);
}

// Every value finds the symbol whose range holds it, as the model adapts.
TEST(TQSModel, FindSymbolMatchesTheCumulativeTable) {
  std::mt19937 rng = zotest::SeededRandom(1111);
  TQSModel model;
  ASSERT_TRUE(model.SetUp(257, 12, true, nullptr, 2000));
  for (int round = 0; round < 40; ++round) {
    for (int v = 0; v < 4096; ++v) {
      const int s = model.FindSymbol(v);
      // Each value 0..4095 must lie in [SymbolLow(s), SymbolLow(s)+SymbolSize(s)) of the symbol
      // found.
      ASSERT_LE(model.SymbolLow(s), v) << "round " << round;
      ASSERT_LT(v, model.SymbolLow(s) + model.SymbolSize(s)) << "round " << round;
    }
    // Updates mostly hit symbols 0..3, and one in eight goes to any of the 257, so the table
    // drifts further from uniform each round.
    for (int i = 0; i < 500; ++i) model.Update(rng() % 8 == 0 ? int(rng() % 257) : int(rng() % 4));
  }
  // The last range must still end at 4096, so the sizes total 2^12 after all updates.
  EXPECT_EQ(model.SymbolLow(256) + model.SymbolSize(256), 4096);
}

}  // namespace
