#include "plat/SingleInstance.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

namespace plat {

namespace {

void ReportUnavailable(const std::string& path, const char* what, int error) {
  std::fprintf(stderr, "%s: cannot %s the single-instance lock (%s); running without it\n", path.c_str(), what,
               strerror(error));
}

}  // namespace

SingleInstance::SingleInstance(const std::string& folder) {
  if (folder.empty()) {
    path_ = kLockName;
  } else {
    path_ = folder;
    if (path_.back() != '/') path_ += '/';
    path_ += kLockName;
  }
  // Opening with O_CREAT and locking the one file is a single step for
  // the system: two starting copies can never both win. Close-on-exec
  // keeps the lock from living on in a program this one starts.
  do {
    fd_ = open(path_.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    ReportUnavailable(path_, "open", errno);
    return;
  }
  int result;
  do {
    result = flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    state_ = State::Acquired;
    return;
  }
  const int error = errno;
  close(fd_);
  fd_ = -1;
  if (error == EWOULDBLOCK) {
    state_ = State::HeldElsewhere;
  } else {
    ReportUnavailable(path_, "take", error);
  }
}

SingleInstance::~SingleInstance() {
  // Closing the only descriptor of the open file releases the lock.
  if (fd_ >= 0) close(fd_);
}

}  // namespace plat
