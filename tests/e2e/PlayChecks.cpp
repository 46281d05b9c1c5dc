/*
 * Checks what a finished run left in its folder and in the rig's records: the settings file, the
 * system save, the diagnostic log, failed opens, missing screens and leaked memory records.
 * Failures are reported through gtest; only a missing save file stops the checks early.
 */
#include "tests/e2e/PlayChecks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "rtl/IniFile.h"

namespace e2e {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void ExpectCleanEnd(PlayRig& rig, bool movie, const std::vector<std::string>& errLog) {
  {
    // What the game wrote as its window went: the frame mode it read from
    // the rig's line "FPSMode=30FPS", in its own word, and the four
    // volumes, which neither the demo's file nor the rig holds.
    const std::string text = FileText(rig.Folder() / "VL.ini");
    const TIniFile ini(TIniFile::FromBytes{}, text);
    const std::pair<const char*, const char*> written[] = {
        {"FPSMode", "30fps"}, {"VolumeBGM", "70"}, {"VolumeVoice", "100"}, {"VolumeSE", "100"}, {"VolumeRear", "90"}};
    for (const auto& [key, value] : written) EXPECT_EQ(ini.ReadString("VL", key, "<none>"), value) << key << "\n" << text;
  }
  // ASSERT ends the checks here, since the reads below need the file.
  ASSERT_TRUE(fs::is_regular_file(rig.Folder() / "VLSys.sav"));
  {
    // The save is read relative to the working directory, so the run's folder is made current for
    // the read and the previous directory restored after the records are reset.
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    fs::current_path(rig.Folder());
    EXPECT_TRUE(LoadSysData()) << "VLSys.sav reads back";
    ResetGameRecords();
    fs::current_path(here, ec);
  }
  std::vector<std::string> opens = rig.FailedOpens(), lines = rig.ErrLogLines();
  // Without the movie, exactly one failed open, VLOP.mpg, and a first diagnostic line about it are
  // expected. Both are removed before the general comparisons below, so they are not reported
  // twice.
  if (!movie) {
    EXPECT_EQ(opens, std::vector<std::string>{"VLOP.mpg"});
    opens.clear();
    if (!lines.empty() && lines.front() == "Movie: cannot open VLOP.mpg")
      lines.erase(lines.begin());
    else
      ADD_FAILURE() << "no diagnostic line on the missing movie";
  }
  EXPECT_EQ(lines, errLog) << "the diagnostic log";
  for (const std::string& name : rig.MissingScreens()) ADD_FAILURE() << "the game could not make " << name;
  for (const std::string& name : opens) ADD_FAILURE() << "an open found nothing: " << name;
  EXPECT_EQ(rig.Leaks(), 0) << "memory records never freed";
}

}  // namespace e2e
