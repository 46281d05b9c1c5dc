// Runs the song-data text routines on every line of the input: they must
// neither overflow nor run away, and the pattern expander must stay within
// its cap.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/Zomemman.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SongText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TMemMan memMan(nullptr);
  size_t pos = 0;
  while (pos <= input.size()) {
    size_t end = input.find('\n', pos);
    if (end == std::string_view::npos) end = input.size();
    const AnsiString line(input.substr(pos, end - pos));
    pos = end + 1;

    if (StrToFixed3(line) < 0) std::abort();
    ParseSongVersion(line);

    AnsiString rest = line;
    for (size_t fields = 0; fields <= line.size(); ++fields) {
      const size_t before = rest.size();
      CutCommaField(rest);
      if (rest.empty()) break;
      if (rest.size() >= before) std::abort();
    }

    TStringList* names = ExpandNamePattern(line, memMan);
    if (names == nullptr || names->Count() < 0 || names->Count() > kMaxPatternNames) std::abort();
    memMan.Delete(names);
  }
  ResetGameRecords();
  return 0;
}
