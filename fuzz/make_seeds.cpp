// Writes the seed corpus of every fuzz target: make_seeds <dir> creates
// <dir>/<target>/<n> files. Seeds come from golden vectors and our own
// encoders, so the corpus follows the code.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Zococotte.h"

namespace {

using namespace std::string_literals;
using Seeds = std::vector<std::string>;

// Script-like text with some bytes of noise: compressible, not trivial.
std::string SampleText(size_t n, unsigned seed) {
  static const char* const words[] = {"\x82\xa0\x82\xa2", "\x88\xa4", "@msg ", "wait 30\r\n", "\x81\x75",
                                      "voice01_", "\x83\x4c\x83\x83"};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 7];
    if ((seed >> 8) % 13 == 0) s += char(seed >> 24);
  }
  s.resize(n);
  return s;
}

// The first three bytes of a decoder seed: the output limit.
std::string Limit(size_t limit) {
  return std::string{char(limit & 0xff), char((limit >> 8) & 0xff), char((limit >> 16) & 0xff)};
}

std::string RangeEncoded(const std::string& plain) {
  TRangeEncode encoder;
  encoder.Initialize();
  std::vector<uint8_t> out(plain.size() * 4 + 16);
  encoder.Encode({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, out);
  return std::string(out.begin(), out.begin() + encoder.GetResultSize());
}

std::string CocotteEncoded(TCocotteEncode& encoder, const std::string& plain) {
  std::string out;
  size_t at = 0;
  encoder.Encode(
      int(plain.size()), int(plain.size()) * 2 + 64,
      [&](uint8_t* b, int n) {
        std::memcpy(b, plain.data() + at, size_t(n));
        at += size_t(n);
        return true;
      },
      [&](const uint8_t* b, int n) {
        out.append(reinterpret_cast<const char*>(b), size_t(n));
        return true;
      },
      nullptr);
  return out;
}

Seeds RangeDecodeSeeds() {
  const std::string text = SampleText(3000, 1);
  return {
      Limit(3) + "\x00\xe9\xdb\xe2\x3c\x3f\xca\x00\x00\x0a"s,  // "abc"
      Limit(1) + "\x00\xe9\xdf\xfa\x00\x00\x07"s,                  // "a"
      Limit(text.size()) + RangeEncoded(text),
      Limit(100) + RangeEncoded(text),
  };
}

Seeds CocotteDecodeSeeds() {
  TCocotteEncode big;
  TCocotteLEEncode middle;
  TCocotteMiniEncode mini;
  const std::string text = SampleText(40000, 2);
  std::string mixed = SampleText(3000, 3);
  for (unsigned i = 0, x = 7; i < 1500; ++i) mixed += char((x = x * 69069u + 1u) >> 24);
  mixed += SampleText(1500, 4);
  return {
      Limit(3) + "\x09\x00\x03\x00\x00\x00\x63\x62\x63"s,  // "abc", stored
      Limit(text.size()) + CocotteEncoded(big, text),
      Limit(9000) + CocotteEncoded(middle, text.substr(0, 9000)),
      Limit(mixed.size()) + CocotteEncoded(mini, mixed),
      Limit(2000) + CocotteEncoded(big, std::string(2000, 'x')),
  };
}

Seeds RoundTripSeeds() {
  Seeds seeds;
  for (char kind = 0; kind < 5; ++kind) seeds.push_back(std::string(1, kind) + SampleText(3000, 5));
  seeds.push_back(std::string(1, 1) + std::string(5000, 'a'));
  seeds.push_back(std::string(1, 2) + SampleText(20000, 6));
  return seeds;
}

struct Target {
  const char* name;
  std::function<Seeds()> make;
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"range_decode_fuzz", RangeDecodeSeeds},
      {"cocotte_decode_fuzz", CocotteDecodeSeeds},
      {"codec_roundtrip_fuzz", RoundTripSeeds},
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
