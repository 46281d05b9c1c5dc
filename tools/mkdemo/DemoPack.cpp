/*
 * Writes pack archives through the archive library's pack writer. WritePack first writes each
 * named file into a staging folder and sets its modification time to one fixed instant. Both it
 * and WriteShellPack then hand the file list to PackFiles, which sorts the paths and adds each
 * file to a fresh pack under its bare file name.
 */
#include "tools/mkdemo/DemoPack.h"

#include <algorithm>
#include <chrono>

#include "core/archives/Zopack.h"
#include "tools/mkdemo/DemoPictures.h"

namespace demo {

namespace {

namespace fs = std::filesystem;

// Passed as the compression argument of every AddFile call.
constexpr int kBlockSorting = 2;

// 2001-01-01 00:00:00 UTC: every staged file's time.
constexpr auto kStampSeconds = std::chrono::seconds(978307200);

bool PackFiles(const fs::path& pack, std::vector<fs::path> files, std::string& error) {
  // A fixed order, so the same folder always makes the same pack.
  std::sort(files.begin(), files.end());
  TZoPack writer(nullptr);
  writer.SetReadOnly(false);
  if (!writer.NewPack(pack.string().c_str())) {
    error = "cannot create the pack";
    return false;
  }
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    if (!writer.AddFile(name.c_str(), file.string().c_str(), kBlockSorting, true)) {
      // A failed add still ends the pack before returning, so the writer is not left open;
      // EndPack's own result is not checked on this path.
      writer.EndPack();
      error = "cannot add " + name;
      return false;
    }
  }
  if (!writer.EndPack()) {
    error = "cannot finish the pack";
    return false;
  }
  return true;
}

}  // namespace

bool WriteShellPack(const fs::path& pack, const fs::path& folder) {
  std::vector<fs::path> files;
  // Only regular files are taken and subfolders are skipped; a missing folder makes this throwing
  // iterator constructor throw.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::string error;
  return PackFiles(pack, std::move(files), error);
}

bool WritePack(const fs::path& pack, const TFiles& files, const fs::path& staging, std::string& error) {
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) {
    error = "cannot make " + staging.string() + ": " + ec.message();
    return false;
  }
  // The fixed instant, converted from the system clock to the file clock that last_write_time
  // takes.
  const auto stamp = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(kStampSeconds));
  std::vector<fs::path> paths;
  for (const auto& [name, bytes] : files) {
    const fs::path path = staging / name;
    if (!WriteBytes(path, bytes)) {
      error = "cannot write " + path.string();
      return false;
    }
    fs::last_write_time(path, stamp, ec);
    if (ec) {
      error = "cannot stamp " + path.string() + ": " + ec.message();
      return false;
    }
    paths.push_back(path);
  }
  return PackFiles(pack, std::move(paths), error);
}

}  // namespace demo
