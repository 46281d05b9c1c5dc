// The song-folder writer: the pictures, sounds and text files of a song,
// written as folders or as pack archives below a program folder. The tests
// of the song screens and the demo data are made with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/songwriter/SongTexts.h"

namespace songwriter {

// Files by name, in the order they are written.
using TFiles = std::vector<std::pair<std::string, std::string>>;

// Pictures of a formula colour: PNG (RGB, or RGBA with a horizontal alpha
// ramp), BMP of 24 or 8 bits, JPEG. Empty on failure.
std::string PngPicture(int width, int height, bool alpha);
std::string BmpPicture(int width, int height, int bits);
std::string JpegPicture(int width, int height);
// A JPEG of the given pixels (top row first, B, G, R), quality 90.
std::string JpegFromBgr(const std::vector<uint8_t>& bgr, int width, int height);

// Sounds: 16-bit PCM WAV, and ADP1 of the same samples (interleaved when
// stereo).
std::string WavSound(const std::vector<int16_t>& samples, int channels = 1, uint32_t rate = 22050);
std::string AdpSound(const std::vector<int16_t>& samples, int channels = 1, uint32_t rate = 22050);
// frames of a square wave of the amplitude and period (one channel).
std::vector<int16_t> SquareWave(int frames, int amplitude, int period);

enum class TForm { Folder, Pack };

// Writes the files into dir/name (a folder) or dir/name.pak (a pack whose
// entries named in deleted are then deleted). False when a write fails.
bool WriteFileSet(const std::filesystem::path& dir, const std::string& name, const TFiles& files, TForm form,
                  const std::vector<std::string>& deleted = {});

// One song folder: root/Song/<id>/ with its data set, its key sounds and
// its song audio.
struct TSongFolder {
  std::string id;
  std::string dataFolder = "song";
  TFiles data;
  TForm dataForm = TForm::Folder;
  TFiles keys;
  TForm keyForm = TForm::Folder;
  std::optional<std::string> songWav;
  std::optional<std::string> songAdp;
};
bool WriteSongFolder(const std::filesystem::path& root, const TSongFolder& song);

}  // namespace songwriter
