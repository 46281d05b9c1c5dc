// The redraw oracle: random trees of panels and buttons under random
// operations. After every operation the frame step (Update into a buffer
// that persists) must give exactly the pixels of a full redraw into a
// fresh buffer, change nothing outside the dirty set it reported, and
// leave nothing marked.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <vector>

#include "tests/media/widgets/PanelTest.h"
#include "core/base/Zocpuid.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbpanel.h"

using namespace paneltest;

namespace {

// No picture colour has a red of 0, and no blend of two of them has one.
constexpr uint32_t kPanelMarker = 0x00FC00;

// rng is seeded, so one seed rebuilds the same tree and operations. log keeps the operations for
// failure messages.
struct Scene {
  TOwnerPtr owner = NewOwner();
  TPixFormat format;
  int width, height;
  TZoRGBPanel* root = nullptr;
  std::vector<TZoRGBPanel*> panels;   // every panel but the root
  // Entry 0 is null, so a pick can also remove a panel's picture or plane.
  std::vector<TZoRGBBits*> pictures;  // includes null
  std::vector<TZoAlpha*> planes;      // includes null
  TZoRGBBits* screen = nullptr;
  std::mt19937 rng;
  std::ostringstream log;

  Scene(TPixFormat f, int w, int h, uint32_t seed) : format(f), width(w), height(h), rng(seed) {}

  // Both bounds are inclusive. Callers only pick from non-empty vectors: Build checks panels
  // before picking.
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  template <class T>
  T Pick(const std::vector<T>& v) {
    return v[size_t(Rand(0, int(v.size()) - 1))];
  }

  TZoAlpha* NewPlane(int w, int h) {
    auto* plane = new TZoAlpha(owner.get());
    plane->SetWidth(w);
    plane->SetHeight(h);
    EXPECT_TRUE(plane->Create());
    // Levels step every 3 pixels in x and every 2 rows in y. For example, (3,0) gives 128 and
    // (3,2) gives 255.
    static const uint8_t kLevels[] = {0, 128, 255};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) plane->PSet(x, y, kLevels[(x / 3 + y / 2) % 3]);
    }
    return plane;
  }

  void Build() {
    screen = NewFilled(owner.get(), width, height, format, kPanelMarker);
    root = NewPanel(owner.get(), nullptr, 0, 0, width, height);
    root->SetImage(NewPicture(owner.get(), width, height, format, 1));
    // Strips of 1 to 3 frames, narrow and short ones, an uncreated one.
    const int sizes[][3] = {{40, 30, 1}, {40, 90, 3}, {24, 60, 2}, {60, 20, 1}, {16, 16, 1}, {30, 45, 3}};
    int tag = 2;
    pictures.push_back(nullptr);
    planes.push_back(nullptr);
    for (const auto& s : sizes) {
      pictures.push_back(NewPicture(owner.get(), s[0], s[1], format, tag++));
      planes.push_back(NewPlane(s[0], s[1]));
    }
    // This last picture passes false and gets no plane, so pictures has one more entry than
    // planes.
    pictures.push_back(NewPicture(owner.get(), 40, 30, format, tag++, false));
    const int count = Rand(10, 20);
    for (int i = 0; i < count; ++i) {
      // A new panel goes under root if it is the first, and one time in three otherwise. The rest
      // go under an earlier panel, which builds deeper trees.
      TZoRGBPanel* parent = (panels.empty() || Rand(0, 2) == 0) ? root : Pick(panels);
      TZoRGBPanel* p;
      if (Rand(0, 2) == 0) {
        auto* b = NewPanel<TZoRGBBtn>(owner.get(), parent, 0, 0, 10, 10);
        b->SetNumBlock(4);
        b->SetPatNormal(Rand(1, 2));
        b->SetPatFocus(Rand(0, 2));
        b->SetPatDown(Rand(0, 1));
        b->SetAnimeWait(Rand(0, 2));
        b->SetAnimeType(Rand(0, 1) ? batRoundtrip : batWraparound);
        p = b;
      } else {
        p = NewPanel(owner.get(), parent, 0, 0, 10, 10);
      }
      p->SetAutoSize(Rand(0, 1) == 0);
      p->SetNumBlock(Rand(1, 3));
      p->SetImage(Pick(pictures));
      // Offsets start up to 20 pixels off the top-left edges, and can put a panel partly past the
      // right and bottom edges.
      p->SetOffsetX(Rand(-20, width - 10));
      p->SetOffsetY(Rand(-20, height - 10));
      if (!p->AutoSize()) {
        p->SetSizeX(Rand(4, 70));
        p->SetSizeY(Rand(4, 50));
      }
      p->SetMaskMode(TMaskMode(Rand(0, 3)));
      p->SetAlpha(Pick(planes));
      p->SetColorKey(TZoRGB(PatternColour(Rand(0, 10), Rand(0, 10), Rand(2, 8))));
      // Frame -1 and frames at or past a panel's frame count are included on purpose.
      p->SetBlockIndex(Rand(-1, 2));
      p->SetMouseTrans(Rand(0, 1) == 0);
      p->SetText("p" + std::to_string(i));
      panels.push_back(p);
    }
    root->AllCreate();
    root->SetActive();
    // Some start released or hidden.
    for (auto* p : panels) {
      if (Rand(0, 7) == 0) p->Release();
      if (Rand(0, 7) == 0) p->Hide();
    }
    // This full draw fills screen, the buffer that every later frame step updates in place.
    root->Draw(screen);
  }

  std::string Name(const TZoRGBPanel* p) const { return p ? (p == root ? "root" : p->GetText()) : "nil"; }

  // One random operation on a panel other than the root.
  void Operate() {
    TZoRGBPanel* p = Pick(panels);
    log << Name(p) << ":";
    // Values 21 and 22 both reach the default, so "anime" is twice as likely as any other
    // operation.
    switch (Rand(0, 22)) {
      case 0:
        log << "move";
        p->SetOffsetX(p->OffsetX() + Rand(-15, 15));
        p->SetOffsetY(p->OffsetY() + Rand(-15, 15));
        break;
      case 1:
        log << "resize";
        p->SetSizeX(Rand(0, 80));
        p->SetSizeY(Rand(0, 60));
        break;
      case 2:
        log << "show/hide";
        p->SetVisible(!p->Visible());
        break;
      case 3:
        log << "create/release";
        p->SetCreated(!p->Created());
        break;
      case 4:
        log << "all create";
        p->AllCreate();
        break;
      case 5:
        log << "all release";
        p->AllRelease();
        break;
      case 6:
        log << "image";
        p->SetImage(Pick(pictures));
        break;
      case 7:
        log << "alpha";
        p->SetAlpha(Pick(planes));
        break;
      case 8:
        log << "mask mode";
        p->SetMaskMode(TMaskMode(Rand(0, 3)));
        break;
      case 9:
        log << "key";
        p->SetColorKey(TZoRGB(PatternColour(Rand(0, 10), Rand(0, 10), Rand(2, 8))));
        break;
      case 10:
        log << "frames";
        p->SetNumBlock(Rand(0, 4));
        break;
      case 11:
        log << "frame";
        p->SetBlockIndex(Rand(-2, 3));
        break;
      case 12:
        log << "autosize";
        p->SetAutoSize(!p->AutoSize());
        break;
      case 13: {
        const int kind = Rand(0, 3);
        // kind 1 reparents to the same parent, and kind 3 detaches the panel.
        TZoRGBPanel* to = kind == 0 ? Pick(panels) : kind == 1 ? p->Parent() : kind == 2 ? root : nullptr;
        log << "parent " << Name(to);
        p->SetParent(to);
        break;
      }
      case 14:
        log << "activate";
        p->SetActive();
        break;
      case 15:
      case 16: {
        TZoRGBPanel* parent = p->Parent();
        if (!parent) break;
        // ref can be p itself.
        TZoRGBPanel* ref = parent->GetChild(Rand(0, parent->GetChildCount() - 1));
        log << (Rand(0, 1) ? "raise over " : "down under ") << Name(ref);
        if (Rand(0, 1)) {
          parent->RaiseOrder(p, ref);
        } else {
          parent->DownOrder(p, ref);
        }
        break;
      }
      case 17:
        log << "status clear";
        root->StatusClear();
        root->MouseEnter(Rand(0, width), Rand(0, height));
        break;
      case 18:
        log << "mouse move";
        root->MouseMove({}, Rand(0, width), Rand(0, height));
        break;
      case 19:
        log << "press";
        // The press is left-button three times in four.
        root->MouseDown(Rand(0, 3) ? mbLeft : mbRight, {}, Rand(0, width), Rand(0, height));
        break;
      case 20:
        log << "release";
        root->MouseUp(mbLeft, {}, Rand(0, width), Rand(0, height));
        break;
      default:
        log << "anime";
        root->Anime();
        break;
    }
    log << "\n";
  }
};

// Runs one scene; failures carry the seed and the operations so far.
void RunOracle(TPixFormat format, bool mmx, int width, int height, uint32_t seed, int operations) {
  // The kernel choice holds for the whole scene.
  TZoMmxOverrideScope kernels(mmx);
  Scene s(format, width, height, seed);
  s.Build();
  const std::string where =
      "seed " + std::to_string(seed) + " format " + std::to_string(format) + " mmx " + std::to_string(mmx) + "\n";
  auto* fresh = NewFilled(s.owner.get(), width, height, format, kPanelMarker);
  // The marker is read back from a buffer of the scene's format, so it is the packed value the
  // comparisons see, for example in 16-bit 565.
  const uint32_t marker = fresh->PGet(0, 0);
  for (int step = 0; step < operations; ++step) {
    s.Operate();
    CheckFrameStep(s.root, s.screen, fresh, marker, width, height, true, where, s.log);
    // The run stops at the first fatal failure, so one broken frame does not report on every later
    // step.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(TZoRGBPanel, RedrawOracle) {
  // Two formats times two kernel settings times eight seeds gives 32 scenes at 160x120 with 40
  // operations each, then one large scene.
  for (TPixFormat format : {pf32_888, pf16_565}) {
    for (bool mmx : {false, true}) {
      for (uint32_t seed = 1; seed <= 8; ++seed) {
        RunOracle(format, mmx, 160, 120, seed, 40);
        if (HasFatalFailure()) return;
      }
    }
  }
  RunOracle(pf32_888, true, 640, 480, 99, 30);
}

// Fixed scripts for the children that do not paint their whole rectangle
// and for stacking changes that overlapping panels must show.
TEST(TZoRGBPanel, RedrawAfterOcclusionAndStackingChanges) {
  // kids[0] is 40x20 at (10,10), not autosized, showing frames of its 40x60 picture split three
  // ways. kids[1] is 40x30 at (30,20), on top. The two overlap from (30,20) to (50,30).
  const std::vector<std::pair<const char*, std::function<void(Scene&, std::vector<TZoRGBPanel*>&)>>> scripts = {
      {"release an opaque child", [](Scene&, auto& k) { k[0]->Release(); }},
      {"narrow the picture", [](Scene& s, auto& k) { k[0]->SetImage(s.pictures[4]); }},
      {"frame above the picture", [](Scene&, auto& k) { k[0]->SetBlockIndex(-1); }},
      {"frame short of the panel", [](Scene&, auto& k) { k[0]->SetBlockIndex(2); }},
      {"raise the lower", [](Scene& s, auto& k) { s.root->RaiseOrder(k[0], k[1]); }},
      {"lower the upper", [](Scene& s, auto& k) { s.root->DownOrder(k[1], k[0]); }},
      {"activate the lower", [](Scene&, auto& k) { k[0]->SetActive(); }},
      {"detach the upper", [](Scene&, auto& k) { k[1]->SetParent(nullptr); }},
  };
  for (TPixFormat format : {pf32_888, pf16_565}) {
    for (const auto& [name, script] : scripts) {
      SCOPED_TRACE(std::string(name) + " format " + std::to_string(format));
      Scene s(format, 100, 80, 1);
      s.screen = NewFilled(s.owner.get(), 100, 80, format, kPanelMarker);
      s.root = NewPanel(s.owner.get(), nullptr, 0, 0, 100, 80);
      s.root->SetImage(NewPicture(s.owner.get(), 100, 80, format, 1));
      // Index 4 holds the 30x20 picture that "narrow the picture" sets, which is narrower than
      // kids[0]. Indexes 2 and 3 only fill the gap.
      s.pictures = {NewPicture(s.owner.get(), 40, 60, format, 2), NewPicture(s.owner.get(), 40, 30, format, 3), nullptr,
                    nullptr, NewPicture(s.owner.get(), 30, 20, format, 4)};
      std::vector<TZoRGBPanel*> kids = {NewPanel(s.owner.get(), s.root, 10, 10, 40, 20),
                                        NewPanel(s.owner.get(), s.root, 30, 20, 40, 30)};
      kids[0]->SetAutoSize(false);
      kids[0]->SetNumBlock(3);
      kids[0]->SetImage(s.pictures[0]);
      kids[1]->SetImage(s.pictures[1]);
      s.root->AllCreate();
      s.root->SetActive();
      s.root->Draw(s.screen);
      script(s, kids);
      // One Update after the script must match a full Draw into a fresh buffer, pixel for pixel.
      s.root->Update(s.screen);
      auto* fresh = NewFilled(s.owner.get(), 100, 80, format, kPanelMarker);
      s.root->Draw(fresh);
      EXPECT_EQ(Pixels(s.screen, s.width, s.height), Pixels(fresh, s.width, s.height));
    }
  }
}

}  // namespace
