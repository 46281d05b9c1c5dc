// Shared helpers of the panel and button tests: trees owned by one
// component, pattern pictures whose pixels tell where they came from, an
// event log, and the step of the redraw oracles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"

namespace paneltest {

using TOwnerPtr = std::unique_ptr<TComponent, TObjectDeleter>;

inline TOwnerPtr NewOwner() { return TOwnerPtr(new TComponent(nullptr)); }

// A panel under parent (or a root) at (x, y) of w x h.
template <class T = TZoRGBPanel>
T* NewPanel(TComponent* owner, TZoRGBPanel* parent, int x, int y, int w, int h) {
  T* p = new T(owner, parent);
  p->SetOffsetX(x);
  p->SetOffsetY(y);
  p->SetSizeX(w);
  p->SetSizeY(h);
  return p;
}

// The colour of pattern pixel (x, y) of a picture tagged seed: distinct
// in every channel that pf16_565 keeps.
inline uint32_t PatternColour(int x, int y, int seed) {
  const uint32_t r = uint32_t(seed * 40 + 8) & 0xF8;
  const uint32_t g = uint32_t(y * 4) & 0xFC;
  const uint32_t b = uint32_t(x * 8 + seed * 16) & 0xF8;
  return (r << 16) | (g << 8) | b;
}

// A created w x h picture of pattern pixels (uncreated when create is false).
inline TZoRGBBits* NewPicture(TComponent* owner, int w, int h, TPixFormat f, int seed, bool create = true) {
  auto* b = new TZoRGBBits(owner);
  b->SetPixFormat(f);
  b->SetWidth(w);
  b->SetHeight(h);
  if (!create) return b;
  EXPECT_TRUE(b->Create());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) b->PSet(x, y, b->TZoRGBtoPixel(TZoRGB(PatternColour(x, y, seed))));
  }
  return b;
}

// A created picture filled with one colour.
inline TZoRGBBits* NewFilled(TComponent* owner, int w, int h, TPixFormat f, uint32_t colour) {
  auto* b = new TZoRGBBits(owner);
  b->SetPixFormat(f);
  b->SetWidth(w);
  b->SetHeight(h);
  EXPECT_TRUE(b->Create());
  b->BoxFill(0, 0, w - 1, h - 1, b->TZoRGBtoPixel(TZoRGB(colour)));
  return b;
}

// Records the events of the panels it hooks, as "name.Event".
struct TEventLog {
  std::vector<std::string> lines;

  void Hook(TZoRGBPanel* p, const std::string& name) {
    auto add = [this, name](const char* what) { lines.push_back(name + "." + what); };
    p->OnClick = [add](TObject*) { add("Click"); };
    p->OnCreate = [add](TObject*) { add("Create"); };
    p->OnRelease = [add](TObject*) { add("Release"); };
    p->OnShow = [add](TObject*) { add("Show"); };
    p->OnHide = [add](TObject*) { add("Hide"); };
    p->OnMouseMove = [add](TObject*, TShiftState, int, int) { add("Move"); };
    p->OnMouseDown = [add](TObject*, TMouseButton, TShiftState, int, int) { add("Down"); };
    p->OnMouseUp = [add](TObject*, TMouseButton, TShiftState, int, int) { add("Up"); };
    p->OnMouseEnter = [add](TObject*) { add("Enter"); };
    p->OnMouseLeave = [add](TObject*) { add("Leave"); };
    p->OnActivate = [add](TObject*) { add("Activate"); };
    p->OnDeactivate = [add](TObject*) { add("Deactivate"); };
    p->OnKeyDown = [add](TObject*, uint16_t&, TShiftState) { add("KeyDown"); };
  }
  std::string Take() {
    std::string s;
    for (const auto& l : lines) s += (s.empty() ? "" : " ") + l;
    lines.clear();
    return s;
  }
};

inline std::string Show(const TZoRect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

inline std::string Show(const TZoRectSet& s) {
  std::string out;
  for (const TZoRect& r : s) out += Show(r);
  return out;
}

// The pixels of the top-left width x height of a bitmap, row by row.
inline std::vector<uint32_t> Pixels(TZoRGBBits* b, int width, int height) {
  std::vector<uint32_t> out(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out[size_t(y) * width + x] = b->PGet(x, y);
  }
  return out;
}

// One step of a redraw oracle, after an operation on the tree under root:
// the frame step (Update into screen, which persists) must leave nothing
// marked, give exactly the pixels of a full redraw into fresh (filled with
// marker first) and change nothing outside the dirty set it reported. With
// wantPainted the full redraw must also paint every pixel. A failure tells
// where and the operations logged so far.
inline void CheckFrameStep(TZoRGBPanel* root, TZoRGBBits* screen, TZoRGBBits* fresh, uint32_t marker, int width,
                           int height, bool wantPainted, const std::string& where, const std::ostringstream& log) {
  TZoRectSet set;
  root->GetModifiedRectSet(set);
  const std::vector<uint32_t> before = Pixels(screen, width, height);
  root->Update(screen);
  ASSERT_FALSE(root->GetModified()) << where << log.str();
  const std::vector<uint32_t> after = Pixels(screen, width, height);
  fresh->BoxFill(0, 0, width - 1, height - 1, marker);
  root->Draw(fresh);
  const std::vector<uint32_t> full = Pixels(fresh, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      if (wantPainted) {
        ASSERT_NE(full[i], marker) << "unpainted (" << x << "," << y << ")\n" << where << log.str();
      }
      ASSERT_EQ(after[i], full[i]) << "stale (" << x << "," << y << ")\n" << where << log.str();
      if (after[i] != before[i]) {
        bool inside = false;
        for (const TZoRect& r : set) inside = inside || r.InRect(x, y);
        ASSERT_TRUE(inside) << "changed outside the set (" << x << "," << y << ")\n" << where << log.str();
      }
    }
  }
}

}  // namespace paneltest
