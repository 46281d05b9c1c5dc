#include "game/shell/FlowRecords.h"

#include "game/shell/GameRecords.h"
#include "game/shell/Settings.h"

namespace {

// The user settings live in the settings file. The system record, the
// game-state record and the save slots are not kept by this program yet:
// their loads fail, their saves write nothing, and no best score is known.
class TGameFlowRecords : public IFlowRecords {
 public:
  void LoadUserConfig() override { ::LoadUserConfig(UserConfig); }
  void SaveUserConfig() override { ::SaveUserConfig(UserConfig); }
  bool LoadSysData() override { return false; }
  bool SaveSysData() override { return false; }
  bool LoadGameData(int) override { return false; }
  void ResetGameData() override {}
  void SetMusicResult(int32_t) override {}
  uint32_t GetScore(int, const TSongCode&) override { return 0; }
  void SetRanking(int, uint32_t, const AnsiString&, uint32_t, const TSongCode&) override {}
};

}  // namespace

IFlowRecords& GameFlowRecords() {
  static TGameFlowRecords records;
  return records;
}
