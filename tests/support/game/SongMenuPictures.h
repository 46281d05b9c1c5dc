// The placeholder files of the song selection, name entry and song
// ranking screens: one picture table per screen for WriteScreenPictures,
// the name alphabet and digit strips with each cell marked with its index,
// the name entry's background with that mark in every grid cell, and
// short beeps for their system sounds. Library writers only, so that the
// demo data maker can use them as they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/game/ScreenRig.h"

namespace zotest {

std::vector<ScreenPicture> SongSelectPictures();
std::vector<ScreenPicture> NameEntryPictures();
std::vector<ScreenPicture> SongRankingPictures();

// The colour (0xRRGGBB) and alpha of pixel (x, y) of alphabet cell n
// (17x34): a colour of its own per cell, the index's six bits as light
// and dark squares along the top, and an alpha that varies in the cell.
uint32_t AlphabetCellColour(int n, int x, int y);
uint8_t AlphabetCellAlpha(int n, int x, int y);

// "NameAlphabet.png" or "RankAlphabet.png": RGBA 17x1530, cells 0..44.
void WriteAlphabetStrip(const std::filesystem::path& folder, const char* name);
// "NameNum.png": RGBA 17x340, the cells of the digits (alphabet 33..42).
void WriteNameDigits(const std::filesystem::path& folder);
// "NameBack.bmp": 640x480, each grid cell's character mark at its centre.
void WriteNameBack(const std::filesystem::path& folder);
// An ADP1 beep for every system sound of the three screens.
void WriteSongMenuSounds(const std::filesystem::path& folder);
// Everything above into folder.
void WriteSongMenuFiles(const std::filesystem::path& folder);

}  // namespace zotest
