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
#include <vector>

#include "game/shell/GameErrors.h"
#include "game/shell/flow/WindowUse.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "rtl/SyncObjs.h"

namespace {

constexpr int kTitleTrack = 14;
constexpr int8_t kToWait = 0;
constexpr int8_t kToTitle = 29;
constexpr int8_t kToConfig = 24;
constexpr int8_t kCrossFade = 1;
constexpr int8_t kToPerformance = 20;
constexpr int8_t kToMenu = 27;
constexpr int8_t kToRanking = 23;
constexpr int kAbortedAutoResult = 59;

// Runs body; cleanup runs after it, also when it raises. A cleanup that
// raises replaces the body's exception.
template <class Body, class Cleanup>
void Protected(Body&& body, Cleanup&& cleanup) {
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
  WaitFor();
}

void TVLGameThread::Execute() { Body(); }

void TVLGameThread::Body() {
  IGameWindow& window = Window();
  TCriticalSectionGuard held(window.GetGameLock());
  Protected(
      [&] {
        try {
          code_.store(0);
          PlayMovie("VLOP.mpg", 0);
          while (!Terminated()) {
            RunTitle();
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
        if (!title->Setup(MainFileMan) || !config->Setup(MainFileMan) || !save->Setup(MainFileMan)) AbortGame();
        config->SetCallback(title->ConfigClosedHandler());
        save->SetCallback(title->SaveMenuClosedHandler());
        title->UpdateMenu();
        PlayBgmUnlocked(kTitleTrack, true, true);
        TransitionToPanel(kToTitle, title->Panel());
        use.Attach(title->Panel());

        for (bool leave = false; !leave;) {
          leaveAdventure = false;
          EnterPanelModeUnlocked();
          WaitNotify();
          switch (Code()) {
            case 9:
              use.Detach(title->Panel());
              TransitionToPanel(kToConfig, config->Panel());
              use.Attach(config->Panel());
              EnterPanelModeUnlocked();
              WaitNotify();
              records_.SaveUserConfig();
              use.Detach(config->Panel());
              TransitionToPanel(kToConfig, title->Panel());
              use.Attach(title->Panel());
              break;
            case 0:
              records_.ResetGameData();
              leave = true;
              break;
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
              WaitWhileVoice();
              leave = true;
              break;
          }
        }
        use.Detach(title->Panel());
      },
      [&] {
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
        for (;;) {
          TransitionToPanel(kToMenu, menu->Panel());
          use.Attach(menu->Panel());
          EnterPanelModeUnlocked();
          WaitNotify();
          use.Detach(menu->Panel());
          if (Code() != 0) break;
          song = menu->ChosenSong();
          int score = 0;
          int check = 0;
          PerformSong(1, &score, &check);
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
  auto setResults = [&](int s, int c) {
    if (score != nullptr) *score = s;
    if (check != nullptr) *check = c;
  };
  Protected(
      [&] {
        const TUserConfig config = UserConfig;
        unit->SetTimingMode(config.MusicTimingMode);
        unit->SetVolumes(config.VolumeMainPlay, config.VolumeKeyboard);
        unit->SetRankMode(config.MusicRankMode);
        unit->SetWordMode(config.MusicWordMode);
        unit->SetCharAnime(config.MusicAnime != 0);
        unit->SetBGAnime(config.MusicAnime != 0);
        bool autoMode = false;
        if (MusicForceAuto.load())
          autoMode = true;
        else if (mode == 0)
          autoMode = config.AvgAutoMode != 0;
        else if (mode == 1)
          autoMode = config.MusicAutoMode != 0;
        unit->SetAutoMode(autoMode);
        unit->SetMemorySave(MusicMemorySave.load());
        if (mode == 0) {
          records_.SetMusicResult(0);
          unit->SetSongFolder(songGroup + 1);
        }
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
        use.ClearHook();
        use.Detach(unit->Panel());
        use.ShowCursor();

        const int ended = Code();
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
  if (mine <= int64_t(records_.GetScore(level, songId))) return;
  const TSongID id = songId;  // the name entry may run over song
  const AnsiString name = AskRankingName(score);
  records_.SetRanking(level, uint32_t(score), name, uint32_t(check), id);
}

AnsiString TVLGameThread::AskRankingName(int score) {
  INameEntryMenu* menu = screens_.CreateNameEntryMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  AnsiString name;
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) AbortGame();
        if (!menu->SetScore(score)) return;
        PlayBgmUnlocked(kTitleTrack, true, true);
        TransitionToPanel(kToMenu, menu->Panel());
        use.Attach(menu->Panel());
        EnterPanelModeUnlocked();
        WaitNotify();
        name = menu->Name();
        use.Detach(menu->Panel());
      },
      [&] {
        RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteNameEntryMenu(); }});
      });
  return name;
}

void TVLGameThread::ShowSongRanking() {
  ISongRankingMenu* menu = screens_.CreateSongRankingMenu();
  if (menu == nullptr) AbortGame();
  TWindowUse use(Window());
  Protected(
      [&] {
        if (!menu->Setup(MainFileMan)) return;
        PlayBgmUnlocked(kTitleTrack, true, true);
        if (!menu->SetLevel(UserConfig.MusicRankMode)) return;
        TransitionToPanel(kToRanking, menu->Panel());
        use.Attach(menu->Panel());
        EnterPanelModeUnlocked();
        WaitNotify();
        use.Detach(menu->Panel());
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
        TransitionToPanel(kToMenu, menu->Panel());
        use.Attach(menu->Panel());
        EnterPanelModeUnlocked();
        WaitNotify();
        use.Detach(menu->Panel());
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
        use.SetHook([menu](int ticks) { menu->UpdateFrame(ticks); });
        EnterPanelModeUnlocked();
        WaitNotify();
        use.ClearHook();
        use.Detach(menu->Panel());
      },
      [&] { RunAll({[&] { use.Undo(); }, [&] { menu->Release(); }, [&] { screens_.DeleteAlbumMenu(); }}); });
}

// The story's runners come with the adventure screen; until then the
// title's story choices come straight back to the title.
void TVLGameThread::StartNewGame() {}
void TVLGameThread::ContinueGame() {}
void TVLGameThread::StartAlfine() {}
void TVLGameThread::PlayMovie(const AnsiString&, int) {}
void TVLGameThread::PlayEnding(int) {}

TMainThread* CreateGameThread(IGameWindow& window, IScreenFactory& screens) {
  return new TVLGameThread(window, screens);
}
