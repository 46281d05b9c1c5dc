// Song IDs made from texts: the story's songs ("VL%02d") and the names
// other screens pass.
#pragma once

#include "game/shell/records/SysData.h"
#include "rtl/Sysutils.h"

// The four characters of a four-character text, upper-cased; any other
// length gives four zero bytes.
void SetSongId(TSongID& song, const AnsiString& text);
