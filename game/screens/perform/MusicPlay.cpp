// The performance from the opening curtain to the result: one update a
// frame step, a state machine over the opening, [Before], play, [After],
// the closing and the continue prompt.
//
// Each state keeps its own clock: entering a state takes the window's
// millisecond clock as its base and reads the time since, so the screen
// never writes the window's clock, which the timer thread advances and
// others read. In play the clock is what is heard: the audible position of
// the song stream (or, in timing mode 0, the state's milliseconds), both
// late by the output's latency; once the stream has stopped it runs on at
// real speed until the song's notes are over. A judged frame
// samples it together with the monotonic time stamp that key events carry
// and takes only the events stamped no later than that sample; the rules
// place each press at its own time from its stamp.
#include <cstdint>
#include <limits>
#include <span>

#include "game/screens/perform/MusicUnit.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/assets/GameSound.h"
#include "game/shell/assets/Pictures.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "plat/Clock.h"

namespace {

constexpr int32_t kOpeningClosedTicks = 60;
constexpr int32_t kCurtainTicks = 21;
constexpr int32_t kTitleTicks = 16;
constexpr int32_t kTitleStartY = 40;
constexpr int32_t kTitleStepY = 16;
constexpr int32_t kEscapeTicks = 30;
// The continue prompt's countdown: a first wait, ten steps, a last wait.
constexpr int32_t kPromptFirstTicks = 60;
constexpr int32_t kPromptStepTicks = 30;
constexpr int32_t kPromptSteps = 11;
constexpr int32_t kPromptLastTicks = 60;

constexpr int kSectionBefore = 1;
constexpr int kSectionPerform = 2;
constexpr int kSectionAfter = 3;

}  // namespace

void TMusicUnit::Start() {
  FAborted = false;
  FEscapeTicks = 0;
  EnterState(kStateOpening);
}

void TMusicUnit::StopSong() {
  if (FSong.SongStream() != nullptr && FSong.SongStream()->IsPlay()) {
    {
      TSoundGuard g(FSoundLock);
      FSong.SongStream()->Stop();
    }
    if (GameForm != nullptr) GameForm->PlaySilence();
  }
  FState = kStateIdle;
}

void TMusicUnit::EnterState(int8_t state) {
  FState = state;
  FPhase = 0;
  FCounter = 0;
  FClockBase = GameForm != nullptr ? uint32_t(GameForm->ClockMs()) : 0;
  FRules.SetPrevious(0, 0);
  FPlayClock.Reset();
}

int64_t TMusicUnit::ElapsedMs() const {
  if (GameForm == nullptr) return 0;
  return int64_t(uint32_t(GameForm->ClockMs()) - FClockBase);
}

void TMusicUnit::Notify(int code) { NotifyMainThread(code); }

void TMusicUnit::Update(int ticks) {
  if (ticks < 0) ticks = 0;
  CheckAbort(ticks);
  if (FState != kStateIdle && ticks > 0 && !(FState == kStatePlay && FCharAnime == 0)) UpdateCharacters(ticks);
  switch (FState) {
    case kStateOpening: StepOpening(ticks); break;
    case kStateBefore: StepBefore(); break;
    case kStatePlay: StepPlay(ticks); break;
    case kStateAfter: StepAfter(); break;
    case kStateClosing: StepClosing(ticks); break;
    case kStateContinue: StepContinue(ticks); break;
    default: break;
  }
  PrepareFrame();
  if (FState != kStateIdle && ticks > 0 && !(FState == kStatePlay && FBGAnime == 0)) UpdateBackground(ticks);
}

void TMusicUnit::CheckAbort(int ticks) {
  ReadKeyboardState();
  if (FInput.Down(kScanEscape))
    FEscapeTicks += ticks;
  else
    FEscapeTicks = 0;
  // An idle screen has told its end already: a second code would be one
  // too many.
  if (FEscapeTicks <= kEscapeTicks || FAborted || FState == kStateIdle) return;
  FAborted = true;
  const bool playing = FState == kStatePlay;
  StopSong();
  if (SheetP != nullptr) SheetP->SetModify();
  if (WordP != nullptr) WordP->SetVisible(false);
  FRules.SetPose(kGradeBad);
  if (playing)
    EnterState(kStateClosing);
  else
    Notify(kMusicAborted);
}

namespace {

void ShowStrip(TZoRGBPanel* const* strips, int i, int frame) {
  if (i < 0 || i >= kCurtainStrips || strips[i] == nullptr) return;
  strips[i]->SetVisible(true);
  strips[i]->SetBlockIndex(frame);
}

void HideStrip(TZoRGBPanel* const* strips, int i) {
  if (i >= 0 && i < kCurtainStrips && strips[i] != nullptr) strips[i]->SetVisible(false);
}

}  // namespace

void TMusicUnit::StepOpening(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    if (FPhase == 0) {
      if (FCounter >= kOpeningClosedTicks) {
        FPhase = 1;
        FCounter = 0;
      }
    } else {
      if (FCounter >= kCurtainTicks) {
        // The rest of this frame's ticks are dropped.
        EnterState(kStateBefore);
        FSong.Timeline().SetSection(kSectionBefore);
        return;
      }
      const int s = kCurtainStrips - 1 - FCounter;
      ShowStrip(Curtain, s, 1);
      ShowStrip(Curtain, s + 1, 2);
      HideStrip(Curtain, s + 2);
      if (TitleP != nullptr) {
        if (FCounter < kTitleTicks)
          TitleP->SetOffsetY(kTitleStartY - kTitleStepY * FCounter);
        else if (FCounter == kTitleTicks)
          TitleP->SetVisible(false);
      }
    }
    ++FCounter;
  }
}

bool TMusicUnit::RunSection(int section) {
  const int64_t ms = ElapsedMs();
  while (FSong.Timeline().Position() >= 0 && int64_t(FSong.Timeline().CommandTime()) <= FRules.PreviousMs())
    ExecuteCommand(section);
  FRules.SetPrevious(88 * ms + ms / 5, ms);
  return FSong.Timeline().Position() < 0;
}

void TMusicUnit::StepBefore() {
  if (RunSection(kSectionBefore)) StartPlaying();
}

void TMusicUnit::StartPlaying() {
  if (FSong.SongStream() != nullptr) {
    TSoundGuard g(FSoundLock);
    FSong.SongStream()->Play(false);
  }
  FlushInput();
  EnterState(kStatePlay);
  FRules.StartPlay();
  FSong.Timeline().SetSection(kSectionPerform);
}

void TMusicUnit::StepPlay(int ticks) {
  if (ticks > 0) Judge(ticks);
  // The mixer takes the stream's last byte well before it is heard: play
  // ends once the song has stopped and its notes are over too.
  if ((FSong.SongStream() != nullptr && FSong.SongStream()->IsPlay()) || !FRules.NotesOver()) return;
  if (WordP != nullptr) WordP->SetVisible(false);
  EnterState(kStateAfter);
  FRules.SetPose(kGradeBad);
  FSong.Timeline().SetSection(kSectionAfter);
}

void TMusicUnit::Judge(int ticks) {
  TFrameInput in;
  // The clock and the stamp of the events it stands for, taken together.
  const uint64_t stamp = plat::GetClock()->NowNs();
  // Both modes are late by the output's latency, as what is heard is.
  if (FTimingMode == 1) {
    const int64_t position = FSong.SongStream() != nullptr ? int64_t(FSong.SongStream()->GetPosition()) : 0;
    const bool playing = FSong.SongStream() != nullptr && FSong.SongStream()->IsPlay();
    in = ClockFromPlayTime(playing ? FPlayClock.PlayTime(position)
                                   : FPlayClock.PlayTimeAfterStop(position, ElapsedMs()));
  } else {
    in = ClockFromMs(FPlayClock.HeardMs(ElapsedMs()));
  }
  in.StampNs = int64_t(stamp);
  const int n = ReadKeyEvents(stamp);
  in.Keys = std::span<const TRawKeyEvent>(FInput.Events(), size_t(n));
  ReadJoystick();
  in.JoystickPresent = FInput.JoystickPresent();
  in.Buttons = FInput.Buttons();
  FRules.PlayFrame(ticks, in);
}

void TMusicUnit::StepAfter() {
  if (!RunSection(kSectionAfter)) return;
  if (FRules.Gauge() >= kGaugeClear) {
    EnterState(kStateClosing);
    return;
  }
  PlaySe("SysSEPage.adp");
  if (LoadPanelPicture(ContinueCount, "SongCount.png", Files())) ContinueCount->SetBlockIndex(0);
  ContinueCount->SetVisible(true);
  LoadPanelPicture(ContinueInfo, "SongCountYN.png", Files());
  ContinueInfo->SetVisible(true);
  EnterState(kStateContinue);
}

void TMusicUnit::StepClosing(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    if (FCounter >= kCurtainTicks) {
      const int code = FAborted ? kMusicAborted : FRules.Gauge() < kGaugeClear ? kMusicFailed : kMusicCleared;
      StopSong();
      Notify(code);
      return;
    }
    // In the story the next scene takes the stage as it is.
    if (FLoader.Settings().DataFolder == 0) {
      ShowStrip(Curtain, FCounter, 2);
      ShowStrip(Curtain, FCounter - 1, 1);
      ShowStrip(Curtain, FCounter - 2, 0);
    }
    ++FCounter;
  }
}

void TMusicUnit::StepContinue(int ticks) {
  const int answer = ContinuePrompt(ticks);
  if (answer < 0) return;
  FreePromptPictures();
  if (answer == 1) {
    ResetForContinue();
    StartPlaying();
  } else {
    EnterState(kStateClosing);
  }
}

int TMusicUnit::ContinuePrompt(int ticks) {
  int answer = -1;
  const int n = ReadKeyEvents(std::numeric_limits<uint64_t>::max());
  for (int i = 0; i < n && FPhase < kPromptSteps; ++i) {
    const TRawKeyEvent& e = FInput.Events()[i];
    if (!e.Down) continue;
    if (e.Code == kScanY || e.Code == kScanEnter || e.Code == kScanSpace) answer = 1;
    if (e.Code == kScanEscape || e.Code == kScanN) answer = 0;
  }
  if (answer >= 0) return answer;
  const bool sePlaying = GameForm != nullptr && GameForm->IsSystemSePlaying();
  FCounter += ticks;
  if (FPhase == 0) {
    if (FCounter >= kPromptFirstTicks && !sePlaying) {
      FPhase = 1;
      FCounter = 0;
      ContinueCount->SetBlockIndex(1);
      PlaySe("SysSEClick01.adp");
    }
  } else if (FPhase < kPromptSteps) {
    while (FCounter >= kPromptStepTicks && FPhase < kPromptSteps) {
      FCounter -= kPromptStepTicks;
      ++FPhase;
      ContinueCount->SetBlockIndex(FPhase);
    }
    if (FPhase == kPromptSteps) FCounter = 0;
  } else if (FCounter >= kPromptLastTicks && !sePlaying) {
    return 0;
  }
  return -1;
}

void TMusicUnit::ResetForContinue() {
  FRules.ResetPlayState();
  ResetDrawing();
  ShowGauge(FRules.Gauge());
  ShowScore(FRules.Score());
  FRules.ResetNotes();
}

void TMusicUnit::ShowHitLamp(bool lit) {
  if (HitLamp != nullptr) HitLamp->SetVisible(lit);
}

void TMusicUnit::RunPerformCommands(int64_t previousMs) {
  while (FSong.Timeline().Position() >= 0 && int64_t(FSong.Timeline().CommandTime()) <= previousMs)
    ExecuteCommand(kSectionPerform);
}
