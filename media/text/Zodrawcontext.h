// Text drawing into bitmaps and planes.
//
// TDrawContext draws Shift-JIS text with a realised font into the bitmap
// (or alpha plane) it is bound to, the way programs draw text into a
// device context: select a font, set the colour, draw at a point whose y
// is the top of the text's cell. The context reads the target's pixels,
// pitch, size and format afresh on every call and locks a bitmap while it
// draws. Into an alpha plane the colour's nearest grey is drawn. It never
// marks the target modified; callers do.
//
// A context handed out by a bitmap is detached when the bitmap takes it
// back: from then on every call through it is false and draws nothing.
// A context is used by the thread that took it.
//
// GetAntiAliasedFont and GetNonAntiAliasedFont realise a class-library
// font through the process's text service. The caller owns the result;
// a context that has it selected keeps it alive.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "media/pixels/Zorgbbits.h"
#include "plat/Text.h"
#include "rtl/Graphics.h"

class TZoAlpha;

enum TBkMode : int32_t { bkTransparent = 1, bkOpaque = 2 };

// The font record a class-library font asks for: "Default" in any letter
// case is "MS UI Gothic"; other names are cut to at most 31 bytes, at a
// character boundary.
plat::FontDesc FontDescOf(const TFont& font, bool antiAliased);

std::shared_ptr<const plat::Font> GetAntiAliasedFont(const TFont* font);
std::shared_ptr<const plat::Font> GetNonAntiAliasedFont(const TFont* font);

class TDrawContext {
 public:
  static constexpr uint32_t kInvalidColour = 0xFFFFFFFFu;

  explicit TDrawContext(TZoRGBBits* target);
  explicit TDrawContext(TZoAlpha* target);
  TDrawContext(const TDrawContext&) = delete;
  TDrawContext& operator=(const TDrawContext&) = delete;

  // Attach gives the context fresh state (no font, black, transparent);
  // Detach drops the font. Only the context's owner calls them.
  void Attach();
  void Detach();
  bool Attached() const { return attached_; }

  // The previous font; null when detached (nothing changes then).
  std::shared_ptr<const plat::Font> SelectFont(std::shared_ptr<const plat::Font> font);
  // Realises the font anti-aliased (reusing the last one realised for an
  // equal description) and selects it. Null, with nothing selected anew,
  // when it cannot be realised.
  std::shared_ptr<const plat::Font> SelectFont(const TFont& font);
  const std::shared_ptr<const plat::Font>& SelectedFont() const { return font_; }

  // 0x00RRGGBB; returns the previous colour, kInvalidColour when detached.
  uint32_t SetTextColor(uint32_t colour);
  uint32_t TextColor() const { return colour_; }
  // Only bkTransparent is taken; returns the previous mode, or 0.
  int32_t SetBkMode(int32_t mode);

  // Draws the text with the cell's top left at (x, y). False when detached,
  // without a font, or when the target cannot be locked.
  bool TextOut(int32_t x, int32_t y, std::string_view cp932);
  // The sum of the advances and the cell height.
  bool GetTextExtent(std::string_view cp932, TSize& size);

 private:
  void Plot(int64_t x, int64_t y, const plat::Coverage& c);

  TZoRGBBits* rgb_ = nullptr;
  TZoAlpha* alpha_ = nullptr;
  bool attached_ = true;
  std::shared_ptr<const plat::Font> font_;
  std::optional<TFont> cachedDesc_;
  std::shared_ptr<const plat::Font> cachedFont_;
  uint32_t colour_ = 0;
  int32_t bkMode_ = bkTransparent;
};

// The one drawing context a DIB bitmap or plane keeps for its whole life
// and hands out at most once at a time; it is detached while not out.
class TDrawContextSlot {
 public:
  explicit TDrawContextSlot(TZoRGBBits* target) : context_(target) { context_.Detach(); }
  explicit TDrawContextSlot(TZoAlpha* target) : context_(target) { context_.Detach(); }

  bool Out() const { return out_; }
  TDrawContext* Context() { return &context_; }
  // Attaches the context and hands it out; false when it is out already
  // or dc is null.
  bool HandOut(TDrawContext** dc);
  // True when dc is the context out (which is then detached) or when none
  // is out; false for anything else.
  bool TakeBack(TDrawContext* dc);

 private:
  TDrawContext context_;
  bool out_ = false;
};
