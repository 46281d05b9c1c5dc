// Transition resource generator. Every pattern is computed in doubles and
// then stretched so that the mask spans exactly 0..255; the noise mask
// uses a fixed linear congruential sequence. The distance table uses an
// integer square root: with S = (2dx + 1)^2 + (2dy + 1)^2 = 4 D^2, the
// rounded D is (isqrt(S) + 1) / 2 (S is even, so no ties).
#include "tools/fxdata/FxData.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace fxdata {

// Entry i is the file name MakeAll gives to MakeFadeMask(i), so reordering these names changes
// which pattern each file holds.
const char* const kFadeMaskNames[kFadeMaskCount] = {
    "FadeMask00_BlindR.bmp",    "FadeMask01_BlindL.bmp",     "FadeMask02_VarloR.bmp",
    "FadeMask03_VarloL.bmp",    "FadeMask04_Circle.bmp",     "FadeMask05_CircleR.bmp",
    "FadeMask06_Clock.bmp",     "FadeMask07_Swirl.bmp",      "FadeMask08_Crystal.bmp",
    "FadeMask09_StripesB.bmp",  "FadeMask10_StripesN.bmp",   "FadeMask11_Star.bmp",
    "FadeMask12_Radiation.bmp", "FadeMask13_RadiationR.bmp", "FadeMask14_Windmill.bmp",
    "FadeMask15_Naruto.bmp",    "FadeMask16_Noise.bmp",
};
// The halo pictures are 24-bit BMPs drawn by MakeHaloBack and MakeHaloSprite.
const char* const kHaloBackName = "HaloBack.bmp";
// Entry i names the picture MakeHaloSprite(i) draws, so this order must stay in step with the
// kSprites table there.
const char* const kHaloSpriteNames[kHaloSpriteCount] = {"HaloBlueB.bmp", "HaloYellowB.bmp", "HaloYellowS.bmp",
                                                         "HaloBlueS.bmp", "HaloGreen.bmp"};

namespace {

// Half the screen each way: dx runs 0..319 and dy 0..239, so the table holds 76800 two-byte
// entries.
constexpr int kDistWidth = 320;
constexpr int kDistHeight = 240;
// Rows of the multiplier table: a runs 0..31, and a = 31 gives the full swing of plus or minus 8.
constexpr int kAmplitudes = 32;
// Entries a row: w runs 0..254, so w - 127 spans -127..127, symmetric about the middle entry.
constexpr int kAmplitudeRow = 255;
constexpr uint32_t kBmpFileHeader = 14;
constexpr uint32_t kBmpInfoHeader = 40;
constexpr uint32_t kPaletteEntries = 256;
constexpr int32_t kPixelsPerMetre = 2835;  // 72 dpi

// The floor of the square root; the double estimate can be off by one either way, so both loops
// correct it, with 64-bit products so r * r cannot wrap. For example, v = 24 gives 4, since 16 <=
// 24 < 25.
uint32_t ISqrt(uint32_t v) {
  uint32_t r = uint32_t(std::sqrt(double(v)));
  while (uint64_t(r) * r > v) --r;
  while (uint64_t(r + 1) * (r + 1) <= v) ++r;
  return r;
}

// n / d rounded half away from zero, d > 0.
int32_t RoundDiv(int32_t n, int32_t d) { return n >= 0 ? (2 * n + d) / (2 * d) : -((-2 * n + d) / (2 * d)); }

// Little-endian: low byte first, as BMP headers and the .bin tables need.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// bytes is 1 (grey, with palette) or 3 (B, G, R). Rows are padded to a multiple of 4: a 17-pixel
// 24-bit row is 51 bytes, stored in 52. The pixel data starts at 54, or at 1078 after the
// 1024-byte palette.
std::vector<uint8_t> EncodeBmp(int32_t width, int32_t height, int bytes, const std::vector<uint8_t>& pixels) {
  const uint32_t stride = (uint32_t(width) * bytes + 3) & ~3u;
  const uint32_t palette = bytes == 1 ? kPaletteEntries * 4 : 0;
  const uint32_t offset = kBmpFileHeader + kBmpInfoHeader + palette;
  const uint32_t image = stride * uint32_t(height);
  std::vector<uint8_t> out;
  out.reserve(offset + image);
  out.push_back('B');
  out.push_back('M');
  // The whole file's size: headers, palette and pixel rows.
  Put32(out, offset + image);
  // Two reserved 16-bit fields, both zero.
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, kBmpInfoHeader);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // positive: bottom-up
  Put16(out, 1);
  // Bits a pixel: 8 or 24.
  Put16(out, uint32_t(bytes * 8));
  Put32(out, 0);  // no compression
  Put32(out, image);
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  // Colours used: the full 256-entry palette for 8-bit, none for 24-bit.
  Put32(out, bytes == 1 ? kPaletteEntries : 0);
  // Important colours: zero, meaning all of them.
  Put32(out, 0);
  if (bytes == 1) {
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
      for (int c = 0; c < 3; ++c) out.push_back(uint8_t(i));
      out.push_back(0);
    }
  }
  // Input rows are top-row-first, but a positive height means bottom-up, so the rows are written
  // from the last to the first.
  for (int32_t y = height - 1; y >= 0; --y) {
    const uint8_t* row = pixels.data() + size_t(y) * size_t(width) * bytes;
    out.insert(out.end(), row, row + size_t(width) * bytes);
    // Pads the row with zero bytes up to the stride.
    out.resize(out.size() + (stride - uint32_t(width) * bytes), 0);
  }
  return out;
}

// Stretches values to span 0..255.
std::vector<uint8_t> Normalise(const std::vector<double>& v) {
  // The smallest value becomes 0 and the largest 255. For the blinds mask the values run -39..0,
  // so x % 40 == 0 maps to 255 and x % 40 == 39 maps to 0.
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  const double low = *lo, span = *hi - *lo;
  std::vector<uint8_t> out(v.size());
  for (size_t i = 0; i < v.size(); ++i)
    out[i] = span > 0 ? uint8_t(std::lround((v[i] - low) * 255.0 / span)) : 0;
  return out;
}

// Always in [0, 1), also for negatives: Frac(-0.25) is 0.75. This keeps the angle-based masks in
// one turn.
double Frac(double x) { return x - std::floor(x); }

}  // namespace

std::vector<uint8_t> MakeWaterDistTable() {
  std::vector<uint8_t> out;
  out.reserve(size_t(kDistWidth) * kDistHeight * 2);
  for (uint32_t dy = 0; dy < kDistHeight; ++dy) {
    for (uint32_t dx = 0; dx < kDistWidth; ++dx) {
      // For example, (dx, dy) = (3, 4) gives s = 49 + 81 = 130, isqrt 11 and (11 + 1) / 2 = 6, the
      // rounding of sqrt(32.5) = 5.70. The largest s, 637762, fits easily.
      const uint32_t s = (2 * dx + 1) * (2 * dx + 1) + (2 * dy + 1) * (2 * dy + 1);
      Put16(out, (ISqrt(s) + 1) / 2);
    }
  }
  return out;
}

std::vector<uint8_t> MakeWaterSinTable() {
  std::vector<uint8_t> out(256);
  for (int p = 0; p < 256; ++p) {
    // p = 64 gives 254 and p = 192 gives 0; the clamp keeps any rounding inside 0..254.
    const long v = std::lround(127.0 + 127.0 * std::sin(2.0 * std::numbers::pi * p / 256.0));
    out[size_t(p)] = uint8_t(std::clamp(v, 0L, 254L));
  }
  return out;
}

std::vector<uint8_t> MakeWaterMultiTable() {
  std::vector<uint8_t> out;
  out.reserve(size_t(kAmplitudes) * kAmplitudeRow);
  for (int32_t a = 0; a < kAmplitudes; ++a) {
    // Row a scales the signed offset w - 127 by 8a / (31 * 127). At a = 31, w = 254 gives 127 + 8
    // = 135 and w = 0 gives 119; row 0 is all 127.
    for (int32_t w = 0; w < kAmplitudeRow; ++w) out.push_back(uint8_t(127 + RoundDiv(8 * a * (w - 127), 31 * 127)));
  }
  return out;
}

std::vector<uint8_t> MakeFadeMask(int index) {
  constexpr int32_t W = kScreenWidth, H = kScreenHeight;
  constexpr double kTau = 2.0 * std::numbers::pi;
  std::vector<double> v(size_t(W) * H);
  // Index 16 is the noise mask; it is drawn from the sequence, not from the geometry below.
  if (index == 16) {
    // Noise: a fixed sequence, so the file is the same on every run.
    uint32_t state = 0x2545F491u;
    for (auto& x : v) {
      state = state * 1664525u + 1013904223u;
      // Only the top 8 bits of the state are used, so each value is 0..255.
      x = double(state >> 24);
    }
    // Pinning the first two values to 0 and 255 gives Normalise low = 0 and span = 255, so its
    // stretch leaves every value as it is.
    v[0] = 0;
    v[1] = 255;
    return Normalise(v);
  }
  // Pixel centres are measured from the screen centre; rmax is half the diagonal, hypot(320, 240)
  // = 400.
  const double cx = W / 2.0, cy = H / 2.0, rmax = std::hypot(cx, cy);
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const double px = x + 0.5 - cx, py = y + 0.5 - cy;
      const double r = std::hypot(px, py) / rmax;            // 0 at the centre, 1 at the corners
      // atan2(px, -py) is 0 straight up and pi/2 to the right, since y grows downward; so turn is
      // 0.25 at three o'clock.
      const double turn = Frac(std::atan2(px, -py) / kTau);  // 0 at twelve o'clock, clockwise
      double value = 0;
      // Normalise maps the lowest value to grey 0, so negating a pattern flips which end of it
      // gets the low grey.
      switch (index) {
        case 0: value = -double(x % 40); break;        // blinds, each opening to the right
        case 1: value = double(x % 40); break;         // blinds, to the left
        case 2: value = -double(x); break;             // sweep to the right
        case 3: value = double(x); break;              // sweep to the left
        case 4: value = -r; break;                     // circle from the centre
        case 5: value = r; break;                      // circle from the corners
        case 6: value = -turn; break;                  // clock hand
        case 7: value = -Frac(turn + r); break;        // swirl
        // Manhattan distance from the centre (39.5, 39.5) of each 80-pixel cell: diamonds tiled
        // across the screen.
        case 8: value = -(std::abs((x % 80) - 39.5) + std::abs((y % 80) - 39.5)); break;  // crystals
        case 9: value = -double(y % 48); break;        // broad stripes
        case 10: value = -double(y % 12); break;       // narrow stripes
        // Dividing r by 1 + 0.45 cos(5 * tau * turn) stretches it at five angles, which gives five
        // points.
        case 11: value = -r / (1.0 + 0.45 * std::cos(5.0 * kTau * turn)); break;  // star
        case 12: value = std::cos(12.0 * kTau * turn); break;                     // rays
        case 13: value = -Frac(12.0 * turn); break;                               // rays turning
        case 14: value = -Frac(4.0 * turn); break;                                // windmill
        case 15: value = -Frac(turn + 3.0 * r); break;                            // spiral
        // Any index other than 0..16 leaves every value 0, and Normalise then returns an all-zero
        // mask.
        default: break;
      }
      v[size_t(y) * W + x] = value;
    }
  }
  return Normalise(v);
}

TRgbPicture MakeHaloBack() {
  TRgbPicture p{kScreenWidth, kScreenHeight, std::vector<uint8_t>(size_t(kScreenWidth) * kScreenHeight * 3)};
  const double cx = kScreenWidth / 2.0, cy = kScreenHeight / 2.0, rmax = std::hypot(cx, cy);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      // k is 1 at the centre and 0 at the corners; squaring it concentrates the glow in the
      // middle.
      const double k = 1.0 - std::hypot(x + 0.5 - cx, y + 0.5 - cy) / rmax;
      const double glow = 64.0 * k * k;
      uint8_t* px = &p.bgr[(size_t(y) * p.width + x) * 3];
      // At the centre glow is 64, giving B 64, G 54 and R 45.
      px[0] = uint8_t(std::lround(glow));
      px[1] = uint8_t(std::lround(glow * 0.85));
      px[2] = uint8_t(std::lround(glow * 0.7));
    }
  }
  return p;
}

TRgbPicture MakeHaloSprite(int index) {
  struct TSprite {
    int32_t size;
    uint8_t r, g, b;
  };
  static constexpr TSprite kSprites[kHaloSpriteCount] = {
      {128, 64, 128, 255},  // blue, big
      {128, 255, 224, 64},  // yellow, big
      {64, 255, 224, 64},   // yellow, small
      {64, 64, 128, 255},   // blue, small
      {96, 64, 255, 96},    // green
  };
  // An out-of-range index is clamped, so it gets the first or last sprite.
  const TSprite& s = kSprites[std::clamp(index, 0, kHaloSpriteCount - 1)];
  TRgbPicture p{s.size, s.size, std::vector<uint8_t>(size_t(s.size) * s.size * 3)};
  const double c = s.size / 2.0;
  for (int32_t y = 0; y < s.size; ++y) {
    for (int32_t x = 0; x < s.size; ++x) {
      const double d = std::hypot(x + 0.5 - c, y + 0.5 - c) / c;
      // Brightness falls with the square of distance and is 0 at and beyond radius c, so the
      // square's corners stay black.
      const double k = d < 1.0 ? (1.0 - d) * (1.0 - d) : 0.0;
      uint8_t* px = &p.bgr[(size_t(y) * s.size + x) * 3];
      px[0] = uint8_t(std::lround(s.b * k));
      px[1] = uint8_t(std::lround(s.g * k));
      px[2] = uint8_t(std::lround(s.r * k));
    }
  }
  return p;
}

std::vector<uint8_t> EncodeBmp8(int32_t width, int32_t height, const std::vector<uint8_t>& grey) {
  return EncodeBmp(width, height, 1, grey);
}

std::vector<uint8_t> EncodeBmp24(const TRgbPicture& picture) {
  return EncodeBmp(picture.width, picture.height, 3, picture.bgr);
}

std::vector<TFxFile> MakeAll() {
  std::vector<TFxFile> files;
  files.push_back({"WaterDistTbl.bin", MakeWaterDistTable()});
  files.push_back({"WaterSinTbl.bin", MakeWaterSinTable()});
  files.push_back({"WaterMultiTbl.bin", MakeWaterMultiTable()});
  for (int i = 0; i < kFadeMaskCount; ++i)
    files.push_back({kFadeMaskNames[i], EncodeBmp8(kScreenWidth, kScreenHeight, MakeFadeMask(i))});
  files.push_back({kHaloBackName, EncodeBmp24(MakeHaloBack())});
  for (int i = 0; i < kHaloSpriteCount; ++i) files.push_back({kHaloSpriteNames[i], EncodeBmp24(MakeHaloSprite(i))});
  return files;
}

bool WriteAll(const std::string& dir, std::ostream& err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Errors from making the folder are ignored; the is_directory check below decides.
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    err << "mkfxdata: cannot make folder " << dir << "\n";
    return false;
  }
  // Every file is built in memory first; writing stops at the first failure and leaves earlier
  // files in place.
  for (const TFxFile& f : MakeAll()) {
    const fs::path path = fs::path(dir) / f.name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    // Closing before the test means a failed final flush also counts as a write failure.
    out.close();
    if (!out) {
      err << "mkfxdata: cannot write " << path.string() << "\n";
      return false;
    }
  }
  return true;
}

int MkFxDataMain(const std::vector<std::string>& args, std::ostream& err) {
  // Exactly one non-empty argument, and none starting with '-', so an option is never taken for
  // the folder.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    err << "usage: mkfxdata OUTDIR\n";
    return kFxUsage;
  }
  return WriteAll(args[0], err) ? kFxOk : kFxWriteFailed;
}

}  // namespace fxdata
