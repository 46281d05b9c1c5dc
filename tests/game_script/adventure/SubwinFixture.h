// The text-window unit set up on the screen rig: every picture at its
// declared frame size, the block font under the text maker's face, and a
// solid background panel standing in for the adventure panel.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/script/adventure/SubwinU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/GameRecords.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextTestFont.h"
#include "tests/support/game/ScreenRig.h"
#include "tools/mkdemo/DemoTables.h"

namespace subwin {

inline std::vector<zotest::ScreenPicture> Pictures() { return demo::TextWindowPictures(); }

// The row of a picture in Pictures().
inline size_t RowOf(const std::string& name) {
  const auto rows = Pictures();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return i;
  return 0;
}

inline uint32_t ColourOf(const std::string& name, int block = 0) {
  return zotest::ScreenPictureColour(RowOf(name), block);
}

constexpr uint32_t kBackground = 0x406080;
constexpr uint32_t kWhite = 0xFFFFFF;

// The text maker's face with solid 40-pixel cells: after the maker's
// halving, every byte of text lights exactly 10 columns of 20 rows.
inline void InstallBlockFont() {
  static zotest::TempDir dir;
  static std::shared_ptr<plat::FreeTypeTextService> service = [] {
    zotest::TTestStrike strike{40, 34, zotest::BlockGlyphs(40, U"\u3042\u3044", U"AB")};
    auto made = zotest::MakeTestTextService(dir.file("block40.bdf"), strike,
                                            "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
    plat::SetTextService(made);
    return made;
  }();
  plat::SetTextService(service);
}

class SubWin : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallBlockFont();
    rig = std::make_unique<zotest::ScreenRig>(Pictures());
    bg = MemMan->CreateVCL<TZoRGBPanel>();
    bg->SetName("Adventure");
    ASSERT_TRUE(CreateBlankPicture(bg, 640, 480, 0));
    Fill(bg->Image(), kBackground);
    bg->SetCreated(true);
    countBefore = MemMan->Count();
    unit = MemMan->CreateVCL<TSubWinUnit>();
    ASSERT_NE(unit, nullptr);
    unit->SetPorts(rig->Form(), GameData);
    ASSERT_TRUE(unit->Setup(MainFileMan));
    unit->Attach(bg);
    rig->Form()->AttachPanel(bg);
  }
  void TearDown() override {
    if (unit != nullptr) {
      unit->Detach();
      MemMan->Delete(unit);
    }
    if (bg != nullptr) {
      rig->Form()->DetachPanel(bg);
      bg->SetCreated(false);
      FreePanelPicture(bg);
      MemMan->Delete(bg);
    }
    FreeShot();
    rig.reset();
  }

  static void Fill(TZoRGBBits* bits, uint32_t colour) {
    bits->BoxFill(0, 0, bits->Width() - 1, bits->Height() - 1, bits->TZoRGBtoPixel(TZoRGB(colour)));
  }

  // The whole tree drawn into a fresh 640x480 picture.
  TZoRGBBits* Shot() {
    FreeShot();
    shotPanel.reset(new TZoRGBPanel(nullptr));
    if (!CreateBlankPicture(shotPanel.get(), 640, 480, 0)) return nullptr;
    Fill(shotPanel->Image(), 0);
    bg->Draw(shotPanel->Image());
    return shotPanel->Image();
  }
  void FreeShot() {
    if (shotPanel) FreePanelPicture(shotPanel.get());
    shotPanel.reset();
  }
  static uint32_t At(TZoRGBBits* bits, int x, int y) {
    const TZoRGB c = bits->PixeltoTZoRGB(bits->PGet(x, y));
    return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
  }
  // The rows of column x from top to bottom (exclusive) that show colour.
  static int RowsOf(TZoRGBBits* bits, int x, int top, int bottom, uint32_t colour) {
    int n = 0;
    for (int y = top; y < bottom; ++y) n += At(bits, x, y) == colour ? 1 : 0;
    return n;
  }
  // The lit columns (alpha 255) of row y of a panel's plane.
  static int LitColumns(TZoRGBPanel* panel, int y) {
    int n = 0;
    for (int x = 0; x < panel->Alpha()->Width(); ++x) n += panel->Alpha()->PGet(x, y) == 255 ? 1 : 0;
    return n;
  }

  std::unique_ptr<zotest::ScreenRig> rig;
  TZoRGBPanel* bg = nullptr;
  TSubWinUnit* unit = nullptr;
  size_t countBefore = 0;
  std::unique_ptr<TZoRGBPanel, TObjectDeleter> shotPanel;
};

}  // namespace subwin
