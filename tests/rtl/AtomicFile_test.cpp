/*
 * Tests WriteFileAtomic, which writes a file's new bytes through a TAtomicFileOps table of create,
 * write, fsync, close and rename calls. The first test swaps one entry of the POSIX table at a
 * time for a failing lambda and checks that the old contents stay and no temporary is left in the
 * folder. The other tests drive a working table through short writes and EINTR, check the new
 * file's mode against the umask, check that a name differing only in case is reused, and check
 * that a missing folder, a folder name or a read-only folder is refused.
 */
#include "rtl/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/TestSupport.h"

namespace {

// Sorted so the comparisons below do not depend on directory iteration order; a leftover temporary
// would show up as an extra name.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WriteFileAtomic, EachFailingStepLeavesTheOldFileAndNoTemporary) {
  const TAtomicFileOps& posix = PosixAtomicFileOps();
  struct Step {
    const char* name;
    std::function<void(TAtomicFileOps&)> breakIt;
  };
  // Each lambda breaks exactly one call; "write of nothing" returns 0 with no error set, and that
  // must still count as a failure.
  const Step steps[] = {
      {"create", [](TAtomicFileOps& o) { o.createExclusive = [](const std::string&) { errno = EACCES; return -1; }; }},
      {"write", [](TAtomicFileOps& o) { o.write = [](int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; }; }},
      {"write of nothing", [](TAtomicFileOps& o) { o.write = [](int, const void*, size_t) -> ssize_t { return 0; }; }},
      {"fsync", [](TAtomicFileOps& o) { o.fsync = [](int) { errno = EIO; return -1; }; }},
      // The descriptor is closed all the same, as close(2) does.
      {"close", [&posix](TAtomicFileOps& o) { o.close = [&posix](int fd) { posix.close(fd); errno = EIO; return -1; }; }},
      {"rename", [](TAtomicFileOps& o) { o.rename = [](const std::string&, const std::string&) { errno = EXDEV; return -1; }; }},
  };
  // Every step gets a fresh folder and a fresh copy of the POSIX table, so the broken calls of
  // earlier steps do not pile up.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    zotest::TempDir dir;
    zotest::WriteFileBytes(dir.path() / "VL.ini", "old");
    TAtomicFileOps ops = posix;
    step.breakIt(ops);
    EXPECT_FALSE(WriteFileAtomic(dir.file("VL.ini"), "new bytes", ops));
    EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "VL.ini"), "old");
    // Only the original name may remain, which shows the temporary was removed after the failure.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"VL.ini"});
  }
}

TEST(WriteFileAtomic, CreatesANewFileThroughShortWritesAndInterrupts) {
  zotest::TempDir dir;
  TAtomicFileOps ops = PosixAtomicFileOps();
  int calls = 0;
  // Odd calls write at most 3 bytes and even calls fail with EINTR, so the 22 bytes below take 8
  // real writes (7 of 3 bytes, then 1) with 7 interrupts between them, and all must be retried.
  ops.write = [&calls](int fd, const void* data, size_t count) -> ssize_t {
    if (++calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<size_t>(count, 3));
  };
  const std::string bytes = "[VL]\r\nWindowMode=OFF\r\n";
  // The umask can only be read by setting it, so it is set to 022 and the old mask is put back at
  // once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_TRUE(WriteFileAtomic(dir.file("VL.ini"), bytes, ops));
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "VL.ini"), bytes);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"VL.ini"});
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("VL.ini").c_str(), &st), 0);
  // The new file must get 0666 less the umask; with a mask of 022 that is 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// The existing entry is found regardless of case and replaced under its own spelling, so no second
// file appears.
TEST(WriteFileAtomic, ReplacesAnEntryUnderItsOwnSpelling) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.path() / "vl.INI", "old");
  EXPECT_TRUE(WriteFileAtomic(dir.file("VL.ini"), "new"));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"vl.INI"});
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "vl.INI"), "new");
}

TEST(WriteFileAtomic, RefusesAMissingFolderAndAFolderName) {
  zotest::TempDir dir;
  EXPECT_FALSE(WriteFileAtomic(dir.file("no/VL.ini"), "x"));
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_directory(dir.path() / "sub" / "inner");
  // A folder named as the target must be refused without replacing it, which the untouched inner
  // folder confirms.
  EXPECT_FALSE(WriteFileAtomic(dir.file("sub"), "x"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "sub" / "inner"));
}

TEST(WriteFileAtomic, ReadOnlyFolderKeepsTheOldFile) {
  // Permission bits do not stop root, so the read-only folder would not cause a failure.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.path() / "VL.ini", "old");
  // With only read and search rights on the folder, no temporary can be created there.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_FALSE(WriteFileAtomic(dir.file("VL.ini"), "new"));
  // Write rights are restored so the temporary folder can be removed afterwards.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "VL.ini"), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"VL.ini"});
}

}  // namespace
