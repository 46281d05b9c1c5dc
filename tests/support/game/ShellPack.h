// The game window's main archive as a pack: "VL.pak" holding the files of
// a picture folder, written by the pack writer, for tests that open the
// game's data from a pack rather than from the "VL_Pak" folder.
#pragma once

#include <filesystem>

namespace zotest {

// Packs every plain file of folder (names as they are, block-sorting
// compressed where that is smaller) into a new pack at pack. False when the
// writer refused a step.
bool WriteShellPack(const std::filesystem::path& pack, const std::filesystem::path& folder);

}  // namespace zotest
