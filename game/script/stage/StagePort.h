// IStage, the calls the adventure screen makes on its stage. The stage
// implements it and never includes the adventure; the adventure screen
// gets its stage from a maker whoever makes the screen sets, so tests put
// in a fake.
#pragma once

#include <cstdint>
#include <functional>

class TFileMan;
class TZoRGBPanel;

class IStage {
 public:
  virtual ~IStage() = default;

  virtual bool Setup(TFileMan* files) = 0;
  virtual void Release() = 0;
  // An empty black stage.
  virtual void Reset() = 0;
  // The stage's panel joins panel; Detach takes it out again.
  virtual void Attach(TZoRGBPanel* panel) = 0;
  virtual void Detach() = 0;
  virtual void SetClickHandlers(std::function<void()> left, std::function<void()> right,
                                std::function<void()> middle) = 0;

  // Plain stores read by the next change.
  virtual void SetDayPart(int value) = 0;
  virtual void SetWeather(int value) = 0;
  virtual void SetRainLevel(int value) = 0;
  virtual void SetBackground(int value) = 0;
  virtual void SetCharacters(int32_t left, int32_t center, int32_t right, int32_t mode) = 0;

  // Each true while the animation it started runs.
  virtual bool Change(int transition) = 0;
  virtual bool ChangeCharacters() = 0;
  virtual bool StartScreenEffect(int kind) = 0;
  // True while the stage is busy.
  virtual bool FrameUpdate(int ticks, bool skip) = 0;
  virtual bool IsBusy() const = 0;
  virtual void ResetAnimations() = 0;
};
