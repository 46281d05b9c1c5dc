// TExitUnit, the yes/no dialog over the adventure that confirms quitting.
// Its pictures are loaded when it opens and freed when it closes; it
// takes only the mouse.
#pragma once

#include <cstdint>

#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/widgets/Zorgbbtn.h"

class TExitUnit : public TScreenModule, public IExitUnit {
 public:
  explicit TExitUnit(TComponent* AOwner);

  bool Setup(TFileMan* files) override;
  void Release() override;
  TZoRGBPanel* Panel() override { return ExitWin; }

  void Attach(TZoRGBPanel* panel) override;
  void Detach() override;
  void SetCallbacks(TClosedCallback yes, TClosedCallback no) override;
  void OpenDialog() override;
  void CloseDialog() override;
  int GetAnswer() override { return answer_; }
  uint8_t State() const { return state_; }

  void ExitYesClick(TObject* Sender);
  void ExitNoClick(TObject* Sender);
  bool ExitFrameDraw(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);

  TZoRGBPanel* ExitWin = nullptr;
  TZoRGBPanel* ExitFrame = nullptr;
  TZoRGBBtn* ExitYes = nullptr;
  TZoRGBBtn* ExitNo = nullptr;

 private:
  void FreePictures();

  uint8_t state_ = 0;
  uint8_t answer_ = 0;
  TClosedCallback yes_, no_;
};
