// The performance screen on the demo data: mkdemo's main archive and song
// folders alone let it set up for both demo songs, every panel picture
// (the song's title too) fits its panel, and the continue prompt finds its
// pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/PerformRules.h"
#include "tests/game_screens/perform/PerformRig.h"
#include "tests/support/TestSupport.h"
#include "tools/mkdemo/DemoStory.h"
#include "tools/mkdemo/MkDemo.h"

namespace {

namespace fs = std::filesystem;
using performtest::PerformTest;

class PerformDemo : public PerformTest {
 protected:
  // The demo is written once, in its folder form, for every case.
  static void SetUpTestSuite() {
    demo_ = new zotest::TempDir;
    demo::TDemoOptions options;
    options.folders = true;
    options.movie = false;
    std::string error;
    written_ = demo::WriteDemo(demo_->path(), options, error);
    EXPECT_TRUE(written_) << error;
  }
  static void TearDownTestSuite() {
    delete demo_;
    demo_ = nullptr;
  }

  // The rig's own screen files give way to the demo's main archive and
  // song folders.
  void SetUp() override {
    PerformTest::SetUp();
    ASSERT_TRUE(written_);
    fs::remove_all(Pak());
    fs::copy(demo_->path() / "VL_Pak", Pak(), fs::copy_options::recursive);
    fs::copy(demo_->path() / "Song", Folder() / "Song",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  // The form's size of a panel's picture, taken before set-up: a loaded
  // picture resizes its panel.
  struct Declared {
    const TZoRGBPanel* panel;
    int32_t width, height;
  };
  static Declared Declare(const TZoRGBPanel* panel) {
    return {panel, panel->SizeX(), panel->SizeY() * panel->NumBlock()};
  }
  // The panel holds a picture of the form's size times its frames.
  static void ExpectFits(const Declared& d) {
    ASSERT_NE(d.panel->Image(), nullptr) << d.panel->Name();
    EXPECT_EQ(d.panel->Image()->Width(), d.width) << d.panel->Name();
    EXPECT_EQ(d.panel->Image()->Height(), d.height) << d.panel->Name();
  }

  static zotest::TempDir* demo_;
  static bool written_;
};

zotest::TempDir* PerformDemo::demo_ = nullptr;
bool PerformDemo::written_ = false;

TEST_F(PerformDemo, BothSongsSetUpAndThePicturesFitTheirPanels) {
  struct Case {
    const char* id;
    int32_t dataFolder;  // the story passes its stage plus 1
    size_t notes;
  };
  for (const Case& c :
       {Case{demo::kStorySong, 2, demo::StoryNotes().size()}, Case{"DEMO", 0, demo::ExtraNotes().size()}}) {
    SCOPED_TRACE(c.id);
    TMusicUnit* unit = Make();
    unit->SetSongFolder(c.dataFolder);
    std::vector<Declared> panels;
    for (const TZoRGBPanel* panel : {unit->Curtain[0], unit->SheetP, unit->ScoreFrameP, unit->PopBig[0],
                                     unit->PopSmall[0], unit->Score[0], unit->FrameBottom, unit->HitLamp,
                                     unit->FrameLeft, unit->FrameRight, unit->FrameTop})
      panels.push_back(Declare(panel));
    ASSERT_TRUE(Setup(c.id));
    // The played notes, and the lyric lines on rests of their own.
    size_t played = 0, words = 0;
    for (int i = 0; i < unit->Song().NoteCount(); ++i) {
      const TMusicNote& note = unit->Song().Note(i);
      played += note.KeySound >= 0;
      words += note.Words >= 0;
      EXPECT_FALSE(note.KeySound >= 0 && note.Words >= 0) << "note " << i;
    }
    EXPECT_EQ(played, c.notes);
    EXPECT_GT(words, 0u);
    // A Great on every note clears the song: each adds a point to the gauge.
    EXPECT_GE(kGaugeStart + int(played), kGaugeClear);
    for (const Declared& d : panels) ExpectFits(d);
    // The song's title picture fills the title panel: opaque to its foot.
    ASSERT_NE(unit->TitleP->Alpha(), nullptr);
    EXPECT_EQ(*unit->TitleP->Alpha()->BytePtr(240, 94), 255);
    EXPECT_EQ(*unit->TitleP->Alpha()->BytePtr(240, 180), 255);
    Drop();
  }
}

// With no key pressed either song plays to its end and fails, and the
// continue prompt loads its countdown and question from the demo's archive.
TEST_F(PerformDemo, BothSongsPlayToTheContinuePrompt) {
  for (const auto& [id, dataFolder] : {std::pair{demo::kStorySong, 2}, std::pair{"DEMO", 0}}) {
    SCOPED_TRACE(id);
    TMusicUnit* unit = Make();
    unit->SetSongFolder(dataFolder);
    const Declared count = Declare(unit->ContinueCount), info = Declare(unit->ContinueInfo);
    ASSERT_TRUE(Setup(id));
    StartToPlay();
    ASSERT_TRUE(TickWhile(kStatePlay));
    ASSERT_TRUE(TickWhile(kStateAfter));
    ASSERT_EQ(unit->State(), kStateContinue);
    ExpectFits(count);
    ExpectFits(info);
    Drop();
  }
}

}  // namespace
