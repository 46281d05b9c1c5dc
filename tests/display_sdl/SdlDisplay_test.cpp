#include "plat/SdlDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "plat/MemoryDisplay.h"
#include "tests/support/PixelFormats.h"

namespace plat {
namespace {

// SDL's dummy video driver unless the caller picked one.
const bool kDriverChosen = setenv("SDL_VIDEODRIVER", "dummy", 0) == 0;

using zotest::Fmt;

uint32_t Read(const uint8_t* p, int bpp) {
  uint32_t v = 0;
  for (int i = 0; i < bpp; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

class SdlDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDriverChosen);
    window = std::make_unique<SdlWindow>("表示テスト");
    if (!window->Valid()) GTEST_SKIP() << "no SDL video";
    presenter = std::make_shared<SdlPresenter>(*window);
    ASSERT_TRUE(presenter->Open());
  }
  void TearDown() override {
    presenter.reset();
    window.reset();
  }
  std::unique_ptr<SdlWindow> window;
  std::shared_ptr<SdlPresenter> presenter;
};

// A known frame in each texture format reads back with every colour bit
// as it was handed over.
TEST_F(SdlDisplayTest, FramesReadBackExactlyInEachFormat) {
  struct Case {
    const char* name;
    PixelFormat format;
    uint32_t sdl;
  } cases[] = {
      {"888_32", Fmt(32, 0xFF0000, 0xFF00, 0xFF), SDL_PIXELFORMAT_RGB888},
      {"8888", Fmt(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), SDL_PIXELFORMAT_ARGB8888},
      {"888_24", Fmt(24, 0xFF0000, 0xFF00, 0xFF), SDL_PIXELFORMAT_BGR24},
      {"565", Fmt(16, 0xF800, 0x07E0, 0x001F), SDL_PIXELFORMAT_RGB565},
      {"555", Fmt(16, 0x7C00, 0x03E0, 0x001F), SDL_PIXELFORMAT_RGB555},
      {"5551", Fmt(16, 0x7C00, 0x03E0, 0x001F, 0x8000), SDL_PIXELFORMAT_ARGB1555},
      {"4444", Fmt(16, 0x0F00, 0x00F0, 0x000F, 0xF000), SDL_PIXELFORMAT_ARGB4444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SdlPresenter::TextureFormat(c.format), c.sdl);
    int bpp = c.format.BytesPerPixel();
    const int w = 640, h = 480;
    ptrdiff_t pitch = w * bpp + 16;
    std::vector<uint8_t> frame(size_t(pitch) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t v = uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u) ^ uint32_t(x * y);
        for (int i = 0; i < bpp; ++i) frame[y * pitch + x * bpp + i] = uint8_t(v >> (8 * i));
      }
    Frame f;
    f.bits = frame.data();
    f.pitch = pitch;
    f.width = w;
    f.height = h;
    f.pixelFormat = c.format;
    ASSERT_TRUE(presenter->Present(f));
    std::vector<uint8_t> out;
    int ow = 0, oh = 0;
    ASSERT_TRUE(presenter->ReadBack(c.sdl, out, ow, oh));
    ASSERT_EQ(ow, w);
    ASSERT_EQ(oh, h);
    uint32_t colour = c.format.rBitMask | c.format.gBitMask | c.format.bBitMask;
    int bad = 0;
    for (int y = 0; y < h && bad < 5; ++y)
      for (int x = 0; x < w && bad < 5; ++x) {
        uint32_t want = Read(&frame[y * pitch + x * bpp], bpp) & colour;
        uint32_t got = Read(&out[(y * w + x) * bpp], bpp) & colour;
        if (want != got) {
          ++bad;
          ADD_FAILURE() << x << "," << y << " want " << std::hex << want << " got " << got;
        }
      }
  }
}

// A drawing thread holding a lock across three waiting flips, while the
// main thread waits for that lock without servicing the window: the
// bounded hand-over lets both finish.
TEST_F(SdlDisplayTest, ThreadedWaitingFlipsNeverDeadlockTheMainThread) {
  auto display = SdlBackend(presenter).OpenDisplay();
  ASSERT_TRUE(display);
  ASSERT_EQ(display->SetCooperativeLevel(window.get(), kSclExclusive | kSclFullScreen),
            DisplayResult::Ok);
  ASSERT_EQ(display->SetDisplayMode(640, 480, 32, 0), DisplayResult::Ok);
  SurfaceDesc d;
  d.flags = kSdCaps | kSdBackBufferCount;
  d.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
  d.backBufferCount = 2;
  std::shared_ptr<Surface> primary;
  ASSERT_EQ(display->CreateSurface(d, primary), DisplayResult::Ok);
  std::mutex m;
  std::atomic<bool> started{false};
  int flipped = 0;
  std::thread drawer([&] {
    std::lock_guard<std::mutex> g(m);
    started = true;
    for (int i = 0; i < 3; ++i)
      if (primary->Flip(kFlipWait) == DisplayResult::Ok) ++flipped;
  });
  while (!started) std::this_thread::yield();
  { std::lock_guard<std::mutex> g(m); }
  drawer.join();
  EXPECT_EQ(flipped, 3);
  presenter->Service();
  EXPECT_TRUE(presenter->CanPresent());
}

// Frames handed over while nobody services the window wait out their
// bound, and each such wait is counted; while presentation is suspended
// (a box is up) they return at once and count nothing, and the newest is
// shown once it resumes.
TEST_F(SdlDisplayTest, ThreadedSuspendedHandOffsReturnAtOnce) {
  uint32_t pixels[4] = {};
  Frame f;
  f.bits = reinterpret_cast<const uint8_t*>(pixels);
  f.pitch = 8;
  f.width = 2;
  f.height = 2;
  f.pixelFormat = Fmt(32, 0xFF0000, 0xFF00, 0xFF);
  const auto handOver = [&](int frames) {
    std::thread([&] {
      for (int i = 0; i < frames; ++i) presenter->Present(f);
    }).join();
  };
  handOver(2);  // the second waits for the first, which nobody takes
  EXPECT_EQ(presenter->BoundHits(), 1u);
  EXPECT_FALSE(presenter->CanPresent());

  presenter->SuspendPresentation(true);
  handOver(3);
  EXPECT_EQ(presenter->BoundHits(), 1u);
  const uint64_t shown = presenter->PresentCount();
  presenter->Service();  // nothing is shown while suspended
  EXPECT_EQ(presenter->PresentCount(), shown);
  presenter->SuspendPresentation(false);
  presenter->Service();
  EXPECT_EQ(presenter->PresentCount(), shown + 1);
  EXPECT_TRUE(presenter->CanPresent());
}

// A drawing thread running ahead of the main thread leaves one wake-up in
// SDL's queue, not one a frame for the window's input to wait behind, and
// servicing shows each new frame once: nothing new, no present (each may
// wait a whole refresh).
TEST_F(SdlDisplayTest, ThreadedHandOffsQueueOneWakeUpAndShowEachFrameOnce) {
  SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
  uint32_t pixels[4] = {};
  Frame f;
  f.bits = reinterpret_cast<const uint8_t*>(pixels);
  f.pitch = 8;
  f.width = 2;
  f.height = 2;
  f.pixelFormat = Fmt(32, 0xFF0000, 0xFF00, 0xFF);
  f.wait = false;
  f.vsync = false;
  const auto queued = [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT); };
  std::thread([&] {
    for (int i = 0; i < 20; ++i) presenter->Present(f);
  }).join();
  EXPECT_EQ(queued(), 1);

  const uint64_t shown = presenter->PresentCount();
  SDL_Event e;
  ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_LASTEVENT), 1);
  EXPECT_TRUE(presenter->HandleEvent(e));
  EXPECT_EQ(presenter->PresentCount(), shown + 1);
  presenter->Service();
  presenter->Service();
  EXPECT_EQ(presenter->PresentCount(), shown + 1);

  // The next hand-over wakes again; an exposed window is shown again.
  std::thread([&] { presenter->Present(f); }).join();
  EXPECT_EQ(queued(), 1);
  presenter->Service();
  EXPECT_EQ(presenter->PresentCount(), shown + 2);
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window->Sdl());
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  EXPECT_FALSE(presenter->HandleEvent(e));
  EXPECT_EQ(presenter->PresentCount(), shown + 3);
  SDL_FlushEvents(SDL_USEREVENT, SDL_LASTEVENT);
}

TEST_F(SdlDisplayTest, RenderResetLosesTheChainUntilRestored) {
  auto display = SdlBackend(presenter).OpenDisplay();
  ASSERT_TRUE(display);
  ASSERT_EQ(display->SetCooperativeLevel(window.get(), kSclNormal), DisplayResult::Ok);
  SurfaceDesc d;
  d.flags = kSdCaps;
  d.caps = kCapsPrimarySurface;
  std::shared_ptr<Surface> primary;
  ASSERT_EQ(display->CreateSurface(d, primary), DisplayResult::Ok);
  EXPECT_EQ(primary->Present(nullptr, 0), DisplayResult::Ok);
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_RENDER_TARGETS_RESET;
  EXPECT_TRUE(presenter->HandleEvent(e));
  EXPECT_EQ(primary->IsLost(), DisplayResult::SurfaceLost);
  EXPECT_EQ(primary->Restore(), DisplayResult::Ok);
  EXPECT_EQ(primary->Present(nullptr, 0), DisplayResult::Ok);
  e.type = SDL_KEYDOWN;
  EXPECT_FALSE(presenter->HandleEvent(e));
}

TEST_F(SdlDisplayTest, ModesFitTheDesktopInBothDepths) {
  DesktopMode desk = presenter->Desktop();
  EXPECT_GE(desk.bytesPerPixel, 2);
  auto modes = presenter->Modes();
  ASSERT_FALSE(modes.empty());
  for (size_t i = 0; i < modes.size(); ++i) {
    EXPECT_LE(modes[i].width, desk.width);
    EXPECT_LE(modes[i].height, desk.height);
    EXPECT_EQ(modes[i].pixelFormat, DesktopPixelFormat(i % 2 ? 4 : 2));
  }
}

TEST(SdlVideo, ProbeLeavesSdlAsItFoundIt) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  const char* old = std::getenv("SDL_VIDEODRIVER");
  std::string keep = old ? old : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(SdlVideoAvailable());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  if (old)
    setenv("SDL_VIDEODRIVER", keep.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
  if (!SdlVideoAvailable()) GTEST_SKIP() << "no SDL video";
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
}  // namespace plat
