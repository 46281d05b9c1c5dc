// How closely the audible play clock follows what is heard, on a simulated
// device: the null output in its real-time mode gets 512-frame callbacks
// at ManualClock times, late by a seeded jitter, with a known latency; the
// frames are sampled on the tick pattern with jitter of their own; one key
// goes down at the instant each note is heard. The figure is printed and
// recorded, never asserted against a time; only invariants are asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "game/screens/perform/PerformRules.h"
#include "game/screens/perform/PlayClock.h"
#include "media/sound/Zodsound.h"
#include "plat/Clock.h"
#include "plat/NullOutput.h"
#include "plat/RawKeyboard.h"
#include "plat/WaitSet.h"
#include "rtl/Controls.h"
#include "rtl/Streams.h"
#include "tests/support/game/NullPerformSink.h"
#include "tools/songwriter/SongWriter.h"

namespace {

constexpr int64_t kRate = 44100;
constexpr int64_t kPeriod = 512;
constexpr int64_t kLatency = 1024;
constexpr int64_t kSecond = 1000000000;
constexpr int kSeconds = 4;
constexpr int32_t kTimingUsages[] = {4, 22, 7, 9};  // A S D F: key numbers 0..3

class Sink : public zotest::NullPerformSink {
 public:
  void Judged(const TJudgement& j) override { judged.push_back(j); }
  std::vector<TJudgement> judged;
};

struct Figure {
  double eventMean = 0, eventP99 = 0, eventMax = 0;
  double frameMean = 0, frameP99 = 0, frameMax = 0;
  double share = 0;  // events whose judging frame's clock interval holds the note
  bool monotonic = true;
  bool judgedOnceAfterStamp = true;
  int greats = 0, notes = 0;
  int64_t worstUnits = 0;  // largest |error| in play units
};

void Summarise(std::vector<double> errors, double& mean, double& p99, double& max) {
  if (errors.empty()) return;
  for (double& e : errors) e = std::abs(e);
  std::sort(errors.begin(), errors.end());
  double sum = 0;
  for (double e : errors) sum += e;
  mean = sum / double(errors.size());
  p99 = errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
  max = errors.back();
}

// Plays a song on the simulated device and judges one press per note.
Figure Simulate(bool jitter) {
  // The simulation's time in ns; the output's callbacks and cursor follow it.
  std::atomic<uint64_t> now{uint64_t(kSecond)};
  plat::NullOutput* out = nullptr;
  const plat::AudioOutputFactory previous = plat::SetAudioOutputFactory([&] {
    auto output = std::make_unique<plat::NullOutput>([&now] { return now.load(); }, kLatency);
    out = output.get();
    return output;
  });
  Figure figure;
  {
    TWinControl window(nullptr);
    auto* sound = new DirectX::TDSound(&window);
    sound->SetEnabled(true);
    EXPECT_TRUE(sound->Enabled());
    const std::string wav =
        songwriter::WavSound(songwriter::SquareWave(2 * int(kRate) * kSeconds, 1000, 64), 2, uint32_t(kRate));
    TMemoryStream file;
    file.Write(wav.data(), int64_t(wav.size()));
    file.SetPosition(0);
    DirectX::TDSoundStream* stream = sound->CreateStreamFromWave(&file, false, false);
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr || out == nullptr) {
      plat::SetAudioOutputFactory(previous);
      return figure;
    }
    auto playClock = [&] {
      TPlayClock c;
      c.SetFormat(uint32_t(stream->SamplesPerSec()), stream->Channels(), stream->BitsPerSample());
      c.SetOutput(sound->DirectSound()->OutputLatencyFrames(), sound->DirectSound()->OutputFormat().rate);
      return c;
    };
    TPlayClock judgeClock = playClock();

    // Notes every 97 ms over the home row, from 0.2 s on.
    std::vector<TMusicNote> notes;
    for (int64_t t = 17640; t < kRate * 2 * (kSeconds - 1); t += 8555)
      notes.push_back({int32_t(t), 1, 0, int32_t(notes.size() % 4), -1, 0, 0});
    figure.notes = int(notes.size());
    Sink sink;
    TPerformRules rules(sink);
    rules.SetNotes(notes.data(), int(notes.size()));
    rules.ResetPlayState();
    rules.StartPlay();
    plat::RawKeyboard keyboard;
    keyboard.Acquire(true);

    // The device's callbacks, the frame samples and the key-downs, in time
    // order. The device plays on from its first callback at a steady rate;
    // what is heard at time x is the frame (x - start) x rate - latency.
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int64_t> late(0, 1500000);
    std::uniform_int_distribution<int> rare(0, 99);
    std::uniform_int_distribution<int64_t> frameJitter(0, 2000000);
    const int64_t start = int64_t(now.load()) + 1000000;
    std::vector<int64_t> callbacks;
    for (int64_t k = 0; k * kPeriod < kRate * kSeconds; ++k) {
      int64_t at = start + k * kPeriod * kSecond / kRate;
      if (jitter) at += rare(rng) == 0 ? 6000000 : late(rng);
      callbacks.push_back(at);
    }
    std::vector<int64_t> frames;
    static const int64_t kPattern[] = {30, 30, 40};
    for (int64_t at = start + 5000000, i = 0; at < start + (kSeconds - 1) * kSecond; at += kPattern[i++ % 3] * 1000000)
      frames.push_back(at + (jitter ? frameJitter(rng) : 0));
    struct Press {
      int64_t at;
      size_t note;
    };
    std::vector<Press> presses;
    for (size_t i = 0; i < notes.size(); ++i) {
      // The first nanosecond at which the note's frame is heard.
      const int64_t frame = notes[i].Time / 2 + kLatency;
      presses.push_back({start + (frame * kSecond + kRate - 1) / kRate, i});
    }
    auto heard = [&](int64_t at) {
      return std::max<int64_t>(0, (at - start) * kRate / kSecond - kLatency) * 2;
    };

    EXPECT_TRUE(stream->Play(false));
    std::vector<double> eventErrors, frameErrors;
    std::vector<int64_t> pressStamp(notes.size(), -1);
    std::vector<int> judgedCount(notes.size(), 0);
    size_t c = 0, f = 0, p = 0;
    int64_t lastT = 0;
    while (f < frames.size()) {
      const int64_t nextC = c < callbacks.size() ? callbacks[c] : INT64_MAX;
      const int64_t nextP = p < presses.size() ? presses[p].at : INT64_MAX;
      const int64_t nextF = frames[f];
      if (nextC <= nextP && nextC <= nextF) {
        now.store(uint64_t(nextC));
        out->Render(int(kPeriod));
        plat::WaitSet::Settle(std::chrono::seconds(10));
        ++c;
      } else if (nextP <= nextF) {
        now.store(uint64_t(nextP));
        TPlayClock atStamp = playClock();
        const int64_t t = atStamp.PlayTime(int64_t(stream->GetPosition()));
        eventErrors.push_back(double(t - notes[presses[p].note].Time) / 88.2);
        figure.worstUnits = std::max(figure.worstUnits, std::abs(t - notes[presses[p].note].Time));
        plat::UiEvent e;
        e.kind = plat::UiEventKind::KeyDown;
        e.usage = kTimingUsages[presses[p].note % 4];
        e.stampNs = uint64_t(nextP);
        keyboard.Feed(e);
        e.kind = plat::UiEventKind::KeyUp;
        keyboard.Feed(e);
        pressStamp[presses[p].note] = nextP;
        ++p;
      } else {
        now.store(uint64_t(nextF));
        const int64_t t = judgeClock.PlayTime(int64_t(stream->GetPosition()));
        if (t < lastT) figure.monotonic = false;
        frameErrors.push_back(double(t - heard(nextF)) / 88.2);
        figure.worstUnits = std::max(figure.worstUnits, std::abs(t - heard(nextF)));
        plat::RawKeyEvent raw[plat::kRawKeyRing];
        const int n = keyboard.ReadEvents(raw, plat::kRawKeyRing, uint64_t(nextF));
        std::vector<TRawKeyEvent> keys;
        for (int i = 0; i < n; ++i) {
          if (raw[i].stampNs > uint64_t(nextF)) figure.judgedOnceAfterStamp = false;
          keys.push_back({raw[i].code, raw[i].down, int64_t(raw[i].stampNs), raw[i].sequence});
        }
        TFrameInput in = ClockFromPlayTime(t);
        in.StampNs = nextF;
        in.Keys = keys;
        const size_t before = sink.judged.size();
        rules.PlayFrame(1, in);
        for (size_t j = before; j < sink.judged.size(); ++j) {
          const TJudgement& judgement = sink.judged[j];
          if (judgement.How != TJudgement::kPress || judgement.Note < 0) continue;
          const size_t note = size_t(judgement.Note);
          ++judgedCount[note];
          if (pressStamp[note] < 0 || pressStamp[note] > nextF) figure.judgedOnceAfterStamp = false;
          if (judgement.Grade == kGradeGreat) ++figure.greats;
          if (lastT < notes[note].Time && notes[note].Time <= t) figure.share += 1;
        }
        lastT = t;
        ++f;
      }
    }
    for (int count : judgedCount)
      if (count != 1) figure.judgedOnceAfterStamp = false;
    figure.share /= double(std::max<size_t>(1, notes.size()));
    Summarise(eventErrors, figure.eventMean, figure.eventP99, figure.eventMax);
    Summarise(frameErrors, figure.frameMean, figure.frameP99, figure.frameMax);
    stream->Stop();
  }
  plat::SetAudioOutputFactory(previous);
  return figure;
}

TEST(PlayClockTiming, AudibleClockOnASimulatedDevice) {
  // Without jitter the clock is what is heard, to the frame.
  const Figure exact = Simulate(false);
  EXPECT_TRUE(exact.monotonic);
  EXPECT_TRUE(exact.judgedOnceAfterStamp);
  EXPECT_LE(exact.worstUnits, 2);  // one frame at 44.1 kHz
  EXPECT_EQ(exact.greats, exact.notes);

  const Figure real = Simulate(true);
  EXPECT_TRUE(real.monotonic);
  EXPECT_TRUE(real.judgedOnceAfterStamp);
  std::printf(
      "play clock - heard, ms: events mean %.3f p99 %.3f max %.3f; frames mean %.3f p99 %.3f max %.3f; "
      "judged in the note's own frame %.1f %%\n",
      real.eventMean, real.eventP99, real.eventMax, real.frameMean, real.frameP99, real.frameMax,
      100 * real.share);
  ::testing::Test::RecordProperty("event_mean_ms", std::to_string(real.eventMean));
  ::testing::Test::RecordProperty("event_p99_ms", std::to_string(real.eventP99));
  ::testing::Test::RecordProperty("event_max_ms", std::to_string(real.eventMax));
  ::testing::Test::RecordProperty("frame_mean_ms", std::to_string(real.frameMean));
  ::testing::Test::RecordProperty("frame_p99_ms", std::to_string(real.frameP99));
  ::testing::Test::RecordProperty("frame_max_ms", std::to_string(real.frameMax));
  ::testing::Test::RecordProperty("own_frame_share", std::to_string(real.share));
}

}  // namespace
