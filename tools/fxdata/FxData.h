// Generates the resources of the rich screen transitions: the three water
// tables, the seventeen fade masks and the six halation pictures, and
// writes them as files. Output is deterministic. The pictures are BMP
// files from this unit's own writer: 14- and 40-byte headers, no
// compression, bottom-up rows padded to 4 bytes; the 8-bit form has
// palette entry i = (i, i, i, 0), so an alpha reader's grey is the index.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace fxdata {

constexpr int kFxOk = 0;
constexpr int kFxWriteFailed = 1;
constexpr int kFxUsage = 2;

constexpr int32_t kScreenWidth = 640;
constexpr int32_t kScreenHeight = 480;
constexpr int kFadeMaskCount = 17;
constexpr int kHaloSpriteCount = 5;

struct TFxFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The file names, in the order the game uses them.
extern const char* const kFadeMaskNames[kFadeMaskCount];
extern const char* const kHaloBackName;
extern const char* const kHaloSpriteNames[kHaloSpriteCount];

// "WaterDistTbl.bin": 240 rows of 320 LE u16, entry (dx, dy) the rounded
// distance of (dx + 1/2, dy + 1/2) from the origin.
std::vector<uint8_t> MakeWaterDistTable();
// "WaterSinTbl.bin": round(127 + 127 sin(2 pi p / 256)), 0..254.
std::vector<uint8_t> MakeWaterSinTable();
// "WaterMultiTbl.bin": 32 rows of 255; row a, entry w:
// 127 + round(8a(w - 127) / (31 * 127)).
std::vector<uint8_t> MakeWaterMultiTable();

// One fade mask as 640x480 grey values, top row first, spanning 0..255.
std::vector<uint8_t> MakeFadeMask(int index);

// An RGB picture, top row first, three bytes a pixel in B, G, R order.
struct TRgbPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgr;
};
// "HaloBack.bmp": a dim radial glow, every channel at most 64.
TRgbPicture MakeHaloBack();
// Round glows of 64 to 128 pixels in their names' colours, black outside.
TRgbPicture MakeHaloSprite(int index);

// BMP files of top-row-first pixels.
std::vector<uint8_t> EncodeBmp8(int32_t width, int32_t height, const std::vector<uint8_t>& grey);
std::vector<uint8_t> EncodeBmp24(const TRgbPicture& picture);

// The 26 files.
std::vector<TFxFile> MakeAll();
// Writes them into dir (made when missing); false with a message on err.
bool WriteAll(const std::string& dir, std::ostream& err);
// The command line: mkfxdata OUTDIR. 0 success, 1 write failure, 2 usage.
int MkFxDataMain(const std::vector<std::string>& args, std::ostream& err);

}  // namespace fxdata
