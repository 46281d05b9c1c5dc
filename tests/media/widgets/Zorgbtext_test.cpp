// The text panel: construction, buffers and rendering against a pixel
// model of a test font whose glyphs are known, colours in every direct
// format, state changes, teardown, and a real face.
#include "media/widgets/Zorgbtext.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/media/widgets/PanelTest.h"
#include "media/text/Zoalphadib.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/text/Zorgbdib.h"
#include "tests/support/TextTestService.h"

using namespace paneltest;

namespace {

// The face of the scaled test font.
constexpr const char* kScaledFace = "ZoScaled";

// The test glyphs drawn at scale em / 8, so that the font at 2 x FontSize
// inks 2 x 2 blocks exactly where the font at FontSize inks one pixel.
// 'C' is 'A' moved by one pixel right and down, off the 2 x 2 grid.
struct TScaledGlyph {
  // The glyph to draw and an extra offset in pixels, added after scaling.
  const zotest::TTestGlyph* glyph;
  int shift;
};

// Only 'C' is shifted; it reuses the glyph of 'A' one pixel right and down.
TScaledGlyph ScaledGlyph(char32_t code) {
  if (code == U'C') return {&zotest::TestGlyph(U'A'), 1};
  return {&zotest::TestGlyph(code), 0};
}

class TScaledFont : public plat::Font {
 public:
  explicit TScaledFont(const plat::FontDesc& desc) : desc_(desc) {
    // The height may be negative, so its magnitude is taken as the em. The scale is em / 8 rounded
    // down and at least 1, e.g. 16 gives 2, while 12 and 4 both give 1.
    const int em = desc.height < 0 ? -desc.height : desc.height;
    scale_ = std::max(1, em / 8);
    metrics_.em = 8 * scale_;
    metrics_.ascent = 7 * scale_;
    metrics_.descent = scale_;
  }
  const plat::FontDesc& Request() const override { return desc_; }
  const std::string& Resolved() const override { return name_; }
  const plat::FontMetrics& Metrics() const override { return metrics_; }
  // The pen advances by each glyph's advance times the scale, the same total Render returns.
  int64_t Measure(std::u32string_view run) const override {
    int64_t pen = 0;
    for (char32_t c : run) pen += int64_t(ScaledGlyph(c).glyph->advance) * scale_;
    return pen;
  }
  // Each 'X' cell becomes a scale x scale block of full coverage at the pen plus the scaled left
  // and top bearings plus the unscaled shift. At scale 2 a shift of 1 therefore lands off the 2 x
  // 2 grid.
  int64_t Render(std::u32string_view run, const plat::CoverageSink& sink) const override {
    int64_t pen = 0;
    for (char32_t c : run) {
      const TScaledGlyph g = ScaledGlyph(c);
      const int w = int(g.glyph->rows[0].size()) * scale_, h = int(g.glyph->rows.size()) * scale_;
      std::vector<uint8_t> bytes(size_t(w * h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          bytes[size_t(y * w + x)] = g.glyph->rows[size_t(y / scale_)][size_t(x / scale_)] == 'X' ? 255 : 0;
      sink(plat::Coverage{int32_t(pen) + g.glyph->left * scale_ + g.shift, g.glyph->top * scale_ + g.shift, w, h, w,
                          bytes.data()});
      pen += int64_t(g.glyph->advance) * scale_;
    }
    return pen;
  }

 private:
  plat::FontDesc desc_;
  std::string name_ = kScaledFace;
  plat::FontMetrics metrics_;
  int scale_ = 1;
};

// The scaled font under its face name; every other face goes to the
// FreeType service of the media tests.
class TScaledService : public plat::TextService {
 public:
  explicit TScaledService(plat::TextService* next) : next_(next) {}
  std::shared_ptr<const plat::Font> Realise(const plat::FontDesc& desc) override {
    // Faces are matched by name, and a new scaled font carrying the requested description is built
    // for each request.
    if (desc.face == kScaledFace) return std::make_shared<TScaledFont>(desc);
    return next_->Realise(desc);
  }

 private:
  plat::TextService* next_;
};

// The static wrapper is made on the first call around the service installed then. Later calls
// install the test service again but reuse the same wrapper.
void UseTestFonts() {
  plat::TextService* freeType = &zotest::InstallTestTextService();
  static auto service = std::make_shared<TScaledService>(freeType);
  plat::SetTextService(service);
}

// Where the scaled font inks text (CP932 of A, B, C, あ, ｱ only) drawn at
// (ox, oy) on a w x h target.
std::vector<bool> InkModel(const std::string& text, int scale, int ox, int oy, int w, int h) {
  // Mirrors Render pixel for pixel, then clips every inked pixel to the w x h target.
  std::vector<bool> ink(size_t(w * h), false);
  int pen = ox;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the two-byte sequence for あ and the single byte 0xB1 for ｱ are decoded. Any other byte
    // stands for its own code, which covers A, B and C.
    char32_t code = char32_t(uint8_t(text[i]));
    if (text.compare(i, 2, "\x82\xa0") == 0) {
      code = U'\u3042';
      ++i;
    } else if (uint8_t(text[i]) == 0xB1) {
      code = U'\uFF71';
    }
    const TScaledGlyph g = ScaledGlyph(code);
    for (size_t r = 0; r < g.glyph->rows.size(); ++r)
      for (size_t c = 0; c < g.glyph->rows[r].size(); ++c) {
        if (g.glyph->rows[r][c] != 'X') continue;
        for (int sy = 0; sy < scale; ++sy)
          for (int sx = 0; sx < scale; ++sx) {
            // Same placement as Render: pen plus scaled bearing and cell, plus the block offset,
            // plus the unscaled shift.
            const int x = pen + (g.glyph->left + int(c)) * scale + sx + g.shift;
            const int y = oy + (g.glyph->top + int(r)) * scale + sy + g.shift;
            if (x >= 0 && x < w && y >= 0 && y < h) ink[size_t(y * w + x)] = true;
          }
      }
    pen += g.glyph->advance * scale;
  }
  return ink;
}

// A text panel in the scaled font under owner, w x h, created.
TZoRGBText* NewText(TComponent* owner, TZoRGBPanel* parent, int w, int h, int fontSize) {
  UseTestFonts();
  auto* t = new TZoRGBText(owner, parent);
  t->SetSizeX(w);
  t->SetSizeY(h);
  TFont font;
  font.Name = kScaledFace;
  t->SetFont(font);
  t->SetFontSize(fontSize);
  // Create is checked here; the text buffers are made later by MakeBuffer.
  EXPECT_TRUE(t->Create());
  return t;
}

// In a plain buffer each pixel is the text colour where the model inks and the key colour
// elsewhere.
void ExpectPlainBuffer(TZoRGBText* t, const std::vector<bool>& ink) {
  TZoRGBDib* buf = t->ColourBuffer();
  ASSERT_NE(buf, nullptr);
  const uint32_t inkPixel = buf->TZoRGBtoPixel(TZoRGB(t->GetTextColor()));
  const uint32_t keyPixel = buf->TZoRGBtoPixel(TZoRGB(t->KeyColor()));
  // Ink and key must convert to different pixels, or the check could not tell them apart.
  ASSERT_NE(inkPixel, keyPixel);
  for (int y = 0; y < buf->Height(); ++y)
    for (int x = 0; x < buf->Width(); ++x)
      ASSERT_EQ(buf->PGet(x, y), ink[size_t(y * buf->Width() + x)] ? inkPixel : keyPixel) << "at " << x << "," << y;
}

// Both panels start with white text, key 0, FontSize 24 with font height -24, 160 x 24 with
// AutoSize off, and no buffer or picture.
TEST(TZoRGBText, ConstructorValues) {
  auto owner = NewOwner();
  auto* alone = new TZoRGBText(owner.get());
  auto* child = new TZoRGBText(owner.get(), alone);
  for (TZoRGBText* t : {alone, child}) {
    EXPECT_EQ(t->GetTextColor(), 0xFFFFFFu);
    EXPECT_EQ(t->KeyColor(), 0u);
    EXPECT_EQ(t->FontSize(), 24);
    EXPECT_EQ(t->GetFont()->Name, "Tahoma");
    EXPECT_EQ(t->GetFont()->Pitch, fpFixed);
    EXPECT_EQ(t->GetFont()->Height, -24);
    EXPECT_EQ(t->SizeX(), 160);
    EXPECT_EQ(t->SizeY(), 24);
    EXPECT_FALSE(t->AutoSize());
    EXPECT_FALSE(t->AntiAliase());
    EXPECT_FALSE(t->Centering());
    EXPECT_FALSE(t->BufferMade());
    EXPECT_EQ(t->Image(), nullptr);
  }
}

TEST(TZoRGBText, ColourBytesAndFontSize) {
  auto owner = NewOwner();
  auto* t = new TZoRGBText(owner.get());
  t->SetTextColorRed(0x112);  // only the low byte counts
  t->SetTextColorGreen(0x34);
  t->SetTextColorBlue(0x56);
  EXPECT_EQ(t->GetTextColor(), 0x123456u);
  // The key is the complement of the text colour: 0xFFFFFF - 0x123456 = 0xEDCBA9, and it also
  // serves as ColorKey.
  EXPECT_EQ(t->KeyColor(), 0xEDCBA9u);
  EXPECT_EQ(t->GetTextColorRed(), 0x12);
  EXPECT_EQ(t->GetTextColorGreen(), 0x34);
  EXPECT_EQ(t->GetTextColorBlue(), 0x56);
  EXPECT_EQ(t->ColorKey(), TZoRGB(0xEDCBA9u));
  // FontSize drops to the even number at or below the input: 15 gives 14, 1 gives 0 and -3 gives
  // -4.
  for (auto [in, want] : {std::pair{15, 14}, {16, 16}, {1, 0}, {-3, -4}}) {
    t->SetFontSize(in);
    EXPECT_EQ(t->FontSize(), want) << in;
  }
}

// Centred text starts at half the free space, with the text taken as FontSize / 2 pixels per byte.
// At 16, 10 bytes are 80 wide, so x = (160 - 80) / 2 = 40 and y = (24 - 16) / 2 = 4. At 16, 25
// bytes are 200 wide, giving x = -20. At 8, 3 bytes are 12 wide on 11, and (11 - 12) / 2 truncates
// to 0.
TEST(TZoRGBText, PlainInkIsExactlyTheFontsAndTheRestIsKey) {
  struct {
    const char* name;
    std::string text;
    int fontSize;
    bool centering;
    int w, h;
    int ox, oy;
  } const cases[] = {
      {"half and full width", "A\x82\xa0\xb1", 8, false, 24, 10, 0, 0},
      {"at twice the size", "A\x82\xa0", 16, false, 40, 18, 0, 0},
      {"centred 10 bytes at 16", "AAAAAAAAAA", 16, true, 160, 24, 40, 4},
      {"centred, -1/2 truncates to 0", "AAA", 8, true, 11, 9, 0, 0},
      {"wider than the panel", "AAAAAAAAAAAAAAAAAAAAAAAAA", 16, true, 160, 24, -20, 4},
      {"empty text", "", 8, true, 20, 8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = NewOwner();
    TZoRGBText* t = NewText(owner.get(), nullptr, c.w, c.h, c.fontSize);
    t->SetCentering(c.centering);
    t->SetText(c.text);
    t->SetTextColor(0x00FF80);
    // A plain buffer is shown through the colour key. Image is the colour buffer with no alpha,
    // mask mode is 2, and the key is the complement of 0x00FF80, which is 0xFF007F.
    ASSERT_TRUE(t->MakeBuffer(pf32_888));
    EXPECT_EQ(t->Image(), t->ColourBuffer());
    EXPECT_EQ(t->Alpha(), nullptr);
    EXPECT_EQ(t->MaskMode(), 2);
    EXPECT_EQ(t->ColorKey(), TZoRGB(0xFF007Fu));
    // The model's scale is FontSize / 8, so size 16 inks 2 x 2 blocks.
    ExpectPlainBuffer(t, InkModel(c.text, c.fontSize / 8, c.ox, c.oy, c.w, c.h));
  }
}

// The 2 x 2 integer mean of a canvas of 255 on 0.
std::vector<uint8_t> MeanOf(const std::vector<bool>& canvas, int w, int h) {
  // Output pixel (x, y) averages canvas pixels 2x..2x+1 by 2y..2y+1 of the 2w-wide canvas. Integer
  // division gives 63, 127 and 191 for one, two and three inked pixels.
  std::vector<uint8_t> out(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) sum += canvas[size_t((2 * y + dy) * 2 * w + 2 * x + dx)] ? 255 : 0;
      out[size_t(y * w + x)] = uint8_t(sum / 4);
    }
  return out;
}

// Anti-aliased text is drawn at twice the size on a 2w x 2h canvas, and the alpha buffer is its 2
// x 2 mean. The colour buffer is a flat fill of the text colour, and mask mode 1 draws through the
// alpha.
TEST(TZoRGBText, AntiAliasedAlphaIsTheMeanOfTheDoubleCanvas) {
  struct {
    const char* name;
    std::string text;
    bool centering;
    int ox, oy;  // on the panel
    std::set<int> values;
  } const cases[] = {
      {"on the grid", "A\x82\xa0", false, 0, 0, {0, 255}},
      {"off the grid", "C", false, 0, 0, {0, 63, 127, 191}},
      {"centred", "AC", true, 2, 0, {0, 63, 127, 191, 255}},
  };
  // 'C' is shifted one canvas pixel, so its blocks straddle output pixels and give partial values.
  // Centred "AC" is 2 bytes, 8 pixels wide, so it starts at x = (12 - 8) / 2 = 2.
  const int w = 12, h = 8, fontSize = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = NewOwner();
    TZoRGBText* t = NewText(owner.get(), nullptr, w, h, fontSize);
    t->SetAntiAliase(true);
    t->SetCentering(c.centering);
    t->SetText(c.text);
    t->SetTextColor(0x0080FF);
    ASSERT_TRUE(t->MakeBuffer(pf16_565));
    TZoAlpha* alpha = t->AlphaBuffer();
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(t->Alpha(), alpha);
    EXPECT_EQ(t->MaskMode(), 1);
    ASSERT_EQ(t->GlyphCanvas()->Width(), 2 * w);
    ASSERT_EQ(t->GlyphCanvas()->Height(), 2 * h);

    // The canvas model places the text at twice the panel origin, at scale 2.
    const std::vector<bool> canvas = InkModel(c.text, 2, 2 * c.ox, 2 * c.oy, 2 * w, 2 * h);
    const std::vector<uint8_t> want = MeanOf(canvas, w, h);
    std::set<int> seen;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seen.insert(alpha->PGet(x, y));
        ASSERT_EQ(alpha->PGet(x, y), want[size_t(y * w + x)]) << "at " << x << "," << y;
      }
    EXPECT_EQ(seen, c.values);
    if (c.values.size() == 2) {
      // On the grid the alpha is the glyphs at FontSize, fully on.
      const std::vector<bool> single = InkModel(c.text, 1, 0, 0, w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(alpha->PGet(x, y), single[size_t(y * w + x)] ? 255 : 0);
    }
    TZoRGBDib* colour = t->ColourBuffer();
    const uint32_t flat = colour->TZoRGBtoPixel(TZoRGB(0x0080FFu));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(colour->PGet(x, y), flat);
  }
}

TEST(TZoRGBText, StateChanges) {
  auto owner = NewOwner();
  TZoRGBText* t = NewText(owner.get(), nullptr, 12, 8, 8);

  // Before MakeBuffer the setters only store.
  t->SetText("A");
  t->SetCentering(true);
  t->SetAntiAliase(true);
  t->SetAntiAliase(false);
  t->SetTextColor(0);
  EXPECT_EQ(t->Image(), nullptr);
  EXPECT_FALSE(t->BufferMade());
  EXPECT_EQ(t->GetText(), "A");

  // "A" centred is one byte, 4 pixels wide, so it starts at x = (12 - 4) / 2 = 4. "AB" below
  // starts at 2.
  ASSERT_TRUE(t->MakeBuffer(pf24_888));
  ExpectPlainBuffer(t, InkModel("A", 1, 4, 0, 12, 8));
  // Once the buffer exists, SetText renders at once.
  t->SetText("AB");
  ExpectPlainBuffer(t, InkModel("AB", 1, 2, 0, 12, 8));

  // Plain to anti-aliased and back: the buffers, Image, Alpha and MaskMode
  // follow.
  t->SetAntiAliase(true);
  ASSERT_NE(t->AlphaBuffer(), nullptr);
  EXPECT_EQ(t->Image(), t->ColourBuffer());
  EXPECT_EQ(t->Alpha(), t->AlphaBuffer());
  EXPECT_EQ(t->MaskMode(), 1);
  EXPECT_EQ(t->AlphaBuffer()->PGet(2, 2), 0);
  EXPECT_EQ(t->AlphaBuffer()->PGet(3, 2), 255);
  // Going back to plain frees the alpha buffer and the double canvas and returns to mask mode 2.
  t->SetAntiAliase(false);
  EXPECT_EQ(t->Alpha(), nullptr);
  EXPECT_EQ(t->AlphaBuffer(), nullptr);
  EXPECT_EQ(t->GlyphCanvas(), nullptr);
  EXPECT_EQ(t->MaskMode(), 2);
  ExpectPlainBuffer(t, InkModel("AB", 1, 2, 0, 12, 8));

  // A new font size renders at once.
  t->SetFontSize(17);
  EXPECT_EQ(t->FontSize(), 16);
  // 17 becomes 16, so "AB" is 16 wide and 16 tall on a 12 x 8 panel. The origin is (12 - 16) / 2 =
  // -2 and (8 - 16) / 2 = -4.
  ExpectPlainBuffer(t, InkModel("AB", 2, -2, -4, 12, 8));

  // Empty text: all key, or all 0 alpha.
  t->SetText("");
  ExpectPlainBuffer(t, std::vector<bool>(12 * 8, false));
  t->SetAntiAliase(true);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(t->AlphaBuffer()->PGet(x, y), 0);

  // A second ReleaseBuffer finds nothing left and changes nothing.
  t->ReleaseBuffer();
  t->ReleaseBuffer();
  EXPECT_EQ(t->Image(), nullptr);
  EXPECT_EQ(t->Alpha(), nullptr);
  EXPECT_FALSE(t->BufferMade());
}

// A zero-width panel makes MakeBuffer fail and leaves neither picture nor alpha. Later setters
// then neither build a buffer nor mark the panel.
TEST(TZoRGBText, FailedMakeBufferLeavesNoPicture) {
  for (bool anti : {false, true}) {
    SCOPED_TRACE(anti ? "anti-aliased" : "plain");
    auto owner = NewOwner();
    TZoRGBText* t = NewText(owner.get(), nullptr, 0, 8, 8);
    t->SetAntiAliase(anti);
    t->SetText("A");
    EXPECT_FALSE(t->MakeBuffer(pf32_888));
    EXPECT_EQ(t->Image(), nullptr);
    EXPECT_EQ(t->Alpha(), nullptr);
    EXPECT_FALSE(t->BufferMade());
    t->SetText("B");
    t->SetTextColor(0x123456);
    EXPECT_EQ(t->ColourBuffer(), nullptr);
    EXPECT_FALSE(t->GetModified());
  }
}

// Every colour, direct format and mode combination is checked on the buffer itself and again after
// drawing through a parent.
TEST(TZoRGBText, ColoursInEveryDirectFormat) {
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF8000, 0x0080FF};
  const TPixFormat formats[] = {pf16_565, pf16_555, pf24_888, pf32_888};
  constexpr uint32_t kBackground = 0x3070B0;
  for (uint32_t colour : colours)
    for (TPixFormat format : formats)
      for (bool anti : {false, true}) {
        SCOPED_TRACE(testing::Message() << std::hex << colour << " format " << int(format) << (anti ? " aa" : ""));
        auto owner = NewOwner();
        auto* root = NewPanel(owner.get(), nullptr, 0, 0, 12, 8);
        root->SetImage(NewFilled(owner.get(), 12, 8, format, kBackground));
        ASSERT_TRUE(root->Create());
        TZoRGBText* t = NewText(owner.get(), root, 12, 8, 8);
        t->SetTextColor(colour);
        t->SetAntiAliase(anti);
        t->SetText("A");
        ASSERT_TRUE(t->MakeBuffer(format));
        TZoRGBDib* buf = t->ColourBuffer();
        const uint32_t inkPixel = buf->TZoRGBtoPixel(TZoRGB(colour));
        const std::vector<bool> ink = InkModel("A", 1, 0, 0, 12, 8);
        // Anti-aliased, the colour buffer is the flat text colour, and the glyph shape lies in the
        // alpha alone.
        if (anti) {
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(buf->PGet(x, y), inkPixel);
        } else {
          ExpectPlainBuffer(t, ink);
        }

        // Over a background only the glyphs show; anti-aliased glyphs on
        // the 2 x 2 grid are fully opaque.
        TZoRGBBits* screen = NewFilled(owner.get(), 12, 8, format, 0);
        const uint32_t bgPixel = screen->TZoRGBtoPixel(TZoRGB(kBackground));
        auto expectScreen = [&](uint32_t glyphPixel) {
          ASSERT_TRUE(root->Update(screen));
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
              ASSERT_EQ(screen->PGet(x, y), ink[size_t(y * 12 + x)] ? glyphPixel : bgPixel) << x << "," << y;
        };
        expectScreen(inkPixel);

        // A colour change shows at the next frame step.
        const uint32_t next = colour ^ 0x00FFFF;
        t->SetTextColor(next);
        TZoRectSet dirty;
        root->GetModifiedRectSet(dirty);
        // The text's whole 12 x 8 area is marked.
        EXPECT_EQ(Show(dirty), "(0,0,12,8)");
        const uint32_t nextPixel = buf->TZoRGBtoPixel(TZoRGB(next));
        if (anti) {
          // Anti-aliased, the same colour buffer object is refilled in place.
          EXPECT_EQ(t->ColourBuffer(), buf);
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(buf->PGet(x, y), nextPixel);
        } else {
          ExpectPlainBuffer(t, ink);
        }
        expectScreen(nextPixel);
      }
}

// The 12 x 8 text at x 4 marks root's (4,0,16,8) when its buffer goes, and it shows no picture
// afterwards.
TEST(TZoRGBText, ReleaseBufferMarksWhatTheTextShowed) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 20, 10);
  ASSERT_TRUE(root->Create());
  TZoRGBText* t = NewText(owner.get(), root, 12, 8, 8);
  t->SetOffsetX(4);
  ASSERT_TRUE(t->MakeBuffer(pf32_888));
  root->ClrModifyToChild();
  t->ReleaseBuffer();
  TZoRectSet dirty;
  root->GetModifiedRectSet(dirty);
  EXPECT_EQ(Show(dirty), "(4,0,16,8)");
  EXPECT_EQ(t->Image(), nullptr);
}

// Variant 0 has no OnRelease. Variants 1 (plain) and 2 (anti-aliased) release the buffer twice
// from OnRelease during teardown.
TEST(TZoRGBText, TeardownFreesEverythingOnce) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    auto owner = NewOwner();
    auto* root = NewPanel(owner.get(), nullptr, 0, 0, 20, 10);
    ASSERT_TRUE(root->Create());
    TZoRGBText* t = NewText(owner.get(), root, 12, 8, 8);
    t->SetAntiAliase(variant == 2);
    int releases = 0;
    if (variant >= 1) {
      t->OnRelease = [t, &releases](TObject*) {
        ++releases;
        t->ReleaseBuffer();
        t->ReleaseBuffer();
      };
    }
    t->SetText("AB");
    ASSERT_TRUE(t->MakeBuffer(pf32_888));
    DestroyObject(t);
    // OnRelease runs once during teardown, and the destroyed text leaves root's child list.
    EXPECT_EQ(releases, variant >= 1 ? 1 : 0);
    EXPECT_EQ(root->GetChildCount(), 0);
  }
}

// The default face passes the scaled font by and goes to the FreeType service. Glyph shapes are
// therefore unknown here, and only their properties are checked.
TEST(TZoRGBText, RealFace) {
  UseTestFonts();
  auto owner = NewOwner();
  auto* t = new TZoRGBText(owner.get());
  ASSERT_TRUE(t->Create());
  t->SetFontSize(20);
  t->SetAntiAliase(true);
  t->SetText("\x82\xa0" "A");
  ASSERT_TRUE(t->MakeBuffer(pf32_888));
  TZoAlpha* alpha = t->AlphaBuffer();
  int inked = 0;
  for (int y = 0; y < alpha->Height(); ++y)
    for (int x = 0; x < alpha->Width(); ++x) {
      const int a = alpha->PGet(x, y);
      // Alpha is still a 2 x 2 mean, so only these five levels can occur.
      ASSERT_TRUE(a == 0 || a == 63 || a == 127 || a == 191 || a == 255) << a;
      if (a == 0) continue;
      ++inked;
      EXPECT_LT(x, 30);
    }
  EXPECT_GT(inked, 0);

  // Plain: glyph and key only.
  t->SetAntiAliase(false);
  t->SetFontSize(16);
  std::set<uint32_t> values;
  TZoRGBDib* buf = t->ColourBuffer();
  for (int y = 0; y < buf->Height(); ++y)
    for (int x = 0; x < buf->Width(); ++x) values.insert(buf->PGet(x, y));
  // Plain rendering gives exactly two values, glyph and key.
  EXPECT_EQ(values.size(), 2u);

  // Centred, the origin comes from the byte count: half-width katakana
  // (one byte each) and kanji (two) move by the same shift as drawn at 0.
  const std::string mixed = "\xb1\xb2\x8a\xbf\x8e\x9a\xb3";  // ｱｲ漢字ｳ: 7 bytes
  t->SetText(mixed);
  std::vector<uint32_t> atZero(size_t(160 * 24));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 160; ++x) atZero[size_t(y * 160 + x)] = buf->PGet(x, y);
  t->SetCentering(true);
  // 7 bytes at 16 are 56 wide, so x = (160 - 56) / 2 = 52 and y = (24 - 16) / 2 = 4.
  const int ox = (160 - 7 * 8) / 2, oy = (24 - 16) / 2;
  const uint32_t key = buf->TZoRGBtoPixel(TZoRGB(t->KeyColor()));
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 160; ++x) {
      const int fx = x - ox, fy = y - oy;
      // Each centred pixel equals the uncentred one shifted by (52,4), and pixels left of or above
      // that origin hold the key.
      const uint32_t want = fx >= 0 && fy >= 0 ? atZero[size_t(fy * 160 + fx)] : key;
      ASSERT_EQ(buf->PGet(x, y), want) << x << "," << y;
    }
}

}  // namespace
