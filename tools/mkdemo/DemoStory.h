// The demo's story and songs: the scene scripts as assembler text, the
// note table of the story song, and the files of the two song folders.
// The playthrough drives the song from the same note table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/songwriter/SongWriter.h"

namespace demo {

struct TTune;

// The story's song: built-in song 2, which the story unlocks for free
// play as it reaches it (song 1 is open from the start).
constexpr char kStorySong[] = "VL02";

// Play time units (1/88200 s) of one frame tick (1/30 s).
constexpr int32_t kUnitsPerTick = 2940;

// One note of a song: its time in play units (a whole number of ticks),
// its key character and its key sound.
struct TDemoNote {
  int32_t time;
  char key;
  const char* sound;
};

// The story song's 24 notes, on the keys D, F, J and K.
const std::vector<TDemoNote>& StoryNotes();
// The extra song's 24 notes: a Great on each takes the gauge from 20 to
// 44, past the clear mark of 40, so free play can be cleared.
const std::vector<TDemoNote>& ExtraNotes();

// The scene scripts "a01", "a02", "a03" and "t01" as one assembler
// source (UTF-8).
std::string StorySource();

// The song folder of id: its data set (in dataFolder), its key sounds
// (WAV and ADP1, pitched to the tune) and "song.wav" (the tune played from
// the notes).
songwriter::TSongFolder SongFolder(const std::string& id, const std::string& dataFolder,
                                   const std::vector<TDemoNote>& notes, const TTune& tune, const std::string& title);

}  // namespace demo
