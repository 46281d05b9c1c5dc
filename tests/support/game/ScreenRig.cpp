/*
 * Sets up the harness for one screen's tests. The constructor writes the given pictures into the
 * shown Shell's VL_Pak, logs shell calls into events_, selects full frame rate and panel mode, and
 * installs a never-started RecordingThread as the global MainThread until destruction. Every input
 * method calls the form's own handlers and then Step. Step runs a zero-tick frame and pumps the Ui
 * loop, feeding warp echoes back through further frames. Ticks and RunUntilNotified advance time
 * one tick per frame.
 */
#include "tests/support/game/ScreenRig.h"

#include <cctype>
#include <functional>

#include "rtl/Streams.h"
#include "tests/support/TestSupport.h"

namespace zotest {

// Logs "exit N" before the base Notify, so the base still records the notification.
class ScreenRig::RecordingThread : public TMainThread {
 public:
  RecordingThread(IGameWindow& window, std::vector<std::string>& events) : TMainThread(window), events_(events) {}
  // Events and exit codes land in the same vector, so their relative order shows.
  void Notify(int value) override {
    events_.push_back("exit " + std::to_string(value));
    TMainThread::Notify(value);
  }

 private:
  std::vector<std::string>& events_;
};

// The previous MainThread is kept so the destructor can restore it.
ScreenRig::ScreenRig(const std::vector<ScreenPicture>& pictures, GameRigOptions options) : shell_(options) {
  WriteScreenPictures(shell_.rig.Folder() / "VL_Pak", pictures);
  shell_.form->OnShellCall = [this](const std::string& call) { events_.push_back(call); };
  shell_.form->SetFpsMode(fpmFull);
  shell_.form->EnterPanelMode();
  thread_ = std::make_unique<RecordingThread>(*shell_.form, events_);
  previousThread_ = MainThread;
  MainThread = thread_.get();
}

// The global is restored before the thread is freed, so it never points at freed memory. The hook
// is cleared because its lambda captures this.
ScreenRig::~ScreenRig() {
  MainThread = previousThread_;
  thread_.reset();
  shell_.form->OnShellCall = nullptr;
}

namespace {

// A depth-first preorder search where the first exact name match wins, the root included.
TZoRGBPanel* FindIn(TZoRGBPanel* p, const std::string& name) {
  if (p == nullptr) return nullptr;
  if (p->Name() == name) return p;
  for (int i = 0; i < p->GetChildCount(); ++i)
    if (TZoRGBPanel* found = FindIn(p->GetChild(i), name)) return found;
  return nullptr;
}

}  // namespace

TZoRGBPanel* ScreenRig::FindPanel(const std::string& name) const { return FindIn(Root(), name); }

// Each round runs the Ui loop to the posted Quit. If the form then has nothing queued, it stops.
// Otherwise a zero-tick frame dispatches the queue, which may cause another echo. After four
// rounds it returns even if more would follow.
void ScreenRig::Deliver() {
  // A few rounds: a step may warp the pointer, whose echo comes back
  // through the Ui's loop as a move for the next step.
  for (int round = 0; round < 4; ++round) {
    plat::HeadlessUi& ui = shell_.ui;
    ui.Post([&ui] { ui.Quit(0); });
    ui.Run(nullptr);
    if (shell_.form->QueuedMessages() == 0) return;
    StepTicks(0);
  }
}

// The counters are set so exactly ticks ticks are pending. With 120 consumed and ticks 1, they
// become (121, 120). With 0, the frame handles input, update and draw without advancing time.
void ScreenRig::StepTicks(uint32_t ticks) {
  TGameForm* form = shell_.form;
  const uint32_t consumed = form->TicksConsumed();
  form->SetTickCounters(consumed + ticks, consumed);
  form->FrameStep();
}

void ScreenRig::Step() {
  StepTicks(0);
  Deliver();
}

namespace {

// Any button other than right or middle maps to left.
TShiftStateItem HeldItem(TMouseButton button) {
  return button == mbRight ? ssRight : button == mbMiddle ? ssMiddle : ssLeft;
}

}  // namespace

void ScreenRig::MoveTo(int x, int y) {
  shell_.form->FormMouseMove(held_, x, y);
  Step();
}

// The move carries the old held set. The button is added before the down, so the down already
// reports it as held.
void ScreenRig::Press(int x, int y, TMouseButton button) {
  shell_.form->FormMouseMove(held_, x, y);
  held_.Include(HeldItem(button));
  shell_.form->FormMouseDown(button, held_, x, y);
  Step();
}

// There is no move first. The button is removed before the up is sent.
void ScreenRig::ReleaseAt(int x, int y, TMouseButton button) {
  held_.Exclude(HeldItem(button));
  shell_.form->FormMouseUp(button, held_, x, y);
  Step();
}

// Every event uses an empty shift state, and held_ is neither read nor changed.
void ScreenRig::ClickAt(int x, int y, TMouseButton button) {
  shell_.form->FormMouseMove({}, x, y);
  shell_.form->FormMouseDown(button, {}, x, y);
  shell_.form->FormMouseUp(button, {}, x, y);
  Step();
}

// Only the panel's own visibility is checked. A 64x24 panel is clicked at client point (32,12),
// converted to screen coordinates.
bool ScreenRig::Click(const std::string& name, TMouseButton button) {
  TZoRGBPanel* p = FindPanel(name);
  if (p == nullptr || !p->Visible()) return false;
  int x = p->SizeX() / 2, y = p->SizeY() / 2;
  p->ClientToScreen(x, y);
  ClickAt(x, y, button);
  return true;
}

// The handlers take the key by reference, so each gets its own copy and vk stays unchanged.
void ScreenRig::Key(uint16_t vk, TShiftState shift) {
  uint16_t down = vk, up = vk;
  shell_.form->FormKeyDown(down, shift);
  shell_.form->FormKeyUp(up, shift);
  Step();
}

// The virtual key is the upper-cased character, so 'a' sends 0x41. Characters toupper leaves
// unchanged are sent as they are. The unsigned char cast keeps negative chars valid for toupper.
void ScreenRig::Char(char c) {
  uint16_t vk = uint16_t(std::toupper(static_cast<unsigned char>(c)));
  uint16_t up = vk;
  shell_.form->FormKeyDown(vk, {});
  shell_.form->FormKeyPress(c);
  shell_.form->FormKeyUp(up, {});
  Step();
}

// The wheel acts at the Ui's current pointer position, and the handled flag is ignored.
void ScreenRig::Wheel(int delta) {
  bool handled = false;
  const plat::MousePoint at = shell_.ui.MousePosition();
  shell_.form->FormMouseWheel({}, delta, TPoint{at.x, at.y}, handled);
  Step();
}

// Input is delivered after every tick. A value of n of zero or less steps nothing.
void ScreenRig::Ticks(int n) {
  for (int i = 0; i < n; ++i) {
    StepTicks(1);
    Deliver();
  }
}

// The check comes before each step, so a thread already notified, or a maxTicks of 0, steps
// nothing. It reads the global MainThread, which the constructor set to the recording thread.
bool ScreenRig::RunUntilNotified(int maxTicks) {
  for (int i = 0; i < maxTicks && !MainThread->Notified(); ++i) {
    StepTicks(1);
    Deliver();
  }
  return MainThread->Notified();
}

}  // namespace zotest
