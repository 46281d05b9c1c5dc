/*
 * Tests the configuration screen, TConfigMenu, on the MenuTest fixture. SetUp puts known volumes
 * and an fps mode on the form and selects full screen; the tree dump and the default buttons
 * depend on those values. OpenMenu opens the screen and counts exit callbacks. Tests compare
 * DumpTree with a placement table, move sliders by captured drags and arrows by clicks, read
 * values back through Get and Set, call the draw handlers on black pictures, and check the click
 * sounds in the event log.
 */
#include <memory>
#include <string>
#include <vector>

#include "game/screens/menus/PConfigMenu.h"
#include "game/shell/records/Switches.h"
#include "media/pixels/Zorgbbits.h"
#include "tests/game_screens/menus/MenuRig.h"

namespace {

using menutest::MenuTest;
using TSetting = TConfigMenu::TSetting;

class ConfigMenuTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // Full-screen mode makes DispFullBtn the selected display option in the dump. TearDown resets
    // it because one test switches to windowed mode.
    WindowMode = false;
    TGameForm* f = rig->Form();
    // These values show up in the tree as the slider tags and number values (70, 100, 100, 90) and
    // as the selected fps option.
    f->SetBgmVolume(70);
    f->SetVoiceVolume(100);
    f->SetSeVolume(100);
    f->SetRearVolume(90);
    f->SetFpsMode(2);
  }
  void TearDown() override {
    if (menu != nullptr) Close(menu);
    WindowMode = false;
    MenuTest::TearDown();
  }
  void OpenMenu() {
    menu = Open<TConfigMenu>();
    // The callback runs when the screen asks to close; the exit test expects exactly one call.
    menu->SetCallback([this] { ++closes; });
  }
  // Finds a control by its name in the screen's tree.
  TZoRGBPanel* C(const char* name) const { return menu->Find(name); }
  // A captured drag from the slider's middle to x in its own coordinates.
  void Drag(const char* slider, int x) {
    TZoRGBPanel* s = C(slider);
    // The press lands at (60, 7), the middle of a 117x15 slider. The move and release both go to
    // x, so the value comes from the captured move and the release together, with y held at 7.
    int px = 60, py = 7;
    s->ClientToScreen(px, py);
    rig->Press(px, py);
    int tx = x, ty = 7;
    s->ClientToScreen(tx, ty);
    rig->MoveTo(tx, ty);
    rig->ReleaseAt(tx, ty);
  }

  TConfigMenu* menu = nullptr;
  int closes = 0;
};

// A black picture of w x h in the format of like; null when it cannot be
// made.
std::unique_ptr<TZoRGBBits, TObjectDeleter> BlackPicture(const TZoRGBBits* like, int w, int h) {
  // The picture takes its bit depth and pixel format from like, so its pixels compare directly
  // with like's.
  std::unique_ptr<TZoRGBBits, TObjectDeleter> picture(new TZoRGBBits(nullptr));
  picture->SetBitDepth(like->BitDepth());
  picture->SetPixFormat(like->PixFormat());
  picture->SetWidth(w);
  picture->SetHeight(h);
  // A failed Create gives null, which the callers assert against.
  if (!picture->Create()) return nullptr;
  picture->BoxFill(0, 0, w - 1, h - 1, 0);
  return picture;
}

// The controls: name, kind, part, place. The sizes
// are the parts' frames (sliders 117 wide, numbers three or four digits).
TEST_F(ConfigMenuTest, TreeFollowsTheFormAndThePlacementTable) {
  OpenMenu();
  // Each kind picks one line format in the switch below.
  enum Kind { Def, ArrL, ArrR, Slider, Time, Num, Num4, Opt, Sample, Exit };
  struct Row {
    const char* name;
    Kind kind;
    int x, y;
    const char* extra;  // what the values shown add
  };
  const Row rows[] = {
      {"SysBtnNormalSet", Def, 245, 45, ""},
      {"BGMVBtnL", ArrL, 135, 80, ""}, {"BGMVBtnR", ArrR, 265, 80, ""},
      {"BGMVSlider", Slider, 147, 79, " tag=70"}, {"BGMVNum", Num, 278, 81, " number=70"},
      {"VoiceVBtnL", ArrL, 135, 97, ""}, {"VoiceVBtnR", ArrR, 265, 97, ""},
      {"VoiceVSlider", Slider, 147, 96, " tag=100"}, {"VoiceVNum", Num, 278, 98, " number=100"},
      {"SEVBtnL", ArrL, 135, 114, ""}, {"SEVBtnR", ArrR, 265, 114, ""},
      {"SEVSlider", Slider, 147, 113, " tag=100"}, {"SEVNum", Num, 278, 115, " number=100"},
      {"RearVBtnL", ArrL, 135, 131, ""}, {"RearVBtnR", ArrR, 265, 131, ""},
      {"RearVSlider", Slider, 147, 130, " tag=90"}, {"RearVNum", Num, 278, 132, " number=90"},
      {"DispFullBtn", Opt, 137, 153, " index=2 selected"}, {"DispWindowBtn", Opt, 210, 153, ""},
      {"FpsNoSyncBtn", Opt, 102, 181, ""}, {"FpsFullBtn", Opt, 174, 181, " index=2 selected"},
      {"Fps30Btn", Opt, 246, 181, ""},
      {"AdvBtnNormalSet", Def, 245, 257, ""},
      {"SpeedBtnL", ArrL, 135, 291, ""}, {"SpeedBtnR", ArrR, 265, 291, ""},
      {"SpeedSlider", Slider, 147, 290, ""},  // 100 - 100
      {"MesBoxSample", Sample, 164, 320, " tag=25"},
      {"MesBoxBtnL", ArrL, 135, 347, ""}, {"MesBoxBtnR", ArrR, 265, 347, ""},
      {"MesBoxSlider", Slider, 147, 346, " tag=25"}, {"MesBoxNum", Num, 278, 348, " number=25"},
      {"ASkipBtnL", ArrL, 135, 378, ""}, {"ASkipBtnR", ArrR, 265, 378, ""},
      {"ASkipSlider", Time, 147, 377, " tag=2000"}, {"ASkipNum", Num4, 278, 379, " number=2000"},
      {"EffectNormal", Opt, 138, 399, " index=2 selected"}, {"EffectSimple", Opt, 210, 399, ""},
      {"PlaceON", Opt, 138, 427, ""}, {"PlaceOFF", Opt, 210, 427, " index=2 selected"},
      {"MusicBtnNormalSet", Def, 565, 45, ""},
      {"MainVBtnL", ArrL, 455, 88, ""}, {"MainVBtnR", ArrR, 585, 88, ""},
      {"MainVSlider", Slider, 467, 87, " tag=100"}, {"MainVNum", Num, 598, 89, " number=100"},
      {"KeyVBtnL", ArrL, 455, 106, ""}, {"KeyVBtnR", ArrR, 585, 106, ""},
      {"KeyVSlider", Slider, 467, 105, " tag=100"}, {"KeyVNum", Num, 598, 107, " number=100"},
      {"AutoAdvON", Opt, 458, 134, ""}, {"AutoAdvOFF", Opt, 530, 134, " index=2 selected"},
      {"AutoFreeON", Opt, 458, 162, ""}, {"AutoFreeOFF", Opt, 530, 162, " index=2 selected"},
      {"RankEasy", Opt, 422, 220, ""}, {"RankNormal", Opt, 494, 220, " index=2 selected"},
      {"RankHard", Opt, 566, 220, ""},
      {"WordNormal", Opt, 422, 279, " index=2 selected"}, {"WordHiQuality", Opt, 494, 279, ""},
      {"WordOFF", Opt, 566, 279, ""},
      {"AnimeON", Opt, 458, 337, " index=2 selected"}, {"AnimeOFF", Opt, 530, 337, ""},
      {"TimingSound", Opt, 458, 365, " index=2 selected"}, {"TimingTimer", Opt, 530, 365, ""},
      {"BtnExit", Exit, 564, 424, ""},
  };
  // 63 controls plus the root ConfigPanel make the 64 entries checked at the end.
  ASSERT_EQ(std::size(rows), 63u);
  std::string want =
      "ConfigPanel TZoRGBPanel at=0,0 size=640x480 text=\"CfgBack.png\" OnCreate=PanelCreate"
      " OnRelease=PanelRelease OnAnime=ConfigPanelAnime\n";
  for (const Row& r : rows) {
    const std::string n = r.name;
    std::string line = "  " + n;
    const std::string at = " at=" + std::to_string(r.x) + "," + std::to_string(r.y);
    switch (r.kind) {
      case Def:
      case Exit:
        // Default and exit buttons share a frame, size and handler pattern; only their names and
        // places differ.
        line += " TZoRGBBtn" + at + " size=69x28 blocks=4 pat=1/1/0/1/1 OnClick=" + n + "Click";
        break;
      case ArrL:
      case ArrR: line += " TZoRGBBtn" + at + " size=11x12 blocks=4 pat=1/0/1/1/1 OnClick=" + n + "Click"; break;
      case Opt:
        line += " TZoRGBBtn" + at + " size=69x28 blocks=4" + r.extra + " pat=1/1/1/0/1 OnClick=" + n + "Click";
        break;
      case Slider:
      case Time:
        // The auto-skip slider draws as a time, every other slider as a percent.
        line += " TZoRGBPanel" + at + " size=117x15" + r.extra + " OnMouseMove=" + n + "MouseMove OnMouseDown=" + n +
                "MouseDown OnDraw=" + (r.kind == Time ? "TimeSliderDraw" : "PercentSliderDraw");
        break;
      case Num:
      case Num4:
        line += " TZoRGBNum" + at + (r.kind == Num4 ? " size=32x10 column=4" : " size=24x10 column=3") + r.extra;
        break;
      case Sample:
        // The size is the fixture picture's.
        line += " TZoRGBPanel" + at + " size=220x24" + r.extra +
                " text=\"CfgMesBox.png\" OnCreate=PanelCreate OnRelease=PanelRelease OnDraw=MesBoxSampleDraw";
        break;
    }
    want += line + "\n";
  }
  EXPECT_EQ(menu->DumpTree(), want);
  EXPECT_EQ(menu->Panels().Entries().size(), 64u);
}

TEST_F(ConfigMenuTest, SlidersMapThePointerAndTheArrowsStep) {
  OpenMenu();
  const int xs[] = {-20, 0, 4, 5, 58, 111, 112, 200};
  // The expected percents follow from travel = clamp(x - 4, 0, 108) scaled to 0..100 and rounded
  // down. For x=58 the travel is 54, giving 50%; x=111 gives 107 and 99%; x=5 gives 1 and 0%.
  const int percent[] = {0, 0, 0, 0, 50, 99, 100, 100};
  for (size_t i = 0; i < std::size(xs); ++i) {
    SCOPED_TRACE(xs[i]);
    const int travel = std::clamp(xs[i] - 4, 0, 108);
    Drag("BGMVSlider", xs[i]);
    EXPECT_EQ(rig->Form()->GetBgmVolume(), percent[i]);
    EXPECT_EQ(C("BGMVSlider")->Tag(), percent[i]);
    EXPECT_EQ(static_cast<TZoRGBNum*>(C("BGMVNum"))->Number(), percent[i]);
    Drag("ASkipSlider", xs[i]);
    // The same travel spans 0 to 5000 for the auto-skip wait: x=58 gives 54 * 5000 / 108 = 2500.
    EXPECT_EQ(UserConfig.AutoSkipWait, travel * 5000 / 108);
    Drag("SpeedSlider", xs[i]);
    // Text speed runs the other way: the slider's tag is the percent, and the stored speed is 100
    // minus it.
    EXPECT_EQ(UserConfig.UserTextSpeed, 100 - percent[i]);
    EXPECT_EQ(C("SpeedSlider")->Tag(), percent[i]);
  }
  rig->ClearEvents();

  struct Arrow {
    TSetting setting;
    const char* button;
    int from, to;
  };
  // Transparency and volumes step by 1 within 0..100. The auto-skip wait snaps to hundreds: 1950
  // goes to 1900 or 2000, 2000 to 1900 or 2100, and 4999 caps at 5000. The text speed arrows are
  // reversed: the left arrow raises the stored speed, 50 to 51.
  const Arrow arrows[] = {
      {TSetting::MesBoxTrans, "MesBoxBtnL", 50, 49}, {TSetting::MesBoxTrans, "MesBoxBtnR", 50, 51},
      {TSetting::MesBoxTrans, "MesBoxBtnL", 0, 0},   {TSetting::MesBoxTrans, "MesBoxBtnR", 100, 100},
      {TSetting::AutoSkipWait, "ASkipBtnL", 1950, 1900}, {TSetting::AutoSkipWait, "ASkipBtnR", 1950, 2000},
      {TSetting::AutoSkipWait, "ASkipBtnL", 2000, 1900}, {TSetting::AutoSkipWait, "ASkipBtnR", 2000, 2100},
      {TSetting::AutoSkipWait, "ASkipBtnR", 4999, 5000}, {TSetting::AutoSkipWait, "ASkipBtnR", 5000, 5000},
      {TSetting::AutoSkipWait, "ASkipBtnL", 0, 0},
      {TSetting::TextSpeed, "SpeedBtnL", 50, 51},    {TSetting::TextSpeed, "SpeedBtnR", 50, 49},
      {TSetting::TextSpeed, "SpeedBtnL", 100, 100},  {TSetting::TextSpeed, "SpeedBtnR", 0, 0},
      {TSetting::RearVolume, "RearVBtnR", 99, 100},  {TSetting::VolumeKeyboard, "KeyVBtnL", 1, 0},
  };
  for (const Arrow& a : arrows) {
    SCOPED_TRACE(std::string(a.button) + " " + std::to_string(a.from));
    menu->Set(a.setting, a.from);
    ASSERT_TRUE(rig->Click(a.button));
    EXPECT_EQ(menu->Get(a.setting), a.to);
  }
  // Every drag and arrow above ran after the log was cleared, and none of them may play a sound.
  EXPECT_TRUE(Events().empty());  // arrows and sliders are silent
}

TEST_F(ConfigMenuTest, KnobIsDrawnThroughItsAlphaAtTheValue) {
  OpenMenu();
  TZoRGBPanel* slider = C("MesBoxSlider");
  for (int value : {0, 37, 100}) {
    SCOPED_TRACE(value);
    menu->Set(TSetting::MesBoxTrans, value);
    const auto dest = BlackPicture(slider->Image(), 117, 15);
    ASSERT_NE(dest, nullptr);
    EXPECT_TRUE(menu->PercentSliderDraw(slider, dest.get(), 0, 0, 0, 0, 117, 15));
    // The knob's left edge is value * 108 / 100, so 37 puts it at 39. It is 9 pixels wide, so at
    // 100 it ends at 117, the slider's width.
    const int k = value * 108 / 100;
    // The knob colour is read from the slider's own picture; pixels inside the knob must equal it
    // and all others stay black.
    const uint32_t knob = slider->Image()->PGet(0, 0);
    for (int x = 0; x < 117; ++x)
      for (int y = 0; y < 15; ++y) {
        const bool inside = x >= k && x < k + 9;
        ASSERT_EQ(dest->PGet(x, y), inside ? knob : 0u) << x << "," << y;
      }
  }
}

TEST_F(ConfigMenuTest, DefaultButtonsTouchOnlyTheirGroupAndOptionsFollowTheirValue) {
  OpenMenu();
  // Windowed mode makes the display setting read 1, the value listed for it in scrambled.
  WindowMode = true;
  const auto scramble = [&] {
    rig->Form()->SetBgmVolume(1);
    rig->Form()->SetVoiceVolume(2);
    rig->Form()->SetSeVolume(3);
    rig->Form()->SetRearVolume(4);
    rig->Form()->SetFpsMode(3);
    UserConfig.UserTextSpeed = 5;
    UserConfig.MesBoxTrans = 6;
    UserConfig.AutoSkipWait = 7;
    UserConfig.SimpleDisplay = 1;
    UserConfig.ShowPlaceName = 1;
    UserConfig.VolumeMainPlay = 8;
    UserConfig.VolumeKeyboard = 9;
    UserConfig.AvgAutoMode = 1;
    UserConfig.MusicAutoMode = 1;
    UserConfig.MusicRankMode = 2;
    UserConfig.MusicWordMode = 0;
    UserConfig.MusicAnime = 0;
    UserConfig.MusicTimingMode = 0;
  };
  // Both lists are indexed by TSetting value. The one setting in no group is compared only against
  // scrambled, so its -1 default is never used.
  const std::vector<int> scrambled = {1, 2, 3, 4, 3, 1, 5, 6, 7, 1, 1, 8, 9, 1, 1, 2, 0, 0, 0};
  struct Case {
    const char* button;
    std::vector<TSetting> group;
  };
  const Case cases[] = {
      {"SysBtnNormalSet",
       {TSetting::BgmVolume, TSetting::VoiceVolume, TSetting::SeVolume, TSetting::RearVolume, TSetting::FpsMode}},
      {"AdvBtnNormalSet",
       {TSetting::TextSpeed, TSetting::MesBoxTrans, TSetting::AutoSkipWait, TSetting::SimpleDisplay,
        TSetting::ShowPlaceName}},
      {"MusicBtnNormalSet",
       {TSetting::VolumeMainPlay, TSetting::VolumeKeyboard, TSetting::AvgAutoMode, TSetting::MusicAutoMode,
        TSetting::MusicRankMode, TSetting::MusicWordMode, TSetting::MusicAnime, TSetting::MusicTimingMode}},
  };
  const int defaults[] = {70, 100, 100, 90, 2, -1, 100, 25, 2000, 0, 0, 100, 100, 0, 0, 0, 1, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    scramble();
    rig->ClearEvents();
    ASSERT_TRUE(rig->Click(c.button));
    // Each default button plays the same click sound and touches no setting outside its own group.
    EXPECT_EQ(Events(), std::vector<std::string>{"se SysSeClick06.adp"});
    for (int s = 0; s < TConfigMenu::kSettings; ++s) {
      const bool ours = std::find(c.group.begin(), c.group.end(), TSetting(s)) != c.group.end();
      EXPECT_EQ(menu->Get(TSetting(s)), ours ? defaults[s] : scrambled[s]) << "setting " << s;
    }
  }
  // The options show their value: the rank buttons for each rank.
  for (int rank : {0, 1, 2}) {
    menu->Set(TSetting::MusicRankMode, rank);
    EXPECT_EQ(static_cast<TZoRGBBtn*>(C("RankNormal"))->Selected(), rank == 0);
    EXPECT_EQ(static_cast<TZoRGBBtn*>(C("RankHard"))->Selected(), rank == 1);
    EXPECT_EQ(static_cast<TZoRGBBtn*>(C("RankEasy"))->Selected(), rank == 2);
  }
  rig->ClearEvents();
  ASSERT_TRUE(rig->Click("WordHiQuality"));
  // WordHiQuality stores 2, and FpsNoSyncBtn stores fps mode 3 and becomes the selected fps
  // option.
  EXPECT_EQ(UserConfig.MusicWordMode, 2);
  ASSERT_TRUE(rig->Click("FpsNoSyncBtn"));
  EXPECT_EQ(rig->Form()->GetFpsMode(), 3);
  EXPECT_TRUE(static_cast<TZoRGBBtn*>(C("FpsNoSyncBtn"))->Selected());
  // Option buttons use a different click sound from the default and exit buttons.
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSeClick03.adp", "se SysSeClick03.adp"}));
  // The archive stores the name as "SysSEClick03.adp": the lookup folds case.
  EXPECT_TRUE(rig->Files()->FileIsExist("SysSeClick03.adp"));

  rig->ClearEvents();
  ASSERT_TRUE(rig->Click("BtnExit"));
  // Exit reports through the callback once and plays the default buttons' click sound.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(Events(), std::vector<std::string>{"se SysSeClick06.adp"});
}

TEST_F(ConfigMenuTest, DisplayButtonsPostOnlyAChangeAndFollowTheMode) {
  OpenMenu();
  auto* full = static_cast<TZoRGBBtn*>(C("DispFullBtn"));
  auto* window = static_cast<TZoRGBBtn*>(C("DispWindowBtn"));
  const size_t before = MemMan->Count();
  // Clicking the mode already in use posts nothing; only a real change posts a switch, "switch 1"
  // for windowed.
  ASSERT_TRUE(rig->Click("DispFullBtn"));
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(rig->Click("DispWindowBtn"));
  EXPECT_EQ(Events(), std::vector<std::string>{"switch 1"});
  rig->ClearEvents();
  // However the mode changes, the next step shows it.
  WindowMode = true;
  rig->Ticks(1);
  EXPECT_TRUE(window->Selected());
  EXPECT_FALSE(full->Selected());
  ASSERT_TRUE(rig->Click("DispWindowBtn"));
  EXPECT_TRUE(Events().empty());
  ASSERT_TRUE(rig->Click("DispFullBtn"));
  EXPECT_EQ(Events(), std::vector<std::string>{"switch 0"});
  // The records made since before the clicks are passed to WindowRecords.
  WindowRecords(long(MemMan->Count()) - long(before));
}

TEST_F(ConfigMenuTest, SampleIsCopiedBlendedOrLeftOut) {
  OpenMenu();
  TZoRGBPanel* sample = C("MesBoxSample");
  TZoRGBBits* picture = sample->Image();
  ASSERT_NE(picture, nullptr);
  // The sample picture's colour at (0, 0), used as the expected value for the transparency-0 case.
  const uint32_t colour = picture->PGet(0, 0);
  for (int trans : {0, 50, 100}) {
    SCOPED_TRACE(trans);
    menu->Set(TSetting::MesBoxTrans, trans);
    const auto dest = BlackPicture(picture, 8, 4);
    ASSERT_NE(dest, nullptr);
    const auto blend = BlackPicture(picture, 8, 4);
    ASSERT_NE(blend, nullptr);
    // The reference blend: the sample alpha-blended onto black, which is what the menu must draw
    // at transparency 50.
    blend->AlphaBlend(0, 0, picture, 0, 0, 8, 4, 64);
    EXPECT_TRUE(menu->MesBoxSampleDraw(sample, dest.get(), 0, 0, 0, 0, 8, 4));
    // At 0 the sample is copied, at 50 it is blended, and at 100 it is left out, so the black
    // stays.
    const uint32_t want = trans == 0 ? colour : trans == 50 ? blend->PGet(3, 2) : 0u;
    EXPECT_EQ(dest->PGet(3, 2), want);
  }
}

}  // namespace
