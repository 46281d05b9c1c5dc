#include "tests/e2e/PlayRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/Backends.h"
#include "app/GameScreens.h"
#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/ProgramMain.h"
#include "media/widgets/Zorgbpanel.h"
#include "plat/Clock.h"
#include "plat/FakeNetworkState.h"
#include "plat/HeadlessUi.h"
#include "plat/Network.h"
#include "plat/NullOutput.h"
#include "plat/VirtualKeys.h"
#include "plat/WaitSet.h"
#include "rtl/PathResolver.h"
#include "tests/support/ManualTimer.h"
#include "tools/mkdemo/MkDemo.h"

namespace e2e {

namespace fs = std::filesystem;

namespace {

constexpr int kFramesPerTick = 1470;  // 1/30 s at 44.1 kHz
constexpr int64_t kTickNs = kFramesPerTick * 1000000000LL / kOutputRate;
constexpr uint32_t kInvokeMs = 2000;
// Tries at the game lock before a wait moves on by a tick regardless.
constexpr int kLockAttempts = 500;
// Real time a tick of the wait for the end leaves the program to finish.
constexpr int kEndWaitMsPerTick = 20;
// Lockstep: the timer period assumed before the window tells its own, and
// the periods one tick may take at most (a tick is at most 40 ms).
constexpr int kDefaultPeriodMs = 10;
constexpr int kPeriodsPerTickBound = 16;
// A whole run's bound, inside the test runner's own time-out.
constexpr int kRunBoundSeconds = 280;

// One output the game opens, over a null output the rig pumps.
class PumpedOutput : public plat::AudioOutput {
 public:
  explicit PumpedOutput(std::shared_ptr<plat::NullOutput> inner) : inner_(std::move(inner)) {}
  bool Open(const plat::AudioFormat& format, plat::AudioSink* sink) override { return inner_->Open(format, sink); }
  void Close() override { inner_->Close(); }
  bool RealTime() const override { return inner_->RealTime(); }
  int64_t LatencyFrames() const override { return inner_->LatencyFrames(); }
  uint64_t NowNs() const override { return inner_->NowNs(); }

 private:
  std::shared_ptr<plat::NullOutput> inner_;
};

// Copies the demo folder: hard links for what the game only reads, real
// copies of what it may write back.
void CopyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
      continue;
    }
    const std::string ext = entry.path().extension().string();
    std::error_code ec;
    if (ext != ".ini" && ext != ".sav") fs::create_hard_link(entry.path(), target, ec);
    if (ext == ".ini" || ext == ".sav" || ec) fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
  }
}

// The game's own screens, each make and delete written to the event log;
// a screen the game cannot make yet is noted.
class TLoggedScreens : public IScreenFactory {
 public:
  TLoggedScreens(IScreenFactory& screens, PlayRig& rig) : screens_(screens), rig_(rig) {}
  ITitleMenu* CreateTitleMenu() override { return Made("TitleMenu", screens_.CreateTitleMenu()); }
  void DeleteTitleMenu() override {
    rig_.Log("delete TitleMenu");
    screens_.DeleteTitleMenu();
  }
  IConfigMenu* CreateConfigMenu() override { return Made("ConfigMenu", screens_.CreateConfigMenu()); }
  void DeleteConfigMenu() override {
    rig_.Log("delete ConfigMenu");
    screens_.DeleteConfigMenu();
  }
  ISaveMenu* CreateSaveMenu() override { return Made("SaveMenu", screens_.CreateSaveMenu()); }
  void DeleteSaveMenu() override {
    rig_.Log("delete SaveMenu");
    screens_.DeleteSaveMenu();
  }
  ISongSelectMenu* CreateSongSelectMenu() override { return Made("SongSelectMenu", screens_.CreateSongSelectMenu()); }
  void DeleteSongSelectMenu() override {
    rig_.Log("delete SongSelectMenu");
    screens_.DeleteSongSelectMenu();
  }
  IMusicUnit* CreateMusicUnit() override { return Made("MusicUnit", screens_.CreateMusicUnit()); }
  void DeleteMusicUnit() override {
    rig_.Log("delete MusicUnit");
    screens_.DeleteMusicUnit();
  }
  INameEntryMenu* CreateNameEntryMenu() override { return Made("NameEntryMenu", screens_.CreateNameEntryMenu()); }
  void DeleteNameEntryMenu() override {
    rig_.Log("delete NameEntryMenu");
    screens_.DeleteNameEntryMenu();
  }
  ISongRankingMenu* CreateSongRankingMenu() override { return Made("SongRankingMenu", screens_.CreateSongRankingMenu()); }
  void DeleteSongRankingMenu() override {
    rig_.Log("delete SongRankingMenu");
    screens_.DeleteSongRankingMenu();
  }
  IInternetRankMenu* CreateInternetRankMenu() override { return Made("InternetRankMenu", screens_.CreateInternetRankMenu()); }
  void DeleteInternetRankMenu() override {
    rig_.Log("delete InternetRankMenu");
    screens_.DeleteInternetRankMenu();
  }
  IMusicSelMenu* CreateMusicSelMenu() override { return Made("MusicSelMenu", screens_.CreateMusicSelMenu()); }
  void DeleteMusicSelMenu() override {
    rig_.Log("delete MusicSelMenu");
    screens_.DeleteMusicSelMenu();
  }
  IAlbumMenu* CreateAlbumMenu() override { return Made("AlbumMenu", screens_.CreateAlbumMenu()); }
  void DeleteAlbumMenu() override {
    rig_.Log("delete AlbumMenu");
    screens_.DeleteAlbumMenu();
  }
  IAvgUnit* CreateAvgUnit() override { return Made("AvgUnit", screens_.CreateAvgUnit()); }
  void DeleteAvgUnit() override {
    rig_.Log("delete AvgUnit");
    screens_.DeleteAvgUnit();
  }
  IExitUnit* CreateExitUnit() override { return Made("ExitUnit", screens_.CreateExitUnit()); }
  void DeleteExitUnit() override {
    rig_.Log("delete ExitUnit");
    screens_.DeleteExitUnit();
  }
  IMovieUnit* CreateMovieUnit() override { return Made("MovieUnit", screens_.CreateMovieUnit()); }
  void DeleteMovieUnit() override {
    rig_.Log("delete MovieUnit");
    screens_.DeleteMovieUnit();
  }
  IEndingUnit* CreateEndingUnit() override { return Made("EndingUnit", screens_.CreateEndingUnit()); }
  void DeleteEndingUnit() override {
    rig_.Log("delete EndingUnit");
    screens_.DeleteEndingUnit();
  }

 private:
  template <class T>
  T* Made(const char* name, T* screen) {
    rig_.Log(std::string(screen != nullptr ? "make " : "cannot make ") + name);
    if (screen == nullptr) rig_.NoteMissing(name);
    return screen;
  }

  IScreenFactory& screens_;
  PlayRig& rig_;
};

// The game's flow, each exit code a screen hands it written to the event
// log.
class TLoggedGameThread : public TVLGameThread {
 public:
  TLoggedGameThread(IGameWindow& window, IScreenFactory& screens, PlayRig& rig)
      : TVLGameThread(window, screens), rig_(rig) {}
  void Notify(int value) override {
    rig_.Log("code " + std::to_string(value));
    TVLGameThread::Notify(value);
  }

 private:
  PlayRig& rig_;
};

// The key position (HID usage) of a layout code.
int32_t UsageOf(int32_t keyCode) {
  if ((keyCode & (1 << 30)) != 0) return keyCode & ~(1 << 30);
  if (keyCode >= 'a' && keyCode <= 'z') return 4 + (keyCode - 'a');
  if (keyCode >= '1' && keyCode <= '9') return 30 + (keyCode - '1');
  switch (keyCode) {
    case '0': return 39;
    case plat::key::kReturn: return 40;
    case plat::key::kEscape: return 41;
    case plat::key::kBackspace: return 42;
    case plat::key::kTab: return 43;
    case plat::key::kSpace: return 44;
    default: return 0;
  }
}

plat::UiEvent KeyEvent(int32_t keyCode, bool down) {
  plat::UiEvent e;
  e.kind = down ? plat::UiEventKind::KeyDown : plat::UiEventKind::KeyUp;
  e.keyCode = keyCode;
  e.usage = UsageOf(keyCode);
  return e;
}

}  // namespace

struct PlayRig::Devices {
  std::shared_ptr<zotest::ManualTimer> timer = std::make_shared<zotest::ManualTimer>();
  std::shared_ptr<plat::ManualClock> clock = std::make_shared<plat::ManualClock>();
  std::shared_ptr<app::TBackends> backends;
  std::mutex outputsLock;
  std::vector<std::weak_ptr<plat::NullOutput>> outputs;
  std::unique_ptr<IScreenFactory> screens;
};

namespace {

// Counts the exchanges it is asked for and refuses each, as a server that
// cannot be reached.
class TRefusingTransport : public plat::HttpsClient {
 public:
  plat::HttpsReply Exchange(const std::string&, int32_t, const std::string&, int32_t, std::string_view) override {
    exchanges.fetch_add(1);
    return {plat::HttpsFailure::Connect, {}};
  }
  std::atomic<int> exchanges{0};
};

}  // namespace

struct PlayRig::Network {
  std::shared_ptr<TRefusingTransport> transport = std::make_shared<TRefusingTransport>();
  std::shared_ptr<plat::FakeNetworkState> state = std::make_shared<plat::FakeNetworkState>(true);
};

PlayRig::PlayRig(PlayOptions options) : devices_(std::make_shared<Devices>()) {
  previousDir_ = fs::current_path();
  folder_ = dir_.path() / "game";
  CopyDemo(options);
  // Frames paced by the timer's ticks, so time moves only when the driver
  // moves it.
  std::ofstream ini(folder_ / "VL.ini", std::ios::binary | std::ios::app);
  ini << "FPSMode=30FPS\r\n";
}

PlayRig::~PlayRig() {
  std::error_code ec;
  fs::current_path(previousDir_, ec);
}

void PlayRig::CopyDemo(const PlayOptions& options) {
  // ctest's demo fixture writes both forms once; run alone, the test
  // writes its own.
  const char* fixture = std::getenv("ZO_DEMO_DIR");
  const fs::path written = fs::path(fixture != nullptr ? fixture : "") / (options.folders ? "folders" : "packs");
  if (fixture != nullptr && *fixture != '\0' && fs::is_regular_file(written / "VL.ini")) {
    CopyTree(written, folder_);
  } else {
    demo::TDemoOptions demoOptions;
    demoOptions.folders = options.folders;
    demoOptions.movie = options.movie;
    std::string error;
    if (!demo::WriteDemo(folder_, demoOptions, error)) ADD_FAILURE() << "the demo data: " << error;
  }
  if (!options.movie) fs::remove(folder_ / "VLOP.mpg");
}

void PlayRig::Log(const std::string& line) {
  std::lock_guard<std::mutex> g(logLock_);
  log_.push_back(line);
}

std::string PlayRig::LogTail(size_t lines) const {
  std::lock_guard<std::mutex> g(logLock_);
  std::string text;
  for (size_t i = log_.size() > lines ? log_.size() - lines : 0; i < log_.size(); ++i) text += "  " + log_[i] + "\n";
  // After the run, what the game wrote to its diagnostic log.
  for (const std::string& line : errLog_) text += "  ErrLog: " + line + "\n";
  return text;
}

void PlayRig::NoteMissing(const std::string& screen) {
  std::lock_guard<std::mutex> g(logLock_);
  missing_.push_back(screen);
}

std::vector<std::string> PlayRig::MissingScreens() const {
  std::lock_guard<std::mutex> g(logLock_);
  return missing_;
}

std::vector<std::string> PlayRig::FailedOpens() const {
  std::lock_guard<std::mutex> g(logLock_);
  return failedOpens_;
}

void PlayRig::AdvanceTime() {
  // The form's fine timer makes a tick at 30, 65 and 100 ms of every 100:
  // move the devices to the next of those marks.
  const int inCycle = tickMs_ % 100;
  AdvanceMs(inCycle < 30 ? 30 - inCycle : inCycle < 65 ? 65 - inCycle : 100 - inCycle);
}

void PlayRig::AdvanceMs(int ms) {
  tickMs_ += ms;
  devices_->clock->AdvanceMs(uint32_t(ms));
  devices_->timer->AdvanceMs(uint32_t(ms));
}

void PlayRig::RenderOutputs() {
  std::vector<std::shared_ptr<plat::NullOutput>> outputs;
  {
    std::lock_guard<std::mutex> g(devices_->outputsLock);
    for (const auto& weak : devices_->outputs)
      if (auto output = weak.lock()) outputs.push_back(std::move(output));
  }
  for (const auto& output : outputs) output->Render(kFramesPerTick);
  rendered_.fetch_add(kFramesPerTick);
}

void PlayRig::Tick(int count) {
  for (int i = 0; i < count; ++i) {
    // The tick's sound first, so the frame that the tick makes sees it
    // played (a performance reads its clock from the song's position).
    RenderOutputs();
    AdvanceTime();
    // Give the timer's thread and the frame step their turn.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

bool PlayRig::WaitFor(const std::string& what, int maxTicks, const std::function<bool(TGameForm&)>& check) {
  plat::HeadlessUi* ui = ui_.load();
  for (int tick = 0; ui != nullptr && tick <= maxTicks; ++tick) {
    // The check needs the game lock, which the game holds while it runs a
    // frame: it is tried again for a while before the next tick, so a slow
    // build's frames keep pace with the ticks.
    bool held = false, checked = false;
    for (int attempt = 0; !checked && attempt < kLockAttempts && !ended_.load(); ++attempt) {
      ui->Invoke(
          [&] {
            TGameForm* form = GameForm;
            if (form == nullptr) return;
            const int state = int(form->GetFormState());
            if (state != lastState_) Log("form state " + std::to_string(lastState_ = state));
            TCriticalSection& lock = form->GetGameLock();
            if (!lock.TryEnter()) return;
            const int track = form->GetBgmTrack();
            if (track != lastTrack_) Log("BGM track " + std::to_string(lastTrack_ = track));
            held = check(*form);
            checked = true;
            lock.Release();
          },
          kInvokeMs);
      if (!checked) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (held) {
      Log("seen: " + what + " after " + std::to_string(tick) + " ticks");
      return true;
    }
    if (ended_.load()) break;
    Tick();
  }
  Log("NOT seen: " + what);
  ADD_FAILURE() << "not seen within " << maxTicks << " ticks: " << what << "\nthe event log's tail:\n" << LogTail();
  return false;
}

bool PlayRig::WaitForEnd(int maxTicks) {
  for (int tick = 0; tick <= maxTicks; ++tick) {
    // The end is mostly the Ui thread's work, not the frames': each tick
    // gives it a while before the next.
    for (int ms = 0; ms < kEndWaitMsPerTick; ++ms) {
      if (ended_.load()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Tick();
  }
  ADD_FAILURE() << "the game did not end within " << maxTicks << " ticks\nthe event log's tail:\n" << LogTail();
  return false;
}

void PlayRig::Click(int x, int y) { ClickWith(x, y, plat::kButtonLeft); }

void PlayRig::ClickWith(int x, int y, int button) {
  plat::HeadlessUi* ui = ui_.load();
  if (ui == nullptr) return;
  Log(std::string(button == plat::kButtonLeft ? "click " : "right click ") + std::to_string(x) + "," +
      std::to_string(y));
  plat::UiEvent move;
  move.kind = plat::UiEventKind::Motion;
  move.x = x;
  move.y = y;
  ui->Inject(move);
  Tick();
  for (plat::UiEventKind kind : {plat::UiEventKind::ButtonDown, plat::UiEventKind::ButtonUp}) {
    plat::UiEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = button;
    e.clicks = 1;
    ui->Inject(e);
    Tick();
  }
}

int PlayRig::Run(const std::function<void(PlayRig&)>& driver, std::vector<const char*> args) {
  {
    TErrLog fresh;
    ErrLog = std::move(fresh);
  }
  const TPathObserver previousObserver = SetPathObserver([this](const TPathQuery& q) {
    if (q.Probe || q.Result.Found()) return;
    std::lock_guard<std::mutex> g(logLock_);
    failedOpens_.push_back(std::string(q.Name));
    log_.push_back("open failed: " + std::string(q.Name));
  });

  // A run that outlives its bound, in a stall that no wait caught, says
  // where it stood before the test runner's time-out ends it silently.
  std::mutex watchLock;
  std::condition_variable watchWake;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> g(watchLock);
    if (watchWake.wait_for(g, std::chrono::seconds(kRunBoundSeconds), [&] { return finished; })) return;
    std::fprintf(stderr, "the run did not end within %d s; the event log's tail:\n%s", kRunBoundSeconds,
                 LogTail(60).c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    std::abort();
  });

  std::thread driving([this, &driver] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ui_.load() == nullptr && !ended_.load() && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plat::HeadlessUi* ui = ui_.load();
    if (ui == nullptr) return;
    driver(*this);
    if (!ended_.load()) {
      // As the signal watcher does: the game ends in order, without a question.
      Log("terminate");
      plat::UiEvent e;
      e.kind = plat::UiEventKind::Terminate;
      ui->PostEvent(e);
    }
    while (!ended_.load()) Tick();
  });

  args.insert(args.begin(), "vessaline");
  std::shared_ptr<Devices> devices = devices_;
  int status = ProgramMain(folder_.string(), int(args.size()), args.data(), [this, devices] {
    auto backends = std::make_shared<app::TBackends>(app::TBackendKind::Headless, "vessaline");
    TShellPlatform platform;
    if (!backends->Valid()) {
      ADD_FAILURE() << backends->Error();
      return platform;
    }
    devices->backends = backends;
    // The audio output: a null output whose frames the driver pumps.
    plat::SetAudioOutputFactory([devices]() -> std::unique_ptr<plat::AudioOutput> {
      auto output = std::make_shared<plat::NullOutput>();
      output->SetLatencyFrames(kOutputLatencyFrames);
      std::lock_guard<std::mutex> g(devices->outputsLock);
      devices->outputs.push_back(output);
      return std::make_unique<PumpedOutput>(output);
    });
    auto* ui = dynamic_cast<plat::HeadlessUi*>(backends->Ui());
    ui->SetFocus(true);
    platform.ui = ui;
    platform.window = backends->Window();
    platform.keyboard = backends->Keyboard();
    platform.joystick = backends->Joystick();
    platform.clock = devices->clock;
    platform.timerDevice = devices->timer;
    devices->screens = std::make_unique<TLoggedScreens>(GameScreens(), *this);
    platform.makeGameThread = [this, devices](TGameForm& form) {
      MemMan->SetOnNotRelease([this](TObject*, TMemPointer) { ++leaks_; });
      return new TLoggedGameThread(form, *devices->screens, *this);
    };
    platform.keep = backends;
    network_ = std::make_shared<Network>();
    plat::SetHttpsClient(network_->transport);
    plat::SetNetworkState(network_->state);
    ui_.store(ui);
    return platform;
  });
  ended_.store(true);
  driving.join();
  {
    std::lock_guard<std::mutex> g(watchLock);
    finished = true;
  }
  watchWake.notify_all();
  watchdog.join();
  SetPathObserver(previousObserver);
  for (const AnsiString& line : ErrLog.Lines()) errLog_.push_back(std::string(line.c_str()));
  if (plat::HeadlessUi* ui = ui_.load())
    for (const plat::HeadlessUi::Box& box : ui->Boxes()) boxes_.push_back(box.caption + ": " + box.text);
  ui_.store(nullptr);
  devices_->backends.reset();
  return status;
}

void PlayRig::RightClick(int x, int y) { ClickWith(x, y, plat::kButtonRight); }

void PlayRig::Key(int32_t keyCode) {
  plat::HeadlessUi* ui = ui_.load();
  if (ui == nullptr) return;
  Log("key " + std::to_string(UsageOf(keyCode)));
  for (bool down : {true, false}) {
    ui->Inject(KeyEvent(keyCode, down));
    Tick();
  }
}

void PlayRig::Press(int32_t keyCode) {
  plat::HeadlessUi* ui = ui_.load();
  if (ui == nullptr) return;
  ui->Inject(KeyEvent(keyCode, true));
  ui->Inject(KeyEvent(keyCode, false));
}

void PlayRig::PressAt(int32_t keyCode, int64_t stampNs) {
  plat::HeadlessUi* ui = ui_.load();
  if (ui == nullptr) return;
  for (bool down : {true, false}) {
    plat::UiEvent e = KeyEvent(keyCode, down);
    e.stampNs = uint64_t(stampNs);
    ui->Inject(e);
  }
}

int64_t PlayRig::NowNs() const { return int64_t(devices_->clock->NowNs()); }

void EarPlayer::Step(bool playing) {
  heard_.Consumed(rig_.RenderedFrames() - handed_);
  handed_ = rig_.RenderedFrames();
  if (!playing) return;
  if (!heard_.Started()) heard_.StartSong();
  // The tick about to be rendered starts playing now; every note heard
  // inside it is pressed at its instant, one already due at once.
  const int64_t now = rig_.NowNs();
  for (; next_ < notes_.size(); ++next_) {
    const Note& n = notes_[next_];
    const int64_t at = heard_.HeardNs(n.time + int64_t(n.offsetMs) * 441 / 5, now);
    if (at >= now + kTickNs) break;
    rig_.PressAt(n.keyCode, std::max(at, now));
  }
}

bool PlayRig::ClickOn(const std::string& what, int maxTicks, const std::function<TZoRGBPanel*(TGameForm&)>& find) {
  int x = 0, y = 0;
  if (!WaitFor(what, maxTicks, [&](TGameForm& form) {
        const TZoRGBPanel* panel = find(form);
        if (panel == nullptr) return false;
        for (const TZoRGBPanel* p = panel; p != nullptr; p = p->Parent())
          if (!p->Visible()) return false;
        x = panel->SizeX() / 2;
        y = panel->SizeY() / 2;
        panel->ClientToScreen(x, y);
        return true;
      }))
    return false;
  Click(x, y);
  return true;
}

uint64_t PlayRig::Presents() const {
  const plat::HeadlessPresenter* presenter = devices_->backends ? devices_->backends->Headless() : nullptr;
  return presenter != nullptr ? presenter->PresentCount() : 0;
}

plat::HeadlessPresenter::Shown PlayRig::LastFrame() const {
  const plat::HeadlessPresenter* presenter = devices_->backends ? devices_->backends->Headless() : nullptr;
  return presenter != nullptr ? presenter->LastFrame() : plat::HeadlessPresenter::Shown{};
}

size_t PlayRig::LogMark() const {
  std::lock_guard<std::mutex> g(logLock_);
  return log_.size();
}

bool PlayRig::LoggedSince(size_t mark, const std::string& line) const {
  std::lock_guard<std::mutex> g(logLock_);
  for (size_t i = mark; i < log_.size(); ++i)
    if (log_[i] == line) return true;
  return false;
}

bool PlayRig::Lockstep(const std::string& what, int maxTicks, const std::function<bool(TGameForm&)>& step) {
  plat::HeadlessUi* ui = ui_.load();
  for (int tick = 0; ui != nullptr && tick <= maxTicks && !ended_.load(); ++tick) {
    bool done = false, stepped = false;
    TGameForm* form = nullptr;
    for (int attempt = 0; !stepped && attempt < kLockAttempts && !ended_.load(); ++attempt) {
      ui->Invoke(
          [&] {
            form = GameForm;
            if (form == nullptr) return;
            TCriticalSection& lock = form->GetGameLock();
            if (!lock.TryEnter()) return;
            done = step(*form);
            if (!done) {
              RenderOutputs();
              plat::WaitSet::Settle(std::chrono::seconds(10));
            }
            stepped = true;
            lock.Release();
          },
          kInvokeMs);
      if (!stepped) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (done) {
      Log("seen: " + what + " after " + std::to_string(tick) + " ticks");
      return true;
    }
    if (!stepped || form == nullptr) break;
    // The window's tick counters, read on the Ui thread; reading them also
    // brings the keys the step pressed to the keyboard first.
    struct Counters {
      uint32_t produced = 0, consumed = 0;
      int32_t calls = 0, period = 0;
      bool caughtUp = true;
    };
    auto counters = [&] {
      Counters c;
      ui->Invoke(
          [&] {
            if (GameForm == nullptr) return;
            c = {GameForm->TicksProduced(), GameForm->TicksConsumed(), GameForm->TimerCount(),
                 GameForm->TimerPeriod(), GameForm->StepsCaughtUp()};
          },
          kInvokeMs);
      return c;
    };
    // Time moves one timer period at a time until the window makes a tick:
    // the window counts its ticks from its own resets, which need not fall
    // on the marks Tick moves to.
    const Counters before = counters();
    Counters now = before;
    for (int period = 0; period < kPeriodsPerTickBound && now.produced == before.produced && !ended_.load();
         ++period) {
      const Counters last = now;
      AdvanceMs(before.period > 0 ? before.period : kDefaultPeriodMs);
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      do {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        now = counters();
      } while (now.calls == last.calls && now.produced == last.produced && !ended_.load() &&
               std::chrono::steady_clock::now() < giveUp);
    }
    // Then the frame step takes it and runs to its end: a step takes its
    // tick before its update waits for the game lock, so a consumed tick
    // alone would let the next step above run before that update.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!now.caughtUp && !ended_.load() && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      now = counters();
    }
  }
  Log("NOT seen: " + what);
  ADD_FAILURE() << "not seen within " << maxTicks << " lockstep ticks: " << what << "\nthe event log's tail:\n"
                << LogTail();
  return false;
}

int PlayRig::NetworkExchanges() const { return network_ ? network_->transport->exchanges.load() : 0; }

bool PlayRig::Peek(const std::function<bool(TGameForm&)>& check) {
  plat::HeadlessUi* ui = ui_.load();
  bool held = false, checked = false;
  for (int attempt = 0; ui != nullptr && !checked && attempt < kLockAttempts && !ended_.load(); ++attempt) {
    ui->Invoke(
        [&] {
          TGameForm* form = GameForm;
          if (form == nullptr) return;
          TCriticalSection& lock = form->GetGameLock();
          if (!lock.TryEnter()) return;
          held = check(*form);
          checked = true;
          lock.Release();
        },
        kInvokeMs);
    if (!checked) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return held;
}

void PlayRig::Send(const plat::UiEvent& event) {
  plat::HeadlessUi* ui = ui_.load();
  if (ui == nullptr) return;
  ui->Inject(event);
  // The Ui runs its work in order: once a later job has run, the event
  // has reached every listener.
  ui->Invoke([] {}, kInvokeMs);
}

}  // namespace e2e
