// A tiny bitmap font the text tests write themselves, the text service
// with it registered, and a font of one chosen coverage. The font is an 8-pixel strike (ascent
// 7, descent 1) with four characters of known patterns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/FreeTypeText.h"
#include "plat/Text.h"

namespace zotest {

// The face name the font is registered under.
inline constexpr const char* kTestFace = "ZoTestBitmap";

struct TTestGlyph {
  char32_t code;
  int advance;
  int left;  // from the pen
  int top;   // from the cell top
  std::vector<std::string> rows;  // 'X' is ink
};

inline const std::vector<TTestGlyph>& TestGlyphs() {
  static const std::vector<TTestGlyph> glyphs = {
      {U'A', 4, 0, 2, {".X.", "X.X", "XXX", "X.X", "X.X"}},
      {U'\u3042', 8, 0, 0, {"...X...", "XXXXXXX", "...X...", ".XXXXX.", "X..X..X", "X.X...X", ".X...X.", "......."}},
      {U'\uFF71', 4, 1, 2, {"XXX", "..X", ".X.", ".X.", "X..", "X.."}},
      {U' ', 4, 0, 7, {"."}},
  };
  return glyphs;
}

inline const TTestGlyph& TestGlyph(char32_t code) {
  for (const TTestGlyph& g : TestGlyphs()) {
    if (g.code == code) return g;
  }
  return TestGlyphs().back();
}

// A bitmap strike: its pixel size and ascent (the descent is the rest)
// and its glyphs.
struct TTestStrike {
  int pixelSize = 8;
  int ascent = 7;
  std::vector<TTestGlyph> glyphs;
};

inline std::string TestFontBdf(const TTestStrike& strike) {
  const std::string n = std::to_string(strike.pixelSize);
  const int descent = strike.pixelSize - strike.ascent;
  std::string s =
      "STARTFONT 2.1\n"
      "FONT -zo-testbitmap-medium-r-normal--" + n + "-" + std::to_string(strike.pixelSize * 10) +
      "-75-75-c-" + std::to_string(strike.pixelSize * 10) + "-iso10646-1\n"
      "SIZE " + n + " 75 75\n"
      "FONTBOUNDINGBOX " + n + " " + n + " 0 " + std::to_string(-descent) + "\n"
      "STARTPROPERTIES 5\n"
      "PIXEL_SIZE " + n + "\nFONT_ASCENT " + std::to_string(strike.ascent) + "\nFONT_DESCENT " +
      std::to_string(descent) + "\n"
      "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n"
      "ENDPROPERTIES\n";
  s += "CHARS " + std::to_string(strike.glyphs.size()) + "\n";
  for (const TTestGlyph& g : strike.glyphs) {
    const int w = int(g.rows[0].size()), h = int(g.rows.size());
    s += "STARTCHAR u" + std::to_string(uint32_t(g.code)) + "\n";
    s += "ENCODING " + std::to_string(uint32_t(g.code)) + "\n";
    s += "SWIDTH " + std::to_string(g.advance * 1000 / strike.pixelSize) + " 0\n";
    s += "DWIDTH " + std::to_string(g.advance) + " 0\n";
    // The box's bottom is measured up from the baseline.
    s += "BBX " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(g.left) + " " +
         std::to_string(strike.ascent - g.top - h) + "\nBITMAP\n";
    for (const std::string& row : g.rows) {
      std::string hex;
      for (int x0 = 0; x0 < w; x0 += 8) {
        unsigned bits = 0;
        for (int x = x0; x < w && x < x0 + 8; ++x) bits |= (row[size_t(x)] == 'X' ? 0x80u : 0u) >> (x - x0);
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", bits);
        hex += byte;
      }
      s += hex + "\n";
    }
    s += "ENDCHAR\n";
  }
  s += "ENDFONT\n";
  return s;
}

inline std::string TestFontBdf() { return TestFontBdf(TTestStrike{8, 7, TestGlyphs()}); }

// Glyphs that fill their whole cell of a strike of size pixels: the
// full-width ones size wide, the half-width ones half that.
inline std::vector<TTestGlyph> BlockGlyphs(int size, std::u32string_view full, std::u32string_view half) {
  std::vector<TTestGlyph> out;
  auto add = [&](char32_t c, int w) {
    out.push_back({c, w, 0, 0, std::vector<std::string>(size_t(size), std::string(size_t(w), 'X'))});
  };
  for (char32_t c : full) add(c, size);
  for (char32_t c : half) add(c, size / 2);
  return out;
}

// A font whose one glyph is a single pixel of a chosen coverage.
class TFakeFont : public plat::Font {
 public:
  explicit TFakeFont(uint8_t coverage) : coverage_(coverage) { metrics_.ascent = 1; }
  const plat::FontDesc& Request() const override { return desc_; }
  const std::string& Resolved() const override { return name_; }
  const plat::FontMetrics& Metrics() const override { return metrics_; }
  int64_t Measure(std::u32string_view run) const override { return int64_t(run.size()); }
  int64_t Render(std::u32string_view run, const plat::CoverageSink& sink) const override {
    for (size_t i = 0; i < run.size(); ++i) sink(plat::Coverage{int32_t(i), 0, 1, 1, 1, &coverage_});
    return int64_t(run.size());
  }

 private:
  uint8_t coverage_;
  plat::FontDesc desc_;
  std::string name_ = "fake";
  plat::FontMetrics metrics_;
};

// Writes the font to path and returns a FreeType service with it
// registered under face (CP932); null when FreeType cannot start.
inline std::shared_ptr<plat::FreeTypeTextService> MakeTestTextService(const std::string& path,
                                                                      const TTestStrike& strike,
                                                                      const std::string& face) {
  std::ofstream(path, std::ios::binary) << TestFontBdf(strike);
  auto made = plat::MakeFreeTypeTextService();
  if (made) made->AddFaceFile(face, path);
  return made;
}

// The 8-pixel test font under kTestFace.
inline std::shared_ptr<plat::FreeTypeTextService> MakeTestTextService(const std::string& path) {
  return MakeTestTextService(path, TTestStrike{8, 7, TestGlyphs()}, kTestFace);
}

}  // namespace zotest
