// The online ranking screen as a state machine: every handler checks the
// state it may act in, changes it, and calls UpdateScreen, which derives
// what is shown and enabled from the state alone. The three exchanges run
// on the game thread between two waits, so no handler runs during one.
//
// The password is in no log line and no file. It is kept in the entry
// field, which Release wipes, and sent escaped in the upload body, which
// is wiped after the request, as the request text is. The wiping is best
// effort: the temporaries these strings are built from, the buffers they
// leave behind when they grow, and the transport's own copies are freed
// without it.
#include "game/screens/net/PNetRankMenu.h"

#include <string.h>

#include <algorithm>

#include "core/base/Zomemman.h"
#include "game/screens/net/Sslcom.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SongId.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "media/pixels/Zorgbbits.h"
#include "plat/Clipboard.h"
#include "plat/Ui.h"
#include "plat/VirtualKeys.h"

namespace {

// "ＭＳ ゴシック", the fixed-pitch Shift-JIS face of every text.
constexpr const char* kTextFont = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
// The charset set on every text's font, alongside the fixed-pitch face named above.
constexpr uint8_t kShiftJisCharset = 128;

// Titles per music-list page, in two columns of ten; every page count below is the count over rows
// rounded up, so 45 titles give (45+19)/20 = 3 pages.
constexpr int kListRows = 20;
// Ranking entries per page, in one column; rank 23 falls on page (23-1)/10 = 2, which lists ranks
// 21 to 30.
constexpr int kRankRows = 10;

// Each box fills the message window's four text rows in order; an empty string blanks its row, so
// the connecting box puts its two lines in the middle rows.
const char* const kConnectingBox[4] = {"", "インターネットに", "接続中……", ""};
const char* const kNotConnectedBox[4] = {"インターネットに", "接続されていません。", "接続してからやり直して下さい。", ""};
const char* const kMusicListFailedBox[4] = {"通信に失敗しました。", "サーバーから曲リストが", "取得できませんでした。", ""};
const char* const kRankingFailedBox[4] = {"通信に失敗しました。", "サーバーからランキングが", "取得できませんでした。", ""};
const char* const kUploadFailedBox[4] = {"通信に失敗しました。", "サーバーにスコアを", "登録できませんでした。", ""};

// Builds the font of each text on the screen; the height passes straight through, sign included,
// as the caller gives it.
TFont TextFont(int height) {
  TFont font;
  font.Name = kTextFont;
  font.Height = height;
  font.Pitch = fpFixed;
  font.Charset = kShiftJisCharset;
  return font;
}

// Runs an exchange and the reading of its reply: read's result, or false
// when it raised anything but the game's own stop, which the game thread
// must see.
template <class F>
bool ReadReply(F&& read) {
  try {
    return read();
  } catch (const EGameStop&) {
    // Rethrown unchanged; its handler comes first so that, were the stop type derived from
    // std::exception, the next handler could not swallow it.
    throw;
  } catch (const std::exception&) {
    // Any other standard exception, from the transport or the parsing, counts as a failed
    // exchange, so the caller shows its failure box; anything not derived from std::exception
    // passes through.
    return false;
  }
}

// Zeroes the characters before clearing, since clear alone leaves the old bytes in the buffer; an
// empty string is only cleared.
void Wipe(AnsiString& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace

// The panel tree is only declared here; Setup creates it with AllCreate.
TInternetRankMenu::TInternetRankMenu(TComponent* AOwner) : TScreenModule(AOwner) { DeclarePanels(); }

// Release runs only when IsCreated reports the screen as created, so a module destroyed without
// Setup frees nothing it never made.
TInternetRankMenu::~TInternetRankMenu() {
  if (IsCreated()) Release();
}

void TInternetRankMenu::DeclarePanels() {
  using U = TInternetRankMenu;
  TPanelBuilder<U> b(this);
  // Every text is black, anti-aliased, in the fixed-pitch face; the
  // form's font height is twice the size but for the page numbers, the
  // names and the box lines.
  b.Panel(InternetRankingPanel, "InternetRankingPanel").Size(640, 480)
      .OnKeyPress(ZO_HANDLER(U::MessageWinKeyPress));
  // The three level buttons sit side by side, 70 pixels apart, at y 73.
  b.Btn(BtnSongSel, "BtnSongSel").Parent("InternetRankingPanel").At(90, 73).Picture("RankBtnSongsel.png")
      .Pats(1, 1, 0, 1, 1).OnClick(ZO_HANDLER(U::BtnSongSelClick));
  b.Btn(BtnEasy, "BtnEasy").Parent("InternetRankingPanel").At(219, 73).Picture("RankBtnEasy.png")
      .Pats(1, 1, 1, 0, 1).OnClick(ZO_HANDLER(U::BtnEasyClick));
  b.Btn(BtnNormal, "BtnNormal").Parent("InternetRankingPanel").At(289, 73).Picture("RankBtnNormal.png")
      .Pats(1, 1, 1, 0, 1).OnClick(ZO_HANDLER(U::BtnNormalClick));
  b.Btn(BtnHard, "BtnHard").Parent("InternetRankingPanel").At(359, 73).Picture("RankBtnHard.png")
      .Pats(1, 1, 1, 0, 1).OnClick(ZO_HANDLER(U::BtnHardClick));
  b.Btn(BtnBackPage, "BtnBackPage").Parent("InternetRankingPanel").At(483, 70).Picture("RankBtnBack.png")
      .Pats(1, 1, 0, 1, 1).AnimeWait(4).OnClick(ZO_HANDLER(U::BtnBackPageClick));
  b.Btn(BtnNextPage, "BtnNextPage").Parent("InternetRankingPanel").At(548, 70).Picture("RankBtnNext.png")
      .Pats(1, 1, 0, 1, 1).AnimeWait(4).OnClick(ZO_HANDLER(U::BtnNextPageClick));
  // The current page and the page count sit between the page buttons; both start as 0 and are set
  // by ShowListPage and ShowRankingPage.
  b.Text(TxtCurPage, "TxtCurPage").Parent("InternetRankingPanel").At(498, 71).Size(16, 16).Text("0")
      .AntiAliase(true).TextColor(0, 0, 0).FontSize(16).Font(TextFont(-16)).Centering(true).TextBuffer();
  b.Text(TxtMaxPage, "TxtMaxPage").Parent("InternetRankingPanel").At(525, 73).Size(16, 16).Text("0")
      .AntiAliase(true).TextColor(0, 0, 0).FontSize(16).Font(TextFont(-16)).Centering(true).TextBuffer();
  b.Text(TxtSongTitle, "TxtSongTitle").Parent("InternetRankingPanel").At(203, 97).Size(224, 14)
      .AntiAliase(true).TextColor(0, 0, 0).FontSize(14).Font(TextFont(-28)).Centering(true).TextBuffer();
  b.Btn(BtnUpload, "BtnUpload").Parent("InternetRankingPanel").At(90, 442).Picture("RankBtnUpload.png")
      .Pats(1, 1, 0, 1, 1).OnClick(ZO_HANDLER(U::BtnUploadClick));
  b.Btn(BtnExit, "BtnExit").Parent("InternetRankingPanel").At(490, 442).Picture("RankBtnExit.png")
      .Pats(1, 1, 0, 1, 1).OnClick(ZO_HANDLER(U::BtnExitClick));
  // Rows 0 to 9 form the left column at x 56, rows 10 to 19 the right one at x 351, 33 pixels
  // apart, so row 13 lands at (351, 209); the Tag holds the row, which the handlers read back.
  for (int i = 0; i < kListRows; ++i)
    b.Text(SongList[i], FormatStr("SongList%02d", i)).Parent("InternetRankingPanel")
        .At(i < 10 ? 56 : 351, 110 + 33 * (i % 10)).Size(224, 14).Tag(i).AntiAliase(true).TextColor(0, 0, 0)
        .FontSize(14).Font(TextFont(-28)).TextBuffer();
  // The note and the cursor get no position here; SetListCursor places them.
  b.Btn(SongNote, "SongNote").Parent("InternetRankingPanel").Size(18, 28).Picture("RankNote.png")
      .Pats(9, 0, 0, 0, 0).AnimeWait(4);
  b.Panel(SongCursor, "SongCursor").Parent("InternetRankingPanel").Size(224, 24).Picture("RankCursor.png");
  // Each clickable area starts 20 pixels left of and 7 above its title, and is what the hover and
  // click handlers receive as Sender.
  for (int i = 0; i < kListRows; ++i)
    b.Panel(SongListArea[i], FormatStr("SongListArea%02d", i)).Parent("InternetRankingPanel")
        .At(i < 10 ? 36 : 331, 103 + 33 * (i % 10)).Size(244, 28).Tag(i)
        .OnMouseDown(ZO_HANDLER(U::SongListAreaMouseDown)).OnMouseEnter(ZO_HANDLER(U::SongListAreaMouseEnter))
        .OnMouseLeave(ZO_HANDLER(U::SongListAreaMouseLeave));
  // Ranking rows are 30 pixels apart from y 130, with number, points and name in three separate
  // columns.
  for (int r = 0; r < kRankRows; ++r)
    b.Text(RankNum[r], FormatStr("RankNum%02d", r)).Parent("InternetRankingPanel").At(70, 130 + 30 * r)
        .Size(48, 24).AntiAliase(true).TextColor(0, 0, 0).FontSize(24).Font(TextFont(-48)).TextBuffer();
  for (int r = 0; r < kRankRows; ++r)
    b.Text(RankPoint[r], FormatStr("RankPoint%02d", r)).Parent("InternetRankingPanel").At(130, 130 + 30 * r)
        .Size(108, 24).AntiAliase(true).TextColor(0, 0, 0).FontSize(24).Font(TextFont(-48)).TextBuffer();
  for (int r = 0; r < kRankRows; ++r)
    b.Text(RankName[r], FormatStr("RankName%02d", r)).Parent("InternetRankingPanel").At(330, 130 + 30 * r)
        .Size(240, 24).AntiAliase(true).TextColor(0, 0, 0).FontSize(24).Font(TextFont(-24)).TextBuffer();
  b.Panel(YourPointsTag, "YourPointsTag").Parent("InternetRankingPanel").At(239, 442).Size(105, 14)
      .Picture("RankYourPoints.png");
  b.Text(YourPoints, "YourPoints").Parent("InternetRankingPanel").At(351, 442).Size(63, 14).AntiAliase(true)
      .TextColor(0, 0, 0).FontSize(14).Font(TextFont(-28)).TextBuffer();
  // A full-screen panel behind the message window; UpdateScreen shows it for boxes and waits.
  b.Panel(DialogPanel, "DialogPanel").Parent("InternetRankingPanel").Size(640, 480);
  b.Panel(MessageWin, "MessageWin").Parent("DialogPanel").At(195, 165).Size(250, 150).KeyControl(true)
      .Picture("RankMesWindow.png").OnKeyDown(ZO_HANDLER(U::MessageWinKeyDown))
      .OnKeyPress(ZO_HANDLER(U::MessageWinKeyPress));
  b.Panel(InputFrame, "InputFrame").Parent("MessageWin").At(29, 70).Size(194, 32).Picture("RankInputFrame.png");
  // Rows are 16 pixels apart from y 40; in entry mode the third holds the ID and the fourth the
  // password, so only those two take clicks.
  for (int i = 0; i < 4; ++i) {
    auto&& r = b.Text(MesText[i], FormatStr("MesText%d", i + 1));
    r.Parent("MessageWin").At(29, 40 + 16 * i).Size(192, 12).AntiAliase(true).TextColor(0, 0, 0).FontSize(12)
        .Font(TextFont(-12)).TextBuffer();
    if (i == 2) r.OnMouseDown(ZO_HANDLER(U::MesText3MouseDown));
    if (i == 3) r.OnMouseDown(ZO_HANDLER(U::MesText4MouseDown));
  }
  b.Btn(BtnOK, "BtnOK").Parent("MessageWin").At(95, 116).Picture("RankBtnOK.png").Pats(1, 1, 0, 1, 1)
      .OnClick(ZO_HANDLER(U::BtnOKClick));
  b.Btn(Caret, "Caret").Parent("MessageWin").At(65, 72).Size(6, 12).Picture("RankCaret.png")
      .Pats(2, 0, 0, 0, 0).AnimeWait(10).MouseTrans(true);
}

// A background that fails to load is kept as null, which UpdateScreen then sets as the panel image
// and Release skips; the password starts empty and the ID comes from the saved online ID on every
// Setup.
bool TInternetRankMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  LoadNetSettings(net_);
  InternetRankingPanel->AllCreate();
  if (!LoadPicture(listBackground_, nullptr, "RankBGNetSel.png", files)) listBackground_ = nullptr;
  if (!LoadPicture(rankingBackground_, nullptr, "RankBGNetRank.png", files)) rankingBackground_ = nullptr;
  musicIds_ = std::make_unique<TStringList>();
  musicTitles_ = std::make_unique<TStringList>();
  rankingNames_ = std::make_unique<TStringList>();
  entry_.SetText(TRankEntry::kPassword, "");
  entry_.SetText(TRankEntry::kId, SysData.GetOnlineId());
  return true;
}

void TInternetRankMenu::Release() {
  // The panel drops its image before the backgrounds it may point at are deleted.
  if (InternetRankingPanel != nullptr) InternetRankingPanel->SetImage(nullptr);
  if (MemMan != nullptr) {
    if (listBackground_ != nullptr) MemMan->Delete(listBackground_);
    if (rankingBackground_ != nullptr) MemMan->Delete(rankingBackground_);
  }
  // Nulled even without MemMan, so a second Release deletes nothing twice.
  listBackground_ = rankingBackground_ = nullptr;
  musicIds_.reset();
  musicTitles_.reset();
  rankingNames_.reset();
  // The password is never stored; its field is wiped with the screen.
  entry_.WipePassword();
  if (InternetRankingPanel != nullptr) InternetRankingPanel->AllRelease();
  TScreenModule::Release();
}

// The attention sound plays only for outcome boxes, not for the connecting box.
void TInternetRankMenu::ShowBox(const char* const (&lines)[4], bool attention) {
  for (int i = 0; i < 4; ++i) MesText[i]->SetText(lines[i]);
  if (attention) PlaySe("SysSEAttention.adp");
}

// The state is set before UpdateScreen so that it takes the message branch, which brings up the
// box and its OK button.
void TInternetRankMenu::ShowMessage(int okAction, const char* const (&lines)[4]) {
  state_ = kMessage;
  okAction_ = okAction;
  UpdateScreen();
  ShowBox(lines, true);
}

// Level codes are 0 Normal, 1 Hard, 2 Easy, as the click handlers pass them.
void TInternetRankMenu::UpdateLevelButtons() {
  BtnNormal->SetSelected(level_ == 0);
  BtnHard->SetSelected(level_ == 1);
  BtnEasy->SetSelected(level_ == 2);
}

// Only kList and kRanking have pages to turn; every other state disables both buttons, and with no
// entries pages is 0, so next would need a page below -1 and stays off.
void TInternetRankMenu::UpdatePageButtons() {
  bool back = false, next = false;
  if (state_ == kList) {
    const int pages = (musicCount_ + kListRows - 1) / kListRows;
    back = listPage_ > 0;
    next = listPage_ < pages - 1;
  } else if (state_ == kRanking) {
    const int pages = (rankingCount_ + kRankRows - 1) / kRankRows;
    back = rankingPage_ > 0;
    next = rankingPage_ < pages - 1;
  }
  BtnBackPage->SetEnabled(back);
  BtnNextPage->SetEnabled(next);
}

void TInternetRankMenu::UpdateScreen() {
  // Until ShowConnecting sets a state the panels stay as declared.
  if (state_ == kMade) return;
  // A message changes only the box and its OK button; the view behind stays as the previous state
  // left it, so a failed ranking still shows its empty page under the box.
  if (state_ == kMessage) {
    DialogPanel->SetVisible(true);
    BtnOK->SetVisible(true);
    InputFrame->SetVisible(false);
    Caret->SetVisible(false);
    DialogPanel->SetActive();
    return;
  }
  const bool listView = state_ == kListWait || state_ == kList;
  // Waits and the entry put the box over the view and disable the level, song-select and exit
  // buttons, so none of them can start a second exchange meanwhile.
  const bool boxUp = state_ == kListWait || state_ == kRankingWait || state_ == kEntry || state_ == kUploadWait;
  const bool hasScore = localScore_ >= 0;
  InternetRankingPanel->SetImage(listView ? listBackground_ : rankingBackground_);
  InternetRankingPanel->SetModify();
  BtnSongSel->SetVisible(!listView);
  for (TZoRGBBtn* btn : {BtnSongSel, BtnEasy, BtnNormal, BtnHard, BtnExit}) btn->SetEnabled(!boxUp);
  UpdateLevelButtons();
  UpdatePageButtons();
  TxtSongTitle->SetVisible(!listView);
  BtnUpload->SetVisible(!listView);
  // Upload needs a local score, which LoadLocalScore leaves at -1 when there is none, and no box
  // up.
  BtnUpload->SetEnabled(!boxUp && hasScore);
  for (TZoRGBText* t : SongList) t->SetVisible(listView);
  // Every redraw drops the hovered row; the mouse must enter a row again to show the cursor.
  SetListCursor(-1);
  for (int r = 0; r < kRankRows; ++r) {
    RankNum[r]->SetVisible(!listView);
    RankPoint[r]->SetVisible(!listView);
    RankName[r]->SetVisible(!listView);
  }
  YourPointsTag->SetVisible(!listView && hasScore);
  YourPoints->SetVisible(!listView && hasScore);
  DialogPanel->SetVisible(boxUp);
  if (boxUp) DialogPanel->SetActive();
  InputFrame->SetVisible(state_ == kEntry);
  BtnOK->SetVisible(state_ == kEntry);
  // Reached in every state but kMade and kMessage, so the caret is hidden once the entry box
  // closes.
  DrawEntry();
}

void TInternetRankMenu::ShowListPage() {
  // The page is clamped into the pages that exist: page 5 with 45 titles becomes 2; with no titles
  // it stays 0 and the counter reads 0 of 0.
  const int pages = (musicCount_ + kListRows - 1) / kListRows;
  listPage_ = pages == 0 ? 0 : std::clamp(listPage_, 0, pages - 1);
  TxtCurPage->SetText(pages == 0 ? "0" : IntToStr(listPage_ + 1));
  TxtMaxPage->SetText(IntToStr(pages));
  for (int i = 0; i < kListRows; ++i) {
    // Page 2 row 4 is entry 44, shown with 45 titles; row 5 would be entry 45 and is blanked.
    const int entry = listPage_ * kListRows + i;
    SongList[i]->SetText(entry < musicCount_ ? CutText((*musicTitles_)[entry], kTitleBytes) : AnsiString());
  }
  UpdatePageButtons();
  SetListCursor(-1);
}

void TInternetRankMenu::ShowRankingPage() {
  const int pages = (rankingCount_ + kRankRows - 1) / kRankRows;
  // A rank past the entries the server sent still shows a page that exists.
  rankingPage_ = pages == 0 ? 0 : std::clamp(rankingPage_, 0, pages - 1);
  TxtCurPage->SetText(pages == 0 ? "0" : IntToStr(rankingPage_ + 1));
  TxtMaxPage->SetText(IntToStr(pages));
  for (int r = 0; r < kRankRows; ++r) {
    const int entry = rankingPage_ * kRankRows + r;
    // An entry shows only when both the count and the names list reach it, so a shorter names list
    // blanks the rest of the page.
    const bool shown = entry < rankingCount_ && entry < rankingNames_->Count();
    RankNum[r]->SetText(shown ? FormatStr("%3d", entry + 1) : AnsiString());
    // Points are right-aligned in nine columns, rank numbers in three.
    RankPoint[r]->SetText(shown ? FormatStr("%9d", int(rankingScores_[entry])) : AnsiString());
    RankName[r]->SetText(shown ? CutText((*rankingNames_)[entry], kRankNameBytes) : AnsiString());
  }
  UpdatePageButtons();
}

void TInternetRankMenu::SetListCursor(int row) {
  // A row is kept only when its entry exists on the current page; anything else, -1 included,
  // hides the note and the cursor.
  listCursor_ = row >= 0 && row < kListRows && listPage_ * kListRows + row < musicCount_ ? row : -1;
  if (listCursor_ < 0) {
    SongNote->SetVisible(false);
    SongCursor->SetVisible(false);
    return;
  }
  // Row 13 gives r 3 in the right column: the note at (331, 202), over its click area, and the
  // cursor at (351, 204).
  const int r = listCursor_ % 10;
  const bool right = listCursor_ >= 10;
  SongNote->SetOffsetX(right ? 331 : 36);
  SongNote->SetOffsetY(103 + 33 * r);
  SongCursor->SetOffsetX(right ? 351 : 56);
  SongCursor->SetOffsetY(105 + 33 * r);
  SongNote->SetVisible(true);
  SongCursor->SetVisible(true);
}

void TInternetRankMenu::LoadLocalScore() {
  // Keyed as the local records key songs: four characters upper-cased.
  TSongID id;
  SetSongId(id, musicId_);
  localScore_ = -1;
  localCheck_ = 0;
  // A score of 0 counts as none, and one above INT32_MAX is dropped so it fits int32_t; either way
  // localScore_ stays -1 and the check 0.
  if (!id.Empty() && SysData.HasSong(id)) {
    const uint32_t score = SysData.GetScore(int8_t(level_), id);
    if (score != 0 && score <= uint32_t(INT32_MAX)) {
      localScore_ = int32_t(score);
      localCheck_ = SysData.GetRankCheck(int8_t(level_), id);
    }
  }
  // Without a score the text keeps its old value, but UpdateScreen hides it.
  if (localScore_ >= 0) YourPoints->SetText(FormatStr("%9d", int(localScore_)));
}

void TInternetRankMenu::AskRanking() {
  // The state changes first, so ShowRankingPage leaves the page buttons disabled; the old ranking
  // is emptied, an empty page shows under the connecting box, and exit code 1 goes to the game
  // thread.
  state_ = kRankingWait;
  UpdateScreen();
  rankingPage_ = 0;
  rankingCount_ = 0;
  rankingNames_->Clear();
  ShowRankingPage();
  ShowBox(kConnectingBox, false);
  NotifyMainThread(1);
}

void TInternetRankMenu::StartUpload() {
  // Only the ID is saved to the records, before the exchange and whatever its outcome; the
  // password stays in the entry field.
  SysData.SetOnlineId(entry_.Field(TRankEntry::kId).text);
  state_ = kUploadWait;
  UpdateScreen();
  ShowBox(kConnectingBox, false);
  NotifyMainThread(2);
}

// The list page is reset and drawn from whatever count is held, which is 0 before any list has
// loaded.
void TInternetRankMenu::ShowConnecting(int level) {
  level_ = level;
  state_ = kListWait;
  UpdateScreen();
  listPage_ = 0;
  ShowListPage();
  ShowBox(kConnectingBox, false);
}

// True after showing a box whose OK leaves the screen, so callers return without any exchange.
bool TInternetRankMenu::NotConnected() {
  if (IsInternetAvailable(net_)) return false;
  ShowMessage(kOkLeave, kNotConnectedBox);
  return true;
}

int TInternetRankMenu::RequestMusicList(TStringList& lines) {
  // -1 when the transport fails, otherwise ParseReply's code, 0 for a good reply.
  return HttpsGet(net_, kMusicListPath, lines) ? ParseReply(lines) : -1;
}

int TInternetRankMenu::PostRankingRequest(TStringList& lines) {
  return HttpsPost(net_, kRankingPath, RankingBody(musicId_, level_), lines) ? ParseReply(lines) : -1;
}

// The body carries the password, so it is wiped right after the request, sent or not.
int TInternetRankMenu::PostScore(TStringList& lines) {
  AnsiString body = UploadBody(entry_.Field(TRankEntry::kId).text, entry_.Field(TRankEntry::kPassword).text,
                               musicId_, level_, localScore_, localCheck_);
  const bool sent = HttpsPost(net_, kUploadPath, body, lines);
  Wipe(body);
  return sent ? ParseReply(lines) : -1;
}

void TInternetRankMenu::LoadMusicList() {
  if (NotConnected()) return;
  // The state moves to kList only inside the lambda, after a good reply; on failure it stays
  // kListWait until ShowMessage puts up a box whose OK leaves.
  const bool loaded = ReadReply([&] {
    TStringList lines;
    if (RequestMusicList(lines) != 0) return false;
    musicCount_ = ReadMusicList(lines, *musicIds_, *musicTitles_);
    state_ = kList;
    UpdateScreen();
    listPage_ = 0;
    ShowListPage();
    return true;
  });
  if (!loaded) ShowMessage(kOkLeave, kMusicListFailedBox);
}

void TInternetRankMenu::LoadRanking() {
  if (NotConnected()) return;
  const bool loaded = ReadReply([&] {
    TStringList lines;
    if (PostRankingRequest(lines) != 0) return false;
    rankingCount_ = ParseRanking(lines, *rankingNames_, rankingScores_);
    state_ = kRanking;
    UpdateScreen();
    rankingPage_ = 0;
    ShowRankingPage();
    return true;
  });
  // A failed ranking returns to the song list on OK rather than leaving the screen.
  if (!loaded) ShowMessage(kOkList, kRankingFailedBox);
}

void TInternetRankMenu::UploadScore() {
  if (NotConnected()) return;
  const bool uploaded = ReadReply([&] {
    TStringList lines;
    int32_t rank = 0;
    // An error code or a missing rank line is a failure; the upload reply also carries the
    // ranking, read into the same lists.
    if (PostScore(lines) != 0 || !ReadUploadRank(lines, rank)) return false;
    rankingCount_ = ParseRanking(lines, *rankingNames_, rankingScores_);
    // The page holding the rank: rank 23 gives (23-1)/10 = 2; a rank of 0 or below shows page 0
    // and the out-of-ranking line.
    rankingPage_ = rank > 0 ? (rank - 1) / kRankRows : 0;
    ShowRankingPage();
    const AnsiString rankLine =
        rank > 0 ? FormatStr("順位は%d位でした。", int(rank)) : AnsiString("順位はランク外でした。");
    // Set directly rather than through ShowMessage because the rank line is built here; OK returns
    // to kRanking, whose UpdateScreen enables the page buttons that ShowRankingPage left off
    // during kUploadWait.
    state_ = kMessage;
    okAction_ = kOkRanking;
    UpdateScreen();
    for (int i = 0; i < 4; ++i) MesText[i]->SetText("");
    MesText[0]->SetText("アップロードに成功しました。");
    MesText[1]->SetText(rankLine);
    PlaySe("SysSEAttention.adp");
    return true;
  });
  if (!uploaded) ShowMessage(kOkList, kUploadFailedBox);
}

void TInternetRankMenu::SongListAreaMouseEnter(TObject* Sender) {
  const int row = static_cast<TComponent*>(Sender)->Tag();
  // The click sound plays only when the cursor moves; SetListCursor refuses an empty row and hides
  // the cursor.
  if (state_ != kList || row == listCursor_) return;
  PlaySe("SysSEClick02.adp");
  SetListCursor(row);
}

void TInternetRankMenu::SongListAreaMouseLeave(TObject* Sender) {
  const int row = static_cast<TComponent*>(Sender)->Tag();
  // Only the cursor's own row clears it, so a leave that arrives after the next row's enter does
  // not undo the move.
  if (state_ == kList && row == listCursor_) SetListCursor(-1);
}

void TInternetRankMenu::SongListAreaMouseDown(TObject* Sender, TMouseButton, TShiftState, int, int) {
  if (state_ != kList) return;
  const int row = static_cast<TComponent*>(Sender)->Tag();
  // A press on a row the cursor is not on moves it there first; on an empty row the cursor becomes
  // -1 and the press does nothing.
  if (row != listCursor_) SetListCursor(row);
  if (listCursor_ < 0) return;
  const int entry = listPage_ * kListRows + listCursor_;
  musicId_ = (*musicIds_)[entry];
  TxtSongTitle->SetText(CutText((*musicTitles_)[entry], kTitleBytes));
  LoadLocalScore();
  // The ID, title and local score are set before AskRanking, since the ranking request body is
  // built from musicId_ and level_.
  AskRanking();
  PlaySe("SysSEPage.adp");
}

void TInternetRankMenu::ChangeLevel(int level) {
  // Only the list and ranking views change level, and the current level is ignored; in the list
  // the level is just kept for the next song.
  if ((state_ != kList && state_ != kRanking) || level == level_) return;
  level_ = level;
  UpdateLevelButtons();
  if (state_ == kRanking) {
    LoadLocalScore();
    AskRanking();
  }
  PlaySe("SysSEPage.adp");
}

void TInternetRankMenu::BtnEasyClick(TObject*) { ChangeLevel(2); }
void TInternetRankMenu::BtnNormalClick(TObject*) { ChangeLevel(0); }
void TInternetRankMenu::BtnHardClick(TObject*) { ChangeLevel(1); }

// The page sound plays only when a page was actually turned.
void TInternetRankMenu::BtnBackPageClick(TObject*) {
  if (state_ == kList && listPage_ > 0) {
    --listPage_;
    ShowListPage();
  } else if (state_ == kRanking && rankingPage_ > 0) {
    --rankingPage_;
    ShowRankingPage();
  } else {
    return;
  }
  PlaySe("SysSEPage.adp");
}

void TInternetRankMenu::BtnNextPageClick(TObject*) {
  // Bounded by the same rounded-up page count as UpdatePageButtons.
  if (state_ == kList && listPage_ < (musicCount_ + kListRows - 1) / kListRows - 1) {
    ++listPage_;
    ShowListPage();
  } else if (state_ == kRanking && rankingPage_ < (rankingCount_ + kRankRows - 1) / kRankRows - 1) {
    ++rankingPage_;
    ShowRankingPage();
  } else {
    return;
  }
  PlaySe("SysSEPage.adp");
}

// Returns to the list already loaded, without a new request; the button is hidden in the list view
// and disabled while a box is up.
void TInternetRankMenu::BtnSongSelClick(TObject*) {
  state_ = kList;
  UpdateScreen();
  ShowListPage();
  PlaySe("SysSEPage.adp");
}

void TInternetRankMenu::BtnUploadClick(TObject*) {
  if (state_ != kRanking || localScore_ < 0) return;
  state_ = kEntry;
  okAction_ = kOkUpload;
  MesText[0]->SetText("IDとPasswordを入力して下さい。");
  MesText[1]->SetText("ESCキーでキャンセルできます。");
  entry_.SetText(TRankEntry::kPassword, entry_.Field(TRankEntry::kPassword).text);
  entry_.SetText(TRankEntry::kId, entry_.Field(TRankEntry::kId).text);
  // The caret starts in the ID field when it is empty, else in the password field.
  entry_.SetCurrent(entry_.Field(TRankEntry::kId).text.empty() ? TRankEntry::kId : TRankEntry::kPassword);
  UpdateScreen();
}

void TInternetRankMenu::BtnOKClick(TObject*) {
  // okAction_ was set by whatever put the box up; kOkLeave hands exit code 0 to the game thread,
  // and kOkUpload sends the entered ID and password.
  switch (okAction_) {
    case kOkLeave:
      NotifyMainThread(0);
      break;
    case kOkList:
      state_ = kList;
      UpdateScreen();
      ShowListPage();
      break;
    case kOkUpload:
      StartUpload();
      break;
    case kOkRanking:
      state_ = kRanking;
      UpdateScreen();
      break;
  }
}

void TInternetRankMenu::BtnExitClick(TObject*) {
  PlaySe("SysSEClick05.adp");
  NotifyMainThread(0);
}

void TInternetRankMenu::DrawEntry() {
  if (state_ == kEntry) {
    // Outside kEntry these rows keep the box's message text.
    MesText[2]->SetText(entry_.Line(TRankEntry::kId));
    MesText[3]->SetText(entry_.Line(TRankEntry::kPassword));
  }
  const TRankEntry::TField& f = entry_.Field(entry_.Current());
  // The caret shows only during entry and while its column lies inside the field's columns; at
  // column 4 its x is 65 plus four character widths.
  const bool shown = state_ == kEntry && f.caret >= 0 && f.caret < TRankEntry::kColumns;
  Caret->SetOffsetX(65 + TRankEntry::kCharPixels * f.caret);
  // 72 and 88 are the y of the third and fourth text rows, the ID and password lines.
  Caret->SetOffsetY(entry_.Current() == TRankEntry::kId ? 72 : 88);
  Caret->SetVisible(shown);
}

void TInternetRankMenu::MessageWinKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  if (state_ != kEntry) return;
  // Editing keys fall through to DrawEntry; Enter and Escape change state and redraw through
  // UpdateScreen; any other key returns untouched.
  switch (Key) {
    case plat::vk::kBack: entry_.BackSpace(); break;
    case plat::vk::kDelete: entry_.Delete(); break;
    case plat::vk::kLeft: entry_.Left(); break;
    case plat::vk::kRight: entry_.Right(); break;
    case plat::vk::kHome: entry_.Home(); break;
    case plat::vk::kEnd: entry_.End(); break;
    case plat::vk::kTab: entry_.Tab(); break;
    case plat::vk::kReturn: return StartUpload();
    case plat::vk::kEscape:
      state_ = kRanking;
      UpdateScreen();
      return;
    case 'V':
      // Only Ctrl+V pastes, and only when the form has a UI with a clipboard.
      if (!Shift.Contains(ssCtrl)) return;
      if (GameForm != nullptr && GameForm->Ui() != nullptr && GameForm->Ui()->GetClipboard() != nullptr)
        entry_.Paste(GameForm->Ui()->GetClipboard()->GetText());
      break;
    default: return;
  }
  DrawEntry();
}

void TInternetRankMenu::MessageWinKeyPress(TObject*, char& Key) {
  if (state_ != kEntry) return;
  // Redraws only when the entry accepted the typed character.
  if (entry_.Type(Key)) DrawEntry();
}

void TInternetRankMenu::MesText3MouseDown(TObject*, TMouseButton, TShiftState, int X, int) {
  if (state_ != kEntry) return;
  // The press's X picks the caret column in the ID line, as in the password line below.
  entry_.ClickLine(TRankEntry::kId, X);
  DrawEntry();
}

void TInternetRankMenu::MesText4MouseDown(TObject*, TMouseButton, TShiftState, int X, int) {
  if (state_ != kEntry) return;
  entry_.ClickLine(TRankEntry::kPassword, X);
  DrawEntry();
}
