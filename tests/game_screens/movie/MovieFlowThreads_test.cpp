// The movie and ending runners on the game thread in the real game window,
// with the real movie and ending screens (the movie on the headless
// decoder) and fakes for every other screen. The runners' decisions are
// tested with fakes; this checks what the real screens add.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/movie/EndingU.h"
#include "game/screens/movie/MovieU.h"
#include "game/shell/GameErrors.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "plat/FakeMovie.h"
#include "plat/HeadlessUi.h"
#include "tests/support/game/EndingPictures.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/FlowRig.h"
#include "tests/support/game/ScreenRig.h"

namespace {

// Fakes for every screen but the movie and the ending, which are the real
// classes in their globals.
class RollScreens : public zotest::FakeScreens {
 public:
  IMovieUnit* CreateMovieUnit() override { return MovieUnit = MemMan->CreateVCL<TMovieUnit>(); }
  void DeleteMovieUnit() override { MemMan->Delete(MovieUnit); }
  IEndingUnit* CreateEndingUnit() override { return EndingUnit = MemMan->CreateVCL<TEndingUnit>(); }
  void DeleteEndingUnit() override { MemMan->Delete(EndingUnit); }
};

// The game thread running one ending roll, then ending the game as the
// thread body does.
class RollThread : public TVLGameThread {
 public:
  RollThread(IGameWindow& window, IScreenFactory& screens, int kind)
      : TVLGameThread(window, screens), kind_(kind) {}
  ~RollThread() override {
    Terminate();
    WaitFor();
  }
  std::atomic<bool> ended{false};

 protected:
  void Execute() override {
    {
      TCriticalSectionGuard held(Window().GetGameLock());
      try {
        PlayEnding(kind_);
      } catch (const EGameEnd&) {
        ended = true;
      }
    }
    Window().RequestClose();
  }

 private:
  int kind_;
};

using zotest::ClickAt;
using zotest::Shown;
using zotest::TickUntil;
using zotest::TickUntilLocked;

// The real window over a headless Ui, with the transition resources in
// its archive; the game thread is made by the test's maker.
class RollFlow : public ::testing::Test {
 protected:
  void SetUp() override { previousMaker_ = plat::SetMovieDecoderMaker(nullptr); }
  void TearDown() override {
    if (GameForm != nullptr) Drop();
    plat::SetMovieDecoderMaker(previousMaker_);
  }

  // The thread ended, the window gone; nothing the screens made is left.
  void Drop() {
    ASSERT_TRUE(TickUntil(*GameForm, [&] { return flow.thread == nullptr || flow.thread->Finished(); }));
    int leftover = 0;
    MemMan->SetOnNotRelease([&](TObject*, TMemPointer) { ++leftover; });
    GameForm->FormHide();
    flow.rig.DropForm();
    EXPECT_EQ(leftover, 0);
    EXPECT_EQ(MovieUnit, nullptr);
    EXPECT_EQ(EndingUnit, nullptr);
  }

  // Declared before the rig, whose end joins the game thread that uses them.
  RollScreens screens;
  zotest::FlowRig flow;

 private:
  plat::MovieDecoderMaker previousMaker_;
};

std::shared_ptr<plat::FakeMovieRecord> UseFakeMovie(const std::filesystem::path& folder, int frames) {
  plat::FakeMovieScript script;
  for (int i = 0; i < frames; ++i) script.frames.push_back({int64_t(i) * 1000000, 0x203040});
  auto record = std::make_shared<plat::FakeMovieRecord>();
  plat::SetMovieDecoderMaker([script, record] { return std::make_unique<plat::FakeMovie>(script, record); });
  std::ofstream(folder / "VLOP.mpg") << "fake";
  return record;
}

TEST_F(RollFlow, ThreadedTheOpeningMovieEndsIntoTheTitleAndUndoesItsChanges) {
  auto record = UseFakeMovie(flow.Folder(), 5);
  screens.buttons["title"] = {10};
  TGameForm& form = flow.Show([&](TGameForm& f) { return new TVLGameThread(f, screens); });
  ASSERT_TRUE(TickUntilLocked(form, [&] { return MovieUnit != nullptr && MovieUnit->IsPlaying(); }));
  EXPECT_FALSE(form.SwitchAllowed()) << "no display switch during the movie";
  EXPECT_EQ(form.CursorKind.load(), -1);
  // The frames' times pass at once: the last one is shown, then the end
  // of the stream ends the movie.
  flow.rig.Clock().AdvanceMs(1000);
  ASSERT_TRUE(TickUntilLocked(form, [&] { return screens.live.count("title") != 0; }));
  EXPECT_EQ(MovieUnit, nullptr);
  EXPECT_EQ(record->lastCopied, 4);
  EXPECT_EQ(record->stops, 1);
  EXPECT_EQ(record->closes, 1);
  EXPECT_TRUE(record->destroyed);
  EXPECT_TRUE(form.SwitchAllowed());
  EXPECT_EQ(form.CursorKind.load(), 0);
  // The title's one button quits.
  ASSERT_TRUE(TickUntilLocked(form, [&] { return form.GetFormState() == fsPanel; }));
  const TPoint quit = zotest::FakeScreens::ButtonAt(0);
  ClickAt(flow.ui, quit.x, quit.y);
  Drop();
}

TEST_F(RollFlow, ThreadedClosingTheWindowDuringTheMovieEndsTheGame) {
  auto record = UseFakeMovie(flow.Folder(), 50);
  TGameForm& form = flow.Show([&](TGameForm& f) { return new TVLGameThread(f, screens); });
  ASSERT_TRUE(TickUntilLocked(form, [&] { return MovieUnit != nullptr && MovieUnit->IsPlaying(); }));
  EXPECT_FALSE(form.FormCloseQuery()) << "the game thread is asked to stop first";
  ASSERT_TRUE(TickUntil(form, [&] { return flow.thread->Finished(); }));
  EXPECT_FALSE(flow.thread->FatalException());
  EXPECT_EQ(record->closes, 1);
  EXPECT_TRUE(record->destroyed);
  EXPECT_EQ(screens.Count("title.Setup"), 0);
  Drop();
}

TEST_F(RollFlow, ThreadedAMissingMovieIsSkippedWithOneLogLine) {
  plat::SetMovieDecoderMaker([] { return std::make_unique<plat::FakeMovie>(plat::FakeMovieScript{}, nullptr); });
  const int lines = ErrLog.Count();
  TGameForm& form = flow.Show([&](TGameForm& f) { return new TVLGameThread(f, screens); });
  ASSERT_TRUE(TickUntilLocked(form, [&] { return screens.live.count("title") != 0; }));
  EXPECT_EQ(ErrLog.Count(), lines + 1);
  EXPECT_EQ(ErrLog.Lines().back(), "Movie: cannot open VLOP.mpg");
  EXPECT_FALSE(form.FormCloseQuery());
  Drop();
}

TEST_F(RollFlow, ThreadedAClickEndsTheRollAndTheRunnerLeavesNothing) {
  zotest::WriteScreenPictures(flow.Pak(), zotest::EndingPictures());
  std::vector<std::string> calls;
  TGameForm& form = flow.Show([&](TGameForm& f) {
    f.OnShellCall = [&](const std::string& call) { calls.push_back(call); };
    return new RollThread(f, screens, 1);
  });
  ASSERT_TRUE(TickUntilLocked(form, [&] { return EndingUnit != nullptr && Shown(form, EndingUnit->Panel()); }));
  ASSERT_TRUE(TickUntilLocked(form, [&] { return EndingUnit->LastTick() > 0; })) << "the roll draws";
  ClickAt(flow.ui, 320, 240);
  ASSERT_TRUE(TickUntil(form, [&] { return flow.thread->Finished(); }));
  EXPECT_FALSE(static_cast<RollThread*>(flow.thread)->ended) << "the roll ended by itself";
  EXPECT_NE(std::find(calls.begin(), calls.end(), "bgm 27"), calls.end());
  Drop();
}

TEST_F(RollFlow, ThreadedAnEndingThatCannotBeSetUpEndsTheGame) {
  // No pictures: the character cannot be loaded.
  TGameForm& form = flow.Show([&](TGameForm& f) { return new RollThread(f, screens, 0); });
  ASSERT_TRUE(TickUntil(form, [&] { return flow.thread->Finished(); }));
  EXPECT_TRUE(static_cast<RollThread*>(flow.thread)->ended);
  Drop();
}

}  // namespace
