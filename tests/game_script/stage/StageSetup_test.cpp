/*
 * Tests how the stage unit is built and torn down. It covers the panel trees declared by the form
 * and how Setup changes them, setups that fail partway, Reset back to an idle black stage, parsing
 * of the BG and eye tables, the share, move and release rules for background and character
 * records, the frame cap on background strips, and routing of mouse clicks. MemMan->Count() serves
 * as the leak check throughout: a test records it before an operation and compares it afterwards.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/base/Zolimits.h"
#include "game/script/stage/StageU.h"
#include "game/shell/records/GameRecords.h"
#include "rtl/Sysutils.h"
#include "tests/game_script/stage/StageFixture.h"

namespace {

using stagefix::Bmp;
using stagefix::PixelAt;
using stagefix::Png;
using stagefix::Solid;

class StageSetupTest : public stagefix::StageFixture {};

// The trees, one panel a line: name, size, offset, visibility and mask
// mode, children indented, in drawing order.
void Dump(const TZoRGBPanel* panel, int depth, std::ostringstream& out) {
  // Prints "hidden" and "nomouse" only when those are off, and indents children two spaces per
  // level, in child-index order.
  out << std::string(size_t(depth) * 2, ' ') << panel->Name() << " " << panel->SizeX() << "x" << panel->SizeY()
      << " @" << panel->OffsetX() << "," << panel->OffsetY() << (panel->Visible() ? "" : " hidden")
      << (panel->MouseControl() ? "" : " nomouse") << " mode" << int(panel->MaskMode()) << "\n";
  for (int i = 0; i < panel->GetChildCount(); ++i) Dump(panel->GetChild(i), depth + 1, out);
}

// Before Setup, the declared bottom masks sit at y 580, below the 480-row stage. After Setup,
// BGMaskBtm2 and BGMaskBtm sit at 420 = 480 - 60, flush with the bottom, the masks use mode 1 and
// the weather and character panels use mode 3.
TEST_F(StageSetupTest, TreesFollowTheFormAndSetUpMovesTheBottomMask) {
  TStageUnit* stage = MemMan->CreateVCL<TStageUnit>();
  ASSERT_NE(stage, nullptr);
  // The form's table, row by row.
  EXPECT_EQ(stage->DumpTree(),
            "StagePanel TZoRGBPanel at=0,0 size=640x480 parent=[adventure screen] noautosize"
            " OnMouseDown=StagePanelMouseDown OnDraw=StagePanelDraw\n"
            "BGPanel TZoRGBPanel at=0,0 size=640x480 noautosize OnDraw=BGPanelDraw\n"
            "  WeatherBack TZoRGBPanel at=0,0 size=640x480 hidden nomouse noautosize OnDraw=WeatherBackDraw\n"
            "  BGMaskTop TZoRGBPanel at=0,0 size=640x60 hidden nomouse\n"
            "  BGMaskBtm TZoRGBPanel at=0,580 size=640x60 hidden nomouse\n"
            "  OutCharRight TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=OutCharRightDraw\n"
            "  OutCharLeft TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=OutCharLeftDraw\n"
            "  OutCharCenter TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=OutCharCenterDraw\n"
            "  CharRight TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=CharRightDraw\n"
            "  CharLeft TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=CharLeftDraw\n"
            "  CharCenter TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=CharCenterDraw\n"
            "  WeatherFront TZoRGBPanel at=0,0 size=640x480 hidden nomouse noautosize OnDraw=WeatherFrontDraw\n"
            "BGPanel2 TZoRGBPanel at=0,0 size=640x480 noautosize OnDraw=BGPanel2Draw\n"
            "  WeatherBack2 TZoRGBPanel at=0,0 size=640x480 hidden nomouse noautosize OnDraw=WeatherBack2Draw\n"
            "  BGMaskTop2 TZoRGBPanel at=0,0 size=640x60 hidden nomouse\n"
            "  BGMaskBtm2 TZoRGBPanel at=0,580 size=640x60 hidden nomouse\n"
            "  CharRight2 TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=CharRight2Draw\n"
            "  CharLeft2 TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=CharLeft2Draw\n"
            "  CharCenter2 TZoRGBPanel at=0,0 size=640x480 hidden nomouse OnDraw=CharCenter2Draw\n"
            "  WeatherFront2 TZoRGBPanel at=0,0 size=640x480 hidden nomouse noautosize OnDraw=WeatherFront2Draw\n");
  ASSERT_TRUE(stage->Setup(main_));
  std::ostringstream after;
  Dump(stage->BGPanel2, 0, after);
  Dump(stage->StagePanel, 0, after);
  EXPECT_EQ(after.str(),
            "BGPanel2 640x480 @0,0 mode0\n"
            "  WeatherBack2 640x480 @0,0 hidden nomouse mode3\n"
            "  BGMaskTop2 640x60 @0,0 hidden nomouse mode1\n"
            "  BGMaskBtm2 640x60 @0,420 hidden nomouse mode1\n"
            "  CharRight2 640x480 @0,0 hidden nomouse mode3\n"
            "  CharLeft2 640x480 @0,0 hidden nomouse mode3\n"
            "  CharCenter2 640x480 @0,0 hidden nomouse mode3\n"
            "  WeatherFront2 640x480 @0,0 hidden nomouse mode3\n"
            "StagePanel 640x480 @0,0 mode0\n");
  EXPECT_EQ(stage->BGMaskBtm->OffsetY(), 420);
  EXPECT_EQ(stage->Fields().StageState, 1);
  EXPECT_TRUE(stage->Fields().Created);
  const TZoRGBPanel* const table[9] = {stage->CharLeft,     stage->CharCenter,    stage->CharRight,
                                       stage->OutCharLeft,  stage->OutCharCenter, stage->OutCharRight,
                                       stage->CharLeft2,    stage->CharCenter2,   stage->CharRight2};
  // PanelTable lists left, centre and right for the front, outer and second character panels, in
  // that order.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(stage->PanelTable[i], table[i]) << i;
  MemMan->Delete(stage);
}

TEST_F(StageSetupTest, FailedSetUpsFreeEverythingAndALaterOneSucceeds) {
  const std::string maskB = Png(640, 60, Solid(1, 2, 3, 128), true);
  const std::string snow = Bmp(44, 14, Solid(200, 200, 200));
  struct Row {
    const char* name;
    std::function<void()> spoil;
    bool limit;
  };
  // Each row removes one file that Setup needs from the main folder, or leaves the files alone and
  // caps picture memory.
  const Row rows[] = {
      {"no bottom mask", [&] { Remove("main", "StageMaskB.png"); }, false},
      {"no snow", [&] { Remove("main", "Snow.bmp"); }, false},
      // Room for a mask but not for a 640x480 picture.
      {"stage picture refused", [] {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.spoil();
    const size_t count = MemMan->Count();
    {
      // The limits live only inside this block, so the successful setup below runs without the
      // cap.
      std::optional<zolimits::TScopedLimits> limits;
      if (row.limit) {
        zolimits::TLimits l = zolimits::Limits();
        // 640 × 60 × 4 + 1 bytes holds one 32-bit mask bar but not a 640x480 picture.
        l.PictureBytes = 640 * 60 * 4 + 1;
        limits.emplace(l);
      }
      TStageUnit* stage = MemMan->CreateVCL<TStageUnit>();
      ASSERT_NE(stage, nullptr);
      EXPECT_FALSE(stage->Setup(main_));
      EXPECT_FALSE(stage->Fields().Created);
      EXPECT_EQ(stage->Fields().StageState, 0);
      MemMan->Delete(stage);
    }
    // Every object allocated by the failed Setup must be freed again once the unit is deleted.
    EXPECT_EQ(MemMan->Count(), count);
    // Restores both files, so the next row spoils only its own one and the normal setup here must
    // succeed without leaking.
    WriteMain("StageMaskB.png", maskB);
    WriteMain("Snow.bmp", snow);
    ASSERT_NE(MakeStage(), nullptr);
    DropStage();
    EXPECT_EQ(MemMan->Count(), count);
  }
}

TEST_F(StageSetupTest, ResetLeavesABlackIdleStage) {
  WriteBG("vlbg010.bmp", Bmp(640, 480, Solid(10, 20, 30)));
  WriteCG("vlchr001.png", Png(100, 200, Solid(1, 2, 3), false));
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  stage->SetBackground(10);
  stage->SetWeather(3);
  stage->LoadBackground(false);
  stage->SetCharacters(1, 1, 1, 0);
  for (int slot = 0; slot < 3; ++slot) stage->LoadCharacter(slot, false);
  // The state before Reset has a background, snow-kind weather, three characters and state 3, so
  // Reset has something to undo.
  stage->SetState(3);
  ASSERT_TRUE(stage->CharLeft->Visible());
  ASSERT_TRUE(stage->WeatherBack->Visible());

  stage->Reset();
  const TStageFields& f = stage->Fields();
  EXPECT_EQ(f.StageState, 1);
  EXPECT_FALSE(stage->IsBusy());
  EXPECT_EQ(f.BG[0].WeatherKind, 0);
  // Reset restores rain level 4 and requests background 999.
  EXPECT_EQ(f.RainLevel, 4);
  EXPECT_EQ(f.RequestedBackground, 999);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(f.Shown[slot], -1);
    EXPECT_EQ(f.Requested[slot], -1);
    EXPECT_FALSE(stage->PanelTable[slot]->Visible());
    EXPECT_EQ(f.Chars[0][slot].Body, nullptr);
  }
  for (TZoRGBPanel* p : {stage->WeatherBack, stage->WeatherFront, stage->WeatherBack2, stage->WeatherFront2})
    EXPECT_FALSE(p->Visible());
  TZoRGBBits* shown = stage->StagePanel->Image();
  // The mask bars stay as the last background left them; the stage
  // between them is black.
  for (const auto& [x, y] : {std::pair{0, 60}, {320, 240}, {639, 419}})
    EXPECT_EQ(PixelAt(shown, x, y), (std::array<uint8_t, 3>{0, 0, 0}));

  stage->SetRainLevel(2);
  stage->SetRainLevel(5);
  stage->SetRainLevel(-1);
  // 2 is accepted, then 5 and -1 are ignored, so the level stays 2.
  EXPECT_EQ(f.RainLevel, 2);
}

TEST_F(StageSetupTest, TablesReadTheirColumns) {
  WriteBG("BGAnime.csv",
          "row,#number,#variant,#frames,#ticks\n"
          "#,10,B,4,3\n"
          "#,11,e,2,2\n"
          "#,12,,2,2\n"
          "#,13,x,2,2\n"
          "#,14,a,2,2\n"
          "#,-15,d,2,2\n");
  WriteCG("EyeAnime.csv",
          "row,#number,#x,#y\n"
          "#,1,10,20\n"
          "#,2,99999999999,-99999999999\n"
          "#,-3,5,5\n");
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  const TStageFields& f = stage->Fields();
  ASSERT_EQ(f.BGRows, 6);
  // 'a' to 'd' become 0 to 3 and 'B' also becomes 1; 'e', 'x' and an empty letter become 0xFF. The
  // row numbered -15 is still kept.
  const uint8_t variants[6] = {1, 0xFF, 0xFF, 0xFF, 0, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(f.BGTable[i].Variant, variants[i]) << i;
  EXPECT_EQ(f.BGTable[0].Frames, 4);
  EXPECT_EQ(f.BGTable[0].Ticks, 3);
  ASSERT_EQ(f.EyeRows, 3);
  EXPECT_EQ(f.EyeTable[0].X, 10);
  EXPECT_EQ(f.EyeTable[0].Y, 20);
  // Row 2's values beyond 32 bits must land somewhere within the 16-bit range.
  EXPECT_GE(f.EyeTable[1].X, -32768);
  EXPECT_LE(f.EyeTable[1].X, 32767);
  EXPECT_GE(f.EyeTable[1].Y, -32768);
  EXPECT_LE(f.EyeTable[1].Y, 32767);
  // No FeaAnime.csv was written, so there is no feature table at all.
  EXPECT_EQ(f.FeaRows, 0);
  EXPECT_EQ(f.FeaTable, nullptr);
  // A negative number never matches, even when asked for.
  WriteBG("vlan-15d.png", Png(640, 480, Solid(1, 1, 1), false));
  EXPECT_FALSE(stage->FindBackgroundFile(-15, 3).Found);
}

TEST_F(StageSetupTest, RecordsShareMoveAndReleaseWithoutLeaksOrStalePointers) {
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  TStageFields& f = stage->FieldsForTest();
  const size_t count = MemMan->Count();
  // Share, then release the borrower: the owner keeps its pictures.
  stage->BGStatShare(1, 0);
  EXPECT_EQ(f.BG[1].Picture, f.BG[0].Picture);
  stage->BGStatRelease(1);
  EXPECT_EQ(f.BG[1].Picture, nullptr);
  EXPECT_FALSE(f.Shared);
  ASSERT_NE(f.BG[0].Picture, nullptr);
  // Drawing into the owner's picture proves it survived the borrower's release.
  f.BG[0].Picture->Cls();
  // Share, then release the owner's side first: the borrower is emptied
  // without deleting, and the pictures go with the other record.
  stage->BGStatShare(1, 0);
  stage->BGStatRelease(0);
  EXPECT_EQ(f.BG[0].Picture, nullptr);
  stage->BGStatRelease(1);
  // Record 0's two objects are freed only once the second record is released.
  EXPECT_EQ(MemMan->Count(), count - 2);
  stage->BGStatCreate(0, 2);
  // A strip of 2 frames is 2 × 480 = 960 rows high.
  EXPECT_EQ(f.BG[0].Picture->Height(), 960);
  stage->BGStatMove(1, 0);
  EXPECT_EQ(f.BG[0].Picture, nullptr);
  EXPECT_FALSE(f.BG[0].Created);
  stage->BGStatCreate(0, 1);
  // Record 1 already holds a strip here; it is released before record 0 moves in, so the count
  // returns to its starting value.
  stage->BGStatMove(1, 0);  // the moved-over record is released first
  EXPECT_EQ(MemMan->Count(), count);

  stage->CharStatCreate(0, 1);
  stage->CharStatCreate(0, 1);
  f.Chars[0][1].EyeX = 5;
  // Moving empties the source slot and resets its EyeX to -1, while the destination keeps EyeX 5.
  stage->CharStatMove(1, 1, 0, 1);
  EXPECT_EQ(f.Chars[0][1].Body, nullptr);
  EXPECT_EQ(f.Chars[0][1].EyeX, -1);
  EXPECT_EQ(f.Chars[1][1].EyeX, 5);
  stage->CharStatCreate(0, 1);
  stage->CharStatMove(1, 1, 0, 1);
  // Both creates on slot [0][1] leave one record's worth of objects. After the second move, only
  // [1][1] holds anything, and that accounts for six objects.
  EXPECT_EQ(MemMan->Count(), count + 6);
  stage->CharStatRelease(1, 1);
  EXPECT_EQ(MemMan->Count(), count);
}

TEST_F(StageSetupTest, StripsBeyondThePictureCapsAreACreateError) {
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  const size_t count = MemMan->Count();
  // 35 frames is the first count refused. A refusal throws with this message and keeps no partial
  // allocations.
  for (int32_t frames : {35, 1 << 23, 0x7FFFFFFF}) {
    try {
      stage->BGStatCreate(1, frames);
      ADD_FAILURE() << frames;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "TStageUnit::BGStatCreate Create Error");
    }
  }
  EXPECT_EQ(MemMan->Count(), count);
  stage->BGStatCreate(1, 34);
  EXPECT_EQ(stage->Fields().BG[1].FrameCount, 34);
  stage->BGStatRelease(1);
  // A non-positive frame count becomes a single frame.
  stage->BGStatCreate(1, -5);
  EXPECT_EQ(stage->Fields().BG[1].FrameCount, 1);
}

TEST_F(StageSetupTest, ClicksGoToTheirButtonsClosures) {
  TStageUnit* stage = MakeStage();
  ASSERT_NE(stage, nullptr);
  std::string log;
  // A click before any handler is set must do nothing.
  stage->StagePanelMouseDown(stage->StagePanel, mbMiddle, {}, 1, 1);
  // Only left and right clicks get handlers; the middle one is null, so the middle click below
  // logs nothing.
  stage->SetClickHandlers([&] { log += "L"; }, [&] { log += "R"; }, nullptr);
  stage->StagePanelMouseDown(stage->StagePanel, mbLeft, {}, 1, 1);
  stage->StagePanelMouseDown(stage->StagePanel, mbRight, {}, 1, 1);
  stage->StagePanelMouseDown(stage->StagePanel, mbMiddle, {}, 1, 1);
  EXPECT_EQ(log, "LR");
  TZoRGBPanel root(nullptr);
  stage->Attach(&root);
  EXPECT_EQ(stage->StagePanel->Parent(), &root);
  stage->Detach();
  EXPECT_EQ(stage->StagePanel->Parent(), nullptr);
}

}  // namespace
