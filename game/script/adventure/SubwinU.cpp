// The window unit's own part: the panels of the message and novel windows
// and, through DeclareSubWindows, of every other window; the set-up that
// builds all their pictures and planes and the release that undoes it;
// the order the roots join the adventure panel; each frame's round of the
// windows; and the message and novel windows' settings and handlers.
#include "game/script/adventure/SubwinU.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "media/pixels/Zorgbbits.h"
#include "rtl/Sysutils.h"

// Each entry is one two-byte character followed by its NUL, which is why the inner size is 3.
const char TSubWinUnit::kNoLineStart[18][3] = {
    "\x81\x42", "\x81\x41", "\x81\x76", "\x81\x78", "\x81\x6A", "\x81\x7A", "\x81\x70", "\x81\x49", "\x81\x48",
    "\x82\xC1", "\x82\xE1", "\x82\xE3", "\x82\xE5", "\x82\x9F", "\x82\xA1", "\x82\xA3", "\x82\xA5", "\x82\xA7",
};

namespace {

// "ＭＳ ゴシック" in Shift-JIS.
constexpr const char* kMakerFont = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr uint8_t kShiftJisCharset = 128;

}  // namespace

// mes_ and novel_ keep a reference to this unit, so the unit must outlive them. Both are members,
// so it does. The builder fills each panel pointer field named in its first argument. MesWait and
// NovelWin are roots on the adventure panel rather than children of MesWin, so Setup, Release and
// AttachOrder handle them as separate roots.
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
  // This font is handed to the text maker. Its buffer is made later, by MesTextMakerCreate, once
  // Setup marks the maker created.
  TFont makerFont;
  makerFont.Name = kMakerFont;
  makerFont.Height = -24;
  makerFont.Pitch = fpFixed;
  makerFont.Charset = kShiftJisCharset;
  b.Text(MesTextMaker, "MesTextMaker").Size(520, 20).AntiAliase(true).FontSize(20).Font(makerFont)
      .OnCreate(ZO_HANDLER(U::MesTextMakerCreate)).OnRelease(ZO_HANDLER(U::MesTextMakerRelease));
  // The other windows are declared here, so that one builder pass names every panel before Setup
  // creates any of them.
  DeclareSubWindows();

  // The text windows reach their panels only through these pointers. This must run after the
  // builder has filled them.
  mes_.root_ = MesWin;
  mes_.text_ = MesText;
  mes_.wait_ = MesWait;
  novel_.root_ = NovelWin;
  novel_.text_ = NovelText;
  novel_.wait_ = NovelWait;
}

// Fills the whole picture with one colour and leaves the alpha plane to decide what shows. Returns
// false, without touching the picture, when it cannot be made.
bool TSubWinUnit::MakeTextPlane(TZoRGBPanel* panel, uint32_t colour) {
  if (!CreateBlankPanelPicture(panel, 1)) return false;
  TZoRGBBits* image = panel->Image();
  image->BoxFill(0, 0, image->Width() - 1, image->Height() - 1, image->TZoRGBtoPixel(TZoRGB(colour)));
  // A new plane is opaque; an empty window must show nothing.
  panel->Alpha()->Fill(0);
  panel->SetModify();
  return true;
}

// One line's worth of glyph coverage: 520 x 30 (kTextWidth x kLineRows), cleared to zero. If
// Create fails, the half-made plane is deleted here and null is returned.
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

// Any earlier set-up is released first, so calling Setup twice does not leak. Without a record
// from SetPorts it fails before building anything.
bool TSubWinUnit::Setup(TFileMan* files) {
  if (IsCreated()) Release();
  if (record_ == nullptr) return false;
  TScreenModule::Setup(files);
  bool ok = true;
  MesTextMaker->SetCreated(true);
  // ok is the right-hand operand throughout, so every step still runs after an earlier failure.
  // Release can then undo whatever was made.
  ok = MesTextMaker->BufferMade() && ok;
  // The cast gives the braced list a single element type, since MesWait is declared as a button.
  for (TZoRGBPanel* root : {MesWin, static_cast<TZoRGBPanel*>(MesWait), NovelWin})
    ok = root->AllCreate() && ok;
  ok = SetupSubWindows() && ok;
  ok = MakeTextPlane(MesText, TNovelWindow::kWhite) && ok;
  ok = MakeTextPlane(NovelText, TNovelWindow::kWhite) && ok;
  mes_.work_ = MakeWorkPlane();
  novel_.work_ = MakeWorkPlane();
  // Both planes are attempted before the check, so if only one fails, Release still deletes the
  // one that was made.
  ok = mes_.work_ != nullptr && novel_.work_ != nullptr && ok;
  if (!ok) {
    Release();
    return false;
  }
  // Only a fully built unit reaches this point. Each window starts empty, hidden and idle, so
  // IsBusy is false until it is shown or given text.
  for (TTextWindow* w : {static_cast<TTextWindow*>(&mes_), static_cast<TTextWindow*>(&novel_)}) {
    w->Reset();
    w->SetPanelsVisible(false);
    w->state_ = wsIdle;
    w->UpdateClickCursor();
  }
  // The novel window starts with white text and an empty backlog.
  novel_.colour_ = false;
  novel_.SetBacklogRange(0);
  return true;
}

// Frees only what MakeTextPlane and MakeWorkPlane made for the two text windows. The other
// pictures go with the roots' AllRelease.
void TSubWinUnit::ReleasePictures() {
  for (TZoRGBPanel* p : {MesText, NovelText}) FreePanelPicture(p);
  MemMan->Delete(mes_.work_);
  MemMan->Delete(novel_.work_);
}

void TSubWinUnit::Release() {
  // The sub-windows go first, because their sharer digits must drop their borrowed strips before
  // any owner frees them.
  ReleaseSubWindows();
  ReleasePictures();
  for (TZoRGBPanel* root : {MesWin, static_cast<TZoRGBPanel*>(MesWait), NovelWin}) root->AllRelease();
  MesTextMaker->SetCreated(false);
  // wsNone rather than wsIdle, so IsBusy reports true for a released window.
  mes_.state_ = wsNone;
  novel_.state_ = wsNone;
  TScreenModule::Release();
}

// Detaching first moves every root off any earlier panel, so the roots are never split across two
// parents. A null panel leaves the current attachment in place.
void TSubWinUnit::Attach(TZoRGBPanel* panel) {
  if (panel == nullptr) return;
  Detach();
  for (TZoRGBPanel* root : AttachOrder()) root->SetParent(panel);
  attachedTo_ = panel;
}

void TSubWinUnit::Detach() {
  // Only roots still parented to the attached panel are taken off it. A root moved elsewhere
  // meanwhile is left where it is.
  if (attachedTo_ == nullptr) return;
  for (TZoRGBPanel* root : AttachOrder())
    if (root->Parent() == attachedTo_) root->SetParent(nullptr);
  attachedTo_ = nullptr;
}

// Returns null until the maker's buffer exists, which is from Setup until Release. The returned
// plane is the maker's own and is overwritten by the next call.
TZoAlpha* TSubWinUnit::RenderText(const AnsiString& line) {
  if (!MesTextMaker->BufferMade()) return nullptr;
  MesTextMaker->SetText(line);
  return MesTextMaker->AlphaBuffer();
}

void TSubWinUnit::SetTransparency(int percent) {
  // Maps 0..100 percent onto a draw level of 128..0. For example, 0 gives 128 (opaque), 50 gives
  // 64, and 100 gives 0, which DrawBanded does not draw at all.
  percent = std::clamp(percent, 0, 100);
  transparency_ = (100 - percent) * 128 / 100;
  MesBack->SetModify();
}

void TSubWinUnit::SetButtons(bool autoMode, bool skipMode) {
  MesAuto->SetSelected(autoMode);
  MesSkip->SetSelected(skipMode);
}

void TSubWinUnit::SetRainStrip(int intensity) {
  // Values outside 0..255 are ignored. The width runs from 30 at 0 to 540 at 255, which is the
  // full width of the MesRain panel.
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

// Clips the requested rows SY..SY+DY to the band cut..kFrameHeight-cut. For example, with cut 20,
// SY 0 and DY 120, rows 20 to 100 are drawn at Y+20. Returns true in every case, including when
// nothing is drawn.
bool TSubWinUnit::DrawBanded(int cut, TZoRGBPanel* panel, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX,
                             int DY, int level) {
  TZoRGBBits* image = panel->Image();
  if (image == nullptr || !image->Created() || dest == nullptr) return true;
  const int top = std::max(SY, cut);
  const int bottom = std::min(SY + DY, kFrameHeight - cut);
  if (bottom <= top || level <= 0) return true;
  const int y = Y + (top - SY);
  // The picture's patterns sit one above another, so this offset selects the rows of the current
  // block.
  const int frameTop = panel->BlockIndex() * panel->SizeY();
  TZoAlpha* alpha = panel->Alpha();
  // Four paths: alpha mask at full level, alpha mask scaled by level, plain copy at full level, or
  // a blend with what dest already holds.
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
  // The back picture fades with the transparency setting, while the frame below is always drawn at
  // full level.
  return DrawBanded(mes_.BandCut(kFrameHeight), MesBack, DestBits, X, Y, SX, SY, DX, DY, transparency_);
}

bool TSubWinUnit::MesFrameDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int SX, int SY, int DX, int DY) {
  return DrawBanded(mes_.BandCut(kFrameHeight), MesFrame, DestBits, X, Y, SX, SY, DX, DY, 128);
}

// Darkens what lies beneath rather than drawing a picture, so SX and SY are not used. The tone is
// v repeated in each of the three colour bytes.
bool TSubWinUnit::NovelWinDraw(TObject*, TZoRGBBits* DestBits, int X, int Y, int, int, int DX, int DY) {
  if (DestBits == nullptr || DX <= 0 || DY <= 0) return true;
  int v = 64;
  // Opening: counter 5 gives 128 and counter 0 gives 64. Closing runs the other way: counter 0
  // gives 128 and counter 5 gives 64. Idle and every other state stay at 64.
  if (novel_.state_ == wsOpening) v = 128 - (TTextWindow::kOpenFrames - novel_.counter_) * 64 / 5;
  if (novel_.state_ == wsClosing) v = 128 - novel_.counter_ * 64 / 5;
  const uint32_t tone = uint32_t(v) * 0x010101u;
  DestBits->ToneChange(X, Y, X + DX - 1, Y + DY - 1, tone);
  return true;
}

void TSubWinUnit::BacklogBarMouseDown(TObject*, TMouseButton Button, TShiftState, int, int Y) {
  if (Button == mbLeft) novel_.BarAt(Y);
}

// Dragging with the left button held keeps moving the thumb. A plain move does nothing.
void TSubWinUnit::BacklogBarMouseMove(TObject*, TShiftState Shift, int, int Y) {
  if (Shift.Contains(ssLeft)) novel_.BarAt(Y);
}

void TSubWinUnit::BacklogUpClick(TObject*) {
  // With no backlog range the arrow does nothing and the callback is not heard. Otherwise the
  // position moves by one and the closure is told.
  if (novel_.range_ <= 0) return;
  novel_.SetBacklogPos(novel_.position_ - 1);
  if (novel_.bar_) novel_.bar_();
}

void TSubWinUnit::BacklogDownClick(TObject*) {
  if (novel_.range_ <= 0) return;
  novel_.SetBacklogPos(novel_.position_ + 1);
  if (novel_.bar_) novel_.bar_();
}

// The pixel format follows PixelBytes: 3 selects the 24-bit format and anything else the 32-bit
// one. Throwing is the only way this handler can report failure to make the buffer.
void TSubWinUnit::MesTextMakerCreate(TObject*) {
  if (!MesTextMaker->MakeBuffer(PixelBytes.load() == 3 ? pf24_888 : pf32_888))
    throw Exception("MesTextMaker: no buffer");
}

void TSubWinUnit::MesTextMakerRelease(TObject*) { MesTextMaker->ReleaseBuffer(); }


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
  // Month2, Day1 and Day2, like Hour2, Min1 and Min2, name no picture. SetupSubWindows lends them
  // the first digit's strip.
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
  // Button i is tagged and indexed i and placed at (190 + 10i, 100 + 32i). For example, button 0
  // sits at (190, 100) and button 8 at (270, 356), so the column steps right as it goes down.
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
    // The sharer points at the owner's image and alpha without owning them. ReleaseSubWindows must
    // therefore clear these pointers before the owners are released.
    sharer->SetImage(owner->Image());
    sharer->SetAlpha(owner->Alpha());
    sharer->SetMaskMode(owner->MaskMode());
  }
  // On failure, the state below is left untouched. Setup's Release is what tidies up.
  if (!ok) return false;
  std::memset(choice_, 0, sizeof choice_);
  for (bool& o : offered_) o = false;
  // Only the first choice is offered after set-up. The highlight starts on it, and the menu has no
  // result or focus (-1).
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
  // Later entries are drawn over earlier ones. This puts the menu on top and the clock windows
  // underneath everything else.
  return {DateWin, TimeWin, PlaceWin, MesWin, MesWait, NovelWin, SelWin, MenuWin};
}

void TSubWinUnit::FrameUpdate(int ticks, bool skipping) {
  // Windows are updated in a fixed order. Only the text windows and the clock receive ticks; the
  // others take only the skipping flag, and the menu takes nothing.
  mes_.FrameUpdate(ticks, skipping);
  novel_.FrameUpdate(ticks, skipping);
  SelFrameUpdate(skipping);
  DateTimeFrameUpdate(ticks, skipping);
  PlaceFrameUpdate(skipping);
  MenuFrameUpdate();
}
