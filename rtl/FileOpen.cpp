#include "rtl/FileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/PathResolver.h"

namespace rtl {

int OpenFileHandle(const AnsiString& name, int oflags, mode_t mode) {
  const TPathUse use = (oflags & O_CREAT) ? TPathUse::Create : TPathUse::Open;
  const TResolvedPath path = ResolvePath(name, use, TPathOrigin::Program);
  switch (path.Status) {
    case TPathStatus::Found: break;
    case TPathStatus::NoFile:
    case TPathStatus::NoFolder: errno = ENOENT; return -1;
    case TPathStatus::Refused: errno = EINVAL; return -1;
    case TPathStatus::Undecodable: errno = EILSEQ; return -1;
  }
  int fd;
  do {
    fd = ::open(path.Path.c_str(), oflags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  }
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace rtl
