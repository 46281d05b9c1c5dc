// The title screen. Keys never set a cursor: an arrow computes its target
// from the cursor the pointer left behind and warps the pointer there; the
// move that the warp produces enters the button, which plays the hover
// sound and sets the cursor. So two arrows delivered in one frame step
// start from the same cursor.
#include "game/screens/menus/PTitleMenu.h"

#include "game/screens/menus/MenuKeys.h"
#include "game/screens/menus/PSaveMenu.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"

namespace {

using namespace menukeys;

// A warp lands this far inside the button's top right corner.
constexpr int kButtonInset = 8;

// System flags of the title: the music player is open, the second start.
constexpr int kFlagMusicOpen = 60;
// When set, Start hands code 3 instead of 0 and clears the side cursor first.
constexpr int kFlagSecondStart = 61;

// Played by every menu and side button the pointer enters, including entries caused by a keyboard
// warp.
const char* const kHoverSe = "SysSERain02.adp";
const char* const kChoiceSe = "SysSERain03.adp";
// The sound for backing out: opening the exit window, closing it, and leaving the side window by
// Escape or the right button.
const char* const kTitlePageSe = "SysSEPage.adp";

}  // namespace

TTitleMenu::TTitleMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TTitleMenu;
  TPanelBuilder<S> b(this);
  // Picture rows name their file in Text and take this screen's own
  // PanelCreate, which leaves a panel whose picture fails without one.
#define ZO_TITLE_PICTURE(file) Text(file).OnCreate(ZO_HANDLER(S::PanelCreate)).OnRelease(ZO_HANDLER(S::PanelRelease))
  b.Panel(TitleMenuPanel, "TitleMenuPanel").At(0, 0).Size(kScreenWidth, kScreenHeight).KeyControl(true)
      .OnKeyDown(ZO_HANDLER(S::TitleMenuPanelKeyDown));
  b.Panel(TitleMenuBack, "TitleMenu").Parent("TitleMenuPanel").At(0, 0).Size(kScreenWidth, kScreenHeight)
      .ZO_TITLE_PICTURE("TitleBack.jpg");

  struct MenuRow {
    // A reference to the member pointer, so the builder writes the created button into the
    // screen's own field.
    TZoRGBBtn*& field;
    const char* name;
    int y;
    const char* picture;
    TPanelHandler<void (S::*)(TObject*)> click;
  };
  const MenuRow rows[kMenuButtons] = {
      {BtnStart, "BtnStart", 36, "TitleStart.png", ZO_HANDLER(S::BtnStartClick)},
      {BtnLoad, "BtnLoad", 61, "TitleLoad.png", ZO_HANDLER(S::BtnLoadClick)},
      {BtnAlbum, "BtnAlbum", 111, "TitleAlbum.png", ZO_HANDLER(S::BtnAlbumClick)},
      {BtnMusic, "BtnMusic", 136, "TitleMusic.png", ZO_HANDLER(S::BtnMusicClick)},
      {BtnFreePlay, "BtnFreePlay", 186, "TitleFree.png", ZO_HANDLER(S::BtnFreePlayClick)},
      {BtnRanking, "BtnRanking", 236, "TitleRanking.png", ZO_HANDLER(S::BtnRankingClick)},
      {BtnNetRanking, "BtnNetRanking", 261, "TitleInternet.png", ZO_HANDLER(S::BtnNetRankingClick)},
      {BtnConfig, "BtnConfig", 311, "TitleOption.png", ZO_HANDLER(S::BtnConfigClick)},
      {BtnExit, "BtnExit", 361, "TitleQuit.png", ZO_HANDLER(S::BtnExitClick)},
  };
  for (int i = 0; i < kMenuButtons; ++i) {
    const MenuRow& r = rows[i];
    b.Btn(r.field, r.name).Parent("TitleMenu").At(30, r.y).Size(8, 8).ZO_TITLE_PICTURE(r.picture).Tag(i).NumBlock(3)
        .PatFocus(1).PatDown(1).AnimeWait(8).OnClick(r.click).OnMouseEnter(ZO_HANDLER(S::BtnMouseEnter))
        .OnMouseLeave(ZO_HANDLER(S::BtnMouseLeave));
  }

  // A hidden full-screen layer. Mouse downs on it, on its frame and on its buttons all go to
  // SideMouseDown, so a right click anywhere on the screen leaves the side window.
  b.Panel(SideWin, "SideWin").Parent("TitleMenuPanel").At(0, 0).Size(kScreenWidth, kScreenHeight).Hidden()
      .OnMouseDown(ZO_HANDLER(S::SideMouseDown));
  b.Panel(SideFrame, "SideFrame").Parent("SideWin").At(225, 185).Size(188, 108).ZO_TITLE_PICTURE("TitleSidewind.png")
      .OnMouseDown(ZO_HANDLER(S::SideMouseDown));
  // Tags 0 and 1 become sideCursor_, which SideKey checks to choose the click handler.
  b.Btn(SideBtnDacapo, "SideBtnDacapo").Parent("SideFrame").At(45, 31).Size(8, 8).ZO_TITLE_PICTURE("TitleDacapo.png").Tag(0)
      .NumBlock(3).PatFocus(1).PatDown(1).OnClick(ZO_HANDLER(S::SideBtnDacapoClick))
      .OnMouseDown(ZO_HANDLER(S::SideMouseDown)).OnMouseEnter(ZO_HANDLER(S::SideBtnMouseEnter))
      .OnMouseLeave(ZO_HANDLER(S::SideBtnMouseLeave));
  b.Btn(SideBtnAlfine, "SideBtnAlfine").Parent("SideFrame").At(52, 65).Size(8, 8).ZO_TITLE_PICTURE("TitleAlfine.png").Tag(1)
      .NumBlock(3).PatFocus(1).PatDown(1).OnClick(ZO_HANDLER(S::SideBtnAlfineClick))
      .OnMouseDown(ZO_HANDLER(S::SideMouseDown)).OnMouseEnter(ZO_HANDLER(S::SideBtnMouseEnter))
      .OnMouseLeave(ZO_HANDLER(S::SideBtnMouseLeave));

  // Built the same way as SideWin, but its mouse-down handler only hides the window and hands no
  // code.
  b.Panel(ExitWin, "ExitWin").Parent("TitleMenuPanel").At(0, 0).Size(kScreenWidth, kScreenHeight).Hidden()
      .OnMouseDown(ZO_HANDLER(S::ExitMouseDown));
  b.Panel(ExitFrame, "ExitFrame").Parent("ExitWin").At(216, 186).Size(208, 108).ZO_TITLE_PICTURE("ExitFrame.png")
      .OnMouseDown(ZO_HANDLER(S::ExitMouseDown));
  b.Btn(ExitBtnYes, "ExitBtnYes").Parent("ExitFrame").At(78, 58).Size(46, 22).ZO_TITLE_PICTURE("ExitYes.png").NumBlock(3)
      .PatFocus(1).PatDown(1).OnClick(ZO_HANDLER(S::ExitBtnYesClick)).OnMouseDown(ZO_HANDLER(S::ExitMouseDown));
  b.Btn(ExitBtnNo, "ExitBtnNo").Parent("ExitFrame").At(136, 58).Size(46, 22).ZO_TITLE_PICTURE("ExitNo.png").NumBlock(3)
      .PatFocus(1).PatDown(1).OnClick(ZO_HANDLER(S::ExitBtnNoClick)).OnMouseDown(ZO_HANDLER(S::ExitMouseDown));

  // Two texts that nothing shows or changes.
  b.Text(ExeTimeText, "ExeTimeText").Parent("TitleMenu").At(476, 444).Size(160, 16).Hidden().NoMouse()
      .Text("EXE 2003/01/01 00:00").FontSize(16).OnCreate(ZO_HANDLER(S::TimeTextCreate))
      .OnRelease(ZO_HANDLER(S::TimeTextRelease));
  b.Text(ScrTimeText, "ScrTimeText").Parent("TitleMenu").At(476, 460).Size(160, 16).Hidden().NoMouse()
      .Text("SCR 2003/01/01 00:00").FontSize(16).OnCreate(ZO_HANDLER(S::TimeTextCreate))
      .OnRelease(ZO_HANDLER(S::TimeTextRelease));
}

#undef ZO_TITLE_PICTURE

bool TTitleMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  // menu_ can be filled only after AllCreate has made the buttons. Picture failures do not fail
  // Setup, so it always returns true.
  TitleMenuPanel->AllCreate();
  TZoRGBBtn* const order[kMenuButtons] = {BtnStart,   BtnLoad,       BtnAlbum,  BtnMusic, BtnFreePlay,
                                          BtnRanking, BtnNetRanking, BtnConfig, BtnExit};
  for (int i = 0; i < kMenuButtons; ++i) menu_[i] = order[i];
  return true;
}

void TTitleMenu::Release() {
  // The tree exists only after Setup, so releasing an unset screen skips it and goes straight to
  // the base.
  if (IsCreated()) TitleMenuPanel->AllRelease();
  TScreenModule::Release();
}

void TTitleMenu::UpdateMenu() {
  // With no cursor, the next Up or Down targets button 0 whatever its direction.
  menuCursor_ = -1;
  BtnMusic->SetVisible(SysData.GetFlag(kFlagMusicOpen));
}

void TTitleMenu::SetSideWinVisible(bool visible) { SideWin->SetVisible(visible); }

TClosedCallback TTitleMenu::ConfigClosedHandler() {
  // The closure holds this screen by pointer, so it is usable only while the screen exists.
  return [this] { OnConfigClosed(); };
}

TClosedCallback TTitleMenu::SaveMenuClosedHandler() {
  return [this] { OnSaveMenuClosed(); };
}

void TTitleMenu::OnConfigClosed() { NotifyMainThread(-1); }

void TTitleMenu::OnSaveMenuClosed() {
  // With no save screen, or no slot chosen (a slot below 0), the code is -1.
  const bool chosen = SaveMenu != nullptr && SaveMenu->SelectedSlot() >= 0;
  NotifyMainThread(chosen ? 1 : -1);
}

void TTitleMenu::PanelCreate(TObject* Sender) {
  auto* panel = dynamic_cast<TZoRGBPanel*>(Sender);
  if (panel != nullptr) LoadPanelPicture(panel, panel->GetText(), Files());
}

void TTitleMenu::TimeTextCreate(TObject* Sender) { TextCreate(Sender); }

void TTitleMenu::TimeTextRelease(TObject* Sender) { TextRelease(Sender); }

void TTitleMenu::PointAt(TZoRGBBtn* button) {
  // The point is in the button's own coordinates. For a button 120 wide it is (112, 8), which
  // ClientToScreen turns into screen coordinates before the warp.
  int x = button->SizeX() - kButtonInset, y = kButtonInset;
  button->ClientToScreen(x, y);
  // Without the form there is no warp, so the arrow key changes nothing.
  if (GameForm != nullptr) GameForm->WarpMouse(x, y);
}

void TTitleMenu::TitleMenuPanelKeyDown(TObject*, uint16_t& Key, TShiftState) {
  // The exit window is checked first because it takes every key while shown: only Escape acts,
  // closing it, and other keys are dropped.
  if (ExitWin->Visible()) {
    if (Key == kVkEscape) {
      PlaySe(kTitlePageSe);
      ExitWin->SetVisible(false);
    }
  } else if (SideWin->Visible()) {
    SideKey(Key);
  } else {
    MenuKey(Key);
  }
}

void TTitleMenu::SideKey(uint16_t key) {
  switch (key) {
    case kVkEscape:
      PlaySe(kTitlePageSe);
      NotifyMainThread(-1);
      break;
    // Up always targets Dacapo. Down targets Alfine only while the pointer is on a side button;
    // otherwise the first Down lands on Dacapo.
    case kVkUp: PointAt(SideBtnDacapo); break;
    case kVkDown: PointAt(sideCursor_ >= 0 ? SideBtnAlfine : SideBtnDacapo); break;
    case kVkSpace:
    case kVkReturn:
      // With the pointer on neither button (cursor -1), Space and Return do nothing.
      if (sideCursor_ == 0)
        SideBtnDacapoClick(SideBtnDacapo);
      else if (sideCursor_ == 1)
        SideBtnAlfineClick(SideBtnAlfine);
      break;
    default: break;
  }
}

void TTitleMenu::MenuKey(uint16_t key) {
  if (key == kVkUp || key == kVkDown) {
    int c = menuCursor_;
    // With no cursor, the target is button 0 even if it is hidden.
    if (c < 0) {
      c = 0;
    } else if (key == kVkUp) {
      // The search walks toward the end and stops at the first visible button, or at the end
      // itself. For example, from FreePlay (4) with Music (3) hidden, Up skips 3 and lands on
      // Album (2). Down from Exit (8) does not move and warps onto the same button again.
      while (c > 0) {
        --c;
        if (menu_[c]->Visible()) break;
      }
    } else {
      while (c < kMenuButtons - 1) {
        ++c;
        if (menu_[c]->Visible()) break;
      }
    }
    PointAt(menu_[c]);
  } else if ((key == kVkSpace || key == kVkReturn) && menuCursor_ >= 0) {
    // Called directly: the button's enabled state is not asked.
    TZoRGBBtn* b = menu_[menuCursor_];
    switch (menuCursor_) {
      case 0: BtnStartClick(b); break;
      case 1: BtnLoadClick(b); break;
      case 2: BtnAlbumClick(b); break;
      case 3: BtnMusicClick(b); break;
      case 4: BtnFreePlayClick(b); break;
      case 5: BtnRankingClick(b); break;
      case 6: BtnNetRankingClick(b); break;
      case 7: BtnConfigClick(b); break;
      // Index 8, the last row, Exit.
      default: BtnExitClick(b); break;
    }
  }
}

void TTitleMenu::BtnMouseEnter(TObject* Sender) {
  PlaySe(kHoverSe);
  // Only the pointer's entry sets the cursor, which is why keys warp the pointer rather than
  // setting it.
  menuCursor_ = static_cast<TComponent*>(Sender)->Tag();
}

// Leaving clears the cursor, so Space and Return do nothing until the pointer is on a button
// again.
void TTitleMenu::BtnMouseLeave(TObject*) { menuCursor_ = -1; }

void TTitleMenu::SideBtnMouseEnter(TObject* Sender) {
  PlaySe(kHoverSe);
  sideCursor_ = static_cast<TComponent*>(Sender)->Tag();
}

void TTitleMenu::SideBtnMouseLeave(TObject*) { sideCursor_ = -1; }

void TTitleMenu::BtnStartClick(TObject*) {
  PlaySe(kChoiceSe);
  if (SysData.GetFlag(kFlagSecondStart)) {
    // Clearing it makes the first Down in the side window target Dacapo.
    sideCursor_ = -1;
    NotifyMainThread(3);
  } else {
    NotifyMainThread(0);
  }
}

void TTitleMenu::BtnLoadClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(1);
}

void TTitleMenu::BtnAlbumClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(5);
}

void TTitleMenu::BtnMusicClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(8);
}

void TTitleMenu::BtnFreePlayClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(4);
}

void TTitleMenu::BtnRankingClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(6);
}

void TTitleMenu::BtnNetRankingClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(7);
}

void TTitleMenu::BtnConfigClick(TObject*) {
  PlaySe(kChoiceSe);
  NotifyMainThread(9);
}

void TTitleMenu::BtnExitClick(TObject*) {
  PlaySe(kTitlePageSe);
  // The frame is centred by its current size. If the screen is 640 by 480, a 208 by 108 frame gets
  // offset (216, 186), the position the constructor gives it.
  ExitFrame->SetOffsetX((kScreenWidth - ExitFrame->SizeX()) / 2);
  ExitFrame->SetOffsetY((kScreenHeight - ExitFrame->SizeY()) / 2);
  ExitWin->SetVisible(true);
  ExitWin->SetActive();
}

void TTitleMenu::SideBtnDacapoClick(TObject*) {
  PlaySe(kChoiceSe);
  SideWin->SetVisible(false);
  NotifyMainThread(0);
}

void TTitleMenu::SideBtnAlfineClick(TObject*) {
  PlaySe(kChoiceSe);
  SideWin->SetVisible(false);
  NotifyMainThread(2);
}

// Unlike the other choices, Yes plays no sound before handing its code.
void TTitleMenu::ExitBtnYesClick(TObject*) { NotifyMainThread(10); }

void TTitleMenu::ExitBtnNoClick(TObject*) {
  PlaySe(kTitlePageSe);
  // Only the window closes; no code is handed, so the title stays.
  ExitWin->SetVisible(false);
}

// Only the right button leaves a window; the left one reaches the buttons'
// own clicks and makes no sound here.
void TTitleMenu::SideMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  // Any other button is ignored here, and its click reaches the buttons themselves.
  if (Button != mbRight) return;
  PlaySe(kTitlePageSe);
  NotifyMainThread(-1);
}

void TTitleMenu::ExitMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  // Unlike SideMouseDown, this hides the exit window and hands nothing to the game thread.
  if (Button != mbRight) return;
  PlaySe(kTitlePageSe);
  ExitWin->SetVisible(false);
}
