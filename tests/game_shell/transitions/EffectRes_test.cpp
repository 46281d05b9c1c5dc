// The transition resources: resamplers and ripple against plain models,
// the three holders on a folder, and the screen picture maker.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/base/Zolimits.h"
#include "core/base/Zomemman.h"
#include "game/shell/GameErrors.h"
#include "game/shell/transitions/EffectRes.h"
#include "tests/game_shell/transitions/EffectFixtures.h"
#include "tools/fxdata/FxData.h"

using namespace fxtest;

namespace {

// A w x h rectangle inside a block with canaries on every side; rows run
// downwards (positive pitch) or upwards (negative pitch) in memory.
struct Block {
  // Each row holds w + 2 pixels plus 3 spare bytes, and there are h + 2 rows, all random, so any
  // stray write changes a canary. The top is one row and one pixel in. When rows run upwards, the
  // top is row h with a negative pitch, so y = h - 1 lands on row 1.
  Block(int32_t w_, int32_t h_, int bytes_, bool bottomUp, std::mt19937& rng) : w(w_), h(h_), bytes(bytes_) {
    const ptrdiff_t row = ptrdiff_t(w + 2) * bytes + 3;
    mem.resize(size_t(row) * size_t(h + 2));
    for (auto& b : mem) b = uint8_t(rng());
    pitch = bottomUp ? -row : row;
    top = bottomUp ? row * h + bytes : row + bytes;
  }
  uint8_t* Top() { return mem.data() + top; }
  // Gives the byte offset of pixel (x, y) from the start of the memory. It holds for either sign
  // of pitch.
  size_t Off(ptrdiff_t x, ptrdiff_t y) const { return size_t(top + y * pitch + x * bytes); }

  int32_t w, h;
  int bytes;
  std::vector<uint8_t> mem;
  ptrdiff_t pitch = 0;
  ptrdiff_t top = 0;
};

using TResample = void (*)(const uint8_t*, int32_t, int32_t, ptrdiff_t, uint8_t*, int32_t, int32_t, ptrdiff_t);

struct ResampleKind {
  const char* name;
  TResample fn;
  int bytes;
  bool blend;
};

// Each entry pairs a resampler with its bytes per pixel and says whether it blends into the
// destination or copies.
const ResampleKind kResamplers[] = {
    {"Copy8", ResampleCopy8, 1, false},     {"Copy24", ResampleCopy24, 3, false},
    {"Copy32", ResampleCopy32, 4, false},   {"Blend24", ResampleBlend24, 3, true},
    {"Blend32", ResampleBlend32, 4, true},
};

// The accumulator walk, written plainly.
void ModelResample(const ResampleKind& k, const Block& s, Block& d) {
  // There are max(source, destination) steps on each axis, and each step writes one destination
  // pixel. For source width 2 and destination width 4, ex advances si every second step and fx
  // advances di every step, so destination 0 and 1 take source 0. When shrinking, one destination
  // pixel is written more than once: the last copy wins, and blends compound.
  const int32_t nx = std::max(s.w, d.w), ny = std::max(s.h, d.h);
  int32_t ey = 0, fy = 0, r = 0, q = 0;
  for (int32_t j = 0; j < ny; ++j) {
    int32_t ex = 0, fx = 0, si = 0, di = 0;
    for (int32_t i = 0; i < nx; ++i) {
      const uint8_t* sp = &s.mem[s.Off(si, r)];
      uint8_t* dp = &d.mem[d.Off(di, q)];
      if (k.blend) {
        // The blend keeps three quarters of the destination and adds a quarter of the source, per
        // colour byte.
        for (int c = 0; c < 3; ++c) dp[c] = uint8_t((3 * dp[c] + sp[c]) >> 2);
        if (k.bytes == 4) dp[3] = 0;
      } else {
        for (int c = 0; c < k.bytes; ++c) dp[c] = sp[c];
      }
      ex += s.w;
      if (ex >= nx) ++si, ex -= nx;
      fx += d.w;
      if (fx >= nx) ++di, fx -= nx;
    }
    ey += s.h;
    if (ey >= ny) ++r, ey -= ny;
    fy += d.h;
    if (fy >= ny) ++q, fy -= ny;
  }
}

// There are 300 random sizes from 1 to 64 on each axis, with random row directions. The whole
// block is compared, canaries included, and the source must come out unchanged.
TEST(Resample, MatchesTheAccumulatorModelWithCanaries) {
  std::mt19937 rng = zotest::SeededRandom(2026);
  for (const ResampleKind& k : kResamplers) {
    SCOPED_TRACE(k.name);
    for (int round = 0; round < 300; ++round) {
      const int32_t sw = int32_t(rng() % 64) + 1, sh = int32_t(rng() % 64) + 1;
      const int32_t dw = int32_t(rng() % 64) + 1, dh = int32_t(rng() % 64) + 1;
      Block s(sw, sh, k.bytes, rng() & 1, rng);
      Block d(dw, dh, k.bytes, rng() & 1, rng);
      Block want = d;
      const std::vector<uint8_t> source = s.mem;
      ModelResample(k, s, want);
      k.fn(s.Top(), sw, sh, s.pitch, d.Top(), dw, dh, d.pitch);
      ASSERT_EQ(d.mem, want.mem) << "round " << round << ": " << sw << "x" << sh << " -> " << dw << "x" << dh;
      ASSERT_EQ(s.mem, source) << "round " << round;
    }
  }
}

TEST(Resample, OraclesEqualSizesCornersAndClearedFourthByte) {
  std::mt19937 rng = zotest::SeededRandom(7);
  // Equal sizes: a plain copy.
  for (const ResampleKind& k : kResamplers) {
    if (k.blend) continue;
    SCOPED_TRACE(k.name);
    // The source runs downwards and the destination upwards, so the copy must follow pitch rather
    // than memory order.
    Block s(37, 11, k.bytes, false, rng), d(37, 11, k.bytes, true, rng);
    k.fn(s.Top(), 37, 11, s.pitch, d.Top(), 37, 11, d.pitch);
    for (int32_t y = 0; y < 11; ++y)
      for (int32_t x = 0; x < 37; ++x)
        for (int c = 0; c < k.bytes; ++c) ASSERT_EQ(d.mem[d.Off(x, y) + c], s.mem[s.Off(x, y) + c]);
  }
  // 640x480 -> 408x306 -> 640x480 keeps the corners in place: each
  // quadrant's colour is back in its corner.
  for (int bytes : {3, 4}) {
    Block a(640, 480, bytes, false, rng), mid(408, 306, bytes, true, rng), back(640, 480, bytes, false, rng);
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x)
        for (int c = 0; c < bytes; ++c) a.mem[a.Off(x, y) + c] = uint8_t(16 * (1 + (x >= 320) + 2 * (y >= 240)) + c);
    TResample copy = bytes == 3 ? ResampleCopy24 : ResampleCopy32;
    copy(a.Top(), 640, 480, a.pitch, mid.Top(), 408, 306, mid.pitch);
    copy(mid.Top(), 408, 306, mid.pitch, back.Top(), 640, 480, back.pitch);
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}})
      for (int c = 0; c < bytes; ++c) EXPECT_EQ(back.mem[back.Off(x, y) + c], a.mem[a.Off(x, y) + c]) << x << "," << y;
  }
  // The 32-bit blend clears the fourth byte of every written pixel.
  Block s(20, 9, 4, false, rng), d(33, 5, 4, false, rng);
  ResampleBlend32(s.Top(), 20, 9, s.pitch, d.Top(), 33, 5, d.pitch);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 33; ++x) EXPECT_EQ(d.mem[d.Off(x, y) + 3], 0);
}

TEST(Resample, EmptySizesDrawNothing) {
  std::mt19937 rng(3);
  Block s(4, 4, 4, false, rng), d(4, 4, 4, false, rng);
  const auto before = d.mem;
  // Each size tuple has one zero or negative dimension, and none of them may write.
  for (auto [sw, sh, dw, dh] : {std::array{0, 4, 4, 4}, {4, 0, 4, 4}, {4, 4, 0, 4}, {4, 4, 4, -1}})
    ResampleCopy32(s.Top(), sw, sh, s.pitch, d.Top(), dw, dh, d.pitch);
  EXPECT_EQ(d.mem, before);
}

// Water tables written into a folder.
struct WaterFiles {
  std::vector<uint8_t> dist, sine, multi;
};

WaterFiles RandomWater(std::mt19937& rng) {
  // The tables are sized exactly as Load expects, and every byte is random.
  WaterFiles w{std::vector<uint8_t>(TZOWaterTable::kDistanceBytes), std::vector<uint8_t>(256),
               std::vector<uint8_t>(TZOWaterTable::kAmplitudeBytes)};
  for (auto* v : {&w.dist, &w.sine, &w.multi})
    for (auto& b : *v) b = uint8_t(rng());
  // Wave values of 255 reach the byte after each amplitude row.
  for (int i = 0; i < 256; i += 3) w.sine[size_t(i)] = 255;
  return w;
}

void WriteWater(const Folder& f, const WaterFiles& w) {
  // These are the file names that TZOWaterTable::Load reads.
  f.Write("WaterDistTbl.bin", w.dist);
  f.Write("WaterSinTbl.bin", w.sine);
  f.Write("WaterMultiTbl.bin", w.multi);
}

// The ripple, written plainly; multi is the file's 8,160 bytes plus the
// trailing 127.
void ModelRipple(const WaterFiles& t, int bytes, const Block& s, Block& d, int32_t cx, int32_t cy, int32_t phase,
                 int32_t amplitude) {
  // The amplitude is clamped to 0 to 31, so the largest index is 31 x 255 + 255 = 8160, which is
  // the trailing 127.
  std::vector<uint8_t> multi = t.multi;
  multi.push_back(127);
  const int32_t a = std::clamp(amplitude, 0, 31);
  for (int32_t y = 0; y < s.h; ++y) {
    for (int32_t x = 0; x < s.w; ++x) {
      // Pixels left of or above the centre mirror into the same distances, so x = cx - 1 and x =
      // cx both use dx = 0.
      const int32_t dy = y < cy ? cy - 1 - y : y - cy;
      const int32_t dx = x < cx ? cx - 1 - x : x - cx;
      const size_t at = (size_t(dy) * 320 + size_t(dx)) * 2;
      const int32_t dist = t.dist[at] | t.dist[at + 1] << 8;
      const int32_t w = t.sine[size_t((dist * 4 + phase) & 255)];
      // One offset moves both x and y, and the fetch is clamped to the block.
      const int32_t o = multi[size_t(a * 255 + w)] - 127;
      const int32_t sx = std::clamp(x + o, 0, s.w - 1), sy = std::clamp(y + o, 0, s.h - 1);
      for (int c = 0; c < bytes; ++c) d.mem[d.Off(x, y) + c] = s.mem[s.Off(sx, sy) + c];
    }
  }
}

TEST(Ripple, MatchesTheModelOnRandomTables) {
  std::mt19937 rng = zotest::SeededRandom(11);
  Folder folder;
  const WaterFiles t = RandomWater(rng);
  WriteWater(folder, t);
  TZOWaterTable water;
  water.Load(folder.Files());
  ASSERT_TRUE(water.Loaded());
  for (int bytes : {3, 4}) {
    for (int round = 0; round < 200; ++round) {
      const int32_t w = int32_t(rng() % 12) + 1, h = int32_t(rng() % 12) + 1;
      // Centres across the whole valid range, edges included.
      const int32_t cxs[] = {w - 320, 320, int32_t(rng() % uint32_t(w + 3)) - 1};
      const int32_t cys[] = {h - 240, 240, int32_t(rng() % uint32_t(h + 3)) - 1};
      const int32_t cx = cxs[rng() % 3], cy = cys[rng() % 3];
      // Negative phases are folded in by the & 255. Amplitudes beyond 0 to 31 test the clamp.
      const int32_t phase = int32_t(rng() % 600) - 50, amplitude = int32_t(rng() % 40) - 4;
      Block s(w, h, bytes, rng() & 1, rng), d(w, h, bytes, rng() & 1, rng);
      Block want = d;
      ModelRipple(t, bytes, s, want, cx, cy, phase, amplitude);
      (water.*(bytes == 3 ? &TZOWaterTable::Ripple24 : &TZOWaterTable::Ripple32))(
          s.Top(), w, h, cx, cy, s.pitch, d.Top(), d.pitch, phase, amplitude);
      ASSERT_EQ(d.mem, want.mem) << "round " << round << " bytes " << bytes << " " << w << "x" << h << " c " << cx
                                 << "," << cy;
    }
  }
  // One whole screen at amplitude 31, where wave values of 255 read the
  // byte past the last row.
  for (int bytes : {3, 4}) {
    Block s(640, 480, bytes, true, rng), d(640, 480, bytes, false, rng);
    Block want = d;
    ModelRipple(t, bytes, s, want, 320, 240, 8, 31);
    (water.*(bytes == 3 ? &TZOWaterTable::Ripple24 : &TZOWaterTable::Ripple32))(s.Top(), 640, 480, 320, 240, s.pitch,
                                                                              d.Top(), d.pitch, 8, 31);
    EXPECT_EQ(d.mem, want.mem);
  }
}

TEST(Ripple, ZeroTablesFetchFromUpLeftAndRefusalsDrawNothing) {
  std::mt19937 rng(5);
  // With all tables zero, every offset is 0 - 127 from the trailing entry, so each pixel fetches
  // from (x - 127, y - 127), clamped.
  Folder empty;  // no table files: all three tables stay zero
  TZOWaterTable water;
  water.Load(empty.Files());
  ASSERT_TRUE(water.Loaded());
  Block s(300, 200, 4, false, rng), d(300, 200, 4, true, rng);
  water.Ripple32(s.Top(), 300, 200, 150, 100, s.pitch, d.Top(), d.pitch, 0, 5);
  for (auto [x, y] : {std::pair{0, 0}, {126, 3}, {200, 150}, {299, 199}, {130, 199}}) {
    const int32_t sx = std::clamp(x - 127, 0, 299), sy = std::clamp(y - 127, 0, 199);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(d.mem[d.Off(x, y) + c], s.mem[s.Off(sx, sy) + c]) << x << "," << y;
  }

  struct Refusal {
    const char* name;
    int32_t w, h, cx, cy;
  };
  // Each case puts the centre one past the allowed range on one side. A refused ripple must leave
  // the destination untouched.
  const Refusal refusals[] = {
      {"cx 321", 640, 480, 321, 240},
      {"W - cx 321", 640, 480, 319, 240},
      {"cy 241", 640, 480, 320, 241},
      {"H - cy 241", 640, 480, 320, 239},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    Block rs(r.w, r.h, 3, false, rng), rd(r.w, r.h, 3, false, rng);
    const auto before = rd.mem;
    water.Ripple24(rs.Top(), r.w, r.h, r.cx, r.cy, rs.pitch, rd.Top(), rd.pitch, 0, 3);
    EXPECT_EQ(rd.mem, before);
  }
  // A table that was never loaded draws nothing.
  TZOWaterTable unloaded;
  Block rs(8, 8, 3, false, rng), rd(8, 8, 3, false, rng);
  const auto before = rd.mem;
  unloaded.Ripple24(rs.Top(), 8, 8, 4, 4, rs.pitch, rd.Top(), rd.pitch, 0, 3);
  EXPECT_EQ(rd.mem, before);
}

TEST(TZOWaterTable, ShortLongAndMissingFilesAndNoSecondRead) {
  Folder folder;
  // A short file fills only its own bytes and leaves the rest zero. A long file is cut to the
  // table's size. A missing file leaves its table zero. The trailing 127 is there in every case.
  folder.Write("WaterDistTbl.bin", std::vector<uint8_t>(10, 0x11));                               // short
  folder.Write("WaterSinTbl.bin", std::vector<uint8_t>(300, 0x22));                               // long
  TZOWaterTable water;
  water.Load(folder.Files());
  ASSERT_TRUE(water.Loaded());
  EXPECT_EQ(water.Distance()[9], 0x11);
  EXPECT_EQ(water.Distance()[10], 0);
  EXPECT_EQ(water.Distance()[TZOWaterTable::kDistanceBytes - 1], 0);
  EXPECT_EQ(water.Sine()[255], 0x22);
  EXPECT_EQ(water.Amplitude()[0], 0);  // missing
  EXPECT_EQ(water.Amplitude()[TZOWaterTable::kAmplitudeBytes], 127);

  // Loaded: a second Load reads nothing.
  folder.Write("WaterMultiTbl.bin", std::vector<uint8_t>(TZOWaterTable::kAmplitudeBytes, 0x33));
  water.Load(folder.Files());
  EXPECT_EQ(water.Amplitude()[0], 0);
  water.Free();
  EXPECT_FALSE(water.Loaded());
  EXPECT_EQ(water.Distance(), nullptr);
  water.Load(folder.Files());
  EXPECT_EQ(water.Amplitude()[0], 0x33);
  EXPECT_EQ(water.Amplitude()[TZOWaterTable::kAmplitudeBytes], 127);
}

std::vector<uint8_t> GradientMask(int32_t w, int32_t h) {
  // Each value is (x + 7y) & 255, so a 256-wide row holds every grey level.
  std::vector<uint8_t> grey(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) grey[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x + y * 7) & 255);
  return grey;
}

uint8_t AlphaAt(TZoAlpha* a, int32_t x, int32_t y) {
  uint8_t v = 0;
  // Reads one alpha sample through a 1x1 GetAlpha.
  a->GetAlpha(x, y, 1, 1, &v);
  return v;
}

TEST(TZOFadeAlphaMask, LoadsReplacesAndComputesTheWorkPlane) {
  Folder folder;
  const int32_t w = 256, h = 8;
  folder.Write("G.bmp", fxdata::EncodeBmp8(w, h, GradientMask(w, h)));
  folder.Write("Small.bmp", fxdata::EncodeBmp8(4, 2, std::vector<uint8_t>(8, 200)));
  TZOFadeAlphaMask mask;
  mask.Load(folder.Files(), "Small.bmp");
  ASSERT_TRUE(mask.Loaded());
  EXPECT_EQ(mask.Mask()->Width(), 4);
  // A mask Load replaces a loaded mask, unlike the water table, which ignores a second Load.
  mask.Load(folder.Files(), "G.bmp");  // replaces
  ASSERT_TRUE(mask.Loaded());
  ASSERT_EQ(mask.Mask()->Width(), w);
  ASSERT_EQ(mask.Work()->Height(), h);

  struct Op {
    const char* name;
    void (TZOFadeAlphaMask::*fn)(int32_t);
    int32_t v;
    int (*model)(int m, int v);
  };
  // The Extract model is a saturating add, then values under 240 become 0 and 240 to 255 are
  // stretched by 17: 241 gives 17 and 255 gives 255. The value is clamped to 0 to 255, so SAdd -1
  // acts as 0 and SSub 300 as 255.
  const auto extract = [](int m, int v) {
    const int s = std::min(255, m + std::clamp(v, 0, 255));
    return s < 240 ? 0 : (s - 240) * 17;
  };
  const auto sadd = [](int m, int v) { return std::min(255, m + std::clamp(v, 0, 255)); };
  const auto ssub = [](int m, int v) { return std::max(0, m - std::clamp(v, 0, 255)); };
  const Op ops[] = {
      {"Extract 0", &TZOFadeAlphaMask::Extract, 0, extract},     {"Extract 100", &TZOFadeAlphaMask::Extract, 100, extract},
      {"Extract 254", &TZOFadeAlphaMask::Extract, 254, extract}, {"SAdd -1", &TZOFadeAlphaMask::SAdd, -1, sadd},
      {"SAdd 77", &TZOFadeAlphaMask::SAdd, 77, sadd},            {"SSub 1", &TZOFadeAlphaMask::SSub, 1, ssub},
      {"SSub 254", &TZOFadeAlphaMask::SSub, 254, ssub},          {"SSub 300", &TZOFadeAlphaMask::SSub, 300, ssub},
  };
  // Each op is checked against the untouched Mask, so Work must be rebuilt from Mask each time,
  // not from the previous Work.
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    (mask.*op.fn)(op.v);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(AlphaAt(mask.Work(), x, y), op.model(AlphaAt(mask.Mask(), x, y), op.v)) << x << "," << y;
  }
  mask.Free();
  EXPECT_FALSE(mask.Loaded());
  EXPECT_EQ(mask.Mask(), nullptr);
  EXPECT_EQ(mask.Work(), nullptr);
}

TEST(TZOFadeAlphaMask, MissingOrCorruptFileRaisesWithNothingLeft) {
  Folder folder;
  std::vector<uint8_t> corrupt = fxdata::EncodeBmp8(16, 16, std::vector<uint8_t>(256, 9));
  corrupt.resize(60);
  folder.Write("Bad.bmp", corrupt);
  folder.Write("Good.bmp", fxdata::EncodeBmp8(16, 16, std::vector<uint8_t>(256, 9)));
  // A fresh memory manager is swapped into the global so that record counts start from zero. The
  // old one is restored at the end.
  TMemMan memMan(nullptr);
  TMemMan* saved = MemMan;
  MemMan = &memMan;
  for (const char* name : {"Missing.bmp", "Bad.bmp"}) {
    SCOPED_TRACE(name);
    TZOFadeAlphaMask mask;
    mask.Load(folder.Files(), "Good.bmp");
    // The count is taken after Good.bmp has loaded, and a failing Load must leave it as it was.
    const size_t records = memMan.Count();
    EXPECT_THROW(mask.Load(folder.Files(), name), EGameErr);
    EXPECT_FALSE(mask.Loaded());
    EXPECT_EQ(mask.Mask(), nullptr);
    EXPECT_EQ(mask.Work(), nullptr);
    EXPECT_EQ(memMan.Count(), records);
  }
  TZOFadeAlphaMask mask;
  // A null file source also raises.
  EXPECT_THROW(mask.Load(nullptr, "Good.bmp"), EGameErr);
  MemMan = saved;
}

void WriteHalo(const Folder& f) {
  f.Write(fxdata::kHaloBackName, fxdata::EncodeBmp24(fxdata::MakeHaloBack()));
  for (int i = 0; i < fxdata::kHaloSpriteCount; ++i)
    f.Write(fxdata::kHaloSpriteNames[i], fxdata::EncodeBmp24(fxdata::MakeHaloSprite(i)));
}

TEST(TZOHalationImage, LoadsAtBothDepthsSkipsMissingAndRaisesOnCorrupt) {
  Folder folder;
  WriteHalo(folder);
  // With this file gone, the checks below expect only sprite 2 to be uncreated.
  folder.Remove("HaloYellowS.bmp");
  for (TBitDepth depth : {bd24, bd32}) {
    SCOPED_TRACE(int(depth));
    TZOHalationImage halo;
    halo.Load(folder.Files(), depth);
    ASSERT_TRUE(halo.Loaded());
    EXPECT_TRUE(halo.Back()->Created());
    EXPECT_EQ(halo.Back()->BitDepth(), depth);
    EXPECT_EQ(halo.Back()->Width(), 640);
    for (int i = 0; i < TZOHalationImage::kSprites; ++i) {
      ASSERT_NE(halo.Sprite(i), nullptr);
      EXPECT_EQ(halo.Sprite(i)->Created(), i != 2) << i;
      EXPECT_EQ(halo.Sprite(i)->BitDepth(), depth);
    }
    halo.Load(folder.Files(), depth);  // a reload replaces
    EXPECT_TRUE(halo.Loaded());
    halo.Free();
    EXPECT_FALSE(halo.Loaded());
    EXPECT_EQ(halo.Back(), nullptr);
  }
  std::vector<uint8_t> corrupt = fxdata::EncodeBmp24(fxdata::MakeHaloSprite(4));
  // A cut header must raise, leaving the back and every sprite null.
  corrupt.resize(30);  // the header cut short
  folder.Write("HaloGreen.bmp", corrupt);
  TZOHalationImage halo;
  EXPECT_THROW(halo.Load(folder.Files(), bd32), EGameErr);
  EXPECT_FALSE(halo.Loaded());
  EXPECT_EQ(halo.Back(), nullptr);
  for (int i = 0; i < TZOHalationImage::kSprites; ++i) EXPECT_EQ(halo.Sprite(i), nullptr);
}

TEST(CreateScreenBits, MadeThroughMemManAtPixelBytesOrRaises) {
  TMemMan memMan(nullptr);
  TMemMan* saved = MemMan;
  MemMan = &memMan;
  for (int bytes : {3, 4}) {
    PixelBytesScope depth(bytes);
    // A screen picture is 640x480 at the current bytes per pixel, and makes exactly one MemMan
    // record.
    TZoRGBBits* p = CreateScreenBits();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->Created());
    EXPECT_EQ(int(p->BitDepth()), bytes);
    EXPECT_EQ(p->Width(), 640);
    EXPECT_EQ(p->Height(), 480);
    EXPECT_EQ(memMan.Count(), 1u);
    memMan.Delete(p);
  }
  {
    zolimits::TLimits limits = zolimits::Limits();
    // The picture limit is set below a screen's size, so the maker must raise and leave no record.
    limits.PictureBytes = 640 * 480;
    zolimits::TScopedLimits low(limits);
    EXPECT_THROW(CreateScreenBits(), EGameErr);
    EXPECT_EQ(memMan.Count(), 0u);
  }
  // With no memory manager the maker raises as well.
  MemMan = nullptr;
  EXPECT_THROW(CreateScreenBits(), EGameErr);
  MemMan = saved;
}

}  // namespace
