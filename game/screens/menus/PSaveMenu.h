// TSaveMenu, the one screen for saving and loading: the 99 save slots ten
// rows at a time with a scroll bar, a selection light and a Save or Load
// button. It neither saves nor loads: its Save, Load and Close buttons call
// the owner's callback, and the owner reads SelectedSlot and acts (the
// title runner, the adventure's menu).
#pragma once

#include <cstdint>

#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbtext.h"

// The first slot shown, kept from one save screen to the next for the
// whole process (game thread only): the constructor takes it, the
// destructor stores it back.
extern int SaveMenuTopRow;

class TSaveMenu : public TScreenModule, public ISaveMenu {
 public:
  static constexpr int kSlots = 99;
  static constexpr int kRows = 10;
  static constexpr int kMaxTopRow = kSlots - kRows;
  // Open's modes.
  static constexpr int kSaveMode = 0;
  static constexpr int kLoadMode = 1;

  // What the scan found for one slot; all zero for an empty one.
  struct TSlot {
    bool Used = false;
    int GameMonth = 0, GameDay = 0, GameHour = 0, GameMinute = 0;
    int FileYear = 0, FileMonth = 0, FileDay = 0, FileHour = 0, FileMinute = 0;
  };

  explicit TSaveMenu(TComponent* AOwner);
  ~TSaveMenu() override;

  TZoRGBPanel* SaveMenuWin = nullptr;
  TZoRGBPanel* MenuLight = nullptr;
  TZoRGBPanel* SaveData[kRows] = {};
  TZoRGBText* SaveInfo[kRows] = {};
  TZoRGBText* FileInfo[kRows] = {};
  TZoRGBBtn* UpButton = nullptr;
  TZoRGBBtn* DownButton = nullptr;
  TZoRGBPanel* ScrollBack = nullptr;
  TZoRGBBtn* ScrollBar = nullptr;
  TZoRGBBtn* SaveButton = nullptr;
  TZoRGBBtn* LoadButton = nullptr;
  TZoRGBBtn* CloseButton = nullptr;

  bool Setup(TFileMan* files) override;
  // ReleaseRows, then the tree.
  void Release() override;
  TZoRGBPanel* Panel() override { return SaveMenuWin; }
  void SetCallback(TClosedCallback closed) override { closed_ = std::move(closed); }
  // One showing in save (0) or load (1) mode: the mode's background and
  // button, the row buffers, no selection, every slot scanned and shown.
  bool Open(int mode) override;
  // Frees the background and the row texts' buffers.
  void ReleaseRows() override;
  int SelectedSlot() override { return selected_; }

  // Reads every slot file of the program's folder.
  void ScanSlots();
  // The ten rows from the top row, the bar and the light.
  void ShowRows();
  // Load mode refuses an empty slot; -1 is always taken.
  void SelectSlot(int slot);
  // y in the track's coordinates.
  void ScrollTo(int y);

  int Mode() const { return mode_; }
  int TopRow() const { return topRow_; }
  const TSlot& Slot(int i) const { return slots_[i]; }

  // Handlers.
  void SaveDataMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void UpButtonClick(TObject* Sender);
  void DownButtonClick(TObject* Sender);
  void ScrollBackMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ScrollBackMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void ScrollBarMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ScrollBarMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SaveMenuMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, const TPoint& MousePos, bool& Handled);
  void SaveButtonClick(TObject* Sender);
  void LoadButtonClick(TObject* Sender);
  void CloseButtonClick(TObject* Sender);

 private:
  void CallOwner();

  int mode_ = kLoadMode;
  TClosedCallback closed_;
  TSlot slots_[kSlots];
  int topRow_ = 0;
  int selected_ = -1;
};
