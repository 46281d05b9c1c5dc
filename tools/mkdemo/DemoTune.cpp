// A tune from a note chart.
//
// The chart's notes stand on a grid of equal beats, four to a bar. Each
// bar takes the next chord of the tune's progression, and each chart note
// sounds the chord tone of its lane at its own time, held to the next
// note: so a press always lands on the onset of a melody note, and a
// player who follows the notes hears the melody climb and fall with the
// keys. The bass plays root and fifth on every beat of the grid, from the
// beats before the first note (a count-in on the chord that leads into the
// first bar) to a last bar that resolves on the tonic. Everything is
// computed in doubles from fixed formulas, so the same chart always gives
// the same bytes.
#include "tools/mkdemo/DemoTune.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace demo {

namespace {

constexpr uint32_t kSongRate = 44100;
constexpr uint32_t kKeyRate = 22050;
// Two play units a sample at 44.1 kHz.
constexpr int32_t kUnitsPerSample = 2;
constexpr int kBeatsPerBar = 4;
constexpr double kTail = 2.0;  // seconds of song after the last note

double Hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// The chord tone the lane of a key picks: D, F, J, K from low to high.
int Lane(char key) {
  const char* at = std::strchr("DFJK", key);
  return at != nullptr && key != '\0' ? int(at - "DFJK") : 0;
}

// A chord of the progression by bar; bars before the first note take the
// chord that leads into it (the last of the progression).
const std::vector<int>& Chord(const TTune& tune, int bar) {
  const int n = int(tune.chords.size());
  return tune.chords[size_t(((bar % n) + n) % n)];
}

// Adds one note into a stereo buffer: a few harmonics under an envelope
// that rises in 6 ms, decays by tau, and is let go over 40 ms at the end.
struct TVoice {
  double amplitude;
  double tau;     // seconds of decay to 1/e
  double second;  // level of the second harmonic
  double third;   // level of the third
  double left, right;
};

void AddNote(std::vector<double>& mix, const TVoice& v, int midi, size_t at, size_t length) {
  const size_t frames = mix.size() / 2;
  const double w = 2.0 * M_PI * Hz(midi) / kSongRate;
  const size_t attack = kSongRate * 6 / 1000, release = kSongRate * 40 / 1000;
  for (size_t i = 0; i < length + release && at + i < frames; ++i) {
    const double t = double(i) / kSongRate;
    double level = v.amplitude * std::exp(-t / v.tau);
    if (i < attack) level *= double(i) / double(attack);
    if (i >= length) level *= 1.0 - double(i - length) / double(release);
    const double p = w * double(i);
    const double s = level * (std::sin(p) + v.second * std::sin(2 * p) + v.third * std::sin(3 * p));
    mix[(at + i) * 2] += s * v.left;
    mix[(at + i) * 2 + 1] += s * v.right;
  }
}

constexpr TVoice kMelody{5200, 0.45, 0.35, 0.12, 0.85, 1.0};
constexpr TVoice kBass{5600, 0.30, 0.50, 0.05, 1.0, 0.9};

// A short bell: the harmonics die faster than the fundamental.
std::vector<int16_t> Bell(int midi) {
  const size_t frames = kKeyRate * 3 / 10;
  const double w = 2.0 * M_PI * Hz(midi) / kKeyRate;
  const size_t attack = kKeyRate * 2 / 1000;
  std::vector<int16_t> v(frames);
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / kKeyRate;
    double level = 9000.0 * std::exp(-t / 0.08);
    if (i < attack) level *= double(i) / double(attack);
    const double p = w * double(i);
    const double s =
        std::sin(p) + 0.4 * std::exp(-t / 0.03) * std::sin(2 * p) + 0.2 * std::exp(-t / 0.02) * std::sin(3 * p);
    v[i] = int16_t(std::lround(std::clamp(level * s, -32767.0, 32767.0)));
  }
  return v;
}

}  // namespace

const TTune& StoryTune() {
  // C, Am, F, G around C5.
  static const TTune tune{72, {{0, 4, 7, 12}, {-3, 0, 4, 9}, {-7, -3, 0, 5}, {-5, -1, 2, 7}}};
  return tune;
}

const TTune& ExtraTune() {
  // Am, F, C, G around A4.
  static const TTune tune{69, {{0, 3, 7, 12}, {-4, 0, 3, 8}, {3, 7, 10, 15}, {-2, 2, 5, 10}}};
  return tune;
}

int MelodyNote(const TTune& tune, const std::vector<TDemoNote>& notes, size_t i) {
  return tune.tonic + Chord(tune, int(i) / kBeatsPerBar)[size_t(Lane(notes[i].key))];
}

std::string TuneWav(const TTune& tune, const std::vector<TDemoNote>& notes) {
  const int32_t last = notes.empty() ? 0 : notes.back().time;
  const size_t frames = size_t(last / kUnitsPerSample) + size_t(kTail * kSongRate);
  std::vector<double> mix(frames * 2, 0.0);
  if (!notes.empty()) {
    // The grid: the first two notes give the beat.
    const int32_t beat = notes.size() > 1 && notes[1].time > notes[0].time ? notes[1].time - notes[0].time : 88200 / 3;
    const size_t beatFrames = size_t(beat / kUnitsPerSample);
    const int countIn = int(notes[0].time / beat);
    const auto frameOf = [&](int b) { return size_t((notes[0].time + int64_t(b) * beat) / kUnitsPerSample); };

    // The melody: each note held to the next one.
    for (size_t i = 0; i < notes.size(); ++i) {
      const size_t at = size_t(notes[i].time / kUnitsPerSample);
      const size_t next = i + 1 < notes.size() ? size_t(notes[i + 1].time / kUnitsPerSample) : at + beatFrames;
      AddNote(mix, kMelody, MelodyNote(tune, notes, i), at, next - at);
    }
    // The bass, root and fifth by turns, from the count-in to the last note.
    const int lastBeat = int((last - notes[0].time) / beat);
    for (int b = -countIn; b <= lastBeat; ++b) {
      const int root = tune.tonic - 24 + Chord(tune, b < 0 ? -1 : b / kBeatsPerBar)[0];
      const int bar = ((b % kBeatsPerBar) + kBeatsPerBar) % kBeatsPerBar;
      AddNote(mix, kBass, bar % 2 == 0 ? root : root + 7, frameOf(b), beatFrames * 9 / 10);
    }
    // The close: tonic in bass and melody, ringing into the tail.
    const size_t end = frameOf(lastBeat + 1), ring = size_t(1.5 * kSongRate);
    AddNote(mix, kBass, tune.tonic - 24, end, ring);
    AddNote(mix, kMelody, tune.tonic, end, ring);
  }
  std::vector<int16_t> samples(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) samples[i] = int16_t(std::lround(std::clamp(mix[i], -32767.0, 32767.0)));
  return songwriter::WavSound(samples, 2, kSongRate);
}

songwriter::TFiles TuneKeySounds(const TTune& tune) {
  return {{"KEY01.WAV", songwriter::WavSound(Bell(tune.tonic + 12))},
          {"KEY02.ADP", songwriter::AdpSound(Bell(tune.tonic + 7))}};
}

}  // namespace demo
