// The bitmap's stream drawing: each method decodes the whole picture into
// a block of this bitmap's format with its decoder, then sizes and creates
// the bitmap when it does not exist yet, and puts the block.
#include <cstdint>
#include <memory>

#include "media/Zobmp.h"
#include "media/Zogny.h"
#include "media/Zojpeg.h"
#include "media/Zopng.h"
#include "media/Zorgbbits.h"
#include "rtl/Types.h"

namespace {

struct THeapFree {
  void operator()(uint8_t* block) const { GlobalHeapFree(block); }
};
using TPictureBlock = std::unique_ptr<uint8_t, THeapFree>;

// True when start + extent is a size a bitmap can be given.
bool FitsSize(int32_t start, int32_t extent) {
  const int64_t end = int64_t(start) + int64_t(extent);
  return end >= 1 && end <= INT32_MAX;
}

// What is common to every method once the picture is decoded.
bool DrawDecoded(TZoRGBBits& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* decoded) {
  const TPictureBlock block(decoded);
  if (!block || w < 1 || h < 1) return false;
  if (!bitmap.Created()) {
    if (!FitsSize(x, w) || !FitsSize(y, h)) return false;
    bitmap.SetWidth(x + w);
    bitmap.SetHeight(y + h);
    bitmap.Create();
  }
  if (bitmap.Created()) bitmap.PutPat(x, y, w, h, block.get());
  return bitmap.Created();
}

}  // namespace

bool TZoRGBBits::DrawBmpStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadBmp(stream, &block, &w, &h, pixFormat_)) return false;
  return DrawDecoded(*this, x, y, w, h, block);
}

bool TZoRGBBits::DrawJpegStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadJpeg(stream, &block, &w, &h, pixFormat_)) return false;
  return DrawDecoded(*this, x, y, w, h, block);
}

bool TZoRGBBits::DrawPngStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadPng(stream, &block, &w, &h, pixFormat_)) return false;
  return DrawDecoded(*this, x, y, w, h, block);
}

bool TZoRGBBits::DrawPngWMStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadPngWhiteMat(stream, &block, &w, &h, pixFormat_)) return false;
  return DrawDecoded(*this, x, y, w, h, block);
}

bool TZoRGBBits::DrawGnyStream(TStream* stream, int32_t x, int32_t y, const uint8_t* key) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadGny(stream, &block, &w, &h, pixFormat_, key)) return false;
  return DrawDecoded(*this, x, y, w, h, block);
}
