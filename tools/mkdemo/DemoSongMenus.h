// The files of the song selection, name entry and song ranking screens:
// one picture table per screen, the name alphabet and digit strips (for
// the screens' tests each cell marked with its index, for the demo each
// cell its character), the name entry's background, and short beeps for
// their system sounds. The demo data and the screens' tests both write
// them from here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tools/mkdemo/DemoPictures.h"

namespace demo {

std::vector<ScreenPicture> SongSelectPictures();
std::vector<ScreenPicture> NameEntryPictures();
std::vector<ScreenPicture> SongRankingPictures();

// The colour (0xRRGGBB) and alpha of pixel (x, y) of alphabet cell n
// (17x34): a colour of its own per cell, the index's six bits as light
// and dark squares along the top, and an alpha that varies in the cell.
uint32_t AlphabetCellColour(int n, int x, int y);
uint8_t AlphabetCellAlpha(int n, int x, int y);

// The marked files as bytes by name: "NameAlphabet.png" and
// "RankAlphabet.png" (RGBA 17x1530, cells 0..44), "NameNum.png" (RGBA
// 17x340, the cells of the digits, alphabet 33..42) and "NameBack.bmp"
// (640x480, each grid cell's character mark at its centre).
std::vector<std::pair<std::string, std::string>> SongMenuMarkedFiles();
// The same files in the demo's look: each alphabet cell its character in
// the game's font (clear around it), and the background's grid lettered.
std::vector<std::pair<std::string, std::string>> SongMenuLetterFiles();

// The song selection's pictures of the song folder id as bytes by name:
// "songtitle.png" (360x148), "songdata.png" (254x187) and "songname.png"
// (172x32, with alpha), coloured by their path in the song folder, with
// the song's title and id where the selection frame leaves them in view,
// so the songs tell apart.
std::vector<std::pair<std::string, std::string>> SongSelectionFiles(const std::string &id);

// The system sounds the three screens play.
std::vector<std::string> SongMenuSoundNames();

// Into folder: the tables in the tests' form (WriteScreenPictures), the
// marked files, and a beep for every system sound.
void WriteAlphabetStrip(const std::filesystem::path &folder, const char *name);
void WriteNameDigits(const std::filesystem::path &folder);
void WriteNameBack(const std::filesystem::path &folder);
void WriteSongMenuSounds(const std::filesystem::path &folder);
void WriteSongMenuFiles(const std::filesystem::path &folder);

}  // namespace demo
