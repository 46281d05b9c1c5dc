// The music player. The channel is the truth: each animation tick reads
// whether the BGM plays and where, and the player's own "playing" only
// says that it meant a track to play. A start that fails leaves it
// stopped, so an ended track and a missing file are never confused and a
// missing file is opened once per press, not once per tick.
#include "game/screens/extras/PMusicMenu.h"

#include <string>

#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"

namespace {

const char* const kMusicLeaveSe = "SysSERain04.adp";
// Setup loads this picture once and lends it, with its alpha, to all four number widgets; Release
// takes it back from them before freeing it.
const char* const kDigitsPicture = "MusicTimeNum.png";

// The list's two columns of rows.
constexpr int kRowsLeft = 12;
// Rows 0..11 sit at kRowLeftX and the rest at kRowRightX, each kRowPitch below the one above; row
// 13, for example, lands at (331, 79 + 28 * 1 = 107).
constexpr int kRowLeftX = 47;
constexpr int kRowRightX = 331;
constexpr int kRowTop = 79;
constexpr int kRowPitch = 28;
constexpr int kRowWidth = 280;
constexpr int kRowHeight = 21;

}  // namespace

TMusicSelMenu::TMusicSelMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TMusicSelMenu;
  TPanelBuilder<S> b(this);
  b.Panel(MusicSelPanel, "MusicSelPanel").At(0, 0).Size(kScreenWidth, kScreenHeight).Picture("MusicScreen.png")
      .OnAnime(ZO_HANDLER(S::MusicSelPanelAnime));
  b.Panel(NamesPanel, "NamesPanel").Parent("MusicSelPanel").At(47, 79).Size(544, 323).Picture("MusicSongName.png");
  b.Panel(LightPanel, "LightPanel").Parent("MusicSelPanel").Size(kRowWidth, kRowHeight).Picture("MusicSelect.png");
  // Every row is built, but only rows below kTracks get an index and a click handler.
  for (int i = 0; i < kRows; ++i) {
    const bool left = i < kRowsLeft;
    auto row = b.Btn(BtnSelBgm[i], "BtnSelBgm" + std::to_string(i));
    row.Parent("MusicSelPanel")
        .At(left ? kRowLeftX : kRowRightX, kRowTop + kRowPitch * (left ? i : i - kRowsLeft))
        .Size(kRowWidth, kRowHeight);
    // The last row is not a track: it has no handler.
    if (i < kTracks) row.Index(i).OnClick(ZO_HANDLER(S::BtnSelBgm0Click));
  }

  struct SmallButton {
    TZoRGBBtn*& field;
    const char* name;
    int x, y, side;
    const char* picture;
    TPanelHandler<void (S::*)(TObject*)> click;
  };
  const SmallButton small[] = {
      {BtnIxBack, "BtnIxBack", 407, 349, 21, "MusicBtnBack.png", ZO_HANDLER(S::BtnIxBackClick)},
      {BtnIxPlay, "BtnIxPlay", 434, 349, 21, "MusicBtnPlay.png", ZO_HANDLER(S::BtnIxPlayClick)},
      {BtnStop, "BtnStop", 461, 349, 21, "MusicBtnStop.png", ZO_HANDLER(S::BtnStopClick)},
      {BtnIxFwd, "BtnIxFwd", 488, 349, 21, "MusicBtnNext.png", ZO_HANDLER(S::BtnIxFwdClick)},
      {BtnRepeat, "BtnRepeat", 539, 354, 16, "MusicBtnOneRep.png", ZO_HANDLER(S::BtnRepeatClick)},
      {BtnLoop, "BtnLoop", 560, 354, 16, "MusicBtnAllRep.png", ZO_HANDLER(S::BtnLoopClick)},
  };
  // All six small buttons share one picture layout of five blocks, so only their place, size and
  // picture differ.
  for (const SmallButton& s : small)
    b.Btn(s.field, s.name).Parent("MusicSelPanel").At(s.x, s.y).Size(s.side, s.side).Picture(s.picture).NumBlock(5)
        .PatFocus(1).PatSelected(1).PatDown(1).PatDisable(1).OnClick(s.click);
  b.Btn(BtnEnd, "BtnEnd").Parent("MusicSelPanel").At(494, 411).Size(96, 28).Picture("MusicBtnExit.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(S::BtnEndClick));

  // NumTrack10 and NumTrack1 show the tens and units of the track number; NumMin and NumSec show
  // the play time in two columns each.
  b.Num(NumTrack10, "NumTrack10").Parent("MusicSelPanel").At(457, 381).Size(16, 14).Column(1);
  b.Num(NumTrack1, "NumTrack1").Parent("MusicSelPanel").At(465, 381).Size(16, 14).Column(1);
  b.Num(NumMin, "NumMin").Parent("MusicSelPanel").At(512, 381).Size(16, 14).Column(2);
  b.Num(NumSec, "NumSec").Parent("MusicSelPanel").At(547, 381).Size(16, 14).Column(2);
}

bool TMusicSelMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  // SelectTrack passes these rows as the Sender, so the light panel can be moved to them.
  for (int i = 0; i < kTracks; ++i) trackButtons_[i] = BtnSelBgm[i];
  // If the digits cannot load, only the base is released and the number widgets never get a
  // picture.
  if (!LoadPicture(digits_, &digitsAlpha_, kDigitsPicture, files)) {
    TScreenModule::Release();
    return false;
  }
  for (TZoRGBNum* n : {NumTrack1, NumTrack10, NumMin, NumSec}) {
    n->SetImage(digits_);
    n->SetAlpha(digitsAlpha_);
    n->SetMaskMode(1);
  }
  MusicSelPanel->AllCreate();
  // Selects row 0 and stops the BGM, so the screen always opens stopped.
  Reset();
  return true;
}

void TMusicSelMenu::Release() {
  // Detaching before the delete keeps the widgets from holding freed pictures.
  for (TZoRGBNum* n : {NumTrack1, NumTrack10, NumMin, NumSec}) {
    n->SetImage(nullptr);
    n->SetAlpha(nullptr);
  }
  if (MemMan != nullptr) {
    MemMan->Delete(digits_);
    MemMan->Delete(digitsAlpha_);
  }
  TScreenModule::Release();
}

bool TMusicSelMenu::Reset() {
  // Reset always returns true.
  SelectTrack(0);
  mode_ = kModeStop;
  if (GameForm != nullptr) GameForm->StopBgm(true);
  playing_ = false;
  return true;
}

void TMusicSelMenu::SelectTrack(int index) {
  // An index outside 0..kTracks - 1 changes nothing.
  if (index < 0 || index >= kTracks) return;
  selection_ = index;
  BtnSelBgm0Click(trackButtons_[index], index);
}

bool TMusicSelMenu::PlayTrack(int index) {
  if (GameForm == nullptr || index < 0 || index >= kTracks) return false;
  // The current BGM is stopped first, so a failed PlayBgm leaves silence rather than the old
  // track.
  GameForm->StopBgm(false);
  return GameForm->PlayBgm(kTrackNumbers[index], false, false);
}

void TMusicSelMenu::StartSelection() {
  playing_ = PlayTrack(selection_);
  // After a failed start, the clock reads 0:00 instead of keeping the last track's time.
  if (!playing_) ShowTime(0, 0);
}

void TMusicSelMenu::ShowTime(int minutes, int seconds) {
  NumMin->SetNumber(minutes);
  NumSec->SetNumber(seconds);
}

void TMusicSelMenu::BtnSelBgm0Click(TObject* Sender, int index) {
  // The selection is taken even when Sender is not a panel; only the light panel's move needs the
  // row.
  selection_ = index;
  auto* row = dynamic_cast<TZoRGBPanel*>(Sender);
  if (row == nullptr) return;
  LightPanel->SetOffsetX(row->OffsetX());
  LightPanel->SetOffsetY(row->OffsetY());
}

// Adding kTracks keeps the sum positive, so going back from row 0 wraps to the last track.
void TMusicSelMenu::BtnIxBackClick(TObject*) { SelectTrack((selection_ + kTracks - 1) % kTracks); }

void TMusicSelMenu::BtnIxFwdClick(TObject*) { SelectTrack((selection_ + kTracks + 1) % kTracks); }

void TMusicSelMenu::BtnIxPlayClick(TObject*) { StartSelection(); }

void TMusicSelMenu::BtnStopClick(TObject*) {
  if (GameForm != nullptr) GameForm->StopBgm(false);
  playing_ = false;
}

// Turning Loop on replaces Repeat with kModeAll, because each tick selects exactly one of the two
// buttons from mode_.
void TMusicSelMenu::BtnLoopClick(TObject*) { mode_ = BtnLoop->Selected() ? kModeStop : kModeAll; }

void TMusicSelMenu::BtnRepeatClick(TObject*) { mode_ = BtnRepeat->Selected() ? kModeStop : kModeRepeat; }

void TMusicSelMenu::BtnEndClick(TObject* Sender) {
  BtnStopClick(Sender);
  PlaySe(kMusicLeaveSe);
  NotifyMainThread(0);
}

void TMusicSelMenu::MusicSelPanelAnime(TObject*) {
  // Track numbers shown start at 1: selection 11 shows as 12, which is tens 1 and units 2.
  const int number = selection_ + 1;
  NumTrack10->SetNumber(number / 10);
  NumTrack1->SetNumber(number % 10);
  NumTrack10->SetVisible(true);
  NumTrack1->SetVisible(true);
  BtnLoop->SetSelected(mode_ == kModeAll);
  BtnRepeat->SetSelected(mode_ == kModeRepeat);

  if (GameForm != nullptr && GameForm->IsBgmPlaying()) {
    // Whole seconds of the channel's position: 125400 ms gives 125 s, shown as 2:05.
    const int seconds = GameForm->GetBgmPositionMs() / 1000;
    ShowTime(seconds / 60, seconds % 60);
    // Another row chosen while a track plays: switch to it now.
    if (GameForm->GetBgmTrack() != kTrackNumbers[selection_]) StartSelection();
  } else if (playing_) {
    // The track has ended.
    ShowTime(0, 0);
    // An ended track in kModeAll moves to the next row and plays it, wrapping after the last;
    // kModeRepeat plays the same row again; any other mode stops.
    switch (mode_) {
      case kModeAll:
        BtnIxFwdClick(BtnIxFwd);
        StartSelection();
        break;
      case kModeRepeat: StartSelection(); break;
      default: BtnStopClick(BtnStop); break;
    }
  }

  // The Play and Stop buttons follow the player's intent, not the channel, so a failed start shows
  // Stop.
  BtnIxPlay->SetSelected(playing_);
  BtnStop->SetSelected(!playing_);
}
