/*
 * Stands in for the UI without a screen. Visibility, title, capture and desktop mode are plain
 * fields behind one mutex. Message boxes take their answers from a scripted queue and are logged
 * for tests. HoldBoxes keeps ShowBoxNow blocked to act like a box left open, and BoxesShowing
 * counts the blocked ones. Wake and WaitForWork are the loop's sleep, and LoopStarting gives the
 * presenter a callback to Wake.
 */
#include "plat/HeadlessUi.h"

#include <chrono>

namespace plat {

// presenter may be null; every presenter call below checks for that.
HeadlessUi::HeadlessUi(std::shared_ptr<HeadlessPresenter> presenter, Window* window)
    : Ui(presenter.get()), presenter_(std::move(presenter)), window_(window) {
  // Without a caller's window the UI owns a HeadlessWindow, so window_ is never null.
  if (!window_) {
    ownWindow_ = std::make_unique<HeadlessWindow>();
    window_ = ownWindow_.get();
  }
  if (presenter_) desktop_ = presenter_->Desktop();
}

HeadlessUi::~HeadlessUi() {
  // Clears the callback that captures this before the object goes away.
  if (presenter_) presenter_->SetServiceThread(std::thread::id(), nullptr);
}

DesktopMode HeadlessUi::Desktop() const {
  std::lock_guard<std::mutex> g(mutex_);
  return desktop_;
}

void HeadlessUi::SetDesktop(DesktopMode mode) {
  std::lock_guard<std::mutex> g(mutex_);
  desktop_ = mode;
}

// Unlike SetDesktop, this also injects a DisplayChanged event.
void HeadlessUi::ChangeDesktop(DesktopMode mode) {
  SetDesktop(mode);
  UiEvent e;
  e.kind = UiEventKind::DisplayChanged;
  Inject(std::move(e));
}

bool HeadlessUi::Visible() const {
  std::lock_guard<std::mutex> g(mutex_);
  return visible_;
}

bool HeadlessUi::Captured() const {
  std::lock_guard<std::mutex> g(mutex_);
  return captured_;
}

std::string HeadlessUi::WindowTitle() const {
  std::lock_guard<std::mutex> g(mutex_);
  return windowTitle_;
}

void HeadlessUi::ScriptAnswers(std::vector<int> answers) {
  std::lock_guard<std::mutex> g(mutex_);
  // Appended answers are used one per ShowBoxNow, in order.
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

std::vector<HeadlessUi::Box> HeadlessUi::Boxes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return boxes_;
}

void HeadlessUi::ClearBoxes() {
  std::lock_guard<std::mutex> g(mutex_);
  boxes_.clear();
}

void HeadlessUi::HoldBoxes(bool hold) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    hold_ = hold;
  }
  // Waiting ShowBoxNow calls recheck hold_ after waking.
  released_.notify_all();
}

int HeadlessUi::BoxesShowing() const {
  std::lock_guard<std::mutex> g(mutex_);
  return showing_;
}

void HeadlessUi::Wake() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void HeadlessUi::WaitForWork(int timeoutMs) {
  std::unique_lock<std::mutex> g(mutex_);
  // A negative timeout waits without limit. A Wake that came earlier returns at once, and several
  // Wakes collapse into one.
  if (timeoutMs < 0) wake_.wait(g, [&] { return woken_; });
  else wake_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return woken_; });
  woken_ = false;
}

void HeadlessUi::LoopStarting() {
  if (presenter_) presenter_->SetServiceThread(std::this_thread::get_id(), [this] { Wake(); });
}

void HeadlessUi::LoopEnded() {
  if (presenter_) presenter_->SetServiceThread(std::thread::id(), nullptr);
}

void HeadlessUi::ServicePresenter() {
  if (presenter_) presenter_->Service();
}

int HeadlessUi::ShowBoxNow(const std::string& text, const std::string& caption, int flags) {
  std::unique_lock<std::mutex> g(mutex_);
  // With no scripted answer left, the box answers kAnswerOk.
  int answer = kAnswerOk;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  // Logged before blocking, so a test sees the box while it is held.
  boxes_.push_back(Box{caption, text, flags, answer, true});
  ++showing_;
  // Waiting releases the mutex, so other calls proceed while the box is held.
  released_.wait(g, [&] { return !hold_; });
  --showing_;
  return answer;
}

// Logs a box with the caller's answer and leaves the scripted queue untouched.
void HeadlessUi::BoxUnseen(const std::string& text, const std::string& caption, int flags, int answer) {
  std::lock_guard<std::mutex> g(mutex_);
  boxes_.push_back(Box{caption, text, flags, answer, false});
}

void HeadlessUi::ShowWindowNow(bool show) {
  std::lock_guard<std::mutex> g(mutex_);
  visible_ = show;
}

void HeadlessUi::SetTitleNow(const std::string& utf8) {
  std::lock_guard<std::mutex> g(mutex_);
  windowTitle_ = utf8;
}

// No lock here: the call goes straight to the window.
bool HeadlessUi::SetFullScreenNow(bool on) { return window_->SetFullScreen(on); }

void HeadlessUi::SetCaptureNow(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  captured_ = on;
}

}  // namespace plat
