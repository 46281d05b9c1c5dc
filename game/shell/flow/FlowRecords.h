// The records the game's flow reads and writes: the user settings, the
// system record with its best scores, the live game-state record and the
// save slots. The game's own implementation works on the process-wide
// records and their files; tests hand the flow records kept in memory.
#pragma once

#include <cstdint>

#include "game/shell/flow/ScreenPorts.h"
#include "rtl/Sysutils.h"

class IFlowRecords {
 public:
  virtual ~IFlowRecords() = default;
  // UserConfig from and to the settings file.
  virtual void LoadUserConfig() = 0;
  virtual void SaveUserConfig() = 0;
  virtual bool LoadSysData() = 0;
  virtual bool SaveSysData() = 0;
  // Slot into the live record and the scene-start copy.
  virtual bool LoadGameData(int slot) = 0;
  // Resets the live game-state record.
  virtual void ResetGameData() = 0;
  // The live record's music result.
  virtual void SetMusicResult(int32_t value) = 0;
  // The live record's music-part parameter, set by the story before it
  // hands over a song.
  virtual int32_t GetMusicParam() = 0;
  // The best score of a song at a level.
  virtual uint32_t GetScore(int level, const TSongID& song) = 0;
  // Stores a best score; the name's first four bytes, zero-filled.
  virtual void SetRanking(int level, uint32_t score, const AnsiString& name, uint32_t check,
                          const TSongID& song) = 0;
};

// The game's records.
IFlowRecords& GameFlowRecords();
