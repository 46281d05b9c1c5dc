// The performance screen's drawing outside the stage: what the judgement
// shows (words, gauge, score, note rectangles), the frame preparation, and
// the OnDraw handler of the sheet. The pixels are the routines of
// PerformDrawing; here they meet the screen's panels.
#include <algorithm>
#include <cstring>

#include "game/screens/perform/MusicUnit.h"
#include "game/screens/perform/PerformDrawing.h"

void TMusicUnit::SetWords(int32_t wordOffset) {
  const char* buffer = FSong.WordBuffer();
  // Negative or past-the-buffer offsets are ignored, so the words pointer always lies inside the
  // buffer.
  if (buffer == nullptr || wordOffset < 0 || wordOffset >= kWordBufferBytes) return;
  const char* words = buffer + wordOffset;
  // strnlen is bounded by the bytes left, so words without a terminator stop at the buffer's end.
  FLyrics.Show(std::string_view(words, strnlen(words, size_t(kWordBufferBytes - wordOffset))));
}

void TMusicUnit::ShowGauge(int32_t gauge) {
  // Clamped so every pip frame is computed from a value in range.
  gauge = std::clamp(gauge, 0, kGaugeMax);
  for (int i = 0; i < kGaugeTens; ++i)
    if (PopBig[i] != nullptr) PopBig[i]->SetBlockIndex(LargePipFrame(i, gauge, FGaugePhase));
  for (int j = 0; j < kGaugeUnits; ++j)
    if (PopSmall[j] != nullptr) PopSmall[j]->SetBlockIndex(SmallPipFrame(j, gauge));
}

void TMusicUnit::ShowScore(int32_t score) {
  for (int i = 0; i < kScoreDigits; ++i) {
    if (Score[i] == nullptr) continue;
    Score[i]->SetBlockIndex(ScoreDigit(i, score));
    Score[i]->SetVisible(ScoreDigitShown(i, score));
  }
}

void TMusicUnit::MarkNoteRect(const TNoteRect& rect) {
  if (SheetP != nullptr) SheetP->SetModifyRect({rect.Left, rect.Top, rect.Right, rect.Bottom});
}

void TMusicUnit::PrepareFrame() {
  const int32_t pose = FRules.Pose();
  // The clef is rescaled only when the pose changed; the panel is marked only when ScaleClef
  // reports success.
  if (pose != FClefPoseDrawn && GClef != nullptr) {
    if (ScaleClef(FClefBits, FClefAlpha, GClef->Image(), GClef->Alpha(), pose)) GClef->SetModify();
    FClefPoseDrawn = pose;
  }
  // The timer only counts while the gauge is at or above kGaugeCycleFrom. For example, if
  // kGaugeCycleCalls is 4, every fourth call advances the phase and redraws the gauge.
  if (FRules.Gauge() >= kGaugeCycleFrom && ++FGaugeTimer >= kGaugeCycleCalls) {
    FGaugeTimer = 0;
    // The phase wraps back to 0 after kGaugePhases.
    FGaugePhase = (FGaugePhase + 1) % kGaugePhases;
    ShowGauge(FRules.Gauge());
  }
  MusicStage().SortDrawOrder();
}

void TMusicUnit::ResetDrawing() {
  // A pose of -1 makes the next PrepareFrame rescale the clef whatever the pose.
  FClefPoseDrawn = -1;
  FGaugePhase = 0;
  FGaugeTimer = 0;
}

bool TMusicUnit::SheetPDraw(TObject*, TZoRGBBits* dest, int X, int Y, int SX, int SY, int DX, int DY) {
  // Returns false, drawing nothing, outside play or without the sheet panel.
  if (FState != kStatePlay || SheetP == nullptr) return false;
  const TSheetPictures pictures{SheetP->Image(), FNoteBits, FNoteAlpha, FLetterBits, FLetterAlpha};
  DrawSheet(dest, X, Y, SX, SY, DX, DY, pictures, FRules.DrawnNotes());
  return true;
}
