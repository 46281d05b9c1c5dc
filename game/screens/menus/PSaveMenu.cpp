// The save and load screen. Each showing reads every existing slot file in
// full through the checked loader: a slot it refuses shows as empty, so
// what the list shows as used can be loaded as it stood at the scan.
//
// The row texts take no mouse input, so a press anywhere on a row reaches
// the row's own handler.
#include "game/screens/menus/PSaveMenu.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/archives/Zopack.h"
#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/SaveFiles.h"

int SaveMenuTopRow = 0;

namespace {

// Row r's panel sits at y = 102 + 22 r inside the window, so row 9 is at y = 300, the same height
// as DownButton.
constexpr int kRowX = 168;
constexpr int kRowY = 102;
constexpr int kSlotRowPitch = 22;
constexpr int kSlotRowWidth = 282;
// The light sits one pixel below its row's top.
constexpr int kLightY = 103;
// The bar of 90 pixels travels 91 in the 181-pixel track; the track's
// first and last 45 pixels hold it at either end.
constexpr int kBarTravel = 91;
constexpr int kTrackLead = 45;
// ScrollTo maps the track linearly between these two: y = 90 gives 89 * 45 / 91 = 44, the middle
// of the list, and any y of 136 or more gives the last top row, 89.
constexpr int kTrackEnd = 136;

const char* const kRowSe = "SysSEClick04.adp";
const char* const kButtonSe = "SysSEClick05.adp";

}  // namespace

// The top row starts from the shared value; ShowRows clamps it before any row is drawn from it.
TSaveMenu::TSaveMenu(TComponent* AOwner) : TScreenModule(AOwner), topRow_(SaveMenuTopRow) {
  using S = TSaveMenu;
  TPanelBuilder<S> b(this);
  b.Panel(SaveMenuWin, "SaveMenuWin").At(0, 0).Size(640, 480).KeyControl(true)
      .OnMouseWheel(ZO_HANDLER(S::SaveMenuMouseWheel));
  // The light is hidden at first and takes no mouse input, so a press on a lit row still reaches
  // that row's panel; SelectSlot moves it by its offset.
  b.Panel(MenuLight, "MenuLight").Parent("SaveMenuWin").At(kRowX, 125).Size(kSlotRowWidth, 20).Picture("SaveSelect.png")
      .Hidden().NoMouse();
  // Each row panel's Tag is its row index 0..9, which SaveDataMouseDown adds to the top row to get
  // the slot.
  for (int r = 0; r < kRows; ++r)
    b.Panel(SaveData[r], "SaveData" + std::to_string(r + 1)).Parent("SaveMenuWin").At(kRowX, kRowY + kSlotRowPitch * r)
        .Size(kSlotRowWidth, kSlotRowPitch).Tag(r).OnMouseDown(ZO_HANDLER(S::SaveDataMouseDown));
  for (int r = 0; r < kRows; ++r)
    b.Text(SaveInfo[r], "SaveInfo" + std::to_string(r + 1)).Parent("SaveData" + std::to_string(r + 1)).At(0, 1)
        .Size(150, 20).Hidden().NoMouse().TextColor(0, 0, 0).FontSize(20);
  for (int r = 0; r < kRows; ++r)
    b.Text(FileInfo[r], "FileInfo" + std::to_string(r + 1)).Parent("SaveData" + std::to_string(r + 1)).At(154, 5)
        .Size(128, 16).Hidden().NoMouse().TextColor(0, 0, 0).FontSize(16);
  b.Btn(UpButton, "UpButton").Parent("SaveMenuWin").At(456, 103).Size(16, 16).Picture("SaveScrollUp.png")
      .NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(S::UpButtonClick));
  b.Btn(DownButton, "DownButton").Parent("SaveMenuWin").At(456, 300).Size(16, 16).Picture("SaveScrollDown.png")
      .NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(S::DownButtonClick));
  b.Panel(ScrollBack, "ScrollBack").Parent("SaveMenuWin").At(456, 119).Size(16, 181)
      .OnMouseDown(ZO_HANDLER(S::ScrollBackMouseDown)).OnMouseMove(ZO_HANDLER(S::ScrollBackMouseMove));
  // The bar is a child of the track, so its handlers get Y in the bar's own coordinates and add
  // the bar's offset before calling ScrollTo.
  b.Btn(ScrollBar, "ScrollBar").Parent("ScrollBack").At(0, 0).Size(16, 90).Picture("SaveScrollBar.png").NumBlock(2)
      .PatFocus(1).OnMouseDown(ZO_HANDLER(S::ScrollBarMouseDown)).OnMouseMove(ZO_HANDLER(S::ScrollBarMouseMove));
  // Save and Load share one place; Open shows only the one that belongs to the mode.
  b.Btn(SaveButton, "SaveButton").Parent("SaveMenuWin").At(318, 333).Size(8, 8).Picture("SaveSaveBtn.png")
      .NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).Hidden().OnClick(ZO_HANDLER(S::SaveButtonClick));
  b.Btn(LoadButton, "LoadButton").Parent("SaveMenuWin").At(318, 333).Size(8, 8).Picture("SaveLoadBtn.png")
      .NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).Hidden().OnClick(ZO_HANDLER(S::LoadButtonClick));
  b.Btn(CloseButton, "CloseButton").Parent("SaveMenuWin").At(388, 333).Size(8, 8).Picture("SaveCloseBtn.png")
      .NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(S::CloseButtonClick));
}

TSaveMenu::~TSaveMenu() { SaveMenuTopRow = topRow_; }

bool TSaveMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  SaveMenuWin->AllCreate();
  return true;
}

void TSaveMenu::Release() {
  // The rows and the tree are released only when the tree was created.
  if (IsCreated()) {
    ReleaseRows();
    SaveMenuWin->AllRelease();
  }
  TScreenModule::Release();
}

bool TSaveMenu::Open(int mode) {
  // Frees what an earlier showing left before this mode's background and the new buffers are made.
  ReleaseRows();
  mode_ = mode;
  const bool saving = mode == kSaveMode;
  LoadPanelPicture(SaveMenuWin, saving ? "SaveSaveScreen.png" : "SaveLoadScreen.png", Files());
  SaveButton->SetVisible(saving);
  // Both buttons start disabled; only SelectSlot with a slot of 0 or more enables the mode's
  // button.
  SaveButton->SetEnabled(false);
  LoadButton->SetVisible(!saving);
  LoadButton->SetEnabled(false);
  // The row text buffers follow the screen's pixel size: 3 bytes a pixel gives 24-bit buffers, any
  // other size gives 32-bit ones.
  const TPixFormat format = PixelBytes.load() == 3 ? pf24_888 : pf32_888;
  for (int r = 0; r < kRows; ++r) {
    SaveInfo[r]->MakeBuffer(format);
    FileInfo[r]->MakeBuffer(format);
  }
  // Cleared before ShowRows, whose call SelectSlot(-1) then hides the light.
  selected_ = -1;
  ScanSlots();
  ShowRows();
  return true;
}

void TSaveMenu::ReleaseRows() {
  FreePanelPicture(SaveMenuWin);
  for (int r = 0; r < kRows; ++r) {
    SaveInfo[r]->ReleaseBuffer();
    FileInfo[r]->ReleaseBuffer();
  }
}

void TSaveMenu::ScanSlots() {
  // Every slot starts empty, so if no file manager can be made the whole list shows empty.
  for (TSlot& s : slots_) s = TSlot{};
  TFileMan* dir = MemMan->CreateVCL<TFileMan>();
  if (dir == nullptr) return;
  dir->InitDir("");
  // One record is reused for all 99 reads.
  const auto record = std::make_unique<TGameData>();
  for (int n = 0; n < kSlots; ++n) {
    TSlot& slot = slots_[n];
    const AnsiString name = SlotFileName(n);
    if (!dir->FileIsExist(name)) continue;
    slot.Used = true;
    // The last write in local time; every year shows as it is.
    FILETIME written{};
    if (dir->GetFileTime(name, &written)) {
      int64_t seconds = 0, nanoseconds = 0;
      FileTimeToUnix(written, &seconds, &nanoseconds);
      const std::time_t t = std::time_t(seconds);
      std::tm local{};
      // A time that localtime_r cannot convert leaves the file date at zero while the slot stays
      // used.
      if (localtime_r(&t, &local) != nullptr) {
        slot.FileYear = local.tm_year + 1900;
        slot.FileMonth = local.tm_mon + 1;
        slot.FileDay = local.tm_mday;
        slot.FileHour = local.tm_hour;
        slot.FileMinute = local.tm_min;
      }
    }
    // A file the loader refuses clears the whole slot, file time included, so it shows as empty
    // and load mode will not select it.
    if (LoadGameData(n, *record, nullptr)) {
      slot.GameMonth = record->Month;
      slot.GameDay = record->Day;
      slot.GameHour = record->Hour;
      slot.GameMinute = record->Minute;
    } else {
      slot = TSlot{};
    }
  }
  MemMan->Delete(dir);
}

void TSaveMenu::ShowRows() {
  // The clamp keeps ten slots on the page: the top row is at most 89, which shows slots 89..98.
  topRow_ = std::clamp(topRow_, 0, kMaxTopRow);
  for (int r = 0; r < kRows; ++r) {
    const int s = topRow_ + r;
    const TSlot& slot = slots_[s];
    char text[64];
    if (slot.Used) {
      // Example: slot index 4 with game time month 3, day 14, 9:05 shows as " 5  3/14  9:05"; the
      // shown number is the index plus one.
      std::snprintf(text, sizeof text, "%2d %2d/%2d %2d:%02d", s + 1, slot.GameMonth, slot.GameDay, slot.GameHour,
                    slot.GameMinute);
      SaveInfo[r]->SetText(text);
      std::snprintf(text, sizeof text, "%4d/%2d/%2d %2d:%02d", slot.FileYear, slot.FileMonth, slot.FileDay,
                    slot.FileHour, slot.FileMinute);
      FileInfo[r]->SetText(text);
      SaveInfo[r]->DrawTextA();
      FileInfo[r]->DrawTextA();
      SaveInfo[r]->SetVisible(true);
      FileInfo[r]->SetVisible(true);
    } else {
      // An empty slot shows only its number, and its file date text is hidden.
      std::snprintf(text, sizeof text, "%2d", s + 1);
      SaveInfo[r]->SetText(text);
      SaveInfo[r]->DrawTextA();
      SaveInfo[r]->SetVisible(true);
      FileInfo[r]->SetVisible(false);
    }
  }
  // The bar moves 91 pixels over 89 top rows: top row 44 puts it at 44 * 91 / 89 = 44, and top row
  // 89 puts it at 91.
  ScrollBar->SetOffsetY(topRow_ * kBarTravel / kMaxTopRow);
  // Applying the selection again moves the light with the scroll, and hides it when the selected
  // slot is off the page.
  SelectSlot(selected_);
}

void TSaveMenu::SelectSlot(int slot) {
  // Slots of 99 or more are ignored. In load mode an empty slot is refused and the earlier
  // selection stays.
  if (slot >= kSlots) return;
  if (mode_ == kLoadMode && slot >= 0 && !slots_[slot].Used) return;
  selected_ = slot;
  // Example: slot 12 with top row 10 lights the third row, at 103 + 22 * 2 = 147.
  if (slot >= topRow_ && slot < topRow_ + kRows) {
    MenuLight->SetOffsetY(kLightY + kSlotRowPitch * (slot - topRow_));
    MenuLight->SetVisible(true);
  } else {
    MenuLight->SetVisible(false);
  }
  // This only enables; nothing here disables the button, which Open does.
  if (slot >= 0) (mode_ == kSaveMode ? SaveButton : LoadButton)->SetEnabled(true);
}

void TSaveMenu::ScrollTo(int y) {
  int top = 0;
  if (y >= kTrackEnd)
    top = kMaxTopRow;
  else if (y >= kTrackLead)
    top = std::clamp(kMaxTopRow * (y - kTrackLead) / kBarTravel, 0, kMaxTopRow);
  // An unchanged top row skips the redraw, as during a drag inside one row's span.
  if (top == topRow_) return;
  topRow_ = top;
  ShowRows();
}

void TSaveMenu::SaveDataMouseDown(TObject* Sender, TMouseButton, TShiftState, int, int) {
  PlaySe(kRowSe);
  // The Tag is the row index, so a press on row 3 with top row 20 selects slot 23.
  SelectSlot(topRow_ + static_cast<TComponent*>(Sender)->Tag());
}

void TSaveMenu::UpButtonClick(TObject*) {
  if (topRow_ <= 0) return;
  --topRow_;
  ShowRows();
}

void TSaveMenu::DownButtonClick(TObject*) {
  if (topRow_ >= kMaxTopRow) return;
  ++topRow_;
  ShowRows();
}

// ScrollBack's own coordinates are the track's coordinates.
void TSaveMenu::ScrollBackMouseDown(TObject*, TMouseButton, TShiftState, int, int Y) { ScrollTo(Y); }

void TSaveMenu::ScrollBackMouseMove(TObject*, TShiftState Shift, int, int Y) {
  if (Shift.Contains(ssLeft)) ScrollTo(Y);
}

void TSaveMenu::ScrollBarMouseDown(TObject*, TMouseButton, TShiftState, int, int Y) {
  // Y is inside the bar, so the bar's offset is added: offset 45 and Y 10 give 55, which gives top
  // row 89 * 10 / 91 = 9.
  ScrollTo(Y + ScrollBar->OffsetY());
}

void TSaveMenu::ScrollBarMouseMove(TObject*, TShiftState Shift, int, int Y) {
  if (Shift.Contains(ssLeft)) ScrollTo(Y + ScrollBar->OffsetY());
}

void TSaveMenu::SaveMenuMouseWheel(TObject* Sender, TShiftState, int WheelDelta, const TPoint&, bool& Handled) {
  // A negative delta scrolls down one row and any other delta scrolls up one; both stop at the
  // ends of the list.
  if (WheelDelta < 0)
    DownButtonClick(Sender);
  else
    UpButtonClick(Sender);
  Handled = true;
}

void TSaveMenu::CallOwner() {
  // Without a callback the button only plays its sound.
  if (closed_) closed_();
}

void TSaveMenu::SaveButtonClick(TObject*) {
  PlaySe(kButtonSe);
  // The selection stays in selected_ for the owner to read.
  CallOwner();
}

void TSaveMenu::LoadButtonClick(TObject*) {
  PlaySe(kButtonSe);
  CallOwner();
}

void TSaveMenu::CloseButtonClick(TObject*) {
  PlaySe(kButtonSe);
  // Cleared so that the owner reads -1 from SelectedSlot and acts on no slot.
  selected_ = -1;
  CallOwner();
}
