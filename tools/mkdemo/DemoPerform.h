// The performance screen's files in the main archive: its panel pictures
// at the panels' frame sizes and counts, and the system sound of the
// continue countdown. The demo data and the screen's tests use the same
// table.
#pragma once

#include <vector>

#include "tools/mkdemo/DemoPack.h"
#include "tools/mkdemo/DemoPictures.h"

namespace demo {

// Every picture the screen loads from the main archive: the curtain,
// sheet, score frame, gauge pips, score digits, hit lamp and frames, the
// note glyphs and key letters, the clef, and the continue countdown and
// question. PNG rows carry alpha.
std::vector<ScreenPicture> PerformPictures();

// The pictures in the demo's look, and "SysSEClick01.adp", the countdown's
// step sound (the main archive already holds "SysSEPage.adp").
TFiles PerformFiles();

}  // namespace demo
