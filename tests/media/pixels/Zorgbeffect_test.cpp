/*
 * Tests a set of pixel-row effect kernels: cross-fade, halving, saturating add and subtract,
 * alpha-channel blends, tone scaling, greyscale and byte-row alpha operations, across 8-, 16-, 24-
 * and 32-bit formats. Each kernel is wrapped into one Run signature in kKernels, together with its
 * family, its format and, where it exists, its _MMX twin. EffectModel recomputes the expected row
 * pixel by pixel from the formulas, with floor division. The tests run the plain and twin paths
 * against that model on random, exhaustive and worked inputs. They also check the dispatch tables,
 * parameter clamping, alignment, bounds through guarded pages, and independence between threads.
 */
#include "media/pixels/Zorgbeffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/media/pixels/GuardedRow.h"
#include "tests/support/TestSupport.h"

namespace {

using zotest::Bytes;

// The reference model: written from the stated formulas with an explicit
// floor division, no tables and no shifts of negative values.

int FloorDiv(int n, int d) {
  // C++ division truncates toward zero, so a negative quotient with a remainder is moved down by
  // one. For example, n = -255 and d = 128 gives q = -1, then -2. Callers here only pass d = 128
  // or d = 2.
  const int q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

// Groups the kernels by the formula EffectModel applies, which is also the way each kernel reads
// its second row and its parameter.
enum class EffectFamily { Fade, Half, Add, Sub, OutChannel, InChannel, Double, Tone, Grey, Extract, SAdd, SSub };

// One call shape for every kernel: dst, first source, second source or
// alpha row, count, and a parameter that each family reads its own way
// (level = p % 129, the tone, or the alpha-row value).
using Run = void* (*)(void* dst, const void* a, const void* b, uint32_t count, uint32_t p);

// One table entry, with the name that Find looks up and that traces print, the family that picks
// the model formula, and the format that sets the pixel size.
struct Kernel {
  const char* name;
  EffectFamily family;
  int format;  // a TPixFormat, or 0 for an 8-bit row
  Run plain;
  Run twin;  // null when the kernel has none
};

// Turns any 32-bit parameter into a level from 0 to 128, so random p values reach every level. For
// example, 129 gives 0 and 200 gives 71.
int Level(uint32_t p) { return int(p % 129); }

// Cross-fades take their level as an alpha parameter built from Level(p), so the model and the
// kernel see the same level.
#define RUN_FADE(k) \
  [](void* d, const void* a, const void* b, uint32_t n, uint32_t p) { return k(d, a, b, n, SetAlphaParam(Level(p))); }
// Halving needs no parameter, so p is dropped.
#define RUN_HALF(k) [](void* d, const void* a, const void* b, uint32_t n, uint32_t) { return k(d, a, b, n); }
// Single-source kernels (Add, Sub, InChannel, Grey) ignore both the second row and p.
#define RUN_ONE(k) [](void* d, const void* a, const void*, uint32_t n, uint32_t) { return k(d, a, n); }
// Out-channel blends take the alpha row as their third argument and no parameter.
#define RUN_OUT(k) [](void* d, const void* a, const void* b, uint32_t n, uint32_t) { return k(d, a, b, n); }
// Double blends get their level through the double-alpha parameter. This lets a random p reach
// every level from 0 to 128.
#define RUN_DOUBLE(k)                                                 \
  [](void* d, const void* a, const void* b, uint32_t n, uint32_t p) { \
    return k(d, a, b, n, SetDoubleAlphaParam(Level(p)));              \
  }
// Tone kernels take the raw 32-bit p as the tone, placed before the count rather than after it.
#define RUN_TONE(k) [](void* d, const void* a, const void*, uint32_t n, uint32_t p) { return k(d, a, p, n); }
// Byte-row kernels take p as a signed value. The model reads only p % 256 of it.
#define RUN_ROW(k) [](void* d, const void* a, const void*, uint32_t n, uint32_t p) { return k(d, a, int(p), n); }

// #k turns the kernel name into the string that Find matches.
#define PLAIN(k, family, shape, format) {#k, EffectFamily::family, format, RUN_##shape(k), nullptr}
// Pastes _MMX onto the name to bind the twin. The twin then goes through the same wrapper shape,
// so both paths get identical arguments.
#define TWINS(k, family, shape, format) {#k, EffectFamily::family, format, RUN_##shape(k), RUN_##shape(k##_MMX)}

// Format 0 marks the byte-row kernels. For these, PixelBytes is 1 and FieldMasks gives a single
// 0xFF field.
const Kernel kKernels[] = {
    PLAIN(RGBAlpha16_565, Fade, FADE, pf16_565),
    PLAIN(RGBAlpha16_555, Fade, FADE, pf16_555),
    PLAIN(RGBAlpha16_5551, Fade, FADE, pf16_5551),
    PLAIN(RGBAlpha16_4444, Fade, FADE, pf16_4444),
    TWINS(RGBAlpha24_888, Fade, FADE, pf24_888),
    TWINS(RGBAlpha32_888, Fade, FADE, pf32_888),
    TWINS(RGBAlpha32_8888, Fade, FADE, pf32_8888),
    TWINS(RGBAlpha8, Fade, FADE, 0),
    PLAIN(RGBHalf16_565, Half, HALF, pf16_565),
    PLAIN(RGBHalf16_555, Half, HALF, pf16_555),
    PLAIN(RGBHalf16_5551, Half, HALF, pf16_5551),
    PLAIN(RGBHalf16_4444, Half, HALF, pf16_4444),
    TWINS(RGBHalf24_888, Half, HALF, pf24_888),
    TWINS(RGBHalf32_888, Half, HALF, pf32_888),
    TWINS(RGBHalf32_8888, Half, HALF, pf32_8888),
    TWINS(RGBHalf8, Half, HALF, 0),
    PLAIN(RGBAdd16_565, Add, ONE, pf16_565),
    PLAIN(RGBAdd16_555, Add, ONE, pf16_555),
    PLAIN(RGBAdd16_5551, Add, ONE, pf16_5551),
    PLAIN(RGBAdd16_4444, Add, ONE, pf16_4444),
    TWINS(RGBAdd24_888, Add, ONE, pf24_888),
    TWINS(RGBAdd32_888, Add, ONE, pf32_888),
    TWINS(RGBAdd32_8888, Add, ONE, pf32_8888),
    PLAIN(RGBSub16_565, Sub, ONE, pf16_565),
    PLAIN(RGBSub16_555, Sub, ONE, pf16_555),
    PLAIN(RGBSub16_5551, Sub, ONE, pf16_5551),
    PLAIN(RGBSub16_4444, Sub, ONE, pf16_4444),
    TWINS(RGBSub24_888, Sub, ONE, pf24_888),
    TWINS(RGBSub32_888, Sub, ONE, pf32_888),
    TWINS(RGBSub32_8888, Sub, ONE, pf32_8888),
    TWINS(RGBAlphaOutChannel, OutChannel, OUT, pf24_888),
    TWINS(RGBAlphaOutChannel32, OutChannel, OUT, pf32_8888),
    TWINS(RGBAlphaInChannel, InChannel, ONE, pf32_8888),
    TWINS(RGBDoubleAlphaOutChannel, Double, DOUBLE, pf24_888),
    TWINS(RGBDoubleAlphaOutChannel32, Double, DOUBLE, pf32_8888),
    TWINS(RGBTone24, Tone, TONE, pf24_888),
    TWINS(RGBTone32, Tone, TONE, pf32_8888),
    PLAIN(RGBMonochrome24, Grey, ONE, pf24_888),
    PLAIN(RGBMonochrome32, Grey, ONE, pf32_8888),
    TWINS(RGBExtractAlpha, Extract, ROW, 0),
    TWINS(RGBSAddAlpha, SAdd, ROW, 0),
    TWINS(RGBSSubAlpha, SSub, ROW, 0),
};

// The ADD_FAILURE records the test failure first. The abort then ends the run, because a reference
// must be returned and there is no entry to return.
const Kernel& Find(const std::string& name) {
  for (const Kernel& k : kKernels) {
    if (name == k.name) return k;
  }
  ADD_FAILURE() << "no kernel " << name;
  std::abort();
}

// The result is used as bytes per pixel: row sizes are count times this value. Byte-row kernels
// are 1.
int PixelBytes(const Kernel& k) { return k.format == 0 ? 1 : _FormatAndDepthTable[k.format]; }

// Bytes per pixel of the second row: the other source, or the alpha row.
int SecondBytes(const Kernel& k) {
  // A result of 0 means the kernel reads no second row. Callers still allocate at least count
  // bytes through std::max(..., 1), or pass nullptr when the row is guarded.
  switch (k.family) {
    case EffectFamily::Fade:
    case EffectFamily::Half: return PixelBytes(k);
    case EffectFamily::OutChannel:
    case EffectFamily::Double: return 1;
    default: return 0;
  }
}

// Channel-wise families leave the fourth byte of a 32-bit dst alone.
bool KeepsFourthByte(const Kernel& k) {
  // Only these families write just the first three bytes of a pixel, and only 4-byte pixels have a
  // fourth byte to keep.
  const bool channelWise = k.family == EffectFamily::OutChannel || k.family == EffectFamily::InChannel ||
                           k.family == EffectFamily::Double || k.family == EffectFamily::Tone || k.family == EffectFamily::Grey;
  return channelWise && PixelBytes(k) == 4;
}

// The fields of a pixel read as a little-endian number. The bit above the
// colours of 555 and 5551 and the alpha nibble of 4444 are fields too.
std::vector<uint32_t> FieldMasks(int format) {
  // Masks apply to the little-endian value from LoadEffectPixel. For example, the 565 green field
  // is 0x07E0, which holds values 0 to 63 above five blue bits. The model treats each mask as an
  // independent field.
  switch (format) {
    case pf16_565: return {0xF800, 0x07E0, 0x001F};
    case pf16_555:
    case pf16_5551: return {0x8000, 0x7C00, 0x03E0, 0x001F};
    case pf16_4444: return {0xF000, 0x0F00, 0x00F0, 0x000F};
    case pf24_888: return {0xFF0000, 0xFF00, 0xFF};
    case pf32_888:
    case pf32_8888: return {0xFF000000, 0xFF0000, 0xFF00, 0xFF};
    default: return {0xFF};
  }
}

// Byte i supplies bits 8i to 8i+7, so bytes 34 12 read as 0x1234.
uint32_t LoadEffectPixel(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// The inverse of LoadEffectPixel. It keeps only the low `bytes` bytes of v.
void StoreEffectPixel(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Masks the field and shifts it down to bit 0. For example, FieldOf(0x0841, 0x07E0) is 2, and
// FieldOf(mask, mask) is the largest value the field can hold.
int FieldOf(uint32_t pixel, uint32_t mask) { return int((pixel & mask) >> std::countr_zero(mask)); }

// The expected dst of one call. dst holds the destination's bytes before the
// call; a and b are the sources as they were before the call.
void EffectModel(const Kernel& k, uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t count, uint32_t p) {
  // Walks the row one pixel at a time and writes the expected result into dst in place. For this
  // to work, a and b must not overlap dst, and b must hold count pixels when the family reads it.
  const int px = PixelBytes(k);
  const int level = Level(p);
  const std::vector<uint32_t> masks = FieldMasks(k.format);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* d = dst + size_t(i) * px;
    const uint8_t* s = a + size_t(i) * px;
    switch (k.family) {
      case EffectFamily::Fade:
      case EffectFamily::Half:
      case EffectFamily::Add:
      case EffectFamily::Sub: {
        // Fade and Half combine the two sources, Add and Sub dst and source.
        const bool twoSources = k.family == EffectFamily::Fade || k.family == EffectFamily::Half;
        // Fade and Half combine a with b and overwrite dst. Add and Sub combine dst's old value
        // with a.
        const uint32_t x = LoadEffectPixel(twoSources ? s : d, px);
        const uint32_t y = LoadEffectPixel(twoSources ? b + size_t(i) * px : s, px);
        uint32_t out = 0;
        for (uint32_t mask : masks) {
          const int fx = FieldOf(x, mask), fy = FieldOf(y, mask);
          // This is the saturation bound for Add. For 565 red it is 31.
          const int largest = FieldOf(mask, mask);
          int f = 0;
          // A floor-divided step toward fy. Fading 255 toward 0 at level 1 gives 255 +
          // floor(-255/128) = 253, while fading 0 toward 255 gives 1. Level 0 yields fx and level
          // 128 yields fy.
          if (k.family == EffectFamily::Fade) f = fx + FloorDiv((fy - fx) * level, 128);
          // Half is exactly the level-64 fade, because fx + floor((fy - fx) / 2) equals floor((fx
          // + fy) / 2).
          if (k.family == EffectFamily::Half) f = FloorDiv(fx + fy, 2);
          // On a one-bit field such as the top bit of 555, this clamp makes Add an OR. Likewise,
          // Sub below keeps a bit only when the source lacks it.
          if (k.family == EffectFamily::Add) f = std::min(fx + fy, largest);
          if (k.family == EffectFamily::Sub) f = std::max(fx - fy, 0);
          out |= uint32_t(f) << std::countr_zero(mask);
        }
        StoreEffectPixel(d, out, px);
        break;
      }
      case EffectFamily::OutChannel:
      case EffectFamily::InChannel:
      case EffectFamily::Double: {
        int w = 0;
        // Maps alpha 0..255 onto weight 0..128. Alpha 255 gives 128 and copies the source; alpha 1
        // gives 1.
        if (k.family == EffectFamily::OutChannel) w = FloorDiv(b[i] + 1, 2);
        // The in-channel blend takes its alpha from the source pixel's fourth byte, so it only
        // applies to 32-bit pixels.
        if (k.family == EffectFamily::InChannel) w = FloorDiv(s[3] + 1, 2);
        // Scales alpha by level over 255, truncating. Alpha 255 at level 128 gives 128, and level
        // 0 always gives 0, which keeps dst.
        if (k.family == EffectFamily::Double) w = b[i] * level / 255;
        // Moves each of the three colour bytes toward the source by w/128, rounding down. With d =
        // 0, s = 0x80 and w = 1, the result is 1. Byte 3 is never written, which is why
        // KeepsFourthByte holds for these families.
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(d[c] + FloorDiv((s[c] - d[c]) * w, 128));
        break;
      }
      case EffectFamily::Tone:
        // Byte c of p scales channel c, with 128 meaning unchanged, and the result clamps at 255.
        // Tone 0x40 on 100 gives 6400 / 128 = 50. The top byte of p is never read.
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255, s[c] * int((p >> (8 * c)) & 0xFF) / 128));
        break;
      case EffectFamily::Grey: {
        // A truncating mean. For example, (255 + 255 + 254) / 3 = 254. Any fourth byte is left as
        // it was.
        const int g = (s[0] + s[1] + s[2]) / 3;
        d[0] = d[1] = d[2] = uint8_t(g);
        break;
      }
      case EffectFamily::Extract:
      case EffectFamily::SAdd:
      case EffectFamily::SSub: {
        // A signed value that was wrapped to uint32 keeps its residue. For example, -300 becomes
        // 212.
        const int v = int(p % 256);
        const int sum = std::min(255, s[0] + v);
        // Extract maps the saturated sum 240..255 onto 0..255 in steps of 17, and anything below
        // 240 gives 0. For example, 0xF1 with v = 0 gives 0x11.
        if (k.family == EffectFamily::Extract) d[0] = uint8_t(sum < 240 ? 0 : (sum - 240) * 17);
        if (k.family == EffectFamily::SAdd) d[0] = uint8_t(sum);
        // Subtraction uses the raw source byte, not the saturated sum.
        if (k.family == EffectFamily::SSub) d[0] = uint8_t(std::max(0, s[0] - v));
        break;
      }
    }
  }
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  // Each byte is the low byte of one generator draw, so a given seed always builds the same rows.
  for (auto& x : v) x = uint8_t(rng());
  return v;
}

// The paths of a kernel: plain, and its twin when it has one.
std::vector<std::pair<const char*, Run>> Paths(const Kernel& k) {
  // The plain path is always listed first, so traces name the path that failed.
  std::vector<std::pair<const char*, Run>> paths = {{"plain", k.plain}};
  if (k.twin) paths.push_back({"twin", k.twin});
  return paths;
}

// Looks up each format directly in the eight dispatch tables. The pfNone entry must be null in
// every table. 16-bit formats have no _MMX kernels, so their MMX table entries must hold the plain
// ones.
TEST(Zorgbeffect, TablesHoldTheKernelsOfEachFormat) {
  struct Row {
    TPixFormat format;
    TRGBAlphaProc alpha, alphaMmx;
    TRGBHalfProc half, halfMmx;
    TRGBAddProc add, addMmx, sub, subMmx;
  };
  const Row rows[] = {
      {pfNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {pf16_565, RGBAlpha16_565, RGBAlpha16_565, RGBHalf16_565, RGBHalf16_565, RGBAdd16_565, RGBAdd16_565,
       RGBSub16_565, RGBSub16_565},
      {pf16_555, RGBAlpha16_555, RGBAlpha16_555, RGBHalf16_555, RGBHalf16_555, RGBAdd16_555, RGBAdd16_555,
       RGBSub16_555, RGBSub16_555},
      {pf16_5551, RGBAlpha16_5551, RGBAlpha16_5551, RGBHalf16_5551, RGBHalf16_5551, RGBAdd16_5551, RGBAdd16_5551,
       RGBSub16_5551, RGBSub16_5551},
      {pf16_4444, RGBAlpha16_4444, RGBAlpha16_4444, RGBHalf16_4444, RGBHalf16_4444, RGBAdd16_4444, RGBAdd16_4444,
       RGBSub16_4444, RGBSub16_4444},
      {pf24_888, RGBAlpha24_888, RGBAlpha24_888_MMX, RGBHalf24_888, RGBHalf24_888_MMX, RGBAdd24_888,
       RGBAdd24_888_MMX, RGBSub24_888, RGBSub24_888_MMX},
      {pf32_888, RGBAlpha32_888, RGBAlpha32_888_MMX, RGBHalf32_888, RGBHalf32_888_MMX, RGBAdd32_888,
       RGBAdd32_888_MMX, RGBSub32_888, RGBSub32_888_MMX},
      {pf32_8888, RGBAlpha32_8888, RGBAlpha32_8888_MMX, RGBHalf32_8888, RGBHalf32_8888_MMX, RGBAdd32_8888,
       RGBAdd32_8888_MMX, RGBSub32_8888, RGBSub32_8888_MMX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.format));
    EXPECT_EQ(RGBAlphaProcTable[r.format], r.alpha);
    EXPECT_EQ(RGBAlphaMMXProcTable[r.format], r.alphaMmx);
    EXPECT_EQ(RGBHalfProcTable[r.format], r.half);
    EXPECT_EQ(RGBHalfMMXProcTable[r.format], r.halfMmx);
    EXPECT_EQ(RGBAddProcTable[r.format], r.add);
    EXPECT_EQ(RGBAddMMXProcTable[r.format], r.addMmx);
    EXPECT_EQ(RGBSubProcTable[r.format], r.sub);
    EXPECT_EQ(RGBSubMMXProcTable[r.format], r.subMmx);
  }
}

TEST(Zorgbeffect, ParametersAreClampedAndStartAtLevelZero) {
  // Each pair is an input level and the level it must clamp to, from below 0 up to above 128.
  const std::pair<int, int> levels[] = {{-5, 0}, {0, 0}, {1, 1}, {64, 64}, {128, 128}, {129, 128}, {200, 128}};
  for (const auto& [in, want] : levels) {
    EXPECT_EQ(SetAlphaParam(in).Level(), want) << in;
    EXPECT_EQ(SetDoubleAlphaParam(in).Level(), want) << in;
  }
  EXPECT_EQ(TAlphaParam().Level(), 0);
  EXPECT_EQ(TDoubleAlphaParam().Level(), 0);

  // Level 0 by default: the cross-fade gives a, the double blend keeps dst.
  const auto a = Bytes("10 20 30 40 50 60 70 80"), b = Bytes("f0 e0 d0 c0 b0 a0 90 80");
  for (TRGBAlphaProc fade : {RGBAlpha32_888, RGBAlpha32_888_MMX}) {
    std::vector<uint8_t> out(8);
    // A default-constructed parameter is level 0, so the fade must reproduce a. Level 200 clamps
    // to 128 and must reproduce b.
    fade(out.data(), a.data(), b.data(), 2, TAlphaParam());
    EXPECT_EQ(out, a);
    fade(out.data(), a.data(), b.data(), 2, SetAlphaParam(200));
    EXPECT_EQ(out, b);
  }
  for (auto blend : {RGBDoubleAlphaOutChannel32, RGBDoubleAlphaOutChannel32_MMX}) {
    std::vector<uint8_t> dst = a;
    const auto alpha = Bytes("ff ff");
    // Even with alpha 255, weight = 255 * 0 / 255 = 0, so dst stays unchanged.
    blend(dst.data(), b.data(), alpha.data(), 2, TDoubleAlphaParam());
    EXPECT_EQ(dst, a);
  }
}

TEST(Zorgbeffect, EveryKernelMatchesTheModelOnRandomRows) {
  std::mt19937 rng = zotest::SeededRandom(7);
  for (const Kernel& k : kKernels) {
    for (const auto& [path, run] : Paths(k)) {
      SCOPED_TRACE(std::string(k.name) + " " + path);
      for (int round = 0; round < 300; ++round) {
        // Counts run from 0 to 89, and p uses all 32 bits, so every level, tone byte and row value
        // gets drawn.
        const uint32_t count = rng() % 90;
        const uint32_t p = rng();
        const size_t bytes = size_t(count) * PixelBytes(k);
        const auto a = RandomBytes(rng, bytes);
        // Second rows are allocated even when the kernel reads none, so passing b.data() always
        // gives a real row.
        const auto b = RandomBytes(rng, size_t(count) * std::max(SecondBytes(k), 1));
        auto dst = RandomBytes(rng, bytes);
        auto want = dst;
        EffectModel(k, want.data(), a.data(), b.data(), count, p);
        // Every kernel must return dst. The output row is compared only after that check.
        ASSERT_EQ(run(dst.data(), a.data(), b.data(), count, p), dst.data());
        ASSERT_EQ(dst, want) << "round " << round << " count " << count << " p " << p;
      }
    }
  }
}

// Every (a, b) pair of bytes at every level: 8.4 million cases.
TEST(Zorgbeffect, CrossFadeOfBytesMatchesTheModelForAllPairsAndLevels) {
  std::vector<uint8_t> a(65536), b(65536);
  // The low byte of i goes into a and the high byte into b, so the 65536 entries cover every (a,
  // b) pair exactly once.
  for (int i = 0; i < 65536; ++i) a[i] = uint8_t(i), b[i] = uint8_t(i >> 8);
  const Kernel& k = Find("RGBAlpha8");
  std::vector<uint8_t> want(65536), got(65536);
  // Passing the level itself as p works because Level(p) equals p for 0 to 128.
  for (uint32_t level = 0; level <= 128; ++level) {
    EffectModel(k, want.data(), a.data(), b.data(), 65536, level);
    for (const auto& [path, run] : Paths(k)) {
      run(got.data(), a.data(), b.data(), 65536, level);
      ASSERT_EQ(got, want) << path << " level " << level;
    }
  }
}

// Every (source, dst) pair of bytes once: pair j sits in channel j % 3 of
// pixel j / 3. Returns the pixel count.
constexpr uint32_t kPairPixels = (65536 + 2) / 3;

void AllPairs(int px, std::vector<uint8_t>& source, std::vector<uint8_t>& dst) {
  source.assign(size_t(kPairPixels) * px, 0);
  dst.assign(size_t(kPairPixels) * px, 0);
  for (uint32_t j = 0; j < 3 * kPairPixels; ++j) {
    const size_t at = size_t(j / 3) * px + j % 3;
    // The source byte is the high byte of j and the dst byte is the low byte, mirroring the layout
    // of the cross-fade test.
    source[at] = uint8_t(j >> 8);
    dst[at] = uint8_t(j);
  }
  // Fills each fourth dst byte with a varying pattern, so a kernel that rewrites it would differ
  // from the model.
  for (size_t i = 3; px == 4 && i < dst.size(); i += 4) dst[i] = uint8_t(i * 7);
}

// Runs a channel blend over all (source, dst) pairs with each alpha row
// the prepare function makes, on both paths, against the model.
template <class Prepare>
void CheckAllPairs(const Kernel& k, uint32_t p, Prepare prepare) {
  const int px = PixelBytes(k);
  // The alpha row holds one byte per pixel, matching what the out-channel and double blends read.
  std::vector<uint8_t> source, dst, alpha(kPairPixels);
  AllPairs(px, source, dst);
  std::vector<uint8_t> want(dst.size()), got(dst.size());
  for (int a = 0; a < 256; ++a) {
    // Prepare may rewrite source as well as alpha. Because of this, the model reruns for each of
    // the 256 values.
    prepare(a, source, alpha);
    want = dst;
    EffectModel(k, want.data(), source.data(), alpha.data(), kPairPixels, p);
    for (const auto& [path, run] : Paths(k)) {
      // Each path starts from the same untouched dst, so the two paths cannot see each other's
      // writes.
      got = dst;
      run(got.data(), source.data(), alpha.data(), kPairPixels, p);
      ASSERT_EQ(got, want) << k.name << " " << path << " alpha " << a << " p " << p;
    }
  }
}

TEST(Zorgbeffect, ChannelBlendsMatchTheModelForAllSourceDestAndAlpha) {
  const auto alphaRow = [](int a, std::vector<uint8_t>&, std::vector<uint8_t>& alpha) {
    std::fill(alpha.begin(), alpha.end(), uint8_t(a));
  };
  CheckAllPairs(Find("RGBAlphaOutChannel"), 0, alphaRow);
  CheckAllPairs(Find("RGBAlphaOutChannel32"), 0, alphaRow);
  // The in-channel blend reads alpha from each source pixel's fourth byte rather than from a row,
  // so prepare writes the value there.
  CheckAllPairs(Find("RGBAlphaInChannel"), 0, [](int a, std::vector<uint8_t>& source, std::vector<uint8_t>&) {
    for (size_t i = 3; i < source.size(); i += 4) source[i] = uint8_t(a);
  });
}

TEST(Zorgbeffect, DoubleBlendMatchesTheModelForAllSourceDestAndAlpha) {
  std::mt19937 rng = zotest::SeededRandom(11);
  // Covers the clamp ends and the levels around 64, plus one random level.
  std::vector<uint32_t> levels = {0, 1, 63, 64, 65, 127, 128, uint32_t(rng() % 129)};
  const auto alphaRow = [](int a, std::vector<uint8_t>&, std::vector<uint8_t>& alpha) {
    std::fill(alpha.begin(), alpha.end(), uint8_t(a));
  };
  for (uint32_t level : levels) {
    CheckAllPairs(Find("RGBDoubleAlphaOutChannel"), level, alphaRow);
    CheckAllPairs(Find("RGBDoubleAlphaOutChannel32"), level, alphaRow);
  }
}

TEST(Zorgbeffect, ToneMatchesTheModelForAllChannelAndToneBytes) {
  for (const char* name : {"RGBTone24", "RGBTone32"}) {
    const Kernel& k = Find(name);
    const int px = PixelBytes(k);
    // Pixel c holds channel value c in blue, green and red.
    std::vector<uint8_t> source(256 * size_t(px));
    for (int c = 0; c < 256; ++c) {
      // The fourth byte, when there is one, gets 255 - c. This way it differs from the colour
      // bytes, and a kernel that touched it would be caught.
      for (int i = 0; i < px; ++i) source[size_t(c) * px + i] = uint8_t(i == 3 ? 255 - c : c);
    }
    for (uint32_t t = 0; t < 256; ++t) {
      // The same byte in every channel, a different one in the top byte.
      const uint32_t tone = t * 0x010101u + ((t ^ 0x5A) << 24);
      std::vector<uint8_t> want = source;
      EffectModel(k, want.data(), source.data(), nullptr, 256, tone);
      for (const auto& [path, run] : Paths(k)) {
        std::vector<uint8_t> got = source;
        // Runs in place, with dst as the source, which the model cannot do. So the expected result
        // comes from an untouched copy.
        run(got.data(), got.data(), nullptr, 256, tone);
        ASSERT_EQ(got, want) << name << " " << path << " tone " << tone;
      }
    }
  }
}

TEST(Zorgbeffect, AlphaRowsMatchTheModelForAllSourcesAndValues) {
  std::vector<uint8_t> source(256);
  for (int i = 0; i < 256; ++i) source[i] = uint8_t(i);
  for (const char* name : {"RGBExtractAlpha", "RGBSAddAlpha", "RGBSSubAlpha"}) {
    const Kernel& k = Find(name);
    // Only the low byte of the value counts.
    for (int value = -300; value < 600; ++value) {
      std::vector<uint8_t> want(256);
      EffectModel(k, want.data(), source.data(), nullptr, 256, uint32_t(value));
      for (const auto& [path, run] : Paths(k)) {
        std::vector<uint8_t> got(256);
        run(got.data(), source.data(), nullptr, 256, uint32_t(value));
        ASSERT_EQ(got, want) << name << " " << path << " value " << value;
      }
    }
  }
}

// Each field of each 16-bit format over all pairs of its values, the other
// fields random, against the model for the whole pixel.
TEST(Zorgbeffect, SixteenBitFieldsMatchTheModelForAllPairs) {
  std::mt19937 rng = zotest::SeededRandom(5);
  for (const Kernel& k : kKernels) {
    // Byte-row kernels have format 0 and 1-byte pixels, so this keeps only the 2-byte formats.
    if (k.format == 0 || PixelBytes(k) != 2) continue;
    const std::vector<uint32_t> levels =
        k.family == EffectFamily::Fade ? std::vector<uint32_t>{0, 1, 63, 64, 65, 127, 128, uint32_t(rng() % 129)}
                                 : std::vector<uint32_t>{0};
    for (uint32_t mask : FieldMasks(k.format)) {
      const int largest = FieldOf(mask, mask);
      // Every (fx, fy) pair of the field. For example, 565 green has 64 values and gives 4096
      // pixels.
      const uint32_t n = uint32_t((largest + 1) * (largest + 1));
      std::vector<uint8_t> x(2 * n), y(2 * n);
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t fx = i % (largest + 1), fy = i / (largest + 1);
        const int shift = std::countr_zero(mask);
        // Random bits fill the other fields, so cross-field carries or borrows would show up in
        // the comparison of the whole pixel.
        StoreEffectPixel(&x[2 * i], (rng() & ~mask & 0xFFFF) | (fx << shift), 2);
        StoreEffectPixel(&y[2 * i], (rng() & ~mask & 0xFFFF) | (fy << shift), 2);
      }
      for (uint32_t level : levels) {
        // Fade and Half read two sources; Add and Sub read dst and one.
        std::vector<uint8_t> got(2 * n), want(2 * n);
        // For Add and Sub, dst starts as x and y is the source. For Fade and Half, the sources are
        // x and y and dst starts at zero.
        if (k.family == EffectFamily::Add || k.family == EffectFamily::Sub) got = want = x;
        EffectModel(k, want.data(), k.family == EffectFamily::Add || k.family == EffectFamily::Sub ? y.data() : x.data(), y.data(), n,
              level);
        // Only the plain path runs, because the 16-bit kernels have no twins.
        k.plain(got.data(), k.family == EffectFamily::Add || k.family == EffectFamily::Sub ? y.data() : x.data(), y.data(), n,
                level);
        ASSERT_EQ(got, want) << k.name << " mask " << mask << " level " << level;
      }
    }
  }
}

// Every count up to 70 and a screen row, every offset of dst and of the
// sources within 16 bytes, in place and apart: the twin writes the bytes
// the plain kernel writes, and nothing else.
TEST(Zorgbeffect, TwinsEqualPlainKernelsForEveryCountAndAlignment) {
  std::mt19937 rng = zotest::SeededRandom(3);
  std::vector<uint32_t> counts(71);
  // Counts 0 to 70 hit every remainder of any block width up to 70, and 640 adds a full-length
  // row.
  for (uint32_t i = 0; i <= 70; ++i) counts[i] = i;
  counts.push_back(640);
  for (const Kernel& k : kKernels) {
    if (!k.twin) continue;
    SCOPED_TRACE(k.name);
    const int px = PixelBytes(k);
    for (uint32_t count : counts) {
      // The extra 32 bytes leave room for offsets up to 15 plus trailing bytes. This way, writes
      // past the row land inside the buffer and show up in the comparison.
      const size_t bytes = size_t(count) * px + 32;
      const auto a = RandomBytes(rng, bytes);
      const auto b = RandomBytes(rng, size_t(count) * std::max(SecondBytes(k), 1) + 32);
      const auto dst = RandomBytes(rng, bytes);
      for (int inPlace = 0; inPlace < 2; ++inPlace) {
        for (size_t dOff = 0; dOff < 16; ++dOff) {
          for (size_t sOff = 0; sOff < 16; ++sOff) {
            const uint32_t p = rng();
            // Because 7 is coprime to 16, each source offset maps to a distinct second-row offset.
            // For example, 0 maps to 5 and 1 maps to 12.
            const size_t bOff = (sOff * 7 + 5) % 16;
            auto plain = dst, twin = dst;
            if (inPlace) {
              // dst is the first source.
              std::copy(a.begin(), a.end(), plain.begin());
              std::copy(a.begin(), a.end(), twin.begin());
              k.plain(&plain[dOff], &plain[dOff], &b[bOff], count, p);
              k.twin(&twin[dOff], &twin[dOff], &b[bOff], count, p);
            } else {
              k.plain(&plain[dOff], &a[sOff], &b[bOff], count, p);
              k.twin(&twin[dOff], &a[sOff], &b[bOff], count, p);
            }
            // Whole buffers are compared, so a byte outside the row that one path writes and the
            // other does not also fails.
            ASSERT_EQ(plain, twin) << "count " << count << " dst+" << dOff << " source+" << sOff << " in place "
                                   << inPlace << " p " << p;
          }
        }
      }
    }
  }
}

// Rows flush against an inaccessible page after their end, then right
// after one before their start: a read or write past either end faults.
// dst's fourth bytes are checked where a kernel must leave them.
TEST(Zorgbeffect, KernelsTouchOnlyTheBytesOfTheirRows) {
  std::mt19937 rng = zotest::SeededRandom(9);
  zotest::GuardedRow dstRow, aRow, bRow;
  for (const Kernel& k : kKernels) {
    const int px = PixelBytes(k);
    const int second = SecondBytes(k);
    for (const auto& [path, run] : Paths(k)) {
      SCOPED_TRACE(std::string(k.name) + " " + path);
      for (uint32_t count = 0; count <= 40; ++count) {
        const size_t bytes = size_t(count) * px;
        const size_t secondBytes = size_t(count) * second;
        for (int atEnd = 0; atEnd < 2; ++atEnd) {
          // Alternating AtEnd and AtStart places the row against a guard after its last byte and
          // then before its first byte, so overreads and underreads both fault.
          uint8_t* d = atEnd ? dstRow.AtEnd(bytes) : dstRow.AtStart(bytes);
          uint8_t* a = atEnd ? aRow.AtEnd(bytes) : aRow.AtStart(bytes);
          uint8_t* b = atEnd ? bRow.AtEnd(secondBytes) : bRow.AtStart(secondBytes);
          for (size_t i = 0; i < bytes; ++i) d[i] = uint8_t(rng()), a[i] = uint8_t(rng());
          for (size_t i = 0; i < secondBytes; ++i) b[i] = uint8_t(rng());
          const std::vector<uint8_t> before(d, d + bytes);
          const uint32_t p = rng();
          // Kernels without a second row get nullptr, so any read through b would fault.
          ASSERT_EQ(run(d, a, second ? b : nullptr, count, p), d) << count;
          if (KeepsFourthByte(k)) {
            // Fourth bytes sit at offsets 3, 7, 11 and so on of the row.
            for (size_t i = 3; i < bytes; i += 4) ASSERT_EQ(d[i], before[i]) << "count " << count << " byte " << i;
          }
        }
      }
    }
  }
}

// The worked examples of the kernels, on both paths.
TEST(Zorgbeffect, WorkedExamples) {
  struct Example {
    const char* what;
    const char* kernel;
    // Rows are hex bytes in memory order. For example, "3412" is the 565 value 0x1234, and "4108"
    // is 0x0841: red 1, green 2 and blue 1. Doubling that gives 0x1082, written as "8210".
    const char* dst;  // dst before the call (read by add, sub and blends)
    const char* a;
    const char* b;
    uint32_t p;
    const char* want;
  };
  const Example examples[] = {
      {"fade 255 toward 0 at level 1 moves 2", "RGBAlpha24_888", "000000", "ffffff", "000000", 1, "fdfdfd"},
      {"fade 0 toward 255 at level 1 moves 1", "RGBAlpha24_888", "000000", "000000", "ffffff", 1, "010101"},
      {"565 fade at 128 gives b", "RGBAlpha16_565", "0000", "ffff", "3412", 128, "3412"},
      {"565 fade at 0 gives a", "RGBAlpha16_565", "0000", "3412", "ffff", 0, "3412"},
      {"565 add saturates at all ones", "RGBAdd16_565", "ffff", "3412", "", 0, "ffff"},
      {"565 sub from 0 is 0", "RGBSub16_565", "0000", "3412", "", 0, "0000"},
      {"565 add of 0x0841 twice", "RGBAdd16_565", "4108", "4108", "", 0, "8210"},
      {"555 fade at 0 keeps a's top bit", "RGBAlpha16_555", "0000", "0080", "0000", 0, "0080"},
      {"5551 fade at 0 keeps a's alpha", "RGBAlpha16_5551", "0000", "2184", "0000", 0, "2184"},
      {"4444 fade at 0 keeps a's nibble", "RGBAlpha16_4444", "0000", "21a3", "0000", 0, "21a3"},
      {"4444 fade at 64 averages the nibble", "RGBAlpha16_4444", "0000", "0020", "0060", 64, "0040"},
      {"4444 add of nibbles 8 and 8 saturates", "RGBAdd16_4444", "0080", "0080", "", 0, "00f0"},
      {"4444 sub of nibbles 3 - 5 is 0", "RGBSub16_4444", "0030", "0050", "", 0, "0000"},
      {"5551 add ORs the alpha bit", "RGBAdd16_5551", "0080", "0080", "", 0, "0080"},
      {"5551 sub clears only a bit set in both", "RGBSub16_5551", "0080", "0080", "", 0, "0000"},
      {"555 sub keeps a bit the source lacks", "RGBSub16_555", "0080", "0000", "", 0, "0080"},
      {"out-channel alpha 0 keeps dst", "RGBAlphaOutChannel32", "102030aa", "f0e0d0bb", "00", 0, "102030aa"},
      {"out-channel alpha 255 copies colour", "RGBAlphaOutChannel32", "102030aa", "f0e0d0bb", "ff", 0, "f0e0d0aa"},
      // One 128th at every position of the row, on both paths.
      {"out-channel alpha 1 moves a 128th", "RGBAlphaOutChannel32",
       "000000aa000000aa000000aa000000aa000000aa000000aa000000aa000000aa000000aa",
       "808080ff808080ff808080ff808080ff808080ff808080ff808080ff808080ff808080ff", "010101010101010101", 0,
       "010101aa010101aa010101aa010101aa010101aa010101aa010101aa010101aa010101aa"},
      {"in-channel alpha 1 moves a 128th", "RGBAlphaInChannel",
       "000000aa000000aa000000aa000000aa000000aa000000aa000000aa000000aa000000aa",
       "808080018080800180808001808080018080800180808001808080018080800180808001", "", 0,
       "010101aa010101aa010101aa010101aa010101aa010101aa010101aa010101aa010101aa"},
      {"double at 128 with alpha 255 copies", "RGBDoubleAlphaOutChannel", "102030", "f0e0d0", "ff", 128, "f0e0d0"},
      {"double at 0 keeps dst", "RGBDoubleAlphaOutChannel", "102030", "f0e0d0", "ff", 0, "102030"},
      {"tone 0x808080 keeps the pixel", "RGBTone32", "000000aa", "6480ffcc", "", 0x808080, "6480ffaa"},
      {"tone byte 255 on 255 saturates", "RGBTone24", "000000", "ffffff", "", 0xFFFFFF, "ffffff"},
      {"tone byte 0x40 halves 100", "RGBTone24", "000000", "646464", "", 0x404040, "323232"},
      {"tone ignores its top byte", "RGBTone32", "00000077", "64646499", "", 0xFF404040, "32323277"},
      {"grey of (255, 255, 254)", "RGBMonochrome24", "000000", "fffffe", "", 0, "fefefe"},
      {"grey keeps the fourth byte", "RGBMonochrome32", "00000033", "0a141f44", "", 0, "14141433"},
      {"extract at v 0", "RGBExtractAlpha", "00000000", "eff0f1ff", "", 0, "000011ff"},
      {"extract at v 15", "RGBExtractAlpha", "00000000", "e0f0f1ff", "", 15, "00ffffff"},
      {"saturating add", "RGBSAddAlpha", "000000", "0080f0", "", 0x20, "20a0ff"},
      {"saturating sub", "RGBSSubAlpha", "000000", "10801f", "", 0x20, "006000"},
  };
  for (const Example& e : examples) {
    const Kernel& k = Find(e.kernel);
    for (const auto& [path, run] : Paths(k)) {
      SCOPED_TRACE(std::string(e.what) + " " + path);
      auto dst = Bytes(e.dst);
      const auto a = Bytes(e.a), b = Bytes(e.b);
      // The pixel count comes from the length of dst. The 9-pixel rows therefore cover more than
      // one block of a wider path.
      const uint32_t count = uint32_t(dst.size() / PixelBytes(k));
      run(dst.data(), a.data(), b.data(), count, e.p);
      EXPECT_EQ(dst, Bytes(e.want));
    }
  }
}

TEST(Zorgbeffect, CrossFadeAtLevel64IsTheAverageInEveryFormat) {
  std::mt19937 rng = zotest::SeededRandom(13);
  for (const TPixFormat f : {pf16_565, pf16_555, pf16_5551, pf16_4444, pf24_888, pf32_888, pf32_8888}) {
    // 333 pixels gives a count that is not a multiple of any power-of-two block.
    const size_t bytes = 333 * size_t(_FormatAndDepthTable[f]);
    const auto a = RandomBytes(rng, bytes), b = RandomBytes(rng, bytes);
    std::vector<uint8_t> fade(bytes), half(bytes), fadeMmx(bytes);
    RGBAlphaProcTable[f](fade.data(), a.data(), b.data(), 333, SetAlphaParam(64));
    RGBAlphaMMXProcTable[f](fadeMmx.data(), a.data(), b.data(), 333, SetAlphaParam(64));
    RGBHalfProcTable[f](half.data(), a.data(), b.data(), 333);
    // A level-64 fade is fx + floor((fy - fx) / 2), which equals floor((fx + fy) / 2). So every
    // format must match its halving kernel.
    EXPECT_EQ(fade, half) << int(f);
    EXPECT_EQ(fadeMmx, half) << int(f);
  }
}

// Two threads cross-fade their own rows at different levels, over and over;
// each gets what it gets alone.
TEST(Zorgbeffect, ThreadedCrossFadesKeepTheirOwnLevels) {
  std::mt19937 rng = zotest::SeededRandom(17);
  constexpr uint32_t kCount = 640;
  const auto a = RandomBytes(rng, 4 * kCount), b = RandomBytes(rng, 4 * kCount);
  struct Job {
    TRGBAlphaProc fade;
    int level;
    std::vector<uint8_t> alone, out;
    bool same = true;
  };
  // One thread runs the twin and the other the plain kernel, at different levels.
  Job jobs[2] = {{RGBAlpha32_888_MMX, 17, {}, {}}, {RGBAlpha32_888, 101, {}, {}}};
  for (Job& j : jobs) {
    j.alone.resize(4 * kCount);
    // The single-threaded result is taken before any thread starts, so it serves as the reference.
    j.fade(j.alone.data(), a.data(), b.data(), kCount, SetAlphaParam(j.level));
  }
  std::vector<std::thread> threads;
  for (Job& j : jobs) {
    // Each thread writes only its own Job. a and b are shared and only read.
    threads.emplace_back([&j, &a, &b] {
      j.out.resize(4 * kCount);
      // The loop stops at the first mismatch, so same records whether any round ever differed.
      for (int round = 0; round < 2000 && j.same; ++round) {
        j.fade(j.out.data(), a.data(), b.data(), kCount, SetAlphaParam(j.level));
        j.same = j.out == j.alone;
      }
    });
  }
  // Joining before the checks ensures that both same flags are final when they are read.
  for (auto& t : threads) t.join();
  EXPECT_TRUE(jobs[0].same);
  EXPECT_TRUE(jobs[1].same);
}

}  // namespace
