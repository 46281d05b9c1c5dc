// The checks every run of the game ends with (see PlayRig.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/PlayRig.h"

namespace e2e {

std::string FileText(const std::filesystem::path& path);

// What every run must leave: its window settings written by the game and
// its system record readable, every screen made, every open of a game name
// found, no diagnostic line and no memory record left over.
// Without the movie, the game notes its absence in one diagnostic line,
// after an open that found nothing; nothing else may fail. errLog lists
// the further diagnostic lines the run must have written, in order.
void ExpectCleanEnd(PlayRig& rig, bool movie, const std::vector<std::string>& errLog = {});

}  // namespace e2e
