// The story's runners on the test thread: the adventure loop and its exit
// codes, the making and freeing of the adventure's four screens, the movie
// and the ending roll, against the recording window, fake screens and
// records in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/shell/GameErrors.h"
#include "game/shell/flow/SceneExits.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "tests/support/game/FlowFakes.h"

namespace {

using zotest::FakeCall;
using zotest::FakeRecords;
using zotest::FakeScreen;
using zotest::FakeScreens;
using zotest::FakeWindow;

const char* const kAdventureScreens[] = {"avg", "exit", "config", "save"};

class StoryRunners : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameRecords();
    MemMan = memMan_.get();
    PixelBytes = 4;
    NewThread();
  }
  void TearDown() override {
    MainThread = nullptr;
    thread.reset();
    ResetGameRecords();
  }

  // A fresh game thread, fakes and window log for the next case.
  void NewThread() {
    MainThread = nullptr;
    thread.reset();
    window.log.clear();
    window.steps.clear();
    screens = std::make_unique<FakeScreens>();
    screens->window = &window;
    records = std::make_unique<FakeRecords>();
    records->window = &window;
    thread = std::make_unique<TVLGameThread>(window, *screens, records.get());
    MainThread = thread.get();
  }

  // Runs a runner as the game thread does: holding the game lock.
  template <class F>
  void Locked(F&& f) {
    TCriticalSectionGuard held(window.lock);
    f();
  }

  int Index(const std::string& what, int from = 0) const {
    for (int i = from; i < int(window.log.size()); ++i)
      if (window.log[i].what == what) return i;
    return -1;
  }

  // The calls from the first one named first on, count of them.
  std::vector<FakeCall> From(const std::string& first, size_t count) const {
    const int at = Index(first);
    if (at < 0) return {};
    const auto begin = window.log.begin() + at;
    return {begin, begin + std::min<ptrdiff_t>(ptrdiff_t(count), window.log.end() - begin)};
  }

  // Frame steps of the first adventure pass's wait.
  int FirstWaitSteps() const {
    int steps = 0;
    for (int i = Index("EnterAdventureMode"); i >= 0 && i < int(window.log.size()); ++i) {
      if (window.log[i].what == "ClearUpdateHook") return steps;
      steps += window.log[i].what == "FrameStep";
    }
    return -1;
  }

  // Puts the memory manager back last: the window frees the pictures of a
  // transition that a close left running when it goes.
  struct MemManScope {
    TMemMan* previous = MemMan;
    int pixelBytes = PixelBytes.load();
    ~MemManScope() {
      MemMan = previous;
      PixelBytes = pixelBytes;
    }
  };
  MemManScope memManScope_;
  std::unique_ptr<TMemMan> memMan_ = std::make_unique<TMemMan>(nullptr);

  FakeWindow window;
  std::unique_ptr<FakeScreens> screens;
  std::unique_ptr<FakeRecords> records;
  std::unique_ptr<TVLGameThread> thread;
};

TEST_F(StoryRunners, ExitCodesActBetweenPassesAndEveryPassCleansUpTheSound) {
  struct Case {
    const char* name;
    FakeScreens::AvgExit exit;  // the first pass's; the next one hands 0
    int32_t musicParam = 0;
    bool slotLoads = true;
    const char* song = nullptr;   // the song ID performed
    const char* acted = nullptr;  // a call that shows the code's action
    int passes = 1;
    bool remade = false;  // the four screens freed and made again
    bool quits = false;
  };
  const Case cases[] = {
      {"title", {kExitTitle}},
      {"song 312", {kExitMusic}, 312, true, "VL12", "music.SetSongFolder 4", 2, true},
      {"song 7", {kExitMusic}, 7, true, "VL07", "music.SetSongFolder 1", 2, true},
      {"song handed before any wait", {kExitMusic, 0, true}, 7, true, "VL07", "music.SetSongFolder 1", 2, true},
      {"movie", {kExitMovie}, 0, true, nullptr, "movie.OpenMovie VLOP.mpg", 2, true},
      {"ending 0", {kExitEnding, 0}, 0, true, nullptr, "PlayBgm 26", 2, true},
      {"ending 1", {kExitEnding, 1}, 0, true, nullptr, "PlayBgm 27", 2, true},
      {"ending 2", {kExitEnding, 2}, 0, true, nullptr, "PlayBgm 28", 2, true},
      {"ending 3", {kExitEnding, 3}, 0, true, nullptr, "PlayBgm 30", 2, true},
      {"load", {kExitLoad, 5}, 0, true, nullptr, "avg.ContinueFromSave", 2},
      {"load of a missing slot", {kExitLoad, 6}, 0, false, nullptr, "ResetGameData", 1},
      {"5", {5}},
      {"quit", {kExitQuit}, 0, true, nullptr, nullptr, 1, false, true},
      {"-1", {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewThread();
    screens->avgExits = {c.exit, {kExitTitle}};
    records->musicParam = c.musicParam;
    records->slotLoads = c.slotLoads;
    window.bgmPlaying = window.posSePlaying = window.rainPlaying = true;
    if (c.song != nullptr) window.steps = {FakeWindow::Hand(0)};                    // the song's wait
    if (c.exit.code == kExitEnding) window.steps = {FakeWindow::Idle(), FakeWindow::Idle()};  // two steps of one frame
    if (c.quits) {
      Locked([&] { EXPECT_THROW(thread->StartNewGame(), EGameEnd); });
      EXPECT_TRUE(thread->Terminated());
    } else {
      Locked([&] { EXPECT_NO_THROW(thread->StartNewGame()); });
      EXPECT_TRUE(thread->leaveAdventure);
    }
    EXPECT_EQ(screens->Count("avg.BeginScene a01"), 1);
    EXPECT_EQ(FirstWaitSteps(), c.exit.atStart ? 0 : 1);
    EXPECT_EQ(window.Count("EnterAdventureMode"), c.passes);
    EXPECT_EQ(screens->Count("avg.create"), c.remade ? 2 : 1);
    EXPECT_EQ(screens->Count("avg.SetOverlayScreens"), c.remade ? 2 : 1);
    EXPECT_EQ(screens->Count("avg.Resume"), c.remade ? 1 : 0);
    if (c.acted != nullptr) {
      EXPECT_EQ(window.Count(c.acted), 1);
    }
    if (c.song != nullptr) {
      EXPECT_EQ(screens->Count(std::string("music.Setup ") + c.song), 1);
      EXPECT_EQ(std::string(thread->song.Id.data(), 4), c.song);
    }
    if (c.exit.code == kExitLoad) {
      EXPECT_EQ(records->loadedSlots, std::vector<int>{c.exit.argument});
    }
    EXPECT_EQ(records->resets, c.slotLoads ? 0 : 1);

    // Each pass ends with the story's channels stopped and at full level,
    // under the game lock, then the cursor back.
    const std::vector<std::string> sound = {"StopBgm fade",      "StopVoice",      "StopSe",
                                            "StopPosSe fade",    "StopRain fade",  "SetBgmLevel 100",
                                            "SetVoiceLevel 100", "SetSeLevel 100", "SetPosSeLevel 100",
                                            "SetRainLevel 100",  "SetCursorKind 0"};
    const std::vector<FakeCall> after = From("save.ClearCallback", sound.size() + 1);
    ASSERT_EQ(after.size(), sound.size() + 1);
    for (size_t i = 0; i < sound.size(); ++i) {
      EXPECT_EQ(after[i + 1].what, sound[i]);
      EXPECT_TRUE(after[i + 1].locked) << sound[i];
    }
    EXPECT_EQ(window.Count("SetRainLevel 100"), c.passes);

    // Nothing of the adventure is left on the window or in memory.
    EXPECT_TRUE(screens->live.empty());
    EXPECT_TRUE(window.attached.empty());
    EXPECT_FALSE(bool(window.hook));
  }
}

// A start, resume or load that neither runs the script nor hands over a
// code ends the story with 0: the code that led into it (the title's 1 for
// a continue, a failed song's 1) is never acted on a second time.
TEST_F(StoryRunners, AStartThatRunsNothingLeavesForTheTitle) {
  struct Case {
    const char* name;
    const char* runsNothing;    // the start call that runs nothing
    FakeScreens::AvgExit exit;  // the first pass's, when the start runs
    int passes;
    int songs;
  };
  const Case cases[] = {
      {"continue of a save that cannot start", "avg.ContinueFromSave", {kExitTitle}, 1, 0},
      {"resume after a failed song", "avg.Resume", {kExitMusic}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewThread();
    thread->SetCode(1);  // the title's continue
    screens->failing.insert(c.runsNothing);
    screens->avgExits = {c.exit};
    records->musicParam = 7;
    if (c.songs > 0) window.steps = {FakeWindow::Hand(1)};  // the song fails
    Locked([&] { EXPECT_NO_THROW(thread->ContinueGame()); });
    EXPECT_TRUE(thread->leaveAdventure);
    EXPECT_EQ(window.Count("EnterAdventureMode"), c.passes);
    EXPECT_EQ(screens->Count("music.create"), c.songs);
    EXPECT_EQ(thread->Code(), 0);
    EXPECT_TRUE(screens->live.empty());
  }
}

TEST_F(StoryRunners, SilentChannelsAreNotStoppedButStillSetToFullLevel) {
  screens->avgExits = {{kExitTitle}};
  Locked([&] { thread->ContinueGame(); });
  EXPECT_EQ(screens->Count("avg.ContinueFromSave"), 1);
  EXPECT_EQ(window.Count("StopPosSe fade"), 0);
  EXPECT_EQ(window.Count("StopRain fade"), 0);
  EXPECT_EQ(Index("StopBgm fade", Index("EnterAdventureMode")), -1);
  EXPECT_EQ(window.Count("StopVoice"), 1);
  EXPECT_EQ(window.Count("SetBgmLevel 100"), 1);
}

TEST_F(StoryRunners, APassWiresTheDialogCallbacksAndOverlaysAndTakesThemOffAgain) {
  bool checked = false;
  window.steps = {[&] {
    FakeScreen* avg = screens->live.at("avg");
    FakeScreen* exit = screens->live.at("exit");
    FakeScreen* config = screens->live.at("config");
    FakeScreen* save = screens->live.at("save");
    EXPECT_EQ(exit->attachedTo, avg->Panel());
    EXPECT_TRUE(exit->yes && exit->no);
    EXPECT_TRUE(config->closed && save->closed);
    EXPECT_EQ(avg->overlayConfig, static_cast<IConfigMenu*>(config));
    EXPECT_EQ(avg->overlaySave, static_cast<ISaveMenu*>(save));
    EXPECT_EQ(avg->overlayExit, static_cast<IExitUnit*>(exit));
    EXPECT_EQ(window.attached, std::vector<TZoRGBPanel*>{avg->Panel()});
    checked = true;
    NotifyMainThread(0);
  }};
  Locked([&] { thread->StartAlfine(); });
  EXPECT_TRUE(checked);
  EXPECT_EQ(screens->Count("avg.BeginScene t01"), 1);
  // The adventure panel comes in with the adventure mode and fresh counters.
  EXPECT_LT(Index("StartTransition 0", Index("avg.BeginScene t01")), Index("AttachPanel"));
  EXPECT_LT(Index("SetUpdateHook"), Index("EnterAdventureMode"));
  EXPECT_TRUE(window.LockedAt("EnterAdventureMode"));
  EXPECT_LT(Index("EnterAdventureMode"), Index("ResetFrameCounters"));
  // Taken off before the screens go.
  for (const char* off : {"ClearUpdateHook", "DetachPanel", "exit.Detach", "exit.ClearCallbacks",
                          "config.ClearCallback", "save.ClearCallback"}) {
    const int at = Index(off);
    EXPECT_GE(at, 0) << off;
    EXPECT_LT(at, Index("avg.Release")) << off;
  }
}

TEST_F(StoryRunners, MovieRunsItsFramesUnlockedOrEndsEarlyAndAlwaysClosesAndUnblocks) {
  struct Case {
    const char* name;
    const char* failing;  // null: none
    int frames;
    int code;  // code afterwards, from 42
  };
  const Case cases[] = {
      {"played", nullptr, 3, 42},
      {"no frames", nullptr, 0, 42},
      {"not set up", "movie.Setup", 0, 1},
      {"not opened", "movie.OpenMovie", 0, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewThread();
    if (c.failing != nullptr) screens->failing = {c.failing};
    screens->movieFrames = c.frames;
    thread->SetCode(42);
    Locked([&] { thread->PlayMovie("VLOP.mpg", 0); });
    EXPECT_EQ(thread->Code(), c.code);

    // Every pass draws a frame and then waits for the next one, with the
    // game lock released.
    EXPECT_EQ(window.Count("UpdateFrame 0"), c.frames);
    EXPECT_EQ(screens->Count("movie.UpdateMovie 0"), c.frames);
    EXPECT_EQ(window.Count("DrawCustomFrame"), c.frames);
    EXPECT_EQ(screens->Count("movie.WaitFrame 10"), c.frames);
    for (int i = Index("UpdateFrame 0"); i >= 0; i = Index("UpdateFrame 0", i + 1)) {
      EXPECT_FALSE(window.log[i].locked);
      EXPECT_EQ(window.log[i + 2].what, "DrawCustomFrame");
      EXPECT_EQ(window.log[i + 3].what, "movie.WaitFrame 10");
    }
    const bool opened = c.failing == nullptr;
    EXPECT_EQ(screens->Count("movie.Play"), opened ? 1 : 0);
    EXPECT_EQ(window.Count("SetCursorKind -1"), opened ? 1 : 0);
    EXPECT_EQ(window.Count("SetCursorKind 0"), opened ? 1 : 0);
    if (opened) {
      EXPECT_TRUE(window.LockedAt("EnterPanelMode"));
    }

    // The switch is blocked from the start of the movie to its end.
    EXPECT_LT(Index("EndTransition"), Index("SetSwitchBlocked on"));
    EXPECT_LT(Index("SetSwitchBlocked on"), Index("movie.Setup 0"));
    EXPECT_EQ(window.log.back().what, "SetSwitchBlocked off");
    EXPECT_LT(Index("movie.CloseMovie"), Index("movie.Release"));
    EXPECT_LT(Index("movie.Release"), Index("movie.delete"));
    EXPECT_TRUE(screens->live.empty());
    EXPECT_TRUE(window.attached.empty());
    EXPECT_FALSE(bool(window.hook));
  }
}

TEST_F(StoryRunners, CloseDuringTheMovieClosesItUnblocksAndEndsTheGameThroughTheBody) {
  screens->movieFrames = 100;
  screens->onMovieFrame = [this] {
    if (screens->Count("movie.UpdateMovie 0") == 2) MainThread->Terminate();
  };
  EXPECT_NO_THROW(thread->Body());
  EXPECT_EQ(screens->Count("movie.WaitFrame 10"), 2);
  EXPECT_EQ(screens->Count("movie.CloseMovie"), 1);
  EXPECT_TRUE(screens->live.empty());
  EXPECT_LT(Index("movie.CloseMovie"), Index("SetSwitchBlocked off"));
  EXPECT_LT(Index("SetSwitchBlocked off"), Index("SaveSysData"));
  EXPECT_LT(Index("SaveSysData"), Index("RequestClose"));
  EXPECT_EQ(screens->Count("title.create"), 0);
  EXPECT_TRUE(window.attached.empty());
}

TEST_F(StoryRunners, EndingPlaysItsTrackAndStepsUntilEachStepIsDone) {
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    NewThread();
    screens->endingSteps = 2;
    screens->endingFramesPerStep = 2;
    window.steps = {FakeWindow::Idle(), FakeWindow::Idle(), FakeWindow::Idle(), FakeWindow::Idle()};
    Locked([&] { thread->PlayEnding(kind); });
    const int tracks[] = {26, 27, 28, 30};
    const std::string setup = "ending.Setup " + std::to_string(kind);
    const std::vector<std::string> want = {setup,
                                           "SetDrawHook",
                                           "SetDirtyDrawHook",
                                           "SetCursorKind -1",
                                           "AttachPanel",
                                           "EnterPanelMode",
                                           "PlayBgm " + std::to_string(tracks[kind]),
                                           "ResetFrameCounters",
                                           "FrameStep",
                                           "FrameStep",
                                           "ending.NextStep",
                                           "FrameStep",
                                           "FrameStep",
                                           "ending.NextStep",
                                           "StopBgm fade",
                                           "ClearDrawHook",
                                           "ClearDirtyDrawHook",
                                           "DetachPanel",
                                           "SetCursorKind 0",
                                           "ending.Release",
                                           "ending.delete"};
    std::vector<std::string> got;
    for (int i = Index(setup); i >= 0 && i < int(window.log.size()); ++i) got.push_back(window.log[i].what);
    EXPECT_EQ(got, want);
    // The wait screen comes first, with no transition into the roll.
    EXPECT_LT(Index("EnterWaitMode"), Index(setup));
    EXPECT_EQ(window.Count("StartTransition 0"), 1);
    EXPECT_FALSE(window.log[Index("FrameStep", Index(setup))].locked);
    EXPECT_TRUE(window.steps.empty());
  }

  // A close in the middle of the roll takes its hooks off before the
  // roll is released.
  NewThread();
  screens->endingSteps = 2;
  screens->endingFramesPerStep = 2;
  window.steps = {FakeWindow::Idle(), FakeWindow::Terminate()};
  Locked([&] { EXPECT_THROW(thread->PlayEnding(0), EGameEnd); });
  EXPECT_EQ(window.Count("SetDrawHook"), 1);
  EXPECT_LT(Index("ClearDrawHook"), Index("ending.Release"));
  EXPECT_LT(Index("ClearDirtyDrawHook"), Index("ending.Release"));
  EXPECT_TRUE(screens->live.empty());

  // A kind the roll does not have ends the game, with the roll freed.
  NewThread();
  Locked([&] { EXPECT_THROW(thread->PlayEnding(4), EGameEnd); });
  EXPECT_TRUE(thread->Terminated());
  EXPECT_EQ(window.Calls("PlayBgm"), std::vector<std::string>{});
  EXPECT_EQ(screens->Count("ending.Release"), 1);
  EXPECT_TRUE(screens->live.empty());
}

TEST_F(StoryRunners, EndOfGameInsideTheSongsCleanupFreesTheScreensOnceAndReachesTheBody) {
  // The title starts a new story; it hands over a song, and the game is
  // closed while the song plays. The cleanup's own wait raises again.
  window.steps = {FakeWindow::Hand(0), FakeWindow::Terminate()};
  screens->avgExits = {{kExitMusic}};
  EXPECT_NO_THROW(thread->Body());
  for (const char* call : {"avg.Release", "avg.delete", "exit.Release", "exit.delete", "music.Release", "music.delete",
                           "avg.create", "SaveSysData", "RequestClose"})
    EXPECT_EQ(window.Count(call), 1) << call;
  EXPECT_EQ(Index("EnterWaitMode", Index("music.delete")), -1) << "the cleanup's wait ended it";
  EXPECT_TRUE(screens->live.empty());
  EXPECT_TRUE(window.attached.empty());
}

TEST_F(StoryRunners, AScreenThatCannotBeMadeOrSetUpDeletesAllFourAndEndsTheGame) {
  for (const char* screen : kAdventureScreens) {
    for (const bool missing : {true, false}) {
      SCOPED_TRACE(std::string(screen) + (missing ? " missing" : " failing"));
      NewThread();
      if (missing)
        screens->missing = {screen};
      else
        screens->failing = {std::string(screen) + ".Setup"};
      Locked([&] { EXPECT_THROW(thread->StartNewGame(), EGameEnd); });
      EXPECT_TRUE(thread->Terminated());
      EXPECT_FALSE(thread->unitsMade);
      for (const char* other : kAdventureScreens) {
        const bool made = !missing || std::string(other) != screen;
        EXPECT_EQ(window.Count(std::string(other) + ".delete"), made ? 1 : 0) << other;
        // Set-up screens are released; screens never set up only deleted.
        EXPECT_EQ(window.Count(std::string(other) + ".Release"), missing ? 0 : 1) << other;
      }
      EXPECT_TRUE(screens->live.empty());
      EXPECT_EQ(window.Count("EnterAdventureMode"), 0);
    }
  }
}

TEST_F(StoryRunners, CleanupsRunEveryStepWhenOneRaises) {
  // A release that raises: the other three are released and all four
  // deleted, and its exception leaves.
  screens->avgExits = {{kExitTitle}};
  screens->raising = {"avg.Release"};
  Locked([&] { EXPECT_THROW(thread->StartNewGame(), EGameErr); });
  for (const char* screen : kAdventureScreens) EXPECT_EQ(window.Count(std::string(screen) + ".delete"), 1) << screen;
  EXPECT_EQ(window.Count("save.Release"), 1);
  EXPECT_TRUE(screens->live.empty());

  // A close while the adventure waits: the hook, panel, dialog and
  // closures come off before the screens are freed, once.
  NewThread();
  window.steps = {FakeWindow::Terminate()};
  Locked([&] { EXPECT_THROW(thread->StartNewGame(), EGameEnd); });
  const int released = Index("avg.Release");
  for (const char* off : {"ClearUpdateHook", "DetachPanel", "exit.Detach", "exit.ClearCallbacks",
                          "config.ClearCallback", "save.ClearCallback"}) {
    const int at = Index(off);
    EXPECT_GE(at, 0) << off;
    EXPECT_LT(at, released) << off;
  }
  EXPECT_EQ(window.Count("avg.Release"), 1);
  EXPECT_EQ(window.Count("SetRainLevel 100"), 0) << "no sound clean-up on the way out";
  EXPECT_TRUE(screens->live.empty());
  EXPECT_TRUE(window.attached.empty());
  EXPECT_FALSE(bool(window.hook));
}

}  // namespace
