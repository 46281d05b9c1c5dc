/*
 * Checks that TBackends sets up headless or SDL backends, serves the display and platform services
 * while it lives and takes them back when it goes. OpenAndFlip drives the display through a real
 * open, fill and flip. The last test shows a failed window leaving nothing installed.
 */
#include "app/Backends.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "media/display/Getdxver.h"
#include "media/display/Zoddraw.h"
#include "plat/AudioOutput.h"
#include "plat/HeadlessUi.h"
#include "plat/Network.h"
#include "plat/Movie.h"
#include "plat/SdlDisplay.h"
#include "plat/SdlUi.h"
#include "rtl/Controls.h"
#include "rtl/Object.h"

namespace app {
namespace {

// Opens the display on the chosen backends in window mode, draws one
// frame and flips it.
bool OpenAndFlip(TBackends& backends) {
  // dd is made with form as its owner, and only form is passed to DestroyObject.
  TWinControl* form = new TWinControl(nullptr);
  form->SetHandle(backends.Window());
  auto* dd = new DirectX::TDDraw(form);
  dd->SetFullScreen(false);
  dd->SetBackType(DirectX::btSystem);
  dd->SetBitDepth(dd->DesktopBitDepth());
  dd->SetEnabled(true);
  // Fill is tried only on an enabled display, so a display that failed to open yields false.
  const bool ok = dd->Enabled() && dd->Fill(TZoRGB(10, 20, 30));
  if (ok) dd->Flip();
  DestroyObject(form);
  return ok;
}

TEST(TBackends, HeadlessChoiceServesTheDeviceAndIsTakenBackAfterwards) {
  // Kept to show that the scope's end restores the earlier backend.
  auto before = plat::GetDisplayBackend();
  {
    TBackends backends(TBackendKind::Headless, "test");
    ASSERT_TRUE(backends.Valid()) << backends.Error();
    EXPECT_EQ(backends.Presenter(), nullptr);
    EXPECT_NE(plat::GetDisplayBackend(), before);
    // The SDL test expects the same value.
    EXPECT_EQ(GetDXVersion(), 0x700u);
    EXPECT_TRUE(OpenAndFlip(backends));
    EXPECT_NE(plat::MakeAudioOutput(), nullptr);
    EXPECT_NE(plat::GetTextService(), nullptr);
    EXPECT_NE(plat::GetHttpsClient(), nullptr);
    EXPECT_NE(plat::GetNetworkState(), nullptr);
    EXPECT_NE(plat::CreateMovieDecoder(), nullptr) << "the movie decoder, as on a screen";
  }
  // TBackends is gone here, so every service must be back to the state before it.
  EXPECT_EQ(plat::GetDisplayBackend(), before);
  EXPECT_EQ(plat::MakeAudioOutput(), nullptr);
  EXPECT_EQ(plat::GetTextService(), nullptr);
  EXPECT_EQ(plat::GetHttpsClient(), nullptr);
  EXPECT_EQ(plat::GetNetworkState(), nullptr);
}

TEST(TBackends, SdlChoiceOpensAWindowThatTheDisplayPresentsTo) {
  // SDL's dummy video driver opens windows without a screen.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  TBackends backends(TBackendKind::Sdl, "test");
  ASSERT_TRUE(backends.Valid()) << backends.Error();
  ASSERT_NE(backends.Presenter(), nullptr);
  // The window the backends open has a client area 640 wide.
  EXPECT_EQ(backends.Window()->ClientWidth(), 640);
  EXPECT_EQ(GetDXVersion(), 0x700u);
  EXPECT_TRUE(OpenAndFlip(backends));
  auto* ui = dynamic_cast<plat::SdlUi*>(backends.Ui());
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->GetWindow(), backends.Window());
  EXPECT_EQ(backends.Headless(), nullptr);
}

// Headless, the Ui runs over the given configuration and the backends'
// own window and presenter.
TEST(TBackends, HeadlessChoiceMakesItsUiOverTheConfiguredPresenter) {
  plat::HeadlessConfig config;
  // 2 bytes per pixel is checked through the Ui, and the empty mode list through Headless().
  config.desktop = plat::DesktopMode{640, 480, 2};
  config.modes = {};
  TBackends backends(TBackendKind::Headless, "test", config);
  ASSERT_TRUE(backends.Valid()) << backends.Error();
  ASSERT_NE(backends.Headless(), nullptr);
  EXPECT_TRUE(backends.Headless()->Modes().empty());
  auto* ui = dynamic_cast<plat::HeadlessUi*>(backends.Ui());
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->GetWindow(), backends.Window());
  EXPECT_EQ(ui->Desktop().bytesPerPixel, 2);
  // Taken before Run, so the unchanged count shows that Show presented nothing.
  const int shown = backends.Headless()->Presents();
  // Run returns the code given to Quit.
  EXPECT_EQ(ui->Run([&] {
    ui->Show();
    ui->Quit(4);
  }), 4);
  EXPECT_TRUE(ui->Visible());
  EXPECT_EQ(backends.Headless()->Presents(), shown);
}

// The keyboard and joystick listen on the Ui from the start: a key the
// window gets while the keyboard is held is in its ring.
TEST(TBackends, DevicesHearTheUiFromTheStart) {
  TBackends backends(TBackendKind::Headless, "test");
  ASSERT_TRUE(backends.Valid()) << backends.Error();
  ASSERT_NE(backends.Keyboard(), nullptr);
  ASSERT_NE(backends.Joystick(), nullptr);
  auto* ui = dynamic_cast<plat::HeadlessUi*>(backends.Ui());
  ASSERT_NE(ui, nullptr);
  ASSERT_TRUE(backends.Keyboard()->Acquire(true));
  plat::UiEvent e;
  e.kind = plat::UiEventKind::KeyDown;
  e.usage = 4;  // A
  ui->Inject(e);
  // Run ends through this posted Quit, and by then the injected key must have reached the
  // keyboard.
  ui->Post([ui] { ui->Quit(0); });
  ui->Run(nullptr);
  plat::RawKeyEvent events[plat::kRawKeyRing];
  ASSERT_EQ(backends.Keyboard()->ReadEvents(events, plat::kRawKeyRing, UINT64_MAX), 1);
  // The injected usage 4 shows up in the ring as code 0x1E.
  EXPECT_EQ(events[0].code, 0x1E);
  EXPECT_FALSE(backends.Joystick()->Present());
}

TEST(TBackends, AWindowThatCannotOpenLeavesNothingInstalled) {
  // An unknown driver makes the SDL window fail to open.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  auto before = plat::GetDisplayBackend();
  TBackends backends(TBackendKind::Sdl, "test");
  EXPECT_FALSE(backends.Valid());
  EXPECT_FALSE(backends.Error().empty());
  EXPECT_EQ(backends.Window(), nullptr);
  EXPECT_EQ(backends.Ui(), nullptr);
  EXPECT_EQ(plat::GetDisplayBackend(), before);
  // Later tests need the dummy driver again.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace app
