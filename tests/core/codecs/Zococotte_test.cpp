/*
 * Tests the three block encoders and the one decoder through the in-memory callback harness. A
 * stream is read as a chain of blocks. Each block has a four-byte header of two little-endian
 * 16-bit values, P (the block's total length) and n (its plain bytes), followed by a payload. P ==
 * n + 6 marks a stored block, whose payload is the two index bytes and the last column after
 * move-to-front; a smaller P marks a range-coded block. Blocks parses that chain so the tests can
 * check block sizes, kinds and model restarts, besides output limits, corrupt input and failing
 * callbacks.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/codecs/Zococotte.h"
#include "rtl/Sysutils.h"
#include "rtl/Types.h"
#include "tests/core/codecs/CocotteCorpus.h"
#include "tests/support/TestSupport.h"

namespace {

using cocotte_test::Buffer;
using cocotte_test::Kind;

// make builds a fresh encoder on each call; blockSize is the n that every full block carries.
struct Encoder {
  const char* name;
  int blockSize;
  std::function<std::unique_ptr<TCocotteEncode>()> make;
};

const Encoder kEncoders[] = {
    {"TCocotteEncode", 32768, [] { return std::make_unique<TCocotteEncode>(); }},
    {"TCocotteLEEncode", 8192, [] { return std::make_unique<TCocotteLEEncode>(); }},
    {"TCocotteMiniEncode", 1024, [] { return std::make_unique<TCocotteMiniEncode>(); }},
};

struct CocotteBlock {
  int p;
  int n;
  size_t payload;  // offset of the payload in the stream
  bool Stored() const { return p == n + 6; }
};

// Steps from header to header by P and stops once fewer than four bytes remain; payload marks the
// first byte after each header.
std::vector<CocotteBlock> Blocks(const Buffer& stream) {
  std::vector<CocotteBlock> blocks;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const CocotteBlock b{LoadLE16(&stream[at]), LoadLE16(&stream[at + 2]), at + 4};
    blocks.push_back(b);
    at += size_t(b.p);
  }
  return blocks;
}

Buffer Encode(const Encoder& e, const Buffer& in) {
  auto encoder = e.make();
  // Twice the input plus 64 leaves room beyond the n + 6 bytes that any block may take.
  const cocotte_test::Run run = cocotte_test::EncodeWith(*encoder, in, int(in.size()) * 2 + 64);
  EXPECT_TRUE(run.result);
  return run.out;
}

TEST(TCocotteEncode, GoldenVector) {
  // Three bytes are stored: P 9 = 3 + 6, n 3, a zero index, then the transformed column.
  const Buffer stream = Encode(kEncoders[0], zotest::Bytes("61 62 63"));
  EXPECT_EQ(stream, zotest::Bytes("09 00 03 00 00 00 63 62 63"));
  TCocotteDecode decoder;
  const cocotte_test::Run run = cocotte_test::DecodeWith(decoder, stream, 3);
  EXPECT_TRUE(run.result);
  EXPECT_EQ(run.out, zotest::Bytes("61 62 63"));
}

// Every encoder over block-boundary sizes and data kinds: one decoder reads
// them all back; blocks hold the encoder's block size but the last; a
// coded block after a stored one starts from a fresh range model on both
// sides (the mixed data has coded blocks before and after stored ones).
TEST(TCocotteDecode, RoundTripsEveryEncoder) {
  const size_t sizes[] = {1, 1023, 1024, 1025, 8191, 8192, 8193, 32767, 32768, 32769, 100 * 1024};
  const Kind kinds[] = {Kind::Equal, Kind::Period2, Kind::Period3, Kind::Period4,
                        Kind::Text,  Kind::Random,  Kind::TextRandomText};
  for (const Encoder& e : kEncoders) {
    for (Kind kind : kinds) {
      for (size_t size : sizes) {
        SCOPED_TRACE(std::string(e.name) + " " + cocotte_test::KindName(kind) + " " + std::to_string(size));
        const Buffer plain = cocotte_test::Make(kind, size, uint32_t(size));
        const Buffer stream = Encode(e, plain);
        const std::vector<CocotteBlock> blocks = Blocks(stream);
        // One block per started blockSize bytes; for example, 32769 bytes in 32768-byte blocks
        // give two.
        ASSERT_EQ(blocks.size(), (size + size_t(e.blockSize) - 1) / size_t(e.blockSize));
        bool coded = false, codedStoredCoded = false;
        for (size_t i = 0; i < blocks.size(); ++i) {
          const CocotteBlock& b = blocks[i];
          ASSERT_EQ(b.n, i + 1 < blocks.size() ? e.blockSize : int(size - i * size_t(e.blockSize)));
          // No block is larger than its stored form.
          ASSERT_LE(b.p, b.n + 6);
          // Flags a coded block that follows a stored one after some earlier coded block, which is
          // the case where carried model state would show.
          if (!b.Stored() && i > 0 && blocks[i - 1].Stored()) codedStoredCoded = codedStoredCoded || coded;
          coded = coded || !b.Stored();
          // Only a coded block directly after a stored one is decoded on its own. A fresh
          // TRangeDecode must turn its payload into exactly n + 2 transformed bytes.
          if (i == 0 || !blocks[i - 1].Stored() || b.Stored()) continue;
          TRangeDecode fresh;
          ASSERT_TRUE(fresh.Initialize());
          Buffer transformed(size_t(b.n) + 2);
          EXPECT_TRUE(fresh.DecodeExact({&stream[b.payload], size_t(b.p - 4)}, transformed)) << "block " << i;
        }
        // At this size the mixed data must produce that coded, stored, coded pattern.
        if (kind == Kind::TextRandomText && size == 100 * 1024) {
          EXPECT_TRUE(codedStoredCoded);
        }

        TCocotteDecode decoder;
        const cocotte_test::Run run = cocotte_test::DecodeWith(decoder, stream, int(size));
        ASSERT_TRUE(run.result);
        ASSERT_EQ(run.out, plain);
      }
    }
  }
}

TEST(TCocotteDecode, HandsOutExactlyTheLimit) {
  const Buffer plain = cocotte_test::Make(Kind::Text, 70000, 4);
  const Buffer stream = Encode(kEncoders[0], plain);
  struct Case {
    int limit;
    bool want;
  };
  // Any limit up to 70000 yields exactly that prefix, even in mid-block; 70001 asks for more than
  // the content holds.
  const Case cases[] = {{0, true},     {1, true},     {32767, true},  {32768, true},
                        {32769, true}, {69999, true}, {70000, true},  {70001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TCocotteDecode decoder;
    const cocotte_test::Run run = cocotte_test::DecodeWith(decoder, stream, c.limit);
    EXPECT_EQ(run.result, c.want);
    if (c.want) {
      EXPECT_EQ(run.out, Buffer(plain.begin(), plain.begin() + c.limit));
    }
  }
  TCocotteDecode decoder;
  // An empty stream succeeds only when nothing is expected, and a negative limit fails.
  EXPECT_TRUE(cocotte_test::DecodeWith(decoder, {}, 0).result);
  EXPECT_FALSE(cocotte_test::DecodeWith(decoder, {}, 5).result);
  EXPECT_FALSE(cocotte_test::DecodeWith(decoder, stream, -1).result);
}

TEST(TCocotteEncode, FailsPastTheOutputLimit) {
  // 3000 random bytes in 1024-byte blocks make three blocks.
  const Buffer plain = cocotte_test::Make(Kind::Random, 3000, 5);
  const Buffer stream = Encode(kEncoders[2], plain);
  struct Case {
    int limit;
    bool want;
    size_t handedOut;
  };
  // Bytes of the first two blocks, read from their P fields. A limit one short of the stream
  // withholds the whole last block rather than part of it.
  const size_t firstTwo = size_t(Blocks(stream)[0].p + Blocks(stream)[1].p);
  const Case cases[] = {
      {int(stream.size()), true, stream.size()},
      {int(stream.size()) - 1, false, firstTwo},  // the last block is not handed out
      {0, false, 0},
      {-1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TCocotteMiniEncode encoder;
    const cocotte_test::Run run = cocotte_test::EncodeWith(encoder, plain, c.limit);
    EXPECT_EQ(run.result, c.want);
    EXPECT_EQ(run.out, Buffer(stream.begin(), stream.begin() + ptrdiff_t(c.handedOut)));
  }
  TCocotteEncode encoder;
  EXPECT_TRUE(cocotte_test::EncodeWith(encoder, {}, 0).result);
}

// Corrupt streams give false, never a read past the input.
TEST(TCocotteDecode, RefusesCorruptStreams) {
  const Buffer stored = zotest::Bytes("09 00 03 00 00 00 63 62 63");
  // 3000 text bytes make a single coded block, which the assertion checks.
  const Buffer coded = Encode(kEncoders[0], cocotte_test::Make(Kind::Text, 3000, 6));
  ASSERT_LT(Blocks(coded)[0].p, 3000 + 6);

  // A stored block whose primary index is n.
  Buffer indexAtN = zotest::Bytes("03 00 63 61 62");
  // Built as the encoder builds a stored block: index bytes and column through move-to-front, then
  // a header with P 9 and n 3.
  TMTFEncode mtf;
  ASSERT_TRUE(mtf.Encode(indexAtN.data(), int(indexAtN.size())));
  indexAtN.insert(indexAtN.begin(), {0x09, 0x00, 0x03, 0x00});

  // A coded block that claims one byte more than its payload carries.
  Buffer shortPayload = coded;
  // Raising n to 3001 leaves the coded payload one byte short.
  StoreLE16(&shortPayload[2], uint16_t(3001));

  struct Case {
    std::string name;
    Buffer stream;
    int limit;
  };
  std::vector<Case> cases = {
      {"P below 4", zotest::Bytes("03 00 03 00 00 00 63 62 63"), 3},
      {"P past the input", zotest::Bytes("0a 00 03 00 00 00 63 62 63"), 3},
      {"n = 0", zotest::Bytes("06 00 00 00 00 00"), 1},
      {"n above 32768", zotest::Bytes("09 00 01 80 00 00 63 62 63"), 3},
      {"P above n + 6", zotest::Bytes("0a 00 03 00 00 00 63 62 63 00"), 3},
      {"primary index at n", indexAtN, 3},
      {"empty coded payload", zotest::Bytes("04 00 05 00"), 5},
      {"one-byte coded payload", zotest::Bytes("05 00 05 00 00"), 5},
      {"short coded payload", shortPayload, 3001},
  };
  Buffer twoBlocks = stored;
  twoBlocks.insert(twoBlocks.end(), coded.begin(), coded.end());
  // Every prefix of the stored block followed by the coded one is tried, except the whole first
  // block. Inside the coded block, only cuts in its first eight bytes and its last two are kept.
  // The limit 3003 is the plain size of both blocks.
  for (size_t cut = 1; cut < twoBlocks.size(); ++cut) {
    if (cut == stored.size()) continue;  // a whole first block: true up to there
    if (cut > stored.size() + 8 && cut < twoBlocks.size() - 2) continue;
    cases.push_back({"cut at " + std::to_string(cut), Buffer(twoBlocks.begin(), twoBlocks.begin() + ptrdiff_t(cut)),
                     3003});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCocotteDecode decoder;
    EXPECT_FALSE(cocotte_test::DecodeWith(decoder, c.stream, c.limit).result);
  }
  TCocotteDecode decoder;
  EXPECT_TRUE(cocotte_test::DecodeWith(decoder, twoBlocks, 3003).result);
}

// One object per driver: callback failures and exceptions give false; an
// EGameStop from Progress passes through and the object works again; a
// nested call on the same object is refused; progress follows the input
// consumed.
TEST(TCocotteDecode, CallbacksOverEveryDriver) {
  const Buffer plain = cocotte_test::Make(Kind::Text, 100 * 1024, 8);
  struct Driver {
    std::string name;
    Buffer input;
    int limit;
    Buffer want;
    std::function<bool(int, int, TCodecReadIn, TCodecWriteOut, TCodecProgress)> call;
  };
  std::vector<Driver> drivers;
  for (const Encoder& e : kEncoders) {
    // shared_ptr keeps one object per driver across every sub-case, so later sub-cases show that
    // earlier failures left it usable.
    std::shared_ptr<TCocotteEncode> encoder = e.make();
    drivers.push_back({e.name, plain, int(plain.size()) * 2, Encode(e, plain),
                       [encoder](int in, int limit, TCodecReadIn r, TCodecWriteOut w, TCodecProgress p) {
                         return encoder->Encode(in, limit, r, w, p);
                       }});
  }
  auto decoder = std::make_shared<TCocotteDecode>();
  // The decoder reads the 32768-byte encoder's stream and must give back the plain text.
  drivers.push_back({"TCocotteDecode", drivers[0].want, int(plain.size()), plain,
                     [decoder](int in, int limit, TCodecReadIn r, TCodecWriteOut w, TCodecProgress p) {
                       return decoder->Decode(in, limit, r, w, p);
                     }});

  for (const Driver& d : drivers) {
    SCOPED_TRACE(d.name);
    const int size = int(d.input.size());
    auto run = [&](TCodecReadIn r, TCodecWriteOut w, TCodecProgress p) { return d.call(size, d.limit, r, w, p); };

    {
      cocotte_test::Harness h(d.input);
      // A false read, a false write and a read that throws Exception must each end in false, not
      // an exception.
      EXPECT_FALSE(run([](uint8_t*, int) { return false; }, h.WriteOut(), nullptr));
      EXPECT_FALSE(run(h.ReadIn(), [](const uint8_t*, int) { return false; }, nullptr));
      EXPECT_FALSE(run([](uint8_t*, int) -> bool { throw Exception("read"); }, h.WriteOut(), nullptr));
    }
    {
      cocotte_test::Harness h(d.input);
      // EGameStop from Progress must pass out of the driver.
      EXPECT_THROW(run(h.ReadIn(), h.WriteOut(), [](int) { throw EGameStop("stop"); }), EGameStop);
    }
    {
      cocotte_test::Harness h(d.input);
      bool nested = true;
      auto writeOut = h.WriteOut();
      EXPECT_TRUE(run(h.ReadIn(),
                      [&](const uint8_t* b, int n) {
                        cocotte_test::Harness inner(d.input);
                        // The inner call on the same object, made from inside WriteOut, must
                        // return false while the outer call still completes.
                        nested = nested && !d.call(size, d.limit, inner.ReadIn(), inner.WriteOut(), nullptr);
                        return writeOut(b, n);
                      },
                      nullptr));
      EXPECT_TRUE(nested);
      EXPECT_EQ(h.run.out, d.want);
    }
    cocotte_test::Harness h(d.input);
    ASSERT_TRUE(run(h.ReadIn(), h.WriteOut(), h.Progress()));
    EXPECT_EQ(h.run.out, d.want);

    // Progress after each block: input consumed in percent of the input.
    std::vector<int> want;
    // Encoders are measured on their own output and count n per block; the decoder counts P per
    // block of its input. Percents are truncated, so 102400 bytes in 32768-byte blocks give 32,
    // 64, 96 and 100.
    const std::vector<CocotteBlock> blocks = Blocks(d.name == "TCocotteDecode" ? d.input : h.run.out);
    int64_t consumed = 0;
    for (const CocotteBlock& b : blocks) {
      consumed += d.name == "TCocotteDecode" ? b.p : b.n;
      want.push_back(int(consumed * 100 / size));
    }
    EXPECT_EQ(h.run.progress, want);
    if (d.name == "TCocotteEncode") {
      EXPECT_EQ(h.run.progress, std::vector<int>({32, 64, 96, 100}));
    }
  }
}

}  // namespace
