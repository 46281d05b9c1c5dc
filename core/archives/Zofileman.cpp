// In directory mode the folder is trusted and the names are not: a name is
// joined to the folder only when it is a plain relative name (no drive, no
// leading separator, no ".." component), and the joined name then goes
// through the path resolver like every other program name. A refused name
// is treated exactly like a missing file.
//
// A directory search lists the folder once, at the first FindNext, and
// hands out the matching file names from that list in a fixed order, since
// the order of a folder listing is arbitrary.
#include "core/archives/Zofileman.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "core/archives/Zofileserv.h"
#include "core/text/Zotext.h"
#include "rtl/Forms.h"
#include "rtl/PathResolver.h"

namespace {

constexpr char kBackslash = '\\';

// Whether the last whole character of s is a backslash (the 0x5C that ends
// a double-byte character does not count).
bool EndsWithBackslash(const AnsiString& s) {
  size_t last = 0;
  for (size_t i = 0; i < s.size(); i = NextCharPos(s, i)) last = i;
  return !s.empty() && last == s.size() - 1 && s[last] == kBackslash;
}

// Splits a pattern after its last separator outside double-byte characters.
void SplitPattern(const AnsiString& pattern, AnsiString* folder, AnsiString* mask) {
  size_t cut = 0;
  for (size_t i = 0; i < pattern.size(); i = NextCharPos(pattern, i)) {
    if (pattern[i] == kBackslash || pattern[i] == '/') cut = i + 1;
  }
  *folder = pattern.substr(0, cut);
  *mask = pattern.substr(cut);
}

}  // namespace

TFileMan::TFileMan(TComponent* AOwner) : TComponent(AOwner) {}

TFileMan::~TFileMan() {
  if (FOnError) {
    while (!FList.empty()) {
      const TFilePointer p = FList.back();
      FList.pop_back();
      try {
        FOnError(this, "NotClose " + FormatHex8(reinterpret_cast<uintptr_t>(p.Stream)) + ":Call(" +
                           FormatHex8(p.Call) + ")");
      } catch (const std::exception& e) {
        Application->ShowException(e);
      } catch (...) {
      }
    }
  }
  FList.clear();
  if (FOwnsPack) {
    DestroyObject(FPack);
  } else if (FPack) {
    RemoveFreeNotification(FPack);
  }
  FPack = nullptr;
  CloseSearch();
}

uintptr_t TFileMan::CallSite(void* returnAddress) const {
  return FOnError ? reinterpret_cast<uintptr_t>(returnAddress) - 1 : 0;
}

void TFileMan::ReportOpenError(uintptr_t call, const AnsiString& name) {
  if (FOnError) FOnError(this, "FileOpenErr Call(" + FormatHex8(call) + ") [" + name + "]");
}

// --- modes ---

bool TFileMan::InitPack(const AnsiString& path) {
  if (FInitialized) Finish();
  if (!::FileIsExist(path.c_str())) return false;
  std::unique_ptr<TZoPack, TObjectDeleter> pack(new TZoPack(nullptr));
  if (!pack->OpenPack(path)) return false;
  FPack = pack.release();
  FOwnsPack = true;
  FInitialized = true;
  return true;
}

bool TFileMan::InitPack(TZoPack* pack) {
  if (FInitialized) Finish();
  if (!pack) return false;
  FPack = pack;
  FOwnsPack = false;
  FreeNotification(pack);
  FInitialized = true;
  return true;
}

bool TFileMan::InitPack(TStream* stream) {
  if (FInitialized) Finish();
  std::unique_ptr<TZoPack, TObjectDeleter> pack(new TZoPack(nullptr));
  if (!pack->LoadPackStream(stream)) return false;
  FPack = pack.release();
  FOwnsPack = true;
  FInitialized = true;
  return true;
}

bool TFileMan::InitDir(const AnsiString& dir) {
  if (FInitialized) Finish();
  FDir = dir;
  if (!FDir.empty() && !EndsWithBackslash(FDir)) FDir += kBackslash;
  FInitialized = true;
  return true;
}

void TFileMan::Finish() {
  if (FOwnsPack) {
    DestroyObject(FPack);
  } else if (FPack) {
    RemoveFreeNotification(FPack);
  }
  FPack = nullptr;
  FOwnsPack = false;
  FDir.clear();
  FInitialized = false;
}

AnsiString TFileMan::GetDir() const { return FDir.empty() ? AnsiString() : FDir.substr(0, FDir.size() - 1); }

void TFileMan::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent && AComponent == FPack) {
    FPack = nullptr;
    FOwnsPack = false;
    FInitialized = false;
  }
  TComponent::Notification(AComponent, Operation);
}

// --- files ---

AnsiString TFileMan::DirName(const AnsiString& name) const {
  if (!IsSafeDataName(name)) return AnsiString();
  return FDir + name;
}

bool TFileMan::FileIsExist(const AnsiString& name) const {
  if (!FInitialized) return false;
  if (FPack) return FPack->CheckFileName(name.c_str()) >= 0;
  const AnsiString path = DirName(name);
  return !path.empty() && ::FileIsExist(path.c_str());
}

bool TFileMan::GetFileTime(const AnsiString& name, FILETIME* t) const {
  if (!FInitialized || !t) return false;
  if (FPack) return FPack->GetFileTime(FPack->CheckFileName(name.c_str()), t);
  if (!FileIsExist(name)) return false;
  const TResolvedPath path = ResolvePath(DirName(name), TPathUse::Open, TPathOrigin::Program);
  struct stat st;
  if (!path.Found() || ::stat(path.Path.c_str(), &st) != 0) return false;
  *t = UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

TStream* TFileMan::Open(const AnsiString& name) {
  if (!FInitialized) return nullptr;
  const uintptr_t call = CallSite(__builtin_return_address(0));
  TStream* stream = nullptr;
  if (FileIsExist(name)) {
    if (FPack) {
      stream = FPack->ZoMakeStream(name.c_str());
    } else {
      try {
        stream = new TFileStream(DirName(name), fmOpenRead | fmShareDenyWrite);
      } catch (EGameStop&) {
        throw;
      } catch (...) {
        return nullptr;
      }
    }
  }
  if (!stream) {
    ReportOpenError(call, name);
    return nullptr;
  }
  AddPointerList({stream, call});
  return stream;
}

TStream* TFileMan::Create(const AnsiString& name) {
  if (!FInitialized || FPack) return nullptr;
  const uintptr_t call = CallSite(__builtin_return_address(0));
  TStream* stream = nullptr;
  const AnsiString path = DirName(name);
  if (!path.empty()) {
    try {
      stream = new TFileStream(path, fmCreate);
    } catch (EGameStop&) {
      throw;
    } catch (...) {
      stream = nullptr;
    }
  }
  if (!stream) {
    ReportOpenError(call, name);
    return nullptr;
  }
  AddPointerList({stream, call});
  return stream;
}

void TFileMan::Close(TStream*& s) {
  if (!s) return;
  DelPointerList({s, 0});
  DestroyObject(s);
  s = nullptr;
}

bool TFileMan::AddPointerList(TFilePointer p) {
  FList.push_back(p);
  return true;
}

bool TFileMan::DelPointerList(TFilePointer p) {
  const auto it = std::find_if(FList.begin(), FList.end(), [&](const TFilePointer& r) { return r.Stream == p.Stream; });
  if (it == FList.end()) return false;
  FList.erase(it);
  return true;
}

// --- search ---

void TFileMan::CloseSearch() {
  FSearching = false;
  FFound.clear();
  FFoundNext = 0;
}

void TFileMan::FindFirst(const AnsiString& pattern) {
  FPattern = pattern;
  CloseSearch();
  if (FInitialized && FPack) FPackNext = 0;
}

// Lists the files of the pattern's folder whose names match its last part.
// False when the folder cannot be listed.
bool TFileMan::ListFolder(const AnsiString& pattern) {
  AnsiString folder;
  AnsiString mask;
  SplitPattern(pattern, &folder, &mask);
  if (!folder.empty() && !IsSafeDataName(folder)) return false;
  if (mask == "*.*") mask = "*";
  const AnsiString dirName = FDir + folder;
  const TResolvedPath dir =
      dirName.empty() ? TResolvedPath{TPathStatus::Found, "."} : ResolvePath(dirName, TPathUse::Open, TPathOrigin::Program);
  if (!dir.Found()) return false;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.Path, ec);
  if (ec) return false;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Regular files only, links to them included: a FIFO or a device is
    // no asset, and a folder is listed by its own search.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    AnsiString name;
    if (!FileNameToGameName(it->path().filename().string(), name)) continue;
    if (WildCardCmp(mask.c_str(), name.c_str())) FFound.push_back(std::move(name));
  }
  std::sort(FFound.begin(), FFound.end(), [](const AnsiString& a, const AnsiString& b) {
    const AnsiString fa = AsciiUpperCase(a);
    const AnsiString fb = AsciiUpperCase(b);
    return fa != fb ? fa < fb : a < b;
  });
  return true;
}

bool TFileMan::FindNext(AnsiString& name) {
  if (!FInitialized || FPattern.empty()) return false;
  if (FPack) {
    if (FPackNext >= 0) {
      while (FPackNext < FPack->GetFileNum()) {
        AnsiString entry;
        const bool built = FPack->GetFileName(FPackNext++, entry);
        if (!built || entry.empty()) continue;
        if (WildCardCmp(FPattern.c_str(), entry.c_str())) {
          name = entry;
          return true;
        }
      }
      FPackNext = -1;
    }
  } else {
    if (!FSearching) FSearching = ListFolder(FPattern);
    if (FSearching && FFoundNext < FFound.size()) {
      name = FFound[FFoundNext++];
      return true;
    }
    CloseSearch();
  }
  FPattern.clear();
  return false;
}
