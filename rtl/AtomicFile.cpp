// The temporary file is "<name>.tmp-XXXXXX" beside the target, so the
// rename never crosses a file system. It is made with O_EXCL under a fresh
// random suffix (like mkstemp, but with the mode of an ordinary create, so
// the settings file does not become private to its owner after a rewrite).
// Once the rename has happened the new bytes are the file: a failing fsync
// of the folder afterwards cannot undo that and is not reported.
#include "rtl/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "rtl/PathResolver.h"

namespace {

constexpr int kTempNameTries = 100;
constexpr char kSuffixChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string RandomSuffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(6, 'X');
  for (char& c : out) c = kSuffixChars[rng() % (sizeof kSuffixChars - 1)];
  return out;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(const TAtomicFileOps& ops, int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ops.write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

const TAtomicFileOps& PosixAtomicFileOps() {
  static const TAtomicFileOps ops{
      [](const std::string& path) {
        int fd;
        do {
          fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        } while (fd < 0 && errno == EINTR);
        return fd;
      },
      [](int fd, const void* data, size_t count) { return ::write(fd, data, count); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
      [](const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()); },
      [](const std::string& path) { return ::unlink(path.c_str()); },
      [](const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
  };
  return ops;
}

bool WriteFileAtomic(const AnsiString& name, std::string_view bytes, const TAtomicFileOps& ops) {
  const TResolvedPath target = ResolvePath(name, TPathUse::Create, TPathOrigin::Program);
  if (!target.Found()) return false;

  std::string temp;
  int fd = -1;
  for (int i = 0; i < kTempNameTries && fd < 0; ++i) {
    temp = target.Path + ".tmp-" + RandomSuffix();
    fd = ops.createExclusive(temp);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = WriteAll(ops, fd, bytes) && ops.fsync(fd) == 0;
  // The descriptor is gone after close whatever it returns.
  if (ops.close(fd) != 0) ok = false;
  if (ok) ok = ops.rename(temp, target.Path) == 0;
  if (!ok) {
    ops.unlink(temp);
    return false;
  }
  const int folder = ops.openFolder(FolderOf(target.Path));
  if (folder >= 0) {
    ops.fsync(folder);
    ops.close(folder);
  }
  return true;
}
