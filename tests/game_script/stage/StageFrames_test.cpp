// What the stage shows frame by frame: a frame of no ticks leaves a busy
// stage exactly as it was, and the blinking eyes, the looping feature part
// and the animated background reach the game window's display (on the
// headless presenter) frame by frame, through the stage's dirty marks.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/script/stage/StageU.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "tests/game_script/stage/StageFixture.h"
#include "tests/support/TestSupport.h"
#include "tests/support/game/ScreenRig.h"

namespace {

using stagefix::Pixels;
using stagefix::Png;
using stagefix::Solid;
using stagefix::Texel;

// Background 50 has two frames of three ticks, 51 three of two; the
// bands of a background picture are 480 rows each. Character 1 has a
// three-band eye part at (30, 40) and a three-band feature part at
// (50, 60), each band one colour.
constexpr std::array<Texel, 3> kFramesBG = {{{10, 200, 30, 255}, {200, 40, 10, 255}, {90, 90, 250, 255}}};
constexpr std::array<Texel, 3> kFramesEye = {{{1, 250, 250, 255}, {250, 1, 250, 255}, {250, 250, 1, 255}}};
constexpr std::array<Texel, 3> kFramesFea = {{{60, 0, 120, 255}, {0, 120, 60, 255}, {120, 60, 0, 255}}};
constexpr int kFramesCharW = 100, kFramesCharH = 200;

stagefix::TexelFn FramesBands(const std::array<Texel, 3>& colours, int bandHeight) {
  return [colours, bandHeight](int, int y) { return colours[size_t(std::min(y / bandHeight, 2))]; };
}

// The files of the stage's two archives, written into folder.
void FramesWriteStageFiles(const std::filesystem::path& folder) {
  const std::filesystem::path bg = folder / "EvBG_Pak", cg = folder / "EvCG_Pak";
  std::filesystem::create_directories(bg);
  std::filesystem::create_directories(cg);
  zotest::WriteFileBytes(bg / "BGAnime.csv", "row,#n,#v,#frames,#ticks\n#,50,a,2,3\n#,51,a,3,2\n");
  zotest::WriteFileBytes(bg / "vlan050a.png", Png(640, 960, FramesBands(kFramesBG, 480), false));
  zotest::WriteFileBytes(bg / "vlan051a.png", Png(640, 1440, FramesBands(kFramesBG, 480), false));
  zotest::WriteFileBytes(cg / "vlchr001.png", Png(kFramesCharW, kFramesCharH, Solid(40, 10, 20), false));
  zotest::WriteFileBytes(cg / "vlchr002.png", Png(80, 160, Solid(80, 10, 20), false));
  zotest::WriteFileBytes(cg / "vleye001.png", Png(10, 36, FramesBands(kFramesEye, 12), true));
  zotest::WriteFileBytes(cg / "vlfea001.png", Png(8, 27, FramesBands(kFramesFea, 9), true));
  zotest::WriteFileBytes(cg / "EyeAnime.csv", "row,#n,#x,#y\n#,1,30,40\n");
  zotest::WriteFileBytes(cg / "FeaAnime.csv", "row,#n,#x,#y\n#,1,50,60\n");
}

// Everything a frame may change: the stage's state, every record's
// counters and frames, the panels' places, the pending dirty marks, the
// random sequence and the stage picture.
std::string FramesSnapshot(TStageUnit* stage) {
  const TStageFields& f = stage->Fields();
  std::ostringstream s;
  s << "state " << int(f.StageState) << " step " << f.AnimationStep << " effect " << f.EffectKind << ","
    << f.EffectCounter << " shake " << f.ShakeX << "," << f.ShakeY << " second " << f.SecondBG << "\n";
  for (int slot = 0; slot < TStageFields::kSlots; ++slot)
    s << "slot " << slot << ": " << f.Shown[slot] << " level " << f.Level[slot] << "/" << f.OutLevel[slot] << " slide "
      << f.SlideIn[slot] << "/" << f.SlideOut[slot] << " rows " << f.SecondRows[slot] << "\n";
  for (const TBGStat& bg : f.BG) {
    s << "bg " << int(bg.Created) << " weather " << bg.WeatherKind << "," << bg.WeatherCounter << " frame "
      << bg.TickCounter << "," << bg.CurrentFrame << " particles";
    for (int i = 0; i < TBGStat::kParticles; ++i) s << " " << bg.ParticleX[i] << "," << bg.ParticleY[i];
    s << "\n";
  }
  for (const auto& row : f.Chars)
    for (const TCharStat& c : row)
      s << "char " << int(c.Created) << " blink " << c.BlinkTimer << "," << c.EyeFrame << " feature "
        << c.FeatureCounter << "," << c.FeatureFrame << "\n";
  for (TZoRGBPanel* panel : stage->PanelTable)
    s << "panel " << panel->Visible() << " " << panel->OffsetX() << "," << panel->OffsetY() << "\n";
  for (TZoRGBPanel* panel : {stage->StagePanel, stage->BGPanel, stage->BGPanel2}) {
    TZoRectSet marked;
    panel->GetModifiedRectSet(marked);
    s << "marked";
    for (int i = 0; i < marked.Count(); ++i)
      s << " " << marked[i].left << "," << marked[i].top << "," << marked[i].right << "," << marked[i].bottom;
    s << "\n";
  }
  TRandom next = GameRandom;
  s << "random";
  for (int i = 0; i < 4; ++i) s << " " << next.Random(30000);
  const std::vector<uint8_t> picture = Pixels(stage->StagePanel->Image());
  s << "\npicture " << std::hash<std::string>()(std::string(picture.begin(), picture.end())) << "\n";
  return s.str();
}

class StageFramesTest : public stagefix::StageFixture {
 protected:
  void SetUp() override {
    StageFixture::SetUp();
    GameRandom = TRandom();
    UserConfig.SimpleDisplay = 0;
    FramesWriteStageFiles(dir_.path());
  }
  void TearDown() override {
    UserConfig.SimpleDisplay = 0;
    StageFixture::TearDown();
  }
  // Background 50 with character 1 on the left, its eyes and its feature
  // half way through their loops.
  TStageUnit* IdleStage() {
    TStageUnit* stage = MakeStage();
    if (stage == nullptr) return nullptr;
    stage->SetBackground(50);
    stage->SetCharacters(1, -1, -1, 0);
    stage->Change(0);
    stage->FieldsForTest().Chars[0][0].BlinkTimer = 1016;
    for (int i = 0; i < 4; ++i) stage->FrameUpdate(1, false);
    return stage;
  }
};

// A frame of no ticks, in each state of the stage, changes nothing at all;
// the next frame of one tick does.
TEST_F(StageFramesTest, AFrameOfNoTicksLeavesTheWholeStageAsItWas) {
  struct Case {
    const char* name;
    bool busy;
    void (*start)(TStageUnit*);
  };
  const Case cases[] = {
      {"idle, blinking", false, [](TStageUnit*) {}},
      {"half way through a cross-fade", true,
       [](TStageUnit* s) {
         s->SetBackground(51);
         s->SetCharacters(2, -1, 1, 0);
         s->Change(1);
         s->FrameUpdate(5, false);
       }},
      {"half way through a character change", true,
       [](TStageUnit* s) {
         s->SetCharacters(-1, 1, 2, 1);
         s->ChangeCharacters();
         s->FrameUpdate(3, false);
       }},
      {"shaking", true,
       [](TStageUnit* s) {
         s->StartScreenEffect(1);
         s->FrameUpdate(3, false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStageUnit* stage = IdleStage();
    ASSERT_NE(stage, nullptr);
    c.start(stage);
    ASSERT_EQ(stage->IsBusy(), c.busy);
    const std::string before = FramesSnapshot(stage);
    EXPECT_EQ(stage->FrameUpdate(0, false), c.busy);
    EXPECT_EQ(FramesSnapshot(stage), before);
    stage->FrameUpdate(1, false);
    EXPECT_NE(FramesSnapshot(stage), before) << "a tick moves this stage";
    DropStage();
    stage_ = nullptr;
  }
}

// The colour of a presented pixel of a 32-bit frame.
Texel FramesShownAt(const plat::HeadlessPresenter::Shown& shown, int x, int y) {
  const uint8_t* p = shown.pixels.data() + (size_t(y) * size_t(shown.width) + size_t(x)) * 4;
  return {p[0], p[1], p[2], 255};
}

// The frame of colours whose colour c is, or -1.
int FramesIndexOf(const std::array<Texel, 3>& colours, Texel c) {
  for (size_t i = 0; i < colours.size(); ++i)
    if (colours[i].b == c.b && colours[i].g == c.g && colours[i].r == c.r) return int(i);
  return -1;
}

// The stage on the game window, drawn and presented tick by tick: the
// eyes, the feature part and the background show on the display the frame
// the stage is at, and each of their frames shows in turn.
TEST(StageFramesOnScreen, BlinksFeaturesAndBackgroundFramesReachTheDisplay) {
  zotest::ScreenRig rig({}, zotest::ModesOf({32}));
  const std::filesystem::path folder = rig.GetShell().rig.Folder();
  FramesWriteStageFiles(folder);
  const std::filesystem::path main = folder / "VL_Pak";
  zotest::WriteFileBytes(main / "StageMaskT.png", Png(640, 60, Solid(40, 50, 60, 128), true));
  zotest::WriteFileBytes(main / "StageMaskB.png", Png(640, 60, Solid(70, 80, 90, 128), true));
  zotest::WriteFileBytes(main / "Snow.bmp", stagefix::Bmp(44, 14, Solid(200, 200, 200)));
  GameRandom = TRandom();
  UserConfig.SimpleDisplay = 0;

  auto* stage = MemMan->CreateVCL<TStageUnit>();
  ASSERT_NE(stage, nullptr);
  ASSERT_TRUE(stage->Setup(MainFileMan));
  stage->Reset();
  stage->SetBackground(50);
  stage->SetCharacters(1, -1, -1, 0);
  stage->Change(0);
  TCharStat& character = stage->FieldsForTest().Chars[0][0];
  ASSERT_EQ(character.EyeX, 30);
  ASSERT_EQ(character.FeatureX, 50);
  character.BlinkTimer = 1016;
  rig.Form()->AttachPanel(stage->StagePanel);
  rig.Form()->SetUpdateHook([stage](int ticks) { stage->FrameUpdate(ticks, false); });

  // The body's top left, and a point inside each part and the background.
  const int left = 160 - kFramesCharW / 2, top = (480 - kFramesCharH) / 2;
  const int eyeX = left + 30 + 5, eyeY = top + 40 + 6;
  const int feaX = left + 50 + 4, feaY = top + 60 + 4;
  std::set<int> eyes, features, backgrounds;
  for (int tick = 0; tick < 20; ++tick) {
    SCOPED_TRACE(tick);
    rig.Ticks(1);
    const plat::HeadlessPresenter::Shown shown = rig.GetShell().rig.Presenter().LastFrame();
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.pixelFormat.rgbBitCount, 32u);
    const TStageFields& f = stage->Fields();
    EXPECT_EQ(FramesIndexOf(kFramesEye, FramesShownAt(shown, eyeX, eyeY)), f.Chars[0][0].EyeFrame);
    EXPECT_EQ(FramesIndexOf(kFramesFea, FramesShownAt(shown, feaX, feaY)), f.Chars[0][0].FeatureFrame);
    EXPECT_EQ(FramesIndexOf(kFramesBG, FramesShownAt(shown, 600, 240)), f.BG[0].CurrentFrame);
    eyes.insert(f.Chars[0][0].EyeFrame);
    features.insert(f.Chars[0][0].FeatureFrame);
    backgrounds.insert(f.BG[0].CurrentFrame);
  }
  EXPECT_EQ(eyes, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(features, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(backgrounds, (std::set<int>{0, 1}));

  rig.Form()->SetUpdateHook(nullptr);
  rig.Form()->DetachPanel(stage->StagePanel);
  MemMan->Delete(stage);
}

}  // namespace
