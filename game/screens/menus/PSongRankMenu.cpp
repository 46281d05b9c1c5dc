// The local ranking. Every row's base panel shows the one row picture and
// every score the one digit strip; the screen owns them and Release takes
// them off the panels before the tree's own release frees what each panel
// holds alone (the song and name pictures).
//
// A row is filled whenever its entry names a song, also when the song's
// name picture fails to load: the row then shows its own name and score
// beside an empty song panel, never what an earlier page left there.
#include "game/screens/menus/PSongRankMenu.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/base/Zomemman.h"
#include "game/screens/perform/song/SongFolder.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/MainThread.h"

namespace {

constexpr int kRankRowX = 71;
constexpr int kRankRowY = 96;
// Row i's base, score and name sit at y = 96 + 35 i, so the last row is at 411.
constexpr int kRankRowPitch = 35;
// The song name pictures sit one pixel lower, one of them not.
constexpr int kSongY[TSongRankingMenu::kRows] = {97, 132, 167, 202, 237, 271, 307, 342, 377, 412};

// The digits 0..9 of the alphabet strip: cells 33..42.
constexpr int kDigitTop = 33 * kNameCellHeight;
// The ten digit cells make a strip 17 wide and 340 high, cut from y = 33 * 34 = 1122 of the
// alphabet picture.
constexpr int kDigitHeight = 10 * kNameCellHeight;

const char* const kPageSe = "SysSEPage.adp";
const char* const kExitSe = "SysSEClick05.adp";

// Deletes a picture made through the memory manager.
template <class T>
void Drop(T*& p) {
  // A null pointer is skipped, so a picture that never loaded can be dropped without effect.
  if (p != nullptr) MemMan->Delete(p);
}

}  // namespace

TSongRankingMenu::TSongRankingMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TSongRankingMenu;
  TPanelBuilder<S> b(this);
// Each picture panel keeps its file name as its text. PanelCreate loads that file when the tree is
// created, and PanelRelease is bound for the tree's release.
#define ZO_RANK_PICTURE(file) Text(file).OnCreate(ZO_HANDLER(S::PanelCreate)).OnRelease(ZO_HANDLER(S::PanelRelease))
  b.Panel(SongRankingPanel, "SongRankingPanel").At(0, 0).Size(640, 480).ZO_RANK_PICTURE("RankBGRanking.png");
  b.Btn(BtnEasy, "BtnEasy").Parent("SongRankingPanel").At(219, 73).ZO_RANK_PICTURE("RankBtnEasy.png").NumBlock(4)
      .PatFocus(1).PatSelected(1).PatDisable(1).OnClick(ZO_HANDLER(S::BtnEasyClick));
  b.Btn(BtnNormal, "BtnNormal").Parent("SongRankingPanel").At(289, 73).ZO_RANK_PICTURE("RankBtnNormal.png")
      .NumBlock(4).PatFocus(1).PatSelected(1).PatDisable(1).OnClick(ZO_HANDLER(S::BtnNormalClick));
  b.Btn(BtnHard, "BtnHard").Parent("SongRankingPanel").At(359, 73).ZO_RANK_PICTURE("RankBtnHard.png").NumBlock(4)
      .PatFocus(1).PatSelected(1).PatDisable(1).OnClick(ZO_HANDLER(S::BtnHardClick));
  b.Btn(BtnBack, "BtnBack").Parent("SongRankingPanel").At(483, 70).ZO_RANK_PICTURE("RankBtnBack.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(S::BtnBackClick));
  b.Btn(BtnFwd, "BtnFwd").Parent("SongRankingPanel").At(548, 70).ZO_RANK_PICTURE("RankBtnNext.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(S::BtnFwdClick));
  b.Num(NumCurPg, "NumCurPg").Parent("SongRankingPanel").At(506, 71).Size(8, 16).Column(1);
  b.Num(NumMaxPg, "NumMaxPg").Parent("SongRankingPanel").At(525, 73).Size(8, 16).Column(1);
  // The base panels get the shared row picture in Setup. The song and name panels hold their own
  // pictures; all three kinds take the release handler, and Release empties the base panels first.
  for (int i = 0; i < kRows; ++i)
    b.Panel(PanelBase[i], "PanelBase" + std::to_string(i)).Parent("SongRankingPanel").At(kRankRowX, kRankRowY + kRankRowPitch * i)
        .Size(416, 34).OnRelease(ZO_HANDLER(S::PanelRelease));
  for (int i = 0; i < kRows; ++i)
    b.Panel(PanelSong[i], "PanelSong" + std::to_string(i)).Parent("SongRankingPanel").At(77, kSongY[i]).Size(172, 32)
        .OnRelease(ZO_HANDLER(S::PanelRelease));
  for (int i = 0; i < kRows; ++i)
    b.Num(NumScore[i], "NumScore" + std::to_string(i)).Parent("SongRankingPanel").At(257, kRankRowY + kRankRowPitch * i)
        .Size(153, 34).Column(9);
  for (int i = 0; i < kRows; ++i)
    b.Panel(PanelName[i], "PanelName" + std::to_string(i)).Parent("SongRankingPanel")
        .At(496, kRankRowY + kRankRowPitch * i).Size(68, kNameCellHeight).OnRelease(ZO_HANDLER(S::PanelRelease));
  b.Btn(BtnExit, "BtnExit").Parent("SongRankingPanel").At(490, 442).ZO_RANK_PICTURE("RankBtnExit.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(S::BtnExitClick));
#undef ZO_RANK_PICTURE
}

bool TSongRankingMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  SongRankingPanel->AllCreate();
  // Setup stops at the first picture that fails to load and returns false.
  if (!LoadPicture(row_, &rowAlpha_, "RankBase.png", files)) return false;

  // The score digits: the cells of 0..9 cut from the alphabet strip.
  if (!LoadPicture(digits_, &digitsAlpha_, "RankAlphabet.png", files)) return false;
  TZoRGBBits* strip = nullptr;
  TZoAlpha* stripAlpha = nullptr;
  // The alphabet is loaded a second time as the source to cut from. This copy is freed below once
  // the digits are drawn.
  if (!LoadPicture(strip, &stripAlpha, "RankAlphabet.png", files)) return false;
  // The picture is made one cell wide and ten cells high, then filled from the strip's digit
  // cells. The alpha is cut the same way, but only when both alphas exist.
  digits_->Resize(kNameCellWidth, kDigitHeight);
  digits_->Draw(0, 0, strip, 0, kDigitTop, kNameCellWidth, kDigitHeight);
  if (digitsAlpha_ != nullptr && stripAlpha != nullptr) {
    digitsAlpha_->Resize(kNameCellWidth, kDigitHeight);
    digitsAlpha_->Draw(0, 0, stripAlpha, 0, kDigitTop, kNameCellWidth, kDigitHeight);
  }
  Drop(strip);
  Drop(stripAlpha);

  if (!LoadPicture(pageDigits_, &pageDigitsAlpha_, "RankNum.png", files)) return false;
  for (TZoRGBNum* n : {NumCurPg, NumMaxPg}) {
    n->SetImage(pageDigits_);
    n->SetAlpha(pageDigitsAlpha_);
    n->SetMaskMode(1);
  }

  for (int i = 0; i < kRows; ++i) {
    // Each name panel gets a blank 68 x 34 picture that RankingName::Draw writes into.
    CreateBlankPicture(PanelName[i], 68, kNameCellHeight, 1);
    // Every row shares the same row and digit pictures; the screen owns them, not the panels.
    PanelBase[i]->SetImage(row_);
    PanelBase[i]->SetAlpha(rowAlpha_);
    PanelBase[i]->SetMaskMode(1);
    NumScore[i]->SetImage(digits_);
    NumScore[i]->SetAlpha(digitsAlpha_);
    NumScore[i]->SetMaskMode(1);
    PanelSong[i]->SetMaskMode(1);
  }

  // The alphabet is made last, and its load result is Setup's result.
  alphabet_ = MemMan->Create<RankingName>();
  if (alphabet_ == nullptr) return false;
  alphabet_->Init(MemMan);
  return alphabet_->Load(files, "RankAlphabet.png");
}

void TSongRankingMenu::Release() {
  // The shared pictures are taken off the panels before they are dropped, so the tree's release
  // below never reaches them.
  for (TZoRGBPanel* p : {static_cast<TZoRGBPanel*>(NumCurPg), static_cast<TZoRGBPanel*>(NumMaxPg)}) {
    p->SetImage(nullptr);
    p->SetAlpha(nullptr);
  }
  for (int i = 0; i < kRows; ++i) {
    PanelBase[i]->SetImage(nullptr);
    PanelBase[i]->SetAlpha(nullptr);
    NumScore[i]->SetImage(nullptr);
    NumScore[i]->SetAlpha(nullptr);
  }
  Drop(row_);
  Drop(rowAlpha_);
  Drop(digits_);
  Drop(digitsAlpha_);
  Drop(pageDigits_);
  Drop(pageDigitsAlpha_);
  Drop(alphabet_);
  TScreenModule::Release();
}

bool TSongRankingMenu::SetLevel(int level) {
  level_ = uint8_t(level);
  // The page count is set before ShowPage, because ShowPage uses it for the page numbers and the
  // arrows.
  pageCount_ = CountPages();
  if (!ShowPage(0)) return false;
  // All three selections are cleared. Each level button is then enabled only when its level lists
  // at least one song, and the current level's button is selected again.
  for (TZoRGBBtn* b : {BtnEasy, BtnNormal, BtnHard}) b->SetSelected(false);
  BtnEasy->SetEnabled(HasEntries(kEasy));
  BtnNormal->SetEnabled(HasEntries(kNormal));
  BtnHard->SetEnabled(HasEntries(kHard));
  ShowLevelButtons();
  return true;
}

bool TSongRankingMenu::Listed(int level, const TSongID& id) {
  // A song is listed when its id is set, its score at the level is above 0 and its folder is
  // listed.
  return !id.Empty() && SysData.GetScore(int8_t(level), id) > 0 && IsListedSongFolder(id);
}

int TSongRankingMenu::CountPages() {
  int listed = 0;
  for (int i = 0; i < TSysData::kSongs; ++i)
    if (Listed(level_, SysData.GetSongId(i))) ++listed;
  // The division rounds up: 23 listed songs give (23 + 9) / 10 = 3 pages, and no songs give 0.
  return (listed + kRows - 1) / kRows;
}

bool TSongRankingMenu::FillPage(int page, TPageEntry (&entries)[kRows]) {
  for (TPageEntry& e : entries) e = TPageEntry{};
  // Page p skips the first 10 p listed songs in SysData's order, so page 2 starts at the 21st.
  int skip = kRows * page;
  int filled = 0;
  for (int i = 0; i < TSysData::kSongs && filled < kRows; ++i) {
    const TSongID id = SysData.GetSongId(i);
    if (!Listed(level_, id)) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    entries[filled].Song = id;
    // The record is a file from outside: a score past the widget's range
    // shows as its largest number, never as a negative one.
    entries[filled].Score = int(std::min<uint32_t>(SysData.GetScore(int8_t(level_), id), INT32_MAX));
    ++filled;
  }
  // Returns false only when the page holds no listed song.
  return filled > 0;
}

bool TSongRankingMenu::HasEntries(int level) {
  // FillPage reads level_, so the level is swapped in for the check and restored afterwards; the
  // shown page and level stay as they were.
  const uint8_t saved = level_;
  level_ = uint8_t(level);
  TPageEntry entries[kRows];
  const bool any = FillPage(0, entries);
  level_ = saved;
  return any;
}

void TSongRankingMenu::ShowLevelButtons() {
  BtnNormal->SetSelected(level_ == kNormal);
  BtnHard->SetSelected(level_ == kHard);
  BtnEasy->SetSelected(level_ == kEasy);
}

void TSongRankingMenu::ShowRow(int row, bool visible) {
  PanelName[row]->SetVisible(visible);
  PanelBase[row]->SetVisible(visible);
  PanelSong[row]->SetVisible(visible);
  NumScore[row]->SetVisible(visible);
}

bool TSongRankingMenu::ShowPage(int page) {
  ShowLevelButtons();
  // A page beyond the song table is refused, and nothing but the level buttons has changed by
  // then.
  if (page < 0 || page * kRows >= TSysData::kSongs) return false;
  TPageEntry entries[kRows];
  FillPage(page, entries);
  int row = 0;
  // FillPage fills entries from the front, so the first empty song ends the drawn rows; the rest
  // are hidden below.
  for (; row < kRows && !entries[row].Song.Empty(); ++row) {
    const TPageEntry& e = entries[row];
    // A picture that fails leaves the song panel empty; the rest of the
    // row is this entry's all the same.
    if (!LoadSongPicture(PanelSong[row], "songname.png", e.Song)) FreePanelPicture(PanelSong[row]);
    AnsiString name;
    // A stored name is copied up to its first zero byte and at most four characters. Without a
    // stored name the name stays empty.
    if (const char* stored = SysData.GetRankName(int8_t(level_), e.Song); stored != nullptr)
      for (int i = 0; i < kNameMaxChars && stored[i] != 0; ++i) name += stored[i];
    if (alphabet_ != nullptr) alphabet_->Draw(PanelName[row], name);
    NumScore[row]->SetNumber(e.Score);
    ShowRow(row, true);
  }
  for (; row < kRows; ++row) ShowRow(row, false);
  // With no listed song, both page numbers show 0 and both arrows stay disabled. Otherwise, page
  // index 1 of 3 shows 2 and 3, with both arrows enabled.
  if (pageCount_ > 0) {
    page_ = page;
    NumCurPg->SetNumber(page + 1);
    NumMaxPg->SetNumber(pageCount_);
    BtnBack->SetEnabled(page != 0);
    BtnFwd->SetEnabled(page != pageCount_ - 1);
  } else {
    page_ = 0;
    NumCurPg->SetNumber(0);
    NumMaxPg->SetNumber(0);
    BtnBack->SetEnabled(false);
    BtnFwd->SetEnabled(false);
  }
  return true;
}

void TSongRankingMenu::PanelCreate(TObject* Sender) {
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  // The panel's text is the picture's file name, set in the constructor.
  if (panel != nullptr) LoadPanelPicture(panel, panel->GetText(), Files());
}

void TSongRankingMenu::SwitchLevel(int level) {
  // Choosing the level already shown plays no sound and keeps the current page.
  if (level_ == level) return;
  PlaySe(kPageSe);
  level_ = uint8_t(level);
  // A new level recounts its pages and starts again from the first page.
  pageCount_ = CountPages();
  ShowPage(0);
}

void TSongRankingMenu::BtnNormalClick(TObject*) { SwitchLevel(kNormal); }

void TSongRankingMenu::BtnHardClick(TObject*) { SwitchLevel(kHard); }

void TSongRankingMenu::BtnEasyClick(TObject*) { SwitchLevel(kEasy); }

void TSongRankingMenu::BtnFwdClick(TObject*) {
  // With no pages, page_ 0 >= -1 holds and the click does nothing.
  if (page_ >= pageCount_ - 1) return;
  PlaySe(kPageSe);
  ShowPage(page_ + 1);
}

void TSongRankingMenu::BtnBackClick(TObject*) {
  if (page_ <= 0) return;
  PlaySe(kPageSe);
  ShowPage(page_ - 1);
}

void TSongRankingMenu::BtnExitClick(TObject*) {
  PlaySe(kExitSe);
  // The sound starts first, then code 0 goes to the main thread.
  NotifyMainThread(0);
}
