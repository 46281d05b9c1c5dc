// The game's screen factory: the one place that knows every real screen
// class. The program hands it to the game thread, which reaches the
// screens only through the ports it returns.
#pragma once

#include "game/shell/flow/ScreenPorts.h"

// The real screen classes through MemMan, each into its global. A screen
// whose class the game does not have yet is never made.
IScreenFactory& GameScreens();
