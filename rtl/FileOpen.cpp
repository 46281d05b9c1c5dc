/*
 * Opens program files by name through system calls that can be swapped out. SetFileSysCalls
 * atomically exchanges the open and read function pointers, and OpenFileHandle and ReadFileHandle
 * load them afresh on each call. OpenFileHandle resolves the name and turns a failed resolution
 * into an errno. It then opens the file, retrying on EINTR, checks the result's type with fstat,
 * and closes it again if the type is refused. The caller thus gets either a checked descriptor or
 * -1 with errno set.
 */
#include "rtl/FileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "rtl/PathResolver.h"

namespace rtl {

namespace {

int FileOpenSystemOpen(const char* path, int oflags, mode_t mode) { return ::open(path, oflags, mode); }
ssize_t FileOpenSystemRead(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }

std::atomic<int (*)(const char*, int, mode_t)> fileOpenInstalledOpen{&FileOpenSystemOpen};
std::atomic<ssize_t (*)(int, void*, size_t)> fileOpenInstalledRead{&FileOpenSystemRead};

}  // namespace

TFileSysCalls SetFileSysCalls(TFileSysCalls calls) {
  TFileSysCalls previous;
  // A null member puts back the system's own call rather than storing null, so a later load never
  // calls through a null pointer.
  previous.open = fileOpenInstalledOpen.exchange(calls.open != nullptr ? calls.open : &FileOpenSystemOpen);
  previous.read = fileOpenInstalledRead.exchange(calls.read != nullptr ? calls.read : &FileOpenSystemRead);
  return previous;
}

ssize_t ReadFileHandle(int fd, void* buffer, size_t count) { return fileOpenInstalledRead.load()(fd, buffer, count); }

int OpenFileHandle(const AnsiString& name, int oflags, mode_t mode) {
  const TPathUse use = (oflags & O_CREAT) ? TPathUse::Create : TPathUse::Open;
  const TResolvedPath path = ResolvePath(name, use, TPathOrigin::Program);
  switch (path.Status) {
    case TPathStatus::Found: break;
    case TPathStatus::NoFile:
    // A missing file and a missing folder are both reported as ENOENT.
    case TPathStatus::NoFolder: errno = ENOENT; return -1;
    case TPathStatus::Refused: errno = EINVAL; return -1;
    case TPathStatus::Undecodable: errno = EILSEQ; return -1;
  }
  // A read-only open is made without blocking, so that opening a FIFO
  // returns at once and the type check below can refuse it.
  const bool readOnly = (oflags & (O_CREAT | O_WRONLY | O_RDWR)) == 0;
  const int openFlags = oflags | O_CLOEXEC | O_NOCTTY | (readOnly ? O_NONBLOCK : 0);
  int fd;
  do {
    fd = fileOpenInstalledOpen.load()(path.Path.c_str(), openFlags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  // Holds the errno to report; it is set before close runs, so close cannot change what the caller
  // sees.
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (readOnly && !S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (readOnly && (oflags & O_NONBLOCK) == 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) err = errno;
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace rtl
