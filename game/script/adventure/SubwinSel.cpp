// The selection window: up to four choices rendered into one plane, the
// highlight moved by the keys and the mouse, and the 5-frame open and
// close in the message window's band.
#include "game/script/adventure/SubwinU.h"

#include <algorithm>
#include <cstring>

#include "game/shell/records/RecordLayout.h"
#include "media/pixels/Zorgbbits.h"
#include "plat/VirtualKeys.h"
#include "rtl/Sysutils.h"

namespace {

// Cursor offset of row 0; each further row adds kLinePitch.
constexpr int kSelTop = 14;

}  // namespace

AnsiString TSubWinUnit::Choice(int i) const { return i >= 0 && i < kChoices ? AnsiString(choice_[i]) : AnsiString(); }

void TSubWinUnit::RenderChoice(int i) {
  TZoAlpha* plane = SelText->Alpha();
  if (plane == nullptr || !plane->Created()) return;
  // A choice clears only its own rows, so choices may be set in any order.
  const int top = i * TTextWindow::kLinePitch;
  // A choice owns kLinePitch rows from i * kLinePitch, cut at the plane's bottom; a row past it
  // draws nothing.
  const int bottom = std::min(top + TTextWindow::kLinePitch, plane->Height());
  if (top >= bottom) return;
  plane->BoxFill(0, top, plane->Width() - 1, bottom - 1, 0);
  SelText->SetModifyRect(TZoRect{0, top, plane->Width(), bottom});
  // An empty choice leaves its rows blank.
  if (choice_[i][0] == 0) return;
  TZoAlpha* glyphs = RenderText(choice_[i]);
  if (glyphs == nullptr) return;
  plane->Draw(0, top, glyphs, 0, 0, std::min(glyphs->Width(), plane->Width()), std::min(glyphs->Height(), bottom - top));
}

void TSubWinUnit::ClearChoices() {
  std::memset(choice_, 0, sizeof choice_);
  for (bool& o : offered_) o = false;
  // Choice 0 always counts as offered, even when empty, so the highlight always has a row to rest
  // on.
  offered_[0] = true;
  TZoAlpha* plane = SelText->Alpha();
  if (plane != nullptr && plane->Created()) {
    plane->Fill(0);
    SelText->SetModify();
  }
}

void TSubWinUnit::SetChoice(int i, const AnsiString& text) {
  if (i < 0 || i >= kChoices) return;
  const std::string_view cut = WholeCharPrefix(text, TTextWindow::kLineText);
  std::memset(choice_[i], 0, sizeof choice_[i]);
  std::memcpy(choice_[i], cut.data(), cut.size());
  // Other choices are offered only when their cut text is not empty.
  offered_[i] = i == 0 || !cut.empty();
  RenderChoice(i);
}

void TSubWinUnit::SetHighlight(int i) {
  // Requests for rows out of range or not offered are ignored.
  if (!Offered(i)) return;
  highlight_ = i;
  SelCur->SetOffsetY(kSelTop + TTextWindow::kLinePitch * i);
}

void TSubWinUnit::OpenSelection(bool immediate) {
  SetHighlight(0);
  SelWin->SetVisible(true);
  if (immediate) {
    selState_ = wsIdle;
  } else {
    selState_ = wsOpening;
    selCounter_ = TTextWindow::kOpenFrames;
  }
  SelWin->SetModify();
}

void TSubWinUnit::CloseSelection(bool immediate) {
  if (immediate) {
    SelWin->SetVisible(false);
    selState_ = wsIdle;
  } else {
    selState_ = wsClosing;
    selCounter_ = TTextWindow::kOpenFrames;
    SelWin->SetModify();
  }
}

void TSubWinUnit::SelCursorUp() {
  if (selState_ != wsIdle) return;
  // The search stops above row 0 and falls back to row 0, which is always offered.
  for (int i = highlight_ - 1; i > 0; --i) {
    if (offered_[i]) {
      SetHighlight(i);
      return;
    }
  }
  SetHighlight(0);
}

void TSubWinUnit::SelCursorDown() {
  if (selState_ != wsIdle) return;
  // With no offered row below, the highlight stays where it is.
  for (int i = highlight_ + 1; i < kChoices; ++i) {
    if (offered_[i]) {
      SetHighlight(i);
      return;
    }
  }
}

int TSubWinUnit::ChoiceAt(int y) {
  if (y < 0) return -1;
  const int row = y / TTextWindow::kLinePitch;
  // Only the first 20 rows of each line pitch hit a choice; a y in the gap below returns -1, as
  // does a row at or past kChoices.
  return row < kChoices && y % TTextWindow::kLinePitch < 20 ? row : -1;
}

void TSubWinUnit::SetSelCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle,
                                  TSubWinCallback choice) {
  selLeft_ = std::move(left);
  selRight_ = std::move(right);
  selMiddle_ = std::move(middle);
  selChoice_ = std::move(choice);
}

void TSubWinUnit::SelFrameUpdate(bool skipping) {
  if (selState_ != wsOpening && selState_ != wsClosing) return;
  selCounter_ = skipping ? 0 : selCounter_ - 1;
  // Skipping or a finished count ends the animation; a closing window is hidden then.
  if (selCounter_ <= 0) {
    selCounter_ = 0;
    if (selState_ == wsClosing) SelWin->SetVisible(false);
    selState_ = wsIdle;
  }
  SelWin->SetModify();
}

bool TSubWinUnit::SelWinDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  int cut = 0;
  // cut runs from half the frame height down to 0 while opening and from 0 up to half while
  // closing; halfway through either it is a quarter of kFrameHeight.
  if (selState_ == wsOpening) cut = (kFrameHeight / 2) * selCounter_ / TTextWindow::kOpenFrames;
  if (selState_ == wsClosing) cut = (kFrameHeight / 2) * (TTextWindow::kOpenFrames - selCounter_) / TTextWindow::kOpenFrames;
  return DrawBanded(cut, SelWin, DestBits, X, Y, SX, SY, DX, DY, 128);
}

void TSubWinUnit::SelWinMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button == mbLeft && selLeft_) selLeft_();
  if (Button == mbRight && selRight_) selRight_();
}

void TSubWinUnit::SelTextMouseMove(TObject*, TShiftState, int, int Y) {
  if (selState_ != wsIdle) return;
  const int row = ChoiceAt(Y);
  if (Offered(row)) SetHighlight(row);
}

void TSubWinUnit::SelTextMouseDown(TObject*, TMouseButton Button, TShiftState, int, int Y) {
  // Right and middle clicks pass on whatever the state or the row.
  if (Button == mbRight) {
    if (selRight_) selRight_();
    return;
  }
  if (Button == mbMiddle) {
    if (selMiddle_) selMiddle_();
    return;
  }
  const int row = ChoiceAt(Y);
  // A left click chooses only on an offered row while idle; in a gap, on an unused row or during
  // an animation it goes to the window's left callback.
  if (selState_ == wsIdle && Offered(row)) {
    SetHighlight(row);
    if (selChoice_) selChoice_();
  } else if (selLeft_) {
    selLeft_();
  }
}
