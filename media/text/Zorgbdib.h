// TZoRGBDib: an RGB bitmap whose pixels live in DIB storage (DWORD-aligned
// rows, bottom-up or top-down) and into which text can be drawn through a
// drawing context. Everything else is the bitmap's own.
//
// The bitmap owns one drawing context for its whole life and hands it out
// at most once at a time; ReleaseDC and Release take it back and detach
// it. The context follows the bitmap through Resize.
//
// There are no image controls in this program, so no picture is ever
// associated with a DIB bitmap; change reports go to OnChange only.
#pragma once

#include <cstdint>
#include <memory>

#include "media/text/Zodib.h"
#include "media/text/Zodrawcontext.h"
#include "media/pixels/Zorgbbits.h"

class TZoRGBDib : public TZoRGBBits {
 public:
  // The header: an information header and three colour masks.
  static constexpr size_t kHeaderBytes = 52;

  explicit TZoRGBDib(TComponent* AOwner);
  ~TZoRGBDib() override;

  // bdNone and bd8 (there is no 8-bit DIB bitmap), and pfNone, are ignored.
  void SetBitDepth(TBitDepth value) override;
  void SetPixFormat(TPixFormat value) override;
  TDIBDirection Direction() const { return direction_; }
  // Ignored while created.
  void SetDirection(TDIBDirection value);

  // Storage of this bitmap's depth and format for a w x h picture.
  bool CreateDIB(int32_t w, int32_t h, TZoDibPtr* dib, uint8_t** topRow, int32_t* pitch);
  bool Create() override;
  void Release() override;
  // As for the base bitmap; a context that is out draws into the new
  // pixels afterwards.
  bool Resize(int32_t w, int32_t h) override;

  bool HaveDC() override;
  // False when not created or when the context is out already.
  bool GetDC(TDrawContext** dc) override;
  // True when dc is the context out (which is then detached) or when none
  // is out; false for anything else.
  bool ReleaseDC(TDrawContext* dc) override;

  // Called when the bitmap's properties have been read: creates it.
  void Loaded();

  // The storage, or null when not created.
  const TZoDib* Dib() const { return dib_.get(); }

 private:
  TDIBDirection direction_ = ddBottomUp;
  TZoDibPtr dib_;
  TDrawContextSlot context_;
};
