// The test movie of the movie decoder's and the movie screen's tests: ten
// pictures of one colour each, far apart, so that a frame on the screen
// tells which picture it came from. The programs that include it link the
// movie encoder (plat_ffmpeg).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/FfmpegMovie.h"

namespace zotest {

struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Ten colours far apart, one for each picture of the test movie.
inline constexpr Rgb kMovieColours[10] = {{220, 30, 30},  {30, 220, 30},  {30, 30, 220},   {220, 220, 30},
                                          {30, 220, 220}, {220, 30, 220}, {230, 230, 230}, {120, 120, 120},
                                          {20, 20, 20},   {230, 140, 30}};

// 64x48 at 10 pictures a second, every one a key frame, one colour each,
// with a tone.
inline plat::MovieEncodeOptions TestMovie() {
  plat::MovieEncodeOptions o;
  o.width = 64;
  o.height = 48;
  o.fps = 10;
  o.seconds = 1;
  o.intraOnly = true;
  o.picture = [](int index, uint8_t* rgb, int pitch) {
    const Rgb c = kMovieColours[index % 10];
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        uint8_t* p = rgb + y * pitch + x * 3;
        p[0] = uint8_t(c.r);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.b);
      }
  };
  return o;
}

// The movie's file, the encoder's success expected.
inline std::vector<uint8_t> EncodeTestMovie(const plat::MovieEncodeOptions& o) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(plat::EncodeMovie(o, bytes, &error)) << error;
  return bytes;
}

// The index of the test colour near c, or -1.
inline int MovieColourIndex(Rgb c) {
  for (int i = 0; i < 10; ++i) {
    const Rgb k = kMovieColours[i];
    if (std::abs(k.r - c.r) <= 24 && std::abs(k.g - c.g) <= 24 && std::abs(k.b - c.b) <= 24) return i;
  }
  return -1;
}

}  // namespace zotest
