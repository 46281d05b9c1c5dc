#include "rtl/Sysutils.h"

#include <iconv.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#if defined(__GNUC__) && !defined(__clang__)
static_assert(sizeof("ア") == 3, "g++ must compile literals to CP932");
#endif

size_t NextCharPos(std::string_view s, size_t pos) {
  if (pos >= s.size()) return s.size();
  if (IsLeadByte(uint8_t(s[pos])) && pos + 1 < s.size()) return pos + 2;
  return pos + 1;
}

bool IsTrailByteAt(std::string_view s, size_t pos) {
  size_t i = 0;
  while (i < pos) {
    const size_t next = NextCharPos(s, i);
    if (next > pos) return true;
    i = next;
  }
  return false;
}

AnsiString AsciiUpperCase(std::string_view s) {
  AnsiString out(s);
  for (size_t i = 0; i < out.size();) {
    const size_t next = NextCharPos(out, i);
    if (next == i + 1 && out[i] >= 'a' && out[i] <= 'z') out[i] = char(out[i] - 'a' + 'A');
    i = next;
  }
  return out;
}

AnsiString IntToStr(int64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRId64, value);
  return buf;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const std::string_view rest = text.substr(i);
  uint64_t acc = 0;
  if (!rest.empty() && (rest[0] == '$' || (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')))) {
    // Hex: a 32-bit pattern, so "$FFFFFFFF" reads as -1.
    const std::string_view digits = rest.substr(rest[0] == '$' ? 1 : 2);
    if (digits.empty()) return false;
    for (const char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      acc = acc * 16 + uint64_t(d);
      if (acc > 0xFFFFFFFFu) return false;
    }
    value = int32_t(uint32_t(acc));
    return true;
  }
  bool negative = false;
  std::string_view digits = rest;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  const uint64_t limit = negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX);
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    acc = acc * 10 + uint64_t(c - '0');
    if (acc > limit) return false;
  }
  value = negative ? int32_t(-int64_t(acc)) : int32_t(acc);
  return true;
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
  int32_t value;
  return TryStrToInt(text, value) ? value : def;
}

AnsiString FormatStr(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  AnsiString out;
  if (n >= 0 && size_t(n) < sizeof small) {
    out.assign(small, size_t(n));
  } else if (n >= 0) {
    out.resize(size_t(n));
    std::vsnprintf(out.data(), size_t(n) + 1, format, again);
  }
  va_end(again);
  return out;
}

AnsiString FormatHex8(uintptr_t value) {
  char buf[2 * sizeof(uintptr_t) + 1];
  std::snprintf(buf, sizeof buf, "%08" PRIxPTR, value);
  return buf;
}

// The conversions keep one iconv handle per thread and direction: a handle
// carries shift state and must not be shared between threads. When the
// C library has no CP932 converter, ASCII passes through and every other
// byte counts as bad input.
namespace {

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (ok()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  bool ok() const { return cd_ != iconv_t(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// How many input bytes one bad character spans, so that the conversion
// resumes at the next character.
using BadLength = size_t (*)(const uint8_t* p, size_t left);

size_t BadCp932Length(const uint8_t* p, size_t left) {
  // A lead byte with a byte of the trail range is one character, even if
  // the pair is unassigned; anything else is one bad byte.
  if (left >= 2 && IsLeadByte(p[0]) && ((p[1] >= 0x40 && p[1] <= 0x7E) || (p[1] >= 0x80 && p[1] <= 0xFC))) return 2;
  return 1;
}

size_t BadUtf8Length(const uint8_t* p, size_t left) {
  // A well-formed sequence that CP932 lacks is skipped whole; broken
  // UTF-8 goes byte by byte.
  size_t len = 0;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) len = 2;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF) len = 3;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4) len = 4;
  if (len == 0 || len > left) return 1;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return len;
}

std::string Convert(const IconvHandle& handle, std::string_view in, std::string_view replacement, BadLength badLength) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  size_t left = in.size();
  if (!handle.ok()) {
    for (; left > 0; ++p, --left) {
      if (*p < 0x80) out.push_back(char(*p));
      else out.append(replacement);
    }
    return out;
  }
  iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
  char buf[1024];
  while (left > 0) {
    char* src = const_cast<char*>(reinterpret_cast<const char*>(p));
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(handle.get(), &src, &left, &dst, &room);
    const int err = errno;
    out.append(buf, size_t(dst - buf));
    p = reinterpret_cast<const uint8_t*>(src);
    if (r != size_t(-1)) break;
    if (err == E2BIG) continue;
    // EILSEQ, or EINVAL for a character cut off at the end.
    const size_t skip = err == EINVAL ? left : badLength(p, left);
    out.append(replacement);
    p += skip;
    left -= skip;
    iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  thread_local const IconvHandle handle("UTF-8", "CP932");
  return Convert(handle, cp932, "\xEF\xBF\xBD", BadCp932Length);
}

AnsiString Utf8ToCp932(std::string_view utf8) {
  thread_local const IconvHandle handle("CP932", "UTF-8");
  return Convert(handle, utf8, "?", BadUtf8Length);
}
