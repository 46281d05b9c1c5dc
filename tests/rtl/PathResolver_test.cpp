/*
 * Tests how path resolution maps game-style names onto real files and what status it reports.
 * These names use backslash or slash separators, CP932 bytes and letters of any case. ResolverTree
 * builds a small tree of mixed-case names and makes it the working folder, so relative names
 * resolve against it. Case tables drive ResolvePath and GameNameToPath and compare both the status
 * and the exact spelling returned. Further tests cover the strict CP932 and UTF-8 conversions,
 * TFileStream opening through the resolver, and the observer that is told of each lookup and
 * whether it ran inside a TPathProbeScope.
 */
#include "rtl/PathResolver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/TestSupport.h"

using zotest::ByteString;

namespace {

using zotest::U8;

// A folder of mixed-case names, made the working folder while the fixture
// lives:
//   song/ab01/Song   SysSEClick01.adp   SysSeClick03.adp
//   DUP.txt Dup.txt dup.TXT   表示/ソース.TXT   file (a file)
class ResolverTree : public testing::Test {
 protected:
  // Folders are created before the loop because the ofstream writes cannot create missing parents.
  // Each file holds its own relative name as content, so a later test can check which file it
  // opened by its size.
  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path& root = dir_.path();
    fs::create_directories(root / "song" / "ab01");
    fs::create_directories(root / U8(u8"表示"));
    // DUP.txt, Dup.txt and dup.TXT differ only in case, which lets the table check which one wins
    // when several names match.
    for (const std::string& name : {std::string("song/ab01/Song"), std::string("SysSEClick01.adp"),
                                   std::string("SysSeClick03.adp"), std::string("DUP.txt"), std::string("Dup.txt"),
                                   std::string("dup.TXT"), U8(u8"表示/ソース.TXT"), std::string("file")}) {
      std::ofstream(root / name) << name;
    }
    // The old working folder is saved before the change so TearDown can restore it; otherwise
    // later tests would run inside a temporary folder that dir_ deletes.
    saved_ = fs::current_path();
    fs::current_path(root);
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Reads the whole file as bytes. A file that cannot be opened yields an empty string.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  zotest::TempDir dir_;
  std::filesystem::path saved_;
};

// Turns a status into text, so EXPECT_STREQ prints a readable name on a mismatch. The "?" is
// reached only for a value outside the listed ones.
const char* StatusName(TPathStatus s) {
  switch (s) {
    case TPathStatus::Found: return "Found";
    case TPathStatus::NoFile: return "NoFile";
    case TPathStatus::NoFolder: return "NoFolder";
    case TPathStatus::Refused: return "Refused";
    case TPathStatus::Undecodable: return "Undecodable";
  }
  return "?";
}

}  // namespace

TEST_F(ResolverTree, ResolvesNamesOfAnyCase) {
  constexpr auto Open = TPathUse::Open;
  constexpr auto Create = TPathUse::Create;
  constexpr auto Program = TPathOrigin::Program;
  constexpr auto Data = TPathOrigin::Data;
  struct Case {
    std::string name;
    TPathUse use;
    TPathOrigin origin;
    TPathStatus status;
    std::string path;
  };
  // Both CP932 names contain the byte 5c, the backslash, as a trail byte. The row that joins them
  // checks that such a trail byte is not split as a separator.
  const std::string hyouji = ByteString("95 5c 8e a6");         // 表示
  const std::string sosu = ByteString("83 5c 81 5b 83 58");     // ソース
  // A found path is spelled as on disk and joined with '/'. Program names may climb with '..' or
  // be absolute, and the '..' is kept rather than collapsed: "song\..\FILE" becomes
  // "song/../file". Data names are refused if they climb out, start at a root or drive, or hold a
  // NUL. An empty name is NoFile when opening but Refused when creating. For Create, only the
  // folders must exist, and a new last part keeps the spelling given.
  const Case cases[] = {
      {"Song\\AB01\\song", Open, Program, TPathStatus::Found, "song/ab01/Song"},
      {"song/ab01/Song", Open, Data, TPathStatus::Found, "song/ab01/Song"},
      {"SONG\\ab01/SONG", Open, Data, TPathStatus::Found, "song/ab01/Song"},
      {"SysSEClick03.adp", Open, Data, TPathStatus::Found, "SysSeClick03.adp"},
      {"sysseclick01.ADP", Open, Data, TPathStatus::Found, "SysSEClick01.adp"},
      {"Dup.txt", Open, Data, TPathStatus::Found, "Dup.txt"},   // the exact spelling wins
      {"dUP.txt", Open, Data, TPathStatus::Found, "DUP.txt"},   // else the first in byte order
      {hyouji + "\\" + sosu + ".txt", Open, Data, TPathStatus::Found, U8(u8"表示/ソース.TXT")},
      {"song\\ab01\\missing", Open, Program, TPathStatus::NoFile, ""},
      {"song\\none\\x", Open, Program, TPathStatus::NoFolder, ""},
      {"file\\x", Open, Program, TPathStatus::NoFolder, ""},
      {"song\\ab01\\SONG", Create, Data, TPathStatus::Found, "song/ab01/Song"},
      {"SONG\\AB01\\new.dat", Create, Data, TPathStatus::Found, "song/ab01/new.dat"},
      {"none\\new.dat", Create, Data, TPathStatus::NoFolder, ""},
      {"song\\..\\FILE", Open, Program, TPathStatus::Found, "song/../file"},
      {"", Open, Program, TPathStatus::NoFile, ""},
      {"..\\x", Open, Data, TPathStatus::Refused, ""},
      {"a\\..\\..\\b", Open, Data, TPathStatus::Refused, ""},
      {"song\\..", Open, Data, TPathStatus::Refused, ""},
      {"\\x", Open, Data, TPathStatus::Refused, ""},
      {"/x", Open, Data, TPathStatus::Refused, ""},
      {"C:\\x", Open, Data, TPathStatus::Refused, ""},
      {"", Create, Data, TPathStatus::Refused, ""},
      {std::string("file\0x", 6), Open, Program, TPathStatus::Refused, ""},
      {std::string("file\0x", 6), Open, Data, TPathStatus::Refused, ""},
      {"file" + ByteString("85 40"), Open, Program, TPathStatus::Undecodable, ""},
      {"file" + ByteString("81"), Create, Program, TPathStatus::Undecodable, ""},
      {ByteString("a0"), Open, Data, TPathStatus::Undecodable, ""},
  };
  // SCOPED_TRACE puts the input name on any failure from this row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TResolvedPath r = ResolvePath(c.name, c.use, c.origin);
    EXPECT_STREQ(StatusName(r.Status), StatusName(c.status));
    EXPECT_EQ(r.Path, c.path);
  }

  // Absolute names are the program's own.
  const std::string absolute = dir_.path().string() + "\\SONG\\AB01\\SONG";
  // Only the relative tail below the temporary folder is matched case-insensitively and rewritten
  // with '/'. The same absolute name counts as Refused when it comes from data.
  EXPECT_EQ(ResolvePath(absolute, Open, Program).Path, dir_.path().string() + "/song/ab01/Song");
  EXPECT_EQ(ResolvePath(absolute, Open, Data).Status, TPathStatus::Refused);
}

// A link name is matched without regard to case but keeps its own spelling, and lookups continue
// through it into its target. A dangling link is still returned as a name when opened directly,
// but using it as a folder gives NoFolder.
TEST_F(ResolverTree, LinksAreFollowed) {
  std::filesystem::create_directory_symlink("song", "Linked");
  std::filesystem::create_symlink("nowhere", "Dangling");
  EXPECT_EQ(ResolvePath("linked\\AB01\\song", TPathUse::Open, TPathOrigin::Data).Path, "Linked/ab01/Song");
  EXPECT_EQ(ResolvePath("dangling", TPathUse::Open, TPathOrigin::Data).Path, "Dangling");
  EXPECT_EQ(ResolvePath("dangling\\x", TPathUse::Open, TPathOrigin::Data).Status, TPathStatus::NoFolder);
}

// Converts names only, without looking at the disk: "a/b/c" comes back Found though no such file
// exists. Each backslash or slash outside a double-byte pair becomes '/', and repeated or trailing
// separators are kept. With the lone 81 byte, the following backslash is taken as its trail byte,
// so the result is one name and its '..' is no separate component. The pair ending in '/' is
// Undecodable instead. A colon is refused only for data names.
TEST(GameNameToPath, SplitsOutsidePairs) {
  struct Case {
    std::string name;
    TPathOrigin origin;
    TPathStatus status;
    std::string path;
  };
  const Case cases[] = {
      {"a\\b/c", TPathOrigin::Data, TPathStatus::Found, "a/b/c"},
      {"a\\\\b\\", TPathOrigin::Data, TPathStatus::Found, "a//b/"},
      {ByteString("95 5c 5c 83 5c"), TPathOrigin::Data, TPathStatus::Found, U8(u8"表/ソ")},
      {ByteString("95 5c") + "..", TPathOrigin::Data, TPathStatus::Found, U8(u8"表..")},
      {"...", TPathOrigin::Data, TPathStatus::Found, "..."},
      {"\\\\server\\x", TPathOrigin::Program, TPathStatus::Found, "//server/x"},
      {"..\\x", TPathOrigin::Program, TPathStatus::Found, "../x"},
      {ByteString("81") + "\\..", TPathOrigin::Data, TPathStatus::Found, U8(u8"\u2015..")},  // one name
      {ByteString("81 2f") + "..", TPathOrigin::Data, TPathStatus::Undecodable, ""},
      {"a:b", TPathOrigin::Data, TPathStatus::Refused, ""},
      {"a:b", TPathOrigin::Program, TPathStatus::Found, "a:b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TResolvedPath r = GameNameToPath(c.name, c.origin);
    EXPECT_STREQ(StatusName(r.Status), StatusName(c.status));
    EXPECT_EQ(r.Path, c.path);
  }
}

// Converts a UTF-8 file name to its CP932 game form and returns true only when that form reads
// back as the same name. Otherwise it returns false and leaves the output untouched. It fails on a
// character CP932 lacks, on invalid UTF-8, on a backslash, on a character that shares its code
// with another, and on an empty name.
TEST(FileNameToGameName, SkipsNamesWithoutACp932Form) {
  AnsiString name = "unchanged";
  EXPECT_TRUE(FileNameToGameName(U8(u8"表示.txt"), name));
  EXPECT_EQ(name, ByteString("95 5c 8e a6") + ".txt");
  name = "unchanged";
  // U+2016 and U+00AC share their CP932 codes with U+2225 and U+FFE2.
  for (const std::string& bad : {U8(u8"é.txt"), std::string("\xff"), std::string("a\\b"), U8(u8"\u2016.txt"),
                                 U8(u8"\u00ac"), std::string()}) {
    EXPECT_FALSE(FileNameToGameName(bad, name)) << bad;
    EXPECT_EQ(name, "unchanged");
  }
}

// Each pair must convert exactly in both directions. 5c and 7e stay ASCII backslash and tilde.
TEST(Cp932ToUtf8Strict, ConvertsExactlyOrFails) {
  const std::pair<const char*, std::string> pairs[] = {
      {"5c", "\\"},
      {"7e", "~"},
      {"81 5f", U8(u8"\uff3c")},
      {"81 60", U8(u8"\uff5e")},
      {"87 40", U8(u8"\u2460")},
      {"a4", U8(u8"\uff64")},
      {"95 5c", U8(u8"表")},
      {"83 5c", U8(u8"ソ")},
      {"", ""},
  };
  for (const auto& [cp932, utf8] : pairs) {
    std::string out;
    EXPECT_TRUE(Cp932ToUtf8Strict(ByteString(cp932), out)) << cp932;
    EXPECT_EQ(out, utf8) << cp932;
    AnsiString back;
    EXPECT_TRUE(Utf8ToCp932Strict(utf8, back)) << cp932;
    EXPECT_EQ(back, ByteString(cp932));
  }
  // A failed strict decode empties the output. This holds for an unassigned pair, a lead byte cut
  // off at the end or followed by a byte that cannot be its trail, and the single bytes listed.
  for (const char* bad : {"85 40", "81", "61 81", "81 20", "a0", "fd", "80"}) {
    std::string out = "x";
    EXPECT_FALSE(Cp932ToUtf8Strict(ByteString(bad), out)) << bad;
    EXPECT_EQ(out, "");
  }
  // A character with no CP932 form, a cut-off multibyte sequence and an invalid byte each fail and
  // clear the output.
  for (const std::string& bad : {U8(u8"é"), std::string("\xe8\xa1"), std::string("\xff")}) {
    AnsiString out = "x";
    EXPECT_FALSE(Utf8ToCp932Strict(bad, out));
    EXPECT_EQ(out, "");
  }
}

// Opening a mixed-case name reads the file SetUp filled with "song/ab01/Song", so the size equals
// that text's length. Creating under another case rewrites the same file, and the folder must
// still hold one entry. A missing folder raises EFCreateError, and an undecodable name raises
// EFOpenError.
TEST_F(ResolverTree, FileStreamsOpenThroughTheResolver) {
  {
    TFileStream in("SONG\\AB01\\SONG", fmOpenRead);
    EXPECT_EQ(in.Size(), int64_t(std::string("song/ab01/Song").size()));
  }
  {
    TFileStream out("Song\\Ab01\\song", fmCreate);
    out.WriteBuffer("saved", 5);
  }
  EXPECT_EQ(Contents("song/ab01/Song"), "saved");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("song/ab01"), {}), 1);
  { TFileStream("song\\AB01\\New.dat", fmCreate).WriteBuffer("n", 1); }
  EXPECT_EQ(Contents("song/ab01/New.dat"), "n");
  EXPECT_THROW(TFileStream("none\\x", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream("file" + ByteString("85 40"), fmOpenRead), EFOpenError);
}

// SetPathObserver returns the observer it replaces. That is empty the first time and set when the
// observer is removed again. The probe flag stays true while any TPathProbeScope lives, so the
// lookup after the inner scope ends still counts as a probe. Lookups from TFileStream, and Refused
// ones, are reported too. The lookup after removal must not appear.
TEST_F(ResolverTree, TheObserverSeesEveryLookupWithItsResultAndWhetherItWasAProbe) {
  struct Seen {
    std::string name;
    TPathUse use;
    bool probe;
    TPathStatus status;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  const TPathObserver before = SetPathObserver(
      [&seen](const TPathQuery& q) { seen.push_back({std::string(q.Name), q.Use, q.Probe, q.Result.Status}); });
  EXPECT_FALSE(before);

  { TFileStream in("SONG\\AB01\\SONG", fmOpenRead); }
  EXPECT_THROW(TFileStream("song\\missing", fmOpenRead), EFOpenError);
  {
    const TPathProbeScope outer;
    {
      const TPathProbeScope inner;
      ResolvePath("dup.txt", TPathUse::Open, TPathOrigin::Program);
    }
    ResolvePath("nothing", TPathUse::Open, TPathOrigin::Program);
  }
  ResolvePath("..\\x", TPathUse::Create, TPathOrigin::Data);
  EXPECT_TRUE(SetPathObserver(nullptr));
  ResolvePath("file", TPathUse::Open, TPathOrigin::Program);

  const std::vector<Seen> want = {
      {"SONG\\AB01\\SONG", TPathUse::Open, false, TPathStatus::Found},
      {"song\\missing", TPathUse::Open, false, TPathStatus::NoFile},
      {"dup.txt", TPathUse::Open, true, TPathStatus::Found},
      {"nothing", TPathUse::Open, true, TPathStatus::NoFile},
      {"..\\x", TPathUse::Create, false, TPathStatus::Refused},
  };
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_TRUE(seen[i] == want[i]) << StatusName(seen[i].status) << " probe " << seen[i].probe;
  }
}
