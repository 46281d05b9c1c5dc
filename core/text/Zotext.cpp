// Text helpers on Shift-JIS bytes.
//
// jis_conv_a walks its input once and decides at every position, in a fixed
// order, what the next bytes are: the end of a JIS kanji run, a JIS escape,
// a Shift-JIS pair, an EUC pair, or a single byte. When the input code is
// "detect", the first recognised kind fixes it. Every look-ahead is bounded
// by the input's end, and the output grows as needed, so nothing is cut.
#include "core/text/Zotext.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "rtl/Forms.h"

namespace {

constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr uint8_t kEsc = 0x1B;

// The first bytes that hstrncpy keeps with the byte after them.
bool IsCopyPairByte(uint8_t c) { return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }

bool IsBlank(uint8_t c) { return c <= 0x20; }

}  // namespace

char* hstrncpy(char* destination, const char* source, unsigned int limit, bool stopAtComma) {
  unsigned int n = 0;
  while (n < limit) {
    const uint8_t c = uint8_t(source[n]);
    if (c == 0 || c == kCarriageReturn || (stopAtComma && c == ',')) break;
    if (IsCopyPairByte(c)) {
      // A pair is copied whole or not at all; a first byte before the NUL
      // has no second byte and is dropped.
      if (source[n + 1] == 0 || n + 2 > limit) break;
      destination[n] = source[n];
      destination[n + 1] = source[n + 1];
      n += 2;
      continue;
    }
    destination[n] = source[n];
    ++n;
  }
  destination[n] = 0;
  return destination;
}

void SeparateString(AnsiString text, AnsiString* parts, int count) {
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    if (start > text.size()) {
      parts[i].clear();
      continue;
    }
    const size_t lf = text.find(kLineFeed, start);
    if (lf == AnsiString::npos) {
      parts[i] = text.substr(start);
      start = text.size() + 1;
    } else {
      parts[i] = text.substr(start, lf - start);
      start = lf + 1;
    }
  }
}

int HexToInt(AnsiString text) {
  uint32_t result = 0;
  const size_t n = text.size() < 8 ? text.size() : 8;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F') digit = uint32_t(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = uint32_t(c - 'a' + 10);
    result = result * 16 + digit;
  }
  return int(result);
}

AnsiString DivideFront(const AnsiString s, int n) {
  if (n < 1) return AnsiString();
  if (size_t(n) >= s.size()) return s;
  return s.substr(0, size_t(n));
}

AnsiString DivideRear(const AnsiString s, int n) {
  if (n < 1) n = 1;
  if (size_t(n) > s.size()) return AnsiString();
  return s.substr(size_t(n) - 1);
}

AnsiString ZoTrimRight(const AnsiString s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(uint8_t(s[end - 1]))) --end;
  return s.substr(0, end);
}

AnsiString ZoTrimLeft(const AnsiString s) {
  size_t start = 0;
  while (start < s.size() && IsBlank(uint8_t(s[start]))) ++start;
  return s.substr(start);
}

AnsiString ZoTrim(const AnsiString s) { return ZoTrimLeft(ZoTrimRight(s)); }

AnsiString MIMEEncode(AnsiString data) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  AnsiString out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) |
                       uint32_t(uint8_t(data[i + 2]));
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

// The value of a Base64 character as the decoder reads it: by ranges of
// the signed byte, with no check that it belongs to the alphabet.
uint32_t MimeValue(char ch) {
  const int c = static_cast<signed char>(ch);
  if (c >= 'a') return uint32_t(c - 71);
  if (c >= 'A') return uint32_t(c - 'A');
  if (c >= '0') return uint32_t(c + 4);
  if (c == '+') return 62;
  return 63;
}

}  // namespace

AnsiString MIMEDecode(AnsiString text) {
  AnsiString out;
  uint32_t v[4];
  int have = 0;
  auto flush = [&] {
    if (have >= 2) out += char(uint8_t((v[0] << 2) | (v[1] >> 4)));
    if (have >= 3) out += char(uint8_t((v[1] << 4) | (v[2] >> 2)));
    if (have >= 4) out += char(uint8_t((v[2] << 6) | v[3]));
    have = 0;
  };
  for (char ch : text) {
    if (ch == '=') break;
    v[have++] = MimeValue(ch);
    if (have == 4) flush();
  }
  flush();
  return out;
}

namespace {

// The JIS X 0208 code of the full-width form of each half-width katakana
// byte 0xA0-0xDF.
constexpr uint16_t kHalfKanaToJis[64] = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,  // A0-A7
    0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,  // A8-AF
    0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,  // B0-B7
    0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,  // B8-BF
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,  // C0-C7
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,  // C8-CF
    0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,  // D0-D7
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,  // D8-DF
};

// The geta mark, written for a Shift-JIS pair that has no JIS code.
constexpr uint16_t kJisGeta = 0x222E;

// Shift-JIS pair to JIS row/cell, for first bytes 0x81-0x9F and 0xE0-0xEF.
uint16_t SjisToJis(uint8_t s1, uint8_t s2) {
  int row = (s1 <= 0x9F ? s1 - 0x71 : s1 - 0xB1) * 2 + 1;
  int cell;
  if (s2 >= 0x9F) {
    ++row;
    cell = s2 - 0x7E;
  } else {
    cell = s2 - 0x1F - (s2 > 0x7F ? 1 : 0);
  }
  return uint16_t(((row & 0xFF) << 8) | (cell & 0xFF));
}

// JIS row/cell to Shift-JIS pair. Codes outside the JIS range give some
// pair, cut to bytes.
uint16_t JisToSjis(uint16_t jis) {
  const int row = jis >> 8;
  const int cell = jis & 0xFF;
  int s1 = ((row - 0x21) >> 1) + 0x81;
  if (s1 > 0x9F) s1 += 0x40;
  int s2;
  if (row & 1) {
    s2 = cell + 0x1F;
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = cell + 0x7E;
  }
  return uint16_t(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

class JisConverter {
 public:
  JisConverter(const AnsiString& text, int from, int to, bool crlf)
      : in_(reinterpret_cast<const uint8_t*>(text.data())), n_(text.size()), code_(from), to_(to), crlf_(crlf) {
    out_.reserve(n_ + n_ / 2 + 8);
  }

  AnsiString Run() {
    size_t i = 0;
    while (i < n_) i = Step(i);
    return std::move(out_);
  }

 private:
  bool Has(size_t i, size_t count) const { return i + count <= n_; }

  size_t Step(size_t i) {
    const uint8_t c = in_[i];
    if (kanji_ && code_ == kJisConvJis) {
      if (Has(i, 3) && c == kEsc && in_[i + 1] == '(' && (in_[i + 2] == 'B' || in_[i + 2] == 'J')) {
        kanji_ = false;
        if (to_ == kJisConvJis) PutAsciiEscape();
        return i + 3;
      }
      // A pair, unless the input ends inside it or inside an escape; those
      // bytes end the run and go out as single bytes.
      if (Has(i, 2) && !(c == kEsc && !Has(i, 3))) {
        PutJis(uint16_t((c << 8) | in_[i + 1]));
        return i + 2;
      }
      return Single(i);
    }
    if ((code_ == kJisConvDetect || code_ == kJisConvJis) && Has(i, 3) && c == kEsc && in_[i + 1] == '$' &&
        (in_[i + 2] == 'B' || in_[i + 2] == '@')) {
      code_ = kJisConvJis;
      kanji_ = true;
      if (to_ == kJisConvJis) PutKanjiEscape();
      return i + 3;
    }
    if ((code_ == kJisConvDetect || code_ == kJisConvSjis) && Has(i, 2) && IsLeadByte(c) && in_[i + 1] >= 0x40 &&
        in_[i + 1] <= 0xFC && in_[i + 1] != 0x7F) {
      code_ = kJisConvSjis;
      EnterKanji();
      const uint8_t c2 = in_[i + 1];
      if (to_ == kJisConvSjis) {
        PutPair(uint16_t((c << 8) | c2));
      } else {
        PutJis(c >= 0xF0 ? kJisGeta : SjisToJis(c, c2));
      }
      return i + 2;
    }
    if ((code_ == kJisConvDetect || code_ == kJisConvEuc) && Has(i, 2)) {
      const uint8_t c2 = in_[i + 1];
      const bool halfKana = c == 0x8E && c2 >= 0xA0 && c2 <= 0xDF;
      if (halfKana || (c >= 0xA1 && c <= 0xFE && c2 >= 0xA1 && c2 <= 0xFE)) {
        code_ = kJisConvEuc;
        EnterKanji();
        if (to_ == kJisConvEuc) {
          PutPair(uint16_t((c << 8) | c2));
        } else {
          PutJis(halfKana ? kHalfKanaToJis[c2 - 0xA0] : uint16_t(((c << 8) | c2) - 0x8080));
        }
        return i + 2;
      }
    }
    return Single(i);
  }

  size_t Single(size_t i) {
    if (kanji_) {
      kanji_ = false;
      if (to_ == kJisConvJis) PutAsciiEscape();
    }
    const uint8_t c = in_[i];
    if (c == kCarriageReturn || c == kLineFeed) {
      if (crlf_) out_ += kCarriageReturn;
      out_ += kLineFeed;
      return (c == kCarriageReturn && Has(i, 2) && in_[i + 1] == kLineFeed) ? i + 2 : i + 1;
    }
    out_ += char(c);
    return i + 1;
  }

  void EnterKanji() {
    if (kanji_) return;
    kanji_ = true;
    if (to_ == kJisConvJis) PutKanjiEscape();
  }

  // Writes a JIS code in the output code set.
  void PutJis(uint16_t jis) {
    if (to_ == kJisConvJis) PutPair(jis);
    else if (to_ == kJisConvSjis) PutPair(JisToSjis(jis));
    else PutPair(uint16_t(jis + 0x8080));
  }

  void PutPair(uint16_t pair) {
    out_ += char(uint8_t(pair >> 8));
    out_ += char(uint8_t(pair));
  }
  void PutKanjiEscape() { out_ += "\x1b$B"; }
  void PutAsciiEscape() { out_ += "\x1b(B"; }

  const uint8_t* in_;
  size_t n_;
  int code_;
  int to_;
  bool crlf_;
  bool kanji_ = false;
  AnsiString out_;
};

}  // namespace

AnsiString jis_conv_a(AnsiString text, int from, int to, bool crlf) {
  try {
    try {
      return JisConverter(text, from, to, crlf).Run();
    } catch (std::bad_alloc&) {
      throw Exception("MEMORY ERROR");
    }
  } catch (Exception& e) {
    Application->ShowException(e);
  }
  return AnsiString();
}

namespace {

using Byte = unsigned char;

uint8_t FoldAscii(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

// One segment of a pattern: the bytes up to the next '*' (outside
// double-byte characters) or the pattern's end.
struct Segment {
  const Byte* begin;
  const Byte* end;
  bool last;  // reaches the end of the pattern
};

Segment NextSegment(const Byte* p) {
  const Byte* q = p;
  while (*q && *q != '*') q += (IsLeadByte(*q) && q[1]) ? 2 : 1;
  return {p, q, *q == 0};
}

// Matches seg at name position n; on success returns the name position
// after it. The last segment must also bring the name to its end, a single
// '.' there being stepped over.
const Byte* MatchSegment(const Segment& seg, const Byte* n) {
  const Byte* p = seg.begin;
  while (p < seg.end) {
    if (IsLeadByte(*p) && p + 1 < seg.end) {
      if (n[0] != p[0] || n[1] != p[1]) return nullptr;  // n[0] != 0 here
      p += 2;
      n += 2;
    } else if (*p == '?') {
      ++p;
      if (*n != 0 && *n != '.') ++n;
    } else {
      if (*n == 0 || FoldAscii(*n) != FoldAscii(*p)) return nullptr;
      ++p;
      ++n;
    }
  }
  if (seg.last) {
    if (*n == '.') ++n;
    if (*n != 0) return nullptr;
  }
  return n;
}

}  // namespace

bool WildCardCmp(const char* pattern, const char* name) {
  const Byte* p = reinterpret_cast<const Byte*>(pattern);
  const Byte* n = reinterpret_cast<const Byte*>(name);
  bool afterStar = false;
  for (;;) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == 0) return true;
      afterStar = true;
      continue;
    }
    const Segment seg = NextSegment(p);
    const Byte* next = MatchSegment(seg, n);
    if (afterStar) {
      // The leftmost place where the segment matches is taken for good.
      while (!next && *n) {
        ++n;
        next = MatchSegment(seg, n);
      }
    }
    if (!next) return false;
    n = next;
    p = seg.end;
    if (seg.last) return true;
    afterStar = false;
  }
}

AnsiString IntToWideStr(int value, int minDigits) {
  constexpr int kMaxDigits = 10;
  if (minDigits < 1) minDigits = 1;
  if (minDigits > kMaxDigits) minDigits = kMaxDigits;
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  char digits[kMaxDigits];
  int count = 0;
  do {
    digits[count++] = char(magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < minDigits) digits[count++] = 0;
  AnsiString out;
  if (value < 0) out += "\x81\x7c";
  for (int i = count - 1; i >= 0; --i) {
    out += '\x82';
    out += char(0x4F + digits[i]);
  }
  return out;
}
