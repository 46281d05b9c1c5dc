/*
 * Writes test files into given folders: music tracks as PCM waves, album thumbnails, viewer
 * pictures in several encodings, the album table and one sound. Pictures are solid fills whose
 * colours come from Spread through AlbumThumbColour and ViewerColour, so a test can compute the
 * colour a given slot or picture should show. BMP bytes come from fxdata, PNG from SavePng over a
 * BGRX buffer, and any other extension from the GNY encoder with kGnyKey. Each writer creates its
 * folder before writing.
 */
#include "tests/support/game/ExtrasFiles.h"

#include <cstdio>

#include "game/shell/assets/GnyKey.h"
#include "media/pictures/Zogny.h"
#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"
#include "tests/support/TestSupport.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tools/fxdata/FxData.h"
#include "tools/songwriter/SongWriter.h"

namespace zotest {

namespace {

std::string Text(const audiofiles::ByteVec& bytes) { return std::string(bytes.begin(), bytes.end()); }

void WriteTrack(const std::filesystem::path& folder, int track, const audiofiles::ByteVec& wave) {
  char name[32];
  // Track numbers are zero-padded to two digits, so 3 gives Track03.bgm.
  std::snprintf(name, sizeof name, "Track%02d.bgm", track);
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder / name, Text(wave));
}

// Bytes are in blue, green, red order: 0x336699 fills with 0x99, 0x66, 0x33.
std::vector<uint8_t> SolidBgr(int width, int height, uint32_t colour) {
  std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = uint8_t(colour);
    bgr[i + 1] = uint8_t(colour >> 8);
    bgr[i + 2] = uint8_t(colour >> 16);
  }
  return bgr;
}

std::string Bmp(int width, int height, uint32_t colour) {
  fxdata::TRgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bgr = SolidBgr(width, height, colour);
  const std::vector<uint8_t> bytes = fxdata::EncodeBmp24(picture);
  return std::string(bytes.begin(), bytes.end());
}

// Copies the whole stream from its start, wherever its position was.
std::string StreamText(TMemoryStream& s) {
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.Read(out.data(), int32_t(out.size()));
  return out;
}

// Colours away from black and from each other in every channel.
uint32_t Spread(uint32_t n) {
  // Each channel stays in 30..229; Spread(1) gives r 97, g 193, b 81.
  const uint32_t r = 30 + (n * 67u) % 200u;
  const uint32_t g = 30 + (n * 113u + 50u) % 200u;
  const uint32_t b = 30 + (n * 151u + 100u) % 200u;
  return (r << 16) | (g << 8) | b;
}

}  // namespace

void WriteMusicTracks(const std::filesystem::path& folder) {
  // 0.2 s at 22050 Hz of a quiet ramp.
  audiofiles::ByteVec data(4410 * 2);
  // PCM wave samples are little-endian, so sample n has high byte n % 16 and low byte 0: the
  // values step 0, 256, up to 3840, then repeat.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 2 != 0 ? (i / 2) % 16 : 0);
  const audiofiles::ByteVec wave = audiofiles::PcmWave(1, 22050, 16, data);
  for (int track = 1; track <= 17; ++track) WriteTrack(folder, track, wave);
  WriteTrack(folder, 29, wave);
  WriteTrack(folder, 30, wave);
}

void WriteLongTrack(const std::filesystem::path& folder, int track, int seconds) {
  // Unsigned 8-bit samples at 0x80, the midpoint, give silence of seconds × 8000 samples.
  const audiofiles::ByteVec data(size_t(seconds) * 8000, 0x80);
  WriteTrack(folder, track, audiofiles::PcmWave(1, 8000, 8, data));
}

// Slot 0 uses Spread(1), which is 97, 193, 81.
uint32_t AlbumThumbColour(int slot) { return Spread(uint32_t(slot) + 1); }

// Picture 500 uses Spread(3503).
uint32_t ViewerColour(int picture) { return Spread(uint32_t(picture) * 7 + 3); }

void WriteAlbumThumbnails(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (int slot = 0; slot < 45; ++slot) {
    char name[32];
    // File numbers start at 1: slot 0 becomes AlbumEv01.bmp and slot 44 becomes AlbumEv45.bmp.
    std::snprintf(name, sizeof name, "AlbumEv%02d.bmp", slot + 1);
    WriteFileBytes(folder / name, Bmp(106, 80, AlbumThumbColour(slot)));
  }
}

void WriteViewerPicture(const std::filesystem::path& folder, int picture, const std::string& ext, int width,
                        int height) {
  std::filesystem::create_directories(folder);
  char name[32];
  std::snprintf(name, sizeof name, "vlbg%03d.%s", picture, ext.c_str());
  const uint32_t colour = ViewerColour(picture);
  std::string bytes;
  if (ext == "bmp") {
    bytes = Bmp(width, height, colour);
  } else if (ext == "jpg") {
    // The JPEG branch does not use colour.
    bytes = songwriter::JpegPicture(width, height);
  } else if (ext == "png") {
    // The fourth byte of each pixel stays 0.
    std::vector<uint8_t> bgrx(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < bgrx.size(); i += 4) {
      bgrx[i] = uint8_t(colour);
      bgrx[i + 1] = uint8_t(colour >> 8);
      bgrx[i + 2] = uint8_t(colour >> 16);
    }
    TMemoryStream s;
    SavePng(&s, bgrx.data(), width, height, pf32_888);
    bytes = StreamText(s);
  } else {
    const std::vector<uint8_t> bgr = SolidBgr(width, height, colour);
    TMemoryStream s;
    SaveGnyStream(&s, bgr.data(), width, height, kGnyKey.data());
    bytes = StreamText(s);
  }
  WriteFileBytes(folder / name, bytes);
}

void WriteAlbumTable(const std::filesystem::path& folder, const std::string& text) {
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder / "AlbumTbl.csv", text);
}

std::string AlbumTableText(const std::vector<std::vector<int>>& rows) {
  // The first cell of every line is its mark; "#" header cells make the
  // data columns and "#" lines the data rows.
  std::string text = "AlbumTbl";
  for (int column = 0; column < 12; ++column) text += ",#";
  text += "\n";
  for (const std::vector<int>& row : rows) {
    // A row such as {1, 503} becomes the line "#,1,503".
    text += "#";
    for (int value : row) text += "," + std::to_string(value);
    text += "\n";
  }
  return text;
}

std::string SampleAlbumTable() { return AlbumTableText({{0, 500, 501, 502}, {1, 503}, {2, 504, 505}, {3, 506, 507, 508}}); }

void WriteSampleViewer(const std::filesystem::path& folder) {
  const char* const kinds[] = {"bmp", "jpg", "png", "lzh"};
  // Kinds cycle by picture: 500 bmp, 501 jpg, 502 png, 503 lzh, 504 bmp, and so on to 508 bmp.
  for (int p = 500; p <= 508; ++p) WriteViewerPicture(folder, p, kinds[(p - 500) % 4]);
}

void WriteExtrasSounds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder / "SysSERain04.adp", songwriter::AdpSound(songwriter::SquareWave(2205, 8000, 50)));
}

}  // namespace zotest
