/*
 * Turns font descriptions into sized FreeType faces and renders runs of characters as coverage
 * bitmaps. MakeFreeTypeTextService creates the one FreeType library inside Shared, whose mutex
 * guards every call that touches it, and starts fontconfig. Service::Realise resolves the
 * requested name, first through files given to AddFaceFile, then through fontconfig by family,
 * then a fixed fallback family, then any Japanese face, opens the face and has FtFont::Setup size
 * it. FtFont measures and renders runs through a per-font glyph cache, adding underline and
 * strike-out bars after the glyphs.
 */
#include "plat/FreeTypeText.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "rtl/Sysutils.h"

namespace plat {
namespace {

// The largest em we size a face to: no picture is taller.
constexpr int64_t kMaxEm = 16384;
// The glyph cache of a font is emptied when it grows past this.
constexpr size_t kGlyphCacheLimit = 4096;

// A CP932 lead byte: 0x81..0x9F or 0xE0..0xFC; the byte after it is a trail byte.
bool IsLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// ASCII letters of single-byte characters in lower case; the second bytes
// of double-byte characters stay as they are.
std::string FoldName(std::string_view cp932) {
  std::string out(cp932);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t c = uint8_t(out[i]);
    if (IsLead(c)) {
      ++i;
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = char(c - 'A' + 'a');
    }
  }
  return out;
}

// Case-insensitive for ASCII letters only; all other bytes must match exactly.
bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// 26.6 fixed point to the nearest pixel: 672 (10.5) becomes (672 + 32) >> 6 = 11.
int32_t Round26(FT_Pos v) { return int32_t((v + 32) >> 6); }

// units * em / unitsPerEm rounded half away from zero: 1638 units at em 16 and 2048 units per em
// give (26208 + 1024) / 2048 = 13.
int32_t Scale(int64_t units, int64_t em, int64_t unitsPerEm) {
  const int64_t n = units * em;
  return int32_t(n >= 0 ? (n + unitsPerEm / 2) / unitsPerEm : -((-n + unitsPerEm / 2) / unitsPerEm));
}

// A face's file, its index within that file, and the family reported as the resolved name.
struct FaceFile {
  std::string path;
  int index = 0;
  std::string family;
};

// The state every font shares with the service: FreeType's library object
// is not thread-safe, so everything that touches it holds the mutex.
struct Shared {
  std::mutex mutex;
  FT_Library library = nullptr;
  ~Shared() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

// A rendered glyph: advance in pixels, offset of the bitmap from the pen and from the top of the
// cell, and width * height coverage bytes from 0 to 255.
struct Glyph {
  int32_t advance = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;
};

// Owns face_; the destructor takes the shared lock because freeing a face touches the library,
// which shared_ keeps alive at least as long as the font.
class FtFont final : public Font {
 public:
  FtFont(std::shared_ptr<Shared> shared, FT_Face face, FontDesc desc, std::string resolved)
      : shared_(std::move(shared)), face_(face), desc_(std::move(desc)), resolved_(std::move(resolved)) {}
  ~FtFont() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    FT_Done_Face(face_);
  }

  // Sizes the face and fills the metrics; false when it cannot be sized.
  bool Setup() {
    // Height 0 means an em of 12; a negative height asks for the em, a positive one for the cell
    // height (ascent plus descent).
    const int64_t h = desc_.height == 0 ? -12 : desc_.height;
    if (h < -kMaxEm || h > kMaxEm) return false;
    if (FT_IS_SCALABLE(face_)) {
      if (!SetupScalable(h)) return false;
    } else if (!SetupStrike(h)) {
      return false;
    }
    // Bold and italic are made up only when asked for and the face lacks them itself.
    synthBold_ = desc_.weight >= 600 && (face_->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    synthItalic_ = desc_.italic && (face_->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    const FT_UInt space = FT_Get_Char_Index(face_, ' ');
    // The advance used for kBlank: the space glyph's, or half an em without one; Setup runs under
    // the lock Load needs.
    blank_ = space != 0 ? Load(space).advance : metrics_.em / 2;
    return true;
  }

  const FontDesc& Request() const override { return desc_; }
  const std::string& Resolved() const override { return resolved_; }
  const FontMetrics& Metrics() const override { return metrics_; }

  // The sum of advances, with no kerning.
  int64_t Measure(std::u32string_view run) const override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    int64_t pen = 0;
    for (char32_t c : run) pen += Advance(c);
    return pen;
  }

  int64_t Render(std::u32string_view run, const CoverageSink& sink) const override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    int64_t pen = 0;
    for (char32_t c : run) {
      if (c == kBlank) {
        pen += blank_;
        continue;
      }
      const Glyph& g = Load(FT_Get_Char_Index(face_, FT_ULong(c)));
      // Empty glyphs, and glyphs whose x would not fit an int32, are not drawn, but the pen still
      // advances.
      if (g.width > 0 && g.height > 0 && pen + g.left >= INT32_MIN && pen + g.left <= INT32_MAX) {
        sink(Coverage{int32_t(pen + g.left), g.top, g.width, g.height, g.width, g.bytes.data()});
      }
      pen += g.advance;
    }
    // The bars run from x 0 to the pen, only when that width is positive and fits an int32.
    if (pen > 0 && pen <= INT32_MAX) {
      if (desc_.underline) Line(int32_t(pen), metrics_.underlineTop, metrics_.underlineThickness, sink);
      if (desc_.strikeOut) Line(int32_t(pen), metrics_.strikeTop, metrics_.strikeThickness, sink);
    }
    return pen;
  }

 private:
  // A positive h is the cell height, so em = h * upem / (up + down), rounded: h 16, upem 2048, up
  // 1854, down 434 give (32768 + 1144) / 2288 = 14. The OS/2 table's Windows ascent and descent
  // replace the face's when present, unless its version is 0xFFFF.
  bool SetupScalable(int64_t h) {
    const int64_t upem = face_->units_per_EM;
    if (upem <= 0) return false;
    int64_t up = face_->ascender, down = -int64_t(face_->descender);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF) {
      up = os2->usWinAscent;
      down = os2->usWinDescent;
    }
    int64_t em = -h;
    if (h > 0) {
      if (up + down <= 0) return false;
      em = (h * upem + (up + down) / 2) / (up + down);
    }
    em = std::clamp<int64_t>(em, 1, kMaxEm);
    if (FT_Set_Pixel_Sizes(face_, 0, FT_UInt(em)) != 0) return false;
    metrics_.em = int32_t(em);
    metrics_.ascent = Scale(up, em, upem);
    metrics_.descent = Scale(down, em, upem);
    metrics_.underlineThickness = std::max(1, Scale(face_->underline_thickness, em, upem));
    // Tops are measured down from the top of the cell, and underline_position is positive above
    // the baseline, so subtracting it places the bar, centred on its thickness.
    metrics_.underlineTop =
        metrics_.ascent - Scale(face_->underline_position, em, upem) - metrics_.underlineThickness / 2;
    if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
      metrics_.strikeThickness = std::max(1, Scale(os2->yStrikeoutSize, em, upem));
      metrics_.strikeTop = metrics_.ascent - Scale(os2->yStrikeoutPosition, em, upem);
    } else {
      metrics_.strikeThickness = metrics_.underlineThickness;
      // Without OS/2 strike-out data the bar sits a quarter of the ascent above the baseline:
      // ascent 12 gives top 9.
      metrics_.strikeTop = metrics_.ascent - metrics_.ascent / 4;
    }
    // Embedded bitmaps are ignored so outlines are always rendered, hinted for monochrome when not
    // anti-aliased.
    loadFlags_ = FT_LOAD_NO_BITMAP | (desc_.antiAliased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    return true;
  }

  // Picks the fixed size nearest the request, the first one on a tie.
  bool SetupStrike(int64_t h) {
    if (face_->num_fixed_sizes <= 0) return false;
    // A negative height asks for the em, a positive one for the cell.
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < face_->num_fixed_sizes; ++i) {
      const FT_Bitmap_Size& s = face_->available_sizes[i];
      const int64_t size = h < 0 ? Round26(s.y_ppem) : s.height;
      const int64_t distance = std::llabs(size - std::llabs(h));
      if (distance < bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    if (FT_Select_Size(face_, best) != 0) return false;
    metrics_.em = std::max(1, Round26(face_->available_sizes[best].y_ppem));
    metrics_.ascent = Round26(face_->size->metrics.ascender);
    metrics_.descent = -Round26(face_->size->metrics.descender);
    const int32_t cell = metrics_.ascent + metrics_.descent;
    // The underline sits one row below the ascent, kept within the cell.
    metrics_.underlineTop = std::max(0, std::min(metrics_.ascent + 1, cell - 1));
    metrics_.strikeTop = metrics_.ascent - metrics_.ascent / 4;
    loadFlags_ = FT_LOAD_DEFAULT;
    return true;
  }

  int32_t Advance(char32_t c) const {
    if (c == kBlank) return blank_;
    return Load(FT_Get_Char_Index(face_, FT_ULong(c))).advance;
  }

  // The glyph's image and advance, from the cache or rendered now (with
  // the mutex held). A glyph that cannot be loaded is empty.
  const Glyph& Load(FT_UInt index) const {
    // Keyed by glyph index, index 0 included; the entry is made before loading, so a glyph that
    // fails stays cached empty and is not retried.
    auto found = cache_.find(index);
    if (found != cache_.end()) return found->second;
    if (cache_.size() >= kGlyphCacheLimit) cache_.clear();
    Glyph& g = cache_[index];
    if (FT_Load_Glyph(face_, index, loadFlags_) != 0) return g;
    FT_GlyphSlot slot = face_->glyph;
    if (synthBold_) FT_GlyphSlot_Embolden(slot);
    if (synthItalic_ && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(slot);
    // Read after the bold and italic synthesis, so those steps act on the advance stored.
    g.advance = Round26(slot->advance.x);
    // A bitmap-format slot (from a strike) is already rendered.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(slot, desc_.antiAliased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
      return g;
    }
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.width == 0 || bm.rows == 0) return g;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return g;
    g.left = slot->bitmap_left;
    // Stored relative to the top of the cell rather than the baseline.
    g.top = metrics_.ascent - slot->bitmap_top;
    g.width = int32_t(bm.width);
    g.height = int32_t(bm.rows);
    g.bytes.assign(size_t(g.width) * size_t(g.height), 0);
    // Grey levels are scaled to 0..255, and monochrome rows, packed eight pixels a byte with the
    // most significant bit first, become 0 or 255.
    const int maxGrey = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    for (int32_t y = 0; y < g.height; ++y) {
      const uint8_t* row = bm.buffer + ptrdiff_t(y) * bm.pitch;
      uint8_t* out = g.bytes.data() + size_t(y) * size_t(g.width);
      for (int32_t x = 0; x < g.width; ++x) {
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
          out[x] = (row[x >> 3] & (0x80u >> (x & 7))) != 0 ? 255 : 0;
        } else {
          out[x] = uint8_t(maxGrey == 255 ? row[x] : row[x] * 255 / maxGrey);
        }
      }
    }
    return g;
  }

  // A solid block of full coverage from x 0 across width.
  static void Line(int32_t width, int32_t top, int32_t thickness, const CoverageSink& sink) {
    std::vector<uint8_t> ink(size_t(width) * size_t(thickness), 255);
    sink(Coverage{0, top, width, thickness, width, ink.data()});
  }

  std::shared_ptr<Shared> shared_;
  FT_Face face_;
  FontDesc desc_;
  std::string resolved_;
  FontMetrics metrics_;
  FT_Int32 loadFlags_ = FT_LOAD_DEFAULT;
  bool synthBold_ = false;
  bool synthItalic_ = false;
  int32_t blank_ = 0;
  // Mutable so the const Measure and Render can fill it; guarded by the shared mutex.
  mutable std::unordered_map<FT_UInt, Glyph> cache_;
};

// fontconfig's best match for a pattern: its file and its families.
bool MatchFace(FcPattern* pattern, FaceFile& out, std::vector<std::string>* families) {
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (ok) {
    out.path = reinterpret_cast<const char*>(file);
    int index = 0;
    out.index = FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      if (i == 0) out.family = reinterpret_cast<const char*>(family);
      if (families != nullptr) families->emplace_back(reinterpret_cast<const char*>(family));
    }
  }
  FcPatternDestroy(match);
  return ok;
}

// The face fontconfig has under exactly this family name (UTF-8).
bool FindFamily(const std::string& family, FaceFile& out) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  std::vector<std::string> families;
  if (!MatchFace(pattern, out, &families)) return false;
  for (const std::string& f : families) {
    if (SameAsciiName(f, family)) {
      out.family = f;
      return true;
    }
  }
  return false;
}

// Any face that covers Japanese, monospaced when fixed is set.
bool FindJapanese(bool fixed, FaceFile& out) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  if (fixed) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  return MatchFace(pattern, out, nullptr);
}

class Service final : public FreeTypeTextService {
 public:
  explicit Service(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // Keys are folded the same way as Resolve's lookup key, so the name matches regardless of ASCII
  // case; a later path for the same name replaces the earlier one.
  void AddFaceFile(std::string_view name, const std::string& path) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    files_[FoldName(name)] = path;
  }

  // Resolve takes its own locks, so it runs before the shared lock is taken; null when the face
  // cannot be resolved, opened or sized.
  std::shared_ptr<const Font> Realise(const FontDesc& desc) override {
    FaceFile file;
    if (!Resolve(desc, file)) return nullptr;
    std::shared_ptr<FtFont> font;
    bool sized = false;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      FT_Face face = nullptr;
      if (FT_New_Face(shared_->library, file.path.c_str(), file.index, &face) != 0) return nullptr;
      // A Unicode charmap when the face has one.
      FT_Select_Charmap(face, FT_ENCODING_UNICODE);
      font = std::make_shared<FtFont>(shared_, face, desc, file.family.empty() ? file.path : file.family);
      sized = font->Setup();
    }
    // A font that cannot be sized goes here, outside the lock its
    // destructor takes.
    if (!sized) return nullptr;
    return font;
  }

 private:
  // A registered file is opened at index 0, and the requested CP932 name is reported as its
  // family.
  bool Resolve(const FontDesc& desc, FaceFile& out) {
    const std::string key = FoldName(desc.face);
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      auto found = files_.find(key);
      if (found != files_.end()) {
        out.path = found->second;
        out.index = 0;
        out.family = desc.face;
        return true;
      }
    }
    static const char* const kGameFaces[] = {
        "ms ui gothic", "tahoma", "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e"};
    bool game = false;
    // A name in this list skips the direct fontconfig lookup and goes straight to the fallbacks.
    for (const char* f : kGameFaces) game = game || key == f;
    // Fontconfig calls are serialised by a lock of their own, apart from the FreeType lock.
    std::lock_guard<std::mutex> lock(fcMutex_);
    std::string utf8;
    // The name is looked up only when it converts strictly from CP932 to UTF-8.
    if (!game && !desc.face.empty() && Cp932ToUtf8Strict(desc.face, utf8) && FindFamily(utf8, out)) return true;
    if (FindFamily("IPAGothic", out)) return true;
    return FindJapanese(desc.pitch == FontPitch::Fixed, out);
  }

  std::shared_ptr<Shared> shared_;
  std::map<std::string, std::string> files_;
  std::mutex fcMutex_;
};

}  // namespace

// Null when FreeType or fontconfig fails to start; library is reset to null so Shared's destructor
// does not call FT_Done_FreeType.
std::shared_ptr<FreeTypeTextService> MakeFreeTypeTextService() {
  auto shared = std::make_shared<Shared>();
  if (FT_Init_FreeType(&shared->library) != 0) {
    shared->library = nullptr;
    return nullptr;
  }
  if (!FcInit()) return nullptr;
  return std::make_shared<Service>(std::move(shared));
}

}  // namespace plat
