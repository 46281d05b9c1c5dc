// Game names to Linux paths.
//
// The name is first made a UTF-8 path: '\' becomes '/' only outside
// double-byte characters (the second byte of "表" is 0x5C), and the CP932
// decoding is strict, so a name either converts exactly or fails. Because
// no UTF-8 multibyte sequence holds '/' or '.', the components after the
// conversion are exactly those checked before it.
//
// Then the path is looked up as it stands; only where that fails is it
// walked component by component, taking a case-folded match from each
// folder's listing. Listings are read afresh on every call.
#include "rtl/PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr char kDosSeparator = '\\';

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The CP932 components of name, split at '\' and '/' outside double-byte
// characters (empty ones included).
std::vector<std::string_view> SplitGameName(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  size_t i = 0;
  while (i < name.size()) {
    if (IsLeadByte(uint8_t(name[i])) && i + 1 < name.size()) {
      i += 2;
    } else if (IsSeparator(name[i])) {
      parts.push_back(name.substr(start, i - start));
      start = ++i;
    } else {
      ++i;
    }
  }
  parts.push_back(name.substr(start));
  return parts;
}

TResolvedPath Status(TPathStatus status) {
  TResolvedPath r;
  r.Status = status;
  return r;
}

TResolvedPath Found(std::string path) {
  TResolvedPath r;
  r.Status = TPathStatus::Found;
  r.Path = std::move(path);
  return r;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// The entry of folder equal to name with ASCII letters folded: the exact
// spelling when listed, otherwise the first match in byte order.
bool FindFolded(const std::string& folder, std::string_view name, std::string& match) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualFolded(candidate, name)) continue;
    if (candidate == name) {
      match = candidate;
      found = true;
      break;
    }
    if (!found || candidate < std::string_view(match)) match = candidate;
    found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace

bool IsSafeDataName(std::string_view name) {
  if (name.empty() || IsSeparator(name[0])) return false;
  if (name.find('\0') != std::string_view::npos || name.find(':') != std::string_view::npos) return false;
  for (std::string_view part : SplitGameName(name)) {
    if (part == "..") return false;
  }
  return true;
}

TResolvedPath GameNameToPath(std::string_view name, TPathOrigin origin) {
  if (name.find('\0') != std::string_view::npos) return Status(TPathStatus::Refused);
  if (origin == TPathOrigin::Data && !IsSafeDataName(name)) return Status(TPathStatus::Refused);
  if (name.empty()) return Status(TPathStatus::NoFile);
  std::string slashed(name);
  for (size_t i = 0; i < slashed.size(); ++i) {
    if (IsLeadByte(uint8_t(slashed[i])) && i + 1 < slashed.size()) {
      ++i;
    } else if (slashed[i] == kDosSeparator) {
      slashed[i] = '/';
    }
  }
  std::string utf8;
  if (!Cp932ToUtf8Strict(slashed, utf8)) return Status(TPathStatus::Undecodable);
  return Found(std::move(utf8));
}

namespace {

// The observer, swapped under a lock and called through a shared copy, so
// a call in flight keeps the one it started with. The flag spares every
// resolution the lock while no observer is installed.
std::mutex g_observerLock;
std::shared_ptr<const TPathObserver> g_observer;
std::atomic<bool> g_observed{false};
thread_local int t_probeDepth = 0;

std::shared_ptr<const TPathObserver> CurrentObserver() {
  if (!g_observed.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard<std::mutex> lock(g_observerLock);
  return g_observer;
}

TResolvedPath Lookup(std::string_view name, TPathUse use, TPathOrigin origin);

}  // namespace

TPathObserver SetPathObserver(TPathObserver observer) {
  std::shared_ptr<const TPathObserver> next;
  if (observer) next = std::make_shared<const TPathObserver>(std::move(observer));
  std::lock_guard<std::mutex> lock(g_observerLock);
  std::shared_ptr<const TPathObserver> previous = std::move(g_observer);
  g_observer = std::move(next);
  g_observed.store(g_observer != nullptr, std::memory_order_release);
  return previous ? *previous : TPathObserver();
}

TPathProbeScope::TPathProbeScope() { ++t_probeDepth; }
TPathProbeScope::~TPathProbeScope() { --t_probeDepth; }

TResolvedPath ResolvePath(std::string_view name, TPathUse use, TPathOrigin origin) {
  TResolvedPath result = Lookup(name, use, origin);
  if (const auto observer = CurrentObserver()) (*observer)(TPathQuery{name, use, origin, t_probeDepth > 0, result});
  return result;
}

namespace {

TResolvedPath Lookup(std::string_view name, TPathUse use, TPathOrigin origin) {
  TResolvedPath converted = GameNameToPath(name, origin);
  if (!converted.Found()) return converted;
  const std::string& path = converted.Path;
  if (Exists(path)) return converted;

  std::vector<std::string_view> parts;
  {
    std::string_view rest = path;
    while (!rest.empty()) {
      const size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }
  if (parts.empty()) return Status(TPathStatus::NoFolder);  // only separators, and no root

  std::string current = path[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (!IsFolder(current)) return Status(TPathStatus::NoFolder);
    const std::string exact = Join(current, parts[i]);
    std::string match;
    if (Exists(exact)) {
      current = exact;
    } else if (parts[i] != "." && parts[i] != ".." && FindFolded(current, parts[i], match)) {
      current = Join(current, match);
    } else if (!last) {
      return Status(TPathStatus::NoFolder);
    } else if (use == TPathUse::Create) {
      current = exact;
    } else {
      return Status(TPathStatus::NoFile);
    }
  }
  return Found(std::move(current));
}

}  // namespace

bool FileNameToGameName(std::string_view utf8, AnsiString& out) {
  AnsiString name;
  if (!Utf8ToCp932Strict(utf8, name)) return false;
  // The game name must lead back to this very file: a '\' would read back
  // as a separator, and a character that CP932 shares with another would
  // come back as the other.
  const TResolvedPath back = GameNameToPath(name, TPathOrigin::Program);
  if (!back.Found() || back.Path != utf8) return false;
  out = std::move(name);
  return true;
}
