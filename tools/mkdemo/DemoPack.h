// Pack archives of the demo data and the tests: files staged in a folder
// with one fixed modification time (an entry keeps its source file's
// time), then packed in name order, so the same files always make the
// same pack.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace demo {

using TFiles = std::vector<std::pair<std::string, std::string>>;

// Packs every plain file of folder (names as they are, block-sorting
// compressed where that is smaller) into a new pack at pack. False when the
// writer refused a step.
bool WriteShellPack(const std::filesystem::path& pack, const std::filesystem::path& folder);

// Stages files in staging (made when missing; its files are left there),
// stamps them with the fixed time and packs them as WriteShellPack does.
// False with a reason in error when a step fails.
bool WritePack(const std::filesystem::path& pack, const TFiles& files, const std::filesystem::path& staging,
               std::string& error);

}  // namespace demo
