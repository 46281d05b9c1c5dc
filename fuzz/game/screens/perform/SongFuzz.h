// What the song-file fuzz targets share: the game's memory manager, a song
// with its tables and its loader (no screen, no window), and small files
// served for any name (a picture with alpha, a WAV and an ADP1 sound).
#pragma once

#include <cstdlib>
#include <string>

#include "core/base/Zomemman.h"
#include "game/screens/perform/song/Song.h"
#include "game/screens/perform/song/SongData.h"
#include "game/screens/perform/song/SongLoader.h"
#include "game/shell/GameGlobals.h"
#include "media/pictures/Zopng.h"
#include "tools/audiofiles/AudioFiles.h"

namespace songfuzz {

// A 64 x 192 RGBA PNG: two strip cells, or many small cells.
inline const std::string& Picture() {
  static const std::string png = [] {
    constexpr int w = 64, h = 192;
    std::string bgr(size_t(w) * h * 3, '\x40');
    std::string alpha(size_t(w) * h, '\x80');
    TMemoryStream s;
    if (!SavePng(&s, reinterpret_cast<const unsigned char*>(bgr.data()),
                 reinterpret_cast<const unsigned char*>(alpha.data()), w, h, pf24_888))
      std::abort();
    std::string out(size_t(s.Size()), '\0');
    s.SetPosition(0);
    s.Read(out.data(), s.Size());
    return out;
  }();
  return png;
}

inline std::string Sound(bool adpcm) {
  const audiofiles::ByteVec samples = audiofiles::PcmBytes(std::vector<int16_t>(32, 1000));
  const audiofiles::ByteVec bytes =
      adpcm ? audiofiles::Adp1File(32, 22050, 1, audiofiles::Adp1Encode(std::vector<int16_t>(32, 1000), 1))
            : audiofiles::PcmWave(1, 22050, 16, samples);
  return std::string(bytes.begin(), bytes.end());
}

// The reader: the named text, the definition part for every ".def", the
// sounds for ".wav" and ".adp", and the picture for any other name.
inline void ServeSongFiles(TMemorySongData& files) {
  files.AddEnding(".wav", Sound(false));
  files.AddEnding(".adp", Sound(true));
  files.SetFallback(Picture());
}

// A song with its tables, made once for the process.
inline TSong* MakeSong() {
  MemMan = new TMemMan(nullptr);
  PixelBytes = 3;
  auto* song = new TSong();
  if (!song->AllocTables()) std::abort();
  return song;
}

// Checks one sprite against its sheet.
inline void CheckSprite(const TCharSprite& s) {
  if (s.FrameCount < 0 || s.FrameCount > kSpriteFrames) std::abort();
  if (s.FrameCount == 0) return;
  if (s.Picture == nullptr || s.CellWidth < 1 || s.CellHeight < 1 || s.Columns < 1 || s.Rows < 1) std::abort();
  if (int64_t(s.Columns) * s.CellWidth > s.Picture->Width()) std::abort();
  if (int64_t(s.Rows) * s.CellHeight > s.Picture->Height()) std::abort();
  for (int i = 0; i < s.FrameCount; ++i) {
    if (s.Cells[i] < 0 || int64_t(s.Cells[i]) >= int64_t(s.Columns) * s.Rows) std::abort();
    if (s.Durations[i] < 1) std::abort();
  }
}

}  // namespace songfuzz
