/*
 * Builds the placeholder picture tables for the title, save and configuration screens and writes
 * their files. MenuPictures joins the three tables. WriteMenuFiles writes those pictures, a
 * 640x480 JPEG title background and the menu sound effects, which all share one square-wave beep.
 */
#include "tests/support/game/MenuPictures.h"

#include <cstdint>
#include <string>

#include "tests/support/TestSupport.h"
#include "tools/songwriter/SongWriter.h"

namespace zotest {

// The nine title buttons share one size, 120x22, and the same third value, 3. The rest have their
// own sizes.
std::vector<ScreenPicture> TitlePictures() {
  std::vector<ScreenPicture> rows;
  for (const char* name : {"TitleStart.png", "TitleLoad.png", "TitleAlbum.png", "TitleMusic.png", "TitleFree.png",
                           "TitleRanking.png", "TitleInternet.png", "TitleOption.png", "TitleQuit.png"})
    rows.push_back({name, 120, 22, 3});
  rows.push_back({"TitleSidewind.png", 188, 108});
  rows.push_back({"TitleDacapo.png", 100, 22, 3});
  rows.push_back({"TitleAlfine.png", 100, 22, 3});
  rows.push_back({"ExitFrame.png", 208, 108});
  rows.push_back({"ExitYes.png", 46, 22, 3});
  rows.push_back({"ExitNo.png", 46, 22, 3});
  return rows;
}

std::vector<ScreenPicture> SavePictures() {
  return {
      {"SaveSaveScreen.png", 640, 480},     {"SaveLoadScreen.png", 640, 480},  {"SaveSelect.png", 282, 20, 1, true},
      {"SaveScrollUp.png", 16, 16, 4},      {"SaveScrollDown.png", 16, 16, 4}, {"SaveScrollBar.png", 16, 90, 2},
      {"SaveSaveBtn.png", 64, 24, 4},       {"SaveLoadBtn.png", 64, 24, 4},    {"SaveCloseBtn.png", 64, 24, 4},
  };
}

std::vector<ScreenPicture> ConfigPictures() {
  return {
      {"CfgParts.png", 552, 224, 1, true},
      {"CfgBack.png", 640, 480},
      {"CfgMesBox.png", 220, 24},
  };
}

// The tables are concatenated title, save, configuration, in that order, with no duplicate check.
std::vector<ScreenPicture> MenuPictures() {
  std::vector<ScreenPicture> rows;
  for (const auto& table : {TitlePictures(), SavePictures(), ConfigPictures()})
    rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

// The folder is created first, since writing the file needs it.
void WriteTitleBack(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder / "TitleBack.jpg", songwriter::JpegPicture(640, 480));
}

// 2205 samples make a tenth of a second, which puts the rate at 22050 Hz. The sign flips every 25
// samples, so one period is 50 samples, about 441 Hz. Samples 0 to 24 are -8000 and 25 to 49 are
// +8000.
void WriteMenuSounds(const std::filesystem::path& folder) {
  // A tenth of a second of a square wave.
  std::vector<int16_t> beep(2205);
  for (size_t i = 0; i < beep.size(); ++i) beep[i] = int16_t((i / 25) % 2 != 0 ? 8000 : -8000);
  const std::string bytes = songwriter::AdpSound(beep);
  std::filesystem::create_directories(folder);
  // All seven effects get the same encoded bytes.
  for (const char* name : {"SysSERain02.adp", "SysSERain03.adp", "SysSEPage.adp", "SysSEClick03.adp",
                           "SysSEClick04.adp", "SysSEClick05.adp", "SysSEClick06.adp"})
    WriteFileBytes(folder / name, bytes);
}

// The pictures come first; the background and sounds each create the folder themselves.
void WriteMenuFiles(const std::filesystem::path& folder) {
  WriteScreenPictures(folder, MenuPictures());
  WriteTitleBack(folder);
  WriteMenuSounds(folder);
}

}  // namespace zotest
