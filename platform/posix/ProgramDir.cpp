#include "plat/ProgramDir.h"

#include <unistd.h>

#include <vector>

namespace plat {

std::string ProgramDir() {
  // readlink does not say whether it cut the name short: a result that
  // fills the buffer is tried again with a larger one.
  std::vector<char> buffer(256);
  ssize_t length = 0;
  for (;;) {
    length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (size_t(length) < buffer.size()) break;
    if (buffer.size() >= (size_t(1) << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data(), size_t(length));
  // A program whose file was replaced while it runs reads as
  // "<path> (deleted)"; its folder is still the same.
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace plat
