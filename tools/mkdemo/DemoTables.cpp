/*
 * Lists, per screen, every picture it loads as ScreenPicture rows (name, frame size, frame count,
 * and where given an alpha flag, rectangles or sheet parts), and writes the menu screens' files.
 * Each table function builds a fresh vector on every call. MenuPictures joins the title, save and
 * config tables in that order. WriteMenuFiles writes those pictures into one folder, then the
 * title background, then the system beeps.
 */
#include "tools/mkdemo/DemoTables.h"

#include <cstdint>
#include <string>

#include "tools/songwriter/SongWriter.h"

namespace demo {

namespace {

// The configuration screen's sheet: fifteen buttons of 69x28 in four
// states, eight in the top row and seven 112 pixels lower, then the ten
// digits, the slider knob and the two arrows.
std::vector<ScreenPicture::Part> CfgParts() {
  std::vector<ScreenPicture::Part> parts;
  // Button i sits in column i % 8 at x = 69·column, so i = 10 lands at (138, 112). The lower row's
  // last button ends at x 483, where the digit strip starts.
  for (int i = 0; i < 15; ++i) parts.push_back({69 * (i % 8), i < 8 ? 0 : 112, 69, 28, 4});
  // Ten 8x10 digits, then the 9x15 knob at 491 and the 11x12 arrows at 500 and 511. The last part
  // ends at x 522, inside the 552-wide sheet.
  parts.push_back({483, 112, 8, 10, 10});
  parts.push_back({491, 112, 9, 15, 4});
  parts.push_back({500, 112, 11, 12, 4});
  parts.push_back({511, 112, 11, 12, 4});
  return parts;
}

}  // namespace

std::vector<ScreenPicture> TitlePictures() {
  std::vector<ScreenPicture> rows;
  // The nine title entries share one 120x22 frame size with three frames each.
  for (const char* name : {"TitleStart.png", "TitleLoad.png", "TitleAlbum.png", "TitleMusic.png", "TitleFree.png",
                           "TitleRanking.png", "TitleInternet.png", "TitleOption.png", "TitleQuit.png"})
    rows.push_back({name, 120, 22, 3});
  rows.push_back({"TitleSidewind.png", 188, 108});
  rows.push_back({"TitleDacapo.png", 100, 22, 3});
  rows.push_back({"TitleAlfine.png", 100, 22, 3});
  // ExitPictures lists these same three names with the frame's alpha flag set. MainArchive in
  // MkDemo.cpp keeps the first row of each name, and it reads ExitPictures first.
  rows.push_back({"ExitFrame.png", 208, 108});
  rows.push_back({"ExitYes.png", 46, 22, 3});
  rows.push_back({"ExitNo.png", 46, 22, 3});
  return rows;
}

std::vector<ScreenPicture> SavePictures() {
  return {
      {"SaveSaveScreen.png", 640, 480},     {"SaveLoadScreen.png", 640, 480},  {"SaveSelect.png", 282, 20, 1, true, {3, 3, 276, 14}},
      {"SaveScrollUp.png", 16, 16, 4},      {"SaveScrollDown.png", 16, 16, 4}, {"SaveScrollBar.png", 16, 90, 2},
      {"SaveSaveBtn.png", 64, 24, 4},       {"SaveLoadBtn.png", 64, 24, 4},    {"SaveCloseBtn.png", 64, 24, 4},
  };
}

std::vector<ScreenPicture> ConfigPictures() {
  return {
      {"CfgParts.png", 552, 224, 1, true, {}, CfgParts()},
      {"CfgBack.png", 640, 480},
      {"CfgMesBox.png", 220, 24},
  };
}

std::vector<ScreenPicture> MenuPictures() {
  std::vector<ScreenPicture> rows;
  // Rows are appended in title, save, config order and none is dropped, so a name repeated across
  // tables would appear twice.
  for (const auto& table : {TitlePictures(), SavePictures(), ConfigPictures()})
    rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

std::vector<ScreenPicture> TextWindowPictures() {
  // The frame lies over the back and its text: clear over the text's
  // rows and columns with a little margin. The text lies on the back.
  std::vector<ScreenPicture> rows = {
      {"MesBack.png", 540, 120, 1, true, {}, {}, {10, 14, 520, 92}},
      {"MesFrame.png", 545, 120, 1, true, {8, 12, 524, 96}},
      {"MesRain.png", 540, 4},
      {"MesHide.png", 17, 17, 4},           {"MesAuto.png", 17, 17, 7},          {"MesSkip.png", 17, 17, 7},
      {"MesWait.png", 20, 20, 7},           {"BacklogBar.png", 20, 340},         {"BacklogPos.png", 18, 18},
      {"BacklogUp.png", 20, 20},            {"BacklogDown.png", 20, 20},         {"SelWindow.png", 540, 120},
      {"SelCursor.png", 520, 20, 1, true},           {"CalDateNum.png", 26, 24, 10, false, {16, 0, 10, 24}},      {"CalSlash.png", 19, 26},
      {"CalWeek.png", 80, 14, 7},           {"CalTimeNum.png", 22, 26, 10, false, {16, 0, 6, 26}},      {"CalColon.png", 11, 21},
      {"AvgPlace01.png", 100, 30},
  };
  // The zero is part of the literal, so this pattern only gives two-digit names, Menu01 to Menu09,
  // for single-digit i.
  for (int i = 1; i <= 9; ++i) rows.push_back({"Menu0" + std::to_string(i) + ".png", 180, 24, 5});
  return rows;
}

std::vector<ScreenPicture> ExitPictures() {
  return {{"ExitFrame.png", 208, 108, 1, true}, {"ExitYes.png", 46, 22, 3}, {"ExitNo.png", 46, 22, 3}};
}

std::vector<ScreenPicture> MapPictures() {
  // MapTN.png holds nine 176x136 frames; the point picture holds four 16x16 frames with alpha.
  return {{"MapFrame.png", 640, 480}, {"MapTN.png", 176, 136, 9}, {"MapPoint.png", 16, 16, 4, true}};
}

std::vector<ScreenPicture> StageMaskPictures() {
  // Two 640x60 bars, together covering 120 of the screen's 480 rows.
  return {{"StageMaskT.png", 640, 60, 1, true}, {"StageMaskB.png", 640, 60, 1, true}};
}

std::vector<ScreenPicture> NetRankPictures() {
  return {
      {"RankBGNetSel.png", 640, 480},   {"RankBGNetRank.png", 640, 480}, {"RankBtnSongsel.png", 60, 20, 4},
      {"RankBtnEasy.png", 60, 20, 4},   {"RankBtnNormal.png", 60, 20, 4}, {"RankBtnHard.png", 60, 20, 4},
      {"RankBtnBack.png", 16, 16, 4},   {"RankBtnNext.png", 16, 16, 4},  {"RankBtnUpload.png", 80, 24, 4},
      {"RankBtnExit.png", 80, 24, 4},   {"RankNote.png", 18, 28, 9},     {"RankCursor.png", 224, 24, 1, true},
      {"RankYourPoints.png", 105, 14},  {"RankMesWindow.png", 250, 150}, {"RankInputFrame.png", 194, 32},
      {"RankBtnOK.png", 60, 20, 4},     {"RankCaret.png", 6, 12, 2},
  };
}

std::vector<ScreenPicture> MusicPictures() {
  return {
      {"MusicScreen.png", 640, 480},   {"MusicSongName.png", 544, 323},   {"MusicSelect.png", 280, 21, 1, true},
      {"MusicBtnBack.png", 21, 21, 5}, {"MusicBtnPlay.png", 21, 21, 5},   {"MusicBtnStop.png", 21, 21, 5},
      {"MusicBtnNext.png", 21, 21, 5}, {"MusicBtnOneRep.png", 16, 16, 5}, {"MusicBtnAllRep.png", 16, 16, 5},
      {"MusicBtnExit.png", 96, 28, 4}, {"MusicTimeNum.png", 8, 14, 10, true},
  };
}

std::vector<ScreenPicture> AlbumPictures() {
  return {
      {"AlbumBG1.png", 640, 480},      {"AlbumBG2.png", 640, 480},           {"AlbumP1.png", 46, 28, 10},
      {"AlbumP2.png", 46, 28, 10},     {"AlbumP3.png", 46, 28, 10},          {"AlbumHikari.png", 106, 80, 3, true, {4, 4, 98, 72}},
      {"AlbumBtnExit.png", 96, 28, 4}, {"AlbumNum.png", 8, 10, 10, true},
  };
}

std::vector<ScreenPicture> EndingPictures() {
  return {
      {"ED_Tirune.png", 96, 32, 4, true, {}, {{0, 0, 32, 32, 4}, {32, 0, 32, 32, 4}, {64, 0, 32, 32, 4}}},
      {"ED_Shot.png", 32, 16, 1, true, {}, {{0, 0, 16, 16, 1}, {16, 0, 16, 16, 1}}},
      {"ED_Night.png", 640, 480, 8},
  };
}

void WriteTitleBack(const std::filesystem::path& folder) {
  // create_directories without an error_code throws on failure, so a bad folder stops before the
  // JPEG is made.
  std::filesystem::create_directories(folder);
  WriteBytes(folder / "TitleBack.jpg", songwriter::JpegPicture(640, 480));
}

void WriteMenuSounds(const std::filesystem::path& folder) {
  // A tenth of a second of a square wave.
  std::vector<int16_t> beep(2205);
  // i / 25 flips the sign every 25 samples: samples 0 to 24 are -8000 and 25 to 49 are +8000. That
  // is a 50-sample period, 441 Hz when 2205 samples make a tenth of a second.
  for (size_t i = 0; i < beep.size(); ++i) beep[i] = int16_t((i / 25) % 2 != 0 ? 8000 : -8000);
  // Encoded once, so all seven names get identical bytes.
  const std::string bytes = songwriter::AdpSound(beep);
  std::filesystem::create_directories(folder);
  for (const char* name : {"SysSERain02.adp", "SysSERain03.adp", "SysSEPage.adp", "SysSEClick03.adp",
                           "SysSEClick04.adp", "SysSEClick05.adp", "SysSEClick06.adp"})
    WriteBytes(folder / name, bytes);
}

void WriteMenuFiles(const std::filesystem::path& folder) {
  // Pictures first, then the 640x480 title background, then the seven beeps.
  WriteScreenPictures(folder, MenuPictures());
  WriteTitleBack(folder);
  WriteMenuSounds(folder);
}

}  // namespace demo
