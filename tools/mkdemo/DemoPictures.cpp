/*
 * Makes the demo's and the tests' pictures from tables of ScreenPicture rows. LabelledPicture
 * builds one TPicture per row: it sets the alpha inset, tries DemoLook's named look, and otherwise
 * draws a labelled parts sheet or the plain look. It clears the hole last. EncodePicture turns the
 * picture into file bytes by the name's extension, and DemoPictures pairs each name with those
 * bytes. WriteScreenPictures instead writes flat one-colour frames for the tests, and a small
 * built-in 5x7 font labels frames.
 */
#include "tools/mkdemo/DemoPictures.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include "game/shell/assets/GnyKey.h"
#include "media/pictures/Zogny.h"
#include "media/pictures/Zopng.h"
#include "rtl/Streams.h"
#include "tools/fxdata/FxData.h"
#include "tools/mkdemo/DemoLook.h"
#include "tools/songwriter/SongWriter.h"

namespace demo {

namespace {

// Rows of a 5x7 glyph, the leftmost pixel in bit 4.
using TGlyph = std::array<uint8_t, 7>;

struct TFontEntry {
  char c;
  TGlyph rows;
};

// Searched linearly by GlyphOf; only upper-case letters, digits, the space and a few signs are
// listed.
constexpr TFontEntry kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},                      {'.', {0, 0, 0, 0, 0, 0x0C, 0x0C}},
    {'_', {0, 0, 0, 0, 0, 0, 0x1F}},                   {'-', {0, 0, 0, 0x1F, 0, 0, 0}},
    {':', {0, 0x0C, 0x0C, 0, 0x0C, 0x0C, 0}},          {'/', {0, 0x01, 0x02, 0x04, 0x08, 0x10, 0}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {',', {0, 0, 0, 0, 0x0C, 0x04, 0x08}},             {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0, 0x04}},    {'\'', {0x0C, 0x04, 0x08, 0, 0, 0, 0}},
    {'=', {0, 0, 0x1F, 0, 0x1F, 0, 0}},                {'+', {0, 0x04, 0x04, 0x1F, 0x04, 0x04, 0}},
};

constexpr TGlyph kBox = {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F};
// Five glyph pixels and one gap per character, so text of n characters is 6n - 1 pixels wide.
constexpr int kGlyphAdvance = 6;
// With an inset of 2, an 8x8 frame keeps only its 4x4 middle opaque.
constexpr int kAlphaInset = 2;

// Folds a-z to upper case before the scan, so both cases share one glyph; any other unlisted
// character gets kBox.
const TGlyph& GlyphOf(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (const TFontEntry& e : kFont)
    if (e.c == c) return e.rows;
  return kBox;
}

// FNV-1a 32 of the name: the seed of its colour.
uint32_t NameHash(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// Stores 0xRRGGBB with blue in the first byte; points off the picture are dropped, so callers may
// draw past the edges.
void Put(TPicture& p, int x, int y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  uint8_t* q = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  q[0] = uint8_t(rgb);
  q[1] = uint8_t(rgb >> 8);
  q[2] = uint8_t(rgb >> 16);
}

// Copies the whole stream from its start, whatever its current position.
std::string StreamBytes(TMemoryStream& s) {
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.Read(out.data(), s.Size());
  return out;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Dark ink on light frames, light ink on dark ones.
uint32_t InkOn(uint32_t fill) {
  // Weights red 3, green 6 and blue 1, so the sum runs 0..2550 and 1280 is about its middle:
  // 0x808080 gives 128*10 = 1280, which is not above the cut, so it gets light ink.
  const uint32_t luma = ((fill >> 16) & 0xFF) * 3 + ((fill >> 8) & 0xFF) * 6 + (fill & 0xFF);
  return luma > 1280 ? 0x101010 : 0xF0F0F0;
}

// Text centred in the rectangle, its ink opaque; nothing when it does not
// fit inside a 1-pixel border.
void DrawCentred(TPicture& p, int left, int top, int w, int h, const std::string& text, uint32_t ink) {
  // The last glyph has no trailing gap, so "0:1" is 3*6-1 = 17 pixels wide and needs a rectangle
  // at least 19 wide and 9 high.
  const int textW = int(text.size()) * kGlyphAdvance - 1;
  if (textW > w - 2 || 7 > h - 2) return;
  const int x0 = left + (w - textW) / 2, y0 = top + (h - 7) / 2;
  DrawText5x7(p, x0, y0, text, ink);
  // Inked pixels are found by exact colour match; PartsSheet's fills keep channels 48..207 and its
  // borders 24..103, so neither matches the near-black or near-white ink.
  for (int y = y0; y < y0 + 7; ++y)
    for (int x = x0; x < x0 + textW; ++x) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      const uint8_t* q = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
      const uint32_t c = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
      if (c == ink) p.alpha[size_t(y) * size_t(p.width) + size_t(x)] = 255;
    }
}

// A sheet cut into parts: clear (or the name's border colour, without
// alpha) but for the parts' frames, each of its own colour with a border
// and labelled "part:frame", or just the frame where that does not fit.
TPicture PartsSheet(const ScreenPicture& row) {
  TPicture p;
  p.width = row.width;
  p.height = row.height * std::max(row.blocks, 1);
  p.bgr.resize(size_t(p.width) * size_t(p.height) * 3);
  p.alpha.assign(size_t(p.width) * size_t(p.height), 0);
  // Halving each channel and masking drops the bit each shift carries in from the neighbouring
  // channel, giving a darker shade of the name's first frame colour; this ground stays at alpha 0.
  const uint32_t back = (FrameColour(row.name, 0) >> 1) & 0x7F7F7F;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) Put(p, x, y, back);
  for (size_t i = 0; i < row.parts.size(); ++i) {
    const ScreenPicture::Part& part = row.parts[i];
    for (int f = 0; f < part.frames; ++f) {
      // Frame f lies f part-heights below the part's top, so a part's frames stack downward from
      // its corner.
      const int top = part.top + f * part.height;
      // Each part is seeded by the sheet name plus ":" and its index, and each of its frames by
      // its own block number.
      const uint32_t fill = FrameColour(row.name + ":" + std::to_string(i), f);
      const uint32_t border = (fill >> 1) & 0x7F7F7F;
      for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x) {
          const int px = part.left + x, py = top + y;
          if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
          const bool edge = x == 0 || y == 0 || x == part.width - 1 || y == part.height - 1;
          Put(p, px, py, edge ? border : fill);
          // Only pixels inside a part become opaque; overlapping parts are drawn in list order,
          // with later parts on top.
          p.alpha[size_t(py) * size_t(p.width) + size_t(px)] = 255;
        }
      const std::string full = std::to_string(i) + ":" + std::to_string(f);
      const int fullW = int(full.size()) * kGlyphAdvance - 1;
      // Falls back to the bare frame number when "i:f" is too wide; DrawCentred still draws
      // nothing if even that does not fit.
      DrawCentred(p, part.left, top, part.width, part.height, fullW <= part.width - 2 ? full : std::to_string(f),
                  InkOn(fill));
    }
  }
  return p;
}

}  // namespace

// Every channel 48..207, so the border (half) and the ink (black or
// white) always stand out.
uint32_t FrameColour(const std::string& name, int block) {
  // Adding the block times a fixed odd constant gives each frame a different hash; the low byte
  // then becomes red, the next green and the third blue.
  const uint32_t h = NameHash(name) + uint32_t(block) * 0x9E3779B9u;
  // Scales the byte 0..255 to 0..159, so each channel is 48..207; byte 255 gives 48 + 159 = 207.
  const uint32_t r = 48 + (h & 0xFF) * 160 / 256;
  const uint32_t g = 48 + ((h >> 8) & 0xFF) * 160 / 256;
  const uint32_t b = 48 + ((h >> 16) & 0xFF) * 160 / 256;
  return (r << 16) | (g << 8) | b;
}

uint32_t ScreenPictureColour(size_t row, int block) {
  // Spread over the cube so neighbouring rows and blocks differ in every
  // channel; no colour is black or white.
  const uint32_t n = uint32_t(row) * 16u + uint32_t(block) + 1u;
  const uint32_t r = 40 + (n * 53u) % 170u;
  const uint32_t g = 40 + (n * 97u) % 170u;
  const uint32_t b = 40 + (n * 29u + n / 7u) % 170u;
  return (r << 16) | (g << 8) | b;
}

void WriteScreenPictures(const std::filesystem::path& folder, const std::vector<ScreenPicture>& rows) {
  // Every file is written as PNG whatever the name's extension, and as RGBA only when HasAlpha
  // holds.
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < rows.size(); ++i) {
    const ScreenPicture& row = rows[i];
    const int blocks = std::max(row.blocks, 1);
    TPicture p;
    p.width = row.width;
    p.height = row.height * blocks;
    p.bgr.resize(size_t(p.width) * size_t(p.height) * 3);
    p.alpha.assign(size_t(p.width) * size_t(p.height), 255);
    for (int y = 0; y < p.height; ++y) {
      // The block is the picture row divided by the frame height; the hole is tested at the
      // position within that frame.
      const uint32_t c = ScreenPictureColour(i, y / row.height);
      for (int x = 0; x < p.width; ++x) {
        Put(p, x, y, c);
        if (row.InHole(x, y % row.height)) p.alpha[size_t(y) * size_t(p.width) + size_t(x)] = 0;
      }
    }
    TMemoryStream s;
    if (row.HasAlpha())
      SavePng(&s, p.bgr.data(), p.alpha.data(), p.width, p.height, pf24_888);
    else
      SavePng(&s, p.bgr.data(), p.width, p.height, pf24_888);
    WriteBytes(folder / row.name, StreamBytes(s));
  }
}

void DrawText5x7(TPicture& picture, int x, int y, const std::string& text, uint32_t rgb) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Bit 4 of each row byte is the leftmost column, so the mask is 0x10 shifted right by the
    // column.
    const TGlyph& g = GlyphOf(text[i]);
    const int left = x + int(i) * kGlyphAdvance;
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (g[size_t(row)] & (0x10 >> col)) Put(picture, left + col, y + row, rgb);
  }
}

TPicture LabelledPicture(const ScreenPicture& row) {
  const int blocks = std::max(row.blocks, 1);
  TPicture p;
  p.width = row.width;
  p.height = row.height * blocks;
  p.bgr.resize(size_t(p.width) * size_t(p.height) * 3);
  p.alpha.assign(size_t(p.width) * size_t(p.height), 255);
  // The inset applies only to RGBA rows whose frames are at least 8x8; the others stay fully
  // opaque unless the look changes the alpha.
  const bool inset = row.rgba && row.width >= 8 && row.height >= 8;
  if (inset)
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // Measured within each frame, so every stacked frame gets its own transparent 2-pixel
        // margin.
        const int fy = y % row.height;
        const bool inside = x >= kAlphaInset && fy >= kAlphaInset && x < row.width - kAlphaInset &&
                            fy < row.height - kAlphaInset;
        p.alpha[size_t(y) * size_t(p.width) + size_t(x)] = inside ? 255 : 0;
      }
  if (!DrawNamedLook(row, p)) {
    // A sheet with parts and no named look is replaced by PartsSheet's own picture, whose alpha is
    // clear outside the parts; returning here skips the hole step below.
    if (!row.parts.empty()) return PartsSheet(row);
    DrawPlainLook(row, p);
  }
  // Done last, so no look can paint over the hole in any frame of the stack.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (row.InHole(x, y % row.height)) p.alpha[size_t(y) * size_t(p.width) + size_t(x)] = 0;
  return p;
}

std::string EncodePicture(const std::string& name, const TPicture& picture, bool withAlpha) {
  // The last four characters, lower-cased, choose the format, so ".PNG" matches but a five-letter
  // ".jpeg" gives empty bytes.
  std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") {
    TMemoryStream s;
    const bool ok = withAlpha ? SavePng(&s, picture.bgr.data(), picture.alpha.data(), picture.width, picture.height,
                                        pf24_888)
                              : SavePng(&s, picture.bgr.data(), picture.width, picture.height, pf24_888);
    return ok ? StreamBytes(s) : std::string();
  }
  if (ext == ".bmp") {
    // Only the colour plane is copied; BMP output drops the alpha.
    fxdata::TRgbPicture rgb;
    rgb.width = picture.width;
    rgb.height = picture.height;
    rgb.bgr = picture.bgr;
    return Bytes(fxdata::EncodeBmp24(rgb));
  }
  if (ext == ".jpg") return songwriter::JpegFromBgr(picture.bgr, picture.width, picture.height);
  if (ext == ".lzh") {
    TMemoryStream s;
    if (!SaveGnyStream(&s, picture.bgr.data(), picture.width, picture.height, kGnyKey.data())) return {};
    return StreamBytes(s);
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> DemoPictures(const std::vector<ScreenPicture>& rows) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const ScreenPicture& row : rows)
    files.emplace_back(row.name, EncodePicture(row.name, LabelledPicture(row), row.HasAlpha()));
  return files;
}

std::vector<std::pair<std::string, std::string>> ShellPictureFiles() {
  // Cursor.png is listed first, so files[0] is its entry, which the eight-cell sheet below
  // replaces.
  auto files = DemoPictures({{"Cursor.png", 32, 32, 1, true}, {"Cap_Logo.png", 64, 16, 1, true},
                             {"Cap_Copy.png", 64, 16, 1, true}});
  // The cursor sheet: eight cells side by side, each a frame of its own.
  TPicture cursor;
  cursor.width = 256;
  cursor.height = 32;
  cursor.bgr.resize(256 * 32 * 3);
  cursor.alpha.resize(256 * 32);
  for (int cell = 0; cell < 8; ++cell) {
    // Each cell is drawn under its own name, Cursor0 to Cursor7, and copied into columns cell*32
    // to cell*32+31 of the sheet.
    const TPicture one = LabelledPicture({"Cursor" + std::to_string(cell), 32, 32, 1, true});
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const size_t from = size_t(y) * 32 + size_t(x);
        const size_t to = size_t(y) * 256 + size_t(cell) * 32 + size_t(x);
        std::copy_n(one.bgr.data() + from * 3, 3, cursor.bgr.data() + to * 3);
        cursor.alpha[to] = one.alpha[from];
      }
  }
  files[0].second = EncodePicture("Cursor.png", cursor, true);
  // The wait picture: its 44-row title over eleven 28-row frames.
  TPicture wait;
  wait.width = 240;
  wait.height = 352;
  // The title's 44 rows and the frames' 11 * 28 = 308 rows make the sheet's 352.
  const TPicture title = LabelledPicture({"Wait.bmp", 240, 44});
  const TPicture frames = LabelledPicture({"Wait.bmp frame", 240, 28, 11});
  // Only the colour planes are joined, title rows first; the alpha plane stays empty, which
  // EncodePicture's BMP path never reads.
  wait.bgr = title.bgr;
  wait.bgr.insert(wait.bgr.end(), frames.bgr.begin(), frames.bgr.end());
  files.emplace_back("Wait.bmp", EncodePicture("Wait.bmp", wait, false));
  return files;
}

void WriteShellPictures(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& [name, bytes] : ShellPictureFiles()) WriteBytes(folder / name, bytes);
}

bool WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Truncates any existing file; the result is the stream state after close, so a failed open,
  // write or close gives false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

}  // namespace demo
