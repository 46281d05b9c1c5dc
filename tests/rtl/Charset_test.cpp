/*
 * Checks that narrow literals in these tests carry CP932 bytes, as the other tests expect.
 */
#include "rtl/Charset.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

TEST(Charset, LiteralsAreCp932) {
  ASSERT_TRUE(rtl::kLiteralsAreCp932);
  EXPECT_EQ(std::string("ア"), zotest::ByteString("83 41"));
}
