// The performance drawing outside the stage: gauge pips with their colour
// cycle, score digits, the clef's poses, the notes and letters over the
// sheet, and the lyric line in both qualities, in pixels where it matters.
#include "game/screens/perform/PerformDrawing.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "game/screens/perform/MusicUnit.h"
#include "media/text/Zodrawcontext.h"
#include "rtl/Graphics.h"
#include "tests/game_screens/perform/PerformRig.h"
#include "tests/game_screens/perform/SongRig.h"
#include "tests/support/TextTestFont.h"
#include "tests/support/game/NullPerformSink.h"

namespace {

using zotest::SongRig;

constexpr uint32_t kGreenKey = 0x00FF00, kWhite = 0xFFFFFF, kOutline = 0x444444;

// A created picture of depth bytes, filled with one colour.
struct Picture {
  explicit Picture(int w, int h, int bytes = 4, uint32_t colour = 0) : bits(nullptr) {
    bits.SetBitDepth(TBitDepth(bytes));
    bits.SetWidth(w);
    bits.SetHeight(h);
    EXPECT_TRUE(bits.Create());
    bits.BoxFill(0, 0, w - 1, h - 1, colour);
  }
  uint32_t At(int x, int y) { return bits.PGet(x, y) & 0xFFFFFF; }
  TZoRGBBits bits;
};

struct Plane {
  Plane(int w, int h, uint8_t v) : alpha(nullptr) {
    alpha.SetWidth(w);
    alpha.SetHeight(h);
    EXPECT_TRUE(alpha.Create());
    alpha.Fill(v);
  }
  TZoAlpha alpha;
};

// "Tahoma" as a 24-pixel strike whose "A" is a solid 12 x 24 block.
std::shared_ptr<const plat::Font> BlockFont24() {
  static zotest::TempDir dir;
  static std::shared_ptr<plat::FreeTypeTextService> service = [] {
    zotest::TTestStrike strike{24, 20, zotest::BlockGlyphs(24, U"", U"A")};
    return zotest::MakeTestTextService(dir.file("tahoma24.bdf"), strike, "Tahoma");
  }();
  plat::SetTextService(service);
  TFont font;
  font.Name = "Tahoma";
  font.Height = -24;
  return GetAntiAliasedFont(&font);
}

TEST(PerformGauge, PipFramesFollowTensUnitsAndPhase) {
  struct Case {
    int32_t gauge;
    int32_t phase;
    std::vector<int32_t> large, small;
  };
  const Case cases[] = {
      {0, 0, {0, 1, 2, 3, 4}, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {20, 0, {5, 6, 2, 3, 4}, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {39, 3, {5, 6, 7, 3, 4}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {40, 0, {5, 6, 7, 8, 4}, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {59, 0, {5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {59, 1, {10, 11, 12, 13, 14}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {59, 2, {15, 16, 17, 18, 19}, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {45, 3, {10, 11, 12, 13, 4}, {10, 11, 12, 13, 14, 15, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.gauge) + " phase " + std::to_string(c.phase));
    std::vector<int32_t> large, small;
    for (int i = 0; i < 5; ++i) large.push_back(LargePipFrame(i, c.gauge, c.phase));
    for (int j = 0; j < 10; ++j) small.push_back(SmallPipFrame(j, c.gauge));
    EXPECT_EQ(large, c.large);
    EXPECT_EQ(small, c.small);
  }
}

TEST(PerformScore, DigitsUnitsFirstWithoutLeadingZeros) {
  struct Case {
    int32_t score;
    const char* shown;  // digit panels 0..8, '-' hidden
  };
  const Case cases[] = {{0, "0--------"}, {1005, "5001-----"}, {999999999, "999999999"}, {-5, "0--------"}};
  for (const Case& c : cases) {
    std::string shown;
    for (int i = 0; i < 9; ++i)
      shown += ScoreDigitShown(i, c.score) ? char('0' + ScoreDigit(i, c.score)) : '-';
    EXPECT_EQ(shown, c.shown) << c.score;
  }
}

// Each pose scales the whole clef into its place in the 96 x 240 panel;
// the plane outside it is clear, and a clef without a plane is opaque.
TEST(PerformClef, PosesScaleTheClefIntoPlace) {
  Picture clef(96, 240);
  // Quadrant colours, so the scaled corners show which part landed there.
  clef.bits.BoxFill(0, 0, 47, 119, 0x110000);
  clef.bits.BoxFill(48, 0, 95, 119, 0x002200);
  clef.bits.BoxFill(0, 120, 47, 239, 0x000033);
  clef.bits.BoxFill(48, 120, 95, 239, 0x444444);
  Plane clefAlpha(96, 240, 200);
  struct Case {
    int32_t pose;
    TZoRect at;
  };
  const Case cases[] = {
      {6, {0, 0, 96, 240}}, {4, {8, 20, 88, 220}}, {2, {16, 40, 80, 200}}, {0, {24, 60, 72, 180}}};
  for (bool withPlane : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.pose) + (withPlane ? " plane" : " opaque"));
      Picture panel(96, 240);
      Plane alpha(96, 240, 77);
      ASSERT_TRUE(ScaleClef(&clef.bits, withPlane ? &clefAlpha.alpha : nullptr, &panel.bits, &alpha.alpha, c.pose));
      EXPECT_EQ(panel.At(c.at.left, c.at.top), 0x110000u);
      EXPECT_EQ(panel.At(c.at.right - 1, c.at.top), 0x002200u);
      EXPECT_EQ(panel.At(c.at.left, c.at.bottom - 1), 0x000033u);
      EXPECT_EQ(panel.At(c.at.right - 1, c.at.bottom - 1), 0x444444u);
      int64_t inside = 0, outside = 0;
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 96; ++x) {
          const uint8_t a = alpha.alpha.PGet(x, y);
          if (x >= c.at.left && x < c.at.right && y >= c.at.top && y < c.at.bottom)
            inside += a == (withPlane ? 200 : 255);
          else
            outside += a != 0;
        }
      EXPECT_EQ(inside, int64_t(c.at.right - c.at.left) * (c.at.bottom - c.at.top));
      EXPECT_EQ(outside, 0);
    }
  }
  Picture panel(96, 240, 3);
  Plane alpha(96, 240, 77);
  EXPECT_FALSE(ScaleClef(&clef.bits, nullptr, &panel.bits, &alpha.alpha, 2));  // another depth
  EXPECT_FALSE(ScaleClef(&clef.bits, nullptr, &panel.bits, &alpha.alpha, 7));
  EXPECT_EQ(alpha.alpha.PGet(0, 0), 77);
}

// The sheet's note glyphs and key letters, from the rules' drawing list at
// a scripted play time.
class RecordingSink : public zotest::NullPerformSink {
 public:
  void MarkNoteRect(const TNoteRect& r) override { rects.push_back(r); }
  std::vector<TNoteRect> rects;
};

using performtest::GlyphColour;
using performtest::LetterColour;

class PerformSheet : public ::testing::Test {
 protected:
  PerformSheet() : sheet(486, 188, 4, kSheet), notes(135, 132), letters(270, 69), noteAlpha(135, 132, 255),
                   letterAlpha(270, 69, 255) {
    for (int g = 0; g < 10; ++g) {
      const int x = 27 * (g % 5), y = 66 * (g / 5);
      notes.bits.BoxFill(x, y, x + 26, y + 65, GlyphColour(g));
    }
    for (int k = 0; k < 30; ++k) {
      const int x = 27 * (k % 10), y = 23 * (k / 10);
      letters.bits.BoxFill(x, y, x + 26, y + 22, LetterColour(k));
    }
  }
  TSheetPictures Pictures() { return {&sheet.bits, &notes.bits, &noteAlpha.alpha, &letters.bits, &letterAlpha.alpha}; }

  static constexpr uint32_t kSheet = 0x202020;
  Picture sheet, notes, letters;
  Plane noteAlpha, letterAlpha;
};

TEST_F(PerformSheet, NotesAndLettersLandWhereTheListPutsThem) {
  constexpr int64_t t = 441 * 1000;
  // x = T div 441 - t div 441 + 84 for each note below.
  std::vector<TMusicNote> table = {
      {int32_t(441 * 920), 0, 1, 0, -1, 0, 0},   // x 4: cut at the area's left edge
      {int32_t(441 * 1100), 0, 1, 5, -1, 0, 5},  // x 184, lane 5 (glyph 7), state 5: 16 px lower
      {int32_t(441 * 1200), 0, 1, 12, -1, 1, 0}, // x 284, lane 2 auto: glyph 4
      {int32_t(441 * 1300), 0, 1, 26, -1, 1, 0}, // x 384, lane 6 auto: glyph 9
      {int32_t(441 * 1390), 0, 1, 3, -1, 0, 0},  // x 474: cut at the right edge
      {int32_t(441 * 1402), 0, 1, 4, -1, 0, 0},  // x 486: ends the list
  };
  RecordingSink sink;
  TPerformRules rules(sink);
  rules.SetNotes(table.data(), int(table.size()));
  rules.StartPlay();
  rules.SetPrevious(t - 441, 0);
  rules.Judge(1, ClockFromPlayTime(t));
  const auto drawn = rules.DrawnNotes();
  ASSERT_EQ(drawn.size(), 5u);

  Picture dest(500, 188);
  DrawSheet(&dest.bits, 0, 0, 0, 0, 500, 188, Pictures(), drawn);
  struct Expect {
    int x, y, glyph, key;
  };
  const Expect want[] = {{4, 86, 0, 0}, {184, 55 + 16, 7, 5}, {284, 65, 4, 12}, {384, 45, 9, 26}, {474, 54, 3, 3}};
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    const Expect& e = want[i];
    EXPECT_EQ(drawn[i].X, e.x);
    EXPECT_EQ(drawn[i].Y, e.y);
    EXPECT_EQ(drawn[i].Glyph, e.glyph);
    const int cx = std::max(e.x, 9) + 2;
    if (e.glyph < 5) {
      EXPECT_EQ(dest.At(cx, e.y + 30), GlyphColour(e.glyph));
      EXPECT_EQ(dest.At(cx, e.y + 43 + 5), LetterColour(e.key));
    } else {
      EXPECT_EQ(dest.At(cx, e.y + 5), LetterColour(e.key));
      EXPECT_EQ(dest.At(cx, e.y + 30), GlyphColour(e.glyph));
    }
  }
  // Nothing of a note left of x 9 or from x 486 on, where the sheet ends.
  for (int y = 0; y < 188; ++y) {
    for (int x = 0; x < 9; ++x) ASSERT_EQ(dest.At(x, y), kSheet) << x << "," << y;
    for (int x = 486; x < 500; ++x) ASSERT_EQ(dest.At(x, y), 0u) << x << "," << y;
  }
  EXPECT_EQ(dest.At(485, 60), GlyphColour(3));

  // A request of columns 180..200 drawn at (7, 3) of a small target.
  Picture small(40, 200);
  DrawSheet(&small.bits, 7, 3, 180, 0, 20, 188, Pictures(), drawn);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 40; ++x) {
      uint32_t w = 0;
      if (x >= 7 && x < 27 && y >= 3 && y < 191) {
        const int px = x - 7 + 180, py = y - 3;
        w = kSheet;
        if (px >= 184 && px < 211 && py >= 71 && py < 137) w = GlyphColour(7);
        if (px >= 184 && px < 211 && py >= 71 && py < 94) w = LetterColour(5);
      }
      ASSERT_EQ(small.At(x, y), w) << x << "," << y;
    }
}

// Hand-made pictures of key (green) and text (white) pixels with text at
// the edges and corners: the outline is 0x444444 on all four sides of a
// shape inside, row 0 and column 0 are only ever written as a text
// pixel's upper or left neighbour, and nothing outside is touched.
TEST(PerformWords, OutlineStaysInsideThePicture) {
  struct Case {
    const char* name;
    std::vector<std::string> in, out;  // K key, T text, G outline
  };
  const Case cases[] = {
      {"centre", {"KKK", "KTK", "KKK"}, {"KGK", "GTG", "KGK"}},
      {"corners", {"TKT", "KKK", "TKT"}, {"TKT", "KKG", "TGT"}},
      {"right column", {"KKKT", "KKKT", "KKKT"}, {"KKKT", "KKGT", "KKGT"}},
      {"bottom row", {"KKK", "KKK", "TTT"}, {"KKK", "KGG", "TTT"}},
      {"one row", {"KTKT"}, {"KTKT"}},
      {"one column", {"K", "T", "K"}, {"K", "T", "K"}},
      {"full", {"TT", "TT"}, {"TT", "TT"}},
  };
  const auto colour = [](char c) { return c == 'T' ? kWhite : c == 'K' ? kGreenKey : kOutline; };
  for (int bytes : {3, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bytes));
      const int w = int(c.in[0].size()), h = int(c.in.size());
      Picture p(w, h, bytes);
      // The fourth byte of 32-bit pixels is never written.
      const uint32_t top = bytes == 4 ? 0xAB000000u : 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t rgb = colour(c.in[size_t(y)][size_t(x)]);
          p.bits.PSet(x, y, p.bits.TZoRGBtoPixel(TZoRGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb))) | top);
        }
      OutlineWords(&p.bits);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          EXPECT_EQ(p.At(x, y), colour(c.out[size_t(y)][size_t(x)])) << x << "," << y;
          EXPECT_EQ(p.bits.PGet(x, y) & 0xFF000000u, top);
        }
    }
  }
}

// 48 bytes of 12-pixel glyphs fill the 576-pixel line from x 1, with the
// outline above, below and on the left.
TEST(PerformWords, NormalLyricsAreCentredAndOutlined) {
  const auto font = BlockFont24();
  ASSERT_TRUE(font);
  for (int bytes : {3, 4}) {
    Picture p(576, 26, bytes, 0x123456);
    DrawWordsNormal(&p.bits, font, std::string(48, 'A'));
    EXPECT_EQ(p.At(0, 0), kGreenKey);
    EXPECT_EQ(p.At(0, 1), kOutline);
    EXPECT_EQ(p.At(1, 0), kOutline);
    EXPECT_EQ(p.At(1, 1), kWhite);
    EXPECT_EQ(p.At(575, 24), kWhite);
    EXPECT_EQ(p.At(300, 25), kOutline);
    EXPECT_EQ(p.At(0, 25), kGreenKey);
    // A short text is centred: 2 bytes start at (576 - 24) / 2 + 1 = 277.
    DrawWordsNormal(&p.bits, font, "AA");
    EXPECT_EQ(p.At(276, 10), kOutline);
    EXPECT_EQ(p.At(277, 10), kWhite);
    EXPECT_EQ(p.At(300, 10), kWhite);
    EXPECT_EQ(p.At(301, 10), kOutline);
    EXPECT_EQ(p.At(302, 10), kGreenKey);
    // A lyric far wider than the line only draws what fits.
    DrawWordsNormal(&p.bits, font, std::string(100, 'A'));
    EXPECT_EQ(p.At(0, 10), kWhite);
    EXPECT_EQ(p.At(575, 10), kWhite);
  }
}

// The text picture and the halo against a small model over random
// canvases, at both depths.
TEST(PerformWords, HighQualityPicturesMatchTheModel) {
  std::mt19937 rng(5106);
  for (int round = 0; round < 6; ++round) {
    const int w = 5 + int(rng() % 12), h = 4 + int(rng() % 6), bytes = 3 + round % 2;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Plane canvas(2 * w, 2 * h, 0);
    for (int y = 0; y < 2 * h; ++y)
      for (int x = 0; x < 2 * w; ++x) canvas.alpha.PSet(x, y, uint8_t(rng() % 4 == 0 ? 255 : rng()));
    Picture text(w, h, bytes, 0x777777), halo(w, h, bytes, 0x777777);
    AverageCanvas(&canvas.alpha, &text.bits);
    MakeHalo(&text.bits, &halo.bits);
    std::vector<int> avg(size_t(w * h)), sum(size_t(w * h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        avg[size_t(y * w + x)] = (canvas.alpha.PGet(2 * x, 2 * y) + canvas.alpha.PGet(2 * x + 1, 2 * y) +
                                  canvas.alpha.PGet(2 * x, 2 * y + 1) + canvas.alpha.PGet(2 * x + 1, 2 * y + 1)) >>
                                 2;
    const int shifts[4][2] = {{1, 0}, {0, 1}, {2, 1}, {1, 2}};
    for (const auto& s : shifts)
      for (int j = 0; j < h - 2; ++j)
        for (int i = 0; i < w - 2; ++i) {
          const int x = s[0] + i, y = s[1] + j;
          if (x < w && y < h) sum[size_t(y * w + x)] += avg[size_t((1 + j) * w + 1 + i)];
        }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t a = uint32_t(avg[size_t(y * w + x)]);
        const uint32_t s = uint32_t(std::min(255, sum[size_t(y * w + x)]));
        ASSERT_EQ(text.At(x, y), a << 16 | a << 8 | a) << x << "," << y;
        ASSERT_EQ(halo.At(x, y), s << 16 | s << 8 | s) << x << "," << y;
      }
  }
}

// WordPDraw's band: (W - 12n) / 2 - 4 up to W minus that, within the
// request, halo subtracted and text added; nothing else changes.
TEST(PerformWords, TheBandChangesOnlyItselfWithinTheRequest) {
  Picture text(576, 26, 4, 0x101010), halo(576, 26, 4, 0x303030);
  struct Case {
    int32_t bytes;
    int SX, SY, DX, DY;
    int bandLeft, bandRight;
  };
  const Case cases[] = {
      {10, 300, 5, 100, 10, 224, 352},
      {10, 0, 0, 576, 26, 224, 352},
      {48, 0, 0, 576, 26, 0, 576},
      {100, 500, 20, 200, 40, 0, 576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Picture dest(220, 50, 4, 0x808080);
    DrawWordsBand(&dest.bits, 3, 4, c.SX, c.SY, c.DX, c.DY, &text.bits, &halo.bits, c.bytes);
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 220; ++x) {
        const int px = x - 3 + c.SX, py = y - 4 + c.SY;
        const bool in = px >= c.SX && px < c.SX + c.DX && py >= c.SY && py < c.SY + c.DY && px >= c.bandLeft &&
                        px < c.bandRight && py >= 0 && py < 26;
        ASSERT_EQ(dest.At(x, y), in ? 0x606060u : 0x808080u) << x << "," << y;
      }
  }
}

// A 100-byte lyric on the double canvas: drawing clips, every picture is
// read and written inside (the address sanitizer watches), and the text
// reaches both edges.
TEST(PerformWords, ALongHighQualityLyricStaysInside) {
  const auto font = BlockFont24();
  Plane canvas(1152, 52, 9);
  Picture text(576, 26), halo(576, 26);
  DrawWordsHigh(&canvas.alpha, &text.bits, &halo.bits, font, std::string(100, 'A'));
  // The text starts at (1152 - 2400) / 2 + 2 = -622 on the canvas and ends
  // at its column 578, the picture's 289.
  EXPECT_EQ(text.At(0, 6), 0xFFFFFFu);
  EXPECT_EQ(text.At(288, 6), 0xFFFFFFu);
  EXPECT_EQ(text.At(289, 6), 0u);
  EXPECT_EQ(text.At(10, 20), 0u);
  Picture dest(576, 26, 4, 0x808080);
  DrawWordsBand(&dest.bits, 0, 0, 0, 0, 576, 26, &text.bits, &halo.bits, 100);
  EXPECT_EQ(dest.At(100, 6), 0xFFFFFFu);
  EXPECT_EQ(dest.At(500, 6), 0x808080u);
}

// The screen's side: the gauge's colour cycle counts frame preparations,
// the score panels, words off and empty, and the sheet outside play.
using PerformScreenDrawing = SongRig;

TEST_F(PerformScreenDrawing, GaugeColoursCycleEveryEighthPreparationFromForty) {
  TPerformRules& rules = unit_->Rules();
  const auto frame = [&] { return unit_->PopBig[0]->BlockIndex(); };
  for (int i = 0; i < 19; ++i) rules.AddGauge(kGradeGreat);
  ASSERT_EQ(rules.Gauge(), 39);
  for (int i = 0; i < 40; ++i) unit_->PrepareFrame();
  EXPECT_EQ(unit_->GaugePhase(), 0);
  EXPECT_EQ(frame(), 5);
  rules.AddGauge(kGradeGreat);
  std::string offsets;
  for (int call = 1; call <= 32; ++call) {
    unit_->PrepareFrame();
    if (call % 8 == 0) offsets += std::to_string(frame()) + " ";
    if (call % 8 == 7) {
      EXPECT_EQ(unit_->GaugePhase(), (call / 8) % 4) << call;
    }
  }
  EXPECT_EQ(offsets, "10 15 10 5 ");
  EXPECT_EQ(unit_->PopBig[4]->BlockIndex(), 4);
  EXPECT_EQ(unit_->PopSmall[0]->BlockIndex(), 10);
  EXPECT_EQ(unit_->PopSmall[1]->BlockIndex(), 1);
  unit_->ResetDrawing();
  EXPECT_EQ(unit_->GaugePhase(), 0);
  EXPECT_EQ(unit_->ClefPoseDrawn(), -1);
  unit_->PrepareFrame();
  EXPECT_EQ(unit_->ClefPoseDrawn(), rules.Pose());
}

TEST_F(PerformScreenDrawing, ScoreWordsAndSheetFollowTheScreen) {
  unit_->ShowScore(1005);
  std::string shown;
  for (int i = 0; i < kScoreDigits; ++i)
    shown += unit_->Score[i]->Visible() ? char('0' + unit_->Score[i]->BlockIndex()) : '-';
  EXPECT_EQ(shown, "5001-----");
  unit_->ShowScore(0);
  EXPECT_FALSE(unit_->Score[1]->Visible());

  Picture dest(10, 10);
  EXPECT_FALSE(unit_->SheetPDraw(unit_->SheetP, &dest.bits, 0, 0, 0, 0, 10, 10));
  EXPECT_FALSE(unit_->WordPDraw(unit_->WordP, &dest.bits, 0, 0, 0, 0, 10, 10));

  // Normal words show the line; an empty text hides it again.
  unit_->SetWords("AB");
  EXPECT_TRUE(unit_->WordP->Visible());
  EXPECT_EQ(unit_->Lyrics().Length(), 2);
  unit_->SetWords(std::string_view());
  EXPECT_FALSE(unit_->WordP->Visible());
  // Word offsets outside the buffer show nothing.
  unit_->SetWords(int32_t(-1));
  unit_->SetWords(int32_t(kWordBufferBytes));
  EXPECT_FALSE(unit_->WordP->Visible());
}

TEST_F(PerformScreenDrawing, WordModeOffDoesNothing) {
  unit_->SetWordMode(kWordsOff);
  unit_->SetWords("AB");
  EXPECT_FALSE(unit_->WordP->Visible());
  EXPECT_EQ(unit_->Lyrics().Length(), 0);
}

}  // namespace
