#include "tests/support/game/MenuPictures.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/AudioFiles.h"
#include "tests/support/TestSupport.h"

namespace zotest {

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

std::vector<ScreenPicture> MenuPictures() {
  std::vector<ScreenPicture> rows;
  for (const auto& table : {TitlePictures(), SavePictures(), ConfigPictures()})
    rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

void WriteTitleBack(const std::filesystem::path& folder) {
  constexpr int kWidth = 640, kHeight = 480;
  std::filesystem::create_directories(folder);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(size_t(kWidth) * 3);
  for (size_t x = 0; x < size_t(kWidth); ++x) {
    row[3 * x] = 60;
    row[3 * x + 1] = 90;
    row[3 * x + 2] = 150;
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&cinfo, &line, 1);
  }
  jpeg_finish_compress(&cinfo);
  WriteFileBytes(folder / "TitleBack.jpg", std::string_view(reinterpret_cast<const char*>(out), size));
  jpeg_destroy_compress(&cinfo);
  std::free(out);
}

void WriteMenuSounds(const std::filesystem::path& folder) {
  constexpr uint32_t kRate = 22050;
  constexpr uint32_t kSamples = 2205;  // a tenth of a second
  std::vector<int16_t> pcm(kSamples);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(double(i) * 0.25));
  const ByteVec beep = Adp1File(kSamples, kRate, 1, Adp1Encode(pcm, 1));
  const std::string bytes(beep.begin(), beep.end());
  std::filesystem::create_directories(folder);
  for (const char* name : {"SysSERain02.adp", "SysSERain03.adp", "SysSEPage.adp", "SysSEClick03.adp",
                           "SysSEClick04.adp", "SysSEClick05.adp", "SysSEClick06.adp"})
    WriteFileBytes(folder / name, bytes);
}

void WriteMenuFiles(const std::filesystem::path& folder) {
  WriteScreenPictures(folder, MenuPictures());
  WriteTitleBack(folder);
  WriteMenuSounds(folder);
}

}  // namespace zotest
