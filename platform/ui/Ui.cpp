// The loop shared by every Ui. One queue holds posted jobs and system
// events in the order they came, so jobs posted by one thread run in that
// thread's order and events keep theirs. Message boxes asked for by other
// threads have a queue of their own: PumpUntil serves it (and the
// presenter) but never the jobs and events, so no handler runs inside
// another one.
#include "plat/Ui.h"

#include <chrono>
#include <cstdio>
#include <exception>

#include "plat/Clock.h"
#include "plat/VirtualKeys.h"
#include "rtl/Forms.h"
#include "rtl/Sysutils.h"

namespace plat {

namespace {

constexpr uint32_t kFullScreenWaitMs = 50;

int64_t PackPoint(int32_t x, int32_t y) {
  return int64_t(uint64_t(uint32_t(x)) << 32 | uint64_t(uint32_t(y)));
}

// The hand-over of one Invoke: the job starts at most once, and a caller
// that gave up is never run for.
struct InvokeState {
  enum Phase { Pending, Started, Done, Abandoned };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Pending;

  void Set(Phase p) {
    {
      std::lock_guard<std::mutex> g(mutex);
      phase = p;
    }
    changed.notify_all();
  }
};

// Held by the posted job: when the job is dropped unrun (the loop ended),
// the waiting caller learns it at once.
struct InvokeGuard {
  explicit InvokeGuard(std::shared_ptr<InvokeState> s) : state(std::move(s)) {}
  InvokeGuard(const InvokeGuard&) = delete;
  InvokeGuard& operator=(const InvokeGuard&) = delete;
  std::shared_ptr<InvokeState> state;
  ~InvokeGuard() {
    std::lock_guard<std::mutex> g(state->mutex);
    if (state->phase == InvokeState::Pending) {
      state->phase = InvokeState::Abandoned;
      state->changed.notify_all();
    }
  }
};

}  // namespace

int DefaultBoxAnswer(int flags) {
  switch (flags & kBoxButtonsMask) {
    case kBoxOkCancel:
      return kAnswerCancel;
    case kBoxYesNo:
      return kAnswerNo;
    default:
      return kAnswerOk;
  }
}

struct Ui::BoxRequest {
  std::string text, caption;  // CP932
  int flags = 0;
  bool waited = true;  // false: an exception report nobody waits for
  bool done = false;
  int answer = 0;
};

Ui::Ui(Presenter* presenter) : presenter_(presenter), uiThread_(std::this_thread::get_id()) {}

Ui::~Ui() = default;

bool Ui::OnUiThread() const { return uiThread_.load() == std::this_thread::get_id(); }

int Ui::Run(Job firstPass) {
  uiThread_.store(std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> g(mutex_);
    quit_ = false;
    exitCode_ = 0;
    running_.store(true);
  }
  LoopStarting();
  const TNotifierSink previousSink = Application->SetSink([this](const TNotifierMessage& m) {
    if (m.IsException) {
      ShowException(m.Text);
      return int(idOK);
    }
    return MessageBox(m.Text, m.Caption, m.Flags);
  });

  bool first = true;
  for (;;) {
    bool poll = false;
    // By index: a hook may add another.
    for (size_t i = 0; i < passHooks_.size(); ++i) {
      const std::function<bool()> hook = passHooks_[i];
      try {
        if (hook()) poll = true;
      } catch (const std::exception& e) {
        Application->ShowException(e);
      }
    }
    WaitForWork(first || HasWork() ? 0 : (poll ? 1 : -1));
    ServicePresenter();
    ServeBoxes();
    if (first) {
      first = false;
      if (firstPass) RunGuarded(firstPass);
    }
    std::deque<Item> batch;
    {
      std::lock_guard<std::mutex> g(mutex_);
      batch.swap(items_);
    }
    for (Item& item : batch) {
      if (item.isEvent) Deliver(item.event);
      else RunGuarded(item.job);
    }
    batch.clear();
    std::lock_guard<std::mutex> g(mutex_);
    if (quit_) break;
  }

  // Boxes asked for before the end are still shown.
  ServeBoxes();
  std::deque<Item> dropped;
  int code;
  {
    std::lock_guard<std::mutex> g(mutex_);
    running_.store(false);
    dropped.swap(items_);
    code = exitCode_;
  }
  // Unrun Invokes learn it now, not at their time-out.
  dropped.clear();
  // Boxes still asked for get the default answer, so that their threads
  // return before the sink is taken back (SetSink waits for them).
  DrainBoxes();
  Application->SetSink(previousSink);
  LoopEnded();
  return code;
}

void Ui::Quit(int code) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    quit_ = true;
    exitCode_ = code;
  }
  Wake();
}

void Ui::Post(Job job) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    items_.push_back(Item{std::move(job), {}, false});
  }
  Wake();
}

bool Ui::Invoke(Job job, uint32_t timeoutMs) {
  if (OnUiThread()) {
    job();
    return true;
  }
  auto state = std::make_shared<InvokeState>();
  auto guard = std::make_shared<InvokeGuard>(state);
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!running_.load()) return false;
    items_.push_back(Item{[state, guard, job = std::move(job)] {
                            {
                              std::lock_guard<std::mutex> g(state->mutex);
                              if (state->phase != InvokeState::Pending) return;
                              state->phase = InvokeState::Started;
                            }
                            struct Finish {
                              InvokeState& s;
                              ~Finish() { s.Set(InvokeState::Done); }
                            } finish{*state};
                            job();
                          },
                          {}, false});
  }
  guard.reset();
  Wake();
  std::unique_lock<std::mutex> g(state->mutex);
  state->changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                          [&] { return state->phase != InvokeState::Pending; });
  if (state->phase == InvokeState::Pending) state->phase = InvokeState::Abandoned;
  // A job that has started uses the caller's data: wait for its end.
  state->changed.wait(g, [&] { return state->phase != InvokeState::Started; });
  return state->phase == InvokeState::Done;
}

void Ui::PostEvent(UiEvent event) {
  if (event.stampNs == 0) event.stampNs = GetClock()->NowNs();
  QueueEvent(std::move(event));
}

void Ui::QueueEvent(UiEvent event) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    items_.push_back(Item{{}, std::move(event), true});
  }
  if (!OnUiThread()) Wake();
}

bool Ui::HasWork() const {
  std::lock_guard<std::mutex> g(mutex_);
  return !items_.empty() || !boxes_.empty();
}

void Ui::PumpUntil(std::function<bool()> pred) {
  const bool serving = OnUiThread() && running_.load();
  while (!pred()) {
    if (serving) {
      WaitForWork(1);
      ServicePresenter();
      ServeBoxes();
    } else {
      if (OnUiThread()) ServicePresenter();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void Ui::OnUi(Job job) {
  if (OnUiThread()) job();
  else Post(std::move(job));
}

void Ui::Show() {
  OnUi([this] { ShowWindowNow(true); });
}

void Ui::Hide() {
  OnUi([this] { ShowWindowNow(false); });
}

void Ui::SetTitle(const std::string& cp932) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    title_ = cp932;
  }
  OnUi([this, utf8 = Cp932ToUtf8(cp932)] { SetTitleNow(utf8); });
}

std::string Ui::Title() const {
  std::lock_guard<std::mutex> g(mutex_);
  return title_;
}

bool Ui::SetFullScreen(bool on) {
  if (OnUiThread()) return SetFullScreenNow(on);
  // Bounded: the UI thread may itself be waiting for a lock this caller
  // holds.
  bool ok = false;
  if (!Invoke([&] { ok = SetFullScreenNow(on); }, kFullScreenWaitMs)) return false;
  return ok;
}

void Ui::SetCapture(bool on) {
  OnUi([this, on] { SetCaptureNow(on); });
}

void Ui::WarpMouse(int32_t x, int32_t y) {
  SetMouse(x, y);
  OnUi([this, x, y] {
    WarpMouseNow(x, y);
    SetMouse(x, y);
    // The echo: the listeners see the move as if the system had sent it.
    UiEvent echo;
    echo.kind = UiEventKind::Motion;
    echo.x = x;
    echo.y = y;
    echo.modifiers = modifiers_.load();
    echo.stampNs = GetClock()->NowNs();
    Deliver(echo);
  });
}

void Ui::SetMouse(int32_t x, int32_t y) { mouse_.store(PackPoint(x, y)); }

MousePoint Ui::MousePosition() const {
  const uint64_t v = uint64_t(mouse_.load());
  return MousePoint{int32_t(uint32_t(v >> 32)), int32_t(uint32_t(v))};
}

void Ui::SetTextInput(bool on) {
  textInput_.store(on);
  Post([this] { ApplyTextInputNow(); });
}

void Ui::AddListener(Listener listener) { listeners_.push_back(std::move(listener)); }

void Ui::AddPassHook(std::function<bool()> hook) { passHooks_.push_back(std::move(hook)); }

void Ui::Deliver(const UiEvent& event) {
  switch (event.kind) {
    case UiEventKind::FocusGained:
      SetActive(true);
      break;
    case UiEventKind::FocusLost:
      SetActive(false);
      // Keys released elsewhere never send their key-up here.
      for (auto& k : keys_) k.store(false);
      break;
    case UiEventKind::KeyDown:
    case UiEventKind::KeyUp:
      if (const uint8_t vk = VirtualKeyOf(event.keyCode)) keys_[vk].store(event.kind == UiEventKind::KeyDown);
      modifiers_.store(event.modifiers);
      break;
    case UiEventKind::Motion:
    case UiEventKind::ButtonDown:
    case UiEventKind::ButtonUp:
      SetMouse(event.x, event.y);
      modifiers_.store(event.modifiers);
      break;
    default:
      break;
  }
  // By index: a listener may add another.
  for (size_t i = 0; i < listeners_.size(); ++i) {
    const Listener listener = listeners_[i];
    RunGuarded([&] { listener(event); });
  }
}

void Ui::RunGuarded(const Job& job) {
  try {
    job();
  } catch (const std::exception& e) {
    Application->ShowException(e);
  } catch (...) {
    Application->ShowException(Exception("unknown exception"));
  }
}

int Ui::MessageBox(const std::string& text, const std::string& caption, int flags) {
  if (OnUiThread()) {
    if (running_.load()) return ShowBox(text, caption, flags);
    return Unseen(text, caption, flags, false);
  }
  auto request = std::make_shared<BoxRequest>();
  request->text = text;
  request->caption = caption;
  request->flags = flags;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!running_.load()) request.reset();
    else boxes_.push_back(request);
  }
  if (!request) return Unseen(text, caption, flags, false);
  Wake();
  std::unique_lock<std::mutex> g(mutex_);
  boxDone_.wait(g, [&] { return request->done; });
  return request->answer;
}

void Ui::ShowException(const std::string& text) {
  const int flags = kBoxOk | kBoxIconError;
  if (OnUiThread()) {
    if (running_.load()) ShowBox(text, Title(), flags);
    else Unseen(text, "", flags, true);
    return;
  }
  auto request = std::make_shared<BoxRequest>();
  request->text = text;
  request->flags = flags;
  request->waited = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    request->caption = title_;
    if (!running_.load()) request.reset();
    else boxes_.push_back(request);
  }
  if (!request) Unseen(text, "", flags, true);
  else Wake();
}

int Ui::ShowBox(const std::string& text, const std::string& caption, int flags) {
  if (presenter_) presenter_->SuspendPresentation(true);
  int answer;
  try {
    answer = ShowBoxNow(Cp932ToUtf8(text), Cp932ToUtf8(caption), flags);
  } catch (...) {
    answer = DefaultBoxAnswer(flags);
  }
  if (presenter_) presenter_->SuspendPresentation(false);
  // The newest frame handed over while the box was up.
  ServicePresenter();
  return answer;
}

void Ui::ServeBoxes() {
  for (;;) {
    std::shared_ptr<BoxRequest> request;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (boxes_.empty()) return;
      request = boxes_.front();
      boxes_.pop_front();
    }
    const int answer = ShowBox(request->text, request->caption, request->flags);
    {
      std::lock_guard<std::mutex> g(mutex_);
      request->answer = answer;
      request->done = true;
    }
    boxDone_.notify_all();
  }
}

void Ui::DrainBoxes() {
  std::deque<std::shared_ptr<BoxRequest>> left;
  {
    std::lock_guard<std::mutex> g(mutex_);
    left.swap(boxes_);
  }
  for (auto& request : left) {
    const int answer = Unseen(request->text, request->waited ? request->caption : "", request->flags,
                              !request->waited);
    std::lock_guard<std::mutex> g(mutex_);
    request->answer = answer;
    request->done = true;
  }
  boxDone_.notify_all();
}

int Ui::Unseen(const std::string& text, const std::string& caption, int flags, bool exception) {
  const std::string utf8Text = Cp932ToUtf8(text);
  const std::string utf8Caption = Cp932ToUtf8(caption);
  std::string out;
  if (exception) out = "Exception: ";
  else if (!utf8Caption.empty()) out = utf8Caption + ": ";
  out += utf8Text;
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  const int answer = DefaultBoxAnswer(flags);
  BoxUnseen(utf8Text, utf8Caption, flags, answer);
  return answer;
}

}  // namespace plat
