// The pack tool end to end: every command through ZopackMain, on files in
// a temporary folder.
#include "tools/zopack/ZopackTool.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/archives/Zopack.h"
#include "tests/support/PackBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

struct ZopackRun {
  int code;
  std::string out;
  std::string err;
};

// Runs ZopackMain and collects the exit code and both output streams.
ZopackRun Zopack(std::vector<std::string> args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = ZopackMain(args, out, err);
  return {code, out.str(), err.str()};
}

// Sets both the access time and the modification time to mtime seconds, so a test can compare the
// times that extract restores.
void Write(const fs::path& path, const std::string& bytes, int64_t mtime) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int64_t Mtime(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Seconds only, the unit that Write sets.
  return st.st_mtim.tv_sec;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  // Sorted, so the comparisons do not depend on the order of directory entries.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets in and out folders and a pack path, test.pak, in the root of the temporary
// folder. notifier_ collects the notices the tool raises; tests check that there are none after
// success and count them after failure.
class ZopackTool : public ::testing::Test {
 protected:
  fs::path In(const std::string& name) const { return dir_.path() / "in" / name; }
  fs::path Pack() const { return dir_.path() / "test.pak"; }

  void SetUp() override {
    fs::create_directories(dir_.path() / "in");
    fs::create_directories(dir_.path() / "out");
  }

  zotest::TempDir dir_;
  zotest::CaptureNotifier notifier_;
};

TEST_F(ZopackTool, CreateAddListExtractVerifyKeepBytesAndTimes) {
  std::mt19937 rng(5);
  std::string noise(3000, '\0');
  // The seeded generator fills noise with the same random bytes on every run.
  for (char& c : noise) c = char(rng());
  std::string text;
  while (text.size() < 5000) text += "every method keeps the bytes; ";
  struct Input {
    std::string file;
    std::string name;  // as given on the command line, UTF-8
    std::string bytes;
    int64_t mtime;
    std::vector<std::string> options;
  };
  const std::vector<Input> inputs = {
      {"plain.txt", "plain.txt", text, 946684800, {"-m", "0"}},
      {"m1", "m1.bin", text, 946684801, {"-m", "1"}},
      {"m2", "m2.bin", text, 1000000000, {"-m", "2"}},
      {"m3", "m3.bin", noise, 1100000000, {"-m", "3"}},
      {"m4", "m4.bin", noise, 1200000000, {"-m", "4", "-k"}},
      {"m5", "\xe8\xa1\xa8.txt", text, 1300000000, {"-m", "5"}},  // 表.txt: 95 5C in CP932
      {"empty", "empty", "", 1400000000, {"-m", "2"}},
  };
  for (const Input& in : inputs) Write(In(in.file), in.bytes, in.mtime);

  // The first file is given by path alone. Every later one is added as name=path, so its name in
  // the pack differs from its file name.
  ASSERT_EQ(Zopack({"create", Pack(), "-m", "0", In("plain.txt")}).code, kZopackOk);
  for (size_t i = 1; i < inputs.size(); ++i) {
    std::vector<std::string> args = {"add", Pack()};
    args.insert(args.end(), inputs[i].options.begin(), inputs[i].options.end());
    args.push_back(inputs[i].name + "=" + In(inputs[i].file).string());
    const ZopackRun r = Zopack(args);
    ASSERT_EQ(r.code, kZopackOk) << r.err;
  }
  EXPECT_TRUE(notifier_.Texts().empty());

  const ZopackRun list = Zopack({"list", Pack()});
  ASSERT_EQ(list.code, kZopackOk) << list.err;
  const std::vector<std::string> lines = Lines(list.out);
  ASSERT_EQ(lines.size(), inputs.size() + 1);
  EXPECT_EQ(lines[0], "index\tname\tsize\tstored\tmethod\tcrcflag\tcrc\ttime");
  // 946684800 seconds after the epoch is 2000-01-01T00:00:00Z. The CRC is printed as four hex
  // digits.
  EXPECT_EQ(lines[1], FormatStr("0\tplain.txt\t%zu\t%zu\t0\t1\t%04x\t2000-01-01T00:00:00Z", text.size(), text.size(),
                                zotest::ReferenceCrc16(text)));
  // The methods the list must show, in input order. "-m 4 -k" and "-m 5" are both listed as 2, and
  // the empty file is listed as 0 although 2 was asked for.
  const int methods[] = {0, 1, 2, 3, 2, 2, 0};
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(lines[i + 1]);
    std::istringstream fields(lines[i + 1]);
    std::string index, name, size, stored, method;
    std::getline(fields, index, '\t');
    std::getline(fields, name, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, stored, '\t');
    std::getline(fields, method, '\t');
    EXPECT_EQ(index, std::to_string(i));
    EXPECT_EQ(name, inputs[i].name);
    EXPECT_EQ(size, std::to_string(inputs[i].bytes.size()));
    EXPECT_EQ(method, std::to_string(methods[i]));
  }
  // lines[6] is entry 5, whose time 1300000000 is 2011-03-13T07:06:40Z.
  EXPECT_NE(lines[6].find("\t2011-03-13T07:06:40Z"), std::string::npos);

  const ZopackRun verify = Zopack({"verify", Pack()});
  EXPECT_EQ(verify.code, kZopackOk) << verify.err;
  EXPECT_EQ(verify.out, "7 entries ok\n");

  const fs::path out = dir_.path() / "out";
  const ZopackRun extract = Zopack({"extract", Pack(), "-C", out});
  ASSERT_EQ(extract.code, kZopackOk) << extract.err;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    EXPECT_EQ(Read(out / in.name), in.bytes);
    EXPECT_EQ(Mtime(out / in.name), in.mtime);
  }
  fs::remove_all(out);
  fs::create_directories(out);
  // The lookup ignores letter case, and the file is written under the spelling that was asked for,
  // M2.BIN.
  ASSERT_EQ(Zopack({"extract", Pack(), "-C", out, "M2.BIN"}).code, kZopackOk);
  EXPECT_EQ(Listing(out), std::vector<std::string>{"M2.BIN"});
  EXPECT_EQ(Read(out / "M2.BIN"), text);
}

TEST_F(ZopackTool, VerifyFailsAfterAFlippedByte) {
  Write(In("a"), std::string(500, 'a'), 0);
  ASSERT_EQ(Zopack({"create", Pack(), In("a")}).code, kZopackOk);
  std::string bytes = Read(Pack());
  // One bit is flipped at the first byte, at byte 116, and ten bytes from the end. Each must fail
  // with exactly one notice and some error text.
  for (size_t offset : {size_t(0), size_t(16 + 100), bytes.size() - 10}) {
    SCOPED_TRACE(offset);
    std::string bad = bytes;
    bad[offset] = char(bad[offset] ^ 1);
    Write(Pack(), bad, 0);
    notifier_.Clear();
    const ZopackRun r = Zopack({"verify", Pack()});
    EXPECT_EQ(r.code, kZopackFailed);
    EXPECT_EQ(notifier_.Texts().size(), 1u);
    EXPECT_NE(r.err, "");
  }

  // Entry bytes changed under a trailer that matches them: only the entry
  // CRC shows it.
  zotest::PackBuilder b;
  b.Add("a", std::string(500, 'a'));
  // The entry's data is changed after Add, so Build makes a trailer that matches the changed
  // bytes. Only the CRC check catches it, and no notice is raised.
  b.data[3] = 'b';
  Write(Pack(), b.Build(), 0);
  notifier_.Clear();
  const ZopackRun r = Zopack({"verify", Pack()});
  EXPECT_EQ(r.code, kZopackFailed);
  EXPECT_EQ(r.err, "zopack: a fails its CRC\n");
  EXPECT_TRUE(notifier_.Texts().empty());
}

TEST_F(ZopackTool, FailedAddLeavesThePackUntouched) {
  Write(In("a"), "aaa", 0);
  Write(In("b"), "bbb", 0);
  ASSERT_EQ(Zopack({"create", Pack(), In("a")}).code, kZopackOk);
  const std::string before = Read(Pack());
  const struct {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {
      {"missing file", {"add", Pack(), In("b"), In("missing")}},
      {"duplicate name", {"add", Pack(), In("b"), "A=" + In("b").string()}},
      {"name cut", {"add", Pack(), "b.jpeg=" + In("b").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    notifier_.Clear();
    EXPECT_EQ(Zopack(c.args).code, kZopackFailed);
    EXPECT_EQ(notifier_.Texts().size(), 1u);
    // After each failed add the pack's bytes must be exactly as they were.
    EXPECT_EQ(Read(Pack()), before);
  }
  // Adding to a pack that does not exist fails and does not create it.
  EXPECT_EQ(Zopack({"add", dir_.path() / "none.pak", In("b")}).code, kZopackFailed);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"in", "out", "test.pak"}));
}

TEST_F(ZopackTool, ExtractRefusesNamesThatLeaveTheFolder) {
  zotest::PackBuilder b;
  b.Add("a..b", "1");
  b.Add("a/b", "2");
  b.Add("a\\b", "3");
  b.Add("ok", "4");
  Write(Pack(), b.Build(), 0);
  const fs::path out = dir_.path() / "out";
  const ZopackRun all = Zopack({"extract", Pack(), "-C", out});
  EXPECT_EQ(all.code, kZopackFailed);
  // Extracting everything fails, yet the one acceptable name, ok, is still written.
  EXPECT_EQ(Listing(out), std::vector<std::string>{"ok"});
  // Asking for a bad name, or for the empty name, fails each time and writes nothing new in the
  // folder or beside it.
  for (const std::string name : {"", "/etc/passwd", "../x", "a/b", "a\\b", "a..b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Zopack({"extract", Pack(), "-C", out, name}).code, kZopackFailed);
  }
  EXPECT_EQ(Listing(out), std::vector<std::string>{"ok"});
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"in", "out", "test.pak"}));
}

TEST_F(ZopackTool, UsageErrorsExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"pack"},
      {"create"},
      {"create", Pack(), "-m", "6", "x"},
      {"create", Pack(), "-m"},
      {"create", Pack(), "-z", "x"},
      {"list"},
      {"list", Pack(), "extra"},
      {"extract", Pack(), "-C"},
      {"verify"},
  };
  for (const auto& args : cases) {
    const ZopackRun r = Zopack(args);
    EXPECT_EQ(r.code, kZopackUsage);
    // Every usage error starts its error output with the usage line.
    EXPECT_EQ(r.err.rfind("usage: zopack", 0), 0u);
  }
  EXPECT_FALSE(fs::exists(Pack()));
  // Listing a missing pack is a failure, not a usage error.
  EXPECT_EQ(Zopack({"list", Pack()}).code, kZopackFailed);
}

}  // namespace
