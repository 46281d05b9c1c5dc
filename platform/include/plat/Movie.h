// Movies: a decoder reads a movie file from a byte source, puts its sound
// into a PcmRing for a sound stream to play, and hands over its pictures,
// already scaled into the display's pixel format, each when it is due by
// the movie's clock. The opening movie screen drives one; the program
// installs the FFmpeg decoder, tests a FakeMovie.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plat/Clock.h"
#include "plat/PcmRing.h"

namespace plat {

// The caller's open movie file. Calls may raise nothing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to bytes into dst: the count, 0 at the end, -1 on an error.
  virtual int64_t Read(void* dst, int64_t bytes) = 0;
  // To an absolute position; false when it cannot.
  virtual bool SeekTo(int64_t position) = 0;
  virtual int64_t Position() = 0;
  // -1 when unknown.
  virtual int64_t Size() = 0;
};

// The display formats a movie's pictures can be made in.
enum class MoviePixelFormat { Bgr0, Bgr24, Rgb565, Rgb555 };

inline int MovieBytesPerPixel(MoviePixelFormat format) {
  switch (format) {
    case MoviePixelFormat::Bgr0: return 4;
    case MoviePixelFormat::Bgr24: return 3;
    default: return 2;
  }
}

// A locked picture that a frame is copied into: top row, signed pitch.
struct MovieTarget {
  uint8_t* top = nullptr;
  ptrdiff_t pitch = 0;
  int width = 0;
  int height = 0;
};

// What Poll finds: a frame is due and not yet copied; nothing to do yet;
// the pictures have ended; the movie broke (or gave no picture at all).
enum class MovieStatus { Ready, Pending, End, Error };

// The size the movie is stretched to unless told otherwise.
constexpr int kMovieWidth = 640;
constexpr int kMovieHeight = 480;
// The sound a decoder writes: 44.1 kHz, 16 bits, stereo.
constexpr int kMovieSampleRate = 44100;
constexpr int kMovieFrameBytes = 4;
// How much sound Start waits for before the movie plays, and how long at
// most.
constexpr int64_t kMoviePrerollHns = 2500000;
constexpr int kMoviePrerollTimeoutMs = 1000;

// The sound's word on the movie's time: the time of the real sound heard
// so far since the first sample, in units of 100 ns, or nothing while the
// sound does not keep time (no sound, its end heard, a long underrun).
using MovieAudioClock = std::function<std::optional<int64_t>()>;

// The movie's clock: the sound's time from the first sound's stamp on
// while the sound keeps time, else the process clock going on from where
// the movie had got to; never going back. Used on one thread.
class MovieTimeline {
 public:
  void Start(int64_t firstSoundHns, MovieAudioClock audio) {
    audio_ = std::move(audio);
    firstSoundHns_ = firstSoundHns;
    lastHns_ = 0;
    lastWallHns_ = WallHns();
    started_ = true;
  }
  bool Started() const { return started_; }
  std::optional<int64_t> Now() {
    if (!started_) return std::nullopt;
    const int64_t wall = WallHns();
    std::optional<int64_t> heard;
    if (audio_) heard = audio_();
    if (heard)
      lastHns_ = std::max(lastHns_, firstSoundHns_ + *heard);
    else
      lastHns_ += wall - lastWallHns_;
    lastWallHns_ = wall;
    return lastHns_;
  }

 private:
  static int64_t WallHns() { return int64_t(GetClock()->NowNs() / 100); }

  MovieAudioClock audio_;
  int64_t firstSoundHns_ = 0;
  int64_t lastHns_ = 0;
  int64_t lastWallHns_ = 0;
  bool started_ = false;
};

// One movie, opened once. All calls come from one thread (the game's);
// decoding runs on a thread of the decoder's own between Start and Close.
class MovieDecoder {
 public:
  virtual ~MovieDecoder() = default;

  // Opens the movie for pictures of width x height in format and, when it
  // has sound and sound is given, its sound into sound. False with
  // Refusal() telling why; the movie is then unplayable.
  virtual bool Open(std::unique_ptr<ByteSource> source, MoviePixelFormat format, PcmRing* sound,
                    int width = kMovieWidth, int height = kMovieHeight) = 0;
  // The movie's sound goes into the ring given to Open.
  virtual bool HasSound() const = 0;
  // Where the clock gets the sound's time from; set before Start.
  virtual void SetAudioClock(MovieAudioClock clock) = 0;
  // Starts decoding, waits (at most timeoutMs) for a quarter of a second
  // of sound, or for the first picture when there is no sound, then
  // starts the clock. False when not opened or started before.
  virtual bool Start(int timeoutMs = kMoviePrerollTimeoutMs) = 0;
  // Between Start and Stop.
  virtual bool Running() const = 0;
  // Shows the newest due frame (older due ones are dropped) and tells
  // what there is to do.
  virtual MovieStatus Poll() = 0;
  // Copies the frame Poll chose, unless it was copied before; answers
  // whether it copied.
  virtual bool CopyLatest(const MovieTarget& target) = 0;
  // The movie's clock; nothing before Start.
  virtual std::optional<int64_t> TimeHns() = 0;
  // Waits at most timeoutMs for a frame to fall due or the state to
  // change; true when one did.
  virtual bool WaitFrame(int timeoutMs) = 0;
  // Waits at most timeoutMs until every frame the decoder keeps ahead is
  // decoded, or the pictures have ended; true when so. For tests that run
  // the clock faster than real time.
  virtual bool WaitDecoded(int timeoutMs) = 0;
  // Ends decoding; the thread is joined by Close.
  virtual void Stop() = 0;
  // Stops, joins the decoding thread and frees everything.
  virtual void Close() = 0;
  // Why Open refused the movie, or why it broke while playing.
  virtual std::string Refusal() const = 0;
};

using MovieDecoderMaker = std::function<std::unique_ptr<MovieDecoder>()>;

namespace movie_detail {
inline std::mutex& MakerLock() {
  static std::mutex lock;
  return lock;
}
inline MovieDecoderMaker& Maker() {
  static MovieDecoderMaker maker;
  return maker;
}
}  // namespace movie_detail

// Installs the maker of movie decoders and returns the previous one.
inline MovieDecoderMaker SetMovieDecoderMaker(MovieDecoderMaker maker) {
  std::lock_guard<std::mutex> guard(movie_detail::MakerLock());
  std::swap(maker, movie_detail::Maker());
  return maker;
}

// A new decoder from the installed maker; null when none is installed.
inline std::unique_ptr<MovieDecoder> CreateMovieDecoder() {
  MovieDecoderMaker maker;
  {
    std::lock_guard<std::mutex> guard(movie_detail::MakerLock());
    maker = movie_detail::Maker();
  }
  return maker ? maker() : nullptr;
}

}  // namespace plat
