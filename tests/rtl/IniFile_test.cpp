/*
 * Tests TIniFile, which reads and edits profile text while keeping every byte it does not change.
 * The table test loads bytes through FromBytes and checks the reads, the exact bytes after writing
 * and that each written value reads back. Sections and keys match regardless of case, and values
 * lose surrounding blanks and one matching pair of quotes. The file tests check that a missing
 * file reads as empty and is written when the object is destroyed, that unchanged values write
 * nothing, that a name differing only in case is reused, and that an unreadable file gives
 * defaults and is never replaced.
 */
#include "rtl/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

struct Read {
  const char* section;
  const char* key;
  // The default is the marker "<def>", so a missing key differs from an empty value.
  AnsiString want;  // "<def>" for the default
};
struct Write {
  const char* section;
  const char* key;
  const char* value;
};
struct IniCase {
  const char* name;
  AnsiString before;
  std::vector<Read> reads;
  std::vector<Write> writes;
  AnsiString after;
};

TEST(TIniFile, ReadsAndWritesLikeTheProfileRoutines) {
  // From the cases: a write replaces the whole line as key=value but keeps the file's spelling of
  // the key; a new key goes after the last non-blank line of the first matching section; a missing
  // section is appended at the end; a missing final break is added first; the first line end in
  // the file sets the style for new lines, and an empty file gets CR LF.
  const IniCase cases[] = {
      {"mixed case in sections and keys",
       "[vl]\r\nwindowMODE=on\r\n",
       {{"VL", "WindowMode", "on"}, {"Vl", "WINDOWMODE", "on"}},
       {{"VL", "WindowMode", "OFF"}},
       "[vl]\r\nwindowMODE=OFF\r\n"},
      {"blanks and quotes around values",
       "[VL]\r\n  Key1 =  \"a b\"  \r\nKey2='x'\r\nKey3=\"y'\r\nKey4=\t 7\t\r\nKey5=\r\nKey6=\"\"\r\n",
       {{"VL", "Key1", "a b"}, {"VL", "Key2", "x"}, {"VL", "Key3", "\"y'"}, {"VL", "Key4", "7"},
        {"VL", "Key5", ""}, {"VL", "Key6", ""}},
       {{"VL", "key1", "z"}},
       "[VL]\r\nKey1=z\r\nKey2='x'\r\nKey3=\"y'\r\nKey4=\t 7\t\r\nKey5=\r\nKey6=\"\"\r\n"},
      {"a key in the wrong section",
       "[Other]\r\nVolumeBGM=5\r\n[VL]\r\nX=1\r\n",
       {{"VL", "VolumeBGM", "<def>"}, {"Other", "VolumeBGM", "5"}},
       {{"VL", "VolumeBGM", "50"}},
       "[Other]\r\nVolumeBGM=5\r\n[VL]\r\nX=1\r\nVolumeBGM=50\r\n"},
      {"duplicate sections and keys: the first wins",
       "[VL]\r\nA=1\r\nA=2\r\n[vl]\r\nA=3\r\nB=4\r\n",
       {{"VL", "A", "1"}, {"VL", "B", "<def>"}},
       {{"VL", "A", "9"}, {"VL", "B", "5"}},
       "[VL]\r\nA=9\r\nA=2\r\nB=5\r\n[vl]\r\nA=3\r\nB=4\r\n"},
      {"comments, foreign keys and the debug section kept",
       "; top\r\n[VL]\r\n;A=1\r\n  ; B=2\r\nFoo = bar \r\njunk line\r\n\r\n[VL DEBUG]\r\nShowFPS=ON\r\n",
       {{"VL", "A", "<def>"}, {"VL", "B", "<def>"}, {"VL", "Foo", "bar"}, {"VL DEBUG", "ShowFPS", "ON"}},
       {{"VL", "A", "2"}},
       "; top\r\n[VL]\r\n;A=1\r\n  ; B=2\r\nFoo = bar \r\njunk line\r\nA=2\r\n\r\n[VL DEBUG]\r\nShowFPS=ON\r\n"},
      {"a missing section appended",
       "[Other]\r\nx=1\r\n",
       {},
       {{"VL", "A", "1"}, {"VL", "B", "2"}},
       "[Other]\r\nx=1\r\n[VL]\r\nA=1\r\nB=2\r\n"},
      {"no final line break, key inserted",
       "[VL]\r\nA=1",
       {{"VL", "A", "1"}},
       {{"VL", "B", "2"}},
       "[VL]\r\nA=1\r\nB=2\r\n"},
      {"no final line break, section appended",
       "[X]\r\ny=1",
       {},
       {{"VL", "A", "1"}},
       "[X]\r\ny=1\r\n[VL]\r\nA=1\r\n"},
      {"an empty section gets the key after its header",
       "[VL]\r\n\r\n[X]\r\n",
       {},
       {{"VL", "A", "1"}},
       "[VL]\r\nA=1\r\n\r\n[X]\r\n"},
      {"LF-only files stay LF",
       "[VL]\nA=1\n",
       {{"VL", "A", "1"}},
       {{"VL", "B", "2"}, {"N", "k", "v"}},
       "[VL]\nA=1\nB=2\n[N]\nk=v\n"},
      {"CR-only lines",
       "[VL]\rA=1\r",
       {{"VL", "A", "1"}},
       {{"VL", "B", "2"}},
       "[VL]\rA=1\rB=2\r"},
      {"the first line end decides",
       "[VL]\nA=1\r\n",
       {},
       {{"VL", "B", "2"}},
       "[VL]\nA=1\r\nB=2\n"},
      {"CP932 bytes untouched",
       "[VL]\r\nName=\x83\x5B\x83\x5E \r\n[\x83\x5D]\r\nk=v\r\n",
       {{"VL", "Name", "\x83\x5B\x83\x5E"}, {"\x83\x5D", "k", "v"}},
       {{"VL", "Other", "1"}},
       "[VL]\r\nName=\x83\x5B\x83\x5E \r\nOther=1\r\n[\x83\x5D]\r\nk=v\r\n"},
      {"blanks inside the brackets; lines before any section never match",
       "A=0\r\n[ VL\t]\r\nA=1\r\n",
       {{"VL", "A", "1"}},
       {},
       "A=0\r\n[ VL\t]\r\nA=1\r\n"},
      {"an empty file gets CR LF",
       "",
       {{"VL", "A", "<def>"}},
       {{"VL", "A", "1"}},
       "[VL]\r\nA=1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading must leave the bytes exactly as given, whatever they contain.
    TIniFile ini(TIniFile::FromBytes{}, c.before);
    EXPECT_TRUE(ini.Opened());
    EXPECT_EQ(ini.Bytes(), c.before);
    for (const auto& r : c.reads) {
      SCOPED_TRACE(std::string(r.section) + "/" + r.key);
      EXPECT_EQ(ini.ReadString(r.section, r.key, "<def>"), r.want);
    }
    for (const auto& w : c.writes) ini.WriteString(w.section, w.key, w.value);
    EXPECT_EQ(ini.Bytes(), c.after);
    // Every written value must read back, whether it was inserted, replaced or put in a new
    // section.
    for (const auto& w : c.writes) EXPECT_EQ(ini.ReadString(w.section, w.key, "<def>"), w.value);
  }
}

TEST(TIniFile, MissingFileReadsEmptyAndTheFirstWriteCreatesIt) {
  zotest::TempDir dir;
  const std::string name = dir.file("VL.ini");
  {
    // A missing file still counts as opened, so writes are kept and saved.
    TIniFile ini(name);
    EXPECT_TRUE(ini.Opened());
    EXPECT_EQ(ini.ReadString("VL", "A", "d"), "d");
    ini.WriteString("VL", "A", "1");
  }
  // The file is written once the object is destroyed.
  EXPECT_EQ(zotest::ReadFileBytes(name), "[VL]\r\nA=1\r\n");
}

TEST(TIniFile, WritesOnlyWhenSomethingChanged) {
  zotest::TempDir dir;
  const std::string name = dir.file("VL.ini");
  zotest::WriteFileBytes(name, "[VL]\nA=1\n");
  TIniFile ini(name);
  // Same value under a key differing only in case: nothing changes.
  ini.WriteString("VL", "a", "1");
  std::filesystem::remove(name);
  // With nothing changed, UpdateFile succeeds without recreating the deleted file.
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_FALSE(std::filesystem::exists(name));
  ini.WriteString("VL", "A", "2");
  EXPECT_TRUE(ini.UpdateFile());
  // The rewrite keeps the file's LF line ends and its spelling "A".
  EXPECT_EQ(zotest::ReadFileBytes(name), "[VL]\nA=2\n");
}

TEST(TIniFile, ReusesAFileThatDiffersOnlyInCase) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.path() / "vl.INI", "[VL]\r\nA=1\r\n");
  {
    TIniFile ini(dir.file("VL.ini"));
    EXPECT_EQ(ini.ReadString("vl", "a", ""), "1");
    ini.WriteString("VL", "A", "2");
  }
  // The existing "vl.INI" is read and rewritten; no new file appears under the spelling asked for.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "VL.ini"));
  EXPECT_EQ(zotest::ReadFileBytes(dir.path() / "vl.INI"), "[VL]\r\nA=2\r\n");
}

TEST(TIniFile, UnreadableFileGivesDefaultsAndIsNeverReplaced) {
  zotest::TempDir dir;
  // Too large to read.
  const std::string big = dir.file("big.ini");
  // Ten bytes of text plus kMaxFileBytes of padding is just over the limit, so the file is not
  // read.
  const std::string bigBytes = "[VL]\r\nA=1\r\n" + std::string(size_t(TIniFile::kMaxFileBytes), ';');
  zotest::WriteFileBytes(big, bigBytes);
  // A folder where the file should be.
  const std::string folder = dir.file("folder.ini");
  std::filesystem::create_directory(folder);
  for (const std::string& name : {big, folder}) {
    SCOPED_TRACE(name);
    {
      TIniFile ini(name);
      EXPECT_FALSE(ini.Opened());
      EXPECT_EQ(ini.ReadString("VL", "A", "d"), "d");
      // Writes to a file that was not opened are dropped: Bytes stays empty and UpdateFile reports
      // success without writing.
      ini.WriteString("VL", "B", "2");
      EXPECT_EQ(ini.Bytes(), "");
      EXPECT_TRUE(ini.UpdateFile());
    }
  }
  EXPECT_EQ(zotest::ReadFileBytes(big), bigBytes);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // Only the two original entries remain, so no temporary or replacement was created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
