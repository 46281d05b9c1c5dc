/*
 * Tests TZoRGBDib, the DIB-backed form of TZoRGBBits. The shared storage suite runs against both
 * row directions, with a check that row padding stays zero. Further tests pin the stride, header
 * bytes, Bits and Pitch for each format, and the properties refused once storage exists or would
 * exceed the caps. They also trace how the single draw context follows GetDC, ReleaseDC, Resize
 * and Release.
 */
#include "media/text/Zorgbdib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/base/Zolimits.h"
#include "rtl/Object.h"
#include "rtl/Types.h"
#include "tests/support/TextTestService.h"
#include "tests/media/pixels/Zorgbbits_storage.h"
#include "tests/support/PictureFixtures.h"

namespace {

using TDibPtr = std::unique_ptr<TZoRGBDib, TObjectDeleter>;
using zotest::TZoRGBBitsStorage;

using picfix::kFormats;

TDibPtr MakeDib(int w, int h, TPixFormat f, TDIBDirection d, bool create = true) {
  TDibPtr dib(new TZoRGBDib(nullptr));
  dib->SetPixFormat(f);
  dib->SetDirection(d);
  dib->SetWidth(w);
  dib->SetHeight(h);
  if (create) {
    EXPECT_TRUE(dib->Create());
  }
  return dib;
}

// The padding at the end of every row stays zero.
bool PaddingIntact(const TZoRGBBits& b) {
  // A row holds BitDepth * Width bytes of pixels, and every byte from there to Stride must be
  // zero; at pf24_888 width 3 those are bytes 9 to 11. An uncreated DIB has no storage and passes.
  // The 64-bit offsets keep y * Stride from overflowing.
  const TZoDib* dib = static_cast<const TZoRGBDib&>(b).Dib();
  if (dib == nullptr) return true;
  const int64_t rowBytes = int64_t(b.BitDepth()) * b.Width();
  for (int64_t y = 0; y < b.Height(); ++y) {
    for (int64_t i = rowBytes; i < dib->Stride; ++i) {
      if (dib->Block[y * dib->Stride + i] != 0) return false;
    }
  }
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Dib, TZoRGBBitsStorage,
    testing::Values(zotest::TBitsKind{"DibBottomUp",
                                      [] {
                                        auto* d = new TZoRGBDib(nullptr);
                                        d->SetDirection(ddBottomUp);
                                        return d;
                                      },
                                      PaddingIntact},
                    zotest::TBitsKind{"DibTopDown",
                                      [] {
                                        auto* d = new TZoRGBDib(nullptr);
                                        d->SetDirection(ddTopDown);
                                        return d;
                                      },
                                      PaddingIntact}),
    zotest::BitsKindName);

// Stride is a row's bytes rounded up to a multiple of 4: 3 pixels of 3 bytes make 9, stored as 12,
// and 5 pixels of 2 bytes make 10, also stored as 12. The header is 52 bytes, a 40-byte block
// followed by three 32-bit masks. 24-bit storage has compression 0 and zero masks; the other
// formats use 3 with masks.
TEST(TZoRGBDib, StorageAndHeaderByFormatAndDirection) {
  struct Case {
    TPixFormat format;
    int w, h;
    int stride;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t masks[3];
  };
  const Case cases[] = {
      {pf24_888, 3, 2, 12, 24, 0, {0, 0, 0}},
      {pf24_888, 4, 3, 12, 24, 0, {0, 0, 0}},
      {pf16_565, 3, 2, 8, 16, 3, {0xF800, 0x07E0, 0x001F}},
      {pf16_555, 2, 1, 4, 16, 3, {0x7C00, 0x03E0, 0x001F}},
      {pf16_5551, 1, 1, 4, 16, 3, {0x7C00, 0x03E0, 0x001F}},
      {pf16_4444, 5, 2, 12, 16, 3, {0x0F00, 0x00F0, 0x000F}},
      {pf32_888, 3, 2, 12, 32, 3, {0xFF0000, 0x00FF00, 0x0000FF}},
      {pf32_8888, 1, 4, 4, 32, 3, {0xFF0000, 0x00FF00, 0x0000FF}},
  };
  for (const Case& c : cases) {
    for (TDIBDirection d : {ddBottomUp, ddTopDown}) {
      SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " direction " << int(d));
      TDibPtr dib = MakeDib(c.w, c.h, c.format, d);
      const TZoDib* s = dib->Dib();
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->Stride, c.stride);
      TZoLockGuard<TZoRGBBits> lock(dib.get());
      // Bottom-up storage keeps row 0 last, so Bits points at the final stored row and the
      // negative Pitch walks backwards through Block.
      if (d == ddBottomUp) {
        EXPECT_EQ(dib->Bits(), s->Block + (c.h - 1) * c.stride);
        EXPECT_EQ(dib->Pitch(), -c.stride);
      } else {
        EXPECT_EQ(dib->Bits(), s->Block);
        EXPECT_EQ(dib->Pitch(), c.stride);
      }
      EXPECT_TRUE(std::all_of(s->Block, s->Block + c.stride * c.h, [](uint8_t b) { return b == 0; }));
      const std::vector<uint8_t>& hd = s->Header;
      ASSERT_EQ(hd.size(), 52u);
      EXPECT_EQ(LoadLE32(&hd[0]), 40u);
      EXPECT_EQ(int32_t(LoadLE32(&hd[4])), c.w);
      EXPECT_EQ(int32_t(LoadLE32(&hd[8])), d == ddBottomUp ? c.h : -c.h);
      EXPECT_EQ(LoadLE16(&hd[12]), 1);
      EXPECT_EQ(LoadLE16(&hd[14]), c.bitCount);
      EXPECT_EQ(LoadLE32(&hd[16]), c.compression);
      EXPECT_EQ(LoadLE32(&hd[20]), uint32_t(c.stride * c.h));
      for (int i = 24; i < 40; ++i) EXPECT_EQ(hd[size_t(i)], 0) << i;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadLE32(&hd[size_t(40 + 4 * i)]), c.masks[i]);
    }
  }
}

// Before Create the format is fixed, and bit depth changes and pfNone are ignored. GetDC fails
// without storage. After Loaded the DIB counts as created, so Create fails and the direction
// stays. Resize refuses a zero side and any locked DIB. Release unlocks, drops the storage and
// lets the direction change again.
TEST(TZoRGBDib, PropertiesAndRefusals) {
  TDibPtr dib = MakeDib(4, 4, pf16_565, ddBottomUp, false);
  dib->SetBitDepth(bd8);
  dib->SetBitDepth(bdNone);
  dib->SetPixFormat(pfNone);
  EXPECT_EQ(dib->BitDepth(), bd16);
  EXPECT_EQ(dib->PixFormat(), pf16_565);
  EXPECT_TRUE(dib->HaveDC());
  TDrawContext* dc = nullptr;
  EXPECT_FALSE(dib->GetDC(&dc));
  dib->Loaded();
  EXPECT_TRUE(dib->Created());
  EXPECT_FALSE(dib->Create());
  dib->SetDirection(ddTopDown);
  EXPECT_EQ(dib->Direction(), ddBottomUp);
  EXPECT_FALSE(dib->Resize(0, 4));
  ASSERT_TRUE(dib->Lock());
  EXPECT_FALSE(dib->Resize(8, 8));
  dib->Release();
  EXPECT_FALSE(dib->Locked());
  EXPECT_EQ(dib->Dib(), nullptr);
  dib->SetDirection(ddTopDown);
  EXPECT_EQ(dib->Direction(), ddTopDown);

  // Storage above the caps is refused and nothing is made.
  zolimits::TLimits caps;
  caps.PictureSide = 64;
  caps.PictureBytes = 1000;
  zolimits::TScopedLimits scoped(caps);
  struct Size {
    int w, h;
    bool ok;
  };
  // At 4 bytes a pixel, 10 x 25 needs exactly 1000 bytes and passes, while 10 x 26 needs 1040 and
  // fails. A side of 64 passes and 65 fails.
  const Size sizes[] = {{64, 1, true}, {65, 1, false}, {1, 65, false}, {10, 25, true}, {10, 26, false}};
  for (const Size& s : sizes) {
    TDibPtr d = MakeDib(s.w, s.h, pf32_888, ddTopDown, false);
    EXPECT_EQ(d->Create(), s.ok) << s.w << "x" << s.h;
    EXPECT_EQ(d->Dib() != nullptr, s.ok);
  }
  // A refused Resize keeps the old size and storage: width 8 and stride 8 * 4 = 32.
  TDibPtr d = MakeDib(8, 8, pf32_888, ddTopDown);
  EXPECT_FALSE(d->Resize(10, 26));
  EXPECT_EQ(d->Width(), 8);
  EXPECT_EQ(d->Dib()->Stride, 32);
}

// A DIB hands out one context. A second GetDC fails and leaves its pointer null, and a context the
// DIB did not give out can't be released to it. After the resize to 12 x 9 all ten inked pixels
// lie at x 8 or more, so the A drawn earlier is not in the new pixels.
TEST(TZoRGBDib, ContextLifeCycle) {
  zotest::InstallTestTextService();
  TFont f;
  f.Name = zotest::kTestFace;
  f.Height = -8;
  auto font = GetNonAntiAliasedFont(&f);
  ASSERT_TRUE(font);
  TDibPtr dib = MakeDib(4, 4, pf24_888, ddBottomUp);
  TDrawContext* dc = nullptr;
  ASSERT_TRUE(dib->GetDC(&dc));
  TDrawContext* second = nullptr;
  EXPECT_FALSE(dib->GetDC(&second));
  EXPECT_EQ(second, nullptr);
  TDrawContext foreign(dib.get());
  EXPECT_FALSE(dib->ReleaseDC(&foreign));
  dc->SelectFont(font);
  dc->SetTextColor(0xFFFFFF);
  EXPECT_TRUE(dc->TextOut(0, 0, "A"));

  // After Resize the context draws into the new pixels.
  ASSERT_TRUE(dib->Resize(12, 9));
  EXPECT_TRUE(dc->TextOut(8, 0, "A"));
  {
    TZoLockGuard<TZoRGBBits> lock(dib.get());
    int inked = 0;
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 12; ++x) {
        const bool ink = dib->PGet(x, y) != 0;
        inked += ink;
        if (ink) {
          EXPECT_GE(x, 8);
        }
      }
    }
    EXPECT_EQ(inked, 10);  // the pixels of 'A'
  }
  // A released context is stale; the next GetDC gives it fresh state.
  EXPECT_TRUE(dib->ReleaseDC(dc));
  // Releasing twice succeeds. The next GetDC hands back the same object with no font selected, and
  // Release detaches it until Create and GetDC attach it again.
  EXPECT_TRUE(dib->ReleaseDC(dc));
  EXPECT_FALSE(dc->TextOut(0, 0, "A"));
  ASSERT_TRUE(dib->GetDC(&second));
  EXPECT_EQ(second, dc);
  EXPECT_EQ(second->SelectedFont(), nullptr);

  // Release takes the context back.
  dib->Release();
  EXPECT_FALSE(second->Attached());
  EXPECT_FALSE(second->TextOut(0, 0, "A"));
  ASSERT_TRUE(dib->Create());
  EXPECT_TRUE(dib->GetDC(&dc));
  EXPECT_TRUE(dib->ReleaseDC(dc));
}

}  // namespace
