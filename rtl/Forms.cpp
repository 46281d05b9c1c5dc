#include "rtl/Forms.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace {

struct NotifierState {
  // Guards the ring only, so that a slow sink never holds up the ring.
  std::mutex ringMutex;
  std::deque<AnsiString> ring;
  // Held while the sink runs and while it is replaced.
  std::recursive_mutex sinkMutex;
  TNotifierSink sink;
};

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

int DefaultSink(const TNotifierMessage& m) {
  std::string out;
  if (m.IsException) out = "Exception: ";
  else if (!m.Caption.empty()) out = Cp932ToUtf8(m.Caption) + ": ";
  out += Cp932ToUtf8(m.Text);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  return (m.Flags & kMbButtonsMask) == mbYesNo ? idNo : idOK;
}

int Notify(const TNotifierMessage& m) {
  NotifierState& state = State();
  AppendLines(state, m.Text);
  std::lock_guard lock(state.sinkMutex);
  // A copy, so that a sink which replaces the sink does not destroy itself
  // while it runs.
  const TNotifierSink sink = state.sink;
  return sink ? sink(m) : DefaultSink(m);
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
  std::lock_guard lock(state.sinkMutex);
  return std::exchange(state.sink, std::move(sink));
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
