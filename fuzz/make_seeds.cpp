// Writes the seed corpus of every fuzz target: make_seeds <dir> creates
// <dir>/<target>/<n> files. Seeds come from golden vectors and our own
// encoders, so the corpus follows the code.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archives/Zopack.h"
#include "core/codecs/Zococotte.h"
#include "core/codecs/Zomariel.h"
#include "fuzz/PictureFuzz.h"
#include "game/shell/records/SaveFiles.h"
#include "media/pictures/Zopng.h"
#include "plat/FfmpegMovie.h"
#include "tests/support/CraftedMovies.h"
#include "tests/support/PackBuilder.h"
#include "tests/support/PictureFixtures.h"
#include "tests/net/RankingReplies.h"
#include "tools/audiofiles/AudioFiles.h"
#include "tools/songwriter/SongTexts.h"
#include "tools/vlasm/VlasmTool.h"

namespace {

using namespace std::string_literals;
using Seeds = std::vector<std::string>;

// A literal's bytes, NULs and all, without the terminating one: a seed
// taken as a C string would stop at its first NUL.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the terminating NUL, so N - 1 keeps every byte before it, embedded NULs included:
  // Bytes("a\0b") has N = 4 and yields the three bytes a, NUL, b.
  return std::string(literal, N - 1);
}

// Our LZ77 encoding of text, with a 3-byte output limit in front.
std::string MarielSeed(const std::string& text, int limit) {
  // The limit goes first, low byte first, and only its low 24 bits survive: a limit of 20000
  // (0x4E20) gives the bytes 0x20, 0x4E, 0x00.
  std::string seed{char(limit), char(limit >> 8), char(limit >> 16)};
  size_t pos = 0;
  // Hands the encoder consecutive slices of text, with pos marking how far it has read; a request
  // longer than what is left is refused rather than copied.
  const TCodecReadIn readIn = [&](uint8_t* buffer, int count) {
    if (size_t(count) > text.size() - pos) return false;
    text.copy(reinterpret_cast<char*>(buffer), size_t(count), pos);
    pos += size_t(count);
    return true;
  };
  // Each encoded piece lands after the three limit bytes, so the seed is the limit followed by the
  // whole encoder output.
  const TCodecWriteOut writeOut = [&](const uint8_t* buffer, int count) {
    seed.append(reinterpret_cast<const char*>(buffer), size_t(count));
    return true;
  };
  TMarielEncode encoder;
  encoder.Encode(int(text.size()), 1 << 30, readIn, writeOut, {});
  return seed;
}

// The text is built until it reaches at least 40000 bytes.
Seeds MarielDecodeSeeds() {
  std::string mixed;
  for (int i = 0; mixed.size() < 40000; ++i) {
    // Each round adds a numbered line plus i % 50 copies of one letter, mixing short varied lines
    // with runs of repeats; the number is i * 7919 % 1000, so i = 1 gives 919 and i = 2 gives 838.
    mixed += "scene " + std::to_string(i * 7919 % 1000) + " \x82\xa0\x82\xa2\r\n";
    mixed.append(size_t(i % 50), char('a' + i % 26));
  }
  // Most limits equal the text length; "abcabcabc" with limit 4 asks for fewer bytes than the nine
  // the stream holds.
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

std::string Str(const audiofiles::ByteVec& v) { return std::string(v.begin(), v.end()); }

// An MPEG-1 layer III frame header: 128 kbit/s, 44100 Hz, joint stereo.
const audiofiles::ByteVec kStereo128k = {0xFF, 0xFB, 0x90, 0x64};

// A few hundred samples of two crossing ramps, as 16-bit PCM.
std::vector<int16_t> SoundSamples(size_t n) {
  std::vector<int16_t> v;
  // The arithmetic is done in size_t and the cast keeps the low 16 bits, so every sample lands in
  // -10000..9999: for i = 1, 977 - 10000 wraps, and the cast gives -9023.
  for (size_t i = 0; i < n; ++i) v.push_back(int16_t((i * 977) % 20000 - 10000));
  return v;
}

// A wave file of the given codec from hand-made blocks: block headers
// with small steps and a pattern of codes.
std::string CodecWave(uint16_t tag, uint16_t channels) {
  audiofiles::FmtFields f;
  f.tag = tag;
  f.channels = channels;
  f.rate = 8000;
  f.bits = 4;
  // Each block is 256 bytes per channel, so a stereo block is 512.
  f.blockAlign = uint16_t(256 * channels);
  audiofiles::ByteVec block;
  if (tag == 2) {
    // Samples per block, seven coefficient pairs.
    f.extra = audiofiles::ByteVec{};
    // Samples per block from the 256-byte channel share less a 7-byte header, two samples a byte,
    // plus two: 2 + 249 * 2 = 500. The count is the same for mono and stereo.
    audiofiles::AppendLE16(*f.extra, uint16_t(2 + (256 - 7) * 2));
    audiofiles::AppendLE16(*f.extra, 7);
    const int16_t coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (const auto& c : coef) {
      audiofiles::AppendLE16(*f.extra, uint16_t(c[0]));
      audiofiles::AppendLE16(*f.extra, uint16_t(c[1]));
    }
    // The block header per channel is one byte, then one 16-bit value, then two more, seven bytes
    // in all; stereo interleaves them to 14.
    for (uint16_t c = 0; c < channels; ++c) block.push_back(uint8_t(c + 1));
    for (uint16_t c = 0; c < channels; ++c) audiofiles::AppendLE16(block, 20);
    for (uint16_t c = 0; c < 2 * channels; ++c) audiofiles::AppendLE16(block, 100);
  } else {
    f.extra = audiofiles::ByteVec{};
    // Here the header is four bytes per channel, so 1 + 252 * 2 = 505 samples per block.
    audiofiles::AppendLE16(*f.extra, uint16_t(1 + (256 - 4) * 2));
    for (uint16_t c = 0; c < channels; ++c) {
      audiofiles::AppendLE16(block, 100);
      block.push_back(10);
      block.push_back(0);
    }
  }
  // Both tags divide by 505; for mono, 8000 * 256 / 505 truncates to 4055.
  f.avgBytes = 8000u * f.blockAlign / 505;
  while (block.size() < f.blockAlign) block.push_back(uint8_t(0x17 * block.size()));
  // The data chunk holds two copies of the filled block, so the file carries exactly two whole
  // blocks.
  audiofiles::ByteVec data = block;
  data.insert(data.end(), block.begin(), block.end());
  return Str(audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(f)}, {"data", data}}));
}

// Silent MPEG layer III frames as a wave file.
std::string MpegWave() {
  audiofiles::FmtFields f;
  f.tag = 0x55;
  f.channels = 2;
  f.rate = 44100;
  // 128 kbit/s divided by eight gives the 16000 bytes a second of the frames in the data chunk,
  // whose header also names two channels at 44100 Hz.
  f.avgBytes = 16000;
  f.blockAlign = 1;
  f.bits = 0;
  f.extra = audiofiles::ByteVec{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0xA1, 0x01, 0x01, 0x00, 0x71, 0x05};
  return Str(audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(f)},
                               {"data", audiofiles::SilentMp3(kStereo128k, 3)}}));
}

// Script-like text with some bytes of noise: compressible, not trivial.
std::string SampleText(size_t n, unsigned seed) {
  static const char* const words[] = {"\x82\xa0\x82\xa2", "\x88\xa4", "@msg ", "wait 30\r\n", "\x81\x75",
                                      "voice01_", "\x83\x4c\x83\x83"};
  std::string s;
  while (s.size() < n) {
    // One linear congruential step per word keeps the text a pure function of seed, so the corpus
    // comes out the same on every run.
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 7];
    // About one round in thirteen also appends the top byte of the state as noise.
    if ((seed >> 8) % 13 == 0) s += char(seed >> 24);
  }
  // Trimming to exactly n may cut the last word, even between the two bytes of a pair.
  s.resize(n);
  return s;
}

// The first three bytes of a decoder seed: the output limit.
std::string Limit(size_t limit) {
  // Same layout as the limit in MarielSeed: 3000 (0x0BB8) gives 0xB8, 0x0B, 0x00.
  return std::string{char(limit & 0xff), char((limit >> 8) & 0xff), char((limit >> 16) & 0xff)};
}

std::string RangeEncoded(const std::string& plain) {
  TRangeEncode encoder;
  encoder.Initialize();
  // Room for four times the input plus 16 bytes; only the first GetResultSize bytes are kept.
  std::vector<uint8_t> out(plain.size() * 4 + 16);
  encoder.Encode({reinterpret_cast<const uint8_t*>(plain.data()), plain.size()}, out);
  return std::string(out.begin(), out.begin() + encoder.GetResultSize());
}

// The encoder is taken by reference, so one object can encode several seeds in turn.
std::string CocotteEncoded(TCocotteEncode& encoder, const std::string& plain) {
  std::string out;
  size_t at = 0;
  encoder.Encode(
      int(plain.size()), int(plain.size()) * 2 + 64,
      [&](uint8_t* b, int n) {
        // Copies exactly the n bytes asked for from the current position of plain.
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
  // Between two stretches of sample text go 1500 bytes taken from the top of another congruential
  // state, which give the encoder something it can hardly compress.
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
  // Every seed starts with a kind byte 0 to 5 before the same 3000 bytes of text.
  for (char kind = 0; kind < 6; ++kind) seeds.push_back(std::string(1, kind) + SampleText(3000, 5));
  seeds.push_back(std::string(1, 1) + std::string(5000, 'a'));
  seeds.push_back(std::string(1, 2) + SampleText(20000, 6));
  return seeds;
}

// A pack made by our writer: one small file per requested method 0 to 5.
std::string WrittenPack() {
  // mkdtemp overwrites the trailing XXXXXX in place, which is why the string's own writable buffer
  // is passed.
  std::string dir = (std::filesystem::temp_directory_path() / "make_seeds_XXXXXX").string();
  // On failure the seed is empty, and PackLoadSeeds then still adds it behind each mode byte as a
  // one-byte seed.
  if (!mkdtemp(dir.data())) return "";
  std::string text;
  while (text.size() < 3000) text += "pack entry \x82\xa0 " + std::to_string(text.size() % 97) + "\r\n";
  const std::string pack = dir + "/seed.pak";
  {
    // The braces end the writer's lifetime before the pack file is opened for reading below.
    TZoPack writer(nullptr);
    writer.SetReadOnly(false);
    writer.NewPack(pack.c_str());
    for (int method = 0; method <= 5; ++method) {
      const std::string path = dir + "/f" + std::to_string(method);
      // File f<m> holds the first 100 + 500 * m bytes of text, from 100 up to 2600, always inside
      // the 3000 or more built above.
      std::ofstream(path, std::ios::binary) << text.substr(0, size_t(100 + 500 * method));
      const std::string name = "F" + std::to_string(method) + ".txt";
      writer.AddFile(name.c_str(), path.c_str(), method, false);
    }
    // Constructing the temporary stream creates an empty file, so one entry has no bytes at all.
    std::ofstream(dir + "/empty", std::ios::binary);
    writer.AddFile("empty", (dir + "/empty").c_str(), 0, false);
    writer.DelFile("f5.txt");
    writer.EndPack();
  }
  // The whole pack is read into memory before the temporary directory and everything in it are
  // removed.
  std::ifstream in(pack, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return bytes;
}

// The stored form of text by one of our encoders (kind as TZoCompStream).
std::string Encoded(const std::string& text, int kind) {
  TMemoryStream in;
  in.WriteBuffer(text.data(), int64_t(text.size()));
  // Rewinding makes the encoder read the text from its first byte; size then receives the number
  // of encoded bytes kept.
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
  // Method 3 stores the text with every byte's bits flipped.
  for (char& c : inverted) c = char(~c);
  zotest::PackBuilder v1(0x0100);
  v1.Add("a.txt", text);
  v1.Add("B", "b");
  zotest::PackBuilder v2(0x0200);
  v2.Add("m0.bin", text);
  // The encoded entries also record the plain length, 37 bytes here.
  v2.Add("m1.bin", Encoded(text, 0), 1, uint32_t(text.size()));
  v2.Add("m2.bin", Encoded(text, 1), 2, uint32_t(text.size()));
  v2.Add("m3.bin", inverted, 3);
  // v301 is v2 with only the version changed, and noTrailer is v301 without its trailer, so the
  // three differ in one setting each.
  zotest::PackBuilder v301 = v2;
  v301.version = 0x0301;
  zotest::PackBuilder noTrailer = v301;
  noTrailer.trailer = false;
  Seeds seeds;
  for (const std::string& pack : {WrittenPack(), v1.Build(), v2.Build(), v301.Build(), noTrailer.Build()}) {
    // Five packs, each behind three mode bytes, make fifteen seeds; char + string prepends the
    // byte.
    for (char mode : {'\0', '\1', '\2'}) seeds.push_back(mode + pack);
  }
  return seeds;
}

// Pairs a target's directory name with a function that builds its seeds only when main reaches it.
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
  // Each kind is colour type, bit depth, interlacing and transparency, with 17 by 5 pixels in
  // every file.
  const Kind kinds[] = {{3, 8, false, true}, {3, 4, false, false}, {2, 8, true, false}, {2, 16, false, true},
                        {6, 8, false, false}, {6, 16, true, false}, {0, 8, false, false}, {4, 8, false, false}};
  int mode = 0;
  for (const Kind& k : kinds) {
    picfix::PngShape shape;
    shape.width = 17;
    shape.height = 5;
    shape.colourType = k.type;
    shape.bitDepth = k.depth;
    // Depth 8 takes 256 palette entries, a smaller depth 1 << depth, e.g. 16 for depth 4.
    shape.paletteSize = k.depth == 8 ? 256 : 1 << k.depth;
    shape.interlaced = k.interlaced;
    shape.transparency = k.trns;
    seeds.push_back(Mode(mode, picfix::MakePng(shape)));
    // Modes run 0, 0x0B, 0x16 up to 0x4D over the eight kinds.
    mode += 0x0B;  // a new format and set of blocks each time
  }
  // Our own encoder, with and without alpha.
  std::vector<uint8_t> pixels(6 * 4 * 3);
  std::vector<uint8_t> alpha(6 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = uint8_t(i * 11);
  // The same pixels are saved once with a null alpha pointer and once with the alpha plane, each
  // behind its own mode byte.
  for (const uint8_t* a : {static_cast<const uint8_t*>(nullptr), static_cast<const uint8_t*>(alpha.data())}) {
    TMemoryStream stream;
    SavePng(&stream, pixels.data(), a, 6, 4, pf24_888);
    seeds.push_back(Mode(a ? 0x1E : 0x04, std::string(static_cast<const char*>(stream.Memory()), size_t(stream.Size()))));
  }
  return seeds;
}

Seeds BmpSeeds() {
  Seeds seeds;
  const picfix::BmpShape shapes[] = {{5, 3, 24, 0, 256}, {1, 2, 24, 0, 256}, {3, 4, 8, 0, 256}, {6, 2, 8, 16, 16}};
  // Modes: picture in two formats, alpha plane, palette and indices.
  for (const auto& shape : shapes) {
    const std::string file = picfix::MakeBmp(shape);
    // Four shapes times four modes give sixteen seeds.
    for (int mode : {0x00, 0x06, 0x08, 0x13}) seeds.push_back(Mode(mode, file));
  }
  return seeds;
}

Seeds JpegSeeds() {
  Seeds seeds;
  const picfix::JpegShape shapes[] = {
      {16, 16, false, false, 90}, {33, 17, false, true, 85}, {9, 7, true, false, 90}, {8, 24, true, true, 75}};
  int mode = 0;
  // Modes step by three: 0, 3, 6, 9.
  for (const auto& shape : shapes) seeds.push_back(Mode(mode++ * 3, picfix::MakeJpeg(shape)));
  return seeds;
}

Seeds GnySeeds() {
  // The key comes from the same function gny_load_fuzz calls, so the seeds unscramble under the
  // key the target uses.
  const std::vector<uint8_t> key = picfuzz::GnyKey();
  // Mode 0x86 has the high bit set, which gny_load_fuzz reads as a size-only query.
  return Seeds{Mode(0, picfix::MakeGny(5, 3, key.data())), Mode(4, picfix::MakeGny(86, 2, key.data())),
               Mode(0x86, picfix::MakeGny(1, 1, key.data()))};
}

// Small movies from the encoder the demo's movie maker uses (with sound
// and without, key frames only and with predicted pictures), and the
// crafted MPEG-2 headers, each behind the byte that picks the picture
// format and whether the sound is taken; and movies whose sound or picture
// setting changes in mid-stream.
Seeds MovieFileSeeds() {
  struct Shape {
    int mode, width, height, fps;
    double seconds;
    bool intraOnly, sound;
  };
  const Shape shapes[] = {{0, 64, 48, 10, 0.5, false, true},
                          {5, 32, 32, 25, 0.3, true, true},
                          {2, 48, 32, 5, 0.6, false, false},
                          {7, 16, 16, 30, 0.2, true, false}};
  Seeds seeds;
  for (const Shape& s : shapes) {
    plat::MovieEncodeOptions o;
    o.width = s.width;
    o.height = s.height;
    o.fps = s.fps;
    o.seconds = s.seconds;
    o.intraOnly = s.intraOnly;
    o.sound = s.sound;
    std::vector<uint8_t> movie;
    // A movie the encoder fails to make is left out, so the corpus may hold fewer movie seeds than
    // shapes.
    if (plat::EncodeMovie(o, movie)) seeds.push_back(Mode(s.mode, std::string(movie.begin(), movie.end())));
  }
  // Sound that turns mono, and sound that halves its rate, in mid-stream.
  for (const auto& [channels, rate] : {std::pair{1, 44100}, std::pair{2, 22050}}) {
    plat::MovieEncodeOptions o;
    o.width = 32;
    o.height = 32;
    o.fps = 10;
    o.seconds = 0.6;
    // The sound changes at 0.3 s of a 0.6 s movie, halfway through.
    o.soundSwitchAt = 0.3;
    o.channelsAfter = channels;
    o.rateAfter = rate;
    std::vector<uint8_t> movie;
    if (plat::EncodeMovie(o, movie)) seeds.push_back(Mode(0, std::string(movie.begin(), movie.end())));
  }
  const std::vector<uint8_t> video = zotest::CraftedMpeg2Video(48, 32, 4);
  // The same crafted video, wrapped in a program stream, gives a second seed.
  const std::vector<uint8_t> stream = zotest::CraftedProgramStream(video, 0);
  seeds.push_back(Mode(1, std::string(video.begin(), video.end())));
  seeds.push_back(Mode(3, std::string(stream.begin(), stream.end())));
  // Pictures that change size in mid-stream.
  std::vector<uint8_t> sizes = zotest::CraftedMpeg2Video(48, 32, 2);
  const std::vector<uint8_t> smaller = zotest::CraftedMpeg2Video(16, 16, 2);
  // A 48 by 32 stream followed by a 16 by 16 one, in a single seed.
  sizes.insert(sizes.end(), smaller.begin(), smaller.end());
  seeds.push_back(Mode(2, std::string(sizes.begin(), sizes.end())));
  return seeds;
}

// A fresh system save and a slot save with some story in it, each behind
// the byte that picks its kind.
Seeds SaveDecodeSeeds() {
  auto sys = std::make_unique<TSysData>();
  auto table = std::make_unique<TReadMesTable>();
  // Encoded before any change, so this seed is a fresh system save.
  const std::vector<uint8_t> fresh = EncodeSysSave(*sys, *table);
  sys->SetFlag(52, true);
  sys->SetOnlineId("player");
  table->SetScript(3, 7);
  for (uint32_t m : {1u, 2u, 5u, 9u, 10u}) table->Mark(3u << 16 | m);
  const std::vector<uint8_t> used = EncodeSysSave(*sys, *table);
  auto live = std::make_unique<TGameData>();
  auto start = std::make_unique<TGameData>();
  live->SetDate(1224);
  live->Push(5);
  live->AppendText("\x82\xa0\x82\xa2");
  live->NewLine();
  const std::vector<uint8_t> slot = EncodeSlotSave(*live, *start);
  // save_decode_fuzz takes an even first byte as a system save and an odd one as a slot save, so
  // 0x00 and 0x02 pick the system kind and 0x01 the slot kind. The s suffix keeps the NUL that a
  // plain literal would lose.
  return {"\x00"s + std::string(fresh.begin(), fresh.end()), "\x02"s + std::string(used.begin(), used.end()),
          "\x01"s + std::string(slot.begin(), slot.end())};
}

// A read-text buffer behind its two-byte length, then steps.
Seeds ReadMesSeeds() {
  TReadMesTable table;
  table.SetScript(1, 1);
  for (uint32_t m : {4u, 5u, 9u}) table.Mark(1u << 16 | m);
  table.SetScript(2, 0);
  table.Mark(2u << 16 | 3);
  const std::string buffer(reinterpret_cast<const char*>(table.GetBuffer()), table.GetUsed());
  // Five four-byte steps as readmes_fuzz reads them: 00 01 00 00 is SetScript(1, 0); the next
  // three Mark messages 6, 8 and 7 of script 1; and 02 01 07 00 asks IsMarked for message 7.
  const std::string steps = "\x00\x01\x00\x00\x01\x01\x06\x00\x01\x01\x08\x00\x01\x01\x07\x00\x02\x01\x07\x00"s;
  // The length goes low byte first, as the fuzzer reads data[0] | data[1] << 8; the second seed
  // holds an empty buffer.
  return {std::string{char(buffer.size()), char(buffer.size() >> 8)} + buffer + steps,
          "\x00\x00"s + steps};
}

// The test ranking server's replies, each behind a first byte that picks
// a different chunking.
Seeds RankingReplySeeds() {
  Seeds seeds;
  uint8_t pick = 0;
  auto add = [&](std::string_view reply) {
    seeds.push_back(std::string(1, char(pick)) + std::string(reply));
    // The pick byte advances by 37 and wraps: 0, 37, 74 and so on.
    pick = uint8_t(pick + 37);
  };
  for (const zotest::TFaultReply& fault : zotest::kFaultReplies) add(fault.bytes);
  add(zotest::OkReply({"S001,\x82\xa0\x82\xa2\x82\xa4", "S002,Title two", "S003,A,B"}));
  add(zotest::OkReply({"alice,900", "bob,850", ",0", "carol,x"}));
  add(zotest::OkReply({"RANKIS:12", "alice,900", "bob,850"}));
  add(zotest::ErrorReply("-5"));
  add(zotest::ErrorReply("99999999999"));
  return seeds;
}

// Scene scripts in the assembler's text: the golden files and programs
// like the tests', between them every operation, calls, far calls, scene
// jumps, messages and waits.
const char* const kScriptPrograms[] = {
    ".script 1\n.public a\npush 7\nend\n.scene \"a\", 1, a\n",
    ".script 2\n.public s\nmsg \"A\\nB\"\nend\n.scene \"s\", 2, s, 0315, 0930, 0401, 1800\n",
    ".script 1\n.public x\npush 1\n.public y\nend\n",
    ".script 3\n.string \"first\"\n.public s\nsetvar 0, 3\n@l: getvar 0\njz @e\ndecvar 0\nmul 7, -7\n"
    "div 0x80000000, 2\nmod -7, 2\nadd 0x7fffffff, 1\nsub 1, 2\nlt 1, 2\nle 1, 2\ngt 1, 2\nge 1, 2\neq 1, 1\n"
    "ne 1, 1\nland 1, 0\nlor 1, 0\nnot 0\nsignbit -5\npopr 3\npushr\ndup\nswap\ndupunder\nswap23\npop\npop\n"
    "pop\npop\njmp @l\n@e: setflag 5, 1\ngetflag 5\nsetgflag 3, 1\ngetgflag 3\nsetstr 2, \"%r%v0%s2\"\n"
    "incvar 1\ngetvar 1\ncall @f\nfarcall \"::f\"\nfarcall \"scr0003::f\"\nmsg \"\\x82\\xa0%r\\p%v1\"\n"
    "select \"a\", \"b\", 0, 0\nmap\nclick\nwait 30\nscene \"s\"\n.public f\npush 4\nret\n.scene \"s\", 3, s\n",
};

// The scripts and scene tables of kScriptPrograms.
Seeds ScriptSeeds(bool sceneTables) {
  Seeds seeds;
  for (const char* program : kScriptPrograms) {
    const TVlasmResult r = Assemble({{"seed.vls", program}});
    if (r.Failed) {
      // One program that fails to assemble ends the whole run with exit status 1 after its first
      // message.
      std::fprintf(stderr, "make_seeds: %s\n", FormatMessage(r.Messages.front()).c_str());
      std::exit(1);
    }
    for (const TVlasmFile& f : r.Files) {
      // Files named "Scene.tbl" feed the scene seeds, every other output the script seeds.
      if ((f.Name == "Scene.tbl") == sceneTables) seeds.push_back(Str(f.Bytes));
    }
  }
  return seeds;
}

const std::vector<Target>& Targets() {
  // Built once, on first call; each entry's seeds are made only when main calls its function.
  static const std::vector<Target> targets = {
      {"wav_fuzz",
       [] {
         const audiofiles::ByteVec pcm = audiofiles::PcmBytes(SoundSamples(300));
         audiofiles::FmtFields f;
         f.channels = 2;
         f.rate = 22050;
         return Seeds{
             Str(audiofiles::PcmWave(1, 11025, 16, pcm)),
             Str(audiofiles::PcmWave(2, 44100, 8, audiofiles::ByteVec(pcm.begin(), pcm.begin() + 301))),
             Str(audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(f)}, {"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"data", pcm}})),
             Str(audiofiles::RiffWave({{"fmt ", audiofiles::FmtBody(f)}, {"data", pcm, 100000}})),
             CodecWave(2, 1),
             CodecWave(2, 2),
             CodecWave(0x11, 1),
             CodecWave(0x11, 2),
             MpegWave(),
         };
       }},
      {"adp1_fuzz",
       [] {
         const std::vector<int16_t> pcm = SoundSamples(400);
         return Seeds{
             Str(audiofiles::Adp1File(400, 8000, 1, audiofiles::Adp1Encode(pcm, 1))),
             Str(audiofiles::Adp1File(200, 22050, 2, audiofiles::Adp1Encode(pcm, 2))),
             Str(audiofiles::Adp1File(0xFFFFFFFF, 100, 1, audiofiles::ByteVec(40, 0x77))),
         };
       }},
      {"mp3_fuzz",
       [] {
         audiofiles::ByteVec tagged = audiofiles::SilentMp3(audiofiles::ByteVec{0xFF, 0xF3, 0x18, 0xC4}, 10);
         tagged.push_back('T');
         tagged.push_back('A');
         tagged.push_back('G');
         // Ten frames, then "TAG" and 125 zero bytes, 128 bytes in all at the end.
         tagged.resize(tagged.size() + 125);
         return Seeds{
             Str(audiofiles::SilentMp3(kStereo128k, 3)),
             Str(audiofiles::SilentMp3(audiofiles::ByteVec{0xFF, 0xF3, 0x48, 0xC4}, 4)),
             Str(tagged),
         };
       }},
      {"stringlist_load_fuzz",
       [] {
         // The seeds mix CR, LF and CRLF breaks, a NUL kept by Bytes, and a last line with no
         // break.
         return Seeds{
             "one\r\ntwo\r\n",
             "a\nb\rc\r\nd\n\r",
             "\r\n\r\n\n\r\r",
             Bytes("head\r\n\0tail\r\n"),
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
             Bytes("h,#a\n#1,5\0,6\n"),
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
             Bytes("a\0b"),
         };
       }},
      {"mariel_decode_fuzz", MarielDecodeSeeds},
      {"range_decode_fuzz", RangeDecodeSeeds},
      {"cocotte_decode_fuzz", CocotteDecodeSeeds},
      {"codec_roundtrip_fuzz", RoundTripSeeds},
      {"pack_load_fuzz", PackLoadSeeds},
      {"text_out_fuzz",
       [] {
         // Origin x, y; format, direction and font; colour; then the text.
         return Seeds{
             Bytes("\x00\x00\x04\xff\xff\xff" "A\x82\xa0\xb1"),
             Bytes("\xfd\xfe\x1d\x12\x34\x56" "\x80" "A\x85\x40\x82"),
             Bytes("\x0e\x08\x25\x00\x00\x00" "  A"),
             Bytes("\xf0\x02\x48\x80\x80\x80" "\x82\xa0\x82\xa0\x82\xa0"),
             Bytes("\x02\x01\x86\xff\x00\x00" "AAAA\xb1\xb1"),
         };
       }},
      {"ini_settings_fuzz",
       [] {
         // The seeds vary section and key case, spacing, quoting, out-of-range values, CR-only
         // breaks and a last line with no break.
         return Seeds{
             "[VL]\r\nWindowMode=OFF\r\nFPSMode=Full\r\nVolumeBGM=70\r\nVolumeVoice=100\r\nVolumeSE=100\r\n"
             "VolumeRear=90\r\n",
             "[vl]\nwindowmode=on\nFPSMode=30fps\nVolumeBGM=150\nVolumeSE=abc\nVolumeRear=\nAutoSkipWait=5001\n"
             "MusicWordMode=nothing\n[VL DEBUG]\nMusicSongAll=on\n",
             "; comment\r\n[ VL ]\r\nMesBoxTrans = \"0x20\"\r\nAvgAutoMode='auto'\r\n[VL]\r\nMesBoxTrans=1\r\n"
             "[VL NET]\r\nRankingPort=$1BB\r\nRankingTimeoutMs=50\r\nRankingHost=host",
             "[VL]\rFPSMode=60FPS\rName=\x83\x5b\x83\x5e\r[\x83\x5d]\rk=v\r",
         };
       }},
      {"save_decode_fuzz", SaveDecodeSeeds},
      {"readmes_fuzz", ReadMesSeeds},
      {"ranking_reply_fuzz", RankingReplySeeds},
      {"movie_file_fuzz", MovieFileSeeds},
      {"scene_table_fuzz", [] { return ScriptSeeds(true); }},
      {"script_file_fuzz", [] { return ScriptSeeds(false); }},
      {"message_text_fuzz",
       [] {
         // The last seed ends in a single high byte after 254 letters.
         return Seeds{
             "A\\nB\\pC",
             "\\nX",
             "\\pX",
             "A\\pB\\nC",
             "A\\n\\pB",
             "ABCD",
             "\x83\x5Cn\x95\x5Cp\\nZ",
             "A\\\\nB",
             "\x81\x79" "Aki\x81\x7A\\nHello",
             "AB\x83",
             "A\\n\x81",
             "\x81\\",
             "A\\",
             std::string(254, 'A') + "\x83",
         };
       }},
      {"song_id_fuzz",
       [] {
         // The first four bytes are the identifier and the rest the file text; "demo" is checked
         // against a file written for "DEMO".
         return Seeds{
             "DEMO" + songwriter::SongIdFile(111, "DEMO"),
             "VL01" + songwriter::SongIdFile(100, "VL01", 9),
             "demo" + songwriter::SongIdFile(112, "DEMO"),
             "\x83\x5C\x83\x5C" + songwriter::SongIdFile(105, "\x83\x5C\x83\x5C"),
             "a/bcVER1.11\n",
         };
       }},
      {"note_script_fuzz",
       [] {
         using songwriter::TNote;
         const std::string notes = songwriter::SongScript({{"100", "0.5", "DO", "A", "la, la,"},
                                                           {"0", "0", "@", "", "rest"},
                                                           {"300", "1", "re", "T"},
                                                           {"400", "1", "fa", "h", ""},
                                                           {"500", "1", "xx", ";", "w"}});
         // The three leading bytes feed note_script_fuzz: 0x0B, 0x00, 0x00 gives version 111,
         // level 0, auto mode off; 0x0A, 0x01, 0x01 gives 110, level 1, auto mode on.
         return Seeds{
             Bytes("\x0B\x00\x00") + notes,
             Bytes("\x0A\x01\x01") + notes,
             Bytes("\x0B\x02\x00# comment\r\n\r\n1,0,@\r2,0,MI,\x82\xA0\n-5,0,DO,K,x\n"),
         };
       }},
      {"anime_script_fuzz",
       [] {
         songwriter::TAnimeScript script;
         script.load = {"TEMPO,150",        "BGPIC,0,a.png",  "BGANIM,1,f[0-3].png,5,0", "CHAR00,0,s.png,turn,4",
                        "CERR01,s.png,off", "ECHAR02,3,d.def", "ECERR03,d.def",           "WAVE,0,w.wav",
                        "WAVE,1,w.adp"};
         script.init = {"0,BGPIC,0", "0,CHAR00,0", "0,POS00,100,50"};
         script.before = {"0.5,CINT00,1", "1,WAVE,0"};
         script.perform = {"1.5,BGANIM,1,8", "2,POS00,300,120,30", "2.5,CHAR07,40", "3,END"};
         script.after = {"0,BGPIC,1,4"};
         const std::string def = songwriter::Definition("s.png", 16, 32, true, {{0, "T60"}, {5, "S500"}, {7, "3"}});
         // A NUL byte separates the script text from the definition text in each seed.
         return Seeds{
             songwriter::AnimeScript(script) + '\0' + def,
             songwriter::AnimeScript({}) + "1,JUMP\n" + '\0' + "s.png,0,0,on\n",
             "// x\n[Load]\n[Init]\n[Before]\n[Perform]\n[After]\n" + std::string(1, '\0'),
         };
       }},
      {"char_definition_fuzz",
       [] {
         const std::string def =
             songwriter::Definition("s.png", 16, 16, false, {{0, "T60"}, {3, "S500"}, {47, "10"}, {2, "T0"}});
         // The first four bytes are the tempo, low byte first: 0x96 gives 150, 0x01 gives 1, 0x78
         // gives 120.
         return Seeds{
             Bytes("\x96\x00\x00\x00") + def,
             Bytes("\x01\x00\x00\x00s.png,64,96,on\n0,T2147483647\n1,S-5\n"),
             Bytes("\x78\x00\x00\x00// none\n\n"),
         };
       }},
      {"song_text_fuzz",
       [] {
         return Seeds{
             "1.5\n12\n0.001\n1.2345\nT2.25\n-1\n3.14159\n1..5\n1,5\n",
             "VER1.05\nVER1.0\nVER1.050\nVERx.05\nVER1.-5\nVER1. 5\n",
             "a, b ,c\n\x83\x5b\x83\x5e ,\x82\xa0\n",
             "scene[1-3].png\na[xyz]\nf[a-ce]\n[]x\nnoframe.png\nx[a]\nx[\n"
             "\x83\x66\x81\x5b\x83\x5e[1-2].png\nn[\xb1-A]\np[-\x80~\x80~\x80~\x80~\x80~]\n",
         };
       }},
      {"album_table_fuzz",
       [] {
         // Sixteen bytes of seen flags, then the table.
         const std::string allSeen(16, '\xFF'), someSeen = "\x05" + std::string(14, '\0') + "\x80";
         const std::string header = "AlbumTbl,#,#,#,#,#,#,#,#,#,#,#,#\n";
         // allSeen has every flag bit set; someSeen only bits in its first and last bytes.
         return Seeds{
             allSeen + header + "#,0,500,501,502\n#,44,627\n#,45,500\n#,-1,500\n",
             allSeen + header + "#,6,500,501,502,503,504,505,506,507,508\n#,6,509\n",
             someSeen + header + "#,1,499,500,0,502\n#,2,628,627,2147483647,-2147483648\n!\n#,3,500\n",
             someSeen + "x,#,!,#\n#,0,500\r\n\n#\n",
         };
       }},
  };
  return targets;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument is taken; anything else ends with status 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <dir>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const Target& t : Targets()) {
    const std::filesystem::path dir = root / t.name;
    // Creates the parent directories as needed and lets an existing directory stand.
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const std::string& seed : t.make()) {
      // Seeds are numbered from 0 in the order their function returns them; binary mode and an
      // explicit size keep NUL and CR bytes intact.
      std::ofstream out(dir / std::to_string(n++), std::ios::binary);
      out.write(seed.data(), std::streamsize(seed.size()));
    }
  }
  return 0;
}
