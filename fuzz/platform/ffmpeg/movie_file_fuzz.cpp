// The opening movie's file through the FFmpeg decoder, from memory: open
// it, then play it on a clock that jumps ahead, taking its sound and every
// frame that falls due, so a damaged file reaches the demuxer, both
// decoders, the scaler and the resampler. The first byte picks the picture
// format (low two bits) and whether the sound is taken (bit 2).
//
// Each input is bounded: the file's size, the rounds, the frames taken and
// a second of real time, so no movie (however long it claims to be) can
// stall the run; Close then stops the decode thread at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plat/Clock.h"
#include "plat/FfmpegMovie.h"
#include "plat/PcmRing.h"

namespace {

constexpr size_t kMaxFileBytes = 256 * 1024;  // scripts/test lets the fuzz run's inputs grow to it
constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr int kMaxRounds = 400;
constexpr int kMaxFrames = 40;
constexpr int kWaitMs = 20;
constexpr uint32_t kStepMs = 250;
constexpr auto kRealTimeCap = std::chrono::seconds(1);

class MovieFuzzSource : public plat::ByteSource {
 public:
  MovieFuzzSource(const uint8_t* data, size_t size) : data_(data), size_(int64_t(size)) {}
  int64_t Read(void* dst, int64_t bytes) override {
    const int64_t n = std::max<int64_t>(0, std::min(bytes, size_ - at_));
    if (n > 0) std::memcpy(dst, data_ + at_, size_t(n));
    at_ += n;
    return n;
  }
  bool SeekTo(int64_t position) override {
    if (position < 0 || position > size_) return false;
    at_ = position;
    return true;
  }
  int64_t Position() override { return at_; }
  int64_t Size() override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t at_ = 0;
};

plat::ManualClock& MovieFuzzClock() {
  static const std::shared_ptr<plat::ManualClock> clock = [] {
    auto c = std::make_shared<plat::ManualClock>();
    plat::SetClock(c);
    return c;
  }();
  return *clock;
}

void DrainSound(plat::PcmRing& ring) {
  static uint8_t sink[16384];
  while (ring.Read(sink, sizeof sink) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxFileBytes) return 0;
  plat::ManualClock& clock = MovieFuzzClock();
  const plat::MoviePixelFormat formats[] = {plat::MoviePixelFormat::Bgr0, plat::MoviePixelFormat::Bgr24,
                                            plat::MoviePixelFormat::Rgb565, plat::MoviePixelFormat::Rgb555};
  const plat::MoviePixelFormat format = formats[data[0] & 3];
  const bool withSound = (data[0] & 4) == 0;

  plat::PcmRing ring(size_t(plat::kMovieSampleRate) * plat::kMovieFrameBytes);
  auto movie = plat::MakeFfmpegMovieDecoder();
  if (!movie->Open(std::make_unique<MovieFuzzSource>(data + 1, size - 1), format, withSound ? &ring : nullptr, kWidth,
                   kHeight)) {
    if (movie->Refusal().empty() || movie->Start(0)) std::abort();
    return 0;
  }
  if (!withSound && movie->HasSound()) std::abort();
  if (!movie->Start(kWaitMs) || !movie->TimeHns()) std::abort();

  const int bpp = plat::MovieBytesPerPixel(format);
  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * size_t(bpp));
  const plat::MovieTarget target{picture.data(), kWidth * bpp, kWidth, kHeight};
  const auto until = std::chrono::steady_clock::now() + kRealTimeCap;
  int frames = 0;
  for (int round = 0; round < kMaxRounds && frames < kMaxFrames && std::chrono::steady_clock::now() < until;
       ++round) {
    DrainSound(ring);
    movie->WaitDecoded(kWaitMs);
    clock.AdvanceMs(kStepMs);
    const plat::MovieStatus status = movie->Poll();
    if (status == plat::MovieStatus::Ready) {
      // A frame chosen is copied exactly once.
      if (!movie->CopyLatest(target) || movie->CopyLatest(target)) std::abort();
      ++frames;
    } else if (status == plat::MovieStatus::Error) {
      if (movie->Refusal().empty()) std::abort();
      break;
    } else if (status == plat::MovieStatus::End) {
      break;
    }
  }
  movie->Stop();
  if (movie->Running()) std::abort();
  movie->Close();
  return 0;
}
