// The bitmap blends against a per-pixel reference model, on both kernel
// paths, plus the clipping anchors, the format rules, the lock discipline
// and the working-row cases that a random run would rarely hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/Zocpuid.h"
#include "media/pixels/Zorgbbits.h"

namespace {

using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;
using TAlphaPtr = std::unique_ptr<TZoAlpha, TObjectDeleter>;

// A created w x h bitmap of class T in format f.
template <class T = TZoRGBBits>
std::unique_ptr<T, TObjectDeleter> NewBitsOf(int32_t w, int32_t h, TPixFormat f) {
  // Constructs T with a null owner, sets format and size, then creates; the template lets
  // TLockProbe share this path.
  std::unique_ptr<T, TObjectDeleter> b(new T(nullptr));
  b->SetPixFormat(f);
  b->SetWidth(w);
  b->SetHeight(h);
  EXPECT_TRUE(b->Create());
  return b;
}

// Resize sets the plane's size before Create allocates it.
TAlphaPtr NewBlendPlane(int32_t w, int32_t h) {
  TAlphaPtr p(new TZoAlpha(nullptr));
  EXPECT_TRUE(p->Resize(w, h));
  EXPECT_TRUE(p->Create());
  return p;
}

// Bytes per pixel of a format, from the library's table.
int BlendBpp(TPixFormat f) { return _FormatAndDepthTable[f]; }

// Assembles bpp bytes little-endian, so bytes 34 12 give 0x1234; Store writes them back the same
// way.
uint32_t LoadValue(const uint8_t* p, int bpp) {
  uint32_t v = 0;
  for (int i = 0; i < bpp; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void Store(uint8_t* p, int bpp, uint32_t v) {
  for (int i = 0; i < bpp; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The raw pixels of a bitmap, rows packed.
struct TBlendImage {
  int w = 0, h = 0, bpp = 0;
  TPixFormat f = pfNone;
  std::vector<uint8_t> bytes;

  // Get and Set take int64 so block coordinates plus offsets cannot overflow; they do no bounds
  // check, so callers test Inside first.
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  uint32_t Get(int64_t x, int64_t y) const { return LoadValue(&bytes[size_t((y * w + x) * bpp)], bpp); }
  void Set(int64_t x, int64_t y, uint32_t v) { Store(&bytes[size_t((y * w + x) * bpp)], bpp, v); }
};

// Copies Width × BitDepth bytes of each row under a lock into packed rows; the lock is released
// before returning, so later lock-count checks start from zero.
TBlendImage Snap(TZoRGBBits& b) {
  TBlendImage img{b.Width(), b.Height(), b.BitDepth(), b.PixFormat(), {}};
  EXPECT_TRUE(b.Lock());
  for (int y = 0; y < img.h; ++y) {
    const uint8_t* row = b.PixelPtr(0, y);
    img.bytes.insert(img.bytes.end(), row, row + img.w * img.bpp);
  }
  b.Unlock();
  return img;
}

// ASSERT_TRUE in a void helper only leaves Put; the caller goes on.
void Put(TZoRGBBits& b, const TBlendImage& img) {
  ASSERT_TRUE(b.Lock());
  for (int y = 0; y < img.h; ++y)
    std::memcpy(b.PixelPtr(0, y), &img.bytes[size_t(y * img.w * img.bpp)], img.w * img.bpp);
  b.Unlock();
}

// The snapshot is taken only for its size and layout; every byte is then overwritten, fourth bytes
// and spare 16-bit bits included.
void FillRandomBlend(TZoRGBBits& b, std::mt19937& rng) {
  TBlendImage img = Snap(b);
  for (uint8_t& v : img.bytes) v = uint8_t(rng());
  Put(b, img);
}

// Row-major plane weights, read with PGet so the plane's storage layout does not matter.
std::vector<uint8_t> BlendPlaneBytes(const TZoAlpha& p) {
  std::vector<uint8_t> v;
  for (int y = 0; y < p.Height(); ++y) {
    for (int x = 0; x < p.Width(); ++x) v.push_back(p.PGet(x, y));
  }
  return v;
}

// The fields a kernel of each format works on: (shift, bits).
std::vector<std::pair<int, int>> Fields(TPixFormat f) {
  // Every field is modelled, including 5551's bit 15 and the fourth byte of 32-bit formats, so
  // saturation and cross-fade act on those bits as on colours. The three 565 fields fill all 16
  // bits.
  switch (f) {
    case pf16_565:
      return {{0, 5}, {5, 6}, {11, 5}};
    case pf16_555:
    case pf16_5551:
      return {{0, 5}, {5, 5}, {10, 5}, {15, 1}};
    case pf16_4444:
      return {{0, 4}, {4, 4}, {8, 4}, {12, 4}};
    case pf24_888:
      return {{0, 8}, {8, 8}, {16, 8}};
    default:
      return {{0, 8}, {8, 8}, {16, 8}, {24, 8}};
  }
}

// Splits both pixels into the format's fields, applies op to each pair with the field's maximum
// and reassembles. Worked on 565 green (shift 5, six bits, max 63): 40 and 30 under saturating add
// give 63. op must stay within 0..max or its result spills into the next field.
template <typename Op>
uint32_t PerField(TPixFormat f, uint32_t d, uint32_t s, Op op) {
  uint32_t out = 0;
  for (const auto& [shift, bits] : Fields(f)) {
    const int max = (1 << bits) - 1;
    const int r = op(int((d >> shift) & max), int((s >> shift) & max), max);
    out |= uint32_t(r) << shift;
  }
  return out;
}

// Widens one pixel of format f into the four-byte working form through the library's own table;
// the value is stored as four bytes, so a 16-bit value's upper two bytes are zero.
uint32_t Quad(TPixFormat f, uint32_t pixel) {
  uint8_t in[4], out[4];
  Store(in, 4, pixel);
  _RGBQUADcpyFromProcTable[f](out, in, 1);
  return LoadValue(out, 4);
}

// A 32-bit working pixel back to the destination format; 555 and 5551
// take bit 15 from the fourth byte.
uint32_t FromQuad(TPixFormat f, uint32_t quad) {
  uint8_t in[4], out[4] = {};
  Store(in, 4, quad);
  _RGBQUADcpyToProcTable[f](out, in, 1);
  uint32_t v = LoadValue(out, BlendBpp(f));
  // Any nonzero fourth byte sets bit 15, so 0x01 and 0xFF both give it; a zero leaves whatever the
  // table wrote.
  if ((f == pf16_555 || f == pf16_5551) && (quad >> 24) != 0) v |= 0x8000;
  return v;
}

// Blue, green and red of s over d with weight w of 128; d's fourth byte stays.
uint32_t Over(uint32_t d, uint32_t s, int w) {
  // Each channel moves from d toward s by w/128, with the shift flooring. d 100, s 200, w 64 gives
  // 150, and w 128 gives s exactly. d 1, s 0, w 64 gives 1 + (−64 >> 7) = 0.
  uint32_t out = d & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const int dc = (d >> shift) & 255, sc = (s >> shift) & 255;
    out |= uint32_t(dc + (((sc - dc) * w) >> 7)) << shift;
  }
  return out;
}

// A bitmap whose Lock fails on demand and counts its calls.
class TLockProbe : public TZoRGBBits {
 public:
  explicit TLockProbe(TComponent* owner) : TZoRGBBits(owner) {}
  // Every call is counted, failing or not, so tests can tell whether a source was asked to lock at
  // all.
  bool Lock() override {
    ++calls;
    return fail ? false : TZoRGBBits::Lock();
  }
  // Clears the format after Create, keeping the buffer.
  void ForgetFormat() { pixFormat_ = pfNone; }
  bool fail = false;
  int calls = 0;
};

using TProbePtr = std::unique_ptr<TLockProbe, TObjectDeleter>;

TProbePtr NewProbe(int32_t w, int32_t h, TPixFormat f) { return NewBitsOf<TLockProbe>(w, h, f); }

// kBlendOpNames is indexed by int(op), so its order must follow this enumeration.
enum class TBlendOp { Cross, CrossOne, Add, Sub, Mask, Own, TwoMask, Double };
const char* const kBlendOpNames[] = {"AlphaBlend",    "AlphaBlend1",      "SaturationAdd",  "SaturationSub",
                                "DrawAlphaMask", "DrawAlphaMaskOwn", "DrawAlphaMask2", "DrawDoubleAlphaMask"};

struct TRun {
  bool result;
  std::vector<RECT> reports;
  TBlendImage pixels;
};

std::string ShowRect(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// One random case: the operation on real bitmaps, and the model's answer.
void CheckRandomCase(std::mt19937& rng, int round) {
  // pick is inclusive at both ends by modulo; chance(p) is true for about p percent of draws.
  const auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  const auto chance = [&](int percent) { return pick(0, 99) < percent; };
  const auto anyFormat = [&] { return TPixFormat(pick(1, 7)); };
  // 565, 4444 and 24-bit formats are returned as they are; the other four draw from a two-value
  // range of the enumeration.
  const auto compatible = [&](TPixFormat f) {
    if (f == pf32_888 || f == pf32_8888) return TPixFormat(pick(6, 7));
    if (f == pf16_555 || f == pf16_5551) return TPixFormat(pick(2, 3));
    return f;
  };

  const TBlendOp op = TBlendOp(pick(0, 7));
  const TPixFormat df = anyFormat();
  TBitsPtr dst = NewBitsOf(pick(1, 9), pick(1, 9), df);
  FillRandomBlend(*dst, rng);
  // Origins run from −4 to one past the far edge and sizes from 0 to 12, so blocks start off every
  // side, overhang, and are sometimes empty.
  const int x = pick(-4, dst->Width() + 1), y = pick(-4, dst->Height() + 1);
  const int w = pick(0, 12), h = pick(0, 12);

  // A source is another bitmap or, now and then, the destination itself
  // at a nearby block (the same block included).
  std::vector<TBitsPtr> owned;
  // owned keeps each made source alive until the case ends. The destination itself is used as a
  // source only when compatible, offset by at most 2 so its block overlaps the written one.
  const auto source = [&](TPixFormat f, int& sx, int& sy) -> TZoRGBBits* {
    if (chance(25) && ChkCompatibleFormat(f, df)) {
      sx = x + pick(-2, 2);
      sy = y + pick(-2, 2);
      return dst.get();
    }
    owned.push_back(NewBitsOf(pick(1, 9), pick(1, 9), f));
    FillRandomBlend(*owned.back(), rng);
    sx = pick(-4, owned.back()->Width() + 1);
    sy = pick(-4, owned.back()->Height() + 1);
    return owned.back().get();
  };
  TZoRGBBits* a = nullptr;
  TZoRGBBits* b = nullptr;
  int ax = 0, ay = 0, bx = 0, by = 0;
  int level = 0;
  switch (op) {
    case TBlendOp::Cross:
      // 85 percent compatible formats; the rest may be incompatible, for which the model expects
      // false.
      a = source(chance(85) ? compatible(df) : anyFormat(), ax, ay);
      b = source(chance(85) ? compatible(df) : anyFormat(), bx, by);
      // Mostly 0..128, sometimes out of range to exercise refusal; 64 is forced often so the
      // half-way weight appears.
      level = chance(80) ? pick(0, 128) : pick(-40, 200);
      if (chance(15)) level = 64;
      break;
    case TBlendOp::CrossOne:
      // The one-source form blends the destination's own block with b, so a is the destination at
      // the block's origin.
      a = dst.get();
      ax = x;
      ay = y;
      b = source(chance(85) ? compatible(df) : anyFormat(), bx, by);
      level = chance(85) ? pick(0, 128) : pick(-40, 200);
      break;
    case TBlendOp::Add:
    case TBlendOp::Sub:
      a = source(chance(85) ? compatible(df) : anyFormat(), ax, ay);
      break;
    case TBlendOp::Mask:
    case TBlendOp::Double:
      a = source(anyFormat(), ax, ay);
      // Level is drawn out of range for both, but only Double reads it, clamped, and neither
      // refuses for it.
      level = pick(-20, 150);
      break;
    case TBlendOp::Own:
      // 60 percent take the pf32_8888 path that weighs by the source's fourth byte; other formats
      // are modelled as a converting copy below.
      a = source(chance(60) ? pf32_8888 : anyFormat(), ax, ay);
      break;
    case TBlendOp::TwoMask: {
      a = source(anyFormat(), ax, ay);
      // The second source is matched to the first source's format, not the destination's, as the
      // format rule for this form reads.
      b = source(chance(85) ? compatible(a->PixFormat()) : anyFormat(), bx, by);
      break;
    }
  }
  const bool masked = op == TBlendOp::Mask || op == TBlendOp::Double || op == TBlendOp::TwoMask;
  TAlphaPtr plane;
  if (masked) {
    // The plane is read at the weighted source's coordinates: b's for TwoMask, a's otherwise.
    const TZoRGBBits* weighted = op == TBlendOp::TwoMask ? b : a;
    // Mostly the weighted source's size; sometimes smaller or larger.
    plane = NewBlendPlane(std::max(1, weighted->Width() + pick(-2, 2)), std::max(1, weighted->Height() + pick(-2, 2)));
    for (int py = 0; py < plane->Height(); ++py) {
      for (int px = 0; px < plane->Width(); ++px) {
        const int r = pick(0, 9);
        // 10 percent each of 0 and 255, so the exact ends of the weight range always appear.
        plane->PSet(px, py, uint8_t(r == 0 ? 0 : r == 1 ? 255 : pick(0, 255)));
      }
    }
  }

  // The model, from the state before the call.
  const TBlendImage D = Snap(*dst);
  // Snapshots are taken before the call, so when a source is the destination the model reads its
  // pre-call pixels even where the block overlaps what is written.
  const TBlendImage A = Snap(*a);
  const TBlendImage B = b != nullptr ? Snap(*b) : TBlendImage{};
  const std::vector<uint8_t> P = plane ? BlendPlaneBytes(*plane) : std::vector<uint8_t>{};
  // Mask, Double and Own are modelled as never refusing.
  bool wantResult = true;
  switch (op) {
    case TBlendOp::Cross:
    case TBlendOp::CrossOne:
      wantResult = level >= 0 && level <= 128 && ChkCompatibleFormat(A.f, df) && ChkCompatibleFormat(B.f, df);
      break;
    case TBlendOp::Add:
    case TBlendOp::Sub:
      wantResult = ChkCompatibleFormat(A.f, df);
      break;
    case TBlendOp::TwoMask:
      // Only the two sources must agree; the destination may have any format.
      wantResult = ChkCompatibleFormat(A.f, B.f);
      break;
    default:
      break;
  }
  // The plane origin is that of the weighted source.
  const int px0 = op == TBlendOp::TwoMask ? bx : ax, py0 = op == TBlendOp::TwoMask ? by : ay;
  // The block after source clipping, in block coordinates.
  int64_t i0 = std::max({0, -ax}), i1 = std::min<int64_t>(w, A.w - ax);
  int64_t j0 = std::max({0, -ay}), j1 = std::min<int64_t>(h, A.h - ay);
  if (b != nullptr) {
    i0 = std::max<int64_t>(i0, -bx), i1 = std::min<int64_t>(i1, B.w - bx);
    j0 = std::max<int64_t>(j0, -by), j1 = std::min<int64_t>(j1, B.h - by);
  }
  if (masked) {
    i0 = std::max<int64_t>(i0, -px0), i1 = std::min<int64_t>(i1, plane->Width() - px0);
    j0 = std::max<int64_t>(j0, -py0), j1 = std::min<int64_t>(j1, plane->Height() - py0);
  }
  TBlendImage want = D;
  std::vector<RECT> wantReports;
  // A report is expected only when the call succeeds and the source-clipped block is nonempty. It
  // is that block clipped to the destination, and a block wholly off the destination still reports
  // once, as (0, 0, 0, 0).
  if (wantResult && i0 < i1 && j0 < j1) {
    const int64_t l = std::max<int64_t>(x + i0, 0), t = std::max<int64_t>(y + j0, 0);
    const int64_t r = std::min<int64_t>(x + i1, D.w), bt = std::min<int64_t>(y + j1, D.h);
    wantReports.push_back(l < r && t < bt ? RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(bt)} : RECT{0, 0, 0, 0});
    // Used only by Double.
    const int cl = std::clamp(level, 0, 128);
    for (int64_t j = j0; j < j1; ++j) {
      for (int64_t i = i0; i < i1; ++i) {
        // Pixels off the destination are skipped here rather than clipped out of the block.
        if (!D.Inside(x + i, y + j)) continue;
        const uint32_t d = D.Get(x + i, y + j);
        const uint32_t s = A.Get(ax + i, ay + j);
        const int alpha = masked ? P[size_t((py0 + j) * plane->Width() + px0 + i)] : 0;
        uint32_t out = d;
        switch (op) {
          case TBlendOp::Cross:
          case TBlendOp::CrossOne:
            // Cross-fade runs over the destination format's fields from A's pixel toward B's:
            // level 0 gives A, 128 gives B, and the destination's old value is not read.
            out =
                PerField(df, s, B.Get(bx + i, by + j), [&](int p, int q, int) { return p + (((q - p) * level) >> 7); });
            break;
          case TBlendOp::Add:
            // Saturation uses the destination's fields on both pixels: Add caps each field at its
            // maximum, Sub floors it at zero.
            out = PerField(df, d, s, [](int p, int q, int max) { return std::min(max, p + q); });
            break;
          case TBlendOp::Sub:
            out = PerField(df, d, s, [](int p, int q, int) { return std::max(0, p - q); });
            break;
          case TBlendOp::Mask:
            // (alpha + 1) >> 1 maps plane weights 0..255 onto 0..128: 0 → 0, 127 → 64, 255 → 128.
            out = FromQuad(df, Over(Quad(df, d), Quad(A.f, s), (alpha + 1) >> 1));
            break;
          case TBlendOp::Double:
            // The plane weight is scaled by the clamped level: level 128 and weight 255 give 128;
            // level 64 and weight 200 give 12800/255 = 50.
            out = FromQuad(df, Over(Quad(df, d), Quad(A.f, s), cl * alpha / 255));
            break;
          case TBlendOp::Own: {
            const uint32_t q = Quad(A.f, s);
            // The weight comes from the fourth byte of the source after widening.
            out = FromQuad(df, Over(Quad(df, d), q, (int(q >> 24) + 1) >> 1));
            break;
          }
          case TBlendOp::TwoMask:
            // A is the base and B is laid over it, both widened as A's format; the destination's
            // old pixel is not read.
            out = FromQuad(df, Over(Quad(A.f, s), Quad(A.f, B.Get(bx + i, by + j)), (alpha + 1) >> 1));
            break;
        }
        want.Set(x + i, y + j, out);
      }
    }
  }
  // A converting copy for own-alpha sources other than pf32_8888.
  if (op == TBlendOp::Own && A.f != pf32_8888) {
    // The expectation becomes what ConvertCopy makes of the same pre-call pixels, replacing the
    // blend model for this case; the report expectation above still holds.
    TBitsPtr twin = NewBitsOf(D.w, D.h, df);
    Put(*twin, D);
    TBitsPtr twinSource;
    TZoRGBBits* from = twin.get();
    // A self-source is copied from the twin itself, so overlapping reads match the real call.
    if (a != dst.get()) {
      twinSource = NewBitsOf(A.w, A.h, A.f);
      Put(*twinSource, A);
      from = twinSource.get();
    }
    ASSERT_TRUE(twin->ConvertCopy(x, y, from, ax, ay, w, h));
    want = Snap(*twin);
  }

  // The operation.
  TRun run;
  // Records every dirty rectangle the destination reports during the call.
  dst->OnChange = [&](TObject*) {
    RECT r;
    dst->GetModifiedRect(&r);
    run.reports.push_back(r);
  };
  switch (op) {
    case TBlendOp::Cross:
      run.result = dst->AlphaBlend(x, y, a, ax, ay, b, bx, by, w, h, level);
      break;
    case TBlendOp::CrossOne:
      run.result = dst->AlphaBlend(x, y, b, bx, by, w, h, level);
      break;
    case TBlendOp::Add:
      run.result = dst->SaturationAdd(x, y, a, ax, ay, w, h);
      break;
    case TBlendOp::Sub:
      run.result = dst->SaturationSub(x, y, a, ax, ay, w, h);
      break;
    case TBlendOp::Mask:
      run.result = dst->DrawAlphaMask(x, y, a, ax, ay, w, h, plane.get());
      break;
    case TBlendOp::Own:
      run.result = dst->DrawAlphaMask(x, y, a, ax, ay, w, h);
      break;
    case TBlendOp::TwoMask:
      run.result = dst->DrawAlphaMask(x, y, a, ax, ay, b, bx, by, w, h, plane.get());
      break;
    case TBlendOp::Double:
      run.result = dst->DrawDoubleAlphaMask(x, y, a, ax, ay, w, h, plane.get(), level);
      break;
  }
  // Detached before the snapshot, since the handler captures run and this frame's locals by
  // reference.
  dst->OnChange = nullptr;
  run.pixels = Snap(*dst);

  SCOPED_TRACE(::testing::Message() << "round " << round << " " << kBlendOpNames[int(op)] << " dst fmt " << int(df) << " "
                                    << D.w << "x" << D.h << " at " << x << "," << y << " " << w << "x" << h << " A fmt "
                                    << int(A.f) << " " << A.w << "x" << A.h << " at " << ax << "," << ay
                                    << (a == dst.get() ? " (self)" : "") << " B fmt " << int(B.f) << " at " << bx << ","
                                    << by << (b == dst.get() ? " (self)" : "") << " level " << level);
  // ASSERT ends this case at the first mismatch, which the caller turns into the end of the whole
  // test.
  ASSERT_EQ(run.result, wantResult);
  ASSERT_EQ(run.reports.size(), wantReports.size());
  if (!wantReports.empty()) {
    // Compared as text so a failure prints both rectangles.
    ASSERT_EQ(ShowRect(run.reports[0]), ShowRect(wantReports[0]));
  }
  for (int yy = 0; yy < D.h; ++yy) {
    for (int xx = 0; xx < D.w; ++xx) {
      ASSERT_EQ(run.pixels.Get(xx, yy), want.Get(xx, yy)) << "pixel " << xx << "," << yy;
    }
  }
  EXPECT_EQ(dst->LockCount(), 0);
  EXPECT_EQ(a->LockCount(), 0);
}

// 6000 random rounds per path from a fixed seed, so a failing round repeats on rerun under the
// same path.
TEST(TZoRGBBits, BlendsMatchTheReferenceModel) {
  for (bool mmx : {false, true}) {
    SCOPED_TRACE(mmx ? "twin kernels" : "plain kernels");
    // The scope covers the creation of every bitmap in the rounds, so all of them take the chosen
    // path.
    TZoMmxOverrideScope path(mmx);
    std::mt19937 rng(mmx ? 4321 : 1234);
    for (int round = 0; round < 6000; ++round) {
      CheckRandomCase(rng, round);
      // HasFatalFailure sees the ASSERT inside CheckRandomCase, so the loop stops instead of
      // running thousands more rounds.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Rows stored top-down or bottom-up in a buffer of their own, as a raw
// source: the pointer addresses logical row 0, the pitch is signed.
struct TRawRows {
  // Bottom-up stores logical row y at stored row h − 1 − y. first points at stored row h − 1 and
  // pitch is −rowBytes, so first + y·pitch reaches logical row y. With h 5, rowBytes 30 and y 2,
  // the offset is 120 − 60 = 60, which is stored row 2.
  TRawRows(const TBlendImage& img, bool bottomUp) : rowBytes(img.w * img.bpp), bytes(img.bytes.size()) {
    for (int y = 0; y < img.h; ++y) {
      const int at = bottomUp ? img.h - 1 - y : y;
      std::memcpy(&bytes[size_t(at * rowBytes)], &img.bytes[size_t(y * rowBytes)], size_t(rowBytes));
    }
    first = bottomUp ? &bytes[size_t((img.h - 1) * rowBytes)] : bytes.data();
    pitch = bottomUp ? -rowBytes : rowBytes;
  }
  int rowBytes;
  std::vector<uint8_t> bytes;
  const uint8_t* first;
  int pitch;
};

// Fills w·h·bpp random bytes, rows packed.
TBlendImage RandomBlendImage(int w, int h, TPixFormat f, std::mt19937& rng) {
  TBlendImage img{w, h, BlendBpp(f), f, std::vector<uint8_t>(size_t(w * h * BlendBpp(f)))};
  for (uint8_t& v : img.bytes) v = uint8_t(rng());
  return img;
}

// The raw layer clips against the destination and moves every pointer by
// its own pixel size and pitch: a block at (-4, -2) draws from source
// column 4 and row 2 on, and the plane moves 4 bytes and 2 of its rows.
TEST(TZoRGBBits, RawBlendsMoveEveryPointerWithTheClippedBlock) {
  struct Case {
    const char* name;
    bool mask;  // ZoAlphaMask with a plane, else ZoAlphaBlend at level 128
    TPixFormat dst, src;
    bool bottomUp;
  };
  const Case cases[] = {
      {"cross 24", false, pf24_888, pf24_888, false},         {"cross 24 bottom-up", false, pf24_888, pf24_888, true},
      {"cross 565", false, pf16_565, pf16_565, true},         {"cross 32", false, pf32_8888, pf32_8888, false},
      {"mask 32 into 565", true, pf16_565, pf32_8888, false}, {"mask 32 into 24", true, pf24_888, pf32_888, true},
      {"mask 32 into 32", true, pf32_888, pf32_8888, true},   {"mask 24 into 5551", true, pf16_5551, pf24_888, false},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitsPtr dst = NewBitsOf(8, 4, c.dst);
    FillRandomBlend(*dst, rng);
    const TBlendImage before = Snap(*dst);
    const TBlendImage A = RandomBlendImage(10, 5, c.src, rng), B = RandomBlendImage(10, 5, c.src, rng);
    // The cross-fade uses a and b at level 128, which gives b exactly; the mask form reads only b.
    const TRawRows a(A, c.bottomUp), b(B, c.bottomUp);
    // Opaque only where the clipped block reads it.
    TBlendImage plane{10, 5, 1, pfNone, std::vector<uint8_t>(50, 0)};
    for (int y = 2; y < 5; ++y) {
      for (int x = 4; x < 10; ++x) plane.bytes[size_t(y * 10 + x)] = 255;
    }
    const TRawRows p(plane, c.bottomUp);
    const bool ok = c.mask ? dst->ZoAlphaMask(-4, -2, 10, 5, b.first, b.pitch, c.src, p.first, p.pitch)
                           : dst->ZoAlphaBlend(-4, -2, 10, 5, a.first, a.pitch, b.first, b.pitch, 128);
    ASSERT_TRUE(ok);
    const TBlendImage after = Snap(*dst);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        uint32_t want = before.Get(x, y);
        // The visible part of the block; elsewhere the destination must be untouched. A plane
        // weight of 255 becomes 128 in the model, giving B's colours.
        if (x < 6 && y < 3) {
          const uint32_t s = B.Get(x + 4, y + 2);
          want = c.mask ? FromQuad(c.dst, Over(Quad(c.dst, want), Quad(c.src, s), 128)) : s;
        }
        EXPECT_EQ(after.Get(x, y), want) << x << "," << y;
      }
    }
  }

  // A block at (-3, 0) of a source 100 wide draws source columns 0..6 at
  // x + 3 .. x + 9, and marks that block.
  TBitsPtr dst = NewBitsOf(20, 1, pf32_888);
  // dst is never filled, so the check below expects a freshly created bitmap to read as zeros
  // outside the drawn columns.
  TBitsPtr src = NewBitsOf(100, 1, pf32_888);
  FillRandomBlend(*src, rng);
  std::vector<RECT> reports;
  dst->OnChange = [&](TObject*) {
    RECT r;
    dst->GetModifiedRect(&r);
    reports.push_back(r);
  };
  // At level 128 the one-source blend gives the source exactly. Source columns −3..6 clip to 0..6
  // and land at 5 + 3 .. 5 + 9 = 8..14, reported as (8, 0, 15, 1).
  ASSERT_TRUE(dst->AlphaBlend(5, 0, src.get(), -3, 0, 10, 1, 128));
  const TBlendImage s = Snap(*src), d = Snap(*dst);
  for (int x = 0; x < 20; ++x) EXPECT_EQ(d.Get(x, 0), x >= 8 && x <= 14 ? s.Get(x - 8, 0) : 0u) << x;
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(ShowRect(reports[0]), "(8,0,15,1)");
  // Wholly outside the source: true, nothing drawn or marked.
  reports.clear();
  // A source origin at its own width leaves no columns: the call succeeds without drawing or
  // reporting.
  EXPECT_TRUE(dst->AlphaBlend(0, 0, src.get(), 100, 0, 10, 1, 128));
  EXPECT_TRUE(reports.empty());
  // The raw layer clamps the level, and an empty block is done before
  // anything is locked.
  TProbePtr probe = NewProbe(3, 1, pf32_888);
  const uint8_t a[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  const uint8_t b[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Level 300 is clamped to 128 and gives b; −8 clamps to 0 and gives a. The bitmap-level
  // AlphaBlend refuses such levels instead, as the reference model expects.
  ASSERT_TRUE(probe->ZoAlphaBlend(0, 0, 3, 1, a, 12, b, 12, 300));
  EXPECT_EQ(std::vector<uint8_t>(Snap(*probe).bytes), std::vector<uint8_t>(b, b + 12));
  ASSERT_TRUE(probe->ZoAlphaBlend(0, 0, 3, 1, a, 12, b, 12, -8));
  EXPECT_EQ(std::vector<uint8_t>(Snap(*probe).bytes), std::vector<uint8_t>(a, a + 12));
  probe->calls = 0;
  // Both blocks are empty after clipping against the destination, so the null pointers are never
  // read and Lock is never called.
  EXPECT_TRUE(probe->ZoAlphaBlend(-10, 0, 10, 1, nullptr, 0, nullptr, 0, 3));
  EXPECT_TRUE(probe->ZoAlphaMask(0, 5, 3, 1, nullptr, 0, pf16_565, nullptr, 0));
  EXPECT_EQ(probe->calls, 0);
}

TEST(TZoRGBBits, BlendFormatRules) {
  enum Op { kCross, kAdd, kSub, kMask, kTwo };
  struct Case {
    Op op;
    TPixFormat dst, a, b;
    bool want;
  };
  // Compatible pairs here are pf32_888 with pf32_8888 and pf16_555 with pf16_5551; 24-bit against
  // 32-bit and 565 against 555 are refused. The single-source mask accepts any source format. The
  // two-source mask checks only its sources against each other.
  const Case cases[] = {
      {kCross, pf32_8888, pf32_888, pf32_888, true}, {kCross, pf16_5551, pf16_555, pf16_5551, true},
      {kCross, pf32_888, pf24_888, pf32_888, false}, {kCross, pf32_888, pf32_888, pf24_888, false},
      {kAdd, pf32_8888, pf32_888, pfNone, true},     {kAdd, pf16_5551, pf16_555, pfNone, true},
      {kAdd, pf32_888, pf24_888, pfNone, false},     {kSub, pf32_888, pf24_888, pfNone, false},
      {kSub, pf16_565, pf16_555, pfNone, false},     {kMask, pf32_888, pf24_888, pfNone, true},
      {kMask, pf16_4444, pf16_565, pfNone, true},    {kTwo, pf32_888, pf24_888, pf32_888, false},
      {kTwo, pf32_888, pf32_888, pf24_888, false},   {kTwo, pf16_565, pf16_565, pf16_555, false},
      {kTwo, pf24_888, pf32_888, pf32_8888, true},   {kTwo, pf16_565, pf16_5551, pf16_555, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " dst " << int(c.dst) << " a " << int(c.a) << " b "
                                      << int(c.b));
    TBitsPtr dst = NewBitsOf(4, 4, c.dst);
    TBitsPtr a = NewBitsOf(4, 4, c.a);
    // A null second source for the forms that take one.
    TBitsPtr b = c.b != pfNone ? NewBitsOf(4, 4, c.b) : nullptr;
    TAlphaPtr plane = NewBlendPlane(4, 4);
    bool got = false;
    switch (c.op) {
      case kCross:
        got = dst->AlphaBlend(0, 0, a.get(), 0, 0, b.get(), 0, 0, 4, 4, 64);
        break;
      case kAdd:
        got = dst->SaturationAdd(0, 0, a.get(), 0, 0, 4, 4);
        break;
      case kSub:
        got = dst->SaturationSub(0, 0, a.get(), 0, 0, 4, 4);
        break;
      case kMask:
        got = dst->DrawAlphaMask(0, 0, a.get(), 0, 0, 4, 4, plane.get());
        break;
      case kTwo:
        got = dst->DrawAlphaMask(0, 0, a.get(), 0, 0, b.get(), 0, 0, 4, 4, plane.get());
        break;
    }
    EXPECT_EQ(got, c.want);
  }

  // Without a format there are no kernels: false, even for an empty block.
  TProbePtr none = NewProbe(4, 4, pf32_888);
  // Creation succeeded with a format, then the format is cleared, so the refusals below come from
  // the missing format rather than a missing buffer.
  none->ForgetFormat();
  TBitsPtr src = NewBitsOf(4, 4, pf32_8888);
  TAlphaPtr plane = NewBlendPlane(4, 4);
  uint8_t pixels[64] = {};
  uint8_t alpha[16] = {};
  // Refused even with zero width and height, unlike a block emptied by clipping, which succeeds.
  EXPECT_FALSE(none->ZoAlphaBlend(0, 0, 0, 0, pixels, 16, pixels, 16, 10));
  EXPECT_FALSE(none->ZoAlphaBlend(0, 0, 0, 0, pixels, 16, pixels, 16, 64));
  EXPECT_FALSE(none->ZoSaturationAdd(0, 0, 0, 0, pixels, 16));
  EXPECT_FALSE(none->ZoSaturationSub(0, 0, 0, 0, pixels, 16));
  EXPECT_FALSE(none->ZoAlphaMask(0, 0, 0, 0, pixels, 16, pf32_8888, alpha, 4));
  EXPECT_FALSE(none->ZoAlphaMask(0, 0, 0, 0, pixels, 16, pf32_8888));
  EXPECT_FALSE(none->ZoAlphaMask(0, 0, 0, 0, pixels, 16, pixels, 16, pf32_8888, alpha, 4));
  EXPECT_FALSE(none->ZoDoubleAlphaMask(0, 0, 0, 0, pixels, 16, pf32_8888, alpha, 4, 128));
  EXPECT_FALSE(none->DrawAlphaMask(0, 0, src.get(), 0, 0, 4, 4, plane.get()));
  // A source format outside the enumeration.
  TBitsPtr dst = NewBitsOf(4, 4, pf32_888);
  // Values past the enumeration, and pfNone, are refused as the mask's source format.
  EXPECT_FALSE(dst->ZoAlphaMask(0, 0, 1, 1, pixels, 16, TPixFormat(8), alpha, 4));
  EXPECT_FALSE(dst->ZoAlphaMask(0, 0, 1, 1, pixels, 16, TPixFormat(9)));
  EXPECT_FALSE(dst->ZoAlphaMask(0, 0, 1, 1, pixels, 16, pfNone, alpha, 4));
}

TEST(TZoRGBBits, BlendsUnlockWhatTheyLockedWhenALockFails) {
  TBitsPtr dst = NewBitsOf(4, 4, pf32_888);
  TProbePtr a = NewProbe(4, 4, pf32_888);
  TProbePtr b = NewProbe(4, 4, pf32_888);
  TAlphaPtr plane = NewBlendPlane(4, 4);
  std::vector<RECT> reports;
  dst->OnChange = [&](TObject*) { reports.push_back({}); };

  // With b refusing, a has already been locked once and must be unlocked again: its count returns
  // to zero after each attempt.
  b->fail = true;
  EXPECT_FALSE(dst->AlphaBlend(0, 0, a.get(), 0, 0, b.get(), 0, 0, 4, 4, 10));
  EXPECT_EQ(a->calls, 1);
  EXPECT_EQ(a->LockCount(), 0);
  EXPECT_FALSE(dst->DrawAlphaMask(0, 0, a.get(), 0, 0, b.get(), 0, 0, 4, 4, plane.get()));
  EXPECT_EQ(a->calls, 2);
  EXPECT_EQ(a->LockCount(), 0);
  // Failed calls never report.
  EXPECT_TRUE(reports.empty());

  // A's lock fails: B is never asked.
  b->fail = false;
  a->fail = true;
  b->calls = 0;
  EXPECT_FALSE(dst->AlphaBlend(0, 0, a.get(), 0, 0, b.get(), 0, 0, 4, 4, 10));
  // The sources are locked in order, so a refusal by a stops before b is tried.
  EXPECT_EQ(b->calls, 0);
  a->fail = false;

  // The destination's lock fails after its working rows were made; the
  // sanitizer build proves they are freed.
  TProbePtr d16 = NewProbe(4, 4, pf16_565);
  d16->fail = true;
  TBitsPtr src24 = NewBitsOf(4, 4, pf24_888);
  // Each masked form into a 16-bit destination is tried with the destination refusing; the sources
  // must all end unlocked.
  EXPECT_FALSE(d16->DrawAlphaMask(0, 0, src24.get(), 0, 0, 4, 4, plane.get()));
  EXPECT_FALSE(d16->DrawAlphaMask(0, 0, a.get(), 0, 0, b.get(), 0, 0, 4, 4, plane.get()));
  EXPECT_FALSE(d16->DrawDoubleAlphaMask(0, 0, src24.get(), 0, 0, 4, 4, plane.get(), 100));
  EXPECT_FALSE(d16->DrawAlphaMask(0, 0, a.get(), 0, 0, 4, 4));
  EXPECT_EQ(src24->LockCount(), 0);
  EXPECT_EQ(a->LockCount(), 0);
  EXPECT_EQ(b->LockCount(), 0);
  // The one-source cross-fade locks the destination as its first source.
  EXPECT_FALSE(d16->AlphaBlend(0, 0, NewBitsOf(4, 4, pf16_565).get(), 0, 0, 4, 4, 10));
}

TEST(TZoRGBBits, WorkingRowsGiveBackWhatWeightsKeep) {
  for (bool mmx : {false, true}) {
    SCOPED_TRACE(mmx);
    TZoMmxOverrideScope path(mmx);
    // 565 into 565, every value: weight 0 keeps the destination, weight
    // 255 gives the source.
    TBitsPtr src = NewBitsOf(256, 256, pf16_565);
    TBitsPtr dst = NewBitsOf(256, 256, pf16_565);
    TBlendImage s = Snap(*src), d = Snap(*dst);
    // src holds each 565 value once; dst holds the value xor 0xA5C3, which differs from src at
    // every pixel, so an exact match below can only come from the weights.
    for (uint32_t v = 0; v < 65536; ++v) {
      s.Set(v & 255, v >> 8, v);
      d.Set(v & 255, v >> 8, v ^ 0xA5C3);
    }
    Put(*src, s);
    Put(*dst, d);
    TAlphaPtr plane = NewBlendPlane(256, 256);
    // Weight 0 must keep every destination bit, and weight 255 (128 in working terms) must give
    // the source exactly, so the widen-and-pack round trip loses nothing for any 565 value.
    plane->Fill(0);
    ASSERT_TRUE(dst->DrawAlphaMask(0, 0, src.get(), 0, 0, 256, 256, plane.get()));
    EXPECT_TRUE(Snap(*dst).bytes == d.bytes);
    plane->Fill(255);
    ASSERT_TRUE(dst->DrawAlphaMask(0, 0, src.get(), 0, 0, 256, 256, plane.get()));
    EXPECT_TRUE(Snap(*dst).bytes == s.bytes);

    // 5551 keeps bit 15 and 4444 its nibble, whatever the weight.
    struct Keep {
      TPixFormat f;
      uint32_t kept;
    };
    for (const Keep& k : {Keep{pf16_5551, 0x8000}, Keep{pf16_555, 0x8000}, Keep{pf16_4444, 0xF000}}) {
      SCOPED_TRACE(int(k.f));
      std::mt19937 rng(3);
      TBitsPtr target = NewBitsOf(16, 4, k.f);
      FillRandomBlend(*target, rng);
      const TBlendImage before = Snap(*target);
      TBitsPtr from = NewBitsOf(16, 4, pf24_888);
      TBitsPtr own = NewBitsOf(16, 4, pf32_8888);
      FillRandomBlend(*from, rng);
      FillRandomBlend(*own, rng);
      TAlphaPtr weights = NewBlendPlane(16, 4);
      // Weights 0, 4, …, 252 across the 64 pixels, so the kept bits are checked under many
      // weights; the three calls run in turn on the same target.
      for (int i = 0; i < 64; ++i) weights->PSet(i % 16, i / 16, uint8_t(i * 4));
      ASSERT_TRUE(target->DrawAlphaMask(0, 0, from.get(), 0, 0, 16, 4, weights.get()));
      ASSERT_TRUE(target->DrawDoubleAlphaMask(0, 0, from.get(), 0, 0, 16, 4, weights.get(), 90));
      ASSERT_TRUE(target->DrawAlphaMask(0, 0, own.get(), 0, 0, 16, 4));
      const TBlendImage after = Snap(*target);
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(after.Get(i % 16, i / 16) & k.kept, before.Get(i % 16, i / 16) & k.kept) << i;
      }
    }

    // The two-source form gives A through an all-0 plane and B's colours
    // through an all-255 plane (the fourth byte stays A's).
    struct Two {
      TPixFormat f;
      uint32_t colour;
    };
    for (const Two& t : {Two{pf16_565, 0xFFFF}, Two{pf16_5551, 0x7FFF}, Two{pf16_4444, 0x0FFF}, Two{pf24_888, 0xFFFFFF},
                         Two{pf32_8888, 0xFFFFFF}}) {
      SCOPED_TRACE(int(t.f));
      std::mt19937 rng(11);
      TBitsPtr a = NewBitsOf(7, 3, t.f), b = NewBitsOf(7, 3, t.f), out = NewBitsOf(7, 3, t.f);
      FillRandomBlend(*a, rng);
      FillRandomBlend(*b, rng);
      FillRandomBlend(*out, rng);
      TAlphaPtr weights = NewBlendPlane(7, 3);
      weights->Fill(0);
      ASSERT_TRUE(out->DrawAlphaMask(0, 0, a.get(), 0, 0, b.get(), 0, 0, 7, 3, weights.get()));
      // Weight 0 gives A whole, including its fourth byte or spare 16-bit bits.
      EXPECT_TRUE(Snap(*out).bytes == Snap(*a).bytes);
      weights->Fill(255);
      ASSERT_TRUE(out->DrawAlphaMask(0, 0, a.get(), 0, 0, b.get(), 0, 0, 7, 3, weights.get()));
      const TBlendImage A = Snap(*a), B = Snap(*b), O = Snap(*out);
      for (int i = 0; i < 21; ++i) {
        // B's colour bits with A's remaining bits; for 16-bit formats ~t.colour also sets bits
        // above 16, which the mask below removes.
        const uint32_t want = (B.Get(i % 7, i / 7) & t.colour) | (A.Get(i % 7, i / 7) & ~t.colour);
        // The mask spans the pixel's width in bits; four-byte pixels take all 32 bits directly
        // because shifting 1u by 32 is undefined.
        ASSERT_EQ(O.Get(i % 7, i / 7), want & ((BlendBpp(t.f) == 4) ? 0xFFFFFFFFu : (1u << (8 * BlendBpp(t.f))) - 1)) << i;
      }
    }
  }
}

// Levels travel with each call: blends of different bitmaps on different
// threads give what they give on one.
std::vector<uint8_t> BlendSequence(uint32_t seed) {
  // Everything comes from the seed, so the same seed gives the same bytes; each call builds its
  // own bitmaps and plane.
  std::mt19937 rng(seed);
  TBitsPtr out = NewBitsOf(64, 16, pf32_888), a = NewBitsOf(64, 16, pf32_888), b = NewBitsOf(64, 16, pf24_888);
  FillRandomBlend(*out, rng);
  FillRandomBlend(*a, rng);
  FillRandomBlend(*b, rng);
  TAlphaPtr plane = NewBlendPlane(64, 16);
  for (int i = 0; i < 64 * 16; ++i) plane->PSet(i % 64, i / 64, uint8_t(rng()));
  for (int step = 0; step < 40; ++step) {
    // A fresh level each step is passed to each call, and 128 − level gives the double mask the
    // complementary weight.
    const int level = int(rng() % 129);
    // out is both destination and first source, cross-faded toward a.
    EXPECT_TRUE(out->AlphaBlend(0, 0, out.get(), 0, 0, a.get(), 0, 0, 64, 16, level));
    EXPECT_TRUE(out->DrawDoubleAlphaMask(0, 0, b.get(), 0, 0, 64, 16, plane.get(), 128 - level));
    // The plane is blended with itself one column over, so the weights change from step to step.
    EXPECT_TRUE(plane->AlphaBlend(0, 0, plane.get(), 1, 0, 63, 16, level));
  }
  return Snap(*out).bytes;
}

TEST(TZoRGBBits, BlendsOnSeparateBitmapsThreaded) {
  constexpr int kThreads = 4;
  std::vector<std::vector<uint8_t>> alone(kThreads), together(kThreads);
  // The single-thread results are computed first, before any thread starts.
  for (int t = 0; t < kThreads; ++t) alone[t] = BlendSequence(100 + t);
  std::vector<std::thread> threads;
  // t is captured by value and each thread writes only its own slot, so together needs no lock;
  // the joins below finish every write before the comparison.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { together[t] = BlendSequence(100 + t); });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(alone[t] == together[t]) << t;
}

}  // namespace
