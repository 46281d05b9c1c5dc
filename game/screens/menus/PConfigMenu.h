// TConfigMenu, the configuration screen: the window's volumes, display and
// frame mode, the adventure's text settings and the performance's
// settings, each change taking effect at once in the live records. Every
// control is cut from one parts sheet and placed from one table. The
// owner saves the user settings when the screen closes.
#pragma once

#include <cstdint>

#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"
#include "media/widgets/Zorgbparts.h"

class TConfigMenu : public TScreenModule, public IConfigMenu {
 public:
  static constexpr int kControls = 63;

  // Every setting the screen edits.
  enum class TSetting : uint8_t {
    BgmVolume, VoiceVolume, SeVolume, RearVolume, FpsMode, WindowMode,
    TextSpeed, MesBoxTrans, AutoSkipWait, SimpleDisplay, ShowPlaceName,
    VolumeMainPlay, VolumeKeyboard, AvgAutoMode, MusicAutoMode, MusicRankMode, MusicWordMode, MusicAnime,
    MusicTimingMode,
  };
  static constexpr int kSettings = int(TSetting::MusicTimingMode) + 1;

  explicit TConfigMenu(TComponent* AOwner);
  ~TConfigMenu() override;

  TZoRGBPanel* ConfigPanel = nullptr;
  // The controls in the form's order; Find gives them by name.
  TZoRGBPanel* Controls[kControls] = {};

  // The parts from "CfgParts.png" (false when they cannot be made), laid
  // on the controls; the tree made; every setting shown.
  bool Setup(TFileMan* files) override;
  // The tree released, the parts taken off the controls and deleted.
  void Release() override;
  TZoRGBPanel* Panel() override { return ConfigPanel; }
  void SetCallback(TClosedCallback closed) override { closed_ = std::move(closed); }
  TZoRGBParts* Parts() const { return parts_; }

  // The live value; storing it shows it. Values are stored as given: every
  // caller passes one in range.
  int Get(TSetting setting) const;
  void Set(TSetting setting, int value);
  void Show(TSetting setting);

  // Handlers; those shared by several controls get the control's index.
  void ConfigPanelAnime(TObject* Sender);
  void DefaultClick(TObject* Sender, int control);
  void ArrowClick(TObject* Sender, int control);
  void OptionClick(TObject* Sender, int control);
  void SliderMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y, int control);
  void SliderMouseMove(TObject* Sender, TShiftState Shift, int X, int Y, int control);
  void BtnExitClick(TObject* Sender);
  bool PercentSliderDraw(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX, int DY);
  bool TimeSliderDraw(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX, int DY);
  bool MesBoxSampleDraw(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX, int DY);

 private:
  void SetFromSlider(int control, int x);
  bool DrawKnob(TObject* Sender, TZoRGBBits* Dest, int X, int Y, int SX, int SY, int DX, int DY, int knob);
  void FreeParts();

  TClosedCallback closed_;
  TZoRGBParts* parts_ = nullptr;
};
