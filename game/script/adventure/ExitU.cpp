/*
 * The quit confirmation dialog: the constructor lays out a hidden window holding a frame with Yes
 * and No buttons, and Setup creates it still hidden. OpenDialog loads the three pictures and shows
 * the window, and CloseDialog frees them and hides it again. A button click stores the answer and
 * calls the callback given to SetCallbacks. While state_ is 0 (after Release), clicks are ignored.
 */
#include "game/script/adventure/ExitU.h"

#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "media/pixels/Zorgbbits.h"

TExitUnit::TExitUnit(TComponent* AOwner) : TScreenModule(AOwner) {
  using U = TExitUnit;
  TPanelBuilder<U> b(this);
  b.Panel(ExitWin, "ExitWin").Root("adventure panel").At(0, 0).Size(640, 480).Hidden();
  b.Panel(ExitFrame, "ExitFrame").Parent("ExitWin").At(216, 186).Size(208, 108).Text("ExitFrame.png")
      .OnDraw(ZO_HANDLER(U::ExitFrameDraw));
  b.Btn(ExitYes, "ExitYes").Parent("ExitFrame").At(78, 58).Size(46, 22).Text("ExitYes.png").NumBlock(3)
      .PatFocus(1).PatDown(1).OnClick(ZO_HANDLER(U::ExitYesClick));
  b.Btn(ExitNo, "ExitNo").Parent("ExitFrame").At(136, 58).Size(46, 22).Text("ExitNo.png").NumBlock(3)
      .PatFocus(1).PatDown(1).OnClick(ZO_HANDLER(U::ExitNoClick));
}

bool TExitUnit::Setup(TFileMan* files) {
  if (IsCreated()) Release();
  TScreenModule::Setup(files);
  ExitWin->AllCreate();
  ExitWin->SetVisible(false);
  // State 1 lets the buttons act, and the answer starts at 0, the same value No gives.
  state_ = 1;
  answer_ = 0;
  return true;
}

void TExitUnit::FreePictures() {
  for (TZoRGBPanel* p : {ExitFrame, static_cast<TZoRGBPanel*>(ExitYes), static_cast<TZoRGBPanel*>(ExitNo)})
    FreePanelPicture(p);
}

void TExitUnit::Release() {
  FreePictures();
  ExitWin->AllRelease();
  state_ = 0;
  TScreenModule::Release();
}

void TExitUnit::Attach(TZoRGBPanel* panel) { ExitWin->SetParent(panel); }
void TExitUnit::Detach() { ExitWin->SetParent(nullptr); }

void TExitUnit::SetCallbacks(TClosedCallback yes, TClosedCallback no) {
  yes_ = std::move(yes);
  no_ = std::move(no);
}

void TExitUnit::OpenDialog() {
  // The pictures are freed before loading, so opening the dialog twice does not leave a second set
  // behind.
  FreePictures();
  LoadPanelPicture(ExitFrame, "ExitFrame.png", Files());
  LoadPanelPicture(ExitYes, "ExitYes.png", Files());
  LoadPanelPicture(ExitNo, "ExitNo.png", Files());
  ExitWin->SetVisible(true);
  state_ = 1;
}

void TExitUnit::CloseDialog() {
  FreePictures();
  ExitWin->SetVisible(false);
  state_ = 1;
}

void TExitUnit::ExitYesClick(TObject*) {
  if (state_ != 1) return;
  answer_ = 1;
  if (yes_) yes_();
}

void TExitUnit::ExitNoClick(TObject*) {
  if (state_ != 1) return;
  answer_ = 0;
  if (no_) no_();
}

// The frame draws with its alpha mask when it has one, and plainly otherwise. Without a created
// picture or a target it draws nothing; it returns true in every case.
bool TExitUnit::ExitFrameDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  TZoRGBBits* image = ExitFrame->Image();
  if (image == nullptr || !image->Created() || DestBits == nullptr) return true;
  if (ExitFrame->Alpha() != nullptr)
    DestBits->DrawAlphaMask(X, Y, image, SX, SY, DX, DY, ExitFrame->Alpha());
  else
    DestBits->Draw(X, Y, image, SX, SY, DX, DY);
  return true;
}
