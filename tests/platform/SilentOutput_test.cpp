/*
 * Tests the silent audio outputs. MakeFallbackOutput wraps a primary output and tries it again on
 * each Open. When the primary refuses, the fallback reports one line, only the first time, and its
 * own thread pulls the sink a period at a time until Close. MakeSilentOutput alone refuses formats
 * it cannot play and a null sink. CountingSink only totals the frames it is asked for, and
 * RefusingOutput counts its attempts and always fails.
 */
#include "plat/SilentOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts the frames it is asked for; the samples are ignored.
class CountingSink : public plat::AudioSink {
 public:
  // Atomic because Render runs on the output's thread while the test thread reads the total.
  void Render(unsigned char*, int frames) noexcept override { frames_ += frames; }
  long Frames() const { return frames_.load(); }

 private:
  std::atomic<long> frames_{0};
};

class RefusingOutput : public plat::AudioOutput {
 public:
  explicit RefusingOutput(std::atomic<int>* tries) : tries_(tries) {}
  bool Open(const plat::AudioFormat&, plat::AudioSink*) override {
    ++*tries_;
    return false;
  }
  void Close() override {}
  bool RealTime() const override { return true; }

 private:
  std::atomic<int>* tries_;
};

bool WaitForFrames(const CountingSink& sink, long frames) {
  // Polls for up to about 5 seconds, 5000 steps of 1 ms, for the output's thread to reach the
  // wanted frame count.
  for (int i = 0; i < 5000 && sink.Frames() < frames; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return sink.Frames() >= frames;
}

TEST(SilentOutput, ThreadedFallbackRendersInRealTimeWhenTheOutputCannotOpen) {
  std::atomic<int> tries{0};
  std::vector<std::string> lines;
  auto output = plat::MakeFallbackOutput(std::make_unique<RefusingOutput>(&tries),
                                         [&](const std::string& line) { lines.push_back(line); });
  // The fallback claims real time even before it has been opened.
  EXPECT_TRUE(output->RealTime());
  CountingSink sink;
  ASSERT_TRUE(output->Open({2, 44100, 16}, &sink));
  // Open tried the refusing primary exactly once before falling back.
  EXPECT_EQ(tries.load(), 1);
  ASSERT_EQ(lines.size(), 1u);
  // The mixer is pulled by the output's own thread, a period at a time.
  EXPECT_TRUE(WaitForFrames(sink, 4 * plat::kSilentPeriodFrames));
  output->Close();
  const long after = sink.Frames();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sink.Frames(), after);  // nothing renders once closed

  // Opened again: the primary is tried again, the line is not repeated.
  ASSERT_TRUE(output->Open({1, 22050, 8}, &sink));
  EXPECT_EQ(tries.load(), 2);
  EXPECT_EQ(lines.size(), 1u);
  // The count must grow by at least one more period past the total seen at Close, which shows the
  // thread started again.
  EXPECT_TRUE(WaitForFrames(sink, after + plat::kSilentPeriodFrames));
  output.reset();  // closes
}

TEST(SilentOutput, RefusesWhatNoOutputPlays) {
  auto output = plat::MakeSilentOutput();
  CountingSink sink;
  EXPECT_FALSE(output->Open({3, 44100, 16}, &sink));
  EXPECT_FALSE(output->Open({2, 44100, 24}, &sink));
  EXPECT_FALSE(output->Open({2, 0, 16}, &sink));
  EXPECT_FALSE(output->Open({2, 44100, 16}, nullptr));
  output->Close();
  EXPECT_EQ(sink.Frames(), 0);
}

}  // namespace
