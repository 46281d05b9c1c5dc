// TZoAlphaDib: an alpha plane in DIB storage (8-bit rows, DWORD-aligned,
// bottom-up or top-down, with a grey colour table), into which text can be
// drawn through a drawing context: the glyphs' grey levels become alpha
// values. Unlike a plain plane, a new or resized one is all 0.
//
// The plane owns one drawing context for its whole life and hands it out
// at most once at a time; ReleaseDC and Release take it back and detach it.
#pragma once

#include <cstdint>

#include "media/text/Zodib.h"
#include "media/text/Zodrawcontext.h"
#include "media/pixels/Zorgbalpha.h"

class TZoAlphaDib : public TZoAlpha {
 public:
  // The information header and a colour table of 256 entries.
  static constexpr size_t kHeaderBytes = 1064;

  explicit TZoAlphaDib(TComponent* AOwner);
  ~TZoAlphaDib() override;

  TDIBDirection Direction() const { return direction_; }
  // Ignored while created.
  void SetDirection(TDIBDirection value);

  bool CreateDIB(int32_t w, int32_t h, TZoDibPtr* dib, uint8_t** topRow, int32_t* pitch);
  bool Create() override;
  void Release() override;
  // New zeroed storage; a context that is out draws into it afterwards.
  bool Resize(int32_t w, int32_t h) override;

  bool HaveDC() { return true; }
  bool GetDC(TDrawContext** dc) override;
  bool ReleaseDC(TDrawContext* dc) override;

  // Called when the plane's properties have been read: creates it.
  void Loaded();

  const TZoDib* Dib() const { return dib_.get(); }

 private:
  TDIBDirection direction_ = ddBottomUp;
  TZoDibPtr dib_;
  TDrawContextSlot context_;
};
