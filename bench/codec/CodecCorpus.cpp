#include "bench/codec/CodecCorpus.h"

#include <random>

namespace zobench {

namespace {

using Bytes = std::vector<uint8_t>;

// Script lines: commands, names and Shift-JIS text, the characters drawn
// with a skew like that of real prose.
Bytes ScriptText(std::mt19937& rng) {
  static const char* const kCommands[] = {"#bg 012\r\n", "#chr 3 left smile\r\n", "#voice v_0412\r\n",
                                          "#wait 30\r\n", "#se door_open\r\n"};
  static const char* const kNames[] = {"\x81\x79\x8f\x74\x81\x7a", "\x81\x79\x88\x9f\x81\x7a",
                                       "\x81\x79\x97\x46\x81\x7a"};
  Bytes out;
  std::geometric_distribution<int> pick(0.08);
  while (out.size() < kCorpusBytes) {
    const char* head = rng() % 3 == 0 ? kCommands[rng() % 5] : kNames[rng() % 3];
    for (const char* p = head; *p; ++p) out.push_back(uint8_t(*p));
    for (int n = 8 + int(rng() % 40); n > 0; --n) {
      const int c = pick(rng) % 188;  // one of the hiragana and common kanji
      if (c < 83) {
        out.push_back(0x82);
        out.push_back(uint8_t(0x9f + c));
      } else {
        out.push_back(uint8_t(0x88 + (c - 83) / 64));
        out.push_back(uint8_t(0x40 + (c - 83) % 64));
      }
    }
    out.insert(out.end(), {0x81, 0x42, '\r', '\n'});
  }
  out.resize(kCorpusBytes);
  return out;
}

// 24-bit pixels, 512 wide: a gradient, flat blocks, then a noisy gradient.
Bytes Picture(std::mt19937& rng) {
  constexpr int kWidth = 512;
  const int height = int(kCorpusBytes / 3 / kWidth) + 1;
  std::vector<uint32_t> blockColour(64 * 64);
  for (auto& c : blockColour) c = rng() & 0xffffff;
  Bytes out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int r, g, b;
      if (y < height / 3) {
        r = x / 2, g = y, b = (x + y) / 4;
      } else if (y < 2 * height / 3) {
        const uint32_t c = blockColour[size_t((y / 64) * 64 + x / 64) % blockColour.size()];
        r = int(c >> 16), g = int(c >> 8 & 255), b = int(c & 255);
      } else {
        const int noise = int(rng() % 9) - 4;
        r = x / 2 + noise, g = y / 3 + noise, b = 128 + noise;
      }
      out.insert(out.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
    }
  }
  out.resize(kCorpusBytes);
  return out;
}

Bytes Periodic(std::initializer_list<uint8_t> period) {
  Bytes out;
  while (out.size() < kCorpusBytes) out.insert(out.end(), period);
  out.resize(kCorpusBytes);
  return out;
}

std::vector<TCorpus> Make() {
  std::mt19937 rng(20240601);
  std::vector<TCorpus> corpus;
  corpus.push_back({"text", ScriptText(rng)});
  corpus.push_back({"picture", Picture(rng)});
  corpus.push_back({"silence16", Bytes(kCorpusBytes, 0)});
  corpus.push_back({"silence8", Bytes(kCorpusBytes, 0x80)});
  Bytes noise(kCorpusBytes);
  for (auto& b : noise) b = uint8_t(rng());
  corpus.push_back({"random", noise});
  corpus.push_back({"solid16", Periodic({0x1f, 0x7c})});
  corpus.push_back({"solid24", Periodic({0x20, 0x80, 0xe0})});
  corpus.push_back({"solid32", Periodic({0x20, 0x80, 0xe0, 0x00})});
  corpus.push_back({"ab", Periodic({'a', 'b'})});
  return corpus;
}

}  // namespace

const std::vector<TCorpus>& CodecCorpus() {
  static const std::vector<TCorpus> corpus = Make();
  return corpus;
}

}  // namespace zobench
