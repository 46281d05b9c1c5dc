/*
 * Runs the place map, a 640 x 480 panel with one 16 x 16 button per table point and a thumbnail
 * panel, all built once in the constructor. Setup creates the panels and clears the enabled
 * points; Release frees them and returns state_ to 0. OpenMap loads the frame, thumbnail and
 * shared point pictures and either shows the enabled buttons at once or starts a four-frame
 * transition (state 2); CloseMap hides them at once or through state 3, which frees the pictures
 * at its end. FrameUpdate, called each frame, drives those counters and, once idle (state 1),
 * slides the thumbnail of the hovered point. Mouse events reach the adventure only through the
 * three closures given to SetCallbacks.
 */
#include "game/script/adventure/MapU.h"

#include <algorithm>

#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Sysutils.h"

TMapUnit::TMapUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  using U = TMapUnit;
  // Each button gets Tag and Index i, so the click and hover handlers receive the point's slot in
  // kPointTable.
  TPanelBuilder<U> b(this);
  b.Panel(MapWin, "MapWin").Root("adventure panel").At(0, 0).Size(640, 480).Hidden()
      .OnMouseDown(ZO_HANDLER(U::MapWinMouseDown)).OnDraw(ZO_HANDLER(U::MapWinDraw));
  for (int i = 0; i < kPoints; ++i) {
    b.Btn(MapBtn[i], FormatStr("MapBtn%02d", i + 1)).Parent("MapWin").At(kPointTable[i].x, kPointTable[i].y)
        .Size(16, 16).Hidden().MouseTrans(true).NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).Tag(i).Index(i)
        .OnClick(ZO_HANDLER(U::MapBtnClick)).OnMouseDown(ZO_HANDLER(U::MapBtnMouseDown))
        .OnMouseEnter(ZO_HANDLER(U::MapBtnMouseEnter)).OnMouseLeave(ZO_HANDLER(U::MapBtnMouseLeave));
  }
  // The thumbnail panel has nine blocks; the table's thumbnail values (0 to 8) pick one of them.
  b.Panel(TNPanel, "TNPanel").Parent("MapWin").At(0, 173).Size(176, 136).Hidden().NoMouse().NumBlock(9);
}

bool TMapUnit::Setup(TFileMan* files) {
  // A second Setup releases first, so the panels are never created twice.
  if (IsCreated()) Release();
  TScreenModule::Setup(files);
  MapWin->AllCreate();
  MapWin->SetVisible(false);
  ClearPoints();
  state_ = 1;
  return true;
}

// Buttons are cleared before the shared picture is deleted, so none keeps pointing at freed
// pixels.
void TMapUnit::FreePictures() {
  // The point picture is shared by every button: no button may keep it.
  for (TZoRGBBtn* btn : MapBtn) {
    btn->SetImage(nullptr);
    btn->SetAlpha(nullptr);
  }
  MemMan->Delete(pointImage_);
  MemMan->Delete(pointAlpha_);
  FreePanelPicture(MapWin);
  FreePanelPicture(TNPanel);
}

void TMapUnit::Release() {
  FreePictures();
  MapWin->AllRelease();
  state_ = 0;
  TScreenModule::Release();
}

void TMapUnit::Attach(TZoRGBPanel* panel) { MapWin->SetParent(panel); }
void TMapUnit::Detach() { MapWin->SetParent(nullptr); }

void TMapUnit::SetCallbacks(std::function<void()> left, std::function<void()> right, std::function<void()> chosen) {
  left_ = std::move(left);
  right_ = std::move(right);
  chosenCb_ = std::move(chosen);
}

void TMapUnit::ClearPoints() {
  std::fill(std::begin(enabled_), std::end(enabled_), false);
  noneEnabled_ = true;
}

void TMapUnit::EnablePoint(int i) {
  if (i < 0 || i >= kPoints) return;
  enabled_[i] = true;
  noneEnabled_ = false;
}

void TMapUnit::ShowButtons(bool visible) {
  for (int i = 0; i < kPoints; ++i) MapBtn[i]->SetVisible(visible && enabled_[i]);
}

void TMapUnit::OpenMap(bool immediate) {
  // With no point enabled, point 0 is enabled so the map always has at least one button to choose.
  if (noneEnabled_) EnablePoint(0);
  hovered_ = shown_ = -1;
  // Pictures from an earlier opening are freed before loading, so reopening does not stack a
  // second copy.
  FreePictures();
  LoadPanelPicture(MapWin, "MapFrame.png", Files());
  LoadPanelPicture(TNPanel, "MapTN.png", Files());
  // If the point picture fails to load, the buttons keep the empty image FreePictures just gave
  // them.
  if (LoadPicture(pointImage_, &pointAlpha_, "MapPoint.png", Files())) {
    for (TZoRGBBtn* btn : MapBtn) {
      btn->SetImage(pointImage_);
      btn->SetAlpha(pointAlpha_);
      // Mask mode 1 is used only when the point picture came with an alpha plane.
      btn->SetMaskMode(pointAlpha_ != nullptr ? TMaskMode(1) : TMaskMode(0));
    }
  }
  MapWin->SetVisible(true);
  TNPanel->SetVisible(false);
  if (immediate) {
    ShowButtons(true);
    state_ = 1;
  } else {
    ShowButtons(false);
    // Four frames; MapWinDraw turns the counter into the blend level.
    counter_ = 4;
    state_ = 2;
  }
}

void TMapUnit::CloseMap(bool immediate) {
  if (immediate) {
    FreePictures();
    MapWin->SetVisible(false);
    ShowButtons(false);
    TNPanel->SetVisible(false);
    state_ = 1;
  } else {
    ShowButtons(false);
    TNPanel->SetVisible(false);
    counter_ = 4;
    state_ = 3;
  }
}

void TMapUnit::FrameUpdate(int ticks, bool skipping) {
  if (state_ == 2 || state_ == 3) {
    // Skipping ends the transition on this frame; otherwise the counter drops by one per call,
    // never below 0.
    counter_ = skipping ? 0 : std::max(0, counter_ - 1);
    // The frame's level changed (or the map became plain or went): the
    // whole map is drawn again.
    MapWin->SetModify();
    if (counter_ == 0) {
      if (state_ == 2) {
        ShowButtons(true);
      } else {
        FreePictures();
        MapWin->SetVisible(false);
      }
      state_ = 1;
    }
    return;
  }
  // The thumbnail only moves while the map is idle and shown.
  if (state_ == 1 && MapWin->Visible()) UpdateThumbnail(ticks);
}

void TMapUnit::UpdateThumbnail(int ticks) {
  if (!TNPanel->Visible()) {
    if (hovered_ < 0 || hovered_ >= kPoints) return;
    shown_ = hovered_;
    TNPanel->SetBlockIndex(kPointTable[shown_].thumbnail);
    // A point left of centre brings its thumbnail in from the right edge (offset 640), otherwise
    // from off the left edge (-176).
    TNPanel->SetOffsetX(LeftOfCentre(shown_) ? 640 : -kThumbWidth);
    TNPanel->SetVisible(true);
    return;
  }
  const int x = TNPanel->OffsetX();
  int target;
  bool offScreen = false;
  if (hovered_ >= 0 && hovered_ == shown_) {
    // 442 is 640 - 176 - 22, so the thumbnail rests 22 pixels from whichever edge is opposite the
    // point.
    target = LeftOfCentre(shown_) ? 442 : 22;
  } else {
    // Once the hover ends or moves to another point, the thumbnail leaves by the nearer edge: with
    // the midpoint (640 - 176) / 2 = 232, a panel at x 100 goes to -176.
    target = x < (640 - kThumbWidth) / 2 ? -kThumbWidth : 640;
    offScreen = true;
  }
  // 32 pixels per tick, never past the target: at 2 ticks a frame, 640 goes 576, 512, 448, then
  // 442.
  const int step = 32 * std::max(ticks, 0);
  const int next = x < target ? std::min(target, x + step) : std::max(target, x - step);
  TNPanel->SetOffsetX(next);
  // Only an outward slide hides the panel, and the next frame can start the newly hovered point's
  // thumbnail.
  if (offScreen && next == target) TNPanel->SetVisible(false);
}

void TMapUnit::MapWinMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == mbLeft && left_) left_();
  if (Button == mbRight && right_) right_();
}

bool TMapUnit::MapWinDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  if (state_ != 2 && state_ != 3) return false;
  TZoRGBBits* image = MapWin->Image();
  if (image == nullptr || !image->Created() || DestBits == nullptr) return true;
  // counter_ 4 down to 1 gives levels 128, 96, 64 and 32; at 0 nothing is blended.
  const int level = counter_ * 32;
  if (level <= 0) return true;
  if (MapWin->Alpha() != nullptr)
    DestBits->DrawDoubleAlphaMask(X, Y, image, SX, SY, DX, DY, MapWin->Alpha(), level);
  else
    DestBits->AlphaBlend(X, Y, DestBits, X, Y, image, SX, SY, DX, DY, level);
  return true;
}

void TMapUnit::MapBtnClick(TObject*, int index) {
  chosen_ = index;
  if (chosenCb_) chosenCb_();
}

void TMapUnit::MapBtnMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == mbRight && right_) right_();
}

void TMapUnit::MapBtnMouseEnter(TObject*, int index) {
  // Hidden buttons, such as during the opening transition, are not recorded as hovered.
  if (index >= 0 && index < kPoints && MapBtn[index]->Visible()) hovered_ = index;
}

void TMapUnit::MapBtnMouseLeave(TObject*, int) { hovered_ = -1; }
