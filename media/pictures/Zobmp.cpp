// The three decoders share the header reading and its checks. Every size
// that comes from the header is computed in 64 bits and checked against
// the picture caps and against what is left of the stream before anything
// is allocated, so a forged header costs no memory.
#include "media/pictures/Zobmp.h"

#include <cstring>

#include "rtl/Types.h"

namespace {

using zopicture::Fail;
using zopicture::THeapBlock;
using zopicture::TOutputBlock;

// The file header and the information header are read together as 54 bytes, so the stream must sit
// at the start of the file.
constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
// Offsets within the information header.
constexpr int kWidthAt = 4;
constexpr int kHeightAt = 8;
constexpr int kBitCountAt = 14;
constexpr int kColourCountAt = 32;
// Palette tables always have room for 256 entries of 4 bytes each, 1024 bytes in all, whatever the
// file's colour count.
constexpr int kPaletteEntries = 256;
constexpr int kPaletteEntryBytes = 4;

// Width and height keep the header's signed 32-bit values as they stand.
struct TBmpHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitCount = 0;
  uint32_t colourCount = 0;
};

// Raises the stream's error when the headers are cut short.
TBmpHeader ReadHeaders(TStream& stream) {
  uint8_t bytes[kFileHeaderBytes + kInfoHeaderBytes];
  stream.ReadBuffer(bytes, sizeof bytes);
  const uint8_t* info = bytes + kFileHeaderBytes;
  TBmpHeader h;
  // Casting to int32_t keeps a negative header value negative instead of letting it become a large
  // unsigned count.
  h.width = int32_t(LoadLE32(info + kWidthAt));
  h.height = int32_t(LoadLE32(info + kHeightAt));
  h.bitCount = LoadLE16(info + kBitCountAt);
  h.colourCount = LoadLE32(info + kColourCountAt);
  return h;
}

// Null size pointers are skipped, so a caller can ask for just one dimension. The decoders also
// call this on refused depths or sizes, so the caller still learns the picture's size.
void StoreSize(const TBmpHeader& h, int* width, int* height) {
  if (width) *width = h.width;
  if (height) *height = h.height;
}

// The row padded to a multiple of 4 bytes.
int64_t PaddedRow(int64_t bytes) { return (bytes + 3) & ~int64_t(3); }

// Checks the palette's colour count and that the palette and rowData bytes
// of rows fit in what is left of the stream; returns the number of palette
// entries.
int64_t CheckData(TStream& stream, const TBmpHeader& h, const char* name, int64_t rowData) {
  // The palette size stays 0 for 24-bit files, so only the row data is checked. Example: an 8-bit
  // file with colour count 0 gets 256 entries (1024 bytes); with width 10 each row pads to 12
  // bytes, and at height 5 the check needs 1024 + 60 = 1084 bytes after the headers.
  int64_t colours = 0;
  if (h.bitCount == 8) {
    colours = h.colourCount == 0 ? kPaletteEntries : int64_t(h.colourCount);
    // More than 256 entries would not fit the 256-entry table that ReadPalette fills, so the file
    // is refused before anything is read.
    if (colours > kPaletteEntries) throw Exception(AnsiString(name) + " Error:Color Count.Not Support");
  }
  const int64_t need = colours * kPaletteEntryBytes + rowData;
  // Checking against the bytes still left in the stream, in 64 bits, means the later row reads
  // cannot run short part way through a picture.
  const int64_t left = stream.Size() - stream.Position();
  if (need > left) throw Exception(AnsiString(name) + " Error:Data Short");
  return colours;
}

// Reads colours palette entries into a zeroed 256-entry table.
void ReadPalette(TStream& stream, uint8_t* table, int64_t colours) {
  // Entries past the file's colour count stay zero, so an index beyond the file's palette picks a
  // zeroed entry.
  std::memset(table, 0, kPaletteEntries * kPaletteEntryBytes);
  stream.ReadBuffer(table, colours * kPaletteEntryBytes);
}

// Only formats from pf16_565 to pf32_8888 are accepted, because the conversion and size tables
// below are indexed by format.
bool ValidFormat(TPixFormat format) { return format >= pf16_565 && format <= pf32_8888; }

}  // namespace

bool LoadBmp(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
             size_t pixelsCapacity) {
  // The last failure reason is cleared first, so LastPictureFailure reports only this call.
  zopicture::ClearFailure();
  constexpr const char* kName = "LoadBmp";
  if (!stream || !ValidFormat(format)) return Fail("LoadBmp Error:Argument");
  constexpr const char* kAllocError = "LoadBmp MemoryAllocError";
  // The Exception thrown by CheckData and stream read errors inside the body end as a false
  // result, as the header promises.
  return zopicture::Guard(kName, [&] {
    const TBmpHeader h = ReadHeaders(*stream);
    if (h.bitCount != 8 && h.bitCount != 24) {
      StoreSize(h, width, height);
      return Fail("LoadBmp Error:Bit Depth.Not Support");
    }
    const int bytesPerPixel = _FormatAndDepthTable[format];
    const int64_t pictureBytes = zopicture::PictureBytes(h.width, h.height, bytesPerPixel);
    if (pictureBytes < 0) {
      StoreSize(h, width, height);
      return Fail("LoadBmp Error:Size.Not Support");
    }
    if (pixels) {
      const int64_t w = h.width;
      // Example: a 24-bit row of width 5 is 15 bytes, padded to 16; an 8-bit row of width 5 pads
      // to 8.
      const int64_t rowBytes = PaddedRow(h.bitCount == 24 ? w * 3 : w);
      // The data check runs before the output block or any buffer is made, so a forged header
      // fails without allocating memory.
      const int64_t colours = CheckData(*stream, h, kName, rowBytes * h.height);
      TOutputBlock out(pixels, pixelsCapacity, kName);
      THeapBlock row;
      row.Allocate(rowBytes, kAllocError);
      if (h.bitCount == 24) {
        uint8_t* picture = out.Prepare(pictureBytes, kAllocError);
        const TRowConvertProc convert = _RGBTRIPLEcpyToProcTable[format];
        for (int64_t k = 0; k < h.height; ++k) {
          stream->ReadBuffer(row.Get(), rowBytes);
          // BMP rows are stored bottom-up, so file row k goes to output row height-1-k. With
          // height 4, the first row read lands in row 3. Only w pixels are converted, which
          // ignores the padding bytes at the end of each row.
          convert(picture + (h.height - 1 - k) * w * bytesPerPixel, row.Get(), uint32_t(w));
        }
      } else {
        THeapBlock palette;
        THeapBlock converted;
        palette.Allocate(kPaletteEntries * kPaletteEntryBytes, kAllocError);
        converted.Allocate(kPaletteEntries * bytesPerPixel, kAllocError);
        ReadPalette(*stream, palette.Get(), colours);
        // All 256 entries are converted, so every possible index byte finds a colour, including
        // the zeroed entries.
        _RGBQUADcpyToProcTable[format](converted.Get(), palette.Get(), kPaletteEntries);
        uint8_t* picture = out.Prepare(pictureBytes, kAllocError);
        for (int64_t k = 0; k < h.height; ++k) {
          stream->ReadBuffer(row.Get(), rowBytes);
          uint8_t* dest = picture + (h.height - 1 - k) * w * bytesPerPixel;
          const uint8_t* index = row.Get();
          for (int64_t x = 0; x < w; ++x, dest += bytesPerPixel) {
            // Each index byte picks its colour already converted, and bytesPerPixel bytes are
            // copied into the output.
            std::memcpy(dest, converted.Get() + index[x] * bytesPerPixel, size_t(bytesPerPixel));
          }
        }
      }
      // The output block is handed to the caller only after every row has been read. A failure
      // before this point leaves the caller's pointer as it was.
      out.Keep();
    }
    StoreSize(h, width, height);
    return true;
  });
}

bool LoadAlpha(TStream* stream, unsigned char** alpha, int* width, int* height, size_t alphaCapacity) {
  zopicture::ClearFailure();
  constexpr const char* kName = "LoadAlpha";
  if (!stream) return Fail("LoadAlpha Error:Argument");
  constexpr const char* kAllocError = "LoadAlpha MemoryAllocError";
  return zopicture::Guard(kName, [&] {
    const TBmpHeader h = ReadHeaders(*stream);
    if (h.bitCount != 8) {
      StoreSize(h, width, height);
      return Fail("LoadAlpha Error:Bit Depth.Not Support");
    }
    const int64_t pictureBytes = zopicture::PictureBytes(h.width, h.height, 1);
    if (pictureBytes < 0) {
      StoreSize(h, width, height);
      return Fail("LoadAlpha Error:Size.Not Support");
    }
    if (alpha) {
      const int64_t w = h.width;
      const int64_t rowBytes = PaddedRow(w);
      const int64_t colours = CheckData(*stream, h, kName, rowBytes * h.height);
      TOutputBlock out(alpha, alphaCapacity, kName);
      THeapBlock palette;
      THeapBlock row;
      palette.Allocate(kPaletteEntries * kPaletteEntryBytes, kAllocError);
      row.Allocate(rowBytes, kAllocError);
      ReadPalette(*stream, palette.Get(), colours);
      uint8_t grey[kPaletteEntries];
      for (int i = 0; i < kPaletteEntries; ++i) {
        const uint8_t* entry = palette.Get() + i * kPaletteEntryBytes;
        // Example: an entry with bytes 30, 60 and 90 gives (30+60+90)/3 = 60. The sum is taken as
        // int, so it cannot wrap a byte.
        grey[i] = uint8_t((entry[0] + entry[1] + entry[2]) / 3);
      }
      uint8_t* plane = out.Prepare(pictureBytes, kAllocError);
      for (int64_t k = 0; k < h.height; ++k) {
        stream->ReadBuffer(row.Get(), rowBytes);
        // The rows are flipped bottom-up as in LoadBmp, with one byte per pixel.
        uint8_t* dest = plane + (h.height - 1 - k) * w;
        const uint8_t* index = row.Get();
        for (int64_t x = 0; x < w; ++x) dest[x] = grey[index[x]];
      }
      out.Keep();
    }
    StoreSize(h, width, height);
    return true;
  });
}

bool LoadPalette(TStream* stream, RGBQUAD** palette, unsigned char** pixels, int* width, int* height,
                 size_t paletteCapacity, size_t pixelsCapacity) {
  zopicture::ClearFailure();
  constexpr const char* kName = "LoadPalette";
  if (!stream) return Fail("LoadPalette Error:Argument");
  constexpr const char* kAllocError = "LoadPalette MemoryAllocError";
  return zopicture::Guard(kName, [&] {
    const TBmpHeader h = ReadHeaders(*stream);
    if (h.bitCount != 8) {
      StoreSize(h, width, height);
      return Fail("LoadPalette Error:Bit Depth.Not Support");
    }
    const int64_t pictureBytes = zopicture::PictureBytes(h.width, h.height, 1);
    if (pictureBytes < 0) {
      StoreSize(h, width, height);
      return Fail("LoadPalette Error:Size.Not Support");
    }
    // With neither address given, only the headers are read and the size is returned.
    if (palette || pixels) {
      const int64_t w = h.width;
      // Example: width 5 pads to 8, so 3 padding bytes follow each row.
      const int64_t padding = PaddedRow(w) - w;
      // The last row's padding is not required to be present. Example: width 5, height 3 needs 8*2
      // + 5 = 21 bytes. Without a pixel address, only the palette has to fit.
      const int64_t colours = CheckData(*stream, h, kName, pixels ? PaddedRow(w) * (h.height - 1) + w : 0);
      // The palette block goes through a byte pointer and reaches the
      // caller's variable only on success.
      uint8_t* paletteBlock = palette ? reinterpret_cast<uint8_t*>(*palette) : nullptr;
      TOutputBlock paletteOut(palette ? &paletteBlock : nullptr, paletteCapacity, kName);
      TOutputBlock pixelOut(pixels, pixelsCapacity, kName);
      // Both blocks are checked before either is written.
      uint8_t* table = palette ? paletteOut.Prepare(kBmpPaletteBytes, kAllocError) : nullptr;
      uint8_t* picture = pixels ? pixelOut.Prepare(pictureBytes, kAllocError) : nullptr;
      if (table) {
        ReadPalette(*stream, table, colours);
      } else {
        // Skipping the palette bytes leaves the stream at the first index row.
        stream->Seek(colours * kPaletteEntryBytes, soCurrent);
      }
      if (picture) {
        for (int64_t k = 0; k < h.height; ++k) {
          // Index bytes are copied raw into the flipped row, and the row padding is skipped
          // afterwards.
          stream->ReadBuffer(picture + (h.height - 1 - k) * w, w);
          if (padding != 0) stream->Seek(padding, soCurrent);
        }
      }
      paletteOut.Keep();
      pixelOut.Keep();
      if (palette) *palette = reinterpret_cast<RGBQUAD*>(paletteBlock);
    }
    StoreSize(h, width, height);
    return true;
  });
}
