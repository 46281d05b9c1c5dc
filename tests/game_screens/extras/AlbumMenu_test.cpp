#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/screens/extras/PAlbumMenu.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/records/Switches.h"
#include "game/shell/transitions/EffectRes.h"
#include "game/shell/window/MainThread.h"
#include "tests/game_screens/extras/ExtrasRig.h"
#include "tests/support/game/ShellRig.h"

namespace {

using extrastest::ExtrasTest;
using extrastest::PixelAt;

uint32_t PictureColour(const std::string& name) {
  const std::vector<zotest::ScreenPicture> rows = zotest::AlbumPictures();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].name == name) return zotest::ScreenPictureColour(i, 0);
  return 0;
}

// target + ((source - target) x level >> 7), per channel.
uint32_t Blend(uint32_t target, uint32_t source, int level) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const int t = int(target >> shift & 0xFF), s = int(source >> shift & 0xFF);
    out |= uint32_t(t + ((s - t) * level >> 7)) << shift;
  }
  return out;
}

// A point well inside the thumbnail of a position.
TPoint ThumbPoint(int position) { return {39 + 114 * (position % 5) + 50, 73 + 88 * (position / 5) + 40}; }

class AlbumMenuTest : public ExtrasTest {
 protected:
  std::vector<zotest::ScreenPicture> Pictures() const override { return zotest::AlbumPictures(); }
  void WriteScreenFiles() override { zotest::WriteAlbumThumbnails(Pak()); }
  void SetUp() override {
    ExtrasTest::SetUp();
    WriteFiles();
  }
  void TearDown() override {
    if (menu != nullptr) CloseAlbum();
    ExtrasTest::TearDown();
  }

  // The sample table, its viewer pictures and every one of them seen.
  void WriteFiles() {
    zotest::WriteAlbumTable(Pak(), zotest::SampleAlbumTable());
    zotest::WriteSampleViewer(Viewer());
    for (int flag = 0; flag <= 8; ++flag) SysData.SetPictureSeen(flag);
  }
  // Set up, the table loaded, attached, with the runner's update hook.
  void OpenAlbum() {
    menu = Open<TAlbumMenu>();
    menu->LoadAlbumTable();
    TAlbumMenu* m = menu;
    rig->Form()->SetUpdateHook([m](int ticks) { m->UpdateFrame(ticks); });
    rig->ClearEvents();
  }
  void CloseAlbum() {
    rig->Form()->SetUpdateHook(nullptr);
    Close(menu);
  }
  // The fade of the first page run out.
  void FadeIn() {
    for (int i = 0; i < TAlbumMenu::kFadeSteps && menu->FadeStep() >= 0; ++i) menu->UpdateFrame(1);
    ASSERT_EQ(menu->FadeStep(), -1);
  }
  bool TicksUntilState(uint8_t state, int maxTicks = 90) {
    for (int i = 0; i < maxTicks && menu->ViewerState() != state; ++i) rig->Ticks(1);
    return menu->ViewerState() == state;
  }
  // The next transition refused: the viewer goes straight on, as tests
  // that look only at its pictures want.
  void NoTransition() { rig->Form()->Effects().RefuseNextStart(); }
  void ClickThumb(int position) {
    const TPoint p = ThumbPoint(position);
    rig->ClickAt(p.x, p.y);
  }
  void HoverThumb(int position) {
    const TPoint p = ThumbPoint(position);
    rig->MoveTo(p.x, p.y);
  }
  uint32_t ViewerPixel(int x, int y) { return PixelAt(menu->PicturePanel->Image(), x, y); }
  // The picture a file decodes to, at (x, y).
  uint32_t FilePixel(const std::string& name, int x, int y) {
    TZoRGBBits* bits = nullptr;
    SetGnyKey(1);
    if (!LoadPicture(bits, nullptr, name, menu->AlbumFiles())) return 0xFFFFFFFFu;
    const uint32_t c = PixelAt(bits, x, y);
    MemMan->Delete(bits);
    return c;
  }

  TAlbumMenu* menu = nullptr;
};

// Transcribed from the form's table.
TEST_F(AlbumMenuTest, TreeFollowsTheForm) {
  menu = Open<TAlbumMenu>();
  const std::string pic = " OnCreate=PanelCreate OnRelease=PanelRelease";
  std::string want = "AlbumPanel TZoRGBPanel at=0,0 size=640x480\n";
  const int pageX[] = {202, 286, 370};
  for (int i = 1; i <= 3; ++i)
    want += "  PageBtn" + std::to_string(i) + " TZoRGBBtn at=" + std::to_string(pageX[i - 1]) +
            ",48 size=46x28 blocks=10 text=\"AlbumP" + std::to_string(i) + ".png\" pat=1/7/1/0/1 wait=4 OnClick=PageBtn" +
            std::to_string(i) + "Click" + pic + "\n";
  for (int i = 0; i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "ThumbNail%02d", i + 1);
    want += std::string("  ") + name + " TZoRGBPanel at=" + std::to_string(39 + 114 * (i % 5)) + "," +
            std::to_string(73 + 88 * (i / 5)) + " size=106x80" + (i > 0 ? " tag=" + std::to_string(i) : "") +
            " OnMouseDown=ThumbNailMouseDown OnMouseEnter=ThumbNailMouseEnter OnDraw=ThumbNailDraw\n";
  }
  want += "  LightPanel TZoRGBPanel at=0,0 size=106x80 nomouse blocks=3 text=\"AlbumHikari.png\"" + pic + "\n" +
          "  ExitBtn TZoRGBBtn at=469,434 size=96x28 blocks=4 text=\"AlbumBtnExit.png\" pat=1/1/0/1/1"
          " OnClick=ExitBtnClick" + pic + "\n" +
          "  GoodEndNum TZoRGBNum at=315,433 size=8x10 text=\"AlbumNum.png\"" + pic + "\n" +
          "  GoodEndMax TZoRGBNum at=331,433 size=8x10 number=6\n"
          "  BadEndNum TZoRGBNum at=315,453 size=8x10\n"
          "  BadEndMax TZoRGBNum at=331,453 size=8x10 number=3\n"
          "  PicturePanel TZoRGBPanel at=0,0 size=640x480 hidden OnMouseDown=PicturePanelMouseDown\n";
  EXPECT_EQ(menu->DumpTree(), want);
  EXPECT_EQ(menu->Panels().Entries().size(), 31u);
  for (TZoRGBPanel* t : menu->ThumbNail) EXPECT_EQ(t->MaskMode(), 3);
  // The digits are GoodEndNum's, lent to the other three.
  ASSERT_NE(menu->GoodEndNum->Image(), nullptr);
  for (TZoRGBNum* n : {menu->GoodEndMax, menu->BadEndNum, menu->BadEndMax}) {
    EXPECT_EQ(n->Image(), menu->GoodEndNum->Image());
    EXPECT_EQ(n->Alpha(), menu->GoodEndNum->Alpha());
  }
  EXPECT_NE(menu->AlbumPanel->Image(), nullptr);
  EXPECT_NE(menu->PicturePanel->Image(), nullptr);
}

TEST_F(AlbumMenuTest, TableSeenFlagsAndEndingCounts) {
  const struct {
    std::set<int> flags;
    int good, bad;
  } endings[] = {
      {{}, 0, 0},
      {{52, 54, 56, 58, 59, 60}, 6, 0},
      {{53, 55, 57}, 0, 3},
      {{51, 57, 60, 61}, 1, 1},
  };
  for (const auto& e : endings) {
    SCOPED_TRACE(e.good * 10 + e.bad);
    ResetGameRecords();
    for (int flag : e.flags) SysData.SetFlag(flag, true);
    for (int flag : {0, 2}) SysData.SetPictureSeen(flag);
    OpenAlbum();
    EXPECT_EQ(menu->GoodEndNum->Number(), e.good);
    EXPECT_EQ(menu->BadEndNum->Number(), e.bad);
    EXPECT_EQ(menu->GoodEndMax->Number(), 6);
    EXPECT_EQ(menu->BadEndMax->Number(), 3);
    // Slot 0 names 500..502, of which 500 and 502 are seen; slot 1 none.
    EXPECT_EQ(menu->Slots().Counts[0], 2);
    EXPECT_EQ(menu->Slots().Pictures[0][1], 502);
    EXPECT_EQ(menu->Slots().Counts[1], 0);
    EXPECT_TRUE(menu->Shown(0));
    EXPECT_FALSE(menu->Shown(1));
    CloseAlbum();
    menu = nullptr;
  }

  // No table: an empty album.
  std::filesystem::remove(Pak() / "AlbumTbl.csv");
  OpenAlbum();
  for (int slot = 0; slot < TAlbumSlots::kSlots; ++slot) EXPECT_EQ(menu->Slots().Counts[slot], 0);
  for (int i = 0; i < TAlbumMenu::kPositions; ++i) EXPECT_FALSE(menu->Shown(i));
  EXPECT_EQ(menu->Page(), 0);
}

// The page fade as a diagonal wave: each of the four cases of a position
// (shown now, shown before) against the formula at four fade steps.
TEST_F(AlbumMenuTest, FadeWavePixels) {
  const uint32_t back = PictureColour("AlbumBG1.png");
  const int positions[] = {0, 6, 19};
  const struct {
    bool before, now;
  } combos[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const auto& c : combos) {
    SCOPED_TRACE(std::to_string(c.before) + std::to_string(c.now));
    ResetGameRecords();
    // Page 0's slots p and page 1's slots 20 + p, seen as the case says.
    std::vector<std::vector<int>> rows;
    for (int p : positions) {
      rows.push_back({p, 500 + p});
      rows.push_back({20 + p, 540 + p});
      if (c.before) SysData.SetPictureSeen(p);
      if (c.now) SysData.SetPictureSeen(40 + p);
    }
    zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText(rows));
    OpenAlbum();
    FadeIn();
    menu->ShowPage(1);
    TZoRGBBits* frame = CreateScreenBits();
    int step = 0;
    for (int at : {0, 5, 20, 39}) {
      while (step < at) {
        menu->UpdateFrame(1);
        ++step;
      }
      ASSERT_EQ(menu->FadeStep(), at);
      menu->AlbumPanel->Draw(frame);
      for (int p : positions) {
        SCOPED_TRACE("step " + std::to_string(at) + " position " + std::to_string(p));
        const int level = std::min(32, std::max(0, at - (p / 5 + p % 5))) * 4;
        const uint32_t before = zotest::AlbumThumbColour(p), now = zotest::AlbumThumbColour(20 + p);
        uint32_t want = back;
        if (c.before && c.now)
          want = Blend(before, now, level);
        else if (c.now)
          want = Blend(back, now, level);
        else if (c.before)
          want = Blend(back, before, 128 - level);
        const TPoint pt = ThumbPoint(p);
        EXPECT_EQ(PixelAt(frame, pt.x, pt.y), want);
      }
    }
    // Once the fade has run out the thumbnails are plain copies.
    menu->UpdateFrame(1);
    EXPECT_EQ(menu->FadeStep(), -1);
    menu->AlbumPanel->Draw(frame);
    EXPECT_EQ(PixelAt(frame, ThumbPoint(6).x, ThumbPoint(6).y), c.now ? zotest::AlbumThumbColour(26) : back);
    MemMan->Delete(frame);
    CloseAlbum();
    menu = nullptr;
  }
}

TEST_F(AlbumMenuTest, PageChangedDuringAFadeFadesInWithoutCrossFade) {
  zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText({{0, 500}, {20, 501}}));
  OpenAlbum();
  for (int i = 0; i < 10; ++i) menu->UpdateFrame(1);
  menu->ShowPage(1);
  EXPECT_TRUE(menu->Shown(0));
  EXPECT_FALSE(menu->PreviousShown(0));
  for (int i = 0; i < 16; ++i) menu->UpdateFrame(1);
  TZoRGBBits* frame = CreateScreenBits();
  menu->AlbumPanel->Draw(frame);
  EXPECT_EQ(PixelAt(frame, ThumbPoint(0).x, ThumbPoint(0).y),
            Blend(PictureColour("AlbumBG1.png"), zotest::AlbumThumbColour(20), 64));
  MemMan->Delete(frame);
}

// Through the window's frames: open, step through, close.
TEST_F(AlbumMenuTest, ViewerStepsThroughTheSlotWithCrossFades) {
  OpenAlbum();
  rig->Ticks(45);  // the page fade
  ClickThumb(0);   // slot 0: pictures 500 (.bmp), 501 (.jpg), 502 (.png)
  EXPECT_EQ(EventsOf("cursor "), std::vector<std::string>{"cursor -1"});
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kOpening);
  EXPECT_TRUE(menu->PicturePanel->Visible());
  ASSERT_TRUE(TicksUntilState(TAlbumMenu::kViewer));
  EXPECT_TRUE(rig->Form()->IsEffectDone());
  EXPECT_EQ(ViewerPixel(320, 240), zotest::ViewerColour(500));
  rig->Step();
  EXPECT_EQ(PixelAt(rig->Target(), 320, 240), zotest::ViewerColour(500));  // the transition's last frame

  rig->Click("PicturePanel");
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kOpening);
  EXPECT_EQ(menu->ViewerIndex(), 1);
  EXPECT_EQ(ViewerPixel(320, 240), FilePixel("vlbg501.jpg", 320, 240));
  ASSERT_TRUE(TicksUntilState(TAlbumMenu::kViewer));
  rig->Click("PicturePanel");
  EXPECT_EQ(ViewerPixel(320, 240), zotest::ViewerColour(502));
  ASSERT_TRUE(TicksUntilState(TAlbumMenu::kViewer));

  rig->Click("PicturePanel");  // past the last: back to the album
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kClosing);
  EXPECT_FALSE(menu->PicturePanel->Visible());
  EXPECT_EQ(EventsOf("cursor "), std::vector<std::string>{"cursor -1"});  // still hidden
  ASSERT_TRUE(TicksUntilState(TAlbumMenu::kAlbum));
  EXPECT_EQ(EventsOf("cursor "), (std::vector<std::string>{"cursor -1", "cursor 0"}));
  rig->Step();
  EXPECT_EQ(PixelAt(rig->Target(), ThumbPoint(0).x, ThumbPoint(0).y), zotest::AlbumThumbColour(0));

  // The scrambled kind, under the program's key: slot 3 shows 506 (.png),
  // 507 (.lzh), 508 (.bmp).
  ClickThumb(3);
  ASSERT_TRUE(TicksUntilState(TAlbumMenu::kViewer));
  rig->Click("PicturePanel");
  EXPECT_EQ(ViewerPixel(10, 10), zotest::ViewerColour(507));
}

TEST_F(AlbumMenuTest, ViewerNamesFallBackInOrder) {
  // Each picture gets a second kind beside its own; the earlier name of
  // .bmp, .jpg, .png, .lzh wins.
  zotest::WriteViewerPicture(Viewer(), 503, "png");  // 503 is a .lzh
  zotest::WriteViewerPicture(Viewer(), 504, "lzh");  // 504 is a .bmp
  zotest::WriteViewerPicture(Viewer(), 505, "bmp");  // 505 is a .jpg
  zotest::WriteViewerPicture(Viewer(), 506, "jpg");  // 506 is a .png
  OpenAlbum();
  const struct {
    int position, index;
    std::string file;
  } cases[] = {{1, 0, "vlbg503.png"}, {2, 0, "vlbg504.bmp"}, {2, 1, "vlbg505.bmp"}, {3, 0, "vlbg506.jpg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    NoTransition();
    menu->OpenViewer(c.position);
    for (int i = 0; i < c.index; ++i) {
      NoTransition();
      rig->Click("PicturePanel");
    }
    ASSERT_EQ(menu->ViewerState(), TAlbumMenu::kViewer);
    EXPECT_EQ(ViewerPixel(320, 240), FilePixel(c.file, 320, 240));
    NoTransition();
    menu->CloseViewer();
    ASSERT_EQ(menu->ViewerState(), TAlbumMenu::kAlbum);
  }
  EXPECT_EQ(FilePixel("vlbg503.png", 1, 1), zotest::ViewerColour(503));
  EXPECT_EQ(FilePixel("vlbg504.bmp", 1, 1), zotest::ViewerColour(504));
  EXPECT_EQ(FilePixel("vlbg505.bmp", 1, 1), zotest::ViewerColour(505));
}

TEST_F(AlbumMenuTest, WhatHighlightsAndWhatOpens) {
  zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText({{0, 500}, {7, 530}, {40, 501}, {44, 502}}));
  OpenAlbum();
  // Slot 7 lists only an unseen picture: it highlights but does not open.
  HoverThumb(7);
  EXPECT_EQ(menu->Hover(), 7);
  EXPECT_TRUE(menu->LightPanel->Visible());
  EXPECT_EQ(menu->LightPanel->OffsetX(), 39 + 114 * 2);
  EXPECT_EQ(menu->LightPanel->OffsetY(), 73 + 88);
  EXPECT_FALSE(menu->Shown(7));
  ClickThumb(7);
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kAlbum);
  EXPECT_TRUE(EventsOf("cursor ").empty());

  // Page 3: positions 0..4 are slots 40..44; 5..19 neither highlight nor open.
  ASSERT_TRUE(rig->Click("PageBtn3"));
  EXPECT_EQ(menu->Page(), 2);
  EXPECT_FALSE(menu->LightPanel->Visible());
  HoverThumb(4);
  EXPECT_EQ(menu->Hover(), 4);
  EXPECT_TRUE(menu->Shown(4));
  for (int position : {5, 12, 19}) {
    SCOPED_TRACE(position);
    HoverThumb(position);
    EXPECT_EQ(menu->Hover(), -1);
    EXPECT_FALSE(menu->LightPanel->Visible());
    ClickThumb(position);
    EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kAlbum);
    EXPECT_FALSE(menu->Shown(position));
  }
  EXPECT_TRUE(EventsOf("cursor ").empty());
  ClickThumb(0);
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kOpening);
  EXPECT_EQ(menu->ViewerSlot(), 40);
}

// A picture that is missing shows black: never the one shown before.
TEST_F(AlbumMenuTest, MissingPicturesShowBlack) {
  zotest::WriteViewerPicture(Viewer(), 510, "bmp", 320, 240);
  zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText({{0, 500}, {1, 509}, {2, 510}, {21, 501}}));
  SysData.SetPictureSeen(9);
  SysData.SetPictureSeen(10);
  std::filesystem::remove(Pak() / "AlbumEv02.bmp");
  OpenAlbum();
  // Slot 1's thumbnail is missing; page 2 showed slot 21 at its position.
  menu->ShowPage(1);
  EXPECT_EQ(PixelAt(menu->ThumbImage(1), 5, 5), zotest::AlbumThumbColour(21));
  menu->ShowPage(0);
  EXPECT_TRUE(menu->Shown(1));
  EXPECT_EQ(PixelAt(menu->ThumbImage(1), 5, 5), 0u);

  const struct {
    int slot;
    TPoint point;
    uint32_t want;
  } cases[] = {
      {0, {320, 240}, zotest::ViewerColour(500)},
      {1, {320, 240}, 0},                           // no file of 509 at all
      {2, {10, 10}, zotest::ViewerColour(510)},     // a smaller picture...
      {2, {400, 300}, 0},                           // ...with black around it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    for (int slot : {0, c.slot}) {  // something else first
      NoTransition();
      menu->OpenViewer(slot);
      ASSERT_EQ(menu->ViewerState(), TAlbumMenu::kViewer);
      if (slot == c.slot) {
        EXPECT_EQ(ViewerPixel(c.point.x, c.point.y), c.want);
      }
      NoTransition();
      menu->CloseViewer();
      ASSERT_EQ(menu->ViewerState(), TAlbumMenu::kAlbum);
    }
  }
}

// Exit while the transition back runs: the album ends the viewer itself,
// and what follows on the window draws from its own panels.
TEST_F(AlbumMenuTest, ExitDuringTheWayBackEndsTheViewer) {
  zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText({{0, 500}}));
  OpenAlbum();
  ClickThumb(0);
  ASSERT_TRUE(TicksUntilState(TAlbumMenu::kViewer));
  rig->Click("PicturePanel");
  ASSERT_EQ(menu->ViewerState(), TAlbumMenu::kClosing);
  rig->Ticks(3);
  ASSERT_FALSE(rig->Form()->IsEffectDone());
  rig->ClearEvents();
  ASSERT_TRUE(rig->Click("ExitBtn"));
  EXPECT_EQ(rig->Events(), (std::vector<std::string>{"cursor 0", "se SysSERain04.adp", "exit 0"}));
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kAlbum);
  EXPECT_TRUE(rig->Form()->IsEffectDone());
  EXPECT_FALSE(menu->PicturePanel->Visible());
  CloseAlbum();
  menu = nullptr;

  // The next screen's frames are its panels', whole and dirty.
  TZoRGBPanel* next = MemMan->CreateVCL<TZoRGBPanel>();
  next->SetSizeX(640);
  next->SetSizeY(480);
  next->SetCreated(true);
  ASSERT_TRUE(CreateBlankPanelPicture(next, 0));
  next->Image()->BoxFill(0, 0, 639, 479, next->Image()->TZoRGBtoPixel(TZoRGB{0x30, 0x60, 0x90}));
  rig->Form()->AttachPanel(next);
  rig->Form()->DrawFrame();
  EXPECT_EQ(PixelAt(rig->Target(), 100, 100), 0x306090u);
  next->Image()->BoxFill(0, 0, 639, 479, next->Image()->TZoRGBtoPixel(TZoRGB{0x10, 0x20, 0x40}));
  next->SetModify();
  rig->Ticks(1);
  EXPECT_EQ(PixelAt(rig->Target(), 100, 100), 0x102040u);
  rig->Form()->DetachPanel(next);
  FreePanelPicture(next);
  MemMan->Delete(next);
}

// A refused start frees both pictures, installs nothing and goes on.
TEST_F(AlbumMenuTest, RefusedTransitionGoesStraightOn) {
  zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText({{0, 500}}));
  OpenAlbum();
  rig->Ticks(45);
  const size_t before = MemMan->Count();
  rig->Form()->Effects().RefuseNextStart();
  ClickThumb(0);
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kViewer);
  EXPECT_EQ(MemMan->Count(), before);
  rig->Ticks(1);
  EXPECT_EQ(PixelAt(rig->Target(), 320, 240), zotest::ViewerColour(500));  // drawn by the panels

  rig->Form()->Effects().RefuseNextStart();
  rig->ClearEvents();
  rig->Click("PicturePanel");
  EXPECT_EQ(menu->ViewerState(), TAlbumMenu::kAlbum);
  EXPECT_EQ(EventsOf("cursor "), std::vector<std::string>{"cursor 0"});
  EXPECT_FALSE(menu->PicturePanel->Visible());
  EXPECT_EQ(MemMan->Count(), before);
  rig->Ticks(1);
  EXPECT_EQ(PixelAt(rig->Target(), ThumbPoint(0).x, ThumbPoint(0).y), zotest::AlbumThumbColour(0));
}

// Deleted in every viewer state, released by the runner or not: nothing
// stays on the window and no record is left.
TEST_F(AlbumMenuTest, TeardownInEveryViewerState) {
  zotest::WriteAlbumTable(Pak(), zotest::AlbumTableText({{0, 500, 501}}));
  for (bool released : {true, false}) {
    for (uint8_t state : {TAlbumMenu::kAlbum, TAlbumMenu::kOpening, TAlbumMenu::kViewer, TAlbumMenu::kClosing}) {
      SCOPED_TRACE(std::to_string(released) + " state " + std::to_string(state));
      OpenAlbum();
      if (state != TAlbumMenu::kAlbum) {
        ClickThumb(0);
        if (state != TAlbumMenu::kOpening) {
          ASSERT_TRUE(TicksUntilState(TAlbumMenu::kViewer));
        }
        if (state == TAlbumMenu::kClosing) menu->CloseViewer();
      }
      ASSERT_EQ(menu->ViewerState(), state);
      rig->Form()->SetUpdateHook(nullptr);
      rig->Form()->DetachPanel(menu->Panel());
      if (released) menu->Release();
      MemMan->Delete(menu);
      EXPECT_TRUE(rig->Form()->IsEffectDone());
      EXPECT_LE(rig->Form()->CursorKind.load(), 0);
      if (state != TAlbumMenu::kAlbum) {
        EXPECT_EQ(EventsOf("cursor ").back(), "cursor 0");
      }
      EXPECT_EQ(MemMan->Count(), Records());
      rig->Ticks(2);  // frames go on without the screen
    }
  }
  // Never set up.
  menu = MemMan->CreateVCL<TAlbumMenu>();
  MemMan->Delete(menu);
  EXPECT_EQ(MemMan->Count(), Records());
}

// On a desktop of another depth the frame is drawn at the game's depth,
// and so are the thumbnails.
TEST_F(AlbumMenuTest, ThumbnailsAtTheGamesDepthOnAnotherDesktop) {
  zotest::SwitchScope switches;
  WindowMode = true;
  zotest::GameRigOptions options;
  options.display.desktop = plat::DesktopMode{1280, 1024, 2};
  Make(options);
  WriteFiles();
  ASSERT_NE(rig->Form()->ConvertSurface, nullptr);
  OpenAlbum();
  for (int i = 0; i < TAlbumMenu::kPositions; ++i) {
    EXPECT_EQ(menu->ThumbImage(i)->BitDepth(), TBitDepth(PixelBytes.load()));
    EXPECT_EQ(menu->PreviousImage(i)->BitDepth(), TBitDepth(PixelBytes.load()));
  }
  rig->Ticks(45);
  EXPECT_EQ(PixelAt(rig->Target(), ThumbPoint(2).x, ThumbPoint(2).y), zotest::AlbumThumbColour(2));
}

}  // namespace
