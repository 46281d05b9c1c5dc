// The one way from a game file name to a Linux path. Game names are CP932,
// use '\' or '/' between folders and may differ in case from the files on
// disk. Every file open and every existence test goes through here. Any
// thread may call it; nothing is cached.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "rtl/Sysutils.h"

// How the name will be used.
enum class TPathUse {
  Open,    // every component must exist
  Create,  // the folders must exist; the file itself may not
};

// Where the name comes from.
enum class TPathOrigin {
  Program,  // the program's own names: absolute names and ".." allowed
  Data,     // read from a data file, script or table: must stay inside
};

enum class TPathStatus {
  Found,        // Path holds the path to use
  NoFile,       // the folders exist, the last component does not
  NoFolder,     // a folder on the way is missing (or is not a folder)
  Refused,      // not acceptable from its origin, or holds a NUL
  Undecodable,  // not valid CP932
};

struct TResolvedPath {
  TPathStatus Status = TPathStatus::NoFile;
  std::string Path;  // UTF-8, '/' between folders; empty unless Found

  bool Found() const { return Status == TPathStatus::Found; }
};

// Resolves a game name. The exact path is tried first; where a component is
// missing, the folder's entry equal to it with ASCII letters folded is taken
// (an exact spelling wins, otherwise the first in byte order). With Create,
// the last component reuses an entry that differs only in case, else stays
// as given. Relative names stay relative to the working folder.
TResolvedPath ResolvePath(std::string_view name, TPathUse use, TPathOrigin origin);

// The pure part of ResolvePath: checks the name for its origin, turns '\'
// outside double-byte characters into '/' and converts it to UTF-8. Found
// with the converted name, or Refused / Undecodable. An empty name is
// Refused from Data and NoFile from the program.
TResolvedPath GameNameToPath(std::string_view name, TPathOrigin origin);

// True when a name read from data may be joined to a folder: not empty, no
// NUL or ':', no '\' or '/' in front, no ".." component.
bool IsSafeDataName(std::string_view name);

// A file name from a folder listing as a game name; false (the entry is
// skipped) when it has no CP932 form that resolves back to the same name.
bool FileNameToGameName(std::string_view utf8, AnsiString& out);

// Test-only: an observer that sees every ResolvePath call, on the thread
// that made it, after the lookup: the name as given, its use and origin,
// whether it was made inside a TPathProbeScope, and the result. Tests use
// it to prove that every open of a game name found its file.
struct TPathQuery {
  std::string_view Name;
  TPathUse Use;
  TPathOrigin Origin;
  bool Probe;  // an existence test, which may find nothing
  const TResolvedPath& Result;
};
using TPathObserver = std::function<void(const TPathQuery&)>;

// Installs observer (empty: none) and returns the one it replaces. Any
// thread may call it; a call already running may still see the old one.
TPathObserver SetPathObserver(TPathObserver observer);

// Marks the resolutions this thread makes while it lives as existence
// probes. Nests.
class TPathProbeScope {
 public:
  TPathProbeScope();
  ~TPathProbeScope();
  TPathProbeScope(const TPathProbeScope&) = delete;
  TPathProbeScope& operator=(const TPathProbeScope&) = delete;
};
