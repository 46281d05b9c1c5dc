// The frame loop: tick production on the timer thread, paced frame steps
// on the game thread and the wait thread, the form states and their entry,
// the hooks, transitions, the frame draws and the close handling.
//
// Ticks. Produced (high 32 bits) and consumed (low 32 bits) share one
// atomic word: the timer adds 1 << 32, a reset stores 0, and a step takes
// its pending ticks with one compare-and-swap, so no update is lost and
// pending = produced - consumed is never negative and never more than the
// ticks that really came since the last reset.
//
// States. A step reads the state once, after its wait, and acts on that
// snapshot. The wait thread steps only in states 5 and 6, where the update
// does nothing but the volume fades; every other step runs the update
// under GameLock. State 8 is terminal: nothing leaves it.
#include <cstdio>
#include <exception>

#include "game/shell/records/Switches.h"
#include "game/shell/window/GameForm.h"
#include "plat/Network.h"
#include "rtl/Forms.h"

using namespace DirectX;

namespace {

constexpr const char* kQuitQuestion = "ゲームを終了しますか？";
constexpr const char* kQuitCaption = "vessaline";
constexpr uint64_t kProducedOne = uint64_t(1) << 32;


}  // namespace

void TGameForm::GameTimerTimer(TObject*) {
  const TFormState state = formState_.load();
  if (!FormStateRow(state).timerCounts) return;
  const int32_t period = timerPeriod_.load();
  clockMs_.fetch_add(uint32_t(period));
  const int32_t count = timerCount_.fetch_add(1) + 1;
  // Three ticks in every 100 ms: at calls 3, 6, 10 of a 10 ms period, or
  // 6, 13, 20 of a 5 ms period. The last one compares with >= so a count
  // that a reset raced past still wraps.
  const bool fine = period == 5;
  const int32_t first = fine ? 6 : 3, second = fine ? 13 : 6, last = fine ? 20 : 10;
  bool due = count == first || count == second;
  if (count >= last) {
    timerCount_.store(0);
    due = true;
  }
  if (!due) return;
  ticks_.fetch_add(kProducedOne);
  if (TickEvent) TickEvent->SetEvent();
}

void TGameForm::ResetFrameCounters() {
  timerCount_.store(0);
  ticks_.store(0);
}

bool TGameForm::TakeTicks(uint8_t mode, uint32_t& pending) {
  uint64_t seen = ticks_.load();
  for (;;) {
    uint64_t produced = seen >> 32;
    uint64_t consumed = seen & 0xFFFFFFFFu;
    if (consumed > kRebaseAbove) {
      produced = produced >= consumed ? produced - consumed : 0;
      consumed = 0;
    }
    pending = produced > consumed ? uint32_t(produced - consumed) : 0;
    const bool runs = mode == fpm30 ? pending != 0 : mode == fpm15 ? pending > 1 : true;
    if (runs) consumed = produced;
    const uint64_t next = (produced << 32) | consumed;
    if (next == seen || ticks_.compare_exchange_weak(seen, next)) return runs;
  }
}

void TGameForm::FrameStep(TStepper by) {
  if (FrameLock == nullptr) return;
  // The frame's start: the window thread may take the locks now.
  YieldToClaim();
  TCriticalSectionGuard frame(*FrameLock);
  const uint8_t mode = fpsMode_.load();
  if (mode == fpm15 || mode == fpm30) {
    if (TickEvent) TickEvent->WaitFor(kTickWaitMs);
  } else {
    plat::GetClock()->SleepMs(kFreeRunSleepMs);
  }
  const TFormState state = formState_.load();
  if (state == fsClosing) return;
  if (by == TStepper::WaitThread && !FormStateRow(state).stepsOnWaitThread) return;
  // Underway from before the ticks are taken to the end of the step.
  struct Underway {
    std::atomic<uint32_t>& count;
    explicit Underway(std::atomic<uint32_t>& c) : count(c) { count.fetch_add(1); }
    ~Underway() { count.fetch_sub(1); }
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;
  } underway(stepsUnderway_);
  uint32_t pending = 0;
  if (!TakeTicks(mode, pending)) return;
  try {
    UpdateWithState(state, int(pending));
    if (formState_.load() != fsClosing) DrawDirtyFrameIn(state, int(pending));
  } catch (const std::exception& e) {
    if (formState_.load() != fsClosing) {
      EndByError(e.what());
      ConfirmQuit();
    } else {
      std::fprintf(stderr, "vessaline: %s\n", Cp932ToUtf8(e.what()).c_str());
    }
  } catch (...) {
    if (formState_.load() != fsClosing) {
      EndByError("");
      ConfirmQuit();
    }
  }
}

void TGameForm::UpdateFrame(int ticks) {
  // The start of a frame of a loop outside the frame steps (a movie's).
  YieldToClaim();
  UpdateWithState(formState_.load(), ticks);
}

void TGameForm::UpdateWithState(TFormState state, int ticks) {
  if (state == fsClosing) return;
  if (FormStateRow(state).holdsGameLock) {
    if (GameLock != nullptr) {
      TCriticalSectionGuard g(*GameLock);
      UpdateUnderGameLock(state, ticks);
    } else {
      UpdateUnderGameLock(state, ticks);
    }
  }
  if (ticks > 0 && SoundLock != nullptr) {
    TCriticalSectionGuard g(*SoundLock);
    FadeStep(ticks);
  }
}

void TGameForm::UpdateUnderGameLock(TFormState state, int ticks) {
  // Input first, so the records of this step reach the panels before
  // their animation.
  DispatchIn(state);
  if (FormStateRow(state).drawsPanels && ticks > 0 && RootPanel != nullptr)
    for (int i = 0; i < ticks; ++i) RootPanel->Anime();
  TUpdateHook hook;
  {
    std::lock_guard<std::mutex> g(hookLock_);
    hook = updateHook_;
  }
  if (hook) hook(ticks);
  if (state == fsTransition) {
    if (IsEffectDone()) {
      EndEffect();
      SetFormState(fsIdle);
      NotifyMainThread(0);
    } else {
      AdvanceEffect(ticks);
    }
  }
}

void TGameForm::EnterClosing() {
  formState_.store(fsClosing);
  WakeClaimWaiters();
}

bool TGameForm::SetFormState(TFormState state) {
  // The game lock orders state changes with the game thread's work; the
  // compare-and-swap keeps state 8 final against a close from the UI
  // thread, which sets it without the lock.
  auto set = [&] {
    TFormState seen = formState_.load();
    do {
      if (seen == fsClosing && state != fsClosing) return false;
    } while (!formState_.compare_exchange_weak(seen, state));
    return true;
  };
  if (GameLock == nullptr) return set();
  TCriticalSectionGuard g(*GameLock);
  return set();
}

void TGameForm::EnterState(TFormState state) {
  if (GameLock == nullptr || RootPanel == nullptr) return;
  TCriticalSectionGuard g(*GameLock);
  const TFormState now = formState_.load();
  if (now == state || now == fsClosing) return;
  RootPanel->StatusClear();
  RootPanel->MouseEnter(CursorX.load(), CursorY.load());
  ResetFrameCounters();
  ClearMessages();
  if (!SetFormState(state)) return;
  if (FormStateRow(state).drawsPanels) {
    DrawFrame();
  } else if (state == fsWait) {
    {
      TCriticalSectionGuard d(*DisplayLock);
      // Under the display lock: a wait-thread draw still running in
      // state 6 reads it there.
      WaitCount = 0;
      if (DDraw != nullptr && DDraw->Enabled()) {
        if (DDraw->BackSurface() != nullptr) DDraw->BackSurface()->Cls();
        DDraw->SetModifyRect(ZoRect(0, 0, kWidth, kHeight));
      }
      if (ConvertSurface != nullptr) ConvertSurface->Cls();
    }
    DrawFrame();
    ResumeWaitThread();
  } else if (state == fsBusy) {
    ResumeWaitThread();
  }
}

void TGameForm::ResumeWaitThread() {
  if (WaitThread != nullptr) WaitThread->Resume();
}

void TGameForm::AttachPanel(TZoRGBPanel* panel) {
  if (panel == nullptr || GameLock == nullptr) return;
  TCriticalSectionGuard g(*GameLock);
  panel->SetParent(RootPanel);
}

void TGameForm::DetachPanel(TZoRGBPanel* panel) {
  if (panel == nullptr || GameLock == nullptr) return;
  TCriticalSectionGuard g(*GameLock);
  panel->SetParent(nullptr);
}

void TGameForm::RefreshHover() {
  if (formState_.load() == fsPanel || RootPanel == nullptr) return;
  RootPanel->StatusClear();
  RootPanel->MouseEnter(CursorX.load(), CursorY.load());
}

void TGameForm::SetUpdateHook(TUpdateHook hook) {
  std::lock_guard<std::mutex> g(hookLock_);
  updateHook_ = std::move(hook);
}

bool TGameForm::HasUpdateHook() {
  std::lock_guard<std::mutex> g(hookLock_);
  return bool(updateHook_);
}

void TGameForm::SetDrawHook(TDrawHook hook) {
  std::lock_guard<std::mutex> g(hookLock_);
  drawHook_ = std::move(hook);
}

void TGameForm::SetDirtyDrawHook(TDirtyDrawHook hook) {
  std::lock_guard<std::mutex> g(hookLock_);
  dirtyDrawHook_ = std::move(hook);
}

void TGameForm::SetCustomFrameHook(TCustomFrameHook hook) {
  std::lock_guard<std::mutex> g(hookLock_);
  customFrameHook_ = std::move(hook);
}

void TGameForm::SetFpsMode(uint8_t mode) {
  if (mode > fpmNoSync || mode == fpsMode_.load()) return;
  fpsMode_.store(mode);
  if (DisplayLock != nullptr && DDraw != nullptr) {
    TCriticalSectionGuard g(*DisplayLock);
    DDraw->NoVSync = mode == fpmNoSync;
  }
  if ((mode == fpmFull || mode == fpmNoSync) && TickEvent) TickEvent->SetEvent();
  SaveSettings();
}

// Transitions.

bool TGameForm::StartTransition(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  if (GameLock == nullptr) return false;
  TCriticalSectionGuard g(*GameLock);
  if (!SetFormState(fsTransition)) return false;
  if (!StartEffect(type, a, b)) {
    SetFormState(fsIdle);
    return false;
  }
  ResetFrameCounters();
  DrawFrame();
  return true;
}

bool TGameForm::StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  if (GameLock == nullptr) return false;
  TCriticalSectionGuard g(*GameLock);
  // The previous pictures go, and the manager forgets them before the
  // start: a refused start must not leave it pointing at freed pictures.
  EndEffect();
  return effectMan_.Start(type, a, b);
}

void TGameForm::AdvanceEffect(int ticks) { effectMan_.Advance(ticks); }

void TGameForm::EndEffect() {
  TZoRGBBits* a = effectMan_.PictureA();
  TZoRGBBits* b = effectMan_.PictureB();
  effectMan_.Reset();
  if (MemMan != nullptr) {
    MemMan->Delete(a);
    MemMan->Delete(b);
  }
}

bool TGameForm::IsEffectDone() const { return effectMan_.IsDone(); }

void TGameForm::DrawEffect(TZoRGBBits* target, TZoRectSet* changed) { effectMan_.Draw(target, changed); }

// Close handling.

bool TGameForm::FormCloseQuery() {
  if (formState_.load() == fsClosing) return true;
  if (MainThread != nullptr) {
    if (WindowMode.load() && Box(kQuitQuestion, kQuitCaption, plat::kBoxOkCancel) != plat::kAnswerOk) return false;
    plat::CancelNetwork();
    MainThread->Terminate();
    return false;
  }
  EnterClosing();
  return true;
}

void TGameForm::RequestClose() {
  if (OnShellCall) OnShellCall("close");
  EnterClosing();
  if (ui_ != nullptr) ui_->Post([] {
      if (GameForm != nullptr) GameForm->HandleClose();
    });
}

void TGameForm::ConfirmQuit() {
  // Only the window thread, which deletes the game thread, and the game
  // thread itself may touch it: the wait thread and the timer hand the
  // work to the window thread.
  if (ui_ != nullptr && !ui_->OnUiThread()) {
    auto link = uiLink_;
    ui_->Post([link] {
      if (TGameForm* form = link ? link->load() : nullptr) form->ConfirmQuit();
    });
    return;
  }
  if (MainThread != nullptr) {
    plat::CancelNetwork();
    MainThread->Terminate();
    return;
  }
  RequestClose();
}

void TGameForm::HandleClose() {
  if (hidden_ || !FormCloseQuery()) return;
  if (ui_ != nullptr) ui_->Hide();
  FormHide();
}

// The wait thread.

TWaitThread::~TWaitThread() {
  Terminate();
  WaitFor();
}

void TWaitThread::Execute() {
  // A resume that comes between the state test and Suspend makes Suspend
  // return at once, so the thread never sleeps while the state asks for
  // steps.
  while (!Terminated()) {
    while (!Terminated() && FormStateRow(form_.GetFormState()).stepsOnWaitThread)
      form_.FrameStep(TStepper::WaitThread);
    if (!Terminated()) Suspend();
  }
}
