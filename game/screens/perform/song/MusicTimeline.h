// The stage timeline of a song: the command records that "Anime.txt"
// writes for its four sections, and the executor that hands them, one at a
// time and in order, to the stage. The performance screen owns the words
// and is the stage; tests give a recording stage.
#pragma once

#include <cstdint>

// What the timeline's commands do on the stage.
class IMusicStage {
 public:
  virtual ~IMusicStage() = default;
  virtual void ShowPictureSlot(int32_t slot, int32_t fade) = 0;
  virtual void ShowBackgroundAnimation(int32_t animation, int32_t fade) = 0;
  virtual void SetCharacterSprite(int32_t character, int32_t sprite) = 0;
  virtual void SetCharacterInterrupt(int32_t character, int32_t sprite) = 0;
  virtual void MoveCharacter(int32_t character, int32_t x, int32_t y, int32_t ticks) = 0;
  virtual void PlayWave(int32_t wave) = 0;
};

// Operations of the command records: length, time in ms, operation, then
// its arguments.
enum : uint32_t {
  kOpNone = 0,  // an unknown keyword; runs nothing
  kOpBgPic = 1,
  kOpBgAnim = 2,
  kOpChar = 3,
  kOpCharInterrupt = 4,
  kOpPos = 5,
  kOpWave = 6,
  kOpEnd = 7,
};

// Sections: [Init], [Before], [Perform], [After].
constexpr int kTimelineSections = 4;
constexpr int kTimelineWords = 16384;
// The loader refuses a record that would start past this index: the
// longest record (7 words) must still fit.
constexpr int kTimelineLastStart = kTimelineWords - 7;
constexpr int kTimelineRecordHeader = 3;

// How the command that runs may be skipped: during play, background
// commands pass unrun while background animation is off, and character
// commands while character animation is off.
struct TTimelinePlay {
  bool Playing = false;
  bool CharAnime = true;
  bool BgAnime = true;
};

class TMusicTimeline {
 public:
  // The words the loader wrote (kTimelineWords of them, not owned); null
  // detaches them, and then every section is empty.
  void Attach(const uint32_t* words) { words_ = words; }

  // Section bounds: the starts of [Before], [Perform] and [After], then the
  // end of [After]; [Init] starts at 0.
  void SetBounds(const int32_t (&bounds)[kTimelineSections]);
  int32_t Bound(int i) const { return bounds_[i]; }

  // Puts the position at the start of section s, or at -1 when the section
  // is empty or s is outside 0..3.
  void SetSection(int s);
  // Runs the command at the position and moves past it; the position
  // becomes -1 at the section's end, after END, and at a record that is
  // shorter than its header or runs past its section. A command whose
  // character, sprite, picture slot, animation or wave lies outside its
  // table runs nothing but still advances.
  void ExecuteCommand(int s, IMusicStage& stage, TTimelinePlay play);
  // The time of the command at the position; 0 at -1.
  int32_t CommandTime() const;
  int32_t Position() const { return pos_; }

  // Runs section 0 whole, whatever the times of its commands.
  void RunInit(IMusicStage& stage, TTimelinePlay play);

 private:
  int32_t SectionStart(int s) const { return s < 1 ? 0 : bounds_[s - 1]; }
  int32_t SectionEnd(int s) const { return bounds_[s]; }
  void Run(const uint32_t* record, uint32_t length, IMusicStage& stage, TTimelinePlay play) const;

  const uint32_t* words_ = nullptr;
  int32_t bounds_[kTimelineSections] = {};
  int32_t pos_ = -1;
};
