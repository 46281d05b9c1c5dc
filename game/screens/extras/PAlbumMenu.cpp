// The album. Two small machines share the screen: the page fade, a step
// count that runs only while the album itself shows, and the viewer
// (album, opening, viewer, closing). While the viewer's transition runs
// the window draws it through the two draw hooks this screen installs;
// every way out of the viewer (the transition's end, a refused start,
// Exit during the closing fade, Release) goes through EndViewerEffect, so
// no hook, effect or hidden pointer outlives it.
//
// Every picture here is made at the game's depth, like every other
// picture of the game: Draw and AlphaBlend refuse pictures of another
// format, and the window draws the frame at that depth.
#include "game/screens/extras/PAlbumMenu.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"

namespace {

const char* const kLeaveSe = "SysSERain04.adp";
const char* const kTable = "AlbumTbl.csv";
const char* const kAlbumPack = "EvBG.pak";
const char* const kAlbumFolder = "EvBG_Pak";

// The thumbnail grid.
constexpr int kGridLeft = 39;
constexpr int kGridTop = 73;
constexpr int kGridPitchX = 114;
constexpr int kGridPitchY = 88;

// The viewer's cross-fade.
constexpr uint8_t kCrossFade = 0;
// The scrambled pictures use the program's key.
constexpr int kProgramKey = 1;

// The system flags of the endings reached.
constexpr int kGoodEndFlags[] = {60, 59, 58, 56, 54, 52};
constexpr int kBadEndFlags[] = {57, 55, 53};

constexpr int kFullLevel = 128;
constexpr int kLevelSteps = 32;

int GridX(int position) { return kGridLeft + kGridPitchX * (position % TAlbumMenu::kColumns); }
int GridY(int position) { return kGridTop + kGridPitchY * (position / TAlbumMenu::kColumns); }

// A 106x80 picture at the game's depth; null when it cannot be made.
TZoRGBBits* MakeThumbImage() {
  TZoRGBBits* bits = MemMan->CreateVCL<TZoRGBBits>();
  if (bits == nullptr) return nullptr;
  bits->SetBitDepth(TBitDepth(PixelBytes.load()));
  bits->SetWidth(TAlbumMenu::kThumbWidth);
  bits->SetHeight(TAlbumMenu::kThumbHeight);
  if (!bits->Create()) MemMan->Delete(bits);
  return bits;
}

}  // namespace

TAlbumMenu::TAlbumMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TAlbumMenu;
  TPanelBuilder<S> b(this);
  b.Panel(AlbumPanel, "AlbumPanel").At(0, 0).Size(kScreenWidth, kScreenHeight);
  struct PageRow {
    TZoRGBBtn*& field;
    const char* name;
    int x;
    const char* picture;
    TPanelHandler<void (S::*)(TObject*)> click;
  };
  const PageRow pages[kPages] = {
      {PageBtn1, "PageBtn1", 202, "AlbumP1.png", ZO_HANDLER(S::PageBtn1Click)},
      {PageBtn2, "PageBtn2", 286, "AlbumP2.png", ZO_HANDLER(S::PageBtn2Click)},
      {PageBtn3, "PageBtn3", 370, "AlbumP3.png", ZO_HANDLER(S::PageBtn3Click)},
  };
  for (const PageRow& p : pages)
    b.Btn(p.field, p.name).Parent("AlbumPanel").At(p.x, 48).Size(46, 28).Picture(p.picture).NumBlock(10).PatFocus(7)
        .PatSelected(1).PatDisable(1).AnimeWait(4).OnClick(p.click);
  for (int i = 0; i < kPositions; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ThumbNail%02d", i + 1);
    b.Panel(ThumbNail[i], name).Parent("AlbumPanel").Tag(i).At(GridX(i), GridY(i)).Size(kThumbWidth, kThumbHeight)
        .OnMouseDown(ZO_HANDLER(S::ThumbNailMouseDown)).OnMouseEnter(ZO_HANDLER(S::ThumbNailMouseEnter))
        .OnDraw(ZO_HANDLER(S::ThumbNailDraw));
  }
  b.Panel(LightPanel, "LightPanel").Parent("AlbumPanel").Size(kThumbWidth, kThumbHeight).NoMouse().NumBlock(3)
      .Picture("AlbumHikari.png");
  b.Btn(ExitBtn, "ExitBtn").Parent("AlbumPanel").At(469, 434).Size(96, 28).Picture("AlbumBtnExit.png").NumBlock(4)
      .PatFocus(1).PatDown(1).PatDisable(1).OnClick(ZO_HANDLER(S::ExitBtnClick));
  // "AlbumNum.png" is GoodEndNum's; Setup lends it to the other three.
  b.Num(GoodEndNum, "GoodEndNum").Parent("AlbumPanel").At(315, 433).Size(8, 10).Column(1).Picture("AlbumNum.png");
  b.Num(GoodEndMax, "GoodEndMax").Parent("AlbumPanel").At(331, 433).Size(8, 10).Column(1).Number(6);
  b.Num(BadEndNum, "BadEndNum").Parent("AlbumPanel").At(315, 453).Size(8, 10).Column(1);
  b.Num(BadEndMax, "BadEndMax").Parent("AlbumPanel").At(331, 453).Size(8, 10).Column(1).Number(3);
  b.Panel(PicturePanel, "PicturePanel").Parent("AlbumPanel").At(0, 0).Size(kScreenWidth, kScreenHeight).Hidden()
      .OnMouseDown(ZO_HANDLER(S::PicturePanelMouseDown));
}

bool TAlbumMenu::Setup(TFileMan* files) {
  TScreenModule::Setup(files);
  auto fail = [this] {
    Release();
    return false;
  };

  albumFiles_ = MemMan->CreateVCL<TFileMan>();
  if (albumFiles_ == nullptr) return fail();
  if (!albumFiles_->InitPack(kAlbumPack)) albumFiles_->InitDir(kAlbumFolder);

  AlbumPanel->AllCreate();
  for (TZoRGBNum* n : {GoodEndMax, BadEndNum, BadEndMax}) {
    n->SetImage(GoodEndNum->Image());
    n->SetAlpha(GoodEndNum->Alpha());
    n->SetMaskMode(GoodEndNum->MaskMode());
  }
  if (!CreateBlankPanelPicture(AlbumPanel, 0)) return fail();
  for (int i = 0; i < kPositions; ++i) {
    images_[i] = MakeThumbImage();
    previous_[i] = MakeThumbImage();
    if (images_[i] == nullptr || previous_[i] == nullptr) return fail();
    ThumbNail[i]->SetMaskMode(3);
  }
  if (!CreateBlankPanelPicture(PicturePanel, 0)) return fail();
  return true;
}

void TAlbumMenu::Release() {
  if (viewerState_ != kAlbum) EndViewerEffect(true);
  FreeImages();
  FreePanelPicture(PicturePanel);
  FreePanelPicture(AlbumPanel);
  if (MemMan != nullptr) MemMan->Delete(albumFiles_);
  // The digits are GoodEndNum's, freed by its own release.
  for (TZoRGBNum* n : {GoodEndMax, BadEndNum, BadEndMax}) {
    n->SetImage(nullptr);
    n->SetAlpha(nullptr);
  }
  if (IsCreated()) AlbumPanel->AllRelease();
  TScreenModule::Release();
}

void TAlbumMenu::FreeImages() {
  if (MemMan == nullptr) return;
  for (int i = 0; i < kPositions; ++i) {
    MemMan->Delete(images_[i]);
    MemMan->Delete(previous_[i]);
    shown_[i] = previousShown_[i] = false;
  }
  fadeStep_ = -1;
}

void TAlbumMenu::LoadAlbumTable() {
  PicturePanel->SetVisible(false);

  int good = 0, bad = 0;
  for (int flag : kGoodEndFlags) good += SysData.GetFlag(flag) ? 1 : 0;
  for (int flag : kBadEndFlags) bad += SysData.GetFlag(flag) ? 1 : 0;
  GoodEndNum->SetNumber(good);
  BadEndNum->SetNumber(bad);

  TStream* table = Files() != nullptr ? Files()->Open(kTable) : nullptr;
  ReadAlbumTable(table, [](int flag) { return SysData.IsPictureSeen(flag); }, slots_);
  if (table != nullptr) Files()->Close(table);

  for (int i = 0; i < kPositions; ++i) shown_[i] = previousShown_[i] = false;
  page_ = -1;
  ShowPage(0);
}

void TAlbumMenu::ShowPage(int page) {
  const int old = page_;
  page_ = page;
  PageBtn1->SetSelected(page == 0);
  PageBtn2->SetSelected(page == 1);
  PageBtn3->SetSelected(page == 2);

  TZoRGBBits* back = AlbumPanel->Image();
  if ((page == 0 || page == 1) && (old == 2 || old == -1))
    LoadPictureInto(back, nullptr, "AlbumBG1.png", 0, 0, Files());
  else if (page == 2 && old != 2)
    LoadPictureInto(back, nullptr, "AlbumBG2.png", 0, 0, Files());
  AlbumPanel->SetModify();

  LightPanel->SetVisible(false);
  hover_ = -1;

  for (int i = 0; i < kPositions; ++i) {
    TZoRGBBits* image = images_[i];
    if (image == nullptr || previous_[i] == nullptr) continue;
    // A page changed during a fade fades in from the background alone.
    previousShown_[i] = shown_[i] && fadeStep_ < 0;
    if (previousShown_[i]) previous_[i]->Draw(0, 0, image, 0, 0, kThumbWidth, kThumbHeight);
    const int slot = page * kPositions + i;
    shown_[i] = slot < TAlbumSlots::kSlots && slots_.Counts[slot] > 0;
    if (!shown_[i]) continue;
    // A thumbnail that does not load shows black, never what the image
    // held for another slot.
    char name[32];
    std::snprintf(name, sizeof name, "AlbumEv%02d.bmp", slot + 1);
    image->Cls();
    if (!LoadPictureInto(image, nullptr, name, 0, 0, Files())) image->Cls();
  }
  fadeStep_ = 0;
}

void TAlbumMenu::UpdateFrame(int ticks) {
  if (viewerState_ == kOpening || viewerState_ == kClosing) {
    if (GameForm == nullptr) return;
    if (GameForm->IsEffectDone())
      EndViewerEffect(viewerState_ == kClosing);
    else
      GameForm->AdvanceEffect(ticks);
    return;
  }
  // The fade counts steps that bring ticks, not the ticks themselves.
  if (viewerState_ != kAlbum || ticks <= 0 || fadeStep_ < 0) return;
  if (++fadeStep_ >= kFadeSteps) fadeStep_ = -1;
  for (TZoRGBPanel* t : ThumbNail) t->SetModify();
}

int TAlbumMenu::FadeLevel(int position) const {
  const int start = position / kColumns + position % kColumns;
  return std::min(kLevelSteps, std::max(0, fadeStep_ - start)) * (kFullLevel / kLevelSteps);
}

bool TAlbumMenu::ThumbNailDraw(TObject* Sender, TZoRGBBits* Target, int X, int Y, int SX, int SY, int W, int H) {
  const int i = static_cast<TComponent*>(Sender)->Tag();
  if (i < 0 || i >= kPositions || images_[i] == nullptr || previous_[i] == nullptr) return true;
  TZoRGBBits* image = images_[i];
  TZoRGBBits* previous = previous_[i];
  if (fadeStep_ < 0) {
    if (shown_[i]) Target->Draw(X, Y, image, SX, SY, W, H);
    return true;
  }
  const int level = FadeLevel(i);
  if (shown_[i] && previousShown_[i])
    Target->AlphaBlend(X, Y, previous, SX, SY, image, SX, SY, W, H, level);
  else if (shown_[i])
    Target->AlphaBlend(X, Y, image, SX, SY, W, H, level);
  else if (previousShown_[i])
    Target->AlphaBlend(X, Y, previous, SX, SY, W, H, kFullLevel - level);
  return true;
}

void TAlbumMenu::ThumbNailMouseEnter(TObject* Sender) {
  if (viewerState_ != kAlbum) return;
  const int tag = static_cast<TComponent*>(Sender)->Tag();
  const int i = page_ * kPositions + tag < TAlbumSlots::kSlots ? tag : -1;
  if (i == hover_) return;
  hover_ = i;
  if (i >= 0) {
    LightPanel->SetOffsetX(GridX(i));
    LightPanel->SetOffsetY(GridY(i));
    LightPanel->SetVisible(true);
  } else {
    LightPanel->SetVisible(false);
  }
}

void TAlbumMenu::ThumbNailMouseDown(TObject* Sender, TMouseButton, TShiftState, int, int) {
  if (viewerState_ != kAlbum) return;
  const int slot = page_ * kPositions + static_cast<TComponent*>(Sender)->Tag();
  if (slot >= 0 && slot < TAlbumSlots::kSlots) OpenViewer(slot);
}

void TAlbumMenu::OpenViewer(int slot) {
  if (slot < 0 || slot >= TAlbumSlots::kSlots) return;
  viewerSlot_ = slot;
  if (slots_.Counts[slot] <= 0) return;
  if (GameForm != nullptr) GameForm->SetCursorKind(-1);
  viewerIndex_ = 0;
  ShowViewerPicture();
}

TZoRGBBits* TAlbumMenu::ScreenCopy() {
  TZoRGBBits* copy = CreateScreenBits();
  if (GameForm != nullptr) GameForm->CopyScreenTo(copy);
  return copy;
}

TZoRGBBits* TAlbumMenu::PanelPicture(TZoRGBPanel* panel) {
  TZoRGBBits* picture = CreateScreenBits();
  panel->Draw(picture);
  return picture;
}

void TAlbumMenu::ShowViewerPicture() {
  TZoRGBBits* picture = PicturePanel->Image();
  const int p = slots_.Pictures[viewerSlot_][viewerIndex_];
  if (picture != nullptr) {
    // Cleared first: a missing or smaller picture never shows the last one.
    picture->Cls();
    SetGnyKey(kProgramKey);
    for (const char* ext : {"bmp", "jpg", "png", "lzh"}) {
      char name[32];
      std::snprintf(name, sizeof name, "vlbg%03d.%s", p, ext);
      if (albumFiles_ == nullptr || !albumFiles_->FileIsExist(name)) continue;
      if (!LoadPictureInto(picture, nullptr, name, 0, 0, albumFiles_)) picture->Cls();
      break;
    }
    PicturePanel->SetModify();
  }

  TZoRGBBits* a = ScreenCopy();
  PicturePanel->SetVisible(true);
  TZoRGBBits* b = nullptr;
  try {
    b = PanelPicture(PicturePanel);
  } catch (...) {
    MemMan->Delete(a);
    throw;
  }
  StartViewerEffect(a, b, true);
}

void TAlbumMenu::PicturePanelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
  ++viewerIndex_;
  if (viewerIndex_ < slots_.Counts[viewerSlot_])
    ShowViewerPicture();
  else
    CloseViewer();
}

void TAlbumMenu::CloseViewer() {
  TZoRGBBits* a = ScreenCopy();
  hover_ = -1;
  LightPanel->SetVisible(false);
  PicturePanel->SetVisible(false);
  TZoRGBBits* b = nullptr;
  try {
    b = PanelPicture(AlbumPanel);
  } catch (...) {
    MemMan->Delete(a);
    throw;
  }
  StartViewerEffect(a, b, false);
}

void TAlbumMenu::StartViewerEffect(TZoRGBBits* a, TZoRGBBits* b, bool opening) {
  if (GameForm == nullptr || !GameForm->StartEffect(kCrossFade, a, b)) {
    // Refused: the pictures are still ours, and there is nothing to wait for.
    MemMan->Delete(a);
    MemMan->Delete(b);
    if (opening) {
      viewerState_ = kViewer;
    } else {
      viewerState_ = kClosing;
      EndViewerEffect(true);
    }
    return;
  }
  viewerState_ = opening ? kOpening : kClosing;
  TGameForm* form = GameForm;
  form->SetDrawHook([form](TZoRGBBits* target) { form->DrawEffect(target, nullptr); });
  form->SetDirtyDrawHook([form](TZoRGBBits* target, TZoRectSet& dirty) { form->DrawEffect(target, &dirty); });
  form->ResetFrameCounters();
}

void TAlbumMenu::EndViewerEffect(bool leaving) {
  if (GameForm != nullptr) {
    GameForm->SetDrawHook(nullptr);
    GameForm->SetDirtyDrawHook(nullptr);
    GameForm->EndEffect();
  }
  if (!leaving) {
    viewerState_ = kViewer;
    return;
  }
  if (GameForm != nullptr) GameForm->SetCursorKind(0);
  PicturePanel->SetVisible(false);
  // The screen may still show a frame of the transition: draw it whole.
  AlbumPanel->SetModify();
  viewerState_ = kAlbum;
}

void TAlbumMenu::PageBtn1Click(TObject*) {
  if (page_ != 0) ShowPage(0);
}

void TAlbumMenu::PageBtn2Click(TObject*) {
  if (page_ != 1) ShowPage(1);
}

void TAlbumMenu::PageBtn3Click(TObject*) {
  if (page_ != 2) ShowPage(2);
}

void TAlbumMenu::ExitBtnClick(TObject*) {
  // Leaving while the viewer's transition back runs: end it here, since
  // the runner takes the update hook that would have.
  if (viewerState_ != kAlbum) EndViewerEffect(true);
  PlaySe(kLeaveSe);
  NotifyMainThread(0);
}
