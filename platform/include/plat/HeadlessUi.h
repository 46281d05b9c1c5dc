// The Ui without a screen, for tests and screenless runs: its loop runs on
// the thread that calls Run; tests inject events, set the desktop, focus
// and mouse, and script the answers of message boxes, whose log any test
// can read.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "plat/Clipboard.h"
#include "plat/Headless.h"
#include "plat/Ui.h"

namespace plat {

class HeadlessUi final : public Ui {
 public:
  // presenter may be null; a window of its own when window is null.
  explicit HeadlessUi(std::shared_ptr<HeadlessPresenter> presenter = nullptr, Window* window = nullptr);
  ~HeadlessUi() override;

  Window* GetWindow() override { return window_; }
  DesktopMode Desktop() const override;

  // Any thread.
  void Inject(UiEvent event) { PostEvent(std::move(event)); }
  void SetDesktop(DesktopMode mode);
  void SetFocus(bool active) { SetActive(active); }
  void SetMousePosition(int32_t x, int32_t y) { SetMouse(x, y); }
  // Sets the key state as key events would.
  void SetKey(uint8_t virtualKey, bool down) { SetKeyDown(virtualKey, down); }
  // The desktop's mode changes: the listeners get a DisplayChanged event.
  void ChangeDesktop(DesktopMode mode);
  Clipboard* GetClipboard() override { return &clipboard_; }
  MemoryClipboard& Memory() { return clipboard_; }
  bool Visible() const;
  bool Captured() const;
  // The window's title as the system got it (UTF-8).
  std::string WindowTitle() const;

  // One box as it was shown: CP932 converted to UTF-8, and its answer.
  // Boxes nobody saw (outside Run) are logged too, not shown.
  struct Box {
    std::string caption, text;
    int flags = 0;
    int answer = 0;
    bool shown = true;
  };
  // Answers for the next boxes, first in first out; kAnswerOk when none.
  void ScriptAnswers(std::vector<int> answers);
  std::vector<Box> Boxes() const;
  void ClearBoxes();
  // While held, a box on the UI thread stays up until released.
  void HoldBoxes(bool hold);
  // Boxes up now (0 or 1).
  int BoxesShowing() const;

 protected:
  void Wake() override;
  void WaitForWork(int timeoutMs) override;
  void ServicePresenter() override;
  int ShowBoxNow(const std::string& text, const std::string& caption, int flags) override;
  void ShowWindowNow(bool show) override;
  void SetTitleNow(const std::string& utf8) override;
  bool SetFullScreenNow(bool on) override;
  void SetCaptureNow(bool on) override;
  void WarpMouseNow(int32_t, int32_t) override {}
  void LoopStarting() override;
  void LoopEnded() override;
  void BoxUnseen(const std::string& text, const std::string& caption, int flags, int answer) override;

 private:
  std::shared_ptr<HeadlessPresenter> presenter_;
  std::unique_ptr<HeadlessWindow> ownWindow_;
  MemoryClipboard clipboard_{*this};
  Window* window_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable released_;
  bool woken_ = false;
  DesktopMode desktop_{1280, 1024, 4};
  bool visible_ = false;
  bool captured_ = false;
  std::string windowTitle_;
  std::deque<int> answers_;
  std::vector<Box> boxes_;
  bool hold_ = false;
  int showing_ = 0;
};

}  // namespace plat
