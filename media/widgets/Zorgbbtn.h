// TZoRGBBtn, the panel every clickable control of the screens is made of.
// Its picture strip holds five groups of frames, one per visual state
// (normal, focus, selected, down, disable, in that order); the button shows
// the group of its current state and steps through it on every animation
// tick. Clicks are passed on only while the button is enabled.
#pragma once

#include <cstdint>

#include "media/widgets/Zorgbpanel.h"

enum TBtnAnimeType : uint8_t {
  batWraparound,  // after the group's last frame comes its first
  batRoundtrip,   // forward to the last frame, then back to the first
};

class TZoRGBBtn : public TZoRGBPanel {
 public:
  static constexpr int32_t kDefaultSizeX = 98;
  static constexpr int32_t kDefaultSizeY = 31;

  // A button of 98 x 31.
  explicit TZoRGBBtn(TComponent* AOwner);
  // A button of the panel's 640 x 480 under AParent.
  TZoRGBBtn(TComponent* AOwner, TZoRGBPanel* AParent);

  bool Enabled() const { return enabled_; }
  bool Selected() const { return selected_; }
  int32_t PatNormal() const { return patNormal_; }
  int32_t PatFocus() const { return patFocus_; }
  int32_t PatSelected() const { return patSelected_; }
  int32_t PatDown() const { return patDown_; }
  int32_t PatDisable() const { return patDisable_; }
  int32_t AnimeWait() const { return animeWait_; }
  TBtnAnimeType AnimeType() const { return animeType_; }

  void SetEnabled(bool value);
  void SetSelected(bool value);
  // Each count change sets NumBlock to the sum of the five counts.
  void SetPatNormal(int32_t n);
  void SetPatFocus(int32_t n);
  void SetPatSelected(int32_t n);
  void SetPatDown(int32_t n);
  void SetPatDisable(int32_t n);
  void SetAnimeWait(int32_t n);
  void SetAnimeType(TBtnAnimeType t);

  // Shows the first frame of the current group and restarts its timing.
  void ChangeState();

  void CallOnClick() override;
  void CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void CallOnMouseEnter() override;
  void CallOnMouseLeave() override;
  void CallOnAnime() override;
  void StatusClear() override;

 private:
  // The current group's first frame (lo) and one past its last (hi).
  void GroupBounds(int32_t& lo, int32_t& hi) const;
  void SetCount(int32_t& count, int32_t n, int32_t least);
  void AnimeStep();

  bool enabled_ = true;
  bool selected_ = false;
  int32_t patNormal_ = 1;
  int32_t patFocus_ = 0;
  int32_t patSelected_ = 0;
  int32_t patDown_ = 0;
  int32_t patDisable_ = 0;
  int32_t animeWait_ = 1;
  TBtnAnimeType animeType_ = batWraparound;
  int32_t tick_ = 0;
  bool forward_ = true;
  bool mouseInside_ = false;
};
