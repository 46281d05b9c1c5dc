// The configuration screen. Two tables drive it: the controls in the
// form's order with what each one edits, and the placement of each on the
// screen. A setting has one get, one set and one show; every handler goes
// through them, so a control always shows the live value.
//
// Many controls show the same part picture, which the parts object owns:
// Release takes the pictures off the controls before it deletes the parts.
#include "game/screens/menus/PConfigMenu.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "core/base/Zomemman.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/flow/PanelBuilder.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"

namespace {

using TSetting = TConfigMenu::TSetting;

// The sheet "CfgParts.png": option and command buttons of 69x28 in two
// rows of four frames each, the digits, the knob and the two arrows.
constexpr int32_t kButtonW = 69, kButtonH = 28, kButtonFrames = 4;
// The second row of frames starts 112 pixels down the sheet; the digits begin at x 483, which is 7
// times 69, right after the seventh button of that row.
constexpr int32_t kSecondRowY = 112;
// A part's number is its place in this list: 0 to 7 are the first row, 8 to 14 the second, 15 the
// digits, 16 the knob, and 17 and 18 the arrows; kPlaces names parts by these numbers. Each row
// gives x, y, width, height and frame count, so part 3 starts at x 207. The -1 row closes the
// list.
constexpr TZoPartsData kPartsList[] = {
    {0 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {1 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {2 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {3 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {4 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {5 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {6 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {7 * kButtonW, 0, kButtonW, kButtonH, kButtonFrames},
    {0 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {1 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {2 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {3 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {4 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {5 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {6 * kButtonW, kSecondRowY, kButtonW, kButtonH, kButtonFrames},
    {483, kSecondRowY, 8, 10, 10},  // digits 0 to 9
    {491, kSecondRowY, 9, 15, 4},   // slider knob
    {500, kSecondRowY, 11, 12, 4},  // left arrow
    {511, kSecondRowY, 11, 12, 4},  // right arrow
    {-1, 0, 0, 0, 0},
};

// Matches the digit part's width; a number control is this many pixels per column wide.
constexpr int32_t kDigitWidth = 8;
constexpr int32_t kKnobWidth = 9;
// The knob part's size; DrawKnob clips every draw to this box.
constexpr int32_t kKnobHeight = 15;
// The knob travels 108 pixels; a press 4 pixels in is the lowest value.
constexpr int32_t kKnobTravel = 108;
// A press at x 4 gives the lowest value and one at x 112 or beyond gives the top; presses left of
// 4 clamp to the lowest value.
constexpr int32_t kSliderLead = 4;
// 117 pixels, so the knob at its farthest travel of 108 still fits all 9 of its columns inside the
// slider.
constexpr int32_t kSliderWidth = kKnobTravel + kKnobWidth;
// The top of every setting except the wait and the mode choices; see MaxOf.
constexpr int kPercentMax = 100;
// The auto skip wait runs from 0 to 5000, and its arrows move it on a grid of 100.
constexpr int kWaitMax = 5000;
constexpr int kWaitStep = 100;
// The blend level of a fully opaque message box sample; MesBoxSampleDraw scales the transparency
// into 0..128.
constexpr int32_t kFullOpacity = 128;

// A row's kind chooses the widget built for it, the handlers it gets and how Show updates it.
enum class TKind : uint8_t { Defaults, ArrowL, ArrowR, Slider, Number, Option, Sample, Exit };
// The three blocks of settings that a Defaults button resets; the block is kept as an int in the
// row's value.
enum class TGroup : uint8_t { System, Adventure, Music };

struct TControlRow {
  const char* name;
  TKind kind;
  // Defaults and Exit rows leave this field unused: Show skips those kinds, and their handlers
  // read only value or nothing.
  TSetting setting;
  int value;  // an option button's value; a default button's group
};

// Plain ints, so that a group can sit in the int value field of the constexpr table.
constexpr int kGroupSystem = int(TGroup::System), kGroupAdventure = int(TGroup::Adventure),
              kGroupMusic = int(TGroup::Music);

// The controls in the form's order.
constexpr TControlRow kRows[TConfigMenu::kControls] = {
    {"SysBtnNormalSet", TKind::Defaults, TSetting::BgmVolume, kGroupSystem},
    {"BGMVBtnL", TKind::ArrowL, TSetting::BgmVolume, 0},
    {"BGMVBtnR", TKind::ArrowR, TSetting::BgmVolume, 0},
    {"BGMVSlider", TKind::Slider, TSetting::BgmVolume, 0},
    {"BGMVNum", TKind::Number, TSetting::BgmVolume, 0},
    {"VoiceVBtnL", TKind::ArrowL, TSetting::VoiceVolume, 0},
    {"VoiceVBtnR", TKind::ArrowR, TSetting::VoiceVolume, 0},
    {"VoiceVSlider", TKind::Slider, TSetting::VoiceVolume, 0},
    {"VoiceVNum", TKind::Number, TSetting::VoiceVolume, 0},
    {"SEVBtnL", TKind::ArrowL, TSetting::SeVolume, 0},
    {"SEVBtnR", TKind::ArrowR, TSetting::SeVolume, 0},
    {"SEVSlider", TKind::Slider, TSetting::SeVolume, 0},
    {"SEVNum", TKind::Number, TSetting::SeVolume, 0},
    {"RearVBtnL", TKind::ArrowL, TSetting::RearVolume, 0},
    {"RearVBtnR", TKind::ArrowR, TSetting::RearVolume, 0},
    {"RearVSlider", TKind::Slider, TSetting::RearVolume, 0},
    {"RearVNum", TKind::Number, TSetting::RearVolume, 0},
    {"DispFullBtn", TKind::Option, TSetting::WindowMode, 0},
    {"DispWindowBtn", TKind::Option, TSetting::WindowMode, 1},
    {"FpsNoSyncBtn", TKind::Option, TSetting::FpsMode, 3},
    {"FpsFullBtn", TKind::Option, TSetting::FpsMode, 2},
    {"Fps30Btn", TKind::Option, TSetting::FpsMode, 1},
    {"AdvBtnNormalSet", TKind::Defaults, TSetting::TextSpeed, kGroupAdventure},
    {"SpeedBtnL", TKind::ArrowL, TSetting::TextSpeed, 0},
    {"SpeedBtnR", TKind::ArrowR, TSetting::TextSpeed, 0},
    {"SpeedSlider", TKind::Slider, TSetting::TextSpeed, 0},
    {"MesBoxSample", TKind::Sample, TSetting::MesBoxTrans, 0},
    {"MesBoxBtnL", TKind::ArrowL, TSetting::MesBoxTrans, 0},
    {"MesBoxBtnR", TKind::ArrowR, TSetting::MesBoxTrans, 0},
    {"MesBoxSlider", TKind::Slider, TSetting::MesBoxTrans, 0},
    {"MesBoxNum", TKind::Number, TSetting::MesBoxTrans, 0},
    {"ASkipBtnL", TKind::ArrowL, TSetting::AutoSkipWait, 0},
    {"ASkipBtnR", TKind::ArrowR, TSetting::AutoSkipWait, 0},
    {"ASkipSlider", TKind::Slider, TSetting::AutoSkipWait, 0},
    {"ASkipNum", TKind::Number, TSetting::AutoSkipWait, 0},
    {"EffectNormal", TKind::Option, TSetting::SimpleDisplay, 0},
    {"EffectSimple", TKind::Option, TSetting::SimpleDisplay, 1},
    {"PlaceON", TKind::Option, TSetting::ShowPlaceName, 1},
    {"PlaceOFF", TKind::Option, TSetting::ShowPlaceName, 0},
    {"MusicBtnNormalSet", TKind::Defaults, TSetting::VolumeMainPlay, kGroupMusic},
    {"MainVBtnL", TKind::ArrowL, TSetting::VolumeMainPlay, 0},
    {"MainVBtnR", TKind::ArrowR, TSetting::VolumeMainPlay, 0},
    {"MainVSlider", TKind::Slider, TSetting::VolumeMainPlay, 0},
    {"MainVNum", TKind::Number, TSetting::VolumeMainPlay, 0},
    {"KeyVBtnL", TKind::ArrowL, TSetting::VolumeKeyboard, 0},
    {"KeyVBtnR", TKind::ArrowR, TSetting::VolumeKeyboard, 0},
    {"KeyVSlider", TKind::Slider, TSetting::VolumeKeyboard, 0},
    {"KeyVNum", TKind::Number, TSetting::VolumeKeyboard, 0},
    {"AutoAdvON", TKind::Option, TSetting::AvgAutoMode, 1},
    {"AutoAdvOFF", TKind::Option, TSetting::AvgAutoMode, 0},
    {"AutoFreeON", TKind::Option, TSetting::MusicAutoMode, 1},
    {"AutoFreeOFF", TKind::Option, TSetting::MusicAutoMode, 0},
    {"RankEasy", TKind::Option, TSetting::MusicRankMode, 2},
    {"RankNormal", TKind::Option, TSetting::MusicRankMode, 0},
    {"RankHard", TKind::Option, TSetting::MusicRankMode, 1},
    {"WordNormal", TKind::Option, TSetting::MusicWordMode, 1},
    {"WordHiQuality", TKind::Option, TSetting::MusicWordMode, 2},
    {"WordOFF", TKind::Option, TSetting::MusicWordMode, 0},
    {"AnimeON", TKind::Option, TSetting::MusicAnime, 1},
    {"AnimeOFF", TKind::Option, TSetting::MusicAnime, 0},
    {"TimingSound", TKind::Option, TSetting::MusicTimingMode, 1},
    {"TimingTimer", TKind::Option, TSetting::MusicTimingMode, 0},
    {"BtnExit", TKind::Exit, TSetting::BgmVolume, 0},
};

// Where each control goes and the part it shows, in the same order.
constexpr TPartPlace kPlaces[TConfigMenu::kControls] = {
    {13, 245, 45},
    {17, 135, 80}, {18, 265, 80}, {16, 147, 79}, {15, 278, 81},
    {17, 135, 97}, {18, 265, 97}, {16, 147, 96}, {15, 278, 98},
    {17, 135, 114}, {18, 265, 114}, {16, 147, 113}, {15, 278, 115},
    {17, 135, 131}, {18, 265, 131}, {16, 147, 130}, {15, 278, 132},
    {0, 137, 153}, {1, 210, 153},
    {2, 102, 181}, {0, 174, 181}, {3, 246, 181},
    {13, 245, 257},
    {17, 135, 291}, {18, 265, 291}, {16, 147, 290},
    {-1, 164, 320},
    {17, 135, 347}, {18, 265, 347}, {16, 147, 346}, {15, 278, 348},
    {17, 135, 378}, {18, 265, 378}, {16, 147, 377}, {15, 278, 379},
    {4, 138, 399}, {5, 210, 399},
    {6, 138, 427}, {7, 210, 427},
    {13, 565, 45},
    {17, 455, 88}, {18, 585, 88}, {16, 467, 87}, {15, 598, 89},
    {17, 455, 106}, {18, 585, 106}, {16, 467, 105}, {15, 598, 107},
    {6, 458, 134}, {7, 530, 134},
    {6, 458, 162}, {7, 530, 162},
    {8, 422, 220}, {4, 494, 220}, {9, 566, 220},
    {4, 422, 279}, {10, 494, 279}, {7, 566, 279},
    {6, 458, 337}, {7, 530, 337},
    {11, 458, 365}, {12, 530, 365},
    {14, 564, 424},
};

// Played for every option except the window mode.
const char* const kOptionSe = "SysSeClick03.adp";
// Played by the Defaults buttons and by Exit.
const char* const kDefaultsSe = "SysSeClick06.adp";

// The auto skip wait is the only setting kept in milliseconds; everything keyed on this uses the
// 0..5000 scale instead of percent.
bool IsWaitSetting(TSetting s) { return s == TSetting::AutoSkipWait; }

// The largest value that Set accepts. Only its assert uses it, so it is marked maybe_unused for
// builds where the assert is compiled out. An option setting tops out at the largest value its
// buttons carry, e.g. FpsMode 3 for FpsNoSyncBtn.
[[maybe_unused]] int MaxOf(TSetting s) {
  switch (s) {
    case TSetting::AutoSkipWait: return kWaitMax;
    case TSetting::FpsMode: return 3;
    case TSetting::WindowMode:
    case TSetting::SimpleDisplay:
    case TSetting::ShowPlaceName:
    case TSetting::AvgAutoMode:
    case TSetting::MusicAutoMode:
    case TSetting::MusicAnime:
    case TSetting::MusicTimingMode: return 1;
    case TSetting::MusicRankMode:
    case TSetting::MusicWordMode: return 2;
    default: return kPercentMax;
  }
}

// The value a press at x in a slider gives.
int SliderValue(TSetting s, int x) {
  // x is in slider coordinates and is counted from the lead. For x 58 the travel is 54, giving 50
  // percent or a wait of 2500. A slider does not snap the wait to 100: x 5 gives 46.
  const int travel = std::clamp(x - kSliderLead, 0, kKnobTravel);
  if (IsWaitSetting(s)) return travel * kWaitMax / kKnobTravel;
  const int percent = travel * kPercentMax / kKnobTravel;
  // Text speed runs opposite to its knob, so that the left end means 100: x 58 still gives 50, but
  // x 4 gives 100.
  return s == TSetting::TextSpeed ? kPercentMax - percent : percent;
}

}  // namespace

// Builds one widget per kRows entry, in that order, so Controls[i] and kPlaces[i] describe the
// same control. The form's panel comes first so that every control can name it as its parent.
TConfigMenu::TConfigMenu(TComponent* AOwner) : TScreenModule(AOwner) {
  using S = TConfigMenu;
  TPanelBuilder<S> b(this);
  b.Panel(ConfigPanel, "ConfigPanel").At(0, 0).Size(640, 480).Picture("CfgBack.png")
      .OnAnime(ZO_HANDLER(S::ConfigPanelAnime));
  for (int i = 0; i < kControls; ++i) {
    const TControlRow& r = kRows[i];
    const std::string name = r.name;
    // Each handler's name string is made from the row's name, e.g. BGMVBtnLClick.
    const std::string click = name + "Click";
    switch (r.kind) {
      case TKind::Defaults: {
        TZoRGBBtn* btn = nullptr;
        // Index(i) is what the shared handlers receive as control, which lets them find their row
        // in kRows.
        b.Btn(btn, r.name).Parent("ConfigPanel").NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1).Index(i)
            .OnClick(TPanelHandler{&S::DefaultClick, click.c_str()});
        Controls[i] = btn;
        break;
      }
      case TKind::Exit: {
        TZoRGBBtn* btn = nullptr;
        // Exit has its own handler that takes no index, so it is given no Index.
        b.Btn(btn, r.name).Parent("ConfigPanel").NumBlock(4).PatFocus(1).PatDown(1).PatDisable(1)
            .OnClick(ZO_HANDLER(S::BtnExitClick));
        Controls[i] = btn;
        break;
      }
      case TKind::ArrowL:
      case TKind::ArrowR: {
        TZoRGBBtn* btn = nullptr;
        b.Btn(btn, r.name).Parent("ConfigPanel").NumBlock(4).PatSelected(1).PatDown(1).PatDisable(1).Index(i)
            .OnClick(TPanelHandler{&S::ArrowClick, click.c_str()});
        Controls[i] = btn;
        break;
      }
      case TKind::Option: {
        TZoRGBBtn* btn = nullptr;
        // Options show PatSelected for the chosen value; Show sets that state through SetSelected.
        b.Btn(btn, r.name).Parent("ConfigPanel").NumBlock(4).PatFocus(1).PatSelected(1).PatDisable(1).Index(i)
            .OnClick(TPanelHandler{&S::OptionClick, click.c_str()});
        Controls[i] = btn;
        break;
      }
      case TKind::Slider: {
        TZoRGBPanel* slider = nullptr;
        const std::string down = name + "MouseDown", move = name + "MouseMove";
        // The builder step is kept in row because the draw handler is chosen after it.
        auto row = b.Panel(slider, r.name);
        row.Parent("ConfigPanel").Index(i).OnMouseDown(TPanelHandler{&S::SliderMouseDown, down.c_str()})
            .OnMouseMove(TPanelHandler{&S::SliderMouseMove, move.c_str()});
        // Wait sliders scale their tag by 5000 when drawing; all other sliders scale it by 100.
        if (IsWaitSetting(r.setting))
          row.OnDraw(ZO_HANDLER(S::TimeSliderDraw));
        else
          row.OnDraw(ZO_HANDLER(S::PercentSliderDraw));
        Controls[i] = slider;
        break;
      }
      case TKind::Number: {
        TZoRGBNum* num = nullptr;
        // Four columns hold values up to 5000; three hold 100.
        b.Num(num, r.name).Parent("ConfigPanel").Column(IsWaitSetting(r.setting) ? 4 : 3);
        Controls[i] = num;
        break;
      }
      case TKind::Sample: {
        TZoRGBPanel* sample = nullptr;
        // The sample keeps a picture of its own. Its kPlaces part is -1, so FreeParts leaves it
        // alone.
        b.Panel(sample, r.name).Parent("ConfigPanel").Picture("CfgMesBox.png")
            .OnDraw(ZO_HANDLER(S::MesBoxSampleDraw));
        Controls[i] = sample;
        break;
      }
    }
  }
}

// Frees the parts even when the screen is destroyed without Release; FreeParts returns at once
// when no parts were loaded.
TConfigMenu::~TConfigMenu() { FreeParts(); }

bool TConfigMenu::Setup(TFileMan* files) {
  // The base is set up first; after a failed load it is released again, so a failed Setup leaves
  // nothing made.
  TScreenModule::Setup(files);
  if (!LoadParts(parts_, "CfgParts.png", files, kPartsList)) {
    FreeParts();
    TScreenModule::Release();
    return false;
  }
  for (int i = 0; i < kControls; ++i) {
    TZoRGBPanel* c = Controls[i];
    // Places each control and gives it its part, both taken from kPlaces.
    ShowPart(c, parts_, kPlaces[i]);
    switch (kRows[i].kind) {
      case TKind::Slider:
        // The slider is sized to the full travel plus the knob, 117 pixels, because its part is
        // only the 9 pixel knob.
        c->SetSizeX(kSliderWidth);
        c->SetMaskMode(3);
        break;
      // Three digits of 8 pixels take 24 pixels; the wait's four digits take 32.
      case TKind::Number: c->SetSizeX(kDigitWidth * (IsWaitSetting(kRows[i].setting) ? 4 : 3)); break;
      // Its picture comes with the tree; drawn by its own handler.
      case TKind::Sample: c->SetMaskMode(3); break;
      default: break;
    }
  }
  // The tree is created only after every control has its picture and size.
  ConfigPanel->AllCreate();
  // Each setting is shown once, so the controls start at the live values; kSettings covers every
  // TSetting.
  for (int s = 0; s < kSettings; ++s) Show(TSetting(s));
  return true;
}

void TConfigMenu::Release() {
  // The tree is released only when Setup got as far as creating it; a failed Setup never does.
  if (IsCreated()) ConfigPanel->AllRelease();
  FreeParts();
  TScreenModule::Release();
}

void TConfigMenu::FreeParts() {
  // There is nothing to do when no parts were loaded.
  if (parts_ == nullptr) return;
  for (int i = 0; i < kControls; ++i) {
    // The sample has no part and keeps its own picture.
    if (kPlaces[i].Part < 0) continue;
    // Several controls share each part picture, so every one of them is cleared before the single
    // delete below; otherwise they would point at freed pictures.
    Controls[i]->SetImage(nullptr);
    Controls[i]->SetAlpha(nullptr);
  }
  MemMan->Delete(parts_);
}

int TConfigMenu::Get(TSetting setting) const {
  const TUserConfig& u = UserConfig;
  switch (setting) {
    // Window values come from the game window and read 0 when there is no window.
    case TSetting::BgmVolume: return GameForm != nullptr ? GameForm->GetBgmVolume() : 0;
    case TSetting::VoiceVolume: return GameForm != nullptr ? GameForm->GetVoiceVolume() : 0;
    case TSetting::SeVolume: return GameForm != nullptr ? GameForm->GetSeVolume() : 0;
    case TSetting::RearVolume: return GameForm != nullptr ? GameForm->GetRearVolume() : 0;
    case TSetting::FpsMode: return GameForm != nullptr ? GameForm->GetFpsMode() : 0;
    // The window mode is read from the shared flag, so it follows switches that the window makes
    // on its own.
    case TSetting::WindowMode: return WindowMode.load() ? 1 : 0;
    case TSetting::TextSpeed: return u.UserTextSpeed;
    case TSetting::MesBoxTrans: return u.MesBoxTrans;
    case TSetting::AutoSkipWait: return u.AutoSkipWait;
    case TSetting::SimpleDisplay: return u.SimpleDisplay;
    case TSetting::ShowPlaceName: return u.ShowPlaceName;
    case TSetting::VolumeMainPlay: return u.VolumeMainPlay;
    case TSetting::VolumeKeyboard: return u.VolumeKeyboard;
    case TSetting::AvgAutoMode: return u.AvgAutoMode;
    case TSetting::MusicAutoMode: return u.MusicAutoMode;
    case TSetting::MusicRankMode: return u.MusicRankMode;
    case TSetting::MusicWordMode: return u.MusicWordMode;
    case TSetting::MusicAnime: return u.MusicAnime;
    case TSetting::MusicTimingMode: return u.MusicTimingMode;
  }
  // Reached only for a value outside the enum.
  return 0;
}

void TConfigMenu::Set(TSetting setting, int value) {
  // Callers keep values in range: the arrows stop at the ends, sliders clamp, and the defaults are
  // fixed. For example, MesBoxTrans must stay within 0..100.
  assert(value >= 0 && value <= MaxOf(setting));
  TUserConfig& u = UserConfig;
  // Narrows the value for byte sized fields; every value that reaches it fits, the largest being
  // 3.
  const auto byte = [value] { return uint8_t(value); };
  switch (setting) {
    case TSetting::BgmVolume:
      if (GameForm != nullptr) GameForm->SetBgmVolume(value);
      break;
    case TSetting::VoiceVolume:
      if (GameForm != nullptr) GameForm->SetVoiceVolume(value);
      break;
    case TSetting::SeVolume:
      if (GameForm != nullptr) GameForm->SetSeVolume(value);
      break;
    case TSetting::RearVolume:
      if (GameForm != nullptr) GameForm->SetRearVolume(value);
      break;
    case TSetting::FpsMode:
      if (GameForm != nullptr) GameForm->SetFpsMode(byte());
      break;
    // The window switches modes itself when it handles a request.
    case TSetting::WindowMode: break;
    case TSetting::TextSpeed: u.UserTextSpeed = value; break;
    case TSetting::MesBoxTrans: u.MesBoxTrans = value; break;
    case TSetting::AutoSkipWait: u.AutoSkipWait = value; break;
    case TSetting::SimpleDisplay: u.SimpleDisplay = byte(); break;
    case TSetting::ShowPlaceName: u.ShowPlaceName = byte(); break;
    case TSetting::VolumeMainPlay: u.VolumeMainPlay = value; break;
    case TSetting::VolumeKeyboard: u.VolumeKeyboard = value; break;
    case TSetting::AvgAutoMode: u.AvgAutoMode = byte(); break;
    case TSetting::MusicAutoMode: u.MusicAutoMode = byte(); break;
    case TSetting::MusicRankMode: u.MusicRankMode = byte(); break;
    case TSetting::MusicWordMode: u.MusicWordMode = byte(); break;
    case TSetting::MusicAnime: u.MusicAnime = byte(); break;
    case TSetting::MusicTimingMode: u.MusicTimingMode = byte(); break;
  }
  // Every store is followed by a show, so each control of the setting displays what Get now reads
  // back.
  Show(setting);
}

void TConfigMenu::Show(TSetting setting) {
  // Read once and given to every row that edits this setting, e.g. the slider, number and both
  // arrows of the BGM volume.
  const int value = Get(setting);
  for (int i = 0; i < kControls; ++i) {
    const TControlRow& r = kRows[i];
    if (r.setting != setting) continue;
    TZoRGBPanel* c = Controls[i];
    switch (r.kind) {
      case TKind::Slider:
        // The slider's tag is its knob position in value units. Text speed is mirrored, so a speed
        // of 30 sets the tag to 70.
        c->SetTag(setting == TSetting::TextSpeed ? kPercentMax - value : value);
        // Marks the slider as modified, so its draw handler runs again with the new tag.
        c->SetModify();
        break;
      case TKind::Sample:
        c->SetTag(value);
        c->SetModify();
        break;
      case TKind::Number: static_cast<TZoRGBNum*>(c)->SetNumber(value); break;
      // The button whose value equals the live one is selected and the rest are cleared: with
      // FpsMode 2, FpsFullBtn is selected, and Fps30Btn and FpsNoSyncBtn are not.
      case TKind::Option: static_cast<TZoRGBBtn*>(c)->SetSelected(value == r.value); break;
      // Arrows, Defaults and Exit show nothing of the value.
      default: break;
    }
  }
}

// Set never stores the window mode, and the window switches on its own. Showing the mode on every
// tick moves the selected button once the switch has happened.
void TConfigMenu::ConfigPanelAnime(TObject*) { Show(TSetting::WindowMode); }

void TConfigMenu::DefaultClick(TObject*, int control) {
  PlaySe(kDefaultsSe);
  // The row's value field holds the group.
  switch (TGroup(kRows[control].value)) {
    case TGroup::System:
      Set(TSetting::VoiceVolume, 100);
      Set(TSetting::BgmVolume, 70);
      Set(TSetting::SeVolume, 100);
      Set(TSetting::RearVolume, 90);
      Set(TSetting::FpsMode, 2);
      break;
    case TGroup::Adventure:
      Set(TSetting::TextSpeed, 100);
      Set(TSetting::MesBoxTrans, 25);
      Set(TSetting::AutoSkipWait, 2000);
      Set(TSetting::SimpleDisplay, 0);
      Set(TSetting::ShowPlaceName, 0);
      break;
    case TGroup::Music:
      Set(TSetting::VolumeMainPlay, 100);
      Set(TSetting::VolumeKeyboard, 100);
      Set(TSetting::AvgAutoMode, 0);
      Set(TSetting::MusicAutoMode, 0);
      Set(TSetting::MusicRankMode, 0);
      Set(TSetting::MusicWordMode, 1);
      Set(TSetting::MusicAnime, 1);
      Set(TSetting::MusicTimingMode, 1);
      break;
  }
}

void TConfigMenu::ArrowClick(TObject*, int control) {
  const TControlRow& r = kRows[control];
  const int v = Get(r.setting);
  // The speed's knob shows 100 - value: its left arrow raises the value.
  const bool up = (r.kind == TKind::ArrowR) != (r.setting == TSetting::TextSpeed);
  // Down moves to the previous multiple of 100: 2050 becomes 2000, and 2000 becomes 1900; at 0
  // nothing changes.
  if (IsWaitSetting(r.setting)) {
    // Up moves to the next multiple of 100: 2050 and 2000 both become 2100, 4950 becomes 5000, and
    // at 5000 nothing changes.
    if (up && v < kWaitMax)
      Set(r.setting, (v + kWaitStep) / kWaitStep * kWaitStep);
    else if (!up && v > 0)
      Set(r.setting, (v - 1) / kWaitStep * kWaitStep);
  } else {
    // Percent settings step by one and stop at 0 and at 100.
    if (up && v < kPercentMax)
      Set(r.setting, v + 1);
    else if (!up && v > 0)
      Set(r.setting, v - 1);
  }
}

void TConfigMenu::OptionClick(TObject*, int control) {
  const TControlRow& r = kRows[control];
  if (r.setting == TSetting::WindowMode) {
    // A request to the window, only when the mode differs; no sound.
    if (Get(TSetting::WindowMode) != r.value && GameForm != nullptr) GameForm->PostSwitchRequest(uintptr_t(r.value));
    return;
  }
  // Every other option clicks and stores the button's value at once.
  PlaySe(kOptionSe);
  Set(r.setting, r.value);
}

// The slider's row gives the setting, and SliderValue picks that setting's scale.
void TConfigMenu::SetFromSlider(int control, int x) {
  const TSetting s = kRows[control].setting;
  Set(s, SliderValue(s, x));
}

// A press sets the value at once from the x of the press.
void TConfigMenu::SliderMouseDown(TObject*, TMouseButton, TShiftState, int X, int, int control) {
  SetFromSlider(control, X);
}

void TConfigMenu::SliderMouseMove(TObject*, TShiftState Shift, int X, int, int control) {
  // Moves change the value only while the left button is held, so dragging slides the knob.
  if (Shift.Contains(ssLeft)) SetFromSlider(control, X);
}

void TConfigMenu::BtnExitClick(TObject*) {
  PlaySe(kDefaultsSe);
  // Closing is left to the owner's callback; when none is set, only the sound plays.
  if (closed_) closed_();
}

// Draws only the knob. The requested strip from SX to SX+DX and from SY to SY+DY is cut to the
// knob's box, from knob to knob+9 across and from 0 to 15 down. That overlap is copied from the
// slider's picture, counted from the knob's left edge, to the matching place in Dest.
bool TConfigMenu::DrawKnob(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX, int DY,
                           int knob) {
  auto* slider = static_cast<TZoRGBPanel*>(Sender);
  TZoRGBBits* image = slider->Image();
  if (image == nullptr || Dest == nullptr) return true;
  // Example: with the knob at 54 and a full redraw (SX 0, DX 117), the overlap is 54..63 and the
  // knob lands at X + 54. A strip from SX 60 gets only columns 60..63, taken from source x 6.
  const int left = std::max(SX, knob), top = std::max(SY, 0);
  const int right = std::min(SX + DX, knob + kKnobWidth), bottom = std::min(SY + DY, kKnobHeight);
  // A strip that misses the knob draws nothing and still returns true, as a missing picture does.
  if (left >= right || top >= bottom) return true;
  Dest->DrawAlphaMask(X + (left - SX), Y + (top - SY), image, left - knob, top, right - left, bottom - top,
                      slider->Alpha());
  return true;
}

bool TConfigMenu::PercentSliderDraw(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX,
                                    int DY) {
  // A tag of 0..100 maps onto 0..108 pixels: 50 puts the knob at 54.
  const int knob = static_cast<TComponent*>(Sender)->Tag() * kKnobTravel / kPercentMax;
  return DrawKnob(Sender, Dest, X, Y, SX, SY, DX, DY, knob);
}

bool TConfigMenu::TimeSliderDraw(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX, int DY) {
  // A tag of 0..5000 maps onto 0..108 pixels: 2000 puts the knob at 43.
  const int knob = static_cast<TComponent*>(Sender)->Tag() * kKnobTravel / kWaitMax;
  return DrawKnob(Sender, Dest, X, Y, SX, SY, DX, DY, knob);
}

bool TConfigMenu::MesBoxSampleDraw(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX,
                                   int DY) {
  auto* sample = static_cast<TZoRGBPanel*>(Sender);
  TZoRGBBits* image = sample->Image();
  // False only when the sample has no picture; every other case returns true.
  if (image == nullptr) return false;
  // The sample reads the live transparency itself: 25 gives level 96, 0 gives 128, and 100 gives
  // 0.
  const int level = (kPercentMax - UserConfig.MesBoxTrans) * kFullOpacity / kPercentMax;
  const int left = std::max(SX, 0), top = std::max(SY, 0);
  // Clipped to the picture's own size.
  const int right = std::min(SX + DX, int(image->Width())), bottom = std::min(SY + DY, int(image->Height()));
  // A level of 0, full transparency, draws nothing.
  if (Dest == nullptr || left >= right || top >= bottom || level <= 0) return true;
  const int x = X + (left - SX), y = Y + (top - SY);
  // At full level the picture is copied; any level in between blends it at that level.
  if (level >= kFullOpacity)
    Dest->Draw(x, y, image, left, top, right - left, bottom - top);
  else
    Dest->AlphaBlend(x, y, image, left, top, right - left, bottom - top, level);
  return true;
}
