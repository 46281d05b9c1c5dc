// A song performed end to end on the game thread: the runner makes the
// real performance screen in the real game window, whose frame steps run
// in lockstep with this thread. Each tick this thread presses what the
// script asks, renders a tick of sound on the pumped null output (which
// reports a latency, as a device does), lets the sound threads settle,
// moves the clock on by a tick, produces one frame tick and waits until
// the game thread's step for it has run to its end: a step takes its tick
// before its update waits for the game lock, so a consumed tick alone
// would let this thread read the state and render the next tick's sound
// before that update ran. The window runs at 30 frames a second, so a
// frame step runs only for a tick this thread produced. Keys go down when
// their notes are heard, by the frames handed to the output, never by the
// game's own play clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/perform/CheckSeed.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "plat/NullOutput.h"
#include "plat/WaitSet.h"
#include "tests/game_screens/perform/PerformRig.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/HeardClock.h"
#include "tools/fxdata/FxData.h"

namespace {

namespace fs = std::filesystem;
using performtest::SongNote;

// The fakes for every screen but the performance, which is the real one.
class LockstepScreens : public zotest::FakeScreens {
 public:
  IMusicUnit* CreateMusicUnit() override { return MusicUnit = MemMan->CreateVCL<TMusicUnit>(); }
  void DeleteMusicUnit() override { MemMan->Delete(MusicUnit); }
};

struct SongRun {
  std::string song;
  bool autoMode = false;
  int code = -1, score = -1, check = -1;
};

// Performs each run in turn in free play, keeping its results.
class SongThread : public TVLGameThread {
 public:
  SongThread(IGameWindow& window, IScreenFactory& screens, IFlowRecords* records, std::vector<SongRun>& runs)
      : TVLGameThread(window, screens, records), runs_(runs) {}
  std::atomic<int> current{-1};

 protected:
  void Execute() override {
    TCriticalSectionGuard held(Window().GetGameLock());
    for (size_t i = 0; i < runs_.size(); ++i) {
      SongRun& run = runs_[i];
      UserConfig.MusicAutoMode = run.autoMode ? 1 : 0;
      song = TSongID(run.song.c_str());
      current.store(int(i));
      PerformSong(1, &run.score, &run.check);
      run.code = Code();
    }
    current.store(-1);
  }

 private:
  std::vector<SongRun>& runs_;
};

using performtest::Notes;

constexpr int32_t kUsages[] = {performtest::kUsageA, performtest::kUsageS, performtest::kUsageD,
                               performtest::kUsageF};
constexpr int64_t kLatencyFrames = 2048;
// The clock's steps: 100 ms every three ticks, as 1470 frames a tick make.
constexpr uint32_t kTickMs[] = {33, 33, 34};

TEST(PerformLockstep, ThreadedSongsEndToEnd) {
  LockstepScreens screens;
  zotest::FakeRecords records;
  const TUserConfig savedConfig = UserConfig;
  ResetGameRecords();
  plat::HeadlessUi ui;
  ui.SetFocus(true);
  plat::NullOutput* out = nullptr;
  zotest::GameRigOptions options;
  options.audioFactory = [&out] {
    auto output = std::make_unique<plat::NullOutput>();
    output->SetLatencyFrames(kLatencyFrames);
    out = output.get();
    return output;
  };
  zotest::GameRig rig(options);
  rig.ui = &ui;
  const fs::path pak = rig.Folder() / "VL_Pak";
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    std::ofstream file(pak / f.name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  performtest::WritePerformFiles(pak);
  // Twenty notes 17 ms apart, each key every 68 ms: some frames cross two.
  const std::vector<SongNote> twenty = Notes(20, 6000, 1500);
  ASSERT_TRUE(songwriter::WriteSongFolder(rig.Folder(), performtest::PerformSong("KEYS", twenty, 0.45)));
  ASSERT_TRUE(songwriter::WriteSongFolder(rig.Folder(), performtest::PerformSong("MISS", Notes(3), 0.2)));

  // The abort comes in the opening, where it ends the song at once.
  std::vector<SongRun> runs = {{"KEYS", true}, {"KEYS"}, {"MISS"}, {"MISS"}};
  enum { kAuto, kPresses, kAbort, kGiveUp };
  SongThread* thread = nullptr;
  TShellPlatform platform = rig.Platform();
  platform.makeGameThread = [&](TGameForm& form) {
    thread = new SongThread(form, screens, &records, runs);
    return thread;
  };
  WindowMode = false;
  GameForm = new TGameForm(nullptr, "VL", platform);
  TGameForm& form = *GameForm;
  form.SetFpsMode(fpm30);
  form.FormShow();
  ASSERT_NE(thread, nullptr);

  TCriticalSection& lock = form.GetGameLock();
  int pressed = 0;      // notes pressed in this run
  int prompts = 0;      // continue prompts answered in this run
  int answered = 0;     // prompts answered in all
  int lastRun = -1;
  // What each run showed last, for a failure's message.
  struct Seen {
    int state = -1, gauge = -1, ticks = 0, pressed = 0;
  } seen[4];
  bool escapeDown = false;
  // A prompt is answered once: the game thread may take the answer some
  // frames after the tick that carried it, and the prompt still shows
  // until then.
  bool promptAnswered = false;
  zotest::THeardClock heard(44100, kLatencyFrames);
  int ticks = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!thread->Finished()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "run " << thread->current.load();
    lock.Enter();
    const int run = thread->current.load();
    auto key = [&](int32_t usage, bool down) {
      plat::UiEvent e;
      e.kind = down ? plat::UiEventKind::KeyDown : plat::UiEventKind::KeyUp;
      e.usage = usage;
      e.stampNs = plat::GetClock()->NowNs();
      form.Keyboard()->Feed(e);
    };
    if (run != lastRun) {
      if (escapeDown) key(performtest::kUsageEscape, false);
      lastRun = run;
      pressed = prompts = 0;
      escapeDown = false;
      heard = zotest::THeardClock(44100, kLatencyFrames);
    }
    TMusicUnit* unit = MusicUnit;
    const int8_t state = unit != nullptr ? unit->State() : int8_t(kStateIdle);
    if (unit != nullptr && run >= 0 && run < 4) seen[run] = {state, unit->GetGauge(), seen[run].ticks + 1, pressed};
    // The song began in the frame before the first one seen in play; each
    // note heard in the tick about to be rendered is pressed at its
    // instant, stamped ahead: the frame whose clock is read after it takes it.
    if (state == kStatePlay && !heard.Started()) heard.StartSong();
    const int64_t now = int64_t(plat::GetClock()->NowNs());
    while (state == kStatePlay && run == kPresses && pressed < int(twenty.size())) {
      const int64_t at = heard.HeardNs(twenty[size_t(pressed)].time, now);
      if (at >= now + int64_t(kTickMs[ticks % 3]) * 1000000) break;
      for (bool down : {true, false}) {
        plat::UiEvent e;
        e.kind = down ? plat::UiEventKind::KeyDown : plat::UiEventKind::KeyUp;
        e.usage = kUsages[pressed % 4];
        e.stampNs = uint64_t(std::max(at, now));
        form.Keyboard()->Feed(e);
      }
      ++pressed;
    }
    if (state == kStateOpening && run == kAbort && !escapeDown) {
      key(performtest::kUsageEscape, true);
      escapeDown = true;
    }
    if (state != kStateContinue) promptAnswered = false;
    if (state == kStateContinue && run == kGiveUp && !promptAnswered && unit->Phase() == 0 && unit->Counter() == 0) {
      key(prompts == 0 ? performtest::kUsageY : performtest::kUsageN, true);
      promptAnswered = true;
      ++prompts;
      ++answered;
    }
    if (out != nullptr) {
      out->Render(performtest::kFramesPerTick);
      plat::WaitSet::Settle(std::chrono::seconds(10));
      heard.Consumed(performtest::kFramesPerTick);
    }
    lock.Release();
    rig.Clock().AdvanceMs(kTickMs[ticks++ % 3]);
    // One tick, and the frame step that takes it, run to its end.
    const uint32_t produced = form.TicksProduced();
    for (int i = 0; i < 10 && form.TicksProduced() == produced; ++i) form.GameTimerTimer(nullptr);
    while (!thread->Finished() && !form.StepsCaughtUp() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_FALSE(thread->FatalException());

  EXPECT_EQ(runs[kAuto].code, kMusicCleared);
  EXPECT_EQ(runs[kAuto].score, 0);
  EXPECT_EQ(uint32_t(runs[kAuto].check), kDefaultCheckSeed);
  // Twenty greats: combo 1 to 10, then ten at 10.
  EXPECT_EQ(runs[kPresses].code, kMusicCleared) << "state " << seen[kPresses].state << ", gauge "
                                                << seen[kPresses].gauge << " after " << seen[kPresses].ticks
                                                << " ticks, " << seen[kPresses].pressed << " pressed";
  EXPECT_EQ(runs[kPresses].score, 1250 + 10 * 215);
  EXPECT_EQ(uint32_t(runs[kPresses].check), kDefaultCheckSeed - 3400u);
  EXPECT_EQ(runs[kAbort].code, kMusicAborted);
  EXPECT_EQ(runs[kAbort].score, 0);
  EXPECT_EQ(runs[kGiveUp].code, kMusicFailed);
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(MusicUnit, nullptr);

  form.FormHide();
  rig.DropForm();
  UserConfig = savedConfig;
  ResetGameRecords();
}

}  // namespace
