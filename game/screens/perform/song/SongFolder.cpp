/*
 * A song folder is checked by opening its data through a scoped file manager, pack first and
 * folder next, then reading "SONG.ID" under its cap for the identifier test. The plain check and
 * the song-list check share CheckSongFolder. The list check also reports a folder whose data
 * exists but does not load, once per folder, through a set shared under a mutex. LoadSongPicture
 * runs the plain check before it opens the folder again for the picture.
 */
#include "game/screens/perform/song/SongFolder.h"

#include <mutex>
#include <set>

#include "core/archives/Zofileman.h"
#include "core/archives/Zofileserv.h"
#include "core/base/Zolimits.h"
#include "game/screens/perform/song/SongData.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SongText.h"
#include "game/shell/records/SongId.h"
#include "rtl/StringList.h"

namespace {

constexpr int kSongIdLines = 8;
constexpr size_t kSongIdChars = 4;

// A file manager of the memory manager on the pack of path, else on its
// folder; deleted when it goes.
class TSongFiles {
 public:
  explicit TSongFiles(const AnsiString& path) {
    // With no memory manager, or none made, get() stays null, which each caller checks. The folder
    // is tried only when "<path>.pak" does not open; the folder's own result is not kept.
    if (MemMan == nullptr) return;
    files_ = MemMan->CreateVCL<TFileMan>();
    if (files_ == nullptr) return;
    fromPack_ = files_->InitPack(path + ".pak");
    if (!fromPack_) files_->InitDir(path);
  }
  ~TSongFiles() {
    if (files_ == nullptr) return;
    // Finished before it goes back to the memory manager.
    files_->Finish();
    MemMan->Delete(files_);
  }
  TSongFiles(const TSongFiles&) = delete;
  TSongFiles& operator=(const TSongFiles&) = delete;

  TFileMan* get() const { return files_; }
  bool fromPack() const { return fromPack_; }

 private:
  TFileMan* files_ = nullptr;
  bool fromPack_ = false;
};

bool DataExists(const AnsiString& path) {
  return FileIsExist((path + ".pak").c_str()) || FolderIsExist(path.c_str());
}

}  // namespace

AnsiString SongFolderPath(const TSongID& id) { return "Song\\" + SongIdText(id); }

bool SongDataFolder(int32_t value, AnsiString& folder) {
  static const char* const kFolders[] = {"\\song", "\\event", "\\event2", "\\event3", "\\event4"};
  if (value > 5) return false;
  // Values 0 and 1, and any negative value, give "\song"; from 2 on, the value steps down by one,
  // so 3 gives kFolders[2], "\event2".
  folder = kFolders[value < 2 ? 0 : value - 1];
  return true;
}

bool SongIdFileAccepts(std::string_view text, const TSongID& id) {
  TStringList lines;
  lines.SetText(text);
  if (lines.Count() < kSongIdLines) return false;
  const int32_t version = ParseSongVersion(lines[0]);
  if (version < kSongVersionMin || version > kSongVersionMax) return false;
  const AnsiString& second = lines[1];
  // Only the first four characters of the second line are compared, against the identifier's text
  // in upper case.
  return second.size() >= kSongIdChars && second.compare(0, kSongIdChars, AsciiUpperCase(SongIdText(id))) == 0;
}

namespace {

// A game name as the player's file system shows it: '/' between folders,
// never inside a double-byte character.
AnsiString ShownSongPath(AnsiString name) {
  for (size_t i = 0; i < name.size(); ++i) {
    // The byte after a lead byte is skipped, so a trail byte equal to '\' is never turned into
    // '/'.
    if (IsLeadByte(uint8_t(name[i]))) {
      ++i;
      continue;
    }
    if (name[i] == '\\') name[i] = '/';
  }
  return name;
}

// The check of IsValidSongFolder. When the folder's data is there but does
// not load, fault names the file that keeps it out: the pack when it does
// not open (and no folder stands in for it), else "SONG.ID".
bool CheckSongFolder(bool allowStory, const TSongID& id, AnsiString* fault) {
  if (id.Empty() || !IsSafeSongId(id)) return false;
  const AnsiString folder = SongFolderPath(id);
  AnsiString path = folder + "\\song";
  // "\song" comes first; "\event" is tried only with allowStory. When the data is not there, or no
  // manager can be made, fault stays empty.
  if (!DataExists(path)) {
    if (!allowStory) return false;
    path = folder + "\\event";
    if (!DataExists(path)) return false;
  }
  TSongFiles files(path);
  if (files.get() == nullptr) return false;
  TFileManSongData data(files.get());
  AnsiString text;
  if (data.Exists("SONG.ID") && data.ReadWhole("SONG.ID", zolimits::Limits().SongIdBytes, text) &&
      SongIdFileAccepts(text, id))
    return true;
  if (fault != nullptr) {
    const AnsiString pack = path + ".pak";
    // From a pack, the pack opened and its SONG.ID failed. A pack file with no folder beside it
    // failed to open. Otherwise the folder was read and its SONG.ID failed.
    if (files.fromPack())
      *fault = "SONG.ID in " + pack;
    else if (FileIsExist(pack.c_str()) && !FolderIsExist(path.c_str()))
      *fault = pack;
    else
      *fault = path + "\\SONG.ID";
  }
  return false;
}

std::mutex toldSongLock;
std::set<AnsiString> toldSongFolders;

}  // namespace

bool IsValidSongFolder(bool allowStory, const TSongID& id) { return CheckSongFolder(allowStory, id, nullptr); }

bool IsListedSongFolder(const TSongID& id) {
  AnsiString fault;
  if (CheckSongFolder(false, id, &fault)) return true;
  // An empty fault means no data was there, which is not told.
  if (fault.empty()) return false;
  const AnsiString folder = SongFolderPath(id);
  {
    std::lock_guard<std::mutex> g(toldSongLock);
    // A folder already in the set was told earlier in this run.
    if (!toldSongFolders.insert(folder).second) return false;
  }
  ErrLog.Add("Song list: " + ShownSongPath(folder) + " is left out: " + ShownSongPath(fault) + " does not load");
  return false;
}

bool LoadSongPicture(TZoRGBPanel* panel, const AnsiString& fileName, const TSongID& id) {
  if (panel == nullptr || !IsValidSongFolder(false, id)) return false;
  // The old picture is freed even when the new load then fails.
  FreePanelPicture(panel);
  TSongFiles files(SongFolderPath(id) + "\\song");
  return files.get() != nullptr && LoadPanelPicture(panel, fileName, files.get());
}
