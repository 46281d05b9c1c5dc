// The two text windows of the adventure's window unit (TSubWinUnit): the
// message window and the novel window, each with its own copy of its
// lines, the character-by-character reveal of the newest piece and the
// open and close animation; the novel window also shows the backlog.
#pragma once

#include <cstdint>
#include <functional>

#include "media/pixels/Zorgbalpha.h"
#include "media/widgets/Zorgbbtn.h"
#include "rtl/Sysutils.h"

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
