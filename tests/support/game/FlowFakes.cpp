/*
 * Implements the fakes that the game thread's tests drive. The window appends each call together
 * with whether the calling thread holds its lock. Each FrameStep either ends a running transition,
 * uses up a voice step, or runs the update hook and then, unless the hook handed a code, the next
 * scripted step. FakeScreens owns the screens by name, making and dropping them, and routes their
 * "<screen>.<call>" entries into the window's log when a window is set, else into its own; its
 * sets missing, failing and raising choose which create gives null, which bool call answers false
 * and which call throws. Codes reach the game thread through NotifyMainThread, from steps,
 * buttons, closed handlers and the adventure's exits.
 */
#include "tests/support/game/FlowFakes.h"

#include <stdexcept>

#include "core/base/Zomemman.h"
#include "game/shell/GameErrors.h"
#include "game/shell/flow/SceneExits.h"
#include "game/shell/window/GameForm.h"
#include "game/shell/window/MainThread.h"
#include "media/widgets/Zorgbbtn.h"

namespace zotest {

namespace {

// Matches by prefix from position 0; an empty prefix matches every entry, so Calls() returns the
// whole log in order.
std::vector<std::string> Matching(const std::vector<FakeCall>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const FakeCall& c : log)
    if (c.what.compare(0, prefix.size(), prefix) == 0) out.push_back(c.what);
  return out;
}

}  // namespace

FakeWindow::FakeWindow() : root(new TZoRGBPanel(nullptr)) {}

// A transition's pictures are still held if the test ends before its finishing frame step; they
// are deleted only while MemMan exists.
FakeWindow::~FakeWindow() {
  if (MemMan != nullptr) {
    MemMan->Delete(a_);
    MemMan->Delete(b_);
  }
}

FakeWindow::Step FakeWindow::Hand(int code) {
  return [code] { NotifyMainThread(code); };
}

FakeWindow::Step FakeWindow::Terminate() {
  return [] { MainThread->Terminate(); };
}

FakeWindow::Step FakeWindow::Idle() {
  return [] {};
}

void FakeWindow::Log(const std::string& what) {
  // The entry is appended before the raise check, so a call made to throw still shows in the log.
  log.push_back({what, lock.HeldByCurrentThread()});
  if (!raiseIn.empty() && what == raiseIn) {
    // Cleared before throwing, so only the first matching call raises; an empty raiseIn never
    // matches.
    raiseIn.clear();
    throw EGameErr();
  }
}

std::vector<std::string> FakeWindow::Calls(const std::string& prefix) const { return Matching(log, prefix); }

int FakeWindow::Count(const std::string& what) const {
  int n = 0;
  // Counts exact matches only, unlike Calls, which matches prefixes.
  for (const FakeCall& c : log) n += c.what == what;
  return n;
}

// Gives the lock state of the first matching entry, and false when the call never happened.
bool FakeWindow::LockedAt(const std::string& what) const {
  for (const FakeCall& c : log)
    if (c.what == what) return c.locked;
  return false;
}

void FakeWindow::FrameStep(TStepper) {
  Log("FrameStep");
  // A transition started by StartTransition takes exactly one frame step to finish, and that step
  // runs nothing else.
  if (running_) {
    // The transition's end: the window deletes its pictures and hands 0.
    running_ = false;
    MemMan->Delete(a_);
    MemMan->Delete(b_);
    Log("EndTransition");
    NotifyMainThread(0);
    return;
  }
  // Each voice step is one frame in which IsVoicePlaying stays true, and no scripted step is used
  // up.
  if (voiceSteps > 0) {
    --voiceSteps;
    return;
  }
  if (hook) {
    // Notified is sampled before the hook so that a code handed earlier is not taken for the
    // hook's; only a new notification ends the step.
    const bool before = MainThread != nullptr && MainThread->Notified();
    hook(1);
    if (!before && MainThread != nullptr && MainThread->Notified()) return;
  }
  if (steps.empty()) throw std::logic_error("a wait that no step was scripted for");
  // The step is moved out and popped before it runs, so a step that queues more steps or throws
  // leaves the queue consistent.
  Step step = std::move(steps.front());
  steps.pop_front();
  step();
}

void FakeWindow::UpdateFrame(int ticks) {
  Log("UpdateFrame " + std::to_string(ticks));
  if (hook) hook(ticks);
}

void FakeWindow::CopyScreenTo(TZoRGBBits* picture) {
  Log("CopyScreenTo");
  // Fills the whole copy, e.g. 0,0 to 639,479 for 640x480, with screenPixel; onCopyScreen runs
  // afterwards and sees the filled copy.
  if (picture != nullptr) picture->BoxFill(0, 0, picture->Width() - 1, picture->Height() - 1, screenPixel);
  if (onCopyScreen) onCopyScreen();
}

bool FakeWindow::StartTransition(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  Log("StartTransition " + std::to_string(type));
  // On failure neither picture is stored or deleted here.
  if (!startSucceeds) return false;
  // The pictures of any earlier transition are deleted before the new pair is taken.
  MemMan->Delete(a_);
  MemMan->Delete(b_);
  a_ = a;
  b_ = b;
  running_ = true;
  return true;
}

void FakeWindow::LoadWaterTable() {
  Log("LoadWaterTable");
  // failingLoads holds the short keys "water", "halation" and "mask", not the call names.
  if (failingLoads.count("water")) throw EGameErr();
}

void FakeWindow::LoadHalation() {
  Log("LoadHalation");
  if (failingLoads.count("halation")) throw EGameErr();
}

void FakeWindow::LoadFadeMask(const AnsiString& name) {
  Log("LoadFadeMask " + name);
  if (failingLoads.count("mask")) throw EGameErr();
}

void FakeWindow::AttachPanel(TZoRGBPanel* panel) {
  Log("AttachPanel");
  attached.push_back(panel);
}

void FakeWindow::DetachPanel(TZoRGBPanel* panel) {
  Log("DetachPanel");
  // std::erase removes every copy of the pointer, so attaching twice and detaching once leaves
  // none.
  std::erase(attached, panel);
}

void FakeWindow::SetUpdateHook(TUpdateHook value) {
  Log(value ? "SetUpdateHook" : "ClearUpdateHook");
  // A null hook is stored as well, so FrameStep and UpdateFrame then skip it.
  hook = std::move(value);
}

bool FakeWindow::PlayBgm(int track, bool loop, bool crossFade) {
  Log("PlayBgm " + std::to_string(track) + (loop ? " loop" : "") + (crossFade ? " cross" : ""));
  return true;
}

FakeScreenWindow::~FakeScreenWindow() { FreeEffect(); }

namespace {

// E.g. PlaySe of "a.wav" at 10,20 becomes "PlaySe a.wav 10,20".
std::string FlowFakesSoundCall(const char* what, const AnsiString& name, TSoundPos pos) {
  return std::string(what) + " " + std::string(name) + " " + std::to_string(pos.X) + "," + std::to_string(pos.Y);
}

}  // namespace

bool FakeScreenWindow::PlayVoice(const AnsiString& name, TFileMan*, TSoundPos pos) {
  Log(FlowFakesSoundCall("PlayVoice", name, pos));
  return true;
}

bool FakeScreenWindow::PlaySe(const AnsiString& name, TFileMan*, TSoundPos pos) {
  Log(FlowFakesSoundCall("PlaySe", name, pos));
  return true;
}

bool FakeScreenWindow::PlayPosSe(const AnsiString& name, TFileMan*, TSoundPos pos, bool fadeIn) {
  Log(FlowFakesSoundCall("PlayPosSe", name, pos) + (fadeIn ? " fade" : ""));
  return true;
}

bool FakeScreenWindow::PlayRain(int32_t number, bool fadeIn) {
  Log("PlayRain " + std::to_string(number) + (fadeIn ? " fade" : ""));
  return true;
}

bool FakeScreenWindow::PlaySystemSe(const AnsiString& name, TFileMan*) {
  Log("PlaySystemSe " + std::string(name));
  return true;
}

bool FakeScreenWindow::StartEffect(uint8_t type, TZoRGBBits* a, TZoRGBBits* b) {
  Log("StartEffect " + std::to_string(type));
  // When effectStarts is false, the given pictures are not kept and any running effect is left as
  // it was.
  if (!effectStarts) return false;
  FreeEffect();
  effectA_ = a;
  effectB_ = b;
  // The countdown restarts: with effectTicks 32, two AdvanceEffect(16) calls make IsEffectDone
  // true.
  effectLeft_ = effectTicks;
  return true;
}

void FakeScreenWindow::EndEffect() {
  Log("EndEffect");
  FreeEffect();
}

void FakeScreenWindow::FreeEffect() {
  if (MemMan != nullptr) {
    MemMan->Delete(effectA_);
    MemMan->Delete(effectB_);
  }
  effectLeft_ = 0;
}

void FakeScreenWindow::WarpMouse(int32_t x, int32_t y) {
  Log("WarpMouse " + std::to_string(x) + "," + std::to_string(y));
}

FakeScreen::FakeScreen(const std::string& name, FakeScreens& owner)
    : name_(name), owner_(owner), panel_(new TZoRGBPanel(nullptr)) {
  // A screen with no entry in buttons gets no buttons, and its panel is not made created.
  const auto codes = owner.buttons.find(name);
  if (codes == owner.buttons.end()) return;
  // The buttons belong to the panel and go with it.
  for (size_t i = 0; i < codes->second.size(); ++i) {
    auto* button = new TZoRGBBtn(panel_.get(), panel_.get());
    // Buttons are centred on ButtonAt; button 1 is centred at 180,400, its offset shifted by half
    // the default size.
    const TPoint at = FakeScreens::ButtonAt(int(i));
    button->SetOffsetX(at.x - TZoRGBBtn::kDefaultSizeX / 2);
    button->SetOffsetY(at.y - TZoRGBBtn::kDefaultSizeY / 2);
    button->SetSizeX(TZoRGBBtn::kDefaultSizeX);
    button->SetSizeY(TZoRGBBtn::kDefaultSizeY);
    const int code = codes->second[i];
    button->OnClick = [code](TObject*) { NotifyMainThread(code); };
  }
  panel_->AllCreate();
}

FakeScreen::~FakeScreen() = default;

void FakeScreen::Log(const std::string& what) {
  owner_.Log(name_ + "." + what);
  // The raise check uses the full logged text, so a listed "title.Release" is first logged and
  // then thrown from.
  if (owner_.raising.count(name_ + "." + what)) throw EGameErr();
}

bool FakeScreen::Result(const std::string& what) {
  Log(what);
  // The key includes any argument in the text, e.g. "title.SetScore 1000"; SetLevel and the Setup
  // overloads look up the bare call name instead.
  return owner_.failing.count(name_ + "." + what) == 0;
}

bool FakeScreen::Setup(TFileMan*) { return Result("Setup"); }

TClosedCallback FakeScreen::ConfigClosedHandler() {
  return [] { NotifyMainThread(-1); };
}

TClosedCallback FakeScreen::SaveMenuClosedHandler() {
  FakeScreens* owner = &owner_;
  // The slot is read when the handler runs, not when it is made: 1 for a slot of 0 or more, else
  // -1.
  return [owner] { NotifyMainThread(owner->slot >= 0 ? 1 : -1); };
}

void FakeScreen::SetCallback(TClosedCallback value) {
  Log(value ? "SetCallback" : "ClearCallback");
  closed = std::move(value);
}

int FakeScreen::SelectedSlot() {
  Log("SelectedSlot");
  return owner_.slot;
}

TSongID FakeScreen::ChosenSong() {
  Log("ChosenSong");
  return owner_.chosenSong;
}

bool FakeScreen::SetScore(int score) { return Result("SetScore " + std::to_string(score)); }

AnsiString FakeScreen::Name() {
  Log("Name");
  return owner_.name;
}

bool FakeScreen::SetLevel(int level) {
  Log("SetLevel " + std::to_string(level));
  return owner_.failing.count(name_ + ".SetLevel") == 0;
}

void FakeScreen::SetVolumes(int mainPlay, int keyboard) {
  Log("SetVolumes " + std::to_string(mainPlay) + " " + std::to_string(keyboard));
}

bool FakeScreen::Setup(TFileMan*, const TSongID& song) {
  // Logs the first four characters of the song's Id.
  Log("Setup " + std::string(song.Id.data(), 4));
  return owner_.failing.count(name_ + ".Setup") == 0;
}

void FakeScreen::Update(int) {
  Log("Update");
  // With songEnd set, every Update hands that code again.
  if (owner_.songEnd) NotifyMainThread(*owner_.songEnd);
}

int FakeScreen::GetGauge() {
  Log("GetGauge");
  return owner_.gauge;
}

int FakeScreen::GetScore() {
  Log("GetScore");
  return owner_.score;
}

uint32_t FakeScreen::GetCheckValue() {
  Log("GetCheckValue");
  return owner_.checkValue;
}

void FakeScreen::StartScript(const std::string& call, const std::string& how) {
  Log(how);
  // Keyed by the call name without the scene, e.g. "avg.BeginScene".
  running_ = owner_.failing.count(name_ + "." + call) == 0;
  if (!running_) return;
  // Only an exit marked atStart is taken here, through FrameUpdate, so its code is handed before
  // the start returns.
  if (owner_.avgExits.empty() || !owner_.avgExits.front().atStart) return;
  FrameUpdate(0);
}

void FakeScreen::BeginScene(const AnsiString& scene) {
  StartScript("BeginScene", "BeginScene " + std::string(scene));
}
void FakeScreen::ContinueFromSave() { StartScript("ContinueFromSave", "ContinueFromSave"); }
void FakeScreen::Resume() { StartScript("Resume", "Resume"); }

void FakeScreen::FrameUpdate(int) {
  // Each exit is taken once; with none queued the script keeps running and nothing is handed.
  if (!running_ || owner_.avgExits.empty()) return;
  const FakeScreens::AvgExit exit = owner_.avgExits.front();
  owner_.avgExits.pop_front();
  running_ = false;
  exitArgument_ = exit.argument;
  NotifyMainThread(exit.code);
}

TClosedCallback FakeScreen::ExitDialogClosedHandler() {
  return [] { NotifyMainThread(kExitQuit); };
}

void FakeScreen::SetOverlayScreens(IConfigMenu* config, ISaveMenu* save, IExitUnit* exit) {
  // Logged as set only when all three overlays are given.
  Log(config != nullptr && save != nullptr && exit != nullptr ? "SetOverlayScreens" : "ClearOverlayScreens");
  overlayConfig = config;
  overlaySave = save;
  overlayExit = exit;
}

void FakeScreen::Attach(TZoRGBPanel* panel) {
  Log("Attach");
  attachedTo = panel;
}

void FakeScreen::SetCallbacks(TClosedCallback yesCall, TClosedCallback noCall) {
  Log(yesCall && noCall ? "SetCallbacks" : "ClearCallbacks");
  yes = std::move(yesCall);
  no = std::move(noCall);
}

bool FakeScreen::Setup(TFileMan*, int mode) {
  Log("Setup " + std::to_string(mode));
  // The counters reset on every Setup, so a reused screen plays its movie or ending from the
  // start.
  frames_ = 0;
  steps_ = 0;
  stepChecks_ = 0;
  // As the roll itself: only kinds 0 to 3 exist.
  if (name_ == "ending" && (mode < 0 || mode > 3)) return false;
  return owner_.failing.count(name_ + ".Setup") == 0;
}

bool FakeScreen::OpenMovie(const AnsiString& fileName) {
  Log("OpenMovie " + std::string(fileName));
  return owner_.failing.count(name_ + ".OpenMovie") == 0;
}

void FakeScreen::UpdateMovie(int ticks) {
  Log("UpdateMovie " + std::to_string(ticks));
  ++frames_;
  if (owner_.onMovieFrame) owner_.onMovieFrame();
}

// With movieFrames 3, IsPlaying turns false after the third UpdateMovie.
bool FakeScreen::IsPlaying() { return frames_ < owner_.movieFrames; }

bool FakeScreen::IsFinished() { return steps_ >= owner_.endingSteps; }

// Post-increment: with endingFramesPerStep 1, the first check after a step answers false and the
// second answers true.
bool FakeScreen::IsStepDone() { return stepChecks_++ >= owner_.endingFramesPerStep; }

void FakeScreen::NextStep() {
  Log("NextStep");
  ++steps_;
  stepChecks_ = 0;
}

void FakeScreens::Log(const std::string& what) {
  // With a window set, the screens' calls join the window's log with their lock state, so window
  // and screen calls form one ordered sequence.
  if (window != nullptr)
    window->log.push_back({what, window->lock.HeldByCurrentThread()});
  else
    log.push_back({what, false});
}

std::vector<std::string> FakeScreens::Calls(const std::string& prefix) const {
  return Matching(window != nullptr ? window->log : log, prefix);
}

int FakeScreens::Count(const std::string& what) const {
  int n = 0;
  for (const FakeCall& c : window != nullptr ? window->log : log) n += c.what == what;
  return n;
}

FakeScreen* FakeScreens::Make(const std::string& screen) {
  // A missing screen leaves live and the owned screens untouched.
  if (missing.count(screen)) {
    Log(screen + ".missing");
    return nullptr;
  }
  Log(screen + ".create");
  auto made = std::make_unique<FakeScreen>(screen, *this);
  FakeScreen* p = made.get();
  // Making a screen again destroys the earlier one of that name without a delete entry.
  screens_[screen] = std::move(made);
  live[screen] = p;
  return p;
}

void FakeScreens::Drop(const std::string& screen) {
  // Dropping an unknown or already dropped screen logs nothing.
  if (screens_.erase(screen) == 0) return;
  live.erase(screen);
  Log(screen + ".delete");
}

}  // namespace zotest
