#include "game/shell/records/GameRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(GameRecords, ResetGivesFreshlyConstructedRecords) {
  ErrLog.Add("line");
  UserConfig.MesBoxTrans = 3;
  UserConfig.MusicWordMode = 0;
  GameRandom.Rnd();
  GameRandom.Rnd();
  ResetGameRecords();
  EXPECT_EQ(ErrLog.Count(), 0);
  EXPECT_EQ(UserConfig, TUserConfig{});
  TRandom fresh;
  // The sequence is compared with a freshly constructed generator, so the reset must also put back
  // the generator's state that the two earlier draws advanced.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GameRandom.Rnd(), fresh.Rnd());
  // Reset again so the values drawn here do not carry into later tests.
  ResetGameRecords();
}

TEST(TErrLog, KeepsTheLastThousandLines) {
  TErrLog log;
  for (int i = 0; i <= TErrLog::kMaxLines; ++i) log.Add("line " + std::to_string(i));
  const std::vector<AnsiString> lines = log.Lines();
  ASSERT_EQ(lines.size(), size_t(TErrLog::kMaxLines));
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), "line 1000");
}

TEST(TErrLog, EachLineReachesStderrAtOnceAfterTheProgramsName) {
  TErrLog log;
  ::testing::internal::CaptureStderr();
  log.Add("Movie: cannot open VLOP.mpg");
  log.Add("\x83\x65\x83\x58\x83\x67");  // CP932 for the word "test" in katakana
  const std::string written = ::testing::internal::GetCapturedStderr();
  // The bytes expected on stderr differ from the bytes stored, so Add converts the text for output
  // and leaves its stored copy untouched.
  EXPECT_EQ(written, "vessaline: Movie: cannot open VLOP.mpg\nvessaline: \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n");
  // The lines stay in memory as they came.
  EXPECT_EQ(log.Lines(), (std::vector<AnsiString>{"Movie: cannot open VLOP.mpg", "\x83\x65\x83\x58\x83\x67"}));
}

// 4 × 400 = 1600 lines exceed the 1000 kept, so 600 lines are dropped.
TEST(TErrLog, FourThreadsAddAtOnceThreaded) {
  TErrLog log;
  constexpr int kThreads = 4, kEach = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kEach; ++i) log.Add(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  const std::vector<AnsiString> lines = log.Lines();
  ASSERT_EQ(lines.size(), size_t(TErrLog::kMaxLines));
  // Each thread's surviving lines keep their order and are its last ones.
  std::vector<int> last(kThreads, -1), seen(kThreads, 0);
  for (const AnsiString& line : lines) {
    // Each line reads "t:i", so the first character is the thread's digit and the number starts
    // after the colon.
    const int t = line[0] - '0';
    const int i = std::stoi(line.substr(2));
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_GT(i, last[size_t(t)]);
    last[size_t(t)] = i;
    ++seen[size_t(t)];
  }
  for (int t = 0; t < kThreads; ++t) {
    if (seen[size_t(t)] > 0) {
      // Only the oldest lines are dropped, so any thread with lines left must still have its last
      // one, 399.
      EXPECT_EQ(last[size_t(t)], kEach - 1);
    }
  }
}

}  // namespace
