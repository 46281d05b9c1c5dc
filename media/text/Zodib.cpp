/*
 * Computes row strides against the program's picture caps, writes the common fields of a DIB
 * information header, and allocates the zeroed global-heap pixel block that a TZoDib owns. Callers
 * take Stride's result first, build the header with MakeHeader, then hand the header to Make. Make
 * checks the stride again and returns the block together with a top-row pointer and a pitch whose
 * sign follows the direction. The TZoDib destructor returns the block to the global heap, and
 * TZoDib cannot be copied, so each block has one owner.
 */
#include "media/text/Zodib.h"

#include <cstring>

#include "core/base/Zolimits.h"
#include "rtl/Types.h"

TZoDib::~TZoDib() { GlobalHeapFree(Block); }

namespace zodib {

int64_t Stride(int64_t w, int64_t h, int64_t bytesPerPixel) {
  const zolimits::TLimits& caps = zolimits::Limits();
  if (w < 1 || h < 1 || w > caps.PictureSide || h > caps.PictureSide) return -1;
  // Rows are rounded up to a multiple of 4 bytes: 3 bytes per pixel and w = 5 give 15 + 3 = 18,
  // and 18 & ~3 = 16.
  const int64_t stride = (bytesPerPixel * w + 3) & ~int64_t(3);
  // The whole block must fit the byte cap, and the stride must fit the int32_t pitch that Make
  // returns.
  if (stride * h > caps.PictureBytes || stride > INT32_MAX) return -1;
  return stride;
}

std::vector<uint8_t> MakeHeader(size_t headerBytes, int32_t w, int32_t h, TDIBDirection direction, int bitCount,
                                uint32_t compression, int64_t stride) {
  std::vector<uint8_t> header(headerBytes, 0);
  uint8_t* p = header.data();
  StoreLE32(p, uint32_t(kInfoHeaderBytes));
  StoreLE32(p + kOffWidth, uint32_t(w));
  // A positive height marks a bottom-up DIB and a negative one a top-down DIB.
  StoreLE32(p + kOffHeight, uint32_t(direction == ddBottomUp ? h : -h));
  StoreLE16(p + kOffPlanes, 1);
  StoreLE16(p + kOffBitCount, uint16_t(bitCount));
  StoreLE32(p + kOffCompression, compression);
  // SizeImage is the byte size of the whole block: stride times rows.
  StoreLE32(p + kOffSizeImage, uint32_t(stride * h));
  return header;
}

bool Make(int32_t w, int32_t h, int bytesPerPixel, TDIBDirection direction, std::vector<uint8_t> header, TZoDibPtr* dib,
          uint8_t** topRow, int32_t* pitch) {
  const int64_t stride = Stride(w, h, bytesPerPixel);
  if (stride < 0 || dib == nullptr || topRow == nullptr || pitch == nullptr) return false;
  auto made = std::make_unique<TZoDib>();
  made->Stride = stride;
  made->Bytes = stride * h;
  // Bytes is positive here, because Stride refuses a w or h below 1.
  made->Block = static_cast<uint8_t*>(GlobalHeapAlloc(size_t(made->Bytes)));
  if (made->Block == nullptr) return false;
  std::memset(made->Block, 0, size_t(made->Bytes));
  made->Header = std::move(header);
  // Bottom-up rows are stored last row first, so the top row is the block's last row and the pitch
  // is negative. For example, w = 4, h = 3 at 1 byte per pixel gives stride 4, the top row at
  // offset 8 and pitch -4.
  if (direction == ddBottomUp) {
    *topRow = made->Block + (h - 1) * stride;
    *pitch = -int32_t(stride);
  } else {
    *topRow = made->Block;
    *pitch = int32_t(stride);
  }
  *dib = std::move(made);
  return true;
}

}  // namespace zodib
