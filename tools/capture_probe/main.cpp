// Times screenshots: the program runs as it starts (ProgramMain, the SDL
// backends, the game window, the game thread and the real screens) on the
// given game folder; once the first frame has been on the screen for the
// given wait (the title, on a folder without the opening movie), a thread
// of this program hands the event loop a PrintScreen key as the system
// would, and notes when the picture file is whole (its PNG end chunk
// written). Five presses, a second apart; then the program is asked to
// end, as by a signal.
//
// Usage: capture_probe GAME_FOLDER [seconds to the first press]  (default 3)
// Prints each press's milliseconds and the largest. The settings file
// must send screenshots to files ([VL DEBUG] CapEnable=1), or the
// clipboard must take no pictures. Asserts nothing.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Backends.h"
#include "app/GameScreens.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/window/ProgramMain.h"
#include "plat/SdlDisplay.h"
#include "plat/Ui.h"
#include "plat/VirtualKeys.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPresses = 5;
constexpr int kCaptureNames = 999;
constexpr auto kGiveUp = std::chrono::seconds(60);

std::string CaptureName(const std::string& folder, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "VLCap%03d.png", n);
  return folder + "/" + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether the file ends with the PNG end chunk.
bool WholePng(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 12) return false;
  char tail[12];
  in.seekg(size - 12);
  if (!in.read(tail, sizeof tail)) return false;
  return std::memcmp(tail + 4, "IEND", 4) == 0;
}

int NextFree(const std::string& folder) {
  for (int n = 0; n < kCaptureNames; ++n)
    if (!Exists(CaptureName(folder, n))) return n;
  return -1;
}

void Press(plat::Ui& ui, plat::UiEventKind kind) {
  plat::UiEvent e;
  e.kind = kind;
  e.keyCode = plat::key::kPrintScreen;
  ui.PostEvent(e);
}

void Drive(plat::Ui* ui, const plat::Presenter* presenter, std::string folder, int waitSeconds) {
  while (presenter->PresentCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::seconds(waitSeconds));
  std::vector<double> times;
  for (int i = 0; i < kPresses; ++i) {
    const int n = NextFree(folder);
    if (n < 0) {
      std::printf("no capture name is free\n");
      break;
    }
    const std::string path = CaptureName(folder, n);
    const Clock::time_point pressed = Clock::now();
    Press(*ui, plat::UiEventKind::KeyDown);
    Press(*ui, plat::UiEventKind::KeyUp);
    while (!WholePng(path) && Clock::now() - pressed < kGiveUp) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    if (!WholePng(path)) {
      std::printf("press %d: no picture within %lld s\n", i + 1, static_cast<long long>(kGiveUp.count()));
      break;
    }
    std::printf("press %d: %s after %.1f ms\n", i + 1, path.substr(folder.size() + 1).c_str(), ms);
    std::fflush(stdout);
    times.push_back(ms);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (!times.empty()) std::printf("largest: %.1f ms\n", *std::max_element(times.begin(), times.end()));
  std::fflush(stdout);
  plat::UiEvent end;
  end.kind = plat::UiEventKind::Terminate;
  ui->PostEvent(end);
  // A program that does not end in time is left.
  std::this_thread::sleep_for(std::chrono::seconds(30));
  std::printf("the program did not end within 30 s\n");
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: capture_probe GAME_FOLDER [seconds to the first press]\n");
    return 2;
  }
  char resolved[4096];
  if (::realpath(argv[1], resolved) == nullptr) {
    std::fprintf(stderr, "capture_probe: no folder %s\n", argv[1]);
    return 2;
  }
  const std::string folder = resolved;
  const int waitSeconds = argc == 3 ? std::max(0, std::atoi(argv[2])) : 3;
  const char* args[] = {"vessaline", nullptr};
  return ProgramMain(folder, 1, args, [&] {
    auto backends = std::make_shared<app::TBackends>(app::TBackendKind::Sdl, "vessaline");
    TShellPlatform platform;
    if (!backends->Valid()) {
      std::fprintf(stderr, "capture_probe: %s\n", backends->Error().c_str());
      return platform;
    }
    std::thread(Drive, backends->Ui(), backends->Presenter(), folder, waitSeconds).detach();
    platform.ui = backends->Ui();
    platform.window = backends->Window();
    platform.keyboard = backends->Keyboard();
    platform.joystick = backends->Joystick();
    platform.makeGameThread = [](TGameForm& form) { return CreateGameThread(form, GameScreens()); };
    platform.keep = backends;
    return platform;
  });
}
