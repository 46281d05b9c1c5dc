/*
 * Turns four-byte song ids to and from text and checks whether an id may name a folder under
 * CP932. Each lead byte needs a valid trail byte, and each single byte must be printable and no
 * path separator. A folder name is converted to the game's encoding and must be exactly four
 * bytes, and it must pass the check before the id changes.
 */
#include "game/shell/records/SongId.h"

#include <cstdint>

#include "rtl/PathResolver.h"

namespace {

constexpr size_t kSongIdBytes = 4;

// A single-byte character of CP932 that may stand in a folder name.
bool SafeSingleByte(uint8_t c) {
  if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
  // The high bytes 0xA1..0xDF are CP932's single-byte characters; other high bytes are refused.
  return c < 0x80 || (c >= 0xA1 && c <= 0xDF);
}

bool TrailByte(uint8_t c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

}  // namespace

AnsiString SongIdText(const TSongID& id) {
  size_t n = 0;
  while (n < kSongIdBytes && id.Id[n] != 0) ++n;
  return AnsiString(id.Id.data(), n);
}

bool IsSafeSongId(const TSongID& id) {
  for (size_t i = 0; i < kSongIdBytes;) {
    const auto c = uint8_t(id.Id[i]);
    if (IsLeadByte(c)) {
      if (i + 1 >= kSongIdBytes || !TrailByte(uint8_t(id.Id[i + 1]))) return false;
      i += 2;
    } else {
      // NUL is below 0x20, so an id shorter than four bytes, padded with zeros, is never safe.
      if (!SafeSingleByte(c)) return false;
      ++i;
    }
  }
  return true;
}

bool SongIdFromFolderName(std::string_view utf8, TSongID& id) {
  AnsiString name;
  if (!FileNameToGameName(utf8, name) || name.size() != kSongIdBytes) return false;
  const TSongID found{std::string_view(name)};
  if (!IsSafeSongId(found)) return false;
  id = found;
  return true;
}

void SetSongId(TSongID& song, const AnsiString& text) {
  const std::string_view s = text;
  song.Id.fill(0);
  // Text that is not exactly four bytes leaves the id all zero.
  if (s.size() != song.Id.size()) return;
  const AnsiString upper = AsciiUpperCase(s);
  const std::string_view u = upper;
  for (size_t i = 0; i < song.Id.size(); ++i) song.Id[i] = u[i];
}
