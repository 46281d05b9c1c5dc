// The gallery of the screens a run passes: the presented frame of each is
// saved as a PNG file in the build folder's "gallery", and checked against
// the glyphs its pictures carry where a widget draws them (a button's
// words, a number's digits, a name's letters), compared with the demo's
// own drawing of those pictures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/PlayRig.h"
#include "tools/mkdemo/DemoPictures.h"

class TGameForm;
class TZoRGBNum;
class TZoRGBPanel;

namespace e2e {

// A presented frame as 0xRRGGBB pixels.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

Shot ShotOf(const plat::HeadlessPresenter::Shown& frame);

// The demo's drawing of a picture of the main archive by its name (every
// frame, stacked), and the alphabet's cells 0..44.
const demo::TPicture& DemoPicture(const std::string& name);
const demo::TPicture& DemoAlphabet();

// What a check found wrong; empty when the glyphs are where they belong.
// Each compares the opaque pixels of the demo's picture with the frame.
// A panel showing one of the frames (w x h, stacked) of picture.
std::string PanelShowsAFrame(const Shot& shot, const TZoRGBPanel* panel, const std::string& picture);
// A panel showing frame block of picture.
std::string PanelShowsFrame(const Shot& shot, const TZoRGBPanel* panel, const std::string& picture, int block);
// A panel showing one of the frames of part part of a parts sheet.
std::string PanelShowsPart(const Shot& shot, const TZoRGBPanel* panel, const std::string& sheet, size_t part);
// The rectangle of a picture as a picture of its own.
demo::TPicture Cut(const demo::TPicture& p, int x, int y, int w, int h);
// A number panel showing its number's digits, cut from strip (ten cells
// stacked).
std::string NumberShows(const Shot& shot, const TZoRGBNum* number, const demo::TPicture& strip);
// A name panel showing text in the alphabet's cells, 17 pixels apart.
std::string NameShows(const Shot& shot, const TZoRGBPanel* panel, const std::string& text);
// Cell (sx, sy, w x h) of picture somewhere in the frame.
std::string Somewhere(const Shot& shot, const demo::TPicture& picture, int sx, int sy, int w, int h,
                      const std::string& what);

// Saves the frame of a screen as "<name>.png" in the gallery, once check
// (run on the Ui thread under the game lock, with the frame presented by
// then) finds nothing wrong, waiting at most maxTicks for that; false
// (with the check's last words as a failure) otherwise. No check: the
// frame now, without a tick.
bool Gallery(PlayRig& rig, const std::string& name, const std::function<std::string(const Shot&)>& check = {},
             int maxTicks = 90);
// The same inside a lockstep step (no ticks): the frame now, checked once.
void GalleryNow(PlayRig& rig, const std::string& name, const std::function<std::string(const Shot&)>& check = {});

}  // namespace e2e
