// Movie files written byte by byte, for what the movie encoder cannot make:
// MPEG-2 video headers that declare any picture size (the extension bits
// reach 16383), and a program stream whose sound packets hold no frame
// header, so the sound has no rate. The pictures' slices are stubs: the
// headers are what a decoder checks before it decodes anything. Used by
// the decoder's tests and the movie fuzz target's seeds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zotest {

namespace craftedmovie {

inline void Put(std::vector<uint8_t>& out, std::initializer_list<int> bytes) {
  for (const int b : bytes) out.push_back(uint8_t(b));
}

// Writes fields most significant bit first, padding the last byte with 0.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  ~BitWriter() {
    while (used_ != 0) Field(0, 1);
  }
  void Field(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++used_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
  }

 private:
  std::vector<uint8_t>& out_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

}  // namespace craftedmovie

// An MPEG-2 video elementary stream of intra pictures of width x height
// (each side 1 to 16383), 25 pictures a second, main profile at main
// level, 4:2:0, progressive. Each picture repeats the sequence headers.
inline std::vector<uint8_t> CraftedMpeg2Video(int width, int height, int pictures = 6) {
  using craftedmovie::BitWriter;
  using craftedmovie::Put;
  std::vector<uint8_t> out;
  for (int n = 0; n < pictures; ++n) {
    Put(out, {0, 0, 1, 0xB3});  // sequence header
    {
      BitWriter b(out);
      b.Field(uint32_t(width) & 0xFFF, 12);
      b.Field(uint32_t(height) & 0xFFF, 12);
      b.Field(1, 4);     // square pixels
      b.Field(3, 4);     // 25 pictures a second
      b.Field(1000, 18); // bit rate, 400 bit/s units
      b.Field(1, 1);     // marker
      b.Field(20, 10);   // buffer size
      b.Field(0, 3);     // not constrained, default matrices
    }
    Put(out, {0, 0, 1, 0xB5});  // sequence extension
    {
      BitWriter b(out);
      b.Field(1, 4);
      b.Field(0x48, 8);  // main profile, main level
      b.Field(1, 1);     // progressive
      b.Field(1, 2);     // 4:2:0
      b.Field((uint32_t(width) >> 12) & 3, 2);
      b.Field((uint32_t(height) >> 12) & 3, 2);
      b.Field(0, 12);
      b.Field(1, 1);
      b.Field(0, 8);
      b.Field(0, 1);
      b.Field(0, 7);
    }
    Put(out, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});  // group of pictures, closed
    Put(out, {0, 0, 1, 0x00});                          // picture header
    {
      BitWriter b(out);
      b.Field(0, 10);  // temporal reference
      b.Field(1, 3);   // intra
      b.Field(0xFFFF, 16);
    }
    Put(out, {0, 0, 1, 0xB5});  // picture coding extension
    {
      BitWriter b(out);
      b.Field(8, 4);
      b.Field(0xFFFF, 16);  // no motion codes
      b.Field(0, 2);        // 8-bit DC
      b.Field(3, 2);        // frame picture
      b.Field(0b0100000110, 10);  // frame DCT, 4:2:0 progressive
    }
    Put(out, {0, 0, 1, 0x01, 0x10, 0x00, 0x00});  // a slice stub
  }
  return out;
}

// An MPEG-1 program stream: the video in packets of up to 200 bytes, each
// followed by a sound packet (stream 0xC0) of soundBytes bytes of 0x5A,
// which holds no MPEG audio frame header; then the end code.
inline std::vector<uint8_t> CraftedProgramStream(const std::vector<uint8_t>& video, size_t soundBytes = 400) {
  using craftedmovie::Put;
  std::vector<uint8_t> out;
  const auto packet = [&out](int id, const uint8_t* data, size_t size) {
    Put(out, {0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91});  // pack header
    const size_t length = size + 1;
    Put(out, {0, 0, 1, id, int(length >> 8), int(length & 0xFF), 0x0F});       // no time stamps
    out.insert(out.end(), data, data + size);
  };
  const std::vector<uint8_t> sound(soundBytes, 0x5A);
  for (size_t at = 0; at < video.size(); at += 200) {
    packet(0xE0, video.data() + at, std::min<size_t>(200, video.size() - at));
    if (!sound.empty()) packet(0xC0, sound.data(), sound.size());
  }
  Put(out, {0, 0, 1, 0xB9});
  return out;
}

}  // namespace zotest
