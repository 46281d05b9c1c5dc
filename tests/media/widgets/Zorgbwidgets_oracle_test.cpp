// The redraw oracle for the digit and text panels: random trees of plain,
// number and text panels under random operations. After every operation
// the frame step (Update into a buffer that persists) must give exactly the
// pixels of a full redraw into a fresh buffer, change nothing outside the
// dirty set it reported, and leave nothing marked.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "tests/media/widgets/PanelTest.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbnum.h"
#include "media/widgets/Zorgbtext.h"
#include "tests/support/TextTestService.h"

using namespace paneltest;

namespace {

// The fill of both the persistent screen and the fresh buffer. The test reads the marker back from
// the fresh buffer's first pixel, so comparisons use the value as the pixel format stores it,
// which for 16-bit pixels need not equal this constant.
constexpr uint32_t kWidgetMarker = 0x00FC00;

// One random panel tree and its persistent screen. Every panel belongs to owner. The typed vectors
// let an operation pick a panel of the kind it needs, and panels holds every non-root panel,
// numbers and texts included, so the generic moves, hides, creates and raises reach them too. log
// records each operation so a failure message shows the sequence that led to it.
struct TWidgetScene {
  TOwnerPtr owner = NewOwner();
  TPixFormat format;
  int width = 120, height = 90;
  TZoRGBPanel* root = nullptr;
  std::vector<TZoRGBPanel*> panels;
  std::vector<TZoRGBNum*> numbers;
  std::vector<TZoRGBText*> texts;
  std::vector<TZoRGBBits*> strips;
  std::vector<TZoAlpha*> planes;
  TZoRGBBits* screen = nullptr;
  // Seeded per scene, so a failing seed replays the same tree and operations.
  std::mt19937 rng;
  std::ostringstream log;

  TWidgetScene(TPixFormat f, uint32_t seed) : format(f), rng(seed) {}

  // Both bounds are inclusive.
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  template <class T>
  T Pick(const std::vector<T>& v) {
    // Needs a non-empty vector, since an empty one would give the range 0 to -1. Every call picks
    // from a vector that Build has filled.
    return v[size_t(Rand(0, int(v.size()) - 1))];
  }

  TZoAlpha* NewPlane(int w, int h) {
    auto* plane = new TZoAlpha(owner.get());
    plane->SetWidth(w);
    plane->SetHeight(h);
    EXPECT_TRUE(plane->Create());
    // The levels cycle along diagonals, so each plane holds transparent, half and opaque pixels:
    // (0,0) gets 0, (1,0) gets 128 and (1,1) gets 255.
    static const uint8_t kLevels[] = {0, 128, 255};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) plane->PSet(x, y, kLevels[(x + y) % 3]);
    return plane;
  }

  // Returns the root while no panels exist and half the time after that; otherwise it returns a
  // random earlier panel. Number and text panels are pushed into panels as they are made, so later
  // ones can nest inside them.
  TZoRGBPanel* Parent() { return panels.empty() || Rand(0, 1) == 0 ? root : Pick(panels); }

  // The text service must be installed before any text panel is made. The tree is created and
  // drawn into screen last, so the first frame step starts from a full draw.
  void Build() {
    zotest::InstallTestTextService();
    screen = NewFilled(owner.get(), width, height, format, kWidgetMarker);
    root = NewPanel(owner.get(), nullptr, 0, 0, width, height);
    root->SetImage(NewPicture(owner.get(), width, height, format, 1));
    for (int i = 0; i < 3; ++i) {
      auto* p = NewPanel(owner.get(), root, Rand(0, 80), Rand(0, 60), 30, 20);
      p->SetImage(NewPicture(owner.get(), 30, 20, format, 2 + i));
      // Picks either mode 0 or mode 3.
      p->SetMaskMode(TMaskMode(Rand(0, 1) * 3));
      panels.push_back(p);
    }
    // Strips of 10 glyphs of 5 x 4 and 7 x 6, with their planes.
    for (const auto& s : {std::pair{5, 40}, std::pair{7, 60}}) {
      // Each strip is paired with a plane of the same size at the same index, so index k picks a
      // matching image and alpha.
      strips.push_back(NewPicture(owner.get(), s.first, s.second, format, 6 + int(strips.size())));
      planes.push_back(NewPlane(s.first, s.second));
    }
    for (int i = 0; i < 4; ++i) {
      // Offsets start at -5, so a number panel can hang past its parent's left or top edge.
      auto* n = NewPanel<TZoRGBNum>(owner.get(), Parent(), Rand(-5, 90), Rand(-5, 70), Rand(8, 40), Rand(3, 12));
      const int k = Rand(0, 1);
      n->SetImage(strips[size_t(k)]);
      n->SetAlpha(planes[size_t(k)]);
      n->SetMaskMode(TMaskMode(i % 3));
      n->SetColorKey(TZoRGB(PatternColour(Rand(0, 6), Rand(0, 5), 6 + k)));
      n->SetColumn(Rand(0, 6));
      n->SetNumber(Rand(-100, 99999));
      n->SetText("n" + std::to_string(i));
      numbers.push_back(n);
      panels.push_back(n);
    }
    for (int i = 0; i < 3; ++i) {
      auto* t = NewPanel<TZoRGBText>(owner.get(), Parent(), Rand(-5, 90), Rand(-5, 70), Rand(10, 50), Rand(6, 16));
      TFont font;
      font.Name = zotest::kTestFace;
      t->SetFont(font);
      t->SetFontSize(8);
      t->SetAntiAliase(i == 1);
      t->SetCentering(i == 2);
      t->SetText("A\x82\xa0");
      // Ties the text buffer to create and release, so the create/release operation also makes and
      // frees the buffer.
      t->OnCreate = [this, t](TObject*) { t->MakeBuffer(format); };
      t->OnRelease = [t](TObject*) { t->ReleaseBuffer(); };
      // The base class's text names the panel for the log through Name. The derived SetText above
      // sets the text that is drawn.
      t->TZoRGBPanel::SetText("t" + std::to_string(i));
      texts.push_back(t);
      panels.push_back(t);
    }
    root->AllCreate();
    root->Draw(screen);
  }

  std::string Name(const TZoRGBPanel* p) const { return p ? p->TZoRGBPanel::GetText() : "nil"; }

  void Operate() {
    // There are 16 outcomes: number values get two of them, and the default takes 14 and 15, so
    // raising also gets two.
    switch (Rand(0, 15)) {
      case 0:
      case 1: {
        TZoRGBNum* n = Pick(numbers);
        // One time in three the value is small and may be negative; otherwise it may have up to
        // seven digits.
        const int v = Rand(0, 2) == 0 ? Rand(-50, 9) : Rand(0, 2000000);
        log << Name(n) << ":number " << v;
        n->SetNumber(v);
        break;
      }
      case 2: {
        TZoRGBNum* n = Pick(numbers);
        // This is a wider range than Build's 0 to 6, and it includes -1.
        const int c = Rand(-1, 11);
        log << Name(n) << ":column " << c;
        n->SetColumn(c);
        break;
      }
      case 3: {
        TZoRGBNum* n = Pick(numbers);
        const int m = Rand(0, 3);
        log << Name(n) << ":mask mode " << m;
        n->SetMaskMode(TMaskMode(m));
        break;
      }
      case 4: {
        TZoRGBText* t = Pick(texts);
        static const char* const kTexts[] = {"", "A", "AAAA", "\x82\xa0\x82\xa0" "A", "AAAAAAAAAAAAAAAA"};
        const char* s = kTexts[Rand(0, 4)];
        log << Name(t) << ":text " << s;
        t->SetText(s);
        break;
      }
      case 5: {
        TZoRGBText* t = Pick(texts);
        // Half the time the colour is black or white, because 0xFFFFFF is multiplied by 0 or 1.
        // Otherwise it is a pattern colour.
        const uint32_t c = Rand(0, 1) ? 0xFFFFFF * uint32_t(Rand(0, 1)) : PatternColour(Rand(0, 9), Rand(0, 9), 9);
        log << Name(t) << ":colour " << c;
        t->SetTextColor(c);
        break;
      }
      case 6: {
        TZoRGBText* t = Pick(texts);
        log << Name(t) << ":anti-alias";
        t->SetAntiAliase(!t->AntiAliase());
        break;
      }
      case 7: {
        TZoRGBText* t = Pick(texts);
        log << Name(t) << ":release buffer";
        t->ReleaseBuffer();
        break;
      }
      case 8: {
        TZoRGBText* t = Pick(texts);
        log << Name(t) << ":make buffer";
        // Only a created panel gets a buffer, which matches OnCreate.
        if (t->Created()) t->MakeBuffer(format);
        break;
      }
      case 9: {
        TZoRGBText* t = Pick(texts);
        log << Name(t) << ":centring";
        t->SetCentering(!t->Centering());
        break;
      }
      case 10: {
        TZoRGBText* t = Pick(texts);
        const int size = Rand(6, 20);
        log << Name(t) << ":font size " << size;
        t->SetFontSize(size);
        break;
      }
      case 11: {
        TZoRGBPanel* p = Pick(panels);
        log << Name(p) << ":move";
        p->SetOffsetX(p->OffsetX() + Rand(-15, 15));
        p->SetOffsetY(p->OffsetY() + Rand(-15, 15));
        break;
      }
      case 12: {
        TZoRGBPanel* p = Pick(panels);
        log << Name(p) << ":show/hide";
        p->SetVisible(!p->Visible());
        break;
      }
      case 13: {
        TZoRGBPanel* p = Pick(panels);
        log << Name(p) << ":create/release";
        p->SetCreated(!p->Created());
        break;
      }
      default: {
        TZoRGBPanel* p = Pick(panels);
        log << Name(p) << ":raise";
        // The root has no parent, so picking it does nothing.
        if (p->Parent()) p->Parent()->RaiseOrder(p, nullptr);
        break;
      }
    }
    log << "\n";
  }
};

TEST(TZoRGBNum, RedrawOracleWithTextPanels) {
  for (TPixFormat format : {pf32_888, pf16_565}) {
    // Two formats times 12 seeds times 60 steps gives 1440 checked frames.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
      TWidgetScene s(format, seed);
      s.Build();
      const std::string where = "seed " + std::to_string(seed) + " format " + std::to_string(format) + "\n";
      auto* fresh = NewFilled(s.owner.get(), s.width, s.height, format, kWidgetMarker);
      const uint32_t marker = fresh->PGet(0, 0);
      for (int step = 0; step < 60; ++step) {
        s.Operate();
        CheckFrameStep(s.root, s.screen, fresh, marker, s.width, s.height, false, where, s.log);
        // Stops at the first fatal failure, so later steps do not report on a tree that has
        // already diverged.
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
