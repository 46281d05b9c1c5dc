// Stream drawing into bitmaps and planes: every picture kind sizes an
// uncreated target to x + W by y + H, or is put clipped into one that
// exists.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/pictures/Zobmp.h"
#include "media/pictures/Zogny.h"
#include "media/pictures/Zojpeg.h"
#include "media/pictures/Zopng.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Types.h"
#include "tests/support/PictureFixtures.h"

namespace {

using picfix::BytesStream;
using TBitsPtr = std::unique_ptr<TZoRGBBits, TObjectDeleter>;
using TAlphaPtr = std::unique_ptr<TZoAlpha, TObjectDeleter>;

// Returns a bitmap with its pixel format set but not created, so stream drawing is left to size
// it, or the caller sizes and creates it first.
TBitsPtr NewBits(TPixFormat f) {
  TBitsPtr b(new TZoRGBBits(nullptr));
  b->SetPixFormat(f);
  return b;
}

// Reads the whole bitmap through GetPat as tightly packed rows of Width × Height pixels, which is
// what the index arithmetic in the tests assumes. The size_t casts keep the product from
// overflowing int.
std::vector<uint8_t> Pixels(TZoRGBBits& b) {
  std::vector<uint8_t> out(size_t(b.Width()) * size_t(b.Height()) * b.BitDepth());
  EXPECT_TRUE(b.GetPat(0, 0, b.Width(), b.Height(), out.data()));
  return out;
}

// Built on the first call and kept for the whole run, so the maker, the draw method and the loader
// of the gny kind all see the same key bytes.
const std::vector<uint8_t>& GnyKey() {
  static const std::vector<uint8_t> key = picfix::MakeGnyKey();
  return key;
}

// One picture kind: its file of a w x h picture, the drawing method, and
// its decoder.
struct Kind {
  // Label for SCOPED_TRACE output.
  const char* name;
  // Builds the file bytes of a w × h picture of this kind.
  std::function<std::string(int w, int h)> make;
  // Calls the bitmap method under test, drawing the stream at (x, y).
  std::function<bool(TZoRGBBits&, TStream*, int32_t, int32_t)> draw;
  // Decodes the same bytes into a heap block in the given format; its output is the reference the
  // drawn pixels are compared against.
  std::function<bool(TStream*, uint8_t**, TPixFormat)> load;
};

// Both PNG kinds share one maker, so the plain and the white-matte draws decode the same file.
std::vector<Kind> Kinds() {
  auto png = [](int w, int h) {
    picfix::PngShape s;
    s.width = w;
    s.height = h;
    // PNG colour type 6 is truecolour with alpha, which gives the white-matte loader an alpha
    // channel to act on.
    s.colourType = 6;
    return picfix::MakePng(s);
  };
  return {
      {"bmp", [](int w, int h) { return picfix::MakeBmp(picfix::BmpShape{w, h, 24, 0, 256}); },
       [](TZoRGBBits& b, TStream* s, int32_t x, int32_t y) { return b.DrawBmpStream(s, x, y); },
       [](TStream* s, uint8_t** p, TPixFormat f) { return LoadBmp(s, p, nullptr, nullptr, f); }},
      {"jpeg", [](int w, int h) { return picfix::MakeJpeg(picfix::JpegShape{w, h, false, false, 90}); },
       [](TZoRGBBits& b, TStream* s, int32_t x, int32_t y) { return b.DrawJpegStream(s, x, y); },
       [](TStream* s, uint8_t** p, TPixFormat f) { return LoadJpeg(s, p, nullptr, nullptr, f); }},
      {"png", png, [](TZoRGBBits& b, TStream* s, int32_t x, int32_t y) { return b.DrawPngStream(s, x, y); },
       [](TStream* s, uint8_t** p, TPixFormat f) { return LoadPng(s, p, nullptr, nullptr, f); }},
      {"png white matte", png,
       [](TZoRGBBits& b, TStream* s, int32_t x, int32_t y) { return b.DrawPngWMStream(s, x, y); },
       [](TStream* s, uint8_t** p, TPixFormat f) { return LoadPngWhiteMat(s, p, nullptr, nullptr, f); }},
      {"gny", [](int w, int h) { return picfix::MakeGny(w, h, GnyKey().data()); },
       [](TZoRGBBits& b, TStream* s, int32_t x, int32_t y) { return b.DrawGnyStream(s, x, y, GnyKey().data()); },
       [](TStream* s, uint8_t** p, TPixFormat f) { return LoadGny(s, p, nullptr, nullptr, f, GnyKey().data()); }},
  };
}

// The picture as its decoder delivers it, w x h pixels of f.
std::vector<uint8_t> Reference(const Kind& k, const std::string& file, TPixFormat f, int w, int h) {
  BytesStream stream(file);
  uint8_t* block = nullptr;
  EXPECT_TRUE(k.load(&stream, &block, f));
  // The loader returns only a pointer, so the copied length comes from the caller's w and h and
  // the format's byte count per pixel. These must match the file, or the copy reads past the
  // block.
  std::vector<uint8_t> out(block, block + size_t(w) * size_t(h) * _FormatAndDepthTable[f]);
  GlobalHeapFree(block);
  return out;
}

// For each kind and format, a 100 × 50 picture drawn at (10, 20) into an uncreated bitmap must
// make it 110 × 70. The strip left of column 10 and above row 20 must be zero, and the rest must
// be the decoded picture. For example, pixel (15, 25) comes from picture pixel (5, 5).
TEST(TZoRGBBits, StreamDrawingSizesAnUncreatedBitmap) {
  for (const Kind& k : Kinds()) {
    for (TPixFormat f : {pf16_565, pf24_888, pf32_8888}) {
      SCOPED_TRACE(std::string(k.name) + " format " + std::to_string(f));
      const std::string file = k.make(100, 50);
      const std::vector<uint8_t> picture = Reference(k, file, f, 100, 50);
      const int bpp = _FormatAndDepthTable[f];
      TBitsPtr b = NewBits(f);
      BytesStream stream(file);
      ASSERT_TRUE(k.draw(*b, &stream, 10, 20));
      ASSERT_TRUE(b->Created());
      EXPECT_EQ(b->Width(), 110);
      EXPECT_EQ(b->Height(), 70);
      const std::vector<uint8_t> got = Pixels(*b);
      for (int y = 0; y < 70; ++y) {
        for (int x = 0; x < 110; ++x) {
          const uint8_t* p = got.data() + (y * 110 + x) * bpp;
          // The bitmap is exactly x + W by y + H, so only the lower bounds decide whether a pixel
          // is inside.
          const bool inside = x >= 10 && y >= 20;
          const uint8_t* want = inside ? picture.data() + ((y - 20) * 100 + (x - 10)) * bpp : nullptr;
          for (int c = 0; c < bpp; ++c) ASSERT_EQ(p[c], inside ? want[c] : 0) << x << " " << y;
        }
      }
    }
  }
}

// A created 100 × 100 bitmap filled with 0x5C takes a 200 × 200 picture at (50, 50). Only the
// picture's top-left 50 × 50 lands, in the bitmap's bottom-right quarter. The bitmap keeps its
// size and every other pixel keeps 0x5C.
TEST(TZoRGBBits, StreamDrawingClipsIntoACreatedBitmap) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    const std::string file = k.make(200, 200);
    const std::vector<uint8_t> picture = Reference(k, file, pf32_888, 200, 200);
    TBitsPtr b = NewBits(pf32_888);
    b->SetWidth(100);
    b->SetHeight(100);
    ASSERT_TRUE(b->Create());
    std::vector<uint8_t> before(100 * 100 * 4, 0x5C);
    ASSERT_TRUE(b->PutPat(0, 0, 100, 100, before.data()));
    BytesStream stream(file);
    ASSERT_TRUE(k.draw(*b, &stream, 50, 50));
    EXPECT_EQ(b->Width(), 100);
    const std::vector<uint8_t> got = Pixels(*b);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        const uint8_t* p = got.data() + (y * 100 + x) * 4;
        const bool inside = x >= 50 && y >= 50;
        // The fill is uniform, so the first four bytes of the fill buffer stand for any outside
        // pixel.
        const uint8_t* want = inside ? picture.data() + ((y - 50) * 200 + (x - 50)) * 4 : before.data();
        ASSERT_EQ(std::vector<uint8_t>(p, p + 4), std::vector<uint8_t>(want, want + 4)) << x << " " << y;
      }
    }
  }
}

// Every case must fail and leave the bitmap uncreated. With the 10 × 6 picture, x = INT32_MAX − 5
// makes x + 10 overflow int32. y = −6 gives a height of 0. INT32_MIN gives a negative width.
TEST(TZoRGBBits, StreamDrawingRefusals) {
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    const std::string file = k.make(10, 6);
    struct Case {
      const char* name;
      std::string file;
      TPixFormat format;
      int32_t x;
      int32_t y;
      bool sizeKept;
    };
    const Case cases[] = {
        {"cut file", file.substr(0, file.size() / 3), pf24_888, 0, 0, true},
        {"palette bitmap", file, pfNone, 0, 0, true},
        {"x + W past INT32_MAX", file, pf24_888, INT32_MAX - 5, 0, true},
        {"y + H below 1", file, pf24_888, 0, -6, true},
        {"most negative x", file, pf24_888, INT32_MIN, 0, true},
        // The bitmap takes the size, then cannot be created with it.
        {"past the side cap", file, pf24_888, 16384, 0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The case's format, which is pfNone in the palette case.
      TBitsPtr b = NewBits(c.format);
      BytesStream stream(c.file);
      EXPECT_FALSE(k.draw(*b, &stream, c.x, c.y));
      EXPECT_FALSE(b->Created());
      if (c.sizeKept) {
        EXPECT_EQ(b->Width(), TZoRGBBits::kDefaultWidth);
        EXPECT_EQ(b->Height(), TZoRGBBits::kDefaultHeight);
      }
    }
    // A created bitmap takes a picture that lands outside it, and stays.
    TBitsPtr b = NewBits(pf24_888);
    // The bitmap is created at its default size, so it is not sized from the picture.
    ASSERT_TRUE(b->Create());
    BytesStream stream(file);
    // A picture landing wholly to the left of and above the bitmap still counts as success, and
    // the bitmap keeps its size.
    EXPECT_TRUE(k.draw(*b, &stream, INT32_MIN, -500));
    EXPECT_EQ(b->Width(), TZoRGBBits::kDefaultWidth);
  }
  // A gny file made with the real key is still refused when the draw gets a null key.
  TBitsPtr b = NewBits(pf24_888);
  BytesStream stream(picfix::MakeGny(4, 4, GnyKey().data()));
  EXPECT_FALSE(b->DrawGnyStream(&stream, 0, 0, nullptr));
}

// A plane is one byte per pixel, so Width × Height bytes hold all of it.
std::vector<uint8_t> PlaneBytes(TZoAlpha& a) {
  std::vector<uint8_t> out(size_t(a.Width()) * size_t(a.Height()));
  EXPECT_TRUE(a.GetAlpha(0, 0, a.Width(), a.Height(), out.data()));
  return out;
}

// A plane that cannot be made.
class TRefusingAlpha : public TZoAlpha {
 public:
  using TZoAlpha::TZoAlpha;
  // Makes every Create fail, so the tests can reach the paths where a plane cannot be made.
  bool Create() override { return false; }
};

// The picture's alpha block as the PNG loader delivers it.
std::vector<uint8_t> PngAlpha(const std::string& file, bool whiteMat, int w, int h) {
  BytesStream stream(file);
  uint8_t* alpha = nullptr;
  // The pixel output is null, so only the alpha block is requested.
  const bool ok = whiteMat ? LoadPngWhiteMat(&stream, nullptr, &alpha, nullptr, nullptr, pf24_888)
                           : LoadPng(&stream, nullptr, &alpha, nullptr, nullptr, pf24_888);
  EXPECT_TRUE(ok);
  // One alpha byte per pixel, so w × h bytes are taken.
  std::vector<uint8_t> out(alpha, alpha + size_t(w) * size_t(h));
  GlobalHeapFree(alpha);
  return out;
}

TEST(TZoRGBBits, PngStreamWithAPlane) {
  picfix::PngShape shape;
  shape.width = 100;
  shape.height = 50;
  shape.colourType = 6;
  const std::string file = picfix::MakePng(shape);
  for (bool whiteMat : {false, true}) {
    SCOPED_TRACE(whiteMat ? "white matte" : "plain");
    // Chooses the plain or the white-matte method on each pass, so both use the same checks.
    auto draw = [whiteMat](TZoRGBBits& b, TStream* s, int32_t x, int32_t y, TZoAlpha* a) {
      return whiteMat ? b.DrawPngWMStream(s, x, y, a) : b.DrawPngStream(s, x, y, a);
    };
    const std::vector<uint8_t> alpha = PngAlpha(file, whiteMat, 100, 50);

    // Both uncreated: both become x + W by y + H; the plane is 255 outside
    // the picture.
    TBitsPtr b = NewBits(pf32_8888);
    TAlphaPtr a(new TZoAlpha(nullptr));
    BytesStream stream(file);
    ASSERT_TRUE(draw(*b, &stream, 10, 20, a.get()));
    ASSERT_TRUE(b->Created() && a->Created());
    EXPECT_EQ(b->Width(), 110);
    EXPECT_EQ(b->Height(), 70);
    EXPECT_EQ(a->Width(), 110);
    EXPECT_EQ(a->Height(), 70);
    const std::vector<uint8_t> plane = PlaneBytes(*a);
    for (int y = 0; y < 70; ++y) {
      for (int x = 0; x < 110; ++x) {
        const bool inside = x >= 10 && y >= 20;
        // For example, plane byte (15, 25) must hold picture alpha (5, 5), that is alpha[5 × 100 +
        // 5].
        ASSERT_EQ(plane[size_t(y * 110 + x)], inside ? alpha[size_t((y - 20) * 100 + x - 10)] : 255) << x << " " << y;
      }
    }

    // A created plane keeps its size and takes the alpha clipped.
    TBitsPtr small = NewBits(pf16_565);
    ASSERT_TRUE(small->Create());
    TAlphaPtr smallPlane(new TZoAlpha(nullptr));
    smallPlane->SetWidth(60);
    smallPlane->SetHeight(30);
    ASSERT_TRUE(smallPlane->Create());
    BytesStream again(file);
    // With the 100 × 50 picture at (40, 10), the 60 × 30 plane takes only picture columns 0..19
    // and rows 0..19. For example, plane (45, 15) gets alpha (5, 5).
    EXPECT_TRUE(draw(*small, &again, 40, 10, smallPlane.get()));
    EXPECT_EQ(smallPlane->Width(), 60);
    const std::vector<uint8_t> clipped = PlaneBytes(*smallPlane);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 60; ++x) {
        const bool inside = x >= 40 && y >= 10;
        ASSERT_EQ(clipped[size_t(y * 60 + x)], inside ? alpha[size_t((y - 10) * 100 + x - 40)] : 255) << x << " " << y;
      }
    }

    // A plane that cannot be made fails the call; the bitmap is drawn.
    TBitsPtr other = NewBits(pf24_888);
    TAlphaPtr refusing(new TRefusingAlpha(nullptr));
    BytesStream third(file);
    // The plane fails to create, yet the test expects the bitmap to be created. The draw returns
    // false only because of the plane.
    EXPECT_FALSE(draw(*other, &third, 0, 0, refusing.get()));
    EXPECT_TRUE(other->Created());
  }
}

// An 8-bit palette BMP of 100 × 50 at (10, 20) must make a 110 × 70 plane. Each inside byte is the
// mean of its palette entry's blue, green and red, and outside bytes are 255.
TEST(TZoAlpha, LoadAlphaStream) {
  const picfix::BmpShape shape{100, 50, 8, 0, 256};
  const std::string file = picfix::MakeBmp(shape);
  TAlphaPtr a(new TZoAlpha(nullptr));
  BytesStream stream(file);
  ASSERT_TRUE(a->LoadAlphaStream(&stream, 10, 20));
  ASSERT_TRUE(a->Created());
  EXPECT_EQ(a->Width(), 110);
  EXPECT_EQ(a->Height(), 70);
  const std::vector<uint8_t> plane = PlaneBytes(*a);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 110; ++x) {
      int want = 255;
      if (x >= 10 && y >= 20) {
        const RGBQUAD e = picfix::PaletteEntry(picfix::PaletteIndex(x - 10, y - 20, 256));
        // Integer division truncates: entries 1, 1, 2 give 4 / 3 = 1.
        want = (e.rgbBlue + e.rgbGreen + e.rgbRed) / 3;
      }
      ASSERT_EQ(plane[size_t(y * 110 + x)], want) << x << " " << y;
    }
  }

  struct Case {
    const char* name;
    std::string file;
    int32_t x;
    int32_t y;
  };
  // A 24-bit file is refused. So is a file cut to 300 bytes, an x where x + 100 passes INT32_MAX,
  // and 16300 + 100 = 16400 columns, which is past the side cap.
  const Case cases[] = {
      {"24-bit file", picfix::MakeBmp(picfix::BmpShape{4, 4, 24, 0, 256}), 0, 0},
      {"cut file", file.substr(0, 300), 0, 0},
      {"x + W past INT32_MAX", file, INT32_MAX - 50, 0},
      {"past the side cap", file, 16300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAlphaPtr plane(new TZoAlpha(nullptr));
    BytesStream s(c.file);
    EXPECT_FALSE(plane->LoadAlphaStream(&s, c.x, c.y));
    EXPECT_FALSE(plane->Created());
    // All four cases here must also leave the default size, unlike the bitmap's side-cap case.
    EXPECT_EQ(plane->Width(), TZoAlpha::kDefaultWidth);
    EXPECT_EQ(plane->Height(), TZoAlpha::kDefaultHeight);
  }
  // A plane whose Create fails reports it.
  TAlphaPtr refusing(new TRefusingAlpha(nullptr));
  BytesStream s(file);
  // The file and offset are valid, so only the refused Create can make this fail.
  EXPECT_FALSE(refusing->LoadAlphaStream(&s, 0, 0));
}

}  // namespace
