// LoadNoteScript on any text, with the song version, the level and the
// auto mode taken from the first bytes. After a successful load the note
// table must hold what the rules allow and every text must end inside the
// word buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/Zomemman.h"
#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/SongData.h"
#include "game/shell/GameGlobals.h"

namespace {

constexpr int kKeyNames = 5;

TMusicUnit* Unit() {
  static TMusicUnit* unit = [] {
    MemMan = new TMemMan(nullptr);
    auto* u = new TMusicUnit(nullptr);
    if (!u->AllocSongTables()) std::abort();
    return u;
  }();
  return unit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TMusicUnit* unit = Unit();
  const int32_t version = 100 + data[0] % 16;
  const uint8_t level = data[1] % 3;
  const bool autoMode = (data[2] & 1) != 0;

  // Key sounds kept undecoded (the memory-saving mode needs no device).
  unit->SetMemorySave(true);
  unit->SetRankMode(level);
  unit->SetAutoMode(autoMode);
  unit->SetSongVersion(version);
  TMemorySongData keys;
  const char* names[kKeyNames] = {"DO.WAV", "RE.ADP", "MI.WAV", "FA.ADP", "\x83\x5C.WAV"};
  for (const char* name : names) keys.Add(name, "x");
  if (!unit->LoadKeySounds(keys)) std::abort();

  TMemorySongData song;
  song.Add("Song.txt", std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
  unit->UseSongData(&song);
  if (unit->LoadNoteScript()) {
    if (unit->NoteCount() < 0 || unit->NoteCount() > kMaxNotes - 1) std::abort();
    for (int i = 0; i < unit->NoteCount(); ++i) {
      const TMusicNote& n = unit->Note(i);
      if (n.Words != -1) {
        if (n.Words < 0 || n.Words >= kWordBufferBytes) std::abort();
        if (std::memchr(unit->WordBuffer() + n.Words, 0, size_t(kWordBufferBytes - n.Words)) == nullptr) std::abort();
      }
      if (n.KeyNumber < -1 || n.KeyNumber > 29) std::abort();
      if (level != kLevelHard && n.KeyNumber >= 10) std::abort();
      if (n.KeySound < -1 || n.KeySound >= unit->KeySoundCount()) std::abort();
      if ((n.KeySound < 0) != (n.KeyNumber < 0)) std::abort();
    }
  }
  unit->UseSongData(nullptr);
  unit->ReleaseSong();
  return 0;
}
