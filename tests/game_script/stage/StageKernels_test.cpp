/*
 * Checks the stage's pixel and line kernels (DrawLineAdd, DrawLineSub, DrawLineAddMasked and
 * AddPixel) against independent references. MakeBits creates 24- or 32-bit pictures whose rows run
 * top down or bottom up, and Snapshot copies every byte including row padding, so a stray write
 * anywhere shows up. ReferenceWalk and Expected rebuild the expected bytes from a separately
 * written line walk; the randomized test compares these with what each kernel painted. Further
 * tests pin worked lines, saturation and mask weighting, the plain fallback of the masked kernel,
 * refusal of unusable pictures, and AddPixel's dirty mark.
 */
#include "game/script/stage/StageKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/base/Zocpuid.h"
#include "media/text/Zorgbdib.h"

namespace {

// Bottom-up pictures are created as a TZoRGBDib set to ddBottomUp, so every kernel runs on both
// row orders.
std::unique_ptr<TZoRGBBits> MakeBits(int w, int h, TBitDepth depth, bool bottomUp) {
  std::unique_ptr<TZoRGBBits> bits;
  if (bottomUp) {
    auto dib = std::make_unique<TZoRGBDib>(nullptr);
    dib->SetDirection(ddBottomUp);
    bits = std::move(dib);
  } else {
    bits = std::make_unique<TZoRGBBits>(nullptr);
  }
  bits->SetBitDepth(depth);
  bits->SetWidth(w);
  bits->SetHeight(h);
  EXPECT_TRUE(bits->Create());
  return bits;
}

// Every byte of the storage, padding included, row by row from the top.
std::vector<uint8_t> Snapshot(TZoRGBBits* bits) {
  TZoLockGuard<TZoRGBBits> lock(bits);
  // The pitch is taken as an absolute value and rows are read through PixelPtr, so both row orders
  // give the same top-down snapshot.
  const size_t rowBytes = size_t(std::abs(bits->Pitch()));
  std::vector<uint8_t> out(rowBytes * size_t(bits->Height()));
  for (int y = 0; y < bits->Height(); ++y) std::memcpy(&out[size_t(y) * rowBytes], bits->PixelPtr(0, y), rowBytes);
  return out;
}

void FillRandom(TZoRGBBits* bits, std::mt19937& rng) {
  TZoLockGuard<TZoRGBBits> lock(bits);
  for (int y = 0; y < bits->Height(); ++y) {
    uint8_t* row = bits->PixelPtr(0, y);
    // Whole rows, padding included, are filled with random bytes so that every untouched byte has
    // a recognisable value.
    for (int i = 0; i < std::abs(bits->Pitch()); ++i) row[i] = uint8_t(rng());
  }
}

// The unclipped walk from the clamped, ordered end points, written apart
// from the kernel: every point of the line in walking order.
std::vector<std::pair<int, int>> ReferenceWalk(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  // The end points are clamped to plus or minus 32768 before walking; the far coordinates from
  // RandomCoord straddle these limits.
  const auto clamp = [](int64_t v) { return std::clamp<int64_t>(v, -32768, 32768); };
  x1 = clamp(x1), y1 = clamp(y1), x2 = clamp(x2), y2 = clamp(y2);
  // The end points are ordered so that y never decreases along the walk, and only x may step
  // backwards (s = -1).
  if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
  const int64_t s = x1 < x2 ? 1 : -1;
  // dx and dy count points, so both ends are included. Trace for (0,0)-(3,1): dx = 4, dy = 2, so x
  // steps every time; e goes 2, then 4 (reset to 0 and y becomes 1), then 2, giving (0,0), (1,0),
  // (2,1), (3,1).
  const int64_t dx = std::abs(x2 - x1) + 1, dy = y2 - y1 + 1;
  std::vector<std::pair<int, int>> points;
  int64_t x = x1, y = y1, e = 0;
  points.emplace_back(int(x), int(y));
  while (x != x2 || y != y2) {
    // When dy equals dx the second branch runs, and e reaches dy on every step, so x and y move
    // together along a diagonal.
    if (dy < dx) {
      e += dy;
      if (e >= dx) e -= dx, ++y;
      x += s;
    } else {
      e += dx;
      if (e >= dy) e -= dy, x += s;
      ++y;
    }
    points.emplace_back(int(x), int(y));
  }
  return points;
}

enum class TKernel { Add, Sub, Masked };

// The expected bytes: the reference points inside clip and picture, each
// painted once with the kernel's arithmetic.
std::vector<uint8_t> Expected(TZoRGBBits* bits, const std::vector<uint8_t>& before, TKernel kernel,
                              const std::vector<std::pair<int, int>>& points, TZoRect clip, uint32_t colour,
                              TZoAlpha* alpha) {
  std::vector<uint8_t> out = before;
  // The clip is intersected with the picture, and right and bottom are exclusive.
  const int left = std::max(clip.left, 0), top = std::max(clip.top, 0);
  const int right = std::min(clip.right, bits->Width()), bottom = std::min(clip.bottom, bits->Height());
  const size_t rowBytes = size_t(std::abs(bits->Pitch()));
  const int bpp = bits->BitDepth();
  std::set<std::pair<int, int>> seen;
  for (const auto& [x, y] : points) {
    if (x < left || x >= right || y < top || y >= bottom) continue;
    // Each point inside the clip must be unique, since painting a point twice would add the colour
    // twice.
    EXPECT_TRUE(seen.insert({x, y}).second) << "the walk visits a point twice";
    uint8_t* p = &out[size_t(y) * rowBytes + size_t(x) * size_t(bpp)];
    const int a = alpha != nullptr ? alpha->PGet(x, y) : 255;
    if (kernel == TKernel::Masked && a == 0) continue;
    for (int i = 0; i < 3; ++i) {
      // The low byte of colour goes to byte 0 (blue). For example, 0x102030 adds 0x30, 0x20 and
      // 0x10.
      const int c = int((colour >> (8 * i)) & 0xFF);
      if (kernel == TKernel::Add) p[i] = uint8_t(std::min(255, p[i] + c));
      if (kernel == TKernel::Sub) p[i] = uint8_t(std::max(0, p[i] - c));
      // The colour is weighted by the mask. With c = 0x20: a = 128 gives 0x10, and a = 255 gives
      // 8160 >> 8 = 0x1F.
      if (kernel == TKernel::Masked) p[i] = uint8_t(std::min(255, p[i] + ((c * a) >> 8)));
    }
  }
  return out;
}

// In far mode a coordinate comes from one of four ranges: anywhere within 40000, within 4 of
// +32768, within 4 of -32768, or within 20 of the picture. Otherwise it is always within 20 of the
// picture on each side.
int RandomCoord(std::mt19937& rng, int extent, bool far) {
  if (far) {
    switch (rng() % 4) {
      case 0: return int(rng() % 80001) - 40000;
      case 1: return 32768 + int(rng() % 9) - 4;
      case 2: return -32768 + int(rng() % 9) - 4;
      default: return int(rng() % uint32_t(extent + 40)) - 20;
    }
  }
  return int(rng() % uint32_t(extent + 40)) - 20;
}

TEST(StageLineKernels, MatchAnUnclippedWalkInsideClipAndPicture) {
  std::mt19937 rng(27);
  for (int round = 0; round < 1600; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Depth alternates every round and row order every two rounds; one round in 40 uses a 300x200
    // picture to get long lines.
    const TBitDepth depth = round % 2 ? bd32 : bd24;
    const bool bottomUp = round % 4 >= 2;
    const bool large = round % 40 == 0;
    const int w = large ? 300 : int(rng() % 40) + 1, h = large ? 200 : int(rng() % 40) + 1;
    auto bits = MakeBits(w, h, depth, bottomUp);
    FillRandom(bits.get(), rng);
    const bool far = rng() % 8 == 0;
    int x1 = RandomCoord(rng, w, far), y1 = RandomCoord(rng, h, far);
    int x2 = RandomCoord(rng, w, far), y2 = RandomCoord(rng, h, far);
    // Three of the eight draws force a vertical line, a horizontal line or a single point.
    switch (rng() % 8) {
      case 0: x2 = x1; break;             // vertical
      case 1: y2 = y1; break;             // horizontal
      case 2: x2 = x1, y2 = y1; break;    // a single point
      default: break;
    }
    TZoRect clip{0, 0, w, h};
    switch (rng() % 4) {
      case 0: break;
      case 1: clip = {-100, -100, 100000, 100000}; break;
      // This clip can come out empty or inverted, in which case Expected accepts no point.
      case 2: clip = {int(rng() % 60) - 10, int(rng() % 60) - 10, int(rng() % 60) - 10, int(rng() % 60) - 10}; break;
      default: clip = {w + 5, 0, w + 50, h}; break;  // beside the picture
    }
    const uint32_t colour = rng() & 0xFFFFFF;
    const TKernel kernel = TKernel(rng() % 3);
    std::unique_ptr<TZoAlpha> alpha;
    if (kernel == TKernel::Masked) {
      alpha = std::make_unique<TZoAlpha>(nullptr);
      // The plane is at least as large as the picture, so the masked kernel weighs by it. About a
      // third of its values are zero, which exercises the skip.
      alpha->SetWidth(w + int(rng() % 3));
      alpha->SetHeight(h + int(rng() % 3));
      ASSERT_TRUE(alpha->Create());
      for (int y = 0; y < alpha->Height(); ++y)
        for (int x = 0; x < alpha->Width(); ++x) alpha->PSet(x, y, rng() % 3 == 0 ? 0 : uint8_t(rng()));
    }
    const auto before = Snapshot(bits.get());
    const auto want = Expected(bits.get(), before, kernel, ReferenceWalk(x1, y1, x2, y2), clip, colour, alpha.get());
    bool ok = false;
    if (kernel == TKernel::Add) ok = DrawLineAdd(bits.get(), x1, y1, x2, y2, colour, clip);
    if (kernel == TKernel::Sub) ok = DrawLineSub(bits.get(), x1, y1, x2, y2, colour, clip);
    if (kernel == TKernel::Masked) ok = DrawLineAddMasked(bits.get(), x1, y1, x2, y2, colour, clip, alpha.get());
    // The kernels report success even when clipping leaves nothing to paint.
    EXPECT_TRUE(ok);
    ASSERT_EQ(Snapshot(bits.get()), want) << "line (" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ") clip "
                                          << clip.left << "," << clip.top << "," << clip.right << ","
                                          << clip.bottom << " size " << w << "x" << h;
  }
}

// A plane smaller than the picture, or none, makes the masked kernel plain.
TEST(StageLineKernels, MaskedWithoutAFittingPlaneAddsPlainly) {
  for (const bool mmx : {false, true}) {
    // The scope forces the MMX path on or off, so both paths are checked.
    TZoMmxOverrideScope scope(mmx);
    auto plain = MakeBits(16, 16, bd32, false);
    auto masked = MakeBits(16, 16, bd32, false);
    TZoAlpha small(nullptr);
    small.SetWidth(15);
    small.SetHeight(16);
    ASSERT_TRUE(small.Create());
    // An all-zero plane would block every pixel if used, so equality with the plain add shows that
    // the undersized plane was ignored.
    small.Fill(0);
    ASSERT_TRUE(DrawLineAdd(plain.get(), 0, 0, 15, 9, 0x202020, {0, 0, 16, 16}));
    ASSERT_TRUE(DrawLineAddMasked(masked.get(), 0, 0, 15, 9, 0x202020, {0, 0, 16, 16}, &small));
    EXPECT_EQ(Snapshot(masked.get()), Snapshot(plain.get()));
    auto none = MakeBits(16, 16, bd32, false);
    ASSERT_TRUE(DrawLineAddMasked(none.get(), 0, 0, 15, 9, 0x202020, {0, 0, 16, 16}, nullptr));
    EXPECT_EQ(Snapshot(none.get()), Snapshot(plain.get()));
  }
}

struct TLineRow {
  const char* name;
  int x1, y1, x2, y2;
  TZoRect clip;
  std::vector<std::pair<int, int>> painted;
};

TEST(StageLineKernels, WorkedLines) {
  std::vector<std::pair<int, int>> rows0to120;
  for (int y = 0; y <= 120; ++y) rows0to120.emplace_back(100, y);
  // "vertical from above" paints only rows 0 to 120, because rows above the picture are clipped.
  // "wholly right of the picture" paints nothing, yet still returns true.
  const TLineRow rows[] = {
      {"one point", 5, 10, 5, 10, {0, 0, 640, 480}, {{5, 10}}},
      {"leftward on one row", 3, 0, 0, 0, {0, 0, 640, 480}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"vertical from above", 100, -120, 100, 120, {0, 0, 640, 480}, rows0to120},
      {"wholly right of the picture", 700, 0, 800, 100, {0, 0, 640, 480}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto bits = MakeBits(640, 480, bd32, false);
    ASSERT_TRUE(DrawLineAdd(bits.get(), row.x1, row.y1, row.x2, row.y2, 0x102030, row.clip));
    std::vector<std::pair<int, int>> got;
    TZoLockGuard<TZoRGBBits> lock(bits.get());
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (bits->PixelPtr(x, y)[0] != 0) {
          got.emplace_back(x, y);
          EXPECT_EQ(bits->PixelPtr(x, y)[0], 0x30);
          EXPECT_EQ(bits->PixelPtr(x, y)[1], 0x20);
          EXPECT_EQ(bits->PixelPtr(x, y)[2], 0x10);
        }
    // Both lists are sorted by row and then column, so the order of the walk does not matter.
    std::sort(got.begin(), got.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    auto want = row.painted;
    std::sort(want.begin(), want.end(), [](auto a, auto b) { return std::pair(a.second, a.first) < std::pair(b.second, b.first); });
    EXPECT_EQ(got, want);
  }
}

TEST(StageLineKernels, SaturateAndWeighByTheMask) {
  struct Row {
    const char* name;
    TKernel kernel;
    uint8_t start;
    uint8_t alpha;
    uint8_t want;
  };
  const Row rows[] = {
      {"add saturates", TKernel::Add, 0xF0, 255, 0xFF},
      {"sub floors", TKernel::Sub, 0x10, 255, 0x00},
      {"masked at 128", TKernel::Masked, 0x00, 128, 0x10},
      {"masked at 255", TKernel::Masked, 0x00, 255, 0x1F},
      {"masked at 0", TKernel::Masked, 0x40, 0, 0x40},
  };
  for (const auto depth : {bd24, bd32}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      auto bits = MakeBits(4, 4, depth, false);
      // Multiplying by 0x010101 puts start into all three channels.
      ASSERT_TRUE(bits->BoxFill(0, 0, 3, 3, 0x010101u * row.start));
      TZoAlpha alpha(nullptr);
      alpha.SetWidth(4);
      alpha.SetHeight(4);
      ASSERT_TRUE(alpha.Create());
      alpha.Fill(row.alpha);
      const TZoRect clip{0, 0, 4, 4};
      bool ok = false;
      if (row.kernel == TKernel::Add) ok = DrawLineAdd(bits.get(), 1, 1, 1, 1, 0x202020, clip);
      if (row.kernel == TKernel::Sub) ok = DrawLineSub(bits.get(), 1, 1, 1, 1, 0x202020, clip);
      if (row.kernel == TKernel::Masked) ok = DrawLineAddMasked(bits.get(), 1, 1, 1, 1, 0x202020, clip, &alpha);
      ASSERT_TRUE(ok);
      TZoLockGuard<TZoRGBBits> lock(bits.get());
      // Worked values: 0xF0 + 0x20 saturates to 0xFF, and 0x10 - 0x20 floors at 0.
      for (int i = 0; i < 3; ++i) EXPECT_EQ(bits->PixelPtr(1, 1)[i], row.want);
      // A one-point line must leave its neighbour at the starting value.
      EXPECT_EQ(bits->PixelPtr(0, 0)[0], row.start);
    }
  }
}

// A memory picture whose lock can be refused.
class TRefusingBits : public TZoRGBBits {
 public:
  using TZoRGBBits::TZoRGBBits;
  // A lock that always fails stands for a picture the kernels cannot write to.
  bool Lock() override { return false; }
};

TEST(StageLineKernels, UnusablePicturesAreRefusedUntouched) {
  auto twoBytes = MakeBits(8, 8, bd16, false);
  TZoRGBBits uncreated(nullptr);
  TRefusingBits refusing(nullptr);
  refusing.SetBitDepth(bd32);
  refusing.SetWidth(8);
  refusing.SetHeight(8);
  ASSERT_TRUE(refusing.Create());
  const TZoRect clip{0, 0, 8, 8};
  for (TZoRGBBits* bits : {static_cast<TZoRGBBits*>(twoBytes.get()), &uncreated,
                           static_cast<TZoRGBBits*>(&refusing)}) {
    // Only the created 16-bit picture is snapshotted, and only it is compared afterwards.
    const auto before = bits->Created() ? Snapshot(twoBytes.get()) : std::vector<uint8_t>();
    EXPECT_FALSE(AddPixel(bits, 1, 1, 0x202020));
    EXPECT_FALSE(DrawLineAdd(bits, 0, 0, 7, 7, 0x202020, clip));
    EXPECT_FALSE(DrawLineSub(bits, 0, 0, 7, 7, 0x202020, clip));
    EXPECT_FALSE(DrawLineAddMasked(bits, 0, 0, 7, 7, 0x202020, clip, nullptr));
    if (bits == twoBytes.get()) {
      EXPECT_EQ(Snapshot(twoBytes.get()), before);
    }
  }
  EXPECT_FALSE(AddPixel(nullptr, 0, 0, 1));
  EXPECT_FALSE(DrawLineAdd(nullptr, 0, 0, 1, 1, 1, clip));
}

TEST(StageAddPixel, AddsInsideAndMarksExactlyThePixel) {
  for (const auto depth : {bd24, bd32}) {
    auto bits = MakeBits(8, 6, depth, false);
    ASSERT_TRUE(bits->BoxFill(0, 0, 7, 5, 0xF01010));
    // Clears the marks left by the fill, so the later checks see only what AddPixel marks.
    bits->ModifiedFlush();
    bits->ModifiedOff();
    const auto before = Snapshot(bits.get());
    // Each coordinate lies one step past an edge of the 8x6 picture.
    for (const auto& [x, y] : {std::pair{8, 0}, {-1, 0}, {0, 6}, {0, -1}}) {
      EXPECT_FALSE(AddPixel(bits.get(), x, y, 0x202020)) << x << "," << y;
    }
    EXPECT_EQ(Snapshot(bits.get()), before);
    EXPECT_FALSE(bits->ModifiedPending());
    // Expected bytes: blue 0x10 + 0x40 = 0x50, green 0x10 + 0x30 = 0x40, and red 0xF0 + 0x20
    // saturates to 0xFF.
    ASSERT_TRUE(AddPixel(bits.get(), 7, 5, 0x203040));
    RECT changed{};
    bits->GetModifiedRect(&changed);
    EXPECT_EQ(changed.left, 7);
    EXPECT_EQ(changed.top, 5);
    // The marked rectangle is half-open, so one pixel spans 7 to 8 and 5 to 6.
    EXPECT_EQ(changed.right, 8);
    EXPECT_EQ(changed.bottom, 6);
    TZoLockGuard<TZoRGBBits> lock(bits.get());
    EXPECT_EQ(bits->PixelPtr(7, 5)[0], 0x50);
    EXPECT_EQ(bits->PixelPtr(7, 5)[1], 0x40);
    EXPECT_EQ(bits->PixelPtr(7, 5)[2], 0xFF);
    EXPECT_EQ(bits->PixelPtr(6, 5)[0], 0x10);
  }
}

}  // namespace
