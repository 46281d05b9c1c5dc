// Song folders: where a song's files lie, which folder is usable, and the
// song's pictures for the menus. The song selection, song ranking and
// performance screens share these rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/shell/records/SysData.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Sysutils.h"

// The lowest and highest song format versions that are accepted.
constexpr int32_t kSongVersionMin = 100;
constexpr int32_t kSongVersionMax = 111;
// From this version on the words of a note are the rest of its line.
constexpr int32_t kSongVersionLineWords = 111;

// "Song\" and the identifier's text.
AnsiString SongFolderPath(const TSongID& id);

// The data folder of a data folder value ("\song", "\event", "\event2" to
// "\event4"); false for a value above 5, which selects none.
bool SongDataFolder(int32_t value, AnsiString& folder);

// The check of a "SONG.ID" text: at least 8 lines, a version of 100..111
// on the first, and a second line that begins with the identifier in upper
// case.
bool SongIdFileAccepts(std::string_view text, const TSongID& id);

// True when the song's data (or, with allowStory, its story data) exists
// and its "SONG.ID" accepts the identifier. An empty or unsafe identifier,
// and a "SONG.ID" larger than its cap, are refused.
bool IsValidSongFolder(bool allowStory, const TSongID& id);

// IsValidSongFolder for the song lists (story data not allowed). A folder
// left out because its data is there but does not load (a pack that does
// not open, a "SONG.ID" missing, unreadable or refused) is told on stderr,
// one line naming the folder and the file, once a run for each folder: the
// lists are made afresh each time a menu opens.
bool IsListedSongFolder(const TSongID& id);

// Loads a picture of a valid song's data into the panel (its old picture
// freed first); false when the folder is not valid or the load fails.
bool LoadSongPicture(TZoRGBPanel* panel, const AnsiString& fileName, const TSongID& id);
