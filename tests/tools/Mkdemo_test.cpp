// The demo data maker end to end: whole folders written through
// MkDemoMain into temporary folders.
#include "tools/mkdemo/MkDemo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/archives/Zopack.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Holds a run's exit code together with everything it wrote to the error stream.
struct ToolRun {
  int code;
  std::string err;
};

ToolRun MkDemo(std::vector<std::string> args) {
  std::ostringstream err;
  // The tool's main is called in-process with a string stream as its error output.
  const int code = demo::MkDemoMain(args, err);
  return {code, err.str()};
}

// Every file below root by its relative path, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = zotest::ReadFileBytes(e.path());
  return files;
}

// The names a pack holds, in directory order.
std::vector<std::string> PackNames(const fs::path& pack) {
  TZoPack reader(nullptr);
  std::vector<std::string> names;
  // A pack that will not open yields no names, which the callers' emptiness checks then catch.
  if (!reader.OpenPack(pack.string())) return names;
  for (int i = 0; i < reader.GetFileNum(); ++i) {
    AnsiString name;
    if (reader.GetFileName(i, name)) names.push_back(name);
  }
  return names;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration order is unspecified, so the names are sorted to make the comparisons
  // stable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MkDemo, TwoRunsGiveIdenticalTreesAndTheFormsHoldTheSameFiles) {
  zotest::TempDir dir;
  ASSERT_EQ(MkDemo({(dir.path() / "a").string()}).code, demo::kMkDemoOk);
  ASSERT_EQ(MkDemo({(dir.path() / "b").string()}).code, demo::kMkDemoOk);
  const auto a = Tree(dir.path() / "a");
  // Whole trees are compared byte for byte; the message names what keeps two runs alike.
  EXPECT_TRUE(a == Tree(dir.path() / "b")) << "seeded content, stamped pack entries, no time chunks";
  for (const char* plain : {"VL.ini", "VLOP.mpg", "BGM/Track01.bgm", "BGM/Track14.bgm", "BGM/Track30.bgm",
                            "Voice/vlev000.pak", "Song/VL02/song.wav", "Song/DEMO/song.wav"})
    EXPECT_EQ(a.count(plain), 1u) << plain;

  // --folders writes each archive as a plain folder instead of a pack, and --no-movie leaves out
  // VLOP.mpg.
  ASSERT_EQ(MkDemo({(dir.path() / "f").string(), "--folders", "--no-movie"}).code, demo::kMkDemoOk);
  EXPECT_FALSE(fs::exists(dir.path() / "f" / "VLOP.mpg"));
  struct Form {
    const char* pack;
    const char* folder;
  };
  const Form forms[] = {
      {"VL.pak", "VL_Pak"},         {"Scr_qc.pak", "Script_pak"},       {"EvBG.pak", "EvBG_Pak"},
      {"EvCG.pak", "EvCG_Pak"},     {"EvSE.pak", "EvSE_Pak"},           {"Song/VL02/event.pak", "Song/VL02/event"},
      {"Song/VL02/song.pak", "Song/VL02/song"}, {"Song/VL02/key.pak", "Song/VL02/key"},
      {"Song/DEMO/song.pak", "Song/DEMO/song"}, {"Song/DEMO/key.pak", "Song/DEMO/key"},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.pack);
    // Pack names are sorted first, since FolderNames returns its names sorted.
    std::vector<std::string> packed = PackNames(dir.path() / "a" / f.pack);
    std::sort(packed.begin(), packed.end());
    EXPECT_FALSE(packed.empty());
    EXPECT_EQ(packed, FolderNames(dir.path() / "f" / f.folder));
    // In folder form the pack file itself must not be written.
    EXPECT_FALSE(fs::exists(dir.path() / "f" / f.pack));
  }
  // The song selection tells the two songs apart by their pictures.
  for (const char* name : {"songtitle.png", "songdata.png"}) {
    const std::string story = zotest::ReadFileBytes(dir.path() / "f" / "Song" / "VL02" / "event" / name);
    EXPECT_FALSE(story.empty()) << name;
    // The story song's title and data pictures must differ from the DEMO song's.
    EXPECT_NE(story, zotest::ReadFileBytes(dir.path() / "f" / "Song" / "DEMO" / "song" / name)) << name;
  }
  const auto scripts = FolderNames(dir.path() / "f" / "Script_pak");
  // The script folder must hold exactly the scene table and three scripts, with nothing more.
  EXPECT_EQ(scripts, (std::vector<std::string>{"Scene.tbl", "scr0001.qdr", "scr0002.qdr", "scr0003.qdr"}));
}

TEST(MkDemo, LeavesThePlayersFilesAndRewritesItsOwn) {
  zotest::TempDir dir;
  const fs::path out = dir.path() / "game";
  fs::create_directories(out / "VL_Pak");
  // The ini, the save and the capture must come through byte-identical, while the damaged Wait.bmp
  // must be rewritten as a real BMP, checked by its "BM" start.
  const std::map<std::string, std::string> players = {
      {"VL.ini", "[VL]\r\nWindowMode=OFF\r\n"}, {"VL00.sav", std::string(64, '\x5A')}, {"VLCap000.png", "not ours"}};
  for (const auto& [name, bytes] : players) zotest::WriteFileBytes(out / name, bytes);
  zotest::WriteFileBytes(out / "VL_Pak" / "Wait.bmp", "spoilt");

  ASSERT_EQ(MkDemo({out.string(), "--folders", "--no-movie"}).code, demo::kMkDemoOk);
  for (const auto& [name, bytes] : players) EXPECT_EQ(zotest::ReadFileBytes(out / name), bytes) << name;
  EXPECT_EQ(zotest::ReadFileBytes(out / "VL_Pak" / "Wait.bmp").substr(0, 2), "BM");
}

TEST(MkDemo, FailuresNameThePathAndExitWithOne) {
  zotest::TempDir dir;
  zotest::WriteFileBytes(dir.path() / "file", "x");
  // The output lies below a plain file, so it cannot be created; the run must fail and name that
  // path in its error text.
  const fs::path out = dir.path() / "file" / "game";
  const ToolRun r = MkDemo({out.string()});
  EXPECT_EQ(r.code, demo::kMkDemoFailed);
  EXPECT_NE(r.err.find(out.string()), std::string::npos) << r.err;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--folders"}, {"a", "b"}, {"a", "--movie"}}) {
    EXPECT_EQ(MkDemo(args).code, demo::kMkDemoUsage);
  }
}

}  // namespace
