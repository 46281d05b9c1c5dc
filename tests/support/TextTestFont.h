// A tiny bitmap font the text tests write themselves, the text service
// with it registered, and a font of one chosen coverage. The font is an 8-pixel strike (ascent
// 7, descent 1) with four characters of known patterns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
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

inline std::string TestFontBdf() {
  std::string s =
      "STARTFONT 2.1\n"
      "FONT -zo-testbitmap-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
      "SIZE 8 75 75\n"
      "FONTBOUNDINGBOX 8 8 0 -1\n"
      "STARTPROPERTIES 5\n"
      "PIXEL_SIZE 8\nFONT_ASCENT 7\nFONT_DESCENT 1\n"
      "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\n"
      "ENDPROPERTIES\n";
  s += "CHARS " + std::to_string(TestGlyphs().size()) + "\n";
  for (const TTestGlyph& g : TestGlyphs()) {
    const int w = int(g.rows[0].size()), h = int(g.rows.size());
    s += "STARTCHAR u" + std::to_string(uint32_t(g.code)) + "\n";
    s += "ENCODING " + std::to_string(uint32_t(g.code)) + "\n";
    s += "SWIDTH " + std::to_string(g.advance * 125) + " 0\n";
    s += "DWIDTH " + std::to_string(g.advance) + " 0\n";
    // The box's bottom is measured up from the baseline (row 7).
    s += "BBX " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(g.left) + " " +
         std::to_string(7 - g.top - h) + "\nBITMAP\n";
    for (const std::string& row : g.rows) {
      unsigned bits = 0;
      for (int x = 0; x < w; ++x) bits |= (row[size_t(x)] == 'X' ? 0x80u : 0u) >> x;
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", bits);
      s += hex;
      s += "\n";
    }
    s += "ENDCHAR\n";
  }
  s += "ENDFONT\n";
  return s;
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
// registered under kTestFace; null when FreeType cannot start.
inline std::shared_ptr<plat::FreeTypeTextService> MakeTestTextService(const std::string& path) {
  std::ofstream(path, std::ios::binary) << TestFontBdf();
  auto made = plat::MakeFreeTypeTextService();
  if (made) made->AddFaceFile(kTestFace, path);
  return made;
}

}  // namespace zotest
