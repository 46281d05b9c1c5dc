// mkmovie OUT.mpg [--size WxH] [--fps N] [--seconds S] [--intra-only]
//                 [--sound-switch S,CHANNELS,RATE]
// --sound-switch: from S seconds on, the sound is encoded anew with the
// given channels and rate, in the same stream.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plat/FfmpegMovie.h"

namespace {

// Exit code 2 marks a bad command line; encoding and writing failures return 1 instead.
int Usage() {
  std::cerr << "usage: mkmovie OUT.mpg [--size WxH] [--fps N] [--seconds S] [--intra-only]"
               " [--sound-switch S,CHANNELS,RATE]\n";
  return 2;
}

// Accepts only whole decimal text from 1 to 100000; empty text or trailing characters such as
// "30fps" fail, and value is set only on success.
bool ParseInt(const std::string& text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 1 || v > 100000) return false;
  value = int(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  plat::MovieEncodeOptions options;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option given as the last argument has no value, so it reaches the final branch and ends
    // in Usage.
    const bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      const std::string v = args[++i];
      // Splits at the first 'x': "640x480" gives 640 and 480, while "640" or "x480" fails.
      const size_t x = v.find('x');
      if (x == std::string::npos || !ParseInt(v.substr(0, x), options.width) ||
          !ParseInt(v.substr(x + 1), options.height))
        return Usage();
    } else if (a == "--fps" && hasValue) {
      if (!ParseInt(args[++i], options.fps)) return Usage();
    } else if (a == "--seconds" && hasValue) {
      char* end = nullptr;
      options.seconds = std::strtod(args[++i].c_str(), &end);
      // The test !(seconds > 0) also rejects NaN; empty text parses as 0 and fails the same check.
      if (*end || !(options.seconds > 0)) return Usage();
    } else if (a == "--sound-switch" && hasValue) {
      const std::string v = args[++i];
      const size_t c1 = v.find(',');
      // c2 stays npos when either comma is missing, so both commas are needed; "2.5,2,44100"
      // switches at 2.5 s to 2 channels at 44100 Hz.
      const size_t c2 = c1 == std::string::npos ? c1 : v.find(',', c1 + 1);
      if (c2 == std::string::npos) return Usage();
      char* end = nullptr;
      const std::string at = v.substr(0, c1);
      options.soundSwitchAt = std::strtod(at.c_str(), &end);
      if (at.empty() || *end || !(options.soundSwitchAt > 0) ||
          !ParseInt(v.substr(c1 + 1, c2 - c1 - 1), options.channelsAfter) ||
          !ParseInt(v.substr(c2 + 1), options.rateAfter))
        return Usage();
    } else if (a == "--intra-only") {
      options.intraOnly = true;
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();

  std::vector<uint8_t> bytes;
  std::string error;
  if (!plat::EncodeMovie(options, bytes, &error)) {
    std::cerr << "mkmovie: " << error << "\n";
    return 1;
  }
  // The file is opened only after encoding succeeds, so a failed encode leaves an existing output
  // untouched; checking the stream after close also catches open and write failures.
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  file.close();
  if (!file) {
    std::cerr << "mkmovie: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
