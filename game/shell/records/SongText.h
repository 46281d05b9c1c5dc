// Text routines of the song data files: a decimal with up to three
// fraction digits, the version of a song's format line, a comma-field
// cutter and the expander of bracket patterns in file names. They keep no
// state and never raise; song folders come from users, so every input is
// treated as hostile.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/Zomemman.h"
#include "rtl/StringList.h"
#include "rtl/Sysutils.h"

// A decimal with up to three fraction digits, times 1000: "1.5" 1500,
// "T2.25" 2250 (a 'T' is skipped), "1.2345" 1234. Reading stops at the
// first other character; the result saturates at INT32_MAX.
int32_t StrToFixed3(std::string_view text);

// The version of a 7-byte format line: the 4th byte as a number times 100
// plus the 6th and 7th as a number ("VER1.05" 105); 0 for any other length
// or a part that is not a number.
int32_t ParseSongVersion(std::string_view text);

// Cuts the first comma-separated field off text and returns it trimmed;
// text keeps what follows the comma, untrimmed (empty when there is none).
AnsiString CutCommaField(AnsiString& text);

// The most names one pattern gives; a longer set is cut with a log line.
constexpr int kMaxPatternNames = 1024;

// Expands "name[set]suffix" into one name per character of the set, with
// '-' making ranges ("scene[1-3].png", "f[a-ce]"); a name without a set is
// its own only line. The list is made through memMan and freed by the
// caller with Delete; null (with a log line) when it cannot be made.
TStringList* ExpandNamePattern(const AnsiString& pattern, TMemMan& memMan);
// The same through the game's MemMan.
TStringList* ExpandNamePattern(const AnsiString& pattern);
