// TTitleMenu, the title screen: nine menu buttons on the title picture, a
// side window that offers the two ways into a new story and an exit window
// that asks before quitting. The arrow keys move the real pointer from
// button to button; each choice plays a system sound and hands a code to
// the game thread, whose title runner acts on it. The runner also hands
// the title's two closures to the configuration and save screens.
#pragma once

#include <cstdint>

#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbtext.h"

class TTitleMenu : public TScreenModule, public ITitleMenu {
 public:
  static constexpr int kMenuButtons = 9;

  explicit TTitleMenu(TComponent* AOwner);

  // The panels, in the form's order.
  TZoRGBPanel* TitleMenuPanel = nullptr;
  TZoRGBPanel* TitleMenuBack = nullptr;  // the form's "TitleMenu"
  TZoRGBBtn* BtnStart = nullptr;
  TZoRGBBtn* BtnLoad = nullptr;
  TZoRGBBtn* BtnAlbum = nullptr;
  TZoRGBBtn* BtnMusic = nullptr;
  TZoRGBBtn* BtnFreePlay = nullptr;
  TZoRGBBtn* BtnRanking = nullptr;
  TZoRGBBtn* BtnNetRanking = nullptr;
  TZoRGBBtn* BtnConfig = nullptr;
  TZoRGBBtn* BtnExit = nullptr;
  TZoRGBPanel* SideWin = nullptr;
  TZoRGBPanel* SideFrame = nullptr;
  TZoRGBBtn* SideBtnDacapo = nullptr;
  TZoRGBBtn* SideBtnAlfine = nullptr;
  TZoRGBPanel* ExitWin = nullptr;
  TZoRGBPanel* ExitFrame = nullptr;
  TZoRGBBtn* ExitBtnYes = nullptr;
  TZoRGBBtn* ExitBtnNo = nullptr;
  TZoRGBText* ExeTimeText = nullptr;
  TZoRGBText* ScrTimeText = nullptr;

  // The panel tree made, the menu buttons in keyboard order. A picture
  // that fails to load leaves its panel without one.
  bool Setup(TFileMan* files) override;
  void Release() override;
  TZoRGBPanel* Panel() override { return TitleMenuPanel; }
  // No menu cursor; BtnMusic shown exactly when system flag 60 is set.
  void UpdateMenu() override;
  void SetSideWinVisible(bool visible) override;
  TClosedCallback ConfigClosedHandler() override;
  TClosedCallback SaveMenuClosedHandler() override;

  // Hands -1 to the game thread.
  void OnConfigClosed();
  // Hands 1 when the save screen has a slot selected, else -1.
  void OnSaveMenuClosed();

  int MenuCursor() const { return menuCursor_; }
  int SideCursor() const { return sideCursor_; }

  // Handlers. A picture that does not load leaves its panel without one
  // (the panel is still made).
  void PanelCreate(TObject* Sender);
  void TitleMenuPanelKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void TimeTextCreate(TObject* Sender);
  void TimeTextRelease(TObject* Sender);
  void BtnMouseEnter(TObject* Sender);
  void BtnMouseLeave(TObject* Sender);
  void SideBtnMouseEnter(TObject* Sender);
  void SideBtnMouseLeave(TObject* Sender);
  void BtnStartClick(TObject* Sender);
  void BtnLoadClick(TObject* Sender);
  void BtnAlbumClick(TObject* Sender);
  void BtnMusicClick(TObject* Sender);
  void BtnFreePlayClick(TObject* Sender);
  void BtnRankingClick(TObject* Sender);
  void BtnNetRankingClick(TObject* Sender);
  void BtnConfigClick(TObject* Sender);
  void BtnExitClick(TObject* Sender);
  void SideBtnDacapoClick(TObject* Sender);
  void SideBtnAlfineClick(TObject* Sender);
  void ExitBtnYesClick(TObject* Sender);
  void ExitBtnNoClick(TObject* Sender);
  void SideMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ExitMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

 private:
  // Moves the real pointer onto the button's point (width - 8, 8).
  void PointAt(TZoRGBBtn* button);
  void MenuKey(uint16_t key);
  void SideKey(uint16_t key);

  TZoRGBBtn* menu_[kMenuButtons] = {};
  int menuCursor_ = -1;
  int sideCursor_ = 0;
};
