// TZoRGBPanel, the node of the widget tree from which every screen is
// built: a rectangle in its parent that shows an optional picture strip,
// keeps the areas that changed since the last frame, draws them on demand
// and routes the mouse and the keys down to its children. Buttons, digit
// strips and text panels derive from it.
//
// Per frame the game calls Anime on its root, takes GetModifiedRectSet,
// redraws exactly those areas with Update and flips them.
//
// A tree is used by one thread at a time; nothing here locks.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

#include "core/base/Zobitmap.h"
#include "core/base/Zorect.h"
#include "rtl/Classes.h"
#include "rtl/Controls.h"
#include "rtl/Types.h"

class TZoRGBBits;
class TZoAlpha;

// How a panel's own picture is drawn and hit-tested:
// 0 opaque copy; 1 blended through Alpha (nothing without one), transparent
// where Alpha is 0; 2 colour key ColorKey, transparent where the pixel is
// the key; 3 never drawn, hit-tested as 1.
using TMaskMode = uint8_t;

// Asks for the panel region of DX x DY at panel point (SX, SY) to be
// painted into DestBits with that point at (X, Y); true means painted.
using TZoDrawEvent =
    std::function<bool(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY)>;

class TZoRGBPanel : public TComponent {
 public:
  static constexpr int32_t kDefaultSizeX = 640;
  static constexpr int32_t kDefaultSizeY = 480;

  explicit TZoRGBPanel(TComponent* AOwner);
  // Appends the panel to AParent's children (when given); marks nothing.
  TZoRGBPanel(TComponent* AOwner, TZoRGBPanel* AParent);
  ~TZoRGBPanel() override;

  // Hides, releases and detaches the panel, then detaches its children,
  // last first. Overrides call this version first.
  void BeforeDestruction() override;

  // Tree. The child list runs from the bottom (index 0) to the top.
  TZoRGBPanel* Parent() const { return parent_; }
  void SetParent(TZoRGBPanel* p);
  void AddChild(TZoRGBPanel* child);
  void DelChild(TZoRGBPanel* child);
  int GetChildCount() const { return int(children_.size()); }
  TZoRGBPanel* GetChild(int i) const;
  // True when target is p or one of p's ancestors.
  static bool SearchPanelToParent(const TZoRGBPanel* p, const TZoRGBPanel* target);

  // Life cycle.
  bool Created() const { return created_; }
  bool Visible() const { return visible_; }
  bool Create();
  void Release();
  bool AllCreate();
  void AllRelease();
  bool Show();
  void Hide();
  void SetCreated(bool value);
  void SetVisible(bool value);
  // Set while AllCreate or AllRelease runs on this panel.
  bool InBatch() const { return batch_; }

  // Appearance.
  TZoRGBBits* Image() const { return image_; }
  TZoAlpha* Alpha() const { return alpha_; }
  TZoRGB ColorKey() const { return colorKey_; }
  TMaskMode MaskMode() const { return maskMode_; }
  int32_t OffsetX() const { return offsetX_; }
  int32_t OffsetY() const { return offsetY_; }
  int32_t SizeX() const { return sizeX_; }
  int32_t SizeY() const { return sizeY_; }
  int32_t NumBlock() const { return numBlock_; }
  int32_t BlockIndex() const { return blockIndex_; }
  bool AutoSize() const { return autoSize_; }
  bool KeyControl() const { return keyControl_; }
  bool MouseControl() const { return mouseControl_; }
  bool MouseTrans() const { return mouseTrans_; }
  const AnsiString& GetText() const { return text_; }

  void SetImage(TZoRGBBits* img);
  void SetAlpha(TZoAlpha* alpha);
  void SetColorKey(TZoRGB key);
  void SetMaskMode(TMaskMode mode);
  void SetOffsetX(int32_t x);
  void SetOffsetY(int32_t y);
  void SetSizeX(int32_t x);
  void SetSizeY(int32_t y);
  void SetNumBlock(int32_t n);
  void SetBlockIndex(int32_t i);
  void SetAutoSize(bool b);
  void SetKeyControl(bool b) { keyControl_ = b; }
  void SetMouseControl(bool b) { mouseControl_ = b; }
  void SetMouseTrans(bool b) { mouseTrans_ = b; }
  void SetText(const AnsiString& text) { text_ = text; }

  // Dirty tracking, in this panel's coordinates.
  void SetModify();
  void SetModifyRect(const TZoRect& r);
  void ClrModify();
  void SubModify(const TZoRect& r);
  void SetModified(bool value);
  bool GetModified() const;
  void GetModifiedRect(TZoRect& out) const;
  void GetModifiedRectSet(TZoRectSet& out) const;
  void ClrModifyToChild();
  // This panel's own set, without its children's.
  const TZoRectSet& ModifySet() const { return modify_; }

  void SetModifyToParent(const TZoRect& r);
  void SetModifyToParent();
  void SetModifyToChild(TZoRGBPanel* except, const TZoRect& r);
  void SetModifyToChild(TZoRGBPanel* except);
  void SetModifyFromParent(const TZoRect& r);
  void SetModifyFromChild(TZoRGBPanel* child, const TZoRect& r);

  // Drawing and time.
  bool Draw(TZoRGBBits* dest);
  bool Draw(TZoRGBBits* dest, int32_t X, int32_t Y, int32_t SX, int32_t SY, int32_t DX, int32_t DY);
  bool Update(TZoRGBBits* dest);
  void Anime();

  // Coordinates: to and from the space of the root's parent.
  void ClientToScreen(int& x, int& y) const;
  void ScreenToClient(int& x, int& y) const;

  // Hit testing, in this panel's coordinates.
  bool PosIsTrans(int x, int y) const;
  bool PosInPanel(int x, int y, bool trans) const;
  TZoRGBPanel* FindPosPanel(int x, int y, bool trans) const;

  // The mouse capture, written for a whole tree at once.
  TZoRGBPanel* MouseCapture() const { return capture_; }
  TZoRGBPanel* HoveredChild() const { return hovered_; }
  void SetMouseCapToParent(TZoRGBPanel* c);
  void SetMouseCapToChild(TZoRGBPanel* c);

  // Input, in this panel's coordinates; true when handled.
  bool MouseMove(TShiftState Shift, int X, int Y);
  bool MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  bool MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseEnter(int X, int Y);
  void MouseLeave();
  void MouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled);
  bool KeyDown(uint16_t& Key, TShiftState Shift);
  bool KeyUp(uint16_t& Key, TShiftState Shift);
  bool KeyPress(char& Key);

  // Activation: the active child is the topmost created, visible one.
  bool Active() const { return active_; }
  TZoRGBPanel* GetActivePanel() const;
  void SetActive();
  void SetActiveToParent();
  void SetActiveToChild();
  void SetActiveFromParent(bool flag);
  void SetActiveFromChild(TZoRGBPanel* child);

  // Stacking within this panel's own children.
  void RaiseOrder(TZoRGBPanel* panel, TZoRGBPanel* reference);
  void DownOrder(TZoRGBPanel* panel, TZoRGBPanel* reference);

  // Forgets hover, capture and press in this subtree and marks each panel's
  // whole area in its own set, without spreading it.
  virtual void StatusClear();

  // The dispatchers: the tree fires the events only through these.
  virtual void CallOnClick();
  virtual void CallOnCreate();
  virtual void CallOnRelease();
  virtual void CallOnShow();
  virtual void CallOnHide();
  virtual void CallOnMouseMove(TShiftState Shift, int X, int Y);
  virtual void CallOnMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void CallOnMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void CallOnMouseEnter();
  virtual void CallOnMouseLeave();
  virtual void CallOnMouseWheel(TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled);
  virtual void CallOnKeyDown(uint16_t& Key, TShiftState Shift);
  virtual void CallOnKeyUp(uint16_t& Key, TShiftState Shift);
  virtual void CallOnKeyPress(char& Key);
  virtual void CallOnChange();
  virtual void CallOnActivate();
  virtual void CallOnDeactivate();
  virtual void CallOnAnime();
  virtual bool CallOnDraw(TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);

  TNotifyEvent OnClick;
  TNotifyEvent OnCreate;
  TNotifyEvent OnRelease;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnChange;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnAnime;
  TZoDrawEvent OnDraw;

 protected:
  // True when drawing this panel into dest paints its whole rectangle, so
  // that its parent may skip its own picture beneath it: an opaque picture
  // of a compatible format whose shown frame covers the panel, and nobody
  // painting instead. A subclass that paints itself answers false.
  virtual bool CoversOwnRect(const TZoRGBBits* dest) const;

  // A left press went down on this panel and has not been released.
  bool LeftPress() const { return leftPress_; }

  // Field writes for panels that manage their own picture buffers: no
  // marking, no resizing.
  void SetImageField(TZoRGBBits* img) { image_ = img; }
  void SetAlphaField(TZoAlpha* alpha) { alpha_ = alpha; }
  void SetMaskModeField(TMaskMode mode) { maskMode_ = mode; }
  void SetColorKeyField(TZoRGB key) { colorKey_ = key; }

 private:
  class TChildSnapshot;
  friend class TChildSnapshot;
  class TBatch;

  // Recomputes activation from the root down.
  void ChangeCreatedToParent();
  // True when the capture panel lies in this subtree.
  bool CaptureInSubtree() const;
  // Undoes a failed Create; a game exception is remembered in stop.
  void ReleaseAfterFailedCreate(std::exception_ptr& stop) noexcept;
  // The picture part of Draw for the region own of this panel.
  bool DrawImage(TZoRGBBits* dest, int32_t X, int32_t Y, const TZoRect& own);
  // Moves a child of this list to index to; marks it when it really moves.
  void MoveChild(size_t from, size_t to);
  int IndexOf(const TZoRGBPanel* child) const;
  // First row of the shown frame.
  int64_t FrameTop() const;
  // Stores a changed drawing property and marks the panel.
  template <typename T>
  void ChangeField(T& field, T value) {
    if (value == field) return;
    field = value;
    SetModify();
  }
  // Stores a changed place or size; the parent first marks where the
  // panel was.
  void ChangePlaceField(int32_t& field, int32_t value);

  bool created_ = false;
  bool visible_ = true;
  bool keyControl_ = false;
  bool mouseControl_ = true;
  bool mouseTrans_ = false;
  bool autoSize_ = true;
  TZoRGBPanel* parent_ = nullptr;
  std::vector<TZoRGBPanel*> children_;
  bool active_ = false;
  bool leftPress_ = false;
  TZoRGBPanel* capture_ = nullptr;
  TZoRGBPanel* hovered_ = nullptr;
  TZoRGBBits* image_ = nullptr;
  TZoAlpha* alpha_ = nullptr;
  TZoRGB colorKey_;
  TMaskMode maskMode_ = 0;
  int32_t offsetX_ = 0;
  int32_t offsetY_ = 0;
  int32_t sizeX_ = kDefaultSizeX;
  int32_t sizeY_ = kDefaultSizeY;
  int32_t numBlock_ = 1;
  int32_t blockIndex_ = 0;
  bool batch_ = false;
  TZoRectSet modify_;
  AnsiString text_;

  // Walks over this panel's children in progress; deleting a child during
  // one is not supported.
  mutable int walks_ = 0;
  bool tornDown_ = false;
};
