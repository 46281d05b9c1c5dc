// The adventure screen's input routing and its overlays: hidden windows,
// the backlog, the in-game menu with the quit dialog, and the
// configuration and save/load screens.
#include <algorithm>
#include <cstdint>
#include <string>

#include "game/script/adventure/AvgU.h"
#include "game/script/adventure/MapU.h"
#include "game/script/adventure/SubwinU.h"
#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/SaveFiles.h"
#include "game/shell/records/Settings.h"
#include "game/shell/transitions/EffectRes.h"
#include "game/shell/window/ScreenWindow.h"
#include "plat/VirtualKeys.h"
#include "rtl/AtomicFile.h"

namespace {

// The frame rate AvgMsToFrames converts with.
constexpr int kFramesPerSecond = 30;
// The backlog view shows this many entries from its top. OpenBacklog puts the last top this far
// below the count, so the final view ends at the newest entry.
constexpr int kBacklogPage = 16;
const char* const kMenuCloseSe = "SysSERain04.adp";
const char* const kConfigMask = "FadeMask11_Star.bmp";
const char* const kSaveMask = "FadeMask07_Swirl.bmp";
constexpr uint8_t kOverlayFadeType = 14;  // the fade-mask wipe

// Each overlay part moves closed, opening, open, closing, then closed again. OverlayFrame finishes
// the opening and closing steps. RecomputeOverlay counts any nonzero state as present.
enum : uint8_t { osClosed = 0, osOpening = 1, osOpen = 2, osClosing = 3 };

// Writes the story into the slot; a failure is logged and said in a box
// (the old slot file stays as it was).
bool WriteSlot(int slot, const TGameData& record, IScreenWindow& window, const TAtomicFileOps* saveOps) {
  // Without ops from SetSaveFileOps, the POSIX atomic file steps are used.
  const TAtomicFileOps& ops = saveOps != nullptr ? *saveOps : PosixAtomicFileOps();
  if (SaveGameData(slot, record, SceneStartData, ops)) return true;
  ErrLog.Add(AnsiString("SaveGameData failed: slot " + std::to_string(slot) + ", the file was not written"));
  window.ShowWarning("セーブできませんでした。ゲームは保存されていません。");
  return false;
}

}  // namespace

int32_t AvgMsToFrames(int64_t ms) {
  // Worked: 1000 ms gives 30000 / 1000 = 30 frames. 10 ms gives 300 / 1000 = 0, which the clamp
  // raises to 1. Zero and negative ms also give 1.
  const int64_t frames = ms * kFramesPerSecond / 1000;
  return int32_t(std::clamp<int64_t>(frames, 1, INT32_MAX));
}

// The sub-window's buttons are only redrawn when the sub window exists.
void TAvgUnit::SetSkipMode(bool on) {
  skipMode_ = on;
  if (subWin_ != nullptr) subWin_->SetButtons(autoMode_, skipMode_);
}

void TAvgUnit::SetAutoMode(bool on) {
  autoMode_ = on;
  if (subWin_ != nullptr) subWin_->SetButtons(autoMode_, skipMode_);
}

// Only the timed wait, click wait, stage animation and window animation states take a click. Here
// it is only recorded, and running, choice and map states drop it.
void TAvgUnit::RegisterClick() {
  if (state_ >= asTimedWait && state_ <= asWindowAnime) click_ = true;
}

// With hidden windows or the backlog up (mode 1), an advance only closes whichever of them is
// fully open. With the menu, dialog, configuration or save screen up, it does nothing. Otherwise
// it cancels skip and auto, except in a choice or map wait, then ends a click wait or records the
// click.
void TAvgUnit::Advance() {
  if (!IsCreated()) return;
  if (overlayMode_ == 1) {
    if (hideState_ == osOpen) ShowWindows();
    else if (backlogState_ == osOpen) CloseBacklog();
    return;
  }
  if (overlayMode_ != 0) return;
  if (state_ != asSelWait && state_ != asMapWait) {
    skipMode_ = autoMode_ = false;
    subWin_->SetButtons(autoMode_, skipMode_);
  }
  if (state_ == asClickWait) EndClickWait();
  else RegisterClick();
}

void TAvgUnit::LeftClick() {
  // A left click acts only when no menu, dialog, configuration or save screen is up.
  if (overlayMode_ < 2) Advance();
}

// A right click opens the menu. When the menu may not open, it only
// brings back hidden windows or closes the backlog; it never moves the
// story on.
void TAvgUnit::RightClick() {
  if (!OpenMenu() && overlayMode_ == 1) Advance();
}

// When hiding is refused (not allowed, or an overlay is up), the click counts as an advance, which
// for example brings hidden windows back.
void TAvgUnit::MiddleClick() {
  if (!HideWindows()) Advance();
}

// Outside mode 0 it goes straight to Advance without trying to hide.
void TAvgUnit::LookClick() {
  if (overlayMode_ != 0 || !HideWindows()) Advance();
}

// Auto and skip can only be toggled in a timed wait, click wait or window animation. Turning one
// on turns the other off, and in other states the press counts as an advance. The buttons are
// redrawn in every case, so a press the screen refuses still shows the true modes.
void TAvgUnit::ModeButton(bool autoButton) {
  if (overlayMode_ == 0) {
    if (state_ == asTimedWait || state_ == asClickWait || state_ == asWindowAnime) {
      if (autoButton) {
        autoMode_ = !autoMode_;
        skipMode_ = false;
      } else {
        skipMode_ = !skipMode_;
        autoMode_ = false;
      }
    } else {
      Advance();
    }
  }
  subWin_->SetButtons(autoMode_, skipMode_);
}

void TAvgUnit::BacklogBar() {
  if (overlayMode_ < 2 && backlogState_ == osOpen) {
    // Scrolls by the distance from the current top to the bar's position, so ScrollBacklog still
    // clamps and redraws. For example, bar at 10 with top 24 gives a delta of -14.
    ScrollBacklog(subWin_->NovelWindow().GetBacklogPos() - backlogTop_);
  }
}

void TAvgUnit::ChooseSelection() {
  if (overlayMode_ != 0 || state_ != asSelWait) return;
  // When skipping, the selection closes at once. asSelClosing then waits for the close to finish.
  subWin_->CloseSelection(Skipping());
  SetState(asSelClosing);
}

void TAvgUnit::ChooseMapPoint() {
  if (overlayMode_ != 0 || state_ != asMapWait) return;
  // When skipping, the map closes and the record's screen is shown without animation.
  const bool now = Skipping();
  map_->CloseMap(now);
  // The backdrop gives way to the record's screen, the one a save made
  // after the map comes back to; the closing waits for it.
  if (ShowRecordScreen(false, now)) Window().ResetFrameCounters();
  SetState(asMapClosing);
}

// Keys are routed by overlay mode. Mode 0 drives the story, and mode 1 closes the hidden windows
// or backlog and scrolls the backlog. In mode 2, keys reach the menu only once it is fully open.
// Mode 3 takes nothing here.
void TAvgUnit::AvgPanelKeyDown(TObject*, uint16_t& Key, TShiftState) {
  if (!IsCreated()) return;
  const uint16_t key = Key;
  switch (overlayMode_) {
    case 0:
      if (key == plat::vk::kReturn) {
        // Enter picks the highlighted choice in a choice wait, while Space is ignored there.
        if (state_ == asSelWait) ChooseSelection(); else Advance();
      } else if (key == plat::vk::kSpace) {
        if (state_ != asSelWait) Advance();
      } else if (key == plat::vk::kControl) {
        // Ctrl stays held until its key up. Every overlay open clears it as well.
        ctrl_ = true;
      } else if (key == plat::vk::kEscape) {
        OpenMenu();
      } else if (state_ == asSelWait && key == plat::vk::kUp) {
        subWin_->SelCursorUp();
      } else if (state_ == asSelWait && key == plat::vk::kDown) {
        subWin_->SelCursorDown();
      }
      break;
    case 1:
      if (key == plat::vk::kReturn || key == plat::vk::kSpace) {
        Advance();
      } else if (key == plat::vk::kEscape) {
        OpenMenu();
      } else if (backlogState_ == osOpen && key == plat::vk::kUp) {
        ScrollBacklog(-1);
      } else if (backlogState_ == osOpen && key == plat::vk::kDown) {
        ScrollBacklog(1);
      }
      break;
    case 2:
      if (menuState_ == osOpen) subWin_->MenuKey(key);
      break;
    default:
      break;
  }
}

// The key up is taken in every overlay mode, so the flag cannot stay set once an overlay has taken
// the other keys.
void TAvgUnit::AvgPanelKeyUp(TObject*, uint16_t& Key, TShiftState) {
  if (Key == plat::vk::kControl) ctrl_ = false;
}

void TAvgUnit::AvgPanelMouseWheel(TObject*, TShiftState, int WheelDelta, const TPoint&, bool& Handled) {
  // The wheel is always marked handled, even when nothing acts on it.
  Handled = true;
  if (!IsCreated() || WheelDelta == 0) return;
  if (backlogState_ == osOpen) {
    // Wheel down (a negative delta) moves the top toward backlogLastTop_, the newest entries. In
    // mode 0, the wheel opens the backlog, or advances when the backlog is not allowed.
    ScrollBacklog(WheelDelta < 0 ? 1 : -1);
  } else if (overlayMode_ == 0) {
    if (!OpenBacklog()) Advance();
  }
}

// Overlay bookkeeping.

void TAvgUnit::RecomputeOverlay() {
  // Bit 1 is the hidden windows or backlog, bit 2 the menu or quit dialog, and bit 4 the
  // configuration or save screen. The mode is the highest bit present: a menu over the backlog
  // gives bits 3 and mode 2. The menu's items are recomputed while it exists.
  overlayBits_ = ((hideState_ != 0 || backlogState_ != 0) ? 1 : 0) | ((menuState_ != 0 || exitState_ != 0) ? 2 : 0) |
                 ((configState_ != 0 || saveState_ != 0) ? 4 : 0);
  overlayMode_ = (overlayBits_ & 4) ? 3 : (overlayBits_ & 2) ? 2 : (overlayBits_ & 1) ? 1 : 0;
  if (menuState_ != 0) UpdateMenuButtons();
}

void TAvgUnit::UpdateMenuButtons() {
  // free means neither hidden windows, the backlog, nor the configuration or save screen is up.
  // The entries follow PerformMenuItem's numbers: hide, skip, auto, backlog, save, load, config,
  // title, quit. The last two are always enabled.
  const bool free = (overlayBits_ & (1 | 4)) == 0;
  const bool modes = state_ == asTimedWait || state_ == asClickWait || state_ == asWindowAnime;
  const bool enabled[TSubWinUnit::kMenuItems] = {
      mayHide_ && free, modes && free, modes && free, mayBacklog_ && free, maySave_ && overlayMode_ < 3,
      maySave_ && overlayMode_ < 3, mayConfig_ && overlayMode_ < 3, true, true,
  };
  for (int i = 0; i < TSubWinUnit::kMenuItems; ++i) subWin_->EnableItem(i, enabled[i]);
}

// Menu and quit dialog.

bool TAvgUnit::OpenMenu() {
  // A refused open returns false and changes nothing, so callers can fall back to Advance.
  if (!IsCreated() || !mayMenu_ || overlayMode_ >= 2 || menuState_ != osClosed) return false;
  ctrl_ = false;
  menuState_ = osOpening;
  RecomputeOverlay();
  subWin_->OpenMenu(false);
  ShowCursor();
  return true;
}

void TAvgUnit::MenuClosed() {
  // Only a fully open menu closes. The close sound is skipped while another system sound plays.
  // The chosen item runs in OverlayFrame once the menu's animation is idle.
  if (overlayMode_ >= 3 || menuState_ != osOpen) return;
  subWin_->CloseMenu(false);
  HideCursor();
  if (!Window().IsSystemSePlaying()) Window().PlaySystemSe(kMenuCloseSe, Files());
  menuState_ = osClosing;
}

// Item 8 has no opening step: the quit dialog goes straight to open and keeps mode 2 while it is
// up. Items 0 to 6 go through their own open checks, which OverlayFrame lets pass by closing the
// menu first.
void TAvgUnit::PerformMenuItem(int item) {
  switch (item) {
    case 0:
      HideWindows();
      break;
    case 1:
      skipMode_ = !skipMode_;
      autoMode_ = false;
      subWin_->SetButtons(autoMode_, skipMode_);
      break;
    case 2:
      autoMode_ = !autoMode_;
      skipMode_ = false;
      subWin_->SetButtons(autoMode_, skipMode_);
      break;
    case 3:
      OpenBacklog();
      break;
    case 4:
      OpenSaveMenu(0);
      break;
    case 5:
      OpenSaveMenu(1);
      break;
    case 6:
      OpenConfig();
      break;
    case 7:
      HandOver(kExitTitle, 0);
      break;
    case 8:
      if (exit_ == nullptr) break;
      ShowCursor();
      exit_->OpenDialog();
      exitState_ = osOpen;
      RecomputeOverlay();
      break;
    default:
      break;
  }
}

// The callback holds this, so the screen must outlive whoever keeps it.
TClosedCallback TAvgUnit::ExitDialogClosedHandler() {
  return [this] { ExitDialogClosed(); };
}

// Runs for either answer, and a call while the dialog is closed is ignored. The overlay is
// recomputed before an answer of 1 hands over the quit code.
void TAvgUnit::ExitDialogClosed() {
  if (exit_ == nullptr || exitState_ == osClosed) return;
  HideCursor();
  exit_->CloseDialog();
  exitState_ = osClosed;
  RecomputeOverlay();
  if (exit_->GetAnswer() == 1) HandOver(kExitQuit, 0);
}

// Hidden windows.

bool TAvgUnit::HideWindows() {
  // Each window that is showing hides with its animation. The state stays opening until
  // OverlayFrame sees every window still.
  if (!IsCreated() || !mayHide_ || overlayMode_ != 0 || hideState_ != osClosed) return false;
  ctrl_ = false;
  HideCursor();
  if (subWin_->MesWindow().IsShown()) subWin_->MesWindow().HideWindow(false);
  if (subWin_->NovelWindow().IsShown()) subWin_->NovelWindow().HideWindow(false);
  if (subWin_->SelWin->Visible()) subWin_->CloseSelection(false);
  if (subWin_->DateWin->Visible()) subWin_->HideDate(false);
  if (subWin_->TimeWin->Visible()) subWin_->HideTime(false);
  if (subWin_->PlaceWin->Visible()) subWin_->HidePlaceName();
  hideState_ = osOpening;
  RecomputeOverlay();
  return true;
}

// Brings back the text window the record has on (the novel window in novel mode), the choices when
// a choice is waiting, and the date and time windows. Closing finishes in OverlayFrame.
void TAvgUnit::ShowWindows() {
  if (hideState_ != osOpen) return;
  ShowCursor();
  if (Record().MesWindow) {
    if (Record().NovelMode) subWin_->NovelWindow().ShowWindow(false);
    else subWin_->MesWindow().ShowWindow(false);
  }
  if (state_ == asSelWait) {
    subWin_->SetHighlight(0);
    subWin_->OpenSelection(false);
  }
  UpdateDateWindow(false);
  UpdateTimeWindow(false);
  hideState_ = osClosing;
}

// Backlog.

bool TAvgUnit::OpenBacklog() {
  if (!IsCreated() || !mayBacklog_ || overlayMode_ != 0 || backlogState_ != osClosed) return false;
  ctrl_ = false;
  ShowCursor();
  TNovelWindow& novel = subWin_->NovelWindow();
  if (subWin_->MesWindow().IsShown()) subWin_->MesWindow().HideWindow(false);
  if (subWin_->SelWin->Visible()) subWin_->CloseSelection(false);
  novel.SetClickCursor(false);
  novel.SetTextColour(true);
  // Worked: 40 entries give a last top of 40 - 16 = 24, and the view and bar start there. With 10
  // entries, max keeps it at 0.
  backlogLastTop_ = std::max(0, Record().GetBacklogCount() - kBacklogPage);
  novel.SetBacklogRange(backlogLastTop_);
  backlogTop_ = backlogLastTop_;
  novel.ShowBacklog(backlogTop_);
  novel.SetBacklogPos(backlogTop_);
  if (!novel.IsShown()) novel.ShowWindow(false);
  backlogState_ = osOpening;
  RecomputeOverlay();
  return true;
}

void TAvgUnit::ScrollBacklog(int delta) {
  // The sum is clamped in 64 bits, so even a huge delta cannot wrap. When the top does not change
  // (for example top 24 at a last top of 24 with +1), nothing is redrawn.
  const int32_t top = std::clamp<int64_t>(int64_t(backlogTop_) + delta, 0, backlogLastTop_);
  if (top == backlogTop_) return;
  backlogTop_ = top;
  subWin_->NovelWindow().ShowBacklog(backlogTop_);
  subWin_->NovelWindow().SetBacklogPos(backlogTop_);
}

// The novel window stays up only in novel mode with the window on. Otherwise it hides, and outside
// novel mode the message window comes back if the record has it on. The novel window's text is
// reset later, in OverlayFrame.
void TAvgUnit::CloseBacklog() {
  if (backlogState_ != osOpen) return;
  HideCursor();
  TNovelWindow& novel = subWin_->NovelWindow();
  if (!Record().NovelMode) {
    novel.HideWindow(false);
    if (Record().MesWindow) subWin_->MesWindow().ShowWindow(false);
  } else if (!Record().MesWindow) {
    novel.HideWindow(false);
  }
  if (state_ == asSelWait) {
    subWin_->SetHighlight(0);
    subWin_->OpenSelection(false);
  }
  backlogState_ = osClosing;
}

// Configuration and save/load, each entered and left through a fade-mask
// wipe. The configuration screen takes the adventure panel's place; the
// save screen is drawn over it.

bool TAvgUnit::StartOverlayFade(const char* mask, TZoRGBPanel* from, TZoRGBPanel* to) {
  IScreenWindow& window = Window();
  struct Pictures {
    TZoRGBBits* a = nullptr;
    TZoRGBBits* b = nullptr;
    ~Pictures() {
      MemMan->Delete(a);
      MemMan->Delete(b);
    }
  } pictures;
  // Both pictures are made even for a null panel. The Pictures guard deletes them on every early
  // return.
  pictures.a = CreateScreenBits();
  if (from != nullptr) from->Draw(pictures.a);
  pictures.b = CreateScreenBits();
  if (to != nullptr) to->Draw(pictures.b);
  try {
    window.LoadFadeMask(mask);
  } catch (EGameErr&) {
    // A missing or bad mask costs the fade, not the game.
    return false;
  }
  // When the effect will not start, the mask is freed too, so nothing is left loaded.
  if (!window.StartEffect(kOverlayFadeType, pictures.a, pictures.b)) {
    window.FreeFadeMask();
    return false;
  }
  // The window deletes them when the effect ends.
  pictures.a = pictures.b = nullptr;
  // The hooks hold the window, not the screen.
  IScreenWindow* hooked = &window;
  window.SetDrawHook([hooked](TZoRGBBits* target) { hooked->DrawEffect(target, nullptr); });
  window.SetDirtyDrawHook([hooked](TZoRGBBits* target, TZoRectSet& dirty) { hooked->DrawEffect(target, &dirty); });
  return true;
}

void TAvgUnit::EndOverlayFade() {
  // This undoes StartOverlayFade in reverse: the hooks come off before the effect ends and its
  // mask is freed.
  IScreenWindow& window = Window();
  window.SetDrawHook(nullptr);
  window.SetDirtyDrawHook(nullptr);
  window.EndEffect();
  window.FreeFadeMask();
}

bool TAvgUnit::OverlayFading() const {
  return configState_ == osOpening || configState_ == osClosing || saveState_ == osOpening ||
         saveState_ == osClosing;
}

void TAvgUnit::ShowConfigPanel(bool shown) {
  // Swaps which of the adventure panel and the configuration panel is attached.
  Window().DetachPanel(shown ? AvgPanel : config_->Panel());
  Window().AttachPanel(shown ? config_->Panel() : AvgPanel);
}

bool TAvgUnit::OpenConfig() {
  if (!IsCreated() || !mayConfig_ || overlayMode_ >= 3 || config_ == nullptr) return false;
  configState_ = osClosed;
  ctrl_ = false;
  ShowCursor();
  // With a fade, the panel swap waits for OverlayFrame to finish the fade. Without one, the swap
  // is immediate and the screen opens at once. Either way the open succeeds.
  if (StartOverlayFade(kConfigMask, AvgPanel, config_->Panel())) {
    configState_ = osOpening;
  } else {
    ShowConfigPanel(true);
    configState_ = osOpen;
  }
  RecomputeOverlay();
  return true;
}

TClosedCallback TAvgUnit::ConfigClosedHandler() {
  return [this] { ConfigClosed(); };
}

void TAvgUnit::ConfigClosed() {
  if (configState_ != osOpen) return;
  // The settings are saved and applied before the fade back: the text box transparency, the auto
  // wait, simple display and the place name.
  SaveUserConfig(UserConfig);
  subWin_->SetTransparency(UserConfig.MesBoxTrans);
  // The auto wait restarts on the new setting: 2000 ms gives 60 frames.
  if (state_ == asClickWait && autoMode_) waitTimer_ = AvgMsToFrames(UserConfig.AutoSkipWait);
  if (UserConfig.SimpleDisplay) stage_->ResetAnimations();
  if (!UserConfig.ShowPlaceName) subWin_->HidePlaceName();
  HideCursor();
  // The configuration panel is drawn as picture A before the swap back.
  const bool fading = StartOverlayFade(kConfigMask, config_->Panel(), AvgPanel);
  ShowConfigPanel(false);
  if (fading) {
    configState_ = osClosing;
  } else {
    // Without a fade, the screen closes at once.
    configState_ = osClosed;
    RecomputeOverlay();
  }
}

bool TAvgUnit::OpenSaveMenu(int32_t mode) {
  if (!IsCreated() || !maySave_ || overlayMode_ >= 3 || save_ == nullptr) return false;
  // Mode 0 saves. Any other mode loads through SaveMenuAction.
  saveMode_ = mode;
  saveState_ = osClosed;
  ctrl_ = false;
  ShowCursor();
  save_->Open(mode);
  // The save panel is attached before the root panel is drawn as picture B, so the fade ends on
  // the save screen.
  Window().AttachPanel(save_->Panel());
  TZoRGBPanel* root = Window().GetRootPanel();
  saveState_ = StartOverlayFade(kSaveMask, AvgPanel, root) ? osOpening : osOpen;
  RecomputeOverlay();
  return true;
}

TClosedCallback TAvgUnit::SaveMenuClosedHandler() {
  return [this] { SaveMenuClosed(); };
}

void TAvgUnit::SaveMenuClosed() {
  if (saveState_ != osOpen) return;
  // The slot is written before the screen closes: a save that fails is
  // said, and the screen stays open for another slot or Close.
  const int slot = save_->SelectedSlot();
  // A failed write returns with the state still open.
  if (saveMode_ == 0 && slot >= 0 && !WriteSlot(slot, Record(), Window(), saveOps_)) return;
  HideCursor();
  TZoRGBPanel* root = Window().GetRootPanel();
  // The root, still holding the save panel, is drawn as picture A before that panel comes off.
  const bool fading = StartOverlayFade(kSaveMask, root, AvgPanel);
  Window().DetachPanel(save_->Panel());
  if (fading) {
    saveState_ = osClosing;
    return;
  }
  saveState_ = osClosed;
  RecomputeOverlay();
  SaveMenuAction();
}

void TAvgUnit::SaveMenuAction() {
  // A negative slot means none was chosen, and nothing follows.
  const int slot = save_->SelectedSlot();
  if (slot < 0) return;
  // A save was written when the screen closed.
  if (saveMode_ != 0) HandOver(kExitLoad, slot);
}

// Each frame with an overlay open.

void TAvgUnit::OverlayFrame(int ticks) {
  // The hide and backlog steps finish only once the message window, novel window and selection are
  // all idle.
  const bool windowsStill = !subWin_->MesWindow().IsBusy() && !subWin_->NovelWindow().IsBusy() &&
                            subWin_->SelState() == wsIdle;
  switch (overlayMode_) {
    case 3:
      // While the configuration or save screen simply stays open, there is nothing to step here.
      if (!OverlayFading()) break;
      if (!Window().IsEffectDone()) {
        Window().AdvanceEffect(ticks);
        break;
      }
      EndOverlayFade();
      if (configState_ == osOpening) {
        ShowConfigPanel(true);
        configState_ = osOpen;
      } else if (saveState_ == osOpening) {
        saveState_ = osOpen;
      } else {
        // Only one of the two was closing, and both end closed. The adventure panel is marked
        // modified and the overlay recomputed before a load is handed over.
        const bool saveClosed = saveState_ == osClosing;
        configState_ = saveState_ = osClosed;
        RecomputeOverlay();
        AvgPanel->SetModify();
        if (saveClosed) SaveMenuAction();
      }
      break;
    case 2:
      if ((menuState_ == osOpening || menuState_ == osClosing) && subWin_->MenuState() == wsIdle) {
        if (menuState_ == osOpening) {
          // The hover state is refreshed once the menu is open.
          Window().RefreshHover();
          menuState_ = osOpen;
        } else {
          // The menu counts as closed, and the overlay is recomputed before the item runs, so an
          // item that opens another overlay passes that overlay's mode check.
          menuState_ = osClosed;
          RecomputeOverlay();
          PerformMenuItem(subWin_->GetMenuResult());
        }
      }
      break;
    case 1:
      if ((hideState_ == osOpening || hideState_ == osClosing) && windowsStill) {
        if (hideState_ == osOpening) {
          hideState_ = osOpen;
        } else {
          hideState_ = osClosed;
          RecomputeOverlay();
        }
      }
      if ((backlogState_ == osOpening || backlogState_ == osClosing) && windowsStill) {
        if (backlogState_ == osOpening) {
          backlogState_ = osOpen;
        } else {
          TNovelWindow& novel = subWin_->NovelWindow();
          // The backlog's colour and range are undone and the text is cleared. In novel mode the
          // page is redrawn, and in a click wait with the window on, the click cursor comes back.
          novel.SetTextColour(false);
          novel.SetBacklogRange(0);
          novel.Clear();
          if (Record().NovelMode) {
            RedrawPage();
            if (state_ == asClickWait && Record().MesWindow) novel.SetClickCursor(true);
          }
          backlogState_ = osClosed;
          RecomputeOverlay();
        }
      }
      break;
    default:
      break;
  }
}
