/*
 * Packs every regular file found directly in a folder into one archive, each stored under its bare
 * file name; subfolders are not entered. The paths are sorted before packing, so one folder always
 * yields the same pack in the same entry order.
 */
#include "tests/support/game/ShellPack.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/archives/Zopack.h"

namespace zotest {

bool WriteShellPack(const std::filesystem::path& pack, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // A fixed order, so the same folder always makes the same pack.
  std::sort(files.begin(), files.end());

  constexpr int kBlockSorting = 2;
  TZoPack writer(nullptr);
  writer.SetReadOnly(false);
  if (!writer.NewPack(pack.string().c_str())) return false;
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    // The first file that cannot be added ends the pack and returns false whatever EndPack
    // reports; otherwise success is EndPack's own result.
    if (!writer.AddFile(name.c_str(), file.string().c_str(), kBlockSorting, true)) {
      writer.EndPack();
      return false;
    }
  }
  return writer.EndPack();
}

}  // namespace zotest
