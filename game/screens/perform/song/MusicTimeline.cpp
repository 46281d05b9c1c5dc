// The executor trusts nothing in the words: the loader stores character
// numbers, sprites and animations as written, so every index is checked
// here, where it is used, and a record is run only when it lies whole
// inside its section. Positions only grow within a section, so running a
// section to its end always ends.
#include "game/screens/perform/song/MusicTimeline.h"

namespace {

// The table sizes that the indices read from the words are checked against before any stage call.
constexpr int32_t kTimelineCharacters = 4;
constexpr int32_t kTimelineSprites = 32;
constexpr int32_t kTimelinePictureSlots = 32;
constexpr int32_t kTimelineAnimations = 8;
constexpr int32_t kTimelineWaves = 8;

// True only for 0 to count - 1; a word above INT32_MAX turns negative in the cast and fails here.
bool TimelineIn(int32_t v, int32_t count) { return v >= 0 && v < count; }

}  // namespace

void TMusicTimeline::SetBounds(const int32_t (&bounds)[kTimelineSections]) {
  for (int i = 0; i < kTimelineSections; ++i) bounds_[i] = bounds[i];
  // A position taken under the old bounds is dropped, so SetSection must run before ExecuteCommand
  // does anything.
  pos_ = -1;
}

void TMusicTimeline::SetSection(int s) {
  if (s < 0 || s >= kTimelineSections || words_ == nullptr) {
    pos_ = -1;
    return;
  }
  pos_ = SectionStart(s);
  // With bounds {10, 20, 30, 40} and s = 2, the position is 20 and the end is 30; an empty section
  // (start equal to end) gives -1.
  if (pos_ < 0 || pos_ >= SectionEnd(s) || SectionEnd(s) > kTimelineWords) pos_ = -1;
}

int32_t TMusicTimeline::CommandTime() const {
  // Word pos_ + 1 holds the record's time, so this guard keeps the read inside the words.
  if (pos_ < 0 || words_ == nullptr || pos_ + 1 >= kTimelineWords) return 0;
  return int32_t(words_[pos_ + 1]);
}

void TMusicTimeline::ExecuteCommand(int s, IMusicStage& stage, TTimelinePlay play) {
  if (pos_ == -1) return;
  // This repeats SetSection's checks, because Attach can change the words while the position
  // stays.
  if (s < 0 || s >= kTimelineSections || words_ == nullptr || pos_ < 0 || pos_ >= SectionEnd(s) ||
      SectionEnd(s) > kTimelineWords) {
    pos_ = -1;
    return;
  }
  const uint32_t length = words_[pos_];
  // A length of at least the header keeps record[2] inside the record and makes every step
  // advance. With end 30, pos 27 and length 4, only 3 words remain, so the section stops.
  if (length < kTimelineRecordHeader || uint32_t(SectionEnd(s) - pos_) < length) {
    pos_ = -1;
    return;
  }
  const uint32_t* record = words_ + pos_;
  if (record[2] == kOpEnd) {
    pos_ = -1;
    return;
  }
  Run(record, length, stage, play);
  pos_ += int32_t(length);
  if (pos_ >= SectionEnd(s)) pos_ = -1;
}

void TMusicTimeline::Run(const uint32_t* record, uint32_t length, IMusicStage& stage, TTimelinePlay play) const {
  // Argument i is word 3 + i, so each case requires a length that covers the arguments it reads (5
  // for two arguments, 7 for MoveCharacter's four).
  const auto arg = [&](uint32_t i) { return int32_t(record[kTimelineRecordHeader + i]); };
  // Skipping applies only during play, and PlayWave is never skipped.
  const bool skipBackground = play.Playing && !play.BgAnime;
  const bool skipCharacters = play.Playing && !play.CharAnime;
  switch (record[2]) {
    case kOpBgPic:
      if (length >= 5 && !skipBackground && TimelineIn(arg(0), kTimelinePictureSlots)) stage.ShowPictureSlot(arg(0), arg(1));
      break;
    case kOpBgAnim:
      if (length >= 5 && !skipBackground && TimelineIn(arg(0), kTimelineAnimations)) stage.ShowBackgroundAnimation(arg(0), arg(1));
      break;
    case kOpChar:
      if (length >= 5 && !skipCharacters && TimelineIn(arg(0), kTimelineCharacters) && TimelineIn(arg(1), kTimelineSprites))
        stage.SetCharacterSprite(arg(0), arg(1));
      break;
    case kOpCharInterrupt:
      if (length >= 5 && !skipCharacters && TimelineIn(arg(0), kTimelineCharacters) && TimelineIn(arg(1), kTimelineSprites))
        stage.SetCharacterInterrupt(arg(0), arg(1));
      break;
    case kOpPos:
      if (length >= 7 && !skipCharacters && TimelineIn(arg(0), kTimelineCharacters))
        stage.MoveCharacter(arg(0), arg(1), arg(2), arg(3));
      break;
    case kOpWave:
      if (length >= 4 && TimelineIn(arg(0), kTimelineWaves)) stage.PlayWave(arg(0));
      break;
    default:
      break;
  }
}

void TMusicTimeline::RunInit(IMusicStage& stage, TTimelinePlay play) {
  SetSection(0);
  while (pos_ != -1) ExecuteCommand(0, stage, play);
}
