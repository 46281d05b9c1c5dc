// Movies through FFmpeg: the decoder the program installs, and the small
// encoder that writes test and demo movies (MPEG-1 video, MP2 sound, in an
// MPEG program stream).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/Movie.h"

namespace plat {

// A decoder that plays only MPEG program streams (or MPEG video elementary
// streams) with MPEG-1/2 video and MPEG audio layers 1 to 3, read through
// the given source alone.
std::unique_ptr<MovieDecoder> MakeFfmpegMovieDecoder();

// Installs MakeFfmpegMovieDecoder as the movie decoder maker.
void InstallFfmpegMovieDecoder();

struct MovieEncodeOptions {
  int width = 320;
  int height = 240;
  int fps = 30;
  double seconds = 5;
  // Every picture a key frame.
  bool intraOnly = false;
  // MPEG-4 part 2 in place of MPEG-1 video: a movie the decoder refuses.
  bool mpeg4Video = false;
  bool sound = true;
  // When above zero, the sound from this time on is encoded anew with
  // channelsAfter channels at rateAfter Hz (an MP2 rate: 32000, 44100,
  // 48000, or half of one), its frames in the same stream, as a spliced
  // file holds them. The stream still declares 44.1 kHz stereo.
  double soundSwitchAt = 0;
  int channelsAfter = 2;
  int rateAfter = 44100;
  // Draws picture i as packed RGB rows (3 bytes a pixel, red first) of
  // the given pitch; unset: moving colour bars with the picture's number.
  std::function<void(int index, uint8_t* rgb, int pitch)> picture;
};

// Encodes a movie: the pictures, and a 440 Hz tone with a click each
// second, at 44.1 kHz stereo (then as soundSwitchAt says). The same options give the same bytes. False
// with error set when the options or the encoders refuse.
bool EncodeMovie(const MovieEncodeOptions& options, std::vector<uint8_t>& out, std::string* error = nullptr);

}  // namespace plat
