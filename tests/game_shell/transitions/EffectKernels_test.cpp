// The frame kernels against per-pixel models built from the resamplers
// and the ripple (checked against their own models) and the library's
// blend formulas, at 3 and 4 bytes per pixel, on the plain kernels and on
// their twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

#include "core/base/Zocpuid.h"
#include "game/shell/transitions/EffectKernels.h"
#include "tests/game_shell/transitions/EffectFixtures.h"
#include "tools/fxdata/FxData.h"

using namespace fxtest;

namespace {

// A whole screen as bytes, top row first.
struct Img {
  // Rows are packed kW pixels wide, so at 4 bytes At(2, 1) is (640 + 2) * 4 = 2568 bytes in.
  int bytes;
  std::vector<uint8_t> px;
  uint8_t* At(int32_t x, int32_t y) { return px.data() + (size_t(y) * kW + size_t(x)) * size_t(bytes); }
  ptrdiff_t Pitch() const { return ptrdiff_t(kW) * bytes; }
};

Img Of(TZoRGBBits* p) { return {int(p->BitDepth()), Pixels(p)}; }

// Per colour byte; the fourth byte of 32-bit pixels is left to the
// library and not compared.
template <class F>
void EachColour(Img& d, F f) {
  for (size_t i = 0; i < d.px.size(); ++i)
    if (d.bytes == 3 || i % 4 != 3) f(i);
}

// Moves each colour byte level/128 of the way toward b: level 128 gives b exactly. For example,
// 0x10 toward 0xF0 at 64 adds (224 * 64) >> 7 = 112, giving 0x80.
Img Blend(const Img& a, const Img& b, int level) {
  Img out = a;
  EachColour(out, [&](size_t i) { out.px[i] = uint8_t(a.px[i] + (((int(b.px[i]) - int(a.px[i])) * level) >> 7)); });
  return out;
}

// Each pixel's mask byte is halved with rounding up into a 0 to 128 weight: 255 becomes 128 and 1
// becomes 1. One mask byte serves all colour bytes of its pixel.
Img Mask(const Img& a, const Img& b, const std::vector<uint8_t>& alpha) {
  Img out = a;
  EachColour(out, [&](size_t i) {
    const int w = (alpha[i / size_t(a.bytes)] + 1) >> 1;
    out.px[i] = uint8_t(a.px[i] + (((int(b.px[i]) - int(a.px[i])) * w) >> 7));
  });
  return out;
}

// Adds the packed sw by sh picture at (x0, y0), skips pixels off screen and caps each of the first
// three bytes at 255.
void SatAdd(Img& d, const Img& s, int32_t sw, int32_t sh, int32_t x0, int32_t y0) {
  for (int32_t y = 0; y < sh; ++y) {
    for (int32_t x = 0; x < sw; ++x) {
      const int32_t tx = x0 + x, ty = y0 + y;
      if (tx < 0 || ty < 0 || tx >= kW || ty >= kH) continue;
      const uint8_t* sp = s.px.data() + (size_t(y) * size_t(sw) + size_t(x)) * size_t(s.bytes);
      uint8_t* dp = d.At(tx, ty);
      for (int c = 0; c < 3; ++c) dp[c] = uint8_t(std::min(255, dp[c] + sp[c]));
    }
  }
}

// Picks the 32- or 24-bit kernel by depth, and the blending or copying one by the flag. It maps
// the source rectangle onto the destination rectangle, using both full-screen pitches.
void Resample(bool blend, Img& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, Img& dst, int32_t dx, int32_t dy,
              int32_t dw, int32_t dh) {
  auto fn = src.bytes == 4 ? (blend ? ResampleBlend32 : ResampleCopy32) : (blend ? ResampleBlend24 : ResampleCopy24);
  fn(src.At(sx, sy), sw, sh, src.Pitch(), dst.At(dx, dy), dw, dh, dst.Pitch());
}

std::vector<uint8_t> Plane(TZoAlpha* a) {
  std::vector<uint8_t> v(size_t(a->Width()) * size_t(a->Height()));
  a->GetAlpha(0, 0, a->Width(), a->Height(), v.data());
  return v;
}

// The resources every row may use.
struct Resources {
  // Writes every generated data file into the temporary folder, then loads the water table and the
  // circle mask from it. The halation image is loaded later, at the depth of the case.
  Resources() {
    for (const fxdata::TFxFile& f : fxdata::MakeAll()) folder.Write(f.name, f.bytes);
    water.Load(folder.Files());
    mask.Load(folder.Files(), "FadeMask04_Circle.bmp");
  }
  Folder folder;
  TZOWaterTable water;
  TZOFadeAlphaMask mask;
  TZOHalationImage halo;
};

// The expected frame: target and A after the call, and the answer.
struct Want {
  Img target, a;
  bool final;
};

using TModel = std::function<Want(Img t, Img a, Img b, Resources& r)>;
using TCall = std::function<bool(TZoRGBBits* t, TZoRectSet* c, TZoRGBBits* a, TZoRGBBits* b, Resources& r)>;

struct Row {
  std::string name;
  TCall call;
  TModel model;
};

Want Show(Img t, Img a, const Img& shown, bool final) {
  t.px = shown.px;
  return {t, a, final};
}

// Insets k * 4 columns and k * 3 rows on each side, keeping 4:3; for example, k = 5 gives 20, 15,
// 600 by 450.
void Rect(int32_t k, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  x = 4 * k, y = 3 * k, w = kW - 8 * k, h = kH - 6 * k;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (int level : {0, 1, 64, 127, 128}) {
    rows.push_back({"fade " + std::to_string(level),
                    [=](auto t, auto c, auto a, auto b, auto&) { return EffectCrossFade(t, c, a, b, level); },
                    [=](Img t, Img a, Img b, Resources&) -> Want {
                      if (level == 0) return Show(t, a, a, false);
                      if (level >= 128) return Show(t, a, b, true);
                      return {Blend(a, b, level), a, false};
                    }});
  }
  for (int dir = 0; dir < 4; ++dir) {
    for (int level : {1, 80, 159, 160}) {
      rows.push_back({"slide " + std::to_string(dir) + " " + std::to_string(level),
                      [=](auto t, auto c, auto a, auto b, auto&) { return EffectSlide(t, c, a, b, level, dir); },
                      [=](Img t, Img a, Img b, Resources&) -> Want {
                        if (level >= 160) return Show(t, a, b, true);
                        // At 160, v = 480 and h = 640 cover the whole screen. For direction 0 at
                        // level 80, A moves up 240 rows, and B's row 0 shows at screen row 240.
                        const int32_t v = 3 * level, h = 4 * level;
                        for (int32_t y = 0; y < kH; ++y) {
                          for (int32_t x = 0; x < kW; ++x) {
                            const uint8_t* s = nullptr;
                            switch (dir) {
                              case 0: s = y < kH - v ? a.At(x, y + v) : b.At(x, y - (kH - v)); break;
                              case 1: s = y >= v ? a.At(x, y - v) : b.At(x, y + kH - v); break;
                              case 2: s = x >= h ? a.At(x - h, y) : b.At(x + kW - h, y); break;
                              default: s = x < kW - h ? a.At(x + h, y) : b.At(x - (kW - h), y); break;
                            }
                            std::copy(s, s + t.bytes, t.At(x, y));
                          }
                        }
                        return {t, a, false};
                      }});
    }
  }
  // Blur and tunnel end at step 36; grow and settle end at 30, so they take only steps up to 30.
  for (int s : {0, 1, 15, 16, 21, 29, 30, 33, 35, 36}) {
    const std::string n = std::to_string(s);
    rows.push_back({"blur " + n, [=](auto t, auto c, auto a, auto b, auto&) { return EffectZoomBlur(t, c, a, b, s); },
                    [=](Img t, Img a, Img b, Resources&) -> Want {
                      if (s == 0) return Show(t, a, a, false);
                      if (s >= 36) return Show(t, a, b, true);
                      int32_t x, y, w, h;
                      Rect(s, x, y, w, h);
                      // A's inset crop is stretched over the whole target, then blended toward B
                      // at 4 * s. From s = 33 the level exceeds 128, so only the zoom remains.
                      Resample(true, a, x, y, w, h, t, 0, 0, kW, kH);
                      if (4 * s <= 128) t = Blend(t, b, 4 * s);
                      return {t, a, false};
                    }});
    rows.push_back({"tunnel " + n,
                    [=](auto t, auto c, auto a, auto b, auto&) { return EffectZoomTunnel(t, c, a, b, s); },
                    [=](Img t, Img a, Img b, Resources&) -> Want {
                      if (s == 0) return Show(t, a, a, false);
                      if (s >= 36) return Show(t, a, b, true);
                      int32_t x, y, w, h;
                      Rect(s, x, y, w, h);
                      // The target is first blended a quarter toward B, then A is shrunk into the
                      // inset. A is expected to end up equal to the target.
                      t = Blend(t, b, 32);
                      Resample(true, a, 0, 0, kW, kH, t, x, y, w, h);
                      return {t, t, false};
                    }});
    if (s > 30) continue;
    rows.push_back({"grow " + n, [=](auto t, auto c, auto a, auto b, auto&) { return EffectZoomGrow(t, c, a, b, s); },
                    [=](Img t, Img a, Img b, Resources&) -> Want {
                      if (s == 0) return Show(t, a, a, false);
                      if (s >= 30) return Show(t, a, b, true);
                      int32_t x, y, w, h;
                      Rect(s, x, y, w, h);
                      // The target's crop is enlarged into A, then B is shrunk into Rect(30 - s)
                      // over it. The target is then blended toward A at max(16, 8s - 32): s = 5
                      // gives 16, s = 16 gives 96, and s = 21 gives 136, which skips the blend.
                      Resample(true, t, x, y, w, h, a, 0, 0, kW, kH);
                      Rect(30 - s, x, y, w, h);
                      Resample(false, b, 0, 0, kW, kH, a, x, y, w, h);
                      const int level = std::max(16, 8 * s - 32);
                      if (level <= 128) t = Blend(t, a, level);
                      return {t, a, false};
                    }});
    rows.push_back({"settle " + n,
                    [=](auto t, auto c, auto a, auto b, auto&) { return EffectZoomSettle(t, c, a, b, s); },
                    [=](Img t, Img a, Img b, Resources&) -> Want {
                      if (s == 0) return Show(t, a, a, false);
                      if (s >= 30) return Show(t, a, b, true);
                      // Steps 16 to 29 only blend toward B. Below 16, B's crop is stretched over
                      // A, the target is blended a quarter toward it, and A must end up equal to
                      // the target.
                      if (s >= 16) return {Blend(t, b, 32), a, false};
                      int32_t x, y, w, h;
                      Rect(16 - s, x, y, w, h);
                      Resample(true, b, x, y, w, h, a, 0, 0, kW, kH);
                      t = Blend(t, a, 32);
                      return {t, t, false};
                    }});
  }
  for (int s : {0, 1, 31, 32, 35, 38, 39, 69, 70}) {
    rows.push_back({"ripple " + std::to_string(s),
                    [=](auto t, auto c, auto a, auto b, Resources& r) { return EffectRipple(t, c, a, b, r.water, s); },
                    [=](Img t, Img a, Img b, Resources& r) -> Want {
                      if (s == 0) return Show(t, a, a, false);
                      if (s >= 70) return Show(t, a, b, true);
                      // Steps 32 to 38 blend A further toward B each step. The ripple source is A
                      // up to 38 and B after. The amplitude rises with s to 31, holds there, then
                      // falls as 70 - s, so step 69 gives 1. The phase is 8 * s and the centre is
                      // 320, 240.
                      static constexpr int kLevels[] = {16, 18, 21, 26, 32, 43, 64};
                      if (s >= 32 && s <= 38) a = Blend(a, b, kLevels[s - 32]);
                      Img& src = s <= 38 ? a : b;
                      const int amp = s <= 31 ? s : s <= 38 ? 31 : 70 - s;
                      auto fn = t.bytes == 4 ? &TZOWaterTable::Ripple32 : &TZOWaterTable::Ripple24;
                      (r.water.*fn)(src.px.data(), kW, kH, 320, 240, src.Pitch(), t.px.data(), t.Pitch(), 8 * s, amp);
                      return {t, a, false};
                    }});
  }
  for (int s : {0, 1, 2, 3, 4, 5, 20, 36, 37}) {
    rows.push_back(
        {"halo " + std::to_string(s),
         [=](auto t, auto c, auto a, auto b, Resources& r) { return EffectHalation(t, c, a, b, r.halo, s); },
         [=](Img t, Img a, Img b, Resources& r) -> Want {
           if (s == 0) return Show(t, a, a, false);
           if (s >= 37) return Show(t, a, b, true);
           if (s == 1) {
             // Step 1 halves A (0x40/128), adds the halation background with a cap at 255, then
             // moves the target a quarter of the way toward the new A.
             EachColour(a, [&](size_t i) { a.px[i] = uint8_t((a.px[i] * 0x40) >> 7); });
             SatAdd(a, Of(r.halo.Back()), kW, kH, 0, 0);
             return {Blend(t, a, 32), a, false};
           }
           if (s <= 4) {
             static constexpr int kLevels[] = {43, 64, 128};
             return {Blend(t, a, kLevels[s - 2]), a, false};
           }
           // From step 5, the target is A blended toward B at 4s - 20 (124 at step 36). Five
           // sprites are then added, centred on points rr = speed * (s - 5) / 32 along a 4-across,
           // 3-down line; at step 5, rr = 0, so they are centred on the top-left corner and
           // clipped.
           t = Blend(a, b, 4 * s - 20);
           static constexpr int kSpeeds[] = {240, 84, 366, 160, 292};
           for (int i = 0; i < 5; ++i) {
             TZoRGBBits* sp = r.halo.Sprite(i);
             const int32_t rr = kSpeeds[i] * (s - 5) / 32, w = sp->Width(), h = sp->Height();
             SatAdd(t, {int(sp->BitDepth()), Pixels(sp)}, w, h, 4 * rr / 3 - w / 2, rr - h / 2);
           }
           return {t, a, false};
         }});
  }
  for (int level : {0, 1, 254, 255, 256, 257, 510, 511}) {
    rows.push_back(
        {"twophase " + std::to_string(level),
         [=](auto t, auto c, auto a, auto b, Resources& r) { return EffectMaskTwoPhase(t, c, a, b, r.mask, level); },
         [=](Img t, Img a, Img b, Resources& r) -> Want {
           if (level == 0) return Show(t, a, a, false);
           if (level >= 511) return Show(t, a, b, true);
           std::vector<uint8_t> alpha = Plane(r.mask.Mask());
           for (auto& m : alpha) {
             // Below 255, the mask is lowered by 255 - level (level 1 subtracts 254). Levels 255
             // and 256 use it as it is. Above 256, it is raised by level - 256.
             if (level < 255) m = uint8_t(std::max(0, m - (255 - level)));
             else if (level > 256) m = uint8_t(std::min(255, m + (level - 256)));
           }
           return {Mask(a, b, alpha), a, false};
         }});
  }
  for (int level : {0, 1, 239, 240, 241, 254, 255}) {
    rows.push_back(
        {"wipe " + std::to_string(level),
         [=](auto t, auto c, auto a, auto b, Resources& r) { return EffectMaskWipe(t, c, a, b, r.mask, level); },
         [=](Img t, Img a, Img b, Resources& r) -> Want {
           if (level == 0) return Show(t, a, a, false);
           if (level >= 255) return Show(t, a, b, true);
           std::vector<uint8_t> alpha = Plane(r.mask.Mask());
           for (auto& m : alpha) {
             // The mask is raised by the level, capped at 255. Sums under 240 show only A, and 240
             // to 255 spread over 0 to 255 in steps of 17, so m = 0 at level 241 gives 17.
             const int s = std::min(255, m + level);
             m = uint8_t(s < 240 ? 0 : (s - 240) * 17);
           }
           return {Mask(a, b, alpha), a, false};
         }});
  }
  return rows;
}

void ExpectSame(const Img& got, const Img& want, const std::string& what) {
  ASSERT_EQ(got.px.size(), want.px.size());
  for (size_t i = 0; i < got.px.size(); ++i) {
    if (got.bytes == 4 && i % 4 == 3) continue;
    // Stops at the first differing byte and names its pixel; the fourth byte of 32-bit pixels is
    // skipped.
    ASSERT_EQ(got.px[i], want.px[i]) << what << " byte " << i << " pixel (" << (i / size_t(got.bytes)) % kW << ", "
                                     << (i / size_t(got.bytes)) / kW << ")";
  }
}

// One case a depth and kernel path, so that ctest runs the four side by
// side: each goes through every row on solid and gradient pictures.
class EffectKernelModels : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(EffectKernelModels, MatchPerPixelModels) {
  const auto [bytes, twins] = GetParam();
  Resources res;
  const std::vector<Row> rows = Rows();
  // The scope's flag picks the kernel path for the case, and the halation image is then loaded at
  // the case's depth.
  TZoMmxOverrideScope path(twins);
  res.halo.Load(res.folder.Files(), TBitDepth(bytes));
  for (bool solid : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name + " bytes " + std::to_string(bytes) + (twins ? " twins" : " plain") +
                   (solid ? " solid" : " gradient"));
      // The pictures are made fresh for each row, because kernels write A as well as the target.
      TBitsPtr a = solid ? MakePicture(bytes, 0x102030) : MakeGradient(bytes, 5);
      TBitsPtr b = solid ? MakePicture(bytes, 0xF0E0D0) : MakeGradient(bytes, 77);
      TBitsPtr t = MakeGradient(bytes, 150);
      const Want want = row.model(Of(t.get()), Of(a.get()), Of(b.get()), res);
      TZoRectSet changed;
      const bool final = row.call(t.get(), &changed, a.get(), b.get(), res);
      EXPECT_EQ(final, want.final);
      ExpectSame(Of(t.get()), want.target, "target");
      ExpectSame(Of(a.get()), want.a, "A");
      // Each call that draws reports one changed rectangle, covering the whole screen.
      ASSERT_EQ(changed.Count(), 1);
      EXPECT_TRUE(changed[0].EqualRect(ZoRect(0, 0, kW, kH)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndPaths, EffectKernelModels,
                         ::testing::Combine(::testing::Values(3, 4), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return std::string(std::get<0>(info.param) == 3 ? "Rgb24" : "Rgb32") +
                                  (std::get<1>(info.param) ? "Twins" : "Plain");
                         });

// Resources left unloaded make these four kernels copy B to the target, report one rectangle and
// return true, whatever the step. The resources stay unloaded afterwards.
TEST(EffectKernels, MissingResourcesShowBAndEnd) {
  TZOWaterTable water;
  TZOFadeAlphaMask mask;
  TZOHalationImage halo;
  for (int bytes : {3, 4}) {
    TBitsPtr a = MakePicture(bytes, 0x102030), b = MakePicture(bytes, 0xF0E0D0);
    const std::function<bool(TZoRGBBits*, TZoRectSet*)> calls[] = {
        [&](auto t, auto c) { return EffectRipple(t, c, a.get(), b.get(), water, 0); },
        [&](auto t, auto c) { return EffectHalation(t, c, a.get(), b.get(), halo, 3); },
        [&](auto t, auto c) { return EffectMaskTwoPhase(t, c, a.get(), b.get(), mask, 0); },
        [&](auto t, auto c) { return EffectMaskWipe(t, c, a.get(), b.get(), mask, 100); },
    };
    for (const auto& call : calls) {
      TBitsPtr t = MakePicture(bytes, 0x0);
      TZoRectSet changed;
      EXPECT_TRUE(call(t.get(), &changed));
      EXPECT_EQ(Pixels(t.get()), Pixels(b.get()));
      EXPECT_EQ(changed.Count(), 1);
    }
    EXPECT_FALSE(water.Loaded());
    EXPECT_EQ(mask.Mask(), nullptr);
    EXPECT_EQ(halo.Back(), nullptr);
  }
}

// Pictures that are too small, 3 bytes deep, null or never created make every kernel return true
// and report no rectangle. None of the pictures may change.
TEST(EffectKernels, RefuseBadPicturesWithNothingWritten) {
  Resources res;
  res.halo.Load(res.folder.Files(), bd32);
  TBitsPtr good = MakePicture(4, 0x112233), good2 = MakePicture(4, 0x445566);
  TBitsPtr small = MakePicture(4, 0x778899, 320, 240), shallow = MakePicture(3, 0x778899);
  TBitsPtr uncreated(new TZoRGBBits(nullptr));
  struct Trio {
    const char* name;
    TZoRGBBits *t, *a, *b;
  };
  const Trio trios[] = {
      {"small target", small.get(), good.get(), good2.get()},
      {"3-byte target", shallow.get(), good.get(), good2.get()},
      {"null target", nullptr, good.get(), good2.get()},
      {"small A", good.get(), small.get(), good2.get()},
      {"3-byte B", good.get(), good2.get(), shallow.get()},
      {"uncreated B", good.get(), good2.get(), uncreated.get()},
      {"null A", good.get(), nullptr, good2.get()},
  };
  for (const Trio& trio : trios) {
    SCOPED_TRACE(trio.name);
    std::vector<std::vector<uint8_t>> before;
    // Null and uncreated pictures get an empty snapshot and are skipped in the later comparison.
    for (TZoRGBBits* p : {trio.t, trio.a, trio.b})
      before.push_back(p != nullptr && p->Created() ? Pixels(p) : std::vector<uint8_t>());
    for (int kernel = 0; kernel < 10; ++kernel) {
      TZoRectSet changed;
      bool final = false;
      switch (kernel) {
        case 0: final = EffectCrossFade(trio.t, &changed, trio.a, trio.b, 50); break;
        case 1: final = EffectSlide(trio.t, &changed, trio.a, trio.b, 50, 1); break;
        case 2: final = EffectZoomBlur(trio.t, &changed, trio.a, trio.b, 5); break;
        case 3: final = EffectZoomGrow(trio.t, &changed, trio.a, trio.b, 5); break;
        case 4: final = EffectZoomTunnel(trio.t, &changed, trio.a, trio.b, 5); break;
        case 5: final = EffectZoomSettle(trio.t, &changed, trio.a, trio.b, 5); break;
        case 6: final = EffectRipple(trio.t, &changed, trio.a, trio.b, res.water, 5); break;
        case 7: final = EffectHalation(trio.t, &changed, trio.a, trio.b, res.halo, 1); break;
        case 8: final = EffectMaskTwoPhase(trio.t, &changed, trio.a, trio.b, res.mask, 5); break;
        default: final = EffectMaskWipe(trio.t, &changed, trio.a, trio.b, res.mask, 5); break;
      }
      EXPECT_TRUE(final) << kernel;
      EXPECT_EQ(changed.Count(), 0) << kernel;
    }
    size_t i = 0;
    for (TZoRGBBits* p : {trio.t, trio.a, trio.b}) {
      if (!before[i].empty()) {
        EXPECT_EQ(Pixels(p), before[i]);
      }
      ++i;
    }
  }
}

}  // namespace
