// A stage for the adventure's tests: one 640x480 black panel, every call
// logged, and a change that keeps it busy for a set number of frames.
#pragma once

#include <string>
#include <vector>

#include "game/script/stage/StagePort.h"
#include "game/shell/assets/Pictures.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Classes.h"

namespace zotest {

// A stage for the adventure's tests that draws only a black 640x480 panel and logs its setup,
// release, changes and effects into a log the test owns. SetBackground and SetCharacters only
// store requests: Change copies both into the shown state, and ChangeCharacters copies only the
// characters. Each change, like StartScreenEffect, then stays busy for the count busyFrames points
// to at that moment. FrameUpdate counts that down by the ticks given, or ends it at once when
// skipping. Mouse presses on the panel run whichever click handler SetClickHandlers stored for
// that button.
class FakeStage final : public TComponent, public IStage {
 public:
  // log outlives the stage; busyFrames is read at every change.
  FakeStage(TComponent* owner, std::vector<std::string>* log, const int* busyFrames)
      : TComponent(owner), log_(log), busyFrames_(busyFrames) {
    panel_ = new TZoRGBPanel(this);
    panel_->SetName("StagePanel");
    panel_->SetSizeX(640);
    panel_->SetSizeY(480);
    panel_->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int, int) {
      if (b == mbLeft && left_) left_();
      if (b == mbRight && right_) right_();
      if (b == mbMiddle && middle_) middle_();
    };
  }

  TZoRGBPanel* Panel() const { return panel_; }
  int Busy() const { return busy_; }
  int Background() const { return background_; }
  int Character(int i) const { return chars_[i]; }

  bool Setup(TFileMan*) override {
    Log("Setup");
    // A failed picture creation returns false before the panel is filled or marked created.
    if (!CreateBlankPicture(panel_, 640, 480, 0)) return false;
    panel_->Image()->BoxFill(0, 0, 639, 479, 0);
    panel_->SetCreated(true);
    return true;
  }
  void Release() override {
    Log("Release");
    panel_->SetCreated(false);
    FreePanelPicture(panel_);
  }
  void Reset() override { Log("Reset"); }
  void Attach(TZoRGBPanel* panel) override { panel_->SetParent(panel); }
  void Detach() override { panel_->SetParent(nullptr); }
  void SetClickHandlers(std::function<void()> left, std::function<void()> right,
                        std::function<void()> middle) override {
    left_ = std::move(left);
    right_ = std::move(right);
    middle_ = std::move(middle);
  }
  void SetDayPart(int) override {}
  void SetWeather(int) override {}
  void SetRainLevel(int) override {}
  void SetBackground(int value) override { requestedBg_ = value; }
  // The fourth character is ignored; only the first three are kept for the next change.
  void SetCharacters(int32_t l, int32_t c, int32_t r, int32_t) override {
    requested_[0] = l;
    requested_[1] = c;
    requested_[2] = r;
  }
  bool Change(int transition) override {
    Log("Change " + std::to_string(transition) + " bg " + std::to_string(requestedBg_));
    background_ = requestedBg_;
    for (int i = 0; i < 3; ++i) chars_[i] = requested_[i];
    return Start(transition);
  }
  bool ChangeCharacters() override {
    Log("ChangeCharacters");
    for (int i = 0; i < 3; ++i) chars_[i] = requested_[i];
    return Start(1);
  }
  bool StartScreenEffect(int kind) override {
    Log("Effect " + std::to_string(kind));
    return Start(1);
  }
  bool FrameUpdate(int ticks, bool skip) override {
    // Example: busy 5 with ticks 3 gives 2, then 0 on the next frame rather than -1.
    if (busy_ > 0) busy_ = skip ? 0 : std::max(0, busy_ - ticks);
    return busy_ > 0;
  }
  bool IsBusy() const override { return busy_ > 0; }
  void ResetAnimations() override { Log("ResetAnimations"); }

 private:
  bool Start(int transition) {
    // Transition 0 or a null busyFrames makes the change instant. The count is read now, so a test
    // may alter it between changes.
    busy_ = transition == 0 || busyFrames_ == nullptr ? 0 : *busyFrames_;
    return busy_ > 0;
  }
  void Log(const std::string& s) {
    if (log_ != nullptr) log_->push_back(s);
  }

  std::vector<std::string>* log_;
  const int* busyFrames_;
  TZoRGBPanel* panel_ = nullptr;
  std::function<void()> left_, right_, middle_;
  int busy_ = 0;
  int requestedBg_ = 0, background_ = 0;
  int32_t requested_[3] = {}, chars_[3] = {};
};

}  // namespace zotest
