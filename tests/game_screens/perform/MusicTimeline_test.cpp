// The timeline executor: sections, times, the skip rule during play and
// the indexes it refuses to pass on.
#include "game/screens/perform/song/MusicTimeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game_screens/perform/SongRig.h"

namespace {

using songwriter::TAnimeScript;
using zotest::RecordingStage;
using zotest::SongRig;

// Both the loader and the screen send their commands to one recording stage, so the stage's call
// list shows what the init section ran at load and what each later section runs.
class Timeline : public SongRig {
 protected:
  void SetUp() override {
    SongRig::SetUp();
    screenLoader_->UseSongData(&data_);
    screenLoader_->UseStage(&stage_);
    unit_->UseStage(&stage_);
  }
  bool Load(const TAnimeScript& script) {
    // A fresh data set each time, so files added by an earlier load cannot leak into this script.
    data_ = TMemorySongData();
    data_.Add("Anime.txt", songwriter::AnimeScript(script));
    return screenLoader_->LoadAnimeScript();
  }
  // Runs a section to its end through the screen, with the time of each
  // command.
  std::vector<std::string> Run(int s) {
    // Only the calls made by this section are kept; the calls from loading stay in the list until
    // the first Run.
    stage_.calls.clear();
    std::vector<std::string> times;
    unit_->SetSection(s);
    while (unit_->Song().Timeline().Position() != -1) {
      // The time is read before the command runs, so it belongs to the command about to execute;
      // "0.5" comes back as 500.
      times.push_back(std::to_string(unit_->CommandTime()));
      unit_->ExecuteCommand(s);
    }
    // Once the section has ended, the command time reads 0.
    EXPECT_EQ(unit_->CommandTime(), 0);
    return times;
  }

  TMemorySongData data_;
  RecordingStage stage_;
};

TEST_F(Timeline, SectionsRunInOrderAndInitRunsAtLoad) {
  ASSERT_TRUE(Load(TAnimeScript{{},
                                {"9,BGPIC,1,4", "9,CHAR00,2"},
                                {"0.5,POS01,10,20"},
                                {"1.0,WAVE,3", "1.5,END", "2.0,BGANIM,1"},
                                {}}));
  EXPECT_EQ(stage_.calls, (std::vector<std::string>{"BGPIC 1 4", "CHAR 0 2"}));
  // Running the init section again gives time 0 for both rows, although they were written with 9.
  EXPECT_EQ(Run(0), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(Run(1), (std::vector<std::string>{"500"}));
  EXPECT_EQ(stage_.calls, (std::vector<std::string>{"POS 1 10 20 0"}));
  // END stops section 2 there, so the BGANIM after it never runs and has no time.
  EXPECT_EQ(Run(2), (std::vector<std::string>{"1000", "1500"}));  // END stops it
  EXPECT_EQ(stage_.calls, (std::vector<std::string>{"WAVE 3"}));
  EXPECT_TRUE(Run(3).empty());
  // Section numbers outside 0 to 3 end the run whether they are passed to ExecuteCommand or to
  // SetSection.
  for (int s : {-1, 4}) {
    unit_->SetSection(0);
    unit_->ExecuteCommand(s);
    EXPECT_EQ(unit_->Song().Timeline().Position(), -1) << s;
    unit_->SetSection(s);
    EXPECT_EQ(unit_->Song().Timeline().Position(), -1) << s;
  }
}

TEST_F(Timeline, OutOfRangeIndexesRunNothingButAdvance) {
  ASSERT_TRUE(Load(TAnimeScript{{},
                                {},
                                {},
                                {"1,CHAR07,3", "1,CHAR00,40", "1,CINT00,-1", "1,POS09,1,2,3", "1,BGANIM,12",
                                 "1,BGPIC,32", "1,WAVE,9", "1,CHAR03,31", "1,WAVE,7"},
                                {}}));
  // All nine rows count as steps, but only the two whose numbers lie inside their tables reach the
  // stage.
  EXPECT_EQ(Run(2).size(), 9u);
  EXPECT_EQ(stage_.calls, (std::vector<std::string>{"CHAR 3 31", "WAVE 7"}));
}

// During play, background commands pass unrun while background animation is
// off, character commands while character animation is off; a WAVE always
// plays. Outside play everything runs.
TEST_F(Timeline, PlaySkipsWhatItsAnimationFlagTurnsOff) {
  ASSERT_TRUE(Load(TAnimeScript{
      {}, {}, {}, {"1,BGPIC,1", "2,BGANIM,2", "3,CHAR00,1", "4,CINT01,2", "5,POS02,1,2,3", "6,WAVE,0"}, {}}));
  struct Case {
    TTimelinePlay play;
    std::vector<std::string> calls;
  };
  // A missing second argument is recorded as 0.
  const std::vector<std::string> all = {"BGPIC 1 0", "BGANIM 2 0", "CHAR 0 1", "CINT 1 2", "POS 2 1 2 3", "WAVE 0"};
  // The flags are: during play, character animation, background animation. Outside play the two
  // animation flags change nothing.
  const Case cases[] = {
      {{false, false, false}, all},
      {{true, true, true}, all},
      {{true, true, false}, {"CHAR 0 1", "CINT 1 2", "POS 2 1 2 3", "WAVE 0"}},
      {{true, false, true}, {"BGPIC 1 0", "BGANIM 2 0", "WAVE 0"}},
  };
  for (const Case& c : cases) {
    // Each case works on its own copy of the timeline and its own recording stage, so positions
    // and calls do not carry over between cases.
    TMusicTimeline timeline = unit_->Song().Timeline();
    RecordingStage stage;
    timeline.SetSection(2);
    int commands = 0;
    while (timeline.Position() != -1) {
      timeline.ExecuteCommand(2, stage, c.play);
      ++commands;
    }
    // A skipped command still counts as a step.
    EXPECT_EQ(commands, 6);
    EXPECT_EQ(stage.calls, c.calls);
  }
}

// Hand-made words: records that are too short or run past their section
// end the section.
TEST(TMusicTimeline, BrokenRecordsEndTheSection) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    int32_t end;
    std::vector<std::string> calls;
  };
  // Each record starts with its length in words. In "past the section", the four-word record
  // plays, but the next record would run past word 7.
  const Case cases[] = {
      {"length 0", {0, 0, 6, 1}, 4, {}},
      {"length 2", {2, 0, 6, 1}, 4, {}},
      {"past the section", {4, 0, 6, 1, 5, 0, 6, 2}, 7, {"WAVE 1"}},
      {"huge length", {0xFFFFFFFFu, 0, 6, 1}, 4, {}},
      {"operation 0 advances", {3, 0, 0, 4, 0, 6, 2}, 7, {"WAVE 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words(kTimelineWords, 0);
    std::copy(c.words.begin(), c.words.end(), words.begin());
    TMusicTimeline timeline;
    timeline.Attach(words.data());
    // All four section bounds are set to the same end word, so RunInit reads records up to that
    // word.
    timeline.SetBounds({c.end, c.end, c.end, c.end});
    RecordingStage stage;
    timeline.RunInit(stage, {});
    EXPECT_EQ(stage.calls, c.calls);
    EXPECT_EQ(timeline.Position(), -1);
  }
  // A timeline with no attached words has nothing to run, and SetSection leaves its position at
  // -1.
  TMusicTimeline empty;
  empty.SetSection(0);
  EXPECT_EQ(empty.Position(), -1);
}

}  // namespace
