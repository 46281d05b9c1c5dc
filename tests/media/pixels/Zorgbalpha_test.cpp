// The alpha plane: life cycle, shapes, block copies, cross-fades, ramps,
// self-draws against a snapshot model, and ComposeAlphaChannel.
#include "media/pixels/Zorgbalpha.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/base/Zocpuid.h"
#include "core/base/Zolimits.h"

namespace {

using TAlphaPtr = std::unique_ptr<TZoAlpha, TObjectDeleter>;

// Resize comes before Create, because LifeCycle shows that a second Create fails. EXPECT rather
// than ASSERT lets a failing setup still report later checks.
TAlphaPtr NewPlane(int32_t w, int32_t h) {
  TAlphaPtr p(new TZoAlpha(nullptr));
  EXPECT_TRUE(p->Resize(w, h));
  EXPECT_TRUE(p->Create());
  return p;
}

// Reads through PGet row by row, so the result is Width × Height bytes whatever the pitch.
std::vector<uint8_t> Bytes(const TZoAlpha& p) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < p.Height(); ++y) {
    for (int32_t x = 0; x < p.Width(); ++x) v.push_back(p.PGet(x, y));
  }
  return v;
}

// Takes the low byte of each draw; the seeded generator makes the fills repeat from run to run.
void FillRandom(TZoAlpha& p, std::mt19937& rng) {
  for (int32_t y = 0; y < p.Height(); ++y) {
    for (int32_t x = 0; x < p.Width(); ++x) p.PSet(x, y, uint8_t(rng()));
  }
}

// An uncreated plane has the default 640 × 480 size, reads 0 and refuses drawing. A fresh plane is
// all 255, and Cls returns it to 255.
TEST(TZoAlpha, LifeCycle) {
  TAlphaPtr p(new TZoAlpha(nullptr));
  EXPECT_FALSE(p->Created());
  EXPECT_EQ(p->Width(), 640);
  EXPECT_EQ(p->Height(), 480);
  EXPECT_EQ(p->PGet(0, 0), 0);
  EXPECT_FALSE(p->BoxFill(0, 0, 1, 1, 7));
  EXPECT_FALSE(p->Resize(0, 10));
  EXPECT_EQ(p->Width(), 640);
  EXPECT_TRUE(p->Resize(320, 240));
  EXPECT_FALSE(p->Created());
  ASSERT_TRUE(p->Create());
  EXPECT_FALSE(p->Create());
  EXPECT_EQ(p->Pitch(), 320);
  for (uint8_t v : Bytes(*p)) ASSERT_EQ(v, 255);
  p->Fill(3);
  EXPECT_EQ(p->PGet(319, 239), 3);
  p->Cls();
  EXPECT_EQ(p->PGet(319, 239), 255);
  p->Fill(0);
  // Resizing a created plane gives a fresh plane of 255s; the earlier Fill(0) is not carried over.
  ASSERT_TRUE(p->Resize(5, 4));
  EXPECT_EQ(Bytes(*p), std::vector<uint8_t>(20, 255));
  EXPECT_FALSE(p->GetDC(nullptr));
  EXPECT_TRUE(p->ReleaseDC(nullptr));
  // After Release, Create works again and gives 255s once more.
  p->Release();
  EXPECT_FALSE(p->Created());
  ASSERT_TRUE(p->Create());
  EXPECT_EQ(Bytes(*p), std::vector<uint8_t>(20, 255));
}

TEST(TZoAlpha, RefusesSizesThatOverflowOrPassTheCaps) {
  zolimits::TLimits caps;
  caps.PictureBytes = 1000;
  zolimits::TScopedLimits scope(caps);
  // Each pair is refused: products that overflow, sides above 16384, 101 × 10 = 1010 bytes over
  // the 1000-byte cap, and negative or zero sides.
  const std::pair<int32_t, int32_t> refused[] = {
      {INT32_MAX, INT32_MAX}, {65536, 65536}, {16385, 1}, {1, 16385}, {101, 10}, {-1, 5}, {5, 0},
  };
  for (const auto& [w, h] : refused) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    TAlphaPtr p = NewPlane(4, 3);
    // A refused Resize must leave width, height and pitch untouched, on both a created plane and
    // an uncreated one.
    EXPECT_FALSE(p->Resize(w, h));
    EXPECT_EQ(p->Width(), 4);
    EXPECT_EQ(p->Height(), 3);
    EXPECT_EQ(p->Pitch(), 4);
    TAlphaPtr q(new TZoAlpha(nullptr));
    EXPECT_FALSE(q->Resize(w, h));
    EXPECT_EQ(q->Width(), 640);
  }
  TAlphaPtr p(new TZoAlpha(nullptr));
  EXPECT_FALSE(p->Create());  // 640 x 480 is above 1000 bytes
  // 100 × 10 is exactly 1000 bytes and is accepted, so the cap includes its limit.
  EXPECT_TRUE(p->Resize(100, 10));
  EXPECT_TRUE(p->Create());
}

TEST(TZoAlpha, PixelsAndShapes) {
  TAlphaPtr p = NewPlane(12, 10);
  EXPECT_FALSE(p->PSet(12, 0, 1));
  EXPECT_FALSE(p->PSet(-1, 0, 1));
  EXPECT_EQ(p->PGet(12, 0), 0);
  EXPECT_EQ(p->PGet(-1, 0), 0);

  struct LineCase {
    int32_t x1, y1, x2, y2;
    std::set<std::pair<int, int>> want;
  };
  // Endpoints are included and direction does not matter, as the first two cases show. Off-plane
  // points are dropped, not the whole line. In {2, 0, 0, 4}, y is the major axis, so x steps down
  // at y = 2 and again at y = 4.
  const LineCase lines[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {3, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {5, 5, 5, 5, {{5, 5}}},
      {-10, 0, 10, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}}},
      {2, 0, 0, 4, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}}},
      {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {-2, -2, 1, 1, {{0, 0}, {1, 1}}},
      {11, 9, 40000, 9, {{11, 9}}},
  };
  for (const LineCase& c : lines) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    p->Fill(0);
    EXPECT_TRUE(p->Line(c.x1, c.y1, c.x2, c.y2, 9));
    std::set<std::pair<int, int>> got;
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        if (p->PGet(x, y) == 9) got.insert({x, y});
      }
    }
    EXPECT_EQ(got, c.want);
  }

  p->Fill(0);
  // The corners may come in either order and both are included. The fill covers x 5..10 and y 5..9
  // once clipped.
  EXPECT_TRUE(p->BoxFill(10, 10, 5, 5, 4));
  int count = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool in = x >= 5 && x <= 10 && y >= 5;
      EXPECT_EQ(p->PGet(x, y), in ? 4 : 0) << x << "," << y;
      count += in;
    }
  }
  EXPECT_EQ(count, 6 * 5);  // the plane ends at row 9
  const std::vector<uint8_t> before = Bytes(*p);
  // Boxes wholly outside the plane still return true and change nothing.
  EXPECT_TRUE(p->BoxFill(20, 20, 30, 30, 1));
  EXPECT_TRUE(p->BoxFill(-40000, -1, -1, 40000, 1));
  EXPECT_EQ(Bytes(*p), before);

  struct ToneCase {
    int32_t level;
    bool ok;
    uint8_t from, to;
  };
  // ToneDown scales by level / 128 and truncates: 255 × 64 / 128 = 127.5 gives 127, and 1 × 64 /
  // 128 gives 0. Levels 129 and −1 are refused and leave the 9s. The reversed corners (11, 9) and
  // (0, 0) cover the whole 12 × 10 plane.
  const ToneCase tones[] = {{128, true, 200, 200}, {0, true, 200, 0},  {64, true, 255, 127},
                            {64, true, 1, 0},      {129, false, 9, 9}, {-1, false, 9, 9}};
  for (const ToneCase& c : tones) {
    SCOPED_TRACE(c.level);
    p->Fill(c.from);
    EXPECT_EQ(p->ToneDown(11, 9, 0, 0, c.level), c.ok);
    EXPECT_EQ(Bytes(*p), std::vector<uint8_t>(120, c.to));
  }
}

TEST(TZoAlpha, BlockCopiesClip) {
  TAlphaPtr p = NewPlane(6, 6);
  uint8_t buffer[25];
  for (int i = 0; i < 25; ++i) buffer[i] = uint8_t(i + 1);
  p->Fill(0);
  EXPECT_TRUE(p->PutAlpha(-2, -3, 5, 5, buffer));
  // The bottom-right 3 x 2 of the buffer lands at (0, 0).
  EXPECT_EQ(p->PGet(0, 0), 18);
  EXPECT_EQ(p->PGet(2, 0), 20);
  EXPECT_EQ(p->PGet(0, 1), 23);
  EXPECT_EQ(p->PGet(2, 1), 25);
  EXPECT_EQ(p->PGet(3, 0), 0);
  EXPECT_EQ(p->PGet(0, 2), 0);

  // A pitch of its own.
  p->Fill(0);
  // The buffer is read with a pitch of 5 and clipped to 2 × 2. (5, 5) takes buffer[1 × 5 + 1] = 7.
  EXPECT_TRUE(p->PutAlphaPitch(4, 4, 3, 3, buffer, 5));
  EXPECT_EQ(p->PGet(4, 4), 1);
  EXPECT_EQ(p->PGet(5, 5), 7);

  // GetAlpha clipped on the left and top keeps the caller's pitch w.
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) p->PSet(x, y, uint8_t(10 * y + x));
  }
  std::vector<uint8_t> target(4 * 3, 0xEE);
  // The plane holds 10y + x. Target row 0 and column 0 map outside the plane and keep 0xEE. Rows
  // are still laid at pitch 4.
  EXPECT_TRUE(p->GetAlpha(-1, -1, 4, 3, target.data()));
  const std::vector<uint8_t> want = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0, 1, 2, 0xEE, 10, 11, 12};
  EXPECT_EQ(target, want);
  // A block wholly to the right of the plane succeeds and writes nothing, so the target is
  // unchanged.
  EXPECT_TRUE(p->GetAlpha(6, 0, 4, 3, target.data()));
  EXPECT_EQ(target, want);

  // Draw needs the source block wholly inside the source.
  TAlphaPtr s = NewPlane(4, 4);
  s->Fill(7);
  const std::vector<uint8_t> before = Bytes(*p);
  // 1 + 4 passes the 4-wide source, and x = −1 starts before it. Both are refused before any
  // write.
  EXPECT_FALSE(p->Draw(0, 0, s.get(), 1, 0, 4, 2));
  EXPECT_FALSE(p->Draw(0, 0, s.get(), -1, 0, 2, 2));
  EXPECT_EQ(Bytes(*p), before);
  // The destination clips: only (5, 5) lands, and (4, 5) keeps 10 × 5 + 4 = 54.
  EXPECT_TRUE(p->Draw(5, 5, s.get(), 0, 0, 4, 4));
  EXPECT_EQ(p->PGet(5, 5), 7);
  EXPECT_EQ(p->PGet(4, 5), 54);
  TAlphaPtr none(new TZoAlpha(nullptr));
  // An uncreated plane fails both as source and as target.
  EXPECT_FALSE(p->Draw(0, 0, none.get(), 0, 0, 1, 1));
  EXPECT_FALSE(none->Draw(0, 0, s.get(), 0, 0, 1, 1));
}

TEST(TZoAlpha, CrossFadesOnBothKernelPaths) {
  for (bool mmx : {false, true}) {
    SCOPED_TRACE(mmx);
    TZoMmxOverrideScope path(mmx);
    TAlphaPtr p = NewPlane(5, 3);
    TAlphaPtr s = NewPlane(5, 3);
    std::mt19937 rng(7);
    FillRandom(*p, rng);
    FillRandom(*s, rng);
    const std::vector<uint8_t> pa = Bytes(*p), sb = Bytes(*s);
    for (int level : {0, 1, 63, 64, 65, 127, 128}) {
      TAlphaPtr d = NewPlane(5, 3);
      // d starts as a copy of p for each level, because AlphaBlend writes in place.
      d->PutAlpha(0, 0, 5, 3, pa.data());
      ASSERT_TRUE(d->AlphaBlend(0, 0, s.get(), 0, 0, 5, 3, level));
      for (int i = 0; i < 15; ++i) {
        // The shift rounds a negative product down. With d = 10, s = 0 and level = 1, (−10 × 1) >>
        // 7 = −1, giving 9.
        const int want = pa[i] + (((sb[i] - pa[i]) * level) >> 7);
        ASSERT_EQ(d->PGet(i % 5, i / 5), want) << "level " << level << " byte " << i;
      }
    }
    EXPECT_FALSE(p->AlphaBlend(0, 0, s.get(), 0, 0, 5, 3, 129));
    EXPECT_FALSE(p->AlphaBlend(0, 0, s.get(), 0, 0, 5, 3, -1));
    // The raw form clamps.
    EXPECT_TRUE(p->ZoAlphaBlend(0, 0, 5, 3, pa.data(), 5, sb.data(), 5, 300));
    // Clamped to 128, (s − d) × 128 >> 7 is exactly s − d, so every byte becomes the second
    // source's.
    EXPECT_EQ(Bytes(*p), sb);
  }
}

TEST(TZoAlpha, TwoSourceCrossFadeClipsAgainstBothSourcesAtOneOffset) {
  TAlphaPtr a = NewPlane(4, 4);
  TAlphaPtr b = NewPlane(6, 3);
  a->Fill(0);
  b->Fill(200);
  TAlphaPtr d = NewPlane(8, 8);
  d->Fill(1);
  // a at (-1, 0) drops column 0 of the block, b at (3, 1) drops columns
  // from 3 on (6 - 3) and rows from 2 on (3 - 1).
  EXPECT_TRUE(d->AlphaBlend(2, 2, a.get(), -1, 0, b.get(), 3, 1, 5, 5, 128));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // At level 128 the result is 0 + (200 × 128 >> 7) = 200. Block columns 1..2 and rows 0..1
      // survive and land at x 3..4 and y 2..3.
      const bool in = x >= 3 && x < 5 && y >= 2 && y < 4;
      EXPECT_EQ(d->PGet(x, y), in ? 200 : 1) << x << "," << y;
    }
  }
}

TEST(TZoAlpha, RampsFollowTheirKernels) {
  for (bool mmx : {false, true}) {
    SCOPED_TRACE(mmx);
    TZoMmxOverrideScope path(mmx);
    TAlphaPtr g = NewPlane(256, 1);
    for (int x = 0; x < 256; ++x) g->PSet(x, 0, uint8_t(x));
    TAlphaPtr d = NewPlane(256, 1);
    // Each byte of the gradient climbs from 0 to 255 over exactly 16
    // values of v, the brightest first.
    std::vector<int> lastZero(256, -1), full(256, -1);
    // Extract maps t = min(255, s + v) to 0 below 240, and otherwise to (t − 240) × 17. For byte
    // 240, v = 0 gives 0, v = 1 gives 17, and v = 15 gives 255.
    for (int v = 0; v <= 255; ++v) {
      ASSERT_TRUE(d->Extract(0, 0, g.get(), 0, 0, 256, 1, v));
      for (int x = 0; x < 256; ++x) {
        if (d->PGet(x, 0) == 0) lastZero[x] = v;
        if (d->PGet(x, 0) == 255 && full[x] < 0) full[x] = v;
      }
    }
    // Bytes above 240 are already nonzero at v = 0, so lastZero stays −1 for them and they are
    // left out.
    for (int x = 0; x <= 240; ++x) {
      ASSERT_EQ(lastZero[x], 240 - x) << x;
      ASSERT_EQ(full[x] - lastZero[x], 15) << x;
    }
    ASSERT_TRUE(d->Extract(0, 0, g.get(), 0, 0, 256, 1, 300));
    EXPECT_EQ(Bytes(*d), std::vector<uint8_t>(256, 255));
    // The test expects a negative v to leave the source bytes unchanged.
    ASSERT_TRUE(d->SSub(0, 0, g.get(), 0, 0, 256, 1, -5));
    EXPECT_EQ(Bytes(*d), Bytes(*g));
    ASSERT_TRUE(d->SAdd(0, 0, g.get(), 0, 0, 256, 1, 100));
    for (int x = 0; x < 256; ++x) ASSERT_EQ(d->PGet(x, 0), std::min(255, x + 100));
    ASSERT_TRUE(d->SSub(0, 0, g.get(), 0, 0, 256, 1, 100));
    for (int x = 0; x < 256; ++x) ASSERT_EQ(d->PGet(x, 0), std::max(0, x - 100));
    // The raw forms take the low byte of v.
    ASSERT_TRUE(d->ZoSAdd(0, 0, 256, 1, g->Bits(), 256, 0x101));
    for (int x = 0; x < 256; ++x) ASSERT_EQ(d->PGet(x, 0), std::min(255, x + 1));
    // A source block starting at x = 1 with width 256 passes the end of the 256-wide gradient, so
    // it is refused.
    EXPECT_FALSE(d->SAdd(0, 0, g.get(), 1, 0, 256, 1, 1));
  }
}

// Draw, AlphaBlend, Extract, SAdd and SSub of a plane onto itself give the
// result of reading the source block before writing.
TEST(TZoAlpha, SelfDrawsMatchASnapshot) {
  enum Op { kDraw, kBlend, kExtract, kAdd, kSub };
  std::mt19937 rng(99);
  for (bool mmx : {false, true}) {
    TZoMmxOverrideScope path(mmx);
    for (int op = kDraw; op <= kSub; ++op) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          SCOPED_TRACE(::testing::Message() << "mmx " << mmx << " op " << op << " offset " << dx << "," << dy);
          TAlphaPtr p = NewPlane(40, 9);
          FillRandom(*p, rng);
          const std::vector<uint8_t> old = Bytes(*p);
          // The 33 × 4 block at (4, 3) is moved by 3 columns and 2 rows in each of nine
          // directions. It stays inside 40 × 9, since 7 + 33 = 40 and 5 + 4 = 9, and it overlaps
          // its source in every case.
          const int sx = 4, sy = 3, w = 33, h = 4, x = sx + dx * 3, y = sy + dy * 2;
          const int v = 37, level = 77;
          bool ok = false;
          switch (op) {
            case kDraw:
              ok = p->Draw(x, y, p.get(), sx, sy, w, h);
              break;
            case kBlend:
              ok = p->AlphaBlend(x, y, p.get(), sx, sy, w, h, level);
              break;
            case kExtract:
              ok = p->Extract(x, y, p.get(), sx, sy, w, h, v);
              break;
            case kAdd:
              ok = p->SAdd(x, y, p.get(), sx, sy, w, h, v);
              break;
            case kSub:
              ok = p->SSub(x, y, p.get(), sx, sy, w, h, v);
              break;
          }
          ASSERT_TRUE(ok);
          std::vector<uint8_t> want = old;
          for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
              // The model reads both source and destination from the snapshot, so any result that
              // depends on the write order fails the comparison.
              const int s = old[(sy + j) * 40 + sx + i];
              const int d = old[(y + j) * 40 + x + i];
              int r = s;
              switch (op) {
                case kBlend:
                  r = d + (((s - d) * level) >> 7);
                  break;
                case kExtract: {
                  const int t = std::min(255, s + v);
                  // The same ramp as in RampsFollowTheirKernels.
                  r = t < 240 ? 0 : (t - 240) * 17;
                  break;
                }
                case kAdd:
                  r = std::min(255, s + v);
                  break;
                case kSub:
                  r = std::max(0, s - v);
                  break;
                default:
                  break;
              }
              want[(y + j) * 40 + x + i] = uint8_t(r);
            }
          }
          ASSERT_EQ(Bytes(*p), want);
        }
      }
    }
  }
}

TEST(TZoAlpha, ComposeAlphaChannel) {
  TAlphaPtr out = NewPlane(4, 4), ratio = NewPlane(4, 4), a = NewPlane(4, 4), b = NewPlane(4, 4);
  TAlphaPtr small = NewPlane(4, 3);
  // A ratio plane smaller than the 4 × 4 block in either direction is refused, as is level 129.
  EXPECT_FALSE(ComposeAlphaChannel(out.get(), 0, 0, small.get(), a.get(), 0, 0, b.get(), 0, 0, 4, 4, 64));
  TAlphaPtr narrow = NewPlane(3, 4);
  EXPECT_FALSE(ComposeAlphaChannel(out.get(), 0, 0, narrow.get(), a.get(), 0, 0, b.get(), 0, 0, 4, 4, 64));
  EXPECT_FALSE(ComposeAlphaChannel(out.get(), 0, 0, ratio.get(), a.get(), 0, 0, b.get(), 0, 0, 4, 4, 129));
  a->Fill(0);
  b->Fill(200);
  EXPECT_TRUE(ComposeAlphaChannel(out.get(), 0, 0, ratio.get(), a.get(), 0, 0, b.get(), 0, 0, 4, 4, 128));
  EXPECT_EQ(Bytes(*out), std::vector<uint8_t>(16, 200));
  // The ratio is 200 × 128 / 200 = 128.
  EXPECT_EQ(Bytes(*ratio), std::vector<uint8_t>(16, 128));

  // Sources read 0 outside; ratio is written only where b's point exists.
  out->Fill(9);
  ratio->Fill(9);
  a->Fill(100);
  EXPECT_TRUE(ComposeAlphaChannel(out.get(), -1, 0, ratio.get(), a.get(), 2, 0, b.get(), -2, 0, 4, 1, 64));
  // Block columns 1..3 land on out's 0..2: a at x 3, 4, 5 and b at -1, 0, 1.
  const uint8_t wantOut[] = {50, 100, 100, 9};
  // out[0] = 100 + (0 − 100) × 64 / 128 = 50, with a inside and b outside. out[1] and out[2] are 0
  // + 200 × 64 / 128 = 100, with a outside. Ratio bytes 0 and 1, the columns b covers, hold 200 ×
  // 64 / 100 = 128.
  const uint8_t wantRatio[] = {128, 128, 9, 9};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(out->PGet(x, 0), wantOut[x]) << x;
    EXPECT_EQ(ratio->PGet(x, 0), wantRatio[x]) << x;
  }

  // Every (av, bv, level): r truncates towards zero and the ratio stays a byte.
  TAlphaPtr o = NewPlane(256, 256), r = NewPlane(256, 256), pa = NewPlane(256, 256), pb = NewPlane(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      pa->PSet(x, y, uint8_t(x));
      pb->PSet(x, y, uint8_t(y));
    }
  }
  for (int level = 0; level <= 128; ++level) {
    ASSERT_TRUE(ComposeAlphaChannel(o.get(), 0, 0, r.get(), pa.get(), 0, 0, pb.get(), 0, 0, 256, 256, level));
    for (int bv = 0; bv < 256; ++bv) {
      // Row pointers avoid a PGet call for each of the 65536 bytes per level.
      const uint8_t* orow = o->BytePtr(0, bv);
      const uint8_t* rrow = r->BytePtr(0, bv);
      for (int av = 0; av < 256; ++av) {
        const int diff = (bv - av) * level;
        // Unlike AlphaBlend's shift, this rounds toward zero: av = 1, bv = 0, level = 1 gives diff
        // −1, so trunc is 0 and rv is 1.
        const int trunc = diff >= 0 ? diff / 128 : -((-diff) / 128);
        const int rv = av + trunc;
        ASSERT_EQ(orow[av], rv) << av << " " << bv << " " << level;
        // When rv is 0 the ratio is expected to be 0, which avoids a division by zero.
        const int share = rv > 0 ? bv * level / rv : 0;
        ASSERT_LE(share, 255) << av << " " << bv << " " << level;
        ASSERT_EQ(rrow[av], share) << av << " " << bv << " " << level;
      }
    }
  }
}

}  // namespace
