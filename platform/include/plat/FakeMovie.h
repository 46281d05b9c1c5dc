// The headless twin of the movie decoder, for tests: solid frames at
// given times on the process clock (a ManualClock in tests), no sound, and
// scripted failures. What the screen did with it is counted in a record
// that outlives the decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/Movie.h"

namespace plat {

struct FakeMovieFrame {
  int64_t timeHns = 0;
  uint32_t rgb = 0;  // 0xRRGGBB
};

struct FakeMovieScript {
  std::vector<FakeMovieFrame> frames;
  // Open refuses with this reason.
  bool failOpen = false;
  std::string openRefusal = "not a movie";
  // TimeHns answers nothing.
  bool noTime = false;
  // Poll answers Error once this many frames were shown (-1: never).
  int errorAfter = -1;
};

struct FakeMovieRecord {
  std::atomic<int> opens{0};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> closes{0};
  std::atomic<int> copies{0};
  std::atomic<int> lastCopied{-1};  // index of the frame copied last
  std::atomic<bool> destroyed{false};
};

class FakeMovie final : public MovieDecoder {
 public:
  FakeMovie(FakeMovieScript script, std::shared_ptr<FakeMovieRecord> record);
  ~FakeMovie() override;

  bool Open(std::unique_ptr<ByteSource> source, MoviePixelFormat format, PcmRing* sound, int width,
            int height) override;
  bool HasSound() const override { return false; }
  void SetAudioClock(MovieAudioClock) override {}
  bool Start(int timeoutMs) override;
  bool Running() const override { return running_; }
  MovieStatus Poll() override;
  bool CopyLatest(const MovieTarget& target) override;
  std::optional<int64_t> TimeHns() override;
  bool WaitFrame(int timeoutMs) override;
  bool WaitDecoded(int) override { return true; }
  void Stop() override;
  void Close() override;
  std::string Refusal() const override { return refusal_; }

 private:
  FakeMovieScript script_;
  std::shared_ptr<FakeMovieRecord> record_;
  MoviePixelFormat format_ = MoviePixelFormat::Bgr0;
  MovieTimeline timeline_;
  bool opened_ = false;
  bool started_ = false;
  bool running_ = false;
  bool closed_ = false;
  size_t next_ = 0;    // the first frame not yet shown
  int shown_ = -1;     // the frame Poll chose
  bool shownCopied_ = true;
  std::string refusal_;
};

}  // namespace plat
