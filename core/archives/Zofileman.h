// The file manager: one way for the game to reach a set of asset files,
// whether they lie in one pack archive or as files in one folder. It opens
// named files as streams, keeps a list of the streams it handed out and
// reports the ones never closed. One manager, its pack and its search
// belong to one thread at a time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/Zomemman.h"
#include "core/archives/Zopack.h"
#include "rtl/Classes.h"
#include "rtl/Streams.h"
#include "rtl/Sysutils.h"

// One record of the open-stream list.
struct TFilePointer {
  TStream* Stream;
  uintptr_t Call;  // the calling code location; 0 while OnError is unassigned
};

class TFileMan : public TComponent {
 public:
  explicit TFileMan(TComponent* AOwner);
  // Reports the streams never closed (newest first) when OnError is
  // assigned; frees none of them.
  ~TFileMan() override;

  // Pack mode on the pack file at path, which the manager then owns. False
  // when there is no such file or it is not a readable pack.
  bool InitPack(const AnsiString& path);
  // Pack mode on a pack that stays the caller's; the manager forgets it
  // when it is destroyed.
  bool InitPack(TZoPack* pack);
  // Pack mode on a pack read from a stream that stays the caller's and must
  // outlive the manager's use of it.
  bool InitPack(TStream* stream);
  // Directory mode on dir (kept with a trailing backslash; empty: the
  // current folder). Always true. Names are then taken relative to dir and
  // may not leave it: absolute names, drive prefixes and ".." are refused
  // like missing files.
  bool InitDir(const AnsiString& dir);
  // Back to uninitialised. The open-stream list and a running search stay.
  void Finish();

  // The named file as a stream (a memory copy in pack mode), entered in
  // the open-stream list; give it back with Close. Null when it cannot be
  // had, reported as "FileOpenErr Call(...) [name]" when OnError is
  // assigned. Null without a report while uninitialised.
  [[gnu::noinline]] TStream* Open(const AnsiString& name);
  // Directory mode only: creates (or empties) the file and opens it like
  // Open. Null without a report while uninitialised or in pack mode.
  [[gnu::noinline]] TStream* Create(const AnsiString& name);
  // Destroys s, tracked or not, and clears it; null does nothing.
  void Close(TStream*& s);

  bool ChkIsPack() const { return FInitialized && FPack != nullptr; }
  bool FileIsExist(const AnsiString& name) const;
  bool GetFileTime(const AnsiString& name, FILETIME* t) const;

  // A search of the names matching pattern (DOS wildcards). FindNext gives
  // one name per call, then false until the next FindFirst. In directory
  // mode only regular files are listed (links to them included), "*.*"
  // matches every name, and the names come in order of their ASCII-folded
  // spelling.
  void FindFirst(const AnsiString& pattern);
  bool FindNext(AnsiString& name);

  TZoPack* GetPack() const { return FPack; }
  void SetPack(TZoPack* pack) { InitPack(pack); }
  // The directory without its trailing backslash.
  AnsiString GetDir() const;
  void SetDir(const AnsiString& dir) { InitDir(dir); }

  bool AddPointerList(TFilePointer p);
  // Removes the oldest record of p.Stream; false when there is none.
  bool DelPointerList(TFilePointer p);

  TMemErrorEvent OnError() const { return FOnError; }
  void SetOnError(TMemErrorEvent value) { FOnError = std::move(value); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  uintptr_t CallSite(void* returnAddress) const;
  void ReportOpenError(uintptr_t call, const AnsiString& name);
  // dir + name when name may be joined to the folder; empty otherwise.
  AnsiString DirName(const AnsiString& name) const;
  void CloseSearch();
  bool ListFolder(const AnsiString& pattern);

  bool FInitialized = false;
  bool FOwnsPack = false;
  TZoPack* FPack = nullptr;
  AnsiString FDir;
  std::vector<TFilePointer> FList;  // oldest first
  AnsiString FPattern;
  int FPackNext = -1;
  bool FSearching = false;             // a directory search is open
  std::vector<AnsiString> FFound;      // its names, in order
  size_t FFoundNext = 0;
  TMemErrorEvent FOnError;
};
