// libpng reports errors by longjmp, so no C++ object may live in a frame
// that it can jump over. Each call keeps everything it owns in one context
// (TPngCall) in its own C++ frame; every libpng operation runs inside a
// small guarded function that holds the setjmp and calls a plain step
// with only trivially destructible locals. The callbacks given to libpng
// are noexcept: they record a stream's exception in the context and end
// the decode with png_error. When a guarded function returns false, the
// context's destructor releases libpng's state and the buffers, a
// recorded game-ending exception is raised again, and anything else
// becomes the call's false.
//
// A load decodes the whole picture first and converts it afterwards, so a
// caller's block is written only once the decode has succeeded.
#include "media/pictures/Zopng.h"

#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>
#include <exception>

#include "core/base/Zolimits.h"
#include "core/base/Zomem.h"
#include "rtl/Types.h"

namespace {

using zopicture::Fail;
using zopicture::TOutputBlock;

constexpr size_t kSignatureBytes = 8;
// The most libpng allocates for one ancillary chunk (text, profiles);
// image data is never held in one chunk allocation.
constexpr png_alloc_size_t kChunkMallocMax = png_alloc_size_t(8) << 20;
constexpr size_t kMessageRoom = 200;
// libpng's own ceiling for a side.
constexpr int64_t kPngSideMax = 0x7FFFFFFF;

constexpr const char* kReadError = "Png Error. Read Error.";
constexpr const char* kWriteError = "Png Error. Write Error.";
constexpr const char* kLoadAllocError = "LoadPng MemoryAllocError";
constexpr const char* kSaveAllocError = "SavePng MemoryAllocError";
constexpr const char* kBitDepthError = "LoadPng Error:Bit Depth.Not Support";
constexpr const char* kGrayScaleError = "LoadPng Error:GrayScale.Not Support";

// The white-matte table, built at compile time.
struct TWhiteMatTable {
  unsigned char rows[256][256] = {};
  constexpr TWhiteMatTable() {
    for (int a = 1; a < 256; ++a) {
      for (int c = 0; c < 256; ++c) {
        const int quotient = 255 * (c + a - 255) / a;
        rows[a][c] = static_cast<unsigned char>(quotient < 0 ? 0 : quotient);
      }
    }
  }
};
constexpr TWhiteMatTable kWhiteMat;

// Everything one libpng call owns, and how it failed.
struct TPngCall {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  TStream* stream = nullptr;
  char message[kMessageRoom] = {};
  int warnings = 0;
  std::exception_ptr exception;

  // Header, as libpng reports it.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  // After the transformations.
  size_t rowBytes = 0;
  int channels = 0;
  RGBQUAD palette[256] = {};

  // The picture as libpng reads or writes it, and its row table.
  uint8_t* picture = nullptr;
  png_bytep* rows = nullptr;

  TPngCall() = default;
  TPngCall(const TPngCall&) = delete;
  TPngCall& operator=(const TPngCall&) = delete;
  ~TPngCall() {
    if (png) {
      if (writing) png_destroy_write_struct(&png, &info);
      else png_destroy_read_struct(&png, &info, nullptr);
    }
    GlobalHeapFree(rows);
    GlobalHeapFree(picture);
  }
};

TPngCall& CallOf(png_structp png, bool io) {
  return *static_cast<TPngCall*>(io ? png_get_io_ptr(png) : png_get_error_ptr(png));
}

void CopyMessage(TPngCall& call, const char* text) noexcept {
  if (call.message[0] != 0 || !text) return;  // the first cause is kept
  std::strncpy(call.message, text, kMessageRoom - 1);
}

[[noreturn]] void PngError(png_structp png, png_const_charp text) noexcept {
  CopyMessage(CallOf(png, false), text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp) noexcept { ++CallOf(png, false).warnings; }

png_voidp PngAlloc(png_structp, png_alloc_size_t bytes) noexcept { return GlobalHeapAlloc(bytes); }
void PngFree(png_structp, png_voidp block) noexcept { GlobalHeapFree(block); }

void PngRead(png_structp png, png_bytep data, size_t length) noexcept {
  TPngCall& call = CallOf(png, true);
  int64_t got = -1;
  try {
    got = call.stream->Read(data, int64_t(length));
  } catch (...) {
    call.exception = std::current_exception();
  }
  if (got != int64_t(length)) png_error(png, kReadError);
}

void PngWrite(png_structp png, png_bytep data, size_t length) noexcept {
  TPngCall& call = CallOf(png, true);
  int64_t put = -1;
  try {
    put = call.stream->Write(data, int64_t(length));
  } catch (...) {
    call.exception = std::current_exception();
  }
  if (put != int64_t(length)) png_error(png, kWriteError);
}

void PngFlush(png_structp) noexcept {}

// Runs one step under libpng's error return. The frame holds no object.
using TPngStep = void (*)(TPngCall&);
bool Guarded(TPngCall& call, TPngStep step) {
  if (setjmp(png_jmpbuf(call.png))) return false;
  step(call);
  return true;
}

// The steps. Locals are trivially destructible: libpng may jump out.

void ReadHeaderStep(TPngCall& call) {
  png_set_read_fn(call.png, &call, PngRead);
  png_set_sig_bytes(call.png, int(kSignatureBytes));
  png_read_info(call.png, call.info);
  png_get_IHDR(call.png, call.info, &call.width, &call.height, &call.bitDepth, &call.colourType, nullptr, nullptr,
               nullptr);
}

void PrepareStep(TPngCall& call) {
  if (call.colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(call.png, call.info, &entries, &count) == 0) count = 0;
    for (int i = 0; i < count && i < 256; ++i) {
      call.palette[i] = RGBQUAD{entries[i].blue, entries[i].green, entries[i].red, 0};
    }
  }
  if (call.bitDepth == 16) png_set_strip_16(call.png);
  png_set_interlace_handling(call.png);
  png_read_update_info(call.png, call.info);
  call.rowBytes = png_get_rowbytes(call.png, call.info);
  call.channels = png_get_channels(call.png, call.info);
}

void ReadImageStep(TPngCall& call) {
  png_read_image(call.png, call.rows);
  png_read_end(call.png, nullptr);
}

void WriteStep(TPngCall& call) {
  png_set_write_fn(call.png, &call, PngWrite, PngFlush);
  png_set_IHDR(call.png, call.info, call.width, call.height, 8, call.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(call.png, call.info);
  png_write_image(call.png, call.rows);
  png_write_end(call.png, nullptr);
}

// Records why a guarded step failed; a stream's game-ending exception is
// raised again (the context is released on the way out).
bool StepFailed(TPngCall& call) {
  zopicture::RaiseIfGameStop(call.exception);
  return Fail(call.message[0] ? call.message : "Png Error.");
}

bool CreateReader(TPngCall& call) {
  call.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &call, PngError, PngWarning, nullptr, PngAlloc,
                                      PngFree);
  if (!call.png) return false;
  call.info = png_create_info_struct(call.png);
  if (!call.info) return false;
  int64_t side = zolimits::Limits().PictureSide;
  if (side > kPngSideMax) side = kPngSideMax;
  if (side < 1) side = 1;
  png_set_user_limits(call.png, png_uint_32(side), png_uint_32(side));
  png_set_chunk_malloc_max(call.png, kChunkMallocMax);
  return true;
}

// Reads and checks the signature, creates the reader and reads the
// header. A failure is recorded; a game-ending exception passes.
bool OpenPng(TPngCall& call, TStream* stream) {
  call.stream = stream;
  uint8_t signature[kSignatureBytes];
  int64_t got = 0;
  try {
    got = stream->Read(signature, kSignatureBytes);
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    return Fail(kReadError);
  }
  if (got != int64_t(kSignatureBytes) || png_sig_cmp(signature, 0, kSignatureBytes) != 0) {
    return Fail("Png Error. Not Png.");
  }
  if (!CreateReader(call)) return Fail("Png Error. Create Error.");
  if (!Guarded(call, ReadHeaderStep)) return StepFailed(call);
  return true;
}

bool ValidPngFormat(TPixFormat format) { return format >= pf16_565 && format <= pf32_8888; }

// Both loaders: whiteMat takes RGBA colours back out of a white matte.
bool Load(TStream* stream, unsigned char** pixels, unsigned char** alpha, int* width, int* height, TPixFormat format,
          size_t pixelsCapacity, size_t alphaCapacity, bool whiteMat) {
  zopicture::ClearFailure();
  if (!stream || !ValidPngFormat(format)) return Fail("LoadPng Error:Argument");
  const int bytesPerPixel = _FormatAndDepthTable[format];
  const TRowConvertProc convert = _RGBQUADcpyToProcTable[format];

  TPngCall call;
  if (!OpenPng(call, stream)) return false;

  const bool sizeOnly = !pixels && !alpha;
  if (!sizeOnly) {
    // Refused before anything is decoded.
    if (call.colourType == PNG_COLOR_TYPE_PALETTE) {
      if (call.bitDepth != 8) return Fail(kBitDepthError);
    } else if (call.colourType != PNG_COLOR_TYPE_RGB && call.colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
      return Fail(kGrayScaleError);
    }

    const int64_t w = call.width;
    const int64_t h = call.height;
    const int64_t pixelBytes = zopicture::PictureBytes(w, h, bytesPerPixel);
    if (pixelBytes < 0) return Fail("LoadPng Error:Size.Not Support");
    const int64_t alphaBytes = w * h;
    // Caller blocks too small are refused before the decode.
    if (pixels && *pixels && uint64_t(pixelBytes) > pixelsCapacity) return Fail("LoadPng Error:Buffer Size");
    if (alpha && *alpha && uint64_t(alphaBytes) > alphaCapacity) return Fail("LoadPng Error:Buffer Size");

    if (!Guarded(call, PrepareStep)) return StepFailed(call);
    const int channels = call.channels;
    const bool supported = (call.colourType == PNG_COLOR_TYPE_PALETTE && channels == 1) ||
                           (call.colourType == PNG_COLOR_TYPE_RGB && channels == 3) ||
                           (call.colourType == PNG_COLOR_TYPE_RGB_ALPHA && channels == 4);
    if (!supported || call.rowBytes < size_t(w) * size_t(channels)) return Fail("LoadPng Error:Channels");
    const int64_t decodedBytes = int64_t(call.rowBytes) * h;
    if (!zopicture::WithinPictureCap(decodedBytes)) return Fail("LoadPng Error:Size.Not Support");

    call.picture = static_cast<uint8_t*>(GlobalHeapAlloc(size_t(decodedBytes)));
    call.rows = static_cast<png_bytep*>(GlobalHeapAlloc(size_t(h) * sizeof(png_bytep)));
    if (!call.picture || !call.rows) return Fail(kLoadAllocError);
    for (int64_t y = 0; y < h; ++y) call.rows[y] = call.picture + y * int64_t(call.rowBytes);
    if (!Guarded(call, ReadImageStep)) return StepFailed(call);

    // The decode is complete: now the outputs.
    try {
      TOutputBlock pixelBlock(pixels, pixelsCapacity, "LoadPng");
      TOutputBlock alphaBlock(alpha, alphaCapacity, "LoadPng");
      zopicture::THeapBlock workRow;
      zopicture::THeapBlock alphaRow;
      uint8_t* pixelOut = pixelBlock.Wanted() ? pixelBlock.Prepare(pixelBytes, kLoadAllocError) : nullptr;
      uint8_t* alphaOut = alphaBlock.Wanted() ? alphaBlock.Prepare(alphaBytes, kLoadAllocError) : nullptr;
      uint8_t* quads = workRow.Allocate(w * 4, kLoadAllocError);
      uint8_t* alphas = alphaRow.Allocate(w, kLoadAllocError);
      std::memset(alphas, 0xFF, size_t(w));

      const bool keepAlphaByte = format == pf32_8888;
      for (int64_t y = 0; y < h; ++y) {
        const uint8_t* in = call.rows[y];
        uint8_t* q = quads;
        if (channels == 1) {
          for (int64_t x = 0; x < w; ++x, q += 4) std::memcpy(q, &call.palette[in[x]], 4);
        } else if (channels == 3) {
          for (int64_t x = 0; x < w; ++x, q += 4, in += 3) {
            q[0] = in[2];
            q[1] = in[1];
            q[2] = in[0];
            q[3] = 0;
          }
        } else {
          for (int64_t x = 0; x < w; ++x, q += 4, in += 4) {
            const uint8_t a = in[3];
            if (whiteMat) {
              const unsigned char* t = kWhiteMat.rows[a];
              q[0] = t[in[2]];
              q[1] = t[in[1]];
              q[2] = t[in[0]];
            } else {
              q[0] = in[2];
              q[1] = in[1];
              q[2] = in[0];
            }
            q[3] = keepAlphaByte ? a : 0;
            alphas[x] = a;
          }
        }
        if (pixelOut) convert(pixelOut + y * w * bytesPerPixel, quads, uint32_t(w));
        if (alphaOut) ZoMemcpy(alphaOut + y * w, alphas, uint32_t(w));
      }
      pixelBlock.Keep();
      alphaBlock.Keep();
    } catch (EGameStop&) {
      throw;
    } catch (const Exception& e) {
      return Fail(e.Message);
    } catch (...) {
      return Fail(kLoadAllocError);
    }
  }

  if (width) *width = int(call.width);
  if (height) *height = int(call.height);
  return true;
}

}  // namespace

const unsigned char (&WhiteMatTable)[256][256] = kWhiteMat.rows;

int ChkChannelPng(TStream* stream) {
  zopicture::ClearFailure();
  if (!stream) return 0;
  TPngCall call;
  if (!OpenPng(call, stream)) return 0;
  switch (call.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 0;
  }
}

bool LoadPng(TStream* stream, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
             TPixFormat format, size_t pixelsCapacity, size_t alphaCapacity) {
  return Load(stream, pixels, alpha, width, height, format, pixelsCapacity, alphaCapacity, false);
}

bool LoadPng(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
             size_t pixelsCapacity) {
  return Load(stream, pixels, nullptr, width, height, format, pixelsCapacity, 0, false);
}

bool LoadPngWhiteMat(TStream* stream, unsigned char** pixels, unsigned char** alpha, int* width, int* height,
                     TPixFormat format, size_t pixelsCapacity, size_t alphaCapacity) {
  return Load(stream, pixels, alpha, width, height, format, pixelsCapacity, alphaCapacity, true);
}

bool LoadPngWhiteMat(TStream* stream, unsigned char** pixels, int* width, int* height, TPixFormat format,
                     size_t pixelsCapacity) {
  return Load(stream, pixels, nullptr, width, height, format, pixelsCapacity, 0, true);
}

bool SavePng(TStream* stream, const unsigned char* pixels, const unsigned char* alpha, int width, int height,
             TPixFormat format) {
  zopicture::ClearFailure();
  if (!stream || !pixels || !ValidPngFormat(format) || width < 1 || height < 1) return Fail("SavePng Error:Argument");
  const int bytesPerPixel = _FormatAndDepthTable[format];
  const int channels = alpha ? 4 : 3;
  const int64_t w = width;
  const int64_t h = height;
  const int64_t pictureBytes = zopicture::PictureBytes(w, h, channels);
  if (pictureBytes < 0) return Fail("SavePng Error:Size.Not Support");

  TPngCall call;
  call.writing = true;
  call.stream = stream;
  call.width = png_uint_32(w);
  call.height = png_uint_32(h);
  call.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;

  // The picture in PNG order, made before the first byte is written.
  zopicture::THeapBlock workRow;
  try {
    uint8_t* triples = workRow.Allocate(w * 3, kSaveAllocError);
    call.picture = static_cast<uint8_t*>(GlobalHeapAlloc(size_t(pictureBytes)));
    call.rows = static_cast<png_bytep*>(GlobalHeapAlloc(size_t(h) * sizeof(png_bytep)));
    if (!call.picture || !call.rows) return Fail(kSaveAllocError);
    const TRowConvertProc convert = _RGBTRIPLEcpyFromProcTable[format];
    for (int64_t y = 0; y < h; ++y) {
      convert(triples, pixels + y * w * bytesPerPixel, uint32_t(w));
      uint8_t* out = call.picture + y * w * channels;
      call.rows[y] = out;
      const uint8_t* in = triples;
      for (int64_t x = 0; x < w; ++x, in += 3, out += channels) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        if (alpha) out[3] = alpha[y * w + x];
      }
    }
  } catch (const Exception& e) {
    return Fail(e.Message);
  }

  call.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &call, PngError, PngWarning, nullptr, PngAlloc,
                                       PngFree);
  if (!call.png) return Fail("Png Error. Create Error.");
  call.info = png_create_info_struct(call.png);
  if (!call.info) return Fail("Png Error. Create Error.");
  if (!Guarded(call, WriteStep)) return StepFailed(call);
  return true;
}

bool SavePng(TStream* stream, const unsigned char* pixels, int width, int height, TPixFormat format) {
  return SavePng(stream, pixels, nullptr, width, height, format);
}
