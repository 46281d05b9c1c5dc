// The placeholder files of the title, save and configuration screens:
// one picture table per screen for WriteScreenPictures, the title's JPEG
// background, and short beeps for their system sounds. Library writers
// only, so that the demo data maker can use them as they are.
#pragma once

#include <filesystem>
#include <vector>

#include "tests/support/game/ScreenRig.h"

namespace zotest {

std::vector<ScreenPicture> TitlePictures();
std::vector<ScreenPicture> SavePictures();
std::vector<ScreenPicture> ConfigPictures();
// The three tables together.
std::vector<ScreenPicture> MenuPictures();

// "TitleBack.jpg", 640x480.
void WriteTitleBack(const std::filesystem::path& folder);
// An ADP1 beep for every system sound of the three screens, under the
// names the archive stores ("SysSEClick03.adp" and the like).
void WriteMenuSounds(const std::filesystem::path& folder);
// Everything above into folder.
void WriteMenuFiles(const std::filesystem::path& folder);

}  // namespace zotest
