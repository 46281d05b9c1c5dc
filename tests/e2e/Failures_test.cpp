// The game on damaged demo data: an end by an error is said once, in a
// box and on stderr, naming the file, and the program ends with status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game/screens/menus/PTitleMenu.h"
#include "game/shell/window/GameForm.h"
#include "tests/e2e/PlayRig.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Generous bounds in ticks (30 a second of game time); the start runs in
// real time while the ticks go on.
constexpr int kBootTicks = 9000;
constexpr int kStepTicks = 300;

bool TitleTakesInput(TGameForm& form) {
  return TitleMenu != nullptr && TitleMenu->TitleMenuPanel != nullptr &&
         TitleMenu->TitleMenuPanel->Parent() == form.RootPanel && form.GetFormState() == fsPanel &&
         TitleMenu->BtnFreePlay != nullptr && TitleMenu->BtnFreePlay->Visible() &&
         TitleMenu->BtnFreePlay->Enabled();
}

// Free Play on the title, once it takes input.
void ChooseFreePlay(PlayRig& rig) {
  int x = 0, y = 0;
  if (!rig.WaitFor("the title's Free Play", kBootTicks, [&](TGameForm& form) {
        if (!TitleTakesInput(form)) return false;
        x = TitleMenu->BtnFreePlay->SizeX() / 2;
        y = TitleMenu->BtnFreePlay->SizeY() / 2;
        TitleMenu->BtnFreePlay->ClientToScreen(x, y);
        return true;
      }))
    return;
  rig.Click(x, y);
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

TEST(Failures, ThreadedAMissingArchiveOrADamagedSongPackEndsWithStatusOneNamingTheFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::function<void(PlayRig&)> play;
    std::string file;  // as the player is told
  };
  const Case cases[] = {
      {"VL.pak missing", [](const fs::path& game) { fs::remove(game / "VL.pak"); },
       [](PlayRig& r) { r.WaitForEnd(kBootTicks); }, "VL.pak"},
      {"the song pack damaged",
       [](const fs::path& game) {
         // The pack's header kept, its directory and data gone. The copy
         // is a hard link to the shared demo's pack: the cut goes into a
         // file of this copy's own.
         const fs::path pack = game / "Song" / "DEMO" / "song.pak";
         const auto size = fs::file_size(pack);
         const fs::path cut = game / "song.pak.cut";
         fs::copy_file(pack, cut);
         fs::resize_file(cut, size > 16 ? 16 : size / 2);
         fs::rename(cut, pack);
       },
       [](PlayRig& r) {
         ChooseFreePlay(r);
         r.WaitForEnd(kStepTicks);
       },
       "Song/DEMO/song.pak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayRig rig({false, false});
    c.damage(rig.Folder());
    ::testing::internal::CaptureStderr();
    const int status = rig.Run(c.play);
    const std::string written = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, 1) << rig.LogTail();
    // "「file」が見つからないか、壊れています。" in the box and on stderr.
    const std::string said = "\xE3\x80\x8C" + c.file + "\xE3\x80\x8D";
    const std::vector<std::string> boxes = rig.Boxes();
    ASSERT_EQ(boxes.size(), 1u) << written;
    EXPECT_EQ(boxes[0].rfind("VL Error: " + said, 0), 0u) << boxes[0];
    const std::vector<std::string> lines = LinesWith(written, said);
    ASSERT_EQ(lines.size(), 1u) << written;
    EXPECT_EQ(lines[0], "vessaline: " + boxes[0].substr(std::string("VL Error: ").size()));
  }
}

}  // namespace
}  // namespace e2e
