/*
 * Draws the game's screen pictures into TPicture buffers: three bytes a pixel in B, G, R order
 * plus a separate alpha plane, with frames stacked as blocks of row.height rows. DrawNamedLook
 * picks a look by the picture's file name, trying the specific names first, then MoreLooks, then
 * the caption table, then a plain backdrop for any 640x480 picture; DrawPlainLook paints a
 * gradient whose hue comes from the name. All text goes through FontOf, one shared font cache
 * behind a mutex that accepts only the game's own face. Colours come from integer arithmetic and
 * name hashes, so a name always yields the same pixels. Without the face every text call draws
 * nothing, which DemoFontReady reports.
 */
#include "tools/mkdemo/DemoLook.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "plat/FreeTypeText.h"
#include "rtl/Sysutils.h"

namespace demo {

namespace {

// Glyphs of at most this em drawn on a clear ground are drawn solid.
constexpr int kSolidBelow = 24;

// The game's face, asked for by its family name: nothing else will do.
constexpr const char* kFace = "IPAGothic";

// FNV-1a 32 of the name: the seed of its hue.
uint32_t Hash(const std::string& s) {
  // For example, the empty string hashes to the offset basis itself.
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Shared by all text drawing. tried makes the service start only once. reason keeps the latest
// failure for DemoFontReady. bySize caches fonts by key, failures included as null entries.
struct Fonts {
  std::mutex mutex;
  std::shared_ptr<plat::FreeTypeTextService> service;
  bool tried = false;
  std::string reason;
  std::map<int, std::shared_ptr<const plat::Font>> bySize;
};

// Built on first use; every access to its fields happens under its mutex.
Fonts& TheFonts() {
  static Fonts fonts;
  return fonts;
}

// An exact, ASCII case-insensitive match: a resolved name with extra words, or of another length,
// counts as a different face.
bool SameFamily(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The game's face at an em of px pixels; null when it is not installed
// (the service would fall back to some other face, which would change
// every picture).
std::shared_ptr<const plat::Font> FontOf(int px, bool antiAliased = true) {
  Fonts& f = TheFonts();
  std::lock_guard<std::mutex> lock(f.mutex);
  // A failed start is not retried: tried stays set and every later call returns null.
  if (!f.tried) {
    f.tried = true;
    f.service = plat::MakeFreeTypeTextService();
    if (!f.service) f.reason = "FreeType cannot be started";
  }
  if (!f.service) return nullptr;
  // The key packs the size with the anti-alias flag: 12 px anti-aliased is 25 and solid is 24, so
  // the two never share an entry.
  const int key = px * 2 + (antiAliased ? 1 : 0);
  auto found = f.bySize.find(key);
  if (found != f.bySize.end()) return found->second;
  plat::FontDesc desc;
  desc.face = kFace;
  desc.height = -px;
  desc.antiAliased = antiAliased;
  std::shared_ptr<const plat::Font> font = f.service->Realise(desc);
  // Realise can resolve to another family; that font is rejected so no picture is drawn in a
  // substitute face.
  if (font && !SameFamily(font->Resolved(), kFace)) {
    f.reason = std::string("the font ") + kFace + " is not installed (found " + font->Resolved() +
               "); scripts/deps installs fonts-ipafont-gothic";
    font = nullptr;
  } else if (!font) {
    f.reason = std::string("the font ") + kFace + " cannot be loaded; scripts/deps installs fonts-ipafont-gothic";
  }
  // Null is cached too, so a size that failed is not realised again.
  f.bySize[key] = font;
  return font;
}

// The code points of CP932 text (the program's own and this file's
// literals' encoding).
std::u32string Decode(const std::string& cp932) {
  // The text is converted to UTF-8, then decoded by hand below.
  const std::string s = Cp932ToUtf8(cp932).c_str();
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = [&](size_t k) { return char32_t(uint8_t(s[k])); };
    const char32_t c = b(i);
    // The length comes from the lead byte. For example, E3 82 A2 is three bytes: 0x3 << 12 | 0x02
    // << 6 | 0x22 = U+30A2.
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // An incomplete sequence at the end stops decoding, and that sequence is dropped.
    if (i + n > s.size()) break;
    char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) v = v << 6 | (b(i + k) & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}

// Colours are 0xRRGGBB: shift 0 is blue, 8 green and 16 red.
uint8_t Channel(uint32_t rgb, int shift) { return uint8_t(rgb >> shift); }

// Per channel x + (y - x) * t / of: t = 0 gives a and t = of gives b. Mix(0, 0xFFFFFF, 1, 3) is
// 0x555555.
uint32_t Mix(uint32_t a, uint32_t b, int t, int of) {
  if (of <= 0) return a;
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int x = Channel(a, shift), y = Channel(b, shift);
    out |= uint32_t(x + (y - x) * t / of) << shift;
  }
  return out;
}

// Stores 0xRRGGBB as B, G, R bytes; points outside the picture are ignored, and alpha is left
// alone.
void LookPut(TPicture& p, int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  uint8_t* q = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  q[0] = uint8_t(rgb);
  q[1] = uint8_t(rgb >> 8);
  q[2] = uint8_t(rgb >> 16);
}

// Does no bounds check; every caller keeps x and y inside the picture.
uint32_t Get(const TPicture& p, int x, int y) {
  const uint8_t* q = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
}

void SetAlpha(TPicture& p, int x, int y, uint8_t a) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  p.alpha[size_t(y) * size_t(p.width) + size_t(x)] = a;
}

uint8_t AlphaAt(const TPicture& p, int x, int y) { return p.alpha[size_t(y) * size_t(p.width) + size_t(x)]; }

// A colour of the hue (0..359) at a lightness of 0..255, saturation
// 0..255: integer arithmetic only, so every machine draws the same.
uint32_t Hue(int hue, int light, int sat) {
  // Wraps any hue into 0..359: -30 becomes 330.
  hue = ((hue % 360) + 360) % 360;
  const int c = (255 - std::abs(2 * light - 255)) * sat / 255;
  const int hp = hue / 60, rem = hue % 60;
  // x rises through even sixths of the wheel and falls through odd ones; hue 30 gives x = c / 2.
  const int x = c * (hp % 2 == 0 ? rem : 60 - rem) / 60;
  int r = 0, g = 0, b = 0;
  switch (hp) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  // m lifts all three channels so the colour's midpoint sits at the requested lightness; the clamp
  // keeps rounding in 0..255.
  const int m = light - c / 2;
  const auto clamp = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return clamp(r + m) << 16 | clamp(g + m) << 8 | clamp(b + m);
}

// A vertical gradient over the rectangle.
void Gradient(TPicture& p, int left, int top, int w, int h, uint32_t from, uint32_t to) {
  // The first row is from and the last is to; for a one-row rectangle the divisor is 1, so that
  // row is from. Alpha is untouched.
  for (int y = 0; y < h; ++y) {
    const uint32_t c = Mix(from, to, y, std::max(h - 1, 1));
    for (int x = 0; x < w; ++x) LookPut(p, left + x, top + y, c);
  }
}

// A one-pixel outline on the rectangle's edge rows and columns; alpha is untouched.
void Rim(TPicture& p, int left, int top, int w, int h, uint32_t rgb) {
  for (int x = 0; x < w; ++x) LookPut(p, left + x, top, rgb), LookPut(p, left + x, top + h - 1, rgb);
  for (int y = 0; y < h; ++y) LookPut(p, left, top + y, rgb), LookPut(p, left + w - 1, top + y, rgb);
}

// A filled disc, its edge smoothed over one pixel.
void Disc(TPicture& p, int cx, int cy, int r, uint32_t rgb, bool opaque = false) {
  // The box reaches one pixel past r on every side to cover the smoothed edge.
  for (int y = cy - r - 1; y <= cy + r + 1; ++y)
    for (int x = cx - r - 1; x <= cx + r + 1; ++x) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const int in = r * r - d2;
      // in = r*r - d2. Pixels with in >= r are solid; in the band -r < in < r the colour blends
      // with t from 0 to 255. For r = 4 and d2 = 16, in = 0 and t = 127, half way.
      if (in >= r) {
        LookPut(p, x, y, rgb);
        if (opaque) SetAlpha(p, x, y, 255);
      } else if (in > -r) {
        const int t = (in + r) * 255 / (2 * r);
        LookPut(p, x, y, Mix(Get(p, x, y), rgb, t, 255));
        // Opaque discs keep the higher of the old alpha and the coverage, so overlapping edges
        // never lower it.
        if (opaque) SetAlpha(p, x, y, uint8_t(std::max<int>(AlphaAt(p, x, y), t)));
      }
    }
}

// An ellipse, filled.
void Ellipse(TPicture& p, int cx, int cy, int rx, int ry, uint32_t rgb, bool opaque) {
  for (int y = cy - ry; y <= cy + ry; ++y)
    for (int x = cx - rx; x <= cx + rx; ++x) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      const int64_t dx = x - cx, dy = y - cy;
      // The point is inside when dx^2 ry^2 + dy^2 rx^2 <= rx^2 ry^2. 64-bit arithmetic keeps these
      // products from overflowing for large radii.
      if (dx * dx * ry * ry + dy * dy * rx * rx > int64_t(rx) * rx * ry * ry) continue;
      LookPut(p, x, y, rgb);
      if (opaque) SetAlpha(p, x, y, 255);
    }
}

// The direction of an arrow button's words: 0 up, 1 down, 2 left, 3
// right; -1 for words.
int ArrowOf(const std::string& words) {
  // A byte-wise comparison: only words spelled exactly like these literals draw as a triangle.
  if (words == "▲") return 0;
  if (words == "▼") return 1;
  if (words == "←") return 2;
  if (words == "→") return 3;
  return -1;
}

// A solid triangle about (cx, cy), r from its centre to its tip.
void Triangle(TPicture& p, int cx, int cy, int r, int direction, uint32_t rgb) {
  // d runs from the base (-r) to the tip (+r), and half narrows from 3r/2 to 0. For r = 4 the base
  // row is 13 pixels and the tip 1.
  for (int d = -r; d <= r; ++d) {
    const int half = (r - d) * 3 / 4;
    for (int s = -half; s <= half; ++s) {
      switch (direction) {
        case 0: LookPut(p, cx + s, cy - d, rgb); break;
        case 1: LookPut(p, cx + s, cy + d, rgb); break;
        case 2: LookPut(p, cx - d, cy + s, rgb); break;
        default: LookPut(p, cx + d, cy + s, rgb); break;
      }
    }
  }
}

// Frame styles of buttons: how a state looks.
enum class State { Normal, Hover, Selected, Disabled, SelectedHover };

// top and bottom are the gradient's ends, rim the outline and ink the colour of words or arrows.
struct Style {
  uint32_t top, bottom, rim, ink;
};

// The selected states turn the hue 30 degrees and lighten it, so their ink is dark. Disabled is
// fixed grey whatever the hue.
Style StyleOf(State s, int hue) {
  switch (s) {
    case State::Hover: return {Hue(hue, 150, 170), Hue(hue, 95, 170), 0xFFD166, 0xFFFFFF};
    case State::Selected: return {Hue(hue + 30, 200, 200), Hue(hue + 30, 150, 200), 0xFFFFFF, 0x202030};
    case State::SelectedHover: return {Hue(hue + 30, 225, 220), Hue(hue + 30, 170, 220), 0xFFD166, 0x101020};
    case State::Disabled: return {0x6A6A70, 0x505058, 0x808088, 0xA8A8B0};
    default: return {Hue(hue, 90, 120), Hue(hue, 50, 120), Hue(hue, 140, 100), 0xF2F2FF};
  }
}

// A button frame: gradient, rim, words (centred, or from the left edge
// when left is set).
void Button(TPicture& p, int left, int top, int w, int h, const std::string& words, State s, int hue,
            bool leftAligned = false) {
  // The whole rectangle is made opaque; the hover states get a second, inner rim.
  const Style st = StyleOf(s, hue);
  Gradient(p, left, top, w, h, st.top, st.bottom);
  Rim(p, left, top, w, h, st.rim);
  if (s == State::Hover || s == State::SelectedHover) Rim(p, left + 1, top + 1, w - 2, h - 2, st.rim);
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) SetAlpha(p, x, y, 255);
  if (words.empty()) return;
  const auto arrow = ArrowOf(words);
  if (arrow >= 0) {
    // The arrow's radius is a quarter of the shorter side, at least 2: a 40x20 button gives 5.
    Triangle(p, left + w / 2, top + h / 2, std::max(std::min(w, h) / 4, 2), arrow, st.ink);
    return;
  }
  // The size starts at min(h - 8, 16) and shrinks until the words fit inside a margin of 16
  // (left-aligned) or 8, but not below 8. Without the font WordsWidth is 0, so no shrinking
  // happens.
  int px = std::min(h - 8, 16);
  while (px > 8 && WordsWidth(words, px) > w - (leftAligned ? 16 : 8)) --px;
  if (leftAligned) {
    // Left-aligned words start 10 pixels in and are centred vertically on the em.
    DrawWords(p, left + 10, top + (h - px) / 2, words, px, st.ink);
  } else {
    DrawCentredWords(p, left, top, w, h, words, px, st.ink);
  }
}

// A strip of buttons: one frame a state, in the order the screen's
// buttons pick them.
void ButtonStrip(TPicture& p, int w, int h, const std::string& words, const std::vector<State>& states, int hue,
                 bool leftAligned = false) {
  // Strips longer than the states run through them again.
  for (int i = 0; (i + 1) * h <= p.height; ++i)
    Button(p, 0, i * h, w, h, words, states[size_t(i) % states.size()], hue, leftAligned);
}

// A button's frames are groups by state, in the order rest, in focus,
// selected, pressed, disabled, each group as long as the button asks:
// three frames (rest, in focus, pressed), four (rest, in focus or
// selected, selected or pressed, disabled), five (rest, in focus,
// selected, pressed, disabled) and the in-game menu's (rest, three frames
// of focus, disabled).
const std::vector<State> kThree = {State::Normal, State::Hover, State::Selected};
// Also drives each configuration sheet button frame by frame.
const std::vector<State> kFour = {State::Normal, State::Hover, State::Selected, State::Disabled};
// kFive and kMenu have five entries; StatesOf hands out kFive for five blocks.
const std::vector<State> kFive = {State::Normal, State::Hover, State::Selected, State::SelectedHover,
                                  State::Disabled};
// Chosen by DrawNamedLook for every Menu0 picture, whatever its block count.
const std::vector<State> kMenu = {State::Normal, State::Hover, State::SelectedHover, State::Hover,
                                  State::Disabled};
// The list for any other block count; ButtonStrip cycles through it when the strip has more
// frames.
const std::vector<State> kSix = {State::Normal, State::Hover, State::Selected,
                                 State::Disabled, State::SelectedHover, State::Hover};

// Three, four and five blocks have their own lists; every other count, 0 and 6 included, gets
// kSix.
const std::vector<State>& StatesOf(int blocks) {
  switch (blocks) {
    case 3: return kThree;
    case 4: return kFour;
    case 5: return kFive;
    default: return kSix;
  }
}

// A digit strip: frame n shows the text of texts[n] in light ink with a
// dark outline, on a clear ground (alpha pictures) or a dark panel.
void DigitStrip(TPicture& p, int w, int h, int frames, const std::function<std::string(int)>& text, int px,
                uint32_t ink, uint32_t ground, bool clearGround, int cellW = 0) {
  // By default the text is centred across the whole width; a narrower cellW centres it within the
  // left cellW pixels.
  if (cellW <= 0) cellW = w;
  for (int f = 0; f < frames; ++f) {
    const int top = f * h;
    for (int y = top; y < top + h; ++y)
      for (int x = 0; x < w; ++x) {
        // Each frame's ground and alpha are reset before its text is drawn.
        LookPut(p, x, y, ground);
        SetAlpha(p, x, y, clearGround ? 0 : 255);
      }
    const std::string t = text(f);
    const int tw = WordsWidth(t, px);
    // x0 can go negative for text wider than the cell; DrawWords drops pixels outside the picture.
    const int x0 = (cellW - tw) / 2, y0 = top + (h - px) / 2;
    DrawOutlinedWords(p, x0, y0, t, px, ink, 0x101018, clearGround);
  }
}

// A soft landscape: sky gradient, a sun, two rows of hills.
void Landscape(TPicture& p, int top, int w, int h, int hue, bool night) {
  // hue % 30 shifts the sky within a 30-degree band; the night colours are darker blues.
  const uint32_t skyTop = night ? Hue(225 + hue % 30, 30, 150) : Hue(200 + hue % 30, 150, 150);
  const uint32_t skyBottom = night ? Hue(260 + hue % 30, 80, 120) : Hue(10 + hue % 30, 215, 170);
  Gradient(p, 0, top, w, h, skyTop, skyBottom);
  // The sun sits four fifths across and a seventh down, with radius h / 16. It is drawn without
  // opaque, so alpha is kept.
  Disc(p, w * 4 / 5, top + h / 7, h / 16, night ? 0xF4F0D8 : 0xFFF2C0);
  for (int layer = 0; layer < 2; ++layer) {
    const uint32_t c = night ? Hue(230 + 20 * layer, 40 + 20 * layer, 80)
                             : Hue(100 + hue % 40 + 20 * layer, 120 - 30 * layer, 80);
    for (int x = 0; x < w; ++x) {
      // Hills from a sum of two slow waves, integer-only.
      const int wave = int(std::lround(14.0 * std::sin((x + 97 * layer) / (55.0 + 20 * layer)) +
                                       9.0 * std::sin((x + 13 * layer) / 23.0)));
      // The ridge sits h/6 above the bottom, the second layer h/14 lower; the waves move it by up
      // to 23 pixels. Clamping to top keeps a high ridge inside the rectangle.
      const int ridge = top + h - h / 6 + layer * h / 14 + wave;
      for (int y = std::max(ridge, top); y < top + h; ++y) LookPut(p, x, y, c);
    }
  }
}

// The screens' titles and labels written on their own backgrounds.
struct Caption {
  // name is the picture the caption belongs to (empty for the configuration labels); x and y place
  // the text; px is its em size.
  const char* name;
  int x, y, px;
  const char* words;
};

// Each entry's words are drawn in outline over Backdrop when DrawNamedLook reaches the caption
// step.
constexpr Caption kCaptions[] = {
    {"SaveSaveScreen.png", 24, 14, 22, "セーブ"},
    {"SaveLoadScreen.png", 24, 14, 22, "ロード"},
    {"MusicScreen.png", 24, 14, 22, "ミュージック"},
    {"AlbumBG1.png", 24, 14, 22, "アルバム"},
    {"AlbumBG2.png", 24, 14, 22, "アルバム"},
    {"SSelBG.png", 24, 8, 22, "フリープレイ"},
    {"RankBGRanking.png", 24, 14, 22, "ランキング"},
    {"RankBGNetSel.png", 24, 14, 22, "ネットランキング"},
    {"RankBGNetRank.png", 24, 14, 22, "ネットランキング"},
    {"CfgBack.png", 24, 12, 20, "設定"},
};

// The configuration screen's control names, left of each row.
constexpr Caption kConfigLabels[] = {
    {"", 24, 45, 14, "システム"},    {"", 24, 79, 12, "BGM"},          {"", 24, 96, 12, "ボイス"},
    {"", 24, 113, 12, "効果音"},     {"", 24, 130, 12, "環境音"},      {"", 24, 158, 12, "画面"},
    {"", 24, 186, 12, "フレーム"},   {"", 24, 257, 14, "アドベンチャー"}, {"", 24, 290, 12, "文字速度"},
    {"", 24, 324, 12, "見本"},       {"", 24, 346, 12, "窓の透明度"},  {"", 24, 377, 12, "オート待ち"},
    {"", 24, 404, 12, "エフェクト"}, {"", 24, 432, 12, "場所の表示"},  {"", 344, 45, 14, "演奏"},
    {"", 344, 87, 12, "演奏音量"},   {"", 344, 105, 12, "キー音量"},   {"", 344, 139, 12, "自動(物語)"},
    {"", 344, 167, 12, "自動(フリー)"}, {"", 344, 200, 12, "難易度"},  {"", 344, 259, 12, "歌詞"},
    {"", 344, 342, 12, "アニメ"},    {"", 344, 370, 12, "タイミング"},
};

// The configuration screen's sliders (their top left).
constexpr std::pair<int, int> kSliderTracks[] = {{147, 79},  {147, 96},  {147, 113}, {147, 130}, {147, 290},
                                                 {147, 346}, {147, 377}, {467, 87},  {467, 105}};

// Each block gets a gradient and five faint rings. Their places and sizes come from hashing the
// name with the ring number, so a name always gets the same rings.
void Backdrop(const ScreenPicture& row, TPicture& p, int hue) {
  // The save screens write their slots in dark ink: a light ground.
  const bool light = row.name == "SaveSaveScreen.png" || row.name == "SaveLoadScreen.png";
  // At least one block is drawn, even when blocks is 0.
  for (int b = 0; b < std::max(row.blocks, 1); ++b) {
    const int top = b * row.height;
    if (light)
      Gradient(p, 0, top, row.width, row.height, 0xF4ECDC, 0xD8CCB4);
    else
      Gradient(p, 0, top, row.width, row.height, Hue(hue + 10 * b, 70, 90), Hue(hue + 30 + 10 * b, 25, 90));
    // A few soft rings, dim.
    for (int i = 0; i < 5; ++i) {
      // The low bits place x, the bits from 12 up place y within the block, and the top byte sets
      // a radius of 20..79.
      const uint32_t h = Hash(row.name + std::to_string(i));
      const int cx = int(h % uint32_t(row.width)), cy = top + int((h >> 12) % uint32_t(row.height));
      const int r = 20 + int((h >> 24) % 60u);
      for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
          // Rings are clipped to their own block so they never spill into the next frame.
          if (x < 0 || x >= row.width || y < top || y >= top + row.height) continue;
          const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (d2 > r * r) continue;
          // Each pixel brightens toward white by up to 18/255 at the centre, fading to nothing at
          // the rim.
          LookPut(p, x, y, Mix(Get(p, x, y), 0xFFFFFF, 18 * (r * r - d2) / (r * r), 255));
        }
    }
  }
}

bool Is(const std::string& name, const char* want) { return name == want; }

// rfind from position 0 only tests the prefix, so the rest of the string is never scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The words of the buttons, by picture.
const std::map<std::string, std::string>& ButtonWords() {
  // Keyed by exact file name; a hit sends the picture to ButtonStrip.
  static const std::map<std::string, std::string> words = {
      {"TitleStart.png", "はじめから"},     {"TitleLoad.png", "つづきから"},
      {"TitleAlbum.png", "アルバム"},       {"TitleMusic.png", "ミュージック"},
      {"TitleFree.png", "フリープレイ"},    {"TitleRanking.png", "ランキング"},
      {"TitleInternet.png", "ネットランキング"}, {"TitleOption.png", "設定"},
      {"TitleQuit.png", "終了"},            {"TitleDacapo.png", "最初から"},
      {"TitleAlfine.png", "終章から"},      {"ExitYes.png", "はい"},
      {"ExitNo.png", "いいえ"},             {"Menu01.png", "ウィンドウを消す"},
      {"Menu02.png", "スキップ"},           {"Menu03.png", "オート"},
      {"Menu04.png", "バックログ"},         {"Menu05.png", "セーブ"},
      {"Menu06.png", "ロード"},             {"Menu07.png", "設定"},
      {"Menu08.png", "タイトルへ"},         {"Menu09.png", "終了"},
      {"SaveSaveBtn.png", "セーブ"},        {"SaveLoadBtn.png", "ロード"},
      {"SaveCloseBtn.png", "閉じる"},       {"SaveScrollUp.png", "▲"},
      {"SaveScrollDown.png", "▼"},          {"BacklogUp.png", "▲"},
      {"BacklogDown.png", "▼"},             {"RankBtnSongsel.png", "曲選択"},
      {"RankBtnEasy.png", "Easy"},          {"RankBtnNormal.png", "Normal"},
      {"RankBtnHard.png", "Hard"},          {"RankBtnBack.png", "←"},
      {"RankBtnNext.png", "→"},             {"RankBtnUpload.png", "送信"},
      {"RankBtnExit.png", "戻る"},          {"RankBtnOK.png", "OK"},
      {"MusicBtnBack.png", "≪"},           {"MusicBtnPlay.png", "♪"},
      {"MusicBtnStop.png", "■"},            {"MusicBtnNext.png", "≫"},
      {"MusicBtnOneRep.png", "1"},          {"MusicBtnAllRep.png", "A"},
      {"MusicBtnExit.png", "戻る"},         {"AlbumBtnExit.png", "戻る"},
      {"AlbumP1.png", "1"},                 {"AlbumP2.png", "2"},
      {"AlbumP3.png", "3"},                 {"SSelBtnBack.png", "← 前"},
      {"SSelBtnNext.png", "次 →"},          {"SSelBtnPlay.png", "演奏"},
      {"SSelBtnExit.png", "戻る"},          {"MesHide.png", "×"},
      {"MesAuto.png", "A"},                 {"MesSkip.png", "S"},
  };
  return words;
}

// The configuration sheet's buttons' words, part by part.
constexpr const char* kConfigButtons[15] = {"フル",   "ウィンドウ", "非同期", "30fps",  "通常",
                                            "簡易",   "ON",        "OFF",    "Easy",   "Hard",
                                            "高画質", "サウンド",  "タイマー", "標準", "閉じる"};

// The key letters by key number, as the performance reads the keys.
constexpr const char* kKeyRows[3] = {"ASDFJKL;GH", "QWERUIOPTY", "ZXCVM,./BN"};

// Parts are drawn by index: 0..14 are four-state buttons with kConfigButtons words, 15 is a
// numbered cell, and the rest are knob and arrow frames. Alpha is cleared first, so only the parts
// are opaque.
void ConfigSheet(const ScreenPicture& row, TPicture& p) {
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  for (size_t i = 0; i < row.parts.size(); ++i) {
    const ScreenPicture::Part& part = row.parts[i];
    for (int f = 0; f < part.frames; ++f) {
      const int top = part.top + f * part.height;
      if (i < 15) {
        // The hue is fixed at 215; frame f takes its state from kFour, cycling past four frames.
        Button(p, part.left, top, part.width, part.height, kConfigButtons[i], kFour[size_t(f) % kFour.size()], 215);
      } else if (i == 15) {
        // The number is drawn in a picture of its own size and then copied, so any glyph pixel
        // past the cell is dropped instead of landing on a neighbouring part.
        TPicture cell;
        cell.width = part.width;
        cell.height = part.height;
        cell.bgr.assign(size_t(cell.width) * size_t(cell.height) * 3, 0);
        cell.alpha.assign(size_t(cell.width) * size_t(cell.height), 255);
        Gradient(cell, 0, 0, cell.width, cell.height, 0x283044, 0x181C28);
        // Each frame shows its own index f at 10 px.
        DrawCentredWords(cell, 0, 0, cell.width, cell.height, std::to_string(f), 10, 0xF0F4FF);
        for (int y = 0; y < part.height; ++y)
          for (int x = 0; x < part.width; ++x) {
            LookPut(p, part.left + x, top + y, Get(cell, x, y));
            SetAlpha(p, part.left + x, top + y, 255);
          }
      } else {
        // The knob and the two arrows: a state a shade.
        const int light = 120 + 30 * f;
        // Lightness rises 30 a frame, 120, 150, 180 and so on, so each state is a brighter shade.
        Gradient(p, part.left, top, part.width, part.height, Hue(40, light + 40, 200), Hue(40, light, 200));
        Rim(p, part.left, top, part.width, part.height, Hue(40, 60, 120));
        for (int y = 0; y < part.height; ++y)
          for (int x = 0; x < part.width; ++x) SetAlpha(p, part.left + x, top + y, 255);
        if (i > 16) {
          // An arrow head, pointing left or right.
          const int cy = top + part.height / 2;
          for (int d = 0; d < 4; ++d)
            for (int y = cy - d; y <= cy + d; ++y) {
              // For part 17 the columns start 3 pixels in and move right as the rows widen, so the
              // head points left; later parts mirror it to point right.
              const int x = i == 17 ? part.left + 3 + d : part.left + part.width - 4 - d;
              LookPut(p, x, y, 0x202020);
            }
        }
      }
    }
  }
}

// The key letters: a light key cap a cell, the key's letter on it.
void KeyLetters(const ScreenPicture& row, TPicture& p) {
  // Part i takes kKeyRows[(i / 10) % 3][i % 10]: part 12 is row 1, letter E. The cap hue turns 40
  // degrees each row of ten.
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  for (size_t i = 0; i < row.parts.size(); ++i) {
    const ScreenPicture::Part& part = row.parts[i];
    const int n = int(i);
    const std::string letter(1, kKeyRows[(n / 10) % 3][n % 10]);
    const uint32_t cap = Hue(200 + 40 * (n / 10), 235, 120);
    // The bottom of the cap is a third of the way toward grey.
    Gradient(p, part.left, part.top, part.width, part.height, cap, Mix(cap, 0x808890, 1, 3));
    Rim(p, part.left, part.top, part.width, part.height, 0x303848);
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x) SetAlpha(p, part.left + x, part.top + y, 255);
    // The letter is centred one pixel below the middle.
    DrawCentredWords(p, part.left, part.top + 1, part.width, part.height, letter, 18, 0x101828);
  }
}

// The note glyphs: a round note head with a stem, a colour a glyph; the
// top row's stems stand on the head, the key letter goes below the head.
void NoteGlyphs(const ScreenPicture& row, TPicture& p) {
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  for (size_t i = 0; i < row.parts.size(); ++i) {
    const ScreenPicture::Part& part = row.parts[i];
    // The hue steps 36 degrees a glyph, so ten glyphs go once round the wheel.
    const uint32_t c = Hue(int(i) * 36, 150, 200);
    const uint32_t rim = Hue(int(i) * 36, 70, 200);
    // A soft card behind the note, so the whole cell is opaque.
    Gradient(p, part.left, part.top, part.width, part.height, Hue(int(i) * 36, 235, 90), Hue(int(i) * 36, 205, 90));
    Rim(p, part.left, part.top, part.width, part.height, rim);
    for (int y = 0; y < part.height; ++y)
      for (int x = 0; x < part.width; ++x) SetAlpha(p, part.left + x, part.top + y, 255);
    // The first five parts are the top row: the head is 30 pixels down there and 40 in the rest.
    const bool top = i < 5;
    const int headY = top ? part.top + 30 : part.top + 40;
    // A radius-9 disc under a radius-7 one leaves a two-pixel ring.
    Disc(p, part.left + 13, headY, 9, rim);
    Disc(p, part.left + 13, headY, 7, c);
    const int stemX = part.left + 20;
    // A two-pixel stem from 26 to 2 pixels above the head's centre; rows at or above the part's
    // top are skipped.
    for (int y = headY - 26; y < headY - 2; ++y)
      for (int x = stemX; x < stemX + 2; ++x)
        if (y > part.top) LookPut(p, x, y, rim);
  }
}

// The character: a soft silhouette with a face; its eyes and mouth are
// frames of their own laid over it.
void Character(TPicture& p) {
  // Alpha is cleared, and each opaque ellipse then sets it, so only the figure shows. Order
  // matters: later ellipses cover earlier ones, so the face hides the back hair and the fringe
  // covers the face's top.
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  const uint32_t hair = 0x3A2E4A, skin = 0xF6DCC8, dress = 0x4F7BB8;
  Ellipse(p, 100, 330, 80, 110, dress, true);       // the body
  Ellipse(p, 100, 225, 26, 20, skin, true);         // the neck
  Ellipse(p, 100, 110, 70, 88, hair, true);         // the hair behind
  Ellipse(p, 100, 120, 52, 66, skin, true);         // the face
  Ellipse(p, 100, 62, 60, 28, hair, true);          // the fringe
  Ellipse(p, 62, 138, 8, 5, 0xF4B8B0, true);        // cheeks
  Ellipse(p, 138, 138, 8, 5, 0xF4B8B0, true);
}

// Eyes (open, half, shut) and mouths (closed, open, wide), 48x16 frames,
// drawn at the character's eye and mouth places.
void FaceFrames(TPicture& p, bool eyes) {
  // Three 48x16 frames stacked; each is filled with opaque skin first, so the whole frame hides
  // what lies under it.
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  const uint32_t skin = 0xF6DCC8;
  for (int f = 0; f < 3; ++f) {
    const int top = f * 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 48; ++x) {
        LookPut(p, x, top + y, skin);
        SetAlpha(p, x, top + y, 255);
      }
    if (eyes) {
      for (const int cx : {12, 36}) {
        // Vertical eye radius 6, 3 and 1 for open, half and shut; only the open eye gets a
        // highlight.
        const int ry = f == 0 ? 6 : f == 1 ? 3 : 1;
        Ellipse(p, cx, top + 8, 5, ry, 0x2A2040, true);
        if (f == 0) Disc(p, cx + 1, top + 6, 1, 0xFFFFFF);
      }
    } else {
      // The mouth grows from 1 to 3 to 5 rows high and from 6 to 8 wide across the frames.
      const int ry = f == 0 ? 1 : f == 1 ? 3 : 5;
      Ellipse(p, 24, top + 8, 6 + f, ry, 0xB04858, true);
    }
  }
}

void TitleBack(TPicture& p) {
  // A fixed hue of 300 and fixed text places, independent of the name's hash.
  Landscape(p, 0, p.width, p.height, 300, false);
  DrawOutlinedWords(p, 300, 392, "ヴェッサリン", 36, 0xFFFFFF, 0x503060);
  DrawOutlinedWords(p, 304, 436, "体験版", 16, 0xFFF0D0, 0x503060);
}

// The seed restarts at 7 in every block, so all blocks get the same 80 star places in their top
// two thirds. The colour pattern (s + b) % 3 differs from block to block.
void NightSky(const ScreenPicture& row, TPicture& p) {
  for (int b = 0; b < std::max(row.blocks, 1); ++b) {
    const int top = b * row.height;
    Gradient(p, 0, top, row.width, row.height, 0x0A1030, 0x30285A);
    uint32_t seed = 7;
    for (int s = 0; s < 80; ++s) {
      seed = seed * 1103515245u + 12345u;
      const int x = int((seed >> 8) % uint32_t(row.width));
      seed = seed * 1103515245u + 12345u;
      const int y = int((seed >> 8) % uint32_t(row.height * 2 / 3));
      LookPut(p, x, top + y, (s + b) % 3 == 0 ? 0xFFFFFF : 0xB0B8E0);
    }
  }
}

// The ending's sprites: the character as a tiny figure in three poses
// with four wing beats, and the shot and the bomb.
void EndingSprites(const ScreenPicture& row, TPicture& p) {
  // For ED_Tirune, f % 4 sets the wing height to 4, 6, 8 or 10, and the part index turns the body
  // hue 60 degrees. Other pictures draw a small pale disc for part 0 and a larger one for the
  // rest.
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  for (size_t i = 0; i < row.parts.size(); ++i) {
    const ScreenPicture::Part& part = row.parts[i];
    for (int f = 0; f < part.frames; ++f) {
      const int top = part.top + f * part.height, cx = part.left + part.width / 2, cy = top + part.height / 2;
      if (row.name == "ED_Tirune.png") {
        const int wing = 4 + (f % 4) * 2;
        Ellipse(p, cx - 8, cy - 2, 6, wing, 0xE8F0FF, true);
        Ellipse(p, cx + 8, cy - 2, 6, wing, 0xE8F0FF, true);
        Ellipse(p, cx, cy + 4, 5, 8, Hue(int(i) * 60 + 200, 140, 160), true);
        Ellipse(p, cx, cy - 7, 5, 5, 0xF6DCC8, true);
      } else {
        Disc(p, cx, cy, i == 0 ? 4 : 7, i == 0 ? 0xFFF0A0 : 0xFF8060, true);
      }
    }
  }
}

// Only a three-pixel border (edge 0..2) is made opaque; the inside stays clear. Each block is
// lighter and warmer than the last.
void NameFrame(const ScreenPicture& row, TPicture& p) {
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  for (int b = 0; b < row.blocks; ++b) {
    const uint32_t c = Hue(45 + 10 * b, 140 + 20 * b, 230);
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) {
        const int edge = std::min({x, y, row.width - 1 - x, row.height - 1 - y});
        if (edge > 2) continue;
        LookPut(p, x, b * row.height + y, c);
        SetAlpha(p, x, b * row.height + y, 255);
      }
  }
}

// The date and time windows' ground.
constexpr uint32_t kPlate = 0x1C2438;

// Frame n shows day n % 7, with frame 0 first in the list.
std::string CalWeekday(int n) {
  static const char* const days[] = {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"};
  return days[n % 7];
}


// A highlight laid over text: a translucent band with a brighter rim.
void Highlight(const ScreenPicture& row, TPicture& p) {
  // Covers the picture's first block only and does not clear alpha. The rim gets alpha 220 and the
  // inside 80, a value SaveSelect looks for.
  for (int y = 0; y < row.height; ++y)
    for (int x = 0; x < row.width; ++x) {
      const bool rim = x == 0 || y == 0 || x == row.width - 1 || y == row.height - 1;
      LookPut(p, x, y, rim ? 0xFFE890 : Mix(0xFFE070, 0xFFB040, y, row.height));
      SetAlpha(p, x, y, rim ? 220 : 80);
    }
}

// The mouse pointer: an arrow with its tip at the top left.
void Pointer(TPicture& p, int variant) {
  // variant mixes the fill from white toward yellow: 0 is white, 8 full yellow, 4 half way.
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  const uint32_t fill = Mix(0xFFFFFF, 0xFFE070, variant, 8);
  for (int y = 0; y < 22; ++y) {
    // The right edge grows two thirds of a pixel a row for the first 16 rows, then narrows to row
    // 21.
    const int right = y < 16 ? y * 2 / 3 : (21 - y);
    for (int x = 0; x <= right + 1; ++x) {
      const bool edge = x == 0 || x >= right || y == 0 || (y >= 15 && y <= 16);
      LookPut(p, x, y, edge ? 0x101018 : fill);
      SetAlpha(p, x, y, 255);
    }
  }
  // The tail.
  for (int y = 14; y < 26; ++y)
    for (int x = 5 + (y - 14) / 3; x < 10 + (y - 14) / 3; ++x) {
      // The tail's outline is its first and last column and its bottom row.
      const bool edge = x == 5 + (y - 14) / 3 || x == 9 + (y - 14) / 3 || y == 25;
      LookPut(p, x, y, edge ? 0x101018 : fill);
      SetAlpha(p, x, y, 255);
    }
}

// A small dancer: head, body and arms, two poses.
void Dancer(const ScreenPicture& row, TPicture& p) {
  // Block 0 has the arms lifted by 10 and every other block lowered by 6; each arm is 14 small
  // dots.
  std::fill(p.alpha.begin(), p.alpha.end(), 0);
  for (int b = 0; b < row.blocks; ++b) {
    const int top = b * row.height, cx = row.width / 2;
    Ellipse(p, cx, top + 58, 14, 26, 0xE86A8A, true);
    Ellipse(p, cx, top + 22, 11, 12, 0xF6DCC8, true);
    Ellipse(p, cx, top + 15, 12, 7, 0x3A2E4A, true);
    for (int side : {-1, 1}) {
      const int lift = b == 0 ? 10 : -6;
      for (int i = 0; i < 14; ++i) {
        // side flips the sign, so one arm tilts up and the other down by up to lift over its 14
        // dots.
        const int x = cx + side * (12 + i), y = top + 44 - side * lift * i / 14;
        Ellipse(p, x, y, 2, 2, 0xF6DCC8, true);
      }
      Ellipse(p, cx + side * 7, top + 88, 3, 7, 0x3A2E4A, true);
    }
  }
}

bool MoreLooks(const ScreenPicture& row, TPicture& p) {
  const std::string& n = row.name;
  // Matches Cursor plus one character: Cursor3 gives variant 3. The comma returns true once the
  // picture is drawn.
  if (StartsWith(n, "Cursor") && n.size() == 7) return Pointer(p, n[6] - '0'), true;
  if (Is(n, "SelCursor.png") || Is(n, "MusicSelect.png") || Is(n, "RankCursor.png")) return Highlight(row, p), true;
  if (Is(n, "SaveSelect.png")) {
    Highlight(row, p);
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) SetAlpha(p, x, y, AlphaAt(p, x, y) == 80 ? 0 : 220);
    return true;
  }
  if (Is(n, "StageMaskT.png") || Is(n, "StageMaskB.png")) {
    const bool top = Is(n, "StageMaskT.png");
    Gradient(p, 0, 0, row.width, row.height, top ? 0x08080C : 0x18182A, top ? 0x18182A : 0x08080C);
    // The masks are fully opaque.
    std::fill(p.alpha.begin(), p.alpha.end(), 255);
    return true;
  }
  if (Is(n, "MesBack.png")) return Gradient(p, 0, 0, row.width, row.height, 0x283258, 0x161C34), true;
  if (Is(n, "MesFrame.png") || Is(n, "SelWindow.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0x9CA8D8, 0x6070A8);
    Rim(p, 0, 0, row.width, row.height, 0xE8ECFF);
    if (Is(n, "SelWindow.png")) Gradient(p, 6, 6, row.width - 12, row.height - 12, 0x283258, 0x161C34);
    return true;
  }
  if (Is(n, "MusicSongName.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0x243050, 0x161C30);
    // Nineteen lines: twelve in the left column and seven at x 284, 28 pixels apart.
    static const int kTracks[] = {29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 30};
    for (int i = 0; i < 19; ++i) {
      const int x = i < 12 ? 0 : 284, y = 28 * (i < 12 ? i : i - 12);
      char line[48];
      std::snprintf(line, sizeof line, "%02d  Track %02d", i + 1, kTracks[i]);
      DrawWords(p, x + 12, y + 3, line, 14, 0xE8ECFF);
    }
    return true;
  }
  if (Is(n, "SongGclef.png")) {
    std::fill(p.alpha.begin(), p.alpha.end(), 0);
    // A 120-pixel note centred across the width, outlined on a clear ground.
    DrawOutlinedWords(p, (row.width - WordsWidth("♪", 120)) / 2, 50, "♪", 120, 0xFFE8A0, 0x302018, true);
    return true;
  }
  if (Is(n, "dancer.png")) return Dancer(row, p), true;
  if (Is(n, "stage.jpg")) {
    Gradient(p, 0, 0, row.width, row.height / 2, 0x1A1030, 0x402858);
    Gradient(p, 0, row.height / 2, row.width, row.height - row.height / 2, 0x5A3A28, 0x2A1A10);
    for (int y = 0; y < row.height / 2; ++y)
      for (int x = 0; x < row.width; ++x) {
        const int d = std::abs(x - row.width / 2) - y / 2;
        // d is the distance from the centre line minus y/2, so the light widens downward; the
        // blend is at most 60/200.
        if (d < 60) LookPut(p, x, y, Mix(Get(p, x, y), 0xFFF0C0, 60 - std::max(d, 0), 200));
      }
    return true;
  }
  if (Is(n, "curtain.png")) {
    for (int y = 0; y < row.height; ++y)
      for (int x = 0; x < row.width; ++x) {
        // The folds swing lightness by up to 30 either side of 90.
        const int fold = int(std::lround(60.0 * std::sin(x / 9.0)));
        LookPut(p, x, y, Hue(350, 90 + fold / 2, 200));
      }
    return true;
  }
  if (StartsWith(n, "SongFrame") || Is(n, "SongScoreFrame.bmp")) {
    Gradient(p, 0, 0, row.width, row.height, 0x3A2C50, 0x1E1630);
    Rim(p, 0, 0, row.width, row.height, 0xD8B060);
    return true;
  }
  if (Is(n, "SongSheet.bmp")) {
    Gradient(p, 0, 0, row.width, row.height, 0xFFF8E8, 0xF0E4C8);
    // Five staff lines, 24 pixels apart from row 40.
    for (int line = 0; line < 5; ++line)
      for (int x = 0; x < row.width; ++x) LookPut(p, x, 40 + 24 * line, 0xB0A088);
    return true;
  }
  if (Is(n, "SongHitLamp.bmp")) {
    Gradient(p, 0, 0, row.width, row.height, 0x1E1630, 0x1E1630);
    Disc(p, row.width / 2, row.height / 2, 10, 0xFF8040);
    Disc(p, row.width / 2, row.height / 2, 6, 0xFFE0A0);
    return true;
  }
  if (Is(n, "MapFrame.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0xE8DCB8, 0xC8B890);
    for (int x = 0; x < row.width; ++x) {
      const int river = 300 + int(std::lround(40.0 * std::sin(x / 70.0)));
      for (int y = river; y < river + 14; ++y) LookPut(p, x, y, 0x88B0D0);
    }
    for (int y = 0; y < row.height; y += 60)
      for (int x = 0; x < row.width; ++x) LookPut(p, x, y, 0xD8CCA8);
    for (int x = 0; x < row.width; x += 60)
      for (int y = 0; y < row.height; ++y) LookPut(p, x, y, 0xD8CCA8);
    return true;
  }
  if (Is(n, "RankNote.png")) {
    // A note that bobs, a frame a step.
    for (int b = 0; b < row.blocks; ++b) {
      const int top = b * row.height;
      Gradient(p, 0, top, row.width, row.height, 0x283258, 0x161C34);
      // The note rises then falls back: blocks 0..4 lift 0..4, then 5..8 lift 3, 2, 1, 0.
      const int lift = b < 5 ? b : 8 - b;
      DrawWords(p, (row.width - WordsWidth("♪", 16)) / 2, top + 8 - lift, "♪", 16, 0xFFE070);
    }
    return true;
  }
  if (Is(n, "RankCaret.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0xF0F0FF, 0xF0F0FF);
    // The second gradient starts at row.height, a dark frame under the light one; rows past the
    // picture are dropped by LookPut.
    Gradient(p, 0, row.height, row.width, row.height, 0x202838, 0x202838);
    return true;
  }
  if (Is(n, "ED_Logo.bmp")) {
    Gradient(p, 0, 0, row.width, row.height, 0x0A1030, 0x30285A);
    DrawCentredWords(p, 0, 180, row.width, 60, "ヴェッサリン", 48, 0xFFFFFF);
    DrawCentredWords(p, 0, 250, row.width, 30, "おしまい", 20, 0xFFE8A0);
    return true;
  }
  if (Is(n, "Wait.bmp")) {
    Gradient(p, 0, 0, row.width, row.height, 0x283258, 0x161C34);
    DrawCentredWords(p, 0, 0, row.width, row.height, "しばらくお待ちください", 16, 0xFFFFFF);
    return true;
  }
  if (Is(n, "Wait.bmp frame")) {
    for (int b = 0; b < row.blocks; ++b) {
      Gradient(p, 0, b * row.height, row.width, row.height, 0x161C34, 0x161C34);
      // Block b lights dots 0..b, so each frame shows one more.
      for (int i = 0; i < 11; ++i)
        Disc(p, 20 + i * 20, b * row.height + row.height / 2, 4, i <= b ? 0xFFE070 : 0x404868);
    }
    return true;
  }
  if (Is(n, "Cap_Logo.png") || Is(n, "Cap_Copy.png")) {
    std::fill(p.alpha.begin(), p.alpha.end(), 0);
    // Fully opaque letters on a clear ground.
    DrawOutlinedWords(p, 2, 1, Is(n, "Cap_Logo.png") ? "VL" : "(C) demo", 13, 0xFFFFFF, 0x101018, true);
    return true;
  }
  return false;
}
}  // namespace

// FontOf takes the mutex itself, so the lock here is taken only after it returns.
bool DemoFontReady(std::string& reason) {
  if (FontOf(12) != nullptr) return true;
  Fonts& f = TheFonts();
  std::lock_guard<std::mutex> lock(f.mutex);
  reason = f.reason;
  return false;
}

// Returns 0 without the font, so every fitting loop stops at once.
int WordsWidth(const std::string& text, int px) {
  const auto font = FontOf(px);
  return font ? int(font->Measure(Decode(text))) : 0;
}

void DrawWords(TPicture& p, int x, int y, const std::string& text, int px, uint32_t rgb, bool opaque) {
  // Small glyphs on a clear ground are drawn solid, so that a masked
  // picture keeps every stroke opaque.
  const auto font = FontOf(px, !(opaque && px <= kSolidBelow));
  if (!font) return;
  // The em sits a little low in its cell: start the cell above y so the
  // ink is centred on the em.
  const int lift = std::max(0, (font->Metrics().ascent + font->Metrics().descent - px) / 2);
  font->Render(Decode(text), [&](const plat::Coverage& c) {
    for (int row = 0; row < c.height; ++row)
      for (int col = 0; col < c.width; ++col) {
        // pitch is the byte stride of a coverage row, which can exceed its width.
        const uint8_t a = c.bytes[size_t(row) * size_t(c.pitch) + size_t(col)];
        if (a == 0) continue;
        const int px0 = x + c.left + col, py0 = y - lift + c.top + row;
        if (px0 < 0 || py0 < 0 || px0 >= p.width || py0 >= p.height) continue;
        // Coverage a blends toward rgb: 255 gives the ink, and smaller values mix with what is
        // there.
        LookPut(p, px0, py0, Mix(Get(p, px0, py0), rgb, a, 255));
        // Alpha only rises, so overlapping strokes and outline passes never make a pixel more
        // transparent.
        if (opaque) SetAlpha(p, px0, py0, std::max(AlphaAt(p, px0, py0), a));
      }
  });
}

void DrawOutlinedWords(TPicture& p, int x, int y, const std::string& text, int px, uint32_t rgb, uint32_t outline,
                       bool opaque) {
  // The text is drawn in the outline colour at the eight neighbouring offsets, then in rgb on top,
  // leaving a one-pixel outline.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) DrawWords(p, x + dx, y + dy, text, px, outline, opaque);
  DrawWords(p, x, y, text, px, rgb, opaque);
}

void DrawCentredWords(TPicture& p, int left, int top, int w, int h, const std::string& text, int px, uint32_t rgb,
                      bool opaque) {
  while (px > 6 && WordsWidth(text, px) > w - 2) --px;
  const int tw = WordsWidth(text, px);
  // Centred vertically by the em size px, not by the measured ink.
  DrawWords(p, left + (w - tw) / 2, top + (h - px) / 2, text, px, rgb, opaque);
}

void DrawPlainLook(const ScreenPicture& row, TPicture& p) {
  // The hue comes from the name's hash; each block turns it 12 degrees more.
  const int hue = int(Hash(row.name) % 360u);
  for (int b = 0; b < std::max(row.blocks, 1); ++b) {
    const int top = b * row.height;
    Gradient(p, 0, top, row.width, row.height, Hue(hue + 12 * b, 120, 110), Hue(hue + 12 * b, 70, 110));
    // Pictures under 8 pixels either way get no rim.
    if (row.width >= 8 && row.height >= 8) Rim(p, 0, top, row.width, row.height, Hue(hue + 12 * b, 170, 90));
  }
}

bool DrawNamedLook(const ScreenPicture& row, TPicture& p) {
  const std::string& n = row.name;
  const int hue = int(Hash(n) % 360u);
  const auto words = ButtonWords().find(n);
  if (words != ButtonWords().end()) {
    // Left-aligned words go on Menu0 buttons and on 120-pixel-wide, three-block Title buttons.
    const bool menu = StartsWith(n, "Menu0") || (StartsWith(n, "Title") && row.blocks == 3 && row.width == 120);
    // Menu0 buttons use kMenu at hue 250; the rest take their states from the block count, at hue
    // 225.
    ButtonStrip(p, row.width, row.height, words->second, StartsWith(n, "Menu0") ? kMenu : StatesOf(row.blocks),
                StartsWith(n, "Menu0") ? 250 : 225, menu);
    return true;
  }
  if (Is(n, "CfgParts.png")) return ConfigSheet(row, p), true;
  if (Is(n, "SongAlphabet.png")) return KeyLetters(row, p), true;
  if (Is(n, "SongNote.png")) return NoteGlyphs(row, p), true;
  if (Is(n, "vlchr001.png")) return Character(p), true;
  if (Is(n, "vleye001.png")) return FaceFrames(p, true), true;
  if (Is(n, "vlfea001.png")) return FaceFrames(p, false), true;
  if (Is(n, "TitleBack.jpg")) return TitleBack(p), true;
  if (Is(n, "ED_Night.png")) return NightSky(row, p), true;
  if (Is(n, "ED_Tirune.png") || Is(n, "ED_Shot.png")) return EndingSprites(row, p), true;
  if (Is(n, "NameFrame.png")) return NameFrame(row, p), true;
  if (StartsWith(n, "vlbg") || StartsWith(n, "vlan") || StartsWith(n, "AlbumEv")) {
    for (int b = 0; b < std::max(row.blocks, 1); ++b)
      Landscape(p, b * row.height, row.width, row.height, hue + 25 * b, n.find("500") != std::string::npos || StartsWith(n, "AlbumEv"));
    return true;
  }
  // Digit strips: the digits 0 to 9 where each widget cuts them.
  const auto digit = [](int f) { return std::to_string(f % 10); };
  if (Is(n, "CalDateNum.png") || Is(n, "CalTimeNum.png")) {
    // The window steps its digits 16 pixels apart; the rest of a frame
    // lies under the next digit.
    DigitStrip(p, row.width, row.height, row.blocks, digit, 20, 0xFFFFFF, 0, true, 16);
    // In the first 16 columns, every pixel not fully opaque is blended over the plate by its alpha
    // and made opaque; columns past 16 stay clear.
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < 16; ++x)
        if (AlphaAt(p, x, y) < 255) {
          LookPut(p, x, y, Mix(kPlate, Get(p, x, y), AlphaAt(p, x, y), 255));
          SetAlpha(p, x, y, 255);
        }
    return true;
  }
  if (Is(n, "RankNum.png") || Is(n, "MusicTimeNum.png") || Is(n, "AlbumNum.png")) {
    // The em is two pixels less than the frame height.
    DigitStrip(p, row.width, row.height, row.blocks, digit, row.height - 2, 0xFFFFFF, 0, true);
    return true;
  }
  if (Is(n, "SongScore.bmp")) {
    // An opaque dark ground instead of a clear one.
    DigitStrip(p, row.width, row.height, row.blocks, digit, 18, 0xFFE8A0, 0x141828, false);
    return true;
  }
  if (Is(n, "SongPopLarge.bmp") || Is(n, "SongPopSmall.bmp")) {
    // Pips: large ones count tens (five, unlit then in three lit colours),
    // small ones the units (ten, unlit then lit).
    const bool large = Is(n, "SongPopLarge.bmp");
    const int per = large ? 5 : 10;
    for (int f = 0; f < row.blocks; ++f) {
      // The first per frames are unlit, then each further group of per frames takes the next lit
      // colour. For the large pips, f = 7 is group 1, pip 2: 30 on cyan.
      const int group = f / per, i = f % per;
      const bool lit = group > 0;
      const uint32_t c = !lit ? 0x303848 : group == 1 ? 0x50D0F0 : group == 2 ? 0xF0D050 : 0xF06090;
      // The top of each pip is a third of the way toward white.
      Gradient(p, 0, f * row.height, row.width, row.height, Mix(c, 0xFFFFFF, 1, 3), c);
      Rim(p, 0, f * row.height, row.width, row.height, 0x101018);
      const std::string t = large ? std::to_string((i + 1) * 10) : std::to_string(i);
      DrawCentredWords(p, 0, f * row.height, row.width, row.height, t, large ? 10 : 10, lit ? 0x101018 : 0x8090A0);
    }
    return true;
  }
  if (Is(n, "CalSlash.png") || Is(n, "CalColon.png")) {
    Gradient(p, 0, 0, row.width, row.height, kPlate, kPlate);
    DrawOutlinedWords(p, (row.width - WordsWidth(Is(n, "CalSlash.png") ? "/" : ":", 20)) / 2, (row.height - 20) / 2,
                      Is(n, "CalSlash.png") ? "/" : ":", 20, 0xFFFFFF, 0x101018);
    return true;
  }
  if (Is(n, "CalWeek.png")) {
    for (int f = 0; f < row.blocks; ++f) {
      Gradient(p, 0, f * row.height, row.width, row.height, 0x384868, 0x283450);
      DrawCentredWords(p, 0, f * row.height, row.width, row.height, CalWeekday(f), 12,
                       f == 0 ? 0xFF9090 : f == 6 ? 0x90B0FF : 0xFFFFFF);
    }
    return true;
  }
  if (Is(n, "SongCount.png")) {
    for (int f = 0; f < row.blocks; ++f) {
      const int top = f * row.height;
      Gradient(p, 0, top, row.width, row.height, 0x402050, 0x201028);
      Rim(p, 0, top, row.width, row.height, 0xFFD166);
      DrawCentredWords(p, 0, top + 4, row.width, 40, "コンティニュー？", 28, 0xFFFFFF);
      // Frame 0 shows only the question; frame f adds the count 11 - f, from 10 at f = 1.
      if (f > 0) DrawCentredWords(p, 0, top + 48, row.width, 64, std::to_string(11 - f), 56, 0xFFD166);
    }
    return true;
  }
  if (Is(n, "SongCountYN.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0x302040, 0x1C1428);
    Rim(p, 0, 0, row.width, row.height, 0xFFD166);
    DrawCentredWords(p, 0, 10, row.width, 36, "Y … つづける", 20, 0xFFFFFF);
    DrawCentredWords(p, 0, 54, row.width, 36, "N … やめる", 20, 0xFFFFFF);
    return true;
  }
  if (Is(n, "ExitFrame.png") || Is(n, "TitleSidewind.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0x3A4870, 0x1E2640);
    Rim(p, 0, 0, row.width, row.height, 0xC8D0F0);
    if (Is(n, "ExitFrame.png")) DrawCentredWords(p, 0, 14, row.width, 30, "終了しますか？", 16, 0xFFFFFF);
    return true;
  }
  if (Is(n, "AvgPlace01.png")) {
    Gradient(p, 0, 0, row.width, row.height, 0x405880, 0x283858);
    Rim(p, 0, 0, row.width, row.height, 0xD0D8F0);
    DrawCentredWords(p, 0, 0, row.width, row.height, "駅前広場", 16, 0xFFFFFF);
    return true;
  }
  if (Is(n, "RankYourPoints.png")) {
    DrawCentredWords(p, 0, 0, row.width, row.height, "YOUR POINTS", 12, 0xFFE8A0);
    return true;
  }
  if (Is(n, "MapTN.png")) {
    for (int f = 0; f < row.blocks; ++f) {
      Landscape(p, f * row.height, row.width, row.height, 40 * f, false);
      Rim(p, 0, f * row.height, row.width, row.height, 0xFFFFFF);
    }
    return true;
  }
  if (Is(n, "MapPoint.png")) {
    std::fill(p.alpha.begin(), p.alpha.end(), 0);
    for (int f = 0; f < row.blocks; ++f) {
      Disc(p, 8, f * 16 + 8, 6, 0x401010, true);
      Disc(p, 8, f * 16 + 8, 4, Hue(10 + 15 * f, 140 + 20 * f, 230), true);
    }
    return true;
  }
  if (Is(n, "MesWait.png")) {
    std::fill(p.alpha.begin(), p.alpha.end(), 0);
    for (int f = 0; f < row.blocks; ++f) {
      // The mark drops 0, 1, 2, 3 and then climbs back 3, 2, 1, 0.
      const int drop = f < 4 ? f : 7 - f;
      for (int d = 0; d < 6; ++d)
        for (int x = 10 - 6 + d; x <= 10 + 6 - d; ++x) LookPut(p, x, f * 20 + 5 + drop + d, 0xFFFFFF);
    }
    return true;
  }
  // Names not matched above or in MoreLooks fall through to the captions and then the 640x480
  // backdrop; false means nothing was drawn.
  if (MoreLooks(row, p)) return true;
  for (const Caption& c : kCaptions)
    if (Is(n, c.name)) {
      Backdrop(row, p, hue);
      DrawOutlinedWords(p, c.x, c.y, c.words, c.px, 0xFFFFFF, 0x202030);
      if (Is(n, "CfgBack.png")) {
        for (const Caption& l : kConfigLabels) DrawOutlinedWords(p, l.x, l.y, l.words, l.px, 0xF0F0FF, 0x202030);
        // The sliders' tracks under their knobs.
        for (const auto& [x, y] : kSliderTracks) {
          // Each track lies 4 and 6 pixels in from its knob's top left: a 109x3 groove inside a
          // 111x5 rim.
          Gradient(p, x + 4, y + 6, 109, 3, 0x101420, 0x30384C);
          Rim(p, x + 3, y + 5, 111, 5, 0x8088A8);
        }
      }
      return true;
    }
  if (row.width == 640 && row.height == 480) return Backdrop(row, p, hue), true;
  return false;
}

// Cells 0..44 get one character each; any other n gives an empty string.
std::string NameCellText(int n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-#.:/!?0123456789*+";
  // sizeof counts the terminating zero, hence the minus one.
  if (n < 0 || n >= int(sizeof kAlphabet) - 1) return {};
  return std::string(1, kAlphabet[n]);
}

std::string LetterCells(int first, int count) { return EncodePicture("cells.png", LetterCellsPicture(first, count), true); }

// Cells are 17 pixels wide and 34 high on a clear ground; each letter is centred across at 24 px,
// 5 pixels below its cell's top.
TPicture LetterCellsPicture(int first, int count) {
  TPicture p;
  p.width = 17;
  p.height = 34 * count;
  p.bgr.assign(size_t(p.width) * size_t(p.height) * 3, 0);
  p.alpha.assign(size_t(p.width) * size_t(p.height), 0);
  for (int i = 0; i < count; ++i)
    DrawOutlinedWords(p, (17 - WordsWidth(NameCellText(first + i), 24)) / 2, 34 * i + 5, NameCellText(first + i), 24,
                      0xFFFFFF, 0x182038, true);
  return p;
}

std::string LetteredNameBack() {
  TPicture back;
  back.width = 640;
  back.height = 480;
  back.bgr.assign(size_t(640) * 480 * 3, 0);
  back.alpha.assign(size_t(640) * 480, 255);
  // Not a save screen name, so the ground is the dark gradient at hue 230.
  Backdrop({"NameBack.bmp", 640, 480}, back, 230);
  DrawOutlinedWords(back, 24, 14, "なまえ入力", 22, 0xFFFFFF, 0x202030);
  for (int cell = 0; cell < 48; ++cell) {
    // Eight columns and six rows of 50-pixel cells from (200, 69); cell 47 sits at (550, 319).
    const int left = 200 + 50 * (cell % 8), top = 69 + 50 * (cell / 8);
    Gradient(back, left + 2, top + 2, 46, 46, 0x506890, 0x384A70);
    Rim(back, left + 2, top + 2, 46, 46, 0x8898C0);
    // The first 45 cells show NameCellText; the last three show fixed words at 14 px.
    const std::string text = cell < 45 ? NameCellText(cell) : cell == 45 ? "空白" : cell == 46 ? "BS" : "終了";
    DrawCentredWords(back, left + 2, top + 2, 46, 46, text, cell < 45 ? 24 : 14, 0xFFFFFF);
  }
  return EncodePicture("NameBack.bmp", back, false);
}

}  // namespace demo
