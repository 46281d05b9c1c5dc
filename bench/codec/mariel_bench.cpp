// LZ77 decoding against zlib's uncompress of level-6 data, in output bytes
// per second, on every corpus buffer. The compressed sizes of ours, zlib -1,
// zlib -6 and lz4 (as fractions of the input) appear as counters beside
// ours, and lz4's decoding runs alone for reference.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/codec/CodecCorpus.h"
#include "core/codecs/Zomariel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The four codings of one corpus buffer, whose sizes become the counters beside our decoder.
struct TCompressed {
  Bytes mariel;
  Bytes zlib1;
  Bytes zlib6;
  Bytes lz4;
};

Bytes MarielEncode(const Bytes& in) {
  Bytes out;
  size_t pos = 0;
  TMarielEncode encoder;
  const bool ok = encoder.Encode(
      int(in.size()), 1 << 30,
      [&](uint8_t* buffer, int count) {
        std::memcpy(buffer, in.data() + pos, size_t(count));
        pos += size_t(count);
        return true;
      },
      [&](const uint8_t* buffer, int count) {
        out.insert(out.end(), buffer, buffer + count);
        return true;
      },
      {});
  // An empty result marks a failed encode; the decode benchmark treats empty as a failed round
  // trip.
  if (!ok) out.clear();
  return out;
}

Bytes ZlibCompress(const Bytes& in, int level) {
  // compressBound gives enough room for any input of this length, and compress2 then writes the
  // real length back into size.
  uLongf size = compressBound(uLong(in.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, in.data(), uLong(in.size()), level) != Z_OK) return {};
  out.resize(size);
  return out;
}

Bytes Lz4Compress(const Bytes& in) {
  Bytes out(size_t(LZ4_compressBound(int(in.size()))));
  const int size = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                        int(in.size()), int(out.size()));
  // LZ4_compress_default returns 0 on failure, which leaves an empty buffer here.
  out.resize(size_t(size > 0 ? size : 0));
  return out;
}

// Each corpus is compressed the first time its index is asked for and kept for later runs,
// including by the other benchmarks on that index.
const TCompressed& Compressed(size_t index) {
  static std::map<size_t, TCompressed> cache;
  auto it = cache.find(index);
  if (it == cache.end()) {
    const Bytes& in = zobench::CodecCorpus()[index].data;
    it = cache.emplace(index, TCompressed{MarielEncode(in), ZlibCompress(in, 1), ZlibCompress(in, 6), Lz4Compress(in)})
             .first;
  }
  return it->second;
}

// out must already be the plain length: chunks are copied in place at a running offset, and that
// length is passed to the decoder as the output size.
bool MarielDecode(const Bytes& stream, Bytes& out) {
  size_t inPos = 0;
  size_t outPos = 0;
  TMarielDecode decoder;
  return decoder.Decode(
      int(stream.size()), int(out.size()),
      [&](uint8_t* buffer, int count) {
        std::memcpy(buffer, stream.data() + inPos, size_t(count));
        inPos += size_t(count);
        return true;
      },
      [&](const uint8_t* buffer, int count) {
        std::memcpy(out.data() + outPos, buffer, size_t(count));
        outPos += size_t(count);
        return true;
      },
      {});
}

void BM_MarielDecode_Ours(benchmark::State& state, size_t index) {
  const Bytes& in = zobench::CodecCorpus()[index].data;
  const TCompressed& c = Compressed(index);
  Bytes out(in.size());
  // The whole round trip is checked once, untimed, before the timed loop; a mismatch skips the run
  // without timing.
  if (c.mariel.empty() || !MarielDecode(c.mariel, out) || out != in) {
    state.SkipWithError("round trip failed");
    return;
  }
  for (auto _ : state) {
    MarielDecode(c.mariel, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  const double size = double(in.size());
  // Each counter is a compressed size over the plain size; for example, 262,144 bytes of 1,048,576
  // shows as 0.25.
  state.counters["ours"] = double(c.mariel.size()) / size;
  state.counters["zlib1"] = double(c.zlib1.size()) / size;
  state.counters["zlib6"] = double(c.zlib6.size()) / size;
  state.counters["lz4"] = double(c.lz4.size()) / size;
}

void BM_MarielDecode_Base(benchmark::State& state, size_t index) {
  const Bytes& in = zobench::CodecCorpus()[index].data;
  const TCompressed& c = Compressed(index);
  Bytes out(in.size());
  for (auto _ : state) {
    // uncompress reads size as the room available and writes back the length produced, so it is
    // reset on each run.
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, c.zlib6.data(), uLong(c.zlib6.size())) != Z_OK) {
      state.SkipWithError("zlib failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void BM_Lz4Decode(benchmark::State& state, size_t index) {
  const Bytes& in = zobench::CodecCorpus()[index].data;
  const TCompressed& c = Compressed(index);
  Bytes out(in.size());
  for (auto _ : state) {
    // Success here means exactly the plain length came back; any other count, including a negative
    // error, stops the run.
    if (LZ4_decompress_safe(reinterpret_cast<const char*>(c.lz4.data()), reinterpret_cast<char*>(out.data()),
                            int(c.lz4.size()), int(out.size())) != int(out.size())) {
      state.SkipWithError("lz4 failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

// Runs during static initialisation, before main, so the corpus is built then; each run is named
// by its function plus "/" and the corpus name.
const bool registered = [] {
  const auto& corpus = zobench::CodecCorpus();
  for (size_t i = 0; i < corpus.size(); ++i) {
    const std::string tail = "/" + corpus[i].name;
    benchmark::RegisterBenchmark(("BM_MarielDecode_Ours" + tail).c_str(), BM_MarielDecode_Ours, i);
    benchmark::RegisterBenchmark(("BM_MarielDecode_Base" + tail).c_str(), BM_MarielDecode_Base, i);
    benchmark::RegisterBenchmark(("BM_Lz4Decode" + tail).c_str(), BM_Lz4Decode, i);
  }
  return true;
}();

}  // namespace
