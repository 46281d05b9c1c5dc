// The picture tables of the screens: every picture a screen loads, at its
// frame size and count. The demo data is written from them, and the
// screens' tests use the same tables, so the two cannot drift apart.
// Where the screens' own tables give no size, the size here is the demo's
// choice.
#pragma once

#include <filesystem>
#include <vector>

#include "tools/mkdemo/DemoPictures.h"

namespace demo {

// The title menu with its quit dialog, the save and load screen, the
// configuration screen.
std::vector<ScreenPicture> TitlePictures();
std::vector<ScreenPicture> SavePictures();
std::vector<ScreenPicture> ConfigPictures();
// The three tables together.
std::vector<ScreenPicture> MenuPictures();

// The adventure's text windows: message, backlog, selection, calendar,
// place name "AvgPlace01.png" and the in-game menu "Menu01.png" to
// "Menu09.png".
std::vector<ScreenPicture> TextWindowPictures();
// The adventure's quit dialog and place map.
std::vector<ScreenPicture> ExitPictures();
std::vector<ScreenPicture> MapPictures();
// The stage's mask bars (the main archive's part of the stage).
std::vector<ScreenPicture> StageMaskPictures();
// The online ranking screen.
std::vector<ScreenPicture> NetRankPictures();
// The music player and the album (their panels' pictures; the album's
// thumbnails and viewer pictures are data of their own).
std::vector<ScreenPicture> MusicPictures();
std::vector<ScreenPicture> AlbumPictures();

// The ending roll's sprites and night: the character's sheet (3 poses by
// 4 wing frames of 32x32), the shot and the bomb side by side (16x16
// each), and the eight 640x480 frames of the night. The credit masks and
// the logo are BMP files of their own.
std::vector<ScreenPicture> EndingPictures();

// "TitleBack.jpg", 640x480.
void WriteTitleBack(const std::filesystem::path& folder);
// An ADP1 beep for every system sound of the three menu screens, under
// the names the archive stores ("SysSEClick03.adp" and the like).
void WriteMenuSounds(const std::filesystem::path& folder);
// Everything above into folder.
void WriteMenuFiles(const std::filesystem::path& folder);

}  // namespace demo
