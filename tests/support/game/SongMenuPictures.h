// The song selection, name entry and song ranking screens' placeholder
// files, from the demo data's tables (one copy for the demo and the tests).
#pragma once

#include "tests/support/game/ScreenRig.h"
#include "tools/mkdemo/DemoSongMenus.h"

namespace zotest {

using demo::AlphabetCellAlpha;
using demo::AlphabetCellColour;
using demo::NameEntryPictures;
using demo::SongRankingPictures;
using demo::SongSelectPictures;
using demo::WriteAlphabetStrip;
using demo::WriteNameBack;
using demo::WriteNameDigits;
using demo::WriteSongMenuFiles;
using demo::WriteSongMenuSounds;

}  // namespace zotest
