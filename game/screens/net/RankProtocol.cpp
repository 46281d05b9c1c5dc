// The ranking server's forms. Requests are built whole in a string and
// refused, never cut, past kMaxRequestBytes. Replies are untrusted: every
// reader bounds its indexes by the lines it was given, numbers are read
// strictly (a value outside 32 bits is not a number), and the line
// splitter holds at most one partial line, so a reply fed in any chunking
// gives the same lines as when fed whole.
#include "game/screens/net/RankProtocol.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// The ellipsis, one double-byte character.
constexpr const char* kEllipsis = "\x81\x63";

}  // namespace

const char* LevelName(int level) {
  switch (level) {
    case 0: return "normal";
    case 1: return "hard";
    case 2: return "easy";
    default: return "";
  }
}

AnsiString EscapeValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  AnsiString out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '%' || c == '&' || c == '+' || c == '=') {
      out += '%';
      out += kHex[uint8_t(c) >> 4];
      out += kHex[uint8_t(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

AnsiString RankingBody(std::string_view musicId, int level) {
  return "mid=" + EscapeValue(musicId) + "&level=" + LevelName(level);
}

AnsiString UploadBody(std::string_view id, std::string_view password, std::string_view musicId,
                      int level, int32_t score, uint32_t check) {
  // The check value travels as the local ranking stored it. It is the
  // client's seed minus the score, modulo 2^32, and that seed ships in
  // every copy of the program: it guards against a mistyped score, not
  // against anyone who wants to forge one.
  AnsiString body = "usrid=" + EscapeValue(id) + "&passwd=" + EscapeValue(password) +
                    "&mid=" + EscapeValue(musicId) + "&level=" + LevelName(level);
  body += FormatStr("&score=%d&error=%08X", int(score), unsigned(check));
  return body;
}

AnsiString HostField(std::string_view host, int32_t port) {
  AnsiString field(host);
  if (port != 0 && port != 443) field += ":" + std::to_string(port);
  return field;
}

namespace {

// The request head before the method's own lines.
AnsiString RequestHead(const char* method, std::string_view host, std::string_view path) {
  AnsiString text = method;
  text += ' ';
  text += path;
  text += " HTTP/1.0\r\nHost: ";
  text += host;
  text += "\r\nUser-Agent: PRTNK/1.0\r\nPragma: no-cache\r\nAccept: text/*\r\n";
  return text;
}

bool Finish(AnsiString& text, AnsiString& out) {
  if (text.size() > kMaxRequestBytes) {
    std::fill(text.begin(), text.end(), '\0');
    out.clear();
    return false;
  }
  out = std::move(text);
  return true;
}

}  // namespace

bool BuildGetRequest(std::string_view host, std::string_view path, AnsiString& out) {
  AnsiString text = RequestHead("GET", host, path);
  text += "\r\n";
  return Finish(text, out);
}

bool BuildPostRequest(std::string_view host, std::string_view path, std::string_view body,
                      AnsiString& out) {
  AnsiString text = RequestHead("POST", host, path);
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return Finish(text, out);
}

void TLineSplitter::SplitLines(std::string_view chunk, TStringList& lines) {
  size_t start = 0;
  for (size_t i = 0; i < chunk.size(); ++i) {
    const char c = chunk[i];
    if (c != '\r' && c != '\n') {
      afterCr_ = false;
      continue;
    }
    // The LF of a CR LF pair ends nothing more, wherever the pair was cut.
    if (c == '\n' && afterCr_) {
      afterCr_ = false;
      start = i + 1;
      continue;
    }
    held_.append(chunk.data() + start, i - start);
    lines.Add(held_);
    held_.clear();
    afterCr_ = c == '\r';
    start = i + 1;
  }
  held_.append(chunk.data() + start, chunk.size() - start);
}

void TLineSplitter::Finish(TStringList& lines) {
  if (!held_.empty()) lines.Add(held_);
  held_.clear();
  afterCr_ = false;
}

void SplitLines(std::string_view reply, TStringList& lines) {
  TLineSplitter splitter;
  splitter.SplitLines(reply, lines);
  splitter.Finish(lines);
}

bool ParseDecimal(std::string_view text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int32_t>::max()) return false;
  value = int32_t(signedValue);
  return true;
}

namespace {

int32_t DecimalOr(std::string_view text, int32_t def) {
  int32_t value = 0;
  return ParseDecimal(text, value) ? value : def;
}

}  // namespace

int ParseReply(TStringList& lines) {
  if (lines.Count() == 0) return -1;
  if (lines[0].find("OK") == AnsiString::npos) return -1;

  // The status line and the headers end at the first empty line; the last
  // line after the body is the verdict.
  int firstEmpty = -1;
  for (int i = 0; i < lines.Count(); ++i)
    if (lines[i].empty()) {
      firstEmpty = i;
      break;
    }
  if (firstEmpty < 0 || firstEmpty + 1 >= lines.Count()) {
    lines.Clear();
    return -1;
  }
  const AnsiString last = lines[lines.Count() - 1];
  std::vector<AnsiString> body;
  body.reserve(size_t(lines.Count() - firstEmpty - 2));
  for (int i = firstEmpty + 1; i < lines.Count() - 1; ++i) body.push_back(std::move(lines[i]));
  lines.Clear();
  for (AnsiString& line : body) lines.Add(line);

  const size_t colon = last.find(':');
  if (colon == 2 && last.size() >= 4) {
    if (last.compare(0, 2, "OK") != 0) return -1;
    return DecimalOr(std::string_view(last).substr(3), 0) == lines.Count() ? 0 : -1;
  }
  if (colon == 5 && last.size() >= 7) {
    if (last.compare(0, 5, "ERROR") != 0) return -1;
    const int32_t code = DecimalOr(std::string_view(last).substr(6), -1);
    // A server that reports an error with code 0 still reported an error.
    return code == 0 ? -1 : code;
  }
  return -1;
}

int ReadMusicList(const TStringList& lines, TStringList& ids, TStringList& titles) {
  ids.Clear();
  titles.Clear();
  for (int i = 0; i < lines.Count(); ++i) {
    const AnsiString& line = lines[i];
    const size_t comma = line.find(',');
    if (comma == AnsiString::npos || comma == 0 || comma + 1 == line.size()) continue;
    ids.Add(line.substr(0, comma));
    titles.Add(line.substr(comma + 1));
  }
  return ids.Count();
}

int ParseRanking(const TStringList& lines, TStringList& names, int32_t (&scores)[kMaxRankingEntries]) {
  names.Clear();
  int count = 0;
  for (int i = 0; i < lines.Count() && count < kMaxRankingEntries; ++i, ++count) {
    const AnsiString& line = lines[i];
    const size_t comma = line.find(',');
    if (comma == AnsiString::npos) {
      names.Add(AnsiString());
      scores[count] = 0;
      continue;
    }
    names.Add(line.substr(0, comma));
    scores[count] = DecimalOr(std::string_view(line).substr(comma + 1), 0);
  }
  return count;
}

bool ReadUploadRank(TStringList& lines, int32_t& rank) {
  if (lines.Count() == 0) return false;
  const AnsiString first = lines[0];
  lines.Delete(0);
  if (first.size() < 8) return false;
  rank = DecimalOr(std::string_view(first).substr(7), 0);
  return true;
}

AnsiString CutText(std::string_view text, size_t n) {
  if (text.size() <= n) return AnsiString(text);
  if (n < 3) return AnsiString(text.substr(0, n));
  const size_t keep = IsTrailByteAt(text, n - 2) ? n - 3 : n - 2;
  return AnsiString(text.substr(0, keep)) + kEllipsis;
}
