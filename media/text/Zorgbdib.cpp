/*
 * Keeps an RGB bitmap of 16, 24 or 32 bits per pixel in DIB storage and lends out its one drawing
 * context. CreateDIB takes bytes per pixel from the bit depth. 24-bit storage is plain RGB, while
 * 16- and 32-bit storage carries the pixel format's three channel masks in the header. Create and
 * Resize put the block, top-row pointer and signed pitch into the base bitmap's fields. Release
 * unlocks, takes back the context, then frees the storage. Direction can change only while the
 * bitmap is not created.
 */
#include "media/text/Zorgbdib.h"

#include "rtl/Types.h"

TZoRGBDib::TZoRGBDib(TComponent* AOwner) : TZoRGBBits(AOwner), context_(this) {}

TZoRGBDib::~TZoRGBDib() {
  // The qualified call runs this class's Release directly: it unlocks, takes back the context and
  // frees the storage while the members still exist.
  if (created_) TZoRGBDib::Release();
}

void TZoRGBDib::SetBitDepth(TBitDepth value) {
  // An 8-bit depth never reaches the base, so the bitmap keeps a depth it can store.
  if (value == bdNone || value == bd8) return;
  TZoRGBBits::SetBitDepth(value);
}

void TZoRGBDib::SetPixFormat(TPixFormat value) {
  if (value == pfNone) return;
  TZoRGBBits::SetPixFormat(value);
}

void TZoRGBDib::SetDirection(TDIBDirection value) {
  if (!created_) direction_ = value;
}

bool TZoRGBDib::CreateDIB(int32_t w, int32_t h, TZoDibPtr* dib, uint8_t** topRow, int32_t* pitch) {
  // The depth is used as bytes per pixel: 2, 3 or 4, written to the header as 16, 24 or 32 bits.
  const int depth = int(bitDepth_);
  const int64_t stride = zodib::Stride(w, h, depth);
  if (stride < 0 || depth < 2 || depth > 4) return false;
  // 24-bit pixels need no masks; 16 and 32 bits use bitfields.
  const uint32_t compression = depth == 3 ? zodib::kBiRgb : zodib::kBiBitfields;
  std::vector<uint8_t> header =
      zodib::MakeHeader(kHeaderBytes, w, h, direction_, 8 * depth, compression, stride);
  // The masks follow the 40-byte information header: 40 + 3 * 4 = 52 = kHeaderBytes. A format
  // outside the table leaves them zero.
  if (depth != 3 && pixFormat_ < kPixFormatCount) {
    for (int i = 0; i < 3; ++i) StoreLE32(header.data() + zodib::kOffMasks + 4 * i, _RGBBitMask[pixFormat_][i]);
  }
  return zodib::Make(w, h, depth, direction_, std::move(header), dib, topRow, pitch);
}

bool TZoRGBDib::Create() {
  // The base check of the depth and format pair comes first, then the ranges this class supports.
  if (created_ || !ChkDepthAndFormat(bitDepth_, pixFormat_)) return false;
  if (width_ < 1 || height_ < 1 || bitDepth_ < bd16 || bitDepth_ > bd32 || pixFormat_ < pf16_565 ||
      pixFormat_ > pf32_8888) {
    return false;
  }
  TZoDibPtr dib;
  uint8_t* top = nullptr;
  int32_t pitch = 0;
  if (!CreateDIB(width_, height_, &dib, &top, &pitch)) return false;
  // SetProcs must succeed before anything is installed; on failure the bitmap stays uncreated and
  // the new storage is freed with the local dib.
  if (!SetProcs()) return false;
  dib_ = std::move(dib);
  bits_ = top;
  pitch_ = pitch;
  SetCreatedState();
  return true;
}

void TZoRGBDib::Release() {
  if (!created_) return;
  // Unwinds nested locks until locked_ clears or Unlock returns false.
  while (locked_ && Unlock()) {
  }
  // A context still out is detached, so calls through it fail instead of drawing into freed
  // pixels.
  if (context_.Out()) ReleaseDC(context_.Context());
  dib_.reset();
  bits_ = nullptr;
  pitch_ = 0;
  created_ = false;
}

bool TZoRGBDib::Resize(int32_t w, int32_t h) {
  if (w < 1 || h < 1) return false;
  if (!created_) {
    width_ = w;
    height_ = h;
    return true;
  }
  // A created bitmap refuses to resize while attached_ or locked_ is set.
  if (attached_ || locked_) return false;
  TZoDibPtr dib;
  uint8_t* top = nullptr;
  int32_t pitch = 0;
  if (!CreateDIB(w, h, &dib, &top, &pitch)) return false;
  dib_ = std::move(dib);
  bits_ = top;
  pitch_ = pitch;
  // The new pixels are all zero, so the modified state is reset along with them.
  ResetModifiedState();
  width_ = w;
  height_ = h;
  return true;
}

bool TZoRGBDib::HaveDC() { return true; }

bool TZoRGBDib::GetDC(TDrawContext** dc) { return created_ && context_.HandOut(dc); }

bool TZoRGBDib::ReleaseDC(TDrawContext* dc) { return context_.TakeBack(dc); }

// Create's result is dropped, so an invalid size, depth or format leaves the bitmap uncreated.
void TZoRGBDib::Loaded() { Create(); }
