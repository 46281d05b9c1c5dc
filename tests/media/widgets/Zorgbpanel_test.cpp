// The panel tree: construction, setters, tree changes, life cycle, dirty
// propagation, drawing, throwing handlers and teardown. Input routing is in
// Zorgbpanel_input_test.cpp, the redraw oracle in Zorgbpanel_oracle_test.cpp.
#include "media/widgets/Zorgbpanel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/media/widgets/PanelTest.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/support/TestSupport.h"

using namespace paneltest;

namespace {

// Both a parentless panel and one built with a parent start from the same defaults. Passing a
// parent to the constructor already links the child, and GetChild answers null for any index
// outside 0..count-1, here 1 and -1.
TEST(TZoRGBPanel, ConstructorValues) {
  auto owner = NewOwner();
  auto* root = new TZoRGBPanel(owner.get());
  auto* child = new TZoRGBPanel(owner.get(), root);
  for (const TZoRGBPanel* p : {root, child}) {
    EXPECT_FALSE(p->Created());
    EXPECT_TRUE(p->Visible());
    EXPECT_FALSE(p->KeyControl());
    EXPECT_TRUE(p->MouseControl());
    EXPECT_FALSE(p->MouseTrans());
    EXPECT_TRUE(p->AutoSize());
    EXPECT_EQ(p->Image(), nullptr);
    EXPECT_EQ(p->Alpha(), nullptr);
    EXPECT_EQ(p->ColorKey(), TZoRGB());
    EXPECT_EQ(p->MaskMode(), 0);
    EXPECT_EQ(p->OffsetX(), 0);
    EXPECT_EQ(p->OffsetY(), 0);
    EXPECT_EQ(p->SizeX(), 640);
    EXPECT_EQ(p->SizeY(), 480);
    EXPECT_EQ(p->NumBlock(), 1);
    EXPECT_EQ(p->BlockIndex(), 0);
    EXPECT_FALSE(p->Active());
    EXPECT_FALSE(p->GetModified());
    EXPECT_TRUE(p->GetText().empty());
  }
  EXPECT_EQ(root->Parent(), nullptr);
  EXPECT_EQ(child->Parent(), root);
  EXPECT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(root->GetChild(0), child);
  EXPECT_EQ(root->GetChild(1), nullptr);
  EXPECT_EQ(root->GetChild(-1), nullptr);
}

// SetBlockIndex checks the index against the NumBlock current at the time of the call, so the
// order of the two setters decides the result. Index 2 under the default single frame is refused
// and stays 0 even after NumBlock becomes 3.
TEST(TZoRGBPanel, FrameSettersInDeclarationOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<char, int>> steps;  // 'n' NumBlock, 'b' BlockIndex
    int numBlock, blockIndex;
  };
  // Traces: 8 frames with index 5, then 2 frames, pulls the index back to 1, the last frame.
  // Counts below 1 leave NumBlock at 1. Only the upper bound is checked, so -2 is kept while index
  // 3 of 3 frames is refused.
  const Case cases[] = {
      {"NumBlock then BlockIndex", {{'n', 3}, {'b', 2}}, 3, 2},
      {"BlockIndex refused before NumBlock", {{'b', 2}, {'n', 3}}, 3, 0},
      {"zero and negative counts ignored", {{'n', 0}, {'n', -4}}, 1, 0},
      {"fewer frames pull the index back", {{'n', 8}, {'b', 5}, {'n', 2}}, 2, 1},
      {"negative index stored", {{'n', 3}, {'b', -2}}, 3, -2},
      {"index at NumBlock refused", {{'n', 3}, {'b', 3}}, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = NewOwner();
    auto* p = new TZoRGBPanel(owner.get());
    for (auto [what, v] : c.steps) {
      if (what == 'n') {
        p->SetNumBlock(v);
      } else {
        p->SetBlockIndex(v);
      }
    }
    EXPECT_EQ(p->NumBlock(), c.numBlock);
    EXPECT_EQ(p->BlockIndex(), c.blockIndex);
    EXPECT_EQ(p->SizeY(), 480) << "NumBlock never resizes";
  }
}

// AutoSize takes the width and one frame's height from a picture only once that picture is
// created. With it off, SizeX stays as set until AutoSize is switched back on, which resizes at
// once.
TEST(TZoRGBPanel, AutoSizeFollowsOnlyCreatedPictures) {
  auto owner = NewOwner();
  auto* made = NewPicture(owner.get(), 40, 30, pf32_888, 1);
  auto* empty = NewPicture(owner.get(), 50, 60, pf32_888, 1, false);
  auto* p = new TZoRGBPanel(owner.get());
  p->SetNumBlock(3);
  // The uncreated 50 x 60 picture changes nothing, so the default 640 width stays.
  p->SetImage(empty);
  EXPECT_EQ(p->SizeX(), 640);
  p->SetImage(made);
  EXPECT_EQ(p->SizeX(), 40);
  // 30 picture rows split over the 3 frames set before give a panel 10 rows high.
  EXPECT_EQ(p->SizeY(), 10);
  p->SetAutoSize(false);
  p->SetImage(nullptr);
  p->SetSizeX(5);
  p->SetImage(made);
  EXPECT_EQ(p->SizeX(), 5);
  p->SetAutoSize(true);
  EXPECT_EQ(p->SizeX(), 40);
}

TEST(TZoRGBPanel, SetParentRefusesCyclesAndRaisesOnSameParent) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 0, 0, 50, 50);
  auto* b = NewPanel(owner.get(), root, 10, 10, 50, 50);
  auto* a1 = NewPanel(owner.get(), a, 0, 0, 10, 10);
  root->AllCreate();
  root->ClrModifyToChild();

  // The cycle is refused only after a has already left root: a ends up parentless and root keeps b
  // alone, while a1 stays a's child throughout.
  a->SetParent(a1);  // a descendant
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(root->GetChild(0), b);
  a->SetParent(a);
  EXPECT_EQ(a->Parent(), nullptr);

  a->SetParent(root);
  // Re-attaching to the current parent moves b to the end of the child list, the topmost place,
  // and marks it dirty.
  b->SetParent(root);  // the same parent again: b goes back on top, marked
  EXPECT_EQ(root->GetChild(1), b);
  root->ClrModifyToChild();
  // After the marks are cleared, moving a to the top marks only a's own 50 x 50 area in root's
  // coordinates.
  a->SetParent(root);
  ASSERT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(root->GetChild(1), a);
  TZoRectSet set;
  root->GetModifiedRectSet(set);
  EXPECT_EQ(Show(set), "(0,0,50,50)");
  EXPECT_EQ(a1->Parent(), a);
}

// Detaching a1 raises its old parent a above b, and activation moves with it: a and its remaining
// child a2 end up active, b does not.
TEST(TZoRGBPanel, DetachRaisesTheOldParentAndItsAncestors) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 0, 0, 50, 50);
  auto* b = NewPanel(owner.get(), root, 0, 0, 50, 50);
  auto* a1 = NewPanel(owner.get(), a, 0, 0, 10, 10);
  auto* a2 = NewPanel(owner.get(), a, 0, 0, 10, 10);
  root->AllCreate();
  root->SetActive();
  EXPECT_EQ(root->GetChild(1), b);
  a1->SetParent(nullptr);
  EXPECT_EQ(root->GetChild(1), a);
  EXPECT_TRUE(a->Active());
  EXPECT_TRUE(a2->Active());
  EXPECT_FALSE(b->Active());
}

// A at (100,100) and B at (120,120), both 50 x 50, overlap in root's (120,120,150,150). Marking A
// fires OnChange on A, then on B, which lies above the overlap, then on root.
TEST(TZoRGBPanel, DirtyPropagationExample) {
  std::string order;  // outlives the tree, whose teardown still marks
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 640, 480);
  auto* a = NewPanel(owner.get(), root, 100, 100, 50, 50);
  auto* b = NewPanel(owner.get(), root, 120, 120, 50, 50);
  root->AllCreate();
  root->ClrModifyToChild();
  for (auto [p, n] : {std::pair{root, "root"}, {a, "A"}, {b, "B"}}) {
    p->OnChange = [&order, n = std::string(n)](TObject*) { order += n + " "; };
  }
  a->SetModify();
  EXPECT_EQ(order, "A B root ");
  // A holds its whole area in its own coordinates, and root holds the same area shifted by A's
  // offset.
  EXPECT_EQ(Show(a->ModifySet()), "(0,0,50,50)");
  EXPECT_EQ(Show(root->ModifySet()), "(100,100,150,150)");
  // B holds the overlap in its own coordinates: A's 100..150 less B's origin 120 gives -20..30,
  // clipped to B's 0..50, so (0,0,30,30).
  EXPECT_EQ(Show(b->ModifySet()), "(0,0,30,30)");
  TZoRectSet set;
  root->GetModifiedRectSet(set);
  EXPECT_EQ(Show(set), "(100,100,150,150)");
  TZoRect box{};
  root->GetModifiedRect(box);
  EXPECT_EQ(Show(box), "(100,100,150,150)");

  auto* dest = NewFilled(owner.get(), 640, 480, pf32_888, 0);
  // Update redraws the marked area onto dest and clears every mark. Draw after a fresh SetModify
  // clears them the same way.
  EXPECT_TRUE(root->Update(dest));
  EXPECT_FALSE(root->GetModified());
  a->SetModify();
  EXPECT_TRUE(root->Draw(dest));
  EXPECT_FALSE(root->GetModified());
}

// A move marks both the new and the old area of a visible child. A hidden child's move marks only
// the area it left.
TEST(TZoRGBPanel, MovesMarkTheOldAreaEvenWhenHidden) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 200, 200);
  auto* a = NewPanel(owner.get(), root, 10, 10, 20, 20);
  root->AllCreate();
  root->ClrModifyToChild();
  a->SetOffsetX(50);
  TZoRectSet set;
  root->GetModifiedRectSet(set);
  EXPECT_EQ(Show(set), "(50,10,70,30)(10,10,30,30)");

  a->Hide();
  root->ClrModifyToChild();
  a->SetOffsetY(100);
  // Nothing of the first call's two rectangles is left, so on a visible root GetModifiedRectSet
  // replaces the set's contents rather than adding to them.
  root->GetModifiedRectSet(set);
  EXPECT_EQ(Show(set), "(50,10,70,30)");

  // A hidden root leaves the caller's set alone; a visible one clips.
  root->Hide();
  TZoRectSet untouched;
  untouched.UnionRect(ZoRect(1, 2, 3, 4));
  root->GetModifiedRectSet(untouched);
  EXPECT_EQ(Show(untouched), "(1,2,3,4)");
  root->Show();
  // Whatever root reports is clipped to its own 200 x 200 area: the rectangle reaching from -10 to
  // 500 contributes nothing outside 0..200.
  root->SetModifyRect(ZoRect(-10, 190, 500, 500));
  root->GetModifiedRectSet(set);
  EXPECT_EQ(Show(set.AllUnionRect()), "(0,0,200,200)");
}

// Reads the colour of dest at (x, y).
uint32_t ColourAt(TZoRGBBits* dest, int x, int y) { return dest->PixeltoTZoRGB(dest->PGet(x, y)).ToDWORD(); }

// The 8 x 30 picture holds 3 frames of 10 rows, so frame 1 is picture rows 10..19. With the panel
// at (2,3), dest (7, 3+y) shows picture (5, 10+y), and dest row 13, below the panel, keeps the
// fill.
TEST(TZoRGBPanel, FramesComeFromRowsOfTheStrip) {
  auto owner = NewOwner();
  auto* pic = NewPicture(owner.get(), 8, 30, pf32_888, 3);
  auto* dest = NewFilled(owner.get(), 40, 40, pf32_888, 0x123456);
  auto* p = NewPanel(owner.get(), nullptr, 2, 3, 8, 10);
  p->SetAutoSize(false);
  p->SetImage(pic);
  p->SetNumBlock(3);
  p->SetBlockIndex(1);
  p->SetSizeY(10);
  p->AllCreate();
  EXPECT_TRUE(p->Draw(dest));
  for (int y = 0; y < 10; ++y) EXPECT_EQ(ColourAt(dest, 2 + 5, 3 + y), PatternColour(5, 10 + y, 3)) << y;
  EXPECT_EQ(ColourAt(dest, 2, 13), 0x123456u);

  // Taller than a frame: the frames below show, the picture's end cuts.
  p->SetSizeY(25);
  // With SizeY 25 starting at frame 1, picture rows 10..29 fill dest rows 3..22. The picture ends
  // there, so row 23 keeps the fill although the panel reaches row 27.
  EXPECT_TRUE(p->Draw(dest));
  EXPECT_EQ(ColourAt(dest, 2, 3 + 19), PatternColour(0, 29, 3));
  EXPECT_EQ(ColourAt(dest, 2, 3 + 20), 0x123456u);
}

// Each of the 72 combinations of mode 0..3, picture, handler and alpha plane draws a parent filled
// with kParent and an 8 x 8 child at (4,4), then checks all 32 x 32 pixels of dest.
TEST(TZoRGBPanel, DrawTable) {
  // The parent paints colour P; the child (mode, picture, OnDraw) over it.
  enum Pic { kNone, kMade, kUnmade };
  enum Handler { kNoHandler, kPaints, kDeclines };
  const uint32_t kParent = 0x4080C0;
  const uint32_t kHandlerColour = 0xF0F000;
  for (int mode = 0; mode <= 3; ++mode) {
    for (Pic pic : {kNone, kMade, kUnmade}) {
      for (Handler h : {kNoHandler, kPaints, kDeclines}) {
        for (bool withAlpha : {false, true}) {
          SCOPED_TRACE("mode " + std::to_string(mode) + " picture " + std::to_string(pic) + " handler " +
                       std::to_string(h) + " alpha " + std::to_string(withAlpha));
          auto owner = NewOwner();
          auto* dest = NewFilled(owner.get(), 32, 32, pf32_888, 0);
          auto* root = NewPanel(owner.get(), nullptr, 0, 0, 32, 32);
          root->SetImage(NewFilled(owner.get(), 32, 32, pf32_888, kParent));
          auto* child = NewPanel(owner.get(), root, 4, 4, 8, 8);
          child->SetAutoSize(false);
          child->SetMaskMode(TMaskMode(mode));
          child->SetColorKey(TZoRGB(PatternColour(0, 0, 5)));  // pixel (0, 0) keyed
          if (pic != kNone) child->SetImage(NewPicture(owner.get(), 8, 8, pf32_888, 5, pic == kMade));
          if (withAlpha) {
            // Opaque on the left half, transparent on the right.
            auto* plane = new TZoAlpha(owner.get());
            plane->SetWidth(8);
            plane->SetHeight(8);
            ASSERT_TRUE(plane->Create());
            plane->BoxFill(4, 0, 7, 7, 0);
            child->SetAlpha(plane);
          }
          int calls = 0;
          if (h != kNoHandler) {
            child->OnDraw = [&, h](TObject*, TZoRGBBits* d, int X, int Y, int SX, int SY, int DX, int DY) {
              ++calls;
              EXPECT_EQ(d, dest);
              // The handler gets destination and source origins whose difference is the child's
              // offset of 4 on each axis.
              EXPECT_EQ(X - SX, 4);
              EXPECT_EQ(Y - SY, 4);
              if (h == kDeclines) return false;
              d->BoxFill(X, Y, X + DX - 1, Y + DY - 1, d->TZoRGBtoPixel(TZoRGB(kHandlerColour)));
              return true;
            };
          }
          root->AllCreate();
          EXPECT_TRUE(root->Draw(dest));
          // OnDraw runs exactly once per Draw whenever it is set, including when it declines.
          EXPECT_EQ(calls, h == kNoHandler ? 0 : 1);
          for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
              const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
              uint32_t want = kParent;
              // Expected colour: a painting handler covers the whole child. Otherwise a created
              // picture shows in mode 0 everywhere, and in mode 2 everywhere but the keyed pixel
              // at dest (4,4). In mode 1 it shows only with the alpha plane and only on its opaque
              // columns, dest x 4..7. Mode 3, an uncreated picture or no picture leave the parent
              // visible, and a declining handler changes none of this.
              if (inside && h == kPaints) {
                want = kHandlerColour;
              } else if (inside && pic == kMade &&
                         (mode == 0 || (mode == 2 && (x != 4 || y != 4)) || (mode == 1 && withAlpha && x < 8))) {
                want = PatternColour(x - 4, y - 4, 5);
              }
              ASSERT_EQ(ColourAt(dest, x, y), want) << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// Draw reports success without touching dest while the panel is uncreated, hidden, or asked for a
// region that misses it. It reports failure when the blit itself fails.
TEST(TZoRGBPanel, DrawEdgeCases) {
  auto owner = NewOwner();
  auto* dest = NewFilled(owner.get(), 16, 16, pf32_888, 0x010101);
  auto* p = NewPanel(owner.get(), nullptr, 0, 0, 16, 16);
  p->SetImage(NewFilled(owner.get(), 16, 16, pf32_888, 0xFFFFFF));
  EXPECT_TRUE(p->Draw(dest));  // not created: nothing
  EXPECT_EQ(ColourAt(dest, 0, 0), 0x010101u);
  p->Create();
  p->Hide();
  EXPECT_TRUE(p->Draw(dest));
  EXPECT_EQ(ColourAt(dest, 0, 0), 0x010101u);
  p->Show();
  EXPECT_TRUE(p->Draw(dest, 0, 0, 100, 100, 5, 5));  // outside the panel
  EXPECT_EQ(ColourAt(dest, 0, 0), 0x010101u);

  // A negative frame lies above the picture: nothing drawn, the blit fails.
  p->SetNumBlock(2);
  p->SetBlockIndex(-1);
  EXPECT_FALSE(p->Draw(dest));
  EXPECT_EQ(ColourAt(dest, 0, 0), 0x010101u);
  // An incompatible destination format fails the same way.
  p->SetBlockIndex(0);
  auto* dest16 = NewFilled(owner.get(), 16, 16, pf16_565, 0);
  EXPECT_FALSE(p->Draw(dest16));
}

// Children that do not paint their whole rectangle must not hide the
// parent's picture: released pictures, narrow ones, frames outside the
// picture, self-painting handlers and foreign formats.
TEST(TZoRGBPanel, OnlyChildrenThatPaintEverythingOcclude) {
  struct Case {
    const char* name;
    std::function<void(TComponent*, TZoRGBPanel*)> setup;
    bool occludes;
  };
  const Case cases[] = {
      {"opaque full picture", [](TComponent* o, TZoRGBPanel* c) { c->SetImage(NewFilled(o, 16, 8, pf32_888, 0xFF)); },
       true},
      {"uncreated picture",
       [](TComponent* o, TZoRGBPanel* c) { c->SetImage(NewPicture(o, 16, 8, pf32_888, 1, false)); }, false},
      {"narrow picture", [](TComponent* o, TZoRGBPanel* c) { c->SetImage(NewFilled(o, 15, 8, pf32_888, 0xFF)); },
       false},
      {"frame ends short",
       [](TComponent* o, TZoRGBPanel* c) {
         // 12 rows in 2 frames give 6-row frames, so frame 1 covers only 6 of the band's 8 rows.
         c->SetImage(NewFilled(o, 16, 12, pf32_888, 0xFF));
         c->SetNumBlock(2);
         c->SetBlockIndex(1);
       },
       false},
      {"negative frame",
       [](TComponent* o, TZoRGBPanel* c) {
         c->SetImage(NewFilled(o, 16, 16, pf32_888, 0xFF));
         c->SetNumBlock(2);
         c->SetBlockIndex(-1);
       },
       false},
      {"foreign format", [](TComponent* o, TZoRGBPanel* c) { c->SetImage(NewFilled(o, 16, 8, pf16_565, 0xFF)); },
       false},
      {"self-painting handler",
       [](TComponent* o, TZoRGBPanel* c) {
         c->SetImage(NewFilled(o, 16, 8, pf32_888, 0xFF));
         c->OnDraw = [](TObject*, TZoRGBBits*, int, int, int, int, int, int) { return true; };
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = NewOwner();
    auto* dest = NewFilled(owner.get(), 16, 16, pf32_888, 0xABCDEF);
    auto* root = NewPanel(owner.get(), nullptr, 0, 0, 16, 16);
    root->SetImage(NewPicture(owner.get(), 16, 16, pf32_888, 2));
    auto* child = NewPanel(owner.get(), root, 0, 0, 16, 8);  // a full-width band
    child->SetAutoSize(false);
    c.setup(owner.get(), child);
    root->AllCreate();
    int parentRows = 0;
    // Root's handler declines, so root still draws. It records DY when its draw starts at source
    // row 0 and -1 otherwise. A child covering the top 8-row band leaves root only rows 8..15, so
    // -1 means occlusion and 16 means root drew everything.
    root->OnDraw = [&](TObject*, TZoRGBBits*, int, int, int, int SY, int, int DY) {
      parentRows = (SY == 0) ? DY : -1;
      return false;
    };
    root->Draw(dest);
    EXPECT_EQ(parentRows, c.occludes ? -1 : 16);
    // Whatever the child leaves unpainted shows the parent's picture.
    for (int y = 0; y < 16; ++y) {
      // No pixel keeps dest's fill, so every pixel the child leaves unpainted received the
      // parent's picture.
      for (int x = 0; x < 16; ++x) ASSERT_NE(ColourAt(dest, x, y), 0xABCDEFu) << x << "," << y;
    }
  }
}

// Ordinary exceptions from the handlers stay inside, and Create or AllCreate returns false, while
// EGameStop escapes. In the cases shown, a ends uncreated except when OnActivate throws during
// AllCreate, after a's own creation has finished.
TEST(TZoRGBPanel, ThrowingHandlersDuringCreate) {
  enum Where { kOnCreate, kOnShow, kOnActivate, kOnReleaseAfterCreate };
  struct Case {
    Where where;
    bool batch;         // through the parent's AllCreate, else Create
    bool stillCreated;  // a throw after the panel's own Create is not undone
  };
  const Case cases[] = {
      {kOnCreate, false, false},   {kOnShow, false, false},
      {kOnActivate, false, false}, {kOnReleaseAfterCreate, false, false},
      {kOnCreate, true, false},    {kOnShow, true, false},
      {kOnActivate, true, true},   {kOnReleaseAfterCreate, true, false},
  };
  for (const auto& c : cases) {
    for (bool game : {false, true}) {
      SCOPED_TRACE(std::to_string(int(c.where)) + (c.batch ? " AllCreate" : " Create") +
                   (game ? " game" : " ordinary"));
      int releases = 0;
      auto owner = NewOwner();
      auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
      auto* b = NewPanel(owner.get(), root, 0, 0, 10, 10);
      auto* a = NewPanel(owner.get(), root, 0, 0, 10, 10);  // topmost: it activates
      // Only root is created here, so a and b start uncreated in every case.
      root->Create();
      root->SetActive();
      auto raise = [game](TObject*) {
        if (game) throw EGameStop("GameEnd");
        throw std::runtime_error("handler");
      };
      switch (c.where) {
        case kOnCreate:
          a->OnCreate = raise;
          break;
        case kOnShow:
          a->OnShow = raise;
          break;
        case kOnActivate:
          a->OnActivate = raise;
          break;
        case kOnReleaseAfterCreate:
          // OnCreate fails, then the release that undoes it throws too.
          a->OnCreate = [](TObject*) { throw std::runtime_error("create"); };
          a->OnRelease = [&releases, raise](TObject* s) {
            ++releases;
            raise(s);
          };
          break;
      }
      bool escaped = false;
      bool result = true;
      try {
        result = c.batch ? root->AllCreate() : a->Create();
      } catch (EGameStop&) {
        escaped = true;
      }
      EXPECT_EQ(escaped, game);
      if (!escaped) {
        EXPECT_FALSE(result);
      }
      EXPECT_EQ(a->Created(), c.stillCreated);
      EXPECT_TRUE(root->Created());
      if (c.batch && !game) {
        // In a batch without EGameStop, a's failure does not stop the creation of b.
        EXPECT_TRUE(b->Created());
      }
      if (c.where == kOnReleaseAfterCreate) {
        // The undoing release runs once even though it throws.
        EXPECT_EQ(releases, 1);
      }
      // The batch flags are cleared even when EGameStop leaves AllCreate.
      EXPECT_FALSE(root->InBatch());
      EXPECT_FALSE(a->InBatch());
      // Clearing the handlers keeps the owner's teardown at the end of the iteration from running
      // them again.
      a->OnCreate = a->OnShow = a->OnActivate = a->OnRelease = nullptr;
    }
  }
}

// A throwing OnCreate fails b itself: AllCreate returns false, the earlier sibling a stays created
// and b's child b1 is still created.
TEST(TZoRGBPanel, ChildFailureLeavesSiblingsCreated) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* b = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* b1 = NewPanel(owner.get(), b, 0, 0, 10, 10);
  b->OnCreate = [](TObject*) { throw std::runtime_error("x"); };
  EXPECT_FALSE(root->AllCreate());
  EXPECT_TRUE(a->Created());
  EXPECT_FALSE(b->Created());
  EXPECT_TRUE(b1->Created());
}

// A panel that records what teardown tells it through its overrides.
class TRecordingPanel : public TZoRGBPanel {
 public:
  // log is held by reference, so it must outlive every recording panel. The test below declares it
  // before the owner.
  TRecordingPanel(TComponent* owner, TZoRGBPanel* parent, std::string name, std::vector<std::string>& log)
      : TZoRGBPanel(owner, parent), name_(std::move(name)), log_(log) {}
  // The first three overrides only log and do not call the base versions. StatusClear logs and
  // then forwards to the base.
  void CallOnHide() override { log_.push_back(name_ + ".Hide"); }
  void CallOnRelease() override { log_.push_back(name_ + ".Release"); }
  void CallOnMouseLeave() override { log_.push_back(name_ + ".Leave"); }
  void StatusClear() override {
    log_.push_back(name_ + ".StatusClear");
    TZoRGBPanel::StatusClear();
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// P is 50 x 50 at root's origin, and C1 and C2 are 20 x 20 at x 0 and 25. The point (30,5)
// therefore lies in P and C2, which takes hover and mouse capture.
TEST(TZoRGBPanel, TeardownRunsThroughOverridesAndDetachesChildren) {
  std::vector<std::string> log;
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  root->SetImage(NewFilled(owner.get(), 100, 100, pf32_888, 0x102030));
  auto* parent = new TRecordingPanel(owner.get(), root, "P", log);
  parent->SetSizeX(50);
  parent->SetSizeY(50);
  auto* c1 = new TRecordingPanel(owner.get(), parent, "C1", log);
  auto* c2 = new TRecordingPanel(owner.get(), parent, "C2", log);
  for (auto* c : {c1, c2}) {
    c->SetSizeX(20);
    c->SetSizeY(20);
  }
  c2->SetOffsetX(25);
  root->AllCreate();
  root->MouseMove({}, 30, 5);  // hover P, then C2
  EXPECT_EQ(parent->HoveredChild(), c2);
  EXPECT_TRUE(root->MouseDown(mbLeft, {}, 30, 5));
  EXPECT_EQ(root->MouseCapture(), c2);
  log.clear();

  TObject* dying = parent;
  DestroyObject(dying);
  // Destroying P clears root's references into its subtree (child list, capture, hover) and leaves
  // C1 and C2 parentless with no capture.
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(root->MouseCapture(), nullptr);
  EXPECT_EQ(root->HoveredChild(), nullptr);
  EXPECT_EQ(c1->Parent(), nullptr);
  EXPECT_EQ(c2->Parent(), nullptr);
  EXPECT_EQ(c2->MouseCapture(), nullptr);
  ASSERT_GE(log.size(), 3u);
  // Teardown hides P first and clears its status next. The release comes later.
  EXPECT_EQ(log[0], "P.Hide");
  EXPECT_EQ(log[1], "P.StatusClear");
  // Children detach last first.
  std::vector<std::string> detach;
  for (const auto& l : log) {
    if (l == "C1.StatusClear" || l == "C2.StatusClear") detach.push_back(l);
  }
  // C2, the later child, detaches first, so C1's status clear is the last of the two.
  EXPECT_EQ(detach.back(), "C1.StatusClear");
  EXPECT_NE(std::find(log.begin(), log.end(), "P.Release"), log.end());

  // The old root still routes and draws.
  auto* dest = NewFilled(owner.get(), 100, 100, pf32_888, 0);
  EXPECT_TRUE(root->Update(dest));
  // Root now shows its own picture where P was and still accepts input at the same point.
  EXPECT_EQ(ColourAt(dest, 30, 5), 0x102030u);
  EXPECT_TRUE(root->MouseDown(mbLeft, {}, 30, 5));
  EXPECT_TRUE(root->MouseUp(mbLeft, {}, 30, 5));
  root->MouseMove({}, 1, 1);
}

// The ordinary exception from OnHide is reported through the notifier and teardown goes on.
// EGameStop from OnRelease leaves DestroyObject, yet the child has been detached by then.
TEST(TZoRGBPanel, TeardownReportsOrdinaryAndPassesGameExceptions) {
  // Collects the messages that reports produce during this test.
  zotest::CaptureNotifier notes;
  auto owner = NewOwner();
  auto* p = NewPanel(owner.get(), nullptr, 0, 0, 10, 10);
  auto* child = NewPanel(owner.get(), p, 0, 0, 10, 10);
  p->AllCreate();
  p->OnHide = [](TObject*) { throw std::runtime_error("hide failed"); };
  p->OnRelease = [](TObject*) { throw EGameStop("GameEnd"); };
  TObject* dying = p;
  EXPECT_THROW(DestroyObject(dying), EGameStop);
  EXPECT_EQ(child->Parent(), nullptr);
  ASSERT_EQ(notes.Messages().size(), 1u);
  EXPECT_EQ(notes.Messages()[0].Text, "hide failed");
}

}  // namespace
