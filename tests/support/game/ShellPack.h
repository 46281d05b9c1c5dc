// The game window's main archive as a pack: "VL.pak" holding the files of
// a picture folder, written by the demo data maker's pack writer, for
// tests that open the game's data from a pack rather than from the
// "VL_Pak" folder.
#pragma once

#include "tools/mkdemo/DemoPack.h"

namespace zotest {

using demo::WriteShellPack;

}  // namespace zotest
