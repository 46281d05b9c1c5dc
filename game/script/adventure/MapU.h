// TMapUnit, the place map: up to ten point buttons over a framed map, and
// a thumbnail of the hovered place sliding in from the side opposite the
// point. The adventure screen opens it and waits for a point.
#pragma once

#include <cstdint>
#include <functional>

#include "game/shell/flow/ScreenModule.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/widgets/Zorgbbtn.h"

class TMapUnit : public TScreenModule {
 public:
  // Number of map points and of MapBtn entries.
  static constexpr int kPoints = 10;
  struct TMapPoint {
    int x, y, thumbnail;
  };
  // Each entry is a button position inside MapWin and the TNPanel block shown as its thumbnail;
  // two points share block 5.
  static constexpr TMapPoint kPointTable[kPoints] = {
      {97, 419, 1}, {254, 269, 2}, {296, 226, 3}, {360, 343, 4}, {462, 317, 5},
      {109, 134, 5}, {67, 125, 6}, {191, 99, 7}, {109, 156, 8}, {524, 102, 0},
  };
  // Equal to TNPanel's width; UpdateThumbnail uses it as the off-screen-left offset.
  static constexpr int kThumbWidth = 176;
  static constexpr int kPointWidth = 16;

  explicit TMapUnit(TComponent* AOwner);

  bool Setup(TFileMan* files) override;
  void Release() override;
  void Attach(TZoRGBPanel* panel);
  void Detach();
  void SetCallbacks(std::function<void()> left, std::function<void()> right, std::function<void()> chosen);
  void ClearPoints();
  void EnablePoint(int i);
  void OpenMap(bool immediate);
  void CloseMap(bool immediate);
  // True in state 0 (not set up) and in states 2 and 3 (opening or closing); only state 1 counts
  // as idle.
  bool IsBusy() const { return state_ != 1; }
  // Index of the last clicked point; it is 0 until a point has been clicked.
  int32_t GetResult() const { return chosen_; }
  void FrameUpdate(int ticks, bool skipping);

  uint8_t State() const { return state_; }
  int Counter() const { return counter_; }
  int32_t Hovered() const { return hovered_; }
  int32_t Shown() const { return shown_; }
  bool Enabled(int i) const { return i >= 0 && i < kPoints && enabled_[i]; }

  void MapWinMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  bool MapWinDraw(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);
  void MapBtnClick(TObject* Sender, int index);
  void MapBtnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void MapBtnMouseEnter(TObject* Sender, int index);
  void MapBtnMouseLeave(TObject* Sender, int index);

  TZoRGBPanel* MapWin = nullptr;
  TZoRGBBtn* MapBtn[kPoints] = {};
  TZoRGBPanel* TNPanel = nullptr;

 private:
  void FreePictures();
  void ShowButtons(bool visible);
  void UpdateThumbnail(int ticks);
  // Centre test on the button's left edge: (640 - 16) / 2 = 312, so the point at x 97 counts as
  // left and the one at x 524 as right.
  static bool LeftOfCentre(int point) { return kPointTable[point].x < (640 - kPointWidth) / 2; }

  // 0 released, 1 idle, 2 opening, 3 closing.
  uint8_t state_ = 0;
  bool enabled_[kPoints] = {};
  // Kept so OpenMap can enable point 0 without scanning enabled_.
  bool noneEnabled_ = true;
  int counter_ = 0;
  int32_t chosen_ = 0;
  // -1 when no visible button is under the pointer; shown_ is the point whose thumbnail is on
  // screen, -1 before any.
  int32_t hovered_ = -1;
  int32_t shown_ = -1;
  TZoRGBBits* pointImage_ = nullptr;
  TZoAlpha* pointAlpha_ = nullptr;
  std::function<void()> left_, right_, chosenCb_;
};
