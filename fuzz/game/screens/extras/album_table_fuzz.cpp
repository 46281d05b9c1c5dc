// Reads arbitrary bytes as the album table, with seen flags taken from the
// first 16 bytes. Every slot must keep at most 8 pictures, each of them
// seen and numbered 500..627, with the rest of the slot empty.
#include <cstdint>
#include <cstdlib>

#include "game/screens/extras/AlbumTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kFlagBytes = TAlbumSlots::kSeenFlags / 8;
  if (size < kFlagBytes) return 0;
  const uint8_t* flags = data;
  auto seen = [flags](int flag) {
    if (flag < 0 || flag >= TAlbumSlots::kSeenFlags) std::abort();
    return (flags[flag >> 3] >> (flag & 7) & 1) != 0;
  };

  TMemoryStream table;
  table.WriteBuffer(data + kFlagBytes, int64_t(size - kFlagBytes));
  table.SetPosition(0);
  TAlbumSlots slots;
  ReadAlbumTable(&table, seen, slots);

  for (int s = 0; s < TAlbumSlots::kSlots; ++s) {
    const int count = slots.Counts[s];
    if (count < 0 || count > TAlbumSlots::kPictures) std::abort();
    for (int i = 0; i < TAlbumSlots::kPictures; ++i) {
      const int p = slots.Pictures[s][i];
      if (i >= count) {
        if (p != -1) std::abort();
        continue;
      }
      if (p < TAlbumSlots::kFirstPicture || p >= TAlbumSlots::kFirstPicture + TAlbumSlots::kSeenFlags) std::abort();
      if (!seen(p - TAlbumSlots::kFirstPicture)) std::abort();
    }
  }
  return 0;
}
