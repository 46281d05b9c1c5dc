// An adventure host that only writes down what the script commands ask of
// it: one compact line per call, "Name" or "Name(arg,...)", with flags as
// 0 or 1 and a text piece as its bytes ("ShowText(A,300)", "WaitMs(1000)").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/script/vm/AdvHost.h"

namespace scripttest {

// Each IAdvHost call appends one line to calls in the order the calls come and does nothing else.
// ShowText("A", 300) becomes "ShowText(A,300)" and LineFeed() becomes "LineFeed".
class RecordingHost final : public IAdvHost {
 public:
  // The class only appends here; the test clears it.
  std::vector<std::string> calls;
  // Called after each call is logged, to look at the game state the host
  // sees.
  std::function<void()> onCall;

  // The piece is copied into a std::string so the string overload of Text applies. Its bytes go in
  // unchanged, with no quoting.
  void ShowText(std::string_view piece, int32_t time) override { Log("ShowText", std::string(piece), time); }
  void LineFeed() override { Log("LineFeed"); }
  void ClearWindow() override { Log("ClearWindow"); }
  void UpdateMessageWindow() override { Log("UpdateMessageWindow"); }
  void ChangeNovelMode() override { Log("ChangeNovelMode"); }
  void RedrawPage() override { Log("RedrawPage"); }
  void ShowCursor() override { Log("ShowCursor"); }
  void HideCursor() override { Log("HideCursor"); }
  void ShowPlaceName(int32_t place) override { Log("ShowPlaceName", place); }
  // Flags go through the bool overload: UpdateDateWindow(true) logs "UpdateDateWindow(1)".
  void UpdateDateWindow(bool immediate) override { Log("UpdateDateWindow", immediate); }
  void UpdateTimeWindow(bool immediate) override { Log("UpdateTimeWindow", immediate); }
  void SnapClock() override { Log("SnapClock"); }
  void ApplyRainPicture() override { Log("ApplyRainPicture"); }
  void WaitMs(int32_t ms) override { Log("WaitMs", ms); }
  void ClickWait() override { Log("ClickWait"); }
  void OpenSelection() override { Log("OpenSelection"); }
  void OpenMap() override { Log("OpenMap"); }
  void HandOver(int32_t code, int32_t argument) override { Log("HandOver", code, argument); }
  void PlayVoice(int32_t id, int32_t x, int32_t z) override { Log("PlayVoice", id, x, z); }
  void PlaySe(int32_t number, int32_t x, int32_t z) override { Log("PlaySe", number, x, z); }
  void StopSe() override { Log("StopSe"); }
  // Mixed types each take their own overload: PlayLoopSe(5, true, -1, 2) logs
  // "PlayLoopSe(5,1,-1,2)".
  void PlayLoopSe(int32_t number, bool fadeIn, int32_t x, int32_t z) override {
    Log("PlayLoopSe", number, fadeIn, x, z);
  }
  void StopLoopSe(bool fade) override { Log("StopLoopSe", fade); }
  void PlayBgm(int32_t track, bool loop, bool crossfade) override { Log("PlayBgm", track, loop, crossfade); }
  void StopBgm(bool fade) override { Log("StopBgm", fade); }
  void SetBgmLevel(int32_t level) override { Log("SetBgmLevel", level); }
  void SetVoiceLevel(int32_t level) override { Log("SetVoiceLevel", level); }
  void SetSeLevel(int32_t level) override { Log("SetSeLevel", level); }
  void SetLoopSeLevel(int32_t level) override { Log("SetLoopSeLevel", level); }
  void SetRainSoundLevel(int32_t level) override { Log("SetRainSoundLevel", level); }
  void SetRainSound(int32_t number) override { Log("SetRainSound", number); }
  void ChangeStage(int32_t transition) override { Log("ChangeStage", transition); }
  void ChangeCharacters() override { Log("ChangeCharacters"); }
  void StageEffect(int32_t effect) override { Log("StageEffect", effect); }

 private:
  // Overload resolution picks one of these per argument: bool gives 0/1 and int32_t gives decimal.
  static std::string Text(const std::string& s) { return s; }
  static std::string Text(bool b) { return b ? "1" : "0"; }
  static std::string Text(int32_t v) { return std::to_string(v); }

  template <typename... Args>
  void Log(const char* name, const Args&... args) {
    std::string line = name;
    // With no arguments the line is the bare name, without parentheses.
    if constexpr (sizeof...(args) > 0) {
      std::string sep = "(";
      ((line += sep + Text(args), sep = ","), ...);
      line += ")";
    }
    calls.push_back(std::move(line));
    // The hook runs after the push, so it sees the new line as calls.back().
    if (onCall) onCall();
  }
};

}  // namespace scripttest
