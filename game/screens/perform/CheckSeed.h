// The seed of the check value that travels with a score: the value the
// check starts from at each load and continue. The online ranking's test
// server expects the same default.
#pragma once

#include <cstdint>

class TIniFile;

constexpr uint32_t kDefaultCheckSeed = 0x5A17C0DEu;

// CheckSeed in [VL NET]: a number or a "$" 32-bit pattern; missing or not a
// number gives the default.
uint32_t ReadCheckSeed(const TIniFile& ini);
// The same from the settings file, read once by the caller.
uint32_t LoadCheckSeed();
