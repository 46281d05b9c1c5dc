// Helpers of the pack and file manager tests: packs loaded from bytes,
// entries read back whole, files written and read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/archives/Zopack.h"
#include "rtl/Object.h"
#include "rtl/Streams.h"

namespace zotest {

// A pack read from bytes held in memory.
struct LoadedPack {
  explicit LoadedPack(const std::string& bytes, TCrcMode mode = cmNon) {
    stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    pack.SetCrcMode(mode);
    ok = pack.LoadPackStream(&stream);
  }

  TMemoryStream stream;
  TZoPack pack{nullptr};
  bool ok = false;
};

// The decoded entry through ZoMakeStream, or nothing when it cannot be had.
inline std::optional<std::string> ReadEntry(TZoPack& pack, const char* name) {
  std::unique_ptr<TMemoryStream, TObjectDeleter> m(pack.ZoMakeStream(name));
  if (!m) return std::nullopt;
  return std::string(static_cast<const char*>(m->Memory()), size_t(m->Size()));
}

// Sets a file's last-write time (seconds since 1970, UTC).
inline void SetMtime(const std::string& path, int64_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline struct timespec Mtime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

}  // namespace zotest
