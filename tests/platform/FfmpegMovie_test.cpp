/*
 * Encodes test movies, or crafts MPEG streams, into memory and plays them through the FFmpeg
 * decoder from a MemorySource. Play acts as the mixer: it pulls 10 ms of sound at a time from a
 * PcmRing and feeds the heard frame count back as the movie's audio clock, so pictures follow the
 * sound taken. Frames are identified by the colour of the centre pixel after unpacking each pixel
 * format. Other tests cover playback with no sound, refusal reasons and size caps, mid-stream
 * changes of sound settings and picture size, truncated files, Close during decoding, and the
 * encoder's own determinism and checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plat/FfmpegMovie.h"
#include "plat/PcmRing.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/TestMovie.h"

namespace {

using plat::MovieStatus;
using plat::MoviePixelFormat;
using zotest::Rgb;
using zotest::TestMovie;

class MemorySource : public plat::ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // Clamps the read to the bytes left and returns 0 at or past the end, so the decoder sees end of
  // file and never a negative count.
  int64_t Read(void* dst, int64_t n) override {
    n = std::min<int64_t>(n, int64_t(bytes_.size()) - at_);
    if (n > 0) std::memcpy(dst, bytes_.data() + at_, size_t(n));
    at_ += std::max<int64_t>(n, 0);
    return std::max<int64_t>(n, 0);
  }
  bool SeekTo(int64_t position) override {
    // Seeking to exactly the end is allowed; any further is refused.
    if (position > int64_t(bytes_.size())) return false;
    at_ = position;
    return true;
  }
  int64_t Position() override { return at_; }
  int64_t Size() override { return int64_t(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  int64_t at_ = 0;
};

std::unique_ptr<plat::ByteSource> SourceOf(std::vector<uint8_t> bytes) {
  return std::make_unique<MemorySource>(std::move(bytes));
}

Rgb PixelAt(const std::vector<uint8_t>& picture, MoviePixelFormat format, int x, int y) {
  const int bpp = plat::MovieBytesPerPixel(format);
  // Rows are kMovieWidth pixels of bpp bytes; this does not use the target's stride, so it fits
  // only pictures asked at kMovieWidth.
  const uint8_t* p = picture.data() + (size_t(y) * plat::kMovieWidth + size_t(x)) * size_t(bpp);
  switch (format) {
    case MoviePixelFormat::Bgr0:
    // Both BGR formats store blue, green, red in that order; Bgr0 has a fourth byte that is
    // skipped through bpp.
    case MoviePixelFormat::Bgr24: return {p[2], p[1], p[0]};
    case MoviePixelFormat::Rgb565: {
      const int v = p[0] | p[1] << 8;
      // Unpacks little-endian 5-6-5 bits and shifts each part to 8 bits, so low bits are zero:
      // 0xF800 becomes red 248.
      return {(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3};
    }
    case MoviePixelFormat::Rgb555: {
      const int v = p[0] | p[1] << 8;
      // Same for 5-5-5 bits, with the top bit unused.
      return {((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
    }
  }
  return {};
}

// Plays a movie in 10 ms steps of sound taken from the ring as a mixer
// would, with the clock following the sound taken. Records each frame's
// colour and the time it came at.
struct Played {
  std::vector<int> frames;
  std::vector<int64_t> times;
  int16_t loudest = 0;
  // The loudest sample of each tenth of a second of sound, and the
  // sound's length in frames: what was heard, then the rest to its end.
  std::vector<int16_t> loudestByTenth;
  // Frames of sound taken from the ring in all, counting what was drained after the pictures
  // ended.
  int64_t soundFrames = 0;
  MovieStatus last = MovieStatus::Pending;
};

Played Play(plat::MovieDecoder& movie, plat::PcmRing& ring, MoviePixelFormat format) {
  Played played;
  int64_t heardFrames = 0;
  // Once the sound's end is heard, the process clock takes over.
  movie.SetAudioClock([&]() -> std::optional<int64_t> {
    if (ring.Ended()) return std::nullopt;
    return heardFrames * 10000000 / plat::kMovieSampleRate;
  });
  EXPECT_TRUE(movie.Start());
  std::vector<uint8_t> picture(size_t(plat::kMovieWidth) * plat::kMovieHeight *
                               size_t(plat::MovieBytesPerPixel(format)));
  const plat::MovieTarget target{picture.data(), plat::kMovieWidth * plat::MovieBytesPerPixel(format),
                                 plat::kMovieWidth, plat::kMovieHeight};
  // kStep is 10 ms of frames; the chunk holds two samples per frame, and ring reads are in bytes,
  // so chunk.size() * 2 bytes.
  constexpr int kStep = plat::kMovieSampleRate / 100;
  std::vector<int16_t> chunk(size_t(kStep) * 2);
  for (int pass = 0; pass < 1000; ++pass) {
    // Wait, boundedly, for the decoder to have the step's sound and its
    // frames ready: this clock runs faster than real time.
    for (int i = 0; i < 500 && ring.Readable() < chunk.size() * 2 && !ring.EndMarked(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(movie.WaitDecoded(5000));
    const size_t got = ring.Read(chunk.data(), chunk.size() * 2);
    for (size_t i = 0; i < got / 2; ++i) {
      const auto level = int16_t(std::abs(chunk[i]));
      played.loudest = std::max(played.loudest, level);
      // i / 2 is the frame index within the chunk, which puts each sample in the tenth of a second
      // its frame falls in.
      const size_t tenth = size_t((heardFrames + int64_t(i / 2)) / (plat::kMovieSampleRate / 10));
      if (played.loudestByTenth.size() <= tenth) played.loudestByTenth.resize(tenth + 1);
      played.loudestByTenth[tenth] = std::max(played.loudestByTenth[tenth], level);
    }
    // The clock advances only by whole frames read; when no sound came, WaitFrame bounds the spin
    // to 10 ms.
    if (got)
      heardFrames += int64_t(got / plat::kMovieFrameBytes);
    else
      movie.WaitFrame(10);
    played.last = movie.Poll();
    if (played.last == MovieStatus::Ready) {
      EXPECT_TRUE(movie.CopyLatest(target));
      // A second copy of the same frame must fail, so each shown frame is counted once.
      EXPECT_FALSE(movie.CopyLatest(target)) << "a frame is copied once";
      played.frames.push_back(zotest::MovieColourIndex(PixelAt(picture, format, 320, 240)));
      played.times.push_back(*movie.TimeHns());
    }
    if (played.last == MovieStatus::End || played.last == MovieStatus::Error) break;
  }
  // Drains the sound left after the last picture until the ring reports its end, which gives the
  // full sound length in soundFrames.
  for (int i = 0; i < 2500 && !ring.Ended(); ++i) {
    const size_t got = ring.Read(chunk.data(), chunk.size() * 2);
    heardFrames += int64_t(got / plat::kMovieFrameBytes);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  played.soundFrames = heardFrames;
  return played;
}

}  // namespace

TEST(FfmpegMovie, PlaysEachFrameInOrderAtItsTimeInEachFormat) {
  const std::vector<uint8_t> bytes = zotest::EncodeTestMovie(TestMovie());
  for (MoviePixelFormat format : {MoviePixelFormat::Bgr0, MoviePixelFormat::Bgr24, MoviePixelFormat::Rgb565,
                                  MoviePixelFormat::Rgb555}) {
    SCOPED_TRACE(int(format));
    // A ring of one second of sound.
    plat::PcmRing ring(plat::kMovieSampleRate * plat::kMovieFrameBytes);
    auto movie = plat::MakeFfmpegMovieDecoder();
    EXPECT_FALSE(movie->TimeHns()) << "no time before Start";
    ASSERT_TRUE(movie->Open(SourceOf(bytes), format, &ring)) << movie->Refusal();
    EXPECT_TRUE(movie->HasSound());
    const Played played = Play(*movie, ring, format);
    EXPECT_EQ(played.last, MovieStatus::End);
    ASSERT_EQ(played.frames, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "none dropped at this pace";
    for (size_t i = 0; i < played.times.size(); ++i) {
      // Frame i is due at i * 100 ms (i * 1000000); it may be up to 0.1 ms early (1000) or up to
      // 20 ms late (200000).
      EXPECT_GE(played.times[i], int64_t(i) * 1000000 - 1000) << "frame " << i << " came early";
      EXPECT_LT(played.times[i], int64_t(i) * 1000000 + 200000) << "frame " << i << " came late";
    }
    EXPECT_GT(played.loudest, 4000) << "the tone reached the ring";
    movie->Stop();
    EXPECT_FALSE(movie->Running());
    movie->Close();
  }
}

// Each MPEG audio frame carries its own channel mode and rate, so a spliced
// or damaged file may change them in mid-stream. The sound goes on, each
// frame converted from its own setting, and keeps its length, so the clock
// it drives keeps its pace.
TEST(FfmpegMovie, SoundWhoseSettingChangesMidStreamPlaysOnWithThePictures) {
  struct Case {
    const char* name;
    int channels, rate;
  };
  const Case cases[] = {
      {"stereo to mono", 1, 44100},
      {"44.1 to 22.05 kHz", 2, 22050},
      {"to 48 kHz mono", 1, 48000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::MovieEncodeOptions o = TestMovie();
    o.seconds = 2;
    // The sound changes its setting at 0.8 s of a 2 s movie of 20 frames, whose colours cycle 0 to
    // 9.
    o.soundSwitchAt = 0.8;
    o.channelsAfter = c.channels;
    o.rateAfter = c.rate;
    const std::vector<uint8_t> bytes = zotest::EncodeTestMovie(o);
    plat::PcmRing ring(plat::kMovieSampleRate * plat::kMovieFrameBytes);
    auto movie = plat::MakeFfmpegMovieDecoder();
    ASSERT_TRUE(movie->Open(SourceOf(bytes), MoviePixelFormat::Bgr0, &ring)) << movie->Refusal();
    const Played played = Play(*movie, ring, MoviePixelFormat::Bgr0);
    EXPECT_EQ(played.last, MovieStatus::End);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(i % 10);
    ASSERT_EQ(played.frames, expected);
    for (size_t i = 0; i < played.times.size(); ++i)
      EXPECT_GE(played.times[i], int64_t(i) * 1000000 - 1000) << "frame " << i << " came early";
    // Two seconds, and at most the padding of the last sound frame.
    EXPECT_NEAR(double(played.soundFrames) / plat::kMovieSampleRate, 2.03, 0.04) << "the sound kept its length";
    // The tone in every tenth of a second but the one of the change and
    // the last.
    ASSERT_GE(played.loudestByTenth.size(), 19u);
    for (size_t tenth = 0; tenth < 19; ++tenth) {
      // The change at 0.8 s falls on the edge of tenths 7 and 8, so those two are skipped; the
      // last tenth, 19, is not checked either.
      if (tenth == 7 || tenth == 8) continue;
      EXPECT_GT(played.loudestByTenth[tenth], 4000) << "silent in tenth " << tenth;
    }
    movie->Close();
  }
}

TEST(FfmpegMovie, WithoutSoundTheProcessClockRunsTheMovie) {
  plat::MovieEncodeOptions o = TestMovie();
  o.sound = false;
  o.seconds = 0.3;
  auto movie = plat::MakeFfmpegMovieDecoder();
  // No ring is passed, so the decoder has no sound to follow and must pace frames on the process
  // clock.
  ASSERT_TRUE(movie->Open(SourceOf(zotest::EncodeTestMovie(o)), MoviePixelFormat::Bgr0, nullptr)) << movie->Refusal();
  EXPECT_FALSE(movie->HasSound());
  ASSERT_TRUE(movie->Start());
  std::vector<uint8_t> picture(size_t(plat::kMovieWidth) * plat::kMovieHeight * 4);
  const plat::MovieTarget target{picture.data(), plat::kMovieWidth * 4, plat::kMovieWidth, plat::kMovieHeight};
  std::vector<int> frames;
  MovieStatus status = MovieStatus::Pending;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The 10 s real-time bound keeps a stuck decoder from hanging the test.
  while (status != MovieStatus::End && status != MovieStatus::Error && std::chrono::steady_clock::now() < until) {
    movie->WaitFrame(10);
    status = movie->Poll();
    if (status == MovieStatus::Ready && movie->CopyLatest(target))
      frames.push_back(zotest::MovieColourIndex(PixelAt(picture, MoviePixelFormat::Bgr0, 320, 240)));
  }
  EXPECT_EQ(status, MovieStatus::End);
  // 0.3 s at one frame per 100 ms gives three frames.
  EXPECT_EQ(frames, std::vector<int>({0, 1, 2}));
}

TEST(FfmpegMovie, RefusesWhatIsNotAnMpegMovieOfMpegCodecs) {
  plat::MovieEncodeOptions mpeg4 = TestMovie();
  mpeg4.mpeg4Video = true;
  std::vector<uint8_t> garbage(65536);
  // A fixed seed gives the same garbage on every run.
  std::mt19937 rng(5);
  for (uint8_t& b : garbage) b = uint8_t(rng());
  const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "not an MPEG movie"},
      {"garbage", garbage, "not an MPEG movie"},
      {"playlist naming a movie", text("#EXTM3U\n#EXTINF:1,\nother.mpg\n"), "not an MPEG movie"},
      {"concat list", text("ffconcat version 1.0\nfile other.mpg\n"), "not an MPEG movie"},
      {"MPEG-4 part 2 video", zotest::EncodeTestMovie(mpeg4), "video codec not allowed: mpeg4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::PcmRing ring(plat::kMovieSampleRate * plat::kMovieFrameBytes);
    auto movie = plat::MakeFfmpegMovieDecoder();
    EXPECT_FALSE(movie->Open(SourceOf(c.bytes), MoviePixelFormat::Bgr0, &ring));
    EXPECT_EQ(movie->Refusal(), c.reason);
    EXPECT_FALSE(movie->Start()) << "nothing to start";
    // A refused movie writes no sound into the ring.
    EXPECT_EQ(ring.Readable(), 0u);
  }
  auto movie = plat::MakeFfmpegMovieDecoder();
  // A null source is refused.
  EXPECT_FALSE(movie->Open(nullptr, MoviePixelFormat::Bgr0, nullptr));
}

// The caps on what a movie file may declare: a picture side of at most
// 4096 (MPEG-2's size extension reaches 16383), and a sound of 8 to 192 kHz
// in 1 to 8 channels (a sound stream without a single frame header has
// neither rate nor channels). The size asked for the pictures has the same
// cap.
TEST(FfmpegMovie, SizeAndRateCapsRefuseTheMovie) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int width, height;
    const char* reason;  // null: opens
  };
  const Case cases[] = {
      {"4096 wide", zotest::CraftedMpeg2Video(4096, 64), 640, 480, nullptr},
      {"4097 wide", zotest::CraftedMpeg2Video(4097, 64), 640, 480, "bad video size"},
      {"4097 high", zotest::CraftedMpeg2Video(64, 4097), 640, 480, "bad video size"},
      {"16383 wide", zotest::CraftedMpeg2Video(16383, 16), 640, 480, "bad video size"},
      {"in a program stream", zotest::CraftedProgramStream(zotest::CraftedMpeg2Video(4100, 48), 0), 640, 480,
       "bad video size"},
      {"sound without a rate", zotest::CraftedProgramStream(zotest::CraftedMpeg2Video(64, 48)), 640, 480,
       "bad audio format"},
      {"pictures asked 4097 wide", zotest::EncodeTestMovie(TestMovie()), 4097, 480, "bad picture size"},
      {"pictures asked 0 high", zotest::EncodeTestMovie(TestMovie()), 640, 0, "bad picture size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::PcmRing ring(plat::kMovieSampleRate * plat::kMovieFrameBytes);
    auto movie = plat::MakeFfmpegMovieDecoder();
    const bool opened = movie->Open(SourceOf(c.bytes), MoviePixelFormat::Bgr0, &ring, c.width, c.height);
    if (c.reason == nullptr) {
      EXPECT_TRUE(opened) << movie->Refusal();
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(movie->Refusal(), c.reason);
    EXPECT_FALSE(movie->Start()) << "nothing to start";
    EXPECT_EQ(ring.Readable(), 0u);
  }
}

// The picture size may change at any sequence header: the scaler is set
// up for each picture's own size and format, into the size asked for. (A
// scaler kept from a larger picture would read past a smaller one.)
TEST(FfmpegMovie, PicturesWhoseSizeChangesMidStreamAreScaledEachFromItsOwn) {
  // Four sequences of four pictures each, at 64x48, 96x64, 32x16 and 64x48, make 16 pictures with
  // three size changes.
  std::vector<uint8_t> video = zotest::CraftedMpeg2Video(64, 48, 4);
  for (const auto& [width, height] : {std::pair{96, 64}, std::pair{32, 16}, std::pair{64, 48}}) {
    const std::vector<uint8_t> part = zotest::CraftedMpeg2Video(width, height, 4);
    video.insert(video.end(), part.begin(), part.end());
  }
  for (const bool inProgramStream : {false, true}) {
    SCOPED_TRACE(inProgramStream);
    auto movie = plat::MakeFfmpegMovieDecoder();
    ASSERT_TRUE(movie->Open(SourceOf(inProgramStream ? zotest::CraftedProgramStream(video, 0) : video),
                            MoviePixelFormat::Bgr24, nullptr, 40, 30))
        << movie->Refusal();
    ASSERT_TRUE(movie->Start());
    // Every picture is scaled to 40x30 Bgr24, so the stride is 120 bytes.
    std::vector<uint8_t> picture(40 * 30 * 3);
    const plat::MovieTarget target{picture.data(), 40 * 3, 40, 30};
    int frames = 0;
    MovieStatus status = MovieStatus::Pending;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status != MovieStatus::End && status != MovieStatus::Error && std::chrono::steady_clock::now() < until) {
      movie->WaitFrame(10);
      status = movie->Poll();
      if (status == MovieStatus::Ready && movie->CopyLatest(target)) ++frames;
    }
    EXPECT_EQ(status, MovieStatus::End) << movie->Refusal();
    // Sixteen pictures; the decoder may lose the one at each change.
    EXPECT_GE(frames, 13) << "the pictures after each change are shown";
  }
}

TEST(FfmpegMovie, TruncatedMoviePlaysWhatItHasThenEnds) {
  plat::MovieEncodeOptions o = TestMovie();
  o.seconds = 3;
  std::vector<uint8_t> bytes = zotest::EncodeTestMovie(o);
  // Half of a 3 s movie: it must end with End, not Error.
  bytes.resize(bytes.size() / 2);
  plat::PcmRing ring(plat::kMovieSampleRate * plat::kMovieFrameBytes);
  auto movie = plat::MakeFfmpegMovieDecoder();
  ASSERT_TRUE(movie->Open(SourceOf(bytes), MoviePixelFormat::Bgr24, &ring)) << movie->Refusal();
  const Played played = Play(*movie, ring, MoviePixelFormat::Bgr24);
  EXPECT_EQ(played.last, MovieStatus::End);
  ASSERT_FALSE(played.frames.empty());
  EXPECT_LT(played.frames.size(), 30u);
  // The frames that do play come in order, their colours cycling 0 to 9.
  for (size_t i = 0; i < played.frames.size(); ++i) EXPECT_EQ(played.frames[i], int(i % 10));
}

TEST(FfmpegMovie, ThreadedCloseDuringPlaybackJoinsAtOnce) {
  plat::MovieEncodeOptions o = TestMovie();
  o.seconds = 5;
  const std::vector<uint8_t> bytes = zotest::EncodeTestMovie(o);
  // Closing at once and after 30 ms catches the decoder at different points; Close must return
  // within 2 s either way and leave it not running.
  for (int waitMs : {0, 30}) {
    SCOPED_TRACE(waitMs);
    // A quarter-second ring that no one reads fills quickly, which leaves the decoder waiting.
    plat::PcmRing ring(plat::kMovieSampleRate * plat::kMovieFrameBytes / 4);
    auto movie = plat::MakeFfmpegMovieDecoder();
    ASSERT_TRUE(movie->Open(SourceOf(bytes), MoviePixelFormat::Bgr0, &ring));
    // No one reads the sound: the decoder fills its rings and waits.
    ASSERT_TRUE(movie->Start(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    movie->Poll();
    const auto before = std::chrono::steady_clock::now();
    movie->Close();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_FALSE(movie->Running());
  }
}

TEST(MovieEncoder, SameOptionsGiveTheSameBytes) {
  plat::MovieEncodeOptions o;
  o.width = 64;
  o.height = 48;
  o.seconds = 0.5;
  const std::vector<uint8_t> a = zotest::EncodeTestMovie(o);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, zotest::EncodeTestMovie(o));
  o.intraOnly = true;
  // intraOnly must change the output, so the option takes effect.
  EXPECT_NE(a, zotest::EncodeTestMovie(o));

  struct Case {
    const char* name;
    int width, height, fps;
    double seconds;
  };
  const Case bad[] = {{"odd width", 63, 48, 10, 1}, {"no rate", 64, 48, 0, 1}, {"no time", 64, 48, 10, 0},
                      {"too wide", 8192, 48, 10, 1}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    plat::MovieEncodeOptions b;
    b.width = c.width;
    b.height = c.height;
    b.fps = c.fps;
    b.seconds = c.seconds;
    // out is filled beforehand, so the check shows that a failed encode empties it and sets an
    // error.
    std::vector<uint8_t> out{1, 2, 3};
    std::string error;
    EXPECT_FALSE(plat::EncodeMovie(b, out, &error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(error.empty());
  }
}
