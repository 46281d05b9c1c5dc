// A performance sink that ignores every call, for the tests and benches of
// the performance's rules that watch one or two of them: they override
// those.
#pragma once

#include "game/screens/perform/PerformRules.h"

namespace zotest {

class NullPerformSink : public IPerformSink {
 public:
  void PlayKeySound(int32_t) override {}
  void SetWords(int32_t) override {}
  void StartMissSprites() override {}
  void ShowGauge(int32_t) override {}
  void ShowScore(int32_t) override {}
  void ShowHitLamp(bool) override {}
  void RunPerformCommands(int64_t) override {}
  void MarkNoteRect(const TNoteRect&) override {}
  void Judged(const TJudgement&) override {}
};

}  // namespace zotest
