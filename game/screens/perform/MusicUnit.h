// The performance screen, TMusicUnit: its panels, set-up and release, the
// keyboard and joystick it holds while a song plays, the update that runs
// the performance from the opening curtain to the result, and the song
// files: it opens a song folder, loads the key sounds, the note script and
// the animation script with everything that script names, runs the [Init]
// section, streams the song audio, and hands the timeline's commands to
// the stage. The rules of play are TPerformRules, with this screen as its
// sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/archives/Zofileman.h"
#include "game/screens/perform/MusicNote.h"
#include "game/screens/perform/MusicStage.h"
#include "game/screens/perform/MusicTimeline.h"
#include "game/screens/perform/PerformRules.h"
#include "game/screens/perform/PlayClock.h"
#include "game/screens/perform/SongData.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/flow/ScreenPorts.h"
#include "game/shell/records/SysData.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/sound/Zodsound.h"
#include "media/widgets/Zorgbpanel.h"
#include "core/base/Zohushtable.h"
#include "rtl/Classes.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"
#include "rtl/SyncObjs.h"

constexpr int kMaxNotes = 1024;
constexpr int kWordBufferBytes = 32768;
// Words must end before this offset.
constexpr int kWordLimit = 32767;
constexpr int kKeySounds = 256;
constexpr int kKeyNameBytes = 26;
constexpr int kKeyCacheSlots = 16;
constexpr int kPictureSlots = 32;
constexpr int kAnimations = 8;
constexpr int kAnimationFrames = 8;
constexpr int kCharacters = 4;
constexpr int kSprites = 32;
constexpr int kSpriteFrames = 24;
constexpr int kWaves = 8;
constexpr int32_t kDefaultTempo = 120;
// The performance state in which the skip rules of the timeline hold.
constexpr int8_t kStatePlay = 3;

// Picture types of the picture slots.
enum : uint8_t { kSlotBmp = 0, kSlotJpeg = 1, kSlotPng = 2 };

struct TPictureSlot {
  uint8_t Type = 0;
  TStream* Stream = nullptr;  // opened from the song data, undecoded
};

struct TBackAnimation {
  int32_t FrameCount = 0;
  TPictureSlot Frames[kAnimationFrames];
  int32_t Durations[kAnimationFrames] = {};
};

// Sprite modes.
enum : uint8_t { kSpriteOnce = 0, kSpriteTurn = 1, kSpriteLoop = 2, kSpriteRound = 3 };

struct TCharSprite {
  int32_t FrameCount = 0;
  int32_t CellWidth = 0;
  int32_t CellHeight = 0;
  int32_t Columns = 0;
  int32_t Rows = 0;
  uint8_t Mode = 0;
  TZoRGBBits* Picture = nullptr;
  TZoAlpha* Alpha = nullptr;
  int32_t Cells[kSpriteFrames] = {};
  int32_t Durations[kSpriteFrames] = {};
};

struct TCharacter {
  TCharSprite Sprites[kSprites];
  TCharSprite Miss;
};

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
  // kStatePlay = 3
  kStateAfter = 4,
  kStateClosing = 5,
  kStateContinue = 6,
};

// Exit codes the screen hands to the game thread.
enum : int { kMusicCleared = 0, kMusicFailed = 1, kMusicAborted = 2 };

// Word modes.
enum : uint8_t { kWordsOff = 0, kWordsNormal = 1, kWordsHigh = 2 };

namespace plat {
class Font;
class RawKeyboard;
class Joystick;
}  // namespace plat

class TFont;
class TZoAlphaDib;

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
  void SetSongFolder(int32_t folder) override { FDataFolder = folder; }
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
  void UseInput(plat::RawKeyboard* keyboard, plat::Joystick* joystick);
  bool SetupDirectInput();
  void ReleaseDirectInput();
  // The four reads of a frame. ReadKeyEvents moves the events stamped no
  // later than untilNs into the event buffer.
  void ReadKeyboardState();
  int ReadKeyEvents(uint64_t untilNs);
  void ReadJoystick();
  void FlushInput();

  // The states and what they read, for the screen's tests.
  int8_t State() const { return FState; }
  int32_t Phase() const { return FPhase; }
  int32_t Counter() const { return FCounter; }
  bool Aborted() const { return FAborted; }
  TPerformRules& Rules() { return FRules; }
  const TPerformRules& Rules() const { return FRules; }
  uint8_t TimingMode() const { return FTimingMode; }
  uint8_t WordMode() const { return FWordMode; }
  uint8_t Level() const { return FLevel; }
  TZoRGBBits* NotePicture() const { return FNoteBits; }
  TZoRGBBits* LetterPicture() const { return FLetterBits; }
  TZoRGBBits* ClefPicture() const { return FClefBits; }
  TZoRGBBits* WordTextPicture() const { return FWordText; }
  TZoRGBBits* WordHaloPicture() const { return FWordHalo; }
  TZoAlphaDib* WordCanvas() const { return FWordCanvas; }
  const std::shared_ptr<const plat::Font>& WordFont() const { return FWordFont; }
  // The key events of the last frame (the event buffer).
  const TRawKeyEvent* KeyEvents() const { return FKeyEvents; }
  uint8_t JoystickButtons() const { return FJoyButtons; }

  // The continue prompt: 1 continue, 0 give up, -1 still asking.
  int ContinuePrompt(int ticks);
  void ResetForContinue();

  // The rules' sink: key sounds, the hit lamp and the [Perform] commands;
  // the screen needs no per-note report.
  void PlayKeySound(int32_t index) override;
  void ShowHitLamp(bool lit) override;
  void RunPerformCommands(int64_t previousMs) override;
  void Judged(const TJudgement&) override {}

  // Drawing: the words of a note (at an offset of the word buffer), the
  // gauge and score displays, and the note rectangles the sheet redraws.
  void SetWords(int32_t wordOffset) override;
  void SetWords(std::string_view text);
  void ShowGauge(int32_t gauge) override;
  void ShowScore(int32_t score) override;
  void MarkNoteRect(const TNoteRect& rect) override;
  // Once per update: the clef redrawn on a change of pose, the gauge's
  // colour cycle and the characters' depth order.
  void PrepareFrame();
  // Starts from a continue: the clef is redrawn and the colours restart.
  void ResetDrawing();
  bool SheetPDraw(TObject* sender, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
  bool WordPDraw(TObject* sender, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);
  int32_t ClefPoseDrawn() const { return FClefPoseDrawn; }
  int32_t GaugePhase() const { return FGaugePhase; }
  int32_t WordLength() const { return FWordLength; }

  // The stage's animation and drawing.
  void StartMissSprites() override { MusicStage().StartMissSprites(); }
  void UpdateCharacters(int ticks) { MusicStage().UpdateCharacters(ticks); }
  void UpdateBackground(int ticks) { MusicStage().UpdateBackground(ticks); }
  bool BGPanelDraw(TObject* sender, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
    return MusicStage().BGPanelDraw(sender, dest, X, Y, SX, SY, DX, DY);
  }

  // The sound device, the music file manager and the lock held while the
  // device's buffers are made, played, stopped or freed (null: none):
  // set-up takes the game window's; tests give their own.
  void UseDevices(DirectX::TDSound* sound, TFileMan* musicFiles, TCriticalSection* soundLock = nullptr);
  // Where the note and animation scripts are read from: null gives the
  // music file manager.
  void UseSongData(TSongData* data) { FData = data != nullptr ? data : &FFileData; }
  // Who runs the timeline's commands: null gives the screen itself.
  void UseStage(IMusicStage* stage) { FStage = stage != nullptr ? stage : this; }
  // The panel that shows the song's title picture (set-up takes TitleP).
  void SetTitlePanel(TZoRGBPanel* panel) { FTitle = panel; }

  // The four song tables through the memory manager: key-sound names, word
  // buffer, note table and timeline. False when one cannot be had (those
  // made stay until FreeSongTables).
  bool AllocSongTables();
  void FreeSongTables();

  // Opens the song folder of the identifier and loads all of it. False on
  // any failure; what was made stays until ReleaseSong.
  bool LoadSong();
  // Frees everything LoadSong made; safe at any point.
  void ReleaseSong();

  // Reads the key sounds from the song data (the music file manager on the
  // key pack or folder).
  bool LoadKeySounds(TSongData& keys);
  static int KeyCharToNumber(unsigned char c);

  bool LoadNoteScript();
  bool LoadAnimeScript();
  bool SetPictureSlot(TPictureSlot& slot, const AnsiString& fileName, TSongData& files);
  bool LoadCharStrip(TCharSprite& sprite, AnsiString args);
  bool LoadCharDefinition(TCharSprite& sprite, const AnsiString& fileName);

  // The timeline (sections 0..3: [Init], [Before], [Perform], [After]).
  void SetSection(int s) { FTimeline.SetSection(s); }
  void ExecuteCommand(int s);
  int32_t CommandTime() const { return FTimeline.CommandTime(); }

  // The stage: the background and the characters are the stage's; WAVE
  // plays its buffer once.
  void ShowPictureSlot(int32_t slot, int32_t fade) override { MusicStage().ShowPictureSlot(slot, fade); }
  void ShowBackgroundAnimation(int32_t animation, int32_t fade) override {
    MusicStage().ShowBackgroundAnimation(animation, fade);
  }
  void SetCharacterSprite(int32_t c, int32_t s) override { MusicStage().SetCharacterSprite(c, s); }
  void SetCharacterInterrupt(int32_t c, int32_t s) override { MusicStage().SetCharacterInterrupt(c, s); }
  void MoveCharacter(int32_t c, int32_t x, int32_t y, int32_t ticks) override {
    MusicStage().MoveCharacter(c, x, y, ticks);
  }
  void PlayWave(int32_t wave) override;
  // The stage with this screen's animation settings.
  TMusicStage& MusicStage() {
    FMusicStage.SetPanel(BGPanel);
    FMusicStage.SetAnime(FCharAnime != 0, FBGAnime != 0);
    return FMusicStage;
  }

  // What was loaded, for the other parts of the screen and for tests.
  int32_t SongVersion() const { return FSongVersion; }
  void SetSongVersion(int32_t version) { FSongVersion = version; }
  int NoteCount() const { return FNoteCount; }
  const TMusicNote& Note(int i) const { return FNotes[i]; }
  const char* WordBuffer() const { return FWordBuffer; }
  int WordPosition() const { return FWordPos; }
  int KeySoundCount() const { return FKeySoundCount; }
  const char* KeySoundName(int i) const { return FKeyNames + ptrdiff_t(i) * kKeyNameBytes; }
  bool KeySoundAdpcm(int i) const { return FKeyAdpcm[i] != 0; }
  DirectX::TDSoundBuffer* KeyBuffer(int i) const { return FKeyBuffers[i]; }
  TMemoryStream* KeyStream(int i) const { return FKeyStreams[i]; }
  int CacheOwner(int slot) const { return FCacheOwner[slot]; }
  int CacheOrder(int i) const { return FCacheOrder[i]; }
  const uint32_t* TimelineWords() const { return FTimelineWords; }
  const TMusicTimeline& Timeline() const { return FTimeline; }
  int32_t Tempo() const { return FTempo; }
  // The tempo is set by the script's TEMPO; definitions read alone take it
  // from here.
  void SetTempo(int32_t tempo) { FTempo = tempo > 0 ? tempo : kDefaultTempo; }
  const TPictureSlot& PictureSlot(int i) const { return FPictureSlots[i]; }
  const TBackAnimation& Animation(int i) const { return FAnimations[i]; }
  TCharacter& Character(int c) { return FCharacters[c]; }
  DirectX::TDSoundBuffer* Wave(int i) const { return FWaves[i]; }
  DirectX::TDSoundStream* SongStream() const { return FSongStream; }
  // Bytes the song holds now, counted against the song budget.
  int64_t SongBytes() const { return FSongBytes; }

 private:
  // The screen's parts of construction, Setup and Release.
  void DeclarePanels();
  bool LoadScreenPictures();
  bool SetupWords();
  void ReleaseScreenPictures();
  void ReleaseWords();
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

  bool LoadKeySoundsFrom(const AnsiString& keyPath);
  bool OpenSongData(const AnsiString& dataPath);
  bool OpenSongAudio(const AnsiString& folder);
  static bool ReadLines(TSongData& data, const AnsiString& name, TStringList& lines);
  // One line of each script; false stops the load. An unknown timeline
  // keyword sets failed and reading goes on.
  bool ParseNoteLine(const AnsiString& line, TZoHushTable& names);
  bool ParseLoadLine(const AnsiString& line);
  bool ParseTimelineLine(const AnsiString& line, int section, int& index, bool& failed);
  bool LoadSpritePicture(TCharSprite& sprite, const AnsiString& fileName);
  bool SetWave(int wave, const AnsiString& fileName);
  void EmptySprite(TCharSprite& sprite);
  void CloseSlot(TPictureSlot& slot);
  DirectX::TDSoundBuffer* MakeKeyBuffer(TStream* stream, bool adpcm);
  // Adds bytes to the song's count; false once it passes the budget.
  bool Spend(int64_t bytes);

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
  TZoRGBBits* FWordText = nullptr;
  TZoRGBBits* FWordHalo = nullptr;
  TZoAlphaDib* FWordCanvas = nullptr;
  std::shared_ptr<const plat::Font> FWordFont;

  uint8_t FTimingMode = 1;
  uint8_t FWordMode = kWordsNormal;

  // Drawing.
  int32_t FClefPoseDrawn = -1;
  int32_t FGaugePhase = 0;
  int32_t FGaugeTimer = 0;
  int32_t FWordLength = 0;

  // Input devices.
  plat::RawKeyboard* FKeyboard = nullptr;
  plat::Joystick* FJoystick = nullptr;
  bool FInputGiven = false;
  bool FKeyboardHeld = false;
  bool FJoystickHeld = false;
  bool FTextInputOff = false;
  TRawKeyEvent FKeyEvents[32] = {};
  int FKeyEventCount = 0;
  uint8_t FJoyButtons = 0;
  uint8_t FKeyState[256] = {};

  // The play clock and the rules.
  TPlayClock FPlayClock;
  uint32_t FClockBase = 0;
  TPerformRules FRules{*this};
  bool FAborted = false;
  int32_t FEscapeTicks = 0;
  int32_t FSongVolume = 100;
  int32_t FKeyVolume = 100;
  uint8_t FLevel = kLevelNormal;
  uint8_t FAutoMode = 0;
  uint8_t FCharAnime = 1;
  uint8_t FBGAnime = 1;
  TSongID FSongId;
  int32_t FSongVersion = 0;
  uint8_t FMemorySave = 0;
  int32_t FDataFolder = 0;

  DirectX::TDSound* FSound = nullptr;
  TCriticalSection* FSoundLock = nullptr;
  TFileMan* FMusicFiles = nullptr;
  TFileManSongData FFileData;
  TSongData* FData = &FFileData;
  IMusicStage* FStage = this;

  // Key sounds.
  char* FKeyNames = nullptr;
  int FKeySoundCount = 0;
  DirectX::TDSoundBuffer* FKeyBuffers[kKeySounds] = {};
  TMemoryStream* FKeyStreams[kKeySounds] = {};
  uint8_t FKeyAdpcm[kKeySounds] = {};
  int FCacheOwner[kKeyCacheSlots];
  int FCacheOrder[kKeyCacheSlots];
  int FLastKeySound = -1;

  // Notes and words.
  char* FWordBuffer = nullptr;
  int FWordPos = 0;
  TMusicNote* FNotes = nullptr;
  int FNoteCount = 0;

  // Song audio.
  TFileStream* FSongFile = nullptr;
  DirectX::TDSoundStream* FSongStream = nullptr;

  // Stage resources and timeline.
  uint32_t* FTimelineWords = nullptr;
  TMusicTimeline FTimeline;
  int32_t FTempo = kDefaultTempo;
  TPictureSlot FPictureSlots[kPictureSlots];
  TBackAnimation FAnimations[kAnimations];
  TCharacter FCharacters[kCharacters];
  DirectX::TDSoundBuffer* FWaves[kWaves] = {};
  TMusicStage FMusicStage{FPictureSlots, FAnimations, FCharacters};

  int64_t FSongBytes = 0;
};
