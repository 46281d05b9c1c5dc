#include "rtl/Forms.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// One installed sink and the number of its calls running.
struct SinkSlot {
  TNotifierSink sink;
  int running = 0;
};

struct NotifierState {
  // Guards the ring only, so that a slow sink never holds up the ring.
  std::mutex ringMutex;
  std::deque<AnsiString> ring;
  // Guards the slot pointer and the counts; never held while a sink runs.
  std::mutex sinkMutex;
  std::condition_variable sinkDone;
  std::shared_ptr<SinkSlot> slot = std::make_shared<SinkSlot>();
};

// The slots whose sink this thread is running, innermost last.
thread_local std::vector<SinkSlot*> activeOnThisThread;

// Never destroyed: static objects of other units may still report from
// their destructors at exit.
NotifierState& State() {
  static NotifierState& state = *new NotifierState;
  return state;
}

void AppendLines(NotifierState& state, const AnsiString& text) {
  std::lock_guard lock(state.ringMutex);
  auto push = [&state](AnsiString line) {
    state.ring.push_back(std::move(line));
    if (state.ring.size() > TApplication::kRecentLineCount) state.ring.pop_front();
  };
  // CR and LF are never the second byte of a double-byte character, so a
  // byte scan splits correctly.
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\r' && text[i] != '\n') {
      ++i;
      continue;
    }
    push(text.substr(start, i - start));
    i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  if (start < text.size() || text.empty()) push(text.substr(start));
}

}  // namespace

int DefaultNotifierSink(const TNotifierMessage& m) {
  std::string out;
  if (m.IsException) out = "Exception: ";
  else if (!m.Caption.empty()) out = Cp932ToUtf8(m.Caption) + ": ";
  out += Cp932ToUtf8(m.Text);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  switch (m.Flags & kMbButtonsMask) {
    case mbYesNo:
      return idNo;
    case mbOKCancel:
      return idCancel;
    default:
      return idOK;
  }
}

namespace {

int Notify(const TNotifierMessage& m) {
  NotifierState& state = State();
  AppendLines(state, m.Text);
  std::shared_ptr<SinkSlot> slot;
  {
    std::lock_guard lock(state.sinkMutex);
    slot = state.slot;
    ++slot->running;
  }
  // Ends the call's count even when a sink breaks its promise and throws.
  struct Running {
    NotifierState& state;
    SinkSlot* slot;
    ~Running() {
      activeOnThisThread.pop_back();
      {
        std::lock_guard lock(state.sinkMutex);
        --slot->running;
      }
      state.sinkDone.notify_all();
    }
  };
  activeOnThisThread.push_back(slot.get());
  Running running{state, slot.get()};
  // The slot is kept alive by this call, so a sink that replaces the sink
  // does not destroy itself while it runs.
  return slot->sink ? slot->sink(m) : DefaultNotifierSink(m);
}

TApplication theApplication;

}  // namespace

TApplication* const Application = &theApplication;

void TApplication::ShowException(const std::exception& e) {
  TNotifierMessage m;
  m.Text = e.what();
  m.Flags = mbOK | mbIconError;
  m.IsException = true;
  Notify(m);
}

int TApplication::MessageBox(const AnsiString& text, const AnsiString& caption, int flags) {
  TNotifierMessage m;
  m.Text = text;
  m.Caption = caption;
  m.Flags = flags;
  return Notify(m);
}

TNotifierSink TApplication::SetSink(TNotifierSink sink) {
  NotifierState& state = State();
  auto next = std::make_shared<SinkSlot>();
  next->sink = std::move(sink);
  std::unique_lock lock(state.sinkMutex);
  std::shared_ptr<SinkSlot> old = std::exchange(state.slot, std::move(next));
  // Calls of the old sink on this thread cannot end while it waits.
  const auto own = std::count(activeOnThisThread.begin(), activeOnThisThread.end(), old.get());
  state.sinkDone.wait(lock, [&] { return old->running <= own; });
  return old->sink;
}

std::vector<AnsiString> TApplication::RecentLines() const {
  NotifierState& state = State();
  std::lock_guard lock(state.ringMutex);
  return {state.ring.begin(), state.ring.end()};
}

void TApplication::ClearRecentLines() {
  NotifierState& state = State();
  std::lock_guard lock(state.ringMutex);
  state.ring.clear();
}
