// The stage keeps two sets of decoded 640x300 pictures: the shown
// background's (one still picture or the frames of an animation) and the
// fading-out one's. The stage panel's own picture is always what the
// background looks like now; a cross-fade rewrites it from the two sets at
// each of its 16 steps, and a set is deleted as soon as no step can read
// it. Every picture is made at the panel picture's size and format before
// anything is decoded into it, so a file of another size never sizes it.
//
// Characters are plain records; whatever changes how one looks marks its
// rectangle on the panel before and after, and BGPanelDraw draws them over
// the panel's picture in the draw order. Every index that can come from a
// timeline record or a caller is checked where it is used, and cells are
// clipped to their sheet, so nothing is read outside a picture or plane.
#include "game/screens/perform/MusicStage.h"

#include <algorithm>
#include <limits>

#include "game/screens/perform/OwnedPtr.h"
#include "game/screens/perform/song/Song.h"
#include "game/shell/GameGlobals.h"

// The stage's character states and picture sets are sized by these constants and indexed by the
// song's counts, so the two pairs must agree.
static_assert(kStageCharacters == kCharacters);
static_assert(kStagePictures == kAnimationFrames);

namespace {

// Half-open range [0, count), so the -1 that marks "none" is out of range too.
bool StageIn(int32_t v, int32_t count) { return v >= 0 && v < count; }

// Saturates instead of wrapping: INT32_MAX + 5 gives INT32_MAX, and a sum below INT32_MIN gives
// INT32_MIN.
int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A timer grows by the frame's ticks without wrapping.
void Grow(int32_t& timer, int32_t ticks) { timer = ClampToInt32(int64_t(timer) + std::max(ticks, 0)); }

// A sprite with no frames is neither advanced nor drawn.
bool HasFrames(const TCharSprite& sprite) { return sprite.FrameCount > 0; }

}  // namespace

// Leaves the panel's picture as it is; only the stage's own sets and records are reset.
void TMusicStage::Release() {
  DeleteSet(shownSet_);
  DeleteSet(previousSet_);
  shown_ = {};
  previous_ = {};
  fadeLength_ = 0;
  fadeTimer_ = 0;
  for (TCharacterState& c : chars_) c = {};
  for (int i = 0; i < kStageCharacters; ++i) order_[i] = i;
}

// Background.

TZoRGBBits* TMusicStage::NewPicture() {
  // Returns null when there is no memory manager or the picture cannot be made; every caller
  // checks for null before using the result.
  if (MemMan == nullptr) return nullptr;
  TZoRGBBits* made = MemMan->CreateVCL<TZoRGBBits>();
  if (made == nullptr) return nullptr;
  // Copying the panel picture's depth and format lets later ClipDraw and AlphaBlend calls copy
  // between this picture and the panel picture. PixelBytes is used only while the panel has no
  // created picture.
  const TZoRGBBits* like = panel_ != nullptr ? panel_->Image() : nullptr;
  if (like != nullptr && like->Created()) {
    made->SetBitDepth(like->BitDepth());
    made->SetPixFormat(like->PixFormat());
  } else {
    made->SetBitDepth(TBitDepth(PixelBytes.load()));
  }
  made->SetWidth(kStageWidth);
  made->SetHeight(kStageHeight);
  if (!made->Create()) DeleteOwned(made);
  return made;
}

void TMusicStage::DeleteSet(TPictureSet& set) {
  // Each slot is passed by reference, so DeleteOwned works on the set's own pointer.
  for (TZoRGBBits*& p : set) DeleteOwned(p);
}

// Marks the whole panel for redraw; does nothing without a panel.
void TMusicStage::MarkPanel() {
  if (panel_ != nullptr) panel_->SetModify();
}

void TMusicStage::ClearPanel() {
  // Clears only a created picture, but marks the panel in every case.
  if (panel_ != nullptr && panel_->Image() != nullptr && panel_->Image()->Created()) panel_->Image()->Cls();
  MarkPanel();
}

void TMusicStage::BeginBackgroundChange(int32_t fade) {
  // Without a fade, nothing is kept to blend from and the previous record is left unchanged. The
  // caller then draws the new background straight into the panel's picture.
  if (!bgAnime_ || fade <= 0) {
    DeleteSet(shownSet_);
    DeleteSet(previousSet_);
    shown_.Kind = kBackNone;
    fadeLength_ = 0;
    fadeTimer_ = 0;
    return;
  }
  // A second change during a fade drops the older outgoing set. The new outgoing picture then
  // comes from what the panel shows now.
  DeleteSet(previousSet_);
  previous_ = shown_;
  shown_.Kind = kBackNone;
  // Only an animation still needs its own frames, because it keeps playing while it fades out.
  if (previous_.Kind == kBackAnimation) {
    std::copy(std::begin(shownSet_), std::end(shownSet_), std::begin(previousSet_));
    // The frames move from one set to the other. Without this, both sets would hold the same
    // pointers and each would be deleted twice.
    std::fill(std::begin(shownSet_), std::end(shownSet_), nullptr);
  } else {
    // What the panel shows now fades out, whatever made it.
    DeleteSet(shownSet_);
    // The panel picture already shows the still picture, the black of no background, or a
    // half-finished blend. A copy of it fades out exactly what is on screen. If the copy cannot be
    // made, the blend steps draw nothing and the end of the fade shows the new picture.
    previousSet_[0] = NewPicture();
    TZoRGBBits* now = panel_ != nullptr ? panel_->Image() : nullptr;
    if (previousSet_[0] != nullptr && now != nullptr && now->Created())
      previousSet_[0]->ClipDraw(0, 0, now, 0, 0, kStageWidth, kStageHeight);
  }
  // fadeLength_ is in ticks per step, capped at 8: a fade of 20 gives 8, so the 16 steps take 128
  // ticks.
  fadeLength_ = std::min(fade, kFadeMaxLength);
  fadeTimer_ = 0;
}

bool TMusicStage::DecodePictureSlot(const TPictureSlot& slot, TZoRGBBits* target) {
  // Returns false without touching target.
  if (slot.Stream == nullptr || target == nullptr) return false;
  bool ok = false;
  // Rewinding lets the same slot be decoded again whenever it is shown.
  slot.Stream->SetPosition(0);
  switch (slot.Type) {
    case kSlotBmp:
      ok = target->DrawBmpStream(slot.Stream, 0, 0);
      break;
    case kSlotJpeg:
      ok = target->DrawJpegStream(slot.Stream, 0, 0);
      break;
    case kSlotPng:
      ok = target->DrawPngStream(slot.Stream, 0, 0, nullptr);
      break;
    default:
      break;
  }
  // A picture that does not decode shows black, never half a picture.
  if (!ok) target->Cls();
  return ok;
}

void TMusicStage::ShowPictureSlot(int32_t slot, int32_t fade) {
  // An out-of-range slot changes nothing: the fade and the current background both stay.
  if (!StageIn(slot, kPictureSlots)) return;
  BeginBackgroundChange(fade);
  const TPictureSlot& source = slots_[slot];
  if (source.Stream != nullptr) {
    shown_ = {kBackPicture, slot, 0, 0};
    // During a fade, the new picture goes into its own set and the panel keeps the picture being
    // blended. Without a fade, it is decoded straight into the panel and no set is kept.
    if (fadeLength_ > 0) {
      shownSet_[0] = NewPicture();
      DecodePictureSlot(source, shownSet_[0]);
    } else if (panel_ != nullptr && panel_->Image() != nullptr && panel_->Image()->Created()) {
      DecodePictureSlot(source, panel_->Image());
      MarkPanel();
    }
  }
  // A slot with no stream shows black at once and cancels the fade it just began.
  if (shown_.Kind == kBackNone) {
    ClearPanel();
    DeleteSet(previousSet_);
    fadeLength_ = 0;
  }
}

void TMusicStage::ShowBackgroundAnimation(int32_t animation, int32_t fade) {
  if (!StageIn(animation, kAnimations)) return;
  BeginBackgroundChange(fade);
  const TBackAnimation& source = animations_[animation];
  if (source.FrameCount > 0) {
    shown_ = {kBackAnimation, animation, 0, 0};
    // Every frame is decoded up front, at most 8, because UpdateBackground copies whole frames
    // from the set.
    const int frames = std::min<int32_t>(source.FrameCount, kAnimationFrames);
    for (int i = 0; i < frames; ++i) {
      shownSet_[i] = NewPicture();
      DecodePictureSlot(source.Frames[i], shownSet_[i]);
    }
    // Without a fade, frame 0 appears at once. The set is still kept, because later frames are
    // copied from it.
    if (fadeLength_ == 0 && shownSet_[0] != nullptr && panel_ != nullptr && panel_->Image() != nullptr) {
      panel_->Image()->ClipDraw(0, 0, shownSet_[0], 0, 0, kStageWidth, kStageHeight);
      MarkPanel();
    }
  }
  // An animation without frames shows black at once, like an empty slot.
  if (shown_.Kind == kBackNone) {
    ClearPanel();
    DeleteSet(previousSet_);
    fadeLength_ = 0;
  }
}

bool TMusicStage::AdvanceAnimation(TBackgroundRecord& record, const TBackAnimation& animation) {
  const int32_t count = std::min<int32_t>(animation.FrameCount, kAnimationFrames);
  // A negative timer or no frames leaves the record unchanged.
  if (count < 1 || record.Timer < 0) return false;
  if (!StageIn(record.Frame, count)) record.Frame = 0;
  // Durations below 1 count as 1, so each pass of the loop below uses up at least one tick and the
  // loop ends.
  const auto duration = [&](int32_t f) { return std::max<int32_t>(animation.Durations[f], 1); };
  // A whole round of the frames comes back to the same frame, so a timer
  // far beyond one round loses its whole rounds first.
  int64_t round = 0;
  for (int32_t f = 0; f < count; ++f) round += duration(f);
  if (record.Timer >= round) record.Timer = int32_t(record.Timer % round);
  const int32_t before = record.Frame;
  // After the reduction above, timer < round, and any count consecutive durations add up to round,
  // so fewer than count frames pass. Example: durations 3 and 5, frame 0, timer 20: 20 % 8 = 4,
  // then frame 1 with 1 tick left, and the call returns true.
  while (record.Timer >= duration(record.Frame)) {
    record.Timer -= duration(record.Frame);
    record.Frame = (record.Frame + 1) % count;
  }
  return record.Frame != before;
}

TZoRGBBits* TMusicStage::ShownFrame() const {
  // A still picture has a set only while it fades in; otherwise this returns null and the panel
  // already holds the picture.
  if (shown_.Kind == kBackPicture) return shownSet_[0];
  if (shown_.Kind == kBackAnimation && StageIn(shown_.Frame, kAnimationFrames)) return shownSet_[shown_.Frame];
  return nullptr;
}

TZoRGBBits* TMusicStage::PreviousFrame() const {
  if (previous_.Kind == kBackAnimation && StageIn(previous_.Frame, kAnimationFrames)) return previousSet_[previous_.Frame];
  // Unless the outgoing background is an animation, slot 0 holds the panel copy made when the
  // change began.
  return previousSet_[0];
}

void TMusicStage::UpdateBackground(int32_t ticks) {
  bool changed = false;
  // A single-frame animation never changes, so it needs no timer.
  if (shown_.Kind == kBackAnimation && animations_[shown_.Index].FrameCount > 1) {
    Grow(shown_.Timer, ticks);
    changed |= AdvanceAnimation(shown_, animations_[shown_.Index]);
  }
  bool ended = false;
  if (fadeLength_ > 0) {
    // The outgoing animation keeps playing only while it is still visible in the blend.
    if (previous_.Kind == kBackAnimation && animations_[previous_.Index].FrameCount > 1) {
      Grow(previous_.Timer, ticks);
      changed |= AdvanceAnimation(previous_, animations_[previous_.Index]);
    }
    // Only a change of step redraws. With 4 ticks per step, a timer going from 6 to 9 moves from
    // step 1 to step 2; at 64 ticks the step reaches 16 and the fade ends.
    const int32_t before = fadeTimer_ / fadeLength_;
    Grow(fadeTimer_, ticks);
    const int32_t step = fadeTimer_ / fadeLength_;
    if (step < kFadeSteps) {
      changed |= step != before;
    } else {
      // Setting fadeLength_ to 0 makes the redraw below copy the shown frame whole instead of
      // blending.
      fadeLength_ = 0;
      ended = changed = true;
    }
  }
  TZoRGBBits* shown = ShownFrame();
  TZoRGBBits* panelPicture = panel_ != nullptr ? panel_->Image() : nullptr;
  if (changed && shown != nullptr && panelPicture != nullptr) {
    if (fadeLength_ == 0) {
      panelPicture->ClipDraw(0, 0, shown, 0, 0, kStageWidth, kStageHeight);
    } else if (TZoRGBBits* previous = PreviousFrame(); previous != nullptr) {
      // 128 / 16 = 8, so the level rises 0, 8, …, 120 over steps 0 to 15. Step 16 is never
      // blended, because the fade ends there.
      const int32_t level = 128 / kFadeSteps * (fadeTimer_ / fadeLength_);
      panelPicture->AlphaBlend(0, 0, previous, 0, 0, shown, 0, 0, kStageWidth, kStageHeight, level);
    }
    MarkPanel();
  }
  if (ended) {
    // The panel keeps the still picture; only an animation reads its set.
    if (shown_.Kind == kBackPicture) DeleteSet(shownSet_);
    DeleteSet(previousSet_);
  }
}

// Characters.

bool TMusicStage::AdvanceSprite(const TCharSprite& sprite, int32_t& state, bool allowLoop, int32_t& timer) {
  // Modes above kSpriteRound are not advanced at all.
  const uint8_t mode = sprite.Mode;
  if (mode > kSpriteRound) return false;
  const int32_t count = std::min<int32_t>(sprite.FrameCount, kSpriteFrames);
  // A frame of duration 0 is reached at once but still costs one tick when it is spent, which can
  // leave the timer negative until the next update.
  const auto reached = [&](int32_t f) { return timer >= std::max<int32_t>(sprite.Durations[f], 0); };
  const auto spend = [&](int32_t f) { return std::max<int32_t>(sprite.Durations[f], 1); };

  // A looping sprite comes back to the same state after one round; a timer
  // that holds many rounds loses all but one of them first, which changes
  // nothing the loop below would do.
  if (allowLoop && count >= 2 && (mode == kSpriteLoop || mode == kSpriteRound) && (state & kFrameStopped) == 0) {
    int64_t round = 0, longest = 0;
    for (int32_t f = 0; f < count; ++f) {
      longest = std::max<int64_t>(longest, std::max<int32_t>(sprite.Durations[f], 0));
      // A round of the back-and-forth mode passes the end frames once and
      // the others twice.
      const int times = mode == kSpriteLoop || f == 0 || f == count - 1 ? 1 : 2;
      round += int64_t(times) * spend(f);
    }
    // The timer is left in (longest, longest + round]. Example: a loop with durations 2, 3 and 4
    // gives round 9 and longest 4; a timer of 100 drops by 10 × 9 to 10.
    if (timer > longest + round) timer -= int32_t((timer - longest) / round * round);
  }

  bool changed = false;
  // Interruption and miss sprites are advanced with allowLoop false, so they always end with
  // kFrameStopped set. UpdateCharacters reads that flag to end them. A frame number at or past
  // count halts advancing here without being reset.
  while ((state & kFrameStopped) == 0) {
    const int32_t frame = state & kFrameMask;
    if (frame >= count || !reached(frame)) break;
    timer -= spend(frame);
    const int32_t before = state;
    // A single-frame sprite stops once its frame ends, in every mode.
    if (count < 2) {
      state = kFrameStopped;
    } else if (mode == kSpriteOnce || mode == kSpriteLoop) {
      if (frame + 1 < count) {
        state = frame + 1;
      } else if (mode == kSpriteLoop && allowLoop) {
        state = 0;
      } else {
        state = (count - 1) | kFrameStopped;
      }
    } else if ((state & kFrameBackward) == 0) {
      // Back-and-forth: with 3 frames, the frames run 0, 1, 2, 1 (backward), 0. At frame 0 going
      // backward, kSpriteRound turns forward again to 1 when loops are allowed; otherwise the
      // sprite stops at 0.
      state = frame + 1 < count ? frame + 1 : (count - 2) | kFrameBackward;
    } else if (frame > 0) {
      state = (frame - 1) | kFrameBackward;
    } else {
      state = mode == kSpriteRound && allowLoop ? 1 : kFrameStopped;
    }
    // A change of flag alone does not count, because the drawn cell stays the same.
    changed |= (state & kFrameMask) != (before & kFrameMask);
  }
  return changed;
}

int32_t TMusicStage::Interpolate(int32_t start, int32_t target, int32_t timer, int32_t duration) {
  // Integer division truncates toward zero. From 0 to 10 with timer 1 of 3, the result is 3; from
  // 10 to 0, it is 10 - 3 = 7.
  if (duration <= 0) return target;
  const int64_t t = std::clamp<int64_t>(timer, 0, duration);
  // |target - start| < 2^32 and t <= duration < 2^31: the product fits.
  return int32_t(int64_t(start) + (int64_t(target) - start) * t / duration);
}

const TCharSprite* TMusicStage::ShownSprite(int32_t c) const {
  if (!StageIn(c, kCharacters)) return nullptr;
  const TCharacterState& s = chars_[c];
  const TCharacter& character = characters_[c];
  // A running miss takes precedence even when the miss sprite has no frames. An interruption with
  // an out-of-range index gives null rather than the base sprite.
  if (s.MissState != -1) return &character.Miss;
  if (s.InterruptSprite != -1) return StageIn(s.InterruptSprite, kSprites) ? &character.Sprites[s.InterruptSprite] : nullptr;
  return StageIn(s.BaseSprite, kSprites) ? &character.Sprites[s.BaseSprite] : nullptr;
}

TZoRect TMusicStage::CharacterRect(int32_t c) const {
  const TCharSprite* sprite = ShownSprite(c);
  // The right and bottom edges saturate, so a character near INT32_MAX still gets an ordered
  // rectangle.
  if (sprite == nullptr || sprite->CellWidth <= 0 || sprite->CellHeight <= 0) return {0, 0, 0, 0};
  const TCharacterState& s = chars_[c];
  return {s.X, s.Y, ClampToInt32(int64_t(s.X) + sprite->CellWidth), ClampToInt32(int64_t(s.Y) + sprite->CellHeight)};
}

void TMusicStage::InvalidateCharacter(int32_t c) {
  const TZoRect r = CharacterRect(c);
  // Does not check Active; an empty rectangle marks nothing.
  if (panel_ != nullptr && !r.IsRectEmpty()) panel_->SetModifyRect(r);
}

void TMusicStage::UpdateCharacters(int32_t ticks) {
  for (int32_t c = 0; c < kCharacters; ++c) {
    TCharacterState& s = chars_[c];
    // An inactive character's timers do not grow, so its sprites resume where they stopped.
    if (s.Active == 0) continue;
    TCharacter& character = characters_[c];

    if (StageIn(s.BaseSprite, kSprites) && HasFrames(character.Sprites[s.BaseSprite])) {
      Grow(s.BaseTimer, ticks);
      const bool changed = AdvanceSprite(character.Sprites[s.BaseSprite], s.BaseState, true, s.BaseTimer);
      // The base sprite keeps running under an interruption or miss, but marks the panel only
      // while it is the one shown.
      if (changed && s.InterruptSprite == -1 && s.MissState == -1) InvalidateCharacter(c);
    }

    if (s.InterruptSprite != -1) {
      const bool valid = StageIn(s.InterruptSprite, kSprites);
      if (valid && HasFrames(character.Sprites[s.InterruptSprite])) {
        Grow(s.InterruptTimer, ticks);
        const bool changed =
            AdvanceSprite(character.Sprites[s.InterruptSprite], s.InterruptState, false, s.InterruptTimer);
        if (changed && s.MissState == -1) InvalidateCharacter(c);
      }
      // The mark before and after covers both the interruption's cell and the base sprite's cell,
      // whose sizes can differ.
      if (!valid || !HasFrames(character.Sprites[s.InterruptSprite]) || (s.InterruptState & kFrameStopped) != 0) {
        if (s.MissState == -1) InvalidateCharacter(c);
        s.InterruptSprite = -1;
        if (s.MissState == -1) InvalidateCharacter(c);
      }
    }

    if (s.MissState != -1) {
      if (HasFrames(character.Miss)) {
        Grow(s.MissTimer, ticks);
        if (AdvanceSprite(character.Miss, s.MissState, false, s.MissTimer)) InvalidateCharacter(c);
      }
      // Ends the miss the same way; the interruption or base sprite then shows again.
      if (!HasFrames(character.Miss) || (s.MissState & kFrameStopped) != 0) {
        InvalidateCharacter(c);
        s.MissState = -1;
        InvalidateCharacter(c);
      }
    }

    if (s.MoveDuration > 0) {
      // MoveDuration stays above 0 after arrival, so each later update gives the target again and
      // marks nothing.
      s.MoveTimer = ClampToInt32(std::min<int64_t>(int64_t(s.MoveTimer) + std::max(ticks, 0), s.MoveDuration));
      const int32_t x = Interpolate(s.StartX, s.TargetX, s.MoveTimer, s.MoveDuration);
      const int32_t y = Interpolate(s.StartY, s.TargetY, s.MoveTimer, s.MoveDuration);
      // Marks only on a real change of position, before and after, so both the old place and the
      // new one are redrawn.
      if (x != s.X || y != s.Y) {
        InvalidateCharacter(c);
        s.X = x;
        s.Y = y;
        InvalidateCharacter(c);
      }
    }
  }
}

void TMusicStage::SetCharacterSprite(int32_t c, int32_t s) {
  if (!StageIn(c, kCharacters) || !StageIn(s, kSprites)) return;
  TCharacterState& state = chars_[c];
  const bool visible = state.Active != 0 && state.InterruptSprite == -1 && state.MissState == -1;
  if (visible) InvalidateCharacter(c);
  // Even the same sprite restarts from frame 0.
  state.BaseSprite = s;
  state.BaseState = 0;
  state.BaseTimer = 0;
  if (visible) InvalidateCharacter(c);
}

void TMusicStage::SetCharacterInterrupt(int32_t c, int32_t s) {
  if (!StageIn(c, kCharacters) || !StageIn(s, kSprites)) return;
  TCharacterState& state = chars_[c];
  const bool visible = state.Active != 0 && state.MissState == -1;
  if (visible) InvalidateCharacter(c);
  // A new interruption replaces a running one and starts from frame 0. An inactive character takes
  // it without any mark.
  state.InterruptSprite = s;
  state.InterruptState = 0;
  state.InterruptTimer = 0;
  if (visible) InvalidateCharacter(c);
}

void TMusicStage::MoveCharacter(int32_t c, int32_t x, int32_t y, int32_t ticks) {
  if (!StageIn(c, kCharacters)) return;
  TCharacterState& s = chars_[c];
  // Only the right and bottom edges hide; negative coordinates leave a character partly off the
  // stage to the left or top.
  if (x >= kStageWidth || y >= kStageHeight) {
    if (s.Active == 0) return;
    InvalidateCharacter(c);
    s.X = kStageWidth;
    s.Y = 0;
    s.MoveDuration = 0;
    s.Active = 0;
    return;
  }
  // A character that appears is placed at once, whatever the ticks, and its sprite states are
  // kept.
  if (s.Active == 0) {
    s.Active = 1;
    s.X = x;
    s.Y = y;
    s.MoveDuration = 0;
    InvalidateCharacter(c);
  } else if (charAnime_ && ticks > 0) {
    // The glide starts from where the character is now, even in the middle of an earlier move.
    s.StartX = s.X;
    s.StartY = s.Y;
    s.TargetX = x;
    s.TargetY = y;
    s.MoveTimer = 0;
    s.MoveDuration = ticks;
  } else {
    InvalidateCharacter(c);
    s.X = x;
    s.Y = y;
    s.MoveDuration = 0;
    InvalidateCharacter(c);
  }
}

void TMusicStage::StartMissSprites() {
  for (int32_t c = 0; c < kCharacters; ++c) {
    // Every character with a miss sprite is included, active or not, and a miss already running
    // restarts.
    if (!HasFrames(characters_[c].Miss)) continue;
    InvalidateCharacter(c);
    chars_[c].MissState = 0;
    chars_[c].MissTimer = 0;
    InvalidateCharacter(c);
  }
}

void TMusicStage::SortDrawOrder() {
  const auto lowerEdge = [&](int32_t c) {
    const TCharacterState& s = chars_[c];
    // The lower edge uses the base sprite's height, even while an interruption or miss is shown.
    const int64_t h = StageIn(s.BaseSprite, kSprites) ? characters_[c].Sprites[s.BaseSprite].CellHeight : 0;
    return int64_t(s.Y) + h;
  };
  // Insertion over the active entries only; an inactive entry keeps its
  // place and is passed over.
  bool changed = false;
  for (int i = 1; i < kStageCharacters; ++i) {
    if (chars_[order_[i]].Active == 0) continue;
    int at = i;
    for (int j = i - 1; j >= 0; --j) {
      if (chars_[order_[j]].Active == 0) continue;
      // Using <= keeps equal edges in their existing order. Example: active 0 at Y=100 with height
      // 50 (edge 150) and 1 at Y=80 with height 40 (edge 120) become the order 1, 0, so character
      // 0 is drawn later, over character 1.
      if (lowerEdge(order_[j]) <= lowerEdge(order_[at])) break;
      std::swap(order_[j], order_[at]);
      at = j;
      changed = true;
    }
  }
  if (!changed) return;
  // A new order changes which character covers which, so every active character is redrawn.
  for (int32_t c = 0; c < kCharacters; ++c) {
    if (chars_[c].Active != 0) InvalidateCharacter(c);
  }
}

bool TMusicStage::BGPanelDraw(TObject*, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
  // A null destination draws nothing but still reports true.
  if (dest == nullptr) return true;
  if (panel_ != nullptr && panel_->Image() != nullptr && panel_->Image()->Created())
    dest->ClipDraw(X, Y, panel_->Image(), SX, SY, DX, DY);
  // The requested region in panel space: DX and DY act as width and height, starting at (SX, SY).
  const TZoRect request = {SX, SY, ClampToInt32(int64_t(SX) + DX), ClampToInt32(int64_t(SY) + DY)};
  // Characters later in order_ are drawn over earlier ones.
  for (const int32_t c : order_) {
    if (StageIn(c, kCharacters) && chars_[c].Active != 0) DrawCharacter(c, dest, X, Y, request);
  }
  return true;
}

void TMusicStage::DrawCharacter(int32_t c, TZoRGBBits* dest, int X, int Y, const TZoRect& request) {
  const TCharSprite* sprite = ShownSprite(c);
  if (sprite == nullptr || !HasFrames(*sprite) || sprite->Picture == nullptr || !sprite->Picture->Created()) return;
  if (sprite->Columns < 1 || sprite->CellWidth < 1 || sprite->CellHeight < 1) return;
  const TCharacterState& s = chars_[c];
  // This choice follows the same precedence as ShownSprite, so the state matches the sprite.
  const int32_t state = s.MissState != -1 ? s.MissState : s.InterruptSprite != -1 ? s.InterruptState : s.BaseState;
  // Strips the flags and clamps to the last frame, so a stopped sprite keeps showing its final
  // cell.
  const int32_t frame = std::min<int32_t>(state & kFrameMask, std::min(sprite->FrameCount, kSpriteFrames) - 1);
  const int64_t cell = std::max<int32_t>(sprite->Cells[frame], 0);
  // Cells are numbered row by row across Columns. Example: Columns 4, cells 32x48, cell 6 gives
  // (64, 48).
  const int64_t cellX = cell % sprite->Columns * sprite->CellWidth;
  const int64_t cellY = cell / sprite->Columns * sprite->CellHeight;

  // The cell as it lies on the sheet (and its plane), in sheet space; a
  // sheet narrower or shorter than the cell gives only what it holds.
  int64_t right = std::min<int64_t>(cellX + sprite->CellWidth, sprite->Picture->Width());
  int64_t bottom = std::min<int64_t>(cellY + sprite->CellHeight, sprite->Picture->Height());
  TZoAlpha* alpha = sprite->Alpha != nullptr && sprite->Alpha->Created() ? sprite->Alpha : nullptr;
  if (alpha != nullptr) {
    right = std::min<int64_t>(right, alpha->Width());
    bottom = std::min<int64_t>(bottom, alpha->Height());
  }
  // The same on the stage, then cut to the request.
  const int64_t stageLeft = std::max<int64_t>(s.X, request.left);
  const int64_t stageTop = std::max<int64_t>(s.Y, request.top);
  const int64_t stageRight = std::min<int64_t>(int64_t(s.X) + (right - cellX), request.right);
  const int64_t stageBottom = std::min<int64_t>(int64_t(s.Y) + (bottom - cellY), request.bottom);
  // This also returns when the cell starts at or past the sheet's right or bottom edge.
  if (stageRight <= stageLeft || stageBottom <= stageTop) return;

  // Reaching here means the cell starts inside the sheet and stageLeft >= s.X, so sx and sy lie
  // within the sheet's size.
  const int64_t sx = cellX + (stageLeft - s.X);
  const int64_t sy = cellY + (stageTop - s.Y);
  const int64_t dx = int64_t(X) + (stageLeft - request.left);
  const int64_t dy = int64_t(Y) + (stageTop - request.top);
  const int64_t w = stageRight - stageLeft, h = stageBottom - stageTop;
  // dx and dy are narrowed to int32 below only after they are checked to fit; w and h are no
  // larger than the cell.
  if (sx < 0 || sy < 0 || dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return;
  // The alpha plane, when present and created, decides the blending; otherwise the sheet is drawn
  // with DrawTLKey.
  if (alpha != nullptr) {
    dest->DrawAlphaMask(int32_t(dx), int32_t(dy), sprite->Picture, int32_t(sx), int32_t(sy), int32_t(w), int32_t(h),
                        alpha);
  } else {
    dest->DrawTLKey(int32_t(dx), int32_t(dy), sprite->Picture, int32_t(sx), int32_t(sy), int32_t(w), int32_t(h));
  }
}
