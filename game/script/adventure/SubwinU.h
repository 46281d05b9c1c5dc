// TSubWinUnit, the text windows of the adventure screen: the message
// window (four lines at the bottom, with its Look, Auto and Skip buttons
// and the rain strip), the novel window (sixteen lines over the whole
// screen, which also shows the backlog), the selection window, the date
// and time windows, the place-name window and the in-game menu. The
// adventure screen makes it, attaches its roots under its own panel,
// drives every window each frame and hears the player through closures.
// The class is written a window a file: the unit's own part in
// SubwinU.cpp, the message and novel windows in SubwinText, the selection
// window in SubwinSel, the date and time windows in SubwinClock, the
// place-name window in SubwinPlace and the in-game menu in SubwinMenu.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/script/adventure/SubwinText.h"
#include "game/shell/flow/ScreenModule.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbtext.h"

class IScreenWindow;
class TGameData;

class TSubWinUnit : public TScreenModule {
 public:
  explicit TSubWinUnit(TComponent* AOwner);

  // The window the menu sounds and pointer moves go to (null: none are
  // made), and the game-state record the clock and the backlog are read
  // from; given by the maker before Setup, which fails without a record.
  void SetPorts(IScreenWindow* window, TGameData& record) {
    window_ = window;
    record_ = &record;
  }
  TGameData& Record() const { return *record_; }

  // Builds the pictures of every window from files and marks every
  // window idle and hidden; on any failure releases what it made.
  bool Setup(TFileMan* files) override;
  void Release() override;
  // Puts the roots under panel, drawn in this order: date, time, place,
  // message window, its click cursor, novel window, selection, menu.
  void Attach(TZoRGBPanel* panel);
  void Detach();

  TMessageWindow& MesWindow() { return mes_; }
  TNovelWindow& NovelWindow() { return novel_; }

  // The message window's own settings.
  void SetTransparency(int percent);
  int Transparency() const { return transparency_; }
  void SetButtons(bool autoMode, bool skipMode);
  void SetRainStrip(int intensity);
  void SetMesCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle, TSubWinCallback look,
                       TSubWinCallback autoMode, TSubWinCallback skip);
  void SetNovelCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle,
                         TSubWinCallback backlogBar);

  // The text maker's rendering of a line into its alpha plane (520 x 20).
  TZoAlpha* RenderText(const AnsiString& line);

  // Selection window.
  static constexpr int kChoices = 4;
  void ClearChoices();
  void SetChoice(int i, const AnsiString& text);
  void OpenSelection(bool immediate);
  void CloseSelection(bool immediate);
  void SetHighlight(int i);
  // Up and Down keys while idle.
  void SelCursorUp();
  void SelCursorDown();
  int GetChoice() const { return highlight_; }
  uint8_t SelState() const { return selState_; }
  AnsiString Choice(int i) const;
  bool Offered(int i) const { return i >= 0 && i < kChoices && offered_[i]; }
  int SelCounter() const { return selCounter_; }
  void SetSelCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle, TSubWinCallback choice);
  // The choice row at y of the text panel; -1 for none.
  static int ChoiceAt(int y);
  void SelFrameUpdate(bool skipping);

  // Date and time windows.
  void ShowDate(bool immediate);
  void HideDate(bool immediate);
  void ShowTime(bool immediate);
  void HideTime(bool immediate);
  uint8_t DateState() const { return dateState_; }
  uint8_t TimeState() const { return timeState_; }
  // The displayed clock := the story clock, every digit redrawn.
  void SnapClock();
  // The clock running toward the story clock, the slides and the colon.
  void DateTimeFrameUpdate(int ticks, bool skipping);
  struct TClock {
    int month = 0, day = 0, hour = 0, minute = 0;
    int32_t sub = 0;  // frame ticks within the minute, 1800 a minute
    bool operator==(const TClock&) const = default;
  };
  TClock DisplayedClock() const { return shown_; }

  // Place-name window.
  void ShowPlaceName(int n);
  void HidePlaceName();
  uint8_t PlaceState() const { return placeState_; }
  int PlaceCounter() const { return placeCounter_; }
  void PlaceFrameUpdate(bool skipping);

  // In-game menu.
  static constexpr int kMenuItems = 9;
  void OpenMenu(bool immediate);
  void CloseMenu(bool immediate);
  void EnableItem(int i, bool enabled);
  // Up, Down, Enter, Space and Esc while idle.
  void MenuKey(uint16_t key);
  int GetMenuResult() const { return menuResult_; }
  uint8_t MenuState() const { return menuState_; }
  int MenuStep() const { return menuStep_; }
  int MenuFocus() const { return menuFocus_; }
  void SetMenuCallback(TSubWinCallback closed) { menuClosed_ = std::move(closed); }
  void MenuFrameUpdate();

  // Every window's frame.
  void FrameUpdate(int ticks, bool skipping);

  // Handlers.
  void MesWinMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void NovelWinMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void MesLookClick(TObject* Sender);
  void MesAutoClick(TObject* Sender);
  void MesSkipClick(TObject* Sender);
  bool MesBackDraw(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);
  bool MesFrameDraw(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);
  bool NovelWinDraw(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);
  void BacklogBarMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void BacklogBarMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void BacklogUpClick(TObject* Sender);
  void BacklogDownClick(TObject* Sender);
  void MesTextMakerCreate(TObject* Sender);
  void MesTextMakerRelease(TObject* Sender);
  bool SelWinDraw(TObject* Sender, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY);
  void SelWinMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void SelTextMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SelTextMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void MenuMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void MenuBtnClick(TObject* Sender, int index);
  void MenuMouseEnter(TObject* Sender, int index);
  void MenuMouseLeave(TObject* Sender, int index);

  // The panels, named as the rows that declare them.
  TZoRGBPanel* MesWin = nullptr;
  TZoRGBPanel* MesBack = nullptr;
  TZoRGBPanel* MesFrame = nullptr;
  TZoRGBPanel* MesText = nullptr;
  TZoRGBPanel* MesRain = nullptr;
  TZoRGBBtn* MesLook = nullptr;
  TZoRGBBtn* MesAuto = nullptr;
  TZoRGBBtn* MesSkip = nullptr;
  TZoRGBBtn* MesWait = nullptr;
  TZoRGBPanel* NovelWin = nullptr;
  TZoRGBPanel* NovelText = nullptr;
  TZoRGBBtn* NovelWait = nullptr;
  TZoRGBPanel* BacklogBar = nullptr;
  TZoRGBBtn* BacklogPos = nullptr;
  TZoRGBBtn* BacklogUp = nullptr;
  TZoRGBBtn* BacklogDown = nullptr;
  TZoRGBText* MesTextMaker = nullptr;
  TZoRGBPanel* SelWin = nullptr;
  TZoRGBPanel* SelCur = nullptr;
  TZoRGBPanel* SelText = nullptr;
  TZoRGBPanel* DateWin = nullptr;
  TZoRGBPanel* Month1 = nullptr;
  TZoRGBPanel* Month2 = nullptr;
  TZoRGBPanel* DateSep = nullptr;
  TZoRGBPanel* Day1 = nullptr;
  TZoRGBPanel* Day2 = nullptr;
  TZoRGBPanel* Week = nullptr;
  TZoRGBPanel* TimeWin = nullptr;
  TZoRGBPanel* Hour1 = nullptr;
  TZoRGBPanel* Hour2 = nullptr;
  TZoRGBPanel* TimeSep = nullptr;
  TZoRGBPanel* Min1 = nullptr;
  TZoRGBPanel* Min2 = nullptr;
  TZoRGBPanel* PlaceWin = nullptr;
  TZoRGBPanel* MenuWin = nullptr;
  TZoRGBBtn* MenuBtn[kMenuItems] = {};

  // The 18 characters that may not begin a line (Shift-JIS), kept with
  // the window; lines come broken by the script, so no rule uses them.
  static const char kNoLineStart[18][3];

 private:
  friend class TTextWindow;
  friend class TNovelWindow;

  // The height of the message and selection frames, whose open and close
  // band is cut from it; the menu buttons' left edge once slid in.
  static constexpr int kFrameHeight = 120;
  static constexpr int kMenuLeft = 190;

  // A picture drawn inside the open or close band of window.
  bool DrawBanded(int cut, TZoRGBPanel* panel, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY,
                  int level);
  bool MakeTextPlane(TZoRGBPanel* panel, uint32_t colour);
  // The selection, date, time and place windows and the menu.
  void DeclareSubWindows();
  bool SetupSubWindows();
  void ReleaseSubWindows();
  // The roots in the order they join the adventure panel.
  std::vector<TZoRGBPanel*> AttachOrder() const;
  TZoAlpha* MakeWorkPlane();
  void ReleasePictures();

  void RenderChoice(int i);
  void PlaceDate();
  void PlaceTime();
  void ShowDigits();
  // Any other clock for any ticks: the story clock's position in the
  // year, in frame ticks.
  static bool ClockIndex(const TClock& c, int64_t& index);
  static TClock ClockAt(int64_t index);
  TClock StoryClock() const;
  void PlaceMenuButtons(int step);
  bool MenuUsable(int i) const;
  void MenuFocusNext(int from);
  void WarpToItem(int i);
  void FreePlacePicture();
  void PlayMenuSe(const AnsiString& name);

  IScreenWindow* window_ = nullptr;
  TGameData* record_ = nullptr;
  TMessageWindow mes_;
  TNovelWindow novel_;
  int transparency_ = 128;
  TSubWinCallback look_, auto_, skip_;
  TZoRGBPanel* attachedTo_ = nullptr;

  // Selection.
  uint8_t selState_ = wsNone;
  char choice_[kChoices][TTextWindow::kLineBytes] = {};
  bool offered_[kChoices] = {};
  int selCounter_ = 0;
  int highlight_ = 0;
  TSubWinCallback selLeft_, selRight_, selMiddle_, selChoice_;
  // Date and time.
  uint8_t dateState_ = wsNone;
  uint8_t timeState_ = wsNone;
  int dateCounter_ = 0;
  int timeCounter_ = 0;
  TClock shown_;
  int colonCount_ = 0;
  // Place name.
  uint8_t placeState_ = wsNone;
  int placeCounter_ = 0;
  // Menu.
  uint8_t menuState_ = wsNone;
  int menuStep_ = 0;
  int menuResult_ = -1;
  int menuFocus_ = -1;
  TSubWinCallback menuClosed_;
};
