// What the picture decoders' fuzz targets share. The picture-bytes cap is
// lowered so that a legitimate decode of a large forged size stays quick,
// and libFuzzer's malloc limit is set a little above it, so any single
// allocation past a missed cap fails the run. Also the mode byte that
// picks a format, the run of a loader of one block, and the key of the
// scrambled raw stream.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/Zolimits.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Streams.h"
#include "rtl/Types.h"

namespace picfuzz {

constexpr int64_t kPictureBytes = int64_t(32) << 20;
constexpr int kMallocLimitMb = 48;

// Called from LLVMFuzzerInitialize, before libFuzzer reads its flags.
inline void SetUp(int* argc, char*** argv) {
  zolimits::Limits().PictureBytes = kPictureBytes;
  static std::vector<char*> args;
  static std::string limit = "-malloc_limit_mb=" + std::to_string(kMallocLimitMb);
  args.assign(*argv, *argv + *argc);
  args.push_back(limit.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
}

// Format 1..7 from the low bits of the mode byte.
inline TPixFormat FormatOf(uint8_t mode) { return TPixFormat(1 + mode % 7); }

// The rest of the input as a stream.
inline void Fill(TMemoryStream& stream, const uint8_t* data, size_t size) {
  if (size > 0) stream.WriteBuffer(data, int64_t(size));
  stream.SetPosition(0);
}

// Reads every byte of a decoded block, so a block shorter than its
// picture shows under the sanitizer.
inline void Touch(const unsigned char* block, size_t bytes) {
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum += block[i];
  volatile unsigned sink = sum;
  (void)sink;
}

// A loader of one pixel block: the first byte picks the pixel format and
// the size query, the rest is the file. load(stream, variable or null,
// &w, &h, format) must deliver a whole block of the reported size on
// success and leave the caller's variable null on failure.
template <typename Load>
int LoadOneBlock(const uint8_t* data, size_t size, Load load) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const TPixFormat format = FormatOf(mode);
  const bool sizeOnly = (mode & 0x80) != 0;
  TMemoryStream stream;
  Fill(stream, data + 1, size - 1);
  unsigned char* pixels = nullptr;
  int w = -1;
  int h = -1;
  const bool ok = load(&stream, sizeOnly ? nullptr : &pixels, &w, &h, format);
  if (!ok && pixels) std::abort();
  if (ok && (w < 1 || h < 1 || (!sizeOnly && !pixels))) std::abort();
  if (pixels) Touch(pixels, size_t(w) * size_t(h) * _FormatAndDepthTable[format]);
  GlobalHeapFree(pixels);
  return 0;
}

inline std::vector<uint8_t> GnyKey() {
  std::vector<uint8_t> key(256);
  for (int i = 0; i < 256; ++i) key[size_t(i)] = uint8_t(i * 167 + 91);
  return key;
}

}  // namespace picfuzz
