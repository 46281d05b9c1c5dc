// A stage without a game window: the game's memory manager and depth, a
// working folder holding "EvBG_Pak", "EvCG_Pak" and a main folder with the
// masks and the snow sprites, and picture files written on demand. Each
// picture has a distinct solid colour, or colours that encode (x, y, frame).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archives/Zofileman.h"
#include "game/script/stage/StageU.h"
#include "game/shell/GameGlobals.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/support/TestSupport.h"

namespace stagefix {

// Blue, green, red and alpha of a pixel of a picture file.
struct Texel {
  uint8_t b, g, r, a;
};
using TexelFn = std::function<Texel(int x, int y)>;

// PNG bytes: RGBA when withAlpha, else RGB.
std::string Png(int w, int h, const TexelFn& texel, bool withAlpha);
// 24-bit BMP bytes.
std::string Bmp(int w, int h, const TexelFn& texel);
// A solid texel.
TexelFn Solid(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255);
// Colours that encode the position and a tag: b = x, g = y, r = tag.
TexelFn Gradient(uint8_t tag, uint8_t a = 255);

// Blue, green, red of a pixel of a created picture.
std::array<uint8_t, 3> PixelAt(TZoRGBBits* bits, int x, int y);
// Every pixel's first three bytes, row by row.
std::vector<uint8_t> Pixels(TZoRGBBits* bits);

class StageFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file into "EvBG_Pak", "EvCG_Pak" or the main folder.
  void WriteBG(const std::string& name, const std::string& bytes);
  void WriteCG(const std::string& name, const std::string& bytes);
  void WriteMain(const std::string& name, const std::string& bytes);
  void Remove(const std::string& folder, const std::string& name);
  // The stage made, set up and reset; null when the set-up failed.
  TStageUnit* MakeStage();
  void DropStage();

  zotest::TempDir dir_;
  std::filesystem::path savedDir_;
  std::unique_ptr<TComponent> owner_;
  TMemMan* savedMemMan_ = nullptr;
  int savedDepth_ = 3;
  TFileMan* main_ = nullptr;
  TStageUnit* stage_ = nullptr;
  size_t baseCount_ = 0;
};

}  // namespace stagefix
