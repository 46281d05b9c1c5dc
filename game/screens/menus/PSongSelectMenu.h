// TSongSelectMenu, free play's song selection: the songs that may be
// played (the unlocked built-in songs, then the extra song folders), one
// at a time with its title and data pictures, stepped through in a ring.
// Play hands code 0 with the chosen song kept for the free-play runner,
// Exit code 1. The list is built once per screen.
#pragma once

#include <cstdint>
#include <vector>

#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/SysData.h"
#include "media/widgets/Zorgbbtn.h"

class TSongSelectMenu : public TScreenModule, public ISongSelectMenu {
 public:
  // Built-in songs "VL01" to "VL20".
  static constexpr int kBuiltInSongs = 20;

  explicit TSongSelectMenu(TComponent* AOwner);

  // The panels, in the form's order.
  TZoRGBPanel* SongSelPanel = nullptr;
  TZoRGBPanel* PanelSongTitle = nullptr;
  TZoRGBPanel* PanelSongInfo = nullptr;
  TZoRGBBtn* BtnBack = nullptr;
  TZoRGBBtn* BtnNext = nullptr;
  TZoRGBBtn* BtnPlay = nullptr;
  TZoRGBBtn* BtnExit = nullptr;
  TZoRGBPanel* PanelSongFrame = nullptr;

  // The tree made and the list built; false when nothing may be played.
  bool Setup(TFileMan* files) override;
  // The list, the two song pictures and the tree.
  void Release() override;
  TZoRGBPanel* Panel() override { return SongSelPanel; }
  // The selected song's pictures; false when they cannot be shown (an
  // empty list among them).
  bool ShowSelection() override;
  TSongID ChosenSong() override { return chosen_; }

  // Fills the list in song order; true when a built-in song is unlocked
  // or the list is not empty.
  bool BuildSongList();
  // The song's two pictures from its own data; true, with both pictures
  // freed, when its data has gone.
  bool ShowSongPictures(int index);

  const std::vector<TSongID>& Songs() const { return songs_; }
  int Selection() const { return selection_; }

  // Handlers.
  void PanelCreate(TObject* Sender);
  void BtnBackClick(TObject* Sender);
  void BtnNextClick(TObject* Sender);
  void BtnPlayClick(TObject* Sender);
  void BtnExitClick(TObject* Sender);
  void SongSelPanelKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void SongSelPanelAnime(TObject* Sender);

 private:
  void AddExtraSongs();

  std::vector<TSongID> songs_;
  int selection_ = 0;
  TSongID chosen_;
};
