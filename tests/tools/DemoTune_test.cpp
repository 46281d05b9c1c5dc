// The demo songs' tunes: every note of a chart starts a melody note of the
// pitch the tune gives it, so a player who hits the notes hears each one.
#include "tools/mkdemo/DemoTune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Types.h"

namespace {

constexpr size_t kWavHeader = 44;  // "RIFF", "fmt " of 16 bytes, "data"
constexpr double kRate = 44100;
constexpr size_t kWindow = 1764;  // 40 ms
constexpr size_t kGap = 88;       // 2 ms

// The left channel of a 16-bit stereo WAV made by the song writer.
std::vector<double> LeftChannel(const std::string& wav) {
  std::vector<double> left;
  for (size_t at = kWavHeader; at + 4 <= wav.size(); at += 4)
    left.push_back(double(int16_t(LoadLE16(reinterpret_cast<const uint8_t*>(wav.data() + at)))));
  return left;
}

// The strength of one frequency in samples [from, from + kWindow).
double Goertzel(const std::vector<double>& s, size_t from, double hz) {
  const double w = 2.0 * M_PI * hz / kRate, k = 2.0 * std::cos(w);
  double a = 0, b = 0;
  for (size_t i = from; i < from + kWindow && i < s.size(); ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  return std::sqrt(a * a + b * b - k * a * b);
}

TEST(DemoTune, EveryChartNoteStartsAMelodyNoteOfItsPitch) {
  struct Song {
    const char* name;
    const demo::TTune& tune;
    const std::vector<demo::TDemoNote>& notes;
  };
  for (const Song& song :
       {Song{"story", demo::StoryTune(), demo::StoryNotes()}, Song{"extra", demo::ExtraTune(), demo::ExtraNotes()}}) {
    SCOPED_TRACE(song.name);
    const std::vector<double> left = LeftChannel(demo::TuneWav(song.tune, song.notes));
    ASSERT_GT(left.size() * 2, size_t(song.notes.back().time)) << "the song outlasts its last note";
    for (size_t i = 0; i < song.notes.size(); ++i) {
      SCOPED_TRACE(i);
      const size_t at = size_t(song.notes[i].time / 2);
      const double hz = 440.0 * std::pow(2.0, (demo::MelodyNote(song.tune, song.notes, i) - 69) / 12.0);
      const double after = Goertzel(left, at + kGap, hz), before = Goertzel(left, at - kGap - kWindow, hz);
      EXPECT_GT(after, 4 * before);
      // Clearly heard, not a faint trace.
      EXPECT_GT(after, 1e5);
    }
  }
}

}  // namespace
