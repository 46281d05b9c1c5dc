// The game played through on the demo data, in this process on headless
// devices, by a driver thread (see PlayRig.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/screens/menus/PTitleMenu.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/window/GameForm.h"
#include "rtl/Controls.h"
#include "tests/e2e/PlayChecks.h"
#include "tests/e2e/PlayRig.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kTitleTrack = 14;
// Generous bounds in ticks (30 a second of game time).
constexpr int kStartTicks = 900;
constexpr int kStepTicks = 300;

// The title's buttons and its quit dialog, in screen coordinates.
constexpr int kTitleStartX = 90, kTitleStartY = 47;
constexpr int kTitleQuitX = 90, kTitleQuitY = 372;
constexpr int kExitYesX = 216 + 78 + 23, kExitYesY = 186 + 58 + 11;

bool TitleShown(TGameForm& form) {
  return TitleMenu != nullptr && TitleMenu->TitleMenuPanel != nullptr &&
         TitleMenu->TitleMenuPanel->Parent() == form.RootPanel && form.GetFormState() == fsPanel &&
         !TitleMenu->ExitWin->Visible();
}

// The start: the opening movie, when the folder has one, ended by a
// click once it is on the screen; then the title.
bool Start(PlayRig& rig, bool movie) {
  if (movie) {
    if (!rig.WaitFor("the movie on the screen", kStartTicks,
                     [](TGameForm& form) { return MovieUnit != nullptr && form.GetFormState() == fsPanel; }))
      return false;
    rig.Click(320, 240);
  }
  return rig.WaitFor("the title", kStartTicks, TitleShown);
}

// From the title: Quit, then Yes in its dialog.
void QuitFromTitle(PlayRig& rig) {
  rig.Click(kTitleQuitX, kTitleQuitY);
  if (!rig.WaitFor("the quit dialog", kStepTicks, [](TGameForm& form) {
        return TitleMenu != nullptr && TitleMenu->ExitWin->Visible() && form.GetFormState() == fsPanel;
      }))
    return;
  rig.Click(kExitYesX, kExitYesY);
  rig.WaitForEnd(kStepTicks);
}

// The rows run as far as the game's screens are built: a run that ended
// because the game asked for a screen its factory cannot make yet skips.
#define SkipUntilTheScreensAreIn(rig)                                                          \
  do {                                                                                         \
    if (!(rig).MissingScreens().empty())                                                       \
      GTEST_SKIP() << "the game cannot make " << (rig).MissingScreens().front() << " yet\n"     \
                   << (rig).LogTail();                                                         \
  } while (false)

// The start on every form of the demo folder: the title with its music,
// then Quit and Yes end the program with 0.
TEST(Playthrough, ThreadedTitleThenQuitOnEveryFormOfTheFolder) {
  struct Case {
    const char* name;
    PlayOptions options;
  };
  const Case cases[] = {
      {"packs", {false, true}},
      {"folders", {true, true}},
      {"packs without the movie", {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGameRecords();
    PlayRig rig(c.options);
    const int status = rig.Run([&c](PlayRig& r) {
      if (!Start(r, c.options.movie)) return;
      if (!r.WaitFor("the title's music", kStepTicks,
                     [](TGameForm& form) { return form.GetBgmTrack() == kTitleTrack; }))
        return;
      QuitFromTitle(r);
    });
    SkipUntilTheScreensAreIn(rig);
    EXPECT_EQ(status, 0) << rig.LogTail();
    ExpectCleanEnd(rig, c.options.movie);
  }
  ResetGameRecords();
}

// Start on the title begins a new story: the wait screen, then the
// adventure takes the window; a terminate signal then ends the program in
// order with 0.
TEST(Playthrough, ThreadedStartBeginsTheStory) {
  ResetGameRecords();
  PlayRig rig;
  const int status = rig.Run([](PlayRig& r) {
    if (!Start(r, true)) return;
    r.Click(kTitleStartX, kTitleStartY);
    r.WaitFor("the adventure", kStartTicks,
              [](TGameForm& form) { return AvgUnit != nullptr && form.GetFormState() == fsAdventure; });
  });
  SkipUntilTheScreensAreIn(rig);
  EXPECT_EQ(status, 0) << rig.LogTail();
  ExpectCleanEnd(rig, true);
  ResetGameRecords();
}

}  // namespace
}  // namespace e2e
