/*
 * Returns the ending roll's three placeholder pictures as ScreenPicture entries, name and size
 * first.
 */
#include "tests/support/game/EndingPictures.h"

namespace zotest {

std::vector<ScreenPicture> EndingPictures() {
  return {
      {"ED_Tirune.png", 96, 32, 4, true},
      {"ED_Shot.png", 32, 16, 1, true},
      {"ED_Night.png", 640, 480, 8},
  };
}

}  // namespace zotest
