// One judged frame, in a fixed order: the clock, the scan of the notes near
// the line (which misses the notes that passed out of reach, plays the auto
// notes and shows the words), the presses of this frame's key events and
// button edges, the list of notes on the sheet, the hit lamp, the timeline's
// commands, and last the previous times.
//
// The scan measures a note's distance d against the interval (previous, t]
// that this frame covers: 0 inside it, T - t ahead of it, previous - T + 1
// behind it. The clock never steps back (t is at least the previous time),
// so every note crosses in exactly one frame, and that frame alone shows
// its words and plays it when it plays itself. All of it is 64-bit: a note
// time may be negative (a note already passed at the start, missed in the
// first frame) and never ends the scan.
//
// A press is judged at its own time, not at the frame's: a key event
// stamped some time before the clock was read happened that much play time
// before t. Its time is kept inside (previous, t], the interval the frame
// stands for, so a stamp from before the previous frame (a stalled frame
// that found a queue of keys) never reaches back into notes that an
// earlier frame judged. The press then hits the waiting note of its key
// number with the best grade by |T - press time|, the earlier of two
// equal ones; every such note lies between the first note to judge and
// the scan's end, since nothing past t plus the bad window is in reach.
#include "game/screens/perform/PerformRules.h"

#include <algorithm>
#include <limits>

#include "game/screens/perform/PlayClock.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

// The sheet: judgement line, note size and the area notes are drawn in.
constexpr int64_t kUnitsPerPixel = 441;
constexpr int32_t kLineX = 84;
constexpr int32_t kNoteW = 27;
constexpr int32_t kNoteH = 66;
constexpr int32_t kAreaLeft = 9;
constexpr int32_t kAreaRight = 486;
constexpr int32_t kAreaTop = 0;
constexpr int32_t kAreaBottom = 180;
constexpr int32_t kOffSheetX = -18;

// Per lane (key number mod 10): the note's y and glyph.
constexpr int32_t kLaneY[10] = {86, 75, 65, 54, 66, 55, 45, 34, 54, 66};
constexpr int32_t kLaneGlyph[10] = {0, 1, 2, 3, 8, 7, 6, 5, 3, 8};
constexpr int32_t kAutoGlyphTop = 4;
constexpr int32_t kAutoGlyphBottom = 9;

// The home row A..; in scan-code order, as key numbers.
constexpr int32_t kRowKeys[10] = {0, 1, 2, 3, 8, 9, 4, 5, 6, 7};

// The grade of a press at distance d from a note; -1 out of reach.
int32_t GradeOf(int64_t d) {
  if (d <= kGreatWindow) return kGradeGreat;
  if (d <= kGoodWindow) return kGradeGood;
  if (d <= kBadWindow) return kGradeBad;
  return -1;
}

}  // namespace

TFrameInput ClockFromPlayTime(int64_t t) {
  TFrameInput in;
  in.PlayTime = t;
  in.PlayMs = t * 5 / 441;
  return in;
}

TFrameInput ClockFromMs(int64_t ms) {
  TFrameInput in;
  in.PlayTime = 88 * ms + ms / 5;
  in.PlayMs = ms;
  return in;
}

void TPerformRules::ResetPlayState() {
  gauge_ = kGaugeStart;
  score_ = 0;
  combo_ = 0;
  check_ = settings_.CheckSeed;
  pose_ = kRestPose;
  poseTimer_ = 0;
  hitLamp_ = 0;
  lastKeySound_ = -1;
}

void TPerformRules::ResetNotes() {
  for (int i = 0; i < count_; ++i) notes_[i].State = 0;
}

void TPerformRules::StartPlay() {
  prevT_ = 0;
  prevMs_ = 0;
  scanFrom_ = 0;
  firstDraw_ = 0;
  firstJudge_ = 0;
  drawnCount_ = 0;
  lastButtons_ = 0;
}

int32_t TPerformRules::KeyOfScan(uint8_t code) const {
  int32_t k = -1;
  if (code >= kScanA && code <= kScanSemicolon) k = kRowKeys[code - kScanA];
  else if (code >= kScanQ && code <= kScanP) k = kRowKeys[code - kScanQ] + 10;
  else if (code >= kScanZ && code <= kScanSlash) k = kRowKeys[code - kScanZ] + 20;
  if (k < 0) return -1;
  switch (settings_.Level) {
    case kLevelNormal: return k < 8 ? k : -1;
    case kLevelEasy: return k >= 2 && k <= 5 ? k : -1;
    default: return k;
  }
}

void TPerformRules::PlayFrame(int32_t ticks, const TFrameInput& in) {
  if (ticks <= 0) return;
  RelaxPose(ticks);
  Judge(ticks, in);
}

void TPerformRules::Judge(int32_t ticks, const TFrameInput& in) {
  int64_t t = in.PlayTime;
  int64_t ms = in.PlayMs;
  if (t < prevT_) {
    t = prevT_;
    ms = prevMs_;
  }
  scanFrom_ = prevT_;
  for (int i = 0; i < drawnCount_; ++i) {
    const TNoteRect r = RectOf(drawn_[i]);
    if (r.Left < r.Right && r.Top < r.Bottom) sink_.MarkNoteRect(r);
  }

  std::fill(std::begin(pressed_), std::end(pressed_), false);

  bool allDone = true;
  scanEnd_ = count_;
  for (int i = firstDraw_; i < count_; ++i) {
    TMusicNote& note = notes_[i];
    const int64_t T = note.Time;
    if (i > firstJudge_ && allDone) firstJudge_ = i;
    const bool passed = T <= prevT_;
    const bool ahead = !passed && T > t;
    const int64_t d = passed ? prevT_ - T + 1 : ahead ? T - t : 0;
    const bool keyed = note.KeySound >= 0;
    if (keyed && d <= kGreatWindow) hitLamp_ = kHitLampFrames;
    if (i < firstJudge_) continue;
    if (ahead && d > kBadWindow) {
      scanEnd_ = i;
      break;
    }
    if (d == 0) {
      if (note.Auto != 0 && keyed) {
        sink_.PlayKeySound(note.KeySound);
        lastKeySound_ = note.KeySound;
        AddGauge(kGradeGreat);
        note.State = 5;
        sink_.Judged({TJudgement::kAutoPlay, -1, i, kGradeGreat});
      }
      if (note.Words >= 0) {
        sink_.SetWords(note.Words);
        note.State = 1;
      }
    }
    if (keyed && passed && d > kBadWindow && note.Auto == 0 && note.State == 0) {
      SetPose(kGradeMiss);
      AddScore(kGradeMiss);
      AddGauge(kGradeMiss);
      lastKeySound_ = note.KeySound;
      if (settings_.CharAnime) sink_.StartMissSprites();
      note.State = 1;
      sink_.Judged({TJudgement::kScanMiss, -1, i, kGradeMiss});
    }
    if (note.State == 0) allDone = false;
  }

  for (const TRawKeyEvent& e : in.Keys) {
    if (settings_.AutoMode || !e.Down) continue;
    const int32_t k = KeyOfScan(e.Code);
    if (k >= 0) Press(k, PressTime(e, in));
  }

  if (in.JoystickPresent) {
    const uint8_t pressed = uint8_t(in.Buttons & ~lastButtons_);
    lastButtons_ = in.Buttons;
    if (!settings_.AutoMode) {
      for (int b = 0; b < 8; ++b)
        if (pressed & (1u << b)) Press(b, t);
    }
  } else {
    lastButtons_ = 0;
  }

  BuildDrawList(ticks, t);

  if (hitLamp_ > 0) {
    sink_.ShowHitLamp(true);
    --hitLamp_;
  } else {
    sink_.ShowHitLamp(false);
  }

  sink_.RunPerformCommands(prevMs_);

  prevT_ = t;
  prevMs_ = ms;
}

bool TPerformRules::NotesOver() const {
  // The whole table, by time: the first note to judge may have moved past
  // a note still waiting, and the latest note need not be the last.
  bool allJudged = true;
  int64_t latest = std::numeric_limits<int32_t>::min();
  for (int i = 0; i < count_; ++i) {
    const TMusicNote& note = notes_[i];
    if (note.KeySound < 0) continue;
    latest = std::max<int64_t>(latest, note.Time);
    if (note.State == 0) allJudged = false;
  }
  return allJudged || scanFrom_ - latest >= kBadWindow;
}

int64_t TPerformRules::PressTime(const TRawKeyEvent& e, const TFrameInput& in) const {
  const int64_t t = std::max(in.PlayTime, prevT_);
  if (e.StampNs <= 0 || in.StampNs <= 0 || in.StampNs <= e.StampNs) return t;
  const int64_t ageNs = in.StampNs - e.StampNs;
  // Whole seconds apart, so that no stamp can overflow the product.
  const int64_t age = ageNs / kNsPerSecond * kPlayTimeRate + ageNs % kNsPerSecond * kPlayTimeRate / kNsPerSecond;
  return t - std::min(age, t - prevT_);
}

void TPerformRules::Press(int k, int64_t at) {
  if (k < 0 || k >= kKeyNumbers || pressed_[k]) return;
  int32_t c = -1;
  int32_t g = kGradeMiss;
  for (int i = std::max(firstJudge_, 0), end = std::min(scanEnd_, count_); i < end; ++i) {
    const TMusicNote& note = notes_[i];
    if (note.KeyNumber != k || note.KeySound < 0 || note.Auto != 0 || note.State != 0) continue;
    const int32_t grade = GradeOf(note.Time > at ? note.Time - at : at - note.Time);
    if (grade > g) {
      c = i;
      g = grade;
    }
  }
  if (c < 0) {
    if (lastKeySound_ >= 0) sink_.PlayKeySound(lastKeySound_);
  } else {
    TMusicNote& note = notes_[c];
    if (note.KeySound >= 0) {
      sink_.PlayKeySound(note.KeySound);
      lastKeySound_ = note.KeySound;
    }
    note.State = 5;
  }
  SetPose(g >= kGradeGood ? g : kGradeMiss);
  AddScore(g);
  AddGauge(g);
  if (g <= kGradeBad && settings_.CharAnime) sink_.StartMissSprites();
  sink_.Judged({TJudgement::kPress, k, c, g});
  pressed_[k] = true;
}

void TPerformRules::SetPose(int32_t grade) {
  const int32_t pose = 2 * grade;
  if (pose != pose_) {
    pose_ = pose;
    poseTimer_ = 0;
  }
}

void TPerformRules::RelaxPose(int32_t ticks) {
  for (int32_t i = 0; i < ticks && pose_ != kRestPose; ++i) {
    if (++poseTimer_ < 4) continue;
    poseTimer_ = 0;
    pose_ += pose_ < kRestPose ? 1 : -1;
  }
}

void TPerformRules::AddGauge(int32_t grade) {
  if (grade <= kGradeBad) --gauge_;
  else if (grade == kGradeGreat) ++gauge_;
  gauge_ = std::clamp(gauge_, 0, kGaugeMax);
  sink_.ShowGauge(gauge_);
}

void TPerformRules::AddScore(int32_t grade) {
  int32_t points = 0;
  if (grade == kGradeGreat) {
    combo_ = std::min(combo_ + 1, kComboMax);
    points = combo_ * 20 + (gauge_ == kGaugeMax ? 111 : 15);
  } else {
    combo_ = 0;
    if (grade == kGradeGood) points = 8;
  }
  points = std::min(points, kScoreMax - score_);
  score_ += points;
  check_ -= uint32_t(points);
  sink_.ShowScore(score_);
}

TNoteRect TPerformRules::RectOf(const TDrawnNote& n) const {
  return {std::max(n.X, kAreaLeft), std::max(n.Y, kAreaTop), std::min(n.X + kNoteW, kAreaRight),
          std::min(n.Y + kNoteH, kAreaBottom)};
}

void TPerformRules::BuildDrawList(int32_t ticks, int64_t t) {
  drawnCount_ = 0;
  for (int i = firstDraw_; i < count_; ++i) {
    TMusicNote& note = notes_[i];
    if (note.KeySound < 0) continue;
    // Division truncates toward zero, as the pixel columns always have.
    const int64_t x = int64_t(note.Time) / kUnitsPerPixel - t / kUnitsPerPixel + kLineX;
    if (x <= kOffSheetX) {
      firstDraw_ = i;
      continue;
    }
    if (x >= kAreaRight) break;
    if (drawnCount_ < kMaxDrawnNotes && note.KeyNumber >= 0) {
      const int lane = note.KeyNumber % 10;
      TDrawnNote& d = drawn_[drawnCount_++];
      d.X = int32_t(x);
      d.Y = kLaneY[lane] + (note.State > 1 ? 4 * (note.State - 1) : 0);
      d.Glyph = note.Auto != 0 ? (kLaneGlyph[lane] < 5 ? kAutoGlyphTop : kAutoGlyphBottom)
                               : kLaneGlyph[lane];
      d.KeyNumber = note.KeyNumber;
      const TNoteRect r = RectOf(d);
      if (r.Left < r.Right && r.Top < r.Bottom) sink_.MarkNoteRect(r);
    }
    if (note.State > 1) note.State = std::max(1, note.State - ticks);
  }
}
