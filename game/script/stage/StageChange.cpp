// How the stage changes: a stage change replaces background and
// characters at once, on the spot or through a transition between the two
// trees; a character change slides and fades the characters in their
// slots. Both are then run to their end by the per-frame function.
//
// Ownership: pictures A and B are held by a guard from their making until
// the transition manager has taken them or the refusal has deleted them,
// so a raise in between (a picture that cannot be made, a missing fade
// mask) leaves nothing behind.
#include "game/script/stage/StageU.h"

#include "game/shell/GameErrors.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/transitions/EffectRes.h"

namespace {

// Slides move 20 pixels per remaining step, so over 8 steps a character covers 160 pixels.
constexpr int32_t kSlideStep = 20;
// Fade levels change by 16 per step: 0 at step 0 and 128 at step 8.
constexpr int32_t kFadeStep = 16;
constexpr int32_t kLastStep = 8;
// Slide codes by slot: out to the left, in place, out to the right; the
// same codes slide a new character in from that side.
constexpr int32_t kSideCode[3] = {2, 1, 3};

// The two transition pictures until someone takes them.
struct TPictureGuard {
  // Both pictures are owned by the guard until Let is called.
  TZoRGBBits* a = nullptr;
  TZoRGBBits* b = nullptr;
  TPictureGuard() = default;
  TPictureGuard(const TPictureGuard&) = delete;
  TPictureGuard& operator=(const TPictureGuard&) = delete;
  ~TPictureGuard() {
    MemMan->Delete(a);
    MemMan->Delete(b);
  }
  // Call only after the manager has accepted the pictures.
  void Let() { a = b = nullptr; }
};

struct TTransitionRow {
  // type is handed to the manager. mask names the file loaded for the mask types 13 and 14.
  uint8_t type;
  const char* mask;
};

// Script transitions 1..28; other numbers give type 0 with nothing loaded.
constexpr TTransitionRow kTransitions[29] = {
    {0, nullptr},
    {0, nullptr},
    {1, nullptr},
    {0, nullptr},
    {14, "FadeMask02_VarloR.bmp"},
    {14, "FadeMask03_VarloL.bmp"},
    {14, "FadeMask00_BlindR.bmp"},
    {14, "FadeMask01_BlindL.bmp"},
    {3, nullptr},
    {4, nullptr},
    {5, nullptr},
    {6, nullptr},
    {7, nullptr},
    {9, nullptr},
    {11, nullptr},
    {12, nullptr},
    {14, "FadeMask04_Circle.bmp"},
    {14, "FadeMask05_CircleR.bmp"},
    {14, "FadeMask06_Clock.bmp"},
    {14, "FadeMask07_Swirl.bmp"},
    {14, "FadeMask08_Crystal.bmp"},
    {13, "FadeMask09_StripesB.bmp"},
    {14, "FadeMask10_StripesN.bmp"},
    {14, "FadeMask11_Star.bmp"},
    {14, "FadeMask12_Radiation.bmp"},
    {14, "FadeMask13_RadiationR.bmp"},
    {14, "FadeMask14_Windmill.bmp"},
    {14, "FadeMask15_Naruto.bmp"},
    {14, "FadeMask16_Noise.bmp"},
};

}  // namespace

// Drops background record 1 and character row 1 for every slot.
void TStageUnit::ReleaseSecondTree() {
  BGStatRelease(1);
  for (int slot = 0; slot < TStageFields::kSlots; ++slot) CharStatRelease(1, slot);
}

bool TStageUnit::Change(int transition) {
  f_.SimpleDisplay = UserConfig.SimpleDisplay;
  // With transition 0, or in simple display, the stage changes on the spot in one tree. A
  // transition in simple display still makes A and B.
  const bool twoTrees = transition != 0 && f_.SimpleDisplay == 0;
  // Leftovers from an earlier change are released before any loading.
  ReleaseSecondTree();
  TPictureGuard pictures;
  if (transition != 0) {
    pictures.a = CreateScreenBits();
    pictures.b = CreateScreenBits();
    // A captures the old stage before anything is loaded.
    BGPanel->Draw(pictures.a);
  }
  // These are saved so a change made by LoadBackground can be detected.
  const int32_t tone = f_.CharTone;
  const int32_t filter = f_.Filter;
  if (twoTrees) {
    f_.SecondBG = 0;
    const TBGStat& old = f_.BG[0];
    // The old background's weather layers and masks are copied onto the second tree's panels, so
    // it looks unchanged during the transition.
    ShowWeatherLayers(old.WeatherKind, WeatherBack2, WeatherFront2);
    BGMaskTop2->SetVisible(old.MasksShown != 0);
    BGMaskBtm2->SetVisible(old.MasksShown != 0);
    BGPanel2->SetModify();
  }
  LoadBackground(twoTrees);
  if (twoTrees) {
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
      f_.SecondRows[slot] = 0;
      // Panel 6+slot takes the size, offset and visibility of slot's panel.
      TZoRGBPanel* second = PanelTable[6 + slot];
      const TZoRGBPanel* current = PanelTable[slot];
      second->SetSizeX(current->SizeX());
      second->SetSizeY(current->SizeY());
      second->SetOffsetX(current->OffsetX());
      second->SetOffsetY(current->OffsetY());
      second->SetVisible(current->Visible());
      second->SetModify();
    }
  }
  // When tone or filter changed, each slot is first loaded with its request set to -1. The real
  // requests are then restored and each slot is loaded again, outside the second tree.
  if (tone != f_.CharTone || filter != f_.Filter) {
    int32_t saved[TStageFields::kSlots];
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
      saved[slot] = f_.Requested[slot];
      f_.Requested[slot] = -1;
    }
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) LoadCharacter(slot, twoTrees);
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) f_.Requested[slot] = saved[slot];
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) LoadCharacter(slot, false);
  } else {
    for (int slot = 0; slot < TStageFields::kSlots; ++slot) LoadCharacter(slot, twoTrees);
  }
  // 0xFF means no transition is running.
  uint8_t type = 0xFF;
  if (transition != 0) {
    // B captures the new stage after loading.
    BGPanel->Draw(pictures.b);
    type = PrepareTransition(transition);
    TZoRGBBits* a = pictures.a;
    TZoRGBBits* b = pictures.b;
    // On refusal, the loaded resources and the second tree are dropped and the change completes on
    // the spot.
    if (StartEffect(type, a, b)) {
      pictures.Let();
      f_.PictureA = a;
      f_.PictureB = b;
    } else {
      FreeTransition(type);
      ReleaseSecondTree();
      type = 0xFF;
      // The guard deletes A and B.
    }
  }
  f_.TransitionType = type;
  // State 2 is run each frame by FrameUpdate until the transition ends.
  if (type != 0xFF) {
    f_.StageState = 2;
    StagePanel->SetModify();
  } else {
    f_.StageState = 1;
    Redraw();
  }
  return IsBusy();
}

uint8_t TStageUnit::PrepareTransition(int transition) {
  // Numbers outside 0 to 28 give type 0 with nothing loaded. Type 0 is not 0xFF, so it still goes
  // through the manager.
  if (transition < 0 || transition > 28) return 0;
  const TTransitionRow& row = kTransitions[transition];
  // What this loads, FreeTransition frees by the same type: 11 water, 12 halo, 13 and 14 mask.
  if (row.mask != nullptr) effect_.Mask().Load(f_.MainFiles, row.mask);
  if (row.type == 11) effect_.Water().Load(f_.MainFiles);
  if (row.type == 12) effect_.Halo().Load(f_.MainFiles, PixelBytes.load() == 4 ? bd32 : bd24);
  return row.type;
}

void TStageUnit::FreeTransition(uint8_t type) {
  if (type == 11) effect_.Water().Free();
  if (type == 12) effect_.Halo().Free();
  if (type == 13 || type == 14) effect_.Mask().Free();
}

// Only row 0 is reset. Slide code 0 means no slide, and a BlinkTimer of 0 starts a fresh wait on
// the next StepEyes.
void TStageUnit::ResetAnimations() {
  for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
    f_.SlideIn[slot] = 0;
    f_.SlideOut[slot] = 0;
    TCharStat& r = Char(0, slot);
    r.BlinkTimer = 0;
    r.EyeFrame = 0;
    r.FeatureCounter = 0;
    r.FeatureFrame = 0;
  }
}

// The destination takes the source's geometry and visibility, and the source is hidden.
void TStageUnit::HandOverPanel(TZoRGBPanel* destination, TZoRGBPanel* source) {
  destination->SetSizeX(source->SizeX());
  destination->SetSizeY(source->SizeY());
  destination->SetOffsetX(source->OffsetX());
  destination->SetOffsetY(source->OffsetY());
  destination->SetVisible(source->Visible());
  source->SetVisible(false);
}

void TStageUnit::SlideOut(int slot) {
  // The character moves to row 2, the outgoing row, and its panel moves to out panel 3+slot,
  // leaving the slot showing nothing.
  CharStatMove(2, slot, 0, slot);
  HandOverPanel(PanelTable[3 + slot], PanelTable[slot]);
  f_.Shown[slot] = -1;
  f_.SlideOut[slot] = kSideCode[slot];
}

// The character of slot source takes slot destination with its panel.
void TStageUnit::MoveCharacter(int destination, int source) {
  CharStatMove(0, destination, 0, source);
  HandOverPanel(PanelTable[destination], PanelTable[source]);
  // Called only when the destination's request equals the source's shown character, so this copies
  // that character's number.
  f_.Shown[destination] = f_.Requested[destination];
  f_.Shown[source] = -1;
}

bool TStageUnit::ChangeCharacters() {
  ResetAnimations();
  // The previous change's outgoing characters are cleared and their panels hidden.
  for (int slot = 0; slot < TStageFields::kSlots; ++slot) CharStatRelease(2, slot);
  for (int slot = 0; slot < TStageFields::kSlots; ++slot) PanelTable[3 + slot]->SetVisible(false);
  const auto slideIn = [&](int slot, int32_t code) {
    // Only slots that show a character get a slide code.
    if (f_.Shown[slot] >= 0) f_.SlideIn[slot] = code;
  };
  switch (f_.ChangeMode) {
    case 0:
      for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
        // Unchanged slots are skipped and keep slide code 0, staying still.
        if (f_.Shown[slot] == f_.Requested[slot]) continue;
        if (f_.Shown[slot] >= 0) SlideOut(slot);
        LoadCharacter(slot, false);
        slideIn(slot, kSideCode[slot]);
      }
      break;
    case 1:
      if (f_.Shown[0] >= 0) SlideOut(0);
      // Mode 1 shifts left. With A,B,C shown and B,C,D requested, A slides out left, B and C move
      // over from their neighbours, D is loaded into slot 2, and all slide in from the right.
      for (int slot = 0; slot < 2; ++slot) {
        if (f_.Requested[slot] == f_.Shown[slot + 1])
          MoveCharacter(slot, slot + 1);
        else
          LoadCharacter(slot, false);
        slideIn(slot, 3);
      }
      LoadCharacter(2, false);
      slideIn(2, 3);
      break;
    case 2:
      if (f_.Shown[2] >= 0) SlideOut(2);
      // Counting down lets slot 2 take slot 1's character before slot 1 takes slot 0's.
      for (int slot = 2; slot > 0; --slot) {
        if (f_.Requested[slot] == f_.Shown[slot - 1])
          MoveCharacter(slot, slot - 1);
        else
          LoadCharacter(slot, false);
        slideIn(slot, 2);
      }
      LoadCharacter(0, false);
      slideIn(0, 2);
      break;
    case 3:
      for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
        LoadCharacter(slot, false);
        slideIn(slot, kSideCode[slot]);
      }
      break;
    default:
      for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
        if (f_.Shown[slot] >= 0) SlideOut(slot);
        // Any other mode slides everyone out and clears every request.
        f_.Requested[slot] = -1;
      }
      break;
  }
  f_.StageState = 3;
  // Step 0 places every panel at its starting point.
  f_.AnimationStep = 0;
  PlaceCharacters();
  return IsBusy();
}

void TStageUnit::PlaceCharacters() {
  const int32_t k = f_.AnimationStep;
  for (int slot = 0; slot < TStageFields::kSlots; ++slot) {
    TZoRGBPanel* panel = PanelTable[slot];
    TZoRGBPanel* out = PanelTable[3 + slot];
    // Home centres the panel on x = 160, 320 or 480. A 200-wide panel in slot 0 sits at 60.
    const int32_t home = 160 * (slot + 1) - panel->SizeX() / 2;
    if (f_.StageState != 3) {
      // Outside a slide, every visible panel is placed home at full level and out panels are
      // hidden.
      if (panel->Visible()) {
        f_.Level[slot] = kOpaque;
        PlaceHome(slot, panel);
        panel->SetModify();
      }
      out->SetVisible(false);
      continue;
    }
    if (panel->Visible()) {
      const int32_t fade = kFadeStep * k;
      switch (f_.SlideIn[slot]) {
        case 1:
          panel->SetOffsetX(home);
          f_.Level[slot] = fade;
          break;
        case 2:
          // Code 2 starts (8-k)*20 left of home: 160 left at k=0 and home at k=8. Only slot 0
          // fades in; the others arrive opaque from a neighbour. Code 3 mirrors this for slot 2.
          panel->SetOffsetX(home - (kLastStep - k) * kSlideStep);
          f_.Level[slot] = slot == 0 ? fade : kOpaque;
          break;
        case 3:
          panel->SetOffsetX(home + (kLastStep - k) * kSlideStep);
          f_.Level[slot] = slot == 2 ? fade : kOpaque;
          break;
        default:
          break;
      }
      // Sliding panels are centred vertically.
      if (f_.SlideIn[slot] >= 1 && f_.SlideIn[slot] <= 3) panel->SetOffsetY((kAdvStageHeight - panel->SizeY()) / 2);
      panel->SetModify();
    }
    if (out->Visible()) {
      const int32_t outHome = 160 * (slot + 1) - out->SizeX() / 2;
      const int32_t code = f_.SlideOut[slot];
      if (code == 1) out->SetOffsetX(outHome);
      if (code == 2) out->SetOffsetX(outHome - kSlideStep * k);
      if (code == 3) out->SetOffsetX(outHome + kSlideStep * k);
      if (code >= 1 && code <= 3) {
        // The outgoing level falls from 128 at k=0 to 0 at k=8.
        f_.OutLevel[slot] = (kLastStep - k) * kFadeStep;
        out->SetOffsetY((kAdvStageHeight - out->SizeY()) / 2);
      }
      out->SetModify();
    }
  }
}
