// Writes the seed corpus of every fuzz target: make_seeds <dir> creates
// <dir>/<target>/<n> files. Seeds come from golden vectors and our own
// encoders, so the corpus follows the code.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/PictureFuzz.h"
#include "media/Zopng.h"
#include "tests/media/PictureFixtures.h"

namespace {

using Seeds = std::vector<std::string>;

struct Target {
  const char* name;
  std::function<Seeds()> make;
};

// Picture seeds: a mode byte (format and blocks asked for) before the file.
std::string Mode(int mode, const std::string& file) { return std::string(1, char(mode)) + file; }

Seeds PngSeeds() {
  Seeds seeds;
  struct Kind {
    int type;
    int depth;
    bool interlaced;
    bool trns;
  };
  const Kind kinds[] = {{3, 8, false, true}, {3, 4, false, false}, {2, 8, true, false}, {2, 16, false, true},
                        {6, 8, false, false}, {6, 16, true, false}, {0, 8, false, false}, {4, 8, false, false}};
  int mode = 0;
  for (const Kind& k : kinds) {
    picfix::PngSpec spec;
    spec.width = 17;
    spec.height = 5;
    spec.colourType = k.type;
    spec.bitDepth = k.depth;
    spec.paletteSize = k.depth == 8 ? 256 : 1 << k.depth;
    spec.interlaced = k.interlaced;
    spec.transparency = k.trns;
    seeds.push_back(Mode(mode, picfix::MakePng(spec)));
    mode += 0x0B;  // a new format and set of blocks each time
  }
  // Our own encoder, with and without alpha.
  std::vector<uint8_t> pixels(6 * 4 * 3);
  std::vector<uint8_t> alpha(6 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 11);
  for (const uint8_t* a : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(alpha.data())}) {
    TMemoryStream stream;
    SavePng(&stream, pixels.data(), a, 6, 4, pf24_888);
    seeds.push_back(Mode(a ? 0x1E : 0x04, std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size()))));
  }
  return seeds;
}

Seeds BmpSeeds() {
  Seeds seeds;
  const picfix::BmpSpec specs[] = {{5, 3, 24, 0, 256}, {1, 2, 24, 0, 256}, {3, 4, 8, 0, 256}, {6, 2, 8, 16, 16}};
  // Modes: picture in two formats, alpha plane, palette and indices.
  for (const auto& spec : specs) {
    const std::string file = picfix::MakeBmp(spec);
    for (int mode : {0x00, 0x06, 0x08, 0x13}) seeds.push_back(Mode(mode, file));
  }
  return seeds;
}

Seeds JpegSeeds() {
  Seeds seeds;
  const picfix::JpegSpec specs[] = {
      {16, 16, false, false, 90}, {33, 17, false, true, 85}, {9, 7, true, false, 90}, {8, 24, true, true, 75}};
  int mode = 0;
  for (const auto& spec : specs) seeds.push_back(Mode(mode++ * 3, picfix::MakeJpeg(spec)));
  return seeds;
}

Seeds GnySeeds() {
  const std::vector<uint8_t> key = picfuzz::GnyKey();
  return Seeds{Mode(0, picfix::MakeGny(5, 3, key.data())), Mode(4, picfix::MakeGny(86, 2, key.data())),
               Mode(0x86, picfix::MakeGny(1, 1, key.data()))};
}

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"stringlist_load_fuzz",
       [] {
         return Seeds{
             "one\r\ntwo\r\n",
             "a\nb\rc\r\nd\n\r",
             "\r\n\r\n\n\r\r",
             std::string("head\r\n\0tail\r\n", 14),
             "\x83\x41\x95\x5c\r\n\x82\xa0,#1,!\n",
             "no final break",
         };
       }},
      {"csv_read_fuzz",
       [] {
         return Seeds{
             "id,#a,x,#b,!,#c\n#1,10,99,20\n#2,11,98,21\n",
             "h,#a,#b\r\n\r\n;note\r\n#1, -12x,abc\r\n#2,2147483648,\r\n!\r\n#3,1,2\r\n",
             "h,#a,#b\n#3,5\n#4,\x82,6,\n#5,x\x82\n",
             std::string("h,#a\n#1,5\0,6\n", 13),
             "h,!,#a\n#1,2\n",
             "id\n#1\n",
         };
       }},
      {"png_load_fuzz", PngSeeds},
      {"bmp_load_fuzz", BmpSeeds},
      {"jpeg_load_fuzz", JpegSeeds},
      {"gny_load_fuzz", GnySeeds},
      {"path_name_fuzz",
       [] {
         return Seeds{
             "Song\\AB01\\song",
             "..\\x",
             "a\\..\\..\\b",
             "C:\\x",
             "/abs/x",
             "\x95\x5c\\\x83\x5c.txt",
             "\x81\\..",
             "\x85\x40",
             "\xe8\xa1\xa8\xe7\xa4\xba/\xe2\x80\x96.txt",
             std::string("a\0b", 3),
         };
       }},
  };
  return targets;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <dir>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const Target& t : Targets()) {
    const std::filesystem::path dir = root / t.name;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const std::string& seed : t.make()) {
      std::ofstream out(dir / std::to_string(n++), std::ios::binary);
      out.write(seed.data(), std::streamsize(seed.size()));
    }
  }
  return 0;
}
