// Stream drawing of the bitmap and the alpha plane: each method decodes
// the whole picture into a block with its decoder (in the bitmap's format,
// or as opacity bytes), then sizes and creates the target when it does
// not exist yet, and puts the block into it, clipped.
#include <cstdint>
#include <memory>

#include "media/pictures/Zobmp.h"
#include "media/pictures/Zogny.h"
#include "media/pictures/Zojpeg.h"
#include "media/pictures/Zopng.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Types.h"

namespace {

// True when start + extent is a side a bitmap or plane can be given.
bool FitsSide(int32_t start, int32_t extent) {
  const int64_t end = int64_t(start) + int64_t(extent);
  return end >= 1 && end <= INT32_MAX;
}

// A bitmap or plane that is not created becomes x + w by y + h and is
// created; either way the block is put at (x, y). True when the target is
// created at the end.
template <class Target, class Put>
bool DrawInto(Target& target, int32_t x, int32_t y, int32_t w, int32_t h, Put put) {
  if (w < 1 || h < 1) return false;
  if (!target.Created()) {
    if (!FitsSide(x, w) || !FitsSide(y, h)) return false;
    const int32_t oldWidth = target.Width();
    const int32_t oldHeight = target.Height();
    target.SetWidth(x + w);
    target.SetHeight(y + h);
    // A side the target refused would leave it a size that is not this
    // picture's: put the old size back and fail.
    if (target.Width() != x + w || target.Height() != y + h) {
      target.SetWidth(oldWidth);
      target.SetHeight(oldHeight);
      return false;
    }
    target.Create();
  }
  if (target.Created()) put();
  return target.Created();
}

bool DrawPicture(TZoRGBBits& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, const TGlobalHeapBlock& block) {
  return DrawInto(bitmap, x, y, w, h, [&] { bitmap.PutPat(x, y, w, h, block.get()); });
}

bool DrawPlane(TZoAlpha& plane, int32_t x, int32_t y, int32_t w, int32_t h, const TGlobalHeapBlock& block) {
  return DrawInto(plane, x, y, w, h, [&] { plane.PutAlpha(x, y, w, h, block.get()); });
}

using TPngLoader = bool (*)(TStream*, unsigned char**, unsigned char**, int*, int*, TPixFormat, size_t, size_t);

bool DrawPng(TZoRGBBits& bitmap, TStream* stream, int32_t x, int32_t y, TZoAlpha* alpha, TPixFormat format,
             TPngLoader load) {
  uint8_t* block = nullptr;
  uint8_t* plane = nullptr;
  int w = 0;
  int h = 0;
  if (!load(stream, &block, alpha ? &plane : nullptr, &w, &h, format, 0, 0)) return false;
  const TGlobalHeapBlock pictureBlock(block);
  const TGlobalHeapBlock planeBlock(plane);
  const bool drawn = DrawPicture(bitmap, x, y, w, h, pictureBlock);
  if (!alpha) return drawn;
  const bool planeDrawn = DrawPlane(*alpha, x, y, w, h, planeBlock);
  return drawn && planeDrawn;
}

}  // namespace

bool TZoRGBBits::DrawBmpStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadBmp(stream, &block, &w, &h, pixFormat_)) return false;
  return DrawPicture(*this, x, y, w, h, TGlobalHeapBlock(block));
}

bool TZoRGBBits::DrawJpegStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadJpeg(stream, &block, &w, &h, pixFormat_)) return false;
  return DrawPicture(*this, x, y, w, h, TGlobalHeapBlock(block));
}

bool TZoRGBBits::DrawPngStream(TStream* stream, int32_t x, int32_t y, TZoAlpha* alpha) {
  return DrawPng(*this, stream, x, y, alpha, pixFormat_, LoadPng);
}

bool TZoRGBBits::DrawPngWMStream(TStream* stream, int32_t x, int32_t y, TZoAlpha* alpha) {
  return DrawPng(*this, stream, x, y, alpha, pixFormat_, LoadPngWhiteMat);
}

bool TZoRGBBits::DrawGnyStream(TStream* stream, int32_t x, int32_t y, const uint8_t* key) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadGny(stream, &block, &w, &h, pixFormat_, key)) return false;
  return DrawPicture(*this, x, y, w, h, TGlobalHeapBlock(block));
}

bool TZoAlpha::LoadAlphaStream(TStream* stream, int32_t x, int32_t y) {
  uint8_t* block = nullptr;
  int w = 0;
  int h = 0;
  if (!LoadAlpha(stream, &block, &w, &h)) return false;
  return DrawPlane(*this, x, y, w, h, TGlobalHeapBlock(block));
}
