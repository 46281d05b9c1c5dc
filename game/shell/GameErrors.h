// The game's two exceptions: EGameErr ends the game as a fatal error,
// EGameEnd ends it quietly. Both pass through every catch-all of the
// library (they derive from its end-of-game marker).
#pragma once

#include "rtl/Sysutils.h"

class EGameErr : public EGameStop {
 public:
  EGameErr() : EGameStop("GameErr") {}
};

class EGameEnd : public EGameStop {
 public:
  EGameEnd() : EGameStop("GameEnd") {}
};
