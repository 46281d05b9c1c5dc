/*
 * Tests for the ranking-server protocol helpers. ParseReply checks an HTTP reply's status, the
 * blank line after the headers and the closing OK or ERROR line, and on success cuts the list down
 * to the body. ReadMusicList, ParseRanking and ReadUploadRank read such bodies, while SplitLines
 * and TLineSplitter turn raw reply bytes into lines. The request builders, EscapeValue, HostField
 * and CutText shape what is sent and shown. Fill and Lines copy between std::vector and
 * TStringList so expectations can be vector literals.
 */
#include "game/screens/net/RankProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> Lines(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

void Fill(TStringList& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const auto& line : lines) list.Add(line);
}

struct ReplyCase {
  const char* name;
  std::vector<std::string> lines;
  int want;
  std::vector<std::string> body;  // when want is 0
};

TEST(RankProtocol, ParseReplyChecksStatusHeadersAndLastLine) {
  const std::vector<std::string> head = {"HTTP/1.0 200 OK", "Content-Type: text/plain", ""};
  // Puts a good status line, one header and the blank line in front, so each case spells out only
  // what follows the headers.
  auto reply = [&](std::vector<std::string> rest) {
    std::vector<std::string> all = head;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  // The number after OK: must equal the count of body lines, empty ones included, and a leading
  // plus sign is accepted. A count that is not a number reads as 0, so OK:x passes only with no
  // body. ERROR:n returns n when n is a nonzero integer, and every other shape returns -1.
  const ReplyCase cases[] = {
      {"three lines, OK:3", reply({"a", "b", "c", "OK:3"}), 0, {"a", "b", "c"}},
      {"three lines, OK:2", reply({"a", "b", "c", "OK:2"}), -1, {}},
      {"no body, OK:0", reply({"OK:0"}), 0, {}},
      {"empty body lines count", reply({"", "x", "", "OK:3"}), 0, {"", "x", ""}},
      {"ERROR:7", reply({"a", "ERROR:7"}), 7, {}},
      {"ERROR:-5", reply({"ERROR:-5"}), -5, {}},
      {"ERROR:0 is a failure", reply({"a", "ERROR:0"}), -1, {}},
      {"ERROR:x", reply({"ERROR:x"}), -1, {}},
      {"ERROR: with nothing", reply({"ERROR:"}), -1, {}},
      {"bare OK:", reply({"OK:"}), -1, {}},
      {"OK count not a number", reply({"a", "OK:x"}), -1, {}},
      {"OK count not a number reads as 0", reply({"OK:x"}), 0, {}},
      {"OK count too large", reply({"a", "OK:99999999999"}), -1, {}},
      {"OK:0 over a line is wrong", reply({"a", "OK:0"}), -1, {}},
      {"Ok spelled otherwise", reply({"a", "Ok:1"}), -1, {}},
      {"colon elsewhere", reply({"a", "DONE:1"}), -1, {}},
      {"no colon", reply({"a", "OK"}), -1, {}},
      {"ERRXR", reply({"ERRXR:7"}), -1, {}},
      {"status without OK", {"HTTP/1.0 404 Not Found", "", "OK:0"}, -1, {}},
      {"no lines", {}, -1, {}},
      {"no empty line", {"HTTP/1.0 200 OK", "OK:0"}, -1, {}},
      {"nothing after the headers", head, -1, {}},
      {"count with a sign", reply({"a", "OK:+1"}), 0, {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TStringList lines;
    Fill(lines, c.lines);
    EXPECT_EQ(ParseReply(lines), c.want);
    // The body is checked only where success is expected; then the list holds just the lines
    // between the headers and the OK line.
    if (c.want == 0) {
      EXPECT_EQ(Lines(lines), c.body);
    }
  }
}

TEST(RankProtocol, MusicListSkipsLinesWithoutAnInnerComma) {
  TStringList lines;
  // Each line splits at its first comma and counts only when that comma has text on both sides. So
  // the empty line, ",NoId", "S002," and "nocomma" are skipped, while "S003,A,B" keeps "A,B" as
  // its title.
  Fill(lines, {"S001,First", "", ",NoId", "S002,", "nocomma", "S003,A,B", "S004,x"});
  TStringList ids, titles;
  EXPECT_EQ(ReadMusicList(lines, ids, titles), 3);
  EXPECT_EQ(Lines(ids), (std::vector<std::string>{"S001", "S003", "S004"}));
  EXPECT_EQ(Lines(titles), (std::vector<std::string>{"First", "A,B", "x"}));
}

TEST(RankProtocol, RankingReadsEveryLineUpToAHundred) {
  TStringList names;
  int32_t scores[kMaxRankingEntries] = {};
  TStringList mixed;
  Fill(mixed, {"alice,900", "", "bob,x", ",5", "carol,1,2", "dave,-3"});
  // All six lines count, malformed ones too. The name is the text before the first comma, and the
  // score is 0 unless the rest is a number. So "carol,1,2" scores 0, while ",5" gives an empty
  // name with score 5.
  EXPECT_EQ(ParseRanking(mixed, names, scores), 6);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"alice", "", "bob", "", "carol", "dave"}));
  EXPECT_EQ((std::vector<int32_t>(scores, scores + 6)), (std::vector<int32_t>{900, 0, 0, 5, 0, -3}));

  std::vector<std::string> many;
  // 101 lines p0 to p100 score 1000 down to 900. Only the first 100 are read, so the last one kept
  // is p99 with 1000 - 99 = 901.
  for (int i = 0; i < 101; ++i) many.push_back("p" + std::to_string(i) + "," + std::to_string(1000 - i));
  TStringList manyLines;
  Fill(manyLines, many);
  EXPECT_EQ(ParseRanking(manyLines, names, scores), 100);
  EXPECT_EQ(names.Count(), 100);
  EXPECT_EQ(names[99], "p99");
  EXPECT_EQ(scores[99], 901);
}

TEST(RankProtocol, UploadRankSkipsSevenBytesAndNeedsAnEighth) {
  struct Case {
    std::vector<std::string> lines;
    bool ok;
    int32_t rank;
    int left;
  };
  // The first line loses its first seven bytes and the rest is read as the rank; a non-number
  // gives 0. With fewer than eight bytes, or no line, the call fails and rank keeps its -7
  // starting value. The left counts show that the first line is consumed even when it is too
  // short.
  const Case cases[] = {
      {{"RANKIS:12", "a,1"}, true, 12, 1},
      {{"xxxxxxx12"}, true, 12, 0},
      {{"xxxxxxxno"}, true, 0, 0},
      {{"xxxxxxx0"}, true, 0, 0},
      {{"xxxxxxx"}, false, -7, 0},
      {{}, false, -7, 0},
  };
  for (const auto& c : cases) {
    TStringList lines;
    Fill(lines, c.lines);
    int32_t rank = -7;
    EXPECT_EQ(ReadUploadRank(lines, rank), c.ok);
    EXPECT_EQ(rank, c.rank);
    EXPECT_EQ(lines.Count(), c.left);
  }
}

TEST(RankProtocol, SplitLinesGivesTheSameLinesInEveryChunking) {
  // The replies mix CRLF, bare CR and bare LF ends, include a last line with no end, and include
  // the empty reply.
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\n\r\na,1\r\nOK:1\r\n",
      "bare\rcr\r\rends",
      "bare\nlf\n\nends\n",
      "mixed\r\n\n\r\r\nx",
      "\r\n",
      "\n\r",
      "",
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(testing::PrintToString(reply));
    TStringList whole;
    SplitLines(reply, whole);
    // Every chunk size from one byte to the whole reply must give the same lines as the one-shot
    // call. So a CR ending one chunk and an LF opening the next still make a single line end.
    for (size_t step = 1; step <= reply.size(); ++step) {
      TStringList pieces;
      TLineSplitter splitter;
      for (size_t at = 0; at < reply.size(); at += step)
        splitter.SplitLines(std::string_view(reply).substr(at, step), pieces);
      // Called once after the last chunk, so that a line still open when the bytes run out is
      // settled as in the whole-string call.
      splitter.Finish(pieces);
      EXPECT_EQ(Lines(pieces), Lines(whole)) << "step " << step;
    }
  }
  TStringList lines;
  // CRLF, bare CR and bare LF each end exactly one line. The second CRLF after "d" gives one empty
  // line before "e".
  SplitLines("a\r\nb\rc\nd\r\n\r\ne", lines);
  EXPECT_EQ(Lines(lines), (std::vector<std::string>{"a", "b", "c", "d", "", "e"}));
  lines.Clear();
  TLineSplitter split;
  // The CR ending this chunk and the LF opening the next are one line end, so no empty line
  // appears between x and y.
  split.SplitLines("x\r", lines);
  split.SplitLines("\ny", lines);
  split.Finish(lines);
  EXPECT_EQ(Lines(lines), (std::vector<std::string>{"x", "y"}));
}

TEST(RankProtocol, RequestTextsAreByteExactAndNeverCut) {
  AnsiString text;
  // The host is only the Host value; the path and the fixed headers are compared byte for byte.
  ASSERT_TRUE(BuildGetRequest("rank.example", kMusicListPath, text));
  EXPECT_EQ(text,
            "GET /cgi-bin/pelunari/prtnk/getmlist_vlte.cgi HTTP/1.0\r\nHost: rank.example\r\n"
            "User-Agent: PRTNK/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n\r\n");
  // Level 2 is written as easy, and the & inside the music id becomes %26. That makes a 21-byte
  // body, which Content-Length states.
  ASSERT_TRUE(BuildPostRequest("h", kRankingPath, RankingBody("S0&1", 2), text));
  EXPECT_EQ(text,
            "POST /cgi-bin/pelunari/prtnk/getranking_vlte.cgi HTTP/1.0\r\nHost: h\r\n"
            "User-Agent: PRTNK/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n"
            "Content-Length: 21\r\n\r\nmid=S0%261&level=easy");
  EXPECT_EQ(UploadBody("a=b&c", "p%+", "S001", 1, 12345, 0xFFFFCFC7u),
            "usrid=a%3Db%26c&passwd=p%25%2B&mid=S001&level=hard&score=12345&error=FFFFCFC7");
  // Level 0 is written as normal, level 1 in the line above as hard, and the error word is
  // zero-padded to eight upper-case hex digits.
  EXPECT_EQ(UploadBody("id", "pw", "S1", 0, 7, 0xAu), "usrid=id&passwd=pw&mid=S1&level=normal&score=7&error=0000000A");

  // The longest text that fits is sent; one byte more fails, with nothing
  // left over.
  ASSERT_TRUE(BuildPostRequest("h", kRankingPath, "", text));
  // This is the room for a body while Content-Length would still be the single digit 0.
  const size_t room = kMaxRequestBytes - text.size();
  // Content-Length gains digits as the body grows, so probe around the
  // room left by an empty body.
  size_t longest = 0;
  // Nine lengths around that room are tried. Each one that is built must stay within
  // kMaxRequestBytes, and each refused one must leave text empty rather than cut.
  for (size_t n = room - 6; n < room + 3; ++n)
    if (BuildPostRequest("h", kRankingPath, std::string(n, 'x'), text)) {
      EXPECT_LE(text.size(), kMaxRequestBytes);
      longest = n;
    } else {
      EXPECT_TRUE(text.empty());
    }
  // The longest accepted length must fill the request exactly, so the limit is reached and not
  // just approached.
  ASSERT_TRUE(BuildPostRequest("h", kRankingPath, std::string(longest, 'x'), text));
  EXPECT_EQ(text.size(), kMaxRequestBytes);
}

TEST(RankProtocol, TheHostFieldNamesAPortOtherThanTheHttpsOne) {
  const struct {
    const char* host;
    int32_t port;
    const char* field;
  } cases[] = {
      {"rank.example", 0, "rank.example"},
      {"rank.example", 443, "rank.example"},
      {"rank.example", 8443, "rank.example:8443"},
      {"[::1]", 65535, "[::1]:65535"},
  };
  // Port 0 and port 443 leave the host bare; any other port is appended after a colon, bracketed
  // hosts included.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(HostField(c.host, c.port), c.field);
  }
  AnsiString text;
  ASSERT_TRUE(BuildGetRequest(HostField("h", 8443), kMusicListPath, text));
  // The field goes unchanged into the Host header of a built request.
  EXPECT_NE(text.find("\r\nHost: h:8443\r\n"), AnsiString::npos);
}

TEST(RankProtocol, EscapeValueTouchesOnlyTheFourSeparators) {
  // Only percent, ampersand, plus and equals are escaped, each as upper-case hex.
  EXPECT_EQ(EscapeValue("%&+="), "%25%26%2B%3D");
  const std::string plain = zotest::ByteString("41 7e 20 3f 82 a0 b1 00 ff");
  // Any other byte passes through unchanged.
  EXPECT_EQ(EscapeValue(plain), plain);
}

TEST(RankProtocol, CutTextNeverEndsInHalfACharacter) {
  const std::string ellipsis = "\x81\x63";
  const std::string kana2 = "\x82\xa0";  // one double-byte character
  struct Case {
    const char* name;
    std::string text;
    size_t n;
    std::string want;
  };
  // A text longer than n is cut to at most n - 2 bytes and the two-byte ellipsis is added, so "one
  // over" keeps 30 of 33 letters. When the byte at the cut would be the first of a double-byte
  // pair, the cut moves back one byte. So "double-byte across the cut" keeps 29 letters plus the
  // ellipsis.
  const Case cases[] = {
      {"fits", std::string(32, 'a'), 32, std::string(32, 'a')},
      {"one over", std::string(33, 'a'), 32, std::string(30, 'a') + ellipsis},
      {"double-byte across the cut", std::string(29, 'a') + kana2 + "bb", 32, std::string(29, 'a') + ellipsis},
      {"double-byte before the cut", std::string(28, 'a') + kana2 + "bbb", 32, std::string(28, 'a') + kana2 + ellipsis},
      // A half-width kana byte (0xB1) before the cut point is one byte,
      // so the cut stays at n - 2 although the byte looks high.
      {"kana then ascii", std::string(29, 'a') + "\xb1" + "bbbb", 32, std::string(29, 'a') + "\xb1" + ellipsis},
      // A second byte in the lead range is still a second byte.
      {"trail in lead range", std::string(29, 'a') + "\x88\x88" + "bb", 32, std::string(29, 'a') + ellipsis},
      {"lead-range byte as a first byte", std::string(30, 'a') + "\x88\x88" + "b", 32, std::string(30, 'a') + ellipsis},
      {"names at 20", std::string(21, 'n'), 20, std::string(18, 'n') + ellipsis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CutText(c.text, c.n), c.want);
  }
}

}  // namespace
