/*
 * Turns presented frames into 0xRRGGBB shots, saves them as PNG files, and checks that the glyphs
 * a widget draws match the demo's own drawing of the same picture. Each check first finds the
 * widget's top-left on screen through its panel. It then looks the picture up by name in a shared
 * cache, filled on first use from the demo's tables under a mutex. Next it counts how many of the
 * picture's opaque pixels the frame shows within a per-channel tolerance. At least kMatchPercent
 * passes; otherwise the check returns words saying what was missing and where.
 */
#include "tests/e2e/Gallery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "game/screens/menus/PNameEntryMenu.h"
#include "media/pictures/Zopng.h"
#include "media/widgets/Zorgbnum.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Streams.h"
#include "tests/support/TestSupport.h"
#include "tools/mkdemo/DemoLook.h"
#include "tools/mkdemo/DemoPerform.h"
#include "tools/mkdemo/DemoSongMenus.h"
#include "tools/mkdemo/DemoTables.h"

namespace e2e {

namespace {

namespace fs = std::filesystem;

// A frame's pixel may differ this much a channel from the picture's (the
// display's depth, filtering).
constexpr int kTolerance = 40;
// This share of a glyph's opaque pixels must match: a pointer may lie over
// a few.
constexpr int kMatchPercent = 90;

// One channel of a pixel format, widened to 8 bits.
struct Channel {
  // shift is the position of the mask's lowest set bit and max the channel's largest value once
  // shifted; a zero mask keeps max at 1, so Of never divides by zero. Example: mask 0xF800 gives
  // shift 11 and max 31, so a raw 31 widens to 255 and 16 to 16*255/31 = 131.
  uint32_t mask = 0, max = 1;
  int shift = 0;
  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    max = mask >> shift;
  }
  uint32_t Of(uint32_t pixel) const { return mask == 0 ? 0 : ((pixel & mask) >> shift) * 255 / max; }
};

// Compares the three low bytes one by one; each may differ by at most kTolerance, so 0x808080 and
// 0xA88080 (red 128 against 168, a difference of 40) still count as near.
bool Near(uint32_t a, uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance) return false;
  return true;
}

// Picture pixels are three bytes each, B, G, R, row after row, so byte 0 lands in the low byte and
// the result has the same 0xRRGGBB layout as a Shot pixel.
uint32_t Rgb(const demo::TPicture& p, int x, int y) {
  const uint8_t* q = p.bgr.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
  return uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16;
}

// Only alpha 255 counts, so pixels with partial alpha are left out of every comparison.
bool Opaque(const demo::TPicture& p, int x, int y) { return p.alpha[size_t(y) * size_t(p.width) + size_t(x)] == 255; }

// Percent of the opaque pixels of the cell (sx, sy, w x h) of the picture
// that the frame shows at (x, y); -1 when the cell has none or leaves the
// frame.
int MatchPercent(const Shot& shot, int x, int y, const demo::TPicture& p, int sx, int sy, int w, int h,
                 int giveUpAfter = -1) {
  // Both rectangles are checked against their buffers before any pixel is read, so the loops never
  // index outside either. The percent rounds down: 179 of 200 opaque pixels give 89, which fails a
  // 90 bar.
  if (x < 0 || y < 0 || x + w > shot.width || y + h > shot.height) return -1;
  if (sx < 0 || sy < 0 || sx + w > p.width || sy + h > p.height) return -1;
  // With giveUpAfter at 0 or more, the count stops at once with 0 when the misses pass that
  // number, since a pass is no longer possible; Somewhere relies on this to skip positions
  // quickly.
  int opaque = 0, same = 0, misses = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      if (!Opaque(p, sx + i, sy + j)) continue;
      ++opaque;
      if (Near(shot.At(x + i, y + j), Rgb(p, sx + i, sy + j))) {
        ++same;
      } else if (giveUpAfter >= 0 && ++misses > giveUpAfter) {
        return 0;
      }
    }
  return opaque == 0 ? -1 : same * 100 / opaque;
}

// On an empty result x and y hold the panel's top-left in screen coordinates. Only the panel's own
// Visible flag is read, not its parents'.
std::string Where(const TZoRGBPanel* panel, int& x, int& y) {
  x = 0, y = 0;
  if (panel == nullptr) return "no panel";
  if (!panel->Visible()) return "the panel is hidden";
  panel->ClientToScreen(x, y);
  return {};
}

// Rebuilt on every call; Look calls it only when a name is not yet cached.
std::vector<demo::ScreenPicture> MainRows() {
  std::vector<demo::ScreenPicture> rows;
  // The archive's order: the first of a name wins.
  for (const auto& table :
       {demo::ExitPictures(), demo::MenuPictures(), demo::TextWindowPictures(), demo::MapPictures(),
        demo::StageMaskPictures(), demo::NetRankPictures(), demo::SongSelectPictures(), demo::NameEntryPictures(),
        demo::SongRankingPictures(), demo::EndingPictures(), demo::MusicPictures(), demo::AlbumPictures(),
        demo::PerformPictures()})
    rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

// std::map keeps references to its elements valid across later inserts, so the references Look
// returns stay usable after its lock is released.
struct Looks {
  std::mutex mutex;
  std::map<std::string, std::pair<demo::ScreenPicture, demo::TPicture>> byName;
};

Looks& TheLooks() {
  static Looks looks;
  return looks;
}

// On a miss, the tables are searched for the name. A row whose width is not positive, such as a
// name found in no table, is cached with an empty picture, so the search is not repeated and
// PanelShowsFrame reports it as no demo picture.
const std::pair<demo::ScreenPicture, demo::TPicture>& Look(const std::string& name) {
  Looks& looks = TheLooks();
  std::lock_guard<std::mutex> lock(looks.mutex);
  auto found = looks.byName.find(name);
  if (found != looks.byName.end()) return found->second;
  demo::ScreenPicture row{name};
  for (const demo::ScreenPicture& r : MainRows())
    if (r.name == name) {
      row = r;
      break;
    }
  return looks.byName[name] = {row, row.width > 0 ? demo::LabelledPicture(row) : demo::TPicture{}};
}

fs::path GalleryFolder() {
#ifdef ZO_GALLERY_DIR
  return ZO_GALLERY_DIR;
#else
  return fs::current_path() / "gallery";
#endif
}

// Empty shots are skipped. Each pixel is split low byte first into B, G, R for the writer's 24-bit
// format. The PNG is encoded in memory, so a failed encode writes nothing. A failed directory
// creation is not reported here.
void Save(const Shot& shot, const std::string& name) {
  if (shot.width <= 0 || shot.height <= 0) return;
  std::vector<uint8_t> bgr(size_t(shot.width) * size_t(shot.height) * 3);
  for (size_t i = 0; i < shot.rgb.size(); ++i) {
    bgr[i * 3] = uint8_t(shot.rgb[i]);
    bgr[i * 3 + 1] = uint8_t(shot.rgb[i] >> 8);
    bgr[i * 3 + 2] = uint8_t(shot.rgb[i] >> 16);
  }
  TMemoryStream s;
  if (!SavePng(&s, bgr.data(), shot.width, shot.height, pf24_888)) return;
  std::string bytes(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.Read(bytes.data(), s.Size());
  std::error_code ec;
  fs::create_directories(GalleryFolder(), ec);
  zotest::WriteFileBytes(GalleryFolder() / (name + ".png"), bytes);
}

}  // namespace

// Formats under two bytes a pixel, empty frames or pixel buffers shorter than width*height*bpp
// give an empty Shot, which Save skips. Rows are read as tightly packed, with no padding between
// them.
Shot ShotOf(const plat::HeadlessPresenter::Shown& frame) {
  Shot shot;
  const int bpp = frame.pixelFormat.BytesPerPixel();
  if (bpp < 2 || frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < size_t(frame.width) * size_t(frame.height) * size_t(bpp))
    return shot;
  shot.width = frame.width;
  shot.height = frame.height;
  shot.rgb.resize(size_t(frame.width) * size_t(frame.height));
  const plat::PixelFormat& f = frame.pixelFormat;
  const Channel r(f.rBitMask), g(f.gBitMask), b(f.bBitMask);
  for (size_t i = 0; i < shot.rgb.size(); ++i) {
    uint32_t v = 0;
    // Little-endian assembly: with bpp 2, bytes 0x1F then 0xF8 give 0xF81F before the channel
    // masks widen it.
    for (int k = 0; k < bpp; ++k) v |= uint32_t(frame.pixels[i * size_t(bpp) + size_t(k)]) << (8 * k);
    shot.rgb[i] = r.Of(v) << 16 | g.Of(v) << 8 | b.Of(v);
  }
  return shot;
}

const demo::TPicture& DemoPicture(const std::string& name) { return Look(name).second; }

// Drawn once, at first use; C++ makes the initialisation of a function-local static thread-safe.
const demo::TPicture& DemoAlphabet() {
  static const demo::TPicture cells = demo::LetterCellsPicture(0, kNameAlphabetSize - 1);
  return cells;
}

// Frame block starts block*row.height rows down the stacked picture; with a height of 32, block 2
// compares rows 64 to 95 with the panel's top-left.
std::string PanelShowsFrame(const Shot& shot, const TZoRGBPanel* panel, const std::string& picture, int block) {
  int x = 0, y = 0;
  if (std::string why = Where(panel, x, y); !why.empty()) return picture + ": " + why;
  const auto& [row, look] = Look(picture);
  if (row.width <= 0) return picture + " is not a demo picture";
  const int got = MatchPercent(shot, x, y, look, 0, block * row.height, row.width, row.height);
  if (got >= kMatchPercent) return {};
  return picture + " frame " + std::to_string(block) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
         "): " + std::to_string(got) + "% of its pixels shown";
}

// Returns at the first frame that matches; a row.blocks below 1 still tries frame 0. On failure
// the words for the last frame tried are returned.
std::string PanelShowsAFrame(const Shot& shot, const TZoRGBPanel* panel, const std::string& picture) {
  const auto& [row, look] = Look(picture);
  std::string why;
  for (int b = 0; b < std::max(row.blocks, 1); ++b) {
    why = PanelShowsFrame(shot, panel, picture, b);
    if (why.empty()) return {};
  }
  return why;
}

// Keeps the best percent over the part's frames, stacked every p.height rows below p.top; a part
// with no frames leaves best at -1 and fails.
std::string PanelShowsPart(const Shot& shot, const TZoRGBPanel* panel, const std::string& sheet, size_t part) {
  int x = 0, y = 0;
  if (std::string why = Where(panel, x, y); !why.empty()) return sheet + ": " + why;
  const auto& [row, look] = Look(sheet);
  if (part >= row.parts.size()) return sheet + " has no part " + std::to_string(part);
  const demo::ScreenPicture::Part& p = row.parts[part];
  int best = -1;
  for (int f = 0; f < p.frames; ++f)
    best = std::max(best, MatchPercent(shot, x, y, look, p.left, p.top + f * p.height, p.width, p.height));
  if (best >= kMatchPercent) return {};
  return sheet + " part " + std::to_string(part) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
         "): " + std::to_string(best) + "% shown";
}

// Nothing here checks the rectangle against p; the caller keeps it inside.
demo::TPicture Cut(const demo::TPicture& p, int x, int y, int w, int h) {
  demo::TPicture out;
  out.width = w;
  out.height = h;
  out.bgr.resize(size_t(w) * size_t(h) * 3);
  out.alpha.resize(size_t(w) * size_t(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const size_t from = size_t(y + j) * size_t(p.width) + size_t(x + i), to = size_t(j) * size_t(w) + size_t(i);
      std::copy_n(p.bgr.data() + from * 3, 3, out.bgr.data() + to * 3);
      out.alpha[to] = p.alpha[from];
    }
  return out;
}

// Digits are checked from the panel's right edge leftward, ones first, each strip.height/10 rows
// tall. Places past the number's highest digit are skipped: with Column 5 and number 407, digits
// 7, 0 and 4 are checked and the loop stops at the fourth place. Number 0 checks a single 0.
std::string NumberShows(const Shot& shot, const TZoRGBNum* number, const demo::TPicture& strip) {
  int x = 0, y = 0;
  if (std::string why = Where(number, x, y); !why.empty()) return "a number: " + why;
  const int h = strip.height / 10, w = strip.width;
  int n = number->Number();
  for (int i = 0; i < number->Column(); ++i) {
    if (i > 0 && n == 0) break;
    const int d = n % 10;
    n /= 10;
    const int left = x + number->SizeX() - w * (i + 1);
    const int got = MatchPercent(shot, left, y, strip, 0, h * d, w, h);
    if (got < kMatchPercent)
      return "digit " + std::to_string(d) + " of " + std::to_string(number->Number()) + " at (" +
             std::to_string(left) + ", " + std::to_string(y) + "): " + std::to_string(got) + "% shown";
  }
  return {};
}

// Letter i is drawn kNameCellWidth pixels right of the one before, on the panel's top row.
// Characters outside the alphabet, and its last entry, are skipped, so they pass unchecked.
std::string NameShows(const Shot& shot, const TZoRGBPanel* panel, const std::string& text) {
  int x = 0, y = 0;
  if (std::string why = Where(panel, x, y); !why.empty()) return "a name: " + why;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* at = std::char_traits<char>::find(kNameAlphabet, kNameAlphabetSize, text[i]);
    if (at == nullptr || at - kNameAlphabet >= kNameAlphabetSize - 1) continue;
    const int cell = int(at - kNameAlphabet);
    const int got = MatchPercent(shot, x + kNameCellWidth * int(i), y, DemoAlphabet(), 0, kNameCellHeight * cell,
                                 kNameCellWidth, kNameCellHeight);
    if (got < kMatchPercent)
      return std::string("letter ") + text[i] + " of " + text + ": " + std::to_string(got) + "% shown";
  }
  return {};
}

// Tries every position where the cell fits. allowed is the share of opaque pixels that may miss:
// with 200 opaque, 20 misses are allowed and the 21st ends that position at once. A cell with no
// opaque pixels is never found.
std::string Somewhere(const Shot& shot, const demo::TPicture& picture, int sx, int sy, int w, int h,
                      const std::string& what) {
  int opaque = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) opaque += Opaque(picture, sx + i, sy + j) ? 1 : 0;
  const int allowed = opaque * (100 - kMatchPercent) / 100;
  for (int y = 0; y + h <= shot.height; ++y)
    for (int x = 0; x + w <= shot.width; ++x)
      if (MatchPercent(shot, x, y, picture, sx, sy, w, h, allowed) >= kMatchPercent) return {};
  return what + " is nowhere on the screen";
}

// The last shot taken is saved whether or not the check passed, so a failure leaves the frame that
// failed in the gallery.
bool Gallery(PlayRig& rig, const std::string& name, const std::function<std::string(const Shot&)>& check,
             int maxTicks) {
  Shot shot;
  std::string why;
  if (check) {
    // The pointer to the screen's corner, out of the glyphs' way.
    plat::UiEvent away;
    away.kind = plat::UiEventKind::Motion;
    away.x = 639;
    away.y = 479;
    rig.Send(away);
    rig.Tick(2);
  }
  // Without a check, maxTicks becomes 0 and the first look passes. Each look takes a fresh shot;
  // the last shot and reason outlive the wait for Save and the failure message.
  const bool shown = rig.WaitFor("the gallery's " + name, check ? maxTicks : 0, [&](TGameForm&) {
    shot = ShotOf(rig.LastFrame());
    why = check ? check(shot) : std::string();
    return why.empty();
  });
  Save(shot, name);
  EXPECT_TRUE(shown) << name << ": " << why;
  return shown;
}

// Neither moves the pointer nor ticks; the frame is whatever was presented last.
void GalleryNow(PlayRig& rig, const std::string& name, const std::function<std::string(const Shot&)>& check) {
  const Shot shot = ShotOf(rig.LastFrame());
  Save(shot, name);
  if (check) {
    const std::string why = check(shot);
    EXPECT_TRUE(why.empty()) << name << ": " << why;
  }
}

}  // namespace e2e
