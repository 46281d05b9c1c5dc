// Fonts and glyphs. A TextService realises a font description into a Font,
// which measures runs of characters and hands each glyph's coverage to a
// sink; the caller decides where the coverage goes. One service serves the
// whole process: main() installs it before any thread draws text, and test
// programs install their own.
//
// The cell model: a negative height is the em in pixels, a positive one the
// height of the cell (ascent + descent). A run starts at the top left of
// its cell; the baseline is ascent pixels below that. Advances are whole
// pixels and there is no kerning.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

enum class FontPitch : uint8_t { Default = 0, Fixed = 1, Variable = 2 };

// What a caller asks for. The face name is CP932.
struct FontDesc {
  std::string face;
  int32_t height = 0;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  uint8_t charset = 1;
  FontPitch pitch = FontPitch::Default;
  // False: glyphs are drawn from 1-bit images (coverage 0 or 255 only).
  bool antiAliased = true;
};

// Pixels of the realised font. Line positions are rows below the cell top.
struct FontMetrics {
  int32_t em = 0;
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t underlineTop = 0;
  int32_t underlineThickness = 1;
  int32_t strikeTop = 0;
  int32_t strikeThickness = 1;
};

// A character of a run: a code point, or a blank that draws nothing and
// advances as far as the face's space.
constexpr char32_t kBlank = 0xFFFFFFFFu;

// The coverage of one glyph (or one line of underline or strike-out):
// width x height bytes, 0 to 255, rows pitch bytes apart, whose top left is
// (left, top) from the top left of the run's cell.
struct Coverage {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  const uint8_t* bytes = nullptr;
};

using CoverageSink = std::function<void(const Coverage&)>;

class Font {
 public:
  virtual ~Font() = default;
  // The description the font was realised from.
  virtual const FontDesc& Request() const = 0;
  // The family or file it resolved to.
  virtual const std::string& Resolved() const = 0;
  virtual const FontMetrics& Metrics() const = 0;
  // The sum of the run's advances.
  virtual int64_t Measure(std::u32string_view run) const = 0;
  // Hands each inked glyph to the sink in order, then the lines; returns
  // the run's advance. A character the face lacks draws its .notdef glyph.
  virtual int64_t Render(std::u32string_view run, const CoverageSink& sink) const = 0;
};

class TextService {
 public:
  virtual ~TextService() = default;
  // A font whose face is found, loaded and sized, or null.
  virtual std::shared_ptr<const Font> Realise(const FontDesc& desc) = 0;
};

// The process's service; null until one is installed.
TextService* GetTextService();
void SetTextService(std::shared_ptr<TextService> service);

}  // namespace plat
