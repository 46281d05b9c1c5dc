/*
 * Plays a scripted FakeMovie and a MovieTimeline on a manual clock, so each frame's due time and
 * each clock reading is set exactly by AdvanceMs. Times are in 100 ns units: 1 ms is 10000, so
 * frames scripted at 0, 1000000, 2000000 and 3000000 fall due at 0, 100, 200 and 300 ms. A
 * FakeMovieRecord shared with the test counts copies and stops.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "plat/Clock.h"
#include "plat/FakeMovie.h"

namespace {

// An empty byte source; FakeMovie plays from its script, so Open needs a source but these tests
// read nothing from it.
class MemoryStub : public plat::ByteSource {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  bool SeekTo(int64_t) override { return true; }
  int64_t Position() override { return 0; }
  int64_t Size() override { return 0; }
};

// Installs a ManualClock for the test and puts back the previous clock when it ends; members start
// in order, so previous holds the clock from before.
struct ClockScope {
  std::shared_ptr<plat::ManualClock> clock = std::make_shared<plat::ManualClock>();
  std::shared_ptr<plat::Clock> previous = plat::SetClock(clock);
  ~ClockScope() { plat::SetClock(previous); }
};

}  // namespace

TEST(FakeMovie, ShowsTheNewestDueFrameOnTheManualClockThenEnds) {
  ClockScope scope;
  auto record = std::make_shared<plat::FakeMovieRecord>();
  plat::FakeMovieScript script;
  script.frames = {{0, 0xFF0000}, {1000000, 0x00FF00}, {2000000, 0x0000FF}, {3000000, 0x102030}};
  plat::FakeMovie movie(script, record);
  ASSERT_TRUE(movie.Open(std::make_unique<MemoryStub>(), plat::MoviePixelFormat::Rgb565, nullptr, 4, 2));
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Pending) << "not started";
  EXPECT_FALSE(movie.TimeHns());
  ASSERT_TRUE(movie.Start(0));
  std::vector<uint16_t> pixels(8);
  // Pixel pointer, stride 8 bytes (4 pixels of 2 bytes), width 4 and height 2.
  const plat::MovieTarget target{reinterpret_cast<uint8_t*>(pixels.data()), 8, 4, 2};
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Ready);
  EXPECT_TRUE(movie.CopyLatest(target));
  // Red 0xFF0000 in RGB565 keeps the top five red bits, giving 0xF800; the last pixel is checked,
  // so the whole picture was filled.
  EXPECT_EQ(pixels[7], 0xF800);
  EXPECT_FALSE(movie.CopyLatest(target)) << "copied once";
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Pending);
  scope.clock->AdvanceMs(250);  // frames 1 and 2 are due: 1 is dropped
  EXPECT_EQ(*movie.TimeHns(), 2500000);
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Ready);
  EXPECT_TRUE(movie.CopyLatest(target));
  // Blue 0x0000FF in RGB565 is 0x001F.
  EXPECT_EQ(pixels[0], 0x001F);
  EXPECT_EQ(record->lastCopied, 2);
  // The clock reaches 350 ms, so the frame due at 300 ms comes next.
  scope.clock->AdvanceMs(100);
  EXPECT_TRUE(movie.WaitFrame(10));
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Ready);
  EXPECT_TRUE(movie.CopyLatest(target));
  // After the last frame is copied, Poll reports End.
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::End);
  movie.Stop();
  movie.Stop();
  EXPECT_EQ(record->stops, 1) << "a stop only while running";
  // Copies were made of frames 0, 2 and 3.
  EXPECT_EQ(record->copies, 3);
}

TEST(FakeMovie, ScriptedFailures) {
  ClockScope scope;
  plat::FakeMovieScript refuse;
  refuse.failOpen = true;
  // failOpen makes Open fail with a refusal reason, and Start then fails as well.
  plat::FakeMovie refused(refuse, nullptr);
  EXPECT_FALSE(refused.Open(std::make_unique<MemoryStub>(), plat::MoviePixelFormat::Bgr0, nullptr, 640, 480));
  EXPECT_EQ(refused.Refusal(), "not a movie");
  EXPECT_FALSE(refused.Start(0));

  plat::FakeMovieScript broken;
  broken.frames = {{0, 1}, {1000000, 2}};
  // errorAfter 1 turns the movie to Error once one frame has been copied; noTime leaves TimeHns
  // empty even while running.
  broken.errorAfter = 1;
  broken.noTime = true;
  plat::FakeMovie movie(broken, nullptr);
  ASSERT_TRUE(movie.Open(std::make_unique<MemoryStub>(), plat::MoviePixelFormat::Bgr0, nullptr, 1, 1));
  ASSERT_TRUE(movie.Start(0));
  EXPECT_FALSE(movie.TimeHns());
  uint32_t pixel = 0;
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Ready);
  EXPECT_TRUE(movie.CopyLatest({reinterpret_cast<uint8_t*>(&pixel), 4, 1, 1}));
  EXPECT_EQ(movie.Poll(), plat::MovieStatus::Error);
}

TEST(MovieTimeline, FollowsTheSoundNeverGoesBackAndFallsBackToTheProcessClock) {
  ClockScope scope;
  std::optional<int64_t> heard = 0;
  plat::MovieTimeline timeline;
  EXPECT_FALSE(timeline.Now()) << "not started";
  // Now returns the start stamp 5000 plus the sound heard, but never goes backwards. With no sound
  // it advances by the process clock: 10 ms is 100000.
  timeline.Start(5000, [&] { return heard; });
  struct Step {
    const char* name;
    uint32_t advanceMs;
    std::optional<int64_t> heard;
    int64_t want;
  };
  // Worked: 5000 + 100000 = 105000. Sound at 50000 would go back, so it stays at 105000. With no
  // sound, 20 ms adds 200000, giving 305000. Sound at 200000 gives 205000, which is behind, so it
  // holds. Sound at 400000 gives 405000.
  const Step steps[] = {
      {"the first sound's stamp", 0, 0, 5000},
      {"sound heard", 10, 100000, 105000},
      {"sound that goes back is not followed", 10, 50000, 105000},
      {"no sound: the process clock goes on", 20, std::nullopt, 305000},
      {"sound again, behind: held", 10, 200000, 305000},
      {"sound again, ahead", 10, 400000, 405000},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    scope.clock->AdvanceMs(s.advanceMs);
    heard = s.heard;
    EXPECT_EQ(timeline.Now(), s.want);
  }
}
