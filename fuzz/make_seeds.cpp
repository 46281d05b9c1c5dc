// Writes the seed corpus of every fuzz target: make_seeds <dir> creates
// <dir>/<target>/<n> files. Seeds come from golden vectors and our own
// encoders, so the corpus follows the code.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Zomariel.h"
#include "core/Zopack.h"
#include "tests/support/PackBuilder.h"

namespace {

using Seeds = std::vector<std::string>;

// Our LZ77 encoding of text, with a 3-byte output limit in front.
std::string MarielSeed(const std::string& text, int limit) {
  std::string seed{char(limit), char(limit >> 8), char(limit >> 16)};
  size_t pos = 0;
  const TCodecReadIn readIn = [&](uint8_t* buffer, int count) {
    if (size_t(count) > text.size() - pos) return false;
    text.copy(reinterpret_cast<char*>(buffer), size_t(count), pos);
    pos += size_t(count);
    return true;
  };
  const TCodecWriteOut writeOut = [&](const uint8_t* buffer, int count) {
    seed.append(reinterpret_cast<const char*>(buffer), size_t(count));
    return true;
  };
  TMarielEncode encoder;
  encoder.Encode(int(text.size()), 1 << 30, readIn, writeOut, {});
  return seed;
}

Seeds MarielDecodeSeeds() {
  std::string mixed;
  for (int i = 0; mixed.size() < 40000; ++i) {
    mixed += "scene " + std::to_string(i * 7919 % 1000) + " \x82\xa0\x82\xa2\r\n";
    mixed.append(size_t(i % 50), char('a' + i % 26));
  }
  return {
      MarielSeed("a", 1),
      MarielSeed("aaaaa", 5),
      MarielSeed("abcabcabc", 9),
      MarielSeed("abcabcabc", 4),
      MarielSeed("abcdefghijkXYab", 15),
      MarielSeed(std::string(20000, 'a'), 20000),
      MarielSeed(mixed, int(mixed.size())),
  };
}

// A pack made by our writer: one small file per requested method 0 to 5.
std::string WrittenPack() {
  std::string dir = (std::filesystem::temp_directory_path() / "make_seeds_XXXXXX").string();
  if (!mkdtemp(dir.data())) return "";
  std::string text;
  while (text.size() < 3000) text += "pack entry \x82\xa0 " + std::to_string(text.size() % 97) + "\r\n";
  const std::string pack = dir + "/seed.pak";
  {
    TZoPack writer(nullptr);
    writer.SetReadOnly(false);
    writer.NewPack(pack.c_str());
    for (int method = 0; method <= 5; ++method) {
      const std::string path = dir + "/f" + std::to_string(method);
      std::ofstream(path, std::ios::binary) << text.substr(0, size_t(100 + 500 * method));
      const std::string name = "F" + std::to_string(method) + ".txt";
      writer.AddFile(name.c_str(), path.c_str(), method, false);
    }
    std::ofstream(dir + "/empty", std::ios::binary);
    writer.AddFile("empty", (dir + "/empty").c_str(), 0, false);
    writer.DelFile("f5.txt");
    writer.EndPack();
  }
  std::ifstream in(pack, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return bytes;
}

// The stored form of text by one of our encoders (kind as TZoCompStream).
std::string Encoded(const std::string& text, int kind) {
  TMemoryStream in;
  in.WriteBuffer(text.data(), int64_t(text.size()));
  in.SetPosition(0);
  TMemoryStream out;
  int size = 0;
  TZoCompStream().EncodeBuffer(&in, int(text.size()), &out, &size, kind);
  return std::string(static_cast<const char*>(out.Memory()), size_t(size));
}

// Packs of every version, each seed once per CRC mode byte.
Seeds PackLoadSeeds() {
  const std::string text = "abcabcabc hello hello hello \x83\x41\x83\x61";
  std::string inverted = text;
  for (char& c : inverted) c = char(~c);
  zotest::PackBuilder v1(0x0100);
  v1.Add("a.txt", text);
  v1.Add("B", "b");
  zotest::PackBuilder v2(0x0200);
  v2.Add("m0.bin", text);
  v2.Add("m1.bin", Encoded(text, 0), 1, uint32_t(text.size()));
  v2.Add("m2.bin", Encoded(text, 1), 2, uint32_t(text.size()));
  v2.Add("m3.bin", inverted, 3);
  zotest::PackBuilder v301(0x0301);
  v301 = v2;
  v301.version = 0x0301;
  zotest::PackBuilder noTrailer = v301;
  noTrailer.trailer = false;
  Seeds seeds;
  for (const std::string& pack : {WrittenPack(), v1.Build(), v2.Build(), v301.Build(), noTrailer.Build()}) {
    for (char mode : {'\0', '\1', '\2'}) seeds.push_back(mode + pack);
  }
  return seeds;
}

struct Target {
  const char* name;
  std::function<Seeds()> make;
};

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
      {"mariel_decode_fuzz", MarielDecodeSeeds},
      {"pack_load_fuzz", PackLoadSeeds},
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
