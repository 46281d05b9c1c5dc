// LoadNoteScript on any text, with the song version, the level and the
// auto mode taken from the first bytes, through the loader alone. After a successful load the note
// table must hold what the rules allow and every text must end inside the
// word buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/Zomemman.h"
#include "game/screens/perform/song/Song.h"
#include "game/screens/perform/song/SongData.h"
#include "game/screens/perform/song/SongLoader.h"
#include "game/shell/GameGlobals.h"

namespace {

constexpr int kKeyNames = 5;

TSong* Song() {
  static TSong* song = [] {
    MemMan = new TMemMan(nullptr);
    auto* s = new TSong();
    if (!s->AllocTables()) std::abort();
    return s;
  }();
  return song;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TSong* song = Song();
  TSongLoader loader(*song);
  const int32_t version = 100 + data[0] % 16;
  const uint8_t level = data[1] % 3;
  const bool autoMode = (data[2] & 1) != 0;

  // Key sounds kept undecoded (the memory-saving mode needs no device).
  loader.SetMemorySave(true);
  loader.SetRankMode(level);
  loader.SetAutoMode(autoMode);
  song->SetSongVersion(version);
  TMemorySongData keys;
  const char* names[kKeyNames] = {"DO.WAV", "RE.ADP", "MI.WAV", "FA.ADP", "\x83\x5C.WAV"};
  for (const char* name : names) keys.Add(name, "x");
  if (!loader.LoadKeySounds(keys)) std::abort();

  TMemorySongData script;
  script.Add("Song.txt", std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
  loader.UseSongData(&script);
  if (loader.LoadNoteScript()) {
    if (song->NoteCount() < 0 || song->NoteCount() > kMaxNotes - 1) std::abort();
    for (int i = 0; i < song->NoteCount(); ++i) {
      const TMusicNote& n = song->Note(i);
      if (n.Words != -1) {
        if (n.Words < 0 || n.Words >= kWordBufferBytes) std::abort();
        if (std::memchr(song->WordBuffer() + n.Words, 0, size_t(kWordBufferBytes - n.Words)) == nullptr) std::abort();
      }
      if (n.KeyNumber < -1 || n.KeyNumber > 29) std::abort();
      if (level != kLevelHard && n.KeyNumber >= 10) std::abort();
      if (n.KeySound < -1 || n.KeySound >= song->KeySoundCount()) std::abort();
      if ((n.KeySound < 0) != (n.KeyNumber < 0)) std::abort();
    }
  }
  song->Release();
  return 0;
}
