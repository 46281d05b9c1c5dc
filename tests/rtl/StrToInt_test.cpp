/*
 * Checks that TryStrToInt and StrToIntDef agree on which texts are 32-bit integers: leading
 * spaces, an optional sign and decimal digits, or hex after $ or 0x, and nothing else.
 */
#include <gtest/gtest.h>

#include "rtl/Sysutils.h"

namespace {

struct StrToIntCase {
  const char* text;
  bool ok;
  int32_t value;
};

// Hex takes the full unsigned 32-bit range and wraps, so "0xFFFFFFFF" is -1. Decimal must fit
// int32. A sign before $ fails, and so do a tab, a trailing space, and a prefix with no digits.
TEST(StrToIntDef, AcceptsDecimalAndHexAndNothingElse) {
  const StrToIntCase cases[] = {
      {"", false, 0},
      {"0", true, 0},
      {"-0", true, 0},
      {"+7", true, 7},
      {" 7", true, 7},
      {"   -12", true, -12},
      {"7 ", false, 0},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"$10", true, 16},
      {"0x7fffffff", true, INT32_MAX},
      {"0xFFFFFFFF", true, -1},
      {"$FFFFFFFF", true, -1},
      {"0X1bB", true, 443},
      {"$100000000", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"-$10", false, 0},
      {"$1g", false, 0},
      {"1e3", false, 0},
      {"12a", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"\t7", false, 0},
      {"007", true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The value is compared only on success; what a failed call leaves in it is not checked.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
    // StrToIntDef must return the default exactly where TryStrToInt fails.
    EXPECT_EQ(StrToIntDef(c.text, -77), c.ok ? c.value : -77);
  }
}

}  // namespace
