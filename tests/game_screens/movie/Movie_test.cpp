/*
 * Drives the real movie screen on the screen rig the way the movie runner does: Start makes, sets
 * up, opens and plays it, Pass runs one loop step without the wait, and Close undoes each step in
 * reverse and checks that no memory-manager records are left. The fake decoder, installed through
 * the global decoder maker, scripts frame times, colours, errors and open refusals. The real
 * decoder is fed encoded test movies, both to check that unplayable files are refused and to check
 * that frames keep pace with sound pumped through the software mixer. The fixture saves and
 * restores the decoder maker and resets the game records around every test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/screens/movie/MovieU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "plat/FakeMovie.h"
#include "plat/FfmpegMovie.h"
#include "plat/VirtualKeys.h"
#include "plat/WaitSet.h"
#include "tests/support/TestMovie.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/ScreenRig.h"

namespace {

// Frame times are in 100 ns units, so 100 * kHnsPerMs is 100 ms, which is 1,000,000 units.
constexpr int64_t kHnsPerMs = 10000;
// A block of the movie's sound stream: 125 ms at 44.1 kHz, 16-bit stereo.
constexpr size_t kBlockBytes = 5512 * 4;

using zotest::Rgb;
using zotest::TestMovie;

// Returns the bytes as a string so they can be written with WriteFileBytes or cut with substr, as
// the truncated-movie test does.
std::string Encode(const plat::MovieEncodeOptions& o) {
  const std::vector<uint8_t> bytes = zotest::EncodeTestMovie(o);
  return std::string(bytes.begin(), bytes.end());
}

// The pixel of a picture in any of the display's formats.
Rgb PixelOf(TZoRGBBits* bits, int x, int y) {
  // The picture stays locked for the whole read, so PixelPtr is only used while the lock is held.
  TZoLockGuard<TZoRGBBits> lock(bits);
  const uint8_t* p = bits->PixelPtr(x, y);
  switch (bits->PixFormat()) {
    case pf32_888:
    // 24 and 32-bit pixels are stored blue, green, red in memory, so the bytes are reversed.
    case pf24_888: return {p[2], p[1], p[0]};
    case pf16_565: {
      // Reads a little-endian 565 value and scales each field up to 8 bits: 0x1106 gives red 2<<3
      // = 0x10, green 8<<2 = 0x20 and blue 6<<3 = 0x30.
      const int v = p[0] | p[1] << 8;
      return {(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3};
    }
    // Unknown formats give -1s, which match no real colour, so any comparison fails.
    default: return {-1, -1, -1};
  }
}

class MovieTest : public ::testing::Test {
 protected:
  // Clearing the maker means a test without UseFake has no decoder at all; TearDown puts the saved
  // maker back.
  void SetUp() override {
    ResetGameRecords();
    previousMaker_ = plat::SetMovieDecoderMaker(nullptr);
  }
  void TearDown() override {
    // Close runs before the rig is reset because it uses the rig's form.
    if (movie) Close();
    rig.reset();
    plat::SetMovieDecoderMaker(previousMaker_);
    ResetGameRecords();
  }

  // The first Step settles the rig before records_ is taken, so Close's count check sees only what
  // the movie made.
  void MakeRig(zotest::GameRigOptions options = {}) {
    rig = std::make_unique<zotest::ScreenRig>(std::vector<zotest::ScreenPicture>{}, options);
    rig->Step();
    records_ = MemMan->Count();
  }
  std::filesystem::path Folder() { return rig->GetShell().rig.Folder(); }
  plat::ManualClock& Clock() { return rig->GetShell().rig.Clock(); }
  plat::HeadlessPresenter& Presenter() { return rig->GetShell().rig.Presenter(); }
  // rfind with a position of 0 is a prefix test: the count covers only events that begin with
  // "exit ".
  int Exits() const {
    int n = 0;
    for (const std::string& e : rig->Events()) n += e.rfind("exit ", 0) == 0;
    return n;
  }

  // The fake decoder for the next opens, with frames every 100 ms.
  std::shared_ptr<plat::FakeMovieRecord> UseFake(plat::FakeMovieScript script = {}, int frames = 100) {
    // An empty script gets frames 100 ms apart, frame i at i * 1,000,000 units, with colours
    // counting up from 0x102030.
    if (script.frames.empty())
      for (int i = 0; i < frames; ++i) script.frames.push_back({int64_t(i) * 100 * kHnsPerMs, 0x102030u + uint32_t(i)});
    auto record = std::make_shared<plat::FakeMovieRecord>();
    // Each decoder the maker builds reports into the same shared record, which the test keeps and
    // reads.
    plat::SetMovieDecoderMaker([script, record] { return std::make_unique<plat::FakeMovie>(script, record); });
    // Writes a file under the name Start opens by default.
    zotest::WriteFileBytes(Folder() / "VLOP.mpg", "fake");
    return record;
  }

  // As the movie runner does: made, set up, opened, cursor hidden,
  // attached, the update hook, panel mode, the counters reset, played.
  // False when the set-up or the open fails (the movie is then skipped).
  bool Start(int surfaceMode = 0, const char* name = "VLOP.mpg") {
    movie = MemMan->CreateVCL<TMovieUnit>();
    // On a failed set-up or open, movie is still set, so Close and TearDown can still free it.
    if (movie == nullptr || !movie->Setup(rig->Files(), surfaceMode)) return false;
    if (!movie->OpenMovie(name)) return false;
    TGameForm* form = rig->Form();
    form->SetCursorKind(-1);
    form->AttachPanel(movie->Panel());
    // Every frame update passes its ticks to the movie, so UpdateFrame is what drives decoding and
    // copying.
    form->SetUpdateHook([this](int ticks) { movie->UpdateMovie(ticks); });
    form->EnterPanelMode();
    form->ResetFrameCounters();
    movie->Play();
    return true;
  }
  // One pass of the runner's loop, without the wait.
  void Pass() {
    // UpdateFrame(0) runs the update hook; DrawCustomFrame presents whatever the movie copied in
    // custom-frame mode.
    rig->Form()->UpdateFrame(0);
    rig->Form()->DrawCustomFrame();
  }
  void Close() {
    TGameForm* form = rig->Form();
    // The hook goes first so no later frame update reaches a movie that is being closed and
    // deleted.
    form->SetUpdateHook(nullptr);
    // After a failed Start the panel was never attached, so it is only detached when it has a
    // parent.
    if (movie->Panel()->Parent() != nullptr) form->DetachPanel(movie->Panel());
    form->SetCursorKind(0);
    movie->CloseMovie();
    movie->Release();
    MemMan->Delete(movie);
    // Compares against the count taken in MakeRig.
    EXPECT_EQ(MemMan->Count(), records_) << "records left by the movie";
  }

  std::unique_ptr<zotest::ScreenRig> rig;
  // Set by Start and freed by Close.
  TMovieUnit* movie = nullptr;

 private:
  plat::MovieDecoderMaker previousMaker_;
  size_t records_ = 0;
};

TEST_F(MovieTest, TreeDumpAndHooksOfCustomFrameMode) {
  MakeRig();
  auto record = UseFake({}, 3);
  ASSERT_TRUE(Start());
  EXPECT_EQ(movie->DumpTree(),
            "MoviePanel TZoRGBPanel at=0,0 size=640x480 keys OnMouseDown=MoviePanelMouseDown"
            " OnKeyDown=MoviePanelKeyDown\n");
  EXPECT_EQ(movie->SoundStream(), nullptr) << "a movie without sound has no stream";
  // Opening and playing started the decoder exactly once.
  EXPECT_EQ(record->starts, 1);
  // A frame is presented once: a pass that finds nothing new presents
  // nothing.
  const int before = Presenter().Presents();
  Pass();
  EXPECT_EQ(record->copies, 1);
  EXPECT_EQ(Presenter().Presents(), before + 1);
  for (int i = 0; i < 5; ++i) Pass();
  EXPECT_EQ(Presenter().Presents(), before + 1);
  // The corner pixel holds frame 0's colour, 0x102030.
  EXPECT_EQ(PixelOf(rig->Form()->DDraw->BackSurface(), 639, 479), (Rgb{0x10, 0x20, 0x30}));
  // The end of the frames ends the movie with code 0.
  Clock().AdvanceMs(250);
  Pass();
  EXPECT_EQ(record->lastCopied, 2) << "the newest due frame";
  // With no frames left, this pass ends the movie.
  Pass();
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(rig->Events(), std::vector<std::string>({"cursor -1", "exit 0"}));
  EXPECT_EQ(record->stops, 1);
  Close();
  EXPECT_EQ(record->closes, 1);
  EXPECT_TRUE(record->destroyed);
  // The hook is gone with the screen: custom frames present again.
  const int after = Presenter().Presents();
  rig->Form()->DrawCustomFrame();
  EXPECT_EQ(Presenter().Presents(), after + 1);
}

TEST_F(MovieTest, AClickEndsAtOnceAndSpaceOrEnterAfterTwoSeconds) {
  MakeRig();
  struct Case {
    const char* name;
    bool noTime;
    int atMs;
    uint16_t key;  // 0: a click
    bool ends;
  };
  // A click ends the movie at any time; space and enter only from 2000 ms on; escape and other
  // keys never; with noTime set, space ends it at once.
  const Case cases[] = {
      {"click at 0.5 s", false, 500, 0, true},
      {"space at 1.999 s", false, 1999, plat::vk::kSpace, false},
      {"enter at 1.999 s", false, 1999, plat::vk::kReturn, false},
      {"space at 2.000 s", false, 2000, plat::vk::kSpace, true},
      {"enter at 2.000 s", false, 2000, plat::vk::kReturn, true},
      {"escape at 3 s", false, 3000, plat::vk::kEscape, false},
      {"A at 3 s", false, 3000, 'A', false},
      {"space without a time", true, 0, plat::vk::kSpace, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::FakeMovieScript script;
    script.noTime = c.noTime;
    auto record = UseFake(script);
    // Only this case's events are kept, so Exits counts just its end.
    rig->ClearEvents();
    ASSERT_TRUE(Start());
    Clock().AdvanceMs(uint32_t(c.atMs));
    if (c.key == 0)
      rig->Click("MoviePanel");
    else
      rig->Key(c.key);
    EXPECT_EQ(!movie->IsPlaying(), c.ends);
    EXPECT_EQ(Exits(), c.ends ? 1 : 0);
    EXPECT_EQ(record->stops, c.ends ? 1 : 0);
    // Nothing acts after the end.
    if (c.ends) {
      // Once the movie has ended, further clicks, keys and passes leave the exit and stop counts
      // at 1.
      rig->Click("MoviePanel");
      rig->Key(plat::vk::kSpace);
      Pass();
      EXPECT_EQ(Exits(), 1);
      EXPECT_EQ(record->stops, 1);
    }
    // Each case gets a fresh movie from the maker that UseFake has just replaced.
    Close();
  }
}

TEST_F(MovieTest, AnErrorWhilePlayingEndsTheMovieWithOneLogLine) {
  MakeRig();
  plat::FakeMovieScript script;
  script.errorAfter = 2;
  auto record = UseFake(script, 10);
  ASSERT_TRUE(Start());
  const int lines = ErrLog.Count();
  // Each pass is followed by 100 ms so frames keep coming due; the loop stops when playing ends,
  // after at most 5 passes.
  for (int i = 0; i < 5 && movie->IsPlaying(); ++i) {
    Pass();
    Clock().AdvanceMs(100);
  }
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(Exits(), 1);
  ASSERT_EQ(ErrLog.Count(), lines + 1);
  EXPECT_EQ(ErrLog.Lines().back(), "Movie: a scripted error");
}

TEST_F(MovieTest, AFailedOpenIsLoggedAndLeavesNothing) {
  MakeRig();
  plat::FakeMovieScript script;
  script.failOpen = true;
  // The refusal text comes back in the log after the "Movie: " prefix.
  script.openRefusal = "not a movie";
  auto record = UseFake(script);
  const int lines = ErrLog.Count();
  EXPECT_FALSE(Start());
  ASSERT_EQ(ErrLog.Count(), lines + 1);
  EXPECT_EQ(ErrLog.Lines().back(), "Movie: not a movie");
  // No decoder installed at all.
  Close();
  plat::SetMovieDecoderMaker(nullptr);
  EXPECT_FALSE(Start());
  EXPECT_EQ(ErrLog.Lines().back(), "Movie: no movie decoder");
}

TEST_F(MovieTest, SurfaceModeCopiesFramesIntoThePanelsSurface) {
  MakeRig();
  plat::FakeMovieScript script;
  script.frames = {{0, 0xC01020}, {100 * kHnsPerMs, 0x20C010}};
  auto record = UseFake(script);
  ASSERT_TRUE(Start(1));
  DirectX::TDSurface* surface = movie->PanelSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(movie->MoviePanel->Image(), surface);
  // The surface follows PixelBytes: 4 gives 32-bit, anything else 24-bit.
  EXPECT_EQ(surface->PixFormat(), PixelBytes.load() == 4 ? pf32_888 : pf24_888);
  const int presents = Presenter().Presents();
  rig->Form()->UpdateFrame(0);
  EXPECT_EQ(PixelOf(surface, 5, 5), (Rgb{0xC0, 0x10, 0x20}));
  EXPECT_TRUE(movie->MoviePanel->GetModified());
  // In surface mode the frame goes into the panel's surface and is marked modified; nothing is
  // presented until the rig draws the panel.
  EXPECT_EQ(Presenter().Presents(), presents) << "no custom frame in surface mode";
  rig->Step();
  EXPECT_EQ(PixelOf(rig->Target(), 320, 240), (Rgb{0xC0, 0x10, 0x20})) << "drawn by the panel";
  EXPECT_FALSE(movie->MoviePanel->GetModified());
  // The second frame, due at 100 ms, marks the panel modified again.
  Clock().AdvanceMs(100);
  rig->Form()->UpdateFrame(0);
  EXPECT_TRUE(movie->MoviePanel->GetModified());
  rig->Step();
  EXPECT_EQ(PixelOf(rig->Target(), 320, 240), (Rgb{0x20, 0xC0, 0x10}));
  EXPECT_EQ(record->copies, 2);
}

// The real decoder: files that are not a plain MPEG movie are refused
// before anything is decoded, each with one line in the log.
TEST_F(MovieTest, UnplayableFilesAreSkippedWithOneLogLine) {
  MakeRig();
  plat::SetMovieDecoderMaker(&plat::MakeFfmpegMovieDecoder);
  const std::string valid = Encode(TestMovie());
  plat::MovieEncodeOptions mpeg4 = TestMovie();
  mpeg4.mpeg4Video = true;
  mpeg4.seconds = 0.3;
  // The playlist case names this playable file, so its refusal cannot come from a missing target.
  zotest::WriteFileBytes(Folder() / "other.mpg", valid);
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
  };
  const Case cases[] = {
      {"missing", ""},
      {"garbage", std::string(4096, '\x5A')},
      {"playlist", "#EXTM3U\n#EXTINF:1,\nother.mpg\n"},
      {"mpeg-4 video", Encode(mpeg4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no file; the "missing" case writes none.
    std::filesystem::remove(Folder() / "VLOP.mpg");
    if (!c.bytes.empty()) zotest::WriteFileBytes(Folder() / "VLOP.mpg", c.bytes);
    const int lines = ErrLog.Count();
    EXPECT_FALSE(Start());
    ASSERT_EQ(ErrLog.Count(), lines + 1);
    EXPECT_EQ(ErrLog.Lines().back().rfind("Movie: ", 0), 0u) << ErrLog.Lines().back();
    // No decoder is kept after a refusal.
    EXPECT_EQ(movie->Decoder(), nullptr);
    Close();
  }
}

// The movie's stream is made and freed on the window's sound device while
// the wait thread's fades make and free theirs on it: both under the
// window's sound lock. (The fake decoder has no sound, so every open makes
// the stream and frees it again.)
TEST_F(MovieTest, ThreadedOpensMeetTheFadesUnderTheSoundLock) {
  MakeRig();
  UseFake({}, 3);
  movie = MemMan->CreateVCL<TMovieUnit>();
  ASSERT_TRUE(movie->Setup(rig->Files(), 0));
  TGameForm* form = rig->Form();
  std::atomic<bool> stop{false};
  // Keeps creating and releasing a silent buffer on the form's sound device while the main thread
  // opens and closes.
  std::thread fades([&] {
    while (!stop.load()) {
      form->CreateSilentBuffer();
      form->ReleaseAll();
      std::this_thread::yield();
    }
  });
  int opened = 0;
  for (int i = 0; i < 20; ++i) {
    opened += movie->OpenMovie("VLOP.mpg");
    movie->CloseMovie();
  }
  stop = true;
  fades.join();
  // All 20 opens succeed despite the concurrent fades.
  EXPECT_EQ(opened, 20);
  // The device is still usable once both sides have finished.
  EXPECT_TRUE(form->CreateSilentBuffer());
  Close();
}

// Plays a real movie as the runner would, pumping the sound device's
// output 10 ms at a time and moving the process clock along with it.
// Records the colour of each presented frame and the pumped time it came
// at.
struct Pumped {
  // Colour index of each presented frame, taken at the centre pixel.
  std::vector<int> frames;
  // Pumped sound time at which each of those frames was presented.
  std::vector<int64_t> atHns;
  int presents = 0;
  // Largest absolute 16-bit sample seen in the mixer output.
  int loudest = 0;
};

class RealMovieTest : public MovieTest {
 protected:
  Pumped PumpToTheEnd() {
    Pumped out;
    plat::SoftMixer* mixer = rig->Form()->DSound->DirectSound();
    const plat::AudioFormat format = mixer->OutputFormat();
    // One hundredth of the rate is 10 ms of frames, for example 441 at 44.1 kHz, so the chunk
    // holds 441 * BlockAlign bytes.
    const int step = format.rate / 100;
    std::vector<unsigned char> chunk(size_t(step) * size_t(format.BlockAlign()));
    const int presents = Presenter().Presents();
    int64_t pumped = 0;
    // Capped at 600 passes, that is 6 s of pumped time, in case the movie never ends.
    for (int pass = 0; pass < 600 && movie->IsPlaying(); ++pass) {
      // This clock runs faster than real time: give the decoder the time
      // it needs first, boundedly.
      EXPECT_TRUE(movie->Decoder()->WaitDecoded(5000));
      if (plat::PcmRing* ring = movie->SoundRing()) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Before rendering, waits up to 5 s for a full block in the sound ring or its end mark, so
        // the mixer has decoded sound to take.
        while (ring->Readable() < kBlockBytes && !ring->EndMarked() && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      mixer->Render(chunk.data(), step);
      // Waits up to 10 s for the work set off by the render to settle.
      EXPECT_TRUE(plat::WaitSet::Settle(std::chrono::seconds(10)));
      for (size_t i = 0; i + 1 < chunk.size(); i += 2)
        out.loudest = std::max(out.loudest, std::abs(int(int16_t(chunk[i] | chunk[i + 1] << 8))));
      Clock().AdvanceMs(10);
      pumped += 10 * kHnsPerMs;
      const int before = Presenter().Presents();
      Pass();
      // A change in the present count means a new frame; its colour index and the pumped time are
      // recorded.
      if (Presenter().Presents() != before) {
        out.frames.push_back(zotest::MovieColourIndex(PixelOf(rig->Form()->DDraw->BackSurface(), 320, 240)));
        out.atHns.push_back(pumped);
      }
    }
    out.presents = Presenter().Presents() - presents;
    return out;
  }
};

TEST_F(RealMovieTest, FramesComeInStepWithTheSoundInEachDisplayFormat) {
  const std::string bytes = Encode(TestMovie());
  for (int bits : {32, 24, 16}) {
    SCOPED_TRACE(bits);
    // Each display depth gets a fresh rig with only that mode.
    MakeRig(zotest::ModesOf({bits}));
    plat::SetMovieDecoderMaker(&plat::MakeFfmpegMovieDecoder);
    zotest::WriteFileBytes(Folder() / "VLOP.mpg", bytes);
    ASSERT_TRUE(Start());
    ASSERT_NE(movie->SoundStream(), nullptr);
    const Pumped played = PumpToTheEnd();
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(Exits(), 1);
    ASSERT_EQ(played.frames, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (size_t i = 0; i < played.atHns.size(); ++i) {
      // Frame i must come within 100 ms after its time: frame 3 between 300 ms inclusive and 400
      // ms exclusive of pumped sound.
      EXPECT_GE(played.atHns[i], int64_t(i) * 100 * kHnsPerMs) << "frame " << i << " came early";
      EXPECT_LT(played.atHns[i], int64_t(i) * 100 * kHnsPerMs + 100 * kHnsPerMs) << "frame " << i << " came late";
    }
    EXPECT_EQ(played.presents, 10) << "one present a frame";
    EXPECT_GT(played.loudest, 4000) << "the tone reached the mixer";
    Close();
    // Dropped so the next depth's MakeRig builds a new rig.
    rig.reset();
  }
}

TEST_F(RealMovieTest, ATruncatedMoviePlaysWhatItHasThenEnds) {
  MakeRig();
  plat::SetMovieDecoderMaker(&plat::MakeFfmpegMovieDecoder);
  plat::MovieEncodeOptions o = TestMovie();
  o.seconds = 3;
  const std::string bytes = Encode(o);
  // Only the first half of a 3-second movie is written.
  zotest::WriteFileBytes(Folder() / "VLOP.mpg", bytes.substr(0, bytes.size() / 2));
  ASSERT_TRUE(Start());
  const Pumped played = PumpToTheEnd();
  EXPECT_FALSE(movie->IsPlaying());
  EXPECT_EQ(Exits(), 1);
  ASSERT_GT(played.frames.size(), 3u);
  // Some frames play, but fewer than the 30 the full movie holds.
  EXPECT_LT(played.frames.size(), 30u);
  // Colours cycle every 10 frames, so frame i shows index i % 10: the frames that do play stay in
  // order.
  for (size_t i = 0; i < played.frames.size(); ++i) EXPECT_EQ(played.frames[i], int(i % 10));
}

TEST_F(RealMovieTest, ThreadedCloseDuringPlaybackJoinsTheDecoder) {
  MakeRig();
  plat::SetMovieDecoderMaker(&plat::MakeFfmpegMovieDecoder);
  plat::MovieEncodeOptions o = TestMovie();
  o.seconds = 3;
  zotest::WriteFileBytes(Folder() / "VLOP.mpg", Encode(o));
  ASSERT_TRUE(Start());
  plat::SoftMixer* mixer = rig->Form()->DSound->DirectSound();
  // 441 frames of 4 bytes is 10 ms of 16-bit stereo at 44.1 kHz.
  std::vector<unsigned char> chunk(441 * 4);
  // 20 passes pump 200 ms of the 3-second movie, so it is still playing when Close runs.
  for (int i = 0; i < 20; ++i) {
    mixer->Render(chunk.data(), 441);
    Clock().AdvanceMs(10);
    Pass();
  }
  EXPECT_TRUE(movie->IsPlaying());
  Close();  // closes, releases and deletes in mid-play; no record is left
}

}  // namespace
