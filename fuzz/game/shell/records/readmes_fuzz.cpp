// Loads the first part of the input as a read-text buffer (its length in
// the first two bytes), then drives SetScript, Mark and IsMarked from the
// rest, four bytes a step. The table must stay well formed throughout.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "game/shell/records/ReadMes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t loaded = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
  auto table = std::make_unique<TReadMesTable>();
  table->Load(data + 2, loaded);
  if (!table->IsWellFormed()) std::abort();
  for (size_t at = 2 + loaded; at + 4 <= size; at += 4) {
    // Few scripts and small numbers, so that steps meet the same blocks.
    const uint32_t script = data[at + 1] % 4;
    const uint32_t message = uint32_t(data[at + 2] | data[at + 3] << 8) % 512;
    switch (data[at] % 3) {
      case 0: table->SetScript(script, data[at] / 3 % 3); break;
      case 1: table->Mark(script << 16 | message); break;
      default: table->IsMarked(script << 16 | message); break;
    }
    if (!table->IsWellFormed()) std::abort();
  }
  return 0;
}
