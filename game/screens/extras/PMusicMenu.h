// TMusicSelMenu, the music player of the title: a list of the game's 19
// background tracks, Back, Play, Stop and Next, a mode that plays all
// tracks in turn or one track again, and the chosen track's number with
// the play time. The music is the game window's BGM channel; the screen
// chooses tracks and watches the channel once per animation tick.
#pragma once

#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbbtn.h"
#include "media/widgets/Zorgbnum.h"

class TMusicSelMenu : public TScreenModule, public IMusicSelMenu {
 public:
  static constexpr int kTracks = 19;
  static constexpr int kRows = 20;
  // The BGM file number ("Track%02d.bgm") of each list index.
  static constexpr int kTrackNumbers[kTracks] = {29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 30};

  // Modes: stop after the track, all tracks in turn, the same track again.
  enum : int { kModeStop = 0, kModeAll = 1, kModeRepeat = 2 };

  explicit TMusicSelMenu(TComponent* AOwner);

  // The panels, in the form's order.
  TZoRGBPanel* MusicSelPanel = nullptr;
  TZoRGBPanel* NamesPanel = nullptr;
  TZoRGBPanel* LightPanel = nullptr;
  TZoRGBBtn* BtnSelBgm[kRows] = {};
  TZoRGBBtn* BtnIxBack = nullptr;
  TZoRGBBtn* BtnIxPlay = nullptr;
  TZoRGBBtn* BtnStop = nullptr;
  TZoRGBBtn* BtnIxFwd = nullptr;
  TZoRGBBtn* BtnRepeat = nullptr;
  TZoRGBBtn* BtnLoop = nullptr;
  TZoRGBBtn* BtnEnd = nullptr;
  TZoRGBNum* NumTrack10 = nullptr;
  TZoRGBNum* NumTrack1 = nullptr;
  TZoRGBNum* NumMin = nullptr;
  TZoRGBNum* NumSec = nullptr;

  // The digits loaded and handed to the four numbers, the tree created,
  // then Reset. False, with nothing made, when the digits do not load.
  bool Setup(TFileMan* files) override;
  // Takes the digits off the numbers and frees them. The tree stays
  // created: the screen's teardown releases it.
  void Release() override;
  TZoRGBPanel* Panel() override { return MusicSelPanel; }

  // The first row, mode 0, the running BGM faded out, stopped.
  bool Reset();
  // For 0 <= index < 19: the row's click handler for it.
  void SelectTrack(int index);
  // Starts the index's track from the beginning, once; the start's result.
  bool PlayTrack(int index);

  int Selection() const { return selection_; }
  int Mode() const { return mode_; }
  bool Playing() const { return playing_; }

  // Handlers.
  void BtnSelBgm0Click(TObject* Sender, int index);
  void BtnIxBackClick(TObject* Sender);
  void BtnIxFwdClick(TObject* Sender);
  void BtnIxPlayClick(TObject* Sender);
  void BtnStopClick(TObject* Sender);
  void BtnLoopClick(TObject* Sender);
  void BtnRepeatClick(TObject* Sender);
  void BtnEndClick(TObject* Sender);
  void MusicSelPanelAnime(TObject* Sender);

 private:
  // Starts the selection meaning to play: playing becomes the result, and
  // a failed start shows the time 0:0.
  void StartSelection();
  void ShowTime(int minutes, int seconds);

  TZoRGBBtn* trackButtons_[kTracks] = {};
  int selection_ = 0;
  int mode_ = kModeStop;
  TZoRGBBits* digits_ = nullptr;
  TZoAlpha* digitsAlpha_ = nullptr;
  bool playing_ = false;
};
