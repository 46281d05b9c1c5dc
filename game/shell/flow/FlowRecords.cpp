/*
 * Forwards each IFlowRecords call to the process-wide records (UserConfig, SysData, GameData and
 * SceneStartData) and to their load and save routines. GameFlowRecords hands every caller the same
 * instance, and the adapter keeps no state of its own.
 */
#include "game/shell/flow/FlowRecords.h"

#include "game/shell/records/GameData.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/records/Settings.h"

namespace {

// The process-wide records and their files.
class TGameFlowRecords : public IFlowRecords {
 public:
  void LoadUserConfig() override { ::LoadUserConfig(UserConfig); }
  void SaveUserConfig() override { ::SaveUserConfig(UserConfig); }
  bool LoadSysData() override { return ::LoadSysData(); }
  bool SaveSysData() override { return ::SaveSysData(); }
  // Loading a slot fills both the live GameData and the scene-start copy in one call.
  bool LoadGameData(int slot) override { return ::LoadGameData(slot, GameData, &SceneStartData); }
  void ResetGameData() override { GameData.Reset(); }
  void SetMusicResult(int32_t value) override { GameData.MusicResult = value; }
  int32_t GetMusicParam() override { return GameData.MusicParam; }
  // The level is narrowed to int8_t here and in SetRanking, so only values in -128..127 arrive
  // unchanged.
  uint32_t GetScore(int level, const TSongID& song) override { return SysData.GetScore(int8_t(level), song); }
  void SetRanking(int level, uint32_t score, const AnsiString& name, uint32_t check, const TSongID& song) override {
    SysData.SetRanking(int8_t(level), score, name, check, song);
  }
};

}  // namespace

IFlowRecords& GameFlowRecords() {
  // Built on the first call and shared by every later caller.
  static TGameFlowRecords records;
  return records;
}
