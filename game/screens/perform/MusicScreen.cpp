// The performance screen's panels, set-up and release.
//
// Pictures shared by a set of panels (the curtain strips, the gauge pips,
// the score digits) belong to the set's first panel alone: the others only
// show them, and release takes them off the others before the first one's
// are freed, so a failure at any step of set-up frees each picture once.
// Release is the one way back from any point of set-up.
#include <algorithm>
#include <cstdio>
#include <string>

#include "game/screens/perform/CheckSeed.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/OwnedPtr.h"
#include "game/screens/perform/song/SongFolder.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/window/GameForm.h"

namespace {

// Curtain strips stand this many pixels apart, and each one's view of the shared curtain picture
// is shifted by the same step, so strip 2 sits at y 32 and shows the picture from row 32 on.
constexpr int32_t kStripHeight = 16;
// Builds a panel name with a two-digit index, e.g. ("PopBig", 3) gives "PopBig03"; snprintf cuts
// any name past 31 characters.
std::string Numbered(const char* stem, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%02d", stem, i);
  return name;
}

// Takes the set's picture off every panel but the first.
void Unshare(TZoRGBPanel* const* set, int count) {
  // Starts at 1 because the first panel owns the picture, and skips null panels so it can run
  // after a set-up that stopped before the panels were created.
  for (int i = 1; i < count; ++i) {
    if (set[i] == nullptr) continue;
    set[i]->SetImage(nullptr);
    set[i]->SetAlpha(nullptr);
  }
}

// Gives every other panel of the set the first panel's image, alpha and mask mode; each panel must
// exist and the first one's picture must already be loaded, as LoadScreenPictures makes sure right
// before each call.
void Share(TZoRGBPanel* const* set, int count) {
  for (int i = 1; i < count; ++i) {
    set[i]->SetImage(set[0]->Image());
    set[i]->SetAlpha(set[0]->Alpha());
    set[i]->SetMaskMode(set[0]->MaskMode());
  }
}

}  // namespace

// Only declares the panel tree, which Setup creates through MusicPanel->AllCreate; most panels sit
// under MusicPanel, while the gauge pips and score digits sit under ScoreFrameP.
void TMusicUnit::DeclarePanels() {
  using S = TMusicUnit;
  TPanelBuilder<S> b(this);
  b.Panel(MusicPanel, "MusicPanel").At(0, 0).Size(640, 480).NoMouse();
  b.Panel(BGPanel, "BGPanel").Parent("MusicPanel").At(0, 0).Size(640, 300).NoMouse()
      .OnDraw(ZO_HANDLER(S::BGPanelDraw));
  for (int i = 0; i < kCurtainStrips; ++i)
    b.Panel(Curtain[i], Numbered("Curtain", i)).Parent("MusicPanel").At(0, kStripHeight * i).Size(640, 16)
        .NumBlock(3).NoMouse();
  b.Panel(TitleP, "TitleP").Parent("MusicPanel").At(82, 56).Size(480, 188).Hidden().NoMouse();
  b.Panel(SheetP, "SheetP").Parent("MusicPanel").At(154, 300).Size(486, 188).NoMouse()
      .OnDraw(ZO_HANDLER(S::SheetPDraw));
  b.Panel(ScoreFrameP, "ScoreFrameP").Parent("MusicPanel").At(0, 300).Size(154, 180).NoMouse();
  // Tens pips stand 22 px apart at y 108 and units pips 11 px apart at y 142, each with 20 blocks.
  for (int i = 0; i < kGaugeTens; ++i)
    b.Panel(PopBig[i], Numbered("PopBig", i)).Parent("ScoreFrameP").At(24 + 22 * i, 108).Size(19, 22)
        .NumBlock(20).NoMouse();
  for (int i = 0; i < kGaugeUnits; ++i)
    b.Panel(PopSmall[i], Numbered("PopSmall", i)).Parent("ScoreFrameP").At(24 + 11 * i, 142).Size(8, 11)
        .NumBlock(20).NoMouse();
  // Digits run right to left: Score[0] is at x 123, Score[1] at x 110 and so on, and only Score[0]
  // is shown at first.
  for (int i = 0; i < kScoreDigits; ++i)
    b.Panel(Score[i], Numbered("Score", i)).Parent("ScoreFrameP").At(123 - 13 * i, 60).Size(12, 20)
        .NumBlock(10).Visible(i == 0).NoMouse();
  b.Panel(FrameBottom, "FrameBottom").Parent("MusicPanel").At(32, 284).Size(576, 16).NoMouse();
  b.Panel(HitLamp, "HitLamp").Parent("MusicPanel").At(239, 300).Size(25, 27).Hidden().NoMouse();
  b.Panel(GClef, "GClef").Parent("MusicPanel").At(140, 270).Size(96, 240).NoMouse();
  b.Panel(FrameLeft, "FrameLeft").Parent("MusicPanel").At(0, 0).Size(32, 303).NoMouse();
  b.Panel(FrameRight, "FrameRight").Parent("MusicPanel").At(608, 0).Size(32, 303).NoMouse();
  b.Panel(FrameTop, "FrameTop").Parent("MusicPanel").At(32, 0).Size(576, 32).NoMouse();
  b.Panel(WordP, "WordP").Parent("MusicPanel").At(32, 262).Size(576, 26).Hidden().NoMouse()
      .OnDraw(ZO_HANDLER(S::WordPDraw));
  b.Panel(ContinueCount, "ContinueCount").Parent("MusicPanel").At(110, 56).Size(420, 120).NumBlock(12)
      .Hidden().NoMouse();
  b.Panel(ContinueInfo, "ContinueInfo").Parent("MusicPanel").At(194, 157).Size(250, 100).Hidden().NoMouse();
  b.Panel(PushAnyKey, "PushAnyKey").Parent("MusicPanel").At(237, 40).Size(166, 96).NumBlock(2).Hidden()
      .NoMouse();
}

bool TMusicUnit::Setup(TFileMan* files, const TSongID& song) {
  // A second call on a loaded screen keeps what is already set up and ignores the song passed in.
  if (FLoaded) return true;
  TScreenModule::Setup(files);
  FSongId = song;
  FTitle = TitleP;
  // The && chain stops at the first step that fails, and Release then undoes whichever steps had
  // run.
  const bool ok = IsValidSongFolder(true, song) && FSong.AllocTables() && MusicPanel->AllCreate() &&
                  CreateBlankPanelPicture(BGPanel, 0) && LoadScreenPictures() && FLyrics.Setup() &&
                  SetupDirectInput() && LoadSong();
  if (!ok) {
    Release();
    return false;
  }
  TRulesSettings settings;
  settings.Level = FLoader.Settings().Level;
  settings.AutoMode = FLoader.Settings().AutoMode;
  settings.CharAnime = FCharAnime != 0;
  settings.CheckSeed = LoadCheckSeed();
  // Settings and the note table are handed over first, then the play state is reset and play
  // started, the same calls ResetForContinue and StartPlaying make on later starts.
  FRules.SetSettings(settings);
  FRules.SetNotes(FSong.Notes(), FSong.NoteCount());
  FRules.ResetPlayState();
  FRules.StartPlay();
  // The displays show the starting gauge and score from the first frame;
  // the judgement redraws them only as they change.
  ShowGauge(FRules.Gauge());
  ShowScore(FRules.Score());
  // With a song stream the play clock learns its sample format and, when a mixer is present, the
  // mixer's output latency and rate; without a mixer no output is set.
  if (const DirectX::TDSoundStream* stream = FSong.SongStream()) {
    FPlayClock.SetFormat(uint32_t(stream->SamplesPerSec()), stream->Channels(), stream->BitsPerSample());
    const plat::SoftMixer* mixer = FSound != nullptr ? FSound->DirectSound() : nullptr;
    if (mixer != nullptr) FPlayClock.SetOutput(mixer->OutputLatencyFrames(), mixer->OutputFormat().rate);
  }
  FPlayClock.Reset();
  PrepareFrame();
  // FLoaded is set only here, after every step has succeeded.
  FLoaded = true;
  return true;
}

bool TMusicUnit::LoadScreenPictures() {
  TFileMan* files = Files();
  // Each Share follows the successful load of its set's first picture, so a failure before it
  // leaves the other panels with nothing borrowed.
  if (!LoadPanelPicture(Curtain[0], "SongCurtain.png", files)) return false;
  Share(Curtain, kCurtainStrips);
  for (int i = 0; i < kCurtainStrips; ++i) Curtain[i]->SetOffsetY(kStripHeight * i);
  if (!CreateBlankPanelPicture(TitleP, 1)) return false;
  if (!LoadPanelPicture(SheetP, "SongSheet.bmp", files)) return false;
  // The note, letter and clef pictures belong to no panel: they are held in their own bitmaps and
  // freed by DeleteOwned in ReleaseScreenPictures.
  if (!LoadPicture(FNoteBits, &FNoteAlpha, "SongNote.png", files)) return false;
  if (!LoadPicture(FLetterBits, &FLetterAlpha, "SongAlphabet.png", files)) return false;
  if (!LoadPanelPicture(ScoreFrameP, "SongScoreFrame.bmp", files)) return false;
  if (!LoadPanelPicture(PopBig[0], "SongPopLarge.bmp", files)) return false;
  Share(PopBig, kGaugeTens);
  if (!LoadPanelPicture(PopSmall[0], "SongPopSmall.bmp", files)) return false;
  Share(PopSmall, kGaugeUnits);
  if (!LoadPanelPicture(Score[0], "SongScore.bmp", files)) return false;
  Share(Score, kScoreDigits);
  if (!LoadPanelPicture(FrameBottom, "SongFrameBottom.png", files)) return false;
  if (!LoadPanelPicture(HitLamp, "SongHitLamp.bmp", files)) return false;
  if (!CreateBlankPanelPicture(GClef, 1)) return false;
  if (!LoadPicture(FClefBits, &FClefAlpha, "SongGclef.png", files)) return false;
  if (!LoadPanelPicture(FrameLeft, "SongFrameLeft.png", files)) return false;
  if (!LoadPanelPicture(FrameRight, "SongFrameRight.png", files)) return false;
  return LoadPanelPicture(FrameTop, "SongFrameTop.png", files);
}

void TMusicUnit::Release() {
  // The screen's pictures are freed before MusicPanel->AllRelease, while their panels are still
  // there.
  ReleaseSong();
  ReleaseDirectInput();
  ReleaseScreenPictures();
  FLyrics.Release();
  if (MusicPanel != nullptr) MusicPanel->AllRelease();
  FSong.FreeTables();
  FreePromptPictures();
  FState = kStateIdle;
  // Clearing FLoaded lets the next Setup run in full.
  FLoaded = false;
  TScreenModule::Release();
}

void TMusicUnit::ReleaseScreenPictures() {
  // The shared pictures come off the borrowing panels first, so freeing the owners below frees
  // each picture once.
  Unshare(Curtain, kCurtainStrips);
  Unshare(PopBig, kGaugeTens);
  Unshare(PopSmall, kGaugeUnits);
  Unshare(Score, kScoreDigits);
  // Every panel that owns a picture, BGPanel's blank one included; null entries are skipped.
  TZoRGBPanel* const owners[] = {BGPanel,  Curtain[0],  TitleP,  SheetP,    ScoreFrameP, PopBig[0], PopSmall[0],
                                 Score[0], FrameBottom, HitLamp, GClef,     FrameLeft,   FrameRight, FrameTop};
  for (TZoRGBPanel* panel : owners)
    if (panel != nullptr) FreePanelPicture(panel);
  DeleteOwned(FNoteBits);
  DeleteOwned(FNoteAlpha);
  DeleteOwned(FLetterBits);
  DeleteOwned(FLetterAlpha);
  DeleteOwned(FClefBits);
  DeleteOwned(FClefAlpha);
}

void TMusicUnit::FreePromptPictures() {
  // Runs after the continue prompt is answered and again from Release; each panel is hidden before
  // its picture goes.
  if (ContinueCount != nullptr) {
    ContinueCount->SetVisible(false);
    FreePanelPicture(ContinueCount);
  }
  if (ContinueInfo != nullptr) {
    ContinueInfo->SetVisible(false);
    FreePanelPicture(ContinueInfo);
  }
}
