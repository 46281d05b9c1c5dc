// Stand-ins for the game thread's tests: a game window that records every
// call with whether the caller held the game lock and runs one scripted
// step per frame step, the same window as a screen sees it, fake screens
// for every screen interface with one shared call log, and records kept
// in memory.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/window/GameWindow.h"
#include "game/shell/window/ScreenWindow.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Object.h"
#include "rtl/SyncObjs.h"

namespace zotest {

// One logged call: its text and whether the calling thread held the lock.
struct FakeCall {
  std::string what;
  bool locked = false;
};

class FakeWindow : public virtual IGameWindow {
 public:
  using Step = std::function<void()>;

  FakeWindow();
  ~FakeWindow() override;

  // The steps frame steps run, one each, once no transition runs and no
  // voice plays. A frame step with none left raises, so a wait that was
  // not scripted ends the test instead of hanging it.
  std::deque<Step> steps;
  // Steps that hand over a code, raise, or terminate the game thread.
  static Step Hand(int code);
  static Step Terminate();
  // A step that does nothing: one frame passes.
  static Step Idle();
  template <class E>
  static Step Raise() {
    return [] { throw E(); };
  }

  bool startSucceeds = true;
  // The pixel value CopyScreenTo fills the copy with: a screen with
  // something on it, unless a test makes it black.
  uint32_t screenPixel = 0x404040;
  // Runs inside CopyScreenTo, between the making of a transition's two
  // pictures.
  Step onCopyScreen;
  // Loads of these resources raise EGameErr ("water", "halation", "mask").
  std::set<std::string> failingLoads;
  int voiceSteps = 0;
  // Raised by the next call of this name (then cleared).
  std::string raiseIn;

  std::vector<FakeCall> log;
  // The calls whose text begins with prefix, in order.
  std::vector<std::string> Calls(const std::string& prefix = "") const;
  int Count(const std::string& what) const;
  bool LockedAt(const std::string& what) const;

  TCriticalSection lock;
  std::unique_ptr<TZoRGBPanel, TObjectDeleter> root;
  IGameWindow::TUpdateHook hook;
  std::vector<TZoRGBPanel*> attached;

  // After the update hook: when the hook handed a code, the step ends
  // there and no scripted step is taken.
  void FrameStep(TStepper by) override;
  // Runs the update hook with ticks.
  void UpdateFrame(int ticks) override;
  void DrawCustomFrame() override { Log("DrawCustomFrame"); }
  bool StartTransition(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) override;
  void LoadWaterTable() override;
  void FreeWaterTable() override { Log("FreeWaterTable"); }
  void LoadHalation() override;
  void FreeHalation() override { Log("FreeHalation"); }
  void LoadFadeMask(const AnsiString& name) override;
  void FreeFadeMask() override { Log("FreeFadeMask"); }
  void CopyScreenTo(TZoRGBBits* picture) override;
  void DrawWaitScreenTo(TZoRGBBits*) override { Log("DrawWaitScreenTo"); }
  void EnterPanelMode() override { Log("EnterPanelMode"); }
  void EnterNoInputMode() override { Log("EnterNoInputMode"); }
  void EnterAdventureMode() override { Log("EnterAdventureMode"); }
  void EnterWaitMode() override { Log("EnterWaitMode"); }
  void EnterBusyMode() override { Log("EnterBusyMode"); }
  void AttachPanel(TZoRGBPanel* panel) override;
  void DetachPanel(TZoRGBPanel* panel) override;
  void SetUpdateHook(TUpdateHook value) override;
  void SetDrawHook(TDrawHook value) override { Log(value ? "SetDrawHook" : "ClearDrawHook"); }
  void SetDirtyDrawHook(TDirtyDrawHook value) override { Log(value ? "SetDirtyDrawHook" : "ClearDirtyDrawHook"); }
  void SetCustomFrameHook(TCustomFrameHook value) override {
    Log(value ? "SetCustomFrameHook" : "ClearCustomFrameHook");
  }
  void SetSwitchBlocked(bool blocked) override { Log(std::string("SetSwitchBlocked ") + (blocked ? "on" : "off")); }
  void SetCursorKind(int32_t kind) override { Log("SetCursorKind " + std::to_string(kind)); }
  void ResetFrameCounters() override { Log("ResetFrameCounters"); }
  bool PlayBgm(int track, bool loop, bool crossFade) override;
  void StopBgm(bool fade) override { Log(std::string("StopBgm ") + (fade ? "fade" : "now")); }
  bool IsVoicePlaying() override { return voiceSteps > 0; }
  // The story's channels: what plays is set by the test.
  bool bgmPlaying = false, posSePlaying = false, rainPlaying = false;
  bool IsBgmPlaying() override { return bgmPlaying; }
  void StopVoice() override { Log("StopVoice"); }
  void StopSe() override { Log("StopSe"); }
  bool IsPosSePlaying() override { return posSePlaying; }
  void StopPosSe(bool fade) override { Log(std::string("StopPosSe ") + (fade ? "fade" : "now")); }
  bool IsPlayingRain() override { return rainPlaying; }
  void StopRain(bool fade) override { Log(std::string("StopRain ") + (fade ? "fade" : "now")); }
  void SetBgmLevel(int32_t v) override { Log("SetBgmLevel " + std::to_string(v)); }
  void SetVoiceLevel(int32_t v) override { Log("SetVoiceLevel " + std::to_string(v)); }
  void SetSeLevel(int32_t v) override { Log("SetSeLevel " + std::to_string(v)); }
  void SetPosSeLevel(int32_t v) override { Log("SetPosSeLevel " + std::to_string(v)); }
  void SetRainLevel(int32_t v) override { Log("SetRainLevel " + std::to_string(v)); }
  void RequestClose() override { Log("RequestClose"); }
  TCriticalSection& GetGameLock() override { return lock; }
  TZoRGBPanel* GetRootPanel() override { return root.get(); }

  void Log(const std::string& what);

 private:
  TZoRGBBits* a_ = nullptr;
  TZoRGBBits* b_ = nullptr;
  bool running_ = false;
};

// The fake window with what a screen asks of it: the sounds, the effect,
// the frame drawn at once, the pointer and the warning are logged ("PlaySe
// vlse001.wav", "StartEffect 14", "WarpMouse 10,20", ...). The effect
// takes its two pictures, is done after effectTicks ticks of
// AdvanceEffect and frees them when it ends.
class FakeScreenWindow : public FakeWindow, public IScreenWindow {
 public:
  ~FakeScreenWindow() override;

  // What plays is set by the test, as for the story's channels above.
  bool sePlaying = false, systemSePlaying = false;
  bool effectStarts = true;
  int effectTicks = 32;

  bool PlayVoice(const AnsiString& name, TFileMan* files, TSoundPos pos) override;
  bool PlaySe(const AnsiString& name, TFileMan* files, TSoundPos pos) override;
  bool IsSePlaying() override { return sePlaying; }
  bool PlayPosSe(const AnsiString& name, TFileMan* files, TSoundPos pos, bool fadeIn) override;
  bool PlayRain(int32_t number, bool fadeIn) override;
  bool PlaySystemSe(const AnsiString& name, TFileMan* files) override;
  bool IsSystemSePlaying() override { return systemSePlaying; }
  bool StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) override;
  void AdvanceEffect(int ticks) override { effectLeft_ -= ticks; }
  void EndEffect() override;
  bool IsEffectDone() const override { return effectLeft_ <= 0; }
  void DrawEffect(TZoRGBBits*, TZoRectSet*) override {}
  void DrawFrame() override { Log("DrawFrame"); }
  void RefreshHover() override { Log("RefreshHover"); }
  void WarpMouse(int32_t x, int32_t y) override;
  void ShowWarning(const AnsiString& text) override { Log("ShowWarning " + std::string(text)); }
  // Whether the effect holds pictures now.
  bool EffectRunning() const { return effectA_ != nullptr; }

 private:
  void FreeEffect();

  TZoRGBBits* effectA_ = nullptr;
  TZoRGBBits* effectB_ = nullptr;
  int effectLeft_ = 0;
};

class FakeScreens;

// Every screen in one class; its calls go to the factory's log as
// "<screen>.<call>".
class FakeScreen : public ITitleMenu,
                   public IConfigMenu,
                   public ISaveMenu,
                   public ISongSelectMenu,
                   public INameEntryMenu,
                   public ISongRankingMenu,
                   public IInternetRankMenu,
                   public IMusicSelMenu,
                   public IAlbumMenu,
                   public IMusicUnit,
                   public IAvgUnit,
                   public IExitUnit,
                   public IMovieUnit,
                   public IEndingUnit {
 public:
  FakeScreen(const std::string& name, FakeScreens& owner);
  ~FakeScreen() override;

  bool Setup(TFileMan* files) override;
  void Release() override { Log("Release"); }
  TZoRGBPanel* Panel() override { return panel_.get(); }
  void UpdateMenu() override { Log("UpdateMenu"); }
  void SetSideWinVisible(bool visible) override { Log(visible ? "SideWin on" : "SideWin off"); }
  TClosedCallback ConfigClosedHandler() override;
  TClosedCallback SaveMenuClosedHandler() override;
  void SetCallback(TClosedCallback closed) override;
  bool Open(int mode) override {
    Log("Open " + std::to_string(mode));
    return true;
  }
  void ReleaseRows() override { Log("ReleaseRows"); }
  int SelectedSlot() override;
  bool ShowSelection() override { return Result("ShowSelection"); }
  TSongID ChosenSong() override;
  bool SetScore(int score) override;
  AnsiString Name() override;
  bool SetLevel(int level) override;
  void ShowConnecting(int level) override { Log("ShowConnecting " + std::to_string(level)); }
  void LoadMusicList() override { Log("LoadMusicList"); }
  void LoadRanking() override { Log("LoadRanking"); }
  void UploadScore() override { Log("UploadScore"); }
  void LoadAlbumTable() override { Log("LoadAlbumTable"); }
  void UpdateFrame(int) override { Log("UpdateFrame"); }
  void SetTimingMode(int mode) override { Log("SetTimingMode " + std::to_string(mode)); }
  void SetVolumes(int mainPlay, int keyboard) override;
  void SetRankMode(int mode) override { Log("SetRankMode " + std::to_string(mode)); }
  void SetWordMode(int mode) override { Log("SetWordMode " + std::to_string(mode)); }
  void SetCharAnime(bool on) override { Log(std::string("SetCharAnime ") + (on ? "1" : "0")); }
  void SetBGAnime(bool on) override { Log(std::string("SetBGAnime ") + (on ? "1" : "0")); }
  void SetAutoMode(bool on) override { Log(std::string("SetAutoMode ") + (on ? "1" : "0")); }
  void SetMemorySave(bool on) override { Log(std::string("SetMemorySave ") + (on ? "1" : "0")); }
  void SetSongFolder(int group) override { Log("SetSongFolder " + std::to_string(group)); }
  bool Setup(TFileMan* files, const TSongID& song) override;
  void Start() override { Log("Start"); }
  void Update(int ticks) override;
  int GetGauge() override;
  int GetScore() override;
  uint32_t GetCheckValue() override;
  void StopSong() override { Log("StopSong"); }
  // The adventure: each start hands over the next scripted exit marked
  // atStart at once (the script ends before any wait); otherwise the
  // script runs and the next frame update hands over the next exit.
  void BeginScene(const AnsiString& scene) override;
  void ContinueFromSave() override;
  void Resume() override;
  void FrameUpdate(int ticks) override;
  bool IsScriptRunning() override { return running_; }
  int32_t ExitArgument() override { return exitArgument_; }
  TClosedCallback ExitDialogClosedHandler() override;
  void SetOverlayScreens(IConfigMenu* config, ISaveMenu* save, IExitUnit* exit) override;
  // The quit dialog.
  void Attach(TZoRGBPanel* panel) override;
  void Detach() override {
    Log("Detach");
    attachedTo = nullptr;
  }
  void SetCallbacks(TClosedCallback yes, TClosedCallback no) override;
  void OpenDialog() override { Log("OpenDialog"); }
  void CloseDialog() override { Log("CloseDialog"); }
  int GetAnswer() override { return 0; }
  // The movie (a set number of frames) and the ending (a set number of
  // steps); Setup logs its argument, and the ending's fails for a kind
  // outside 0 to 3.
  bool Setup(TFileMan* files, int mode) override;
  bool OpenMovie(const AnsiString& fileName) override;
  void Play() override { Log("Play"); }
  void UpdateMovie(int ticks) override;
  void CloseMovie() override { Log("CloseMovie"); }
  bool IsPlaying() override;
  void WaitFrame(int timeoutMs) override { Log("WaitFrame " + std::to_string(timeoutMs)); }
  bool IsFinished() override;
  bool IsStepDone() override;
  void NextStep() override;
  void FullDraw(TZoRGBBits*) override {}
  void DrawFrame(TZoRGBBits*, TZoRectSet&) override {}

  TClosedCallback closed;
  TClosedCallback yes, no;
  IConfigMenu* overlayConfig = nullptr;
  ISaveMenu* overlaySave = nullptr;
  IExitUnit* overlayExit = nullptr;
  TZoRGBPanel* attachedTo = nullptr;  // the quit dialog's host panel

 private:
  void Log(const std::string& what);
  bool Result(const std::string& what);

  // A call listed as failing ("avg.Resume") neither runs the script nor
  // hands over a code.
  void StartScript(const std::string& call, const std::string& how);

  std::string name_;
  FakeScreens& owner_;
  std::unique_ptr<TZoRGBPanel, TObjectDeleter> panel_;
  bool running_ = false;
  int32_t exitArgument_ = 0;
  int frames_ = 0;      // the movie's frames played
  int steps_ = 0;       // the ending's steps done
  int stepChecks_ = 0;  // IsStepDone calls since the last step
};

class FakeScreens : public IScreenFactory {
 public:
  // Screens ("title", "config", "save", "select", "music", "name",
  // "ranking", "online", "player", "album", "avg", "exit", "movie",
  // "ending") whose create gives null.
  std::set<std::string> missing;
  // "<screen>.<call>" of bool calls that answer false.
  std::set<std::string> failing;
  // "<screen>.<call>" that raise EGameErr (Release and the like).
  std::set<std::string> raising;
  // Screens whose panel is made created and carries one button per code:
  // the i-th button (at ButtonAt(i) on the screen) hands its code when
  // clicked.
  std::map<std::string, std::vector<int>> buttons;
  static TPoint ButtonAt(int i) { return {60 + 120 * i, 400}; }
  // When set, the performance's Update hands it: a song that ends at once.
  std::optional<int> songEnd;
  int slot = 0;
  TSongID chosenSong{"SONG"};
  AnsiString name = "ABCD";
  int gauge = 45;
  int score = 1000;
  uint32_t checkValue = 77;
  // The adventure's exits, each a code with its argument, taken in order.
  struct AvgExit {
    int code = 0;
    int32_t argument = 0;
    bool atStart = false;  // handed over by the start itself
  };
  std::deque<AvgExit> avgExits;
  // The movie's frames, and a step run inside each frame's update.
  int movieFrames = 3;
  std::function<void()> onMovieFrame;
  // The ending's steps and the IsStepDone calls that answer false before
  // each step is done (each one frame step of the runner).
  int endingSteps = 2;
  int endingFramesPerStep = 1;

  std::vector<FakeCall> log;
  std::vector<std::string> Calls(const std::string& prefix = "") const;
  int Count(const std::string& what) const;
  // The screens that exist now.
  std::map<std::string, FakeScreen*> live;
  FakeWindow* window = nullptr;  // when set, screen calls go to its log too

  ITitleMenu* CreateTitleMenu() override { return Make("title"); }
  void DeleteTitleMenu() override { Drop("title"); }
  IConfigMenu* CreateConfigMenu() override { return Make("config"); }
  void DeleteConfigMenu() override { Drop("config"); }
  ISaveMenu* CreateSaveMenu() override { return Make("save"); }
  void DeleteSaveMenu() override { Drop("save"); }
  ISongSelectMenu* CreateSongSelectMenu() override { return Make("select"); }
  void DeleteSongSelectMenu() override { Drop("select"); }
  IMusicUnit* CreateMusicUnit() override { return Make("music"); }
  void DeleteMusicUnit() override { Drop("music"); }
  INameEntryMenu* CreateNameEntryMenu() override { return Make("name"); }
  void DeleteNameEntryMenu() override { Drop("name"); }
  ISongRankingMenu* CreateSongRankingMenu() override { return Make("ranking"); }
  void DeleteSongRankingMenu() override { Drop("ranking"); }
  IInternetRankMenu* CreateInternetRankMenu() override { return Make("online"); }
  void DeleteInternetRankMenu() override { Drop("online"); }
  IMusicSelMenu* CreateMusicSelMenu() override { return Make("player"); }
  void DeleteMusicSelMenu() override { Drop("player"); }
  IAlbumMenu* CreateAlbumMenu() override { return Make("album"); }
  void DeleteAlbumMenu() override { Drop("album"); }
  IAvgUnit* CreateAvgUnit() override { return Make("avg"); }
  void DeleteAvgUnit() override { Drop("avg"); }
  IExitUnit* CreateExitUnit() override { return Make("exit"); }
  void DeleteExitUnit() override { Drop("exit"); }
  IMovieUnit* CreateMovieUnit() override { return Make("movie"); }
  void DeleteMovieUnit() override { Drop("movie"); }
  IEndingUnit* CreateEndingUnit() override { return Make("ending"); }
  void DeleteEndingUnit() override { Drop("ending"); }

  void Log(const std::string& what);

 private:
  FakeScreen* Make(const std::string& screen);
  void Drop(const std::string& screen);
  std::map<std::string, std::unique_ptr<FakeScreen>> screens_;
};

// Records in memory; counts the saves and keeps what was stored.
class FakeRecords : public IFlowRecords {
 public:
  int configLoads = 0, configSaves = 0, sysLoads = 0, sysSaves = 0, resets = 0;
  bool slotLoads = true;
  std::vector<int> loadedSlots;
  std::vector<int32_t> musicResults;
  int32_t musicParam = 0;
  uint32_t best = 0;
  struct Ranking {
    int level;
    uint32_t score;
    AnsiString name;
    uint32_t check;
    TSongID song;
  };
  std::vector<Ranking> rankings;
  FakeWindow* window = nullptr;  // when set, "SaveSysData" and the like go to its log

  void LoadUserConfig() override { ++configLoads; }
  void SaveUserConfig() override {
    ++configSaves;
    Note("SaveUserConfig");
  }
  bool LoadSysData() override {
    ++sysLoads;
    return true;
  }
  bool SaveSysData() override {
    ++sysSaves;
    Note("SaveSysData");
    return true;
  }
  bool LoadGameData(int slot) override {
    loadedSlots.push_back(slot);
    return slotLoads;
  }
  void ResetGameData() override {
    ++resets;
    Note("ResetGameData");
  }
  void SetMusicResult(int32_t value) override { musicResults.push_back(value); }
  int32_t GetMusicParam() override { return musicParam; }
  uint32_t GetScore(int, const TSongID&) override { return best; }
  void SetRanking(int level, uint32_t score, const AnsiString& name, uint32_t check, const TSongID& song) override {
    rankings.push_back({level, score, name, check, song});
    Note("SetRanking");
  }

 private:
  void Note(const std::string& what) {
    if (window != nullptr) window->Log(what);
  }
};

}  // namespace zotest
