// A stage under test: the game's memory manager at 4 bytes a pixel, a
// created 640x300 stage panel with its blank picture, the song's resources
// as plain arrays, and solid-colour pictures so that a pixel names where
// it came from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/perform/MusicStage.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"

namespace zotest {

// A w x h PNG or BMP of one colour (0xRRGGBB).
inline std::string SolidPicture(int w, int h, uint32_t rgb, bool bmp = false) {
  std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = uint8_t(rgb);
    bgr[i + 1] = uint8_t(rgb >> 8);
    bgr[i + 2] = uint8_t(rgb >> 16);
  }
  TMemoryStream s;
  if (bmp) {
    // A bottom-up 24-bit BMP with rows padded to 4 bytes.
    const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t data = row * uint32_t(h);
    std::vector<uint8_t> file(54 + data, 0);
    auto put32 = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    file[26] = 1;
    file[28] = 24;
    put32(34, data);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          file[54 + size_t(h - 1 - y) * row + size_t(x) * 3 + size_t(c)] = bgr[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)];
    return std::string(file.begin(), file.end());
  }
  if (!SavePng(&s, bgr.data(), w, h, pf24_888)) return {};
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.Read(out.data(), s.Size());
  return out;
}

class StageRig : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = std::make_unique<TComponent>(nullptr);
    savedMemMan_ = MemMan;
    savedDepth_ = PixelBytes.load();
    MemMan = new TMemMan(owner_.get());
    PixelBytes = 4;
    panel_ = new TZoRGBPanel(owner_.get());
    panel_->SetSizeX(kStageWidth);
    panel_->SetSizeY(kStageHeight);
    ASSERT_TRUE(panel_->Create());
    ASSERT_TRUE(CreateBlankPanelPicture(panel_, 0));
    slots_ = std::make_unique<TPictureSlot[]>(kPictureSlots);
    animations_ = std::make_unique<TBackAnimation[]>(kAnimations);
    characters_ = std::make_unique<TCharacter[]>(kCharacters);
    stage_ = std::make_unique<TMusicStage>(slots_.get(), animations_.get(), characters_.get());
    stage_->SetPanel(panel_);
    baseline_ = MemMan->Count();
  }
  void TearDown() override {
    stage_->Release();
    for (int c = 0; c < kCharacters; ++c) {
      for (TCharSprite& s : characters_[c].Sprites) DropSprite(s);
      DropSprite(characters_[c].Miss);
    }
    EXPECT_EQ(MemMan->Count(), baseline_);
    stage_.reset();
    FreePanelPicture(panel_);
    EXPECT_EQ(MemMan->Count(), 0u);
    streams_.clear();
    DestroyObject(panel_);
    owner_.reset();
    MemMan = savedMemMan_;
    PixelBytes = savedDepth_;
  }

  // A slot holding these bytes as a picture of the type.
  void SetSlot(TPictureSlot& slot, const std::string& bytes, uint8_t type = kSlotPng) {
    auto stream = std::make_unique<TMemoryStream>();
    stream->Write(bytes.data(), int64_t(bytes.size()));
    slot.Type = type;
    slot.Stream = stream.get();
    streams_.push_back(std::move(stream));
  }
  void SetAnimation(int a, const std::vector<uint32_t>& colours, const std::vector<int32_t>& durations) {
    TBackAnimation& anim = animations_[a];
    anim.FrameCount = int32_t(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      SetSlot(anim.Frames[i], SolidPicture(kStageWidth, kStageHeight, colours[i]));
      anim.Durations[i] = durations[i];
    }
  }

  // A sprite whose sheet holds cells of w x h in columns x rows, cell i of
  // colours[i]; the sheet is sheetW wide when given. With alpha, the plane
  // is opaque over the cells; without, the top-left pixel is keyColour.
  void MakeSprite(TCharSprite& s, int w, int h, int columns, int rows, const std::vector<uint32_t>& colours,
                  bool alpha, int sheetW = 0) {
    s.CellWidth = w;
    s.CellHeight = h;
    s.Columns = columns;
    s.Rows = rows;
    s.Picture = MemMan->CreateVCL<TZoRGBBits>();
    s.Picture->SetBitDepth(bd32);
    s.Picture->SetWidth(sheetW > 0 ? sheetW : w * columns);
    s.Picture->SetHeight(h * rows);
    ASSERT_TRUE(s.Picture->Create());
    for (size_t i = 0; i < colours.size(); ++i) {
      const int x = int(i) % columns * w, y = int(i) / columns * h;
      s.Picture->BoxFill(x, y, x + w - 1, y + h - 1, colours[i]);
      s.Cells[i] = int32_t(i);
      s.Durations[i] = 1;
    }
    s.FrameCount = int32_t(colours.size());
    if (alpha) {
      s.Alpha = MemMan->CreateVCL<TZoAlpha>();
      s.Alpha->SetWidth(s.Picture->Width());
      s.Alpha->SetHeight(s.Picture->Height());
      ASSERT_TRUE(s.Alpha->Create());
      s.Alpha->Fill(255);
    }
  }
  static void DropSprite(TCharSprite& s) {
    if (s.Picture != nullptr) MemMan->Delete(s.Picture);
    if (s.Alpha != nullptr) MemMan->Delete(s.Alpha);
    s.FrameCount = 0;
  }

  uint32_t Pixel(int x, int y) const { return panel_->Image()->PGet(x, y) & 0xFFFFFF; }
  // The part of r that the panel has marked, in pixels.
  int64_t MarkedArea(const TZoRect& r) const {
    TZoRectSet set;
    panel_->GetModifiedRectSet(set);
    int64_t area = 0;
    for (const TZoRect& m : set) {
      TZoRect i;
      if (i.IntersectRect(m, r)) area += int64_t(i.right - i.left) * (i.bottom - i.top);
    }
    return area;
  }
  int64_t MarkedTotal() const { return MarkedArea({-100000, -100000, 100000, 100000}); }
  static int64_t Area(const TZoRect& r) { return int64_t(r.right - r.left) * (r.bottom - r.top); }

  std::unique_ptr<TComponent> owner_;
  TMemMan* savedMemMan_ = nullptr;
  int savedDepth_ = 3;
  TZoRGBPanel* panel_ = nullptr;
  std::unique_ptr<TPictureSlot[]> slots_;
  std::unique_ptr<TBackAnimation[]> animations_;
  std::unique_ptr<TCharacter[]> characters_;
  std::unique_ptr<TMusicStage> stage_;
  std::vector<std::unique_ptr<TMemoryStream>> streams_;
  size_t baseline_ = 0;
};

}  // namespace zotest
