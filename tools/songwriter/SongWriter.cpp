/*
 * Makes placeholder pictures and sounds from fixed formulas and writes song file sets to disk.
 * Every picture starts from FormulaBgr, a BGR pixel buffer, and is encoded as PNG, BMP or JPEG;
 * JPEG goes through libjpeg, with its errors turned into a longjmp. Sounds go through audiofiles
 * to WAV or ADP1. WriteFileSet puts a list of named files into a folder or a pack archive, staging
 * each pack entry in one temporary host file. WriteSongFolder calls it for the data and key sets,
 * then writes the optional song audio.
 */
#include "tools/songwriter/SongWriter.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <fstream>

#include "core/archives/Zopack.h"
#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tools/fxdata/FxData.h"

namespace songwriter {

namespace {

namespace fs = std::filesystem;

// Blue, green, red of the formula colour at (x, y).
uint8_t Channel(int c, int x, int y) { return uint8_t((x * (c + 1) * 37 + y * (3 - c) * 11 + c * 64) & 0xFF); }

// Pixels are stored row by row, top row first, three bytes each in B, G, R order; at (0,0) only
// the c*64 term remains, giving 0, 64 and 128.
std::vector<uint8_t> FormulaBgr(int width, int height) {
  std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) bgr[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = Channel(c, x, y);
  return bgr;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// Replaces libjpeg's exit on error with a jump back to the setjmp in EncodeJpeg; err points at
// pub, the first member, so the cast reaches jump.
[[noreturn]] void JpegJump(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Suppresses libjpeg's messages.
void JpegQuiet(j_common_ptr) {}

// libjpeg may longjmp back here: no object lives in this frame.
bool EncodeJpeg(const uint8_t* rgb, int width, int height, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegJump;
  error.pub.output_message = JpegQuiet;
  // Reached a second time after a libjpeg error: the compressor is destroyed here, and the caller
  // still frees *buffer.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // With *buffer null, libjpeg allocates the output with malloc, which is why JpegFromBgr releases
  // it with std::free.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is non-const, so the const is cast away; the rows are only read.
    JSAMPROW rows[1] = {const_cast<uint8_t*>(rgb) + size_t(info.next_scanline) * size_t(width) * 3};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

bool WriteHostFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  // Turns false if opening or writing failed; the file is closed when out leaves scope.
  return bool(out);
}

}  // namespace

std::string PngPicture(int width, int height, bool alpha) {
  const std::vector<uint8_t> bgr = FormulaBgr(width, height);
  std::vector<uint8_t> ramp(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ramp[size_t(y) * size_t(width) + size_t(x)] = uint8_t(x * 255 / std::max(width - 1, 1));
  TMemoryStream s;
  const bool ok = alpha ? SavePng(&s, bgr.data(), ramp.data(), width, height, pf24_888)
                        : SavePng(&s, bgr.data(), width, height, pf24_888);
  // An encoder failure gives an empty string, as the header states.
  if (!ok) return {};
  std::string out(size_t(s.Size()), '\0');
  // Rewinds the stream after saving so the whole content is read back.
  s.SetPosition(0);
  s.Read(out.data(), s.Size());
  return out;
}

std::string BmpPicture(int width, int height, int bits) {
  if (bits == 8) {
    std::vector<uint8_t> grey(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) grey[size_t(y) * size_t(width) + size_t(x)] = Channel(1, x, y);
    return Bytes(fxdata::EncodeBmp8(width, height, grey));
  }
  fxdata::TRgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bgr = FormulaBgr(width, height);
  return Bytes(fxdata::EncodeBmp24(picture));
}

std::string JpegPicture(int width, int height) { return JpegFromBgr(FormulaBgr(width, height), width, height); }

std::string JpegFromBgr(const std::vector<uint8_t>& bgr, int width, int height) {
  // Bad sizes or a buffer of the wrong length give an empty string without calling libjpeg.
  if (width <= 0 || height <= 0 || bgr.size() != size_t(width) * size_t(height) * 3) return {};
  std::vector<uint8_t> rgb = bgr;
  // Swaps the first and third byte of each pixel, turning B,G,R into the R,G,B order declared to
  // libjpeg.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpeg(rgb.data(), width, height, &buffer, &size);
  std::string out = ok ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
  // Runs on failure too; buffer stays null if libjpeg never allocated it.
  std::free(buffer);
  return out;
}

std::string WavSound(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
  return Bytes(audiofiles::PcmWave(uint16_t(channels), rate, 16, audiofiles::PcmBytes(samples)));
}

std::string AdpSound(const std::vector<int16_t>& samples, int channels, uint32_t rate) {
  // Samples are interleaved, so frames per channel is the total divided by channels: 2000 stereo
  // samples give 1000. channels must not be zero.
  const uint32_t perChannel = uint32_t(samples.size() / size_t(channels));
  return Bytes(audiofiles::Adp1File(perChannel, rate, uint16_t(channels), audiofiles::Adp1Encode(samples, channels)));
}

std::vector<int16_t> SquareWave(int frames, int amplitude, int period) {
  std::vector<int16_t> v(static_cast<size_t>(frames));
  // Each half period holds one sign: period 4 gives +a,+a,-a,-a,...; a period of 0 or 1 flips the
  // sign every sample.
  for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t((i / std::max(period / 2, 1)) % 2 ? -amplitude : amplitude);
  return v;
}

bool WriteFileSet(const fs::path& dir, const std::string& name, const TFiles& files, TForm form,
                  const std::vector<std::string>& deleted) {
  std::error_code ec;
  // The folder form writes each file directly, and deleted is ignored.
  if (form == TForm::Folder) {
    const fs::path folder = dir / name;
    fs::create_directories(folder, ec);
    if (ec) return false;
    for (const auto& [file, bytes] : files) {
      if (!WriteHostFile(folder / file, bytes)) return false;
    }
    return true;
  }
  fs::create_directories(dir, ec);
  if (ec) return false;
  // Each entry is first written to this single temporary file and then added to the pack from it;
  // the next entry overwrites it.
  const fs::path temp = dir / (name + ".entry.tmp");
  TZoPack pack(nullptr);
  pack.SetReadOnly(false);
  bool ok = pack.NewPack((dir / (name + ".pak")).string().c_str());
  for (const auto& [file, bytes] : files) {
    // After the first failure no more entries are added or deleted, but EndPack still runs so the
    // pack is closed.
    if (!ok) break;
    ok = WriteHostFile(temp, bytes) && pack.AddFile(file.c_str(), temp.string().c_str(), false);
  }
  for (const std::string& file : deleted) {
    if (ok) ok = pack.DelFile(file.c_str());
  }
  if (!pack.EndPack()) ok = false;
  // The temporary file is removed whether or not the writes succeeded, and a removal error is
  // ignored.
  fs::remove(temp, ec);
  return ok;
}

bool WriteSongFolder(const fs::path& root, const TSongFolder& song) {
  const fs::path folder = root / "Song" / song.id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  // Stops at the first failure, so the later sets and audio files are not written.
  if (!WriteFileSet(folder, song.dataFolder, song.data, song.dataForm)) return false;
  if (!WriteFileSet(folder, "key", song.keys, song.keyForm)) return false;
  // Song audio is written only when present, as plain files beside the sets.
  if (song.songWav && !WriteHostFile(folder / "song.wav", *song.songWav)) return false;
  if (song.songAdp && !WriteHostFile(folder / "song.adp", *song.songAdp)) return false;
  return true;
}

}  // namespace songwriter
