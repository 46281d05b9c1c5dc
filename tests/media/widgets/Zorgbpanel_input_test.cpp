// Input routing of the panel tree: hover, capture, clicks, hit tests with
// transparent pixels, keys, activation and stacking.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/media/widgets/PanelTest.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"

using namespace paneltest;

namespace {

// Runs a script of input events on root: "m x y" move, "d L|R x y" press,
// "u L|R x y" release, "e x y" enter, "l" leave.
void RunScript(TZoRGBPanel* root, const std::string& script) {
  // The script is read one whitespace-separated token at a time, and each op reads its own
  // operands. An unknown op reads nothing more, so any operands after it are read as ops.
  std::istringstream in(script);
  std::string op;
  while (in >> op) {
    if (op == "m" || op == "e") {
      int x, y;
      in >> x >> y;
      if (op == "m") {
        root->MouseMove({}, x, y);
      } else {
        root->MouseEnter(x, y);
      }
    } else if (op == "d" || op == "u") {
      std::string b;
      int x, y;
      in >> b >> x >> y;
      // Any button letter other than "L" is treated as the right button.
      const TMouseButton button = b == "L" ? mbLeft : mbRight;
      if (op == "d") {
        root->MouseDown(button, {}, x, y);
      } else {
        root->MouseUp(button, {}, x, y);
      }
    } else if (op == "l") {
      root->MouseLeave();
    }
  }
}

// Each case builds a fresh tree: a 300x300 root with A at (10,10) and B at (50,10), both 20x20. So
// (15,15) hits A, (55,15) hits B and (200,200) hits neither. In the first case the press on A
// takes the capture, so the move and release over B still go to A. A gets no click because the
// release is off A. Only then does hover move: A.Leave, B.Enter, B.Move.
TEST(TZoRGBPanel, MouseSequences) {
  struct Case {
    const char* name;
    const char* script;
    const char* log;
    const char* hovered;  // the root's hovered child afterwards
  };
  const Case cases[] = {
      {"press, move off, release: no click; hover follows", "m 15 15 d L 15 15 m 55 15 u L 55 15",
       "A.Enter A.Move A.Down A.Move A.Up A.Leave B.Enter B.Move", "B"},
      {"right press takes the capture, no click", "m 15 15 d R 15 15 u R 15 15", "A.Enter A.Move A.Down A.Up A.Move",
       "A"},
      {"left press clicks on the first release", "d L 15 15 d R 15 15 u R 15 15 u L 15 15",
       "A.Down A.Down A.Up A.Click A.Enter A.Move A.Up", "A"},
      {"a second press moves the capture and disarms the first", "d L 15 15 d L 55 15 u L 55 15",
       "A.Down B.Down B.Up B.Click B.Enter B.Move", "B"},
      {"enter and leave do nothing under a capture", "m 15 15 d L 15 15 l e 55 15", "A.Enter A.Move A.Down", "A"},
      {"enter moves hover with a leave", "e 15 15 e 55 15", "A.Enter A.Leave B.Enter", "B"},
      {"leave clears hover", "e 15 15 l", "A.Enter A.Leave", "-"},
      {"release outside every panel with the capture", "d L 15 15 u L 200 200", "A.Down A.Up", "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEventLog log;
    auto owner = NewOwner();
    auto* root = NewPanel(owner.get(), nullptr, 0, 0, 300, 300);
    auto* a = NewPanel(owner.get(), root, 10, 10, 20, 20);
    auto* b = NewPanel(owner.get(), root, 50, 10, 20, 20);
    log.Hook(a, "A");
    log.Hook(b, "B");
    root->AllCreate();
    // Creating the tree already logs events such as Create and Show; clearing them leaves only the
    // script's events.
    log.lines.clear();
    RunScript(root, c.script);
    EXPECT_EQ(log.Take(), c.log);
    const TZoRGBPanel* hovered = root->HoveredChild();
    // The hovered child is compared by identity and mapped to its letter, with "-" for anything
    // that is neither A nor B.
    EXPECT_EQ(hovered == a ? "A" : hovered == b ? "B" : "-", std::string(c.hovered));
    a->OnMouseLeave = b->OnMouseLeave = nullptr;
  }
}

TEST(TZoRGBPanel, CaptureIsOneValueForTheWholeTree) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 10, 10, 50, 50);
  auto* a1 = NewPanel(owner.get(), a, 5, 5, 10, 10);
  auto* b = NewPanel(owner.get(), root, 70, 0, 10, 10);
  root->AllCreate();
  EXPECT_TRUE(root->MouseDown(mbLeft, {}, 16, 16));
  // Every node, even the sibling b that the press never touched, returns the same capture pointer:
  // a1. a1 is the deepest panel under (16,16), since it spans 15..25 in root coordinates.
  for (auto* p : {root, a, a1, b}) EXPECT_EQ(p->MouseCapture(), a1);
  // Releasing a panel whose subtree holds it clears it everywhere.
  a->Release();
  for (auto* p : {root, a, a1, b}) EXPECT_EQ(p->MouseCapture(), nullptr);
  // A panel that joins copies the tree's capture.
  EXPECT_TRUE(root->MouseDown(mbLeft, {}, 75, 5));
  // The press at (75,5) lands in b, which spans 70..80 by 0..10, so b holds the capture when c is
  // built as a child of root.
  auto* c = new TZoRGBPanel(owner.get(), root);
  EXPECT_EQ(c->MouseCapture(), b);
  // Detaching c takes it out of the tree, and it no longer reports the tree's capture.
  c->SetParent(nullptr);
  EXPECT_EQ(c->MouseCapture(), nullptr);
  // A release that finds the capture panel released clears it.
  b->Release();
  // The capture is forced onto the released b, so the release finds a released capture panel,
  // returns false and clears the capture for the tree.
  root->SetMouseCapToChild(b);
  EXPECT_FALSE(root->MouseUp(mbLeft, {}, 75, 5));
  EXPECT_EQ(root->MouseCapture(), nullptr);
}

// Reading the table: with MouseControl off, no pixel is in. With MouseTrans off, every pixel is
// in, as long as MouseControl is on. With a picture, modes 1 and 3 make (0,0) see-through only
// through the alpha plane. Mode 2 does it through the colour key when there is no plane, and mode
// 0 never does. A see-through panel with no picture is out everywhere.
TEST(TZoRGBPanel, HitTests) {
  // Picture pixel (0, 0) is transparent (key colour, alpha 0), (1, 0) opaque.
  struct Case {
    int mode;
    bool trans, control, alpha, image;
    bool want0, want1;
  };
  const Case cases[] = {
      {0, true, true, true, true, true, true},      {0, false, true, true, true, true, true},
      {1, true, true, true, true, false, true},     {1, true, true, false, true, true, true},
      {1, false, true, true, true, true, true},     {2, true, true, false, true, false, true},
      {2, false, true, false, true, true, true},    {3, true, true, true, true, false, true},
      {3, true, true, false, true, true, true},     {0, true, false, true, true, false, false},
      {2, false, false, false, true, false, false}, {0, true, true, false, false, false, false},
      {0, false, true, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " trans " + std::to_string(c.trans) + " control " +
                 std::to_string(c.control) + " alpha " + std::to_string(c.alpha) + " image " + std::to_string(c.image));
    auto owner = NewOwner();
    auto* p = NewPanel(owner.get(), nullptr, 0, 0, 4, 4);
    p->SetAutoSize(false);
    const TZoRGB key(0x08, 0x10, 0x18);
    if (c.image) {
      // The 4x8 picture is cut into two 4-row frames, and frame 1 is selected. So row 4 is that
      // frame's row 0, and the key colour written at (0,4) is its pixel (0,0).
      auto* pic = NewFilled(owner.get(), 4, 8, pf16_565, 0xF8FCF8);
      pic->PSet(0, 4, pic->TZoRGBtoPixel(key));  // frame 1
      p->SetImage(pic);
      p->SetNumBlock(2);
      p->SetBlockIndex(1);
    }
    if (c.alpha) {
      auto* plane = new TZoAlpha(owner.get());
      plane->SetWidth(4);
      plane->SetHeight(8);
      ASSERT_TRUE(plane->Create());
      // The plane shares the picture's 4x8 layout, so alpha 0 at (0,4) lands on frame 1's pixel
      // (0,0).
      plane->PSet(0, 4, 0);
      p->SetAlpha(plane);
    }
    p->SetColorKey(key);
    p->SetMaskMode(TMaskMode(c.mode));
    p->SetMouseTrans(c.trans);
    p->SetMouseControl(c.control);
    p->Create();
    EXPECT_EQ(p->PosInPanel(0, 0, true), c.want0);
    EXPECT_EQ(p->PosInPanel(1, 0, true), c.want1);
    // With the third argument false, only the bounds count: (0,0) is inside and x = 4 is just past
    // the 4-pixel width.
    EXPECT_TRUE(p->PosInPanel(0, 0, false));
    EXPECT_FALSE(p->PosInPanel(4, 0, false));
  }
}

// below and above cover the same 20x20 area, and above was added later, so it is on top. The press
// at (2,2) passes through the see-through, pictureless above to below. The press at (11,11) lies
// inside inner (10..15 in above's coordinates), so inner takes it even though its parent is
// see-through. After that release, hover moves to inner through above.
TEST(TZoRGBPanel, PressesFallThroughTransparentPixels) {
  TEventLog log;
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* below = NewPanel(owner.get(), root, 0, 0, 20, 20);
  auto* above = NewPanel(owner.get(), root, 0, 0, 20, 20);
  auto* inner = NewPanel(owner.get(), above, 10, 10, 5, 5);  // no picture: always in
  above->SetMouseTrans(true);                                // no picture: see-through everywhere
  log.Hook(below, "below");
  log.Hook(above, "above");
  log.Hook(inner, "inner");
  root->AllCreate();
  log.lines.clear();
  RunScript(root, "d L 2 2 u L 2 2 d L 11 11 u L 11 11");
  EXPECT_EQ(log.Take(),
            "below.Down below.Up below.Click below.Enter below.Move inner.Down inner.Up inner.Click "
            "below.Leave above.Enter inner.Enter inner.Move");
  // Without MouseControl a panel takes no press, but its children do, and
  // its subtree gets no hover.
  above->SetMouseTrans(false);
  // The press at (2,2) goes to below, and the release moves hover from inner to below. The move to
  // (11,11) and the release there are then seen by below alone, because above's subtree gets no
  // hover. The press at (11,11) still goes to inner.
  above->SetMouseControl(false);
  RunScript(root, "d L 2 2 u L 2 2 m 11 11 d L 11 11 u L 11 11");
  EXPECT_EQ(log.Take(),
            "below.Down below.Up below.Click inner.Leave below.Enter below.Move below.Move "
            "inner.Down inner.Up inner.Click below.Move");
}

// Every KeyDown handler appends its name and zeroes the key, and every KeyPress handler appends
// its name plus "!". Each step expects exactly one name of each kind, so routing stops at the
// first panel that takes the key.
TEST(TZoRGBPanel, KeysFollowTheTopmostChain) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* b = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* b1 = NewPanel(owner.get(), b, 0, 0, 10, 10);
  std::string got;
  for (auto [p, n] : {std::pair{root, "root"}, {a, "a"}, {b, "b"}, {b1, "b1"}}) {
    p->OnKeyDown = [&got, n = std::string(n)](TObject*, uint16_t& key, TShiftState) {
      got += n;
      key = 0;
    };
    p->OnKeyPress = [&got, n = std::string(n)](TObject*, char&) { got += n + "!"; };
  }
  uint16_t key = 13;
  char ch = 'x';
  // A root with KeyControl takes keys even when not created.
  EXPECT_FALSE(root->KeyDown(key, {}));
  root->SetKeyControl(true);
  EXPECT_TRUE(root->KeyDown(key, {}));
  EXPECT_EQ(got, "root");
  EXPECT_EQ(key, 0);
  root->AllCreate();
  for (auto* p : {a, b, b1}) p->SetKeyControl(true);
  struct Step {
    std::function<void()> change;
    const char* want;
  };
  // b was added after a, so it is on top, and b1 is b's child: b1 wins first. Dropping b1's
  // KeyControl gives b, and hiding b gives a. Activating a raises it over b, as the stacking test
  // shows. Releasing a hands keys back to b.
  const Step steps[] = {
      {[] {}, "b1"},
      {[&] { b1->SetKeyControl(false); }, "b"},
      {[&] { b->Hide(); }, "a"},  // a hidden child never gets keys
      {[&] {
         b->Show();
         a->SetActive();
       },
       "a"},
      {[&] { a->Release(); }, "b"},
  };
  for (const auto& s : steps) {
    s.change();
    got.clear();
    // key is already 0 from the handlers, and KeyDown still routes it and returns true.
    EXPECT_TRUE(root->KeyDown(key, {}));
    EXPECT_TRUE(root->KeyPress(ch));
    EXPECT_EQ(got, std::string(s.want) + s.want + "!");
  }
  // Only the KeyDown handlers are cleared; the KeyPress handlers stay hooked.
  for (auto* p : {root, a, b, b1}) p->OnKeyDown = nullptr;
}

TEST(TZoRGBPanel, ActivationEventsDeepestFirst) {
  TEventLog log;
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* a1 = NewPanel(owner.get(), a, 0, 0, 10, 10);
  auto* b = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* b1 = NewPanel(owner.get(), b, 0, 0, 10, 10);
  for (auto [p, n] : {std::pair{root, "root"}, {a, "a"}, {a1, "a1"}, {b, "b"}, {b1, "b1"}}) log.Hook(p, n);
  root->AllCreate();
  // Create and Show come parent first, then children in order.
  EXPECT_EQ(log.Take(), "root.Create root.Show a.Create a.Show a1.Create a1.Show b.Create b.Show b1.Create b1.Show");
  root->SetActive();
  // b is the topmost child of root, so activation runs down the chain b1, b, root, with events
  // fired deepest first.
  EXPECT_EQ(log.Take(), "b1.Activate b.Activate root.Activate");
  a1->SetActive();
  // Root stays active and fires nothing. Activating a1 raises a to the top, which GetChild(1)
  // confirms.
  EXPECT_EQ(log.Take(), "b1.Deactivate b.Deactivate a1.Activate a.Activate");
  EXPECT_EQ(root->GetChild(1), a);
  // Showing or hiding alone fires nothing; the next recompute catches up.
  a->Hide();
  EXPECT_EQ(log.Take(), "a.Hide");
  // The recompute skips the hidden a, whose chain keeps its flags.
  b1->Release();
  // Releasing b1 hides it and triggers a recompute. The recompute skips the hidden a and lands on
  // b, which is now deepest in its chain, so a gets no Deactivate.
  EXPECT_EQ(log.Take(), "b1.Hide b1.Release b.Activate");
}

// Four 10x10 children A to D sit at x = 0, 10, 20, 30, bottom to top, and root's activation makes
// D active. From the table: RaiseOrder puts the panel just above a higher reference and does
// nothing otherwise. DownOrder puts it just below a lower reference. SetActive moves a panel to
// the top, so activating B gives ACDB.
TEST(TZoRGBPanel, StackingChangesAndTheirMarks) {
  struct Case {
    const char* name;
    char op;    // 'r' RaiseOrder, 'd' DownOrder, 'a' SetActive on panel
    int panel;  // index of the panel before the change
    int ref;
    const char* order;
    bool marked;
  };
  const Case cases[] = {
      {"raise under a higher reference", 'r', 0, 2, "BCAD", true},
      {"raise next to the reference", 'r', 1, 2, "ACBD", true},
      {"raise under a lower reference", 'r', 2, 0, "ABCD", false},
      {"raise under itself", 'r', 1, 1, "ABCD", false},
      {"down under a lower reference", 'd', 3, 1, "ADBC", true},
      {"down under a higher reference", 'd', 0, 3, "ABCD", false},
      {"activate a lower panel", 'a', 1, 0, "ACDB", true},
      {"activate the topmost", 'a', 3, 0, "ABCD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = NewOwner();
    auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
    std::vector<TZoRGBPanel*> kids;
    for (int i = 0; i < 4; ++i) {
      kids.push_back(NewPanel(owner.get(), root, 10 * i, 0, 10, 10));
      kids.back()->SetText(std::string(1, char('A' + i)));
    }
    root->AllCreate();
    root->SetActive();
    // Clearing the marks left by creation and activation means only the stacking change can leave
    // a dirty rectangle.
    root->ClrModifyToChild();
    if (c.op == 'r') root->RaiseOrder(kids[size_t(c.panel)], kids[size_t(c.ref)]);
    if (c.op == 'd') root->DownOrder(kids[size_t(c.panel)], kids[size_t(c.ref)]);
    if (c.op == 'a') kids[size_t(c.panel)]->SetActive();
    std::string order;
    for (int i = 0; i < root->GetChildCount(); ++i) order += root->GetChild(i)->GetText();
    EXPECT_EQ(order, c.order);
    TZoRectSet set;
    root->GetModifiedRectSet(set);
    EXPECT_EQ(!set.IsRectEmpty(), c.marked);
    if (c.marked) {
      // The children do not overlap, so the only mark is the moved panel's own rectangle at its
      // old position. For A that is (0,0,10,10).
      EXPECT_EQ(Show(set), "(" + std::to_string(10 * c.panel) + ",0," + std::to_string(10 * c.panel + 10) + ",10)");
    }
    // After each change the top child is active and the one below it is not.
    EXPECT_TRUE(root->GetChild(3)->Active());
    EXPECT_FALSE(root->GetChild(2)->Active());
  }
}

// Handlers that change the tree in the middle of routing: every event
// still fires at most once per routed call, and nothing dangles.
TEST(TZoRGBPanel, HandlersThatChangeTheTreeMidRouting) {
  // Each action runs inside a's and a1's Enter and Down handlers. b lies over a but is
  // see-through, so presses reach a.
  const char* actions[] = {"raise", "hide", "reparent", "release", "detach"};
  for (const char* action : actions) {
    SCOPED_TRACE(action);
    std::map<std::string, int> counts;
    auto owner = NewOwner();
    auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
    auto* other = NewPanel(owner.get(), root, 50, 50, 40, 40);
    auto* a = NewPanel(owner.get(), root, 0, 0, 40, 40);
    auto* a1 = NewPanel(owner.get(), a, 0, 0, 20, 20);
    auto* b = NewPanel(owner.get(), root, 0, 0, 40, 40);
    b->SetMouseTrans(true);  // see-through: presses reach a below it
    root->AllCreate();
    auto act = [&, action](TObject*) {
      const std::string s = action;
      if (s == "raise") a->SetActive();
      if (s == "hide") a->Hide();
      // The guard stops a second reparent once a has already moved under other.
      if (s == "reparent" && a->Parent() != other) a->SetParent(other);
      if (s == "release") a->Release();
      if (s == "detach") a1->SetParent(nullptr);
    };
    // The inner lambda takes any arguments, so one counter fits every handler signature.
    auto count = [&counts](const std::string& n) { return [&counts, n](auto&&...) { ++counts[n]; }; };
    for (auto [p, n] : {std::pair{a, "a"}, {a1, "a1"}}) {
      const std::string name = n;
      p->OnMouseEnter = [&, name, act](TObject* s) {
        ++counts[name + ".Enter"];
        act(s);
      };
      p->OnMouseDown = [&, name, act](TObject* s, TMouseButton, TShiftState, int, int) {
        ++counts[name + ".Down"];
        act(s);
      };
      p->OnMouseMove = count(name + ".Move");
      p->OnMouseUp = count(name + ".Up");
      p->OnMouseLeave = count(name + ".Leave");
      p->OnClick = count(name + ".Click");
    }
    // Each step is its own routed call, and counts are reset before it. So the check means no
    // event fires twice within one call.
    for (const char* step : {"m 5 5", "d L 5 5", "m 6 6", "u L 5 5", "e 5 5", "l", "m 70 70"}) {
      counts.clear();
      RunScript(root, step);
      for (const auto& [name, n] : counts) {
        EXPECT_LE(n, 1) << step << " " << name;
      }
    }
    for (auto* p : {a, a1}) {
      p->OnMouseEnter = nullptr;
      p->OnMouseDown = nullptr;
      p->OnMouseMove = nullptr;
      p->OnMouseUp = nullptr;
      p->OnMouseLeave = nullptr;
      p->OnClick = nullptr;
    }
  }
}

// a and b are visible, and hidden, placed last, is hidden. The wheel at (1,2) lies outside b yet
// reaches b first, so the wheel follows stacking, not a hit test. pos arrives in b's coordinates:
// (1-30, 2-40).
TEST(TZoRGBPanel, WheelGoesToTheTopmostChild) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 0, 0, 100, 100);
  auto* a = NewPanel(owner.get(), root, 0, 0, 10, 10);
  auto* b = NewPanel(owner.get(), root, 30, 40, 10, 10);
  auto* hidden = NewPanel(owner.get(), root, 0, 0, 10, 10);
  root->AllCreate();
  hidden->Hide();
  std::string got;
  TPoint seen{};
  a->OnMouseWheel = [&](TObject*, TShiftState, int, const TPoint&, bool& handled) {
    got += "a";
    handled = true;
  };
  b->OnMouseWheel = [&](TObject*, TShiftState, int delta, const TPoint& pos, bool& handled) {
    got += "b";
    seen = pos;
    handled = delta > 0;
  };
  bool handled = false;
  root->MouseWheel({}, 120, TPoint{1, 2}, handled);  // far from b
  EXPECT_TRUE(handled);
  EXPECT_EQ(got, "b");
  EXPECT_EQ(seen.x, 1 - 30);
  EXPECT_EQ(seen.y, 2 - 40);
  handled = false;
  got.clear();
  // With a negative delta b leaves handled false, so routing goes on to a below it.
  root->MouseWheel({}, -120, TPoint{1, 2}, handled);
  EXPECT_EQ(got, "ba");
}

// Offsets add up the chain: x = 0 + 1 + 10 + 3 = 14 and y = 0 + 2 + 20 + 4 = 26; ScreenToClient
// undoes the sum.
TEST(TZoRGBPanel, CoordinatesClimbTheTree) {
  auto owner = NewOwner();
  auto* root = NewPanel(owner.get(), nullptr, 3, 4, 100, 100);
  auto* a = NewPanel(owner.get(), root, 10, 20, 50, 50);
  auto* a1 = NewPanel(owner.get(), a, 1, 2, 5, 5);
  int x = 0, y = 0;
  a1->ClientToScreen(x, y);
  EXPECT_EQ(x, 14);
  EXPECT_EQ(y, 26);
  a1->ScreenToClient(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

}  // namespace
