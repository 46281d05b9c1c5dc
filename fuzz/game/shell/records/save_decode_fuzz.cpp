// Decodes a save file's bytes: the first byte picks the system save (even)
// or a slot save (odd). A file that is taken must encode and decode again
// to the same records.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> file(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    auto sys = std::make_unique<TSysData>();
    auto table = std::make_unique<TReadMesTable>();
    if (!DecodeSysSave(file, *sys, *table)) return 0;
    if (!table->IsWellFormed()) std::abort();
    const std::vector<uint8_t> again = EncodeSysSave(*sys, *table);
    auto sys2 = std::make_unique<TSysData>();
    auto table2 = std::make_unique<TReadMesTable>();
    if (again.empty() || !DecodeSysSave(again, *sys2, *table2)) std::abort();
    if (!(*sys2 == *sys) || !(*table2 == *table)) std::abort();
  } else {
    auto live = std::make_unique<TGameData>();
    auto start = std::make_unique<TGameData>();
    if (!DecodeSlotSave(file, *live, start.get())) return 0;
    const std::vector<uint8_t> again = EncodeSlotSave(*live, *start);
    auto live2 = std::make_unique<TGameData>();
    auto start2 = std::make_unique<TGameData>();
    if (again.empty() || !DecodeSlotSave(again, *live2, start2.get())) std::abort();
    if (!(*live2 == *live) || !(*start2 == *start)) std::abort();
  }
  return 0;
}
