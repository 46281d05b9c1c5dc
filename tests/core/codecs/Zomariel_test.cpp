/*
 * Tests the Mariel match coder and its hash-chain helper TMarielHush. The streams built here are
 * groups of up to 32 items, each group led by a little-endian 32-bit flag word whose bits, from
 * the top, mark matches. A literal is one byte. A match is a token whose high nibble codes the
 * length and low nibble the distance, with optional extra length and distance bytes. ModelEncode
 * is a greedy reference the encoder must equal byte for byte, and Serialise turns hand-made item
 * lists into expected streams. The callbacks hold references into caller-owned vectors, which must
 * outlive each driver call.
 */
#include "core/codecs/Zomariel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "rtl/Sysutils.h"
#include "rtl/Types.h"
#include "tests/support/TestSupport.h"

namespace {

using ByteVec = std::vector<uint8_t>;
using zotest::Bytes;

ByteVec Text(const std::string& s) { return ByteVec(s.begin(), s.end()); }

// What one driver call gave back.
struct TRun {
  bool ok = false;
  ByteVec out;
  std::vector<int> progress;
  // writes counts WriteOut calls, so a test can show that nothing was written.
  int writes = 0;
};

// Feeds source through ReadIn; a request past its end fails the test.
TCodecReadIn Reader(const ByteVec& source, size_t& pos) {
  // pos is shared with the caller, which can reset it to replay the source. The bound is checked
  // as size - pos, so count is never added to pos before the check.
  return [&source, &pos](uint8_t* buffer, int count) {
    if (count < 0 || size_t(count) > source.size() - pos) {
      ADD_FAILURE() << "read of " << count << " at " << pos << " past " << source.size();
      return false;
    }
    std::copy_n(source.begin() + ptrdiff_t(pos), count, buffer);
    pos += size_t(count);
    return true;
  };
}

TCodecWriteOut Writer(TRun& run) {
  return [&run](const uint8_t* buffer, int count) {
    run.out.insert(run.out.end(), buffer, buffer + count);
    ++run.writes;
    return true;
  };
}

TCodecProgress MarielRecorder(TRun& run) {
  return [&run](int percent) { run.progress.push_back(percent); };
}

TRun MarielEncode(const ByteVec& input, int limit = INT_MAX) {
  TRun run;
  size_t pos = 0;
  TMarielEncode encoder;
  run.ok = encoder.Encode(int(input.size()), limit, Reader(input, pos), Writer(run), MarielRecorder(run));
  return run;
}

TRun Decode(const ByteVec& stream, int limit) {
  TRun run;
  size_t pos = 0;
  TMarielDecode decoder;
  run.ok = decoder.Decode(int(stream.size()), limit, Reader(stream, pos), Writer(run), MarielRecorder(run));
  return run;
}

// Bytes in which no two-byte key repeats, counting the pair that wraps
// from the last byte to the first: nothing in them matches anything else.
ByteVec UniqueKeys(int n, uint32_t seed) {
  // used is indexed by prev | b << 8, the pair of a byte and its successor; a candidate is drawn
  // again until that pair is new.
  std::mt19937 rng(seed);
  std::vector<bool> used(65536);
  ByteVec out;
  out.push_back(uint8_t(rng()));
  while (int(out.size()) < n) {
    const int prev = out.back();
    // The last byte must also form a new pair with the first. Then, in inputs that go on to repeat
    // from the first byte, as TokenForms builds, the pair at the seam matches nothing earlier and
    // the unique bytes all stay literals.
    const bool last = int(out.size()) == n - 1;
    int b;
    do {
      b = int(rng() & 255);
    } while (used[size_t(prev | b << 8)] || (last && used[size_t(b | out[0] << 8)]));
    used[size_t(prev | b << 8)] = true;
    out.push_back(uint8_t(b));
  }
  return out;
}

// Literals and matches, each a byte string with its flag.
struct TItem {
  bool match;
  ByteVec bytes;
};

ByteVec Serialise(const std::vector<TItem>& items) {
  ByteVec out;
  // Items go 32 to a group; the final group may be shorter.
  for (size_t g = 0; g < items.size(); g += 32) {
    uint32_t flag = 0;
    ByteVec body;
    for (size_t i = g; i < std::min(items.size(), g + 32); ++i) {
      // Item i - g sets bit 31 - (i - g), so a group's first item is the top bit.
      if (items[i].match) flag |= 0x80000000u >> (i - g);
      body.insert(body.end(), items[i].bytes.begin(), items[i].bytes.end());
    }
    uint8_t word[4];
    // Written little-endian, a match in a group's second slot shows as 00 00 00 40.
    StoreLE32(word, flag);
    out.insert(out.end(), word, word + 4);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

std::vector<TItem> Literals(const ByteVec& bytes) {
  std::vector<TItem> items;
  for (uint8_t b : bytes) items.push_back({false, {b}});
  return items;
}

// A plain model of the encoder: for every position the nearest of the
// longest matches within reach, found by scanning earlier positions with
// the same two-byte key, nearest first.
ByteVec ModelEncode(const ByteVec& in) {
  const int n = int(in.size());
  // seen lists, for each two-byte key, the positions with that key in increasing order.
  std::vector<std::vector<int>> seen(65536);
  std::vector<TItem> items;
  auto add = [&](int i) {
    // Only a position followed by another byte has a key.
    if (i + 1 < n) seen[size_t(in[size_t(i)] | in[size_t(i) + 1] << 8)].push_back(i);
  };
  int p = 0;
  while (p < n) {
    int best = 0, bestDistance = 0;
    if (n - p >= 2) {
      // A match may not run past the input or exceed 8192 bytes.
      const int limit = std::min(n - p, 8192);
      const auto& chain = seen[size_t(in[size_t(p)] | in[size_t(p) + 1] << 8)];
      // Scans from the newest candidate and stops once the distance exceeds 1535.
      for (auto it = chain.rbegin(); it != chain.rend() && p - *it <= 1535; ++it) {
        int len = 0;
        while (len < limit && in[size_t(p + len)] == in[size_t(*it + len)]) ++len;
        // Only a strictly longer match replaces the best, so the nearest wins among equal lengths.
        // The scan stops at the first length above 1024.
        if (len > best) {
          best = len;
          bestDistance = p - *it;
          if (len > 1024) break;
        }
      }
    }
    // Every candidate shares the key and so matches at least two bytes; best below 2 therefore
    // means no candidate within reach.
    if (best < 2) {
      items.push_back({false, {in[size_t(p)]}});
      add(p++);
      continue;
    }
    ByteVec token{0};
    // Fields 1..13 hold lengths 2..14. Field 14 adds a length byte for 15..255, and field 15 adds
    // a little-endian length word from 256 up; length 19 gives field 14 and byte 0x13.
    int lengthField = best - 1;
    if (best >= 256) {
      lengthField = 15;
      token.push_back(uint8_t(best));
      token.push_back(uint8_t(best >> 8));
    } else if (best >= 15) {
      lengthField = 14;
      token.push_back(uint8_t(best));
    }
    int distanceField = bestDistance - 1;
    // Distances 1..10 use fields 0..9. From 11 on, the field is 10 plus distance / 256 and a byte
    // holds distance % 256, so 1535 gives field 15 with byte 0xff and 1024 gives field 14 with
    // byte 0.
    if (bestDistance >= 11) {
      distanceField = 10 + bestDistance / 256;
      token.push_back(uint8_t(bestDistance % 256));
    }
    // For length 16 at distance 11: 14 * 16 + 10 = 0xea, followed by length byte 0x10 and distance
    // byte 0x0b.
    token[0] = uint8_t(lengthField * 16 + distanceField);
    items.push_back({true, token});
    // Every covered position joins the chains, so later searches also find matches inside matched
    // bytes.
    for (int i = 0; i < best; ++i) add(p++);
  }
  return Serialise(items);
}

// Script-like text, runs and noise, with repeats from near and far, so
// that matches cross every slide of the encoder's window.
ByteVec Mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* words[] = {"\x82\xa0\x82\xa2", "\x8e\x84\x82\xcd", "font", "\x81\x40", "\r\n", "scene", "\x83\x41\x83\x43"};
  ByteVec out;
  while (out.size() < n) {
    // Two picks in five add a word. The others add a run of 1..600 equal bytes, 1..40 random
    // bytes, or a copy of 2..301 bytes from up to 1700 back; a copy may lie beyond the 1535-byte
    // reach and may overlap its own output.
    switch (rng() % 5) {
      case 0:
      case 1: {
        const char* w = words[rng() % 7];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
        break;
      }
      case 2:
        out.insert(out.end(), 1 + rng() % 600, uint8_t(rng()));
        break;
      case 3:
        for (int i = int(rng() % 40); i >= 0; --i) out.push_back(uint8_t(rng()));
        break;
      default:
        if (out.size() > 2) {
          const size_t d = 1 + rng() % std::min<size_t>(out.size(), 1700);
          const size_t len = 2 + rng() % 300;
          for (size_t i = 0; i < len; ++i) out.push_back(out[out.size() - d]);
        }
    }
  }
  // The last piece can overshoot n, so the result is cut back.
  out.resize(n);
  return out;
}

ByteVec Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  ByteVec out(n);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

TEST(TMarielEncode, GoldenVectors) {
  struct Case {
    std::string input;
    const char* stream;
  };
  // In "abcabcabc", flag 0x10000000 marks the fourth item as a match, and token 0x52 is length 6
  // at distance 3. Three hundred 'a' give a literal, then length 299 in the word 0x012b. In the
  // last case, bit 18 marks item 14, and 1a 0d is length 2 at distance 13.
  const Case cases[] = {
      {"a", "00 00 00 00 61"},
      {"aaaaa", "00 00 00 40 61 30"},
      {"abcabcabc", "00 00 00 10 61 62 63 52"},
      {std::string(20, 'a'), "00 00 00 40 61 e0 13"},
      {std::string(300, 'a'), "00 00 00 40 61 f0 2b 01"},
      {"abcdefghijkXYab", "00 00 04 00 61 62 63 64 65 66 67 68 69 6a 6b 58 59 1a 0d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    const TRun enc = MarielEncode(Text(c.input));
    ASSERT_TRUE(enc.ok);
    EXPECT_EQ(enc.out, Bytes(c.stream));
    const TRun dec = Decode(Bytes(c.stream), int(c.input.size()));
    ASSERT_TRUE(dec.ok);
    EXPECT_EQ(dec.out, Text(c.input));
  }
}

// Distinct bytes, then length bytes repeating them from distance back:
// literals, then one match whose token is given.
TEST(TMarielEncode, TokenForms) {
  struct Case {
    int length;
    int distance;
    const char* token;
  };
  const Case cases[] = {
      {2, 1, "10"},          {14, 3, "d2"},         {15, 10, "e9 0f"},       {16, 11, "ea 10 0b"},
      {2, 10, "19"},         {2, 11, "1a 0b"},      {255, 255, "ea ff ff"},  {256, 256, "fb 00 01 00"},
      {3, 1024, "2e 00"},    {2, 1535, "1f ff"},    {8192, 1535, "ff 00 20 ff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " distance " << c.distance);
    ByteVec input = UniqueKeys(c.distance, uint32_t(c.distance));
    // Each copied byte comes from distance back, so the encoder emits distance literals and then
    // one match.
    for (int i = 0; i < c.length; ++i) input.push_back(input[input.size() - size_t(c.distance)]);
    std::vector<TItem> items = Literals(ByteVec(input.begin(), input.begin() + c.distance));
    items.push_back({true, Bytes(c.token)});
    const TRun enc = MarielEncode(input);
    ASSERT_TRUE(enc.ok);
    EXPECT_EQ(enc.out, Serialise(items));
    const TRun dec = Decode(enc.out, int(input.size()));
    ASSERT_TRUE(dec.ok);
    EXPECT_EQ(dec.out, input);
  }
}

TEST(TMarielEncode, RunsAndTheSearchStop) {
  struct Case {
    const char* name;
    std::string input;
    const char* stream;
  };
  const Case cases[] = {
      // 1 + 8192 + 8192 + 3615 bytes.
      {"run of 20000", std::string(20000, 'a'), "00 00 00 70 61 f0 00 20 f0 00 20 f0 1f 0e"},
      // After the b, matches grow with distance through the first run; the
      // search stops at the first one over 1024 (1025 at distance 1026), not
      // at the longest (1100 at distance 1101).
      {"stop over 1024", std::string(1100, 'a') + "b" + std::string(1200, 'a'),
       "00 00 00 58 61 f0 4b 04 62 fe 01 04 02 e0 af"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun enc = MarielEncode(Text(c.input));
    ASSERT_TRUE(enc.ok);
    EXPECT_EQ(enc.out, Bytes(c.stream));
    const TRun dec = Decode(enc.out, int(c.input.size()));
    ASSERT_TRUE(dec.ok);
    EXPECT_EQ(dec.out, Text(c.input));
  }
}

TEST(TMarielEncode, DistanceBeyondWindowGivesLiterals) {
  // The repeat of the first two bytes sits at distance 1536, one beyond reach.
  ByteVec input = UniqueKeys(1536, 7);
  input.push_back(input[0]);
  input.push_back(input[1]);
  const TRun enc = MarielEncode(input);
  ASSERT_TRUE(enc.ok);
  EXPECT_EQ(enc.out, Serialise(Literals(input)));
}

TEST(TMarielEncode, GroupsHold32Items) {
  struct Case {
    ByteVec input;
    size_t size;
    uint32_t secondFlag;
  };
  const ByteVec keys = UniqueKeys(40, 3);
  ByteVec matchLast(keys.begin(), keys.begin() + 32);
  matchLast.push_back(keys[0]);
  matchLast.push_back(keys[1]);
  // 32 literals fill one group: 4 + 32 = 36 bytes. A 33rd literal opens a second group: 36 + 4 + 1
  // = 41. A two-byte match at distance 32 as the 33rd item gives 36 + 4 + 2 = 42, with the second
  // flag's top bit set.
  const Case cases[] = {
      {ByteVec(keys.begin(), keys.begin() + 32), 36, 0},
      {ByteVec(keys.begin(), keys.begin() + 33), 41, 0},
      {matchLast, 42, 0x80000000u},  // the 33rd item: 1a 20
  };
  for (const auto& c : cases) {
    const TRun enc = MarielEncode(c.input);
    ASSERT_TRUE(enc.ok);
    ASSERT_EQ(enc.out.size(), c.size);
    EXPECT_EQ(LoadLE32(enc.out.data()), 0u);
    if (c.size > 36) {
      EXPECT_EQ(LoadLE32(enc.out.data() + 36), c.secondFlag);
    }
    EXPECT_EQ(Decode(enc.out, int(c.input.size())).out, c.input);
  }
}

TEST(TMarielEncode, MatchesModelAcrossWindowSlides) {
  // Sizes straddle 16384 and 32768, over mixed, random and one-value inputs.
  const size_t sizes[] = {16383, 16384, 16385, 32767, 32768, 32769, 100 * 1024};
  for (size_t size : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(testing::Message() << size << " bytes, kind " << kind);
      const ByteVec input = kind == 0 ? Mixed(size, uint32_t(size))
                            : kind == 1 ? Random(size, uint32_t(size))
                                        : ByteVec(size, 0x80);
      const TRun enc = MarielEncode(input);
      ASSERT_TRUE(enc.ok);
      EXPECT_EQ(enc.out, ModelEncode(input));
      const TRun dec = Decode(enc.out, int(size));
      ASSERT_TRUE(dec.ok);
      EXPECT_TRUE(dec.out == input);
      // A limit inside the content: exactly that much.
      const TRun part = Decode(enc.out, int(size) - 1000);
      ASSERT_TRUE(part.ok);
      EXPECT_TRUE(std::equal(part.out.begin(), part.out.end(), input.begin()));
      EXPECT_EQ(part.out.size(), size - 1000);
    }
  }
}

TEST(TMarielEncode, OutputLimit) {
  const ByteVec inputs[] = {Text("a"), Random(40000, 5), Mixed(70000, 6)};
  for (const auto& input : inputs) {
    const TRun whole = MarielEncode(input);
    ASSERT_TRUE(whole.ok);
    const int size = int(whole.out.size());
    // The exact encoded size is enough as a limit; one byte less fails.
    EXPECT_TRUE(MarielEncode(input, size).ok);
    EXPECT_FALSE(MarielEncode(input, size - 1).ok);
  }
}

TEST(TMarielEncode, EmptyAndNegativeSizes) {
  TRun run;
  size_t pos = 0;
  const ByteVec none;
  TMarielEncode encoder;
  // Zero input succeeds without any WriteOut call, while a negative size or limit fails; an empty
  // Progress is allowed.
  EXPECT_TRUE(encoder.Encode(0, 0, Reader(none, pos), Writer(run), {}));
  EXPECT_EQ(run.writes, 0);
  EXPECT_FALSE(encoder.Encode(-1, 10, Reader(none, pos), Writer(run), {}));
  EXPECT_FALSE(encoder.Encode(1, -1, Reader(none, pos), Writer(run), {}));
}

// Streams the encoder never writes but the format allows.
TEST(TMarielDecode, ReadsEveryTokenForm) {
  struct Case {
    const char* name;
    const char* stream;
    int limit;
    std::string want;
  };
  // e1 05 is length 5 held in a byte. Length byte 0 and length word 0 give empty matches that the
  // decoder accepts before the literal. f0 00 40 is 16384, the longest match. Limit 3 stops the
  // four-byte match after two copied bytes.
  const Case cases[] = {
      {"length byte below 15", "00 00 00 20 61 62 e1 05", 7, "abababa"},
      {"length word below 256", "00 00 00 20 61 62 f1 05 00", 7, "abababa"},
      {"distance byte below 11", "00 00 00 20 61 62 4a 02", 7, "abababa"},
      {"length byte 0", "00 00 00 40 61 e0 00 62", 2, "ab"},
      {"length word 0", "00 00 00 40 61 f0 00 00 62", 2, "ab"},
      {"longest match", "00 00 00 40 61 f0 00 40", 16385, std::string(16385, 'a')},
      {"limit cuts a match", "00 00 00 40 61 30", 3, "aaa"},
      {"limit before the last item", "00 00 00 00 61 62 63", 2, "ab"},
      {"nothing expected", "00 00 00 00 61", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TRun dec = Decode(Bytes(c.stream), c.limit);
    EXPECT_TRUE(dec.ok);
    EXPECT_EQ(dec.out, Text(c.want));
  }
}

TEST(TMarielDecode, RefusesCorruptStreams) {
  struct Case {
    const char* name;
    ByteVec stream;
    int limit;
  };
  ByteVec group = Serialise(Literals(UniqueKeys(32, 9)));
  ByteVec shortFlag = group;
  shortFlag.insert(shortFlag.end(), {0, 0});
  // 1a 00 codes distance 0, and 11 reaches two bytes back with only one byte written. f0 01 40 is
  // 16385, one past the longest match.
  const Case cases[] = {
      {"distance 0", Bytes("00 00 00 40 61 1a 00"), 3},
      {"distance 0 after a long length", Bytes("00 00 00 40 61 ea 10 00"), 17},
      {"distance beyond the output", Bytes("00 00 00 40 61 11"), 3},
      {"a match first", Bytes("00 00 00 80 10"), 2},
      {"match longer than 16384", Bytes("00 00 00 40 61 f0 01 40"), 16386},
      {"flag word cut", Bytes("00 00 00"), 1},
      {"second flag word cut", shortFlag, 33},
      {"token cut", Bytes("00 00 00 40 61"), 3},
      {"length byte cut", Bytes("00 00 00 40 61 e0"), 20},
      {"length word cut", Bytes("00 00 00 40 61 f0 00"), 300},
      {"distance byte cut", Bytes("00 00 00 40 61 1a"), 3},
      {"distance byte cut after a length", Bytes("00 00 00 40 61 ea 10"), 17},
      {"content shorter than the limit", Bytes("00 00 00 00 61"), 2},
      {"empty stream, output expected", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Decode(c.stream, c.limit).ok);
  }
  EXPECT_TRUE(Decode({}, 0).ok);
  TRun run;
  size_t pos = 0;
  const ByteVec stream = Bytes("00 00 00 00 61");
  TMarielDecode decoder;
  EXPECT_FALSE(decoder.Decode(-1, 1, Reader(stream, pos), Writer(run), {}));
  EXPECT_FALSE(decoder.Decode(5, -1, Reader(stream, pos), Writer(run), {}));
}

// MarielEncode or decode of 100 KiB through callbacks that fail or stop the game
// at a given call; the driver must then work again.
TEST(TMarielCodec, CallbackFailures) {
  enum Which { kRead, kWrite, kProgress };
  struct Case {
    const char* name;
    bool decode;
    Which which;
    int at;  // the failing call, counted from 1
  };
  const Case cases[] = {
      {"encoder first read", false, kRead, 1},   {"encoder later read", false, kRead, 3},
      {"encoder first write", false, kWrite, 1}, {"encoder last write", false, kWrite, 7},
      {"encoder stop", false, kProgress, 2},     {"decoder first read", true, kRead, 1},
      {"decoder later read", true, kRead, 4},    {"decoder first write", true, kWrite, 1},
      {"decoder last write", true, kWrite, 5},   {"decoder stop", true, kProgress, 3},
  };
  const ByteVec plain = Random(100 * 1024, 11);
  const ByteVec stream = MarielEncode(plain).out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVec& source = c.decode ? stream : plain;
    const int size = int(source.size());
    const int limit = c.decode ? int(plain.size()) : INT_MAX;
    // Counts calls of each kind; a case fails only the at-th call of its own kind.
    int calls[3] = {0, 0, 0};
    size_t pos = 0;
    const TCodecReadIn read = Reader(source, pos);
    TRun run;
    const TCodecWriteOut write = Writer(run);
    TCodecReadIn failingRead = [&](uint8_t* b, int n) { return ++calls[kRead] != c.at || c.which != kRead ? read(b, n) : false; };
    TCodecWriteOut failingWrite = [&](const uint8_t* b, int n) {
      return ++calls[kWrite] != c.at || c.which != kWrite ? write(b, n) : false;
    };
    TCodecProgress stopping = [&](int) {
      if (++calls[kProgress] == c.at && c.which == kProgress) throw EGameStop("GameEnd");
    };
    TMarielEncode encoder;
    TMarielDecode decoder;
    auto call = [&] {
      return c.decode ? decoder.Decode(size, limit, failingRead, failingWrite, stopping)
                      : encoder.Encode(size, limit, failingRead, failingWrite, stopping);
    };
    if (c.which == kProgress) {
      EXPECT_THROW(call(), EGameStop);
    } else {
      EXPECT_FALSE(call());
    }
    // After the failing call, the driver made no further call of that kind.
    EXPECT_EQ(calls[c.which], c.at);
    // The same object again, all callbacks fine.
    pos = 0;
    run = TRun();
    // Starting the counts at -1000 lets the rerun make a thousand calls of a kind before it could
    // hit the failing call again.
    calls[0] = calls[1] = calls[2] = -1000;
    EXPECT_TRUE(call());
    EXPECT_EQ(run.out, c.decode ? plain : stream);
  }
}

TEST(TMarielCodec, NestedCallIsRefused) {
  const ByteVec plain = Mixed(50000, 2);
  const ByteVec stream = MarielEncode(plain).out;
  size_t pos = 0, innerPos = 0;
  TRun run, inner;
  TMarielEncode encoder;
  TMarielDecode decoder;
  std::vector<bool> nested;
  TCodecProgress encodeAgain = [&](int) {
    // Both nested calls share innerPos, so innerPos still at 0 shows that no nested call read
    // input.
    nested.push_back(encoder.Encode(int(plain.size()), INT_MAX, Reader(plain, innerPos), Writer(inner), {}));
  };
  EXPECT_TRUE(encoder.Encode(int(plain.size()), INT_MAX, Reader(plain, pos), Writer(run), encodeAgain));
  TCodecProgress decodeAgain = [&](int) {
    nested.push_back(decoder.Decode(int(stream.size()), int(plain.size()), Reader(stream, innerPos), Writer(inner), {}));
  };
  pos = 0;
  run = TRun();
  EXPECT_TRUE(decoder.Decode(int(stream.size()), int(plain.size()), Reader(stream, pos), Writer(run), decodeAgain));
  EXPECT_EQ(run.out, plain);
  EXPECT_EQ(innerPos, 0u);
  EXPECT_FALSE(nested.empty());
  // Every nested call on a running object must return false, while the outer call still produces
  // the full result.
  EXPECT_EQ(std::count(nested.begin(), nested.end(), true), 0);
}

TEST(TMarielCodec, ProgressFollowsTheInput) {
  // A run: the literal, then matches of 8192 that end at 8193, 16385
  // (the first slide), 24577, 32769 (the second) and 40000.
  const TRun enc = MarielEncode(ByteVec(40000, 'a'));
  ASSERT_TRUE(enc.ok);
  // Percents are input position over size, truncated: 16385 * 100 / 40000 = 40 and 32769 * 100 /
  // 40000 = 81, then 100 at the end.
  EXPECT_EQ(enc.progress, (std::vector<int>{40, 81, 100}));

  // The decoder reports after each refill and at the end, by the stream
  // bytes consumed.
  const ByteVec plain = Random(100 * 1024, 4);
  const ByteVec stream = MarielEncode(plain).out;
  const TRun dec = Decode(stream, int(plain.size()));
  ASSERT_TRUE(dec.ok);
  // One report per 16384 stream bytes or part of them.
  ASSERT_EQ(dec.progress.size(), (stream.size() + 16383) / 16384);
  EXPECT_TRUE(std::is_sorted(dec.progress.begin(), dec.progress.end()));
  EXPECT_EQ(dec.progress.back(), 100);
}

TEST(TMarielHush, ChainsHoldTheLastPositions) {
  // Create(0) fails, and before a successful Create, First yields null. With three nodes, each Add
  // beyond the third reuses the oldest node and drops its position from whichever chain held it.
  // Chains list the newest position first.
  TMarielHush hush;
  EXPECT_FALSE(hush.Create(0));
  EXPECT_EQ(hush.First(1), nullptr);
  ASSERT_TRUE(hush.Create(3));
  hush.Add(7, 0);
  hush.Add(9, 1);
  hush.Add(7, 2);
  hush.Add(7, 3);  // reuses the node of position 0
  auto chain = [&](int key) {
    std::vector<int> positions;
    for (auto* n = hush.First(key); n; n = TMarielHush::Next(n)) positions.push_back(n->Position);
    return positions;
  };
  EXPECT_EQ(chain(7), (std::vector<int>{3, 2}));
  EXPECT_EQ(chain(9), (std::vector<int>{1}));
  hush.Add(8, 4);  // reuses the node of position 1, the whole chain of 9
  EXPECT_EQ(chain(9), std::vector<int>{});
  hush.Clear();
  EXPECT_EQ(chain(7), std::vector<int>{});
}

}  // namespace
