/*
 * Makes the game window shown over a headless UI and provides helpers that compare its frames. The
 * Shell constructor hands the UI to the rig before MakeForm, so the form is built with it, and the
 * destructor asks the rig to drop the form. RunUntil drives the loop, and Snapshot and Rects copy
 * surfaces and rectangle sets into plain values.
 */
#include "tests/support/game/ShellRig.h"

#include <cstring>

namespace zotest {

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

void RunUntil(plat::Ui& ui, const std::function<void()>& first, const std::function<bool()>& done) {
  // check posts itself again after every pass until done holds, then quits the loop with code 0.
  std::function<void()> check = [&] {
    if (done()) ui.Quit(0);
    else ui.Post(check);
  };
  ui.Run([&] {
    first();
    ui.Post(check);
  });
}

std::vector<uint8_t> Snapshot(TZoRGBBits* bits) {
  std::vector<uint8_t> out;
  // A null surface or a lock that fails gives an empty vector.
  if (bits == nullptr) return out;
  TZoLockGuard<TZoRGBBits> lock(bits);
  if (!lock) return out;
  // Each copied row is Width times BitDepth() long and starts at y times Pitch, so any padding
  // past a row's end is left out of the packed result.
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
