// The text form of a song identifier and the checks that make one safe to
// join to a path. The song screens build their folders from it, and the
// song list takes extra songs from folder names through it.
#pragma once

#include <string_view>

#include "game/shell/records/SysData.h"
#include "rtl/Sysutils.h"

// The identifier's bytes up to its first NUL (at most four); empty for an
// empty identifier.
AnsiString SongIdText(const TSongID& id);

// True when the four bytes are whole CP932 characters with no byte below
// 0x20 and no 0x7F, and no '\' or '/' outside a double-byte character, so
// that the text names exactly one folder ("\x83\x5C\x83\x5C" is safe).
bool IsSafeSongId(const TSongID& id);

// The identifier named by a folder listed from disk (a UTF-8 name): its
// game name must resolve back to the same entry and be exactly four safe
// bytes. False, leaving id alone, for any other name.
bool SongIdFromFolderName(std::string_view utf8, TSongID& id);

// The four characters of a four-character text, upper-cased; any other
// length gives four zero bytes.
void SetSongId(TSongID& song, const AnsiString& text);
