// The game on a real X server: the program's own start-up on the SDL
// backends (with SDL's dummy audio driver), what the server holds in its
// window, and how the window ends. Run under a virtual X server with a
// 1280x720 24-bit screen and no window manager, whose part the tests' own
// X connection plays. Every test skips when no X display opens.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "app/Backends.h"
#include "app/GameScreens.h"
#include "game/shell/GameErrors.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/ProgramMain.h"
#include "plat/SdlDisplay.h"
#include "plat/Ui.h"
#include "rtl/Sysutils.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XShot.h"
#include "tests/support/game/GameRig.h"
#include "tests/support/game/MenuPictures.h"
#include "tools/fxdata/FxData.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kScriptLimit = std::chrono::seconds(20);
constexpr int kOverran = 99;

// The colour of pixel (x, y) in the frames the test's game thread draws:
// red across, green down, a fixed blue.
uint32_t Pattern(int x, int y) { return uint32_t(x * 255 / 639) << 16 | uint32_t(y * 255 / 479) << 8 | 0x40; }

void DrawPattern(TZoRGBBits* target) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t v = Pattern(x, y);
      uint8_t* p = target->PixelPtr(x, y);
      p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16);
      if (target->BitDepth() == bd32) p[3] = 0;
    }
}

// A game thread that draws the pattern in every frame until it is told to
// end, then closes the window as the game does at its end.
class PatternThread : public TMainThread {
 public:
  explicit PatternThread(TGameForm& form) : TMainThread(form), form_(form) {}

 protected:
  void Execute() override {
    form_.SetDrawHook([](TZoRGBBits* target) { DrawPattern(target); });
    form_.SetDirtyDrawHook([](TZoRGBBits* target, TZoRectSet& dirty) {
      DrawPattern(target);
      dirty.UnionRect(ZoRect(0, 0, 640, 480));
    });
    // No software cursor over the pattern.
    form_.SetCursorKind(-1);
    form_.EnterPanelMode();
    while (!Terminated()) form_.FrameStep();
    form_.RequestClose();
  }

 private:
  TGameForm& form_;
};

class GameXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDir = fs::current_path();
    if (!server.Open()) GTEST_SKIP() << "no X display";
    server.WatchWindowManagerRequests();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    zotest::WriteShellPictures(dir.path() / "VL_Pak");
    WindowMode = false;
  }
  void TearDown() override {
    fs::current_path(previousDir);
    WindowMode = false;
  }

  // What a script sees on each pass of the program's loop.
  struct Pass {
    app::TBackends& backends;
    SDL_Window* window;
    // Since the game window became ready to draw.
    std::chrono::milliseconds sinceReady;
  };
  using Script = std::function<void(Pass&)>;

  // Runs ProgramMain in the test's folder on the SDL backends. script runs
  // on the UI thread at every pass once the game window is ready; it must
  // end the program, or the run is cut off with status kOverran.
  int RunProgram(std::vector<const char*> args, std::function<TMainThread*(TGameForm&)> makeGame, Script script) {
    args.insert(args.begin(), "vessaline");
    std::shared_ptr<app::TBackends> backends;
    const Clock::time_point start = Clock::now();
    Clock::time_point ready{};
    const int status = ProgramMain(dir.path().string(), int(args.size()), args.data(), [&] {
      backends = std::make_shared<app::TBackends>(app::TBackendKind::Sdl, "vessaline");
      TShellPlatform p;
      if (!backends->Valid()) {
        sdlFailed = true;
        return p;
      }
      p.ui = backends->Ui();
      p.window = backends->Window();
      p.makeGameThread = makeGame;
      p.keep = backends;
      plat::Ui* ui = backends->Ui();
      ui->AddPassHook([&, ui] {
        server.AnswerWindowManagerRequests();
        if (Clock::now() - start > kScriptLimit) {
          ui->Quit(kOverran);
          return true;
        }
        if (GameForm == nullptr || !GameForm->DisplayReady()) return true;
        if (ready == Clock::time_point{}) ready = Clock::now();
        auto* sdl = static_cast<plat::SdlWindow*>(backends->Window());
        Pass pass{*backends, sdl->Sdl(),
                  std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ready)};
        script(pass);
        return true;
      });
      return p;
    });
    return status;
  }

  // Reads the game window back; false while the server has no picture.
  bool ReadWindow(SDL_Window* window, xshot::Image& out) {
    std::string error;
    const unsigned long x = xshot::X11WindowOf(window);
    return x != 0 && server.Read(x, out, error);
  }

  static void PostTerminate(plat::Ui& ui) {
    plat::UiEvent e;
    e.kind = plat::UiEventKind::Terminate;
    ui.PostEvent(e);
  }

  xshot::XServer server;
  zotest::TempDir dir;
  fs::path previousDir;
  bool sdlFailed = false;
};

TEST_F(GameXvfbTest, TheFirstFrameReadsBackExactly) {
  bool same = false, asked = false;
  xshot::Image shot;
  const int status = RunProgram(
      {"-window"}, [](TGameForm& form) { return new PatternThread(form); },
      [&](Pass& pass) {
        if (asked) return;
        if (ReadWindow(pass.window, shot) && shot.width == 640 && shot.height == 480) {
          same = true;
          for (int y = 0; y < 480 && same; ++y)
            for (int x = 0; x < 640 && same; ++x) same = shot.At(x, y) == Pattern(x, y);
        }
        if (same || pass.sinceReady > std::chrono::seconds(5)) {
          asked = true;
          PostTerminate(*pass.backends.Ui());
        }
      });
  if (sdlFailed) GTEST_SKIP() << "SDL video does not start on X11";
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(same) << "the window holds the game's frame";
  if (!same && shot.width == 640 && shot.height == 480) {
    EXPECT_EQ(shot.At(320, 240), Pattern(320, 240)) << std::hex;
  }
  // Beside the test output (the program made its own folder current).
  if (shot.width > 0) xshot::SavePng((previousDir / "game_xvfb_first_frame.png").string(), shot);
}

TEST_F(GameXvfbTest, AMaximiseRequestLeavesTheWindowAt640x480) {
  enum { kShowing, kAsked, kDone } step = kShowing;
  Clock::time_point askedAt{};
  int sdlW = 0, sdlH = 0, xW = 0, xH = 0;
  int minW = 0, minH = 0, maxW = 0, maxH = 0;
  bool hints = false;
  const int status = RunProgram({"-window"}, nullptr, [&](Pass& pass) {
    xshot::Image shot;
    if (step == kShowing && ReadWindow(pass.window, shot)) {
      SDL_MaximizeWindow(pass.window);
      askedAt = Clock::now();
      step = kAsked;
    } else if (step == kAsked && Clock::now() - askedAt > std::chrono::milliseconds(500)) {
      SDL_GetWindowSize(pass.window, &sdlW, &sdlH);
      const unsigned long x = xshot::X11WindowOf(pass.window);
      server.Size(x, xW, xH);
      hints = server.SizeHints(x, minW, minH, maxW, maxH);
      step = kDone;
      PostTerminate(*pass.backends.Ui());
    }
  });
  if (sdlFailed) GTEST_SKIP() << "SDL video does not start on X11";
  EXPECT_EQ(status, 0);
  ASSERT_EQ(step, kDone);
  EXPECT_EQ(sdlW, 640);
  EXPECT_EQ(sdlH, 480);
  EXPECT_EQ(xW, 640);
  EXPECT_EQ(xH, 480);
  // What keeps a window manager from growing it.
  ASSERT_TRUE(hints);
  EXPECT_EQ(minW, 640);
  EXPECT_EQ(minH, 480);
  EXPECT_EQ(maxW, 640);
  EXPECT_EQ(maxH, 480);
}

TEST_F(GameXvfbTest, ThePushedCloseOfTheWindowEndsWithZero) {
  for (bool window : {true, false}) {
    SCOPED_TRACE(window ? "window" : "full screen");
    bool pushed = false;
    const int status = RunProgram(window ? std::vector<const char*>{"-window"} : std::vector<const char*>{},
                                  nullptr, [&](Pass& pass) {
                                    if (pushed || pass.sinceReady < std::chrono::milliseconds(200)) return;
                                    SDL_Event e{};
                                    e.type = SDL_WINDOWEVENT;
                                    e.window.event = SDL_WINDOWEVENT_CLOSE;
                                    e.window.windowID = SDL_GetWindowID(pass.window);
                                    pushed = SDL_PushEvent(&e) == 1;
                                  });
    if (sdlFailed) GTEST_SKIP() << "SDL video does not start on X11";
    EXPECT_TRUE(pushed);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(GameForm, nullptr);
    WindowMode = false;
  }
}

// The game's flow over the real screens, for one showing of the title:
// no opening movie and no adventure; the game ends after it.
class TitleOnceThread : public TVLGameThread {
 public:
  explicit TitleOnceThread(TGameForm& form) : TVLGameThread(form, GameScreens()) {}

 protected:
  void Execute() override {
    IGameWindow& window = Window();
    {
      TCriticalSectionGuard held(window.GetGameLock());
      try {
        RunTitle();
      } catch (const EGameStop&) {
      }
    }
    window.RequestClose();
  }
};

// The arrows move the real pointer; the X server answers each warp with a
// motion of its own, which must neither enter a button twice nor be
// missing.
TEST_F(GameXvfbTest, TheTitleKeyboardMovesThePointerAndEntersEachButtonOnce) {
  const fs::path pak = dir.path() / "VL_Pak";
  for (const fxdata::TFxFile& f : fxdata::MakeAll()) {
    std::ofstream out(pak / f.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
  zotest::WriteMenuFiles(pak);
  std::mutex lock;
  std::vector<std::string> calls;
  const auto count = [&](const std::string& what) {
    std::lock_guard<std::mutex> g(lock);
    return int(std::count(calls.begin(), calls.end(), what));
  };
  int phase = 0;
  Clock::time_point at{};
  int code = -99;
  const auto push = [](SDL_Window* window, SDL_Keycode sym, SDL_Scancode scan) {
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
      SDL_Event e{};
      e.type = type;
      e.key.windowID = SDL_GetWindowID(window);
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = sym;
      e.key.keysym.scancode = scan;
      SDL_PushEvent(&e);
    }
  };
  // Full screen, whose close asks no question.
  const int status = RunProgram(
      {},
      [&](TGameForm& form) -> TMainThread* {
        form.OnShellCall = [&](const std::string& call) {
          std::lock_guard<std::mutex> g(lock);
          calls.push_back(call);
        };
        return new TitleOnceThread(form);
      },
      [&](Pass& pass) {
        const auto settled = [&] { return Clock::now() - at > std::chrono::milliseconds(400); };
        const std::string hover = "se SysSERain02.adp";
        switch (phase) {
          case 0:  // the title waits for its first code
            if (count("bgm 14") == 1 && GameForm->GetFormState() == fsPanel && pass.sinceReady.count() > 1500) {
              push(pass.window, SDLK_DOWN, SDL_SCANCODE_DOWN);
              at = Clock::now(), phase = 1;
            }
            break;
          case 1:
            if (count(hover) >= 1 && settled()) {
              push(pass.window, SDLK_DOWN, SDL_SCANCODE_DOWN);
              at = Clock::now(), phase = 2;
            }
            break;
          case 2:
            if (count(hover) >= 2 && settled()) {
              push(pass.window, SDLK_RETURN, SDL_SCANCODE_RETURN);
              at = Clock::now(), phase = 3;
            }
            break;
          case 3:
            // The code the title hands over. The cross-fade to the save
            // screen ends with a 0 of its own, which the game thread
            // replaces with the title's code once it runs again; so wait
            // for the code itself, a while at most.
            if (count("se SysSERain03.adp") == 1 && MainThread != nullptr && settled() &&
                (MainThread->Code() != 0 || Clock::now() - at > std::chrono::seconds(10))) {
              code = MainThread->Code();
              SDL_Event e{};
              e.type = SDL_WINDOWEVENT;
              e.window.event = SDL_WINDOWEVENT_CLOSE;
              e.window.windowID = SDL_GetWindowID(pass.window);
              SDL_PushEvent(&e);
              phase = 4;
            }
            break;
          default: break;
        }
      });
  if (sdlFailed) GTEST_SKIP() << "SDL video does not start on X11";
  EXPECT_EQ(phase, 4);
  EXPECT_EQ(count("se SysSERain02.adp"), 2);
  EXPECT_EQ(count("warp 142,44"), 1);  // BtnStart
  EXPECT_EQ(count("warp 142,69"), 1);  // BtnLoad
  EXPECT_EQ(code, 1);
  EXPECT_NE(status, kOverran);
  WindowMode = false;
}

TEST_F(GameXvfbTest, TheProgramEndsWithZeroOnSigterm) {
  // ctest names the built program in ZO_PROGRAM_PATH.
  const char* built = std::getenv("ZO_PROGRAM_PATH");
  if (built == nullptr || *built == '\0') GTEST_SKIP() << "ZO_PROGRAM_PATH names no program";
  // The program's folder is its own: a copy of it in the test's folder,
  // beside the pictures.
  const fs::path program = dir.path() / "vessaline";
  fs::copy_file(built, program);
  const fs::path errors = dir.path() / "stderr.txt";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("-window"), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);

  // The program's window appears; no other window (a box) does.
  const std::string title = Cp932ToUtf8("ヴェッサリン");
  const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
  bool shown = false;
  while (!shown && Clock::now() < end) {
    server.AnswerWindowManagerRequests();
    shown = !server.FindWindows(title).empty();
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Let it run a moment with its window up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t boxes = server.FindWindows("Error").size() + server.FindWindows("VL Error").size() +
                       server.FindWindows("vessaline").size();

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int wstatus = 0;
  pid_t done = 0;
  const Clock::time_point exitBy = Clock::now() + std::chrono::seconds(10);
  while ((done = ::waitpid(pid, &wstatus, WNOHANG)) == 0 && Clock::now() < exitBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    FAIL() << "the program did not end on SIGTERM";
  }
  std::ifstream in(errors);
  const std::string stderrText((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(shown) << stderrText;
  EXPECT_EQ(boxes, 0u) << "a message box came up";
  ASSERT_TRUE(WIFEXITED(wstatus)) << stderrText;
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << stderrText;
  EXPECT_EQ(stderrText.find(Cp932ToUtf8("ゲームを終了しますか？")), std::string::npos) << "no close question";
}

}  // namespace
