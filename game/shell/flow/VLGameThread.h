// The game thread with the game's flow: the opening movie, the title loop
// and one runner per mode of the title, each making its screen, showing it
// with a transition, waiting for its exit code and deleting it again.
//
// Every runner's cleanup runs also when an exception passes: it removes a
// hook it installed and detaches a panel it attached, then releases and
// deletes its screens. The system record is saved after every title
// choice and when the game ends quietly, never after an error.
#pragma once

#include "game/shell/flow/FlowRecords.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/window/MainThread.h"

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
  AnsiString AskRankingName(int score);

  // The story's entries; they return at once until the adventure exists.
  void StartNewGame();
  void ContinueGame();
  void StartAlfine();
  void PlayMovie(const AnsiString& fileName, int surfaceMode);
  void PlayEnding(int kind);

  bool unitsMade = false;
  bool leaveAdventure = false;
  TSongID song{};
  int songNumber = 0;
  int songGroup = 0;

 protected:
  void Execute() override;

 private:
  IScreenFactory& screens_;
  IFlowRecords& records_;
};

// The game window's game thread: a new TVLGameThread over the screens
// the program makes and the game's records.
TMainThread* CreateGameThread(IGameWindow& window, IScreenFactory& screens);
