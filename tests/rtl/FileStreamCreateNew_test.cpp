#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rtl/Streams.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(TFileStream, CreateNewRefusesAnythingThatExists) {
  zotest::TempDir dir;
  const fs::path file = dir.path() / "new.bin";
  {
    TFileStream s(file.string(), fmCreateNew);
    EXPECT_EQ(s.Write("ab", 2), 2);
  }
  EXPECT_THROW(TFileStream(file.string(), fmCreateNew), EFileExists);
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab") << "the file keeps its bytes";

  // A dangling link is a name that exists: nothing is made where it points.
  const fs::path link = dir.path() / "link.bin";
  fs::create_symlink(dir.path() / "nowhere.bin", link);
  EXPECT_THROW(TFileStream(link.string(), fmCreateNew), EFileExists);
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere.bin"));

  // Another failure is a plain create error.
  try {
    TFileStream s((dir.path() / "no" / "such.bin").string(), fmCreateNew);
    ADD_FAILURE();
  } catch (const EFileExists&) {
    ADD_FAILURE();
  } catch (const EFCreateError&) {
  }
}

}  // namespace
