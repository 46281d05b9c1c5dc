// What every picture decoder owes its caller on hostile input: cut and
// damaged files end in false (or, for a JPEG cut inside its scan, true)
// with the caller's variables null again and nothing printed; a stream's
// game-ending exception passes, any other stream error is a false; and
// calls on several threads at once agree with calls on one.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/pictures/Zobmp.h"
#include "media/pictures/Zogny.h"
#include "media/pictures/Zojpeg.h"
#include "media/pictures/Zopng.h"
#include "rtl/Types.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using picfix::BytesStream;

// The result of one decode: success, whether the caller's blocks were left right, and a copy of
// the pixels.
struct Outcome {
  bool ok = false;
  bool clean = false;  // blocks null after a failure, present after a success
  std::vector<uint8_t> pixels;
};

// Takes a block from the decoder's variable: copies it out and frees it.
void Collect(Outcome& o, unsigned char* block, size_t bytes) {
  // A success must leave a block and a failure must leave null; anything else is unclean.
  o.clean = o.ok ? block != nullptr : block == nullptr;
  // Pixels are copied only on success, and the block is freed either way.
  if (o.ok && block) o.pixels.assign(block, block + bytes);
  GlobalHeapFree(block);
}

// Runs load(stream, variable, &w, &h) for a loader of one block of
// pixelBytes bytes per pixel and takes the block.
template <typename Load>
Outcome OneBlock(TStream& s, size_t pixelBytes, Load load) {
  unsigned char* block = nullptr;
  int w = 0;
  int h = 0;
  Outcome o;
  o.ok = load(&s, &block, &w, &h);
  // Width and height are widened to size_t before multiplying.
  Collect(o, block, size_t(w) * size_t(h) * pixelBytes);
  return o;
}

// The key is built once and shared by MakeGny and LoadGny, so the file decodes with the key it was
// made with; function-local static setup is also thread-safe for the threaded test.
const std::vector<uint8_t>& Key() {
  static const std::vector<uint8_t> key = picfix::MakeGnyKey();
  return key;
}

struct Decoder {
  const char* name;
  std::string file;
  std::function<Outcome(TStream&)> decode;
  // The result of a prefix of this length: 0 false, 1 true, -1 either.
  std::function<int(size_t)> prefixWant;
};

// Used for formats where every strict prefix of the file must fail.
int AlwaysFalse(size_t) { return 0; }

// A baseline JPEG is false when cut before its scan and true once the
// scan has begun; progressive ones are checked before their first scan.
std::function<int(size_t)> JpegPrefixes(const std::string& file, bool strict) {
  // scan is the offset of the FF DA marker. The two big-endian bytes after it give the header
  // length, including those two bytes, so data is where the scan data begins. For example, marker
  // at 600 and length 12 gives data = 614.
  const size_t scan = file.find("\xFF\xDA");
  const size_t data = scan + 2 + (uint8_t(file[scan + 2]) << 8 | uint8_t(file[scan + 3]));
  // Up to the marker the result must be false. From the scan data on, a strict (baseline) JPEG
  // must be true. Inside the header, or anywhere past the marker for progressive, either result is
  // allowed.
  return [scan, data, strict](size_t n) { return n <= scan ? 0 : n >= data && strict ? 1 : -1; };
}

std::vector<Decoder> Decoders() {
  // A 7x5 RGBA PNG, and a copy of it made palette-based and interlaced.
  picfix::PngShape rgba;
  rgba.width = 7;
  rgba.height = 5;
  rgba.colourType = 6;
  picfix::PngShape palette = rgba;
  palette.colourType = 3;
  palette.interlaced = true;
  const std::string baseline = picfix::MakeJpeg(picfix::JpegShape{16, 16, false, false, 90});
  const std::string progressive = picfix::MakeJpeg(picfix::JpegShape{16, 16, false, true, 90});

  // The PNG loader fills two blocks, 2-byte 4444 pixels and 1-byte alpha, and both must be clean.
  auto png = [](TStream& s) {
    unsigned char* pixels = nullptr;
    unsigned char* alpha = nullptr;
    int w = 0;
    int h = 0;
    Outcome o;
    o.ok = LoadPngWhiteMat(&s, &pixels, &alpha, &w, &h, pf16_4444);
    Collect(o, pixels, size_t(w) * size_t(h) * 2);
    Outcome a;
    // a.ok mirrors o.ok so the alpha block is judged by the same success.
    a.ok = o.ok;
    Collect(a, alpha, size_t(w) * size_t(h));
    o.clean = o.clean && a.clean;
    return o;
  };
  auto bmp = [](TStream& s) {
    return OneBlock(s, 3, [](TStream* t, unsigned char** p, int* w, int* h) {
      return LoadBmp(t, p, w, h, pf24_888);
    });
  };
  auto alpha = [](TStream& s) {
    return OneBlock(s, 1, [](TStream* t, unsigned char** p, int* w, int* h) {
      return LoadAlpha(t, p, w, h);
    });
  };
  auto indices = [](TStream& s) {
    RGBQUAD* table = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    Outcome o;
    o.ok = LoadPalette(&s, &table, &pixels, &w, &h);
    Outcome t;
    t.ok = o.ok;
    // The palette table is taken with its fixed size, kBmpPaletteBytes.
    Collect(t, reinterpret_cast<unsigned char*>(table), kBmpPaletteBytes);
    Collect(o, pixels, size_t(w) * size_t(h));
    o.clean = o.clean && t.clean;
    return o;
  };
  auto gny = [](TStream& s) {
    return OneBlock(s, 4, [](TStream* t, unsigned char** p, int* w, int* h) {
      return LoadGny(t, p, w, h, pf32_888, Key().data());
    });
  };
  auto jpeg = [](TStream& s) {
    return OneBlock(s, 2, [](TStream* t, unsigned char** p, int* w, int* h) {
      return LoadJpeg(t, p, w, h, pf16_565);
    });
  };
  const std::string bmp8 = picfix::MakeBmp(picfix::BmpShape{5, 3, 8, 16, 16});
  // For "bmp 8 as palette", any prefix missing at most the last 3 bytes succeeds, because the
  // final row's padding is never read.
  return {
      {"png rgba", picfix::MakePng(rgba), png, AlwaysFalse},
      {"png palette interlaced", picfix::MakePng(palette), png, AlwaysFalse},
      {"bmp 24", picfix::MakeBmp(picfix::BmpShape{5, 3, 24, 0, 256}), bmp, AlwaysFalse},
      {"bmp 8", bmp8, bmp, AlwaysFalse},
      {"bmp 8 as alpha", bmp8, alpha, AlwaysFalse},
      // The last row's padding is skipped, not read.
      {"bmp 8 as palette", bmp8, indices, [n = bmp8.size()](size_t k) { return k >= n - 3 ? 1 : 0; }},
      {"gny", picfix::MakeGny(9, 4, Key().data()), gny, AlwaysFalse},
      {"jpeg baseline", baseline, jpeg, JpegPrefixes(baseline, true)},
      {"jpeg progressive", progressive, jpeg, JpegPrefixes(progressive, false)},
  };
}

TEST(PictureDecoders, CutAndDamagedFilesFailCleanly) {
  std::mt19937 rng = zotest::SeededRandom();
  for (const Decoder& d : Decoders()) {
    SCOPED_TRACE(d.name);
    // Stderr is captured for each decoder and must be empty at the end.
    testing::internal::CaptureStderr();
    BytesStream whole(d.file);
    // The whole file must decode first, or the prefix expectations would mean nothing.
    ASSERT_TRUE(d.decode(whole).ok);
    for (size_t n = 0; n < d.file.size(); ++n) {
      BytesStream stream(d.file.substr(0, n));
      const Outcome o = d.decode(stream);
      const int want = d.prefixWant(n);
      // A want of -1 skips the result check, but the blocks must still be clean.
      if (want >= 0) {
        EXPECT_EQ(o.ok, want == 1) << "prefix " << n;
      }
      EXPECT_TRUE(o.clean) << "prefix " << n;
    }
    for (int round = 0; round < 300; ++round) {
      std::string damaged = d.file;
      const size_t at = rng() % damaged.size();
      // rng() % 255 + 1 is in 1..255, so the XOR always changes the byte.
      damaged[at] = char(uint8_t(damaged[at]) ^ uint8_t(1 + rng() % 255));
      BytesStream stream(damaged);
      // A damaged file may still decode, so only cleanliness is checked.
      EXPECT_TRUE(d.decode(stream).clean) << "byte " << at;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(PictureDecoders, PngLeavesCallerBlocksUntouchedOnFailure) {
  picfix::PngShape shape;
  shape.width = 6;
  shape.height = 4;
  shape.colourType = 6;
  const std::string file = picfix::MakePng(shape);
  std::mt19937 rng = zotest::SeededRandom();
  for (int round = 0; round < 400; ++round) {
    std::string damaged = file;
    // The first file.size() rounds cut the file to round bytes; the remaining rounds flip one
    // byte.
    if (round < int(file.size())) {
      damaged.resize(size_t(round));
    } else {
      const size_t at = rng() % damaged.size();
      damaged[at] = char(uint8_t(damaged[at]) ^ uint8_t(1 + rng() % 255));
    }
    // The caller supplies the blocks, filled with 0xA5, and passes their sizes as the last
    // arguments; a failure must leave the fill as it was.
    std::vector<uint8_t> pixels(6 * 4 * 4, 0xA5);
    std::vector<uint8_t> alpha(6 * 4, 0xA5);
    unsigned char* pixelBlock = pixels.data();
    unsigned char* alphaBlock = alpha.data();
    BytesStream stream(damaged);
    if (!LoadPng(&stream, &pixelBlock, &alphaBlock, nullptr, nullptr, pf32_8888, pixels.size(), alpha.size())) {
      EXPECT_EQ(pixels, std::vector<uint8_t>(pixels.size(), 0xA5)) << round;
      EXPECT_EQ(alpha, std::vector<uint8_t>(alpha.size(), 0xA5)) << round;
    }
    // The caller's pointers stay the same whatever the outcome.
    EXPECT_EQ(pixelBlock, pixels.data());
    EXPECT_EQ(alphaBlock, alpha.data());
  }
}

TEST(PictureDecoders, GameStopPassesAndOtherStreamErrorsFail) {
  for (const Decoder& d : Decoders()) {
    // Faults are injected at four positions: the start, 9, halfway, and 4 bytes before the end.
    for (int64_t after : {int64_t(0), int64_t(9), int64_t(d.file.size() / 2), int64_t(d.file.size() - 4)}) {
      SCOPED_TRACE(std::string(d.name) + " after " + std::to_string(after));
      picfix::FaultyStream stopping(d.file);
      stopping.raiseAfter = after;
      stopping.raise = [] { throw EGameStop("GameEnd"); };
      // EGameStop must pass through the decoder.
      EXPECT_THROW(d.decode(stopping), EGameStop);

      picfix::FaultyStream failing(d.file);
      failing.raiseAfter = after;
      failing.raise = [] { throw EReadError("ReadBuffer Error"); };
      // Any other read error becomes a clean false.
      const Outcome o = d.decode(failing);
      EXPECT_FALSE(o.ok);
      EXPECT_TRUE(o.clean);
    }
  }
}

TEST(PictureDecoders, ThreadedCallsAgreeWithOneThread) {
  const std::vector<Decoder> decoders = Decoders();
  // Reference pixels come from one decode of each file on this thread.
  std::vector<std::vector<uint8_t>> want;
  for (const Decoder& d : decoders) {
    BytesStream stream(d.file);
    want.push_back(d.decode(stream).pixels);
  }
  // Each thread counts only in its own slot, so no counter is shared.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        for (size_t i = 0; i < decoders.size(); ++i) {
          BytesStream stream(decoders[i].file);
          if (decoders[i].decode(stream).pixels != want[i]) ++mismatches[size_t(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
