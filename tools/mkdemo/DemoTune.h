// The demo songs' music: a short tune made from a song's note chart, so
// the player hears a note wherever the chart asks for a key, and the key
// sounds that ring with it. Used by the song folders of the demo.
#pragma once

#include <string>
#include <vector>

#include "tools/mkdemo/DemoStory.h"
#include "tools/songwriter/SongWriter.h"

namespace demo {

// The harmony a tune walks through: one chord a bar of four chart notes.
// Each chord lists four pitches in semitones from the tonic, low to high;
// a note's lane picks one (D the lowest, F, J, K the highest).
struct TTune {
  int tonic;  // MIDI note number of the melody's tonic
  std::vector<std::vector<int>> chords;
};

// The story song's tune (C major) and the extra song's (A minor).
const TTune& StoryTune();
const TTune& ExtraTune();

// The MIDI note the melody plays for chart note i.
int MelodyNote(const TTune& tune, const std::vector<TDemoNote>& notes, size_t i);

// "song.wav": 44.1 kHz 16-bit stereo, a melody note starting at every
// chart note and a bass line on every beat of the chart's grid, from a
// count-in before the first note to two seconds after the last.
std::string TuneWav(const TTune& tune, const std::vector<TDemoNote>& notes);

// The key sounds the charts name: "KEY01.WAV" and "KEY02.ADP", short
// bells on the tonic and the fifth above it.
songwriter::TFiles TuneKeySounds(const TTune& tune);

}  // namespace demo
