// The file manager in pack and directory mode.
#include "core/archives/Zofileman.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/archives/PackTestSupport.h"
#include "tests/support/PackBuilder.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Rewinds to the start before reading, so a stream that was just written or already read still
// gives back all of its Size bytes.
std::string Contents(TStream* s) {
  std::string out(size_t(s->Size()), '\0');
  s->SetPosition(0);
  s->ReadBuffer(out.data(), int64_t(out.size()));
  return out;
}

// The size check comes first: without it, a tail longer than s would make the unsigned subtraction
// wrap around.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// FindFirst sets the pattern and starts over, and FindNext yields one name per call until it
// returns false. The vector keeps the manager's order, so comparing two results also compares
// their order.
std::vector<AnsiString> Search(TFileMan& m, const AnsiString& pattern) {
  m.FindFirst(pattern);
  std::vector<AnsiString> names;
  for (AnsiString name; m.FindNext(name);) names.push_back(name);
  return names;
}

// The same files in a folder and in a pack made from it.
class FileManModes : public ::testing::Test {
 protected:
  // Writes the same four files into the assets folder and into assets.pak, each with its own
  // last-write time. Both modes then hold the same names, bytes and times. The mixed-case names
  // let the tests look files up in a different case.
  void SetUp() override {
    struct File {
      const char* name;
      std::string bytes;
      int64_t mtime;
    };
    const File files[] = {
        {"a.bin", "bin a", 1000000000},
        {"B.bin", "bin B", 1000000001},
        {"c", "no extension", 1000000002},
        {"Readme.txt", "read me", 1000000003},
    };
    fs::create_directories(Dir() + "/sub.txt");  // a folder: never a file
    pack_ = dir_.file("assets.pak");
    TZoPack writer(nullptr);
    writer.SetReadOnly(false);
    ASSERT_TRUE(writer.NewPack(pack_.c_str()));
    for (const File& f : files) {
      const std::string path = Dir() + "/" + f.name;
      zotest::WriteFileBytes(path, f.bytes);
      // The time is set before AddFile because PackAndFolderAnswerAlike expects the pack's time
      // for each entry to equal the folder file's time.
      zotest::SetMtime(path, f.mtime);
      ASSERT_TRUE(writer.AddFile(f.name, path.c_str(), 2, true));
    }
    ASSERT_TRUE(writer.EndPack());
  }

  std::string Dir() const { return dir_.file("assets"); }

  zotest::TempDir dir_;
  std::string pack_;
};

// For every name, the pack and the folder must agree on existence, time and contents. The list
// includes case variants of stored names, a missing name, the folder sub.txt, which must not count
// as a file, and "readme", which lacks the stored name's extension.
TEST_F(FileManModes, PackAndFolderAnswerAlike) {
  TFileMan inPack(nullptr);
  TFileMan inDir(nullptr);
  ASSERT_TRUE(inPack.InitPack(AnsiString(pack_)));
  ASSERT_TRUE(inDir.InitDir(Dir()));
  EXPECT_TRUE(inPack.ChkIsPack());
  EXPECT_FALSE(inDir.ChkIsPack());
  EXPECT_NE(inPack.GetPack(), nullptr);
  EXPECT_EQ(inDir.GetPack(), nullptr);

  for (const char* name : {"a.bin", "A.BIN", "b.bin", "c", "README.txt", "missing", "sub.txt", "readme"}) {
    SCOPED_TRACE(name);
    const bool exists = inDir.FileIsExist(name);
    EXPECT_EQ(inPack.FileIsExist(name), exists);
    FILETIME packTime{};
    FILETIME dirTime{};
    EXPECT_EQ(inPack.GetFileTime(name, &packTime), exists);
    EXPECT_EQ(inDir.GetFileTime(name, &dirTime), exists);
    // For a name that is missing, neither call fills its time, so both stay zeroed and still
    // compare equal.
    EXPECT_EQ(packTime, dirTime);
    TStream* a = inPack.Open(name);
    TStream* b = inDir.Open(name);
    EXPECT_EQ(a != nullptr, exists);
    EXPECT_EQ(b != nullptr, exists);
    if (a && b) {
      EXPECT_EQ(Contents(a), Contents(b));
    }
    // Close also takes the null stream of a missing name. It clears the caller's pointer, which
    // the next check confirms.
    inPack.Close(a);
    inDir.Close(b);
    EXPECT_EQ(a, nullptr);
  }
  // "?.BIN" checks one-character wildcards with case folded, and "x*" checks a search that finds
  // nothing.
  for (const char* pattern : {"*", "*.bin", "?.BIN", "r*", "*.txt", "x*"}) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(Search(inPack, pattern), Search(inDir, pattern));
  }
  // The expected order a.bin, B.bin, c, Readme.txt ignores case; a byte-wise sort would put B.bin
  // and Readme.txt first. "*.*" still lists c, which has no dot, and never lists the folder
  // sub.txt.
  EXPECT_EQ(Search(inDir, "*.*"), (std::vector<AnsiString>{"a.bin", "B.bin", "c", "Readme.txt"}));
}

TEST_F(FileManModes, SearchesEndAndRestart) {
  for (bool pack : {true, false}) {
    SCOPED_TRACE(pack);
    TFileMan m(nullptr);
    ASSERT_TRUE(pack ? m.InitPack(AnsiString(pack_)) : m.InitDir(Dir()));
    AnsiString name;
    // Before any FindFirst there is nothing to search. After the last match FindNext keeps
    // returning false and leaves name at the last match.
    EXPECT_FALSE(m.FindNext(name));  // no FindFirst
    m.FindFirst("*.bin");
    ASSERT_TRUE(m.FindNext(name));
    EXPECT_EQ(name, "a.bin");
    m.FindFirst("*.bin");  // starts over
    ASSERT_TRUE(m.FindNext(name));
    EXPECT_EQ(name, "a.bin");
    ASSERT_TRUE(m.FindNext(name));
    EXPECT_EQ(name, "B.bin");
    EXPECT_FALSE(m.FindNext(name));
    EXPECT_FALSE(m.FindNext(name));
    EXPECT_EQ(name, "B.bin");
  }
  // A folder listed first still lets the files after it through.
  TFileMan m(nullptr);
  m.InitDir(Dir());
  fs::create_directories(Dir() + "/a.bin.d");
  EXPECT_EQ(Search(m, "a*"), std::vector<AnsiString>{"a.bin"});
  // A pack search of a pack with a deleted entry skips it.
  zotest::PackBuilder b;
  b.AddDeleted("x");
  b.Add("k.txt", "k");
  TMemoryStream stream;
  const std::string bytes = b.Build();
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // The same manager switches from folder mode to pack mode when it is given a stream.
  ASSERT_TRUE(m.InitPack(&stream));
  EXPECT_EQ(Search(m, "*"), std::vector<AnsiString>{"k.txt"});
}

// c.wav is a link to a regular file, so it is listed. The dangling link d.wav, the folder link
// e.wav and the pipe f.wav are not. The result is sorted even though b.wav was written first.
TEST(TFileMan, FolderSearchListsRegularFilesOnly) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.file("b.wav"), "b");
  zotest::WriteFileBytes(dir.file("a.wav"), "a");
  fs::create_symlink(dir.path() / "a.wav", dir.path() / "c.wav");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "d.wav");
  fs::create_directory_symlink(dir.path(), dir.path() / "e.wav");
  ASSERT_EQ(mkfifo((dir.path() / "f.wav").c_str(), 0600), 0);
  TFileMan m(nullptr);
  m.InitDir(AnsiString(dir.path().string()));
  EXPECT_EQ(Search(m, "*"), (std::vector<AnsiString>{"a.wav", "b.wav", "c.wav"}));
}

TEST(TFileMan, InitDirKeepsOneTrailingBackslash) {
  struct Case {
    std::string dir;
    std::string kept;
  };
  // A trailing separator is dropped, but a trailing byte that belongs to the character before it
  // stays. In the last case only the final separator goes.
  const Case cases[] = {
      {"", ""},
      {"VL_Pak", "VL_Pak"},
      {"VL_Pak\\", "VL_Pak"},
      {"\x95\x5c", "\x95\x5c"},            // 表: its second byte is not a separator
      {"a\\\x95\x5c\\", "a\\\x95\x5c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    TFileMan m(nullptr);
    EXPECT_TRUE(m.InitDir(c.dir));
    EXPECT_EQ(m.GetDir(), c.kept);
  }
}

// Each escaping name is refused by all four calls, which give two reports between them. The first
// report has the form "FileOpenErr Call(...) [name]".
TEST(TFileMan, DirectoryNamesMayNotLeaveTheFolder) {
  zotest::TempDir dir;
  fs::create_directories(dir.path() / "base" / "Sub");
  zotest::WriteFileBytes(dir.file("x"), "outside");
  zotest::WriteFileBytes(dir.file("base/Sub/Inner.TXT"), "inside");
  TFileMan m(nullptr);
  std::vector<AnsiString> reports;
  m.SetOnError([&](TObject*, const AnsiString& mes) { reports.push_back(mes); });
  m.InitDir(dir.file("base"));

  for (const std::string name : {"..\\x", "../x", "/etc/passwd", "\\etc\\passwd", "C:\\x", "Sub\\..\\..\\x", ""}) {
    SCOPED_TRACE(name);
    reports.clear();
    EXPECT_FALSE(m.FileIsExist(name));
    FILETIME t;
    EXPECT_FALSE(m.GetFileTime(name, &t));
    EXPECT_EQ(m.Open(name), nullptr);
    EXPECT_EQ(m.Create(name), nullptr);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].rfind("FileOpenErr Call(", 0), 0u);
    EXPECT_TRUE(EndsWith(reports[0], ") [" + name + "]")) << reports[0];
  }
  // The file outside the folder keeps its bytes, so no refused Create truncated it.
  EXPECT_EQ(zotest::ReadFileBytes(dir.file("x")), "outside");

  TStream* s = m.Open("sub\\inner.txt");  // found whatever the case
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Contents(s), "inside");
  m.Close(s);
  s = m.Create("SUB\\INNER.txt");  // writes into the existing file
  ASSERT_NE(s, nullptr);
  s->WriteBuffer("new", 3);
  m.Close(s);
  EXPECT_EQ(zotest::ReadFileBytes(dir.file("base/Sub/Inner.TXT")), "new");
  // Create does not make missing folders.
  EXPECT_EQ(m.Create("NoSuchFolder\\a"), nullptr);
}

// Opens the same file three times, once under another case, then closes only the middle stream.
// That leaves streams[0] and streams[2] on the ledger.
TEST(TFileMan, LedgerReportsStreamsLeftOpen) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.file("f"), "f");
  std::vector<AnsiString> reports;
  std::vector<TStream*> streams;
  {
    TFileMan m(nullptr);
    m.InitDir(dir.path().string());
    EXPECT_EQ(m.Open("missing"), nullptr);  // no OnError: nothing to report
    m.SetOnError([&](TObject* sender, const AnsiString& mes) {
      EXPECT_EQ(sender, &m);
      reports.push_back(mes);
    });
    streams.push_back(m.Open("f"));
    streams.push_back(m.Open("F"));
    streams.push_back(m.Open("f"));
    EXPECT_EQ(m.Open("missing"), nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("FileOpenErr Call(", 0), 0u);
    EXPECT_TRUE(EndsWith(reports[0], ") [missing]")) << reports[0];
    // The call site in the report is filled in, not zero.
    EXPECT_NE(reports[0], "FileOpenErr Call(00000000) [missing]");
    m.Close(streams[1]);
    // A stream the manager never handed out is closed all the same.
    TStream* foreign = new TMemoryStream;
    m.Close(foreign);
    EXPECT_EQ(foreign, nullptr);
    // Closing the foreign stream added no report.
    EXPECT_EQ(reports.size(), 1u);
    reports.clear();
  }
  // When the manager is destroyed it reports the two streams left open, newest first. Each report
  // starts "NotClose", then the pointer as eight hex digits, then the call site.
  ASSERT_EQ(reports.size(), 2u);
  const AnsiString newest = "NotClose " + FormatHex8(reinterpret_cast<uintptr_t>(streams[2])) + ":Call(";
  const AnsiString oldest = "NotClose " + FormatHex8(reinterpret_cast<uintptr_t>(streams[0])) + ":Call(";
  EXPECT_EQ(reports[0].substr(0, newest.size()), newest);
  EXPECT_EQ(reports[1].substr(0, oldest.size()), oldest);
  EXPECT_NE(reports[0].substr(newest.size()), reports[1].substr(oldest.size()));  // other call sites
  EXPECT_NE(reports[0].substr(newest.size()), "00000000)");
  // The manager reports but never frees them.
  DestroyObject(streams[0]);
  DestroyObject(streams[2]);
}

// The handler throws on every call, yet both open streams are still reported. Each exception's
// text reaches the notifier.
TEST(TFileMan, ThrowingHandlerDoesNotStopTheReport) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.file("f"), "f");
  zotest::CaptureNotifier capture;
  std::vector<TStream*> streams;
  int calls = 0;
  {
    TFileMan m(nullptr);
    m.InitDir(dir.path().string());
    streams.push_back(m.Open("f"));
    streams.push_back(m.Open("f"));
    m.SetOnError([&](TObject*, const AnsiString&) {
      ++calls;
      throw Exception("handler failed");
    });
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(capture.Texts(), (std::vector<AnsiString>{"handler failed", "handler failed"}));
  for (TStream* s : streams) DestroyObject(s);
}

// When a borrowed pack is destroyed elsewhere, the manager drops it and becomes uninitialised, so
// lookups that worked just before now fail.
TEST(TFileMan, BorrowedPackDestroyedElsewhereUninitialises) {
  zotest::PackBuilder b;
  b.Add("a.txt", "a");
  TMemoryStream stream;
  const std::string bytes = b.Build();
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  auto* pack = new TZoPack(nullptr);
  ASSERT_TRUE(pack->LoadPackStream(&stream));
  TFileMan m(nullptr);
  ASSERT_TRUE(m.InitPack(pack));
  EXPECT_TRUE(m.FileIsExist("A.TXT"));
  DestroyObject(pack);
  EXPECT_EQ(m.GetPack(), nullptr);
  EXPECT_FALSE(m.ChkIsPack());
  EXPECT_FALSE(m.FileIsExist("a.txt"));
  EXPECT_EQ(m.Open("a.txt"), nullptr);

  // A pack forgotten by Finish is no longer watched: its end leaves the
  // manager in its new mode.
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.file("a.txt"), "a");
  auto* other = new TZoPack(nullptr);
  ASSERT_TRUE(m.InitPack(other));
  // InitDir forgets the pack, so destroying that pack afterwards leaves folder mode intact.
  // InitPack with null then fails and uninitialises the manager.
  m.InitDir(dir.path().string());
  DestroyObject(other);
  EXPECT_TRUE(m.FileIsExist("a.txt"));
  EXPECT_FALSE(m.InitPack(static_cast<TZoPack*>(nullptr)));
  EXPECT_FALSE(m.FileIsExist("a.txt"));
}

// The second entry's stored bytes cannot be decoded under the method it names. So the entry
// exists, but opening it fails.
TEST(TFileMan, PackModeFailuresAndUninitialisedQueries) {
  zotest::TempDir dir;
  zotest::PackBuilder b;
  b.Add("ok.txt", "fine");
  b.Add("broken", "not a block stream", kPackMethodBlockSort, 100);
  zotest::WriteFileBytes(dir.file("p.pak"), b.Build());

  TFileMan m(nullptr);
  std::vector<AnsiString> reports;
  m.SetOnError([&](TObject*, const AnsiString& mes) { reports.push_back(mes); });
  // An uninitialised manager answers every query with nothing and reports none of them.
  EXPECT_EQ(m.Open("ok.txt"), nullptr);  // uninitialised: no report
  EXPECT_FALSE(m.FileIsExist("ok.txt"));
  AnsiString name;
  m.FindFirst("*");
  EXPECT_FALSE(m.FindNext(name));
  EXPECT_TRUE(reports.empty());

  ASSERT_TRUE(m.InitPack(AnsiString(dir.file("p.pak"))));
  EXPECT_TRUE(m.FileIsExist("broken"));
  EXPECT_EQ(m.Open("broken"), nullptr);
  // In pack mode Create returns null without a report. That leaves the single report from the
  // broken entry.
  EXPECT_EQ(m.Create("new.txt"), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(EndsWith(reports[0], ") [broken]")) << reports[0];
  TStream* s = m.Open("OK.TXT");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Contents(s), "fine");
  m.Close(s);

  // A failed InitPack leaves the manager uninitialised.
  EXPECT_FALSE(m.InitPack(AnsiString(dir.file("none.pak"))));
  EXPECT_FALSE(m.FileIsExist("ok.txt"));
  // Even after folder mode, a failed InitPack uninitialises the manager: junk.pak sits in that
  // folder, yet FileIsExist no longer finds it.
  ASSERT_TRUE(m.InitDir(dir.path().string()));
  zotest::WriteFileBytes(dir.file("junk.pak"), "not a pack at all");
  EXPECT_FALSE(m.InitPack(AnsiString(dir.file("junk.pak"))));
  EXPECT_FALSE(m.FileIsExist("junk.pak"));
}

}  // namespace
