// The lyric line of the performance screen: the words of the note being
// sung, drawn white on the screen's lyric panel in one of the word modes
// (off, normal with a dark outline, high quality over a double-size glyph
// canvas with a halo). It owns the mode's pictures, canvas and font from
// set-up to release (the screen's release calls Release); the screen hands
// it the words and its panel's OnDraw.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"

namespace plat {
class Font;
}
class TZoAlphaDib;

// Word modes.
enum : uint8_t { kWordsOff = 0, kWordsNormal = 1, kWordsHigh = 2 };

class TLyricLine {
 public:
  TLyricLine() = default;
  ~TLyricLine() = default;
  TLyricLine(const TLyricLine&) = delete;
  TLyricLine& operator=(const TLyricLine&) = delete;

  // The lyric panel (not owned); its size is the line's.
  void SetPanel(TZoRGBPanel* panel) { panel_ = panel; }
  void SetMode(uint8_t mode) { mode_ = mode; }
  uint8_t Mode() const { return mode_; }

  // The mode's pictures, canvas and font; nothing in mode 0. False when one
  // cannot be made (what was made stays until Release).
  bool Setup();
  // Frees them and the panel's picture; safe at any point.
  void Release();

  // Shows the words (an empty text hides the panel); nothing in mode 0.
  void Show(std::string_view text);
  // The panel's OnDraw: in high quality the halo taken from and the text
  // added to the region's band, true; in the other modes false, so the
  // panel draws its own colour-keyed picture.
  bool Draw(TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);

  TZoRGBBits* TextPicture() const { return text_; }
  TZoRGBBits* HaloPicture() const { return halo_; }
  TZoAlphaDib* Canvas() const { return canvas_; }
  const std::shared_ptr<const plat::Font>& Font() const { return font_; }
  // Bytes of the words shown last.
  int32_t Length() const { return length_; }

 private:
  TZoRGBPanel* panel_ = nullptr;
  uint8_t mode_ = kWordsNormal;
  TZoRGBBits* text_ = nullptr;
  TZoRGBBits* halo_ = nullptr;
  TZoAlphaDib* canvas_ = nullptr;
  std::shared_ptr<const plat::Font> font_;
  int32_t length_ = 0;
};
