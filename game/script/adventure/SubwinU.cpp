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
#include "game/script/adventure/SubwinU.h"

#include <algorithm>
#include <cstring>

#include "game/shell/GameGlobals.h"
#include "plat/VirtualKeys.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/RecordLayout.h"
#include "game/shell/window/ScreenWindow.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Sysutils.h"

const char TSubWinUnit::kNoLineStart[18][3] = {
    "\x81\x42", "\x81\x41", "\x81\x76", "\x81\x78", "\x81\x6A", "\x81\x7A", "\x81\x70", "\x81\x49", "\x81\x48",
    "\x82\xC1", "\x82\xE1", "\x82\xE3", "\x82\xE5", "\x82\x9F", "\x82\xA1", "\x82\xA3", "\x82\xA5", "\x82\xA7",
};

namespace {

// "ＭＳ ゴシック" in Shift-JIS.
constexpr const char* kMakerFont = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr uint8_t kShiftJisCharset = 128;
constexpr int kFrameHeight = 120;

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

// ------------------------------------------------------------------- unit

TSubWinUnit::TSubWinUnit(TComponent* AOwner) : TScreenModule(AOwner), mes_(*this), novel_(*this) {
  using U = TSubWinUnit;
  TPanelBuilder<U> b(this);
  b.Panel(MesWin, "MesWin").Root("adventure panel").At(50, 322).Size(545, 124)
      .OnMouseDown(ZO_HANDLER(U::MesWinMouseDown));
  b.Panel(MesBack, "MesBack").Parent("MesWin").At(0, 0).Size(540, 120).Picture("MesBack.png")
      .OnDraw(ZO_HANDLER(U::MesBackDraw)).OnMouseDown(ZO_HANDLER(U::MesWinMouseDown));
  b.Panel(MesFrame, "MesFrame").Parent("MesWin").At(0, 0).Size(545, 120).Picture("MesFrame.png")
      .OnDraw(ZO_HANDLER(U::MesFrameDraw)).OnMouseDown(ZO_HANDLER(U::MesWinMouseDown));
  b.Panel(MesText, "MesText").Parent("MesBack").At(10, 14).Size(520, 92).NoMouse();
  b.Panel(MesRain, "MesRain").Parent("MesWin").At(0, 120).Size(540, 4).Picture("MesRain.png").NoMouse();
  b.Btn(MesLook, "MesLook").Parent("MesFrame").At(525, 7).Size(17, 17).Picture("MesHide.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(U::MesLookClick));
  b.Btn(MesAuto, "MesAuto").Parent("MesFrame").At(525, 71).Size(17, 17).Picture("MesAuto.png").NumBlock(7)
      .PatFocus(1).PatSelected(3).PatDown(1).PatDisable(1).AnimeWait(3).AnimeType(batRoundtrip)
      .OnClick(ZO_HANDLER(U::MesAutoClick));
  b.Btn(MesSkip, "MesSkip").Parent("MesFrame").At(525, 96).Size(17, 17).Picture("MesSkip.png").NumBlock(7)
      .PatFocus(1).PatSelected(3).PatDown(1).PatDisable(1).AnimeWait(3).AnimeType(batRoundtrip)
      .OnClick(ZO_HANDLER(U::MesSkipClick));
  b.Btn(MesWait, "MesWait").Root("adventure panel").At(612, 452).Size(20, 20).Picture("MesWait.png")
      .PatNormal(7).AnimeWait(3).Hidden().NoMouse();
  b.Panel(NovelWin, "NovelWin").Root("adventure panel").At(0, 0).Size(640, 480)
      .OnDraw(ZO_HANDLER(U::NovelWinDraw)).OnMouseDown(ZO_HANDLER(U::NovelWinMouseDown));
  b.Panel(NovelText, "NovelText").Parent("NovelWin").At(60, 48).Size(520, 380).NoMouse();
  b.Btn(NovelWait, "NovelWait").Parent("NovelWin").At(560, 408).Size(20, 20).Picture("MesWait.png")
      .PatNormal(7).AnimeWait(3).Hidden().NoMouse();
  b.Panel(BacklogBar, "BacklogBar").Parent("NovelWin").At(584, 68).Size(20, 340).Picture("BacklogBar.png")
      .Hidden().OnMouseDown(ZO_HANDLER(U::BacklogBarMouseDown)).OnMouseMove(ZO_HANDLER(U::BacklogBarMouseMove));
  b.Btn(BacklogPos, "BacklogPos").Parent("BacklogBar").At(1, 0).Size(18, 18).Picture("BacklogPos.png").NoMouse();
  b.Btn(BacklogUp, "BacklogUp").Parent("NovelWin").At(584, 48).Size(20, 20).Picture("BacklogUp.png").Hidden()
      .OnClick(ZO_HANDLER(U::BacklogUpClick));
  b.Btn(BacklogDown, "BacklogDown").Parent("NovelWin").At(584, 408).Size(20, 20).Picture("BacklogDown.png")
      .Hidden().OnClick(ZO_HANDLER(U::BacklogDownClick));
  TFont makerFont;
  makerFont.Name = kMakerFont;
  makerFont.Height = -24;
  makerFont.Pitch = fpFixed;
  makerFont.Charset = kShiftJisCharset;
  b.Text(MesTextMaker, "MesTextMaker").Size(520, 20).AntiAliase(true).FontSize(20).Font(makerFont)
      .OnCreate(ZO_HANDLER(U::MesTextMakerCreate)).OnRelease(ZO_HANDLER(U::MesTextMakerRelease));
  DeclareSubWindows();

  mes_.root_ = MesWin;
  mes_.text_ = MesText;
  mes_.wait_ = MesWait;
  novel_.root_ = NovelWin;
  novel_.text_ = NovelText;
  novel_.wait_ = NovelWait;
}

bool TSubWinUnit::MakeTextPlane(TZoRGBPanel* panel, uint32_t colour) {
  if (!CreateBlankPanelPicture(panel, 1)) return false;
  TZoRGBBits* image = panel->Image();
  image->BoxFill(0, 0, image->Width() - 1, image->Height() - 1, image->TZoRGBtoPixel(TZoRGB(colour)));
  // A new plane is opaque; an empty window must show nothing.
  panel->Alpha()->Fill(0);
  panel->SetModify();
  return true;
}

TZoAlpha* TSubWinUnit::MakeWorkPlane() {
  TZoAlpha* plane = MemMan->CreateVCL<TZoAlpha>();
  if (plane == nullptr) return nullptr;
  plane->SetWidth(TTextWindow::kTextWidth);
  plane->SetHeight(TTextWindow::kLineRows);
  if (!plane->Create()) {
    MemMan->Delete(plane);
    return nullptr;
  }
  plane->Fill(0);
  return plane;
}

bool TSubWinUnit::Setup(TFileMan* files) {
  if (IsCreated()) Release();
  if (record_ == nullptr) return false;
  TScreenModule::Setup(files);
  bool ok = true;
  MesTextMaker->SetCreated(true);
  ok = MesTextMaker->BufferMade() && ok;
  for (TZoRGBPanel* root : {MesWin, static_cast<TZoRGBPanel*>(MesWait), NovelWin})
    ok = root->AllCreate() && ok;
  ok = SetupSubWindows() && ok;
  ok = MakeTextPlane(MesText, TNovelWindow::kWhite) && ok;
  ok = MakeTextPlane(NovelText, TNovelWindow::kWhite) && ok;
  mes_.work_ = MakeWorkPlane();
  novel_.work_ = MakeWorkPlane();
  ok = mes_.work_ != nullptr && novel_.work_ != nullptr && ok;
  if (!ok) {
    Release();
    return false;
  }
  for (TTextWindow* w : {static_cast<TTextWindow*>(&mes_), static_cast<TTextWindow*>(&novel_)}) {
    w->Reset();
    w->SetPanelsVisible(false);
    w->state_ = wsIdle;
    w->UpdateClickCursor();
  }
  novel_.colour_ = false;
  novel_.SetBacklogRange(0);
  return true;
}

void TSubWinUnit::ReleasePictures() {
  for (TZoRGBPanel* p : {MesText, NovelText}) FreePanelPicture(p);
  MemMan->Delete(mes_.work_);
  MemMan->Delete(novel_.work_);
}

void TSubWinUnit::Release() {
  ReleaseSubWindows();
  ReleasePictures();
  for (TZoRGBPanel* root : {MesWin, static_cast<TZoRGBPanel*>(MesWait), NovelWin}) root->AllRelease();
  MesTextMaker->SetCreated(false);
  mes_.state_ = wsNone;
  novel_.state_ = wsNone;
  TScreenModule::Release();
}

void TSubWinUnit::Attach(TZoRGBPanel* panel) {
  if (panel == nullptr) return;
  Detach();
  for (TZoRGBPanel* root : AttachOrder()) root->SetParent(panel);
  attachedTo_ = panel;
}

void TSubWinUnit::Detach() {
  if (attachedTo_ == nullptr) return;
  for (TZoRGBPanel* root : AttachOrder())
    if (root->Parent() == attachedTo_) root->SetParent(nullptr);
  attachedTo_ = nullptr;
}

TZoAlpha* TSubWinUnit::RenderText(const AnsiString& line) {
  if (!MesTextMaker->BufferMade()) return nullptr;
  MesTextMaker->SetText(line);
  return MesTextMaker->AlphaBuffer();
}

void TSubWinUnit::SetTransparency(int percent) {
  percent = std::clamp(percent, 0, 100);
  transparency_ = (100 - percent) * 128 / 100;
  MesBack->SetModify();
}

void TSubWinUnit::SetButtons(bool autoMode, bool skipMode) {
  MesAuto->SetSelected(autoMode);
  MesSkip->SetSelected(skipMode);
}

void TSubWinUnit::SetRainStrip(int intensity) {
  if (intensity < 0 || intensity > 255) return;
  MesRain->SetSizeX(intensity * 2 + 30);
}

void TSubWinUnit::SetMesCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle,
                                  TSubWinCallback look, TSubWinCallback autoMode, TSubWinCallback skip) {
  mes_.SetCallbacks(std::move(left), std::move(right), std::move(middle));
  look_ = std::move(look);
  auto_ = std::move(autoMode);
  skip_ = std::move(skip);
}

void TSubWinUnit::SetNovelCallbacks(TSubWinCallback left, TSubWinCallback right, TSubWinCallback middle,
                                    TSubWinCallback backlogBar) {
  novel_.SetCallbacks(std::move(left), std::move(right), std::move(middle));
  novel_.SetBacklogCallback(std::move(backlogBar));
}

void TSubWinUnit::MesWinMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) { mes_.MouseDown(Button); }

void TSubWinUnit::NovelWinMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  novel_.MouseDown(Button);
}

void TSubWinUnit::MesLookClick(TObject*) {
  if (look_) look_();
}

void TSubWinUnit::MesAutoClick(TObject*) {
  if (auto_) auto_();
}

void TSubWinUnit::MesSkipClick(TObject*) {
  if (skip_) skip_();
}

bool TSubWinUnit::DrawBanded(int cut, TZoRGBPanel* panel, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX,
                             int DY, int level) {
  TZoRGBBits* image = panel->Image();
  if (image == nullptr || !image->Created() || dest == nullptr) return true;
  const int top = std::max(SY, cut);
  const int bottom = std::min(SY + DY, kFrameHeight - cut);
  if (bottom <= top || level <= 0) return true;
  const int y = Y + (top - SY);
  const int frameTop = panel->BlockIndex() * panel->SizeY();
  TZoAlpha* alpha = panel->Alpha();
  if (alpha != nullptr && level >= 128)
    dest->DrawAlphaMask(X, y, image, SX, frameTop + top, DX, bottom - top, alpha);
  else if (alpha != nullptr)
    dest->DrawDoubleAlphaMask(X, y, image, SX, frameTop + top, DX, bottom - top, alpha, level);
  else if (level >= 128)
    dest->Draw(X, y, image, SX, frameTop + top, DX, bottom - top);
  else
    dest->AlphaBlend(X, y, dest, X, y, image, SX, frameTop + top, DX, bottom - top, level);
  return true;
}

bool TSubWinUnit::MesBackDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  return DrawBanded(mes_.BandCut(kFrameHeight), MesBack, DestBits, X, Y, SX, SY, DX, DY, transparency_);
}

bool TSubWinUnit::MesFrameDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  return DrawBanded(mes_.BandCut(kFrameHeight), MesFrame, DestBits, X, Y, SX, SY, DX, DY, 128);
}

bool TSubWinUnit::NovelWinDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int, int, int DX, int DY) {
  if (DestBits == nullptr || DX <= 0 || DY <= 0) return true;
  int v = 64;
  if (novel_.state_ == wsOpening) v = 128 - (TTextWindow::kOpenFrames - novel_.counter_) * 64 / 5;
  if (novel_.state_ == wsClosing) v = 128 - novel_.counter_ * 64 / 5;
  const uint32_t tone = uint32_t(v) * 0x010101u;
  DestBits->ToneChange(X, Y, X + DX - 1, Y + DY - 1, tone);
  return true;
}

void TSubWinUnit::BacklogBarMouseDown(TObject*, TMouseButton Button, TShiftState, int, int Y) {
  if (Button == mbLeft) novel_.BarAt(Y);
}

void TSubWinUnit::BacklogBarMouseMove(TObject*, TShiftState Shift, int, int Y) {
  if (Shift.Contains(ssLeft)) novel_.BarAt(Y);
}

void TSubWinUnit::BacklogUpClick(TObject*) {
  if (novel_.range_ <= 0) return;
  novel_.SetBacklogPos(novel_.position_ - 1);
  if (novel_.bar_) novel_.bar_();
}

void TSubWinUnit::BacklogDownClick(TObject*) {
  if (novel_.range_ <= 0) return;
  novel_.SetBacklogPos(novel_.position_ + 1);
  if (novel_.bar_) novel_.bar_();
}

void TSubWinUnit::MesTextMakerCreate(TObject*) {
  if (!MesTextMaker->MakeBuffer(PixelBytes.load() == 3 ? pf24_888 : pf32_888))
    throw Exception("MesTextMaker: no buffer");
}

void TSubWinUnit::MesTextMakerRelease(TObject*) { MesTextMaker->ReleaseBuffer(); }

// ------------------------------------------------------ the other windows

namespace {

constexpr int kSlideFrames = 4;
constexpr int kTicksPerMinute = 1800;
constexpr int kColonCycle = 30;
constexpr int kColonShown = 15;
constexpr int kDaysInYear = 365;
constexpr int64_t kYearTicks = int64_t(kDaysInYear) * 24 * 60 * kTicksPerMinute;
// Catching up further than this runs backwards in story time: snap.
constexpr int64_t kLongestCatchUp = int64_t(182) * 24 * 60 * kTicksPerMinute;
constexpr int kPlaceTop = 65;
constexpr int kPlaceSlideFrames = 8;
constexpr int kPlaceHoldFrames = 60;
constexpr int kMenuSteps = 12;
constexpr int kMenuLeft = 190;
constexpr int kMenuOut = -180;
constexpr int kSelTop = 14;

}  // namespace

void TSubWinUnit::DeclareSubWindows() {
  using U = TSubWinUnit;
  TPanelBuilder<U> b(this);
  b.Panel(SelWin, "SelWin").Root("adventure panel").At(50, 180).Size(540, 120).Picture("SelWindow.png").Hidden()
      .OnDraw(ZO_HANDLER(U::SelWinDraw)).OnMouseDown(ZO_HANDLER(U::SelWinMouseDown));
  b.Panel(SelCur, "SelCur").Parent("SelWin").At(10, 14).Size(520, 20).Picture("SelCursor.png").NoMouse();
  b.Panel(SelText, "SelText").Parent("SelWin").At(10, 14).Size(520, 92)
      .OnMouseMove(ZO_HANDLER(U::SelTextMouseMove)).OnMouseDown(ZO_HANDLER(U::SelTextMouseDown));
  b.Panel(DateWin, "DateWin").Root("adventure panel").At(0, 0).Size(83, 40).Hidden().NoMouse();
  b.Panel(Month1, "Month1").Parent("DateWin").At(0, 1).Size(26, 24).Picture("CalDateNum.png").NumBlock(10);
  b.Panel(Month2, "Month2").Parent("DateWin").At(16, 1).Size(26, 24).NumBlock(10);
  b.Panel(DateSep, "DateSep").Parent("DateWin").At(32, 0).Size(19, 26).Picture("CalSlash.png");
  b.Panel(Day1, "Day1").Parent("DateWin").At(41, 1).Size(26, 24).NumBlock(10);
  b.Panel(Day2, "Day2").Parent("DateWin").At(57, 1).Size(26, 24).NumBlock(10);
  b.Panel(Week, "Week").Parent("DateWin").At(1, 26).Size(80, 14).Picture("CalWeek.png").NumBlock(7);
  b.Panel(TimeWin, "TimeWin").Root("adventure panel").At(560, 0).Size(81, 26).Hidden().NoMouse();
  b.Panel(Hour1, "Hour1").Parent("TimeWin").At(0, 0).Size(22, 26).Picture("CalTimeNum.png").NumBlock(10);
  b.Panel(Hour2, "Hour2").Parent("TimeWin").At(16, 0).Size(22, 26).NumBlock(10);
  b.Panel(TimeSep, "TimeSep").Parent("TimeWin").At(35, 2).Size(11, 21).Picture("CalColon.png");
  b.Panel(Min1, "Min1").Parent("TimeWin").At(43, 0).Size(22, 26).NumBlock(10);
  b.Panel(Min2, "Min2").Parent("TimeWin").At(59, 0).Size(22, 26).NumBlock(10);
  b.Panel(PlaceWin, "PlaceWin").Root("adventure panel").Hidden().NoMouse();
  b.Panel(MenuWin, "MenuWin").Root("adventure panel").At(0, 0).Size(640, 480).Hidden()
      .OnMouseDown(ZO_HANDLER(U::MenuMouseDown));
  for (int i = 0; i < kMenuItems; ++i)
    b.Btn(MenuBtn[i], FormatStr("MenuBtn%d", i + 1)).Parent("MenuWin").Tag(i).Index(i)
        .At(kMenuLeft + 10 * i, 100 + 32 * i).Size(180, 24).Picture(FormatStr("Menu%02d.png", i + 1)).NumBlock(5)
        .PatFocus(3).PatDisable(1).AnimeWait(4).OnClick(ZO_HANDLER(U::MenuBtnClick))
        .OnMouseDown(ZO_HANDLER(U::MenuMouseDown)).OnMouseEnter(ZO_HANDLER(U::MenuMouseEnter))
        .OnMouseLeave(ZO_HANDLER(U::MenuMouseLeave));
}

bool TSubWinUnit::SetupSubWindows() {
  bool ok = true;
  for (TZoRGBPanel* root : {SelWin, DateWin, TimeWin, PlaceWin, MenuWin}) ok = root->AllCreate() && ok;
  ok = MakeTextPlane(SelText, TNovelWindow::kWhite) && ok;
  // The digits without a strip of their own show their first digit's.
  for (auto [sharer, owner] : {std::pair{Month2, Month1}, std::pair{Day1, Month1}, std::pair{Day2, Month1},
                               std::pair{Hour2, Hour1}, std::pair{Min1, Hour1}, std::pair{Min2, Hour1}}) {
    sharer->SetImage(owner->Image());
    sharer->SetAlpha(owner->Alpha());
    sharer->SetMaskMode(owner->MaskMode());
  }
  if (!ok) return false;
  std::memset(choice_, 0, sizeof choice_);
  for (bool& o : offered_) o = false;
  offered_[0] = true;
  highlight_ = 0;
  selState_ = dateState_ = timeState_ = placeState_ = menuState_ = wsIdle;
  for (TZoRGBPanel* root : {SelWin, DateWin, TimeWin, PlaceWin, MenuWin}) root->SetVisible(false);
  menuResult_ = menuFocus_ = -1;
  menuStep_ = 0;
  colonCount_ = 0;
  return true;
}

void TSubWinUnit::ReleaseSubWindows() {
  // The sharers let go of the strips before their owners free them.
  for (TZoRGBPanel* sharer : {Month2, Day1, Day2, Hour2, Min1, Min2}) {
    sharer->SetImage(nullptr);
    sharer->SetAlpha(nullptr);
  }
  FreePanelPicture(SelText);
  FreePlacePicture();
  for (TZoRGBPanel* root : {SelWin, DateWin, TimeWin, PlaceWin, MenuWin}) root->AllRelease();
  selState_ = dateState_ = timeState_ = placeState_ = menuState_ = wsNone;
}

std::vector<TZoRGBPanel*> TSubWinUnit::AttachOrder() const {
  return {DateWin, TimeWin, PlaceWin, MesWin, MesWait, NovelWin, SelWin, MenuWin};
}

void TSubWinUnit::FrameUpdate(int ticks, bool skipping) {
  mes_.FrameUpdate(ticks, skipping);
  novel_.FrameUpdate(ticks, skipping);
  SelFrameUpdate(skipping);
  DateTimeFrameUpdate(ticks, skipping);
  PlaceFrameUpdate(skipping);
  MenuFrameUpdate();
}

// Selection window.

AnsiString TSubWinUnit::Choice(int i) const { return i >= 0 && i < kChoices ? AnsiString(choice_[i]) : AnsiString(); }

void TSubWinUnit::RenderChoice(int i) {
  TZoAlpha* plane = SelText->Alpha();
  if (plane == nullptr || !plane->Created()) return;
  // A choice clears only its own rows, so choices may be set in any order.
  const int top = i * TTextWindow::kLinePitch;
  const int bottom = std::min(top + TTextWindow::kLinePitch, plane->Height());
  if (top >= bottom) return;
  plane->BoxFill(0, top, plane->Width() - 1, bottom - 1, 0);
  SelText->SetModifyRect(TZoRect{0, top, plane->Width(), bottom});
  if (choice_[i][0] == 0) return;
  TZoAlpha* glyphs = RenderText(choice_[i]);
  if (glyphs == nullptr) return;
  plane->Draw(0, top, glyphs, 0, 0, std::min(glyphs->Width(), plane->Width()), std::min(glyphs->Height(), bottom - top));
}

void TSubWinUnit::ClearChoices() {
  std::memset(choice_, 0, sizeof choice_);
  for (bool& o : offered_) o = false;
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
  offered_[i] = i == 0 || !cut.empty();
  RenderChoice(i);
}

void TSubWinUnit::SetHighlight(int i) {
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
  if (selCounter_ <= 0) {
    selCounter_ = 0;
    if (selState_ == wsClosing) SelWin->SetVisible(false);
    selState_ = wsIdle;
  }
  SelWin->SetModify();
}

bool TSubWinUnit::SelWinDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  int cut = 0;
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
  if (Button == mbRight) {
    if (selRight_) selRight_();
    return;
  }
  if (Button == mbMiddle) {
    if (selMiddle_) selMiddle_();
    return;
  }
  const int row = ChoiceAt(Y);
  if (selState_ == wsIdle && Offered(row)) {
    SetHighlight(row);
    if (selChoice_) selChoice_();
  } else if (selLeft_) {
    selLeft_();
  }
}

// Date and time windows.

void TSubWinUnit::PlaceDate() {
  const int k = dateState_ == wsOpening ? dateCounter_ : dateState_ == wsClosing ? kSlideFrames - dateCounter_ : 0;
  DateWin->SetOffsetX(-DateWin->SizeX() * k / kSlideFrames);
  DateWin->SetOffsetY(-DateWin->SizeY() * k / kSlideFrames);
}

void TSubWinUnit::PlaceTime() {
  const int w = TimeWin->SizeX(), h = TimeWin->SizeY();
  const int k = timeState_ == wsOpening ? timeCounter_ : timeState_ == wsClosing ? kSlideFrames - timeCounter_ : 0;
  TimeWin->SetOffsetX(kScreenWidth - w * (kSlideFrames - k) / kSlideFrames);
  TimeWin->SetOffsetY(-h * k / kSlideFrames);
}

namespace {

// Starts, reverses or finishes a slide of a corner window.
template <class Place>
void Slide(TZoRGBPanel* win, uint8_t& state, int& counter, bool in, bool immediate, Place place) {
  if (immediate) {
    state = wsIdle;
    win->SetVisible(in);
    place();
    return;
  }
  const uint8_t towards = in ? wsOpening : wsClosing;
  const uint8_t away = in ? wsClosing : wsOpening;
  if (state == away) {
    state = towards;
    counter = kSlideFrames - counter;
  } else if (state == wsIdle && win->Visible() != in) {
    state = towards;
    counter = kSlideFrames;
    win->SetVisible(true);
  } else {
    return;
  }
  place();
}

// One frame of a slide; true when it ended.
template <class Place>
void SlideStep(TZoRGBPanel* win, uint8_t& state, int& counter, bool skipping, Place place) {
  if (state != wsOpening && state != wsClosing) return;
  counter = skipping ? 0 : counter - 1;
  if (counter <= 0) {
    counter = 0;
    if (state == wsClosing) win->SetVisible(false);
    state = wsIdle;
  }
  place();
}

}  // namespace

void TSubWinUnit::ShowDate(bool immediate) { Slide(DateWin, dateState_, dateCounter_, true, immediate, [this] { PlaceDate(); }); }
void TSubWinUnit::HideDate(bool immediate) { Slide(DateWin, dateState_, dateCounter_, false, immediate, [this] { PlaceDate(); }); }
void TSubWinUnit::ShowTime(bool immediate) { Slide(TimeWin, timeState_, timeCounter_, true, immediate, [this] { PlaceTime(); }); }
void TSubWinUnit::HideTime(bool immediate) { Slide(TimeWin, timeState_, timeCounter_, false, immediate, [this] { PlaceTime(); }); }

TSubWinUnit::TClock TSubWinUnit::StoryClock() const {
  const TGameData& g = Record();
  TClock c;
  c.month = g.Month;
  c.day = g.Day;
  c.hour = g.Hour;
  c.minute = g.Minute;
  c.sub = int32_t(std::clamp<int64_t>(int64_t(g.Msec) * 3 / 100, 0, kTicksPerMinute - 1));
  return c;
}

bool TSubWinUnit::ClockIndex(const TClock& c, int64_t& index) {
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > DaysIn(c.month) || c.hour < 0 || c.hour > 23 ||
      c.minute < 0 || c.minute > 59 || c.sub < 0 || c.sub >= kTicksPerMinute)
    return false;
  int64_t day = c.day - 1;
  for (int m = 1; m < c.month; ++m) day += DaysIn(m);
  index = ((day * 24 + c.hour) * 60 + c.minute) * kTicksPerMinute + c.sub;
  return true;
}

TSubWinUnit::TClock TSubWinUnit::ClockAt(int64_t index) {
  index %= kYearTicks;
  if (index < 0) index += kYearTicks;
  TClock c;
  c.sub = int32_t(index % kTicksPerMinute);
  index /= kTicksPerMinute;
  c.minute = int(index % 60);
  index /= 60;
  c.hour = int(index % 24);
  int day = int(index / 24);
  c.month = 1;
  while (c.month < 12 && day >= DaysIn(c.month)) day -= DaysIn(c.month++);
  c.day = day + 1;
  return c;
}

void TSubWinUnit::ShowDigits() {
  Month1->SetBlockIndex(shown_.month / 10);
  Month2->SetBlockIndex(shown_.month % 10);
  Day1->SetBlockIndex(shown_.day / 10);
  Day2->SetBlockIndex(shown_.day % 10);
  Week->SetBlockIndex(GetWeekday(shown_.month, shown_.day));
  Hour1->SetBlockIndex(shown_.hour / 10);
  Hour2->SetBlockIndex(shown_.hour % 10);
  Min1->SetBlockIndex(shown_.minute / 10);
  Min2->SetBlockIndex(shown_.minute % 10);
}

void TSubWinUnit::SnapClock() {
  int64_t index = 0;
  const TClock story = StoryClock();
  if (!ClockIndex(story, index)) return;
  shown_ = story;
  ShowDigits();
}

void TSubWinUnit::DateTimeFrameUpdate(int ticks, bool skipping) {
  ticks = std::max(ticks, 0);
  SlideStep(DateWin, dateState_, dateCounter_, skipping, [this] { PlaceDate(); });
  SlideStep(TimeWin, timeState_, timeCounter_, skipping, [this] { PlaceTime(); });

  int64_t story = 0, shown = 0;
  const TClock target = StoryClock();
  if (ClockIndex(target, story)) {
    if (!ClockIndex(shown_, shown)) {
      SnapClock();
    } else if (story != shown) {
      const int64_t ahead = ((story - shown) % kYearTicks + kYearTicks) % kYearTicks;
      // The display only runs forward; a clock set back would take most
      // of a year to come round, so it jumps instead.
      if (ahead > kLongestCatchUp || ticks >= ahead) {
        SnapClock();
      } else if (ticks > 0) {
        shown_ = ClockAt(shown + ticks);
        ShowDigits();
      }
    }
  }

  colonCount_ = int((int64_t(colonCount_) + ticks) % kColonCycle);
  TimeSep->SetVisible(colonCount_ < kColonShown);
}

// Place-name window.

void TSubWinUnit::FreePlacePicture() {
  if (PlaceWin->Image() != nullptr || PlaceWin->Alpha() != nullptr) FreePanelPicture(PlaceWin);
  PlaceWin->SetVisible(false);
}

void TSubWinUnit::ShowPlaceName(int n) {
  FreePlacePicture();
  placeState_ = wsIdle;
  const AnsiString name = FormatStr("AvgPlace%02d.png", n);
  if (Files() == nullptr || n < 0 || !Files()->FileIsExist(name) || !LoadPanelPicture(PlaceWin, name, Files())) {
    FreePlacePicture();
    return;
  }
  PlaceWin->SetOffsetY(kPlaceTop);
  PlaceWin->SetOffsetX(-PlaceWin->SizeX());
  placeCounter_ = kPlaceSlideFrames;
  placeState_ = wsOpening;
  PlaceWin->SetVisible(true);
}

void TSubWinUnit::HidePlaceName() {
  FreePlacePicture();
  placeState_ = wsIdle;
}

void TSubWinUnit::PlaceFrameUpdate(bool skipping) {
  const int span = PlaceWin->SizeX() + kPlaceTop;
  switch (placeState_) {
    case wsOpening:
      placeCounter_ = skipping ? 0 : placeCounter_ - 1;
      PlaceWin->SetOffsetX(kPlaceTop - span * placeCounter_ / kPlaceSlideFrames);
      if (placeCounter_ <= 0) {
        placeCounter_ = kPlaceHoldFrames;
        placeState_ = wsHolding;
      }
      break;
    case wsHolding:
      placeCounter_ = skipping ? 0 : placeCounter_ - 1;
      if (placeCounter_ <= 0) {
        placeCounter_ = kPlaceSlideFrames;
        placeState_ = wsClosing;
      }
      break;
    case wsClosing:
      placeCounter_ = skipping ? 0 : placeCounter_ - 1;
      PlaceWin->SetOffsetX(kPlaceTop - span * (kPlaceSlideFrames - placeCounter_) / kPlaceSlideFrames);
      if (placeCounter_ <= 0) HidePlaceName();
      break;
    default: break;
  }
}

// In-game menu.

void TSubWinUnit::PlaceMenuButtons(int step) {
  for (int i = 0; i < kMenuItems; ++i) {
    const int x = kMenuLeft + 10 * i + std::min(0, (step - 4 - i) * 100);
    MenuBtn[i]->SetOffsetX(std::max(x, kMenuOut));
  }
}

void TSubWinUnit::OpenMenu(bool immediate) {
  menuFocus_ = -1;
  MenuWin->SetVisible(true);
  if (immediate) {
    PlaceMenuButtons(kMenuSteps);
    menuState_ = wsIdle;
  } else {
    for (TZoRGBBtn* btn : MenuBtn) btn->SetOffsetX(kMenuOut);
    menuStep_ = 0;
    menuState_ = wsOpening;
  }
}

void TSubWinUnit::CloseMenu(bool immediate) {
  if (immediate) {
    MenuWin->SetVisible(false);
    menuState_ = wsIdle;
  } else {
    menuStep_ = 0;
    menuState_ = wsClosing;
  }
}

void TSubWinUnit::MenuFrameUpdate() {
  if (menuState_ == wsOpening) {
    if (menuStep_ >= kMenuSteps) {
      menuState_ = wsIdle;
      return;
    }
    PlaceMenuButtons(++menuStep_);
  } else if (menuState_ == wsClosing) {
    PlaceMenuButtons(kMenuSteps - ++menuStep_);
    if (menuStep_ >= kMenuSteps) {
      MenuWin->SetVisible(false);
      menuState_ = wsIdle;
    }
  }
}

void TSubWinUnit::EnableItem(int i, bool enabled) {
  if (i >= 0 && i < kMenuItems) MenuBtn[i]->SetEnabled(enabled);
}

bool TSubWinUnit::MenuUsable(int i) const {
  return i >= 0 && i < kMenuItems && MenuBtn[i]->Visible() && MenuBtn[i]->Enabled();
}

void TSubWinUnit::WarpToItem(int i) {
  int x = MenuBtn[i]->SizeX() - 8, y = 8;
  MenuBtn[i]->ClientToScreen(x, y);
  if (window_ != nullptr) window_->WarpMouse(x, y);
}

void TSubWinUnit::PlayMenuSe(const AnsiString& name) {
  if (window_ != nullptr) window_->PlaySystemSe(name, Files());
}

void TSubWinUnit::MenuFocusNext(int from) {
  for (int i = std::max(from, 0) + 1; i < kMenuItems; ++i) {
    if (MenuUsable(i)) {
      WarpToItem(i);
      return;
    }
  }
}

void TSubWinUnit::MenuKey(uint16_t key) {
  if (menuState_ != wsIdle || !MenuWin->Visible()) return;
  switch (key) {
    case plat::vk::kDown: MenuFocusNext(menuFocus_); break;
    case plat::vk::kUp: {
      if (menuFocus_ >= 0) {
        for (int i = menuFocus_ - 1; i >= 0; --i) {
          if (MenuUsable(i)) {
            WarpToItem(i);
            return;
          }
        }
      }
      MenuFocusNext(menuFocus_);
      break;
    }
    case plat::vk::kReturn:
    case plat::vk::kSpace:
      if (MenuUsable(menuFocus_)) MenuBtn[menuFocus_]->CallOnClick();
      break;
    case plat::vk::kEscape:
      menuResult_ = -1;
      if (menuClosed_) menuClosed_();
      break;
    default: break;
  }
}

void TSubWinUnit::MenuMouseDown(TObject*, TMouseButton Button, TShiftState, int, int) {
  if (Button != mbRight || menuState_ != wsIdle) return;
  menuResult_ = -1;
  if (menuClosed_) menuClosed_();
}

void TSubWinUnit::MenuBtnClick(TObject*, int index) {
  if (menuState_ != wsIdle || index < 0 || index >= kMenuItems) return;
  PlayMenuSe("SysSERain01.adp");
  menuResult_ = MenuBtn[index]->Tag();
  if (menuClosed_) menuClosed_();
}

void TSubWinUnit::MenuMouseEnter(TObject*, int index) {
  if (!MenuUsable(index)) return;
  PlayMenuSe("SysSERain02.adp");
  menuFocus_ = index;
}

void TSubWinUnit::MenuMouseLeave(TObject*, int index) {
  if (menuFocus_ == index) menuFocus_ = -1;
}
