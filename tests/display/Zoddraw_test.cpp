/*
 * Tests the TDDraw device wrapper and its TDSurface objects on top of the headless display
 * backend. Each test installs a HeadlessBackend in SetUp, parents a TDDraw to a window control,
 * and shapes modes, video budget and faults through the presenter. It then enables the device and
 * checks what was built: the flip chain, the dirty-rectangle bookkeeping that brings each physical
 * buffer level with the back surface in turn, sprites and patterns, bitmap loading, drawing
 * contexts and the version probe. TearDown destroys the form, puts the previous backend back and
 * requires the live layer-object count to match its starting value. StaleBuffers, Buffers and
 * Settle read the chain's physical blocks through ChainBuffer.
 */
#include "media/display/Zoddraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "media/display/Getdxver.h"
#include "plat/Headless.h"
#include "plat/MemoryDisplay.h"
#include "rtl/Controls.h"
#include "rtl/Object.h"
#include "tests/support/PixelFormats.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TextTestService.h"

namespace DirectX {
namespace {

using zotest::Fmt;

// A device on the headless backend, owned by a window control.
class DeviceTest : public ::testing::Test {
 protected:
  // The live count is taken first so TearDown can show nothing survives the test.
  // SetDisplayBackend returns the backend it replaces, kept for TearDown. The device is owned by
  // form, as the release test shows, so destroying form is enough to destroy it.
  void SetUp() override {
    liveBefore = plat::LayerObject::LiveObjects();
    presenter = std::make_shared<plat::HeadlessPresenter>();
    oldBackend = plat::SetDisplayBackend(std::make_shared<plat::HeadlessBackend>(presenter));
    form = new TWinControl(nullptr);
    form->SetHandle(&window);
    dd = new TDDraw(form);
    dd->SetBitDepth(bd32);
  }
  // The form, and the device with it, goes before the backend is swapped back, so teardown runs
  // against the headless backend.
  void TearDown() override {
    DestroyObject(form);
    plat::SetDisplayBackend(oldBackend);
    EXPECT_EQ(plat::LayerObject::LiveObjects(), liveBefore);
  }
  // Each call starts from a default HeadlessConfig, so any setting from an earlier call that f
  // does not repeat returns to its default.
  void Configure(std::function<void(plat::HeadlessConfig&)> f) {
    plat::HeadlessConfig c;
    f(c);
    presenter->Configure(c);
  }
  // Every physical buffer of the chain (or the primary alone) against the
  // back surface: the number of buffers that differ.
  int StaleBuffers() {
    // The guard keeps the back surface locked for the comparison, because PixelPtr reads its
    // mapped bits.
    TDSurface* back = dd->BackSurface();
    TZoLockGuard<TDSurface> lock(back);
    EXPECT_TRUE(lock);
    int stale = 0;
    size_t row = size_t(dd->ScreenWidth()) * back->BitDepth();
    // At least one pass: in window mode BufferCount is 0, but the lone primary is still compared.
    for (int k = 0; k < std::max(1, dd->BufferCount()); ++k) {
      const uint8_t* bits;
      ptrdiff_t pitch;
      EXPECT_TRUE(plat::ChainBuffer(dd->PrimarySurface()->Surface(), size_t(k), bits, pitch));
      for (int y = 0; y < dd->ScreenHeight(); ++y)
        if (std::memcmp(bits + y * pitch, back->PixelPtr(0, y), row) != 0) {
          ++stale;
          break;
        }
    }
    return stale;
  }
  // Copies pitch * height bytes of each block. In window mode BufferCount is 0 and the result is
  // empty.
  std::vector<std::vector<uint8_t>> Buffers() {
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < dd->BufferCount(); ++k) {
      const uint8_t* bits;
      ptrdiff_t pitch;
      plat::ChainBuffer(dd->PrimarySurface()->Surface(), size_t(k), bits, pitch);
      out.emplace_back(bits, bits + pitch * dd->ScreenHeight());
    }
    return out;
  }
  // Four empty frames, one more than the largest chain of three, so every outstanding area has
  // been copied before a test begins.
  void Settle() {
    for (int i = 0; i < 4; ++i) dd->FlipModifyRect(TZoRectSet());
    ASSERT_EQ(StaleBuffers(), 0);
  }
  // BoxFill corners are inclusive: Paint(10, 20, 29, 39) matches the exclusive dirty rectangle
  // (10, 20, 30, 40) used with it.
  void Paint(int x1, int y1, int x2, int y2, uint32_t pixel) {
    ASSERT_TRUE(dd->BackSurface()->BoxFill(x1, y1, x2, y2, pixel));
  }

  int liveBefore = 0;
  plat::HeadlessWindow window;
  std::shared_ptr<plat::HeadlessPresenter> presenter;
  std::shared_ptr<plat::DisplayBackend> oldBackend;
  TWinControl* form = nullptr;
  TDDraw* dd = nullptr;
};

TEST(TDisplayMode, PixelFormatConversions) {
  struct Case {
    const char* what;
    plat::PixelFormat pf;
    TBitDepth depth;
    TPixFormat format;
  };
  plat::PixelFormat pal;
  pal.flags = plat::kPfPaletteIndexed8;
  pal.rgbBitCount = 8;
  // A 4-bit palette is not accepted, so it maps to bdNone.
  plat::PixelFormat pal4 = pal;
  pal4.rgbBitCount = 4;
  // The alpha mask is present but kPfAlphaPixels is cleared. The case expects pf16_555, so the
  // mask alone does not make it 5551.
  plat::PixelFormat noAlphaFlag = Fmt(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  noAlphaFlag.flags &= ~plat::kPfAlphaPixels;
  const Case cases[] = {
      {"palette", pal, bd8, pfNone},
      {"palette of 4 bits", pal4, bdNone, pfNone},
      {"565", Fmt(16, 0xF800, 0x07E0, 0x001F), bd16, pf16_565},
      {"555", Fmt(16, 0x7C00, 0x03E0, 0x001F), bd16, pf16_555},
      {"5551", Fmt(16, 0x7C00, 0x03E0, 0x001F, 0x8000), bd16, pf16_5551},
      {"alpha mask without its flag", noAlphaFlag, bd16, pf16_555},
      {"4444", Fmt(16, 0x0F00, 0x00F0, 0x000F, 0xF000), bd16, pf16_4444},
      {"odd 16-bit", Fmt(16, 0x001F, 0x07E0, 0xF800), bd16, pfNone},
      {"24", Fmt(24, 0xFF0000, 0xFF00, 0xFF), bd24, pf24_888},
      {"odd 24", Fmt(24, 0xFF, 0xFF00, 0xFF0000), bd24, pfNone},
      {"32", Fmt(32, 0xFF0000, 0xFF00, 0xFF), bd32, pf32_888},
      {"8888", Fmt(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), bd32, pf32_8888},
      {"12 bits", Fmt(12, 0xF00, 0xF0, 0xF), bdNone, pfNone},
      {"no flags", plat::PixelFormat{}, bdNone, pfNone},
  };
  // Each case starts with fresh d and f, and PixelFormatToDepth must set both, including for
  // rejected formats.
  for (const auto& c : cases) {
    TBitDepth d;
    TPixFormat f;
    PixelFormatToDepth(c.pf, d, f);
    EXPECT_EQ(d, c.depth) << c.what;
    EXPECT_EQ(f, c.format) << c.what;
  }
  // Every accepted pair comes back; pfNone gives the 565 and 888 masks.
  for (int d = bd8; d <= bd32; ++d)
    for (int f = pfNone; f <= pf32_8888; ++f) {
      // Only pairs that ChkDepthAndFormat accepts are turned into a format and back.
      if (!ChkDepthAndFormat(TBitDepth(d), TPixFormat(f))) continue;
      plat::PixelFormat pf;
      DepthToPixelFormat(TBitDepth(d), TPixFormat(f), pf);
      EXPECT_EQ(pf.size, sizeof(plat::PixelFormat));
      TBitDepth d2;
      TPixFormat f2;
      PixelFormatToDepth(pf, d2, f2);
      // bd8 gives the palette flag with an rgbBitCount of 0, so the round trip is not checked for
      // it.
      if (d == bd8) {
        EXPECT_EQ(pf.flags, plat::kPfPaletteIndexed8);
        EXPECT_EQ(pf.rgbBitCount, 0u);
        continue;
      }
      EXPECT_EQ(d2, d);
      TPixFormat want = TPixFormat(f);
      // pfNone stands for the default layout of each depth, so it comes back as 565, 888 in 24
      // bits, or 888 in 32 bits.
      if (f == pfNone) want = d == bd16 ? pf16_565 : d == bd24 ? pf24_888 : pf32_888;
      EXPECT_EQ(f2, want) << d << "/" << f;
    }
  TDisplayMode a, b;
  b.RBitMask = 0x1234;
  // ModeCmp returns true for these two, so RBitMask does not take part in it; the bit depth does.
  EXPECT_TRUE(a.ModeCmp(b));
  b.BitDepth = bd16;
  EXPECT_FALSE(a.ModeCmp(b));
}

TEST_F(DeviceTest, EnumeratesUsableModesInAdapterOrder) {
  plat::PixelFormat pal;
  pal.flags = plat::kPfPaletteIndexed8;
  pal.rgbBitCount = 8;
  Configure([&](plat::HeadlessConfig& c) {
    // Of the nine adapter modes, six survive: 1600x1200, 12-bit and 640x481 are dropped. The
    // 16-bit layout with swapped masks stays as pfNone.
    c.modes = {
        {1600, 1200, Fmt(32, 0xFF0000, 0xFF00, 0xFF)},
        {640, 480, pal},
        {640, 480, Fmt(16, 0x7C00, 0x03E0, 0x001F, 0x8000)},
        {640, 480, Fmt(16, 0x7C00, 0x03E0, 0x001F)},
        {640, 480, Fmt(16, 0x001F, 0x07E0, 0xF800)},
        {640, 480, Fmt(12, 0xF00, 0xF0, 0xF)},
        {640, 480, Fmt(32, 0xFF0000, 0xFF00, 0xFF)},
        {320, 240, Fmt(24, 0xFF0000, 0xFF00, 0xFF)},
        {640, 481, Fmt(32, 0xFF0000, 0xFF00, 0xFF)},
    };
  });
  // Starts with three default entries. Exactly six come back, so the call replaces the contents
  // rather than appending.
  std::vector<TDisplayMode> list(3);
  dd->ENumDisplayModes(list, true);
  // Enumeration opens no lasting display object and leaves the device disabled.
  EXPECT_EQ(dd->DisplayObject(), nullptr);
  EXPECT_FALSE(dd->Enabled());
  struct Want {
    TBitDepth d;
    TPixFormat f;
    TScreenSize s;
    uint32_t a;
  } want[] = {{bd8, pfNone, ss640x480, 0},        {bd16, pf16_5551, ss640x480, 0x8000},
              {bd16, pf16_555, ss640x480, 0},     {bd16, pfNone, ss640x480, 0},
              {bd32, pf32_888, ss640x480, 0},     {bd24, pf24_888, ss320x240, 0}};
  ASSERT_EQ(list.size(), std::size(want));
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].BitDepth, want[i].d) << i;
    EXPECT_EQ(list[i].PixFormat, want[i].f) << i;
    EXPECT_EQ(list[i].ScreenSize, want[i].s) << i;
    EXPECT_EQ(list[i].ABitMask, want[i].a) << i;
  }
  // The game's rule: the deepest 640x480 mode with a known format.
  TBitDepth best = bdNone;
  for (const auto& m : list)
    if (m.ScreenSize == ss640x480 && m.PixFormat != pfNone) best = std::max(best, m.BitDepth);
  EXPECT_EQ(best, bd32);
  // Checks a depth and size pair against the listed modes: 24-bit exists only at 320x240.
  EXPECT_TRUE(dd->CheckDisplayMode(bd24, ss320x240));
  EXPECT_FALSE(dd->CheckDisplayMode(bd24, ss640x480));
  // With opening refused, the list empties, both memory figures are overwritten with 0 (they were
  // preset to 1 to show this) and the desktop depth is bdNone.
  presenter->FailOpen(true);
  dd->ENumDisplayModes(list, true);
  EXPECT_TRUE(list.empty());
  unsigned long total = 1, free = 1;
  dd->GetAvailableVidMem(total, free);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(dd->DesktopBitDepth(), bdNone);
}

TEST_F(DeviceTest, SettersFollowTheirRules) {
  // Neither bd8 nor bdNone is taken; the depth from SetUp stays.
  dd->SetBitDepth(bd8);
  dd->SetBitDepth(bdNone);
  EXPECT_EQ(dd->BitDepth(), bd32);
  dd->SetScreenSize(ss320x240);
  EXPECT_EQ(dd->ScreenWidth(), 320);
  // Changing the screen size resets the sprite area to the full screen.
  EXPECT_EQ(dd->SpriteWidth(), 320);
  EXPECT_EQ(dd->SpriteHeight(), 240);
  // 0, -1 and 321 fall outside 1..screen width and are ignored; 100 is kept.
  for (int v : {0, -1, 321}) dd->SetSpriteWidth(v);
  EXPECT_EQ(dd->SpriteWidth(), 320);
  dd->SetSpriteWidth(100);
  EXPECT_EQ(dd->SpriteWidth(), 100);
  // An unknown size value is stored, but the width stays at its last known value of 320.
  dd->SetScreenSize(TScreenSize(9));
  EXPECT_EQ(dd->ScreenSize(), TScreenSize(9));
  EXPECT_EQ(dd->ScreenWidth(), 320);
  dd->SetScreenSize(ss640x480);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  // While the device is enabled, size, depth, full-screen and triple-buffer changes are all
  // ignored.
  dd->SetScreenSize(ss800x600);
  dd->SetBitDepth(bd16);
  dd->SetFullScreen(false);
  dd->SetTripleBuffer(false);
  EXPECT_EQ(dd->ScreenWidth(), 640);
  EXPECT_EQ(dd->BitDepth(), bd32);
  EXPECT_TRUE(dd->FullScreen());
  EXPECT_TRUE(dd->TripleBuffer());
  EXPECT_TRUE(dd->DDrawCreate());
}

TEST_F(DeviceTest, EnableBuildsTheChainTheAdapterAllows) {
  struct Case {
    bool full;
    uint32_t maxBacks;
    int count;
  } cases[] = {{true, 2, 3}, {true, 1, 2}, {true, 0, 1}, {false, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    Configure([&](plat::HeadlessConfig& cfg) { cfg.maxBackBuffers = c.maxBacks; });
    dd->SetFullScreen(c.full);
    dd->SetBackType(btSystem);
    dd->SetEnabled(true);
    ASSERT_TRUE(dd->Enabled());
    EXPECT_EQ(dd->BufferCount(), c.count);
    EXPECT_EQ(dd->HasFlipChain(), c.count >= 2);
    EXPECT_EQ(dd->DrawTarget(), dd->BackSurface());
    EXPECT_EQ(presenter->FullScreen(), c.full);
    // Disabling drops the display object and leaves full screen, so the next case starts clean.
    dd->SetEnabled(false);
    EXPECT_EQ(dd->DisplayObject(), nullptr);
    EXPECT_FALSE(presenter->FullScreen());
  }
  EXPECT_EQ(plat::LayerObject::LiveObjects(), liveBefore);
}

TEST_F(DeviceTest, BackSurfaceFallsBackToSystemMemory) {
  // 3*640*480*4 = 3,686,400 bytes fits exactly three 32-bit screens. A video back surface cannot
  // fit beside the chain, so it falls back and BackType reports btSystem.
  Configure([](plat::HeadlessConfig& c) { c.videoBudget = 3 * 640 * 480 * 4; });  // the chain only
  dd->SetBackType(btVideo);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  EXPECT_EQ(dd->BackType(), btSystem);
  EXPECT_FALSE(dd->BackSurface()->VideoMemory());
}

TEST_F(DeviceTest, WindowModeNeedsADeepDesktop) {
  dd->SetFullScreen(false);
  dd->SetBackType(btSystem);
  // A one-byte desktop is refused for window mode. A two-byte desktop is taken as 565 for both
  // primary and back.
  Configure([](plat::HeadlessConfig& c) { c.desktop.bytesPerPixel = 1; });
  dd->SetEnabled(true);
  EXPECT_FALSE(dd->Enabled());
  EXPECT_EQ(dd->DisplayObject(), nullptr);
  Configure([](plat::HeadlessConfig& c) { c.desktop.bytesPerPixel = 2; });
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  EXPECT_EQ(dd->PrimarySurface()->PixFormat(), pf16_565);
  EXPECT_EQ(dd->BackSurface()->PixFormat(), pf16_565);
  EXPECT_EQ(dd->DesktopBitDepth(), bd16);
}

TEST_F(DeviceTest, FailedEnableLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"sprite page over budget",
       [&] {
         // The budget holds the chain plus one 640x480 32-bit page, but two pages are asked for.
         Configure([](plat::HeadlessConfig& c) { c.videoBudget = 3 * 640 * 480 * 4 + 640 * 480 * 4; });
         dd->SetSpritePage(2);
       }},
      {"no display", [&] { presenter->FailOpen(true); }},
      {"mode refused", [&] { Configure([](plat::HeadlessConfig& c) { c.modes.clear(); }); }},
      {"back surface refused", [&] { presenter->FailSurfaces(1, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each arrange runs on a device left disabled by the previous case; the last lines of the loop
    // undo every injected fault.
    c.arrange();
    dd->SetBackType(btSystem);
    dd->SetEnabled(true);
    EXPECT_FALSE(dd->Enabled());
    EXPECT_EQ(dd->DisplayObject(), nullptr);
    EXPECT_TRUE(dd->SurfaceList().empty());
    // The failure must unwind everything built before it: no display object, no listed surfaces,
    // no live layer objects.
    EXPECT_EQ(plat::LayerObject::LiveObjects(), liveBefore);
    presenter->FailOpen(false);
    presenter->FailSurfaces(0, 0);
    presenter->Configure(plat::HeadlessConfig{});
    dd->SetSpritePage(0);
  }
}

TEST_F(DeviceTest, ReleaseDestroysCallersSurfaces) {
  dd->SetBackType(btSystem);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  // Without a format, a new surface takes the device's pf32_888 and is appended to the end of
  // SurfaceList.
  TDSurface* s = dd->CreateSurface(320, 200, false);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Width(), 320);
  EXPECT_EQ(s->PixFormat(), pf32_888);
  EXPECT_FALSE(s->VideoMemory());
  EXPECT_EQ(dd->SurfaceList().back(), s);
  // A 16-bit depth with a 24-bit layout is refused.
  EXPECT_EQ(dd->CreateSurface(bd16, pf24_888, 8, 8, false), nullptr);
  // Disabling destroys caller-made surfaces too: the list empties and the device owns no
  // components, while the form still owns the device.
  dd->SetEnabled(false);
  EXPECT_TRUE(dd->SurfaceList().empty());
  EXPECT_EQ(form->ComponentCount(), 1);
  EXPECT_EQ(dd->ComponentCount(), 0);
  EXPECT_EQ(dd->CreateSurface(8, 8, false), nullptr);
  // s was already destroyed and unlisted, so removing it again fails.
  EXPECT_FALSE(dd->DelSurfaceList(s));
}

TEST_F(DeviceTest, SurfaceEdgeCases) {
  Configure([](plat::HeadlessConfig& c) {
    c.modes = {{640, 480, Fmt(16, 0xF800, 0x07E0, 0x001F)}};
    // 3*640*480*2 = 1,843,200 bytes for three 16-bit buffers plus 1024, too little for a 640x480
    // video surface.
    c.videoBudget = 3 * 640 * 480 * 2 + 1024;  // the chain and a little
  });
  dd->SetBitDepth(bd16);
  dd->SetBackType(btSystem);
  // Mend: no display object yet, so no surface and no clip rectangle.
  {
    TDSurface early(dd);
    EXPECT_FALSE(early.Create(bdNone, pfNone, 8, 8, false));
    EXPECT_FALSE(early.SetClipRect(0, 0, 4, 4));
  }
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  TDSurface s(dd);
  // bdNone and pfNone take the device's current depth and format.
  ASSERT_TRUE(s.Create(bdNone, pfNone, 640, 480, false));
  EXPECT_EQ(s.BitDepth(), bd16);
  EXPECT_EQ(s.PixFormat(), pf16_565);
  EXPECT_FALSE(s.VideoMemory());
  EXPECT_FALSE(s.SetPalette(nullptr));
  s.Fill(TZoRGB(255, 255, 255));
  // White in 565 packs to all sixteen bits set.
  EXPECT_EQ(s.PGet(639, 479), 0xFFFFu);
  EXPECT_TRUE(s.SetClipper(nullptr));
  // A clip rectangle larger than the surface is accepted.
  EXPECT_TRUE(s.SetClipRect(-10, -10, 2000, 2000));
  s.Clear();
  EXPECT_EQ(s.PGet(0, 0), 0u);

  TDSurface bad(dd);
  EXPECT_FALSE(bad.Create(bd16, pf24_888, 8, 8, false));
  EXPECT_FALSE(bad.Created());
  TDSurface full(dd);
  EXPECT_FALSE(full.Create(bdNone, pfNone, 640, 480, true));  // video is spent
  // This constructor creates the surface at once.
  TDSurface sized(dd, bd32, pf32_888, 320, 240, false);
  EXPECT_TRUE(sized.Created());
  EXPECT_EQ(sized.PixFormat(), pf32_888);

  // Nested locks map once.
  ASSERT_TRUE(sized.Lock());
  uint8_t* bits = sized.Bits();
  ASSERT_TRUE(sized.Lock());
  EXPECT_EQ(sized.Bits(), bits);
  EXPECT_TRUE(sized.Unlock());
  EXPECT_TRUE(sized.Locked());
  EXPECT_TRUE(sized.Unlock());
  EXPECT_FALSE(sized.Locked());
  // Releasing an unlocked surface's lock reports false.
  EXPECT_FALSE(sized.Unlock());
  // Release gives every lock back.
  sized.Lock();
  sized.Lock();
  // Release gives back both outstanding locks. The plain Create() afterwards rebuilds from the
  // kept size and format.
  sized.Release();
  EXPECT_FALSE(sized.Created());
  EXPECT_TRUE(sized.Create());

  // The attached primary cannot be resized, nor can a surface while it is locked.
  EXPECT_FALSE(dd->PrimarySurface()->Resize(10, 10));  // attached
  ASSERT_TRUE(s.Lock());
  EXPECT_FALSE(s.Resize(10, 10));
  s.Unlock();
  EXPECT_TRUE(s.Resize(10, 12));
  EXPECT_EQ(s.Height(), 12);
  TDSurface unmade(dd);
  // Resizing an uncreated surface only records the size; nothing is created.
  EXPECT_TRUE(unmade.Resize(33, 44));
  EXPECT_EQ(unmade.Width(), 33);
  EXPECT_FALSE(unmade.Created());

  // After a loss the first lock restores and reports it.
  TDSurface vid(dd, bdNone, pfNone, 16, 16, true);
  ASSERT_TRUE(vid.VideoMemory());
  int restored = 0;
  // OnRestore receives the restored surface as sender and counts each call.
  vid.OnRestore = [&](TObject* sender) {
    EXPECT_EQ(sender, &vid);
    ++restored;
  };
  presenter->SimulateLoss();
  EXPECT_TRUE(vid.IsLost());
  ASSERT_TRUE(vid.Lock());
  EXPECT_EQ(restored, 1);
  vid.Unlock();
  // With nothing lost, IsLostAndRestore returns true without firing OnRestore again.
  EXPECT_TRUE(vid.IsLostAndRestore());
  EXPECT_EQ(restored, 1);
}

// Three buffers: a rectangle reported once reaches each buffer in turn,
// once, and then nothing is copied.
TEST_F(DeviceTest, DirtyRectanglesReachEachBufferInTurn) {
  dd->SetBackType(btSystem);
  dd->SetEnabled(true);
  ASSERT_EQ(dd->BufferCount(), 3);
  Settle();
  // Inclusive corners 29 and 39 match the exclusive rectangle 30 and 40 below.
  Paint(10, 20, 29, 39, 0x123456);
  TZoRectSet dirty;
  dirty.UnionRect(ZoRect(10, 20, 30, 40));
  auto before = Buffers();
  std::vector<bool> reached(3, false);
  for (int frame = 1; frame <= 4; ++frame) {
    SCOPED_TRACE(frame);
    // Only frame 1 reports the rectangle. Frames 1 to 3 each bring exactly one buffer up to date,
    // each buffer only once, and frame 4 copies nothing.
    dd->FlipModifyRect(frame == 1 ? dirty : TZoRectSet());
    auto after = Buffers();
    int changed = 0;
    for (int k = 0; k < 3; ++k)
      if (after[k] != before[k]) {
        ++changed;
        EXPECT_FALSE(reached[k]);
        reached[k] = true;
      }
    EXPECT_EQ(changed, frame <= 3 ? 1 : 0);
    before = after;
  }
  EXPECT_EQ(StaleBuffers(), 0);
  // One present before Settle, four in Settle and four in this loop.
  EXPECT_EQ(presenter->Presents(), 1 + 4 + 4);
}

TEST_F(DeviceTest, FlipOwesTheWholeScreenToTheOtherBuffer) {
  Configure([](plat::HeadlessConfig& c) { c.maxBackBuffers = 1; });
  dd->SetBackType(btSystem);
  dd->SetEnabled(true);
  ASSERT_EQ(dd->BufferCount(), 2);
  Settle();
  int before = dd->CurrentBuffer();
  dd->Flip();
  // A whole Flip leaves nothing owed by the buffer just shown, while the other one owes the full
  // 640x480 screen.
  EXPECT_TRUE(dd->DirtySet(before).IsRectEmpty());
  ASSERT_EQ(dd->DirtySet(dd->CurrentBuffer()).Count(), 1);
  EXPECT_TRUE(dd->DirtySet(dd->CurrentBuffer())[0].EqualRect(ZoRect(0, 0, 640, 480)));
  // Partly and wholly off-screen rectangles.
  dd->FlipModifyRect(TZoRectSet());
  TZoRectSet dirty;
  dirty.UnionRect(ZoRect(600, 470, 700, 500));
  dirty.UnionRect(ZoRect(-50, -50, -1, -1));
  dd->SetModifyRect(ZoRect(700, 0, 800, 10));
  dd->FlipModifyRect(dirty);
  ASSERT_EQ(dd->DirtySet(dd->CurrentBuffer()).Count(), 1);
  // The partly off-screen rectangle is cut to the screen; the wholly off-screen ones, including
  // the one from SetModifyRect, are dropped.
  EXPECT_TRUE(dd->DirtySet(dd->CurrentBuffer())[0].EqualRect(ZoRect(600, 470, 640, 480)));
}

// Failures and losses between or during frames leave no stale pixel once
// each buffer has had its next turn.
TEST_F(DeviceTest, FaultsHealWithinTheNextFrames) {
  // wholeFlip picks Flip over FlipModifyRect for the faulted frame.
  struct Case {
    const char* what;
    bool wholeFlip;
    std::function<void(plat::HeadlessPresenter&)> inject;
  } cases[] = {
      {"band blit fails in Flip", true, [](plat::HeadlessPresenter& p) { p.FailBlitAt(1); }},
      {"band blit fails in FlipModifyRect", false, [](plat::HeadlessPresenter& p) { p.FailBlitAt(1); }},
      {"flip refused", false, [](plat::HeadlessPresenter& p) { p.RefuseFlips(1); }},
      {"loss between frames", false, [](plat::HeadlessPresenter& p) { p.SimulateLoss(); }},
      {"loss before band 2", false, [](plat::HeadlessPresenter& p) { p.LoseAfterBlit(2); }},
      {"loss before band 2 of a whole flip", true, [](plat::HeadlessPresenter& p) { p.LoseAfterBlit(2); }},
  };
  for (uint32_t backs : {1u, 2u})
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(backs);
      Configure([&](plat::HeadlessConfig& cfg) { cfg.maxBackBuffers = backs; });
      dd->SetBackType(btSystem);
      dd->SetEnabled(true);
      ASSERT_TRUE(dd->Enabled());
      Settle();
      Paint(0, 0, 639, 479, 0xABCDEF);
      TZoRectSet dirty;
      dirty.UnionRect(ZoRect(0, 0, 640, 480));
      // The fault is armed after Settle and the full-screen paint, so it hits only the next frame.
      c.inject(*presenter);
      if (c.wholeFlip)
        dd->Flip();
      else
        dd->FlipModifyRect(dirty);
      // One more frame per buffer gives each a turn to catch up.
      for (int i = 0; i < dd->BufferCount(); ++i) dd->FlipModifyRect(TZoRectSet());
      EXPECT_EQ(StaleBuffers(), 0);
      // Disabled so that the next case enables again under its own chain length.
      dd->SetEnabled(false);
    }
}

TEST_F(DeviceTest, WindowModePresentsWholeFramesOncePerCall) {
  dd->SetFullScreen(false);
  dd->SetBackType(btSystem);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  // Window mode has no chain, yet CanFlip is still true.
  EXPECT_EQ(dd->BufferCount(), 0);
  EXPECT_TRUE(dd->CanFlip());
  int presents = presenter->Presents();
  Paint(5, 5, 9, 9, 0x00FF00);
  dd->SetModifyRect(ZoRect(0, 0, 10, 10));
  EXPECT_TRUE(dd->DirtySet(0).IsRectEmpty() || dd->DirtySet(0).Count() == 1);
  dd->FlipModifyRect(TZoRectSet());
  EXPECT_EQ(presenter->Presents(), presents + 1);
  auto shown = presenter->LastFrame();
  // No dirty region accompanies the present, so the whole frame is shown.
  EXPECT_FALSE(shown.dirty.has_value());
  uint32_t px;
  // At width 640 and 4 bytes per pixel, pixel (7,7) starts at byte (7*640+7)*4. It lies inside the
  // painted 5..9 square.
  std::memcpy(&px, &shown.pixels[(7 * 640 + 7) * 4], 4);
  EXPECT_EQ(px, 0x00FF00u);
  EXPECT_EQ(StaleBuffers(), 0);
  dd->Flip();
  EXPECT_EQ(presenter->Presents(), presents + 2);
  // DrawPrimary shows at once and reports its blit.
  TDSurface* src = dd->CreateSurface(16, 16, false);
  ASSERT_NE(src, nullptr);
  EXPECT_TRUE(dd->DrawPrimary(0, 0, src, 0, 0, 16, 16));
  EXPECT_EQ(presenter->Presents(), presents + 3);
  // A source rectangle from 8 to 24 runs past the 16x16 surface, so nothing is drawn.
  EXPECT_FALSE(dd->DrawPrimary(0, 0, src, 8, 8, 16, 16));
}

TEST_F(DeviceTest, BusyFlagAndDisabledOperations) {
  // On a disabled device these report failure, while SpriteShow reports true and Flip and
  // FlipModifyRect return without effect.
  EXPECT_FALSE(dd->CanFlip());
  EXPECT_FALSE(dd->Clear());
  EXPECT_FALSE(dd->RestoreAllSurfaces());
  EXPECT_EQ(dd->SpAddSprite(0, 0, 0, 0), -1);
  EXPECT_EQ(dd->GetSpSurface(0), nullptr);
  EXPECT_TRUE(dd->SpriteShow());
  dd->Flip();
  dd->FlipModifyRect(TZoRectSet());
  // Lock acts as a busy flag independent of enabling: a second Lock or a second Unlock fails.
  EXPECT_TRUE(dd->Lock());
  EXPECT_FALSE(dd->Lock());
  EXPECT_TRUE(dd->Unlock());
  EXPECT_FALSE(dd->Unlock());
  EXPECT_TRUE(dd->Lock());
}

TEST_F(DeviceTest, SpritesDrawInPriorityAndNumberOrder) {
  dd->SetBackType(btSystem);
  dd->SetSpritePage(4);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  EXPECT_FALSE(dd->SpritesShown());
  // Page 0: red block at (0,0), green at (0,10), blue at (0,20), each 100x10
  // with a black key border column at x = 99.
  TDSurface* page = dd->GetSpSurface(0);
  ASSERT_NE(page, nullptr);
  page->BoxFill(0, 0, 98, 9, 0xFF0000);
  page->BoxFill(0, 10, 98, 19, 0x00FF00);
  page->BoxFill(0, 20, 98, 29, 0x0000FF);
  // Arguments read as pattern, page, x, y, width, height and key colour. Pattern 0 covers the red
  // block, keyed on black.
  ASSERT_TRUE(dd->SpSetPattern(0, 0, 0, 0, 100, 10, TZoRGB(0, 0, 0)));
  ASSERT_TRUE(dd->SpSetPattern(1, 0, 0, 10, 100, 10));  // key from (0,10): green
  ASSERT_TRUE(dd->SpSetPattern(2, 0, 0, 20, 100, 10, TZoRGB(0, 0, 0)));
  // 600+41 runs past the 640-wide page. Page 4 is outside the four pages, pattern 1024 is past the
  // last, and priority 16 is refused.
  EXPECT_FALSE(dd->SpSetPattern(3, 0, 600, 0, 41, 10, TZoRGB()));
  EXPECT_FALSE(dd->SpSetPattern(3, 4, 0, 0, 1, 1, TZoRGB()));
  EXPECT_FALSE(dd->SpSetPattern(1024, 0, 0, 0, 1, 1, TZoRGB()));
  EXPECT_FALSE(dd->SpSetSprite(0, 0, 0, 0, 16));

  TDSurface* dest = dd->CreateSurface(200, 50, false);
  ASSERT_NE(dest, nullptr);
  // Sprite 5 (priority 1, red) under sprite 9 (priority 0, blue); sprites 2
  // and 3 of one priority: the lower number on top.
  ASSERT_TRUE(dd->SpSetSprite(9, 10, 0, 2, 0));
  ASSERT_TRUE(dd->SpSetSprite(5, 0, 0, 0, 1));
  ASSERT_TRUE(dd->SpSetSprite(3, 0, 20, 2, 7));
  ASSERT_TRUE(dd->SpSetSprite(2, 5, 20, 0, 7));
  // A 100-pixel pattern at x = -30 shows its right 70 columns.
  ASSERT_TRUE(dd->SpSetSprite(7, -30, 40, 0, 3));
  ASSERT_TRUE(dd->SpriteDraw(dest));
  // Only sprite 5 covers x 5 (sprite 9 starts at 10), so red shows. At x 50 both cover it, and
  // blue priority 0 wins.
  EXPECT_EQ(dest->PGet(5, 5), 0xFF0000u);
  EXPECT_EQ(dest->PGet(50, 5), 0x0000FFu);
  // x 2 lies only under sprite 3, so blue shows. At x 50 the lower-numbered sprite 2 puts red on
  // top.
  EXPECT_EQ(dest->PGet(2, 25), 0x0000FFu);
  EXPECT_EQ(dest->PGet(50, 25), 0xFF0000u);
  EXPECT_EQ(dest->PGet(0, 45), 0xFF0000u);
  // Columns 0..68 come from pattern columns 30..98. Column 69 is pattern column 99, the keyed
  // black, and column 70 is past the pattern.
  EXPECT_EQ(dest->PGet(68, 45), 0xFF0000u);
  EXPECT_EQ(dest->PGet(69, 45), 0u);  // the key column
  EXPECT_EQ(dest->PGet(70, 45), 0u);

  // The software variant gives the same picture; a missing page draws
  // nothing.
  TZoRGBBits soft(nullptr);
  soft.SetBitDepth(bd32);
  soft.SetPixFormat(pf32_888);
  soft.Resize(200, 50);
  ASSERT_TRUE(soft.Create());
  TZoRGBBits* pages[TDDraw::kMaxSpritePages] = {page};
  // Pages are passed by index; only page 0 is given, which is all these sprites use.
  ASSERT_TRUE(dd->SpriteDraw(&soft, pages));
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(soft.PGet(x, y), dest->PGet(x, y)) << x << "," << y;
  TZoRGBBits* none[TDDraw::kMaxSpritePages] = {};
  // With every page slot null, the draw still succeeds and writes nothing.
  EXPECT_TRUE(dd->SpriteDraw(&soft, none));

  // Pages: 4 -> 2 drops the patterns on pages 2 and 3; 17 and -1 are ignored.
  ASSERT_TRUE(dd->SpSetPattern(10, 3, 0, 0, 4, 4, TZoRGB()));
  // Patterns on the dropped pages are discarded, so sprite 100 using pattern 10 draws nothing on
  // blank.
  dd->SetSpritePage(2);
  EXPECT_EQ(dd->SpritePage(), 2);
  EXPECT_EQ(dd->GetSpSurface(2), nullptr);
  for (int sp : {2, 3, 5, 7, 9}) ASSERT_TRUE(dd->SpClrSprite(sp));
  ASSERT_TRUE(dd->SpSetSprite(100, 0, 0, 10, 0));
  TDSurface* blank = dd->CreateSurface(8, 8, false);
  ASSERT_TRUE(dd->SpriteDraw(blank));
  EXPECT_EQ(blank->PGet(1, 1), 0u);
  dd->SetSpritePage(17);
  dd->SetSpritePage(-1);
  // 17 and -1 leave the page count at 2.
  EXPECT_EQ(dd->SpritePage(), 2);

  // All 1024 in use.
  for (int i = 0; i < TDDraw::kSpriteCount; ++i) dd->SpSetSprite(i, 0, 0, 0, 0);
  // With every sprite slot used, SpAddSprite returns -1. Once 77 is cleared, that slot is the one
  // handed out.
  EXPECT_EQ(dd->SpAddSprite(0, 0, 0, 0), -1);
  ASSERT_TRUE(dd->SpClrSprite(77));
  EXPECT_EQ(dd->SpAddSprite(0, 0, 0, 0), 77);
}

TEST_F(DeviceTest, SpriteChangesMarkTheScreenInFullScreenOnly) {
  dd->SetBackType(btSystem);
  dd->SetSpritePage(1);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());
  Settle();
  ASSERT_TRUE(dd->SpSetPattern(0, 0, 0, 0, 10, 10, TZoRGB()));
  ASSERT_TRUE(dd->SpriteShow());
  // Showing sprites marks the screen dirty as one rectangle.
  ASSERT_EQ(dd->DirtySet(0).Count(), 1);
  // One empty frame per buffer clears the marks before the move.
  for (int i = 0; i < dd->BufferCount(); ++i) dd->FlipModifyRect(TZoRectSet());
  ASSERT_TRUE(dd->SpSetSprite(0, 50, 60, 0, 0));
  ASSERT_TRUE(dd->SpMoveSprite(0, 70, 60));
  TZoRect all = dd->DirtySet(0).AllUnionRect();
  // Both the old place (50,60) and the new (70,60) of the 10x10 pattern are marked, and the union
  // is (50,60)-(80,70).
  EXPECT_TRUE(all.EqualRect(ZoRect(50, 60, 80, 70)));
}

// A 24-bit BMP whose pixel (x, y), top row 0, is colour(x, y) as 0xRRGGBB.
template <class Colour>
std::string Bmp24(int w, int h, Colour colour) {
  // Rows are padded to a multiple of 4 bytes: width 30 gives 90 bytes, padded to 92.
  const int row = (w * 3 + 3) & ~3;
  std::string f(54 + size_t(row) * h, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = char(v >> (8 * i));
  };
  f[0] = 'B';
  f[1] = 'M';
  // A standard BMP header: file size at 2, pixel offset 54 at 10, info size 40 at 14, width at 18,
  // positive height at 22 (rows bottom-up), one plane at 26, 24 bits at 28.
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1;
  f[28] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      // Row y is stored at h-1-y because the rows run bottom-up, with bytes in blue, green, red
      // order.
      const size_t at = 54 + size_t(h - 1 - y) * row + size_t(x) * 3;
      f[at] = char(c);
      f[at + 1] = char(c >> 8);
      f[at + 2] = char(c >> 16);
    }
  return f;
}

TEST_F(DeviceTest, BitmapPicturesBecomeSurfacesAndPatterns) {
  // A 30x20 picture: a grey frame (its top-left pixel, so the key) round a
  // red and blue interior split at x = 15.
  auto colour = [](int x, int y) -> uint32_t {
    if (x == 0 || y == 0 || x == 29 || y == 19) return 0x808080;
    return x < 15 ? 0xFF0000 : 0x0000FF;
  };
  const std::string bmp = Bmp24(30, 20, colour);
  zotest::BytesStream notBmp("not a picture at all, not even close to one");

  zotest::BytesStream early(bmp);
  // Before enabling, no surface is made from a bitmap.
  EXPECT_EQ(dd->CreateSurfaceFromBitmap(&early, false), nullptr);  // not enabled
  dd->SetBackType(btSystem);
  dd->SetSpritePage(2);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());

  const size_t listed = dd->SurfaceList().size();
  // An unreadable stream adds nothing to SurfaceList.
  EXPECT_EQ(dd->CreateSurfaceFromBitmap(&notBmp, false), nullptr);
  EXPECT_EQ(dd->SurfaceList().size(), listed);
  zotest::BytesStream s1(bmp);
  TDSurface* pic = dd->CreateSurfaceFromBitmap(&s1, false);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(dd->SurfaceList().size(), listed + 1);
  EXPECT_EQ(pic->Width(), 30);
  EXPECT_EQ(pic->Height(), 20);
  // A picture is converted to the primary's format; each pixel must read back as its source
  // colour.
  EXPECT_EQ(pic->PixFormat(), dd->PrimarySurface()->PixFormat());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(pic->PGet(x, y), colour(x, y)) << x << "," << y;

  // Into page 1 at (40, 50) as pattern 3, keyed by the grey frame.
  zotest::BytesStream s2(bmp);
  // Pattern 3 on page 1 at (40,50), keyed on the top-left grey.
  ASSERT_TRUE(dd->SpSetPatternBmp(3, 1, &s2, 40, 50));
  TDSurface* page = dd->GetSpSurface(1);
  EXPECT_EQ(page->PGet(40 + 5, 50 + 5), 0xFF0000u);
  EXPECT_EQ(page->PGet(40 + 20, 50 + 5), 0x0000FFu);
  zotest::BytesStream s3(bmp);
  // Only pages 0 and 1 exist with SetSpritePage(2).
  EXPECT_FALSE(dd->SpSetPatternBmp(3, 2, &s3, 0, 0));  // no page 2
  zotest::BytesStream s4(bmp);
  // 630+30 runs past the 640-wide page.
  EXPECT_FALSE(dd->SpSetPatternBmp(3, 1, &s4, 630, 0));  // past the screen
  EXPECT_FALSE(dd->SpSetPatternBmp(4, 1, &notBmp, 0, 0));

  TDSurface* dest = dd->CreateSurface(64, 64, false);
  ASSERT_NE(dest, nullptr);
  dest->Fill(TZoRGB(0, 255, 0));
  ASSERT_TRUE(dd->SpSetSprite(0, 2, 3, 3, 0));
  ASSERT_TRUE(dd->SpriteDraw(dest));
  // The grey frame is keyed out, so the green fill shows through at the sprite's corner.
  EXPECT_EQ(dest->PGet(2, 3), 0x00FF00u);  // the frame is transparent
  EXPECT_EQ(dest->PGet(2 + 5, 3 + 5), 0xFF0000u);
  EXPECT_EQ(dest->PGet(2 + 20, 3 + 5), 0x0000FFu);

  // SpPatLoadBmp decodes into the page at the given place.
  zotest::BytesStream s5(bmp);
  // Decodes into page 0 at (100,100) without setting a pattern. Page 2 does not exist.
  ASSERT_TRUE(dd->SpPatLoadBmp(0, &s5, 100, 100));
  EXPECT_EQ(dd->GetSpSurface(0)->PGet(100 + 20, 100 + 10), 0x0000FFu);
  zotest::BytesStream s6(bmp);
  EXPECT_FALSE(dd->SpPatLoadBmp(2, &s6, 0, 0));
}

TEST_F(DeviceTest, DrawingContextsComeFromTheDrawTarget) {
  // Installs the text service that supplies zotest::kTestFace, which SelectFont looks up.
  zotest::InstallTestTextService();
  TDrawContext* dc = nullptr;
  EXPECT_FALSE(dd->GetDC(&dc));  // not enabled
  dd->SetBackType(btSystem);
  dd->SetEnabled(true);
  ASSERT_TRUE(dd->Enabled());

  ASSERT_TRUE(dd->GetDC(&dc));
  ASSERT_NE(dc, nullptr);
  TDrawContext* second = nullptr;
  // One context may be out at a time.
  EXPECT_FALSE(dd->GetDC(&second));  // one context out at a time
  TFont font;
  font.Name = zotest::kTestFace;
  font.Height = -8;
  dc->SelectFont(font);
  ASSERT_NE(dc->SelectedFont(), nullptr);
  dc->SetTextColor(0xFFFFFF);
  ASSERT_TRUE(dc->TextOut(10, 10, "A"));
  TDSurface* back = dd->BackSurface();
  // Drawing text leaves the back surface unlocked, so PGet reads it directly.
  EXPECT_FALSE(back->Locked());
  int lit = 0;
  for (int y = 10; y < 18; ++y)
    for (int x = 10; x < 18; ++x) lit += back->PGet(x, y) == 0xFFFFFFu;
  EXPECT_GT(lit, 0);

  // A context that was never handed out, here null, is refused.
  EXPECT_FALSE(dd->ReleaseDC(second));
  ASSERT_TRUE(dd->ReleaseDC(dc));
  // Once released, the context is detached and cannot draw, and releasing it again fails.
  EXPECT_FALSE(dc->TextOut(10, 30, "A"));  // detached once given back
  EXPECT_FALSE(dd->ReleaseDC(dc));

  // A surface taken away with its context out detaches the context.
  TDSurface* s = dd->CreateSurface(32, 32, false);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->GetDC(&dc));
  // Releasing the surface detaches its outstanding context; the released surface hands out no new
  // one.
  s->Release();
  EXPECT_FALSE(dc->Attached());
  EXPECT_FALSE(s->GetDC(&dc));
}

TEST_F(DeviceTest, ProbeFollowsTheBackend) {
  // The probe reports 0x700 while a backend is installed and 0 with none. The saved backend is put
  // back so TearDown's restore still runs against the headless backend.
  EXPECT_EQ(GetDXVersion(), 0x700u);
  auto keep = plat::SetDisplayBackend(nullptr);
  EXPECT_EQ(GetDXVersion(), 0u);
  plat::SetDisplayBackend(keep);
}

}  // namespace
}  // namespace DirectX
