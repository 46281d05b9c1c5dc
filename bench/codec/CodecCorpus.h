// The data the codec benchmarks run on: 1 MiB buffers made from fixed
// seeds, each like a kind of file the pack archives hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zobench {

struct TCorpus {
  std::string name;
  std::vector<uint8_t> data;
};

constexpr size_t kCorpusBytes = 1 << 20;

// Script text, a picture, silence, noise and periodic buffers; made once.
const std::vector<TCorpus>& CodecCorpus();

}  // namespace zobench
