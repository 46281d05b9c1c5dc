// The performance screen, TMusicUnit: its panels, set-up and release, the
// keyboard and joystick it holds while a song plays, and the update that
// runs the performance from the opening curtain to the result. It loads its
// song through TSongLoader, plays it with the rules of TPerformRules (this
// screen is their sink), and hands the timeline's commands to the stage.
#pragma once

#include <cstdint>
#include <string_view>

#include "game/screens/perform/LyricLine.h"
#include "game/screens/perform/MusicStage.h"
#include "game/screens/perform/song/MusicTimeline.h"
#include "game/screens/perform/PerformInput.h"
#include "game/screens/perform/PerformRules.h"
#include "game/screens/perform/PlayClock.h"
#include "game/screens/perform/song/Song.h"
#include "game/screens/perform/song/SongLoader.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/SysData.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/sound/Zodsound.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Classes.h"
#include "rtl/SyncObjs.h"

// Panels of the screen that come in sets.
constexpr int kCurtainStrips = 19;
constexpr int kGaugeTens = 5;
constexpr int kGaugeUnits = 10;
constexpr int kScoreDigits = 9;

// Performance states.
enum : int8_t {
  kStateIdle = 0,
  kStateOpening = 1,
  kStateBefore = 2,
  kStatePlay = 3,  // the state in which the timeline's skip rules hold
  kStateAfter = 4,
  kStateClosing = 5,
  kStateContinue = 6,
};

// Exit codes the screen hands to the game thread.
enum : int { kMusicCleared = 0, kMusicFailed = 1, kMusicAborted = 2 };

class TMusicUnit : public TScreenModule, public IMusicUnit, public IMusicStage, public IPerformSink {
 public:
  explicit TMusicUnit(TComponent* AOwner);
  ~TMusicUnit() override;

  // The panels; the sets in index order.
  TZoRGBPanel* MusicPanel = nullptr;
  TZoRGBPanel* BGPanel = nullptr;
  TZoRGBPanel* Curtain[kCurtainStrips] = {};
  TZoRGBPanel* TitleP = nullptr;
  TZoRGBPanel* SheetP = nullptr;
  TZoRGBPanel* ScoreFrameP = nullptr;
  TZoRGBPanel* PopBig[kGaugeTens] = {};
  TZoRGBPanel* PopSmall[kGaugeUnits] = {};
  TZoRGBPanel* Score[kScoreDigits] = {};
  TZoRGBPanel* FrameBottom = nullptr;
  TZoRGBPanel* HitLamp = nullptr;
  TZoRGBPanel* GClef = nullptr;
  TZoRGBPanel* FrameLeft = nullptr;
  TZoRGBPanel* FrameRight = nullptr;
  TZoRGBPanel* FrameTop = nullptr;
  TZoRGBPanel* WordP = nullptr;
  TZoRGBPanel* ContinueCount = nullptr;
  TZoRGBPanel* ContinueInfo = nullptr;
  TZoRGBPanel* PushAnyKey = nullptr;

  // Setters of the runner; each is ignored once set-up has finished,
  // except the data folder.
  void SetTimingMode(int mode) override;
  void SetVolumes(int32_t song, int32_t keySounds) override;
  void SetRankMode(int level) override;
  void SetAutoMode(bool on) override;
  void SetWordMode(int mode) override;
  void SetCharAnime(bool on) override;
  void SetBGAnime(bool on) override;
  void SetMemorySave(bool on) override;
  void SetSongFolder(int32_t folder) override { FLoader.SetSongFolder(folder); }
  void SetSongId(const TSongID& id);

  // The screen: panels made and pictured from the common archive, the
  // lyric resources, the keyboard and joystick held, the song loaded and
  // the check seeded. False after everything made was released again.
  bool Setup(TFileMan* files, const TSongID& song) override;
  // The same for the song identifier set before.
  bool Setup(TFileMan* files) override { return Setup(files, FSongId); }
  // Undoes any part of Setup; safe at any point.
  void Release() override;
  TZoRGBPanel* Panel() override { return MusicPanel; }
  bool Loaded() const { return FLoaded; }

  // The performance: Start opens the curtain; Update is the window's
  // update hook; StopSong stops the song (the keep-alive silence plays in
  // its place) and idles the screen.
  void Start() override;
  void Update(int ticks) override;
  void StopSong() override;
  int GetGauge() override { return FRules.Gauge(); }
  int GetScore() override { return FRules.Score(); }
  uint32_t GetCheckValue() override { return FRules.CheckValue(); }

  // The input devices: the game window's unless a test gives its own
  // (before Setup).
  void UseInput(plat::RawKeyboard* keyboard, plat::Joystick* joystick) { FInput.Use(keyboard, joystick); }
  bool SetupDirectInput() { return FInput.Acquire(); }
  void ReleaseDirectInput() { FInput.Release(); }
  // The four reads of a frame. ReadKeyEvents moves the events stamped no
  // later than untilNs into the event buffer.
  void ReadKeyboardState() { FInput.ReadState(); }
  int ReadKeyEvents(uint64_t untilNs) { return FInput.ReadEvents(untilNs); }
  void ReadJoystick() { FInput.ReadJoystick(); }
  void FlushInput() { FInput.Flush(); }

  // The states and what they read, for the screen's tests.
  int8_t State() const { return FState; }
  int32_t Phase() const { return FPhase; }
  int32_t Counter() const { return FCounter; }
  bool Aborted() const { return FAborted; }
  TPerformRules& Rules() { return FRules; }
  const TPerformRules& Rules() const { return FRules; }
  uint8_t TimingMode() const { return FTimingMode; }
  uint8_t Level() const { return FLoader.Settings().Level; }
  TZoRGBBits* NotePicture() const { return FNoteBits; }
  TZoRGBBits* LetterPicture() const { return FLetterBits; }
  TZoRGBBits* ClefPicture() const { return FClefBits; }
  const TLyricLine& Lyrics() const { return FLyrics; }

  // The continue prompt: 1 continue, 0 give up, -1 still asking.
  int ContinuePrompt(int ticks);
  void ResetForContinue();

  // The rules' sink: key sounds, the hit lamp and the [Perform] commands;
  // the screen needs no per-note report.
  void PlayKeySound(int32_t index) override { FSong.PlayKeySound(index); }
  void ShowHitLamp(bool lit) override;
  void RunPerformCommands(int64_t previousMs) override;
  void Judged(const TJudgement&) override {}

  // Drawing: the words of a note (at an offset of the word buffer), the
  // gauge and score displays, and the note rectangles the sheet redraws.
  void SetWords(int32_t wordOffset) override;
  void SetWords(std::string_view text) { FLyrics.Show(text); }
  void ShowGauge(int32_t gauge) override;
  void ShowScore(int32_t score) override;
  void MarkNoteRect(const TNoteRect& rect) override;
  // Once per update: the clef redrawn on a change of pose, the gauge's
  // colour cycle and the characters' depth order.
  void PrepareFrame();
  // Starts from a continue: the clef is redrawn and the colours restart.
  void ResetDrawing();
  bool SheetPDraw(TObject* sender, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
  bool WordPDraw(TObject*, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    return FLyrics.Draw(dest, X, Y, SX, SY, DX, DY);
  }
  int32_t ClefPoseDrawn() const { return FClefPoseDrawn; }
  int32_t GaugePhase() const { return FGaugePhase; }

  // The stage's animation and drawing.
  void StartMissSprites() override { FMusicStage.StartMissSprites(); }
  void UpdateCharacters(int ticks) { FMusicStage.UpdateCharacters(ticks); }
  void UpdateBackground(int ticks) { FMusicStage.UpdateBackground(ticks); }
  bool BGPanelDraw(TObject* sender, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    return FMusicStage.BGPanelDraw(sender, dest, X, Y, SX, SY, DX, DY);
  }

  // The sound device, the music file manager and the lock held while the
  // device's buffers are made, played, stopped or freed (null: none):
  // set-up takes the game window's; tests give their own.
  void UseDevices(DirectX::TDSound* sound, TFileMan* musicFiles, TCriticalSection* soundLock = nullptr);
  // Who runs the timeline's commands: null gives the screen itself.
  void UseStage(IMusicStage* stage) { FStage = stage != nullptr ? stage : this; }
  // The panel that shows the song's title picture (set-up takes TitleP).
  void SetTitlePanel(TZoRGBPanel* panel) { FTitle = panel; }

  // The song this screen plays, and its loading: LoadSong opens the song
  // folder of the identifier through the loader and shows the song's title
  // picture; false on any failure, and what was made stays until
  // ReleaseSong, which frees it from any point.
  TSong& Song() { return FSong; }
  const TSong& Song() const { return FSong; }
  bool LoadSong();
  void ReleaseSong();
  static int KeyCharToNumber(unsigned char c) { return TSongLoader::KeyCharToNumber(c); }

  // The timeline (sections 0..3: [Init], [Before], [Perform], [After]).
  void SetSection(int s) { FSong.Timeline().SetSection(s); }
  void ExecuteCommand(int s);
  int32_t CommandTime() const { return FSong.Timeline().CommandTime(); }

  // The stage: the background and the characters are the stage's; WAVE
  // plays the song's buffer once.
  void ShowPictureSlot(int32_t slot, int32_t fade) override { FMusicStage.ShowPictureSlot(slot, fade); }
  void ShowBackgroundAnimation(int32_t animation, int32_t fade) override {
    FMusicStage.ShowBackgroundAnimation(animation, fade);
  }
  void SetCharacterSprite(int32_t c, int32_t s) override { FMusicStage.SetCharacterSprite(c, s); }
  void SetCharacterInterrupt(int32_t c, int32_t s) override { FMusicStage.SetCharacterInterrupt(c, s); }
  void MoveCharacter(int32_t c, int32_t x, int32_t y, int32_t ticks) override {
    FMusicStage.MoveCharacter(c, x, y, ticks);
  }
  void PlayWave(int32_t wave) override { FSong.PlayWave(wave); }
  // The stage, bound to the stage panel at construction and given the
  // animation settings as they are set.
  TMusicStage& MusicStage() { return FMusicStage; }

 private:
  // The screen's parts of construction, Setup and Release.
  void DeclarePanels();
  bool LoadScreenPictures();
  void ReleaseScreenPictures();
  // The update's steps.
  void CheckAbort(int ticks);
  void StepOpening(int ticks);
  void StepBefore();
  void StepPlay(int ticks);
  void StepAfter();
  void StepClosing(int ticks);
  void StepContinue(int ticks);
  // Enters a state: phase and counter 0, the state's clock restarted.
  void EnterState(int8_t state);
  // The song from its beginning, the input flushed, the clocks and first
  // notes back to 0, and [Perform] next.
  void StartPlaying();
  // Runs the due commands of [Before] or [After]; true once it is over.
  bool RunSection(int section);
  // Milliseconds since the state's clock restarted.
  int64_t ElapsedMs() const;
  // One judged frame: the clock sampled with its stamp, the events up to
  // the stamp, the joystick.
  void Judge(int ticks);
  void Notify(int code);
  void FreePromptPictures();

  bool FLoaded = false;
  int8_t FState = 0;
  int32_t FPhase = 0;
  int32_t FCounter = 0;
  TZoRGBPanel* FTitle = nullptr;

  // Pictures of the screen's own.
  TZoRGBBits* FNoteBits = nullptr;
  TZoAlpha* FNoteAlpha = nullptr;
  TZoRGBBits* FLetterBits = nullptr;
  TZoAlpha* FLetterAlpha = nullptr;
  TZoRGBBits* FClefBits = nullptr;
  TZoAlpha* FClefAlpha = nullptr;

  uint8_t FTimingMode = 1;

  // Drawing.
  int32_t FClefPoseDrawn = -1;
  int32_t FGaugePhase = 0;
  int32_t FGaugeTimer = 0;

  TPerformInput FInput;
  TLyricLine FLyrics;

  // The play clock and the rules.
  TPlayClock FPlayClock;
  uint32_t FClockBase = 0;
  TPerformRules FRules{*this};
  bool FAborted = false;
  int32_t FEscapeTicks = 0;
  uint8_t FCharAnime = 1;
  uint8_t FBGAnime = 1;
  TSongID FSongId;

  DirectX::TDSound* FSound = nullptr;
  TCriticalSection* FSoundLock = nullptr;
  IMusicStage* FStage = this;

  TSong FSong;
  TSongLoader FLoader{FSong};
  TMusicStage FMusicStage{FSong.PictureSlots(), FSong.Animations(), FSong.Characters()};
};
