// LoadCharDefinition on any definition file, with the tempo from the first
// four bytes: at most 24 frames, every cell inside the sheet, every
// duration at least one tick.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/game/screens/perform/SongFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSong* song = songfuzz::MakeSong();
  if (size < 4) return 0;
  const int32_t tempo = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                uint32_t(data[3]) << 24);
  TMemorySongData files;
  files.Add("d.def", std::string(reinterpret_cast<const char*>(data) + 4, size - 4));
  songfuzz::ServeSongFiles(files);
  TSongLoader loader(*song);
  loader.UseSongData(&files);
  song->SetTempo(tempo);
  TCharSprite& sprite = song->Character(0).Sprites[0];
  loader.LoadCharDefinition(sprite, "d.def");
  songfuzz::CheckSprite(sprite);
  song->Release();
  return 0;
}
