/*
 * Defines the start-up switches, each false until set, and the program folder, empty until set.
 */
#include "game/shell/records/Switches.h"

std::atomic<bool> WindowMode{false};
std::atomic<bool> ShowFPS{false};
std::atomic<bool> CapEnable{false};
std::atomic<bool> MusicForceAuto{false};
std::atomic<bool> MusicMemorySave{false};
std::atomic<bool> MusicSongAll{false};

AnsiString ProgramFolder;
