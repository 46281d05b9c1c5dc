// The game on a real X server: the program's own start-up on the SDL
// backends (with SDL's dummy audio driver), what the server holds in its
// window, how the window ends, and the built program played on the demo
// data by the tests' hand on the pointer. Run under a virtual X server
// with a 1280x720 24-bit screen and no window manager, whose part the
// tests' own X connection plays. Every test skips when no X display opens.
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
#include "tools/mkdemo/DemoPictures.h"
#include "tools/mkdemo/MkDemo.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous, for a loaded machine: the keyboard test takes over 15 s on
// two busy cores. Only a run that goes wrong waits for it.
constexpr auto kScriptLimit = std::chrono::seconds(60);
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

// Polls ready every 50 ms until it holds or limit passes; whether it held.
bool PollUntil(std::chrono::seconds limit, const std::function<bool()>& ready) {
  const Clock::time_point end = Clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The built program (ctest names it in ZO_PROGRAM_PATH) run as a child
// process from a copy of it in a folder, which is its own folder then;
// its standard error goes to "stderr.txt" there.
class ChildProgram {
 public:
  ChildProgram() = default;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  ~ChildProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int wstatus = 0;
      ::waitpid(pid_, &wstatus, 0);
    }
  }

  static const char* BuiltProgram() {
    const char* built = std::getenv("ZO_PROGRAM_PATH");
    return built != nullptr && *built != '\0' ? built : nullptr;
  }

  // env holds "NAME=value" entries that replace or add to this process's
  // own environment.
  bool Start(const fs::path& folder, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    folder_ = folder;
    if (BuiltProgram() == nullptr) return false;
    const fs::path program = folder / "vessaline";
    std::error_code ec;
    fs::copy_file(BuiltProgram(), program, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('=') + 1);
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
        return v.compare(0, name.size(), name) == 0;
      });
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())}, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string errors = (folder / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) pid_ = 0;
    return spawned == 0;
  }

  // SIGTERM, then its end, waited for up to limit; false when it did not
  // end (the destructor kills it then).
  bool Terminate(std::chrono::seconds limit, int& wstatus) {
    if (pid_ <= 0 || ::kill(pid_, SIGTERM) != 0) return false;
    pid_t done = 0;
    const bool ended = PollUntil(limit, [&] { return (done = ::waitpid(pid_, &wstatus, WNOHANG)) != 0; });
    if (!ended || done != pid_) return false;
    pid_ = 0;
    return true;
  }

  std::string Errors() const {
    std::ifstream in(folder_ / "stderr.txt");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

 private:
  pid_t pid_ = 0;
  fs::path folder_;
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
  if (ChildProgram::BuiltProgram() == nullptr) GTEST_SKIP() << "ZO_PROGRAM_PATH names no program";
  // The program's folder is the test's, beside the pictures.
  ChildProgram child;
  ASSERT_TRUE(child.Start(dir.path(), {"-window"}, {}));

  // The program's window appears; no other window (a box) does.
  const std::string title = Cp932ToUtf8("ヴェッサリン");
  const bool shown = PollUntil(std::chrono::seconds(10), [&] {
    server.AnswerWindowManagerRequests();
    return !server.FindWindows(title).empty();
  });
  // Let it run a moment with its window up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t boxes = server.FindWindows("Error").size() + server.FindWindows("VL Error").size() +
                       server.FindWindows("vessaline").size();

  int wstatus = 0;
  ASSERT_TRUE(child.Terminate(std::chrono::seconds(10), wstatus)) << "the program did not end on SIGTERM";
  const std::string stderrText = child.Errors();
  EXPECT_TRUE(shown) << stderrText;
  EXPECT_EQ(boxes, 0u) << "a message box came up";
  ASSERT_TRUE(WIFEXITED(wstatus)) << stderrText;
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << stderrText;
  EXPECT_EQ(stderrText.find(Cp932ToUtf8("ゲームを終了しますか？")), std::string::npos) << "no close question";
}

// A patch of the window and the one colour all of it must show, within a
// tolerance (the backgrounds are JPEG files). A patch, not a point: the
// transitions dissolve pixel by pixel.
struct Patch {
  const char* what;
  int x, y;
  uint32_t rgb;
  static constexpr int kSize = 8;
};

constexpr int kTolerance = 24;

// The demo's pictures the patches lie on.
const demo::ScreenPicture kTitleBack{"TitleBack.jpg", 640, 480};
const demo::ScreenPicture kTitleButton{"TitleStart.png", 120, 22, 3};
const demo::ScreenPicture kFirstScene{"vlbg010.jpg", 640, 480};

// The demo's colour in the middle of the patch at (x, y) of a frame of a
// picture (its colour changes slowly there).
uint32_t DemoPixel(const demo::ScreenPicture& row, int block, int x, int y) {
  const demo::TPicture p = demo::LabelledPicture(row);
  const int px = x + Patch::kSize / 2, py = block * row.height + y + Patch::kSize / 2;
  const uint8_t* q = p.bgr.data() + (size_t(py) * size_t(p.width) + size_t(px)) * 3;
  return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
}

bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance) return false;
  return true;
}

// What differs, one line a patch; empty when every patch shows.
std::string Mismatches(const xshot::Image& shot, const std::vector<Patch>& patches) {
  if (shot.width != 640 || shot.height != 480) return "the window is not 640x480\n";
  std::string text;
  for (const Patch& p : patches)
    for (int i = 0; i < Patch::kSize * Patch::kSize; ++i) {
      const int x = p.x + i % Patch::kSize, y = p.y + i / Patch::kSize;
      if (Near(shot.At(x, y), p.rgb)) continue;
      char line[128];
      std::snprintf(line, sizeof line, "%s at (%d, %d): %06x, not %06x\n", p.what, x, y, shot.At(x, y), p.rgb);
      text += line;
      break;
    }
  return text;
}

// The opening movie's colour bars: a pure hue somewhere across the
// window's middle row, which no placeholder picture has.
bool MovieShows(const xshot::Image& shot) {
  if (shot.width != 640 || shot.height != 480) return false;
  for (int x = 0; x < 640; x += 4) {
    const uint32_t p = shot.At(x, 240);
    const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    if (std::max({r, g, b}) >= 0xE0 && std::min({r, g, b}) <= 0x20) return true;
  }
  return false;
}

// The message window's text plane on the screen: the window at (50, 322),
// its text 10, 14 into it, 520x92. The text is white.
int InkInMessageWindow(const xshot::Image& shot) {
  if (shot.width != 640 || shot.height != 480) return 0;
  int ink = 0;
  for (int y = 322 + 14; y < 322 + 14 + 92; ++y)
    for (int x = 50 + 10; x < 50 + 10 + 520; ++x) {
      const uint32_t p = shot.At(x, y);
      if (((p >> 16) & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) >= 0xF0 && (p & 0xFF) >= 0xF0) ++ink;
    }
  return ink;
}

// The built program on the demo data in a real window, played by the
// test's hand on the pointer: one click through the opening movie, the
// title, Start, the first scene with its first message; SIGTERM then ends
// it with 0 and its system record written. The two shots stay beside the
// test's output for a person to look at.
TEST_F(GameXvfbTest, TheDemoPlaysFromItsMovieToItsFirstSceneInARealWindow) {
  if (ChildProgram::BuiltProgram() == nullptr) GTEST_SKIP() << "ZO_PROGRAM_PATH names no program";
  // ctest's demo fixture writes the data once; run alone, the test
  // writes its own.
  const fs::path game = dir.path() / "game";
  const char* fixture = std::getenv("ZO_DEMO_DIR");
  const fs::path written = fs::path(fixture != nullptr ? fixture : "") / "packs";
  if (fixture != nullptr && *fixture != '\0' && fs::is_regular_file(written / "VL.ini")) {
    fs::copy(written, game, fs::copy_options::recursive);
  } else {
    std::string error;
    ASSERT_TRUE(demo::WriteDemo(game, {}, error)) << error;
  }
  zotest::WriteFileBytes(game / "VL.ini", "[VL]\r\nWindowMode=ON\r\n");

  ChildProgram child;
  ASSERT_TRUE(child.Start(game, {}, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (game / "sdlaudio.raw").string()}));

  const std::string caption = Cp932ToUtf8("ヴェッサリン");
  constexpr auto kLimit = std::chrono::seconds(60);
  unsigned long window = 0;
  xshot::Image shot;
  std::string error;
  const auto read = [&] {
    server.AnswerWindowManagerRequests();
    return server.Read(window, shot, error);
  };
  const auto saveShot = [&](const char* name) {
    if (shot.width > 0) xshot::SavePng((previousDir / name).string(), shot);
  };

  // The window, once it shows a picture.
  ASSERT_TRUE(PollUntil(kLimit, [&] {
    server.AnswerWindowManagerRequests();
    const std::vector<unsigned long> found = server.FindWindows(caption);
    if (!found.empty()) window = found.front();
    return window != 0 && read();
  })) << "no window " << error << "\n" << child.Errors();

  // Title: one click through the movie (a click that comes before it
  // only lets it play to its end), then the title's demo colours:
  // its background and two of its buttons as they rest.
  ASSERT_TRUE(PollUntil(kLimit, [&] { return read() && MovieShows(shot); })) << "no movie\n" << child.Errors();
  ASSERT_TRUE(server.Click(window, 320, 240)) << "no XTest";
  // The title's table: the menu buttons at x 30, Start at y 36 and Quit
  // at y 361, 120x22 each in the demo; their patches lie right of their
  // labels. The pointer's picture hangs right and down from it.
  constexpr int kButtonX = 30, kStartY = 36, kQuitY = 361;
  const std::vector<Patch> title = {
      {"the title's background", 480, 120, DemoPixel(kTitleBack, 0, 480, 120)},
      {"the title's background", 600, 300, DemoPixel(kTitleBack, 0, 600, 300)},
      {"the title's background", 400, 300, DemoPixel(kTitleBack, 0, 400, 300)},
      {"the title's background", 200, 200, DemoPixel(kTitleBack, 0, 200, 200)},
      {"Start", kButtonX + 95, kStartY + 11, DemoPixel(kTitleButton, 0, 95, 11)},
      {"Quit", kButtonX + 95, kQuitY + 11, DemoPixel(kTitleButton, 0, 95, 11)},
  };
  const bool titleShown = PollUntil(kLimit, [&] { return read() && Mismatches(shot, title).empty(); });
  saveShot("game_xvfb_demo_title.png");
  ASSERT_TRUE(titleShown) << Mismatches(shot, title) << error << "\n" << child.Errors();

  // Start: the pointer over it until it shows its focus frame (the title
  // takes the pointer then), then a click.
  int nudge = 0;
  const Patch focused{"Start in focus", kButtonX + 95, kStartY + 11, DemoPixel(kTitleButton, 1, 95, 11)};
  const int pointX = kButtonX + 40, pointY = kStartY + 15;
  ASSERT_TRUE(PollUntil(kLimit, [&] {
    server.MovePointer(window, pointX + (nudge++ & 1), pointY);
    return read() && Mismatches(shot, {focused}).empty();
  })) << Mismatches(shot, {focused});
  ASSERT_TRUE(server.Click(window, pointX, pointY));

  // The first scene: its background between the stage's bands, beside
  // the character and above the message window, and its first message's
  // ink.
  const std::vector<Patch> scene = {
      {"the first scene's background", 60, 150, DemoPixel(kFirstScene, 0, 60, 150)},
      {"the first scene's background", 580, 150, DemoPixel(kFirstScene, 0, 580, 150)},
      {"the first scene's background", 150, 290, DemoPixel(kFirstScene, 0, 150, 290)},
      {"the first scene's background", 480, 290, DemoPixel(kFirstScene, 0, 480, 290)},
  };
  constexpr int kSomeInk = 50;
  // The title's sky and a01's are alike, so the title must also be gone:
  // no frame of its Start button where it stood.
  const auto titleGone = [&] {
    for (int frame = 0; frame < kTitleButton.blocks; ++frame)
      if (Mismatches(shot, {{"Start", kButtonX + 95, kStartY + 11, DemoPixel(kTitleButton, frame, 95, 11)}}).empty())
        return false;
    return true;
  };
  const bool sceneShown = PollUntil(kLimit, [&] {
    return read() && Mismatches(shot, scene).empty() && InkInMessageWindow(shot) >= kSomeInk && titleGone();
  });
  saveShot("game_xvfb_demo_scene.png");
  EXPECT_TRUE(sceneShown) << Mismatches(shot, scene) << "ink " << InkInMessageWindow(shot) << " title gone "
                          << titleGone() << "\n" << child.Errors();

  // The end, which writes the system record afresh.
  fs::remove(game / "VLSys.sav");
  int wstatus = 0;
  ASSERT_TRUE(child.Terminate(std::chrono::seconds(30), wstatus)) << "the program did not end on SIGTERM";
  ASSERT_TRUE(WIFEXITED(wstatus)) << child.Errors();
  EXPECT_EQ(WEXITSTATUS(wstatus), 0) << child.Errors();
  EXPECT_TRUE(fs::is_regular_file(game / "VLSys.sav"));
}

}  // namespace
