// The stage of the performance screen: the background of still pictures or
// frame animations that change with 16-step cross-fades, and up to four
// characters that change sprites, play interruptions, react to misses and
// move. The timeline's commands arrive here through TMusicUnit; the screen
// ticks it once per update and binds BGPanelDraw to its stage panel.
#pragma once

#include <cstdint>

#include "core/base/Zorect.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"

// The song's resources, as the animation script loaded them.
struct TPictureSlot;
struct TBackAnimation;
struct TCharSprite;
struct TCharacter;

constexpr int32_t kStageWidth = 640;
constexpr int32_t kStageHeight = 300;
// Fade steps per cross-fade, and the most ticks a step may take.
constexpr int32_t kFadeSteps = 16;
constexpr int32_t kFadeMaxLength = 8;
constexpr int kStageCharacters = 4;
// Decoded pictures per background: the frames of an animation.
constexpr int kStagePictures = 8;

// Kinds of the shown and of the fading-out background.
enum : uint8_t { kBackNone = 0, kBackPicture = 1, kBackAnimation = 2 };

struct TBackgroundRecord {
  uint8_t Kind = kBackNone;
  int32_t Index = 0;  // picture slot or animation
  int32_t Frame = 0;
  int32_t Timer = 0;
};

// A sprite's frame state: the frame in the low byte, and two flags.
enum : int32_t { kFrameMask = 0xFF, kFrameBackward = 0x100, kFrameStopped = 0x200 };

struct TCharacterState {
  uint8_t Active = 0;
  int32_t BaseSprite = 0;
  int32_t BaseState = 0;
  int32_t BaseTimer = 0;
  int32_t InterruptSprite = -1;  // -1: none
  int32_t InterruptState = 0;
  int32_t InterruptTimer = 0;
  int32_t MissState = -1;  // -1: no miss sprite running
  int32_t MissTimer = 0;
  int32_t X = kStageWidth;
  int32_t Y = 0;
  int32_t StartX = 0, StartY = 0, TargetX = 0, TargetY = 0;
  int32_t MoveTimer = 0;
  int32_t MoveDuration = 0;  // 0: not moving
};

class TMusicStage {
 public:
  // The song's picture slots, background animations and characters, owned
  // by the screen.
  TMusicStage(TPictureSlot* slots, TBackAnimation* animations, TCharacter* characters)
      : slots_(slots), animations_(animations), characters_(characters) {}
  ~TMusicStage() { Release(); }
  TMusicStage(const TMusicStage&) = delete;
  TMusicStage& operator=(const TMusicStage&) = delete;

  // The stage panel (not owned); its picture is the shown background and
  // gives the format of every decoded picture.
  void SetPanel(TZoRGBPanel* panel) { panel_ = panel; }
  TZoRGBPanel* Panel() const { return panel_; }
  // The screen's animation settings.
  void SetAnime(bool characters, bool background) {
    charAnime_ = characters;
    bgAnime_ = background;
  }

  // Deletes both background sets and puts everything back as at load:
  // no background, no fade, every character hidden at (640, 0), the draw
  // order 0, 1, 2, 3.
  void Release();

  // Background.
  void BeginBackgroundChange(int32_t fade);
  void ShowPictureSlot(int32_t slot, int32_t fade);
  void ShowBackgroundAnimation(int32_t animation, int32_t fade);
  // Decodes the slot's picture into target at (0, 0); false when the slot
  // has no stream or the picture does not decode.
  bool DecodePictureSlot(const TPictureSlot& slot, TZoRGBBits* target);
  void UpdateBackground(int32_t ticks);
  // Moves the record on by its timer through the animation's frames,
  // wrapping; true when the frame changed.
  static bool AdvanceAnimation(TBackgroundRecord& record, const TBackAnimation& animation);

  // Characters.
  static bool AdvanceSprite(const TCharSprite& sprite, int32_t& state, bool allowLoop, int32_t& timer);
  static int32_t Interpolate(int32_t start, int32_t target, int32_t timer, int32_t duration);
  void UpdateCharacters(int32_t ticks);
  void SetCharacterSprite(int32_t c, int32_t s);
  void SetCharacterInterrupt(int32_t c, int32_t s);
  void MoveCharacter(int32_t c, int32_t x, int32_t y, int32_t ticks);
  void StartMissSprites();
  void InvalidateCharacter(int32_t c);
  // Re-sorts the draw order by the characters' lower edges; when it
  // changed, every active character is redrawn.
  void SortDrawOrder();

  // The stage panel's OnDraw: the panel's own picture over the region, then
  // the characters from back to front, clipped to it. Always true.
  bool BGPanelDraw(TObject* sender, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY);

  // State, for the screen and for tests.
  const TBackgroundRecord& Shown() const { return shown_; }
  const TBackgroundRecord& Previous() const { return previous_; }
  TZoRGBBits* ShownPicture(int i) const { return shownSet_[i]; }
  TZoRGBBits* PreviousPicture(int i) const { return previousSet_[i]; }
  int32_t FadeLength() const { return fadeLength_; }
  int32_t FadeTimer() const { return fadeTimer_; }
  const TCharacterState& Character(int c) const { return chars_[c]; }
  int32_t DrawOrder(int i) const { return order_[i]; }
  // The sprite a character shows now (miss, else interruption, else
  // base), or null when that index is out of range.
  const TCharSprite* ShownSprite(int32_t c) const;
  // Where that sprite lies on the stage; empty when it has no cell size.
  TZoRect CharacterRect(int32_t c) const;

 private:
  using TPictureSet = TZoRGBBits* [kStagePictures];

  TZoRGBBits* NewPicture();
  static void DeleteSet(TPictureSet& set);
  void ClearPanel();
  void MarkPanel();
  // The shown or the fading-out picture as the cross-fade reads it.
  TZoRGBBits* ShownFrame() const;
  TZoRGBBits* PreviousFrame() const;
  void DrawCharacter(int32_t c, TZoRGBBits* dest, int X, int Y, const TZoRect& request);

  TPictureSlot* slots_;
  TBackAnimation* animations_;
  TCharacter* characters_;
  TZoRGBPanel* panel_ = nullptr;
  bool charAnime_ = true;
  bool bgAnime_ = true;

  TBackgroundRecord shown_;
  TBackgroundRecord previous_;
  TPictureSet shownSet_ = {};
  TPictureSet previousSet_ = {};
  int32_t fadeLength_ = 0;
  int32_t fadeTimer_ = 0;

  TCharacterState chars_[kStageCharacters];
  int32_t order_[kStageCharacters] = {0, 1, 2, 3};
};
