// TZoRGBText, a panel that renders a Shift-JIS string with a system font
// into buffers of its own: plain, with a colour key (the text colour with
// every bit inverted), or anti-aliased, as a flat colour shown through an
// alpha plane made from glyphs drawn twice as large and averaged over
// 2 x 2 blocks. The panel's own picture drawing shows the buffers.
//
// The screens call MakeBuffer with their pixel format when the panel is
// created and ReleaseBuffer when it is released; between those, setters
// that change the rendering redraw at once, and outside them they only
// store.
#pragma once

#include <cstdint>
#include <memory>

#include "media/pixels/Zorgbcolor.h"
#include "media/widgets/Zorgbpanel.h"
#include "plat/Text.h"
#include "rtl/Graphics.h"

class TZoAlpha;
class TZoAlphaDib;
class TZoRGBDib;

class TZoRGBText : public TZoRGBPanel {
 public:
  // 160 x 24, AutoSize off, white text, FontSize 24, font "Tahoma".
  explicit TZoRGBText(TComponent* AOwner);
  TZoRGBText(TComponent* AOwner, TZoRGBPanel* AParent);
  ~TZoRGBText() override;

  // The panel's own teardown first (its OnRelease may release the
  // buffers), then whatever is left.
  void BeforeDestruction() override;

  // Stores the format, makes the buffers and renders. False when a buffer
  // cannot be made: the panel then has no picture and setters only store.
  bool MakeBuffer(TPixFormat format);
  // Takes the buffers off the panel (marking the area it showed) and frees
  // them and the font handle; any number of times.
  void ReleaseBuffer();
  // (Re)makes the buffers for the current size and mode; renders when
  // buffers existed before.
  bool CreateBuffer();
  // Realises the font at FontSize (twice that for anti-aliasing) with
  // every glyph pixel fully on or off.
  void MakeTextFont();
  // Renders Text into the buffers and marks the panel; nothing without
  // buffers.
  void DrawTextA();
  bool BufferMade() const { return made_; }

  // The text is the panel's own, not TZoRGBPanel's.
  const AnsiString& GetText() const { return text_; }
  void SetText(const AnsiString& text);

  bool AntiAliase() const { return antiAliase_; }
  void SetAntiAliase(bool value);
  bool Centering() const { return centering_; }
  void SetCentering(bool value);
  // 0x00RRGGBB; the key colour follows as its complement.
  uint32_t GetTextColor() const { return textColor_; }
  void SetTextColor(uint32_t colour);
  uint32_t KeyColor() const { return keyColor_; }
  uint8_t GetTextColorRed() const { return uint8_t(textColor_ >> 16); }
  uint8_t GetTextColorGreen() const { return uint8_t(textColor_ >> 8); }
  uint8_t GetTextColorBlue() const { return uint8_t(textColor_); }
  void SetTextColorRed(int32_t v);
  void SetTextColorGreen(int32_t v);
  void SetTextColorBlue(int32_t v);
  // Odd sizes are lowered to the even size below.
  int32_t FontSize() const { return fontSize_; }
  void SetFontSize(int32_t n);
  TFont* GetFont() { return &font_; }
  void SetFont(const TFont& font);
  TPixFormat PixFormat() const { return pixFormat_; }
  void ChangeState();

  // The buffers, null while not made.
  TZoRGBDib* ColourBuffer() const { return colour_; }
  TZoAlpha* AlphaBuffer() const { return alpha_; }
  TZoAlphaDib* GlyphCanvas() const { return canvas_; }

 private:
  void Init();
  void FreeBuffers();
  // Text drawn with the selected font, in colour, at (x, y) of target.
  template <class T>
  void TextOutOn(T* target, int64_t x, int64_t y, uint32_t colour);

  bool made_ = false;
  AnsiString text_;
  bool antiAliase_ = false;
  uint32_t textColor_ = 0xFFFFFF;
  uint32_t keyColor_ = 0;
  TZoRGBDib* colour_ = nullptr;
  TZoAlpha* alpha_ = nullptr;
  TZoAlphaDib* canvas_ = nullptr;
  std::shared_ptr<const plat::Font> fontHandle_;
  int32_t fontSize_ = 24;
  TFont font_;
  TPixFormat pixFormat_ = pfNone;
  bool centering_ = false;
};
