/*
 * Covers screenshots taken by the game form. A shot takes the first free number from VLCap000.png
 * to VLCap998.png in the rig's folder, and writes a file when CapEnable is set or copies to the
 * clipboard otherwise. Each test builds a fresh Shell under a SwitchScope, so switches set here do
 * not reach later tests. Together the tests pin down the numbering, links in the folder, release
 * of the display lock when a shot raises, the cursor shown only for Alt+PrintScreen, the
 * alpha-blended stamps at the bottom, and a clipboard that refuses pictures.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "plat/VirtualKeys.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/ShellRig.h"

namespace {

namespace fs = std::filesystem;
using zotest::Shell;
using zotest::SwitchScope;

// Zero-pads to three digits: Name(7) is "VLCap007.png".
std::string Name(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "VLCap%03d.png", n);
  return name;
}

// Checks numbers 0 to 998. symlink_status does not follow links, so a dangling link still counts
// as present.
std::set<int> Captures(const fs::path& folder) {
  std::set<int> out;
  for (int n = 0; n < 999; ++n)
    if (fs::exists(fs::symlink_status(folder / Name(n)))) out.insert(n);
  return out;
}

// The colour of picture pixel (x, y) of a 640x480 blue-green-red image.
TZoRGB At(const std::vector<uint8_t>& bgr, int x, int y) {
  // Rows are 640 pixels of 3 bytes, so (2, 1) starts at (640 + 2) * 3 = 1926. The bytes are
  // reversed into TZoRGB's order.
  const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
  return TZoRGB(bgr[i + 2], bgr[i + 1], bgr[i]);
}

// Converts from the surface's own pixel format, so pictures of any depth compare with the captured
// image.
TZoRGB Colour(TZoRGBBits* bits, int x, int y) { return bits->PixeltoTZoRGB(bits->PGet(x, y)); }

bool Same(TZoRGB a, TZoRGB b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// The first free number wins, gaps included: with 000, 001, 003 and 004 present the shot is 002.
// With all 999 present nothing is taken and the result is false, in clipboard mode as well.
TEST(GameCapture, NumberingTable) {
  struct Case {
    const char* name;
    std::vector<int> present;
    int written;  // -1: nothing
  };
  std::vector<int> all(999);
  for (int i = 0; i < 999; ++i) all[size_t(i)] = i;
  const Case cases[] = {
      {"none", {}, 0}, {"000 to 004", {0, 1, 2, 3, 4}, 5}, {"a gap at 002", {0, 1, 3, 4}, 2}, {"all 999", all, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool file : {true, false}) {
      SCOPED_TRACE(file ? "to a file" : "to the clipboard");
      SwitchScope keep;
      CapEnable = file;
      Shell s;
      s.form->EnterPanelMode();
      // Each existing file holds its own text, so any overwrite would show.
      for (int n : c.present) std::ofstream(s.rig.Folder() / Name(n)) << "kept " << n;
      const bool taken = s.form->TakeScreenshot(false);
      EXPECT_EQ(taken, c.written >= 0);
      std::set<int> want(c.present.begin(), c.present.end());
      if (file && c.written >= 0) want.insert(c.written);
      EXPECT_EQ(Captures(s.rig.Folder()), want);
      // Clipboard mode adds no file, yet it still takes nothing once every number is in use.
      EXPECT_EQ(s.ui.Memory().HasImage(), !file && c.written >= 0);
      for (int n : c.present) {
        // Files 000 to 005 are read back and must hold the text they were given.
        if (n < 6) {
          EXPECT_EQ(zotest::ReadFileBytes(s.rig.Folder() / Name(n)), "kept " + std::to_string(n));
        }
      }
      if (file && c.written >= 0) {
        // More than 100 bytes shows that an image was written, not an empty file.
        EXPECT_GT(fs::file_size(s.rig.Folder() / Name(c.written)), 100u);
      }
    }
  }
}

// A dangling link at 000 occupies that number. It stays a link, its target is never created, and
// the shot goes to 001.
TEST(GameCapture, ADanglingLinkIsNotWrittenThroughAndCountsAsTaken) {
  SwitchScope keep;
  CapEnable = true;
  Shell s;
  const fs::path target = s.rig.Folder() / "elsewhere.png";
  fs::create_symlink(target, s.rig.Folder() / Name(0));
  ASSERT_TRUE(s.form->TakeScreenshot(false));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::is_symlink(s.rig.Folder() / Name(0)));
  EXPECT_TRUE(fs::is_regular_file(s.rig.Folder() / Name(1)));
}

// A screenshot that raises while it holds the display lock lets go of it,
// so a drawing thread is not kept waiting for ever, and the next
// screenshot is taken.
TEST(GameCapture, ThreadedARaisingScreenshotReleasesTheDisplayLock) {
  SwitchScope keep;
  CapEnable = true;
  Shell s;
  // Raising on the "capture" call makes the shot fail while it holds the display lock.
  s.form->OnShellCall = [](const std::string& call) {
    if (call == "capture") throw std::runtime_error("the copy broke");
  };
  EXPECT_THROW(s.form->TakeScreenshot(false), std::runtime_error);
  s.form->OnShellCall = nullptr;
  bool free = false;
  // The lock is tried from another thread, since the question is whether the failed shot's thread
  // still holds it.
  std::thread drawer([&] {
    free = s.form->DisplayLock->TryEnter();
    if (free) s.form->DisplayLock->Release();
  });
  drawer.join();
  EXPECT_TRUE(free) << "another thread takes the display lock";
  EXPECT_TRUE(s.form->TakeScreenshot(false));
  // The failed shot wrote no file, so the next one takes 000.
  EXPECT_EQ(Captures(s.rig.Folder()), std::set<int>{0});
}

TEST(GameCapture, OnlyAltPrintScreenShowsTheCursorAndNeitherTheOverlay) {
  SwitchScope keep;
  ShowFPS = true;
  CapEnable = false;
  Shell s;
  s.form->EnterPanelMode();
  TZoRGBBits* source = s.Target();
  // Each row gets its own colour from y, so a shifted or altered row would show in the comparison.
  for (int y = 0; y < 480; ++y) source->BoxFill(0, y, 639, y, source->TZoRGBtoPixel(TZoRGB(uint8_t(y), 90, 200)));
  s.ui.SetMousePosition(100, 100);
  s.form->DrawFrame();
  // Snapshot of the source before any shot, so the test can check that shots leave it untouched.
  const std::vector<uint8_t> clean = zotest::Snapshot(source);

  auto shot = [&](bool alt) {
    plat::UiEvent e;
    e.kind = plat::UiEventKind::KeyDown;
    e.keyCode = plat::key::kPrintScreen;
    e.modifiers = alt ? plat::kModAlt : 0;
    s.form->HandleUiEvent(e);
    return s.ui.Memory().Image();
  };
  for (bool alt : {false, true}) {
    SCOPED_TRACE(alt);
    const std::vector<uint8_t> image = shot(alt);
    ASSERT_EQ(image.size(), size_t(640 * 480 * 3));
    bool cellDiffers = false;
    // The overlay block at the top right lies inside the compared rows and must match the source,
    // which proves it is left out.
    for (int y = 0; y < 460; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool same = Same(At(image, x, y), Colour(source, x, y));
        // The cursor's 32x32 cell at the mouse position (100, 100); everything outside it must
        // match exactly.
        const bool inCell = x >= 100 && x < 132 && y >= 100 && y < 132;
        if (inCell) cellDiffers = cellDiffers || !same;
        else ASSERT_TRUE(same) << x << "," << y;
      }
    // Some pixel of the cell differs only with Alt, which means the cursor is drawn only then.
    EXPECT_EQ(cellDiffers, alt);
    EXPECT_EQ(zotest::Snapshot(source), clean) << "the source is as it was";
  }
}

TEST(GameCapture, AfterAltPrintScreenTheNextFrameErasesTheCursorWhereItWasShown) {
  SwitchScope keep;
  ShowFPS = false;
  CapEnable = false;
  Shell s;
  s.form->EnterPanelMode();
  s.ui.SetMousePosition(100, 100);
  s.form->DrawFrame();
  // The mouse moved on since that frame; the screenshot draws the cursor
  // where the mouse is now.
  s.ui.SetMousePosition(300, 300);
  plat::UiEvent e;
  e.kind = plat::UiEventKind::KeyDown;
  e.keyCode = plat::key::kPrintScreen;
  e.modifiers = plat::kModAlt;
  s.form->HandleUiEvent(e);
  ASSERT_TRUE(s.ui.Memory().HasImage());
  s.ui.SetMousePosition(400, 50);
  std::vector<std::tuple<int, int, int, int>> dirty;
  s.form->OnDirtySet = [&](const TZoRectSet& d) { dirty = zotest::Rects(d); };
  s.form->FrameStep();
  s.form->OnDirtySet = nullptr;
  // The new cell at (400, 50) and the cell from the last drawn frame at (100, 100) are dirty. The
  // cell at (300, 300), drawn only into the screenshot, is not.
  const std::vector<std::tuple<int, int, int, int>> want = {{400, 50, 432, 82}, {100, 100, 132, 132}};
  EXPECT_EQ(std::set(dirty.begin(), dirty.end()), std::set(want.begin(), want.end()))
      << "the cell last shown is presented clean again, and only the new one is added";
}

// The logo starts at x = 8 and the copy stamp ends at column 639, and both sit flush on the bottom
// row. Fully opaque alpha pixels show the stamp and fully clear ones show the background; partial
// alpha is not checked.
TEST(GameCapture, TheStampsSitBottomLeftAtEightAndFlushBottomRight) {
  SwitchScope keep;
  CapEnable = false;
  Shell s;
  TZoRGBBits* source = s.Target();
  source->BoxFill(0, 0, 639, 479, source->TZoRGBtoPixel(TZoRGB(10, 20, 30)));
  ASSERT_TRUE(s.form->TakeScreenshot(false));
  const std::vector<uint8_t> image = s.ui.Memory().Image();
  struct Stamp {
    TZoRGBBits* bits;
    TZoAlpha* alpha;
    int left;
  };
  // A 200-pixel-wide stamp, for example, starts at 440 and so ends at column 639.
  const int copyLeft = 640 - s.form->CapCopyBits->Width();
  for (const Stamp& st : {Stamp{s.form->CapLogoBits, s.form->CapLogoAlpha, 8},
                          Stamp{s.form->CapCopyBits, s.form->CapCopyAlpha, copyLeft}}) {
    const int w = st.bits->Width(), h = st.bits->Height(), top = 480 - h;
    int opaque = 0, clear = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t a = st.alpha->PGet(x, y);
        if (a == 255) {
          ++opaque;
          EXPECT_TRUE(Same(At(image, st.left + x, top + y), Colour(st.bits, x, y))) << x << "," << y;
        } else if (a == 0) {
          ++clear;
          EXPECT_TRUE(Same(At(image, st.left + x, top + y), TZoRGB(10, 20, 30))) << x << "," << y;
        }
      }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
  }
  // Column 7 and the first column past the logo still show the background.
  EXPECT_TRUE(Same(At(image, 7, 479), TZoRGB(10, 20, 30)));
  EXPECT_TRUE(Same(At(image, 8 + s.form->CapLogoBits->Width(), 479), TZoRGB(10, 20, 30)));
}

// When the clipboard refuses pictures, the shot goes to the next free file, 001, even though
// CapEnable is off.
TEST(GameCapture, AClipboardWithoutPicturesGetsTheNextFileInstead) {
  SwitchScope keep;
  CapEnable = false;
  Shell s;
  s.ui.Memory().RefuseImages(true);
  std::ofstream(s.rig.Folder() / Name(0)) << "kept";
  ASSERT_TRUE(s.form->TakeScreenshot(false));
  EXPECT_FALSE(s.ui.Memory().HasImage());
  EXPECT_EQ(Captures(s.rig.Folder()), (std::set<int>{0, 1}));
}

}  // namespace
