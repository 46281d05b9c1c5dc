// The display on a real X server: what the server holds in the game
// window after a frame is shown. Run under a virtual X server with a
// 1280x720 24-bit screen and no window manager, whose part in going full
// screen the tests' own X connection plays. Every test skips when no X
// display opens.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/XShot.h"
#include "media/display/Zoddraw.h"
#include "plat/SdlDisplay.h"
#include "rtl/Controls.h"
#include "rtl/Object.h"
#include "tests/support/TestSupport.h"

namespace DirectX {
namespace {

constexpr auto kShowWait = std::chrono::seconds(2);

class XvfbDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Open()) GTEST_SKIP() << "no X display";
    server.WatchWindowManagerRequests();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    liveBefore = plat::LayerObject::LiveObjects();
    window = std::make_unique<plat::SdlWindow>("display test");
    if (!window->Valid()) GTEST_SKIP() << "SDL video does not start on X11";
    window->Show();
    presenter = std::make_shared<plat::SdlPresenter>(*window);
    oldBackend = plat::SetDisplayBackend(std::make_shared<plat::SdlBackend>(presenter));
    form = new TWinControl(nullptr);
    form->SetHandle(window.get());
    dd = new TDDraw(form);
    dd->SetBackType(btSystem);
  }
  void TearDown() override {
    if (!window) return;
    if (form) DestroyObject(form);
    if (presenter) plat::SetDisplayBackend(oldBackend);
    presenter.reset();
    window.reset();
    EXPECT_EQ(plat::LayerObject::LiveObjects(), liveBefore);
  }

  // Runs the window's events as the game's event loop does, until the
  // server's copy of the window passes check or the wait is over; X is
  // asynchronous. The last image read is left in shot.
  bool ShowUntil(const std::function<bool(const xshot::Image&)>& check) {
    auto end = std::chrono::steady_clock::now() + kShowWait;
    std::string error;
    do {
      error.clear();
      SDL_Event e;
      while (SDL_PollEvent(&e)) presenter->HandleEvent(e);
      server.AnswerWindowManagerRequests();
      // Asked each time: making a renderer may make the X window anew.
      unsigned long xwindow = xshot::X11WindowOf(window->Sdl());
      if (!xwindow) error = "not an X11 window";
      if (xwindow && server.Read(xwindow, shot, error) && check(shot)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    if (!error.empty()) ADD_FAILURE() << error;
    return false;
  }

  // Saves the shot beside the test output for a person to look at.
  void Save(const char* name) {
    std::filesystem::path path = std::filesystem::absolute(name);
    ASSERT_TRUE(xshot::SavePng(path.string(), shot)) << path;
    std::printf("shot: %s\n", path.c_str());
  }

  xshot::XServer server;
  xshot::Image shot;
  int liveBefore = 0;
  std::unique_ptr<plat::SdlWindow> window;
  std::shared_ptr<plat::SdlPresenter> presenter;
  std::shared_ptr<plat::DisplayBackend> oldBackend;
  TWinControl* form = nullptr;
  TDDraw* dd = nullptr;
};

// In a window the client area shows the front buffer pixel for pixel.
TEST_F(XvfbDisplayTest, WindowShowsTheFrontBufferExactly) {
  dd->SetFullScreen(false);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  ASSERT_TRUE(dd->BackSurface());
  ASSERT_EQ(dd->BackSurface()->BitDepth(), bd32);
  const int w = dd->ScreenWidth(), h = dd->ScreenHeight();
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  {
    // Red across, green down, random blue and a random unused top byte.
    auto random = zotest::SeededRandom();
    TDSurface* back = dd->BackSurface();
    TZoLockGuard<TDSurface> lock(back);
    ASSERT_TRUE(lock);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t noise = uint32_t(random());
        uint32_t v = (noise & 0xFF0000FF) | uint32_t(x * 255 / (w - 1)) << 16 |
                     uint32_t(y * 255 / (h - 1)) << 8;
        std::memcpy(back->PixelPtr(x, y), &v, 4);
      }
  }
  dd->Flip();
  std::vector<uint32_t> front(size_t(w) * h);
  {
    TDSurface* primary = dd->PrimarySurface();
    TZoLockGuard<TDSurface> lock(primary);
    ASSERT_TRUE(lock);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t v;
        std::memcpy(&v, primary->PixelPtr(x, y), 4);
        front[size_t(y) * w + x] = v & 0xFFFFFF;
      }
  }
  bool same = ShowUntil([&](const xshot::Image& img) {
    return img.width == w && img.height == h && img.rgb == front;
  });
  Save("xvfb_window.png");
  ASSERT_EQ(shot.width, w);
  ASSERT_EQ(shot.height, h);
  if (!same) {
    int bad = 0;
    for (int y = 0; y < h && bad < 5; ++y)
      for (int x = 0; x < w && bad < 5; ++x)
        if (shot.At(x, y) != front[size_t(y) * w + x]) {
          ++bad;
          ADD_FAILURE() << x << "," << y << " want " << std::hex << front[size_t(y) * w + x] << " got "
                        << shot.At(x, y);
        }
  }
}

// Desktop full screen: the 640x480 picture scaled to the desktop's height,
// centred between black bars.
TEST_F(XvfbDisplayTest, FullScreenLetterboxesTheScaledPicture) {
  int deskW = 0, deskH = 0;
  ASSERT_TRUE(server.ScreenSize(deskW, deskH));
  if (deskW != 1280 || deskH != 720)
    GTEST_SKIP() << "the screen is " << deskW << "x" << deskH << ", not 1280x720";
  dd->SetFullScreen(true);
  dd->SetScreenSize(ss640x480);
  dd->SetBitDepth(bd32);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  ASSERT_TRUE(window->FullScreen());
  ASSERT_TRUE(dd->BackSurface());
  const uint32_t colours[4] = {0xE03010, 0x20C040, 0x3050F0, 0xF0E0A0};
  ASSERT_TRUE(dd->BackSurface()->BoxFill(0, 0, 319, 239, colours[0]));
  ASSERT_TRUE(dd->BackSurface()->BoxFill(320, 0, 639, 239, colours[1]));
  ASSERT_TRUE(dd->BackSurface()->BoxFill(0, 240, 319, 479, colours[2]));
  ASSERT_TRUE(dd->BackSurface()->BoxFill(320, 240, 639, 479, colours[3]));
  // Shown at once, while the window still has its windowed size: the
  // window manager gives it the screen only later, and the exposed window
  // must show the frame again without a new one.
  dd->Flip();

  // Scaled by 1.5: the picture spans x 160..1119; the quadrants meet at
  // x 640 and y 360. Linear scaling blends a few pixels at each border.
  const int margin = 3;
  auto near = [&](int v, std::initializer_list<int> borders) {
    for (int b : borders)
      if (v >= b - margin && v < b + margin) return true;
    return false;
  };
  std::string why;
  auto check = [&](const xshot::Image& img) {
    if (img.width != 1280 || img.height != 720) {
      why = "window is " + std::to_string(img.width) + "x" + std::to_string(img.height);
      return false;
    }
    for (int y = 0; y < 720; ++y)
      for (int x = 0; x < 1280; ++x) {
        uint32_t got = img.At(x, y);
        uint32_t want;
        if (x < 160 || x >= 1120) {
          want = 0;
        } else if (near(x, {160, 640, 1120}) || near(y, {0, 360, 720})) {
          continue;
        } else {
          want = colours[(y >= 360 ? 2 : 0) + (x >= 640 ? 1 : 0)];
        }
        if (got != want) {
          char text[80];
          std::snprintf(text, sizeof text, "%d,%d want %06x got %06x", x, y, want, got);
          why = text;
          return false;
        }
      }
    return true;
  };
  bool shown = ShowUntil(check);
  Save("xvfb_fullscreen.png");
  EXPECT_TRUE(shown) << why;

  // Releasing the display gives the window its place on the desktop back.
  dd->SetEnabled(false);
  EXPECT_FALSE(window->FullScreen());
  int w = 0, h = 0;
  auto end = std::chrono::steady_clock::now() + kShowWait;
  do {
    SDL_PumpEvents();
    server.AnswerWindowManagerRequests();
    if (server.Size(xshot::X11WindowOf(window->Sdl()), w, h) && w == 640 && h == 480) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

}  // namespace
}  // namespace DirectX
