#include "game/shell/records/SongId.h"

#include <string_view>

void SetSongId(TSongID& song, const AnsiString& text) {
  const std::string_view s = text;
  song.Id.fill(0);
  if (s.size() != song.Id.size()) return;
  const AnsiString upper = AsciiUpperCase(s);
  const std::string_view u = upper;
  for (size_t i = 0; i < song.Id.size(); ++i) song.Id[i] = u[i];
}
