// The online ranking screen: the server's music list, 20 titles a page; a
// song's ranking at a level, 10 entries a page; and the upload of the
// local best score with an ID and a password. Handlers never talk to the
// server: they hand an exit code to the game thread, whose runner calls
// LoadMusicList, LoadRanking or UploadScore and waits again.
#pragma once

#include <cstdint>
#include <memory>

#include "game/screens/net/RankEntry.h"
#include "game/screens/net/RankProtocol.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/Settings.h"
#include "rtl/StringList.h"

class TZoRGBBits;

class TInternetRankMenu : public TScreenModule, public IInternetRankMenu {
 public:
  // The screen's states: what is shown and what the screen waits for.
  enum : uint8_t {
    kMade = 0,
    kMessage = 1,       // an outcome box; OK does the OK action
    kListWait = 2,      // waiting for the music list
    kList = 3,          // choosing a song
    kRankingWait = 4,   // waiting for a ranking
    kRanking = 5,       // looking at a ranking
    kEntry = 6,         // typing the ID and password
    kUploadWait = 7,    // waiting for the upload
  };
  // What OK does in an outcome box.
  enum : int { kOkLeave = 0, kOkList = 1, kOkUpload = 2, kOkRanking = 3 };

  explicit TInternetRankMenu(TComponent* AOwner);
  ~TInternetRankMenu() override;

  bool Setup(TFileMan* files) override;
  void Release() override;
  TZoRGBPanel* Panel() override { return InternetRankingPanel; }

  void ShowConnecting(int level) override;
  void LoadMusicList() override;
  void LoadRanking() override;
  void UploadScore() override;

  // The requests; 0, -1 or the server's error code.
  int RequestMusicList(TStringList& lines);
  int PostRankingRequest(TStringList& lines);
  int PostScore(TStringList& lines);

  // What the tests read.
  uint8_t State() const { return state_; }
  int OkAction() const { return okAction_; }
  int Level() const { return level_; }
  int MusicCount() const { return musicCount_; }
  int RankingCount() const { return rankingCount_; }
  int ListPage() const { return listPage_; }
  int RankingPage() const { return rankingPage_; }
  int ListCursor() const { return listCursor_; }
  int32_t LocalScore() const { return localScore_; }
  const AnsiString& MusicId() const { return musicId_; }
  const TRankEntry& Entry() const { return entry_; }

  // Panels of the form, in the form's order.
  TZoRGBPanel* InternetRankingPanel = nullptr;
  TZoRGBBtn* BtnSongSel = nullptr;
  TZoRGBBtn* BtnEasy = nullptr;
  TZoRGBBtn* BtnNormal = nullptr;
  TZoRGBBtn* BtnHard = nullptr;
  TZoRGBBtn* BtnBackPage = nullptr;
  TZoRGBBtn* BtnNextPage = nullptr;
  TZoRGBText* TxtCurPage = nullptr;
  TZoRGBText* TxtMaxPage = nullptr;
  TZoRGBText* TxtSongTitle = nullptr;
  TZoRGBBtn* BtnUpload = nullptr;
  TZoRGBBtn* BtnExit = nullptr;
  TZoRGBText* SongList[20] = {};
  TZoRGBBtn* SongNote = nullptr;
  TZoRGBPanel* SongCursor = nullptr;
  TZoRGBPanel* SongListArea[20] = {};
  TZoRGBText* RankNum[10] = {};
  TZoRGBText* RankPoint[10] = {};
  TZoRGBText* RankName[10] = {};
  TZoRGBPanel* YourPointsTag = nullptr;
  TZoRGBText* YourPoints = nullptr;
  TZoRGBPanel* DialogPanel = nullptr;
  TZoRGBPanel* MessageWin = nullptr;
  TZoRGBPanel* InputFrame = nullptr;
  TZoRGBText* MesText[4] = {};
  TZoRGBBtn* BtnOK = nullptr;
  TZoRGBBtn* Caret = nullptr;

  // Handlers.
  void SongListAreaMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void SongListAreaMouseEnter(TObject* Sender);
  void SongListAreaMouseLeave(TObject* Sender);
  void BtnEasyClick(TObject* Sender);
  void BtnNormalClick(TObject* Sender);
  void BtnHardClick(TObject* Sender);
  void BtnBackPageClick(TObject* Sender);
  void BtnNextPageClick(TObject* Sender);
  void BtnSongSelClick(TObject* Sender);
  void BtnUploadClick(TObject* Sender);
  void BtnOKClick(TObject* Sender);
  void BtnExitClick(TObject* Sender);
  void MessageWinKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void MessageWinKeyPress(TObject* Sender, char& Key);
  void MesText3MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void MesText4MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

 private:
  void DeclarePanels();
  void UpdateScreen();
  void UpdatePageButtons();
  void UpdateLevelButtons();
  void ShowListPage();
  void ShowRankingPage();
  void SetListCursor(int row);
  void LoadLocalScore();
  void AskRanking();
  void StartUpload();
  void ChangeLevel(int level);
  void ShowBox(const char* const (&lines)[4], bool attention);
  void ShowMessage(int okAction, const char* const (&lines)[4]);
  void DrawEntry();
  bool NotConnected();

  TNetSettings net_;
  uint8_t state_ = kMade;
  int okAction_ = kOkLeave;
  int level_ = 0;
  TZoRGBBits* listBackground_ = nullptr;
  TZoRGBBits* rankingBackground_ = nullptr;
  int musicCount_ = 0;
  std::unique_ptr<TStringList> musicIds_;
  std::unique_ptr<TStringList> musicTitles_;
  int listPage_ = 0;
  int listCursor_ = -1;
  AnsiString musicId_;
  int32_t localScore_ = -1;
  uint32_t localCheck_ = 0;
  int rankingCount_ = 0;
  int32_t rankingScores_[kMaxRankingEntries] = {};
  std::unique_ptr<TStringList> rankingNames_;
  int rankingPage_ = 0;
  TRankEntry entry_;
};
