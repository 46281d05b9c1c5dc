// The save files in the program's folder: the system save "VLSys.sav" (the
// system record and the read-text table) and the slot saves "VL%02d.sav"
// (the live game-state record and its scene-start copy). Both are "VL20"
// and then the range coder's output of a fresh model; the system save
// stores the raw length in between. Every function reports success only;
// the screens decide what the player sees. A save replaces the file in one
// step, so a failed save leaves the old one; a load changes its
// destinations only when every check has passed.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "game/shell/records/GameData.h"
#include "game/shell/records/ReadMes.h"
#include "game/shell/records/SysData.h"
#include "rtl/AtomicFile.h"

constexpr char kSaveMagic[4] = {'V', 'L', '2', '0'};
constexpr size_t kSysSaveHeader = 8;
constexpr size_t kSlotSaveHeader = 4;
// The raw lengths: the system record and the read table's bytes in use (an
// empty table is 8 bytes; a table never uses its whole buffer); two
// game-state records.
constexpr uint32_t kSysRawMin = TSysData::kSize + TReadMesTable::kHeaderBytes;
constexpr uint32_t kSysRawMax = TSysData::kSize + TReadMesTable::kBufferBytes - 1;
constexpr uint32_t kSlotRaw = 2 * TGameData::kSize;
// The coded part may take up to four times the raw room.
constexpr size_t kSysCodedMax = 4 * (TSysData::kSize + TReadMesTable::kBufferBytes);
constexpr size_t kSlotCodedMax = 4 * size_t(kSlotRaw);

// The whole file for the records; empty when the coder cannot be set up or
// its output does not fit.
std::vector<uint8_t> EncodeSysSave(const TSysData& sys, const TReadMesTable& readMes);
// Takes a system save's bytes into sys and readMes. False, with nothing
// changed, unless the magic, the length, the coding and the record all hold.
// A damaged read part is refused by the table alone: sys is taken, the
// table keeps what it had, and the result is true.
bool DecodeSysSave(std::span<const uint8_t> file, TSysData& sys, TReadMesTable& readMes);

std::vector<uint8_t> EncodeSlotSave(const TGameData& live, const TGameData& start);
// Takes a slot save's bytes into live and, when given, start. False, with
// nothing changed, unless both records decode exactly and are valid.
bool DecodeSlotSave(std::span<const uint8_t> file, TGameData& live, TGameData* start);

// "VL%02d.sav": slot 3 is "VL03.sav", slot 100 "VL100.sav".
AnsiString SlotFileName(int slot);

// The system save from and into SysData and ReadMes. A system save that
// exists but is refused (damaged, out of range, too large, unreadable, not
// a regular file) is never saved over: the load moves it aside to
// "VLSys.sav.bad", replacing an older one, and the records stay fresh.
// Where it cannot be moved (a folder, a failed rename), every system save
// is refused until a later load finds the place free or a good file.
bool SaveSysData(const TAtomicFileOps& ops = PosixAtomicFileOps());
bool LoadSysData();
// A new run of the records: system saves are written again.
void ResetSysSaveGuard();
// A slot save; a negative slot is refused. start may be null on loading.
bool SaveGameData(int slot, const TGameData& live, const TGameData& start,
                  const TAtomicFileOps& ops = PosixAtomicFileOps());
bool LoadGameData(int slot, TGameData& live, TGameData* start);
