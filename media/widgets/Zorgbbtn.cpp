// The button's visual state is derived, never stored: disabled, selected,
// pressed with the left button and hovered, in that order of precedence,
// each only when its group has frames. A state change shows the group's
// first frame; the animation step clamps into the current group, so a
// state that changed without ChangeState (after StatusClear) catches up at
// the next step.
#include "media/widgets/Zorgbbtn.h"

TZoRGBBtn::TZoRGBBtn(TComponent* AOwner) : TZoRGBPanel(AOwner) {
  SetSizeX(kDefaultSizeX);
  SetSizeY(kDefaultSizeY);
}

TZoRGBBtn::TZoRGBBtn(TComponent* AOwner, TZoRGBPanel* AParent) : TZoRGBPanel(AOwner, AParent) {}

void TZoRGBBtn::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  ChangeState();
}

void TZoRGBBtn::SetSelected(bool value) {
  if (value == selected_) return;
  selected_ = value;
  ChangeState();
}

void TZoRGBBtn::SetCount(int32_t& count, int32_t n, int32_t least) {
  // The normal group needs at least one frame, while the other groups may be empty. An unchanged
  // count does nothing.
  if (n < least || n == count) return;
  count = n;
  // For example, counts 2, 1, 0, 1, 0 give a strip of 4 frames.
  SetNumBlock(patNormal_ + patFocus_ + patSelected_ + patDown_ + patDisable_);
  ChangeState();
}

void TZoRGBBtn::SetPatNormal(int32_t n) { SetCount(patNormal_, n, 1); }
void TZoRGBBtn::SetPatFocus(int32_t n) { SetCount(patFocus_, n, 0); }
void TZoRGBBtn::SetPatSelected(int32_t n) { SetCount(patSelected_, n, 0); }
void TZoRGBBtn::SetPatDown(int32_t n) { SetCount(patDown_, n, 0); }
void TZoRGBBtn::SetPatDisable(int32_t n) { SetCount(patDisable_, n, 0); }

void TZoRGBBtn::SetAnimeWait(int32_t n) {
  if (n < 0 || n == animeWait_) return;
  animeWait_ = n;
}

void TZoRGBBtn::SetAnimeType(TBtnAnimeType t) {
  if (t == animeType_) return;
  animeType_ = t;
  // Wraparound always moves forward, so a roundtrip that was heading back is turned around.
  if (t == batWraparound) forward_ = true;
}

void TZoRGBBtn::GroupBounds(int32_t& lo, int32_t& hi) const {
  // Groups lie in strip order. With counts 2, 1, 0, 1, 0, focus starts at 2, selected and down
  // both start at 3, and disable starts at 4, so down spans 3 to 4.
  const int32_t focus = patNormal_;
  const int32_t selected = focus + patFocus_;
  const int32_t down = selected + patSelected_;
  const int32_t disable = down + patDown_;
  if (!enabled_ && patDisable_ > 0) {
    lo = disable;
    hi = disable + patDisable_;
  } else if (selected_ && patSelected_ > 0) {
    lo = selected;
    hi = selected + patSelected_;
  } else if (LeftPress() && patDown_ > 0) {
    lo = down;
    hi = down + patDown_;
  } else if (mouseInside_ && patFocus_ > 0) {
    lo = focus;
    hi = focus + patFocus_;
  } else {
    lo = 0;
    hi = patNormal_;
  }
}

void TZoRGBBtn::ChangeState() {
  int32_t lo = 0;
  int32_t hi = 0;
  GroupBounds(lo, hi);
  SetBlockIndex(lo);
  tick_ = 0;
}

void TZoRGBBtn::AnimeStep() {
  // Frames advance once every animeWait_ ticks; a wait of 0 or 1 steps on every tick.
  if (++tick_ < animeWait_) return;
  tick_ = 0;
  int32_t lo = 0;
  int32_t hi = 0;
  GroupBounds(lo, hi);
  const int32_t cur = BlockIndex();
  int32_t next;
  if (forward_) {
    next = cur + 1;
    if (next >= hi) {
      if (animeType_ == batRoundtrip) {
        forward_ = false;
        // Roundtrip turns at the end: in a group 0 to 3 (hi = 3), the frame after 2 is 1.
        next = hi - 2;
      } else {
        next = lo;
      }
    }
  } else {
    next = cur - 1;
    if (next < lo) {
      forward_ = true;
      // Stepping back past lo turns forward again at lo + 1.
      next = lo + 1;
    }
  }
  // Clamping covers a one-frame group, where hi - 2 or lo + 1 falls outside it. It also covers a
  // current frame left outside the group by a state change, which jumps to the group's nearer
  // edge.
  if (next < lo) next = lo;
  if (next >= hi) next = hi - 1;
  // SetBlockIndex is called only when the frame actually changes.
  if (next != BlockIndex()) SetBlockIndex(next);
}

void TZoRGBBtn::CallOnClick() {
  // A disabled button swallows clicks.
  if (enabled_) TZoRGBPanel::CallOnClick();
}

void TZoRGBBtn::CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Only a button that has a down group changes frames on press or release.
  if (patDown_ > 0) ChangeState();
  TZoRGBPanel::CallOnMouseDown(Button, Shift, X, Y);
}

void TZoRGBBtn::CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (patDown_ > 0) ChangeState();
  TZoRGBPanel::CallOnMouseUp(Button, Shift, X, Y);
}

void TZoRGBBtn::CallOnMouseEnter() {
  // mouseInside_ is set before ChangeState so GroupBounds sees the new hover.
  mouseInside_ = true;
  if (patFocus_ > 0) ChangeState();
  TZoRGBPanel::CallOnMouseEnter();
}

void TZoRGBBtn::CallOnMouseLeave() {
  mouseInside_ = false;
  if (patFocus_ > 0) ChangeState();
  TZoRGBPanel::CallOnMouseLeave();
}

void TZoRGBBtn::CallOnAnime() {
  // A hidden button neither animates nor passes the tick on.
  if (!Visible()) return;
  AnimeStep();
  TZoRGBPanel::CallOnAnime();
}

void TZoRGBBtn::StatusClear() {
  mouseInside_ = false;
  TZoRGBPanel::StatusClear();
}
