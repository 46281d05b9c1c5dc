// The one function through which the program opens files by name. File
// streams and every other file access call it, so the translation of game
// names into host paths has a single home.
#pragma once

#include <sys/types.h>

#include "rtl/Sysutils.h"

namespace rtl {

// open(2) of name with oflags (O_CLOEXEC is always added) and the creation
// mode. A folder is refused with EISDIR: only files are opened by name. An
// open for reading only takes regular files (links to them included):
// anything else (a FIFO, a device, a socket) is refused with EINVAL without
// blocking, so a named pipe can never stall a reader or a device feed it
// endless data.
// Returns the descriptor, or -1 with errno set. The name is a program name
// resolved by ResolvePath (Create use with O_CREAT, else Open).
int OpenFileHandle(const AnsiString& name, int oflags, mode_t mode);

// read(2) through the installed calls; file streams read with it.
ssize_t ReadFileHandle(int fd, void* buffer, size_t count);

// The system calls under OpenFileHandle and ReadFileHandle. Tests install
// ones that fail as a disk or a refused permission would (EIO, EACCES),
// which permission bits cannot show to a process running as root. A null
// member stands for the system's own call.
struct TFileSysCalls {
  int (*open)(const char* path, int oflags, mode_t mode) = nullptr;
  ssize_t (*read)(int fd, void* buffer, size_t count) = nullptr;
};
// Installs calls for the whole process and returns the previous ones.
TFileSysCalls SetFileSysCalls(TFileSysCalls calls);

}  // namespace rtl
