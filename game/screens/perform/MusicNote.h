// One note of a song's note table and the levels of play: what the note
// script fills in and the rules of play read and mark.
#pragma once

#include <cstdint>

// One note of the note table.
struct TMusicNote {
  int32_t Time;      // 1/88200 s; -1 past the last note
  int32_t Second;    // the second field x 1000, kept unread
  int32_t KeySound;  // -1: none
  int32_t KeyNumber; // 0..29 after the level's reduction, or -1
  int32_t Words;     // offset in the word buffer, or -1
  uint8_t Auto;      // 1: plays itself
  int32_t State;     // 0 waiting, 1 done, 5..2 just hit
};

// Levels.
enum : uint8_t { kLevelNormal = 0, kLevelHard = 1, kLevelEasy = 2 };
