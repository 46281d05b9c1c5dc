/*
 * Builds small screens through TPanelBuilder, one chained row per component in the screen's
 * constructor, and checks what those rows produce. The checks cover the values each component ends
 * up with, how handlers reach the screen, the error for a parent named before its row, and the
 * indented tree dump. Further checks cover picture loading on create and freeing on release, and
 * releasing on delete. TTestScreen is shared by most tests. TOrphanScreen exists to trigger the
 * parent error, and TTornScreen adds logging to Release and to Win's release handler. The last
 * test drives a set-up screen through the ScreenRig.
 */
#include "game/shell/flow/PanelBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/GameGlobals.h"
#include "tests/support/TextTestService.h"
#include "tests/support/game/ScreenRig.h"

namespace {

// A small screen with one row of every trap the builder must get right.
class TTestScreen : public TScreenModule {
 public:
  // Each row fills the named member and sets the component name; Parent links to a row already
  // declared, and Root names a parent outside the screen.
  explicit TTestScreen(TComponent* owner) : TScreenModule(owner) {
    TPanelBuilder<TTestScreen> b(this);
    b.Panel(Win, "Win").Root("other panel").At(10, 20).Size(200, 100).Picture("Win.png")
        .OnMouseDown(ZO_HANDLER(TTestScreen::WinMouseDown));
    b.Btn(Plain, "Plain").Parent("Win").At(1, 2).OnClick(ZO_HANDLER(TTestScreen::PlainClick));
    // The same values in the opposite order on the next row; both must end with block index 2.
    b.Panel(IndexFirst, "IndexFirst").Parent("Win").BlockIndex(2).NumBlock(3).Size(8, 8);
    b.Panel(BlocksFirst, "BlocksFirst").Parent("Win").NumBlock(3).BlockIndex(2).Size(8, 8);
    // PatSelected(3) with the other counts unset gives 1+0+3+0+0 = 4, which replaces NumBlock(7);
    // AllCounts' 1+1+3+1+1 is 7, so its 7 stands.
    b.Btn(SelOnly, "SelOnly").Parent("Win").Size(17, 17).NumBlock(7).PatSelected(3);
    b.Btn(AllCounts, "AllCounts").Parent("Win").Picture("Btn.png").Size(17, 17).NumBlock(7)
        .Pats(1, 1, 3, 1, 1).AnimeWait(3).AnimeType(batRoundtrip).NoMouse();
    // Tag and index come from the loop counter; Item1's tag 0 does not show in the dump, Item2's
    // tag=1 does.
    for (int i = 0; i < 2; ++i)
      b.Btn(Items[i], "Item" + std::to_string(i + 1)).Parent("Win").Tag(i).Index(i).At(0, 30 + 20 * i)
          .Size(50, 10).OnClick(ZO_HANDLER(TTestScreen::ItemClick));
    TFont font;
    font.Name = zotest::kTestFace;
    font.Height = -24;
    font.Pitch = fpFixed;
    // No Parent, so Maker is a root of its own in the dump.
    b.Text(Maker, "Maker").Size(100, 20).FontSize(20).AntiAliase(true).Text("A").Hidden().Font(font).TextBuffer();
  }

  void WinMouseDown(TObject*, TMouseButton, TShiftState, int, int) { log.push_back("down"); }
  void PlainClick(TObject* sender) { log.push_back("plain " + static_cast<TComponent*>(sender)->Name()); }
  // The int is the row's index, so Items[1] logs item 1.
  void ItemClick(TObject*, int index) { log.push_back("item " + std::to_string(index)); }

  TZoRGBPanel* Win = nullptr;
  TZoRGBBtn* Plain = nullptr;
  TZoRGBPanel* IndexFirst = nullptr;
  TZoRGBPanel* BlocksFirst = nullptr;
  TZoRGBBtn* SelOnly = nullptr;
  TZoRGBBtn* AllCounts = nullptr;
  TZoRGBBtn* Items[2] = {};
  TZoRGBText* Maker = nullptr;
  std::vector<std::string> log;
};

TEST(PanelBuilder, AppliesRowsInStreamingOrderOverConstructorValues) {
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  TTestScreen* s = new TTestScreen(owner.get());
  // Unstated sizes keep the constructor's, not the stream's defaults.
  EXPECT_EQ(s->Plain->SizeX(), 98);
  EXPECT_EQ(s->Plain->SizeY(), 31);
  // The block index survives whatever order it was written in.
  EXPECT_EQ(s->IndexFirst->BlockIndex(), 2);
  EXPECT_EQ(s->BlocksFirst->BlockIndex(), 2);
  // The pattern setters sum the counts: a stated block count survives
  // only when the counts add up to it.
  EXPECT_EQ(s->SelOnly->NumBlock(), 4);
  EXPECT_EQ(s->AllCounts->NumBlock(), 7);
  EXPECT_EQ(s->Find("Item2"), s->Items[1]);
  EXPECT_EQ(s->Find("Nope"), nullptr);
  EXPECT_EQ(s->Plain->Parent(), s->Win);
  // Root names a parent outside the screen, so Win has no parent within it.
  EXPECT_EQ(s->Win->Parent(), nullptr);
  EXPECT_EQ(s->Maker->GetText(), "A");
  // The text is held by the text component; the panel-level GetText stays empty.
  EXPECT_EQ(s->Maker->TZoRGBPanel::GetText(), "");
}

// Calling the stored handlers directly reaches the screen's methods in call order, each item
// handler with its own index.
TEST(PanelBuilder, HandlersReachTheScreenWithTheRowIndex) {
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  TTestScreen* s = new TTestScreen(owner.get());
  s->Plain->OnClick(s->Plain);
  s->Items[1]->OnClick(s->Items[1]);
  s->Items[0]->OnClick(s->Items[0]);
  s->Win->OnMouseDown(s->Win, mbLeft, {}, 0, 0);
  EXPECT_EQ(s->log, (std::vector<std::string>{"plain Plain", "item 1", "item 0", "down"}));
}

// Declares Child with Parent "Later" before Later's row exists.
class TOrphanScreen : public TScreenModule {
 public:
  explicit TOrphanScreen(TComponent* owner) : TScreenModule(owner) {
    TPanelBuilder<TOrphanScreen> b(this);
    b.Panel(Child, "Child").Parent("Later").At(1, 1);
    b.Panel(Later, "Later");
  }
  TZoRGBPanel* Child = nullptr;
  TZoRGBPanel* Later = nullptr;
};

// The message must name both the child row and the missing parent, each in brackets.
TEST(PanelBuilder, ChildBeforeItsParentRaisesNamingTheRow) {
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  try {
    new TOrphanScreen(owner.get());
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("[Child]"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("[Later]"), std::string::npos) << e.what();
  }
}

// The dump lists rows in declaration order with children indented under their parent; rows with a
// picture or text also list the create and release handlers they gain.
TEST(PanelBuilder, DumpShowsWhatDiffersInStreamingOrder) {
  std::unique_ptr<TComponent> owner = std::make_unique<TComponent>(nullptr);
  TTestScreen* s = new TTestScreen(owner.get());
  const std::string want =
      "Win TZoRGBPanel at=10,20 size=200x100 parent=[other panel] text=\"Win.png\" OnCreate=PanelCreate "
      "OnRelease=PanelRelease OnMouseDown=WinMouseDown\n"
      "  Plain TZoRGBBtn at=1,2 size=98x31 OnClick=PlainClick\n"
      "  IndexFirst TZoRGBPanel at=0,0 size=8x8 blocks=3 index=2\n"
      "  BlocksFirst TZoRGBPanel at=0,0 size=8x8 blocks=3 index=2\n"
      "  SelOnly TZoRGBBtn at=0,0 size=17x17 blocks=4 pat=1/0/3/0/0\n"
      "  AllCounts TZoRGBBtn at=0,0 size=17x17 nomouse blocks=7 text=\"Btn.png\" pat=1/1/3/1/1 wait=3 roundtrip "
      "OnCreate=PanelCreate OnRelease=PanelRelease\n"
      "  Item1 TZoRGBBtn at=0,30 size=50x10 OnClick=ItemClick\n"
      "  Item2 TZoRGBBtn at=0,50 size=50x10 tag=1 OnClick=ItemClick\n"
      "Maker TZoRGBText at=0,0 size=100x20 hidden text=\"A\" aa fontsize=20 font=\"ZoTestBitmap\" OnCreate=TextCreate "
      "OnRelease=TextRelease\n";
  EXPECT_EQ(s->DumpTree(), want);
}

TEST(PanelBuilder, PicturesLoadOnCreateAndFreeOnRelease) {
  zotest::ScreenRig rig({{"Win.png", 200, 100, 1, false}, {"Btn.png", 17, 17, 7, true}});
  TTestScreen* s = MemMan->CreateVCL<TTestScreen>();
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Setup(MainFileMan));
  // Counted after Setup so only what AllCreate makes is measured.
  const size_t before = MemMan->Count();
  // AllCreate on Win also creates its children, loading AllCounts' picture, and takes Win's size
  // from its file.
  ASSERT_TRUE(s->Win->AllCreate());
  ASSERT_NE(s->Win->Image(), nullptr);
  EXPECT_EQ(s->Win->SizeX(), 200);
  EXPECT_EQ(s->Win->SizeY(), 100);
  ASSERT_NE(s->AllCounts->Image(), nullptr);
  EXPECT_EQ(s->AllCounts->SizeY(), 17);
  EXPECT_NE(s->AllCounts->Alpha(), nullptr);
  EXPECT_GT(MemMan->Count(), before);
  s->Win->AllRelease();
  EXPECT_EQ(s->Win->Image(), nullptr);
  EXPECT_EQ(MemMan->Count(), before);
  s->Release();
  MemMan->Delete(s);
}

// With Btn.png absent, AllCreate fails, yet AllRelease still frees whatever it had loaded.
TEST(PanelBuilder, MissingPictureFailsTheCreate) {
  zotest::ScreenRig rig({{"Win.png", 200, 100, 1, false}});
  TTestScreen* s = MemMan->CreateVCL<TTestScreen>();
  ASSERT_TRUE(s->Setup(MainFileMan));
  const size_t before = MemMan->Count();
  EXPECT_FALSE(s->Win->AllCreate());  // "Btn.png" is missing
  s->Win->AllRelease();
  EXPECT_EQ(MemMan->Count(), before);
  MemMan->Delete(s);
}

// A screen that releases its tree in its own Release, as screens do, and
// logs what its handlers see while it goes.
class TTornScreen : public TTestScreen {
 public:
  explicit TTornScreen(TComponent* owner) : TTestScreen(owner) {
    // Reads the screen's name while the handler runs, to show the screen is still whole at that
    // point.
    Win->OnRelease = [this](TObject* sender) {
      released->push_back(Name() + "/" + static_cast<TComponent*>(sender)->Name());
      PanelRelease(sender);
    };
  }
  bool Setup(TFileMan* files) override {
    TScreenModule::Setup(files);
    return Win->AllCreate() && Maker->AllCreate();
  }
  void Release() override {
    released->push_back("Release");
    TScreenModule::Release();
  }
  std::vector<std::string>* released = nullptr;
};

TEST(PanelBuilder, DeletingASetUpScreenReleasesWhileWhole) {
  zotest::ScreenRig rig({{"Win.png", 200, 100, 1, false}, {"Btn.png", 17, 17, 7, true}});
  // Installed before Setup, which must give Maker an alpha buffer.
  zotest::InstallTestTextService();
  // Counted before the screen is made, so the delete must free the screen and all that Setup
  // created.
  const size_t before = MemMan->Count();
  TTornScreen* s = MemMan->CreateVCL<TTornScreen>();
  s->SetName("Torn");
  std::vector<std::string> log;
  s->released = &log;
  ASSERT_TRUE(s->Setup(MainFileMan));
  ASSERT_NE(s->Maker->AlphaBuffer(), nullptr);
  MemMan->Delete(s);
  // Release first, then the tree the screen left set up, every handler
  // reaching a whole screen; nothing is left behind.
  EXPECT_EQ(log, (std::vector<std::string>{"Release", "Torn/Win"}));
  EXPECT_EQ(MemMan->Count(), before);
}

}  // namespace

namespace {

// With Win attached and one step run, the rig clicks components by name (false for an unknown one)
// and records the sound, mouse warp and notify events in order.
TEST(ScreenRig, RoutesClicksAndRecordsWhatTheScreenAsks) {
  zotest::ScreenRig rig({{"Win.png", 200, 100, 1, false}, {"Btn.png", 17, 17, 7, true}});
  TTestScreen* s = MemMan->CreateVCL<TTestScreen>();
  ASSERT_TRUE(s->Setup(MainFileMan));
  ASSERT_TRUE(s->Win->AllCreate());
  rig.Form()->AttachPanel(s->Win);
  rig.Step();
  EXPECT_TRUE(rig.Click("Item2"));
  EXPECT_TRUE(rig.Click("Plain"));
  EXPECT_FALSE(rig.Click("Nope"));
  EXPECT_EQ(s->log, (std::vector<std::string>{"item 1", "plain Plain"}));
  s->PlaySe("SysSEPage.adp");
  rig.Form()->WarpMouse(30, 40);
  NotifyMainThread(3);
  // The notify sent before is picked up and shows up as exit 3 in the events.
  EXPECT_TRUE(rig.RunUntilNotified(5));
  EXPECT_EQ(rig.Events(), (std::vector<std::string>{"se SysSEPage.adp", "warp 30,40", "exit 3"}));
  rig.Form()->DetachPanel(s->Win);
  MemMan->Delete(s);
}

}  // namespace
