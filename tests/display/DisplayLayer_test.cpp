/*
 * Exercises the memory-backed display layer over a headless presenter by checking each operation
 * against a per-pixel model. Surfaces are made through a Display and filled with seeded random
 * values. They are read back through Lock into a flat Pixels model, and blits, fills, keyed
 * copies, stretches, clipping, flips, loss and injected failures are compared with what the model
 * predicts. The LayerTest fixture builds a fresh HeadlessPresenter and Display in SetUp.
 * Full-screen tests call FullScreen before asking for a primary chain. The presenter serves as
 * both the probe (Presents, LastFrame) and the fault injector (RefuseFlips, SimulateLoss,
 * FailBlitAt, FailSurfaces).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "plat/Headless.h"
#include "plat/MemoryDisplay.h"
#include "tests/support/PixelFormats.h"
#include "tests/support/TestSupport.h"

namespace plat {
namespace {

using zotest::Fmt;

// Only the palette flag and an 8-bit count are set; every mask stays at its default, so the
// keyed-copy check in the format test uses the whole byte for pal8.
PixelFormat Pal8() {
  PixelFormat f;
  f.flags = kPfPaletteIndexed8;
  f.rgbBitCount = 8;
  return f;
}

// One entry of the every-format blit test; name is what SCOPED_TRACE prints when a check inside
// the loop fails.
struct FormatCase {
  const char* name;
  PixelFormat format;
};

// Spans every pixel width the readers handle: pal8 is 1 byte, the 16-bit formats 2, 888_24 3, and
// the 32-bit ones 4. A fifth Fmt argument adds an alpha mask, which the keyed-copy check leaves
// out of the key comparison.
const FormatCase kFormats[] = {
    {"565", Fmt(16, 0xF800, 0x07E0, 0x001F)},
    {"555", Fmt(16, 0x7C00, 0x03E0, 0x001F)},
    {"5551", Fmt(16, 0x7C00, 0x03E0, 0x001F, 0x8000)},
    {"4444", Fmt(16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
    {"888_24", Fmt(24, 0xFF0000, 0xFF00, 0xFF)},
    {"888_32", Fmt(32, 0xFF0000, 0xFF00, 0xFF)},
    {"8888", Fmt(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {"pal8", Pal8()},
};

// A surface with its pixels read through Lock.
struct Pixels {
  // bpp here is bytes per pixel, as BytesPerPixel returns, not bits. v holds w*h values row after
  // row with no pitch padding, so at(x, y) reads index y*w + x.
  int w = 0, h = 0, bpp = 0;
  std::vector<uint32_t> v;
  uint32_t at(int x, int y) const { return v[size_t(y) * w + x]; }
};

// Assembles bpp bytes low byte first: bytes 12 34 56 with bpp 3 give 0x563412. This matches the
// order Randomise writes, so a written value reads back as its low bpp bytes.
uint32_t Read(const uint8_t* p, int bpp) {
  uint32_t v = 0;
  for (int i = 0; i < bpp; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// The surface must not already be locked, because a second Lock reports SurfaceBusy (see the lock
// test). Rows are stepped by the reported pitch, and any padding beyond width*bpp is dropped.
Pixels Snapshot(Surface& s) {
  SurfaceDesc d;
  s.GetSurfaceDesc(d);
  Pixels out{d.width, d.height, d.pixelFormat.BytesPerPixel(), {}};
  uint8_t* bits;
  ptrdiff_t pitch;
  EXPECT_EQ(s.Lock(bits, pitch), DisplayResult::Ok);
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) out.v.push_back(Read(bits + y * pitch + x * out.bpp, out.bpp));
  s.Unlock();
  return out;
}

// Each pixel gets its own rng() value, written low byte first. A nonzero mod limits values to
// 0..mod-1, so with mod 4 only four patterns appear and many pixels repeat. The ASSERT on Lock
// returns only from this helper.
void Randomise(Surface& s, std::mt19937& rng, uint32_t mod = 0) {
  SurfaceDesc d;
  s.GetSurfaceDesc(d);
  uint8_t* bits;
  ptrdiff_t pitch;
  ASSERT_EQ(s.Lock(bits, pitch), DisplayResult::Ok);
  int bpp = d.pixelFormat.BytesPerPixel();
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      uint32_t v = rng();
      if (mod) v %= mod;
      for (int i = 0; i < bpp; ++i) bits[y * pitch + x * bpp + i] = uint8_t(v >> (8 * i));
    }
  s.Unlock();
}

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    presenter = std::make_shared<HeadlessPresenter>();
    display = CreateMemoryDisplay(presenter);
  }
  // With f null, the pixel-format flag is left out and the display chooses the format; the budget
  // test shows that this is the desktop's. video picks video memory, which counts against the
  // budget and is marked lost by SimulateLoss. Otherwise the surface is in system memory.
  std::shared_ptr<Surface> Make(int w, int h, const PixelFormat* f, bool video = false) {
    SurfaceDesc d;
    d.flags = kSdCaps | kSdWidth | kSdHeight | (f ? kSdPixelFormat : 0);
    d.width = w;
    d.height = h;
    if (f) d.pixelFormat = *f;
    d.caps = kCapsOffscreenPlain | (video ? kCapsVideoMemory : kCapsSystemMemory);
    std::shared_ptr<Surface> s;
    EXPECT_EQ(display->CreateSurface(d, s), DisplayResult::Ok);
    return s;
  }
  // With backs 0, a lone primary is requested with no flip flags. Any other count adds kCapsFlip
  // and kCapsComplex, and the primary then carries that many attached back buffers.
  std::shared_ptr<Surface> Primary(uint32_t backs) {
    SurfaceDesc d;
    d.flags = kSdCaps | (backs ? kSdBackBufferCount : 0);
    d.caps = kCapsPrimarySurface | (backs ? kCapsFlip | kCapsComplex : 0);
    d.backBufferCount = backs;
    std::shared_ptr<Surface> s;
    EXPECT_EQ(display->CreateSurface(d, s), DisplayResult::Ok);
    return s;
  }
  // The cooperative level must come first: at normal level SetDisplayMode returns InvalidParams,
  // as the window-primary test shows.
  void FullScreen(int bits = 32) {
    ASSERT_EQ(display->SetCooperativeLevel(&window, kSclExclusive | kSclFullScreen),
              DisplayResult::Ok);
    ASSERT_EQ(display->SetDisplayMode(640, 480, bits, 0), DisplayResult::Ok);
  }

  HeadlessWindow window;
  std::shared_ptr<HeadlessPresenter> presenter;
  std::shared_ptr<Display> display;
};

// Copy, fill, keyed copy and stretch against a per-pixel model, in every
// format; blocks are exactly pitch x height, so ASan sees any overrun.
TEST_F(LayerTest, BlitsMatchTheModelInEveryFormat) {
  // Seeded, so a failing pixel position repeats from run to run.
  auto rng = zotest::SeededRandom();
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.name);
    auto src = Make(37, 23, &c.format);
    auto dst = Make(41, 29, &c.format);
    Randomise(*src, rng, 4);  // few values, so the key matches often
    Randomise(*dst, rng);
    Pixels s0 = Snapshot(*src), d0 = Snapshot(*dst);
    int bpp = s0.bpp;
    // The all-ones value of one pixel: bpp 2 gives (1<<16)-1 = 0xFFFF. bpp 4 is special-cased
    // because 1u << 32 is undefined.
    uint32_t full = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
    // Colour bits only: for 4444 this is 0x0FFF, leaving out the 0xF000 alpha bits. For pal8 all
    // three masks are zero, so the whole index byte is used.
    uint32_t mask = bpp == 1 ? 0xFF : c.format.rBitMask | c.format.gBitMask | c.format.bBitMask;

    // Plain copy to an offset rectangle that runs off the right edge.
    Rect sr{3, 2, 23, 12}, dr{30, 5, 50, 15};
    // dr is 20 columns wide but dst is only 41, so columns 41..49 fall outside. The check shows
    // the copy is clipped, not rescaled: destination x maps to source x-30+3, so columns 30..40
    // take source columns 3..13.
    ASSERT_EQ(dst->Blt(&dr, src.get(), &sr, kBltAsync, nullptr), DisplayResult::Ok);
    Pixels d1 = Snapshot(*dst);
    for (int y = 0; y < d1.h; ++y)
      for (int x = 0; x < d1.w; ++x) {
        bool in = x >= 30 && x < 41 && y >= 5 && y < 15;
        ASSERT_EQ(d1.at(x, y), in ? s0.at(x - 30 + 3, y - 5 + 2) : d0.at(x, y)) << x << "," << y;
      }

    // Fill.
    BltFx fx;
    // Masked to the pixel width so that the value Snapshot reads back, which holds at most bpp
    // bytes, compares equal.
    fx.fillColor = 0xA5C3E1F7u & full;
    Rect fr{1, 1, 4, 3};
    // Rectangles are right- and bottom-exclusive: fr covers x 1..3 and y 1..2, as the check below
    // uses.
    ASSERT_EQ(dst->Blt(&fr, nullptr, nullptr, kBltColorFill | kBltAsync, &fx), DisplayResult::Ok);
    Pixels d2 = Snapshot(*dst);
    for (int y = 0; y < d2.h; ++y)
      for (int x = 0; x < d2.w; ++x) {
        bool in = x >= 1 && x < 4 && y >= 1 && y < 3;
        ASSERT_EQ(d2.at(x, y), in ? fx.fillColor : d1.at(x, y));
      }

    // Keyed copy: the key compares colour bits only.
    ColorKey key{s0.at(0, 0) | (~mask & full), s0.at(0, 0) | (~mask & full)};
    // The key's low and high bounds are both pixel (0,0) with every non-colour bit set. Matching
    // source pixels are still skipped whatever their alpha bits hold, which shows the comparison
    // ignores those bits.
    ASSERT_EQ(src->SetColorKey(kCkeySrcBlt, &key), DisplayResult::Ok);
    Rect kd{0, 0, 37, 23};
    // kd is the same size as the source, so this is a straight keyed copy with no stretch.
    ASSERT_EQ(dst->Blt(&kd, src.get(), nullptr, kBltKeySrc, nullptr), DisplayResult::Ok);
    Pixels d3 = Snapshot(*dst);
    for (int y = 0; y < 23; ++y)
      for (int x = 0; x < 37; ++x) {
        bool skip = (s0.at(x, y) & mask) == (s0.at(0, 0) & mask);
        ASSERT_EQ(d3.at(x, y), skip ? d2.at(x, y) : s0.at(x, y));
      }

    // Stretch, nearest: 10x5 onto 25x12 and 37x23 onto 7x3.
    struct Stretch {
      Rect s, d;
    } stretches[] = {{{0, 0, 10, 5}, {2, 3, 27, 15}}, {{0, 0, 37, 23}, {5, 5, 12, 8}}};
    // Flag 0 means no keying, even though src still has its source key set.
    for (const auto& st : stretches) {
      Pixels before = Snapshot(*dst);
      // The differing rectangle sizes alone make this a stretch.
      ASSERT_EQ(dst->Blt(&st.d, src.get(), &st.s, 0, nullptr), DisplayResult::Ok);
      Pixels after = Snapshot(*dst);
      for (int y = 0; y < after.h; ++y)
        for (int x = 0; x < after.w; ++x) {
          bool in = x >= st.d.left && x < st.d.right && y >= st.d.top && y < st.d.bottom;
          uint32_t want = before.at(x, y);
          if (in) {
            // Nearest sampling by integer division. With 10 scaled onto 25, destination x = 2+7
            // gives 7*10/25 = 2, so source column 2. With 37 shrunk onto 7, x = 5+6 gives 6*37/7 =
            // 31.
            int sx = st.s.left + (x - st.d.left) * st.s.Width() / st.d.Width();
            int sy = st.s.top + (y - st.d.top) * st.s.Height() / st.d.Height();
            want = s0.at(sx, sy);
          }
          ASSERT_EQ(after.at(x, y), want) << x << "," << y;
        }
    }
  }
}

TEST_F(LayerTest, BltClipsToClipListAndBounds) {
  PixelFormat f = Fmt(32, 0xFF0000, 0xFF00, 0xFF);
  auto dst = Make(20, 10, &f);
  std::shared_ptr<Clipper> clip;
  ASSERT_EQ(display->CreateClipper(clip), DisplayResult::Ok);
  // The surface is 20x10, so the clip list intersected with the bounds leaves x 0..7 and y 2..9,
  // the area the check expects filled.
  Rect list[] = {{-5, 2, 8, 30}};  // larger than the surface on three sides
  clip->SetClipList(list, 1);
  ASSERT_EQ(dst->SetClipper(clip), DisplayResult::Ok);
  BltFx fx;
  fx.fillColor = 7;
  // A fill rectangle far outside the surface is accepted and trimmed. Source rectangles are held
  // to a stricter rule: the next test shows one past the edge is refused.
  Rect d{-100, -100, 100, 100};
  ASSERT_EQ(dst->Blt(&d, nullptr, nullptr, kBltColorFill, &fx), DisplayResult::Ok);
  Pixels p = Snapshot(*dst);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(p.at(x, y), (x < 8 && y >= 2) ? 7u : 0u) << x << "," << y;
  // Without the clipper the bounds alone limit it.
  ASSERT_EQ(dst->SetClipper(nullptr), DisplayResult::Ok);
  ASSERT_EQ(dst->Blt(&d, nullptr, nullptr, kBltColorFill, &fx), DisplayResult::Ok);
  // Every one of the 200 pixels is now 7.
  for (uint32_t v : Snapshot(*dst).v) EXPECT_EQ(v, 7u);
}

TEST_F(LayerTest, RefusesBadRectanglesLocksAndFormatMismatch) {
  PixelFormat f32 = Fmt(32, 0xFF0000, 0xFF00, 0xFF), f16 = Fmt(16, 0xF800, 0x07E0, 0x001F);
  auto a = Make(16, 16, &f32), b = Make(16, 16, &f32), c = Make(16, 16, &f16);
  struct Case {
    const char* what;
    std::function<DisplayResult()> op;
    DisplayResult want;
  };
  // outside ends at 17 on a 16-wide surface, empty has left equal to right, and negative starts at
  // -1.
  Rect outside{8, 8, 17, 12}, empty{4, 4, 4, 9}, negative{-1, 0, 4, 4};
  Case cases[] = {
      {"source past the edge", [&] { return a->Blt(nullptr, b.get(), &outside, 0, nullptr); },
       DisplayResult::InvalidRect},
      {"empty source", [&] { return a->Blt(nullptr, b.get(), &empty, 0, nullptr); },
       DisplayResult::InvalidRect},
      {"negative source", [&] { return a->BltFast(0, 0, b.get(), &negative); },
       DisplayResult::InvalidRect},
      {"fast past the destination", [&] { return a->BltFast(1, 0, b.get(), nullptr); },
       DisplayResult::InvalidRect},
      {"fast above the destination", [&] { return a->BltFast(0, -1, b.get(), nullptr); },
       DisplayResult::InvalidRect},
      {"formats differ", [&] { return a->Blt(nullptr, c.get(), nullptr, 0, nullptr); },
       DisplayResult::InvalidParams},
      {"fast formats differ", [&] { return a->BltFast(0, 0, c.get(), nullptr); },
       DisplayResult::InvalidParams},
      {"key without a key", [&] { return a->Blt(nullptr, b.get(), nullptr, kBltKeySrc, nullptr); },
       DisplayResult::InvalidParams},
      {"fill without fx", [&] { return a->Blt(nullptr, nullptr, nullptr, kBltColorFill, nullptr); },
       DisplayResult::InvalidParams},
      {"unlock unlocked", [&] { return a->Unlock(); }, DisplayResult::NotLocked},
      {"palette on 32-bit",
       [&] {
         // The palette is made from zeroed entries; only the target surface's 32-bit format is at
         // issue.
         PaletteEntry e[256] = {};
         std::shared_ptr<Palette> p;
         display->CreatePalette(e, p);
         return a->SetPalette(p);
       },
       DisplayResult::InvalidParams},
  };
  // EXPECT rather than ASSERT, so every case is reported even after one fails.
  for (const auto& k : cases) EXPECT_EQ(k.op(), k.want) << k.what;

  uint8_t* bits;
  ptrdiff_t pitch;
  // While b is locked, a second Lock and any blit using b as source or destination return
  // SurfaceBusy. Locks do not nest at this layer.
  ASSERT_EQ(b->Lock(bits, pitch), DisplayResult::Ok);
  EXPECT_EQ(b->Lock(bits, pitch), DisplayResult::SurfaceBusy);
  EXPECT_EQ(a->Blt(nullptr, b.get(), nullptr, 0, nullptr), DisplayResult::SurfaceBusy);
  EXPECT_EQ(b->Blt(nullptr, a.get(), nullptr, 0, nullptr), DisplayResult::SurfaceBusy);
  EXPECT_EQ(a->BltFast(0, 0, b.get(), nullptr), DisplayResult::SurfaceBusy);
  EXPECT_EQ(b->Unlock(), DisplayResult::Ok);
  EXPECT_EQ(a->BltFast(0, 0, b.get(), nullptr), DisplayResult::Ok);
  // With the lock released, the blit completes and no blit is reported pending.
  EXPECT_EQ(a->GetBltStatus(), DisplayResult::Ok);
}

TEST_F(LayerTest, OverlappingCopyWithinOneSurface) {
  PixelFormat f = Fmt(32, 0xFF0000, 0xFF00, 0xFF);
  auto s = Make(8, 8, &f);
  auto rng = zotest::SeededRandom();
  Randomise(*s, rng);
  Pixels p0 = Snapshot(*s);
  Rect src{0, 0, 6, 6};
  // The destination overlaps its own source, shifted by (2,1). The result must equal the pre-copy
  // pixels, so the copy must not read pixels it has already overwritten.
  ASSERT_EQ(s->BltFast(2, 1, s.get(), &src), DisplayResult::Ok);
  Pixels p1 = Snapshot(*s);
  for (int y = 1; y < 7; ++y)
    for (int x = 2; x < 8; ++x) EXPECT_EQ(p1.at(x, y), p0.at(x - 2, y - 1));
  Randomise(*s, rng);
  p0 = Snapshot(*s);
  Rect d{1, 1, 7, 7};
  // Same-size rectangles, so this is a plain copy through Blt, shifted by (1,1) over its own
  // source.
  ASSERT_EQ(s->Blt(&d, s.get(), &src, 0, nullptr), DisplayResult::Ok);
  p1 = Snapshot(*s);
  for (int y = 1; y < 7; ++y)
    for (int x = 1; x < 7; ++x) EXPECT_EQ(p1.at(x, y), p0.at(x - 1, y - 1));
}

// Each flip moves every block one place along the chain; after N+1 flips
// the chain is where it began, and each flip presents the new front.
TEST_F(LayerTest, FlipRotatesTheChainStorage) {
  for (uint32_t backs : {1u, 2u}) {
    SCOPED_TRACE(backs);
    // Calls SetUp again to get a fresh presenter and display for each chain length. Reassigning
    // the shared pointers drops the previous pair.
    SetUp();
    FullScreen();
    auto primary = Primary(backs);
    ASSERT_TRUE(primary);
    std::shared_ptr<Surface> back;
    ASSERT_EQ(primary->GetAttachedSurface(kCapsBackBuffer, back), DisplayResult::Ok);
    // Block count: the front plus the back buffers, for example 2 with one back buffer.
    size_t n = backs + 1;
    for (size_t frame = 0; frame < 2 * n; ++frame) {
      BltFx fx;
      // frame+1 keeps every fill nonzero. With at most 2n = 6 frames, each value fits in one byte,
      // so bits[0] can be compared directly.
      fx.fillColor = uint32_t(frame + 1);
      ASSERT_EQ(back->Blt(nullptr, nullptr, nullptr, kBltColorFill, &fx), DisplayResult::Ok);
      ASSERT_EQ(primary->Flip(kFlipWait), DisplayResult::Ok);
      EXPECT_EQ(Snapshot(*primary).at(5, 5), frame + 1);
      EXPECT_EQ(presenter->Presents(), int(frame + 1));
      EXPECT_EQ(presenter->LastFrame().pixels[0], frame + 1);
      // The block written this frame was made as block (frame + 1) mod n.
      const uint8_t* bits;
      ptrdiff_t pitch;
      // ChainBuffer indexes blocks in their creation order. With backs 1 (n = 2), frame 0's fill
      // lands in block 1 and frame 1's in block 0.
      ASSERT_TRUE(ChainBuffer(primary.get(), (frame + 1) % n, bits, pitch));
      EXPECT_EQ(bits[0], frame + 1);
    }
    const uint8_t* cbits;
    ptrdiff_t cpitch;
    // ChainBuffer refuses a surface that is not the primary and an index equal to n.
    EXPECT_FALSE(ChainBuffer(back.get(), 0, cbits, cpitch));
    EXPECT_FALSE(ChainBuffer(primary.get(), n, cbits, cpitch));
    uint8_t* bits;
    ptrdiff_t pitch;
    ASSERT_EQ(back->Lock(bits, pitch), DisplayResult::Ok);
    EXPECT_EQ(primary->Flip(kFlipWait), DisplayResult::SurfaceBusy);
    back->Unlock();
    // The next flip is refused once, and with kFlipDoNotWait that surfaces as WasStillDrawing.
    presenter->RefuseFlips(1);
    EXPECT_EQ(primary->Flip(kFlipDoNotWait), DisplayResult::WasStillDrawing);
    // Busy is never cleared, but the next loop pass starts over with a new presenter. Waiting
    // flips still succeed while busy, and kFlipNoVSync shows up as vsync false in the last frame.
    presenter->SetBusy(true);
    EXPECT_EQ(primary->GetFlipStatus(), DisplayResult::WasStillDrawing);
    EXPECT_EQ(primary->Flip(kFlipDoNotWait), DisplayResult::WasStillDrawing);
    EXPECT_EQ(primary->Flip(kFlipWait | kFlipNoVSync), DisplayResult::Ok);
    EXPECT_FALSE(presenter->LastFrame().vsync);
  }
}

TEST_F(LayerTest, PrimaryChainsFollowTheAdapterLimits) {
  HeadlessConfig cfg;
  cfg.maxBackBuffers = 1;
  presenter->Configure(cfg);
  FullScreen(16);
  std::shared_ptr<Surface> s;
  SurfaceDesc d;
  d.flags = kSdCaps | kSdBackBufferCount;
  d.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex;
  d.backBufferCount = 2;
  // The adapter allows one back buffer, so asking for two fails and leaves s null.
  EXPECT_NE(display->CreateSurface(d, s), DisplayResult::Ok);
  EXPECT_FALSE(s);
  auto p = Primary(1);
  ASSERT_TRUE(p);
  SurfaceDesc got;
  p->GetSurfaceDesc(got);
  EXPECT_EQ(got.width, 640);
  // A primary in the 16-bit mode takes the two-byte desktop format.
  EXPECT_EQ(got.pixelFormat, DesktopPixelFormat(2));
  EXPECT_TRUE(got.caps & kCapsPrimarySurface);
  // Only one primary at a time.
  EXPECT_NE(display->CreateSurface(d, s), DisplayResult::Ok);
  // A mode the adapter does not list is refused.
  EXPECT_EQ(display->SetDisplayMode(640, 480, 24, 0), DisplayResult::Unsupported);
}

// At normal level the primary is 640x480 with the desktop's pixel format, is presented through
// Present rather than Flip, and never enters full screen.
TEST_F(LayerTest, WindowPrimaryTakesTheDesktopFormatAndPresentsOnRequest) {
  HeadlessConfig cfg;
  cfg.desktop = {1920, 1080, 2};
  presenter->Configure(cfg);
  ASSERT_EQ(display->SetCooperativeLevel(&window, kSclNormal), DisplayResult::Ok);
  EXPECT_EQ(display->SetDisplayMode(640, 480, 32, 0), DisplayResult::InvalidParams);
  auto p = Primary(0);
  ASSERT_TRUE(p);
  SurfaceDesc got;
  p->GetSurfaceDesc(got);
  EXPECT_EQ(got.width, 640);
  EXPECT_EQ(got.height, 480);
  EXPECT_EQ(got.pixelFormat, DesktopPixelFormat(2));
  EXPECT_EQ(p->Flip(kFlipWait), DisplayResult::InvalidParams);
  Rect dirty{600, 400, 700, 500};
  ASSERT_EQ(p->Present(&dirty, 0), DisplayResult::Ok);
  EXPECT_EQ(presenter->Presents(), 1);
  // The dirty rectangle is cut to the 640x480 primary: right 700 becomes 640 and bottom 500
  // becomes 480.
  EXPECT_EQ(presenter->LastFrame().dirty, (Rect{600, 400, 640, 480}));
  EXPECT_FALSE(presenter->FullScreen());
}

TEST_F(LayerTest, LossMarksVideoSurfacesUntilRestoredWithTheMarker) {
  FullScreen();
  auto primary = Primary(1);
  PixelFormat f = Fmt(32, 0xFF0000, 0xFF00, 0xFF);
  auto sys = Make(8, 8, &f, false);
  auto vid = Make(8, 8, &f, true);
  std::shared_ptr<Surface> back;
  primary->GetAttachedSurface(kCapsBackBuffer, back);
  presenter->SimulateLoss();
  // Only the primary, its back buffer and the video-memory surface are marked lost; system memory
  // is untouched.
  EXPECT_EQ(sys->IsLost(), DisplayResult::Ok);
  for (auto* s : {primary.get(), back.get(), vid.get()}) {
    EXPECT_EQ(s->IsLost(), DisplayResult::SurfaceLost);
    uint8_t* bits;
    ptrdiff_t pitch;
    EXPECT_EQ(s->Lock(bits, pitch), DisplayResult::SurfaceLost);
  }
  // A blit with a lost surface on either side fails.
  EXPECT_EQ(vid->Blt(nullptr, sys.get(), nullptr, 0, nullptr), DisplayResult::SurfaceLost);
  EXPECT_EQ(sys->Blt(nullptr, vid.get(), nullptr, 0, nullptr), DisplayResult::SurfaceLost);
  EXPECT_EQ(primary->Flip(kFlipWait), DisplayResult::SurfaceLost);
  // Restoring the primary restores its chain.
  ASSERT_EQ(primary->Restore(), DisplayResult::Ok);
  EXPECT_EQ(back->IsLost(), DisplayResult::Ok);
  // The independent video surface stays lost until restored on its own.
  EXPECT_EQ(vid->IsLost(), DisplayResult::SurfaceLost);
  ASSERT_EQ(vid->Restore(), DisplayResult::Ok);
  // Every byte of a restored surface holds kRestoreMarker, so each 32-bit pixel reads as that byte
  // repeated four times.
  uint32_t marker = kRestoreMarker * 0x01010101u;
  for (auto* s : {primary.get(), back.get(), vid.get()})
    for (uint32_t v : Snapshot(*s).v) ASSERT_EQ(v, marker);
}

TEST_F(LayerTest, VideoBudgetAndInjectedFailures) {
  HeadlessConfig cfg;
  cfg.videoBudget = 100 * 1024;
  presenter->Configure(cfg);
  PixelFormat f = Fmt(32, 0xFF0000, 0xFF00, 0xFF);
  auto a = Make(160, 120, &f, true);  // 76800 bytes
  uint32_t total, free;
  // total is the configured budget; free is that minus the 160*120*4 = 76800 bytes of a.
  display->GetAvailableVidMem(kCapsVideoMemory | kCapsLocalVidMem, total, free);
  EXPECT_EQ(total, 100u * 1024);
  EXPECT_EQ(free, 100u * 1024 - 76800);
  SurfaceDesc d;
  d.flags = kSdCaps | kSdWidth | kSdHeight;
  d.width = 160;
  d.height = 120;
  d.caps = kCapsOffscreenPlain | kCapsVideoMemory;
  std::shared_ptr<Surface> s;
  // A second 76800-byte surface needs more than the 25600 bytes left. Once a is released its bytes
  // return to the budget.
  EXPECT_EQ(display->CreateSurface(d, s), DisplayResult::OutOfVideoMemory);
  a.reset();
  EXPECT_EQ(display->CreateSurface(d, s), DisplayResult::Ok);
  SurfaceDesc got;
  s->GetSurfaceDesc(got);
  EXPECT_EQ(got.pixelFormat, DesktopPixelFormat(4));  // no mode yet: the desktop's
  // 160 pixels at 4 bytes each, so the pitch has no padding.
  EXPECT_EQ(got.pitch, 640);
  // Across the next three creations, the first succeeds, the second fails and the third succeeds
  // again.
  presenter->FailSurfaces(1, 1);
  d.caps = kCapsOffscreenPlain | kCapsSystemMemory;
  std::shared_ptr<Surface> x, y, z;
  EXPECT_EQ(display->CreateSurface(d, x), DisplayResult::Ok);
  EXPECT_NE(display->CreateSurface(d, y), DisplayResult::Ok);
  EXPECT_EQ(display->CreateSurface(d, z), DisplayResult::Ok);
  // The second blit from here reports Generic; the blits before and after it succeed.
  presenter->FailBlitAt(2);
  EXPECT_EQ(x->BltFast(0, 0, z.get(), nullptr), DisplayResult::Ok);
  EXPECT_EQ(x->BltFast(0, 0, z.get(), nullptr), DisplayResult::Generic);
  EXPECT_EQ(x->BltFast(0, 0, z.get(), nullptr), DisplayResult::Ok);
  DisplayCaps caps;
  // Preset to a nonzero value so that the test sees GetCaps overwrite both the field and size.
  caps.caps = 99;
  ASSERT_EQ(display->GetCaps(&caps, nullptr), DisplayResult::Ok);
  EXPECT_EQ(caps.caps, 0u);
  EXPECT_EQ(caps.size, sizeof(DisplayCaps));
}

TEST(HeadlessBackend, OpensUnlessToldNotToAndLeavesNothingAlive) {
  // Taken before the backend exists, so the final check covers every layer object made inside the
  // block.
  int before = LayerObject::LiveObjects();
  auto presenter = std::make_shared<HeadlessPresenter>();
  HeadlessBackend backend(presenter);
  EXPECT_TRUE(backend.CanOpen());
  {
    auto d = backend.OpenDisplay();
    ASSERT_TRUE(d);
    EXPECT_TRUE(presenter->IsOpen());
    std::shared_ptr<Clipper> c;
    d->CreateClipper(c);
    HeadlessWindow w;
    d->SetCooperativeLevel(&w, kSclExclusive | kSclFullScreen);
    d->SetDisplayMode(640, 480, 16, 0);
    EXPECT_TRUE(w.FullScreen());
    EXPECT_GT(LayerObject::LiveObjects(), before);
    std::vector<DisplayMode> modes;
    d->EnumDisplayModes([&](const DisplayMode& m) {
      modes.push_back(m);
      // Returning false stops enumeration. The callback returns true while fewer than three modes
      // are held, so it stops after the third.
      return modes.size() < 3;
    });
    EXPECT_EQ(modes.size(), 3u);
  }
  // Dropping the display at the end of the block closes the presenter, leaves full screen and
  // frees every layer object it made.
  EXPECT_FALSE(presenter->IsOpen());
  EXPECT_FALSE(presenter->FullScreen());
  EXPECT_EQ(LayerObject::LiveObjects(), before);
  presenter->FailOpen(true);
  // With open failures injected, OpenDisplay gives back null.
  EXPECT_FALSE(backend.OpenDisplay());
}

}  // namespace
}  // namespace plat
