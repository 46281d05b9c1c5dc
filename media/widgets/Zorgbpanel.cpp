// The panel tree.
//
// Invariants:
// - a panel stands in its Parent's child list exactly once, and a panel
//   without a Parent stands in no list;
// - every panel of a tree holds the same capture panel, written from the
//   root down;
// - a dirty set is in its own panel's coordinates; a change spreads up to
//   the first ancestor that is hidden or not created, and down into every
//   created, visible panel it overlaps, each clipped to its receiver.
//
// Handlers run in the middle of the tree's walks and may reorder, hide,
// reparent or release panels. So every walk over a child list iterates a
// snapshot and skips the entries that have left the walker meanwhile, and a
// panel reached through a pointer taken before a handler ran is rechecked
// where the next step depends on it.
//
// A game-ending exception (EGameStop) is never swallowed: where a catch-all
// stands, the compensation runs and the exception goes on.
#include "media/widgets/Zorgbpanel.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <limits>
#include <new>

#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/pixels/Zorgbcolor.h"
#include "rtl/Forms.h"

namespace {

// Saturates a 64-bit value to the int32 range, so a sum that would overflow pins at a limit
// instead of wrapping. For example, INT32_MAX + 5 gives INT32_MAX.
int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The overlap of (l, t, r, b) with (0, 0, w, h), edges computed in 64 bits.
TZoRect ClipToSize(int64_t l, int64_t t, int64_t r, int64_t b, int32_t w, int32_t h) {
  // Callers pass the edges in 64 bits so that adding an offset cannot wrap before the clip.
  // Example: (-5, 2, 30, 40) against a 20 x 10 size gives (0, 2, 20, 10).
  l = std::max<int64_t>(l, 0);
  t = std::max<int64_t>(t, 0);
  r = std::min<int64_t>(r, w);
  b = std::min<int64_t>(b, h);
  // An inverted result and a zero-area result both collapse to the one empty rect (0, 0, 0, 0), so
  // callers need to test only IsRectEmpty.
  if (l >= r || t >= b) return ZoRect(0, 0, 0, 0);
  return ZoRect(int32_t(l), int32_t(t), int32_t(r), int32_t(b));
}

// r moved by (dx, dy) and clipped to (0, 0, w, h).
TZoRect MoveAndClip(const TZoRect& r, int64_t dx, int64_t dy, int32_t w, int32_t h) {
  // Example: (0, 0, 10, 10) moved by (15, 0) into a 20 x 20 size gives (15, 0, 20, 10). Negative
  // moves use the same path, which is how rects are carried from a parent into a child.
  return ClipToSize(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy, w, h);
}

// One step of teardown: a game exception is kept to be raised once
// teardown is complete, anything else is shown and teardown goes on.
template <class F>
void TeardownStep(std::exception_ptr& stop, F&& step) {
  // Only the first EGameStop is kept; a later one is swallowed because stop is already set. Any
  // other exception is shown through Application, so the remaining teardown steps still run.
  try {
    step();
  } catch (EGameStop&) {
    if (!stop) stop = std::current_exception();
  } catch (const std::exception& e) {
    Application->ShowException(e);
  } catch (...) {
    Application->ShowException(Exception("Unknown exception"));
  }
}

}  // namespace

// A copy of a child list for one walk, held inline for the usual small
// lists. Entries that left the walker meanwhile are skipped by Live.
class TZoRGBPanel::TChildSnapshot {
 public:
  // The copy lets handlers add, remove or reorder children without invalidating the loop. Up to 16
  // entries stay in the inline array and longer lists go to the heap vector. walks_ counts the
  // snapshots that are open on the walker, and BeforeDestruction asserts it is zero on the parent.
  explicit TChildSnapshot(const TZoRGBPanel* walker) : walker_(walker), size_(walker->children_.size()) {
    if (size_ <= inline_.size()) {
      std::copy(walker->children_.begin(), walker->children_.end(), inline_.begin());
      data_ = inline_.data();
    } else {
      heap_ = walker->children_;
      data_ = heap_.data();
    }
    ++walker_->walks_;
  }
  // Copying is deleted because each copy would decrement walks_ again, and data_ may point into
  // this object's own inline array.
  ~TChildSnapshot() { --walker_->walks_; }
  TChildSnapshot(const TChildSnapshot&) = delete;
  TChildSnapshot& operator=(const TChildSnapshot&) = delete;

  size_t Size() const { return size_; }
  // The entry i, or null when it is no longer the walker's child.
  TZoRGBPanel* Live(size_t i) const { return data_[i]->parent_ == walker_ ? data_[i] : nullptr; }

 private:
  const TZoRGBPanel* walker_;
  size_t size_;
  // data_ points either here or into heap_, depending on the list length when the snapshot was
  // taken.
  std::array<TZoRGBPanel*, 16> inline_{};
  std::vector<TZoRGBPanel*> heap_;
  TZoRGBPanel** data_ = nullptr;
};

// Sets the batch flag for the length of AllCreate or AllRelease.
class TZoRGBPanel::TBatch {
 public:
  // While batch_ is set, Create and Release skip ChangeCreatedToParent. AllCreate and AllRelease
  // then recompute activation once from the root, instead of once per panel. The destructor writes
  // false rather than restoring an earlier value.
  explicit TBatch(TZoRGBPanel* panel) : panel_(panel) { panel_->batch_ = true; }
  ~TBatch() { panel_->batch_ = false; }
  TBatch(const TBatch&) = delete;
  TBatch& operator=(const TBatch&) = delete;

 private:
  TZoRGBPanel* panel_;
};

// A panel made this way stands in no list until SetParent links it.
TZoRGBPanel::TZoRGBPanel(TComponent* AOwner) : TComponent(AOwner) {}

// parent_ is linked before AddChild, so AddChild's check child->parent_ == this sees the link and
// passes the tree's capture down.
TZoRGBPanel::TZoRGBPanel(TComponent* AOwner, TZoRGBPanel* AParent) : TComponent(AOwner) {
  parent_ = AParent;
  if (parent_) parent_->AddChild(this);
}

TZoRGBPanel::~TZoRGBPanel() {
  // Teardown fires events and reaches overrides, so it ran before the
  // destructor, in BeforeDestruction.
  assert(tornDown_);
}

// Teardown runs in this order: hide (OnHide, capture dropped), release (OnRelease), unlink from
// the parent, then detach the children from the back. tornDown_ makes a second call return at
// once.
void TZoRGBPanel::BeforeDestruction() {
  TComponent::BeforeDestruction();
  if (tornDown_) return;
  tornDown_ = true;
  // A child deleted during a walk over its parent would leave the walk a
  // dangling entry.
  assert(!parent_ || parent_->walks_ == 0);

  // Each step runs through TeardownStep, so one throwing handler does not skip the others. A kept
  // EGameStop is rethrown only after the panel is fully unlinked.
  std::exception_ptr stop;
  if (visible_) TeardownStep(stop, [this] { Hide(); });
  if (created_) TeardownStep(stop, [this] { Release(); });
  // parent_ is cleared again after the step because the step may throw before its own assignment.
  // This way the panel never keeps a parent after teardown.
  if (parent_) {
    TeardownStep(stop, [this] {
      TZoRGBPanel* old = parent_;
      old->DelChild(this);
      parent_ = nullptr;
      StatusClear();
    });
    parent_ = nullptr;
  }
  // SetParent(nullptr) takes the child out of children_ through DelChild, so the loop normally
  // shrinks the list by one entry per turn.
  while (!children_.empty()) {
    TZoRGBPanel* child = children_.back();
    TeardownStep(stop, [child] { child->SetParent(nullptr); });
    // A child that could not be detached is dropped all the same, so that
    // nothing keeps a pointer to this panel.
    if (!children_.empty() && children_.back() == child) {
      // If SetParent threw before DelChild, the child is still last. It is popped by hand so that
      // the loop cannot repeat on the same child forever.
      children_.pop_back();
      child->parent_ = nullptr;
    }
  }
  // hovered_ and capture_ may still name panels of the tree. Clearing them leaves this panel
  // holding no pointer into it.
  hovered_ = nullptr;
  capture_ = nullptr;
  if (stop) std::rethrow_exception(stop);
}

// ---------------------------------------------------------------- tree

TZoRGBPanel* TZoRGBPanel::GetChild(int i) const {
  // An index out of range, including a negative one, gives null rather than failing.
  if (i < 0 || i >= GetChildCount()) return nullptr;
  return children_[size_t(i)];
}

// Walks from p up through its parents and is true when target is p itself or one of p's ancestors.
// SetParent uses it to refuse a cycle; DelChild and CaptureInSubtree use it to test whether the
// capture lies under a panel.
bool TZoRGBPanel::SearchPanelToParent(const TZoRGBPanel* p, const TZoRGBPanel* target) {
  for (; p; p = p->parent_) {
    if (p == target) return true;
  }
  return false;
}

// Linear search; -1 when the child is absent.
int TZoRGBPanel::IndexOf(const TZoRGBPanel* child) const {
  const auto it = std::find(children_.begin(), children_.end(), child);
  return it == children_.end() ? -1 : int(it - children_.begin());
}

// A child already in the list is not added twice, which keeps the exactly-once invariant. reserve
// runs first, so push_back does not need to grow the vector after a failed allocation.
void TZoRGBPanel::AddChild(TZoRGBPanel* child) {
  if (!child) return;
  try {
    // Room first: a child is linked only once it stands in the list.
    if (IndexOf(child) < 0) {
      children_.reserve(children_.size() + 1);
      children_.push_back(child);
    }
  } catch (EGameStop&) {
    throw;
  } catch (...) {
    // Compensation for a failed reserve: a child that names this panel but stands in no list loses
    // its parent, so a panel without a Parent stands in no list.
    if (child->parent_ == this && IndexOf(child) < 0) child->parent_ = nullptr;
  }
  // The new child may now be the topmost created, visible one, so activation is recomputed.
  // Capture is passed down only if the child is still linked, because activation handlers may have
  // moved it.
  SetActiveToChild();
  if (child->parent_ == this) child->SetMouseCapToChild(capture_);
}

// An unknown child is ignored. The removed child is no longer in the list when capture is cleared
// from the root, so its own subtree is reset by the StatusClear that SetParent and
// BeforeDestruction run after DelChild.
void TZoRGBPanel::DelChild(TZoRGBPanel* child) {
  const int index = IndexOf(child);
  if (index < 0) return;
  children_.erase(children_.begin() + index);
  if (hovered_ == child) hovered_ = nullptr;
  if (capture_ && SearchPanelToParent(capture_, child)) SetMouseCapToParent(nullptr);
  SetActiveToChild();
}

// The old link is undone in this order: leave the old list, then mark the vacated area on the old
// parent. SetModifyToParent still reads parent_ as the old parent, so it can do this. Then the
// hover is left, the state is reset, and the old tree's activation is recomputed.
void TZoRGBPanel::SetParent(TZoRGBPanel* p) {
  if (TZoRGBPanel* old = parent_) {
    old->DelChild(this);
    SetModifyToParent();
    if (hovered_) hovered_->MouseLeave();
    StatusClear();
    // Still names the old parent, so this recomputes the old tree.
    SetActive();
  }
  // Linking to this panel itself or to one of its descendants would make a cycle. The panel is
  // left without a parent, like any panel in no list.
  if (p && SearchPanelToParent(p, this)) {
    parent_ = nullptr;
    hovered_ = nullptr;
    return;
  }
  // parent_ is set before AddChild so the link is visible there. SetModify runs only if the link
  // survived, since a failed reserve or a handler can clear or change parent_.
  parent_ = p;
  if (p) {
    p->AddChild(this);
    if (parent_ == p) SetModify();
  }
  hovered_ = nullptr;
}

// ---------------------------------------------------------------- life cycle

void TZoRGBPanel::ChangeCreatedToParent() {
  // Which child is active depends on which panels are created, so a change anywhere is recomputed
  // from the root down.
  TZoRGBPanel* root = this;
  while (root->parent_) root = root->parent_;
  root->SetActiveToChild();
}

// True when the tree's capture panel is this panel or lies below it.
bool TZoRGBPanel::CaptureInSubtree() const { return capture_ && SearchPanelToParent(capture_, this); }

// created_ is still true here, so SetCreated(false) runs Release. A non-game exception from it is
// dropped, and created_ is forced false even if Release stopped partway.
void TZoRGBPanel::ReleaseAfterFailedCreate(std::exception_ptr& stop) noexcept {
  // The release fires OnHide and OnRelease, which may throw in turn.
  try {
    SetCreated(false);
  } catch (EGameStop&) {
    if (!stop) stop = std::current_exception();
  } catch (...) {
  }
  created_ = false;
}

// created_ is set before the handlers run, so the SetModify inside sees the panel as created, and
// a reentrant Create returns true. If any step throws, the panel is released again. Only EGameStop
// propagates; other failures show up as a false return.
bool TZoRGBPanel::Create() {
  if (created_) return true;
  created_ = true;
  std::exception_ptr stop;
  bool failed = false;
  try {
    CallOnCreate();
    if (visible_) CallOnShow();
    SetModify();
    if (!batch_) ChangeCreatedToParent();
  } catch (EGameStop&) {
    stop = std::current_exception();
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (failed) ReleaseAfterFailedCreate(stop);
  hovered_ = nullptr;
  if (stop) std::rethrow_exception(stop);
  // created_ is false after a failed create, or when a handler released the panel during creation.
  return created_;
}

// The capture is dropped first so that no released panel keeps mouse input. created_ is cleared
// before the handlers, so a reentrant Release returns at once. The area is marked on the parent;
// the parent ignores it if it is itself hidden or not created.
void TZoRGBPanel::Release() {
  if (!created_) return;
  if (CaptureInSubtree()) SetMouseCapToParent(nullptr);
  created_ = false;
  if (visible_) CallOnHide();
  CallOnRelease();
  SetModifyToParent();
  if (!batch_) ChangeCreatedToParent();
  // StatusClear writes the full own rect into modify_ directly, so a later Create starts with the
  // whole panel dirty.
  StatusClear();
}

// This panel is created first, then each child's subtree depth-first in list order. A child's
// failure does not stop its siblings; it only makes the result false. EGameStop leaves at once.
bool TZoRGBPanel::AllCreate() {
  TBatch batch(this);
  bool ok = Create();
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    TZoRGBPanel* child = children.Live(i);
    if (!child) continue;
    try {
      if (!child->AllCreate()) ok = false;
    } catch (EGameStop&) {
      throw;
    } catch (...) {
      ok = false;
    }
  }
  ChangeCreatedToParent();
  return ok;
}

// Children are released before their parent, the reverse of AllCreate. Every exception from a
// child except EGameStop is dropped.
void TZoRGBPanel::AllRelease() {
  TBatch batch(this);
  {
    TChildSnapshot children(this);
    for (size_t i = 0; i < children.Size(); ++i) {
      TZoRGBPanel* child = children.Live(i);
      if (!child) continue;
      try {
        child->AllRelease();
      } catch (EGameStop&) {
        throw;
      } catch (...) {
      }
    }
  }
  Release();
  ChangeCreatedToParent();
}

// Always returns true. OnShow and the dirty mark happen only for a created panel; an uncreated one
// just becomes visible and shows when it is created.
bool TZoRGBPanel::Show() {
  if (visible_) return true;
  visible_ = true;
  if (created_) {
    CallOnShow();
    SetModify();
  }
  return true;
}

// The capture is dropped before visible_ goes false, and the vacated area is marked on the parent.
// StatusClear runs even for an uncreated panel.
void TZoRGBPanel::Hide() {
  if (!visible_) return;
  if (CaptureInSubtree()) SetMouseCapToParent(nullptr);
  visible_ = false;
  if (created_) {
    CallOnHide();
    SetModifyToParent();
  }
  StatusClear();
}

// Both setters are thin guards that route to Create/Release and Show/Hide, so the events fire only
// on a real change.
void TZoRGBPanel::SetCreated(bool value) {
  if (value == created_) return;
  if (value) {
    Create();
  } else {
    Release();
  }
}

void TZoRGBPanel::SetVisible(bool value) {
  if (value == visible_) return;
  if (value) {
    Show();
  } else {
    Hide();
  }
}

// ---------------------------------------------------------------- setters

void TZoRGBPanel::SetImage(TZoRGBBits* img) {
  // Only the pointer is stored. With AutoSize on and a created image, the size follows the strip:
  // width = Width, height = Height / numBlock_. For example, a 300-row image with 3 blocks gives a
  // height of 100.
  if (img == image_) return;
  image_ = img;
  if (autoSize_ && img && img->Created()) {
    SetSizeX(img->Width());
    SetSizeY(img->Height() / numBlock_);
  }
  SetModify();
}

// Turning AutoSize on resizes at once. The size setters mark the dirty areas, so no separate
// SetModify is needed.
void TZoRGBPanel::SetAutoSize(bool b) {
  if (b == autoSize_) return;
  autoSize_ = b;
  if (b && image_ && image_->Created()) {
    SetSizeX(image_->Width());
    SetSizeY(image_->Height() / numBlock_);
  }
}

void TZoRGBPanel::SetAlpha(TZoAlpha* alpha) { ChangeField(alpha_, alpha); }

void TZoRGBPanel::SetMaskMode(TMaskMode mode) { ChangeField(maskMode_, mode); }

void TZoRGBPanel::SetColorKey(TZoRGB key) { ChangeField(colorKey_, key); }

// The old area is marked on the parent before the field changes, and the new area through
// SetModify after it, so both regions repaint. Example: moving offsetX from 0 to 50 with width 40
// marks parent columns 0..40, then 50..90.
void TZoRGBPanel::ChangePlaceField(int32_t& field, int32_t value) {
  if (value == field) return;
  if (parent_) SetModifyToParent();
  field = value;
  SetModify();
}

void TZoRGBPanel::SetOffsetX(int32_t x) { ChangePlaceField(offsetX_, x); }

void TZoRGBPanel::SetOffsetY(int32_t y) { ChangePlaceField(offsetY_, y); }

void TZoRGBPanel::SetSizeX(int32_t x) { ChangePlaceField(sizeX_, x); }

void TZoRGBPanel::SetSizeY(int32_t y) { ChangePlaceField(sizeY_, y); }

// Counts below 1 are ignored, so the divisions in FrameTop and AutoSize never see zero. A block
// index past the new end is pulled to the last block: 5 blocks at index 4, set to 3, gives index
// 2.
void TZoRGBPanel::SetNumBlock(int32_t n) {
  if (n < 1 || n == numBlock_) return;
  numBlock_ = n;
  if (n <= blockIndex_) blockIndex_ = n - 1;
  SetModify();
}

void TZoRGBPanel::SetBlockIndex(int32_t i) {
  // Indices at or above numBlock_ are ignored.
  if (i >= numBlock_ || i == blockIndex_) return;
  blockIndex_ = i;
  SetModify();
}

// ---------------------------------------------------------------- dirty areas

void TZoRGBPanel::SetModify() { SetModifyRect(ZoRect(0, 0, sizeX_, sizeY_)); }

// r is in this panel's coordinates. The order is: own set, then every child under r (each clipped
// into its own coordinates), then OnChange, then upward. A hidden or uncreated panel takes no
// mark, which ends the spread there.
void TZoRGBPanel::SetModifyRect(const TZoRect& r) {
  if (!created_ || !visible_) return;
  modify_.UnionRect(r);
  SetModifyToChild(nullptr, r);
  CallOnChange();
  SetModifyToParent(r);
}

void TZoRGBPanel::ClrModify() { modify_.SetRectEmpty(); }

// Draw uses this to drop the region it has just painted.
void TZoRGBPanel::SubModify(const TZoRect& r) { modify_.SubtractRect(r); }

void TZoRGBPanel::SetModified(bool value) {
  if (value) {
    SetModify();
  } else {
    ClrModify();
  }
}

// True when this panel or any descendant holds a non-empty set, whether or not that panel is
// created or visible.
bool TZoRGBPanel::GetModified() const {
  if (!modify_.IsRectEmpty()) return true;
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    const TZoRGBPanel* child = children.Live(i);
    if (child && child->GetModified()) return true;
  }
  return false;
}

// A hidden or uncreated panel leaves out untouched rather than emptying it. Each child's box is
// moved into this panel's coordinates, with the parts left of or above 0 cut off. Only the final
// intersection limits the box to this panel's size.
void TZoRGBPanel::GetModifiedRect(TZoRect& out) const {
  if (!created_ || !visible_) return;
  out.SetRectEmpty();
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    const TZoRGBPanel* child = children.Live(i);
    if (!child || !child->created_ || !child->visible_) continue;
    TZoRect r = ZoRect(0, 0, 0, 0);
    child->GetModifiedRect(r);
    if (r.IsRectEmpty()) continue;
    r = MoveAndClip(r, child->offsetX_, child->offsetY_, std::numeric_limits<int32_t>::max(),
                    std::numeric_limits<int32_t>::max());
    out.UnionRect(out, r);
  }
  out.UnionRect(out, modify_.AllUnionRect());
  out.IntersectRect(out, ZoRect(0, 0, sizeX_, sizeY_));
}

// Works like GetModifiedRect but keeps the separate rects instead of one bounding box.
void TZoRGBPanel::GetModifiedRectSet(TZoRectSet& out) const {
  if (!created_ || !visible_) return;
  out.SetRectEmpty();
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    const TZoRGBPanel* child = children.Live(i);
    if (!child || !child->created_ || !child->visible_) continue;
    TZoRectSet set;
    child->GetModifiedRectSet(set);
    // Children lie inside this panel's coordinate range once clipped, so
    // clip before moving to keep the edges within 32 bits.
    set.IntersectRect(ZoRect(ClampToInt32(-int64_t(child->offsetX_)), ClampToInt32(-int64_t(child->offsetY_)),
                             ClampToInt32(int64_t(sizeX_) - child->offsetX_),
                             ClampToInt32(int64_t(sizeY_) - child->offsetY_)));
    // After the clip, every child rect lies within [-offset, size - offset), so the move lands it
    // in [0, size). Example: offset 10 and size 100 map the child range [-10, 90) to [0, 100).
    set.OffsetRect(child->offsetX_, child->offsetY_);
    if (!set.IsRectEmpty()) out.UnionRectSet(set);
  }
  out.UnionRectSet(modify_);
  out.IntersectRect(ZoRect(0, 0, sizeX_, sizeY_));
}

// Clears the whole subtree, hidden and uncreated panels included, after a complete redraw.
void TZoRGBPanel::ClrModifyToChild() {
  modify_.SetRectEmpty();
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    if (TZoRGBPanel* child = children.Live(i)) child->ClrModifyToChild();
  }
}

// r is moved by this panel's offset and clipped to the parent's size. Example: a child at (30, 20)
// with rect (0, 0, 50, 50) in a 60 x 60 parent gives (30, 20, 60, 60). An area wholly outside the
// parent reaches nobody.
void TZoRGBPanel::SetModifyToParent(const TZoRect& r) {
  if (!parent_) return;
  const TZoRect rp = MoveAndClip(r, offsetX_, offsetY_, parent_->sizeX_, parent_->sizeY_);
  if (!rp.IsRectEmpty()) parent_->SetModifyFromChild(this, rp);
}

void TZoRGBPanel::SetModifyToParent() { SetModifyToParent(ZoRect(0, 0, sizeX_, sizeY_)); }

// Each child gets r shifted by minus its offset and clipped to its size. except skips the child
// the change came from, so the mark does not bounce back into it.
void TZoRGBPanel::SetModifyToChild(TZoRGBPanel* except, const TZoRect& r) {
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    TZoRGBPanel* child = children.Live(i);
    if (!child || child == except) continue;
    const TZoRect rc =
        MoveAndClip(r, -int64_t(child->offsetX_), -int64_t(child->offsetY_), child->sizeX_, child->sizeY_);
    if (!rc.IsRectEmpty()) child->SetModifyFromParent(rc);
  }
}

void TZoRGBPanel::SetModifyToChild(TZoRGBPanel* except) { SetModifyToChild(except, ZoRect(0, 0, sizeX_, sizeY_)); }

// No upward call here; a mark that came from the parent is already known above.
void TZoRGBPanel::SetModifyFromParent(const TZoRect& r) {
  if (!created_ || !visible_) return;
  modify_.UnionRect(r);
  SetModifyToChild(nullptr, r);
  CallOnChange();
}

// Siblings of the sender are marked, but not the sender itself, and then the mark goes on up.
void TZoRGBPanel::SetModifyFromChild(TZoRGBPanel* child, const TZoRect& r) {
  if (!created_ || !visible_) return;
  modify_.UnionRect(r);
  SetModifyToChild(child, r);
  CallOnChange();
  SetModifyToParent(r);
}

// ---------------------------------------------------------------- drawing

int64_t TZoRGBPanel::FrameTop() const {
  // Computed in 64 bits. Example: a height of 310 with 10 blocks and index 3 gives 31 * 3 = 93.
  if (!image_) return 0;
  return int64_t(image_->Height() / numBlock_) * blockIndex_;
}

// True only for a plain copy (mode 0) of a created image with no OnDraw, in a format compatible
// with dest. The block index must not be negative, and the image must be as wide as the panel and
// tall enough from the frame top down. The parent's Draw skips painting under such a child.
bool TZoRGBPanel::CoversOwnRect(const TZoRGBBits* dest) const {
  if (maskMode_ != 0 || !image_ || !image_->Created() || OnDraw) return false;
  if (!dest || !ChkCompatibleFormat(dest->PixFormat(), image_->PixFormat())) return false;
  if (blockIndex_ < 0 || image_->Width() < sizeX_) return false;
  return int64_t(image_->Height()) - FrameTop() >= sizeY_;
}

// Redraws the whole panel at its offset, then clears the dirty sets of the entire subtree.
bool TZoRGBPanel::Draw(TZoRGBBits* dest) {
  const bool result = Draw(dest, offsetX_, offsetY_, 0, 0, sizeX_, sizeY_);
  ClrModifyToChild();
  return result;
}

// SX, SY, DX, DY give the region's origin and size in this panel's coordinates; X, Y is where this
// panel's (0, 0) lands on dest. A hidden or uncreated panel returns true, since having nothing to
// draw is not a failure.
bool TZoRGBPanel::Draw(TZoRGBBits* dest, int32_t X, int32_t Y, int32_t SX, int32_t SY, int32_t DX, int32_t DY) {
  if (!created_ || !visible_) return true;
  const TZoRect r = ClipToSize(SX, SY, int64_t(SX) + DX, int64_t(SY) + DY, sizeX_, sizeY_);
  if (r.IsRectEmpty()) return true;
  bool result = true;

  // own starts as the region and has subtracted from it the area of each child that will paint its
  // own rect in full.
  TZoRect own = r;
  {
    TChildSnapshot children(this);
    for (size_t i = 0; i < children.Size(); ++i) {
      const TZoRGBPanel* child = children.Live(i);
      if (!child || !child->created_ || !child->visible_ || !child->CoversOwnRect(dest)) continue;
      const TZoRect area =
          ZoRect(child->offsetX_, child->offsetY_, ClampToInt32(int64_t(child->offsetX_) + child->sizeX_),
                 ClampToInt32(int64_t(child->offsetY_) + child->sizeY_));
      own.SubtractRect(own, area);
    }
  }
  if (!own.IsRectEmpty()) {
    const int32_t w = own.right - own.left;
    const int32_t h = own.bottom - own.top;
    // A handler that returns true replaces the image draw. Mode 3 never draws the image.
    const bool handled = CallOnDraw(dest, ClampToInt32(int64_t(X) + own.left), ClampToInt32(int64_t(Y) + own.top),
                                    own.left, own.top, w, h);
    if (!handled && maskMode_ != 3 && image_ && image_->Created()) result = DrawImage(dest, X, Y, own);
  }
  // The whole region leaves the dirty set, including the parts that children cover.
  SubModify(r);

  // Children are drawn after this panel, in list order, so later entries land on top. Example:
  // region (10, 10, 50, 50) and a child at (20, 0) give the child SX -10, SY 10, size 40 x 40,
  // drawn at X + 20; the child's own clip trims the negative part.
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    TZoRGBPanel* child = children.Live(i);
    if (!child || !child->created_ || !child->visible_) continue;
    const int64_t cx = child->offsetX_;
    const int64_t cy = child->offsetY_;
    if (!child->Draw(dest, ClampToInt32(X + cx), ClampToInt32(Y + cy), ClampToInt32(r.left - cx),
                     ClampToInt32(r.top - cy), r.right - r.left, r.bottom - r.top)) {
      result = false;
    }
  }
  return result;
}

// The source row starts at the frame top. Example: frames 30 rows tall, index 2, own.top 5 gives
// sy = 65. When the image edges leave nothing to draw, the result is still true.
bool TZoRGBPanel::DrawImage(TZoRGBBits* dest, int32_t X, int32_t Y, const TZoRect& own) {
  if (!dest) return false;
  const int64_t sx = own.left;
  const int64_t sy = own.top + FrameTop();
  // Only the picture's own edges cut the block: a panel taller than one
  // frame shows the frames below it.
  const int64_t w = std::min<int64_t>(own.right - own.left, image_->Width() - sx);
  const int64_t h = std::min<int64_t>(own.bottom - own.top, image_->Height() - sy);
  if (w <= 0 || h <= 0) return true;
  const int32_t dx = ClampToInt32(int64_t(X) + own.left);
  const int32_t dy = ClampToInt32(int64_t(Y) + own.top);
  switch (maskMode_) {
    case 0:
      return dest->Draw(dx, dy, image_, int32_t(sx), ClampToInt32(sy), int32_t(w), int32_t(h));
    case 1:
      // Mode 1 without an alpha map draws nothing and still reports success.
      if (!alpha_) return true;
      return dest->DrawAlphaMask(dx, dy, image_, int32_t(sx), ClampToInt32(sy), int32_t(w), int32_t(h), alpha_);
    case 2:
      return dest->DrawKey(dx, dy, image_, int32_t(sx), ClampToInt32(sy), int32_t(w), int32_t(h), colorKey_);
    default:
      return true;
  }
}

// Each dirty rect is drawn on its own. A failure makes the result false but does not stop the
// remaining rects; the dirty sets are cleared afterwards.
bool TZoRGBPanel::Update(TZoRGBBits* dest) {
  TZoRectSet set;
  GetModifiedRectSet(set);
  bool ok = true;
  for (const TZoRect& r : set) {
    if (!Draw(dest, offsetX_, offsetY_, r.left, r.top, r.right - r.left, r.bottom - r.top)) ok = false;
  }
  ClrModifyToChild();
  return ok;
}

// Children animate first, in list order, then this panel. An uncreated panel skips its whole
// subtree, while hidden panels still animate.
void TZoRGBPanel::Anime() {
  if (!created_) return;
  {
    TChildSnapshot children(this);
    for (size_t i = 0; i < children.Size(); ++i) {
      if (TZoRGBPanel* child = children.Live(i)) child->Anime();
    }
  }
  CallOnAnime();
}

// ---------------------------------------------------------------- coordinates and hit tests

void TZoRGBPanel::ClientToScreen(int& x, int& y) const {
  // Adds the offsets of this panel and every ancestor. ScreenToClient subtracts them, and the two
  // are used in pairs, where common ancestors cancel. Example: this panel at (10, 0) and the
  // capture panel at (30, 5), both under a root at (0, 0), give x = X + 10 - 30.
  for (const TZoRGBPanel* p = this; p; p = p->parent_) {
    x += p->offsetX_;
    y += p->offsetY_;
  }
}

void TZoRGBPanel::ScreenToClient(int& x, int& y) const {
  for (const TZoRGBPanel* p = this; p; p = p->parent_) {
    x -= p->offsetX_;
    y -= p->offsetY_;
  }
}

// Transparency is tested only when mouseTrans_ is on, and a panel without an image is transparent
// everywhere. The row is shifted by FrameTop, so the current frame is tested. Modes 1 and 3 test
// for zero alpha, and mode 2 compares against the key converted to the image's pixel format.
bool TZoRGBPanel::PosIsTrans(int x, int y) const {
  if (!mouseTrans_) return false;
  if (!image_) return true;
  const int32_t fy = ClampToInt32(int64_t(y) + FrameTop());
  switch (maskMode_) {
    case 1:
    case 3:
      if (!alpha_) return false;
      return alpha_->PGet(x, fy) == 0;
    case 2:
      return image_->PGet(x, fy) == image_->TZoRGBtoPixel(colorKey_);
    default:
      return false;
  }
}

// In trans mode, a transparent pixel still counts as inside when one of its children takes the
// point. Children are tried from the end of the list, the topmost first.
bool TZoRGBPanel::PosInPanel(int x, int y, bool trans) const {
  if (!created_ || !visible_) return false;
  if (trans && !mouseControl_) return false;
  if (x < 0 || y < 0 || x >= sizeX_ || y >= sizeY_) return false;
  if (!trans || !PosIsTrans(x, y)) return true;
  TChildSnapshot children(this);
  for (size_t i = children.Size(); i-- > 0;) {
    const TZoRGBPanel* child = children.Live(i);
    if (child && child->PosInPanel(x - child->offsetX_, y - child->offsetY_, true)) return true;
  }
  return false;
}

// Returns the topmost direct child that takes the point, or null; grandchildren are reached only
// through that child's own PosInPanel.
TZoRGBPanel* TZoRGBPanel::FindPosPanel(int x, int y, bool trans) const {
  TChildSnapshot children(this);
  for (size_t i = children.Size(); i-- > 0;) {
    TZoRGBPanel* child = children.Live(i);
    if (child && child->PosInPanel(x - child->offsetX_, y - child->offsetY_, trans)) return child;
  }
  return nullptr;
}

// ---------------------------------------------------------------- mouse

void TZoRGBPanel::SetMouseCapToParent(TZoRGBPanel* c) {
  // Capture is written from the root so that every panel of the tree holds the same value.
  TZoRGBPanel* root = this;
  while (root->parent_) root = root->parent_;
  root->SetMouseCapToChild(c);
}

// Clears the press flag on every panel except the new capture panel; releasing the capture (c
// null) clears it on every panel.
void TZoRGBPanel::SetMouseCapToChild(TZoRGBPanel* c) {
  if (c != this) leftPress_ = false;
  capture_ = c;
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    if (TZoRGBPanel* child = children.Live(i)) child->SetMouseCapToChild(c);
  }
}

// There are three cases. Without a capture, the hover is tracked and the move goes to the topmost
// child under the pointer. With the capture elsewhere, the move is forwarded in that panel's
// coordinates. With the capture here, this panel's own event fires.
bool TZoRGBPanel::MouseMove(TShiftState Shift, int X, int Y) {
  if (!created_ || !visible_) return false;
  if (!capture_) {
    TZoRGBPanel* p = FindPosPanel(X, Y, true);
    if (p != hovered_) {
      if (TZoRGBPanel* old = hovered_) old->MouseLeave();
      hovered_ = p;
      if (p) p->MouseEnter(X - p->offsetX_, Y - p->offsetY_);
    }
    bool handled = false;
    // The parent check is needed because the enter and leave handlers may have reparented p.
    if (p && p->parent_ == this) handled = p->MouseMove(Shift, X - p->offsetX_, Y - p->offsetY_);
    if (!handled && mouseControl_) {
      CallOnMouseMove(Shift, X, Y);
      handled = true;
    }
    return handled;
  }
  if (capture_ != this) {
    TZoRGBPanel* cap = capture_;
    int x = X;
    int y = Y;
    ClientToScreen(x, y);
    cap->ScreenToClient(x, y);
    // The capture panel's own move fires its event without looking at its
    // children.
    if (cap->capture_ != cap) return false;
    return cap->MouseMove(Shift, x, y);
  }
  // A captured panel without mouseControl_ reports the move as unhandled.
  if (!mouseControl_) return false;
  CallOnMouseMove(Shift, X, Y);
  return true;
}

// The topmost child whose rect contains the point gets the press first. Only the bounds are
// checked here, so transparency is left to the child's own test.
bool TZoRGBPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (!created_ || !visible_) return false;
  {
    TChildSnapshot children(this);
    for (size_t i = children.Size(); i-- > 0;) {
      TZoRGBPanel* child = children.Live(i);
      if (!child || !child->created_ || !child->visible_) continue;
      const int cx = X - child->offsetX_;
      const int cy = Y - child->offsetY_;
      if (cx < 0 || cy < 0 || cx >= child->sizeX_ || cy >= child->sizeY_) continue;
      if (child->MouseDown(Button, Shift, cx, cy)) return true;
    }
  }
  if (!mouseControl_ || PosIsTrans(X, Y)) return false;
  // This is set before SetMouseCapToParent, which clears the flag on every panel except the
  // capture panel, so here it survives.
  if (Button == mbLeft) leftPress_ = true;
  SetMouseCapToParent(this);
  // Taking the capture clears every other panel's press; this one keeps it.
  CallOnMouseDown(Button, Shift, X, Y);
  return true;
}

bool TZoRGBPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // If the capture panel has been released or has left this tree, the capture is dropped and the
  // release goes unhandled. After forwarding, a MouseMove at the same point rebuilds the hover,
  // now that the capture is gone.
  if (capture_ && capture_ != this) {
    TZoRGBPanel* cap = capture_;
    if (!cap->created_ || cap->capture_ != cap) {
      SetMouseCapToParent(nullptr);
      return false;
    }
    int x = X;
    int y = Y;
    ClientToScreen(x, y);
    cap->ScreenToClient(x, y);
    const bool result = cap->MouseUp(Button, Shift, x, y);
    if (created_ && visible_) MouseMove(Shift, X, Y);
    return result;
  }
  if (capture_ == this) {
    // The flag is read before it is cleared. A click needs a left press and a release inside the
    // rect: on a 40 x 20 panel, a release at (45, 5) fires OnMouseUp but no click.
    const bool pressed = leftPress_;
    leftPress_ = false;
    SetMouseCapToParent(nullptr);
    if (!created_ || !visible_ || !mouseControl_) return false;
    CallOnMouseUp(Button, Shift, X, Y);
    if (pressed && X >= 0 && Y >= 0 && X < sizeX_ && Y < sizeY_) CallOnClick();
    return true;
  }
  {
    // With no capture, the release is routed like MouseDown, the topmost child first.
    TChildSnapshot children(this);
    for (size_t i = children.Size(); i-- > 0;) {
      TZoRGBPanel* child = children.Live(i);
      if (!child || !child->created_ || !child->visible_) continue;
      const int cx = X - child->offsetX_;
      const int cy = Y - child->offsetY_;
      if (cx < 0 || cy < 0 || cx >= child->sizeX_ || cy >= child->sizeY_) continue;
      if (child->MouseUp(Button, Shift, cx, cy)) return true;
    }
  }
  const bool pressed = leftPress_;
  leftPress_ = false;
  if (!created_ || !visible_ || !mouseControl_ || PosIsTrans(X, Y)) return false;
  CallOnMouseUp(Button, Shift, X, Y);
  if (pressed && X >= 0 && Y >= 0 && X < sizeX_ && Y < sizeY_) CallOnClick();
  return true;
}

void TZoRGBPanel::MouseEnter(int X, int Y) {
  // Ignored while any capture is set. The enter reaches the new hovered child only if that child
  // has mouseControl_.
  if (!created_ || !visible_ || capture_) return;
  if (mouseControl_) CallOnMouseEnter();
  TZoRGBPanel* p = FindPosPanel(X, Y, true);
  if (!p || p == hovered_) return;
  // The child that had the mouse loses it before another gets it.
  if (TZoRGBPanel* old = hovered_) old->MouseLeave();
  hovered_ = p;
  if (p->mouseControl_) p->MouseEnter(X - p->offsetX_, Y - p->offsetY_);
}

void TZoRGBPanel::MouseLeave() {
  if (!created_ || !visible_ || capture_) return;
  if (mouseControl_) CallOnMouseLeave();
  // hovered_ is cleared only if the nested leave did not already set a new one.
  if (TZoRGBPanel* old = hovered_) {
    if (old->mouseControl_) old->MouseLeave();
    if (hovered_ == old) hovered_ = nullptr;
  }
}

void TZoRGBPanel::MouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled) {
  {
    TChildSnapshot children(this);
    // The topmost child is tried first, and the loop stops once any child sets Handled. This
    // panel's handler runs only if no child handled the wheel.
    for (size_t i = children.Size(); i-- > 0 && !Handled;) {
      TZoRGBPanel* child = children.Live(i);
      if (!child || !child->created_ || !child->visible_) continue;
      const TPoint pos{MousePos.x - child->offsetX_, MousePos.y - child->offsetY_};
      child->MouseWheel(Shift, WheelDelta, pos, Handled);
    }
  }
  if (!Handled && created_ && visible_ && mouseControl_) CallOnMouseWheel(Shift, WheelDelta, MousePos, Handled);
}

// ---------------------------------------------------------------- keys

bool TZoRGBPanel::KeyDown(uint16_t& Key, TShiftState Shift) {
  // The key goes down the chain of active panels first. This panel's own handler runs only if none
  // handled it and keyControl_ is on, and then the key counts as handled.
  TZoRGBPanel* active = GetActivePanel();
  const bool handled = active ? active->KeyDown(Key, Shift) : false;
  if (handled || !keyControl_) return handled;
  CallOnKeyDown(Key, Shift);
  return true;
}

bool TZoRGBPanel::KeyUp(uint16_t& Key, TShiftState Shift) {
  TZoRGBPanel* active = GetActivePanel();
  const bool handled = active ? active->KeyUp(Key, Shift) : false;
  if (handled || !keyControl_) return handled;
  CallOnKeyUp(Key, Shift);
  return true;
}

bool TZoRGBPanel::KeyPress(char& Key) {
  TZoRGBPanel* active = GetActivePanel();
  const bool handled = active ? active->KeyPress(Key) : false;
  if (handled || !keyControl_) return handled;
  CallOnKeyPress(Key);
  return true;
}

// ---------------------------------------------------------------- activation and stacking

TZoRGBPanel* TZoRGBPanel::GetActivePanel() const {
  // The last created, visible child, or null. It reads children_ directly because no handler runs
  // here.
  for (size_t i = children_.size(); i-- > 0;) {
    TZoRGBPanel* child = children_[i];
    if (child->created_ && child->visible_) return child;
  }
  return nullptr;
}

// Ignored when hidden or uncreated. The children are updated even when flag is unchanged, and the
// events fire only on a change, after the children.
void TZoRGBPanel::SetActiveFromParent(bool flag) {
  if (!created_ || !visible_) return;
  const bool changed = flag != active_;
  active_ = flag;
  SetActiveToChild();
  if (!changed) return;
  if (flag) {
    CallOnActivate();
  } else {
    CallOnDeactivate();
  }
}

// All other children are deactivated first, then the active child takes this panel's state, so
// only one chain below an active root stays active. The active child is rechecked because
// deactivation handlers may move it.
void TZoRGBPanel::SetActiveToChild() {
  if (!created_) return;
  TZoRGBPanel* active = GetActivePanel();
  {
    TChildSnapshot children(this);
    for (size_t i = 0; i < children.Size(); ++i) {
      TZoRGBPanel* child = children.Live(i);
      if (child && child != active) child->SetActiveFromParent(false);
    }
  }
  if (active && active->parent_ == this) active->SetActiveFromParent(active_);
}

// to is an index into the list after the removal.
void TZoRGBPanel::MoveChild(size_t from, size_t to) {
  if (from == to) return;
  TZoRGBPanel* child = children_[from];
  children_.erase(children_.begin() + std::ptrdiff_t(from));
  children_.insert(children_.begin() + std::ptrdiff_t(to), child);
  // A new stacking order shows only where the panel lies.
  if (child->created_ && child->visible_) child->SetModifyToParent();
}

// Moves the child to the top of the list, then repeats the step one level up; at the root,
// activation is recomputed downward.
void TZoRGBPanel::SetActiveFromChild(TZoRGBPanel* child) {
  const int index = IndexOf(child);
  if (index >= 0) MoveChild(size_t(index), children_.size() - 1);
  SetActiveToParent();
}

void TZoRGBPanel::SetActiveToParent() {
  if (parent_) {
    parent_->SetActiveFromChild(this);
  } else {
    SetActiveToChild();
  }
}

// With a parent, the panel is raised to the top on every level. A root activates only if it is
// created, visible and not already active.
void TZoRGBPanel::SetActive() {
  if (parent_) {
    SetActiveToParent();
    return;
  }
  if (!created_ || !visible_ || active_) return;
  active_ = true;
  SetActiveToChild();
  CallOnActivate();
}

void TZoRGBPanel::RaiseOrder(TZoRGBPanel* panel, TZoRGBPanel* reference) {
  const int p = IndexOf(panel);
  const int r = IndexOf(reference);
  // Removing the panel shifts the reference down by one; the panel lands
  // right after it.
  if (p >= 0 && r >= 0 && r > p) MoveChild(size_t(p), size_t(r));
  // Activation is recomputed even when nothing moved.
  SetActiveToChild();
}

void TZoRGBPanel::DownOrder(TZoRGBPanel* panel, TZoRGBPanel* reference) {
  const int p = IndexOf(panel);
  const int r = IndexOf(reference);
  // The panel lands right before the reference: [R, A, P] with p = 2 and r = 0 becomes [P, R, A].
  if (p >= 0 && r >= 0 && r < p) MoveChild(size_t(p), size_t(r));
  SetActiveToChild();
}

// Resets hover, capture and press for the whole subtree. It also writes the full own rect into
// modify_ without the created/visible check, so the next update repaints the whole panel.
void TZoRGBPanel::StatusClear() {
  hovered_ = nullptr;
  capture_ = nullptr;
  leftPress_ = false;
  modify_.SetRectEmpty();
  modify_.UnionRect(ZoRect(0, 0, sizeX_, sizeY_));
  TChildSnapshot children(this);
  for (size_t i = 0; i < children.Size(); ++i) {
    if (TZoRGBPanel* child = children.Live(i)) child->StatusClear();
  }
}

// ---------------------------------------------------------------- dispatchers

void TZoRGBPanel::CallOnClick() {
  // Each dispatcher runs its handler only when one is assigned; with none it does nothing.
  if (OnClick) OnClick(this);
}
void TZoRGBPanel::CallOnCreate() {
  if (OnCreate) OnCreate(this);
}
void TZoRGBPanel::CallOnRelease() {
  if (OnRelease) OnRelease(this);
}
void TZoRGBPanel::CallOnShow() {
  if (OnShow) OnShow(this);
}
void TZoRGBPanel::CallOnHide() {
  if (OnHide) OnHide(this);
}
void TZoRGBPanel::CallOnMouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}
void TZoRGBPanel::CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}
void TZoRGBPanel::CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}
void TZoRGBPanel::CallOnMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TZoRGBPanel::CallOnMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}
void TZoRGBPanel::CallOnMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled) {
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, Handled);
}
void TZoRGBPanel::CallOnKeyDown(uint16_t& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}
void TZoRGBPanel::CallOnKeyUp(uint16_t& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}
void TZoRGBPanel::CallOnKeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}
void TZoRGBPanel::CallOnChange() {
  if (OnChange) OnChange(this);
}
void TZoRGBPanel::CallOnActivate() {
  if (OnActivate) OnActivate(this);
}
void TZoRGBPanel::CallOnDeactivate() {
  if (OnDeactivate) OnDeactivate(this);
}
void TZoRGBPanel::CallOnAnime() {
  if (OnAnime) OnAnime(this);
}
bool TZoRGBPanel::CallOnDraw(TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  // With no handler it returns false, so Draw falls back to drawing the image.
  return OnDraw ? OnDraw(this, DestBits, X, Y, SX, SY, DX, DY) : false;
}
