// The calls the game thread's runners make on each screen, one small
// interface per screen, and the factory that makes and deletes the
// screens. Each screen class implements its interface; the factory of the
// game makes the real classes through MemMan into their globals, and tests
// hand the runners fake screens instead.
#pragma once

#include <cstdint>
#include <functional>

#include "game/shell/records/SysData.h"
#include "rtl/Sysutils.h"

class TFileMan;
class TZoRGBPanel;
class TZoRGBBits;
class TZoRectSet;

// The closure a screen opened over another calls when it closes.
using TClosedCallback = std::function<void()>;

class IScreen {
 public:
  virtual ~IScreen() = default;
  virtual bool Setup(TFileMan* files) = 0;
  virtual void Release() = 0;
  // The screen's root panel.
  virtual TZoRGBPanel* Panel() = 0;
};

class ITitleMenu : public virtual IScreen {
 public:
  virtual void UpdateMenu() = 0;
  virtual void SetSideWinVisible(bool visible) = 0;
  // The closures handed to the configuration and save screens.
  virtual TClosedCallback ConfigClosedHandler() = 0;
  virtual TClosedCallback SaveMenuClosedHandler() = 0;
};

class IConfigMenu : public virtual IScreen {
 public:
  virtual void SetCallback(TClosedCallback closed) = 0;
};

class ISaveMenu : public virtual IScreen {
 public:
  virtual void SetCallback(TClosedCallback closed) = 0;
  // Prepares one showing: mode 0 saves, 1 loads.
  virtual bool Open(int mode) = 0;
  virtual void ReleaseRows() = 0;
  virtual int SelectedSlot() = 0;
};

class ISongSelectMenu : public virtual IScreen {
 public:
  virtual bool ShowSelection() = 0;
  virtual TSongID ChosenSong() = 0;
};

class IMusicUnit {
 public:
  virtual ~IMusicUnit() = default;
  virtual void SetTimingMode(int mode) = 0;
  virtual void SetVolumes(int mainPlay, int keyboard) = 0;
  virtual void SetRankMode(int mode) = 0;
  virtual void SetWordMode(int mode) = 0;
  virtual void SetCharAnime(bool on) = 0;
  virtual void SetBGAnime(bool on) = 0;
  virtual void SetAutoMode(bool on) = 0;
  virtual void SetMemorySave(bool on) = 0;
  virtual void SetSongFolder(int group) = 0;
  virtual bool Setup(TFileMan* files, const TSongID& song) = 0;
  virtual TZoRGBPanel* Panel() = 0;
  virtual void Start() = 0;
  virtual void Update(int ticks) = 0;
  virtual int GetGauge() = 0;
  virtual int GetScore() = 0;
  virtual uint32_t GetCheckValue() = 0;
  virtual void StopSong() = 0;
  virtual void Release() = 0;
};

class INameEntryMenu : public virtual IScreen {
 public:
  virtual bool SetScore(int score) = 0;
  // The entered text.
  virtual AnsiString Name() = 0;
};

class ISongRankingMenu : public virtual IScreen {
 public:
  virtual bool SetLevel(int level) = 0;
};

class IInternetRankMenu : public virtual IScreen {
 public:
  virtual void ShowConnecting(int level) = 0;
  virtual void LoadMusicList() = 0;
  virtual void LoadRanking() = 0;
  virtual void UploadScore() = 0;
};

class IMusicSelMenu : public virtual IScreen {};

class IAlbumMenu : public virtual IScreen {
 public:
  virtual void LoadAlbumTable() = 0;
  virtual void UpdateFrame(int ticks) = 0;
};

// The adventure screen. Its Panel is the adventure panel; the game thread
// begins, continues or resumes the story and waits while the script runs.
class IConfigMenu;
class ISaveMenu;
class IExitUnit;
class IAvgUnit : public virtual IScreen {
 public:
  virtual void BeginScene(const AnsiString& scene) = 0;
  virtual void ContinueFromSave() = 0;
  virtual void Resume() = 0;
  virtual void FrameUpdate(int ticks) = 0;
  virtual bool IsScriptRunning() = 0;
  // The ending number or the save slot handed over with the exit code.
  virtual int32_t ExitArgument() = 0;
  virtual TClosedCallback ExitDialogClosedHandler() = 0;
  virtual TClosedCallback ConfigClosedHandler() = 0;
  virtual TClosedCallback SaveMenuClosedHandler() = 0;
  // The configuration, save and quit screens the adventure opens over
  // itself; null until the game thread hands them over.
  virtual void SetOverlayScreens(IConfigMenu* config, ISaveMenu* save, IExitUnit* exit) = 0;
};

// The quit dialog over the adventure.
class IExitUnit : public virtual IScreen {
 public:
  virtual void Attach(TZoRGBPanel* panel) = 0;
  virtual void Detach() = 0;
  virtual void SetCallbacks(TClosedCallback yes, TClosedCallback no) = 0;
  virtual void OpenDialog() = 0;
  virtual void CloseDialog() = 0;
  virtual int GetAnswer() = 0;
};

// The opening movie, played full screen. Not an IScreen: its Setup takes
// the surface mode too. WaitFrame waits at most timeoutMs for the
// decoder's next frame or a change of state.
class IMovieUnit {
 public:
  virtual ~IMovieUnit() = default;
  virtual bool Setup(TFileMan* files, int surfaceMode) = 0;
  virtual bool OpenMovie(const AnsiString& fileName) = 0;
  virtual void Play() = 0;
  virtual void UpdateMovie(int ticks) = 0;
  virtual void CloseMovie() = 0;
  virtual void Release() = 0;
  virtual bool IsPlaying() = 0;
  virtual TZoRGBPanel* Panel() = 0;
  virtual void WaitFrame(int timeoutMs) = 0;
};

// The ending roll of one kind, step by step.
class IEndingUnit {
 public:
  virtual ~IEndingUnit() = default;
  virtual bool Setup(TFileMan* files, int kind) = 0;
  virtual bool IsFinished() = 0;
  virtual bool IsStepDone() = 0;
  virtual void NextStep() = 0;
  virtual void Release() = 0;
  virtual TZoRGBPanel* Panel() = 0;
  // The roll's draw hooks, which its runner installs on the window.
  virtual void FullDraw(TZoRGBBits* target) = 0;
  virtual void DrawFrame(TZoRGBBits* target, TZoRectSet& dirty) = 0;
};

// One create and one delete per screen. A create returns null when the
// screen cannot be made; a delete deletes the one made and does nothing
// when there is none.
class IScreenFactory {
 public:
  virtual ~IScreenFactory() = default;
  virtual ITitleMenu* CreateTitleMenu() = 0;
  virtual void DeleteTitleMenu() = 0;
  virtual IConfigMenu* CreateConfigMenu() = 0;
  virtual void DeleteConfigMenu() = 0;
  virtual ISaveMenu* CreateSaveMenu() = 0;
  virtual void DeleteSaveMenu() = 0;
  virtual ISongSelectMenu* CreateSongSelectMenu() = 0;
  virtual void DeleteSongSelectMenu() = 0;
  virtual IMusicUnit* CreateMusicUnit() = 0;
  virtual void DeleteMusicUnit() = 0;
  virtual INameEntryMenu* CreateNameEntryMenu() = 0;
  virtual void DeleteNameEntryMenu() = 0;
  virtual ISongRankingMenu* CreateSongRankingMenu() = 0;
  virtual void DeleteSongRankingMenu() = 0;
  virtual IInternetRankMenu* CreateInternetRankMenu() = 0;
  virtual void DeleteInternetRankMenu() = 0;
  virtual IMusicSelMenu* CreateMusicSelMenu() = 0;
  virtual void DeleteMusicSelMenu() = 0;
  virtual IAlbumMenu* CreateAlbumMenu() = 0;
  virtual void DeleteAlbumMenu() = 0;
  virtual IAvgUnit* CreateAvgUnit() = 0;
  virtual void DeleteAvgUnit() = 0;
  virtual IExitUnit* CreateExitUnit() = 0;
  virtual void DeleteExitUnit() = 0;
  virtual IMovieUnit* CreateMovieUnit() = 0;
  virtual void DeleteMovieUnit() = 0;
  virtual IEndingUnit* CreateEndingUnit() = 0;
  virtual void DeleteEndingUnit() = 0;
};

// The screen globals, each set only while its screen exists.
class TTitleMenu;
class TConfigMenu;
class TSaveMenu;
class TAvgUnit;
class TExitUnit;
class TMovieUnit;
class TEndingUnit;
class TMusicUnit;
class TSongSelectMenu;
class TNameEntryMenu;
class TSongRankingMenu;
class TInternetRankMenu;
class TMusicSelMenu;
class TAlbumMenu;
extern TTitleMenu* TitleMenu;
extern TConfigMenu* ConfigMenu;
extern TSaveMenu* SaveMenu;
extern TAvgUnit* AvgUnit;
extern TExitUnit* ExitUnit;
extern TMovieUnit* MovieUnit;
extern TEndingUnit* EndingUnit;
extern TMusicUnit* MusicUnit;
extern TSongSelectMenu* SongSelectMenu;
extern TNameEntryMenu* NameEntryMenu;
extern TSongRankingMenu* SongRankingMenu;
extern TInternetRankMenu* InternetRankMenu;
extern TMusicSelMenu* MusicSelMenu;
extern TAlbumMenu* AlbumMenu;
