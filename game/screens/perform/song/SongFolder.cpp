#include "game/screens/perform/song/SongFolder.h"

#include "core/archives/Zofileman.h"
#include "core/archives/Zofileserv.h"
#include "core/base/Zolimits.h"
#include "game/screens/perform/song/SongData.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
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
    if (MemMan == nullptr) return;
    files_ = MemMan->CreateVCL<TFileMan>();
    if (files_ != nullptr && !files_->InitPack(path + ".pak")) files_->InitDir(path);
  }
  ~TSongFiles() {
    if (files_ == nullptr) return;
    files_->Finish();
    MemMan->Delete(files_);
  }
  TSongFiles(const TSongFiles&) = delete;
  TSongFiles& operator=(const TSongFiles&) = delete;

  TFileMan* get() const { return files_; }

 private:
  TFileMan* files_ = nullptr;
};

bool DataExists(const AnsiString& path) {
  return FileIsExist((path + ".pak").c_str()) || FolderIsExist(path.c_str());
}

}  // namespace

AnsiString SongFolderPath(const TSongID& id) { return "Song\\" + SongIdText(id); }

bool SongDataFolder(int32_t value, AnsiString& folder) {
  static const char* const kFolders[] = {"\\song", "\\event", "\\event2", "\\event3", "\\event4"};
  if (value > 5) return false;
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
  return second.size() >= kSongIdChars && second.compare(0, kSongIdChars, AsciiUpperCase(SongIdText(id))) == 0;
}

bool IsValidSongFolder(bool allowStory, const TSongID& id) {
  if (id.Empty() || !IsSafeSongId(id)) return false;
  const AnsiString folder = SongFolderPath(id);
  AnsiString path = folder + "\\song";
  if (!DataExists(path)) {
    if (!allowStory) return false;
    path = folder + "\\event";
    if (!DataExists(path)) return false;
  }
  TSongFiles files(path);
  if (files.get() == nullptr) return false;
  TFileManSongData data(files.get());
  AnsiString text;
  if (!data.Exists("SONG.ID") || !data.ReadWhole("SONG.ID", zolimits::Limits().SongIdBytes, text)) return false;
  return SongIdFileAccepts(text, id);
}

bool LoadSongPicture(TZoRGBPanel* panel, const AnsiString& fileName, const TSongID& id) {
  if (panel == nullptr || !IsValidSongFolder(false, id)) return false;
  FreePanelPicture(panel);
  TSongFiles files(SongFolderPath(id) + "\\song");
  return files.get() != nullptr && LoadPanelPicture(panel, fileName, files.get());
}
