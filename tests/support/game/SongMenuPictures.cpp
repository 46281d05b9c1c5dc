/*
 * Writes placeholder files for the song selection, name entry and ranking screens into a folder.
 * These are picture tables for the screen rig, strips of 17x34 cells for letters and digits, a
 * 640x480 name-entry backdrop with the same cells drawn in, and five copies of one sound. The
 * strips and the backdrop take each cell's colour from AlphabetCellColour, so a cell looks the
 * same in both. WriteSongMenuFiles runs every writer in turn.
 */
#include "tests/support/game/SongMenuPictures.h"

#include <string>

#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"
#include "tests/support/TestSupport.h"
#include "tools/fxdata/FxData.h"
#include "tools/songwriter/SongWriter.h"

namespace zotest {

namespace {

constexpr int kCellW = 17;
constexpr int kCellH = 34;
// The alphabet strip holds cells 0 to 44, and the digit strip holds cells 33 to 42 of the same
// numbering, so each digit matches the alphabet cell of that number.
constexpr int kAlphabetCells = 45;
constexpr int kFirstDigit = 33;

// Writes cells first .. first + count - 1 as one RGBA strip.
void WriteCells(const std::filesystem::path& folder, const char* name, int first, int count) {
  // Cells are stacked downward, so with count 10 the strip is 17 wide and 340 high.
  const int h = kCellH * count;
  std::vector<uint8_t> pixels(size_t(kCellW) * size_t(h) * 4);
  std::vector<uint8_t> alpha(size_t(kCellW) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < kCellW; ++x) {
      // Row y belongs to cell first + y / 34 at row y % 34 within it; in the digit strip, y = 40
      // is cell 34, row 6.
      const int n = first + y / kCellH;
      const uint32_t c = AlphabetCellColour(n, x, y % kCellH);
      const size_t i = size_t(y) * size_t(kCellW) + size_t(x);
      // The colour's low byte goes into the first byte of each four-byte pixel; the fourth byte
      // stays 0, and the alpha is handed to SavePng in its own plane.
      pixels[i * 4 + 0] = uint8_t(c);
      pixels[i * 4 + 1] = uint8_t(c >> 8);
      pixels[i * 4 + 2] = uint8_t(c >> 16);
      alpha[i] = AlphabetCellAlpha(n, x, y % kCellH);
    }
  TMemoryStream s;
  SavePng(&s, pixels.data(), alpha.data(), kCellW, h, pf32_888);
  // The encoded PNG is read back out of the memory stream as a string, and the folder is created
  // before the file is written.
  std::string out(size_t(s.Size()), '\0');
  s.Seek(0, soFromBeginning);
  s.Read(out.data(), int32_t(out.size()));
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder / name, out);
}

}  // namespace

std::vector<ScreenPicture> SongSelectPictures() {
  return {
      {"SSelBG.png", 640, 480},         {"SSelBtnBack.png", 64, 32, 6}, {"SSelBtnNext.png", 64, 32, 6},
      {"SSelBtnPlay.png", 64, 32, 6},   {"SSelBtnExit.png", 64, 24, 4}, {"SSelFrame.png", 360, 148, 1, true},
  };
}

std::vector<ScreenPicture> NameEntryPictures() {
  return {
      {"NameFrame.png", 50, 50, 4, true},
      {"NameHane.png", 124, 34, 2},
  };
}

std::vector<ScreenPicture> SongRankingPictures() {
  return {
      {"RankBGRanking.png", 640, 480},    {"RankBtnEasy.png", 64, 24, 4},   {"RankBtnNormal.png", 64, 24, 4},
      {"RankBtnHard.png", 64, 24, 4},     {"RankBtnBack.png", 20, 20, 4},   {"RankBtnNext.png", 20, 20, 4},
      {"RankBtnExit.png", 96, 28, 4},     {"RankNum.png", 8, 16, 10},       {"RankBase.png", 416, 34, 1, true},
  };
}

uint32_t AlphabetCellColour(int n, int x, int y) {
  // Six squares of 2x3 along the top: light for a set bit, dark otherwise.
  if (y >= 2 && y < 5 && x >= 1 && x < 13) {
    const int bit = (x - 1) / 2;
    return (n >> bit & 1) != 0 ? 0xF0F0F0u : 0x101010u;
  }
  return ScreenPictureColour(size_t(n), 0);
}

// The result always lies between 128 and 255; for example n = 0, x = 1, y = 0 gives 128 + 7 = 135.
uint8_t AlphabetCellAlpha(int n, int x, int y) { return uint8_t(128 + (x * 7 + y * 3 + n) % 128); }

void WriteAlphabetStrip(const std::filesystem::path& folder, const char* name) {
  WriteCells(folder, name, 0, kAlphabetCells);
}

void WriteNameDigits(const std::filesystem::path& folder) { WriteCells(folder, "NameNum.png", kFirstDigit, 10); }

void WriteNameBack(const std::filesystem::path& folder) {
  fxdata::TRgbPicture back;
  back.width = 640;
  back.height = 480;
  // The backdrop is 640x480 with 3 bytes per pixel, and the whole of it is filled with 0x203040
  // before the cells are drawn.
  back.bgr.assign(size_t(640) * 480 * 3, 0);
  auto put = [&back](int x, int y, uint32_t c) {
    uint8_t* p = back.bgr.data() + (size_t(y) * 640 + size_t(x)) * 3;
    p[0] = uint8_t(c);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c >> 16);
  };
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) put(x, y, 0x203040u);
  // The 8x6 grid of 50-pixel cells from (200, 69); characters 0..44 get
  // their mark, the space and the two keys a plain cell.
  for (int cell = 0; cell < 48; ++cell) {
    // The 48 cells sit in 8 columns and 6 rows; cell 9 has its top-left corner at (250, 119). The
    // inner 48x48 square is filled and its one-pixel edge keeps the backdrop colour, with cells 45
    // to 47 taking the lighter fill and no glyph.
    const int left = 200 + 50 * (cell % 8), top = 69 + 50 * (cell / 8);
    for (int y = 1; y < 49; ++y)
      for (int x = 1; x < 49; ++x) put(left + x, top + y, cell < 45 ? 0x405060u : 0x506070u);
    if (cell >= kAlphabetCells) continue;
    // The glyph is placed 16 right and 8 down inside its cell, so the 17x34 cell ends at (33, 42)
    // of the 50-pixel square. Only the colour is drawn, because the BMP has no alpha.
    for (int y = 0; y < kCellH; ++y)
      for (int x = 0; x < kCellW; ++x) put(left + 16 + x, top + 8 + y, AlphabetCellColour(cell, x, y));
  }
  std::filesystem::create_directories(folder);
  const std::vector<uint8_t> bytes = fxdata::EncodeBmp24(back);
  WriteFileBytes(folder / "NameBack.bmp", std::string(bytes.begin(), bytes.end()));
}

void WriteSongMenuSounds(const std::filesystem::path& folder) {
  // The sound is encoded once and written under all five names, so the five files are byte for
  // byte the same.
  const std::string bytes = songwriter::AdpSound(songwriter::SquareWave(2205, 8000, 50));
  std::filesystem::create_directories(folder);
  for (const char* name : {"SysSERain03.adp", "SysSERain04.adp", "SysSEPage.adp", "SysSEClick04.adp",
                           "SysSEClick05.adp"})
    WriteFileBytes(folder / name, bytes);
}

void WriteSongMenuFiles(const std::filesystem::path& folder) {
  WriteScreenPictures(folder, SongSelectPictures());
  WriteScreenPictures(folder, NameEntryPictures());
  WriteScreenPictures(folder, SongRankingPictures());
  WriteAlphabetStrip(folder, "NameAlphabet.png");
  WriteAlphabetStrip(folder, "RankAlphabet.png");
  WriteNameDigits(folder);
  WriteNameBack(folder);
  WriteSongMenuSounds(folder);
}

}  // namespace zotest
