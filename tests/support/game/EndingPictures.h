// The placeholder pictures of the ending roll, one table for
// WriteScreenPictures: the character's sheet (3 poses by 4 wing frames of
// 32x32), the shot and the bomb side by side (16x16 each), and the eight
// 640x480 frames of the night. The credit masks and the logo are BMP files
// that each test writes as it needs them.
#pragma once

#include <vector>

#include "tests/support/game/ScreenRig.h"

namespace zotest {

std::vector<ScreenPicture> EndingPictures();

}  // namespace zotest
