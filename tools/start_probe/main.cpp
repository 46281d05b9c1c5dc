// Measures the program's start: where the time goes from the start of the
// process to the first frame on the screen and the first frame of the
// opening movie. Each start is a fresh process (this program run again
// with --once), so loading and linking count; it runs the real start-up
// (ProgramMain, the SDL backends, the game window, the game thread and the
// real screens) on the given game folder, with the services it goes
// through wrapped to note when they are first used:
//
//   main           the process reached main()
//   settings       ProgramMain asks for the platform: the game folder is
//                  current and the settings file has been read
//   font service   the font service is made (fontconfig, FreeType)
//   window         the backends are made: SDL's video, the window, the
//                  event loop, the input devices and the decoders
//   archives       the game window opens its display for the first time:
//                  its memory manager, archives and timer are made; the
//                  event loop's first pass, which makes the SDL renderer,
//                  comes before them and counts here
//   display checks the display's modes have been read
//   sound          the sound device is opened (the window is shown)
//   display        the display is opened for drawing
//   first frame    the first frame is presented
//   font           the first font is realised (none is before the movie)
//   movie open     "VLOP.mpg" is being opened, and is open
//   movie frame    the first movie picture is copied, and presented
//
// Usage: start_probe GAME_FOLDER [starts]   (default 5)
// Prints each start's marks and the median of each mark over the starts,
// in milliseconds since the process was made. The first movie frame
// presented ends a start at once: nothing is saved, the player's files
// stay as they are. Asserts nothing.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Backends.h"
#include "app/GameScreens.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/window/ProgramMain.h"
#include "plat/AudioOutput.h"
#include "plat/Display.h"
#include "plat/FreeTypeText.h"
#include "plat/Movie.h"
#include "plat/SdlDisplay.h"
#include "plat/Text.h"

extern char** environ;

namespace {

// The monotonic clock is the same in every process, so a start's marks
// can be set against the moment its parent made it.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The marks of one start, printed as they come ("mark NAME NS").
class TMarks {
 public:
  void Mark(const char* name) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!seen_.insert(name).second) return;
    std::printf("mark %s %lld\n", name, static_cast<long long>(NowNs()));
    std::fflush(stdout);
  }
  bool Seen(const char* name) {
    std::lock_guard<std::mutex> g(mutex_);
    return seen_.count(name) != 0;
  }

 private:
  std::mutex mutex_;
  std::set<std::string> seen_;
};

TMarks& Marks() {
  static TMarks marks;
  return marks;
}

class TTimedText : public plat::TextService {
 public:
  explicit TTimedText(std::shared_ptr<plat::TextService> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const plat::Font> Realise(const plat::FontDesc& desc) override {
    auto font = inner_->Realise(desc);
    Marks().Mark("font");
    return font;
  }

 private:
  std::shared_ptr<plat::TextService> inner_;
};

class TTimedBackend : public plat::DisplayBackend {
 public:
  explicit TTimedBackend(std::shared_ptr<plat::DisplayBackend> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<plat::Display> OpenDisplay() override {
    // The first opening is the display check's, the next one the drawing's.
    Marks().Mark(opened_ == 0 ? "archives" : "display begins");
    auto display = inner_->OpenDisplay();
    Marks().Mark(opened_++ == 0 ? "display checks" : "display");
    return display;
  }
  bool CanOpen() override { return inner_->CanOpen(); }

 private:
  std::shared_ptr<plat::DisplayBackend> inner_;
  std::atomic<int> opened_{0};
};

class TTimedMovie : public plat::MovieDecoder {
 public:
  explicit TTimedMovie(std::unique_ptr<plat::MovieDecoder> inner) : inner_(std::move(inner)) {}
  bool Open(std::unique_ptr<plat::ByteSource> source, plat::MoviePixelFormat format, plat::PcmRing* sound, int width,
            int height) override {
    Marks().Mark("movie open begins");
    const bool ok = inner_->Open(std::move(source), format, sound, width, height);
    Marks().Mark("movie open");
    return ok;
  }
  bool HasSound() const override { return inner_->HasSound(); }
  void SetAudioClock(plat::MovieAudioClock clock) override { inner_->SetAudioClock(std::move(clock)); }
  bool Start(int timeoutMs) override {
    const bool ok = inner_->Start(timeoutMs);
    Marks().Mark("movie started");
    return ok;
  }
  bool Running() const override { return inner_->Running(); }
  plat::MovieStatus Poll() override { return inner_->Poll(); }
  bool CopyLatest(const plat::MovieTarget& target) override {
    const bool copied = inner_->CopyLatest(target);
    if (copied) Marks().Mark("movie frame copied");
    return copied;
  }
  std::optional<int64_t> TimeHns() override { return inner_->TimeHns(); }
  bool WaitFrame(int timeoutMs) override { return inner_->WaitFrame(timeoutMs); }
  bool WaitDecoded(int timeoutMs) override { return inner_->WaitDecoded(timeoutMs); }
  void Stop() override { inner_->Stop(); }
  void Close() override { inner_->Close(); }
  std::string Refusal() const override { return inner_->Refusal(); }

 private:
  std::unique_ptr<plat::MovieDecoder> inner_;
};

// Watches the presenter's count: the first present, then the first after
// a movie picture was copied, which ends the start.
void WatchPresents(const plat::Presenter* presenter) {
  const int64_t limit = NowNs() + int64_t(20) * 1000 * 1000 * 1000;
  uint64_t copiedAt = 0;
  for (;;) {
    const uint64_t presents = presenter->PresentCount();
    if (presents > 0) Marks().Mark("first frame");
    if (copiedAt == 0 && Marks().Seen("movie frame copied")) copiedAt = presents;
    if (copiedAt != 0 && presents > copiedAt) {
      Marks().Mark("movie frame");
      std::_Exit(0);
    }
    if (NowNs() > limit) {
      std::printf("gave up: no movie frame within 20 s\n");
      std::fflush(stdout);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// One start, as the program makes it, with the wrapped services.
int Once(const std::string& folder) {
  Marks().Mark("main");
  const char* argv[] = {"vessaline", nullptr};
  return ProgramMain(folder, 1, argv, [] {
    Marks().Mark("settings");
    std::shared_ptr<plat::FreeTypeTextService> text = plat::MakeFreeTypeTextService();
    if (text) plat::SetTextService(std::make_shared<TTimedText>(text));
    Marks().Mark("font service");
    auto backends = std::make_shared<app::TBackends>(app::TBackendKind::Sdl, "vessaline");
    Marks().Mark("window");
    TShellPlatform platform;
    if (!backends->Valid()) {
      std::fprintf(stderr, "start_probe: %s\n", backends->Error().c_str());
      return platform;
    }
    plat::SetDisplayBackend(std::make_shared<TTimedBackend>(plat::GetDisplayBackend()));
    plat::AudioOutputFactory audio = plat::SetAudioOutputFactory(nullptr);
    plat::SetAudioOutputFactory([audio] {
      auto output = audio();
      Marks().Mark("sound");
      return output;
    });
    plat::MovieDecoderMaker movie = plat::SetMovieDecoderMaker(nullptr);
    plat::SetMovieDecoderMaker([movie]() -> std::unique_ptr<plat::MovieDecoder> {
      auto inner = movie ? movie() : nullptr;
      if (!inner) return nullptr;
      return std::make_unique<TTimedMovie>(std::move(inner));
    });
    std::thread(WatchPresents, backends->Presenter()).detach();
    platform.ui = backends->Ui();
    platform.window = backends->Window();
    platform.keyboard = backends->Keyboard();
    platform.joystick = backends->Joystick();
    platform.makeGameThread = [](TGameForm& form) { return CreateGameThread(form, GameScreens()); };
    platform.keep = backends;
    return platform;
  });
}

// The marks of one start in milliseconds since it was made.
using TStart = std::map<std::string, double>;

bool RunOnce(const std::string& self, const std::string& folder, TStart& start, std::vector<std::string>& order) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args = {const_cast<char*>(self.c_str()), const_cast<char*>("--once"),
                             const_cast<char*>(folder.c_str()), nullptr};
  pid_t pid = 0;
  const int64_t made = NowNs();
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return false;
  }
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  size_t at = 0;
  while (at < out.size()) {
    const size_t end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    char name[64];
    long long ns = 0;
    if (std::sscanf(line.c_str(), "mark %63[^0-9] %lld", name, &ns) != 2) {
      std::printf("  %s\n", line.c_str());
      continue;
    }
    std::string key(name);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    start[key] = double(ns - made) / 1e6;
    if (std::find(order.begin(), order.end(), key) == order.end()) order.push_back(key);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return Once(argv[2]);
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: start_probe GAME_FOLDER [starts]\n");
    return 2;
  }
  // The game takes its folder as the program's own file gives it, always
  // absolute: it enters the folder first and then names files by it.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(argv[1], ec);
  if (ec) {
    std::fprintf(stderr, "start_probe: cannot resolve the folder %s (%s)\n", argv[1], ec.message().c_str());
    return 2;
  }
  const std::string folder = absolute.lexically_normal().string();
  const int starts = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = '\0';

  std::vector<TStart> runs;
  std::vector<std::string> order;
  for (int i = 0; i < starts; ++i) {
    TStart start;
    const bool ok = RunOnce(self, folder, start, order);
    std::printf("start %d%s:", i + 1, ok ? "" : " (did not reach the movie)");
    for (const auto& name : order)
      if (start.count(name)) std::printf(" %s %.0f;", name.c_str(), start[name]);
    std::printf("\n");
    runs.push_back(start);
  }
  // The marks in the order of their medians, each with the time since
  // the one before.
  std::vector<std::pair<double, std::string>> medians;
  for (const auto& name : order) {
    std::vector<double> values;
    for (const TStart& r : runs)
      if (r.count(name)) values.push_back(r.at(name));
    medians.emplace_back(Median(values), name);
  }
  std::sort(medians.begin(), medians.end());
  std::printf("\n%-20s %10s %10s\n", "median of starts", "at ms", "phase ms");
  double previous = 0;
  for (const auto& [m, name] : medians) {
    std::printf("%-20s %10.1f %10.1f\n", name.c_str(), m, m - previous);
    previous = m;
  }
  return 0;
}
