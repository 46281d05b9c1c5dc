// The worst judged frame of a performance: 1023 keyed notes all within
// the 160 ms window ahead of the line, 30 key-downs (one per key number at
// HARD), the sheet's list and the hit lamp, against a memcpy of one
// 640x480x4 screen in the same run. Each iteration puts the notes back to
// waiting first, as the frame marks those it hits. "frame_share" is the
// judged frame's part of a 33.3 ms frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/screens/perform/PerformRules.h"
#include "tests/support/game/NullPerformSink.h"

namespace {

class NullSink : public zotest::NullPerformSink {
 public:
  void MarkNoteRect(const TNoteRect& r) override { benchmark::DoNotOptimize(r); }
  void Judged(const TJudgement& j) override { benchmark::DoNotOptimize(j); }
};

constexpr int kNotes = 1023;
constexpr int64_t kNow = 1000000;
constexpr double kFrameSeconds = 1.0 / 30;

// Scan codes of the three rows, every key number once.
const uint8_t kRows[] = {0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
                         0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
                         0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};

void SetShare(benchmark::State& state) {
  state.counters["frame_share"] = benchmark::Counter(
      kFrameSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_JudgeWorst_Ours(benchmark::State& state) {
  std::vector<TMusicNote> notes;
  for (int i = 0; i < kNotes; ++i)
    notes.push_back({int32_t(kNow + 1 + int64_t(i) * kBadWindow / kNotes), 1, i % 256, i % kKeyNumbers, -1, 0, 0});
  std::vector<TRawKeyEvent> keys;
  for (uint8_t code : kRows) keys.push_back({code, true, 0, uint32_t(keys.size())});
  NullSink sink;
  TPerformRules rules(sink);
  TRulesSettings settings;
  settings.Level = kLevelHard;
  rules.SetSettings(settings);
  rules.SetNotes(notes.data(), kNotes);
  TFrameInput in = ClockFromPlayTime(kNow);
  in.Keys = keys;
  for (auto _ : state) {
    rules.ResetNotes();
    rules.ResetPlayState();
    rules.StartPlay();
    rules.SetPrevious(kNow - 2940, (kNow - 2940) * 5 / 441);
    rules.PlayFrame(1, in);
    benchmark::DoNotOptimize(rules.Score());
  }
  SetShare(state);
}

static void BM_JudgeWorst_Base(benchmark::State& state) {
  std::vector<unsigned char> from(640 * 480 * 4, 7), to(640 * 480 * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  SetShare(state);
}

BENCHMARK(BM_JudgeWorst_Ours);
BENCHMARK(BM_JudgeWorst_Base);  // baseline
