/*
 * The adventure screen: it builds a 640x480 panel, puts a script engine, a stage, a map unit and a
 * sub-window unit on it, and routes their clicks back into its own handlers. The engine has this
 * screen as its host; the text, wait, stage and sound methods here set state_, FrameUpdate carries
 * each state forward until it is asRun again, and RunScript then runs the engine within a
 * per-frame step budget. The game record holds what is on screen, so StartRunning can rebuild the
 * whole screen from a save and return to the wait it was in. Setup must succeed before anything
 * else, and Release tears the parts down in the reverse order Setup made them.
 */
#include "game/script/adventure/AvgU.h"

#include <algorithm>
#include <cstdio>

#include "core/archives/Zofileserv.h"
#include "game/script/adventure/MapU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/script/vm/ScriptEngine.h"
#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/ScreenWindow.h"
#include "game/shell/window/MainThread.h"
#include "plat/VirtualKeys.h"

namespace {

// Formats one integer into a 64-byte buffer, cutting longer output at 63 characters; for example
// Format("vlse%03d.wav", 7) gives "vlse007.wav".
AnsiString Format(const char* pattern, int32_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, n);
  return AnsiString(buf);
}

}  // namespace

// One panel at the origin covering 640x480 takes the keyboard and sends key-down, key-up and wheel
// events to this module.
TAvgUnit::TAvgUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  using U = TAvgUnit;
  TPanelBuilder<U> b(this);
  b.Panel(AvgPanel, "AvgPanel").At(0, 0).Size(640, 480).KeyControl(true)
      .OnKeyDown(ZO_HANDLER(U::AvgPanelKeyDown)).OnKeyUp(ZO_HANDLER(U::AvgPanelKeyUp))
      .OnMouseWheel(ZO_HANDLER(U::AvgPanelMouseWheel));
}

TAvgUnit::~TAvgUnit() = default;

// A second call releases the first build before building again. It returns false with no window or
// record, or when a file manager cannot be made, and throws EGameErr after releasing everything
// when the scene table or any unit fails. The created flag stays false until every unit is wired,
// so StartRunning and FrameUpdate, which test IsCreated, do nothing on a half-built screen.
bool TAvgUnit::Setup(TFileMan* files) {
  if (IsCreated()) Release();
  if (window_ == nullptr || record_ == nullptr) return false;
  TScreenModule::Setup(files);
  SetCreatedFlag(false);
  seFiles_ = MemMan->CreateVCL<TFileMan>();
  voiceFiles_ = MemMan->CreateVCL<TFileMan>();
  if (seFiles_ == nullptr || voiceFiles_ == nullptr) {
    ReleaseUnits();
    return false;
  }
  // Sound effects come from the pack, or from the folder when the pack cannot be opened.
  if (!seFiles_->InitPack("EvSE.pak")) seFiles_->InitDir("EvSE_Pak");
  // -1 means no voice pack is open, so the first PlayVoice opens one.
  voicePack_ = -1;

  // Scripts come from the global script file manager when there is one, otherwise from the files
  // passed in.
  engine_ = std::make_unique<TScriptEngine>(ScriptFileMan != nullptr ? ScriptFileMan : files);
  engine_->InstallCommands();
  engine_->SetHost(this);
  engine_->OnSceneJumped = [this] { RebuildAfterSceneJump(); };
  if (!engine_->LoadSceneTable()) {
    ReleaseUnits();
    throw EGameErr();
  }
  // The panel's children are created before the units attach to it.
  AvgPanel->AllCreate();

  // The stage comes only from the stage maker; the check below needs it.
  if (stageMaker_) stage_ = stageMaker_(this);
  map_ = MemMan->CreateVCL<TMapUnit>();
  subWin_ = MemMan->CreateVCL<TSubWinUnit>();
  // The ports must be set before the sub-window unit's Setup below.
  if (subWin_ != nullptr) subWin_->SetPorts(window_, *record_);
  if (stage_ == nullptr || map_ == nullptr || subWin_ == nullptr || !stage_->Setup(files) || !map_->Setup(files) ||
      !subWin_->Setup(files)) {
    ReleaseUnits();
    throw EGameErr();
  }
  stage_->Reset();
  stage_->Attach(AvgPanel);
  map_->Attach(AvgPanel);
  subWin_->Attach(AvgPanel);
  map_->SetCallbacks([this] { LeftClick(); }, [this] { RightClick(); }, [this] { ChooseMapPoint(); });
  stage_->SetClickHandlers([this] { LeftClick(); }, [this] { RightClick(); }, [this] { MiddleClick(); });
  // In the message window a left click advances the text instead of going to LeftClick; the last
  // two handlers are the same mode button with its flag on and off.
  subWin_->SetMesCallbacks([this] { Advance(); }, [this] { RightClick(); }, [this] { MiddleClick(); },
                           [this] { LookClick(); }, [this] { ModeButton(true); }, [this] { ModeButton(false); });
  subWin_->SetNovelCallbacks([this] { LeftClick(); }, [this] { RightClick(); }, [this] { MiddleClick(); },
                             [this] { BacklogBar(); });
  subWin_->SetSelCallbacks([this] { LeftClick(); }, [this] { RightClick(); }, [this] { MiddleClick(); },
                           [this] { ChooseSelection(); });
  subWin_->SetMenuCallback([this] { MenuClosed(); });
  SetCreatedFlag(true);
  return true;
}

// Each unit is detached, released and deleted in turn, and each step is skipped for a part that
// was never made, so this serves a failed Setup as well as Release.
void TAvgUnit::ReleaseUnits() {
  if (subWin_ != nullptr) {
    subWin_->Detach();
    subWin_->Release();
    MemMan->Delete(subWin_);
  }
  if (map_ != nullptr) {
    map_->Detach();
    map_->Release();
    MemMan->Delete(map_);
  }
  if (stage_ != nullptr) {
    stage_->Detach();
    stage_->Release();
    // The stage is a component of this screen: it dies the way its owner
    // would destroy it.
    if (auto* object = dynamic_cast<TObject*>(stage_)) DestroyObject(object); else delete stage_;
    stage_ = nullptr;
  }
  if (AvgPanel != nullptr) AvgPanel->AllRelease();
  engine_.reset();
  MemMan->Delete(seFiles_);
  MemMan->Delete(voiceFiles_);
  voicePack_ = -1;
}

void TAvgUnit::Release() {
  // A fade left running would draw through hooks into a screen that is
  // gone.
  if (OverlayFading()) EndOverlayFade();
  // Stopping running_ after the units are gone keeps RunScript and the frame loop from touching
  // them.
  ReleaseUnits();
  running_ = false;
  TScreenModule::Release();
}


void TAvgUnit::SetOverlayScreens(IConfigMenu* config, ISaveMenu* save, IExitUnit* exit) {
  config_ = config;
  save_ = save;
  exit_ = exit;
}

// Game thread calls.

void TAvgUnit::BeginScene(const AnsiString& scene) {
  // Does nothing before Setup has made the engine.
  if (engine_ == nullptr) return;
  engine_->StartScene(std::string_view(scene));
  StartRunning();
}

void TAvgUnit::ContinueFromSave() {
  if (engine_ == nullptr) return;
  // A save whose scripts can neither resume nor start their scene again
  // is not shown: the screen stays idle and the story ends.
  if (!engine_->RevalidateScripts()) {
    ErrLog.Add("Script: the saved story cannot go on with these scripts");
    return;
  }
  StartRunning();
}

void TAvgUnit::Resume() {
  if (engine_ == nullptr) return;
  // The current script is read again from its files before the run resumes.
  engine_->ReloadCurrentScript();
  StartRunning();
}

void TAvgUnit::ClearModes() {
  click_ = skipMode_ = autoMode_ = ctrl_ = false;
  overlayMode_ = overlayBits_ = 0;
  mayHide_ = mayBacklog_ = mayMenu_ = mayConfig_ = maySave_ = false;
  hideState_ = backlogState_ = menuState_ = exitState_ = configState_ = saveState_ = 0;
}

// Rebuilds the screen from the record and goes back into the wait the record was saved in. Modes
// are cleared first, a selection or the map is reopened at once, sound levels and looping sounds
// are restored, the engine gets the result it was waiting for, and the state is chosen last.
void TAvgUnit::StartRunning() {
  if (!IsCreated()) return;
  TGameData& g = Record();
  ClearModes();
  // A load from the menu over the backlog finds the novel window still in
  // the backlog's colour and with its scroll bar.
  subWin_->NovelWindow().SetTextColour(false);
  subWin_->NovelWindow().SetBacklogRange(0);
  RebuildScreen();
  const uint8_t kind = g.GetWaitKind();
  if (kind == kWaitSelection) {
    subWin_->ClearChoices();
    for (int i = 0; i < TSubWinUnit::kChoices; ++i) subWin_->SetChoice(i, g.GetChoice(i));
    subWin_->OpenSelection(true);
  } else {
    subWin_->CloseSelection(true);
  }
  if (kind == kWaitMap) {
    FillMap();
    map_->OpenMap(true);
  } else {
    map_->CloseMap(true);
  }
  subWin_->HidePlaceName();
  subWin_->CloseMenu(true);

  IScreenWindow& window = Window();
  window.SetBgmLevel(g.BgmLevel);
  // A track of 0 or less means no music was playing.
  if (g.Bgm > 0) window.PlayBgm(g.Bgm, true, false);
  window.SetVoiceLevel(g.VoiceLevel);
  window.SetSeLevel(g.SeLevel);
  window.SetPosSeLevel(g.PosSeLevel);
  // A negative number means no positional sound; otherwise it restarts at its saved position with
  // no fade.
  if (g.PosSe >= 0) window.PlayPosSe(Format("vlse%03d.wav", g.PosSe), seFiles_, {g.PosSePos.X, g.PosSePos.Y}, false);
  window.SetRainLevel(g.RainLevel);
  if (g.RainSound >= 0) window.PlayRain(g.RainSound, false);

  // A music wait gets its saved result and any other wait gets 0; a selection or map wait pushes
  // nothing here, because FrameUpdate pushes that result when the window closes.
  if (kind == kWaitMusic) {
    engine_->PushResult(g.MusicResult);
  } else if (g.Waiting && kind != kWaitSelection && kind != kWaitMap) {
    engine_->PushResult(0);
  }

  running_ = true;
  // Only a click wait, a selection or the map is resumed as a wait; every other kind runs the
  // script at once.
  switch (kind) {
    case kWaitClick:
      CurrentWindow().SetClickCursor(true);
      waitTimer_ = AvgMsToFrames(UserConfig.AutoSkipWait);
      SetState(asClickWait);
      break;
    case kWaitSelection:
      SetState(asSelWait);
      break;
    case kWaitMap:
      SetState(asMapWait);
      break;
    default:
      SetState(asRun);
      RunScript();
      break;
  }
}

// On a map wait the stage shows kMapBackground with all three character slots set to 0; otherwise
// it shows the record's background and characters.
void TAvgUnit::GiveStageRecord(bool mapWait, int32_t mode) {
  const TGameData& g = Record();
  stage_->SetDayPart(g.DayPart);
  stage_->SetWeather(g.Weather);
  stage_->SetRainLevel(g.GetRainLevel());
  if (mapWait) {
    stage_->SetBackground(kMapBackground);
    stage_->SetCharacters(0, 0, 0, mode);
  } else {
    stage_->SetBackground(g.Background);
    stage_->SetCharacters(g.Chars[0], g.Chars[1], g.Chars[2], mode);
  }
}

// Snapshots the day part, weather and rain that StageOutOfDate compares with the record, so
// ShowText and EndClickWait restart the stage only after one of them has changed.
void TAvgUnit::RememberStage() {
  dayPart_ = Record().DayPart;
  weather_ = Record().Weather;
  rain_ = Record().GetRainLevel();
}

bool TAvgUnit::StageOutOfDate() const {
  return dayPart_ != Record().DayPart || weather_ != Record().Weather || rain_ != Record().GetRainLevel();
}

namespace {

// Shows or hides a text window; an animated change leaves a window that is
// already as wanted alone, so it does not open or close again.
void ShowTextWindow(TTextWindow& w, bool show, bool immediate) {
  if (!immediate && w.IsShown() == show) return;
  if (show) w.ShowWindow(immediate); else w.HideWindow(immediate);
}

}  // namespace

// Returns whether the stage change is animated. A text window is shown only when the record's
// MesWindow is set and the map is not up, and NovelMode picks which of the two windows it is.
bool TAvgUnit::ShowRecordScreen(bool onMap, bool immediate) {
  const TGameData& g = Record();
  GiveStageRecord(onMap, 0);
  const bool changing = stage_->Change(immediate ? 0 : 1);
  RememberStage();
  const bool shown = g.MesWindow != 0 && !onMap;
  ShowTextWindow(subWin_->MesWindow(), shown && !g.NovelMode, immediate);
  ShowTextWindow(subWin_->NovelWindow(), shown && g.NovelMode, immediate);
  UpdateDateWindow(immediate);
  UpdateTimeWindow(immediate);
  return changing;
}

void TAvgUnit::RebuildScreen() {
  TGameData& g = Record();
  ShowRecordScreen(g.GetWaitKind() == kWaitMap, true);
  subWin_->MesWindow().SetClickCursor(false);
  subWin_->NovelWindow().SetClickCursor(false);
  RedrawPage();
  subWin_->SetButtons(autoMode_, skipMode_);
  subWin_->SetRainStrip(g.GetRain());
  subWin_->SnapClock();
  // The counter is set to 1 and the cursor shown; HideCursor then takes it to 0 and hides it when
  // the record has the cursor off.
  cursorCounter_ = 1;
  Window().SetCursorKind(0);
  if (!g.CursorOn) HideCursor();
}

void TAvgUnit::RebuildAfterSceneJump() {
  if (!IsCreated()) return;
  RebuildScreen();
  subWin_->CloseSelection(true);
  map_->CloseMap(true);
  subWin_->HidePlaceName();
}

// Skipping needs no overlay, a record that allows skipping, and skip mode or Ctrl; Hurried also
// counts a pending click.
bool TAvgUnit::Skipping() const {
  return overlayMode_ == 0 && !Record().NoSkip && (skipMode_ || ctrl_);
}

bool TAvgUnit::Hurried() const {
  return overlayMode_ == 0 && !Record().NoSkip && (skipMode_ || ctrl_ || click_);
}

// Hiding and the backlog are allowed only in click and selection waits, config and save in the map
// wait as well; the menu becomes allowed in any state other than asRun and is never cleared here.
void TAvgUnit::SetState(int8_t s) {
  state_ = s;
  mayHide_ = mayBacklog_ = (s == asClickWait || s == asSelWait);
  mayConfig_ = maySave_ = (s == asClickWait || s == asSelWait || s == asMapWait);
  if (s != asRun) mayMenu_ = true;
}

TTextWindow& TAvgUnit::CurrentWindow() {
  if (Record().NovelMode) return subWin_->NovelWindow();
  return subWin_->MesWindow();
}

// The runs of one frame share kScriptStepsPerFrame steps. Each run's steps are taken off with a
// clamp, so left stops at 0 instead of wrapping: with 1000 left, a run of 1200 steps leaves 0 and
// ends the loop. The loop also stops when a host call leaves asRun or the budget runs out; the end
// of the script hands control to the title.
void TAvgUnit::RunScript() {
  uint32_t left = kScriptStepsPerFrame;
  for (int runs = 0; state_ == asRun && running_ && runs < kScriptRunsPerFrame && left > 0; ++runs) {
    const bool ended = engine_->RunUntilYield(left);
    left -= std::min(left, engine_->LastSteps());
    if (ended) {
      running_ = false;
      exitArgument_ = 0;
      NotifyMainThread(kExitTitle);
      return;
    }
    if (engine_->OutOfBudget()) return;
  }
}

void TAvgUnit::FrameUpdate(int ticks) {
  // A frame with no ticks does nothing. While an overlay is up (overlayMode_ nonzero) the script
  // states are frozen, and from overlayMode_ 3 upward the units stop animating too.
  if (ticks == 0 || !IsCreated()) return;
  IScreenWindow& window = Window();
  const bool skipping = Skipping();
  if (skipping) {
    if (window.IsVoicePlaying()) window.StopVoice();
    if (window.IsSePlaying()) window.StopSe();
  }
  const bool hurried = Hurried();
  if (overlayMode_ < 3) {
    stage_->FrameUpdate(ticks, hurried);
    subWin_->FrameUpdate(ticks, hurried);
    map_->FrameUpdate(ticks, hurried);
  }
  if (overlayMode_ != 0) {
    OverlayFrame(ticks);
    return;
  }
  switch (state_) {
    case asRun:
      RunScript();
      break;
    case asTimedWait:
      waitTimer_ -= ticks;
      // A hurry ends the timed wait at once; otherwise it ends once the timer goes below 0.
      if (hurried) waitTimer_ = -1;
      if (waitTimer_ < 0) SetState(asRun);
      break;
    case asClickWait:
      // Only auto mode counts the timer down, and only while no voice is playing; a hurry ends the
      // wait in any mode.
      if (autoMode_ && !window.IsVoicePlaying()) waitTimer_ -= ticks;
      if (hurried || waitTimer_ < 0) EndClickWait();
      break;
    case asStageAnime:
      if (!stage_->IsBusy()) SetState(asRun);
      break;
    case asWindowAnime:
      if (!subWin_->MesWindow().IsBusy() && !subWin_->NovelWindow().IsBusy() && !stage_->IsBusy()) SetState(asRun);
      break;
    case asSelOpening:
      if (subWin_->SelState() == wsIdle) SetState(asSelWait);
      break;
    case asSelClosing:
      if (subWin_->SelState() == wsIdle) {
        // The choice is pushed only after the closing animation has finished.
        engine_->PushResult(subWin_->GetChoice());
        SetState(asRun);
      }
      break;
    case asMapOpening:
    case asMapClosing:
      // Opening and closing both wait for the stage, both text windows and the map to finish; only
      // a close pushes the map's result.
      if (!stage_->IsBusy() && !subWin_->MesWindow().IsBusy() && !subWin_->NovelWindow().IsBusy() &&
          !map_->IsBusy()) {
        if (state_ == asMapOpening) {
          SetState(asMapWait);
        } else {
          engine_->PushResult(map_->GetResult());
          SetState(asRun);
        }
      }
      break;
    default:
      break;
  }
}

// Text and windows.

void TAvgUnit::ShowText(std::string_view piece, int32_t timePerChar) {
  // An unread message turns skip mode off. Skip mode or Ctrl shows the text at once; otherwise,
  // unless the record forbids skipping, the time per character is scaled by the user's text speed
  // percent and kept at 1 or more, with speed 0 meaning instant. For example 30 at speed 50 gives
  // 15, and 1 at speed 50 gives 0, raised to 1.
  TGameData& g = Record();
  if (skipMode_ && !g.MessageRead) {
    skipMode_ = false;
    subWin_->SetButtons(autoMode_, skipMode_);
  }
  int32_t time = timePerChar;
  if (skipMode_ || ctrl_) {
    time = 0;
    subWin_->SnapClock();
  }
  if (time > 0 && !g.NoSkip) {
    time = UserConfig.UserTextSpeed == 0 ? 0 : std::max<int32_t>(1, time * UserConfig.UserTextSpeed / 100);
  }
  if (CurrentWindow().ShowText(AnsiString(std::string(piece)), time)) SetState(asWindowAnime);
  if (StageOutOfDate()) {
    // When the text started its own animation, the state is already asWindowAnime, so the stage
    // change does not replace it.
    const bool wasRunning = state_ == asRun;
    if (RestartStage(Skipping() ? 0 : 1) && wasRunning) SetState(asStageAnime);
  }
}

void TAvgUnit::LineFeed() { CurrentWindow().LineFeed(); }
void TAvgUnit::ClearWindow() { CurrentWindow().Clear(); }

void TAvgUnit::UpdateMessageWindow() {
  TTextWindow& w = CurrentWindow();
  if (Record().MesWindow) w.ShowWindow(Skipping()); else w.HideWindow(Skipping());
  if (w.IsBusy()) SetState(asWindowAnime);
}

// Both windows are emptied, and the record's mode decides which one is shown; the swap animates
// unless skipping.
void TAvgUnit::ChangeNovelMode() {
  TGameData& g = Record();
  subWin_->MesWindow().Clear();
  subWin_->NovelWindow().Clear();
  if (g.MesWindow) {
    const bool now = Skipping();
    if (g.NovelMode) {
      subWin_->MesWindow().HideWindow(now);
      subWin_->NovelWindow().ShowWindow(now);
    } else {
      subWin_->NovelWindow().HideWindow(now);
      subWin_->MesWindow().ShowWindow(now);
    }
    if (subWin_->MesWindow().IsBusy() || subWin_->NovelWindow().IsBusy()) SetState(asWindowAnime);
  }
  UpdateDateWindow(Skipping());
  UpdateTimeWindow(Skipping());
}

void TAvgUnit::RedrawPage() {
  TTextWindow& w = CurrentWindow();
  w.Clear();
  const int last = std::clamp<int32_t>(Record().PageLine, 0, TGameData::kPageLines - 1);
  for (int i = 0; i <= last; ++i) {
    w.ShowText(Record().GetPageLine(i), 0);
    if (i < last) w.LineFeed();
  }
}

// A counter pairs the show and hide calls: the cursor is shown only as the count rises to 1 and
// hidden only as it falls to 0.
void TAvgUnit::ShowCursor() {
  if (++cursorCounter_ == 1) Window().SetCursorKind(0);
}

void TAvgUnit::HideCursor() {
  if (--cursorCounter_ == 0) Window().SetCursorKind(-1);
}

void TAvgUnit::ShowPlaceName(int32_t place) { subWin_->ShowPlaceName(place); }

void TAvgUnit::UpdateDateWindow(bool immediate) {
  const TGameData& g = Record();
  // The date shows only outside novel mode, on a background whose place within its area is below
  // kFirstEventPicture, and when the record asks for it; UpdateTimeWindow follows the same rule.
  if (!g.NovelMode && g.Background % kBackgroundsPerArea < kFirstEventPicture && g.DateWindow) subWin_->ShowDate(immediate);
  else subWin_->HideDate(immediate);
}

void TAvgUnit::UpdateTimeWindow(bool immediate) {
  const TGameData& g = Record();
  if (!g.NovelMode && g.Background % kBackgroundsPerArea < kFirstEventPicture && g.TimeWindow) subWin_->ShowTime(immediate);
  else subWin_->HideTime(immediate);
}

void TAvgUnit::SnapClock() { subWin_->SnapClock(); }
void TAvgUnit::ApplyRainPicture() { subWin_->SetRainStrip(Record().GetRain()); }

// Waits.

void TAvgUnit::WaitMs(int32_t ms) {
  // While skipping, any wait is cut to one frame.
  int32_t frames = AvgMsToFrames(ms);
  if (Skipping()) {
    frames = 1;
    subWin_->SnapClock();
  }
  waitTimer_ = frames;
  SetState(asTimedWait);
}

void TAvgUnit::ClickWait() {
  click_ = false;
  // Under skip mode or Ctrl, a one-millisecond wait takes the place of the click wait.
  if (!skipMode_ && !ctrl_) {
    CurrentWindow().SetClickCursor(true);
    waitTimer_ = AvgMsToFrames(UserConfig.AutoSkipWait);
    SetState(asClickWait);
  } else {
    WaitMs(1);
  }
}

void TAvgUnit::EndClickWait() {
  subWin_->SnapClock();
  Window().StopVoice();
  CurrentWindow().SetClickCursor(false);
  click_ = false;
  // A stage the record has changed during the wait is restarted, and the script waits for that
  // animation.
  if (StageOutOfDate() && RestartStage(Skipping() ? 0 : 1)) {
    SetState(asStageAnime);
  } else {
    SetState(asRun);
  }
}

void TAvgUnit::OpenSelection() {
  subWin_->ClearChoices();
  for (int i = 0; i < TSubWinUnit::kChoices; ++i) subWin_->SetChoice(i, Record().GetChoice(i));
  subWin_->OpenSelection(Skipping());
  SetState(asSelOpening);
}

void TAvgUnit::FillMap() {
  map_->ClearPoints();
  for (int i = 0; i < TGameData::kMapPoints; ++i)
    if (Record().MapEnable[i]) map_->EnablePoint(i);
}

// The map shows over its backdrop on the stage, with no characters and no
// text window: the screen a save made on the map is rebuilt to. The
// opening waits for the stage, the windows and the map.
void TAvgUnit::OpenMap() {
  const bool now = Skipping();
  FillMap();
  // The frame counters are reset only when the stage change animates.
  if (ShowRecordScreen(true, now)) Window().ResetFrameCounters();
  map_->OpenMap(now);
  SetState(asMapOpening);
}

void TAvgUnit::HandOver(int32_t code, int32_t argument) {
  // Stops the script and passes the code and argument to the main thread.
  running_ = false;
  exitArgument_ = argument;
  NotifyMainThread(code);
}

// Sound.

void TAvgUnit::PlayVoice(int32_t id, int32_t x, int32_t z) {
  // The id's last six digits name the file and the three above them name the pack: 12034567 opens
  // "Voice\vlev034.pak" and plays "034567.wav". The pack is reopened only when it changes; a
  // missing pack file leaves the one already open, and voicePack_, as they were.
  if (Skipping()) return;
  const int32_t pack = (id % 1000000) / 1000;
  if (pack != voicePack_) {
    const AnsiString name = Format("Voice\\vlev%03d.pak", pack);
    if (!FileIsExist(name.c_str())) return;
    if (!voiceFiles_->InitPack(name)) {
      // The manager let go of the pack it had open before it failed.
      voicePack_ = -1;
      return;
    }
    voicePack_ = pack;
  }
  const AnsiString file = Format("%06d.wav", id % 1000000);
  if (voiceFiles_->FileIsExist(file)) Window().PlayVoice(file, voiceFiles_, {x, z});
}

void TAvgUnit::PlaySe(int32_t number, int32_t x, int32_t z) {
  if (Skipping()) return;
  Window().PlaySe(Format("vlse%03d.wav", number), seFiles_, {x, z});
}

void TAvgUnit::StopSe() {
  Window().StopSe();
}

void TAvgUnit::PlayLoopSe(int32_t number, bool fadeIn, int32_t x, int32_t z) {
  Window().PlayPosSe(Format("vlse%03d.wav", number), seFiles_, {x, z}, fadeIn);
}

void TAvgUnit::StopLoopSe(bool fade) {
  Window().StopPosSe(fade);
}

void TAvgUnit::PlayBgm(int32_t track, bool loop, bool crossfade) {
  Window().PlayBgm(track, loop, crossfade);
}

void TAvgUnit::StopBgm(bool fade) {
  Window().StopBgm(fade);
}

void TAvgUnit::SetBgmLevel(int32_t level) {
  Window().SetBgmLevel(level);
}
void TAvgUnit::SetVoiceLevel(int32_t level) {
  Window().SetVoiceLevel(level);
}
void TAvgUnit::SetSeLevel(int32_t level) {
  Window().SetSeLevel(level);
}
void TAvgUnit::SetLoopSeLevel(int32_t level) {
  Window().SetPosSeLevel(level);
}
void TAvgUnit::SetRainSoundLevel(int32_t level) {
  Window().SetRainLevel(level);
}

void TAvgUnit::SetRainSound(int32_t number) {
  // -1 stops the rain sound; any other number plays that rain sound.
  if (number == -1) Window().StopRain(true); else Window().PlayRain(number, true);
}

// Stage.

bool TAvgUnit::RestartStage(int transition) {
  // Returns whether the stage animates; the snapshot and the date and time windows are updated
  // either way.
  GiveStageRecord(false, Record().ChangeMode);
  const bool busy = stage_->Change(transition);
  if (busy) Window().ResetFrameCounters();
  RememberStage();
  UpdateDateWindow(Skipping());
  UpdateTimeWindow(Skipping());
  return busy;
}

void TAvgUnit::ChangeStage(int32_t transition) {
  // Skipping forces an instant change. A change with no animation still waits one millisecond, so
  // the script yields before the frame is drawn.
  if (Skipping()) transition = 0;
  const bool busy = RestartStage(transition);
  if (subWin_->PlaceState() != wsIdle || subWin_->PlaceWin->Visible()) subWin_->HidePlaceName();
  if (busy) SetState(asStageAnime); else WaitMs(1);
  Window().DrawFrame();
}

void TAvgUnit::ChangeCharacters() {
  // When skipping, the whole stage is rebuilt at once before the character change.
  if (Skipping()) {
    RestartStage(0);
  }
  GiveStageRecord(false, Record().ChangeMode);
  const bool busy = stage_->ChangeCharacters();
  if (busy) Window().ResetFrameCounters();
  if (busy) SetState(asStageAnime); else WaitMs(1);
  Window().DrawFrame();
}

void TAvgUnit::StageEffect(int32_t effect) {
  GiveStageRecord(false, Record().ChangeMode);
  // While skipping, the effect is not started at all and only the short wait remains.
  const bool busy = !Skipping() && stage_->StartScreenEffect(effect);
  if (busy) Window().ResetFrameCounters();
  if (busy) SetState(asStageAnime); else WaitMs(1);
  Window().DrawFrame();
}

