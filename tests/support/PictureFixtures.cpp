/*
 * Builds picture files and reference data for the picture decoders' tests: PNGs through libpng,
 * forged PNG and JPEG headers, BMP and key-XORed files written byte by byte, and JPEGs through
 * libjpeg. Every generated pixel comes from the Channel, PaletteEntry, PaletteIndex and JpegPixel
 * formulas, so the Expected, BmpPixel and decode helpers can rebuild the same colours for
 * comparison. The libpng and libjpeg calls run in frames that hold only plain data, because those
 * libraries report errors by longjmp. FaultyStream serves bytes from memory and calls a raise hook
 * past a set position, and HeapWatch records the largest global heap request while it exists.
 */
#include "tests/support/PictureFixtures.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#include "rtl/Types.h"

namespace picfix {

// The seven pixel formats the conversion tests loop over.
const TPixFormat kFormats[7] = {pf16_565, pf16_555, pf16_5551, pf16_4444, pf24_888, pf32_888, pf32_8888};

// A fixed sample per channel and position; for example Channel(0, 2, 1) is 2*5 + 1*3 = 13. Values
// wrap modulo 256 through the uint8_t cast.
uint8_t Channel(int channel, int x, int y) {
  switch (channel) {
    case 0:
      return uint8_t(x * 5 + y * 3);
    case 1:
      return uint8_t(x * 2 + y * 7 + 50);
    case 2:
      return uint8_t((x * 11) ^ (y * 13));
    default:
      return uint8_t(x + y * 17 + 9);
  }
}

// The high byte equals the 8-bit Channel value, so a decoder that keeps only the top byte of a
// 16-bit sample sees the same value as at 8 bits. The low byte varies on its own; Channel16(0, 1,
// 0) is 0x051D.
uint16_t Channel16(int channel, int x, int y) {
  return uint16_t((Channel(channel, x, y) << 8) | uint8_t(x * 29 + y + channel * 71));
}

// RGBQUAD fields are blue, green, red, reserved, so index i gives blue i*13, green 255-i and red
// i*7, each wrapped to a byte.
RGBQUAD PaletteEntry(int i) { return RGBQUAD{uint8_t(i * 13), uint8_t(255 - i), uint8_t(i * 7), 0}; }

// For example (2, 1) with modulus 4 gives (6 + 5) % 4 = 3.
int PaletteIndex(int x, int y, int modulus) { return (x * 3 + y * 5) % modulus; }

namespace {

int Grey(int x, int y) { return Channel(1, x, y); }

// libpng write callback: appends each block to the std::string passed as the io pointer.
void PngWriteToString(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void PngNoFlush(png_structp) {}
void PngQuiet(png_structp, png_const_charp) {}
// Error handler: jumps back to the setjmp in WritePng instead of returning into libpng.
[[noreturn]] void PngJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Most significant byte first, as PNG stores 16-bit samples.
void Put16(std::vector<uint8_t>& row, uint16_t v) {
  row.push_back(uint8_t(v >> 8));
  row.push_back(uint8_t(v));
}

// What the guarded writer needs, prepared by the caller's C++ frame.
struct PngParts {
  const PngShape* shape;
  std::string* out;
  png_colorp palette;
  int paletteCount;
  png_bytep trnsAlpha;
  int trnsCount;
  // Null unless a colour key is written, which tells png_set_tRNS there is no single transparent
  // colour.
  png_color_16p trnsColour;
  png_bytepp rows;
};

// libpng may longjmp back here: no object lives in this frame.
bool WritePng(const PngParts& p) {
  // Errors go to PngJump and warnings to PngQuiet, so nothing is printed and a failure ends at the
  // setjmp below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngJump, PngQuiet);
  png_infop info = png_create_info_struct(png);
  // Reached a second time only through PngJump; the write structs are freed and the caller throws.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const PngShape& s = *p.shape;
  png_set_write_fn(png, p.out, PngWriteToString, PngNoFlush);
  png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (p.paletteCount > 0) {
    png_set_PLTE(png, info, p.palette, p.paletteCount);
    // Zero turns off libpng's check for indices past the palette, so shapes with fewer palette
    // entries than index values can still be written.
    png_set_check_for_invalid_index(png, 0);
  }
  if (p.trnsCount > 0 || p.trnsColour) png_set_tRNS(png, info, p.trnsAlpha, p.trnsCount, p.trnsColour);
  png_write_info(png, info);
  // Rows hold one sample per byte at depths below 8; packing makes libpng squeeze them into the
  // file's bit depth.
  if (s.bitDepth < 8) png_set_packing(png);
  png_write_image(png, p.rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Fills a palette, optional transparency and the rows for the shape, then hands pointers to all of
// them to WritePng; the vectors outlive that call because they live in this frame.
std::string MakePng(const PngShape& s) {
  const int levels = 1 << s.bitDepth;
  std::vector<png_color> palette;
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < s.paletteSize; ++i) {
      const RGBQUAD e = PaletteEntry(i);
      palette.push_back(png_color{e.rgbRed, e.rgbGreen, e.rgbBlue});
    }
  }
  std::vector<png_byte> trnsAlpha;
  png_color_16 trnsColour{};
  bool colourKey = false;
  if (s.transparency) {
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
      // One alpha per palette entry, i*37 wrapped to a byte, so entries get different alphas.
      for (int i = 0; i < s.paletteSize; ++i) trnsAlpha.push_back(png_byte(i * 37));
    } else {
      // The colour of pixel (0, 0), so a decoder that honours the chunk
      // finds it transparent.
      const bool wide = s.bitDepth == 16;
      trnsColour.red = png_uint_16(wide ? Channel16(0, 0, 0) : Channel(0, 0, 0));
      trnsColour.green = png_uint_16(wide ? Channel16(1, 0, 0) : Channel(1, 0, 0));
      trnsColour.blue = png_uint_16(wide ? Channel16(2, 0, 0) : Channel(2, 0, 0));
      // The grey key is masked like the grey samples below, so at depth 2 it is Grey(0, 0) & 3 and
      // matches pixel (0, 0).
      trnsColour.gray = png_uint_16(wide ? Grey(0, 0) * 257 : Grey(0, 0) & (levels - 1));
      colourKey = true;
    }
  }

  std::vector<std::vector<uint8_t>> rows(size_t(s.height));
  for (int y = 0; y < s.height; ++y) {
    std::vector<uint8_t>& row = rows[size_t(y)];
    for (int x = 0; x < s.width; ++x) {
      switch (s.colourType) {
        case PNG_COLOR_TYPE_PALETTE:
          // The modulus is the number of values the depth can hold, capped at 256; at depth 1
          // indices alternate between 0 and 1.
          row.push_back(uint8_t(PaletteIndex(x, y, std::min(levels, 256))));
          break;
        case PNG_COLOR_TYPE_GRAY:
          // Grey * 257 spreads an 8-bit value over 16 bits, 0xAB becoming 0xABAB.
          if (s.bitDepth == 16) Put16(row, uint16_t(Grey(x, y) * 257));
          else row.push_back(uint8_t(Grey(x, y) & (levels - 1)));
          break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          // The grey sample is channel 1 and the alpha is channel 3.
          for (int c : {1, 3}) {
            if (s.bitDepth == 16) Put16(row, Channel16(c, x, y));
            else row.push_back(Channel(c, x, y));
          }
          break;
        default:
          // RGB writes channels 0 to 2 as red, green, blue; RGBA adds channel 3 as alpha.
          for (int c = 0; c < (s.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3); ++c) {
            if (s.bitDepth == 16) Put16(row, Channel16(c, x, y));
            else row.push_back(Channel(c, x, y));
          }
      }
    }
  }
  // Row pointers for png_write_image; they stay valid because rows is not resized afterwards.
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());

  std::string out;
  const PngParts parts{&s,
                       &out,
                       palette.data(),
                       int(palette.size()),
                       trnsAlpha.data(),
                       int(trnsAlpha.size()),
                       colourKey ? &trnsColour : nullptr,
                       pointers.data()};
  // A libpng failure becomes an exception naming the shape.
  if (!WritePng(parts)) throw std::runtime_error("fixture png failed: " + Describe(s));
  return out;
}

std::string Describe(const PngShape& s) {
  return "png " + std::to_string(s.width) + "x" + std::to_string(s.height) + " type " + std::to_string(s.colourType) +
         " depth " + std::to_string(s.bitDepth) + (s.interlaced ? " interlaced" : "") +
         (s.transparency ? " tRNS" : "");
}

namespace {

// Writes one PNG chunk: big-endian length of the data, the four-letter type, the data, then the
// CRC-32 of type and data together.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  uint8_t length[4];
  length[0] = uint8_t(data.size() >> 24);
  length[1] = uint8_t(data.size() >> 16);
  length[2] = uint8_t(data.size() >> 8);
  length[3] = uint8_t(data.size());
  out.append(reinterpret_cast<const char*>(length), 4);
  std::string body = std::string(type, 4) + data;
  out += body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(crc >> shift)));
}

// Big-endian, as PNG stores its integer fields.
std::string BigEndian32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

}  // namespace

// Declares any width, height, type and depth in IHDR while the compressed data holds only 64 zero
// bytes, so a decoder's size checks are met before its data runs out.
std::string MakeForgedPng(uint32_t width, uint32_t height, int colourType, int bitDepth) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr = BigEndian32(width) + BigEndian32(height);
  ihdr += char(bitDepth);
  ihdr += char(colourType);
  // Compression, filter and interlace methods, all zero.
  ihdr += std::string(3, '\0');
  PutChunk(out, "IHDR", ihdr);
  // Type 3 is palette, which needs a PLTE chunk; six bytes make two entries.
  if (colourType == 3) PutChunk(out, "PLTE", std::string(6, '\x40'));
  const std::string raw(64, '\0');
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  packed.resize(packedSize);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", "");
  return out;
}

// The colour MakePng gave pixel (x, y), with alpha set to 255 except for RGBA shapes. The quad's
// fields are blue, green, red, so channel 0 is red.
RGBQUAD ExpectedPngQuad(const PngShape& s, int x, int y, uint8_t* alpha) {
  *alpha = 255;
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    const int index = PaletteIndex(x, y, std::min(1 << s.bitDepth, 256));
    // Indices past the written palette are expected to decode as zero.
    return index < s.paletteSize ? PaletteEntry(index) : RGBQUAD{0, 0, 0, 0};
  }
  if (s.colourType == PNG_COLOR_TYPE_RGB_ALPHA) *alpha = Channel(3, x, y);
  return RGBQUAD{Channel(2, x, y), Channel(1, x, y), Channel(0, x, y), 0};
}

namespace {

void PutLE16(std::string& out, uint16_t v) {
  out.push_back(char(v));
  out.push_back(char(v >> 8));
}
void PutLE32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
}

}  // namespace

// A BMP file header followed by a 40-byte info header with no compression; the file size and data
// offset are written as zero and MakeBmp patches them.
std::string MakeBmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t colourCount) {
  std::string out = "BM";
  PutLE32(out, 0);  // file size: not read
  PutLE32(out, 0);
  PutLE32(out, 0);  // data offset: not read
  PutLE32(out, 40);
  PutLE32(out, uint32_t(width));
  PutLE32(out, uint32_t(height));
  PutLE16(out, 1);
  PutLE16(out, bits);
  PutLE32(out, 0);
  PutLE32(out, 0);
  // The horizontal and vertical resolution fields.
  PutLE32(out, 2835);
  PutLE32(out, 2835);
  PutLE32(out, colourCount);
  PutLE32(out, 0);
  return out;
}

RGBTRIPLE BmpPixel(int x, int y) { return RGBTRIPLE{Channel(2, x, y), Channel(1, x, y), Channel(0, x, y)}; }

std::string MakeBmp(const BmpShape& s) {
  std::string out = MakeBmpHeader(s.width, s.height, s.bits, s.colourCount);
  // A colour count of zero means a full 256-entry palette, as in the BMP format.
  const int colours = s.colourCount == 0 ? 256 : int(s.colourCount);
  const int pixelBytes = s.bits == 24 ? 3 : 1;
  // Each row is padded to a multiple of 4 bytes; a 5-pixel 24-bit row is 15 bytes, (15 + 3) & ~3 =
  // 16.
  const int rowBytes = (s.width * pixelBytes + 3) & ~3;
  if (s.bits == 8) {
    for (int i = 0; i < colours; ++i) {
      const RGBQUAD e = PaletteEntry(i);
      out.push_back(char(e.rgbBlue));
      out.push_back(char(e.rgbGreen));
      out.push_back(char(e.rgbRed));
      out.push_back(char(i * 3));  // the reserved byte
    }
  }
  // The data offset field points here.
  const uint32_t offset = uint32_t(out.size());
  // Copies the offset in host byte order over the zero written by MakeBmpHeader at byte 10.
  std::memcpy(out.data() + 10, &offset, 4);
  for (int k = 0; k < s.height; ++k) {
    // BMP rows with positive height run bottom to top, so the first row written is y = height - 1.
    const int y = s.height - 1 - k;
    std::string row;
    for (int x = 0; x < s.width; ++x) {
      if (s.bits == 24) {
        const RGBTRIPLE t = BmpPixel(x, y);
        row += {char(t.rgbtBlue), char(t.rgbtGreen), char(t.rgbtRed)};
      } else {
        row.push_back(char(PaletteIndex(x, y, s.indexModulus)));
      }
    }
    row.resize(size_t(rowBytes), '\xEE');  // padding the decoders skip
    out += row;
  }
  const uint32_t size = uint32_t(out.size());
  // Patches the file size field at byte 2 the same way.
  std::memcpy(out.data() + 2, &size, 4);
  return out;
}

// A fixed 256-byte key, each byte computed from its index.
std::vector<uint8_t> MakeGnyKey() {
  std::vector<uint8_t> key(256);
  for (int i = 0; i < 256; ++i) key[size_t(i)] = uint8_t(i * 167 + 91);
  return key;
}

// Width and height as little-endian 32-bit values, then blue, green, red triples row by row, with
// every byte, header included, XORed with key[i % 256].
std::string MakeGny(int32_t width, int32_t height, const uint8_t* key) {
  std::string out;
  PutLE32(out, uint32_t(width));
  PutLE32(out, uint32_t(height));
  // Forged sizes get the header alone.
  const bool forged = width <= 0 || height <= 0 || int64_t(width) * height > 1 << 20;
  for (int y = 0; y < height && !forged; ++y) {
    for (int x = 0; x < width; ++x) {
      const RGBTRIPLE t = BmpPixel(x, y);
      out += {char(t.rgbtBlue), char(t.rgbtGreen), char(t.rgbtRed)};
    }
  }
  for (size_t i = 0; i < out.size(); ++i) out[i] = char(uint8_t(out[i]) ^ key[i % 256]);
  return out;
}

// Red rises left to right, green top to bottom and blue along the diagonal, each reaching 255 at
// the far edge; the max(..., 1) keeps a 1-pixel side from dividing by zero.
RGBTRIPLE JpegPixel(int x, int y, int width, int height) {
  const int r = x * 255 / std::max(width - 1, 1);
  const int g = y * 255 / std::max(height - 1, 1);
  const int b = (x + y) * 255 / std::max(width + height - 2, 1);
  return RGBTRIPLE{uint8_t(b), uint8_t(g), uint8_t(r)};
}

namespace {

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// Replaces libjpeg's exiting error handler; the error manager is the first member of JpegError, so
// the cast recovers the jump buffer.
[[noreturn]] void JpegJump(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegQuiet(j_common_ptr) {}

// libjpeg may longjmp back here: no object lives in this frame. The
// picture is width x height samples of components bytes.
bool EncodeJpeg(const JpegShape& s, const uint8_t* samples, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegJump;
  error.pub.output_message = JpegQuiet;
  // Reached again only through JpegJump; the compressor is destroyed and false returned.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates the output buffer and stores its address and size through buffer and size;
  // the caller frees it.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = JDIMENSION(s.width);
  info.image_height = JDIMENSION(s.height);
  info.input_components = s.grey ? 1 : 3;
  info.in_color_space = s.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, s.quality, TRUE);
  // Sampling factors of 1 on every component, so colour is not subsampled.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  if (s.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Each scanline starts width * components bytes after the previous one.
    JSAMPROW rows[1] = {const_cast<uint8_t*>(samples) + size_t(info.next_scanline) * size_t(s.width) *
                                                            size_t(info.input_components)};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

// Decodes into red, green, blue rows of a block the caller sized after a
// first call with out null (which reads the header only).
bool DecodeJpeg(const std::string& file, uint8_t* out, int* width, int* height) {
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JpegJump;
  error.pub.output_message = JpegQuiet;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
  // Fills in the size before any pixels are decoded, so a null out only reports width and height.
  jpeg_read_header(&info, TRUE);
  *width = int(info.image_width);
  *height = int(info.image_height);
  if (out) {
    // Asks for RGB output, so grey files are also written as three bytes per pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW rows[1] = {out + size_t(info.output_scanline) * info.output_width * 3};
      jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
  }
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

// Lays out JpegPixel samples row by row and compresses them; the result is copied into a string
// before the libjpeg buffer is freed.
std::string MakeJpeg(const JpegShape& s) {
  const int components = s.grey ? 1 : 3;
  std::vector<uint8_t> samples(size_t(s.width) * size_t(s.height) * size_t(components));
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      const RGBTRIPLE t = JpegPixel(x, y, s.width, s.height);
      uint8_t* p = samples.data() + (size_t(y) * size_t(s.width) + size_t(x)) * size_t(components);
      if (s.grey) {
        // Grey pictures take the green value, the vertical gradient.
        p[0] = t.rgbtGreen;
      } else {
        p[0] = t.rgbtRed;
        p[1] = t.rgbtGreen;
        p[2] = t.rgbtBlue;
      }
    }
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpeg(s, samples.data(), &buffer, &size);
  std::string out = ok ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
  // Freed on both paths, after the copy.
  std::free(buffer);
  if (!ok) throw std::runtime_error("fixture jpeg failed");
  return out;
}

// Encodes a default JpegShape and overwrites the frame header's height and width with the given
// values, keeping the pixel data of the real picture.
std::string MakeForgedJpeg(uint16_t width, uint16_t height, bool progressive) {
  JpegShape shape;
  shape.progressive = progressive;
  std::string file = MakeJpeg(shape);
  const char marker = progressive ? '\xC2' : '\xC0';
  // After the FF C0 or FF C2 marker come a two-byte length and a one-byte precision, so height is
  // at +5 and width at +7; i + 9 < size keeps +8 inside the file.
  for (size_t i = 0; i + 9 < file.size(); ++i) {
    if (file[i] == '\xFF' && file[i + 1] == marker) {
      file[i + 5] = char(height >> 8);
      file[i + 6] = char(height);
      file[i + 7] = char(width >> 8);
      file[i + 8] = char(width);
      return file;
    }
  }
  // Reached only if the encoded file has no frame header of the expected kind.
  throw std::runtime_error("no frame header");
}

// A first pass reads the size so the buffer can be allocated, then a second pass decodes; the
// result is reordered to blue, green, red triples.
bool DecodeJpegOracle(const std::string& file, std::vector<uint8_t>* triples, int* width, int* height) {
  if (!DecodeJpeg(file, nullptr, width, height)) return false;
  std::vector<uint8_t> rgb(size_t(*width) * size_t(*height) * 3);
  if (!DecodeJpeg(file, rgb.data(), width, height)) return false;
  triples->resize(rgb.size());
  for (size_t i = 0; i < rgb.size(); i += 3) {
    (*triples)[i] = rgb[i + 2];
    (*triples)[i + 1] = rgb[i + 1];
    (*triples)[i + 2] = rgb[i];
  }
  return true;
}

// stb_image is asked for 4 channels, so the result is red, green, blue, alpha whatever the file
// holds; an empty vector means it refused the file.
std::vector<uint8_t> StbDecode(const std::string& file, int* width, int* height) {
  int channels = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), width,
                                        height, &channels, 4);
  if (!data) return {};
  std::vector<uint8_t> out(data, data + size_t(*width) * size_t(*height) * 4);
  stbi_image_free(data);
  return out;
}

std::vector<uint8_t> FromTriples(const std::vector<uint8_t>& triples, TPixFormat format) {
  const uint32_t count = uint32_t(triples.size() / 3);
  // Sized from the format table's bytes per pixel times the pixel count; bytes past a whole triple
  // are dropped by the division above.
  std::vector<uint8_t> out(size_t(count) * _FormatAndDepthTable[format]);
  _RGBTRIPLEcpyToProcTable[format](out.data(), triples.data(), count);
  return out;
}

std::vector<uint8_t> FromQuads(const std::vector<uint8_t>& quads, TPixFormat format) {
  const uint32_t count = uint32_t(quads.size() / 4);
  std::vector<uint8_t> out(size_t(count) * _FormatAndDepthTable[format]);
  _RGBQUADcpyToProcTable[format](out.data(), quads.data(), count);
  return out;
}

// Reads from position, returning fewer bytes at the end and 0 once position is at or past it.
int64_t FaultyStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // The hook fires when the read would reach past raiseAfter, before any bytes are copied.
  if (raise && position_ + count > raiseAfter) raise();
  const int64_t left = int64_t(data_.size()) - position_;
  const int64_t n = std::max<int64_t>(0, std::min(count, left));
  if (n > 0) std::memcpy(buffer, data_.data() + position_, size_t(n));
  position_ += n;
  return n;
}

// Appends at the end of the data whatever the position, then moves position to the new end.
int64_t FaultyStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (raise && int64_t(data_.size()) + count > raiseAfter) raise();
  // Only the bytes that fit under writeLimit are kept, and that count is returned, so a full
  // stream reports a short write.
  const int64_t room = std::max<int64_t>(0, writeLimit - int64_t(data_.size()));
  const int64_t n = std::min(count, room);
  data_.append(static_cast<const char*>(buffer), size_t(n));
  position_ = int64_t(data_.size());
  return n;
}

// A result below zero is refused with -1 and the position unchanged; positions past the end are
// allowed.
int64_t FaultyStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : int64_t(data_.size());
  if (base + offset < 0) return -1;
  position_ = base + offset;
  return position_;
}

namespace {

// Shared by all HeapWatch objects, since the heap watch callback is a plain function.
std::atomic<size_t> largest{0};

void Record(size_t bytes) noexcept {
  size_t seen = largest.load();
  // On failure compare_exchange_weak reloads seen, so the loop ends once bytes is no larger than
  // the stored value or the swap succeeds.
  while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
  }
}

}  // namespace

// Clears the record and installs Record as the heap's watch.
HeapWatch::HeapWatch() {
  largest = 0;
  SetGlobalHeapWatch(Record);
}

// Removes the watch; the recorded value stays in the shared atomic until the next HeapWatch clears
// it.
HeapWatch::~HeapWatch() { SetGlobalHeapWatch(nullptr); }

size_t HeapWatch::Largest() const { return largest.load(); }

}  // namespace picfix
