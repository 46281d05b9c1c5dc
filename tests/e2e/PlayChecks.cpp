#include "tests/e2e/PlayChecks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"

namespace e2e {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ExpectCleanEnd(PlayRig& rig, bool movie, const std::vector<std::string>& errLog) {
  EXPECT_NE(FileText(rig.Folder() / "VL.ini").find("[VL]"), std::string::npos);
  ASSERT_TRUE(fs::is_regular_file(rig.Folder() / "VLSys.sav"));
  {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    fs::current_path(rig.Folder());
    EXPECT_TRUE(LoadSysData()) << "VLSys.sav reads back";
    ResetGameRecords();
    fs::current_path(here, ec);
  }
  std::vector<std::string> opens = rig.FailedOpens(), lines = rig.ErrLogLines();
  if (!movie) {
    EXPECT_EQ(opens, std::vector<std::string>{"VLOP.mpg"});
    opens.clear();
    if (!lines.empty() && lines.front() == "Movie: cannot open VLOP.mpg")
      lines.erase(lines.begin());
    else
      ADD_FAILURE() << "no diagnostic line on the missing movie";
  }
  EXPECT_EQ(lines, errLog) << "the diagnostic log";
  for (const std::string& name : opens) ADD_FAILURE() << "an open found nothing: " << name;
  EXPECT_EQ(rig.Leaks(), 0) << "memory records never freed";
}

}  // namespace e2e
