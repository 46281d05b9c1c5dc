// The pack reader: versions, lookup, handles, CRC checks and hostile packs.
#include "core/archives/Zopack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zolimits.h"
#include "tests/core/archives/PackTestSupport.h"
#include "tests/support/PackBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

using zotest::ByteString;
using zotest::LoadedPack;
using zotest::PackBuilder;
using zotest::ReadEntry;

// "Packﾌｧｲﾙが壊れています。" and "CRCｴﾗｰ" in CP932.
const std::string kCrcText = ByteString("5061636b cca7b2d9 82aa89f3 82ea82c4 82a282dc 82b78142");
const std::string kCrcCaption = ByteString("435243 b4d7b0");

// Bitwise NOT of each byte. Applying it twice gives the input back, so it both builds method-3
// stored bytes and predicts what they decode to.
std::string Inverted(std::string s) {
  for (char& c : s) c = char(~uint8_t(c));
  return s;
}

// "123456789" is fed whole and in two pieces, giving 0x6F91 both ways. A count of 0 or below
// leaves the running value unchanged. The second CRC type gives 0x7ABB, and an independent
// reference agrees with the first.
TEST(TCrcCheck, CheckValuesOfBothTypes) {
  const std::string nine = "123456789";
  const auto* p = reinterpret_cast<const unsigned char*>(nine.data());
  TCrcCheck crc;
  EXPECT_EQ(crc.Crc(p, 9), 0x6F91);
  EXPECT_EQ(crc.UpDateCrc(crc.UpDateCrc(0xFFFF, p, 4), p + 4, 5), 0x6F91);
  EXPECT_EQ(crc.UpDateCrc(0x1234, p, 0), 0x1234);
  EXPECT_EQ(crc.UpDateCrc(0x1234, p, -1), 0x1234);
  crc.SetCrcType(ctCrc16C001);
  EXPECT_EQ(crc.Crc(p, 9), 0x7ABB);
  EXPECT_EQ(zotest::ReferenceCrc16(nine), 0x6F91);
}

// FILETIME counts 100-ns ticks, so 123456789 ns becomes 1234567 ticks and reads back as 123456700
// ns. A time before 1601 is clamped to a zero FILETIME.
TEST(TZoPack, FileTimesConvertFromAndToUnixTime) {
  int64_t s;
  int64_t ns;
  FileTimeToUnix(kPackDefaultTime, &s, &ns);
  EXPECT_EQ(s, 631119600);  // 1989-12-31 15:00:00 UTC
  EXPECT_EQ(ns, 0);
  const FILETIME y2000 = UnixToFileTime(946684800, 123456789);
  EXPECT_EQ(y2000.dwHighDateTime, 0x01BF53EBu);
  EXPECT_EQ(y2000.dwLowDateTime, 0x256D4000u + 1234567u);
  FileTimeToUnix(y2000, &s, &ns);
  EXPECT_EQ(s, 946684800);
  EXPECT_EQ(ns, 123456700);
  EXPECT_EQ(UnixToFileTime(-11644473601, 0), (FILETIME{0, 0}));  // before 1601
}

// Version 0x0100 has no method byte, so only a stored entry is added. Versions below 0x0300 carry
// no time or CRC and read as the default time with CRC 0. Any version outside the four listed must
// fail to load.
TEST(TZoPack, ReadsEveryVersion) {
  const std::string text = "hello, pack";
  for (uint16_t version : {0x0100, 0x0200, 0x0300, 0x0301}) {
    SCOPED_TRACE(version);
    PackBuilder b(version);
    b.Add("a.txt", text);
    const bool hasMethods = version != 0x0100;
    if (hasMethods) b.Add("Inv", Inverted(text), kPackMethodInverted);
    LoadedPack p(b.Build());
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.pack.GetFileNum(), hasMethods ? 2 : 1);

    char name[kPackFullNameBytes];
    ASSERT_TRUE(p.pack.GetFileName(0, name));
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(p.pack.GetFileSize(0), int(text.size()));
    EXPECT_EQ(p.pack.GetFileComp(0), 0);
    FILETIME t;
    ASSERT_TRUE(p.pack.GetFileTime(0, &t));
    const bool old = version < 0x0300;
    EXPECT_EQ(t, old ? kPackDefaultTime : (FILETIME{zotest::kTime2000Low, zotest::kTime2000High}));
    ZoFILE* f = p.pack.ZofopenComp("a.txt", false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(p.pack.Zodsize(f), int(text.size()));
    EXPECT_EQ(p.pack.ZoIsCrc(f), !old);
    EXPECT_EQ(p.pack.ZoGetCrc(f), old ? 0 : zotest::ReferenceCrc16(text));
    p.pack.Zofclose(f);
    EXPECT_EQ(ReadEntry(p.pack, "a.txt"), text);

    if (hasMethods) {
      AnsiString s;
      ASSERT_TRUE(p.pack.GetFileName(1, s));
      EXPECT_EQ(s, "Inv");
      EXPECT_EQ(p.pack.GetFileComp(1), kPackMethodInverted);
      EXPECT_EQ(ReadEntry(p.pack, "inv"), text);
    }
    EXPECT_FALSE(p.pack.GetFileName(p.pack.GetFileNum(), name));
    EXPECT_FALSE(p.pack.GetFileName(-1, name));
  }
  for (uint16_t version : {0x0000, 0x0101, 0x0302, 0x0400, 0xFFFF}) {
    SCOPED_TRACE(version);
    PackBuilder b(0x0300);
    b.Add("a.txt", text);
    b.version = version;
    EXPECT_FALSE(LoadedPack(b.Build()).ok);
  }
}

// Once closed, lookups and opens fail. VerifyFileCrc still answers true, as there is nothing to
// check.
TEST(TZoPack, EmptyPackAndClosedPackAnswerNothing) {
  LoadedPack p(PackBuilder().Build());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.pack.GetFileNum(), 0);
  EXPECT_EQ(p.pack.CheckFileName("a"), -1);
  p.pack.ClosePack();
  EXPECT_EQ(p.pack.GetFileNum(), 0);
  EXPECT_EQ(p.pack.Zofopen("a"), nullptr);
  EXPECT_EQ(p.pack.ZoMakeStream("a"), nullptr);
  FILETIME t;
  EXPECT_FALSE(p.pack.GetFileTime(0, &t));
  EXPECT_TRUE(p.pack.VerifyFileCrc(0));

  // A negative count means no directory.
  PackBuilder negative;
  // A count of 0xFFFFFFFF is taken as negative, so the pack loads with no entries.
  negative.count = 0xFFFFFFFF;
  LoadedPack n(negative.Build());
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.pack.GetFileNum(), 0);
}

// Only ASCII letters fold. The trail byte after the lead 0x83 is compared exactly, so 0x41 and
// 0x61 there name different entries while the extension still folds. Duplicate names resolve to
// the first match, and the empty name finds the first deleted slot, 6.
TEST(TZoPack, LookupFoldsAsciiCaseOnly) {
  const std::string lead21 = std::string(20, 'x') + "\x83";
  PackBuilder b;
  b.Add("Readme.txt", "0");                       // 0
  b.Add("\x83\x41.txt", "1");                      // 1: katakana a
  b.Add("\x83\x61.txt", "2");                      // 2: katakana di
  b.Add(std::string(21, 'L') + ".abc", "3");       // 3: 25 bytes
  b.Add("dup.bin", "4");                           // 4
  b.Add("DUP.bin", "5");                           // 5
  b.AddDeleted("6");                               // 6
  b.Add("noext", "7");                             // 7
  b.Add(lead21, "8");                              // 8: ends in a lead byte
  b.AddDeleted("9");                               // 9
  LoadedPack p(b.Build());
  ASSERT_TRUE(p.ok);

  struct Case {
    std::string name;
    int index;
  };
  const Case cases[] = {
      {"Readme.txt", 0},
      {"README.TXT", 0},
      {"readme.txt", 0},
      {"\x83\x41.TXT", 1},
      {"\x83\x61.txt", 2},
      {"\x83\x41.txt", 1},
      {std::string(21, 'l') + ".ABC", 3},
      {std::string(22, 'L') + ".abc", -1},  // 26 bytes
      {"dup.BIN", 4},
      {"", 6},
      {"NoExt", 7},
      {"noext.", -1},
      {lead21, 8},
      {"missing", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.pack.CheckFileName(c.name.c_str()), c.index);
  }
  EXPECT_EQ(p.pack.CheckFileName(nullptr), -1);
  EXPECT_EQ(ReadEntry(p.pack, "DUP.BIN"), "4");
  EXPECT_EQ(ReadEntry(p.pack, ""), "6");
  char name[kPackFullNameBytes];
  ASSERT_TRUE(p.pack.GetFileName(6, name));
  EXPECT_STREQ(name, "");
  EXPECT_EQ(p.pack.GetFileSize(6), 0);
  ASSERT_TRUE(p.pack.GetFileName(3, name));
  EXPECT_EQ(std::string(name), std::string(21, 'L') + ".abc");
}

// Unknown method 7 reads as stored. Raw reading of inv.bin returns the inverted bytes. A failed
// OpenFile clears the name and stream that the successful one set.
TEST(TZoPack, StoredAndInvertedEntriesReadRawOrDecoded) {
  const std::string text = "The quick brown fox";
  PackBuilder b;
  b.Add("plain.bin", text);
  b.Add("inv.bin", Inverted(text), kPackMethodInverted);
  b.Add("odd.bin", text, 7);  // unknown methods read as stored
  b.Add("empty", "");
  LoadedPack p(b.Build());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(ReadEntry(p.pack, "plain.bin"), text);
  EXPECT_EQ(ReadEntry(p.pack, "inv.bin"), text);
  EXPECT_EQ(ReadEntry(p.pack, "odd.bin"), text);
  EXPECT_EQ(ReadEntry(p.pack, "empty"), "");

  ZoFILE* raw = p.pack.ZofopenComp("inv.bin", false);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(p.pack.ZoIsComp(raw), kPackMethodInverted);
  std::string got(text.size(), '\0');
  EXPECT_EQ(p.pack.Zofread(got.data(), 1, unsigned(got.size()), raw), got.size());
  EXPECT_EQ(got, Inverted(text));
  EXPECT_TRUE(p.pack.Zofclose(raw));
  EXPECT_FALSE(p.pack.Zofclose(nullptr));

  ASSERT_TRUE(p.pack.OpenFile("INV.BIN"));
  EXPECT_EQ(p.pack.FileName(), "INV.BIN");
  ASSERT_NE(p.pack.FileStream(), nullptr);
  EXPECT_EQ(p.pack.FileStream()->Size(), int64_t(text.size()));
  EXPECT_FALSE(p.pack.OpenFile("nope"));
  EXPECT_EQ(p.pack.FileName(), "");
  EXPECT_EQ(p.pack.FileStream(), nullptr);
}

// Every method is read decoded, raw and into a stream, under two CRC modes. Raw handles report the
// stored size from Zodsize and the decoded size from Zofsize. A raw read asking one byte more
// returns only the stored count.
TEST(TZoPack, EveryMethodReadsDecodedOrRaw) {
  struct Case {
    const char* name;
    uint8_t method;
    std::string stored;
    std::string decoded;
  };
  const Case cases[] = {
      {"m0", kPackMethodStored, "abc", "abc"},
      {"m1", kPackMethodLz77, ByteString("00000010 616263 52"), "abcabcabc"},
      {"m2", kPackMethodBlockSort, ByteString("0900 0300 0000 636263"), "abc"},
      {"m3", kPackMethodInverted, Inverted("xyz"), "xyz"},
  };
  PackBuilder b;
  for (const Case& c : cases) b.Add(c.name, c.stored, c.method, uint32_t(c.decoded.size()));
  for (TCrcMode mode : {cmNon, cmEachFile}) {
    LoadedPack p(b.Build(), mode);
    ASSERT_TRUE(p.ok);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(ReadEntry(p.pack, c.name), c.decoded);
      ZoFILE* f = p.pack.Zofopen(c.name);
      ASSERT_NE(f, nullptr);
      std::string got(c.decoded.size(), '\0');
      EXPECT_EQ(p.pack.Zofread(got.data(), unsigned(got.size()), 1, f), 1u);
      EXPECT_EQ(got, c.decoded);
      p.pack.Zofclose(f);

      ZoFILE* raw = p.pack.ZofopenComp(c.name, false);
      ASSERT_NE(raw, nullptr);
      EXPECT_EQ(p.pack.ZoIsComp(raw), c.method);
      EXPECT_EQ(p.pack.Zodsize(raw), int(c.stored.size()));
      EXPECT_EQ(p.pack.Zofsize(raw), int(c.decoded.size()));
      got.assign(c.stored.size() + 1, '\0');
      EXPECT_EQ(p.pack.Zofread(got.data(), 1, unsigned(got.size()), raw), unsigned(c.stored.size()));
      EXPECT_EQ(got.substr(0, c.stored.size()), c.stored);
      p.pack.Zofclose(raw);

      TMemoryStream out;
      ASSERT_TRUE(p.pack.ZofopenToStream(&out, c.name, true));
      EXPECT_EQ(out.Position(), 0);
      EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), size_t(out.Size())), c.decoded);
    }
  }
}

// Seeks clamp the position to 0..9. Origin 9 is unknown, so it leaves the position but still
// returns true. INT_MAX and INT_MIN added to the position must clamp, not wrap.
TEST(TZoPack, HandlesSeekAndReadWithinTheEntry) {
  PackBuilder b;
  b.Add("nine", "abcdefghi");
  b.Add("next", "JKLMNOPQRSTUVWXYZ");
  LoadedPack p(b.Build());
  ASSERT_TRUE(p.ok);
  ZoFILE* f = p.pack.Zofopen("nine");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(p.pack.Zofsize(f), 9);

  struct SeekCase {
    int start;
    int offset;
    int origin;
    int want;
  };
  const SeekCase seeks[] = {
      {4, 3, 0, 3},          {4, -5, 0, 0},  {4, 100, 0, 9}, {4, 2, 1, 6},        {4, -10, 1, 0},
      {4, -2, 2, 7},         {4, 5, 2, 9},   {4, 1, 9, 4},   {4, INT_MAX, 1, 9},  {4, INT_MIN, 1, 0},
      {9, INT_MAX, 2, 9},    {0, INT_MIN, 2, 0},
  };
  for (const SeekCase& c : seeks) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.offset << " " << c.origin);
    int pos = c.start;
    ASSERT_TRUE(p.pack.Zofsetpos(f, &pos));
    EXPECT_TRUE(p.pack.Zofseek(f, c.offset, c.origin));
    ASSERT_TRUE(p.pack.Zofgetpos(f, &pos));
    EXPECT_EQ(pos, c.want);
  }

  struct ReadCase {
    int start;
    unsigned size;
    unsigned count;
    unsigned want;
    std::string bytes;
    int endPos;
  };
  // Reads return whole items only, limited by the bytes left. For example, size 4 and count 10
  // from 0 give 2 items, 8 bytes, and position 8. 3 × 0x55555556 wraps to 2 in 32 bits, yet the
  // result is 2 whole items, 6 bytes, from the 6 left.
  const ReadCase reads[] = {
      {0, 4, 10, 2, "abcdefgh", 8},
      {0, 1, 9, 9, "abcdefghi", 9},
      {7, 1, 5, 2, "hi", 9},
      {9, 1, 1, 0, "", 9},
      {0, 10, 1, 0, "", 0},
      {0, 0, 5, 0, "", 0},
      {0, 0x10000, 0x10000, 0, "", 0},
      {3, 3, 0x55555556, 2, "defghi", 9},  // 3 x count wraps in 32 bits
  };
  for (const ReadCase& c : reads) {
    SCOPED_TRACE(::testing::Message() << c.start << " " << c.size << "x" << c.count);
    int pos = c.start;
    p.pack.Zofsetpos(f, &pos);
    std::string buf(64, '\0');
    EXPECT_EQ(p.pack.Zofread(buf.data(), c.size, c.count, f), c.want);
    EXPECT_EQ(buf.substr(0, c.bytes.size()), c.bytes);
    EXPECT_EQ(buf[c.bytes.size()], '\0');
    p.pack.Zofgetpos(f, &pos);
    EXPECT_EQ(pos, c.endPos);
  }
  // A null buffer or a null handle reads nothing.
  EXPECT_EQ(p.pack.Zofread(nullptr, 1, 1, f), 0u);
  EXPECT_EQ(p.pack.Zofread(&f, 1, 1, nullptr), 0u);
  EXPECT_FALSE(p.pack.Zofseek(nullptr, 0, 0));
  p.pack.Zofclose(f);
}

// The cut at 84 falls after the 16-byte header and the first entry's 40 bytes padded to 48,
// leaving only 20 bytes of "last". The read of 10 × 4 returns 0 items, but the position still
// moves by the 20 bytes actually read.
TEST(TZoPack, ShortReadsOfAShrunkenStreamFail) {
  PackBuilder b;
  b.Add("first", std::string(40, 'a'));
  b.Add("last", std::string(40, 'b'));
  LoadedPack p(b.Build());
  ASSERT_TRUE(p.ok);
  ASSERT_TRUE(p.pack.VerifyFileCrc(1));
  // Cut the stream inside the last entry's bytes.
  p.stream.SetSize(16 + 48 + 20);
  EXPECT_FALSE(p.pack.VerifyFileCrc(1));
  EXPECT_EQ(ReadEntry(p.pack, "last"), std::nullopt);
  ZoFILE* f = p.pack.Zofopen("last");
  ASSERT_NE(f, nullptr);
  char buf[40];
  EXPECT_EQ(p.pack.Zofread(buf, 10, 4, f), 0u);
  int pos;
  p.pack.Zofgetpos(f, &pos);
  EXPECT_EQ(pos, 20);  // advanced by what was read
  p.pack.Zofclose(f);
  EXPECT_EQ(ReadEntry(p.pack, "first"), std::string(40, 'a'));
}

// dataOfA lies in a's data. dirOfB is the 240-byte header and data area plus a's 48-byte entry
// plus 44, which falls inside b's 8-byte time field. cmPackAll rejects every flip with one error
// box, while cmEachFile fails only a's data flip. cmNon never checks.
TEST(TZoPack, CrcModesCatchOneFlippedByte) {
  PackBuilder b;
  b.Add("a.bin", std::string(100, 'a'));
  b.Add("b.bin", std::string(100, 'b'));
  const std::string good = b.Build();
  const size_t dataOfA = 16 + 5;
  const size_t dirOfB = 16 + 224 + 48 + 44;
  struct Case {
    const char* where;
    size_t offset;
    bool aBroken;
  };
  const Case cases[] = {{"magic", 0, false}, {"data of a", dataOfA, true}, {"directory time of b", dirOfB, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::string bad = good;
    bad[c.offset] = char(bad[c.offset] ^ 0x10);
    {
      zotest::CaptureNotifier capture;
      LoadedPack all(bad, cmPackAll);
      EXPECT_FALSE(all.ok);
      EXPECT_FALSE(all.pack.IsOpen());
      const auto messages = capture.Messages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].Text, kCrcText);
      EXPECT_EQ(messages[0].Caption, kCrcCaption);
      EXPECT_EQ(messages[0].Flags, mbOK | mbIconError);
    }
    {
      zotest::CaptureNotifier capture;
      LoadedPack each(bad, cmEachFile);
      ASSERT_TRUE(each.ok);
      EXPECT_EQ(ReadEntry(each.pack, "a.bin").has_value(), !c.aBroken);
      EXPECT_EQ(each.pack.VerifyFileCrc(0), !c.aBroken);
      EXPECT_EQ(ReadEntry(each.pack, "b.bin"), std::string(100, 'b'));
      EXPECT_EQ(capture.Texts(), c.aBroken ? std::vector<AnsiString>{kCrcText} : std::vector<AnsiString>{});
    }
    {
      zotest::CaptureNotifier capture;
      LoadedPack none(bad, cmNon);
      ASSERT_TRUE(none.ok);
      EXPECT_TRUE(ReadEntry(none.pack, "a.bin").has_value());
      EXPECT_TRUE(capture.Texts().empty());
    }
  }
  EXPECT_TRUE(LoadedPack(good, cmPackAll).ok);

  // The trailer is looked at only when it is checked.
  PackBuilder noTrailer = b;
  // Without the 2-byte trailer, the pack loads unchecked but fails under cmPackAll.
  noTrailer.trailer = false;
  EXPECT_TRUE(LoadedPack(noTrailer.Build(), cmNon).ok);
  zotest::CaptureNotifier capture;
  EXPECT_FALSE(LoadedPack(noTrailer.Build(), cmPackAll).ok);
  EXPECT_EQ(capture.Texts(), std::vector<AnsiString>{kCrcText});
}

// n covers the header, the data padded to 1048576 + 112 bytes, and the 48-byte entry. The progress
// callback reports 0, then 104857600 / 1048752 = 99 after the first mebibyte, then 100.
TEST(TZoPack, PackCrcReportsProgress) {
  PackBuilder b;
  b.Add("big", std::string(1048576 + 100, 'z'));
  TMemoryStream stream;
  const std::string bytes = b.Build();
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  TZoPack pack(nullptr);
  pack.SetCrcMode(cmPackAll);
  std::vector<int> seen;
  pack.SetOnProgress([&](TObject* sender) {
    EXPECT_EQ(sender, &pack);
    seen.push_back(pack.Progress());
  });
  ASSERT_TRUE(pack.LoadPackStream(&stream));
  const int64_t n = 16 + 1048576 + 112 + 48;
  EXPECT_EQ(seen, (std::vector<int>{0, int(1048576 * 100 / n), 100}));
}

// A writable pack refuses to load from a stream and leaves its position at 5. Once open,
// SetReadOnly(false) is ignored. A stream-loaded pack has no name.
TEST(TZoPack, LoadPackStreamNeedsReadOnly) {
  TMemoryStream stream;
  const std::string bytes = PackBuilder().Build();
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(5);
  TZoPack pack(nullptr);
  pack.SetReadOnly(false);
  EXPECT_FALSE(pack.LoadPackStream(&stream));
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_FALSE(pack.LoadPackStream(nullptr));
  pack.SetReadOnly(true);
  EXPECT_TRUE(pack.LoadPackStream(&stream));
  pack.SetReadOnly(false);  // ignored while open
  EXPECT_TRUE(pack.ReadOnly());
  EXPECT_EQ(pack.PackName(), "");
}

// loads false means load must fail in every CRC mode. Otherwise the pack loads, but entry e must
// not open decoded, as a stream or through ZofopenToStream. placeBad false means the raw open
// still works and only decoding fails.
TEST(TZoPack, HostilePacksFailCleanly) {
  struct Case {
    const char* what;
    std::string bytes;
    bool loads;  // when true, opening the entry "e" must fail
    bool placeBad = true;  // false: only its decode fails
  };
  std::vector<Case> cases;
  {
    PackBuilder b;
    b.Add("e", "data");
    cases.push_back({"header shorter than 16 bytes", b.Build().substr(0, 15), false});
  }
  {
    PackBuilder b;
    b.Add("e", "data");
    b.count = 0x7FFFFFFF;
    cases.push_back({"count 0x7FFFFFFF", b.Build(), false});
  }
  {
    PackBuilder b;
    b.Add("e", "data");
    // A data size of 0xFFFFFFF0 lies far beyond the bytes present.
    b.dataSize = 0xFFFFFFF0;
    cases.push_back({"data size 0xFFFFFFF0", b.Build(), false});
  }
  {
    PackBuilder b(0x0200);
    b.Add("e", "data");
    b.Add("f", "data");
    const std::string bytes = b.Build();
    cases.push_back({"directory one byte short", bytes.substr(0, bytes.size() - 1), false});
  }
  {
    PackBuilder b;
    // At offset 16 the entry starts at the end of the 16-byte data area. A stored size of 17
    // overruns that area by one byte.
    b.Add("e", "data").offset = 16;
    cases.push_back({"offset past the data area", b.Build(), true});
  }
  {
    PackBuilder b;
    b.Add("e", "data").stored = 17;
    cases.push_back({"stored bytes past the data area", b.Build(), true});
  }
  {
    PackBuilder b;
    b.Add("e", "data", kPackMethodLz77, 0xFFFFFFFF);
    cases.push_back({"size 0xFFFFFFFF with method 1", b.Build(), true});
  }
  {
    PackBuilder b;
    // One byte more than 8192 decoded bytes for each of the 4 stored bytes.
    b.Add("e", "data", kPackMethodBlockSort, 4 * 8192 + 1);
    cases.push_back({"more than 8192 bytes per stored byte", b.Build(), true});
  }
  // Methods 0, 3 and the unknown 9 cannot yield more bytes than they store, so a size of 5 over 4
  // stored bytes is refused.
  for (uint8_t method : {0, 3, 9}) {
    PackBuilder b;
    b.Add("e", "data", method, 5);
    cases.push_back({"size above stored size", b.Build(), true});
  }
  {
    PackBuilder b;
    b.Add("e", ByteString("00000040 61 0a00"), kPackMethodLz77, 2);
    cases.push_back({"LZ77 distance 0", b.Build(), true, false});
  }
  {
    PackBuilder b;
    b.Add("e", ByteString("0300 0100 000061"), kPackMethodBlockSort, 1);
    cases.push_back({"block-sorting P < 4", b.Build(), true, false});
  }
  {
    PackBuilder b;
    b.Add("e", ByteString("00000010 616263 52"), kPackMethodLz77, 10);
    cases.push_back({"LZ77 stream shorter than its size", b.Build(), true, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (TCrcMode mode : {cmNon, cmPackAll, cmEachFile}) {
      zotest::CaptureNotifier quiet;
      LoadedPack p(c.bytes, mode);
      ASSERT_EQ(p.ok, c.loads);
      if (!p.ok) continue;
      EXPECT_EQ(p.pack.ZofopenComp("e", true), nullptr);
      ZoFILE* raw = p.pack.ZofopenComp("e", false);
      EXPECT_EQ(raw == nullptr, c.placeBad);
      p.pack.Zofclose(raw);
      EXPECT_EQ(p.pack.ZoMakeStream("e"), nullptr);
      TMemoryStream out;
      EXPECT_FALSE(p.pack.ZofopenToStream(&out, "e", true));
    }
  }
}

// EntryBytes 4095 is one below the claimed size of 4096, so even the raw open is refused.
TEST(TZoPack, DecodedSizeIsCappedByTheLimits) {
  PackBuilder b;
  b.Add("e", std::string(64, 'x'), kPackMethodLz77, 4096);
  zolimits::TLimits limits;
  limits.EntryBytes = 4095;
  zolimits::TScopedLimits scoped(limits);
  LoadedPack p(b.Build());
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.pack.ZofopenComp("e", false), nullptr);
}

// A read shorter than the requested length fails and leaves crc as it was. A null stream is
// refused.
TEST(TZoPack, CrcStreamFailsOnAShortRead) {
  TMemoryStream s;
  s.WriteBuffer("123456789", 9);
  s.SetPosition(0);
  uint16_t crc = 0;
  ASSERT_TRUE(CrcStream(&s, 9, &crc));
  EXPECT_EQ(crc, 0x6F91);
  s.SetPosition(0);
  crc = 0;
  EXPECT_FALSE(CrcStream(&s, 10, &crc));
  EXPECT_EQ(crc, 0);
  EXPECT_FALSE(CrcStream(nullptr, 1, &crc));
}

}  // namespace

namespace {

// Separate packs share no mutable state: each thread reads its own pack of
// coded entries, side by side.
TEST(TZoPack, ThreadedSeparatePacksReadSideBySide) {
  std::string text;
  while (text.size() < 20000) text += "side by side " + std::to_string(text.size() % 89);
  TMemoryStream plain;
  plain.WriteBuffer(text.data(), int64_t(text.size()));
  PackBuilder b;
  // Kind 0 is stored as LZ77, kinds 1 and 3 as block sorting, each with the full decoded size.
  for (int kind : {0, 1, 3}) {
    plain.SetPosition(0);
    TMemoryStream coded;
    int size = 0;
    ASSERT_TRUE(TZoCompStream().EncodeBuffer(&plain, int(text.size()), &coded, &size, kind));
    const std::string stored(static_cast<const char*>(coded.Memory()), size_t(size));
    b.Add("k" + std::to_string(kind), stored, kind == 0 ? kPackMethodLz77 : kPackMethodBlockSort,
          uint32_t(text.size()));
  }
  const std::string bytes = b.Build();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Each thread loads its own pack from the shared bytes and reads three entries in 5 rounds. All
  // 4 × 5 × 3 = 60 reads must match.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&bytes, &text, &good] {
      LoadedPack p(bytes, cmEachFile);
      for (int round = 0; round < 5 && p.ok; ++round) {
        for (const char* name : {"k0", "k1", "k3"}) {
          if (ReadEntry(p.pack, name) == text) ++good;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), 4 * 5 * 3);
}

}  // namespace
