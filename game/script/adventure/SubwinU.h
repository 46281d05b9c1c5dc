// TSubWinUnit, the text windows of the adventure screen: the message
// window (four lines at the bottom, with its Look, Auto and Skip buttons
// and the rain strip), the novel window (sixteen lines over the whole
// screen, which also shows the backlog), the selection window, the date
// and time windows, the place-name window and the in-game menu. The
// adventure screen makes it, attaches its roots under its own panel,
// drives every window each frame and hears the player through closures.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/shell/flow/ScreenModule.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbtext.h"

class TSubWinUnit;

using TSubWinCallback = std::function<void()>;

// Window states.
enum : uint8_t { wsNone = 0, wsIdle = 1, wsOpening = 2, wsClosing = 3, wsRevealing = 4, wsHolding = 4 };

// One text window: its own copy of its lines, the reveal of the newest
// piece and the open and close animation. The message window is one, the
// novel window (TNovelWindow) the other.
class TTextWindow {
 public:
  static constexpr int kLineBytes = 53;    // 52 bytes of text and a NUL
  static constexpr int kLineText = 52;
  static constexpr int kLinePitch = 24;    // rows from one line's top to the next
  static constexpr int kLineRows = 30;     // rows a line's glyphs may occupy
  static constexpr int kColumnWidth = 10;  // pixels per byte: 20 per full-width character
  static constexpr int kTextWidth = 520;
  static constexpr int kOpenFrames = 5;

  TTextWindow(TSubWinUnit& unit, int lines);
  virtual ~TTextWindow() = default;
  TTextWindow(const TTextWindow&) = delete;
  TTextWindow& operator=(const TTextWindow&) = delete;

  void ShowWindow(bool immediate);
  void HideWindow(bool immediate);
  bool IsBusy() const { return state_ != wsIdle; }
  bool IsShown() const;
  // Appends the piece to the current line and draws it at once or starts
  // revealing it; the busy state.
  bool ShowText(const AnsiString& piece, int32_t time);
  void LineFeed();
  void Clear();
  void SetClickCursor(bool show);
  void FinishReveal();
  void FrameUpdate(int ticks, bool skipping);

  // The window's closures for the three mouse buttons.
  void SetCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle);
  void MouseDown(TMouseButton button);

  uint8_t State() const { return state_; }
  int CurrentLine() const { return current_; }
  int Lines() const { return lines_; }
  AnsiString Line(int i) const;
  int RevealStart() const { return revealStart_; }
  int LineLength() const { return lineLength_; }
  int Counter() const { return counter_; }
  bool ClickCursor() const { return clickCursor_; }
  // The rows left out at the top and at the bottom of a frame height h
  // by the open or close animation.
  int BandCut(int h) const;

 protected:
  friend class TSubWinUnit;
  // The panels the window shows and hides.
  virtual void SetPanelsVisible(bool visible) = 0;
  virtual void PlaceClickCursor() {}
  // Renders line i into the text plane at once.
  void RenderLine(int i);
  // The current line without the piece being revealed.
  void RenderLineBefore();
  void ClearLineRows(int i);
  // Copies the first bytes of the revealed piece from the work plane.
  void RevealBytes(int bytes);
  void UpdateClickCursor();
  void Reset();

  TSubWinUnit& unit_;
  int lines_;
  TZoRGBPanel* root_ = nullptr;
  TZoRGBPanel* text_ = nullptr;
  TZoRGBBtn* wait_ = nullptr;
  TZoAlpha* work_ = nullptr;
  uint8_t state_ = wsNone;
  char line_[16][kLineBytes] = {};
  int current_ = 0;
  int revealStart_ = 0;
  int lineLength_ = 0;
  int32_t time_ = 0;
  int64_t elapsed_ = 0;
  int counter_ = 0;
  bool clickCursor_ = false;
  TSubWinCallback left_, right_, middle_;
};

class TMessageWindow : public TTextWindow {
 public:
  explicit TMessageWindow(TSubWinUnit& unit) : TTextWindow(unit, 4) {}

 protected:
  void SetPanelsVisible(bool visible) override;
};

class TNovelWindow : public TTextWindow {
 public:
  static constexpr uint32_t kWhite = 0xFFFFFF;
  static constexpr uint32_t kLightBlue = 0xD0D0FF;
  static constexpr int kBarTravel = 322;  // the bar's 340 rows less the thumb's 18

  explicit TNovelWindow(TSubWinUnit& unit) : TTextWindow(unit, 16) {}

  // White (false) or, for the backlog, light blue (true).
  void SetTextColour(bool backlog);
  bool TextColour() const { return colour_; }
  // Backlog lines top .. top + 15, at once, in light blue.
  void ShowBacklog(int top);
  void SetBacklogRange(int n);
  void SetBacklogPos(int p);
  int GetBacklogPos() const { return position_; }
  int BacklogRange() const { return range_; }
  void SetBacklogCallback(TSubWinCallback bar) { bar_ = std::move(bar); }

 protected:
  friend class TSubWinUnit;
  void SetPanelsVisible(bool visible) override;
  void PlaceClickCursor() override;
  void BarAt(int y);

  bool colour_ = false;
  int range_ = 0;
  int position_ = 0;
  TSubWinCallback bar_;
};

class TSubWinUnit : public TScreenModule {
 public:
  explicit TSubWinUnit(TComponent* AOwner);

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

  // The 18 characters that may not begin a line (Shift-JIS), kept with
  // the window; lines come broken by the script, so no rule uses them.
  static const char kNoLineStart[18][3];

 private:
  friend class TTextWindow;
  friend class TNovelWindow;

  // A picture drawn inside the open or close band of window.
  bool DrawBanded(const TTextWindow& window, TZoRGBPanel* panel, TZoRGBBits* dest, int X, int Y, int SX, int SY,
                  int DX, int DY, int level);
  bool MakeTextPlane(TZoRGBPanel* panel, uint32_t colour);
  // The selection, date, time and place windows and the menu.
  void DeclareSubWindows();
  bool SetupSubWindows();
  void ReleaseSubWindows();
  // The roots in the order they join the adventure panel.
  std::vector<TZoRGBPanel*> AttachOrder() const;
  TZoAlpha* MakeWorkPlane();
  void ReleasePictures();

  TMessageWindow mes_;
  TNovelWindow novel_;
  int transparency_ = 128;
  TSubWinCallback look_, auto_, skip_;
  TZoRGBPanel* attachedTo_ = nullptr;
};
