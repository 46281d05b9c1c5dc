// Replacing a file as one step: the new bytes go to a temporary file in the
// same folder, reach the disk, and are renamed over the old name, so a
// reader sees either the old file or the new one, never a mix. The settings
// file and the save files are written this way.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "rtl/Sysutils.h"

// The system calls of WriteFileAtomic, so that tests can fail any step.
// Each follows its POSIX namesake: -1 (or false) with errno set on failure.
struct TAtomicFileOps {
  // Creates a new, empty file with O_EXCL and mode 0666 less the umask;
  // the descriptor or -1. EEXIST makes the caller try another name.
  std::function<int(const std::string& path)> createExclusive;
  std::function<ssize_t(int fd, const void* data, size_t count)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const std::string& from, const std::string& to)> rename;
  std::function<int(const std::string& path)> unlink;
  // Opens a folder for fsync; the descriptor or -1.
  std::function<int(const std::string& path)> openFolder;
};

// The POSIX set.
const TAtomicFileOps& PosixAtomicFileOps();

// Replaces the program file name (resolved for creation, so an existing
// entry that differs only in case is reused) with bytes. False on any
// failure; the old file is then untouched and no temporary file is left.
bool WriteFileAtomic(const AnsiString& name, std::string_view bytes,
                     const TAtomicFileOps& ops = PosixAtomicFileOps());
