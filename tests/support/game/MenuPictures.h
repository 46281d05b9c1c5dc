// The placeholder files of the title, save and configuration screens, as
// the demo data maker writes them: the tests use its tables.
#pragma once

#include "tools/mkdemo/DemoTables.h"

namespace zotest {

using demo::ConfigPictures;
using demo::MenuPictures;
using demo::SavePictures;
using demo::TitlePictures;
using demo::WriteMenuFiles;
using demo::WriteMenuSounds;
using demo::WriteTitleBack;

}  // namespace zotest
