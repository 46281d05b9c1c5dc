#include "tools/mkdemo/DemoPerform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/songwriter/SongWriter.h"

namespace demo {

namespace {

// A sheet of columns x rows cells of w x h, each cell a part of its own:
// part n is cell n in reading order, the number the screen picks it by.
std::vector<ScreenPicture::Part> Cells(int w, int h, int columns, int rows) {
  std::vector<ScreenPicture::Part> parts;
  for (int n = 0; n < columns * rows; ++n) parts.push_back({w * (n % columns), h * (n / columns), w, h, 1});
  return parts;
}

}  // namespace

std::vector<ScreenPicture> PerformPictures() {
  return {
      // Three curtain frames of a 16-row strip; the nineteen strips share it.
      {"SongCurtain.png", 640, 16, 3, true},
      {"SongSheet.bmp", 486, 188},
      // Ten 27x66 note glyphs, five a row.
      {"SongNote.png", 135, 132, 1, true, {}, Cells(27, 66, 5, 2)},
      // The key letters, 27x23 cells, ten a row, three rows of key numbers.
      {"SongAlphabet.png", 270, 69, 1, true, {}, Cells(27, 23, 10, 3)},
      {"SongScoreFrame.bmp", 154, 180},
      // Gauge tens and units, twenty frames each (unlit, lit, three colours).
      {"SongPopLarge.bmp", 19, 22, 20},
      {"SongPopSmall.bmp", 8, 11, 20},
      // Score digits 0 to 9.
      {"SongScore.bmp", 12, 20, 10},
      {"SongFrameBottom.png", 576, 16, 1, true},
      {"SongHitLamp.bmp", 25, 27},
      {"SongGclef.png", 96, 240, 1, true},
      {"SongFrameLeft.png", 32, 303, 1, true},
      {"SongFrameRight.png", 32, 303, 1, true},
      {"SongFrameTop.png", 576, 32, 1, true},
      // The continue countdown: twelve frames.
      {"SongCount.png", 420, 120, 12, true},
      {"SongCountYN.png", 250, 100, 1, true},
  };
}

TFiles PerformFiles() {
  TFiles files = DemoPictures(PerformPictures());
  // A short falling beep: 0.1 s at 22050 Hz, mono.
  std::vector<int16_t> beep(2205);
  for (size_t i = 0; i < beep.size(); ++i) {
    const double hz = 1200.0 - 400.0 * double(i) / double(beep.size());
    const double fade = std::min(1.0, double(beep.size() - i) / 441.0);
    beep[i] = int16_t(std::lround(8000.0 * fade * std::sin(2.0 * M_PI * hz * double(i) / 22050.0)));
  }
  files.emplace_back("SysSEClick01.adp", songwriter::AdpSound(beep));
  return files;
}

}  // namespace demo
