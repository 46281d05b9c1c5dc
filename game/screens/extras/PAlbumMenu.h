// TAlbumMenu, the album of the title: 45 thumbnail slots on three pages,
// each standing for up to 8 event pictures of the story, shown when at
// least one of them has been seen. A thumbnail opens a full-screen viewer
// that steps through the slot's seen pictures with a cross-fade at every
// change. Pages fade in as a diagonal wave; the ending counts sit at the
// bottom. The runner installs UpdateFrame as the window's update hook.
#pragma once

#include <cstdint>

#include "core/archives/Zofileman.h"
#include "game/screens/extras/AlbumTable.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"

class TAlbumMenu : public TScreenModule, public IAlbumMenu {
 public:
  static constexpr int kPositions = 20;
  static constexpr int kColumns = 5;
  static constexpr int kPages = 3;
  static constexpr int kThumbWidth = 106;
  static constexpr int kThumbHeight = 80;
  static constexpr int kFadeSteps = 40;

  // Viewer states.
  enum : uint8_t { kAlbum = 0, kOpening = 1, kViewer = 2, kClosing = 3 };

  explicit TAlbumMenu(TComponent* AOwner);

  // The panels, in the form's order.
  TZoRGBPanel* AlbumPanel = nullptr;
  TZoRGBBtn* PageBtn1 = nullptr;
  TZoRGBBtn* PageBtn2 = nullptr;
  TZoRGBBtn* PageBtn3 = nullptr;
  TZoRGBPanel* ThumbNail[kPositions] = {};  // ThumbNail01..ThumbNail20
  TZoRGBPanel* LightPanel = nullptr;
  TZoRGBBtn* ExitBtn = nullptr;
  TZoRGBNum* GoodEndNum = nullptr;
  TZoRGBNum* GoodEndMax = nullptr;
  TZoRGBNum* BadEndNum = nullptr;
  TZoRGBNum* BadEndMax = nullptr;
  TZoRGBPanel* PicturePanel = nullptr;

  // The album archive, the tree, the blank pictures of AlbumPanel and
  // PicturePanel and the 40 thumbnail images at the game's depth. False,
  // with everything it made freed, when any of them cannot be made.
  bool Setup(TFileMan* files) override;
  // Ends an open viewer as its closing transition would, then frees what
  // Setup made and releases the tree.
  void Release() override;
  TZoRGBPanel* Panel() override { return AlbumPanel; }
  // The ending counts, the slots from "AlbumTbl.csv" and the seen flags,
  // and page 0.
  void LoadAlbumTable() override;
  void UpdateFrame(int ticks) override;

  void ShowPage(int page);
  void OpenViewer(int slot);
  void ShowViewerPicture();
  void CloseViewer();

  const TAlbumSlots& Slots() const { return slots_; }
  int Page() const { return page_; }
  int Hover() const { return hover_; }
  int FadeStep() const { return fadeStep_; }
  uint8_t ViewerState() const { return viewerState_; }
  int ViewerSlot() const { return viewerSlot_; }
  int ViewerIndex() const { return viewerIndex_; }
  bool Shown(int position) const { return shown_[position]; }
  bool PreviousShown(int position) const { return previousShown_[position]; }
  TZoRGBBits* ThumbImage(int position) const { return images_[position]; }
  TZoRGBBits* PreviousImage(int position) const { return previous_[position]; }
  TFileMan* AlbumFiles() const { return albumFiles_; }

  // Handlers.
  void PageBtn1Click(TObject* Sender);
  void PageBtn2Click(TObject* Sender);
  void PageBtn3Click(TObject* Sender);
  void ThumbNailMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ThumbNailMouseEnter(TObject* Sender);
  bool ThumbNailDraw(TObject* Sender, TZoRGBBits* Target, int X, int Y, int SX, int SY, int W, int H);
  void PicturePanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ExitBtnClick(TObject* Sender);

 private:
  // Starts the cross-fade from a to b and installs the window's draw
  // hooks. A refused start frees both and moves straight to the state the
  // transition would have ended in.
  void StartViewerEffect(TZoRGBBits* a, TZoRGBBits* b, bool opening);
  // The end of a viewer transition: the draw hooks gone, the effect ended;
  // leaving also shows the pointer and hides the viewer.
  void EndViewerEffect(bool leaving);
  // The current screen, and a picture of the panel drawn alone.
  static TZoRGBBits* ScreenCopy();
  static TZoRGBBits* PanelPicture(TZoRGBPanel* panel);
  // The position's level of the fade, 0..128.
  int FadeLevel(int position) const;
  void FreeImages();

  TFileMan* albumFiles_ = nullptr;
  TAlbumSlots slots_;
  int page_ = -1;
  int hover_ = -1;
  TZoRGBBits* images_[kPositions] = {};
  TZoRGBBits* previous_[kPositions] = {};
  bool shown_[kPositions] = {};
  bool previousShown_[kPositions] = {};
  int fadeStep_ = -1;
  uint8_t viewerState_ = kAlbum;
  int viewerSlot_ = 0;
  int viewerIndex_ = 0;
};
