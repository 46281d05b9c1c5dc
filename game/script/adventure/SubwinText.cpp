// The text windows share one renderer: the text maker draws a whole line
// anti-aliased into its 520 x 20 plane, and that plane is put into the
// window's text plane at the line's top (lines every 24 rows; the last
// line of each window ends exactly on the plane's bottom row). A window's
// picture is plain white or light blue, so its text plane alone forms
// the glyphs.
//
// A piece revealed over time is rendered in full into the window's work
// plane and copied into the text plane a few columns more each frame:
// after elapsed units (1/3000 second) of time per character, 2 x elapsed
// / time bytes show, rounded down to a whole character, 10 columns a byte.
// Each frame copies the whole revealed part again, so a frame never
// depends on what an earlier one drew.
#include "game/script/adventure/SubwinText.h"

#include <algorithm>
#include <cstring>

#include "game/script/adventure/SubwinU.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/RecordLayout.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Sysutils.h"

namespace {

// The bytes of line from start that make whole characters, at most limit.
int WholeBytes(const char* line, int start, int end, int limit) {
  int at = start;
  while (at < end) {
    const int width = IsLeadByte(uint8_t(line[at])) && at + 1 < end ? 2 : 1;
    if (at + width - start > limit) break;
    at += width;
  }
  return at - start;
}

}  // namespace

// ------------------------------------------------------------ text window

TTextWindow::TTextWindow(TSubWinUnit& unit, int lines) : unit_(unit), lines_(lines) {}

AnsiString TTextWindow::Line(int i) const { return i >= 0 && i < lines_ ? AnsiString(line_[i]) : AnsiString(); }

bool TTextWindow::IsShown() const { return root_ != nullptr && root_->Visible() && state_ != wsClosing; }

int TTextWindow::BandCut(int h) const {
  if (state_ == wsOpening) return (h / 2) * counter_ / kOpenFrames;
  if (state_ == wsClosing) return (h / 2) * (kOpenFrames - counter_) / kOpenFrames;
  return 0;
}

void TTextWindow::ShowWindow(bool immediate) {
  if (state_ == wsRevealing) FinishReveal();
  SetPanelsVisible(true);
  if (immediate) {
    state_ = wsIdle;
  } else {
    state_ = wsOpening;
    counter_ = kOpenFrames;
  }
  if (root_ != nullptr) root_->SetModify();
  UpdateClickCursor();
}

void TTextWindow::HideWindow(bool immediate) {
  if (state_ == wsRevealing) FinishReveal();
  if (immediate) {
    SetPanelsVisible(false);
    state_ = wsIdle;
  } else {
    state_ = wsClosing;
    counter_ = kOpenFrames;
    if (root_ != nullptr) root_->SetModify();
  }
  UpdateClickCursor();
}

void TTextWindow::SetCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle) {
  left_ = std::move(left);
  right_ = std::move(right);
  middle_ = std::move(middle);
}

void TTextWindow::MouseDown(TMouseButton button) {
  const TSubWinCallback& call = button == mbLeft ? left_ : button == mbRight ? right_ : middle_;
  if (call) call();
}

void TTextWindow::ClearLineRows(int i) {
  TZoAlpha* plane = text_ != nullptr ? text_->Alpha() : nullptr;
  if (plane == nullptr || !plane->Created()) return;
  const int top = i * kLinePitch;
  const int bottom = std::min(top + kLineRows, plane->Height());
  if (top >= bottom) return;
  plane->BoxFill(0, top, plane->Width() - 1, bottom - 1, 0);
  text_->SetModifyRect(TZoRect{0, top, plane->Width(), bottom});
}

void TTextWindow::RenderLine(int i) {
  if (i < 0 || i >= lines_) return;
  ClearLineRows(i);
  if (line_[i][0] == 0) return;
  TZoAlpha* plane = text_ != nullptr ? text_->Alpha() : nullptr;
  TZoAlpha* glyphs = unit_.RenderText(line_[i]);
  if (plane == nullptr || glyphs == nullptr) return;
  const int top = i * kLinePitch;
  const int rows = std::min(glyphs->Height(), plane->Height() - top);
  const int cols = std::min(glyphs->Width(), plane->Width());
  if (rows > 0 && cols > 0) plane->Draw(0, top, glyphs, 0, 0, cols, rows);
}

void TTextWindow::RevealBytes(int bytes) {
  TZoAlpha* plane = text_ != nullptr ? text_->Alpha() : nullptr;
  if (plane == nullptr || work_ == nullptr || !plane->Created() || !work_->Created()) return;
  const int top = current_ * kLinePitch;
  const int rows = std::min({kLineRows, plane->Height() - top, work_->Height()});
  const int left = std::min(revealStart_ * kColumnWidth, plane->Width());
  const int right = std::min((revealStart_ + bytes) * kColumnWidth, std::min(plane->Width(), work_->Width()));
  if (rows <= 0 || right <= left) return;
  plane->Draw(left, top, work_, left, 0, right - left, rows);
  text_->SetModifyRect(TZoRect{left, top, right, top + rows});
}

bool TTextWindow::ShowText(const AnsiString& piece, int32_t time) {
  if (current_ < 0 || current_ >= lines_) return IsBusy();
  if (state_ == wsRevealing) FinishReveal();
  char* line = line_[current_];
  const int old = int(std::strlen(line));
  // The window's copy holds 52 bytes: keep the longest run of whole
  // characters that fits, as the page does.
  const std::string joined = std::string(line, size_t(old)) + piece;
  const std::string_view cut = WholeCharPrefix(joined, kLineText);
  std::memset(line, 0, kLineBytes);
  std::memcpy(line, cut.data(), cut.size());
  lineLength_ = int(cut.size());
  revealStart_ = std::min(old, lineLength_);
  if (root_ == nullptr || !root_->Visible()) time = 0;

  const bool animating = state_ == wsOpening || state_ == wsClosing;
  if (lineLength_ == revealStart_) {
    if (!animating) state_ = wsIdle;
  } else if (time <= 0 || animating) {
    RenderLine(current_);
    if (!animating) state_ = wsIdle;
  } else {
    TZoAlpha* glyphs = unit_.RenderText(line);
    if (work_ != nullptr && work_->Created()) {
      work_->Fill(0);
      if (glyphs != nullptr) work_->Draw(0, 0, glyphs, 0, 0, std::min(glyphs->Width(), work_->Width()),
                                         std::min(glyphs->Height(), work_->Height()));
    }
    // The plane's rows of the line hold the text before this piece.
    RenderLineBefore();
    time_ = time;
    elapsed_ = 0;
    state_ = wsRevealing;
  }
  UpdateClickCursor();
  return IsBusy();
}

void TTextWindow::RenderLineBefore() {
  const char saved = line_[current_][revealStart_];
  line_[current_][revealStart_] = 0;
  RenderLine(current_);
  line_[current_][revealStart_] = saved;
}

void TTextWindow::FinishReveal() {
  if (state_ != wsRevealing) return;
  RevealBytes(lineLength_ - revealStart_);
  state_ = wsIdle;
  UpdateClickCursor();
}

void TTextWindow::LineFeed() {
  if (state_ == wsRevealing) FinishReveal();
  // Past the last line the count stays one beyond it: the text that
  // follows is dropped until the window is cleared.
  if (current_ < lines_) ++current_;
  if (current_ < lines_) std::memset(line_[current_], 0, kLineBytes);
  revealStart_ = lineLength_ = 0;
  PlaceClickCursor();
}

void TTextWindow::Clear() {
  if (state_ == wsRevealing) state_ = wsIdle;
  std::memset(line_, 0, sizeof line_);
  current_ = 0;
  revealStart_ = lineLength_ = 0;
  TZoAlpha* plane = text_ != nullptr ? text_->Alpha() : nullptr;
  if (plane != nullptr && plane->Created()) {
    plane->Fill(0);
    text_->SetModify();
  }
  PlaceClickCursor();
}

void TTextWindow::SetClickCursor(bool show) {
  clickCursor_ = show;
  PlaceClickCursor();
  UpdateClickCursor();
}

void TTextWindow::UpdateClickCursor() {
  if (wait_ == nullptr) return;
  wait_->SetVisible(clickCursor_ && state_ == wsIdle && root_ != nullptr && root_->Visible());
}

void TTextWindow::FrameUpdate(int ticks, bool skipping) {
  switch (state_) {
    case wsOpening:
    case wsClosing:
      counter_ = skipping ? 0 : counter_ - 1;
      if (counter_ <= 0) {
        counter_ = 0;
        if (state_ == wsClosing) SetPanelsVisible(false);
        state_ = wsIdle;
      }
      if (root_ != nullptr) root_->SetModify();
      UpdateClickCursor();
      break;
    case wsRevealing: {
      const int appended = lineLength_ - revealStart_;
      if (skipping) {
        FinishReveal();
        break;
      }
      elapsed_ += int64_t(std::max(ticks, 0)) * 100;
      const int64_t wanted = std::min<int64_t>(appended, 2 * elapsed_ / std::max<int32_t>(time_, 1));
      const int bytes = WholeBytes(line_[current_], revealStart_, lineLength_, int(wanted));
      RevealBytes(bytes);
      if (bytes >= appended) {
        state_ = wsIdle;
        UpdateClickCursor();
      }
      break;
    }
    default: break;
  }
}

void TTextWindow::Reset() {
  std::memset(line_, 0, sizeof line_);
  current_ = revealStart_ = lineLength_ = 0;
  time_ = 0;
  elapsed_ = 0;
  counter_ = 0;
  clickCursor_ = false;
}

void TMessageWindow::SetPanelsVisible(bool visible) {
  if (root_ != nullptr) root_->SetVisible(visible);
}

// ----------------------------------------------------------- novel window

void TNovelWindow::SetPanelsVisible(bool visible) {
  if (root_ != nullptr) root_->SetVisible(visible);
}

void TNovelWindow::PlaceClickCursor() {
  if (wait_ == nullptr || text_ == nullptr) return;
  const int line = std::clamp(current_, 0, lines_ - 1);
  const int length = int(std::strlen(line_[line]));
  wait_->SetOffsetX(text_->OffsetX() + length * kColumnWidth);
  wait_->SetOffsetY(text_->OffsetY() + line * kLinePitch);
}

void TNovelWindow::SetTextColour(bool backlog) {
  colour_ = backlog;
  TZoRGBBits* image = text_ != nullptr ? text_->Image() : nullptr;
  if (image == nullptr || !image->Created()) return;
  const uint32_t c = backlog ? kLightBlue : kWhite;
  image->BoxFill(0, 0, image->Width() - 1, image->Height() - 1, image->TZoRGBtoPixel(TZoRGB(c)));
  text_->SetModify();
}

void TNovelWindow::ShowBacklog(int top) {
  Clear();
  SetTextColour(true);
  for (int i = 0; i < lines_; ++i) {
    const AnsiString stored = unit_.Record().GetBacklogLine(top + i);
    const std::string_view text = WholeCharPrefix(stored, kLineText);
    std::memcpy(line_[i], text.data(), text.size());
    RenderLine(i);
  }
}

void TNovelWindow::SetBacklogRange(int n) {
  range_ = std::max(n, 0);
  position_ = range_;
  const bool shown = range_ > 0;
  for (TZoRGBPanel* p : {unit_.BacklogBar, static_cast<TZoRGBPanel*>(unit_.BacklogUp),
                         static_cast<TZoRGBPanel*>(unit_.BacklogDown)})
    if (p != nullptr) p->SetVisible(shown);
  if (shown && unit_.BacklogPos != nullptr) unit_.BacklogPos->SetOffsetY(kBarTravel);
}

void TNovelWindow::SetBacklogPos(int p) {
  if (range_ <= 0) return;
  position_ = std::clamp(p, 0, range_);
  if (unit_.BacklogPos != nullptr) unit_.BacklogPos->SetOffsetY(int32_t(int64_t(position_) * kBarTravel / range_));
}

void TNovelWindow::BarAt(int y) {
  if (range_ <= 0) return;
  SetBacklogPos(int(std::clamp<int64_t>(int64_t(y) * range_ / kBarTravel, 0, range_)));
  if (bar_) bar_();
}
