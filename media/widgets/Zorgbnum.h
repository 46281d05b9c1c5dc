// TZoRGBNum, a panel that shows an integer right-aligned from a strip of
// ten digit glyphs (volumes, speeds, scores, page and track numbers). Its
// Image is the strip: glyph d in rows [h * d, h * (d + 1)) with h the
// strip's height / 10, as wide as the strip. The digits are drawn with the
// panel's mask mode; there are no leading zeros, and Column caps how many
// digits show.
#pragma once

#include <cstdint>

#include "media/widgets/Zorgbpanel.h"

class TZoRGBNum : public TZoRGBPanel {
 public:
  static constexpr int32_t kMaxColumn = 10;

  // 98 x 31, AutoSize off; the form with a parent shows ten frames.
  explicit TZoRGBNum(TComponent* AOwner);
  TZoRGBNum(TComponent* AOwner, TZoRGBPanel* AParent);

  int32_t Column() const { return column_; }
  // 0 .. kMaxColumn; anything else is ignored.
  void SetColumn(int32_t n);
  int32_t Number() const { return number_; }
  void SetNumber(int32_t n);
  // Marks the panel when it is created, visible and has a strip.
  void ChangeState();

  // Draws the digits that fall into the region. A handler that paints
  // instead is reported as painting. False without a usable strip (no
  // Image, or fewer than ten rows), so that the tree shows the picture as
  // any panel's.
  bool CallOnDraw(TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) override;

 protected:
  // The digits leave the rest of the rectangle unpainted.
  bool CoversOwnRect(const TZoRGBBits*) const override { return false; }

 private:
  void Init();

  int32_t column_ = 1;
  int32_t number_ = 0;
};
