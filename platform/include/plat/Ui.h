// The window thread's event loop, the game window and message boxes.
// One Ui runs for the program's life: its loop runs on the thread that
// calls Run (the main thread for SDL), serves jobs that other threads post,
// turns the system's events into UiEvents for its listeners, keeps the
// presenter serviced and shows message boxes. SdlUi is the real one;
// HeadlessUi is its twin for tests and screenless runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Display.h"

namespace plat {

class Clipboard;

enum class UiEventKind {
  KeyDown,
  KeyUp,
  Text,
  Motion,
  ButtonDown,
  ButtonUp,
  Wheel,
  Enter,        // the mouse entered the window
  Leave,        // the mouse left it
  FocusGained,  // the window became the active one
  FocusLost,
  Close,      // the window's close button or the window manager's close
  Expose,     // the window's content must be shown again
  Terminate,  // the program is asked to end from outside (signal, session)
  DisplayChanged,  // the desktop's mode changed (Desktop() has the new one)
  JoyButtonDown,   // a joystick button: device, button
  JoyButtonUp,
  JoyAdded,        // a joystick was attached: device
  JoyRemoved,      // a joystick was detached: device
};

// Modifier bits of UiEvent::modifiers.
constexpr uint32_t kModShift = 0x01;
constexpr uint32_t kModCtrl = 0x02;
constexpr uint32_t kModAlt = 0x04;
constexpr uint32_t kModGui = 0x08;
constexpr uint32_t kModCapsLock = 0x10;
constexpr uint32_t kModNumLock = 0x20;

// Mouse buttons of UiEvent::button.
constexpr int kButtonLeft = 1;
constexpr int kButtonMiddle = 2;
constexpr int kButtonRight = 3;
constexpr int kButtonX1 = 4;
constexpr int kButtonX2 = 5;

struct UiEvent {
  UiEventKind kind = UiEventKind::Expose;
  int32_t usage = 0;    // keys: the HID usage (position on the keyboard)
  int32_t keyCode = 0;  // keys: the key code of the keyboard layout
  uint32_t modifiers = 0;
  bool repeat = false;  // key down: auto-repeat
  std::string text;     // Text: UTF-8
  int32_t x = 0, y = 0;  // mouse: logical 640x480 coordinates
  int button = 0;        // ButtonDown/Up
  int clicks = 0;        // ButtonDown/Up: 1 single, 2 double...
  float wheelY = 0;      // Wheel: positive away from the user
  int32_t device = -1;   // joystick events: the device's instance
  uint64_t stampNs = 0;  // on plat::GetClock()->NowNs()
};

struct MousePoint {
  int32_t x = 0, y = 0;
  bool operator==(const MousePoint&) const = default;
};

// Message box flags and answers: the same values as rtl's mb* and id*.
constexpr int kBoxOk = 0x00;
constexpr int kBoxOkCancel = 0x01;
constexpr int kBoxYesNo = 0x04;
constexpr int kBoxButtonsMask = 0x0F;
constexpr int kBoxIconError = 0x10;
constexpr int kBoxIconQuestion = 0x20;
constexpr int kBoxIconWarning = 0x30;
constexpr int kBoxIconMask = 0xF0;
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

// The answer of a box nobody can see: the cautious button (Cancel, No),
// OK for an OK box.
int DefaultBoxAnswer(int flags);

class Ui {
 public:
  using Job = std::function<void()>;
  using Listener = std::function<void(const UiEvent&)>;

  virtual ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // Runs the loop on the calling thread, which becomes the UI thread,
  // until Quit; returns Quit's code. firstPass runs once, on the loop's
  // first pass. While it runs, the Ui is the application's message sink.
  // Jobs and listeners that throw are reported through the application.
  int Run(Job firstPass);
  // Any thread: ends the loop after the current pass.
  void Quit(int code);
  bool Running() const { return running_.load(); }
  bool OnUiThread() const;

  // Any thread, never blocks: runs job on the UI thread, after the jobs
  // posted before it (so one thread's jobs run in the order it posted).
  void Post(Job job);
  // Runs job on the UI thread and waits for it; on the UI thread itself it
  // runs at once. False when the job did not start within timeoutMs (it
  // then never runs) or no loop runs; a job already started is waited for.
  bool Invoke(Job job, uint32_t timeoutMs);
  // Any thread: queues an event as if the system had sent it (the signal
  // watcher's terminate). A zero stamp is set to now.
  void PostEvent(UiEvent event);
  // A wait on the UI thread: serves presents, exposes and message boxes
  // (no listeners, no jobs: no handler re-enters) until pred holds. Events
  // that come meanwhile are kept for the loop. Off the UI thread it only
  // waits.
  void PumpUntil(std::function<bool()> pred);

  // The window. Show, Hide, SetTitle and WarpMouse from other threads are
  // posted to the UI thread.
  virtual Window* GetWindow() = 0;
  void Show();
  void Hide();
  // cp932 is the caption in CP932.
  void SetTitle(const std::string& cp932);
  std::string Title() const;
  // Through Window::SetFullScreen, on the UI thread. Another thread waits
  // at most 50 ms for it (the UI thread may be waiting for a lock that
  // thread holds); false when it did not run or failed.
  bool SetFullScreen(bool on);
  void SetCapture(bool on);
  // Logical 640x480 coordinates; also sets MousePosition. On the UI
  // thread it then hands the listeners a Motion event at the point, as a
  // system move would (a warp gives none under some window systems).
  void WarpMouse(int32_t x, int32_t y);
  virtual DesktopMode Desktop() const = 0;
  // Whether the window has the focus; any thread.
  bool IsActive() const { return active_.load(); }
  // The last mouse position in logical coordinates; any thread.
  MousePoint MousePosition() const;
  // Whether the key of a virtual key code is held, from every key event
  // the window got; all keys are up after the focus is lost. Any thread.
  bool IsKeyDown(uint8_t virtualKey) const { return keys_[virtualKey].load(); }
  // The clipboard (its calls may come from any thread); null when none.
  virtual Clipboard* GetClipboard() { return nullptr; }

  // UI thread, before Run or from the loop: listeners are called in the
  // order they were added.
  void AddListener(Listener listener);
  // UI thread, before Run or from the loop: each hook runs once per loop
  // pass, in the order they were added; one returning true asks for 1 ms
  // polling instead of blocking until something comes.
  void AddPassHook(std::function<bool()> hook);

  // Any thread; text and caption are CP932. On the UI thread the box is
  // shown at once (presentation suspended while it is up); another thread
  // waits until the UI thread has shown it. Outside Run: stderr and the
  // default answer.
  int MessageBox(const std::string& text, const std::string& caption, int flags);
  // Any thread: an error box (text in CP932) with the title's caption;
  // off the UI thread it is queued and this returns at once.
  void ShowException(const std::string& text);

  // Any thread: whether characters come as Text events while the window
  // has the focus (on by default). A game holding the keyboard turns them
  // off, so an input method cannot swallow its keys. Applied on the UI
  // thread and kept across focus changes.
  void SetTextInput(bool on);
  bool TextInput() const { return textInput_.load(); }

 protected:
  // presenter may be null.
  explicit Ui(Presenter* presenter);

  // Backend hooks, all on the UI thread unless said otherwise.
  // Any thread: makes a WaitForWork in progress (or the next) return.
  virtual void Wake() = 0;
  // Waits up to timeoutMs (-1: until woken) for system events and queues
  // what came with QueueEvent. Returns at once when Wake was called since
  // the last wait.
  virtual void WaitForWork(int timeoutMs) = 0;
  // Shows the presenter's pending frame.
  virtual void ServicePresenter() = 0;
  // Shows one box modally; text and caption are UTF-8.
  virtual int ShowBoxNow(const std::string& text, const std::string& caption, int flags) = 0;
  virtual void ShowWindowNow(bool show) = 0;
  virtual void SetTitleNow(const std::string& utf8) = 0;
  virtual bool SetFullScreenNow(bool on) = 0;
  virtual void SetCaptureNow(bool on) = 0;
  virtual void WarpMouseNow(int32_t x, int32_t y) = 0;
  // Applies TextInput() to the system.
  virtual void ApplyTextInputNow() {}

  // The thread that calls Run, as it starts and as it ends the loop.
  virtual void LoopStarting() {}
  virtual void LoopEnded() {}
  // A box nobody saw (outside Run), after stderr got it; text and caption
  // are UTF-8.
  virtual void BoxUnseen(const std::string& text, const std::string& caption, int flags, int answer) {
    (void)text, (void)caption, (void)flags, (void)answer;
  }

  // Any thread: queues an event for the listeners and wakes the loop.
  void QueueEvent(UiEvent event);
  // Whether jobs, events or boxes wait; any thread.
  bool HasWork() const;
  void SetActive(bool active) { active_.store(active); }
  void SetMouse(int32_t x, int32_t y);
  Presenter* presenter() const { return presenter_; }
  void SetKeyDown(uint8_t virtualKey, bool down) { keys_[virtualKey].store(down); }

 private:
  // A posted job or a queued event, in the order they came.
  struct Item {
    Job job;
    UiEvent event;
    bool isEvent = false;
  };
  struct BoxRequest;

  // UI thread: shows the box with presentation suspended.
  int ShowBox(const std::string& text, const std::string& caption, int flags);
  void ServeBoxes();
  // Answers every box still queued with the default, writing stderr.
  void DrainBoxes();
  int Unseen(const std::string& text, const std::string& caption, int flags, bool exception);
  void Deliver(const UiEvent& event);
  void RunGuarded(const Job& job);
  // Runs job now on the UI thread, or posts it there.
  void OnUi(Job job);

  Presenter* presenter_;
  std::string title_;
  std::atomic<bool> running_{false};
  std::atomic<bool> active_{false};
  std::atomic<bool> textInput_{true};
  std::atomic<int64_t> mouse_{0};
  std::atomic<bool> keys_[256] = {};
  std::atomic<uint32_t> modifiers_{0};
  std::atomic<std::thread::id> uiThread_;

  mutable std::mutex mutex_;
  std::condition_variable boxDone_;
  std::deque<Item> items_;
  std::deque<std::shared_ptr<BoxRequest>> boxes_;
  bool quit_ = false;
  int exitCode_ = 0;

  std::vector<Listener> listeners_;
  std::vector<std::function<bool()>> passHooks_;
};

}  // namespace plat
