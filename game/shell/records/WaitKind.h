// What the script is waiting for, kept in the game-state record so that a
// save made at any wait brings the same wait back. The script's commands
// set it, the record refuses a loaded value past the last kind, and the
// adventure screen rebuilds its wait from it.
#pragma once

#include <cstdint>

enum TWaitKind : uint8_t {
  kWaitNone = 0,
  kWaitClick = 1,
  kWaitSelection = 2,
  kWaitMap = 3,
  kWaitMusic = 4,
};
