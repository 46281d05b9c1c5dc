// The check seed setting: numbers, 32-bit patterns and the default.
#include "game/screens/perform/CheckSeed.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/IniFile.h"

namespace {

// Each case parses INI text and reads CheckSeed from the [VL NET] section. A $ prefix marks hex,
// and a negative decimal wraps to 32 bits. Missing, non-numeric, too wide or wrong-section values
// all give kDefaultCheckSeed.
TEST(CheckSeed, ReadsNumbersAndPatternsElseTheDefault) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t want;
  };
  const Case cases[] = {
      {"missing", "", kDefaultCheckSeed},
      {"pattern", "[VL NET]\nCheckSeed=$DEADBEEF\n", 0xDEADBEEFu},
      {"decimal", "[VL NET]\nCheckSeed=12345\n", 12345u},
      {"negative", "[VL NET]\nCheckSeed=-1\n", 0xFFFFFFFFu},
      {"not a number", "[VL NET]\nCheckSeed=seed\n", kDefaultCheckSeed},
      {"too wide", "[VL NET]\nCheckSeed=$100000000\n", kDefaultCheckSeed},
      {"other section", "[VL]\nCheckSeed=7\n", kDefaultCheckSeed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TIniFile ini(TIniFile::FromBytes{}, c.text);
    EXPECT_EQ(ReadCheckSeed(ini), c.want);
  }
}

}  // namespace
