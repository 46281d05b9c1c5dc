/*
 * Tests text helpers for a double-byte code set: bounded copying, line splitting, hex parsing,
 * byte-wise cutting, trimming, full-width digits, base64 and DOS-style wildcard matching, plus the
 * code conversion jis_conv_a. Byte strings are built from hex with ByteString and printed as hex
 * by Hex, so failures show readable bytes. The conversion is checked against iconv, wrapped in
 * Oracle, for every EUC-JP character iconv maps to two Shift-JIS bytes and to ISO-2022-JP. Each
 * such character is checked alone and inside lines with every kind of break, and hand-written edge
 * cases follow.
 */
#include "core/text/Zotext.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using zotest::ByteString;

namespace {

// Shows bytes as hex, so failures of byte strings can be read.
std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // A space goes between bytes, and each byte becomes two lowercase digits, high nibble first,
  // e.g. 0x2c gives '2c'.
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

TEST(hstrncpy, CopiesUpToItsStops) {
  struct Case {
    const char* what;
    std::string source;
    unsigned limit;
    bool stopAtComma;
    std::string want;
  };
  // The limit counts bytes. Per the cases, 0x80, 0x82 and 0xEF begin a pair that is copied whole
  // or not at all, while 0xF0 and 0xB1 stand alone. A pair's second byte never counts as a comma
  // or CR, and a first byte just before the NUL is dropped.
  const Case cases[] = {
      {"pair and one letter in 3", ByteString("82 a0") + "ab", 3, false, ByteString("82 a0") + "a"},
      {"pair that does not fit", "a" + ByteString("82 a0"), 2, false, "a"},
      {"limit 0", "abc", 0, false, ""},
      {"stops at a comma", "ab,cd", 9, true, "ab"},
      {"keeps a comma", "ab,cd", 9, false, "ab,cd"},
      {"stops at a carriage return", "ab\rcd", 9, false, "ab"},
      {"0x80 starts a pair", ByteString("80 2c") + "x", 9, true, ByteString("80 2c") + "x"},
      {"0xEF starts a pair", ByteString("ef 0d") + "x", 9, false, ByteString("ef 0d") + "x"},
      {"0xF0 is a single byte", ByteString("f0") + ",x", 9, true, ByteString("f0")},
      {"half-width katakana are single", ByteString("b1 b2"), 1, false, ByteString("b1")},
      {"a first byte before the end is dropped", "ab" + ByteString("82"), 9, false, "ab"},
      {"a pair's second byte may be a comma", ByteString("82 2c") + ",", 9, true, ByteString("82 2c")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact-size buffers, so an overread or overwrite shows under ASan.
    std::vector<char> source(c.source.begin(), c.source.end());
    source.push_back(0);
    // Limit bytes plus one for the terminator, prefilled with '#' so any stray write shows;
    // hstrncpy must also return this pointer.
    std::vector<char> destination(c.limit + 1, '#');
    EXPECT_EQ(hstrncpy(destination.data(), source.data(), c.limit, c.stopAtComma), destination.data());
    EXPECT_EQ(Hex(destination.data()), Hex(c.want));
  }
}

TEST(SeparateString, SplitsAtLineFeeds) {
  AnsiString parts[5];
  // Only LF splits, so the CR stays in 'b\r', and slots past the last part are set empty.
  SeparateString("a\nb\r\n\nc", parts, 5);
  EXPECT_EQ(parts[0], "a");
  EXPECT_EQ(parts[1], "b\r");
  EXPECT_EQ(parts[2], "");
  EXPECT_EQ(parts[3], "c");
  EXPECT_EQ(parts[4], "");

  AnsiString two[2] = {"x", "y"};
  // With two slots, the third part '3' is dropped.
  SeparateString("1\n2\n3", two, 2);
  EXPECT_EQ(two[0], "1");
  EXPECT_EQ(two[1], "2");

  AnsiString untouched[1] = {"keep"};
  // A count of 0 or below leaves the array untouched.
  SeparateString("1\n2", untouched, 0);
  SeparateString("1\n2", untouched, -1);
  EXPECT_EQ(untouched[0], "keep");
}

TEST(HexToInt, ReadsAtMostEightCharacters) {
  // Reads at most eight characters, skips non-hex ones such as 'G' and '-', and ignores case. The
  // 32 bits wrap, so FFFFFFFF gives -1 and 80000000 gives INT_MIN.
  const std::pair<const char*, int> cases[] = {
      {"1f", 31},           {"123456789", 0x12345678}, {"1G2", 0x102}, {"FFFFFFFF", -1},
      {"", 0},              {"80000000", INT_MIN},     {"aBcD", 0xABCD}, {"-1", 1},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(HexToInt(text), want) << text;
}

TEST(DivideFront, CutsByBytes) {
  struct Case {
    const char* s;
    int n;
    const char* front;
    const char* rear;
  };
  // DivideFront takes the first n bytes, none for n of 0 or below, and all when n exceeds the
  // length. DivideRear keeps everything from 1-based byte n on, e.g. n=2 on 'abc' gives 'bc', and
  // the whole string for n of 1 or less.
  const Case cases[] = {
      {"abc", 5, "abc", ""},  {"abc", 0, "", "abc"}, {"abc", 4, "abc", ""}, {"abc", 1, "a", "abc"},
      {"abc", 3, "abc", "c"}, {"abc", -7, "", "abc"}, {"abc", 2, "ab", "bc"}, {"", 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s) + " " + std::to_string(c.n));
    EXPECT_EQ(DivideFront(c.s, c.n), c.front);
    EXPECT_EQ(DivideRear(c.s, c.n), c.rear);
  }
}

TEST(ZoTrim, StripsOnlyBytesUpToTheSpace) {
  struct Case {
    std::string in, both, left, right;
  };
  const std::string wideSpace = ByteString("81 40");
  const std::string kana = ByteString("b1");  // half-width a
  // Bytes 0x00 through 0x20 are stripped, as NUL and 0x1f show; 0x7f, the two-byte space and
  // single high bytes stay.
  const Case cases[] = {
      {" \tabc\r\n", "abc", "abc\r\n", " \tabc"},
      {wideSpace + "x" + wideSpace, wideSpace + "x" + wideSpace, wideSpace + "x" + wideSpace,
       wideSpace + "x" + wideSpace},
      {" " + kana + " ", kana, kana + " ", " " + kana},
      {std::string("\0\x1f" "a\x7f", 4), "a\x7f", "a\x7f", std::string("\0\x1f" "a\x7f", 4)},
      {" \x01 ", "", "", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.in));
    EXPECT_EQ(ZoTrim(c.in), c.both);
    EXPECT_EQ(ZoTrimLeft(c.in), c.left);
    EXPECT_EQ(ZoTrimRight(c.in), c.right);
  }
}

TEST(IntToWideStr, WritesFullWidthDigits) {
  // The second argument pads with leading zeros to that many digits, capped at ten, as 9 with 12
  // shows. A value of 0 or less pads nothing, and negatives, INT_MIN included, get one extra
  // leading pair for the sign.
  const std::pair<std::pair<int, int>, const char*> cases[] = {
      {{-5, 3}, "81 7c 82 4f 82 4f 82 54"},
      {{123, 1}, "82 50 82 51 82 52"},
      {{0, 0}, "82 4f"},
      {{INT_MIN, 1}, "81 7c 82 51 82 50 82 53 82 56 82 53 82 57 82 52 82 55 82 53 82 57"},
      {{INT_MAX, -3}, "82 51 82 50 82 53 82 56 82 53 82 57 82 52 82 55 82 53 82 56"},
      {{9, 12}, "82 4f 82 4f 82 4f 82 4f 82 4f 82 4f 82 4f 82 4f 82 4f 82 58"},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(Hex(IntToWideStr(args.first, args.second)), Hex(ByteString(want))) << args.first << " " << args.second;
  }
}

TEST(MIMEEncode, MatchesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(MIMEEncode(plain), coded);
    EXPECT_EQ(MIMEDecode(coded), plain);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // The output uses only the 64-character alphabet plus '='.
  EXPECT_EQ(MIMEEncode(all).find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  // Suffixes of 256 down to 250 bytes cover every length mod 3, so each padding case round-trips.
  for (size_t n = 0; n <= 6; ++n) EXPECT_EQ(MIMEDecode(MIMEEncode(all.substr(n))), all.substr(n));
}

TEST(MIMEDecode, ChecksNothing) {
  // Decoding validates nothing: it stops at '=', drops a leftover single character, needs no
  // padding, and decodes CR and LF as data.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9v=YmFy", "foo"},  // '=' stops it
      {"Zm9vY", "foo"},      // a lone last character gives no byte
      {"Zm8", "fo"},
      {"Zg", "f"},
      {"Zm9v\r\nYmFy", "foo\xff\xf6\x26\x17"},  // line breaks are read as characters
  };
  for (const auto& [coded, plain] : cases) EXPECT_EQ(Hex(MIMEDecode(coded)), Hex(plain)) << coded;
}

TEST(WildCardCmp, MatchesLikeDos) {
  struct Case {
    std::string pattern, name;
    bool want;
  };
  const std::string a = ByteString("82 a0");
  // ASCII letters compare without case, and a pair's bytes compare exactly. '*' spans any run,
  // while '?' takes one character, or none at the name's end or before '.'. A used-up pattern
  // steps over one trailing dot, so 'ABC' matches 'ABC.' but not 'ABC..'.
  const Case cases[] = {
      {"*.TXT", "readme.txt", true},
      {"X?Z", "XZ", false},
      {"A??", "A", true},
      {"*", "any name.at all", true},
      {"*", "", true},
      {"ABC", "ABC.TXT", false},
      {"*A", "ABA", true},
      {"*.TXT", "a.txt.txt", true},
      {"*.TXT", "a.txt.doc", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbYcZ", false},
      {"a**c", "abc", true},
      {"*.*", "a.b", true},
      {"*.*", "noext", false},
      {"abc", "ABC", true},
      {"ABC", "abd", false},
      {"ABC", "ABC.", true},  // a used-up pattern steps over one dot
      {"ABC", "ABC..", false},
      {"?.TXT", "A.TXT", true},
      {"??.TXT", "A.TXT", true},  // '?' before '.' matches nothing
      {"A?", "AB", true},
      {"A?", "ABC", false},
      {"", "", true},
      {"", "a", false},
      {a + "*", a + "x.png", true},
      {a, ByteString("82 a1"), false},
      {ByteString("82 61"), ByteString("82 41"), false},  // a pair is compared exactly
      {"*" + ByteString("95 5c") + "*", "x" + ByteString("95 5c") + ".bmp", true},
      {"?" + a, "x" + a, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildCardCmp(c.pattern.c_str(), c.name.c_str()), c.want) << Hex(c.pattern) << " / " << Hex(c.name);
  }
}

namespace {

// iconv as the oracle of the code-set conversion.
class Oracle {
 public:
  // Opens an iconv descriptor from 'from' to 'to'; ok reports whether iconv_open succeeded, and
  // the destructor closes only a valid descriptor.
  Oracle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Oracle() {
    if (cd_ != iconv_t(-1)) iconv_close(cd_);
  }
  bool ok() const { return cd_ != iconv_t(-1); }

  std::optional<std::string> operator()(const std::string& in) {
    // Resets the shift state, so each call is independent of earlier ones.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Output room is four bytes per input byte plus 16. A result that does not fit makes iconv
    // return -1, which yields nullopt.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) return std::nullopt;
    // The flush call writes any closing shift sequence, such as the return to ASCII after kanji in
    // ISO-2022-JP.
    if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) return std::nullopt;
    // Keeps only the bytes written: the full size minus the unused dstLeft.
    out.resize(out.size() - dstLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// Every line break as crlf asks.
std::string Breaks(const std::string& s, bool crlf) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      out += crlf ? "\r\n" : "\n";
      // Skips the LF of a CR LF pair so the pair yields one break, not two.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A JIS text left in kanji mode at its end is not closed.
std::string Unclosed(std::string jis) {
  // As input, a JIS character keeps its closing ESC ( B; as output, jis_conv_a is expected to end
  // in kanji mode without it.
  if (jis.size() >= 3 && jis.compare(jis.size() - 3, 3, "\x1b(B") == 0) jis.resize(jis.size() - 3);
  return jis;
}

}  // namespace

TEST(jis_conv_a, AgreesWithIconvOnEveryJisX0208Character) {
  Oracle toSjis("SHIFT_JIS", "EUC-JP");
  Oracle toJis("ISO-2022-JP", "EUC-JP");
  ASSERT_TRUE(toSjis.ok() && toJis.ok());
  const int codes[] = {kJisConvJis, kJisConvSjis, kJisConvEuc};
  int characters = 0;
  for (int row = 0x21; row <= 0x7E; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      // Each EUC pair is a row and a cell of 0x21..0x7E with the high bit set, a 94 by 94 grid.
      const std::string euc{char(row | 0x80), char(cell | 0x80)};
      const std::optional<std::string> sjis = toSjis(euc);
      const std::optional<std::string> jis = toJis(euc);
      // Codes iconv cannot map, or maps to other than two Shift-JIS bytes, are skipped.
      if (!sjis || !jis || sjis->size() != 2) continue;
      ++characters;
      // Alone, then inside lines of ASCII with every kind of line break.
      const std::string line = "A" + euc + "\r\n" + euc + euc + "b\n" + "c" + euc + "\r" + "d";
      const std::string alone[4] = {"", Unclosed(*jis), *sjis, euc};
      for (int from : codes) {
        for (int to : codes) {
          if (from == to) continue;
          SCOPED_TRACE(testing::Message() << "JIS " << std::hex << row << cell << " from " << from << " to " << to);
          ASSERT_EQ(Hex(jis_conv_a(from == kJisConvJis ? *jis : alone[from], from, to, false)), Hex(alone[to]));
          for (bool crlf : {false, true}) {
            const std::string want = Breaks(line, crlf);
            // The expected output is the break-normalized line converted by iconv, while the input
            // is the raw line in the source code.
            const std::string wantTo = to == kJisConvEuc ? want : to == kJisConvSjis ? *toSjis(want) : *toJis(want);
            const std::string in = from == kJisConvEuc ? line : from == kJisConvSjis ? *toSjis(line) : *toJis(line);
            ASSERT_EQ(Hex(jis_conv_a(in, from, to, crlf)), Hex(wantTo)) << "crlf " << crlf;
          }
        }
      }
    }
  }
  // Keeps the oracle from silently skipping most of the grid.
  EXPECT_GT(characters, 6800);
}

TEST(jis_conv_a, EdgeCases) {
  struct Case {
    const char* what;
    std::string in;
    int from, to;
    bool crlf;
    std::string want;
  };
  const std::string esc = "\x1b";
  const std::string kanjiIn = esc + "$B";
  const std::string asciiIn = esc + "(B";
  // As the cases expect, cut-off escapes and lone first bytes pass through, and a lone byte left
  // in kanji mode comes out as ASCII. First bytes 0xF0 and 0xFC get JIS codes unless the output is
  // Shift-JIS, and each CR, LF or CR LF becomes one break. EUC single-byte kana after 0x8E become
  // full-width except in EUC output.
  const Case cases[] = {
      // Detection fixes the input code at the first recognised character.
      {"detect Shift-JIS", ByteString("8a bf") + "a", kJisConvDetect, kJisConvEuc, false, ByteString("b4 c1") + "a"},
      {"detect EUC", ByteString("b0 a1"), kJisConvDetect, kJisConvSjis, false, ByteString("88 9f")},
      {"detect JIS", kanjiIn + "0!" + asciiIn + "x", kJisConvDetect, kJisConvSjis, false, ByteString("88 9f") + "x"},
      {"detect JIS with ESC $ @", esc + "$@0!" + esc + "(Jx", kJisConvDetect, kJisConvEuc, false,
       ByteString("b0 a1") + "x"},
      {"Shift-JIS stays after detection", ByteString("88 9f b0 a1"), kJisConvDetect, kJisConvEuc, false,
       ByteString("b0 a1 b0 a1")},
      // Short inputs come out whole.
      {"one byte", "a", kJisConvSjis, kJisConvJis, false, "a"},
      {"two bytes", "ab", kJisConvDetect, kJisConvJis, true, "ab"},
      {"three bytes", "abc", kJisConvEuc, kJisConvSjis, false, "abc"},
      {"one pair", ByteString("88 9f"), kJisConvSjis, kJisConvSjis, false, ByteString("88 9f")},
      {"pair to JIS", ByteString("88 9f") + "a", kJisConvSjis, kJisConvJis, false, kanjiIn + "0!" + asciiIn + "a"},
      // Cut-off input.
      {"lone first byte at the end", "a" + ByteString("88"), kJisConvSjis, kJisConvEuc, false, "a" + ByteString("88")},
      {"truncated escape", "a" + esc + "$", kJisConvDetect, kJisConvSjis, false, "a" + esc + "$"},
      {"lone escape", esc, kJisConvJis, kJisConvJis, false, esc},
      {"lone byte in kanji mode", kanjiIn + "0!0", kJisConvJis, kJisConvSjis, false, ByteString("88 9f") + "0"},
      {"lone byte in kanji mode to JIS", kanjiIn + "0", kJisConvJis, kJisConvJis, false, kanjiIn + asciiIn + "0"},
      {"truncated escape in kanji mode", kanjiIn + "0!" + esc + "(", kJisConvJis, kJisConvSjis, false,
       ByteString("88 9f") + esc + "("},
      // First bytes with no JIS code.
      {"F0 to JIS", ByteString("f0 40"), kJisConvSjis, kJisConvJis, false, kanjiIn + "\"."},
      {"FC to EUC", ByteString("fc fc"), kJisConvSjis, kJisConvEuc, false, ByteString("a2 ae")},
      {"F0 kept in Shift-JIS", ByteString("f0 40"), kJisConvSjis, kJisConvSjis, false, ByteString("f0 40")},
      // Line breaks.
      {"breaks to LF", "a\r\nb\rc\nd\r\r\n\n\r", kJisConvSjis, kJisConvEuc, false, "a\nb\nc\nd\n\n\n\n"},
      {"breaks to CR LF", "a\nb\r", kJisConvEuc, kJisConvJis, true, "a\r\nb\r\n"},
      // Half-width katakana: kept as single bytes in Shift-JIS input...
      {"half-width kana in Shift-JIS", ByteString("b1 df"), kJisConvSjis, kJisConvEuc, false, ByteString("b1 df")},
      // ... and made full-width from EUC.
      {"A0 ideographic space", ByteString("8e a0"), kJisConvEuc, kJisConvSjis, false, ByteString("81 40")},
      {"A1 full stop", ByteString("8e a1"), kJisConvEuc, kJisConvSjis, false, ByteString("81 42")},
      {"A5 middle dot", ByteString("8e a5"), kJisConvEuc, kJisConvSjis, false, ByteString("81 45")},
      {"A6 wo", ByteString("8e a6"), kJisConvEuc, kJisConvSjis, false, ByteString("83 92")},
      {"A7 small a", ByteString("8e a7"), kJisConvEuc, kJisConvSjis, false, ByteString("83 40")},
      {"AF small tsu", ByteString("8e af"), kJisConvEuc, kJisConvSjis, false, ByteString("83 62")},
      {"B0 long vowel", ByteString("8e b0"), kJisConvEuc, kJisConvSjis, false, ByteString("81 5b")},
      {"B1 a", ByteString("8e b1"), kJisConvEuc, kJisConvSjis, false, ByteString("83 41")},
      {"C2 tsu", ByteString("8e c2"), kJisConvEuc, kJisConvSjis, false, ByteString("83 63")},
      {"DD n", ByteString("8e dd"), kJisConvEuc, kJisConvJis, false, kanjiIn + "%s"},
      {"DE voiced mark", ByteString("8e de"), kJisConvEuc, kJisConvSjis, false, ByteString("81 4a")},
      {"DF semi-voiced mark", ByteString("8e df"), kJisConvEuc, kJisConvEuc, false, ByteString("8e df")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(jis_conv_a(c.in, c.from, c.to, c.crlf)), Hex(c.want));
  }
}
