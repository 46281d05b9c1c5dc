#include "rtl/Sysutils.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

TEST(Sysutils, LiteralsAreCp932) {
  if (sizeof("ア") != 3) GTEST_SKIP() << "clang keeps UTF-8 literals";
  EXPECT_EQ(AnsiString("ア"), zotest::ByteString("83 41"));
}
