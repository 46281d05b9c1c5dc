// TAvgUnit, the adventure screen: the script machine, the stage, the text
// windows and the player's modes (skip, Ctrl, auto) over a small state
// machine run once a frame. It hosts the script commands (IAdvHost),
// hands its exit codes to the game thread, and reaches the game window
// and the game-state record only through what its maker gives it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "game/script/stage/StagePort.h"
#include "game/script/vm/AdvHost.h"
#include "game/shell/flow/SceneExits.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"

struct TAtomicFileOps;
class IScreenWindow;
class TGameData;
class TScriptEngine;
class TMapUnit;
class TSubWinUnit;
class TTextWindow;

// The wait states of the adventure screen.
enum TAvgState : int8_t {
  asNone = 0,
  asRun = 1,
  asTimedWait = 2,
  asClickWait = 3,
  asStageAnime = 4,
  asWindowAnime = 5,
  asSelOpening = 6,
  asSelClosing = 7,
  asSelWait = 8,
  asMapOpening = 9,
  asMapClosing = 10,
  asMapWait = 11,
};

// ms as frames at 30 a second: at least one, and a huge ms clamps
// instead of wrapping.
int32_t AvgMsToFrames(int64_t ms);

class TAvgUnit : public TScreenModule, public IAvgUnit, public IAdvHost {
 public:
  // Returns of RunUntilYield a frame may make at most: with the frame's
  // step allowance, it keeps a script that never waits from holding the
  // frame (and the game lock) for ever.
  static constexpr int kScriptRunsPerFrame = 64;

  using TStageMaker = std::function<IStage*(TComponent* owner)>;

  explicit TAvgUnit(TComponent* AOwner);
  ~TAvgUnit() override;

  // The maker of the stage, set before Setup by whoever makes the screen.
  // The stage it makes is a component of owner (this screen), which
  // destroys it with DestroyObject when it releases.
  void SetStageMaker(TStageMaker maker) { stageMaker_ = std::move(maker); }
  // The window the screen plays, draws and fades through, and the
  // game-state record it shows, given by the maker before Setup (which
  // fails without them); the text windows get both from the screen.
  void SetPorts(IScreenWindow& window, TGameData& record) {
    window_ = &window;
    record_ = &record;
  }

  // IScreen.
  bool Setup(TFileMan* files) override;
  void Release() override;
  TZoRGBPanel* Panel() override { return AvgPanel; }

  // IAvgUnit.
  void BeginScene(const AnsiString& scene) override;
  void ContinueFromSave() override;
  void Resume() override;
  void FrameUpdate(int ticks) override;
  bool IsScriptRunning() override { return running_; }
  int32_t ExitArgument() override { return exitArgument_; }
  TClosedCallback ExitDialogClosedHandler() override;
  TClosedCallback ConfigClosedHandler() override;
  TClosedCallback SaveMenuClosedHandler() override;
  void SetOverlayScreens(IConfigMenu* config, ISaveMenu* save, IExitUnit* exit) override;

  void RebuildAfterSceneJump();

  // IAdvHost.
  void ShowText(std::string_view piece, int32_t timePerChar) override;
  void LineFeed() override;
  void ClearWindow() override;
  void UpdateMessageWindow() override;
  void ChangeNovelMode() override;
  void RedrawPage() override;
  void ShowCursor() override;
  void HideCursor() override;
  void ShowPlaceName(int32_t place) override;
  void UpdateDateWindow(bool immediate) override;
  void UpdateTimeWindow(bool immediate) override;
  void SnapClock() override;
  void ApplyRainPicture() override;
  void WaitMs(int32_t ms) override;
  void ClickWait() override;
  void OpenSelection() override;
  void OpenMap() override;
  void HandOver(int32_t code, int32_t argument) override;
  void PlayVoice(int32_t id, int32_t x, int32_t z) override;
  void PlaySe(int32_t number, int32_t x, int32_t z) override;
  void StopSe() override;
  void PlayLoopSe(int32_t number, bool fadeIn, int32_t x, int32_t z) override;
  void StopLoopSe(bool fade) override;
  void PlayBgm(int32_t track, bool loop, bool crossfade) override;
  void StopBgm(bool fade) override;
  void SetBgmLevel(int32_t level) override;
  void SetVoiceLevel(int32_t level) override;
  void SetSeLevel(int32_t level) override;
  void SetLoopSeLevel(int32_t level) override;
  void SetRainSoundLevel(int32_t level) override;
  void SetRainSound(int32_t number) override;
  void ChangeStage(int32_t transition) override;
  void ChangeCharacters() override;
  void StageEffect(int32_t effect) override;

  // The player's advance (a click or Enter): ends a click wait, hurries
  // the others, and switches skip and auto off outside the choices.
  void Advance();
  // The click and key handlers of the panels and units.
  void AvgPanelKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void AvgPanelKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void AvgPanelMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, const TPoint& MousePos,
                          bool& Handled);
  void SetSkipMode(bool on);
  void SetAutoMode(bool on);

  // The overlays; each open gives false when its permission or the
  // overlay mode forbids it, and the callers then advance instead.
  bool OpenMenu();
  bool HideWindows();
  bool OpenBacklog();
  bool OpenConfig();
  bool OpenSaveMenu(int32_t mode);
  void ScrollBacklog(int delta);
  // The file steps a save from the menu writes with; tests fail one.
  void SetSaveFileOps(const TAtomicFileOps* ops) { saveOps_ = ops; }
  uint8_t HideState() const { return hideState_; }
  uint8_t BacklogState() const { return backlogState_; }
  uint8_t MenuState() const { return menuState_; }
  uint8_t ExitState() const { return exitState_; }
  uint8_t ConfigState() const { return configState_; }
  uint8_t SaveState() const { return saveState_; }
  int32_t OverlayBits() const { return overlayBits_; }
  int32_t BacklogTop() const { return backlogTop_; }
  int32_t BacklogLastTop() const { return backlogLastTop_; }
  bool MayOpenMenu() const { return mayMenu_; }

  // What tests and the input routing read.
  int8_t State() const { return state_; }
  bool SkipMode() const { return skipMode_; }
  bool AutoMode() const { return autoMode_; }
  bool CtrlHeld() const { return ctrl_; }
  bool ClickFlag() const { return click_; }
  int32_t OverlayMode() const { return overlayMode_; }
  int32_t WaitTimer() const { return waitTimer_; }
  int32_t CursorCounter() const { return cursorCounter_; }
  int32_t VoicePack() const { return voicePack_; }
  bool Skipping() const;
  bool Hurried() const;
  TScriptEngine* Engine() const { return engine_.get(); }
  IStage* Stage() const { return stage_; }
  TSubWinUnit* SubWin() const { return subWin_; }
  TMapUnit* Map() const { return map_; }
  TFileMan* SeFiles() const { return seFiles_; }
  TFileMan* VoiceFiles() const { return voiceFiles_; }

  TZoRGBPanel* AvgPanel = nullptr;

 private:
  void StartRunning();
  // Puts the screen back as the game-state record has it: the stage's
  // background and characters (on the map, its backdrop and none), its
  // weather, day part and rain, the text window the record has on (none
  // on the map), and the date and time windows. A load, a scene jump and
  // the map's opening and close all go through here, so one record always
  // gives one screen. True when the stage started a transition.
  bool ShowRecordScreen(bool onMap, bool immediate);
  // The record's screen at once, with its page, buttons, clock and cursor.
  void RebuildScreen();
  void SetState(int8_t s);
  // The state-1 loop within the frame's allowance.
  void RunScript();
  void EndClickWait();
  TTextWindow& CurrentWindow();
  bool StageOutOfDate() const;
  void RememberStage();
  // Restarts the stage on the record's day part, weather and rain.
  bool RestartStage(int transition);
  // The record's stage requests; on the map, its backdrop and no
  // characters.
  void GiveStageRecord(bool mapWait, int32_t mode);
  void ClearModes();
  // Input and overlays.
  void LeftClick();
  void RightClick();
  void MiddleClick();
  void LookClick();
  void ModeButton(bool autoButton);
  void BacklogBar();
  void ChooseSelection();
  void ChooseMapPoint();
  void FillMap();
  void RegisterClick();
  void RecomputeOverlay();
  void UpdateMenuButtons();
  void MenuClosed();
  void PerformMenuItem(int item);
  void ShowWindows();
  void CloseBacklog();
  void ExitDialogClosed();
  void ConfigClosed();
  void SaveMenuClosed();
  void SaveMenuAction();
  void OverlayFrame(int ticks);
  // The fade between the adventure and the configuration or save screen:
  // from and to drawn as pictures A and B, and the window's transition
  // drawn through its draw hooks. False when it cannot start (a missing or
  // bad mask among them), with nothing left behind.
  bool StartOverlayFade(const char* mask, TZoRGBPanel* from, TZoRGBPanel* to);
  void EndOverlayFade();
  bool OverlayFading() const;
  void ShowConfigPanel(bool shown);
  void ReleaseUnits();
  IScreenWindow& Window() const { return *window_; }
  TGameData& Record() const { return *record_; }

  TStageMaker stageMaker_;
  IScreenWindow* window_ = nullptr;
  TGameData* record_ = nullptr;
  TFileMan* seFiles_ = nullptr;
  TFileMan* voiceFiles_ = nullptr;
  int32_t voicePack_ = -1;
  std::unique_ptr<TScriptEngine> engine_;
  IStage* stage_ = nullptr;
  TSubWinUnit* subWin_ = nullptr;
  TMapUnit* map_ = nullptr;

  bool running_ = false;
  int32_t dayPart_ = 0, weather_ = 0, rain_ = 0;
  bool click_ = false, skipMode_ = false, autoMode_ = false, ctrl_ = false;
  int8_t state_ = asNone;
  int32_t overlayMode_ = 0;
  int32_t overlayBits_ = 0;
  bool mayHide_ = false, mayBacklog_ = false, mayMenu_ = false, mayConfig_ = false, maySave_ = false;
  uint8_t hideState_ = 0, backlogState_ = 0, menuState_ = 0, exitState_ = 0, configState_ = 0, saveState_ = 0;
  int32_t saveMode_ = 0;
  int32_t cursorCounter_ = 1;
  int32_t waitTimer_ = 0;
  int32_t exitArgument_ = 0;
  int32_t backlogLastTop_ = 0;
  int32_t backlogTop_ = 0;
  const TAtomicFileOps* saveOps_ = nullptr;

  IConfigMenu* config_ = nullptr;
  ISaveMenu* save_ = nullptr;
  IExitUnit* exit_ = nullptr;
};
