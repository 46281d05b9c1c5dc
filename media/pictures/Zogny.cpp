/*
 * Reads and writes the scrambled picture stream. LoadGny unscrambles the header, checks the size
 * against the picture caps, then unscrambles each blue-green-red row and converts it into the
 * requested pixel format. SaveGnyStream scrambles the header and rows in the same order, so both
 * sides XOR each byte with key entry (offset mod 256).
 */
#include "media/pictures/Zogny.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "rtl/Types.h"

namespace {

using zopicture::Fail;

// Two little-endian int32 values, width then height, which take key entries 0 to 7.
constexpr int kHeaderBytes = 8;

}  // namespace

bool LoadGny(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
             const uint8_t* key, size_t pixelsCapacity) {
  zopicture::ClearFailure();
  constexpr const char* kName = "LoadGny";
  constexpr const char* kAllocError = "LoadGny MemoryAllocError";
  if (!stream || !key || format < pf16_565 || format > pf32_8888) return Fail("LoadGny Error:Argument");
  return zopicture::Guard(kName, [&] {
    uint8_t header[kHeaderBytes];
    stream->ReadBuffer(header, kHeaderBytes);
    for (int i = 0; i < kHeaderBytes; ++i) header[i] ^= key[i];
    const int32_t w = int32_t(LoadLE32(header));
    const int32_t h = int32_t(LoadLE32(header + 4));
    // The sides are reported before they are checked, so the caller sees them even when the size
    // is refused.
    if (width) *width = w;
    if (height) *height = h;
    const int bytesPerPixel = _FormatAndDepthTable[format];
    const int64_t pictureBytes = zopicture::PictureBytes(w, h, bytesPerPixel);
    if (pictureBytes < 0) return Fail("LoadGny Error:Size.Not Support");
    if (!pixels) return true;

    const int64_t rowBytes = int64_t(w) * 3;
    // A stream too short for all the rows is refused before anything is allocated.
    if (rowBytes * h > stream->Size() - stream->Position()) return Fail("LoadGny Error:Data Short");
    zopicture::TOutputBlock out(pixels, pixelsCapacity, kName);
    zopicture::THeapBlock row;
    uint8_t* bytes = row.Allocate(rowBytes, kAllocError);
    uint8_t* picture = out.Prepare(pictureBytes, kAllocError);
    const TRowConvertProc convert = _RGBTRIPLEcpyToProcTable[format];
    // Rows continue the key from offset 8. With width 100 each row is 300 bytes, so row 0 uses
    // entries 8 to 255 and then 0 to 51, and row 1 starts at entry 52 (308 mod 256).
    int k = kHeaderBytes;
    for (int64_t r = 0; r < h; ++r) {
      stream->ReadBuffer(bytes, rowBytes);
      for (int64_t i = 0; i < rowBytes; ++i) {
        bytes[i] ^= key[k];
        k = (k + 1) & (kGnyKeyBytes - 1);
      }
      convert(picture + r * w * bytesPerPixel, bytes, uint32_t(w));
    }
    // Keep stops the output block's destructor from freeing a block it allocated.
    out.Keep();
    return true;
  });
}

bool SaveGnyStream(TStream* stream, const unsigned char* bgr, int width, int height, const uint8_t* key) {
  if (!stream || !bgr || !key || width < 1 || height < 1) return false;
  if (zopicture::PictureBytes(width, height, 3) < 0) return false;
  try {
    const int64_t rowBytes = int64_t(width) * 3;
    // Large enough for the header or one row, whichever is longer.
    std::vector<uint8_t> out(size_t(std::max<int64_t>(rowBytes, kHeaderBytes)));
    int k = 0;
    // Scrambles n bytes into out and writes them; the key runs on across
    // the header and every row.
    auto put = [&](const uint8_t* bytes, int64_t n) {
      for (int64_t i = 0; i < n; ++i) {
        out[size_t(i)] = bytes[i] ^ key[k];
        k = (k + 1) & (kGnyKeyBytes - 1);
      }
      return stream->Write(out.data(), n) == n;
    };
    uint8_t header[kHeaderBytes];
    StoreLE32(header, uint32_t(width));
    StoreLE32(header + 4, uint32_t(height));
    if (!put(header, kHeaderBytes)) return false;
    for (int64_t r = 0; r < height; ++r) {
      if (!put(bgr + r * rowBytes, rowBytes)) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
