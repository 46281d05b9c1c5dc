// Each runner keeps what it put on the window in a TWindowUse: the panels
// it attached, the hooks it installed, whether it hid the cursor or
// blocked the display switch. Its cleanup undoes that first, then releases
// and deletes its screens, so a wait that raises never leaves a hook bound
// to a deleted screen or a panel attached. Cleanups may raise (a screen's release, a wait): they
// run through Protected and RunAll, never from a destructor, and the last
// exception raised is the one that leaves.
#include "game/shell/flow/VLGameThread.h"

#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "game/shell/GameErrors.h"
#include "game/shell/flow/SceneExits.h"
#include "game/shell/flow/WindowUse.h"
#include "game/shell/records/FailureNote.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SongId.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "rtl/SyncObjs.h"

namespace {

// The title-side BGM. Each title-side screen starts it again, so it resumes after a performance
// has stopped it.
constexpr int kTitleTrack = 14;
// Transition numbers passed to TransitionToWait, TransitionToPanel and TransitionToBlack. They are
// used here only as those arguments.
constexpr int8_t kToWait = 0;
constexpr int8_t kToTitle = 29;
constexpr int8_t kToConfig = 24;
constexpr int8_t kCrossFade = 1;
constexpr int8_t kToPerformance = 20;
constexpr int8_t kToMenu = 27;
constexpr int8_t kToRanking = 23;
// The music result stored when a story song ends with a code other than 0 or 1 while the
// adventure's auto mode is on; with auto mode off the result is 0.
constexpr int kAbortedAutoResult = 59;
// StartNewGame opens the story at this scene and StartAlfine at kSideScene.
constexpr const char* kFirstScene = "a01";
constexpr const char* kSideScene = "t01";
// Played once when Body starts, and again each time the adventure exits with kExitMovie.
constexpr const char* kMovieName = "VLOP.mpg";
// The movie's frame loop waits at most this long for the next frame.
constexpr int kMovieFrameWaitMs = 10;
// The BGM track of each ending kind.
constexpr int kEndingTracks[] = {26, 27, 28, 30};
// The story's channels go back to full level when the adventure closes.
constexpr int32_t kFullLevel = 100;

// Runs body; cleanup runs after it, also when it raises. A cleanup that
// raises replaces the body's exception.
template <class Body, class Cleanup>
void Protected(Body&& body, Cleanup&& cleanup) {
  // Cleanup runs exactly once on either path. Example: body raises E1, so cleanup runs; if cleanup
  // raises E2, E2 leaves and E1 is lost, otherwise E1 is rethrown.
  try {
    body();
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

// Runs every step even when one raises; the last exception raised leaves.
void RunAll(std::initializer_list<std::function<void()>> steps) {
  // Example: steps A, B and C where A and C raise. B still runs and C's exception leaves. If no
  // step raises, RunAll returns normally.
  std::exception_ptr raised;
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
      raised = std::current_exception();
    }
  }
  if (raised) std::rethrow_exception(raised);
}

}  // namespace

// With null records, the shared GameFlowRecords() is used. User config and system data are loaded
// here, before the thread runs.
TVLGameThread::TVLGameThread(IGameWindow& window, IScreenFactory& screens, IFlowRecords* records)
    : TMainThread(window),
      screens_(screens),
      records_(records != nullptr ? *records : GameFlowRecords()) {
  records_.LoadUserConfig();
  records_.LoadSysData();
}

TVLGameThread::~TVLGameThread() {
  // The body reads this object's members: it ends before they go.
  Terminate();
  // Blocks until Execute has returned, so Body never runs on a destroyed object.
  WaitFor();
}

void TVLGameThread::Execute() { Body(); }

void TVLGameThread::Body() {
  IGameWindow& window = Window();
  // Held for the whole of Body and let go when it ends, including by an exception.
  TCriticalSectionGuard held(window.GetGameLock());
  Protected(
      [&] {
        try {
          // The code starts at 0 before the opening movie.
          code_.store(0);
          PlayMovie(kMovieName, 0);
          // Each pass is one trip from the title to the chosen part and back, with system data
          // saved after it.
          while (!Terminated()) {
            // A file that failed before belongs to a part that went on
            // without it: an end by an error names what its own part
            // could not have.
            ClearFailedFile();
            RunTitle();
            ClearFailedFile();
            // Code() holds what RunTitle ended with, and any code not listed returns to the title.
            // Code 3 inside RunTitle ends only with 0 or 2, so it leads to StartNewGame or
            // StartAlfine.
            switch (Code()) {
              case 0: StartNewGame(); break;
              case 1: ContinueGame(); break;
              case 2: StartAlfine(); break;
              case 4: RunFreePlay(); break;
              case 5: ShowAlbum(); break;
              case 6: ShowSongRanking(); break;
              case 7: ShowInternetRanking(); break;
              case 8: RunMusicPlayer(); break;
              case 10:
                // System data is saved and the BGM stopped before QuitGame is called.
                records_.SaveSysData();
                StopBgmUnlocked(false);
                QuitGame();
              default: break;
            }
            records_.SaveSysData();
          }
          StopBgmUnlocked(false);
        } catch (const EGameEnd&) {
          records_.SaveSysData();
        }
      },
      [&] { window.RequestClose(); });
}

void TVLGameThread::RunTitle() {
  IGameWindow& window = Window();
  TransitionToWait(kToWait);
  EnterWaitModeUnlocked();

  // All three screens are made before any check. If one is missing, all three deletes run, and a
  // delete does nothing for a screen that was not made.
  ITitleMenu* title = screens_.CreateTitleMenu();
  IConfigMenu* config = screens_.CreateConfigMenu();
  ISaveMenu* save = screens_.CreateSaveMenu();
  if (title == nullptr || config == nullptr || save == nullptr) {
    RunAll({[&] { screens_.DeleteTitleMenu(); }, [&] { screens_.DeleteConfigMenu(); },
            [&] { screens_.DeleteSaveMenu(); }});
    AbortGame();
  }

  TWindowUse use(window);
  // Both closures go in the cleanup, on every way out.
  auto clearClosures = [&] {
    config->SetCallback(nullptr);
    save->SetCallback(nullptr);
  };
  Protected(
      [&] {
        // Setups run in order and stop at the first failure. All three screens are still released
        // and deleted in the cleanup.
        if (!title->Setup(MainFileMan) || !config->Setup(MainFileMan) || !save->Setup(MainFileMan)) AbortGame();
        // The closures come from the title, so closing the configuration or save screen calls back
        // into the title.
        config->SetCallback(title->ConfigClosedHandler());
        save->SetCallback(title->SaveMenuClosedHandler());
        title->UpdateMenu();
        PlayBgmUnlocked(kTitleTrack, true, true);
        TransitionToPanel(kToTitle, title->Panel());
        use.Attach(title->Panel());

        for (bool leave = false; !leave;) {
          // Cleared on each showing of the title, so the next story's RunAdventure loop starts
          // running rather than leaving at once.
          leaveAdventure = false;
          EnterPanelModeUnlocked();
          WaitNotify();
          switch (Code()) {
            // Code 9: the title is detached while the configuration screen is shown. User config
            // is saved after that screen closes, then the title is attached again.
            case 9:
              use.Detach(title->Panel());
              ShowUntilNotified(use, kToConfig, config->Panel());
              records_.SaveUserConfig();
              TransitionToPanel(kToConfig, title->Panel());
              use.Attach(title->Panel());
              break;
            // Code 0 resets the game data and leaves with 0, which Body turns into StartNewGame.
            case 0:
              records_.ResetGameData();
              leave = true;
              break;
            // Code 3 shows the side window and waits again. The title is left only when the next
            // code is 0 or 2; otherwise the side window is hidden and the menu comes back.
            case 3:
              records_.ResetGameData();
              title->SetSideWinVisible(true);
              use.Detach(title->Panel());
              TransitionToPanel(kCrossFade, title->Panel());
              use.Attach(title->Panel());
              EnterPanelModeUnlocked();
              WaitNotify();
              title->SetSideWinVisible(false);
              if (Code() == 0 || Code() == 2) {
                leave = true;
              } else {
                use.Detach(title->Panel());
                TransitionToPanel(kCrossFade, title->Panel());
                use.Attach(title->Panel());
              }
              break;
            // Code 1 opens the save screen in load mode over the root panel. The title is left,
            // with code 1 and so ContinueGame, only when that screen ends with 1 and LoadGameData
            // succeeds. A failed load resets the game data and shows the title again.
            case 1:
              records_.ResetGameData();
              save->Open(1);
              use.Attach(save->Panel());
              TransitionToPanel(kCrossFade, window.GetRootPanel());
              EnterPanelModeUnlocked();
              WaitNotify();
              use.Detach(save->Panel());
              TransitionToPanel(kCrossFade, window.GetRootPanel());
              save->ReleaseRows();
              if (Code() == 1) {
                if (records_.LoadGameData(save->SelectedSlot()))
                  leave = true;
                else
                  records_.ResetGameData();
              }
              break;
            default:
              // Any other code waits for the voice and leaves; Body then acts on that code.
              WaitWhileVoice();
              leave = true;
              break;
          }
        }
        use.Detach(title->Panel());
      },
      [&] {
        // The window use is undone first, so no hook or attached panel refers to a screen that is
        // being released. The closures are cleared next, and only then are the screens released
        // and deleted.
        RunAll({[&] { use.Undo(); }, clearClosures, [&] { title->Release(); }, [&] { config->Release(); },
                [&] { save->Release(); }, [&] { screens_.DeleteTitleMenu(); }, [&] { screens_.DeleteConfigMenu(); },
                [&] { screens_.DeleteSaveMenu(); }});
      });
}

void TVLGameThread::RunFreePlay() {
  ISongSelectMenu* menu = screens_.CreateSongSelectMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) AbortGame();
        if (!menu->ShowSelection()) AbortGame();
        // Each chosen song is performed in mode 1. A code other than 0 from the menu leaves for
        // the title.
        for (;;) {
          ShowUntilNotified(use, kToMenu, menu->Panel());
          if (Code() != 0) break;
          song = menu->ChosenSong();
          int score = 0;
          int check = 0;
          PerformSong(1, &score, &check);
          // Read straight after the performance. A name is asked only when the performance ended
          // with 0 and free-play auto mode is off.
          const int performed = Code();
          PlayBgmUnlocked(kTitleTrack, true, true);
          if (performed == 0 && UserConfig.MusicAutoMode == 0) EnterRankingName(score, check, song);
        }
      },
      [&] {
        RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteSongSelectMenu(); }});
      });
}

void TVLGameThread::PerformSong(int mode, int* score, int* check) {
  IGameWindow& window = Window();
  StopBgmUnlocked(true);
  TransitionToWait(kToWait);
  EnterWaitModeUnlocked();
  IMusicUnit* unit = screens_.CreateMusicUnit();
  if (unit == nullptr) AbortGame();

  TWindowUse use(window);
  // Null pointers are skipped, which is how the story's call (with none) gets no results.
  auto setResults = [&](int s, int c) {
    if (score != nullptr) *score = s;
    if (check != nullptr) *check = c;
  };
  Protected(
      [&] {
        // A copy taken once, so the settings and the auto-mode result rule below use the values
        // from the start of the song.
        const TUserConfig config = UserConfig;
        unit->SetTimingMode(config.MusicTimingMode);
        unit->SetVolumes(config.VolumeMainPlay, config.VolumeKeyboard);
        unit->SetRankMode(config.MusicRankMode);
        unit->SetWordMode(config.MusicWordMode);
        unit->SetCharAnime(config.MusicAnime != 0);
        unit->SetBGAnime(config.MusicAnime != 0);
        // MusicForceAuto wins. Otherwise mode 0 (story) follows AvgAutoMode, mode 1 (free play)
        // follows MusicAutoMode, and any other mode stays off.
        bool autoMode = false;
        if (MusicForceAuto.load())
          autoMode = true;
        else if (mode == 0)
          autoMode = config.AvgAutoMode != 0;
        else if (mode == 1)
          autoMode = config.MusicAutoMode != 0;
        unit->SetAutoMode(autoMode);
        unit->SetMemorySave(MusicMemorySave.load());
        // In the story, the result is reset before setup. The folder is songGroup plus one, so
        // group 0 uses folder 1.
        if (mode == 0) {
          records_.SetMusicResult(0);
          unit->SetSongFolder(songGroup + 1);
        }
        // A failed setup gives results 0/0 and code 1, with nothing shown. The cleanup still
        // stops, releases and deletes the unit.
        if (!unit->Setup(MainFileMan, song)) {
          setResults(0, 0);
          code_.store(1);
          return;
        }
        TransitionToPanel(kToPerformance, unit->Panel());
        use.HideCursor();
        use.Attach(unit->Panel());
        use.SetHook([unit](int ticks) { unit->Update(ticks); });
        window.EnterNoInputMode();
        window.ResetFrameCounters();
        unit->Start();
        WaitNotify();
        // The hook is cleared before the panel is detached. Undo covers both when the wait raises.
        use.ClearHook();
        use.Detach(unit->Panel());
        use.ShowCursor();

        const int ended = Code();
        // Story results: codes 0 and 1 store the gauge; any other code stores kAbortedAutoResult
        // or 0. Score and check are returned only for code 0.
        if (mode == 0) {
          if (ended == 0 || ended == 1)
            records_.SetMusicResult(unit->GetGauge());
          else
            records_.SetMusicResult(config.AvgAutoMode != 0 ? kAbortedAutoResult : 0);
        }
        if (ended == 0)
          setResults(unit->GetScore(), int(unit->GetCheckValue()));
        else
          setResults(0, 0);
      },
      [&] {
        RunAll({[&] { use.Undo(); }, [&] { unit->StopSong(); }, [&] { unit->Release(); },
                [&] { screens_.DeleteMusicUnit(); }});
      });
}

void TVLGameThread::EnterRankingName(int score, int check, const TSongID& songId) {
  const int level = UserConfig.MusicRankMode;
  // Both as non-negative 64-bit values: a negative score beats nothing.
  const int64_t mine = score < 0 ? 0 : int64_t(score);
  // Ties do not replace: a score of 500 against a stored 500 returns here without asking for a
  // name.
  if (mine <= int64_t(records_.GetScore(level, songId))) return;
  const TSongID id = songId;  // the name entry may run over song
  AnsiString name;
  auto store = [&] {
    // The score and check are stored as unsigned, with whatever name holds at that moment.
    records_.SetRanking(level, uint32_t(score), name, uint32_t(check), id);
    // Saved now, not only when the player leaves for the title: a fatal
    // error later in the session ends the game without saving.
    records_.SaveSysData();
  };
  try {
    name = AskRankingName(score, &name);
  } catch (const EGameEnd&) {
    // The window closed or a terminate signal came during the entry: the
    // best is kept with the name typed so far.
    store();
    throw;
  }
  store();
}

AnsiString TVLGameThread::AskRankingName(int score, AnsiString* typed) {
  INameEntryMenu* menu = screens_.CreateNameEntryMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  AnsiString name;
  bool shown = false;
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) AbortGame();
        // When SetScore refuses, nothing is shown. The name stays empty and shown stays false, so
        // *typed is left alone.
        if (!menu->SetScore(score)) return;
        PlayBgmUnlocked(kTitleTrack, true, true);
        shown = true;
        ShowUntilNotified(use, kToMenu, menu->Panel());
        name = menu->Name();
      },
      [&] {
        // What was typed when the entry ended some other way, read before
        // the screen goes.
        RunAll({[&] {
                  if (typed != nullptr && shown) *typed = menu->Name();
                },
                [&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteNameEntryMenu(); }});
      });
  return name;
}

void TVLGameThread::ShowSongRanking() {
  ISongRankingMenu* menu = screens_.CreateSongRankingMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  Protected(
      [&] {
        // A failed setup here returns quietly instead of aborting the game. The cleanup still
        // releases and deletes the screen.
        if (!menu->Setup(MainFileMan)) return;
        PlayBgmUnlocked(kTitleTrack, true, true);
        if (!menu->SetLevel(UserConfig.MusicRankMode)) return;
        ShowUntilNotified(use, kToRanking, menu->Panel());
      },
      [&] {
        RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteSongRankingMenu(); }});
      });
}

void TVLGameThread::ShowInternetRanking() {
  IGameWindow& window = Window();
  const int level = UserConfig.MusicRankMode;
  IInternetRankMenu* menu = screens_.CreateInternetRankMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(window);
  // A network step runs with the busy cursor while the wait thread keeps
  // the screen drawn.
  auto networkStep = [&](void (IInternetRankMenu::*step)()) {
    // The busy cursor is set before the step. Protected puts cursor kind 0 back even when the step
    // raises.
    window.SetCursorKind(1);
    Protected(
        [&] {
          EnterBusyModeUnlocked();
          (menu->*step)();
        },
        [&] { window.SetCursorKind(0); });
  };
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) return;
        PlayBgmUnlocked(kTitleTrack, true, true);
        menu->ShowConnecting(level);
        TransitionToPanel(kToRanking, menu->Panel());
        use.Attach(menu->Panel());
        networkStep(&IInternetRankMenu::LoadMusicList);
        // Code 1 loads the ranking and code 2 uploads the score, each returning to this screen
        // afterwards. Any other code detaches the screen and leaves.
        for (;;) {
          EnterPanelModeUnlocked();
          WaitNotify();
          if (Code() == 1) {
            networkStep(&IInternetRankMenu::LoadRanking);
          } else if (Code() == 2) {
            networkStep(&IInternetRankMenu::UploadScore);
          } else {
            use.Detach(menu->Panel());
            break;
          }
        }
      },
      [&] {
        RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteInternetRankMenu(); }});
      });
}

void TVLGameThread::RunMusicPlayer() {
  IMusicSelMenu* menu = screens_.CreateMusicSelMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) AbortGame();
        // A single showing: whatever code ends it returns to the title.
        ShowUntilNotified(use, kToMenu, menu->Panel());
      },
      [&] {
        RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteMusicSelMenu(); }});
      });
}

void TVLGameThread::ShowAlbum() {
  IAlbumMenu* menu = screens_.CreateAlbumMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) AbortGame();
        menu->LoadAlbumTable();
        PlayBgmUnlocked(kTitleTrack, true, true);
        TransitionToPanel(kToMenu, menu->Panel());
        use.Attach(menu->Panel());
        // The album is updated on each tick through the hook until notified. The hook is cleared
        // before the panel is detached.
        use.SetHook([menu](int ticks) { menu->UpdateFrame(ticks); });
        EnterPanelModeUnlocked();
        WaitNotify();
        use.ClearHook();
        use.Detach(menu->Panel());
      },
      [&] { RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteAlbumMenu(); }}); });
}

void TVLGameThread::StartNewGame() {
  RunStory([](IAvgUnit& avg) { avg.BeginScene(kFirstScene); });
}

void TVLGameThread::StartAlfine() {
  RunStory([](IAvgUnit& avg) { avg.BeginScene(kSideScene); });
}

void TVLGameThread::ContinueGame() {
  RunStory([](IAvgUnit& avg) { avg.ContinueFromSave(); });
}

void TVLGameThread::RunStory(const std::function<void(IAvgUnit&)>& start) {
  StopBgmUnlocked(true);
  TransitionToWait(kToWait);
  EnterWaitModeUnlocked();
  // Made, or kept when already made, before Protected. The cleanup frees them on every way out, so
  // no adventure unit outlives the story.
  CreateAdventureUnits();
  Protected(
      [&] {
        // A start that neither runs the script nor hands over a code
        // leaves 0, back to the title, never the code that led here.
        code_.store(kExitTitle);
        start(*avg_);
        RunAdventure();
      },
      [&] { FreeAdventureUnits(); });
}

void TVLGameThread::CreateAdventureUnits() {
  // Units already made are kept. kExitMusic, kExitMovie and kExitEnding free them first, so
  // ResumeStory makes them again.
  if (unitsMade) return;
  avg_ = screens_.CreateAvgUnit();
  exit_ = screens_.CreateExitUnit();
  advConfig_ = screens_.CreateConfigMenu();
  advSave_ = screens_.CreateSaveMenu();
  if (avg_ == nullptr || exit_ == nullptr || advConfig_ == nullptr || advSave_ == nullptr) {
    // The pointers are cleared before the deletes, so a delete that raises leaves none of them
    // pointing at a deleted screen.
    avg_ = nullptr;
    exit_ = nullptr;
    advConfig_ = nullptr;
    advSave_ = nullptr;
    RunAll({[&] { screens_.DeleteAvgUnit(); }, [&] { screens_.DeleteExitUnit(); },
            [&] { screens_.DeleteConfigMenu(); }, [&] { screens_.DeleteSaveMenu(); }});
    AbortGame();
  }
  Protected(
      [&] {
        if (!avg_->Setup(MainFileMan) || !exit_->Setup(MainFileMan) || !advConfig_->Setup(MainFileMan) ||
            !advSave_->Setup(MainFileMan))
          AbortGame();
        avg_->SetOverlayScreens(advConfig_, advSave_, exit_);
        // Set last, so the cleanup frees the units only when a setup or SetOverlayScreens failed.
        unitsMade = true;
      },
      [&] {
        if (!unitsMade) FreeAdventureUnits();
      });
}

void TVLGameThread::FreeAdventureUnits() {
  unitsMade = false;
  // Taken first, so that a release that raises leaves no screen behind
  // for a second free.
  IAvgUnit* avg = std::exchange(avg_, nullptr);
  IExitUnit* exit = std::exchange(exit_, nullptr);
  IConfigMenu* config = std::exchange(advConfig_, nullptr);
  ISaveMenu* save = std::exchange(advSave_, nullptr);
  RunAll({[&] {
            if (avg != nullptr) avg->Release();
          },
          [&] {
            if (exit != nullptr) exit->Release();
          },
          [&] {
            if (config != nullptr) config->Release();
          },
          [&] {
            if (save != nullptr) save->Release();
          },
          [&] { screens_.DeleteAvgUnit(); }, [&] { screens_.DeleteExitUnit(); },
          [&] { screens_.DeleteConfigMenu(); }, [&] { screens_.DeleteSaveMenu(); }});
}

void TVLGameThread::RunAdventure() {
  IGameWindow& window = Window();
  // One pass per showing of the adventure. The screens are read again each pass because the music,
  // movie and ending exits remake them.
  while (!Terminated() && !leaveAdventure) {
    IAvgUnit* avg = avg_;
    IExitUnit* exit = exit_;
    IConfigMenu* config = advConfig_;
    ISaveMenu* save = advSave_;
    TWindowUse use(window);
    int code = 0;
    int32_t argument = 0;
    // The closures and the dialog's place on the adventure panel go in
    // the cleanup, on every way out: the screens are freed after it.
    Protected(
        [&] {
          // Both the yes and the no answer call the adventure's exit-dialog handler.
          exit->SetCallbacks(avg->ExitDialogClosedHandler(), avg->ExitDialogClosedHandler());
          exit->Attach(avg->Panel());
          config->SetCallback(avg->ConfigClosedHandler());
          save->SetCallback(avg->SaveMenuClosedHandler());
          TransitionToPanel(kToWait, avg->Panel());
          use.Attach(avg->Panel());
          use.SetHook([avg](int ticks) { avg->FrameUpdate(ticks); });
          window.EnterAdventureMode();
          window.ResetFrameCounters();
          // With no script running there is no wait. The code is then whatever code_ holds, which
          // is kExitTitle after a start or resume, so the loop leaves for the title.
          if (avg->IsScriptRunning()) WaitNotify();
          code = Code();
          // Read before the cleanup runs. kExitEnding uses it as the ending kind and kExitLoad as
          // the save slot.
          argument = avg->ExitArgument();
          use.ClearHook();
          use.Detach(avg->Panel());
        },
        [&] {
          RunAll({[&] { use.Undo(); }, [&] { exit->Detach(); }, [&] { exit->SetCallbacks(nullptr, nullptr); },
                  [&] { config->SetCallback(nullptr); }, [&] { save->SetCallback(nullptr); }});
        });
    // Runs after every exit, so each part that follows starts with the story's sounds stopped and
    // every channel back at full level.
    StopStorySound();
    window.SetCursorKind(0);

    switch (code) {
      case kExitTitle:
        leaveAdventure = true;
        break;
      case kExitMusic: {
        const int32_t p = records_.GetMusicParam();
        // Example: a parameter of 1203 gives songNumber 3, songGroup 12 and the song id "VL03".
        songNumber = p % 100;
        songGroup = p / 100;
        SetSongId(song, FormatStr("VL%02d", songNumber));
        EnterBusyModeUnlocked();
        FreeAdventureUnits();
        // The wait screen is put back even when the song raises. After that, the units are made
        // again and the story resumes with the code reset.
        Protected([&] { PerformSong(0, nullptr, nullptr); },
                  [&] {
                    StopBgmUnlocked(true);
                    TransitionToWait(kToWait);
                    EnterWaitModeUnlocked();
                  });
        CreateAdventureUnits();
        code_.store(kExitTitle);
        avg_->Resume();
        break;
      }
      case kExitMovie:
        // The units are freed before the movie and made again by ResumeStory afterwards.
        EnterBusyModeUnlocked();
        FreeAdventureUnits();
        PlayMovie(kMovieName, 0);
        ResumeStory();
        break;
      case kExitEnding:
        EnterBusyModeUnlocked();
        FreeAdventureUnits();
        PlayEnding(argument);
        ResumeStory();
        break;
      case kExitLoad:
        // The units are not freed on this path, so avg is still the live adventure. A load that
        // fails resets the game data and returns to the title.
        if (records_.LoadGameData(argument)) {
          code_.store(kExitTitle);
          avg->ContinueFromSave();
        } else {
          records_.ResetGameData();
          leaveAdventure = true;
        }
        break;
      case kExitQuit:
        QuitGame();
      default:
        leaveAdventure = true;
        break;
    }
  }
}

void TVLGameThread::ShowUntilNotified(TWindowUse& use, int8_t transition, TZoRGBPanel* panel) {
  // Transition, attach, panel mode, wait, detach. A wait that raises leaves the panel attached for
  // the caller's Undo.
  TransitionToPanel(transition, panel);
  use.Attach(panel);
  EnterPanelModeUnlocked();
  WaitNotify();
  use.Detach(panel);
}

void TVLGameThread::ResumeStory() {
  StopBgmUnlocked(true);
  TransitionToWait(kToWait);
  EnterWaitModeUnlocked();
  CreateAdventureUnits();
  // Reset so that a resume which hands over no code returns to the title rather than repeating the
  // exit that led here.
  code_.store(kExitTitle);
  avg_->Resume();
}

void TVLGameThread::StopStorySound() {
  IGameWindow& window = Window();
  // BGM, positional SE and rain are stopped only when playing. Voice and SE are stopped
  // unconditionally. Then every channel is set back to kFullLevel.
  if (window.IsBgmPlaying()) window.StopBgm(true);
  window.StopVoice();
  window.StopSe();
  if (window.IsPosSePlaying()) window.StopPosSe(true);
  if (window.IsPlayingRain()) window.StopRain(true);
  window.SetBgmLevel(kFullLevel);
  window.SetVoiceLevel(kFullLevel);
  window.SetSeLevel(kFullLevel);
  window.SetPosSeLevel(kFullLevel);
  window.SetRainLevel(kFullLevel);
}

void TVLGameThread::PlayMovie(const AnsiString& fileName, int surfaceMode) {
  IGameWindow& window = Window();
  TransitionToBlack(kToWait);
  IMovieUnit* movie = screens_.CreateMovieUnit();
  if (movie == nullptr) AbortGame();
  TWindowUse use(window);
  Protected(
      [&] {
        // No switch between window and full screen while the movie has
        // the screen; the block is lifted once the movie is gone.
        window.SetSwitchBlocked(true);
        // A failed setup stores code 1. A failed open returns with no code stored. In both cases
        // the cleanup still closes, releases, deletes and lifts the block.
        if (!movie->Setup(MainFileMan, surfaceMode)) {
          code_.store(1);
          return;
        }
        if (!movie->OpenMovie(fileName)) return;
        use.HideCursor();
        use.Attach(movie->Panel());
        use.SetHook([movie](int ticks) { movie->UpdateMovie(ticks); });
        window.EnterPanelMode();
        window.ResetFrameCounters();
        movie->Play();
        // A non-zero surface mode waits for a notify while the hook updates the movie. Mode 0
        // drives frames itself inside Unlocked; both callers here pass 0.
        if (surfaceMode != 0) {
          WaitNotify();
        } else if (!Terminated()) {
          // Frames as fast as the decoder gives them, each pass waiting
          // for its next frame rather than spinning.
          Unlocked([&] {
            while (!Terminated() && movie->IsPlaying()) {
              window.UpdateFrame(0);
              window.DrawCustomFrame();
              movie->WaitFrame(kMovieFrameWaitMs);
            }
            CheckTerminated();
          });
        }
        use.ClearHook();
        use.Detach(movie->Panel());
        use.ShowCursor();
      },
      [&] {
        // The switch block is lifted last, after the movie unit is deleted.
        RunAll({[&] { use.Undo(); }, [&] { movie->CloseMovie(); }, [&] { movie->Release(); },
                [&] { screens_.DeleteMovieUnit(); }, [&] { window.SetSwitchBlocked(false); }});
      });
}

void TVLGameThread::PlayEnding(int kind) {
  IGameWindow& window = Window();
  StopBgmUnlocked(true);
  TransitionToWait(kToWait);
  EnterWaitModeUnlocked();
  IEndingUnit* ending = screens_.CreateEndingUnit();
  if (ending == nullptr) AbortGame();
  TWindowUse use(window);
  Protected(
      [&] {
        if (!ending->Setup(MainFileMan, kind)) AbortGame();
        use.SetDrawHook([ending](TZoRGBBits* target) { ending->FullDraw(target); });
        use.SetDirtyDrawHook([ending](TZoRGBBits* target, TZoRectSet& dirty) { ending->DrawFrame(target, dirty); });
        // The wait screen stays until the roll's panel is attached.
        use.HideCursor();
        use.Attach(ending->Panel());
        window.EnterPanelMode();
        // Kinds 0 to 3 pick tracks 26, 27, 28 and 30, so kind 2 plays 28. Any other kind rolls
        // with no BGM.
        if (kind >= 0 && kind < int(std::size(kEndingTracks))) PlayBgmUnlocked(kEndingTracks[kind], false, false);
        window.ResetFrameCounters();
        // Each step runs frames until the roll reports the step done, then moves to the next step.
        // The loop stops when the roll is finished or the thread is terminated.
        while (!Terminated()) {
          if (ending->IsFinished()) break;
          RunFramesWhile([ending] { return !ending->IsStepDone(); });
          ending->NextStep();
        }
        StopBgmUnlocked(true);
        use.ClearDrawHook();
        use.ClearDirtyDrawHook();
        use.Detach(ending->Panel());
        use.ShowCursor();
      },
      [&] { RunAll({[&] { use.Undo(); }, [&] { ending->Release(); }, [&] { screens_.DeleteEndingUnit(); }}); });
}

TMainThread* CreateGameThread(IGameWindow& window, IScreenFactory& screens) {
  // The caller owns the returned thread. No records are passed, so the thread uses the shared
  // GameFlowRecords().
  return new TVLGameThread(window, screens);
}
