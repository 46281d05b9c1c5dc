// The script commands' one way to the adventure screen. A command writes
// its effect into the game state first and then asks the host to show or
// play it; no call returns anything, so the commands never depend on what
// the screen does. The adventure screen implements it; TNullAdvHost, which
// does nothing, stands in whenever no screen is attached.
#pragma once

#include <cstdint>
#include <string_view>

class IAdvHost {
 public:
  virtual ~IAdvHost() = default;

  // Text and windows. A text time counts 1/3000 second per character.
  virtual void ShowText(std::string_view piece, int32_t timePerChar) = 0;
  virtual void LineFeed() = 0;
  virtual void ClearWindow() = 0;
  virtual void UpdateMessageWindow() = 0;
  virtual void ChangeNovelMode() = 0;
  virtual void RedrawPage() = 0;
  virtual void ShowCursor() = 0;
  virtual void HideCursor() = 0;
  virtual void ShowPlaceName(int32_t place) = 0;
  virtual void UpdateDateWindow(bool immediate) = 0;
  virtual void UpdateTimeWindow(bool immediate) = 0;
  virtual void SnapClock() = 0;
  virtual void ApplyRainPicture() = 0;

  // Waits and flow. HandOver stops running the script and hands the exit
  // code (a TSceneExit) and its argument to the game thread.
  virtual void WaitMs(int32_t ms) = 0;
  virtual void ClickWait() = 0;
  virtual void OpenSelection() = 0;
  virtual void OpenMap() = 0;
  virtual void HandOver(int32_t code, int32_t argument) = 0;

  // Sound. Positions are (x, z); levels are 0..100.
  virtual void PlayVoice(int32_t id, int32_t x, int32_t z) = 0;
  virtual void PlaySe(int32_t number, int32_t x, int32_t z) = 0;
  virtual void StopSe() = 0;
  virtual void PlayLoopSe(int32_t number, bool fadeIn, int32_t x, int32_t z) = 0;
  virtual void StopLoopSe(bool fade) = 0;
  virtual void PlayBgm(int32_t track, bool loop, bool crossfade) = 0;
  virtual void StopBgm(bool fade) = 0;
  virtual void SetBgmLevel(int32_t level) = 0;
  virtual void SetVoiceLevel(int32_t level) = 0;
  virtual void SetSeLevel(int32_t level) = 0;
  virtual void SetLoopSeLevel(int32_t level) = 0;
  virtual void SetRainSoundLevel(int32_t level) = 0;
  // -1 stops the rain sound.
  virtual void SetRainSound(int32_t number) = 0;

  // Stage: the background, characters and change mode come from the game
  // state.
  virtual void ChangeStage(int32_t transition) = 0;
  virtual void ChangeCharacters() = 0;
  virtual void StageEffect(int32_t effect) = 0;
};

class TNullAdvHost final : public IAdvHost {
 public:
  void ShowText(std::string_view, int32_t) override {}
  void LineFeed() override {}
  void ClearWindow() override {}
  void UpdateMessageWindow() override {}
  void ChangeNovelMode() override {}
  void RedrawPage() override {}
  void ShowCursor() override {}
  void HideCursor() override {}
  void ShowPlaceName(int32_t) override {}
  void UpdateDateWindow(bool) override {}
  void UpdateTimeWindow(bool) override {}
  void SnapClock() override {}
  void ApplyRainPicture() override {}
  void WaitMs(int32_t) override {}
  void ClickWait() override {}
  void OpenSelection() override {}
  void OpenMap() override {}
  void HandOver(int32_t, int32_t) override {}
  void PlayVoice(int32_t, int32_t, int32_t) override {}
  void PlaySe(int32_t, int32_t, int32_t) override {}
  void StopSe() override {}
  void PlayLoopSe(int32_t, bool, int32_t, int32_t) override {}
  void StopLoopSe(bool) override {}
  void PlayBgm(int32_t, bool, bool) override {}
  void StopBgm(bool) override {}
  void SetBgmLevel(int32_t) override {}
  void SetVoiceLevel(int32_t) override {}
  void SetSeLevel(int32_t) override {}
  void SetLoopSeLevel(int32_t) override {}
  void SetRainSoundLevel(int32_t) override {}
  void SetRainSound(int32_t) override {}
  void ChangeStage(int32_t) override {}
  void ChangeCharacters() override {}
  void StageEffect(int32_t) override {}
};
