// Device-independent bitmap storage: DWORD-aligned rows in one zeroed
// block of the global heap, bottom-up or top-down, and the header that
// describes them. The DIB bitmap and the DIB alpha plane keep their pixels
// in one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

enum TDIBDirection : uint8_t { ddBottomUp = 0, ddTopDown = 1 };

// Header fields and values, little-endian at these offsets.
namespace zodib {
constexpr size_t kInfoHeaderBytes = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr size_t kOffWidth = 4, kOffHeight = 8, kOffPlanes = 12, kOffBitCount = 14, kOffCompression = 16,
                 kOffSizeImage = 20, kOffClrUsed = 32, kOffMasks = 40;
}  // namespace zodib

struct TZoDib {
  TZoDib() = default;
  TZoDib(const TZoDib&) = delete;
  TZoDib& operator=(const TZoDib&) = delete;
  ~TZoDib();

  uint8_t* Block = nullptr;  // the pixels, first row in memory first
  int64_t Stride = 0;
  int64_t Bytes = 0;
  std::vector<uint8_t> Header;  // the header the DIB was made from
};

using TZoDibPtr = std::unique_ptr<TZoDib>;

namespace zodib {

// The stride of rows of rowBytes bytes; -1 when w or h is below 1 or the
// picture caps refuse the storage.
int64_t Stride(int64_t w, int64_t h, int64_t bytesPerPixel);

// A header of headerBytes bytes (at least 40) with the common fields set.
std::vector<uint8_t> MakeHeader(size_t headerBytes, int32_t w, int32_t h, TDIBDirection direction, int bitCount,
                                uint32_t compression, int64_t stride);

// The zeroed pixel block for the header; the top row and pitch as the
// direction gives them. False, with nothing made, when the caps refuse it
// or memory runs out.
bool Make(int32_t w, int32_t h, int bytesPerPixel, TDIBDirection direction, std::vector<uint8_t> header, TZoDibPtr* dib,
          uint8_t** topRow, int32_t* pitch);

}  // namespace zodib
