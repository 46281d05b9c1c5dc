// The album table "AlbumTbl.csv": which event pictures belong to each of
// the album's 45 slots. Reading it needs only the CSV reader and a test of
// the seen flags, so the album screen and its fuzz target share it.
#pragma once

#include <cstdint>
#include <functional>

#include "game/shell/records/Backgrounds.h"
#include "game/shell/records/SysData.h"
#include "rtl/Streams.h"

struct TAlbumSlots {
  static constexpr int kSlots = 45;
  static constexpr int kPictures = 8;
  // The album shows event pictures; picture p has the seen flag p - kFirstPicture.
  static constexpr int kFirstPicture = kFirstEventPicture;
  static constexpr int kSeenFlags = TSysData::kSeenFlags;

  // Picture numbers in showing order, -1 where empty.
  int32_t Pictures[kSlots][kPictures];
  // Pictures kept per slot, 0..kPictures.
  int32_t Counts[kSlots];

  TAlbumSlots() { Clear(); }
  void Clear();
};

// The seen flag of a picture, 0..kSeenFlags - 1.
using TSeenTest = std::function<bool(int flag)>;

// Empties the slots, then reads the table from the stream (null: none).
// Each data row names a slot in its first column (a slot outside 0..44 is
// ignored) and pictures after it, until a 0 or a missing cell ends the
// row; a picture is kept only when its seen flag is set, and a slot keeps
// at most 8. Rows naming the same slot add in file order.
void ReadAlbumTable(TStream* stream, const TSeenTest& seen, TAlbumSlots& slots);
