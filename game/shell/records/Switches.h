// The start-up switches and the settings moments. The settings file fills
// the switches first, the command line may then turn WindowMode and ShowFPS
// on; the game window and the screens read them from any thread.
#pragma once

#include <atomic>

#include "rtl/Sysutils.h"

// Run in a window instead of full screen; written back at exit.
extern std::atomic<bool> WindowMode;
// Draw the frame counter.
extern std::atomic<bool> ShowFPS;
// Screenshots allowed.
extern std::atomic<bool> CapEnable;
// Music: pick the song player automatically, keep songs out of memory,
// list every song.
extern std::atomic<bool> MusicForceAuto;
extern std::atomic<bool> MusicMemorySave;
extern std::atomic<bool> MusicSongAll;

// The program's folder in CP932 (empty when it has no CP932 form: names
// then stay relative to the current directory).
extern AnsiString ProgramFolder;

// Reads the start-up settings; until the settings file is read, every
// switch takes its default.
void LoadIniSettings();
// Writes the window mode back.
void SaveIniSettings();
