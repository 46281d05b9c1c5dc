// The whole game in this process on headless devices, on the demo data:
// ProgramMain runs on the test's thread with the real screens, and a
// driver thread plays it. The driver moves time by hand, one tick at a
// time (the timer device, the clock and the null output's 1470 frames
// together), sends input through the Ui, and waits for conditions that it
// checks on the Ui thread under the game lock; each wait has a tick bound,
// and a failed one prints the tail of the event log. The null output
// reports a latency, as a real device has, so what the game plays is
// heard some frames after it is mixed.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/Headless.h"
#include "plat/Ui.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/HeardClock.h"

class TGameForm;
class TZoRGBPanel;
namespace plat {
class HeadlessUi;
}

namespace e2e {

// The title's music track, and generous bounds in ticks (30 a second of game
// time) for the rows' waits. Until the movie shows, the program's start-up
// runs in real time while the ticks go on, so a slow build on a busy machine
// spends many more of them there.
constexpr int kTitleTrack = 14;
constexpr int kBootTicks = 9000;
constexpr int kStartTicks = 900;
constexpr int kStepTicks = 300;
// The null output's rate and the latency it reports.
constexpr int64_t kOutputRate = 44100;
constexpr int64_t kOutputLatencyFrames = 2048;

struct PlayOptions {
  bool folders = false;  // the folder forms of the archives
  bool movie = true;     // false: "VLOP.mpg" is removed from the copy
};

class PlayRig {
 public:
  explicit PlayRig(PlayOptions options = {});
  ~PlayRig();
  PlayRig(const PlayRig&) = delete;
  PlayRig& operator=(const PlayRig&) = delete;

  // Runs the game with args (after the program's name) while driver plays
  // it on its own thread; returns ProgramMain's status. A driver that
  // returns early or fails ends the game as a signal would.
  int Run(const std::function<void(PlayRig&)>& driver, std::vector<const char*> args = {});

  // The driver's side. One tick: 33 ms of timer and clock, 1470 frames.
  void Tick(int count = 1);
  // Ticks until check holds (on the Ui thread, under the game lock, with
  // the form); false after maxTicks, with the log's tail printed as a
  // failure. The driver returns on false.
  bool WaitFor(const std::string& what, int maxTicks, const std::function<bool(TGameForm&)>& check);
  // Ticks until the game's loop has ended.
  bool WaitForEnd(int maxTicks);
  void Click(int x, int y);
  // A line in the event log.
  void Log(const std::string& line);

  const std::filesystem::path& Folder() const { return folder_; }
  // What the run left: opens of game names that found nothing, the
  // diagnostic log's lines and the memory records never freed.
  std::vector<std::string> FailedOpens() const;
  std::vector<std::string> ErrLogLines() const { return errLog_; }
  // The message boxes of the run, each "caption: text" in UTF-8.
  std::vector<std::string> Boxes() const { return boxes_; }
  int Leaks() const { return leaks_; }
  // The screens the game asked for and the factory could not make yet.
  std::vector<std::string> MissingScreens() const;
  void NoteMissing(const std::string& screen);
  std::string LogTail(size_t lines = 30) const;

  // More input and waits for the driver.
  void RightClick(int x, int y);
  // A key pressed and released, a tick each: its layout code (a character
  // or a plat::key constant); the key position is derived from it.
  void Key(int32_t keyCode);
  // Waits until find gives a panel that shows (with every parent), then
  // clicks its centre.
  bool ClickOn(const std::string& what, int maxTicks, const std::function<TZoRGBPanel*(TGameForm&)>& find);
  // The event log's length now, and whether a line equal to line came
  // after that mark. The game thread's exit codes show as "code N".
  size_t LogMark() const;
  bool LoggedSince(size_t mark, const std::string& line) const;
  // Ticks in lockstep with the game's frames: each tick step runs first
  // (Ui thread, game lock, between two frames; it may Press keys for the
  // next frame), then a tick of sound is rendered and the sound threads
  // settle, then the timer and the clock move and the tick's frame step
  // runs before the next. True once step answers true.
  bool Lockstep(const std::string& what, int maxTicks, const std::function<bool(TGameForm&)>& step);
  // Inside a lockstep step: a key pressed (and released) for the next
  // frame, stamped now.
  void Press(int32_t keyCode);
  // Inside a lockstep step: a key pressed (and released) at stampNs on the
  // event clock, which may lie ahead: the game takes it with the first
  // frame whose clock is read after it.
  void PressAt(int32_t keyCode, int64_t stampNs);
  // The frames handed to the outputs so far (a tick's worth after each
  // lockstep step), and the clock's time.
  int64_t RenderedFrames() const { return rendered_.load(); }
  int64_t NowNs() const;
  // Inside a check: the frames the headless presenter has shown so far.
  uint64_t Presents() const;
  // The frame the headless presenter showed last (empty before the
  // first); any thread.
  plat::HeadlessPresenter::Shown LastFrame() const;
  // One look at the game (on the Ui thread, under the game lock), without a
  // tick: false when it could not be had or check answered false.
  bool Peek(const std::function<bool(TGameForm&)>& check);
  // An event through the Ui, delivered before this returns.
  void Send(const plat::UiEvent& event);
  // The game sees a network that is up and a transport that refuses every
  // exchange: no run touches the network. The exchanges it was asked for.
  int NetworkExchanges() const;

 private:
  void CopyDemo(const PlayOptions& options);
  void ClickWith(int x, int y, int button);
  void AdvanceTime();
  void AdvanceMs(int ms);
  void RenderOutputs();

  zotest::TempDir dir_;
  std::filesystem::path folder_;
  std::filesystem::path previousDir_;
  struct Devices;
  std::shared_ptr<Devices> devices_;
  std::atomic<plat::HeadlessUi*> ui_{nullptr};
  std::atomic<bool> ended_{false};
  mutable std::mutex logLock_;
  std::vector<std::string> log_;
  std::vector<std::string> failedOpens_;
  std::vector<std::string> errLog_;
  std::vector<std::string> boxes_;
  std::vector<std::string> missing_;
  int leaks_ = 0;
  int tickMs_ = 0;
  std::atomic<int64_t> rendered_{0};
  // What the waits saw last, logged when it changes.
  int lastState_ = -1;
  int lastTrack_ = -1;
  struct Network;
  std::shared_ptr<Network> network_;
};

// A performance played by ear, one lockstep step at a time: each note is
// pressed at the instant the heard clock (the frames the output has been
// handed, less its latency, from the frame where the song began) reaches
// its time plus its offset; never by the game's own play clock.
class EarPlayer {
 public:
  struct Note {
    int32_t time;      // play time (1/88200 s)
    int32_t keyCode;   // the layout code of its key
    int32_t offsetMs;  // pressed this much after the note is heard
  };
  EarPlayer(PlayRig& rig, std::vector<Note> notes)
      : rig_(rig), notes_(std::move(notes)), heard_(kOutputRate, kOutputLatencyFrames) {}

  // Inside a lockstep step, before its tick of sound: playing, once the
  // performance plays (its song began in the frame before).
  void Step(bool playing);
  size_t Pressed() const { return next_; }

 private:
  PlayRig& rig_;
  std::vector<Note> notes_;
  zotest::THeardClock heard_;
  int64_t handed_ = 0;
  size_t next_ = 0;
};

}  // namespace e2e
