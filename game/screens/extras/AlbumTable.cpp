#include "game/screens/extras/AlbumTable.h"

#include "core/text/Zocsvread.h"

void TAlbumSlots::Clear() {
  for (int s = 0; s < kSlots; ++s) {
    for (int i = 0; i < kPictures; ++i) Pictures[s][i] = -1;
    Counts[s] = 0;
  }
}

void ReadAlbumTable(TStream* stream, const TSeenTest& seen, TAlbumSlots& slots) {
  slots.Clear();
  if (stream == nullptr) return;
  TZoCsvRead csv;
  if (!csv.Read(stream)) return;
  for (int row = 0; row < csv.GetSizeY(); ++row) {
    const int slot = csv.GetValue(0, row);
    if (slot < 0 || slot >= TAlbumSlots::kSlots) continue;
    int32_t* pictures = slots.Pictures[slot];
    int32_t& count = slots.Counts[slot];
    // A cell past the row's end reads as 0 and ends it.
    for (int column = 1; count < TAlbumSlots::kPictures; ++column) {
      const int picture = csv.GetValue(column, row);
      if (picture == 0) break;
      // In 64 bits: a picture number from the file may be any int.
      const int64_t flag = int64_t(picture) - TAlbumSlots::kFirstPicture;
      if (flag < 0 || flag >= TAlbumSlots::kSeenFlags) continue;
      if (seen && seen(int(flag))) pictures[count++] = picture;
    }
  }
}
