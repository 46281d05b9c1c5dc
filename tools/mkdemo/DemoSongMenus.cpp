/*
 * Builds the pictures and sounds of the song selection, name entry and ranking screens. Three
 * tables list the screens' generated pictures. The alphabet strips and the name-entry background
 * are drawn from AlphabetCellColour and AlphabetCellAlpha, either with marks of each cell's number
 * (the tests' form) or with DemoLook's letters. SongSelectionFiles writes words onto each song's
 * title pictures, and the Write functions put the tests' form into a folder.
 */
#include "tools/mkdemo/DemoSongMenus.h"

#include <algorithm>

#include "tools/fxdata/FxData.h"
#include "tools/mkdemo/DemoLook.h"
#include "tools/songwriter/SongWriter.h"

namespace demo {

namespace {

// Cells are 17x34, 45 in the alphabet; the name entry's digits are cells 33 to 42.
constexpr int kCellW = 17;
constexpr int kCellH = 34;
constexpr int kAlphabetCells = 45;
constexpr int kFirstDigit = 33;

// Unlike the pictures' Put, this does no bounds check, so every caller must keep x and y inside
// the picture.
void MenuPut(TPicture &p, int x, int y, uint32_t c) {
  uint8_t *d = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  d[0] = uint8_t(c);
  d[1] = uint8_t(c >> 8);
  d[2] = uint8_t(c >> 16);
}

// Cells first .. first + count - 1 as one RGBA strip, PNG bytes.
std::string Cells(int first, int count) {
  TPicture p;
  p.width = kCellW;
  p.height = kCellH * count;
  p.bgr.resize(size_t(p.width) * size_t(p.height) * 3);
  p.alpha.resize(size_t(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < kCellW; ++x) {
      // The cell number steps every kCellH rows, so a strip holds cells first, first+1 and so on
      // from top to bottom.
      const int n = first + y / kCellH;
      MenuPut(p, x, y, AlphabetCellColour(n, x, y % kCellH));
      p.alpha[size_t(y) * size_t(kCellW) + size_t(x)] = AlphabetCellAlpha(n, x, y % kCellH);
    }
  return EncodePicture("cells.png", p, true);
}

std::string NameBack() {
  TPicture back;
  back.width = 640;
  back.height = 480;
  back.bgr.assign(size_t(640) * 480 * 3, 0);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) MenuPut(back, x, y, 0x203040u);
  // The 8x6 grid of 50-pixel cells from (200, 69); characters 0..44 get
  // their mark, the space and the two keys a plain cell.
  for (int cell = 0; cell < 48; ++cell) {
    // Cells sit on a 50-pixel pitch, so cell 9 has its corner at (250, 119); the 48x48 fill from
    // offset 1 leaves a one-pixel line of ground between cells.
    const int left = 200 + 50 * (cell % 8), top = 69 + 50 * (cell / 8);
    for (int y = 1; y < 49; ++y)
      for (int x = 1; x < 49; ++x) MenuPut(back, left + x, top + y, cell < kAlphabetCells ? 0x405060u : 0x506070u);
    if (cell >= kAlphabetCells) continue;
    // The 17x34 mark sits at offset (16, 8), inside the 48x48 fill.
    for (int y = 0; y < kCellH; ++y)
      for (int x = 0; x < kCellW; ++x) MenuPut(back, left + 16 + x, top + 8 + y, AlphabetCellColour(cell, x, y));
  }
  return EncodePicture("NameBack.bmp", back, false);
}

}  // namespace

// SSelFrame's hole starts 22 rows down, where SongSelectionFiles begins its words, and leaves an
// 8-pixel rim on the left, right and bottom.
std::vector<ScreenPicture> SongSelectPictures() {
  // The frame lies over the song's title picture (both at 140,44, 360x148):
  // clear below the frame's label.
  return {
      {"SSelBG.png", 640, 480},       {"SSelBtnBack.png", 64, 32, 6}, {"SSelBtnNext.png", 64, 32, 6},
      {"SSelBtnPlay.png", 64, 32, 6}, {"SSelBtnExit.png", 64, 24, 4}, {"SSelFrame.png", 360, 148, 1, true, {8, 22, 344, 118}},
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
      {"RankBGRanking.png", 640, 480}, {"RankBtnEasy.png", 64, 24, 4}, {"RankBtnNormal.png", 64, 24, 4},
      {"RankBtnHard.png", 64, 24, 4},  {"RankBtnBack.png", 20, 20, 4}, {"RankBtnNext.png", 20, 20, 4},
      {"RankBtnExit.png", 96, 28, 4},  {"RankNum.png", 8, 16, 10, true},     {"RankBase.png", 416, 34, 1, true},
  };
}

uint32_t AlphabetCellColour(int n, int x, int y) {
  // Six squares of 2x3 along the top: light for a set bit, dark otherwise.
  if (y >= 2 && y < 5 && x >= 1 && x < 13) {
    // Columns 1..12 pair into bits 0..5, enough for cells 0..44; cell 5 (binary 101) lights
    // columns 1-2 and 5-6.
    const int bit = (x - 1) / 2;
    return (n >> bit & 1) != 0 ? 0xF0F0F0u : 0x101010u;
  }
  return ScreenPictureColour(size_t(n), 0);
}

// Alpha runs 128..255 and varies per pixel, so no pixel is clear; x = y = n = 0 gives 128.
uint8_t AlphabetCellAlpha(int n, int x, int y) { return uint8_t(128 + (x * 7 + y * 3 + n) % 128); }

std::vector<std::pair<std::string, std::string>> SongMenuMarkedFiles() {
  // One strip is shared by the name entry's and the ranking's alphabet files.
  const std::string alphabet = Cells(0, kAlphabetCells);
  return {{"NameAlphabet.png", alphabet},
          {"RankAlphabet.png", alphabet},
          {"NameNum.png", Cells(kFirstDigit, 10)},
          {"NameBack.bmp", NameBack()}};
}

std::vector<std::pair<std::string, std::string>> SongMenuLetterFiles() {
  const std::string alphabet = LetterCells(0, kAlphabetCells);
  return {{"NameAlphabet.png", alphabet},
          {"RankAlphabet.png", alphabet},
          {"NameNum.png", LetterCells(kFirstDigit, 10)},
          {"NameBack.bmp", LetteredNameBack()}};
}

std::vector<std::pair<std::string, std::string>> SongSelectionFiles(const std::string &id) {
  // The selection frame covers the title's top rows: the words sit in the
  // rest, so the songs tell apart.
  constexpr int kFrameTop = 22;
  // Two known ids get Japanese titles; any other id serves as its own title.
  const std::string title = id == "VL01" ? "物語の歌" : id == "DEMO" ? "デモの歌" : id;
  std::vector<std::pair<std::string, std::string>> files;
  for (const ScreenPicture &row : {ScreenPicture{"songtitle.png", 360, 148}, ScreenPicture{"songdata.png", 254, 187},
                                   ScreenPicture{"songname.png", 172, 32, 1, true}}) {
    // The name includes the song id, so the name, and with it the plain look's hue, differs for
    // each song.
    TPicture p = LabelledPicture({"Song/" + id + "/" + row.name, row.width, row.height, 1, row.rgba});
    if (row.name == "songtitle.png") {
      // Two bands below the frame's top: the title in rows 22..91, then "SONG id" in rows 92..131
      // of the 148-row picture.
      DrawCentredWords(p, 0, kFrameTop, row.width, 70, title, 32, 0xFFFFFF);
      DrawCentredWords(p, 0, kFrameTop + 70, row.width, 40, "SONG " + id, 18, 0xFFF0C0);
    } else if (row.name == "songdata.png") {
      DrawWords(p, 14, 14, "曲名  " + title, 16, 0xFFFFFF);
      DrawWords(p, 14, 44, "ID    " + id, 16, 0xFFFFFF);
      DrawWords(p, 14, 74, "Easy / Normal / Hard", 16, 0xFFF0C0);
    } else {
      DrawCentredWords(p, 0, 0, row.width, row.height, title, 18, 0xFFFFFF);
    }
    // Only songname.png is RGBA; the title and data pictures are encoded without alpha.
    files.emplace_back(row.name, EncodePicture(row.name, p, row.rgba));
  }
  return files;
}

std::vector<std::string> SongMenuSoundNames() {
  return {"SysSERain03.adp", "SysSERain04.adp", "SysSEPage.adp", "SysSEClick04.adp", "SysSEClick05.adp"};
}

void WriteAlphabetStrip(const std::filesystem::path &folder, const char *name) {
  std::filesystem::create_directories(folder);
  WriteBytes(folder / name, Cells(0, kAlphabetCells));
}

void WriteNameDigits(const std::filesystem::path &folder) {
  std::filesystem::create_directories(folder);
  WriteBytes(folder / "NameNum.png", Cells(kFirstDigit, 10));
}

void WriteNameBack(const std::filesystem::path &folder) {
  std::filesystem::create_directories(folder);
  WriteBytes(folder / "NameBack.bmp", NameBack());
}

void WriteSongMenuSounds(const std::filesystem::path &folder) {
  // One sound is made and written under all five names.
  const std::string bytes = songwriter::AdpSound(songwriter::SquareWave(2205, 8000, 50));
  std::filesystem::create_directories(folder);
  for (const std::string &name : SongMenuSoundNames()) WriteBytes(folder / name, bytes);
}

void WriteSongMenuFiles(const std::filesystem::path &folder) {
  // The three tables are written in the tests' flat-colour form, then the marked strips and
  // background, then the sounds.
  WriteScreenPictures(folder, SongSelectPictures());
  WriteScreenPictures(folder, NameEntryPictures());
  WriteScreenPictures(folder, SongRankingPictures());
  std::filesystem::create_directories(folder);
  for (const auto &[name, bytes] : SongMenuMarkedFiles()) WriteBytes(folder / name, bytes);
  WriteSongMenuSounds(folder);
}

}  // namespace demo
