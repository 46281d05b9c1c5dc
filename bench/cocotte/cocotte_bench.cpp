// Block-sorting codec against bzip2 -9 on seeded 1 MiB buffers of the kinds
// the packs hold. Decode is measured on every buffer, encode on the
// periodic ones (the hardest case for the rotation sort). Each run carries
// a "ratio" counter: compressed size over plain size, ours or bzip2's.
#include <bzlib.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/codecs/Zococotte.h"

namespace {

using Buffer = std::vector<uint8_t>;
// 1 MiB, the size each corpus buffer is cut to.
constexpr size_t kSize = 1 << 20;

// periodic marks the buffers on which encoding is also measured.
struct Corpus {
  const char* name;
  Buffer plain;
  bool periodic;
};

// Builds words drawn uniformly from the table, sometimes followed by a number, until at least
// kSize bytes exist, then trims the overshoot.
Buffer ScriptText(std::mt19937& rng) {
  static const char* const words[] = {
      "\x82\xa0\x82\xa2", "\x82\xa4\x82\xa6\x82\xa8", "\x88\xa4\x82\xb5\x82\xc4", "\x8e\x84\x82\xcd", "\x81\x41",
      "\x81\x42",         "\x81\x75",                 "\x81\x76",                 "\x83\x4c\x83\x83", "\x90\xe6\x90\xb6",
      "@msg ",            "@voice v",                 "@bg ",                     "wait ",            "\r\n",
  };
  Buffer out;
  while (out.size() < kSize) {
    const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
    out.insert(out.end(), w, w + std::strlen(w));
    // About one word in eight gets a number from 0 to 999 after it, adding digits that break up
    // the repeats.
    if (rng() % 8 == 0) {
      const std::string n = std::to_string(rng() % 1000);
      out.insert(out.end(), n.begin(), n.end());
    }
  }
  out.resize(kSize);
  return out;
}

// Rows of gradients, flat areas and noisy patches, 24 bits per pixel.
Buffer Picture(std::mt19937& rng) {
  // Each 640-pixel row is 1920 bytes, so 547 rows (1,050,240 bytes) are made before the buffer is
  // cut back to 1,048,576.
  Buffer out;
  const int width = 640;
  for (int y = 0; out.size() < kSize; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t b = uint8_t(x / 3), g = uint8_t(y), r = uint8_t((x + y) / 5);
      // Columns 201 to 399 are one colour on every row, giving long identical runs.
      if (x > 200 && x < 400) b = g = r = 0xe0;                // flat area
      // Rows whose y % 64 lies in 41..63 get noise only in the red byte, for x above 450.
      if (y % 64 > 40 && x > 450) r = uint8_t(r + rng() % 9);  // noise
      out.insert(out.end(), {b, g, r});
    }
  }
  out.resize(kSize);
  return out;
}

// Repeats unit end to end and cuts the buffer at kSize, so the last copy may be partial.
Buffer Periodic(const Buffer& unit) {
  Buffer out;
  while (out.size() < kSize) out.insert(out.end(), unit.begin(), unit.end());
  out.resize(kSize);
  return out;
}

const std::vector<Corpus>& Corpora() {
  // Built once; every buffer draws from the same generator in the order listed, so the random
  // buffer's bytes depend on how many draws the script and picture made first.
  static const std::vector<Corpus> corpora = [] {
    std::mt19937 rng(20240601);
    std::vector<Corpus> c;
    c.push_back({"script", ScriptText(rng), false});
    c.push_back({"picture24", Picture(rng), false});
    c.push_back({"silence16", Buffer(kSize, 0), false});
    c.push_back({"silence8", Buffer(kSize, 0x80), false});
    Buffer random(kSize);
    for (auto& b : random) b = uint8_t(rng());
    c.push_back({"random", random, false});
    // The four periodic buffers repeat 2, 3, 4 and 2 byte units.
    c.push_back({"solid16", Periodic({0x1f, 0xf8}), true});
    c.push_back({"solid24", Periodic({0x20, 0x40, 0xc0}), true});
    c.push_back({"solid32", Periodic({0x20, 0x40, 0xc0, 0xff}), true});
    c.push_back({"ab", Periodic({'a', 'b'}), true});
    return c;
  }();
  return corpora;
}

// Feeds the encoder from in through a read callback that advances a running offset, and appends
// each output chunk to out.
bool CocotteEncode(const Buffer& in, Buffer& out) {
  out.clear();
  size_t at = 0;
  TCocotteEncode encoder;
  return encoder.Encode(
      int(in.size()), int(in.size()) * 2,
      [&](uint8_t* b, int n) {
        std::memcpy(b, in.data() + at, size_t(n));
        at += size_t(n);
        return true;
      },
      [&](const uint8_t* b, int n) {
        out.insert(out.end(), b, b + n);
        return true;
      },
      nullptr);
}

// The decoder writes straight into the caller's buffer; size must be the plain length, because
// each chunk is copied to out + written without any bound.
bool CocotteDecode(const Buffer& in, uint8_t* out, int size) {
  size_t at = 0, written = 0;
  TCocotteDecode decoder;
  return decoder.Decode(
      int(in.size()), size,
      [&](uint8_t* b, int n) {
        std::memcpy(b, in.data() + at, size_t(n));
        at += size_t(n);
        return true;
      },
      [&](const uint8_t* b, int n) {
        std::memcpy(out + written, b, size_t(n));
        written += size_t(n);
        return true;
      },
      nullptr);
}

// Sized to bzip2's worst-case bound of input plus 1% plus 600 bytes, then cut to the length it
// reports.
bool Bzip2Encode(const Buffer& in, Buffer& out) {
  out.resize(in.size() + in.size() / 100 + 600);
  unsigned int size = unsigned(out.size());
  // Block size 9 (900 kB blocks, as with bzip2 -9), no messages, and workFactor 0, which selects
  // the library's default.
  const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                          const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                          unsigned(in.size()), 9, 0, 0);
  out.resize(size);
  return rc == BZ_OK;
}

struct Coded {
  Buffer ours;
  Buffer bzip2;
};

// Both codings of every corpus are made on the first call, so that cost falls outside any timed
// loop.
const Coded& CodedForm(size_t index) {
  static std::vector<Coded> coded = [] {
    std::vector<Coded> c(Corpora().size());
    for (size_t i = 0; i < c.size(); ++i) {
      CocotteEncode(Corpora()[i].plain, c[i].ours);
      Bzip2Encode(Corpora()[i].plain, c[i].bzip2);
    }
    return c;
  }();
  return coded[index];
}

void Describe(benchmark::State& state, const Corpus& corpus, size_t codedSize) {
  state.SetLabel(corpus.name);
  // Throughput counts plain bytes in both directions, so decode and encode figures compare
  // directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.plain.size()));
  // For example, a 10,486-byte coding of the 1,048,576-byte buffer gives a ratio of about 0.01.
  state.counters["ratio"] = double(codedSize) / double(corpus.plain.size());
}

void BM_CocotteDecode_Ours(benchmark::State& state) {
  const size_t i = size_t(state.range(0));
  const Corpus& corpus = Corpora()[i];
  const Buffer& coded = CodedForm(i).ours;
  Buffer out(corpus.plain.size());
  for (auto _ : state) {
    if (!CocotteDecode(coded, out.data(), int(out.size()))) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Checked once, after timing, so the comparison is not measured.
  if (out != corpus.plain) state.SkipWithError("decoded bytes differ");
  Describe(state, corpus, coded.size());
}

void BM_CocotteDecode_Base(benchmark::State& state) {
  const size_t i = size_t(state.range(0));
  const Corpus& corpus = Corpora()[i];
  const Buffer& coded = CodedForm(i).bzip2;
  Buffer out(corpus.plain.size());
  for (auto _ : state) {
    // size is both input and output for the call, so it is reset to the full buffer before each
    // run.
    unsigned int size = unsigned(out.size());
    if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                   const_cast<char*>(reinterpret_cast<const char*>(coded.data())),
                                   unsigned(coded.size()), 0, 0) != BZ_OK) {
      state.SkipWithError("bzip2 decode failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  Describe(state, corpus, coded.size());
}

void BM_CocotteEncode_Ours(benchmark::State& state) {
  // Arguments come only from PeriodicCorpora, so only the repeating buffers are encoded.
  const Corpus& corpus = Corpora()[size_t(state.range(0))];
  Buffer out;
  for (auto _ : state) {
    if (!CocotteEncode(corpus.plain, out)) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // The ratio uses the output of the last timed encode.
  Describe(state, corpus, out.size());
}

void BM_CocotteEncode_Base(benchmark::State& state) {
  const Corpus& corpus = Corpora()[size_t(state.range(0))];
  Buffer out;
  for (auto _ : state) {
    if (!Bzip2Encode(corpus.plain, out)) state.SkipWithError("bzip2 encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  Describe(state, corpus, out.size());
}

// Passes each corpus index as the benchmark argument, giving one run per buffer.
void EveryCorpus(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < Corpora().size(); ++i) b->Arg(int64_t(i));
}

void PeriodicCorpora(benchmark::internal::Benchmark* b) {
  for (size_t i = 0; i < Corpora().size(); ++i) {
    if (Corpora()[i].periodic) b->Arg(int64_t(i));
  }
}

BENCHMARK(BM_CocotteDecode_Ours)->Apply(EveryCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CocotteDecode_Base)->Apply(EveryCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CocotteEncode_Ours)->Apply(PeriodicCorpora)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CocotteEncode_Base)->Apply(PeriodicCorpora)->Unit(benchmark::kMillisecond);

}  // namespace
