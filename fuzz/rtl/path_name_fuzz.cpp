// The pure part of the path resolver: splitting, the checks for names from
// data, and the strict conversion. A name from data that passes may never
// leave its folder, and a listed file name must come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtl/PathResolver.h"

namespace {

bool HasParentComponent(std::string_view path) {
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    if (path.substr(start, slash - start) == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);

  const TResolvedPath fromData = GameNameToPath(name, TPathOrigin::Data);
  if ((fromData.Status == TPathStatus::Refused) == IsSafeDataName(name)) std::abort();
  if (fromData.Found()) {
    const std::string& p = fromData.Path;
    if (p.empty() || p[0] == '/' || p.find('\0') != std::string::npos || HasParentComponent(p)) std::abort();
  } else if (!fromData.Path.empty()) {
    std::abort();
  }

  const TResolvedPath fromProgram = GameNameToPath(name, TPathOrigin::Program);
  if (fromProgram.Found() && fromProgram.Path.find('\0') != std::string::npos) std::abort();
  if (fromData.Found() && fromProgram.Path != fromData.Path) std::abort();

  // Read as a file name from a listing: its game name resolves back to it.
  AnsiString gameName;
  if (FileNameToGameName(name, gameName) && name.find('\0') == std::string_view::npos && !name.empty()) {
    const TResolvedPath back = GameNameToPath(gameName, TPathOrigin::Program);
    if (!back.Found() || back.Path != name) std::abort();
  }
  return 0;
}
