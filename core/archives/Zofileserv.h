// File, memory and shell services: existence tests for game names (used by
// the pack reader, the file manager and the game), the memory figures, and
// opening a document in the desktop's viewer.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Sysutils.h"

// True when the name resolves to something that is not a folder (links
// followed). Never tells the user anything; any thread may call them.
bool FileIsExist(const char* path);
// True when the name resolves to a folder (links followed).
bool FolderIsExist(const char* path);

// Memory in bytes, saturated at INT32_MAX.
int TotalPhysicalMemory();
int AvailPhysicalMemory();
int TotalVirtualMemory();
int AvailVirtualMemory();

// A byte count as the memory figures report it: INT32_MAX and above give
// INT32_MAX.
constexpr int SaturateMemoryFigure(uint64_t bytes) {
  return bytes >= uint64_t(INT32_MAX) ? INT32_MAX : int(bytes);
}

// Opens a document in the desktop's viewer, and tells the user through a
// message box when it cannot. Only plain documents (txt, htm, html, pdf,
// png, jpg, jpeg, bmp; not executable) are opened, with the launcher given
// the file's absolute real path and no shell. An empty name does nothing.
// Main thread only.
void ZoFileExec(AnsiString fileName);

// The program that opens documents, and how long ZoFileExec waits for its
// exit status before it leaves it to a background waiter.
struct TDocumentLauncher {
  std::string Path = "xdg-open";  // searched in PATH when it has no '/'
  int WaitMilliseconds = 2000;
};

// Installs a launcher and returns the one before. Main thread only.
TDocumentLauncher SetDocumentLauncher(TDocumentLauncher launcher);
