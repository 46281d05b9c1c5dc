// The pattern expander walks the set byte by byte and compares codes as
// signed bytes, so a byte of 0x80 or above ends no range upward and an
// ASCII byte after one starts from below zero; the name cap keeps such a
// set from making a list of unbounded size. The brackets themselves are
// found at character boundaries, since ']' and '[' occur as second bytes
// of double-byte characters.
#include "game/shell/records/SongText.h"

#include <algorithm>

#include "core/text/Zotext.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"

namespace {

constexpr int kFractionDigits = 3;

int64_t Saturate(int64_t v) { return std::min<int64_t>(v, INT32_MAX); }

}  // namespace

int32_t StrToFixed3(std::string_view text) {
  int64_t value = 0;
  int placesLeft = kFractionDigits;
  bool pointSeen = false;
  for (const char ch : text) {
    const uint8_t c = uint8_t(ch);
    if (c == 'T') continue;
    if (IsLeadByte(c)) break;
    if (c == '.') {
      if (pointSeen) break;
      pointSeen = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    value = Saturate(value * 10 + (c - '0'));
    if (pointSeen && --placesLeft == 0) break;
  }
  for (; placesLeft > 0; --placesLeft) value = Saturate(value * 10);
  return int32_t(value);
}

int32_t ParseSongVersion(std::string_view text) {
  constexpr size_t kLength = 7;
  if (text.size() != kLength) return 0;
  int32_t major, minor;
  if (!TryStrToInt(text.substr(3, 1), major) || !TryStrToInt(text.substr(5, 2), minor)) return 0;
  return major * 100 + minor;
}

AnsiString CutCommaField(AnsiString& text) {
  const size_t comma = text.find(',');
  AnsiString field;
  if (comma == AnsiString::npos) {
    field.swap(text);
  } else {
    field = text.substr(0, comma);
    text.erase(0, comma + 1);
  }
  return ZoTrim(field);
}

TStringList* ExpandNamePattern(const AnsiString& pattern, TMemMan& memMan) {
  TStringList* list = memMan.Create<TStringList>();
  if (list == nullptr) {
    ErrLog.Add("ExpandNamePattern: no list for " + pattern);
    return nullptr;
  }
  size_t open = AnsiString::npos, close = AnsiString::npos;
  for (size_t i = 0; i < pattern.size(); i = NextCharPos(pattern, i)) {
    if (pattern[i] == '[' && open == AnsiString::npos) open = i;
    if (pattern[i] == ']' && close == AnsiString::npos) close = i;
  }
  if (open == AnsiString::npos || close == AnsiString::npos || close < open + 2) {
    list->Add(pattern);
    return list;
  }
  const AnsiString prefix = pattern.substr(0, open);
  const AnsiString suffix = pattern.substr(close + 1);
  const std::string_view set = std::string_view(pattern).substr(open + 1, close - open - 1);

  bool cut = false;
  auto add = [&](int code) {
    if (list->Count() >= kMaxPatternNames) {
      cut = true;
      return false;
    }
    list->Add(prefix + char(code) + suffix);
    return true;
  };
  int previous = ' ';
  bool range = false;
  for (size_t i = 0; i < set.size() && !cut; ++i) {
    const int c = int8_t(set[i]);
    if (c == '-') {
      range = true;
    } else if (range) {
      for (int code = previous + 1; code <= c && add(code); ++code) {
      }
      previous = c;
    } else {
      previous = c;
      add(c);
    }
  }
  if (cut) ErrLog.Add(FormatStr("ExpandNamePattern: cut at %d names: ", kMaxPatternNames) + pattern);
  return list;
}

TStringList* ExpandNamePattern(const AnsiString& pattern) {
  if (MemMan == nullptr) {
    ErrLog.Add("ExpandNamePattern: no memory manager for " + pattern);
    return nullptr;
  }
  return ExpandNamePattern(pattern, *MemMan);
}
