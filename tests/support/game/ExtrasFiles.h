// The placeholder files of the music player and the album for their
// tests: the two screens' picture tables (the demo data maker's), the BGM
// tracks, the album's thumbnails, table and viewer pictures in solid
// colours the tests can tell apart, and the leave sound. Library writers
// only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/game/ScreenRig.h"
#include "tools/mkdemo/DemoTables.h"

namespace zotest {

using demo::AlbumPictures;
using demo::MusicPictures;

// "Track%02d.bgm" into folder: 0.2 s of 16-bit mono PCM for each of
// tracks 1..17, 29 and 30.
void WriteMusicTracks(const std::filesystem::path& folder);
// One track of the given seconds at 8 kHz, mono, 8-bit.
void WriteLongTrack(const std::filesystem::path& folder, int track, int seconds);

// The solid colour (0xRRGGBB) of slot's thumbnail and of picture p.
uint32_t AlbumThumbColour(int slot);
uint32_t ViewerColour(int picture);
// "AlbumEv01.bmp" .. "AlbumEv45.bmp", 106x80, each in its slot's colour.
void WriteAlbumThumbnails(const std::filesystem::path& folder);
// "vlbg%03d.<ext>" of 640x480 in the picture's colour; ext is "bmp",
// "png" or "lzh" (under the program's key). "jpg" pictures are not solid.
void WriteViewerPicture(const std::filesystem::path& folder, int picture, const std::string& ext, int width = 640,
                        int height = 480);
// The text of an album table: a header of twelve data columns, then one
// data row per row (its slot, then its pictures).
std::string AlbumTableText(const std::vector<std::vector<int>>& rows);
// The table text as given, into "AlbumTbl.csv".
void WriteAlbumTable(const std::filesystem::path& folder, const std::string& text);
// A table whose first slots name pictures 500 on, one to three a slot,
// and the viewer pictures it names in all four kinds in turn.
std::string SampleAlbumTable();
void WriteSampleViewer(const std::filesystem::path& folder);
// "SysSERain04.adp", the screens' leave sound.
void WriteExtrasSounds(const std::filesystem::path& folder);

}  // namespace zotest
