// The display set-up of the game window in window mode: the depth it
// takes from the desktop, the conversion surface, and the question that
// offers full screen when the window cannot be shown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/HeadlessUi.h"
#include "rtl/Sysutils.h"
#include "tests/support/game/GameRig.h"

namespace {

using zotest::GameRig;
using zotest::GameRigOptions;

// Runs fn as the Ui's first pass, so boxes get their scripted answers.
void OnUiThread(plat::HeadlessUi& ui, const std::function<void()>& fn) {
  // fn runs inside Run so the scripted answers are in force for any box it opens; Quit(0) follows
  // it so the pass ends once fn has returned.
  ui.Run([&] {
    fn();
    ui.Quit(0);
  });
}

// Keeps only each box's text, in the order shown, so a case can compare the whole sequence of
// messages at once.
std::vector<std::string> BoxTexts(const plat::HeadlessUi& ui) {
  std::vector<std::string> out;
  for (const auto& b : ui.Boxes()) out.push_back(b.text);
  return out;
}

// Every mode row is crossed with every desktop column. BestDepth and PixelBytes depend only on the
// row, while the window's own depth follows the desktop. For example, "16 and 32" gives bd32 and 4
// bytes on each desktop, yet on a 2-byte desktop the window still runs at bd16.
TEST(GameForm, DepthTableWindowMode) {
  struct ModesRow {
    const char* name;
    std::vector<int> modes;
    bool dibFails;
    TBitDepth best;
    int pixelBytes;
  };
  // Even with only 16-bit modes the game uses 3 pixel bytes; in the last row BestDepth stays bd32
  // while the picture falls back to 3 bytes.
  const ModesRow rows[] = {
      {"16 only", {16}, false, bd16, 3},
      {"24 only", {24}, false, bd24, 3},
      {"16 and 32", {16, 32}, false, bd32, 4},
      {"32, no 32-bit bitmap", {32}, true, bd32, 3},
  };
  struct DesktopColumn {
    int bytes;
    TBitDepth depth;
  };
  const DesktopColumn desktops[] = {{2, bd16}, {3, bd24}, {4, bd32}};
  for (const ModesRow& r : rows) {
    for (const DesktopColumn& d : desktops) {
      SCOPED_TRACE(std::string(r.name) + ", desktop of " + std::to_string(d.bytes) + " bytes");
      const plat::DesktopMode desktop{1280, 1024, d.bytes};
      GameRigOptions o;
      o.display.modes.clear();
      for (int bits : r.modes) o.display.modes.push_back(zotest::ModeOf(bits));
      o.display.desktop = desktop;
      plat::HeadlessUi ui(nullptr);
      ui.SetDesktop(desktop);
      GameRig rig(o);
      rig.ui = &ui;
      WindowMode = true;
      {
        zolimits::TLimits limits = zolimits::Limits();
        // 640 * 480 * 4 = 1,228,800, so 1,228,799 bytes leave a 32-bit 640x480 picture one byte
        // short, and the form must settle for 3 pixel bytes.
        if (r.dibFails) limits.PictureBytes = 640 * 480 * 4 - 1;
        // The lowered limit holds only while the scope lives, which means during MakeForm; it is
        // restored before the checks below.
        zolimits::TScopedLimits scoped(limits);
        rig.MakeForm();
      }
      ASSERT_FALSE(GameForm->CreateFailed());
      EXPECT_EQ(BestDepth.load(), r.best);
      EXPECT_EQ(PixelBytes.load(), r.pixelBytes);
      OnUiThread(ui, [] { GameForm->FormShow(); });
      // No row raises a box: window mode succeeds on a 1280x1024 desktop at every depth.
      EXPECT_TRUE(ui.Boxes().empty());
      EXPECT_EQ(GameForm->GetFormState(), fsIdle);
      EXPECT_FALSE(GameForm->DDraw->FullScreen());
      EXPECT_EQ(GameForm->DDraw->BitDepth(), d.depth) << "the window takes the desktop's depth";
      // A window always draws through the conversion surface, at the
      // game's own depth.
      ASSERT_NE(GameForm->ConvertSurface, nullptr);
      EXPECT_EQ(GameForm->ConvertSurface->BitDepth(), r.pixelBytes == 4 ? bd32 : bd24);
      rig.DropForm();
      // WindowMode is a global switch, so it is put back for the next iteration and the tests
      // after this one.
      WindowMode = false;
    }
  }
}

// A 640x480 or 641x480 desktop, or one with 1 byte per pixel, makes window mode fail. The form
// then asks an OK/Cancel question. OK moves to full screen at BestDepth and starts the wait
// thread. Cancel adds the display failure box and ends with ErrorEnd set and no wait thread.
TEST(GameForm, AWindowThatCannotShowOffersFullScreen) {
  // Both texts are held in code page 932 and converted, so they compare equal to the UTF-8 text
  // the boxes record.
  const std::string question = Cp932ToUtf8("ウィンドウモードでの初期化に失敗しました。\nフルスクリーンにしますか？");
  const std::string displayFailed = Cp932ToUtf8("DirectDrawの初期化に失敗しました。");
  struct Case {
    const char* name;
    plat::DesktopMode desktop;
    int answer;
    std::vector<std::string> boxes;
    bool runs;
  };
  const Case cases[] = {
      {"640x480 desktop, OK", {640, 480, 4}, plat::kAnswerOk, {question}, true},
      {"640x480 desktop, Cancel", {640, 480, 4}, plat::kAnswerCancel, {question, displayFailed}, false},
      {"641x480 desktop, Cancel", {641, 480, 4}, plat::kAnswerCancel, {question, displayFailed}, false},
      {"8-bit desktop, OK", {1280, 1024, 1}, plat::kAnswerOk, {question}, true},
      {"8-bit desktop, Cancel", {1280, 1024, 1}, plat::kAnswerCancel, {question, displayFailed}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRigOptions o;
    o.display.desktop = c.desktop;
    plat::HeadlessUi ui(nullptr);
    ui.SetDesktop(c.desktop);
    GameRig rig(o);
    rig.ui = &ui;
    WindowMode = true;
    rig.MakeForm();
    // Scripted after MakeForm and before FormShow, because FormShow is what asks.
    ui.ScriptAnswers({c.answer});
    OnUiThread(ui, [] { GameForm->FormShow(); });
    EXPECT_EQ(BoxTexts(ui), c.boxes);
    ASSERT_FALSE(ui.Boxes().empty());
    // Masking keeps only the button bits, so other flags on the box do not matter.
    EXPECT_EQ(ui.Boxes()[0].flags & plat::kBoxButtonsMask, plat::kBoxOkCancel);
    EXPECT_EQ(ui.Boxes()[0].caption, "Error");
    if (c.runs) {
      EXPECT_EQ(GameForm->GetFormState(), fsIdle);
      // Answering OK clears the window-mode switch inside the form itself.
      EXPECT_FALSE(WindowMode.load()) << "the game goes on in full screen";
      EXPECT_TRUE(GameForm->DDraw->FullScreen());
      EXPECT_EQ(GameForm->DDraw->BitDepth(), BestDepth.load());
      EXPECT_FALSE(GameForm->ErrorEnd());
      EXPECT_NE(WaitThread, nullptr);
    } else {
      EXPECT_NE(GameForm->GetFormState(), fsIdle);
      EXPECT_TRUE(GameForm->ErrorEnd());
      EXPECT_EQ(WaitThread, nullptr);
    }
    rig.DropForm();
    WindowMode = false;
  }
}

}  // namespace
