// The rules of play, apart from panels, devices and sound: one judged frame
// against the play clock, the presses of the keys and buttons, the gauge,
// the score and combo, the check value, the clef pose and the list of notes
// on the sheet. Every effect leaves through a sink; the performance screen
// is the sink in the game, tests and replays record it.
#pragma once

#include <cstdint>
#include <span>

#include "game/screens/perform/MusicNote.h"

// Judgement windows in play time (1/88200 s).
constexpr int64_t kGreatWindow = 1764;   // 20 ms
constexpr int64_t kGoodWindow = 7056;    // 80 ms
constexpr int64_t kBadWindow = 14112;    // 160 ms

// Grades.
enum : int32_t { kGradeMiss = 0, kGradeBad = 1, kGradeGood = 2, kGradeGreat = 3 };

constexpr int kKeyNumbers = 30;
constexpr int kMaxDrawnNotes = 256;
constexpr int32_t kGaugeStart = 20;
constexpr int32_t kGaugeMax = 59;
constexpr int32_t kGaugeClear = 40;
constexpr int32_t kScoreMax = 999999999;
constexpr int32_t kComboMax = 10;
constexpr int32_t kRestPose = 2;
constexpr int32_t kHitLampFrames = 3;

// Keyboard scan codes (set 1) the rules read.
enum : uint8_t {
  kScanEscape = 0x01,
  kScanQ = 0x10,
  kScanY = 0x15,
  kScanP = 0x19,
  kScanEnter = 0x1C,
  kScanA = 0x1E,
  kScanG = 0x22,
  kScanSemicolon = 0x27,
  kScanZ = 0x2C,
  kScanN = 0x31,
  kScanSlash = 0x35,
  kScanSpace = 0x39,
};

// One keyboard event as the device's ring holds it.
struct TRawKeyEvent {
  uint8_t Code = 0;
  bool Down = false;
  int64_t StampNs = 0;
  uint32_t Sequence = 0;
};

// One note on the sheet this frame.
struct TDrawnNote {
  int32_t X, Y, Glyph, KeyNumber;
};

struct TNoteRect {
  int32_t Left, Top, Right, Bottom;
  bool operator==(const TNoteRect&) const = default;
};

// Each judgement as it is made, so that per-note grades need not be
// inferred from the score and the gauge.
struct TJudgement {
  enum Kind : uint8_t { kPress, kScanMiss, kAutoPlay };
  Kind How;
  int32_t KeyNumber;  // -1 for the scan and auto play
  int32_t Note;       // -1: the press hit nothing
  int32_t Grade;
  bool operator==(const TJudgement&) const = default;
};

class IPerformSink {
 public:
  virtual ~IPerformSink() = default;
  virtual void PlayKeySound(int32_t index) = 0;
  // The note's words, at this offset of the word buffer.
  virtual void SetWords(int32_t wordOffset) = 0;
  virtual void StartMissSprites() = 0;
  virtual void ShowGauge(int32_t gauge) = 0;
  virtual void ShowScore(int32_t score) = 0;
  virtual void ShowHitLamp(bool lit) = 0;
  // Runs the [Perform] commands due by this play time in ms.
  virtual void RunPerformCommands(int64_t previousMs) = 0;
  // A note rectangle on the sheet to redraw, clipped to the note area.
  virtual void MarkNoteRect(const TNoteRect& rect) = 0;
  virtual void Judged(const TJudgement& judgement) = 0;
};

struct TRulesSettings {
  uint8_t Level = kLevelNormal;
  bool AutoMode = false;
  bool CharAnime = true;
  uint32_t CheckSeed = 0;
};

// What one judged frame reads: the raw play clock (t in 1/88200 s and its
// milliseconds) with the monotonic time at which it was read (the clock of
// the key events' stamps; 0 when unknown), the key events stamped no later
// than that, and the joystick's play buttons.
struct TFrameInput {
  int64_t PlayTime = 0;
  int64_t PlayMs = 0;
  int64_t StampNs = 0;
  std::span<const TRawKeyEvent> Keys;
  bool JoystickPresent = false;
  uint8_t Buttons = 0;  // bit b: play button b is down
};

// The clock of timing mode 1 (t from the audible clock) and of mode 0
// (milliseconds since the state began).
TFrameInput ClockFromPlayTime(int64_t t);
TFrameInput ClockFromMs(int64_t ms);

class TPerformRules {
 public:
  explicit TPerformRules(IPerformSink& sink) : sink_(sink) {}

  void SetSettings(const TRulesSettings& settings) { settings_ = settings; }
  const TRulesSettings& Settings() const { return settings_; }
  // The note table (not owned); the rules set the notes' states.
  void SetNotes(TMusicNote* notes, int count) {
    notes_ = notes;
    count_ = notes != nullptr && count > 0 ? count : 0;
  }

  // Gauge 20, score and combo 0, the check seeded, the pose at rest, the
  // hit lamp off and no last key sound.
  void ResetPlayState();
  // Every note waiting again (a continue).
  void ResetNotes();
  // Play starts from the beginning: previous times and first notes 0.
  void StartPlay();
  // Previous times as a state other than play sets them.
  void SetPrevious(int64_t t, int64_t ms) {
    prevT_ = t;
    prevMs_ = ms;
  }

  // One frame of play: the clef relaxes, then the frame is judged.
  void PlayFrame(int32_t ticks, const TFrameInput& in);
  void Judge(int32_t ticks, const TFrameInput& in);
  // The notes let play end (once the song has stopped): every keyed note
  // is judged (hit, missed or played by itself), or the last frame's scan
  // measured from a clock past the latest keyed note by the bad window, so
  // it missed every one in reach that waited for a key. A note that plays
  // itself before 0 is never played, and notes out of time order may leave
  // one unjudged: only the clock ends play for them. A clock that runs on
  // makes this true; notes without a key sound never hold it.
  bool NotesOver() const;
  // Key number k pressed at play time at: the waiting note of k with the
  // best grade from that time is hit, else the press is a miss.
  void Press(int k, int64_t at);
  // The play time of a key event in the frame in: the frame's t less the
  // event's age when the clock was read, kept inside (previous, t]; t
  // itself without both stamps.
  int64_t PressTime(const TRawKeyEvent& e, const TFrameInput& in) const;
  void SetPose(int32_t grade);
  void RelaxPose(int32_t ticks);
  void AddGauge(int32_t grade);
  void AddScore(int32_t grade);

  // Key number of a scan code, -1 for none; the level's filter applied.
  int32_t KeyOfScan(uint8_t code) const;

  int32_t Gauge() const { return gauge_; }
  int32_t Score() const { return score_; }
  int32_t Combo() const { return combo_; }
  uint32_t CheckValue() const { return check_; }
  int32_t Pose() const { return pose_; }
  int32_t HitLamp() const { return hitLamp_; }
  int32_t LastKeySound() const { return lastKeySound_; }
  int32_t FirstToDraw() const { return firstDraw_; }
  int32_t FirstToJudge() const { return firstJudge_; }
  int64_t PreviousTime() const { return prevT_; }
  int64_t PreviousMs() const { return prevMs_; }
  std::span<const TDrawnNote> DrawnNotes() const { return {drawn_, size_t(drawnCount_)}; }

 private:
  void BuildDrawList(int32_t ticks, int64_t t);
  TNoteRect RectOf(const TDrawnNote& n) const;

  IPerformSink& sink_;
  TRulesSettings settings_;
  TMusicNote* notes_ = nullptr;
  int count_ = 0;

  int64_t prevT_ = 0;
  int64_t prevMs_ = 0;
  // The clock the last frame's scan measured from.
  int64_t scanFrom_ = 0;
  int32_t firstDraw_ = 0;
  int32_t firstJudge_ = 0;
  // The scan's end this frame: no note from here on is in reach of a press.
  int32_t scanEnd_ = 0;
  // Key numbers already judged this frame.
  bool pressed_[kKeyNumbers] = {};
  int32_t lastKeySound_ = -1;
  int32_t hitLamp_ = 0;
  int32_t pose_ = kRestPose;
  int32_t poseTimer_ = 0;
  int32_t gauge_ = kGaugeStart;
  int32_t score_ = 0;
  int32_t combo_ = 0;
  uint32_t check_ = 0;
  uint8_t lastButtons_ = 0;
  TDrawnNote drawn_[kMaxDrawnNotes];
  int32_t drawnCount_ = 0;
};
