/*
 * Checks the file-service calls on paths written with backslashes in any case: telling files from
 * folders, clamping memory figures, and handing documents to ZoFileExec. The ZoFileExec fixture
 * replaces the document launcher with a shell script. The script records its working folder,
 * standard input, argument count and arguments, then exits with a chosen status. Messages are
 * captured through CaptureNotifier, so each case can check the single error text shown. Every
 * launch is also checked to leave no child process behind, whether running or unreaped.
 */
#include "core/archives/Zofileserv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/Forms.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using zotest::ByteString;

namespace {

using zotest::U8;

// Writes a single byte; executable adds only the owner's execute bit.
void Touch(const fs::path& path, bool executable = false) {
  std::ofstream(path) << "x";
  if (executable) fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

// True when this process has no child, running or waiting to be reaped.
bool NoChildLeft() {
  // WNOWAIT keeps the check itself from reaping a finished child. WNOHANG makes a running child
  // return 0 at once instead of blocking, which yields false. Only ECHILD, meaning no child at
  // all, yields true.
  siginfo_t info{};
  return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

// Waits up to about ten seconds for the condition.
template <class F>
bool Eventually(F condition) {
  // A thousand tries with 10 ms pauses come to about ten seconds, with one last check after the
  // loop.
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    const timespec pause{0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return condition();
}

}  // namespace

TEST(FileIsExist, TellsFilesFromFolders) {
  zotest::TempDir dir;
  const fs::path& root = dir.path();
  fs::create_directory(root / "Folder");
  Touch(root / "Folder" / "File.txt");
  fs::create_directory_symlink(root / "Folder", root / "ToFolder");
  fs::create_symlink(root / "Folder" / "File.txt", root / "ToFile");
  fs::create_symlink(root / "nowhere", root / "Dangling");
  mkfifo((root / "Pipe").c_str(), 0600);

  struct Case {
    std::string name;
    bool file, folder;
  };
  const std::string r = root.string();
  // Lookups go through folder links and fold case. A link to a file and a pipe both count as
  // files. A dangling link, a path that runs through a file and an empty name are neither. No case
  // may raise a message.
  const Case cases[] = {
      {r + "\\Folder\\File.txt", true, false},
      {r + "\\FOLDER\\file.TXT", true, false},
      {r + "\\folder", false, true},
      {r + "\\ToFolder", false, true},
      {r + "\\tofolder\\FILE.txt", true, false},
      {r + "\\ToFile", true, false},
      {r + "\\Pipe", true, false},  // anything that is not a folder
      {r + "\\Dangling", false, false},
      {r + "\\missing", false, false},
      {r + "\\missing\\File.txt", false, false},
      {r + "\\Folder\\File.txt\\x", false, false},
      {"", false, false},
  };
  zotest::CaptureNotifier capture;
  for (const Case& c : cases) {
    EXPECT_EQ(FileIsExist(c.name.c_str()), c.file) << c.name;
    EXPECT_EQ(FolderIsExist(c.name.c_str()), c.folder) << c.name;
  }
  EXPECT_FALSE(FileIsExist(nullptr));
  EXPECT_FALSE(FolderIsExist(nullptr));
  EXPECT_TRUE(capture.Messages().empty());
}

TEST(TotalPhysicalMemory, FiguresAreSaturated) {
  const std::pair<uint64_t, int> cases[] = {
      {0, 0},
      {uint64_t(INT32_MAX), INT32_MAX},
      {uint64_t(1) << 31, INT32_MAX},
      {uint64_t(1) << 32, INT32_MAX},
      {uint64_t(1) << 40, INT32_MAX},
      {12345, 12345},
  };
  // Byte counts above INT32_MAX are clamped to it: 2^31 and 2^40 both give INT32_MAX, while 12345
  // passes through. The live figures are only checked against each other.
  for (const auto& [bytes, want] : cases) EXPECT_EQ(SaturateMemoryFigure(bytes), want) << bytes;

  EXPECT_GT(AvailPhysicalMemory(), 0);
  EXPECT_LE(AvailPhysicalMemory(), TotalPhysicalMemory());
  EXPECT_GT(TotalVirtualMemory(), 0);
  EXPECT_GE(AvailVirtualMemory(), 0);
  EXPECT_LE(AvailVirtualMemory(), TotalVirtualMemory());
}

namespace {

// These are the message texts ZoFileExec is expected to show, compared byte for byte with the
// captured text.
const char kNoFileText[] = "指定されたファイルが見つかりませんでした。";
const char kNoPathText[] = "指定されたパスが見つかりませんでした。";
const char kNoAssociationText[] = "指定されたファイル名拡張子には､ アプリケーションが関連付けられていません。";
const char kUnknownText[] = "不明なエラー";

// A fake launcher that records its working folder, its standard input and
// its arguments (one a line), then exits with a chosen status.
class ZoFileExecTest : public testing::Test {
 protected:
  // Setting an empty launcher hands back the current one, which TearDown restores. SetLauncher(0)
  // then installs a fake that succeeds.
  void SetUp() override {
    fs::create_directory(Docs());
    saved_ = SetDocumentLauncher({});
    SetLauncher(0);
  }
  void TearDown() override { SetDocumentLauncher(saved_); }

  fs::path Docs() const { return dir_.path() / "docs"; }
  fs::path Record() const { return dir_.path() / "record"; }

  // Any before text runs ahead of the record. The record lists the working folder, what fd 0
  // points at, the argument count and each argument on its own line. waitMilliseconds goes into
  // the launcher setting together with the script path.
  void SetLauncher(int status, int waitMilliseconds = 2000, const char* before = "") {
    const fs::path script = dir_.path() / "launcher";
    std::ofstream(script) << "#!/bin/sh\n"
                          << before << "\n"
                          << "{ pwd; readlink /proc/$$/fd/0; echo $#; for a in \"$@\"; do echo \"$a\"; done; } > '"
                          << Record().string() << "'\n"
                          << "exit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    SetDocumentLauncher({script.string(), waitMilliseconds});
  }

  std::vector<std::string> Recorded() const {
    std::vector<std::string> lines;
    std::ifstream in(Record());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Shows the one message ZoFileExec gave, or "" for none.
  static std::string OnlyMessage(const zotest::CaptureNotifier& capture) {
    const std::vector<TNotifierMessage> m = capture.Messages();
    if (m.empty()) return "";
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Caption, ByteString("83 47 83 89 81 5b"));  // エラー
    EXPECT_EQ(m[0].Flags, mbOK | mbIconError);
    return m[0].Text;
  }

  zotest::TempDir dir_;
  TDocumentLauncher saved_;
};

}  // namespace

// The names carry spaces, quotes, a semicolon, shell substitution, leading dashes, a colon and
// non-ASCII text. Each path is converted to CP932 as the game holds it. The launcher must run in
// the document's folder with /dev/null as input and get exactly one argument, the canonical path.
TEST_F(ZoFileExecTest, HandsTheRealPathAsOneArgument) {
  const std::string names[] = {
      "read me.txt", "a\"b'c.htm", "a;b.pdf", "$(touch x).png", "-n.jpg", "--help.jpeg", "http:x.bmp",
      "UPPER.HTML", U8(u8"資料.txt"),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Touch(Docs() / name);
    fs::remove(Record());
    zotest::CaptureNotifier capture;
    AnsiString gameName;
    ASSERT_TRUE(Utf8ToCp932Strict((Docs() / name).string(), gameName));
    ZoFileExec(gameName);
    EXPECT_EQ(OnlyMessage(capture), "");
    const std::string real = fs::canonical(Docs() / name).string();
    EXPECT_EQ(Recorded(), (std::vector<std::string>{fs::canonical(Docs()).string(), "/dev/null", "1", real}));
    EXPECT_TRUE(NoChildLeft());
  }
  // No file x exists anywhere, so the substitution in "$(touch x).png" never ran.
  EXPECT_FALSE(fs::exists(Docs() / "x"));
  EXPECT_FALSE(fs::exists(dir_.path() / "x"));
}

TEST_F(ZoFileExecTest, FindsNamesOfAnyCaseThroughLinks) {
  Touch(Docs() / "Manual.TXT");
  fs::create_directory_symlink(Docs(), dir_.path() / "Linked");
  zotest::CaptureNotifier capture;
  // A lower-case path through a folder link must reach the real Manual.TXT, passed by its
  // canonical name.
  ZoFileExec(dir_.path().string() + "\\linked\\manual.txt");
  EXPECT_EQ(OnlyMessage(capture), "");
  const std::vector<std::string> r = Recorded();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3], fs::canonical(Docs() / "Manual.TXT").string());
}

// Executable files, .desktop and .sh files, names without an extension or with a trailing dot,
// folders, and link.txt, whose target is a script, are all refused. Each shows the no-association
// text, and the launcher never runs.
TEST_F(ZoFileExecTest, OpensOnlyPlainDocuments) {
  Touch(Docs() / "run.txt", true);
  Touch(Docs() / "app.desktop");
  Touch(Docs() / "s.sh");
  Touch(Docs() / "noext");
  Touch(Docs() / "trailing.");
  Touch(Docs() / "evil.sh");
  fs::create_directory(Docs() / "folder.txt");
  fs::create_symlink(Docs() / "evil.sh", Docs() / "link.txt");
  for (const char* name : {"run.txt", "app.desktop", "s.sh", "noext", "trailing.", "folder.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    zotest::CaptureNotifier capture;
    ZoFileExec((Docs() / name).string());
    EXPECT_EQ(OnlyMessage(capture), kNoAssociationText);
    EXPECT_FALSE(fs::exists(Record()));
  }
}

TEST_F(ZoFileExecTest, ReportsEachFailure) {
  Touch(Docs() / "a.txt");
  const std::string there = (Docs() / "a.txt").string();
  struct Case {
    const char* what;
    std::string name;
    int status;
    std::string launcher;  // empty: the fake one
    const char* want;
  };
  // Exit 0 shows nothing, 2 the no-file text and 3 the no-association text, while 1 and 4 give the
  // unknown-error text. A launcher that is missing, whether by path or from PATH, counts as no
  // association.
  const Case cases[] = {
      {"missing file", (Docs() / "b.txt").string(), 0, "", kNoFileText},
      {"missing folder", (Docs() / "none" / "a.txt").string(), 0, "", kNoPathText},
      {"dangling link", (Docs() / "dangling.txt").string(), 0, "", kNoFileText},
      {"exit 0", there, 0, "", ""},
      {"exit 2", there, 2, "", kNoFileText},
      {"exit 3", there, 3, "", kNoAssociationText},
      {"exit 1", there, 1, "", kUnknownText},
      {"exit 4", there, 4, "", kUnknownText},
      {"no launcher", there, 0, (dir_.path() / "no-such-launcher").string(), kNoAssociationText},
      {"no launcher in PATH", there, 0, "no-such-launcher-in-path", kNoAssociationText},
      {"empty name", "", 0, "", ""},
  };
  fs::create_symlink(Docs() / "nowhere.txt", Docs() / "dangling.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake is rewritten with the case's status, then replaced whenever a case names its own
    // launcher.
    SetLauncher(c.status);
    if (!c.launcher.empty()) SetDocumentLauncher({c.launcher, 2000});
    zotest::CaptureNotifier capture;
    ZoFileExec(c.name);
    EXPECT_EQ(OnlyMessage(capture), c.want);
    EXPECT_TRUE(NoChildLeft());
  }
  // The comma of the texts is the single byte A4.
  EXPECT_NE(std::string(kNoAssociationText).find(ByteString("82 cd a4 20 83 41")), std::string::npos);
}

// The launcher sleeps 0.3 s, then exits with 5. With a wait of 0 no message is shown. The child
// must still be reaped within the polling time, and the record shows that the script ran to its
// end.
TEST_F(ZoFileExecTest, ThreadedLeavesNoZombie) {
  Touch(Docs() / "slow.txt");
  SetLauncher(5, 0, "sleep 0.3");
  zotest::CaptureNotifier capture;
  ZoFileExec((Docs() / "slow.txt").string());
  EXPECT_EQ(OnlyMessage(capture), "");  // its status comes too late to count
  EXPECT_TRUE(Eventually(NoChildLeft));
  EXPECT_TRUE(fs::exists(Record()));
}
