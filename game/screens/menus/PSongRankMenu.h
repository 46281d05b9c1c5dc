// TSongRankingMenu, the local ranking: for one level, ten songs a page,
// every song with a stored best score, each row with the song's name
// picture, the player's name and the score. Level buttons switch between
// the levels that have entries; Exit hands code 0.
#pragma once

#include <cstdint>

#include "game/screens/menus/PNameEntryMenu.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/SysData.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"

class TSongRankingMenu : public TScreenModule, public ISongRankingMenu {
 public:
  static constexpr int kRows = 10;
  // Levels as the system record numbers them.
  static constexpr int kNormal = 0;
  static constexpr int kHard = 1;
  static constexpr int kEasy = 2;

  // One row of a page: no song (all zero) and score -1 when empty.
  struct TPageEntry {
    TSongID Song;
    int Score = -1;
  };

  explicit TSongRankingMenu(TComponent* AOwner);

  // The panels, in the form's order.
  TZoRGBPanel* SongRankingPanel = nullptr;
  TZoRGBBtn* BtnEasy = nullptr;
  TZoRGBBtn* BtnNormal = nullptr;
  TZoRGBBtn* BtnHard = nullptr;
  TZoRGBBtn* BtnBack = nullptr;
  TZoRGBBtn* BtnFwd = nullptr;
  TZoRGBNum* NumCurPg = nullptr;
  TZoRGBNum* NumMaxPg = nullptr;
  TZoRGBPanel* PanelBase[kRows] = {};
  TZoRGBPanel* PanelSong[kRows] = {};
  TZoRGBNum* NumScore[kRows] = {};
  TZoRGBPanel* PanelName[kRows] = {};
  TZoRGBBtn* BtnExit = nullptr;

  // The tree and the shared pictures: the row, the score digits cut from
  // the alphabet, the page digits and the alphabet; false when one of
  // them does not load.
  bool Setup(TFileMan* files) override;
  // Takes the shared pictures off the panels and deletes them; the tree
  // goes with the screen.
  void Release() override;
  TZoRGBPanel* Panel() override { return SongRankingPanel; }
  // The level's first page, the level buttons enabled where there are
  // entries. The level is shown even when it has none.
  bool SetLevel(int level) override;

  // Pages of the listed songs at the current level.
  int CountPages();
  // The page's entries in song table order; true when one was filled.
  bool FillPage(int page, TPageEntry (&entries)[kRows]);
  bool HasEntries(int level);
  bool ShowPage(int page);

  int Level() const { return level_; }
  int Page() const { return page_; }
  int PageCount() const { return pageCount_; }
  const RankingName* Alphabet() const { return alphabet_; }

  // Handlers.
  void PanelCreate(TObject* Sender);
  void BtnNormalClick(TObject* Sender);
  void BtnHardClick(TObject* Sender);
  void BtnEasyClick(TObject* Sender);
  void BtnFwdClick(TObject* Sender);
  void BtnBackClick(TObject* Sender);
  void BtnExitClick(TObject* Sender);

 private:
  // A song is listed at the level when its folder is usable and its best
  // score there is above 0.
  bool Listed(int level, const TSongID& id);
  void SwitchLevel(int level);
  void ShowLevelButtons();
  void ShowRow(int row, bool visible);

  int pageCount_ = 0;
  int page_ = 0;
  TZoRGBBits* row_ = nullptr;
  TZoAlpha* rowAlpha_ = nullptr;
  TZoRGBBits* digits_ = nullptr;
  TZoAlpha* digitsAlpha_ = nullptr;
  RankingName* alphabet_ = nullptr;
  TZoRGBBits* pageDigits_ = nullptr;
  TZoAlpha* pageDigitsAlpha_ = nullptr;
  uint8_t level_ = 0;
};
