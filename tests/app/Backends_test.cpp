#include "app/Backends.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "media/display/Getdxver.h"
#include "media/display/Zoddraw.h"
#include "plat/SdlDisplay.h"
#include "plat/AudioOutput.h"
#include "rtl/Controls.h"
#include "rtl/Object.h"

namespace app {
namespace {

// Opens the display on the chosen backends in window mode, draws one
// frame and flips it.
bool OpenAndFlip(TBackends& backends) {
  TWinControl* form = new TWinControl(nullptr);
  form->SetHandle(backends.Window());
  auto* dd = new DirectX::TDDraw(form);
  dd->SetFullScreen(false);
  dd->SetBackType(DirectX::btSystem);
  dd->SetBitDepth(dd->DesktopBitDepth());
  dd->SetEnabled(true);
  const bool ok = dd->Enabled() && dd->Fill(TZoRGB(10, 20, 30));
  if (ok) dd->Flip();
  DestroyObject(form);
  return ok;
}

TEST(TBackends, HeadlessChoiceServesTheDeviceAndIsTakenBackAfterwards) {
  auto before = plat::GetDisplayBackend();
  {
    TBackends backends(TBackendKind::Headless, "test");
    ASSERT_TRUE(backends.Valid()) << backends.Error();
    EXPECT_EQ(backends.Presenter(), nullptr);
    EXPECT_NE(plat::GetDisplayBackend(), before);
    EXPECT_EQ(GetDXVersion(), 0x700u);
    EXPECT_TRUE(OpenAndFlip(backends));
    EXPECT_NE(plat::MakeAudioOutput(), nullptr);
    EXPECT_NE(plat::GetTextService(), nullptr);
  }
  EXPECT_EQ(plat::GetDisplayBackend(), before);
  EXPECT_EQ(plat::MakeAudioOutput(), nullptr);
  EXPECT_EQ(plat::GetTextService(), nullptr);
}

TEST(TBackends, SdlChoiceOpensAWindowThatTheDisplayPresentsTo) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  TBackends backends(TBackendKind::Sdl, "test");
  ASSERT_TRUE(backends.Valid()) << backends.Error();
  ASSERT_NE(backends.Presenter(), nullptr);
  EXPECT_EQ(backends.Window()->ClientWidth(), 640);
  EXPECT_EQ(GetDXVersion(), 0x700u);
  EXPECT_TRUE(OpenAndFlip(backends));
}

TEST(TBackends, AWindowThatCannotOpenLeavesNothingInstalled) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  auto before = plat::GetDisplayBackend();
  TBackends backends(TBackendKind::Sdl, "test");
  EXPECT_FALSE(backends.Valid());
  EXPECT_FALSE(backends.Error().empty());
  EXPECT_EQ(backends.Window(), nullptr);
  EXPECT_EQ(plat::GetDisplayBackend(), before);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

}  // namespace
}  // namespace app
