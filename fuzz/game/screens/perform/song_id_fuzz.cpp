// The "SONG.ID" check on any text, for an identifier taken from the first
// four bytes: it must answer without overreading, and a text over the cap
// is refused unread.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/screens/perform/song/SongData.h"
#include "game/screens/perform/song/SongFolder.h"
#include "game/shell/records/SongId.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const TSongID id(input.substr(0, 4));
  const std::string text = input.size() > 4 ? input.substr(4) : std::string();
  const AnsiString shown = SongIdText(id);
  if (shown.size() > 4) std::abort();
  const bool safe = IsSafeSongId(id);
  if (safe && shown.size() != 4) std::abort();
  SongIdFileAccepts(text, id);

  TMemorySongData files;
  files.Add("SONG.ID", text);
  AnsiString read;
  const int64_t cap = int64_t(size % 64);
  const bool whole = files.ReadWhole("SONG.ID", cap, read);
  if (whole != (int64_t(text.size()) <= cap) || (whole && read != text)) std::abort();
  if (!whole && files.OpenCount() != 0) std::abort();
  return 0;
}
