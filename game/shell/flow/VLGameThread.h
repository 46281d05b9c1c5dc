// The game thread with the game's flow: the opening movie, the title loop
// and one runner per mode of the title, each making its screen, showing it
// with a transition, waiting for its exit code and deleting it again.
//
// Every runner's cleanup runs also when an exception passes: it removes a
// hook it installed and detaches a panel it attached, then releases and
// deletes its screens. The system record is saved after every title
// choice and when the game ends quietly, never after an error.
#pragma once

#include <functional>

#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/window/MainThread.h"

class TWindowUse;

class TVLGameThread : public TMainThread {
 public:
  // Runs on the UI thread: reads the user settings and the system record.
  // Null records: the game's own.
  TVLGameThread(IGameWindow& window, IScreenFactory& screens, IFlowRecords* records = nullptr);
  ~TVLGameThread() override;

  // The thread body; public so that it can also run on the calling thread.
  void Body();

  void RunTitle();
  void RunFreePlay();
  void ShowAlbum();
  void ShowSongRanking();
  void ShowInternetRanking();
  void RunMusicPlayer();
  // mode 0 story, 1 free play; score and check may be null. The exit code
  // is left in code: 0 cleared, 1 failed or not started, 2 aborted.
  void PerformSong(int mode, int* score, int* check);
  void EnterRankingName(int score, int check, const TSongID& song);
  // The name entered; typed, when given, receives the name typed so far
  // also when the entry ends by an exception.
  AnsiString AskRankingName(int score, AnsiString* typed = nullptr);

  // The story's entries from the title: a new story from its first
  // scene, the story from the slot the title loaded, and the side story.
  void StartNewGame();
  void ContinueGame();
  void StartAlfine();
  // Shows the adventure until its exit code leaves the story; songs,
  // the movie and endings run between its passes with the adventure's
  // screens freed.
  void RunAdventure();
  // The adventure, its quit dialog and its own configuration and save
  // screens, made and set up together (nothing when they exist), or
  // released and deleted together.
  void CreateAdventureUnits();
  void FreeAdventureUnits();
  // A movie full screen; a movie that cannot be set up leaves code 1, one
  // that cannot be opened is skipped.
  void PlayMovie(const AnsiString& fileName, int surfaceMode);
  // The ending roll of kind 0 to 3 with its music.
  void PlayEnding(int kind);

  bool unitsMade = false;
  bool leaveAdventure = false;
  TSongID song{};
  int songNumber = 0;
  int songGroup = 0;

 protected:
  void Execute() override;

 private:
  // Runs the story from the adventure's start.
  void RunStory(const std::function<void(IAvgUnit&)>& start);
  // After a song, the movie or an ending: the wait screen, then the
  // adventure made again and resumed.
  void ResumeStory();
  // The channels the story left playing, stopped and set back to full.
  void StopStorySound();
  // Shows panel after the transition, attached for its input, until its
  // screen notifies; the exit code is left in code.
  void ShowUntilNotified(TWindowUse& use, int8_t transition, TZoRGBPanel* panel);

  IScreenFactory& screens_;
  IFlowRecords& records_;
  // The adventure's four screens while they exist.
  IAvgUnit* avg_ = nullptr;
  IExitUnit* exit_ = nullptr;
  IConfigMenu* advConfig_ = nullptr;
  ISaveMenu* advSave_ = nullptr;
};

// The game window's game thread: a new TVLGameThread over the screens
// the program makes and the game's records.
TMainThread* CreateGameThread(IGameWindow& window, IScreenFactory& screens);
