// The rules of play on their own: grades by distance, presses judged at
// their own time, candidates and ties,
// key maps by level, auto play, gauge, score, check value, hit lamp, clef
// pose, the first notes and the sheet list, with every effect recorded.
#include "game/screens/perform/PerformRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every effect the rules report, in order, so each test can compare whole call sequences;
// tests reset it by assigning a fresh RulesSink, which keeps the same object the rules were built
// with.
class RulesSink : public IPerformSink {
 public:
  void PlayKeySound(int32_t index) override { sounds.push_back(index); }
  void SetWords(int32_t offset) override { words.push_back(offset); }
  void StartMissSprites() override { ++missSprites; }
  void ShowGauge(int32_t g) override { gauges.push_back(g); }
  void ShowScore(int32_t s) override { scores.push_back(s); }
  void ShowHitLamp(bool lit) override { lamp.push_back(lit); }
  void RunPerformCommands(int64_t ms) override { commandMs.push_back(ms); }
  void MarkNoteRect(const TNoteRect& r) override { rects.push_back(r); }
  void Judged(const TJudgement& j) override { judged.push_back(j); }

  std::vector<int32_t> sounds, words, gauges, scores;
  std::vector<bool> lamp;
  std::vector<int64_t> commandMs;
  std::vector<TNoteRect> rects;
  std::vector<TJudgement> judged;
  int missSprites = 0;
};

// Builds a note with a time in play units, a key number (-1 for none), a key sound index, an
// auto-play flag and a words offset (-1 for none); the other two fields start at zero.
TMusicNote Note(int32_t time, int32_t key = 0, int32_t sound = 0, uint8_t autoPlay = 0,
                int32_t words = -1) {
  return {time, 0, sound, key, words, autoPlay, 0};
}

// The usual note time in play units; at 441 units per 5 ms, that is about 1.13 s into play.
constexpr int64_t kT = 100000;
// Fixed so the check value can be predicted: each test expects the seed minus the points scored.
constexpr uint32_t kSeed = 1000;

class Rules : public ::testing::Test {
 protected:
  // Order matters: settings first, then the notes, then the play state reset and the start of
  // play. The rules write note states through the pointer into notes_, which is why tests read
  // notes_[i].State afterwards.
  void Begin(std::vector<TMusicNote> notes, TRulesSettings settings = {}) {
    notes_ = std::move(notes);
    settings.CheckSeed = kSeed;
    rules_.SetSettings(settings);
    rules_.SetNotes(notes_.data(), int(notes_.size()));
    rules_.ResetPlayState();
    rules_.StartPlay();
  }
  // One frame from prev to t with these key-downs.
  void Frame(int64_t prev, int64_t t, std::vector<uint8_t> downs = {}, int ticks = 1) {
    // The second argument is the previous time in ms: units times 5/441, so 88200 units give 1000
    // ms.
    rules_.SetPrevious(prev, prev * 5 / 441);
    FrameAt(t, downs, ticks);
  }
  // Judges one frame ending at t without moving the previous time, so the frame starts where the
  // last one ended.
  void FrameAt(int64_t t, std::vector<uint8_t> downs = {}, int ticks = 1) {
    std::vector<TRawKeyEvent> keys;
    // Every press has stamp 0, so it is judged at t; the last field numbers the events in their
    // order.
    for (uint8_t c : downs) keys.push_back({c, true, 0, uint32_t(keys.size())});
    TFrameInput in = ClockFromPlayTime(t);
    in.Keys = keys;
    rules_.Judge(ticks, in);
  }

  RulesSink sink_;
  // Declared after sink_, so the sink exists before the rules are built on it.
  TPerformRules rules_{sink_};
  std::vector<TMusicNote> notes_;
};

struct GradeCase {
  const char* name;
  int64_t prev, t;
  int32_t wantNote, wantGrade, wantScore, wantGauge;
};

// At 88.2 units per ms, 1764 units are 20 ms, 7056 are 80 ms and 14112 are 160 ms. Great scores 35
// and lifts the gauge from 20 to 21, good scores 8 with no gauge change, bad scores nothing and
// drops the gauge to 19, and a press that reaches no note also drops it.
TEST_F(Rules, PressGradesByDistance) {
  const GradeCase cases[] = {
      {"ahead 1764 great", 0, kT - 1764, 0, 3, 35, 21},
      {"ahead 1765 good", 0, kT - 1765, 0, 2, 8, 20},
      {"ahead 7056 good", 0, kT - 7056, 0, 2, 8, 20},
      {"ahead 7057 bad", 0, kT - 7057, 0, 1, 0, 19},
      {"ahead 14112 bad", 0, kT - 14112, 0, 1, 0, 19},
      {"ahead 14113 out of reach", 0, kT - 14113, -1, 0, 0, 19},
      {"crossing great", kT - 100, kT + 100, 0, 3, 35, 21},
      {"crossing at t great", kT - 100, kT, 0, 3, 35, 21},
      {"passed 14111 bad", kT + 14000, kT + 14111, 0, 1, 0, 19},
      {"passed 14113 at t out of reach", kT + 14000, kT + 14113, -1, 0, 0, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = RulesSink();
    Begin({Note(int32_t(kT))});
    Frame(c.prev, c.t, {kScanA});
    ASSERT_EQ(sink_.judged.size(), 1u);
    // A wanted note of -1 means the press reached nothing; its grade is then 0.
    EXPECT_EQ(sink_.judged[0], (TJudgement{TJudgement::kPress, 0, c.wantNote, c.wantGrade}));
    EXPECT_EQ(rules_.Score(), c.wantScore);
    EXPECT_EQ(rules_.Gauge(), c.wantGauge);
    EXPECT_EQ(rules_.CheckValue(), kSeed - uint32_t(c.wantScore));
    // A note that was hit is left in a state above 1.
    EXPECT_EQ(notes_[0].State > 1, c.wantNote == 0);
  }
}

// A key pressed at a known offset from its note, read by a frame whose
// clock was sampled some time after the press: the grade is the one the
// windows give for the offset, wherever the press fell in its frame and
// however long that frame was.
TEST_F(Rules, APressIsJudgedAtItsOwnTime) {
  constexpr int64_t kNoteNs = 10000000000;   // the note at 10 s
  constexpr int64_t kStampBase = 7000000000;  // the event clock at play time 0
  // Converts event-clock nanoseconds to play units at 441 per 5 ms; for example, 10 s gives 2000 ×
  // 441 = 882000.
  const auto units = [](int64_t ns) { return ns / 5000000 * 441 + ns % 5000000 * 441 / 5000000; };
  struct Offset {
    int ms;
    int32_t grade;  // -1: the press reaches no note
  };
  // Each pair straddles a window edge by 1 ms: 20 ms for great, 80 ms for good and 160 ms for bad;
  // -1 is out of reach.
  const Offset offsets[] = {{0, 3},    {19, 3},   {-19, 3},  {21, 2},   {-21, 2},  {79, 2},  {-79, 2},
                            {81, 1},   {-81, 1},  {159, 1},  {-159, 1}, {161, -1}, {-161, -1}};
  struct Frame {
    const char* name;
    int64_t ns;
  };
  const Frame frames[] = {{"30 fps", 33333333}, {"a 100 ms stall", 100000000}};
  struct Phase {
    const char* name;
    int64_t num, den;  // where the press falls inside its frame
  };
  const Phase phases[] = {{"start", 0, 1}, {"middle", 1, 2}, {"end", 1, 1}};
  for (const Frame& f : frames) {
    for (const Phase& ph : phases) {
      for (const Offset& o : offsets) {
        SCOPED_TRACE(std::string(f.name) + ", " + ph.name + ", " + std::to_string(o.ms) + " ms");
        sink_ = RulesSink();
        Begin({Note(int32_t(units(kNoteNs)))});
        const int64_t pressNs = kNoteNs + int64_t(o.ms) * 1000000;
        // Phase start puts the press on the previous time; phase end puts it on the clock reading,
        // since prevNs is then pressNs minus the whole frame.
        const int64_t prevNs = pressNs - f.ns * ph.num / ph.den;
        const int64_t nowNs = prevNs + f.ns;
        rules_.SetPrevious(units(prevNs), units(prevNs) * 5 / 441);
        const TRawKeyEvent keys[] = {{kScanA, true, kStampBase + pressNs, 0}};
        TFrameInput in = ClockFromPlayTime(units(nowNs));
        // The frame's clock reading on the event clock; the press's age is nowNs minus pressNs,
        // and that age places it back inside the frame.
        in.StampNs = kStampBase + nowNs;
        in.Keys = keys;
        rules_.Judge(1, in);
        ASSERT_FALSE(sink_.judged.empty());
        EXPECT_EQ(sink_.judged.back(),
                  (TJudgement{TJudgement::kPress, 0, o.grade < 0 ? -1 : 0, o.grade < 0 ? 0 : o.grade}));
      }
    }
  }
}

// The press's age is kept inside the frame it came in: a stamp from before
// the previous frame is judged at the previous time, one without a stamp
// (or a frame without one) at t.
TEST_F(Rules, APressTimeStaysInsideItsFrame) {
  struct Case {
    const char* name;
    int64_t eventNs, frameNs;
    int32_t grade;
  };
  // Note at kT; the frame covers (kT - 2000, kT + 4000], its clock read at
  // 1 s on the event clock.
  const Case cases[] = {
      {"long before the frame: at the previous time", 1, 1000000000, 2},
      {"no stamp: at t", 0, 1000000000, 2},
      {"a frame without a stamp: at t", 999990000, 0, 2},
      {"stamped after the clock was read: at t", 1000000001, 1000000000, 2},
      {"stamped 45 ms before the clock: near the note", 1000000000 - 45000000, 1000000000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = RulesSink();
    Begin({Note(int32_t(kT))});
    // With the note at kT, both frame ends are good: 2000 units is about 22.7 ms early and 4000 is
    // about 45.4 ms late. Only the 45 ms stamp, at kT+4000-3969 = kT+31, lands in great.
    rules_.SetPrevious(kT - 2000, (kT - 2000) * 5 / 441);
    const TRawKeyEvent keys[] = {{kScanA, true, c.eventNs, 0}};
    TFrameInput in = ClockFromPlayTime(kT + 4000);
    in.StampNs = c.frameNs;
    in.Keys = keys;
    rules_.Judge(1, in);
    ASSERT_EQ(sink_.judged.size(), 1u);
    EXPECT_EQ(sink_.judged[0], (TJudgement{TJudgement::kPress, 0, 0, c.grade}));
  }
}

TEST_F(Rules, ANoteOutOfReachBehindIsMissedByTheScan) {
  Begin({Note(int32_t(kT), 0, 7)});
  // The previous time is exactly 14112 past the note, the edge of reach, and t is past it, so the
  // scan misses the note with no key.
  Frame(kT + 14112, kT + 14200);
  ASSERT_EQ(sink_.judged.size(), 1u);
  EXPECT_EQ(sink_.judged[0], (TJudgement{TJudgement::kScanMiss, -1, 0, 0}));
  EXPECT_EQ(notes_[0].State, 1);
  EXPECT_EQ(rules_.Gauge(), 19);
  EXPECT_EQ(rules_.Pose(), 0);
  EXPECT_EQ(sink_.missSprites, 1);
  // A press that reaches nothing is a miss replaying the last key sound.
  FrameAt(kT + 14300, {kScanA});
  // The pressed key 0 finds no note, so the last key sound, index 7, is played again and the gauge
  // drops from 19 to 18.
  EXPECT_EQ(sink_.judged.back(), (TJudgement{TJudgement::kPress, 0, -1, 0}));
  EXPECT_EQ(sink_.sounds, std::vector<int32_t>{7});
  EXPECT_EQ(rules_.Gauge(), 18);

  sink_ = RulesSink();
  // With CharAnime off, a scan miss starts no miss sprites.
  TRulesSettings still;
  still.CharAnime = false;
  Begin({Note(int32_t(kT))}, still);
  Frame(kT + 14112, kT + 14200);
  EXPECT_EQ(sink_.missSprites, 0);
}

TEST_F(Rules, CrossingFramePlaysAutoNotesAndShowsWordsOnce) {
  // The second note has no key and only words 50 units after kT; the first is an auto note with
  // key 1 and sound 4.
  Begin({Note(int32_t(kT), 1, 4, 1), Note(int32_t(kT) + 50, -1, -1, 0, 12)});
  Frame(kT - 100, kT + 100);
  EXPECT_EQ(sink_.sounds, std::vector<int32_t>{4});
  EXPECT_EQ(sink_.judged, (std::vector<TJudgement>{{TJudgement::kAutoPlay, -1, 0, 3}}));
  EXPECT_EQ(sink_.words, std::vector<int32_t>{12});
  EXPECT_EQ(rules_.Gauge(), 21);
  EXPECT_EQ(rules_.Score(), 0);
  ASSERT_EQ(rules_.DrawnNotes().size(), 1u);
  EXPECT_EQ(rules_.DrawnNotes()[0].Y, 75 + 16);   // drawn in state 5
  EXPECT_EQ(rules_.DrawnNotes()[0].Glyph, 4);     // the auto glyph
  EXPECT_EQ(notes_[0].State, 4);                  // then counted down
  FrameAt(kT + 300);
  EXPECT_EQ(sink_.words.size(), 1u);
  EXPECT_EQ(sink_.sounds.size(), 1u);
}

TEST_F(Rules, AKeyedNoteWithWordsIsDoneInItsCrossingFrame) {
  Begin({Note(int32_t(kT), 0, 3, 0, 0)});
  Frame(kT - 100, kT + 100, {kScanA});
  EXPECT_EQ(sink_.words, std::vector<int32_t>{0});
  EXPECT_EQ(sink_.judged, (std::vector<TJudgement>{{TJudgement::kPress, 0, -1, 0}}));
  EXPECT_EQ(notes_[0].State, 1);
}

TEST_F(Rules, ThePressHitsTheBestCandidateAndOnlyOnce) {
  // Good against great: the great one, though later.
  Begin({Note(int32_t(kT) - 3000), Note(int32_t(kT))});
  // The note 3000 units early is about 34 ms out, good; the one at kT is great. The second A in
  // the same frame judges nothing more.
  Frame(kT - 10, kT, {kScanA, kScanA});
  EXPECT_EQ(sink_.judged, (std::vector<TJudgement>{{TJudgement::kPress, 0, 1, 3}}));
  EXPECT_EQ(notes_[0].State, 0);
  // Equal grades: the earlier note.
  sink_ = RulesSink();
  // Both notes are 1000 units away, inside great, so the tie goes to the earlier one.
  Begin({Note(int32_t(kT) - 1000), Note(int32_t(kT) + 1000)});
  Frame(0, kT, {kScanA});
  EXPECT_EQ(sink_.judged, (std::vector<TJudgement>{{TJudgement::kPress, 0, 0, 3}}));
  // The next frame's press takes the other.
  FrameAt(kT + 900, {kScanA});
  EXPECT_EQ(sink_.judged.back(), (TJudgement{TJudgement::kPress, 0, 1, 3}));
}

struct KeyCase {
  const char* name;
  uint8_t level, code;
  int32_t want;
};

TEST_F(Rules, KeysMapByLevel) {
  const KeyCase cases[] = {
      {"normal A", kLevelNormal, kScanA, 0},
      {"normal ;", kLevelNormal, kScanSemicolon, 7},
      {"normal G", kLevelNormal, kScanG, -1},
      {"normal Q", kLevelNormal, kScanQ, -1},
      {"easy A", kLevelEasy, kScanA, -1},
      {"easy D", kLevelEasy, 0x20, 2},
      {"easy K", kLevelEasy, 0x25, 5},
      {"easy L", kLevelEasy, 0x26, -1},
      {"hard Q", kLevelHard, kScanQ, 10},
      {"hard G", kLevelHard, kScanG, 8},
      {"hard H", kLevelHard, 0x23, 9},
      {"hard /", kLevelHard, kScanSlash, 27},
      {"hard Z", kLevelHard, kScanZ, 20},
      {"hard Escape", kLevelHard, kScanEscape, -1},
      {"hard Space", kLevelHard, kScanSpace, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_ = RulesSink();
    TRulesSettings s;
    s.Level = c.level;
    Begin({}, s);
    EXPECT_EQ(rules_.KeyOfScan(c.code), c.want);
    // With no notes, a mapped key still gives one press judgement, a miss; an unmapped key gives
    // none.
    Frame(0, 1000, {c.code});
    EXPECT_EQ(sink_.judged.size(), c.want < 0 ? 0u : 1u);
  }
}

TEST_F(Rules, AutoModeIgnoresKeysAndButtons) {
  TRulesSettings s;
  s.AutoMode = true;
  Begin({Note(int32_t(kT), 0, 0, 1)}, s);
  TFrameInput in = ClockFromPlayTime(kT - 10);
  const TRawKeyEvent keys[] = {{kScanA, true, 0, 0}};
  in.Keys = keys;
  in.JoystickPresent = true;
  in.Buttons = 1;
  // The key press and the held joystick button are both dropped, and the gauge stays at its start
  // of 20.
  rules_.Judge(1, in);
  EXPECT_TRUE(sink_.judged.empty());
  EXPECT_EQ(rules_.Gauge(), 20);
}

TEST_F(Rules, AHeldButtonPressesOnce) {
  Begin({});
  // Only newly set bits press: frame 1 presses button 0, frame 2 holds it, frame 3 releases it,
  // frame 4 presses it again and frame 5 adds bit 7, key 7.
  for (uint8_t mask : {0x01, 0x01, 0x00, 0x01, 0x81}) {
    TFrameInput in = ClockFromPlayTime(rules_.PreviousTime() + 1000);
    in.JoystickPresent = true;
    in.Buttons = mask;
    rules_.Judge(1, in);
  }
  std::vector<int32_t> keys;
  for (const auto& j : sink_.judged) keys.push_back(j.KeyNumber);
  EXPECT_EQ(keys, (std::vector<int32_t>{0, 0, 7}));
}

TEST_F(Rules, ScoreComboCapAndCheck) {
  Begin({});
  // Raises the gauge from 20 to 59 before scoring, so the points below are scored at that gauge.
  for (int i = 0; i < 39; ++i) rules_.AddGauge(kGradeGreat);
  ASSERT_EQ(rules_.Gauge(), 59);
  int32_t before = 0;
  for (int i = 0; i < 10; ++i) {
    before = rules_.Score();
    rules_.AddScore(kGradeGreat);
  }
  // The tenth great in a row, at gauge 59, is worth 311.
  EXPECT_EQ(rules_.Score() - before, 311);
  rules_.AddScore(kGradeGreat);
  // After eleven greats the combo reads 10; the good that follows scores 8 and zeroes it.
  EXPECT_EQ(rules_.Combo(), 10);
  before = rules_.Score();
  rules_.AddScore(kGradeGood);
  EXPECT_EQ(rules_.Score() - before, 8);
  EXPECT_EQ(rules_.Combo(), 0);
  while (rules_.Score() < kScoreMax) rules_.AddScore(kGradeGreat);
  EXPECT_EQ(rules_.Score(), kScoreMax);
  // Check = seed - the sum of points, wrapping.
  EXPECT_EQ(rules_.CheckValue(), kSeed - uint32_t(kScoreMax));
  rules_.AddScore(kGradeGreat);
  EXPECT_EQ(rules_.Score(), kScoreMax);
  // A continue brings the seed back.
  rules_.ResetPlayState();
  EXPECT_EQ(rules_.CheckValue(), kSeed);
  EXPECT_EQ(rules_.Gauge(), 20);
  EXPECT_EQ(rules_.Score(), 0);
}

TEST_F(Rules, HitLampLightsForThreeFrames) {
  Begin({Note(int32_t(kT))});
  // No key is pressed; the frame ends with the note just inside great reach, 1764 units (20 ms),
  // and that alone lights the lamp.
  Frame(0, kT - 1764);
  // Empties the note list, so the next frames cannot light the lamp again; it stays lit through
  // two more frames and the third reports it off.
  rules_.SetNotes(nullptr, 0);
  for (int i = 0; i < 3; ++i) FrameAt(kT + i);
  EXPECT_EQ(sink_.lamp, (std::vector<bool>{true, true, true, false}));
}

TEST_F(Rules, ClefPoseFollowsGradeAndRelaxesEveryFourTicks) {
  Begin({});
  rules_.SetPose(kGradeGreat);
  EXPECT_EQ(rules_.Pose(), 6);
  // Relax ticks add up across calls: 3 ticks do nothing, and one more makes four and lowers the
  // pose by one.
  rules_.RelaxPose(3);
  EXPECT_EQ(rules_.Pose(), 6);
  rules_.RelaxPose(1);
  EXPECT_EQ(rules_.Pose(), 5);
  rules_.RelaxPose(40);
  EXPECT_EQ(rules_.Pose(), 2);
  rules_.SetPose(kGradeMiss);
  // Relaxing ends at pose 2 from below too: the miss pose comes back to 2.
  rules_.RelaxPose(8);
  EXPECT_EQ(rules_.Pose(), 2);
}

TEST_F(Rules, FirstNotesAdvanceAndStatesCountDown) {
  Begin({Note(1000, 0), Note(2000, 1), Note(int32_t(kT), 2)});
  // Both notes are hit; 0x1F is the key-1 press here. A hit note is drawn in state 5 and then
  // counted down to 4 in the same frame.
  Frame(0, 2000, {kScanA, 0x1F});
  EXPECT_EQ(notes_[0].State, 4);
  // Five ticks count the state from 4 down to its floor of 1, while t stays before the third note.
  FrameAt(2000 + 441 * 10, {}, 5);
  EXPECT_EQ(notes_[0].State, 1);
  EXPECT_EQ(rules_.FirstToJudge(), 2);
  EXPECT_EQ(rules_.FirstToDraw(), 0);
  // Notes 0 and 1 are now 19 and more pixels left of the sheet.
  FrameAt(2000 + 441 * 103);
  // At t = 47423 the note at 2000 sits at x = 4 - 107 + 84 = -19, so the first note to draw moves
  // to 1, and only the note with key 2 is drawn.
  EXPECT_EQ(rules_.FirstToDraw(), 1);
  ASSERT_EQ(rules_.DrawnNotes().size(), 1u);
  EXPECT_EQ(rules_.DrawnNotes()[0].KeyNumber, 2);
}

TEST_F(Rules, NegativeNoteTimesAreMissedAndNeverEndTheScan) {
  // The note at -20000 is behind play time 0 when play starts.
  Begin({Note(-20000, 0), Note(int32_t(kT), 1), Note(int32_t(kT) + 5000, 2)});
  Frame(0, kT);
  EXPECT_EQ(sink_.judged, (std::vector<TJudgement>{{TJudgement::kScanMiss, -1, 0, 0}}));
  EXPECT_EQ(rules_.FirstToDraw(), 0);
  ASSERT_EQ(rules_.DrawnNotes().size(), 2u);
  EXPECT_EQ(rules_.DrawnNotes()[0].X, 84);
  // The press goes to the note at kT, 10 units away, great; the missed negative note does not take
  // it.
  FrameAt(kT + 10, {0x1F});
  EXPECT_EQ(sink_.judged.back(), (TJudgement{TJudgement::kPress, 1, 1, 3}));
}

TEST_F(Rules, ABackwardStepHoldsTheClock) {
  Begin({Note(int32_t(kT), -1, -1, 0, 5)});
  Frame(0, kT - 50);
  // kT-150 is before the previous time, so the clock stays at kT-50 and the words at kT are not
  // shown yet.
  FrameAt(kT - 150);
  EXPECT_EQ(rules_.PreviousTime(), kT - 50);
  EXPECT_TRUE(sink_.words.empty());
  FrameAt(kT + 10);
  // A step back after the crossing does not show the words again when the clock moves forward past
  // kT once more.
  FrameAt(kT - 20);
  FrameAt(kT + 30);
  EXPECT_EQ(sink_.words, std::vector<int32_t>{5});
}

TEST_F(Rules, CommandsRunByThePreviousMs) {
  Begin({});
  // Commands run with the previous time in ms: 0 in this frame, and 88200 units, or 1000 ms, in
  // the next.
  Frame(0, 88200);
  FrameAt(2 * 88200);
  EXPECT_EQ(sink_.commandMs, (std::vector<int64_t>{0, 1000}));
  EXPECT_EQ(rules_.PreviousMs(), 2000);
}

}  // namespace
