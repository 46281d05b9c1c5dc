/*
 * Exercises the POSIX platform services through their public calls: the single-instance lock file
 * kept in a given folder, the absolute folder of the running program, the process-wide network
 * cancel latch, and the clocks. Each lock test gets its own temporary folder, so no test sees
 * another's lock file. The lock tests also check the cases where the lock is held elsewhere,
 * cannot be opened, or must not pass to a spawned child. The clock tests replace the process-wide
 * clock and put the original back before they end, so tests that run later see the clock they
 * started with.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "plat/Clock.h"
#include "plat/Network.h"
#include "plat/ProgramDir.h"
#include "plat/SingleInstance.h"
#include "tests/support/TestSupport.h"

// Declared here so posix_spawnp can hand this process's own environment to the child it starts.
extern char** environ;

using plat::SingleInstance;

TEST(SingleInstance, SecondHolderSeesItHeldUntilTheFirstGoes) {
  zotest::TempDir dir;
  // Held through a unique_ptr so the lock can be let go halfway through the test, by reset, before
  // the third holder tries.
  auto first = std::make_unique<SingleInstance>(dir.path().string());
  EXPECT_EQ(first->GetState(), SingleInstance::State::Acquired);
  EXPECT_EQ(first->Path(), dir.file(".vessaline.lock"));
  {
    // With a trailing slash: the same file.
    SingleInstance second(dir.path().string() + "/");
    // The second holder is built while the first still holds the file, so it must report
    // HeldElsewhere rather than Acquired.
    EXPECT_EQ(second.GetState(), SingleInstance::State::HeldElsewhere);
    EXPECT_FALSE(second.Acquired());
  }
  // Destroying the holder is what releases the lock; the third holder below depends on this having
  // happened.
  first.reset();
  // Released, and the file stays for the next start.
  EXPECT_TRUE(std::filesystem::exists(dir.file(".vessaline.lock")));
  SingleInstance third(dir.path().string());
  EXPECT_EQ(third.GetState(), SingleInstance::State::Acquired);
}

TEST(SingleInstance, UnopenableLockIsUnavailable) {
  zotest::TempDir dir;
  std::filesystem::create_directory(dir.path() / "locked");
  // A directory with the lock file's own name, so the lock cannot open that name as a file.
  std::filesystem::create_directories(dir.path() / "folder" / ".vessaline.lock");
  // A folder without write permission stops everyone but the superuser;
  // /proc refuses new files to all.
  std::string readOnly = "/proc";
  // The superuser ignores permission bits, so a folder without write permission would not stop it;
  // in that case the /proc path is kept instead.
  if (geteuid() != 0) {
    readOnly = dir.file("locked");
    // Mode 0555 takes away write permission, so no lock file can be created in the folder.
    chmod(readOnly.c_str(), 0555);
  }
  struct UnavailableCase {
    const char* name;
    std::string folder;
  };
  const UnavailableCase cases[] = {
      {"read-only folder", readOnly},
      {"missing folder", dir.file("missing")},
      {"lock name taken by a folder", dir.file("folder")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stderr is captured around the whole life of each lock, from construction to destruction, so
    // every diagnostic it writes is counted.
    testing::internal::CaptureStderr();
    {
      SingleInstance lock(c.folder);
      EXPECT_EQ(lock.GetState(), SingleInstance::State::Unavailable);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // Exactly one newline: each unavailable case must write a single diagnostic line, not one per
    // attempt or another on destruction.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(".vessaline.lock"), std::string::npos) << err;
  }
  // Gives back the write permission taken away above; under the superuser branch the folder never
  // lost it.
  chmod(dir.file("locked").c_str(), 0755);
}

// A program started while the lock is held must not keep it: once the
// holder lets go, the lock is free although the child still runs.
TEST(SingleInstance, ChildProcessDoesNotInheritTheLock) {
  zotest::TempDir dir;
  auto holder = std::make_unique<SingleInstance>(dir.path().string());
  ASSERT_TRUE(holder->Acquired());
  pid_t child = 0;
  char sleepName[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleepName, seconds, nullptr};
  // sleep is spawned while the lock is held; if the lock passed to the child across exec, the
  // child would go on holding it after the holder below lets go.
  ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  holder.reset();
  {
    SingleInstance next(dir.path().string());
    EXPECT_EQ(next.GetState(), SingleInstance::State::Acquired);
  }
  // The child was still running all along.
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is still alive, which shows the lock was free
  // even though the child was running.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
  // The child is killed and then reaped, so no stray sleep process or zombie is left behind.
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

TEST(ProgramDir, IsTheAbsoluteFolderOfThisProgram) {
  const std::string folder = plat::ProgramDir();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder[0], '/');
  EXPECT_NE(folder.back(), '/');
  // /proc/self/exe resolves to the absolute path of the running binary, so its parent path is the
  // folder that ProgramDir must return.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(folder, self.parent_path().string());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(NetworkCancel, LatchStaysSetUntilReset) {
  // The latch is process-wide, so it is reset first; a set latch left by earlier code would
  // otherwise break the first check.
  plat::ResetNetworkCancel();
  EXPECT_FALSE(plat::NetworkCancelled());
  plat::CancelNetwork();
  // Cancelling twice must leave the latch set, not toggle it back.
  plat::CancelNetwork();
  EXPECT_TRUE(plat::NetworkCancelled());
  plat::ResetNetworkCancel();
  EXPECT_FALSE(plat::NetworkCancelled());
}

TEST(Clock, ManualClockMovesOnlyWhenAdvanced) {
  // 1,500,000 ns is 1.5 ms, and TickMs truncates it to 1.
  plat::ManualClock clock(1500000);  // 1.5 ms
  EXPECT_EQ(clock.TickMs(), 1u);
  clock.SleepMs(1000);  // returns at once, moves nothing
  EXPECT_EQ(clock.NowNs(), 1500000u);
  clock.AdvanceMs(10);
  EXPECT_EQ(clock.TickMs(), 11u);
  // 1.5 ms plus 10 ms is 11.5 ms, which is 11,500,000 ns and a tick of 11.
  EXPECT_EQ(clock.NowNs(), 11500000u);
  // TickMs wraps at 2^32 ms, as the system's tick count does.
  clock.SetMs((uint64_t(1) << 32) + 7);
  // 2^32 + 7 ms keeps only its low 32 bits in TickMs, which gives 7.
  EXPECT_EQ(clock.TickMs(), 7u);
  clock.SetMs(0xFFFFFFFFu);
  clock.AdvanceMs(2);
  // 0xFFFFFFFF + 2 is 2^32 + 1 ms, so the tick wraps round to 1.
  EXPECT_EQ(clock.TickMs(), 1u);
}

TEST(Clock, SetClockInstallsAndRestores) {
  const std::shared_ptr<plat::Clock> original = plat::GetClock();
  ASSERT_TRUE(original);
  auto manual = std::make_shared<plat::ManualClock>();
  manual->SetMs(1234);
  // SetClock returns the clock it replaces, which is what lets the caller restore it later.
  EXPECT_EQ(plat::SetClock(manual), original);
  EXPECT_EQ(plat::GetClock(), manual);
  EXPECT_EQ(plat::GetClock()->TickMs(), 1234u);
  EXPECT_EQ(plat::SetClock(original), manual);
  EXPECT_EQ(plat::GetClock(), original);

  // Null installs a fresh steady clock, which moves by itself.
  plat::SetClock(nullptr);
  const std::shared_ptr<plat::Clock> steady = plat::GetClock();
  ASSERT_TRUE(steady);
  // Installing null must produce a SteadyClock, checked here through dynamic_cast.
  EXPECT_NE(dynamic_cast<plat::SteadyClock*>(steady.get()), nullptr);
  const uint64_t before = steady->NowNs();
  steady->SleepMs(2);
  // A real 2 ms sleep must move the steady clock by at least 2,000,000 ns.
  EXPECT_GE(steady->NowNs() - before, 2000000u);
  // The original clock is put back so that tests run later use it.
  plat::SetClock(original);
}
