#include "tests/support/game/ShellRig.h"

#include <cstring>

namespace zotest {

GameRigOptions ModesOf(std::vector<int> depths) {
  GameRigOptions o;
  o.display.modes.clear();
  for (int bits : depths) {
    plat::DisplayMode m;
    m.width = 640;
    m.height = 480;
    m.pixelFormat.flags = plat::kPfRgb;
    m.pixelFormat.rgbBitCount = uint32_t(bits);
    if (bits == 16) {
      m.pixelFormat.rBitMask = 0xF800;
      m.pixelFormat.gBitMask = 0x07E0;
      m.pixelFormat.bBitMask = 0x001F;
    } else {
      m.pixelFormat.rBitMask = 0xFF0000;
      m.pixelFormat.gBitMask = 0x00FF00;
      m.pixelFormat.bBitMask = 0x0000FF;
    }
    o.display.modes.push_back(m);
  }
  return o;
}

Shell::Shell(GameRigOptions options) : rig(options) {
  rig.ui = &ui;
  ui.SetFocus(true);
  form = rig.MakeForm();
  form->FormShow();
}

Shell::~Shell() { rig.DropForm(); }

TZoRGBBits* Shell::Target() const {
  if (form->ConvertSurface != nullptr) return form->ConvertSurface;
  return form->DDraw->BackSurface();
}

std::vector<uint8_t> Snapshot(TZoRGBBits* bits) {
  std::vector<uint8_t> out;
  if (bits == nullptr) return out;
  TZoLockGuard<TZoRGBBits> lock(bits);
  if (!lock) return out;
  const size_t row = size_t(bits->Width()) * size_t(bits->BitDepth());
  out.resize(row * size_t(bits->Height()));
  for (int32_t y = 0; y < bits->Height(); ++y)
    std::memcpy(out.data() + row * size_t(y), bits->Bits() + ptrdiff_t(y) * bits->Pitch(), row);
  return out;
}

std::vector<std::tuple<int, int, int, int>> Rects(const TZoRectSet& set) {
  std::vector<std::tuple<int, int, int, int>> out;
  for (const TZoRect& r : set) out.emplace_back(r.left, r.top, r.right, r.bottom);
  return out;
}

}  // namespace zotest
