// The song selection. The list holds identifiers only, each at most once;
// a song's pictures come from its own data each time it is selected,
// through a file manager made for that one load.
//
// Extra songs come from the names of the song folder's entries. A name
// is taken only when it is exactly four safe CP932 bytes that resolve back
// to the same entry, so joining it to "Song\" can name no other folder.
// Names are read in byte order, so of two folders that differ only in case
// the first in that order gives the song.
#include "game/screens/menus/PSongSelectMenu.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/archives/Zofileserv.h"
#include "core/base/Zomemman.h"
#include "game/screens/menus/MenuKeys.h"
#include "game/screens/perform/song/SongFolder.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/FailureNote.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SongId.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/MainThread.h"
#include "rtl/PathResolver.h"

namespace {

using namespace menukeys;
constexpr uint16_t kSelVkLeft = 0x25;
constexpr uint16_t kSelVkRight = 0x27;

const char* const kSelPageSe = "SysSEPage.adp";
const char* const kPlaySe = "SysSERain03.adp";
const char* const kSelExitSe = "SysSERain04.adp";

// A song's data, without its pack's extension.
AnsiString SongDataPath(const TSongID& id) { return SongFolderPath(id) + "\\Song"; }

bool SongDataExists(const AnsiString& path) {
  return FileIsExist((path + ".pak").c_str()) || FolderIsExist(path.c_str());
}

}  // namespace

TSongSelectMenu::TSongSelectMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TSongSelectMenu;
  TPanelBuilder<S> b(this);
  // A picture of the form; one that fails leaves its panel without one.
#define ZO_SONGSEL_PICTURE(file) Text(file).OnCreate(ZO_HANDLER(S::PanelCreate)).OnRelease(ZO_HANDLER(S::PanelRelease))
  b.Panel(SongSelPanel, "SongSelPanel").At(0, 0).Size(640, 480).KeyControl(true).ZO_SONGSEL_PICTURE("SSelBG.png")
      .OnKeyDown(ZO_HANDLER(S::SongSelPanelKeyDown)).OnAnime(ZO_HANDLER(S::SongSelPanelAnime));
  b.Panel(PanelSongTitle, "PanelSongTitle").Parent("SongSelPanel").At(140, 44).Size(360, 148)
      .OnRelease(ZO_HANDLER(S::PanelRelease));
  b.Panel(PanelSongInfo, "PanelSongInfo").Parent("SongSelPanel").At(193, 218).Size(254, 187)
      .OnRelease(ZO_HANDLER(S::PanelRelease));
  b.Btn(BtnBack, "BtnBack").Parent("SongSelPanel").At(83, 384).ZO_SONGSEL_PICTURE("SSelBtnBack.png").NumBlock(6)
      .PatFocus(3).PatDown(1).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(S::BtnBackClick));
  b.Btn(BtnNext, "BtnNext").Parent("SongSelPanel").At(456, 384).ZO_SONGSEL_PICTURE("SSelBtnNext.png").NumBlock(6)
      .PatFocus(3).PatDown(1).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(S::BtnNextClick));
  b.Btn(BtnPlay, "BtnPlay").Parent("SongSelPanel").At(271, 432).ZO_SONGSEL_PICTURE("SSelBtnPlay.png").NumBlock(6)
      .PatFocus(3).PatDown(1).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(S::BtnPlayClick));
  b.Btn(BtnExit, "BtnExit").Parent("SongSelPanel").At(564, 450).ZO_SONGSEL_PICTURE("SSelBtnExit.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(S::BtnExitClick));
  b.Panel(PanelSongFrame, "PanelSongFrame").Parent("SongSelPanel").At(140, 44).Size(360, 148)
      .ZO_SONGSEL_PICTURE("SSelFrame.png");
#undef ZO_SONGSEL_PICTURE
}

bool TSongSelectMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  SongSelPanel->AllCreate();
  if (!BuildSongList()) return false;
  selection_ = 0;
  chosen_ = TSongID();
  return true;
}

void TSongSelectMenu::Release() {
  if (IsCreated()) {
    songs_.clear();
    PanelRelease(PanelSongTitle);
    PanelRelease(PanelSongInfo);
    SongSelPanel->AllRelease();
  }
  TScreenModule::Release();
}

bool TSongSelectMenu::ShowSelection() { return ShowSongPictures(selection_); }

bool TSongSelectMenu::BuildSongList() {
  songs_.clear();
  bool unlocked = false;
  for (int n = 1; n <= kBuiltInSongs; ++n) {
    if (!MusicSongAll.load() && SysData.SongAvailable[n - 1] == 0) continue;
    unlocked = true;
    char text[16];
    std::snprintf(text, sizeof text, "VL%02d", n);
    const TSongID id{std::string_view(text)};
    if (SongDataExists(SongDataPath(id))) songs_.push_back(id);
  }
  AddExtraSongs();
  // Stable, so equal identifiers keep their order as an insertion sort would.
  std::stable_sort(songs_.begin(), songs_.end(),
                   [](const TSongID& a, const TSongID& b) { return CompareSongId(a, b) < 0; });
  return unlocked || !songs_.empty();
}

void TSongSelectMenu::AddExtraSongs() {
  const TResolvedPath folder = ResolvePath("Song", TPathUse::Open, TPathOrigin::Program);
  if (!folder.Found()) return;
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.Path, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    // Links are followed, as the folder test does.
    if (!it->is_directory(kindError)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    TSongID listed;
    if (!SongIdFromFolderName(name, listed)) continue;
    TSongID id;
    SetSongId(id, SongIdText(listed));
    if (id.Id[0] == 'V' && id.Id[1] == 'L') continue;  // the built-in songs
    if (std::find(songs_.begin(), songs_.end(), id) != songs_.end()) continue;
    if (IsListedSongFolder(id)) {
      songs_.push_back(id);
    } else if (const AnsiString pack = SongFolderPath(id) + "\\song.pak"; FileIsExist(pack.c_str())) {
      // A song whose pack cannot be read is left out; should no song
      // remain, the game ends naming it.
      NoteFailedFile(pack);
    }
  }
}

bool TSongSelectMenu::ShowSongPictures(int index) {
  if (index < 0 || index >= int(songs_.size())) return false;
  const AnsiString path = SongDataPath(songs_[size_t(index)]);
  if (!SongDataExists(path)) {
    // The song has gone since the list was made: no picture of another
    // song may stay under this one.
    PanelRelease(PanelSongTitle);
    PanelRelease(PanelSongInfo);
    return true;
  }
  TFileMan* song = MemMan->CreateVCL<TFileMan>();
  if (song == nullptr) return false;
  if (!song->InitPack(path + ".pak")) song->InitDir(path);
  bool loaded = false;
  try {
    PanelRelease(PanelSongTitle);
    PanelRelease(PanelSongInfo);
    loaded = LoadPanelPicture(PanelSongTitle, "songtitle.png", song) &&
             LoadPanelPicture(PanelSongInfo, "songdata.png", song);
  } catch (...) {
    song->Finish();
    MemMan->Delete(song);
    throw;
  }
  song->Finish();
  MemMan->Delete(song);
  return loaded;
}

void TSongSelectMenu::PanelCreate(TObject* Sender) {
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  if (panel != nullptr) LoadPanelPicture(panel, panel->GetText(), Files());
}

void TSongSelectMenu::BtnBackClick(TObject*) {
  const int count = int(songs_.size());
  if (count == 0) return;
  selection_ = (selection_ + count - 1) % count;
  ShowSongPictures(selection_);
  PlaySe(kSelPageSe);
}

void TSongSelectMenu::BtnNextClick(TObject*) {
  const int count = int(songs_.size());
  if (count == 0) return;
  selection_ = (selection_ + 1) % count;
  ShowSongPictures(selection_);
  PlaySe(kSelPageSe);
}

void TSongSelectMenu::BtnPlayClick(TObject*) {
  PlaySe(kPlaySe);
  chosen_ = selection_ >= 0 && selection_ < int(songs_.size()) ? songs_[size_t(selection_)] : TSongID();
  NotifyMainThread(0);
}

void TSongSelectMenu::BtnExitClick(TObject*) {
  PlaySe(kSelExitSe);
  NotifyMainThread(1);
}

void TSongSelectMenu::SongSelPanelKeyDown(TObject*, uint16_t& Key, TShiftState) {
  TZoRGBBtn* button = nullptr;
  switch (Key) {
    case kSelVkLeft: button = BtnBack; break;
    case kSelVkRight: button = BtnNext; break;
    case kVkSpace:
    case kVkReturn: button = BtnPlay; break;
    case kVkEscape: button = BtnExit; break;
    default: return;
  }
  if (!button->Enabled()) return;
  if (button == BtnBack)
    BtnBackClick(button);
  else if (button == BtnNext)
    BtnNextClick(button);
  else if (button == BtnPlay)
    BtnPlayClick(button);
  else
    BtnExitClick(button);
}

void TSongSelectMenu::SongSelPanelAnime(TObject*) {}
