// The codes the adventure hands to the game thread when it leaves its
// screen, with the ending number or the save slot as the argument. The
// script's commands hand over the song, movie and ending; the screen
// itself the title, a load and quitting. The game thread's adventure loop
// acts on them and goes back to the title on any other code.
#pragma once

#include <cstdint>

enum TSceneExit : int32_t {
  kExitTitle = 0,
  kExitMusic = 1,
  kExitMovie = 2,
  kExitEnding = 3,
  kExitLoad = 4,
  kExitQuit = 16,
};
