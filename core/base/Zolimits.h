// Caps on sizes that come from outside data. A reader or decoder refuses a
// larger value with its own failure result before it allocates anything.
// The caps are variables so that tests can lower them.
#pragma once

#include <cstdint>

namespace zolimits {

struct TLimits {
  int64_t PictureSide = 16384;               // width or height of a picture
  int64_t PictureBytes = int64_t(1) << 30;   // decoded pixels of one picture
  int64_t EntryBytes = int64_t(256) << 20;   // one decoded archive entry
  int64_t SoundBytes = int64_t(256) << 20;   // one decoded sound
  int64_t SongIdBytes = int64_t(64) << 10;   // a song's "SONG.ID"
  int64_t SongTextBytes = int64_t(4) << 20;  // one text file of a song
  int64_t SongBudgetBytes = int64_t(512) << 20;  // everything one song keeps loaded
};

// The caps in force. Tests change them through TScopedLimits.
TLimits& Limits();

// Sets the caps for the lifetime of the object, then restores them.
class TScopedLimits {
 public:
  explicit TScopedLimits(const TLimits& limits) : saved_(Limits()) { Limits() = limits; }
  ~TScopedLimits() { Limits() = saved_; }
  TScopedLimits(const TScopedLimits&) = delete;
  TScopedLimits& operator=(const TScopedLimits&) = delete;

 private:
  TLimits saved_;
};

}  // namespace zolimits
