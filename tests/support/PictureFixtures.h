// Picture files made by the tests: PNGs written through libpng's own API,
// JPEGs through libjpeg, BMP and scrambled raw streams assembled byte by
// byte, all with pixels from formulas. Also an independent decoder
// (stb_image), libjpeg decoding from memory as the exact JPEG oracle,
// streams that fail on purpose, and a watch on the global heap.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Zobitmap.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Streams.h"
#include "rtl/Types.h"
#include "tests/support/TestSupport.h"

namespace picfix {

extern const TPixFormat kFormats[7];

// The formula colours, by channel 0 red, 1 green, 2 blue, 3 alpha.
uint8_t Channel(int channel, int x, int y);
// A 16-bit sample whose high byte is Channel() and whose low byte differs.
uint16_t Channel16(int channel, int x, int y);
// The formula's palette entry i (red, green, blue) and index at (x, y).
RGBQUAD PaletteEntry(int i);
int PaletteIndex(int x, int y, int modulus);

struct PngShape {
  int width = 1;
  int height = 1;
  int colourType = 2;  // libpng's PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
  int paletteSize = 256;      // entries written; indices run modulo 1 << depth
};
std::string MakePng(const PngShape& shape);
std::string Describe(const PngShape& shape);

// A PNG from raw header values, for forged sizes: signature, IHDR, one
// tiny IDAT and IEND, all with correct CRCs.
std::string MakeForgedPng(uint32_t width, uint32_t height, int colourType, int bitDepth);

// The expected RGBQUAD (blue, green, red, fourth byte 0) and alpha of a
// pixel of a PngShape picture, following the loader's rules.
RGBQUAD ExpectedPngQuad(const PngShape& shape, int x, int y, uint8_t* alpha);

// BMP: bits 8 or 24. For 8 bits, colourCount is the header field (0 for
// 256) and the palette has that many entries; indices run modulo
// indexModulus (above the count reaches entries the file never filled).
struct BmpShape {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t colourCount = 0;
  int indexModulus = 256;
};
std::string MakeBmp(const BmpShape& shape);
// Width, height, bits and colour count set as given, no data after.
std::string MakeBmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t colourCount);
// The formula colour of a 24-bit BMP pixel, top row 0.
RGBTRIPLE BmpPixel(int x, int y);

// The scrambled raw stream of a width x height formula picture; for a
// size that no test decodes (not positive, or over a million pixels) the
// header alone.
std::string MakeGny(int32_t width, int32_t height, const uint8_t* key);
std::vector<uint8_t> MakeGnyKey();

struct JpegShape {
  int width = 16;
  int height = 16;
  bool grey = false;
  bool progressive = false;
  int quality = 95;
};
std::string MakeJpeg(const JpegShape& shape);
// A smooth formula colour for JPEGs.
RGBTRIPLE JpegPixel(int x, int y, int width, int height);
// A baseline or progressive JPEG whose frame header claims width x height
// over the data of a small picture.
std::string MakeForgedJpeg(uint16_t width, uint16_t height, bool progressive);
// libjpeg decoding the file from memory into blue, green, red triples;
// false when it fails.
bool DecodeJpegOracle(const std::string& file, std::vector<uint8_t>* triples, int* width, int* height);

// stb_image decoding into red, green, blue, alpha; empty when it fails.
std::vector<uint8_t> StbDecode(const std::string& file, int* width, int* height);

// Converts 24-bit triples or quads into a format with the library's own
// converters.
std::vector<uint8_t> FromTriples(const std::vector<uint8_t>& triples, TPixFormat format);
std::vector<uint8_t> FromQuads(const std::vector<uint8_t>& quads, TPixFormat format);

using zotest::BytesStream;

// What a loader of one block gave: its answer, the size it reported, a copy
// of the block (empty when none came) and whether the caller's variable
// was left null.
struct Loaded {
  bool ok = false;
  int width = -1;
  int height = -1;
  std::vector<uint8_t> block;
  bool leftNull = true;
};

// Runs load(stream, variable or null, &width, &height) over the file with
// the variable when wantBlock, copies out a block of pixelBytes bytes per
// pixel and frees it.
template <typename Load>
Loaded LoadBlock(const std::string& file, size_t pixelBytes, bool wantBlock, Load load) {
  BytesStream stream(file);
  unsigned char* block = nullptr;
  Loaded r;
  r.ok = load(&stream, wantBlock ? &block : nullptr, &r.width, &r.height);
  if (r.ok && block) r.block.assign(block, block + size_t(r.width) * size_t(r.height) * pixelBytes);
  r.leftNull = block == nullptr;
  GlobalHeapFree(block);
  return r;
}

// A stream over bytes that fails on purpose: Read and Write call `raise`
// (when set) once they would pass byte raiseAfter, and Write accepts only
// writeLimit bytes in all (then writes short).
class FaultyStream : public TStream {
 public:
  explicit FaultyStream(std::string bytes = {}) : data_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  std::function<void()> raise;
  int64_t raiseAfter = 0;
  int64_t writeLimit = INT64_MAX;
  const std::string& Data() const { return data_; }

 private:
  std::string data_;
  int64_t position_ = 0;
};

// Records the largest global-heap request while it lives.
class HeapWatch {
 public:
  HeapWatch();
  ~HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  size_t Largest() const;
};

}  // namespace picfix
