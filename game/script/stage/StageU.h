// TStageUnit, the picture area of the adventure: a background (still or an
// animated strip), up to three characters in fixed slots with their eye
// and feature parts, a weather layer behind and in front of them, the two
// mask bars, a shaken view and the transitions from one stage to the next.
// The adventure screen sets it up, attaches StagePanel, copies the
// script's requests into it and asks it to change.
//
// Two panel trees are rendered off screen: BGPanel (the current stage) and
// BGPanel2 (the outgoing stage while a transition runs). StagePanel, the
// only panel that reaches the screen, shows the rendered picture. All of
// it runs on the game thread; nothing here locks.
#pragma once

#include <cstdint>
#include <functional>

#include "core/archives/Zofileman.h"
#include "core/base/Zorect.h"
#include "game/script/stage/StagePort.h"
#include "game/shell/ScreenSize.h"
#include "game/shell/flow/ScreenModule.h"
#include "game/shell/records/Backgrounds.h"
#include "game/shell/transitions/EffectMan.h"
#include "media/pixels/Zorgbalpha.h"
#include "media/pixels/Zorgbbits.h"
#include "media/widgets/Zorgbpanel.h"
#include "rtl/Classes.h"
#include "rtl/Controls.h"

// The adventure stage fills the screen, whose transitions blend its
// pictures.
constexpr int32_t kAdvStageWidth = kScreenWidth;
constexpr int32_t kAdvStageHeight = kScreenHeight;
// The level at which a character is drawn opaque (levels run 0..128).
constexpr int kOpaque = 128;

// The background status record: one background picture with its frames
// stacked from the top, and the weather particles drawn over it.
struct TBGStat {
  static constexpr int kParticles = 128;
  uint8_t Created = 0;
  TZoRGBBits* Picture = nullptr;
  TZoAlpha* Alpha = nullptr;
  int32_t WeatherKind = 0;
  int32_t WeatherCounter = 0;
  int16_t ParticleX[kParticles] = {};
  int16_t ParticleY[kParticles] = {};
  int32_t ParticleParam[4] = {};
  int32_t RainLevel = 4;
  int32_t FrameCount = 0;
  int32_t FrameTicks = 0;
  int32_t TickCounter = 0;
  int32_t CurrentFrame = 0;
  uint8_t MasksShown = 0;
};

// The character slot record: the body and its eye and feature parts.
struct TCharStat {
  uint8_t Created = 0;
  TZoRGBBits* Body = nullptr;
  TZoAlpha* BodyAlpha = nullptr;
  int32_t EyeX = -1, EyeY = 0;
  TZoRGBBits* Eye = nullptr;
  TZoAlpha* EyeAlpha = nullptr;
  uint8_t EyeHasAlpha = 0;
  int32_t BlinkTimer = 0;
  int32_t EyeFrame = 0;
  int32_t FeatureX = -1, FeatureY = 0;
  TZoRGBBits* Feature = nullptr;
  TZoAlpha* FeatureAlpha = nullptr;
  uint8_t FeatureHasAlpha = 0;
  int32_t FeatureCounter = 0;
  int32_t FeatureFrame = 0;
};

// Rows of "BGAnime.csv", "EyeAnime.csv" and "FeaAnime.csv".
struct TBGATable {
  static constexpr uint8_t kNoVariant = 0xFF;
  int32_t Number;
  uint8_t Variant;
  int32_t Frames;
  int32_t Ticks;
};
struct TEyeTable {
  int32_t Number, X, Y;
};
struct TFeaTable {
  int32_t Number, X, Y;
};

// Every field of the stage, in one place so that tests can stand in for the
// states that the stage's changes and animations produce.
struct TStageFields {
  static constexpr int kSlots = 3;
  static constexpr int kCharRows = 3;

  uint8_t Created = 0;
  // 0 not set up, 1 idle, 2 transition, 3 character change, 4 screen effect.
  uint8_t StageState = 0;
  TFileMan* MainFiles = nullptr;
  TFileMan* BGFiles = nullptr;
  TFileMan* CharFiles = nullptr;
  std::function<void()> OnLeftClick, OnRightClick, OnMiddleClick;
  TZoRGBBits* MaskTop = nullptr;
  TZoAlpha* MaskTopAlpha = nullptr;
  TZoRGBBits* MaskBtm = nullptr;
  TZoAlpha* MaskBtmAlpha = nullptr;
  int32_t AppliedBackground = kBlackBackground;
  int32_t ResolvedNumber = kBlackBackground;
  int8_t ResolvedVariant = -1;
  int32_t RequestedBackground = kBlackBackground;
  int32_t Shown[kSlots] = {-1, -1, -1};
  int32_t Requested[kSlots] = {-1, -1, -1};
  int32_t ChangeMode = 0;
  TBGATable* BGTable = nullptr;
  int32_t BGRows = 0;
  TEyeTable* EyeTable = nullptr;
  int32_t EyeRows = 0;
  TFeaTable* FeaTable = nullptr;
  int32_t FeaRows = 0;
  int32_t CharTone = 0;
  uint8_t TransitionType = 0xFF;
  uint8_t SimpleDisplay = 0;
  TZoRGBBits* PictureA = nullptr;
  TZoRGBBits* PictureB = nullptr;
  int32_t SlideIn[kSlots] = {};
  int32_t SlideOut[kSlots] = {};
  int32_t Level[kSlots] = {};
  int32_t OutLevel[kSlots] = {};
  int32_t AnimationStep = 0;
  int32_t EffectKind = 0;
  int32_t EffectCounter = 0;
  int32_t ShakeX = 0, ShakeY = 0;
  int32_t DayPart = 0;
  int32_t Weather = 0;
  int32_t Filter = 0;
  TZoRGBBits* Snow = nullptr;
  int32_t RainLevel = 4;
  TBGStat BG[2];
  uint8_t Shared = 0;
  TCharStat Chars[kCharRows][kSlots];
  int32_t SecondBG = 0;
  int32_t SecondRows[kSlots] = {};
};

// The base releases the stage while it is whole, before the panels go.
class TStageUnit : public TScreenModule, public IStage {
 public:
  explicit TStageUnit(TComponent* AOwner);
  ~TStageUnit() override;

  // The panels, in the form's order (a later child draws over an earlier).
  TZoRGBPanel* StagePanel;
  TZoRGBPanel* BGPanel;
  TZoRGBPanel* WeatherBack;
  TZoRGBPanel* BGMaskTop;
  TZoRGBPanel* BGMaskBtm;
  TZoRGBPanel* OutCharRight;
  TZoRGBPanel* OutCharLeft;
  TZoRGBPanel* OutCharCenter;
  TZoRGBPanel* CharRight;
  TZoRGBPanel* CharLeft;
  TZoRGBPanel* CharCenter;
  TZoRGBPanel* WeatherFront;
  TZoRGBPanel* BGPanel2;
  TZoRGBPanel* WeatherBack2;
  TZoRGBPanel* BGMaskTop2;
  TZoRGBPanel* BGMaskBtm2;
  TZoRGBPanel* CharRight2;
  TZoRGBPanel* CharLeft2;
  TZoRGBPanel* CharCenter2;
  TZoRGBPanel* WeatherFront2;
  // [0..2] current slot panels, [3..5] out panels, [6..8] second-tree
  // panels, each by slot (left, centre, right).
  TZoRGBPanel* PanelTable[9];

  // Set-up and life.
  bool Setup(TFileMan* main) override;
  void Release() override;
  void Reset() override;
  void Attach(TZoRGBPanel* panel) override;
  void Detach() override;
  void SetClickHandlers(std::function<void()> left, std::function<void()> right,
                        std::function<void()> middle) override;
  void StagePanelMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

  // The requests, read by the next change.
  void SetDayPart(int value) override { f_.DayPart = value; }
  void SetWeather(int value) override { f_.Weather = value; }
  void SetBackground(int value) override { f_.RequestedBackground = value; }
  void SetCharacters(int32_t left, int32_t center, int32_t right, int32_t mode) override;
  void SetRainLevel(int value) override;
  void SetState(uint8_t state) { f_.StageState = state; }
  bool IsBusy() const override { return f_.StageState != 1; }

  // The changes, the weather and the animation, driven by the per-frame
  // function. Randomness comes from GameRandom, in a fixed order of calls.
  bool Change(int transition) override;
  bool ChangeCharacters() override;
  bool StartScreenEffect(int kind) override;
  bool FrameUpdate(int ticks, bool skip) override;
  void ResetAnimations() override;
  uint8_t PrepareTransition(int transition);
  void FreeTransition(uint8_t type);
  void PlaceCharacters();
  void HandOverPanel(TZoRGBPanel* destination, TZoRGBPanel* source);
  void InitWeather();
  void StepWeather(int record, int ticks);
  void StepBackgroundFrame(int record);
  void StepEyes(int row, int slot);
  void StepFeature(int row, int slot);
  bool StepShake(int step);
  void DrawWeatherBack(int record, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  void DrawWeatherFront(int record, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);

  // Records. BGStatCreate and CharStatCreate raise Exception when their
  // objects cannot be made.
  void BGStatCreate(int record, int32_t frames);
  void BGStatRelease(int record);
  void BGStatShare(int destination, int source);
  void BGStatMove(int destination, int source);
  void CharStatCreate(int row, int slot);
  void CharStatRelease(int row, int slot);
  void CharStatMove(int destRow, int destSlot, int srcRow, int srcSlot);
  void MarkBackground(int record);
  void MarkWeatherBack(int record);
  void MarkWeatherFront(int record);
  void MarkEyes(int row, int slot);
  void MarkFeature(int row, int slot);

  // Pictures.
  struct TFoundFile {
    bool Found = false;
    int Row = -1;
    AnsiString Name;
  };
  TFoundFile FindBackgroundFile(int32_t number, int variant) const;
  void LoadBackground(bool forTransition);
  void LoadCharacter(int slot, bool forTransition);

  // Drawing.
  bool StagePanelDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool BGPanelDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool BGPanel2Draw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool CharLeftDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool CharCenterDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool CharRightDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool OutCharLeftDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool OutCharCenterDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool OutCharRightDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool CharLeft2Draw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool CharCenter2Draw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool CharRight2Draw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool WeatherBackDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool WeatherFrontDraw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool WeatherBack2Draw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool WeatherFront2Draw(TObject* Sender, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  void DrawCharBody(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY, int W,
                    int H);
  void DrawCharEyes(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY, int W,
                    int H);
  void DrawCharFeature(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY, int W,
                       int H);
  void Redraw();
  void RedrawDirty();

  // The stage's own transition manager. It holds pictures A and B from a
  // start until the next start or the end, and the stage deletes them.
  bool StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b);
  void AdvanceEffect(int ticks);
  void EndEffect();
  bool IsEffectDone() const;
  void DrawEffect(TZoRGBBits* target, TZoRectSet* changed);
  TEffectMan& Effect() { return effect_; }

  // Tests stand in for the states of the changes and animations here.
  TStageFields& FieldsForTest() { return f_; }
  const TStageFields& Fields() const { return f_; }

 private:
  void DrawSlot(const TCharStat& record, int level, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool DrawCurrentSlot(int slot, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool DrawOutSlot(int slot, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool DrawSecondSlot(int slot, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  bool DrawBackground(int record, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  void DrawPart(TZoRGBBits* picture, TZoAlpha* alpha, bool hasAlpha, int32_t partX, int32_t partY, int32_t frame,
                int level, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  void MarkPart(int row, int slot, bool feature);
  void MarkLayer(int record, TZoRGBPanel* first, TZoRGBPanel* second);
  void ReadTables();
  void ShowWeatherLayers(int kind, TZoRGBPanel* back, TZoRGBPanel* front);
  void TintAndFilter(TZoRGBBits* picture) const;
  bool LoadPart(TCharStat& record, int32_t number, bool feature);
  void PlaceHome(int slot, TZoRGBPanel* panel);
  void SlideOut(int slot);
  void MoveCharacter(int destination, int source);
  void ReleaseSecondTree();
  void ScatterStreaks(TBGStat& record);
  void DrawFlake(int record, int flake, TZoRGBBits* target, int X, int Y, int SX, int SY, int W, int H);
  TCharStat& Char(int row, int slot) { return f_.Chars[row][slot]; }

  TStageFields f_;
  TEffectMan effect_;
};

// The adventure screen's stage maker: a stage owned by owner, which the
// screen destroys as its owner would (DestroyObject); null when it cannot
// be made.
IStage* MakeStageUnit(TComponent* owner);
