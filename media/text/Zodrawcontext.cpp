/*
 * Draws Shift-JIS text into an RGB bitmap or an alpha plane through a font realised by the
 * process-wide text service. DecodeRun splits the text into characters and converts each one to a
 * single code point. The font then measures or renders that run, and Plot clips each coverage tile
 * it yields to the target and blends it in. TDrawContextSlot owns one context, attaching it on
 * HandOut and detaching it on TakeBack, and every drawing call checks attached_ first. The text
 * service sits in one shared slot that is read and replaced under a mutex.
 */
#include "media/text/Zodrawcontext.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include "media/pixels/Zorgbalpha.h"
#include "rtl/Sysutils.h"
#include "rtl/Types.h"

namespace plat {
namespace {

std::mutex& ServiceMutex() {
  // Function-local statics are initialised on first use, so the mutex and the slot exist before
  // any caller reaches them.
  static std::mutex m;
  return m;
}

std::shared_ptr<TextService>& ServiceSlot() {
  static std::shared_ptr<TextService> service;
  return service;
}

}  // namespace

TextService* GetTextService() {
  std::lock_guard<std::mutex> lock(ServiceMutex());
  return ServiceSlot().get();
}

void SetTextService(std::shared_ptr<TextService> service) {
  std::lock_guard<std::mutex> lock(ServiceMutex());
  ServiceSlot() = std::move(service);
}

}  // namespace plat

namespace {

// Face names are cut to at most this many bytes, at a character boundary.
constexpr size_t kFaceNameBytes = 31;

// The code point of one UTF-8 character (the strict conversion gives
// well-formed UTF-8).
char32_t DecodeUtf8(const std::string& s) {
  const auto b = [&](size_t i) { return char32_t(uint8_t(s[i])); };
  // An empty conversion result becomes a blank.
  if (s.empty()) return plat::kBlank;
  if (b(0) < 0x80) return b(0);
  // Two bytes: 5 payload bits from the lead byte and 6 from the next. For example, C3 A9 gives (3
  // << 6) | 0x29 = 0xE9.
  if (s.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  if (s.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  if (s.size() == 4) return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  // A result longer than four bytes is not decoded and gives a blank.
  return plat::kBlank;
}

// One character at a time: a character that does not convert, or a first
// byte with nothing after it, is one blank per byte.
std::u32string DecodeRun(std::string_view cp932) {
  std::u32string run;
  run.reserve(cp932.size());
  std::string utf8;
  size_t i = 0;
  while (i < cp932.size()) {
    const size_t next = NextCharPos(cp932, i);
    // A lead byte that NextCharPos left on its own, because the text ends after it, becomes one
    // blank.
    if (next - i == 1 && IsLeadByte(uint8_t(cp932[i]))) {
      run.push_back(plat::kBlank);
    } else if (Cp932ToUtf8Strict(cp932.substr(i, next - i), utf8)) {
      const char32_t c = DecodeUtf8(utf8);
      run.push_back(c);
      // A character that converts to the blank still fills one slot per input byte, so a two-byte
      // blank gives two blanks.
      if (c == plat::kBlank) run.append(next - i - 1, plat::kBlank);
    } else {
      // A character that fails to convert gives one blank per byte.
      run.append(next - i, plat::kBlank);
    }
    i = next;
  }
  return run;
}

uint32_t ReadPixel(const uint8_t* p, int depth) {
  uint32_t v = 0;
  // Bytes are assembled little-endian: 0x34 then 0x12 with depth 2 give 0x1234.
  for (int i = 0; i < depth; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

void WritePixel(uint8_t* p, int depth, uint32_t v) {
  for (int i = 0; i < depth; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Blends d toward c by a/255 with rounding: d = 0, c = 255, a = 128 gives (0 + 32640 + 127) / 255
// = 128.
uint8_t Mix(uint8_t d, uint8_t c, uint8_t a) { return uint8_t((d * (255 - a) + c * a + 127) / 255); }

}  // namespace

plat::FontDesc FontDescOf(const TFont& font, bool antiAliased) {
  plat::FontDesc d;
  d.height = font.Height;
  // Bold maps to weight 700 and anything else to 400.
  d.weight = font.Style.Contains(fsBold) ? 700 : 400;
  d.italic = font.Style.Contains(fsItalic);
  d.underline = font.Style.Contains(fsUnderline);
  d.strikeOut = font.Style.Contains(fsStrikeOut);
  d.charset = font.Charset;
  d.pitch = font.Pitch == fpVariable ? plat::FontPitch::Variable
            : font.Pitch == fpFixed  ? plat::FontPitch::Fixed
                                     : plat::FontPitch::Default;
  d.antiAliased = antiAliased;
  if (AsciiUpperCase(font.Name) == "DEFAULT") {
    d.face = "MS UI Gothic";
  } else {
    size_t cut = 0;
    while (cut < font.Name.size()) {
      const size_t next = NextCharPos(font.Name, cut);
      // The cut stops before any character that would end past byte 31, so a double-byte character
      // straddling that limit is dropped whole.
      if (next > kFaceNameBytes) break;
      cut = next;
    }
    d.face = font.Name.substr(0, cut);
  }
  return d;
}

namespace {

std::shared_ptr<const plat::Font> Realise(const TFont* font, bool antiAliased) {
  // A null font, or no installed service, gives a null result, which SelectFont(TFont) treats as
  // failure.
  if (font == nullptr) return nullptr;
  plat::TextService* service = plat::GetTextService();
  if (service == nullptr) return nullptr;
  return service->Realise(FontDescOf(*font, antiAliased));
}

}  // namespace

std::shared_ptr<const plat::Font> GetAntiAliasedFont(const TFont* font) { return Realise(font, true); }
std::shared_ptr<const plat::Font> GetNonAntiAliasedFont(const TFont* font) { return Realise(font, false); }

TDrawContext::TDrawContext(TZoRGBBits* target) : rgb_(target) {}
TDrawContext::TDrawContext(TZoAlpha* target) : alpha_(target) {}

void TDrawContext::Attach() {
  attached_ = true;
  // Each hand-out starts from no font, black and transparent, whatever the last borrower left. The
  // realised-font cache is kept across attaches.
  font_.reset();
  colour_ = 0;
  bkMode_ = bkTransparent;
}

void TDrawContext::Detach() {
  attached_ = false;
  // Dropping font_ ends the context's hold on the selected font; cachedFont_ still holds the last
  // realised one.
  font_.reset();
}

bool TDrawContextSlot::HandOut(TDrawContext** dc) {
  // Refusing while the context is out keeps one borrower at a time.
  if (out_ || dc == nullptr) return false;
  context_.Attach();
  out_ = true;
  *dc = &context_;
  return true;
}

bool TDrawContextSlot::TakeBack(TDrawContext* dc) {
  // With nothing out, any pointer is accepted, null included.
  if (!out_) return true;
  if (dc != &context_) return false;
  context_.Detach();
  out_ = false;
  return true;
}

std::shared_ptr<const plat::Font> TDrawContext::SelectFont(std::shared_ptr<const plat::Font> font) {
  if (!attached_) return nullptr;
  // Returns the previous font and installs the new one. Selecting null leaves no font, so TextOut
  // and GetTextExtent fail.
  return std::exchange(font_, std::move(font));
}

std::shared_ptr<const plat::Font> TDrawContext::SelectFont(const TFont& font) {
  if (!attached_) return nullptr;
  // The font is realised again only when nothing is cached or the TFont differs from the cached
  // description.
  if (!cachedDesc_ || !(*cachedDesc_ == font) || !cachedFont_) {
    std::shared_ptr<const plat::Font> realised = GetAntiAliasedFont(&font);
    // On failure, both the cache and the selected font stay unchanged.
    if (!realised) return nullptr;
    cachedDesc_ = font;
    cachedFont_ = std::move(realised);
  }
  return SelectFont(cachedFont_);
}

uint32_t TDrawContext::SetTextColor(uint32_t colour) {
  if (!attached_) return kInvalidColour;
  // The top byte is masked off: 0xFF123456 is stored as 0x123456.
  return std::exchange(colour_, colour & 0x00FFFFFFu);
}

int32_t TDrawContext::SetBkMode(int32_t mode) {
  // Any mode other than transparent is refused with 0 and changes nothing.
  if (!attached_ || mode != bkTransparent) return 0;
  return std::exchange(bkMode_, mode);
}

bool TDrawContext::GetTextExtent(std::string_view cp932, TSize& size) {
  if (!attached_ || !font_) return false;
  const int64_t width = font_->Measure(DecodeRun(cp932));
  const plat::FontMetrics& m = font_->Metrics();
  // The summed advances are clamped into int32_t. The height is ascent plus descent, whatever the
  // text.
  size.cx = int32_t(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
  size.cy = m.ascent + m.descent;
  return true;
}

bool TDrawContext::TextOut(int32_t x, int32_t y, std::string_view cp932) {
  if (!attached_ || !font_) return false;
  // The local shared_ptr holds the font for the whole render.
  const std::shared_ptr<const plat::Font> font = font_;
  const std::u32string run = DecodeRun(cp932);
  if (rgb_ != nullptr) {
    // A bitmap stays locked for the whole render; a failed lock returns false with nothing drawn.
    TZoLockGuard<TZoRGBBits> lock(rgb_);
    if (!lock) return false;
    font->Render(run, [&](const plat::Coverage& c) { Plot(x, y, c); });
    return true;
  }
  // A plane is not locked; it only has to be created.
  if (alpha_ == nullptr || !alpha_->Created()) return false;
  font->Render(run, [&](const plat::Coverage& c) { Plot(x, y, c); });
  return true;
}

void TDrawContext::Plot(int64_t x, int64_t y, const plat::Coverage& c) {
  // The target's size is read for every tile.
  const int64_t width = rgb_ ? rgb_->Width() : alpha_->Width();
  const int64_t height = rgb_ ? rgb_->Height() : alpha_->Height();
  const int64_t left = x + c.left, top = y + c.top;
  // Tile columns are clipped to [0, width). A tile at left = -3 and width 10 on a 5-wide target
  // draws columns 0 to 4, read from coverage offsets 3 to 7.
  const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(width, left + c.width);
  const int64_t y0 = std::max<int64_t>(0, top), y1 = std::min<int64_t>(height, top + c.height);
  // A tile wholly outside the target draws nothing.
  if (x0 >= x1 || y0 >= y1) return;
  const TZoRGB colour(colour_);
  if (alpha_ != nullptr) {
    // A plane takes the colour's nearest grey.
    const uint8_t level = uint8_t((colour.red + colour.green + colour.blue + 1) / 3);
    for (int64_t py = y0; py < y1; ++py) {
      const uint8_t* cov = c.bytes + (py - top) * c.pitch;
      uint8_t* row = alpha_->BytePtr(0, py);
      for (int64_t px = x0; px < x1; ++px) {
        const uint8_t a = cov[px - left];
        // Full coverage writes the level outright; zero coverage leaves the byte as it is.
        if (a == 255) {
          row[px] = level;
        } else if (a != 0) {
          row[px] = Mix(row[px], level, a);
        }
      }
    }
    return;
  }
  const int depth = int(rgb_->BitDepth());
  // The colour is converted to the bitmap's pixel format once, for the fully covered pixels.
  const uint32_t full = rgb_->TZoRGBtoPixel(colour);
  for (int64_t py = y0; py < y1; ++py) {
    const uint8_t* cov = c.bytes + (py - top) * c.pitch;
    for (int64_t px = x0; px < x1; ++px) {
      const uint8_t a = cov[px - left];
      if (a == 0) continue;
      uint8_t* p = rgb_->PixelPtr(px, py);
      if (a == 255) {
        WritePixel(p, depth, full);
        continue;
      }
      // For partial coverage, the pixel is read back to RGB, each channel is blended with Mix, and
      // the result is converted again.
      const TZoRGB d = rgb_->PixeltoTZoRGB(ReadPixel(p, depth));
      WritePixel(p, depth,
                 rgb_->TZoRGBtoPixel(TZoRGB(Mix(d.red, colour.red, a), Mix(d.green, colour.green, a),
                                            Mix(d.blue, colour.blue, a))));
    }
  }
}
