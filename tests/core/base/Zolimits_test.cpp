/*
 * Checks that TScopedLimits puts a lowered PictureSide cap in force for its scope and puts the
 * earlier cap back when the scope ends.
 */
#include "core/base/Zolimits.h"

#include <gtest/gtest.h>

TEST(TScopedLimits, RestoresTheCaps) {
  const int64_t side = zolimits::Limits().PictureSide;
  {
    zolimits::TLimits lowered;
    lowered.PictureSide = 64;
    zolimits::TScopedLimits scope(lowered);
    EXPECT_EQ(zolimits::Limits().PictureSide, 64);
  }
  EXPECT_EQ(zolimits::Limits().PictureSide, side);
}
