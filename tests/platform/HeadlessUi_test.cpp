#include "plat/HeadlessUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rtl/Forms.h"

namespace plat {
namespace {

constexpr uint32_t kLongWaitMs = 10000;

// The box log holds UTF-8; plain literals here are CP932.
std::string Utf8(const char8_t* s) { return std::string(reinterpret_cast<const char*>(s)); }

UiEvent MakeUiEvent(UiEventKind kind, int32_t x = 0, int32_t y = 0) {
  UiEvent e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

// A 2x1 frame of 32-bit pixels whose first pixel is `mark`.
struct SmallFrame {
  uint32_t pixels[2] = {0, 0};
  Frame frame;
  explicit SmallFrame(uint32_t mark) {
    pixels[0] = mark;
    frame.bits = reinterpret_cast<const uint8_t*>(pixels);
    frame.pitch = sizeof pixels;
    frame.width = 2;
    frame.height = 1;
    frame.pixelFormat = PixelFormat{sizeof(PixelFormat), kPfRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0};
  }
};

uint32_t FirstPixel(const HeadlessPresenter::Shown& shown) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(shown.pixels.at(size_t(i))) << (8 * i);
  return v;
}

// Waits (on a test thread) until the Ui's notifier has received `text`:
// its lines reach the ring before the sink is called.
void WaitForReport(const AnsiString& text) {
  for (;;) {
    const std::vector<AnsiString> lines = Application->RecentLines();
    for (const AnsiString& line : lines)
      if (line == text) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(HeadlessUi, JobsFromFourThreadsRunInPerThreadOrderThreaded) {
  constexpr int kThreads = 4;
  constexpr int kJobs = 500;
  HeadlessUi ui;
  std::vector<std::pair<int, int>> ran;  // touched on the UI thread only
  std::vector<std::thread> posters;
  std::thread closer;
  const int code = ui.Run([&] {
    for (int t = 0; t < kThreads; ++t)
      posters.emplace_back([&ui, &ran, t] {
        for (int i = 0; i < kJobs; ++i) ui.Post([&ran, t, i] { ran.emplace_back(t, i); });
      });
    closer = std::thread([&] {
      for (auto& p : posters) p.join();
      ui.Post([&ui] { ui.Quit(7); });
    });
  });
  closer.join();
  EXPECT_EQ(code, 7);
  ASSERT_EQ(ran.size(), size_t(kThreads * kJobs));
  std::vector<int> next(kThreads, 0);
  for (auto [t, i] : ran) {
    ASSERT_EQ(i, next[size_t(t)]) << "thread " << t;
    ++next[size_t(t)];
  }
}

// A listener taken off gets nothing more, also when it is taken off by
// itself or by another listener in the middle of a dispatch; the others
// are neither skipped nor repeated.
TEST(HeadlessUi, ListenersCanBeRemovedAlsoDuringADispatch) {
  HeadlessUi ui;
  std::vector<std::string> seen;
  Ui::ListenerToken b = 0, c = 0;
  const Ui::ListenerToken a = ui.AddListener([&](const UiEvent& e) {
    seen.push_back("a" + std::to_string(int(e.kind)));
    if (e.kind == UiEventKind::FocusGained) ui.RemoveListener(c);
  });
  b = ui.AddListener([&](const UiEvent& e) {
    seen.push_back("b" + std::to_string(int(e.kind)));
    if (e.kind == UiEventKind::FocusLost) ui.RemoveListener(b);
  });
  c = ui.AddListener([&](const UiEvent& e) { seen.push_back("c" + std::to_string(int(e.kind))); });
  ui.AddListener([&](const UiEvent& e) {
    seen.push_back("d" + std::to_string(int(e.kind)));
    if (e.kind == UiEventKind::KeyDown) ui.Quit(0);
  });
  EXPECT_NE(a, b);
  ui.Inject(MakeUiEvent(UiEventKind::FocusGained));
  ui.Inject(MakeUiEvent(UiEventKind::FocusLost));
  ui.Inject(MakeUiEvent(UiEventKind::Expose));
  ui.Inject(MakeUiEvent(UiEventKind::KeyDown));
  EXPECT_EQ(ui.Run({}), 0);
  const auto k = [](UiEventKind kind) { return std::to_string(int(kind)); };
  const std::string gained = k(UiEventKind::FocusGained), lost = k(UiEventKind::FocusLost),
                    expose = k(UiEventKind::Expose), key = k(UiEventKind::KeyDown);
  EXPECT_EQ(seen, (std::vector<std::string>{"a" + gained, "b" + gained, "d" + gained, "a" + lost, "b" + lost,
                                            "d" + lost, "a" + expose, "d" + expose, "a" + key, "d" + key}));
  ui.RemoveListener(0);
  ui.RemoveListener(b);
  ui.RemoveListener(a);
}

// Events reach every listener in the order added, in the order they came,
// and update the published focus and mouse position; close and terminate
// end nothing by themselves.
TEST(HeadlessUi, ListenersSeeEventsInOrder) {
  HeadlessUi ui;
  std::vector<std::string> seen;
  ui.AddListener([&](const UiEvent& e) { seen.push_back("a" + std::to_string(int(e.kind))); });
  ui.AddListener([&](const UiEvent& e) {
    seen.push_back("b" + std::to_string(int(e.kind)));
    if (e.kind == UiEventKind::Motion) {
      EXPECT_EQ(ui.MousePosition(), (MousePoint{12, 34}));
      EXPECT_NE(e.stampNs, 0u);
    }
    if (e.kind == UiEventKind::FocusGained) {
      EXPECT_TRUE(ui.IsActive());
    }
    if (e.kind == UiEventKind::KeyDown) ui.Quit(0);
  });
  ui.Inject(MakeUiEvent(UiEventKind::FocusGained));
  ui.Inject(MakeUiEvent(UiEventKind::Close));
  ui.Inject(MakeUiEvent(UiEventKind::Terminate));
  ui.Inject(MakeUiEvent(UiEventKind::Motion, 12, 34));
  ui.Inject(MakeUiEvent(UiEventKind::KeyDown));
  EXPECT_EQ(ui.Run({}), 0);
  const auto k = [](UiEventKind kind) { return std::to_string(int(kind)); };
  const std::vector<std::string> want = {
      "a" + k(UiEventKind::FocusGained), "b" + k(UiEventKind::FocusGained), "a" + k(UiEventKind::Close),
      "b" + k(UiEventKind::Close),       "a" + k(UiEventKind::Terminate),   "b" + k(UiEventKind::Terminate),
      "a" + k(UiEventKind::Motion),      "b" + k(UiEventKind::Motion),      "a" + k(UiEventKind::KeyDown),
      "b" + k(UiEventKind::KeyDown)};
  EXPECT_EQ(seen, want);
}

// Events that come while the UI thread waits in PumpUntil are kept, and
// posted jobs wait too: nothing runs inside the waiting handler.
TEST(HeadlessUi, PumpUntilRunsNoJobsOrListenersThreaded) {
  HeadlessUi ui;
  std::vector<std::string> order;
  ui.AddListener([&](const UiEvent&) { order.push_back("event"); });
  std::thread other;
  ui.Run([&] {
    std::atomic<bool> posted{false};
    other = std::thread([&] {
      ui.Inject(MakeUiEvent(UiEventKind::KeyDown));
      ui.Post([&] { order.push_back("job"); });
      posted = true;
    });
    ui.PumpUntil([&] { return posted.load(); });
    order.push_back("pumped");
    ui.Post([&] { ui.Quit(0); });
  });
  other.join();
  EXPECT_EQ(order, (std::vector<std::string>{"pumped", "event", "job"}));
}

TEST(HeadlessUi, InvokeWaitsForTheJobOrGivesUpThreaded) {
  HeadlessUi ui;
  // No loop yet: from another thread nobody would run it.
  bool ranEarly = false;
  bool invokedEarly = true;
  std::thread([&] { invokedEarly = ui.Invoke([&] { ranEarly = true; }, 10); }).join();
  EXPECT_FALSE(invokedEarly);
  EXPECT_FALSE(ranEarly);

  std::atomic<bool> release{false};
  std::atomic<int> lateRuns{0};
  bool invoked = false;
  bool timedOut = true;
  bool onUiAtOnce = false;
  std::thread caller;
  ui.Run([&] {
    ui.Invoke([&] { onUiAtOnce = true; }, 0);
    caller = std::thread([&] {
      invoked = ui.Invoke([] {}, kLongWaitMs);
      // The UI thread is busy in the job below: the wait runs out and the
      // job never runs later.
      ui.Post([&] {
        while (!release.load()) std::this_thread::yield();
      });
      timedOut = !ui.Invoke([&] { lateRuns.fetch_add(1); }, 20);
      release = true;
      ui.Post([&] { ui.Quit(0); });
    });
  });
  caller.join();
  EXPECT_TRUE(onUiAtOnce);
  EXPECT_TRUE(invoked);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(lateRuns.load(), 0);
}

// A box asked for by another thread is shown by the UI thread and gets the
// scripted answer, whatever the UI thread is doing when it comes.
TEST(HeadlessUi, OffThreadMessageBoxGetsTheScriptedAnswerThreaded) {
  enum class UiDoes { Loops, PumpsUntil, ReportsAnException };
  const struct Case {
    const char* name;
    UiDoes does;
  } cases[] = {
      {"loop", UiDoes::Loops},
      {"pump", UiDoes::PumpsUntil},
      {"exception", UiDoes::ReportsAnException},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Application->ClearRecentLines();
    HeadlessUi ui;
    ui.SetTitle("VL");
    // The exception's box comes first and takes the first answer.
    if (c.does == UiDoes::ReportsAnException) ui.ScriptAnswers({kAnswerOk});
    ui.ScriptAnswers({kAnswerCancel});
    std::atomic<int> answer{0};
    std::thread asker;
    ui.Run([&] {
      asker = std::thread([&] {
        answer = Application->MessageBox("続けますか", "確認", mbOKCancel | mbIconQuestion);
        ui.Post([&] { ui.Quit(0); });
      });
      if (c.does == UiDoes::PumpsUntil) {
        ui.PumpUntil([&] { return answer.load() != 0; });
      } else if (c.does == UiDoes::ReportsAnException) {
        // The asker is inside the sink, waiting for this thread.
        WaitForReport("続けますか");
        Application->ShowException(std::runtime_error("frame failed"));
      }
    });
    asker.join();
    EXPECT_EQ(answer.load(), idCancel);
    const std::vector<HeadlessUi::Box> boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), c.does == UiDoes::ReportsAnException ? 2u : 1u);
    const HeadlessUi::Box& asked = boxes.back();
    EXPECT_EQ(asked.text, Utf8(u8"続けますか"));
    EXPECT_EQ(asked.caption, Utf8(u8"確認"));
    EXPECT_EQ(asked.flags, mbOKCancel | mbIconQuestion);
    EXPECT_EQ(asked.answer, idCancel);
    EXPECT_TRUE(asked.shown);
    if (c.does == UiDoes::ReportsAnException) {
      EXPECT_EQ(boxes[0].text, "frame failed");
      EXPECT_EQ(boxes[0].caption, "VL");
      EXPECT_EQ(boxes[0].flags, kBoxOk | kBoxIconError);
    }
  }
}

// Another thread's exception report is queued: it returns while the UI
// thread is still busy, and the box comes later.
TEST(HeadlessUi, ShowExceptionOffThreadReturnsAtOnceThreaded) {
  HeadlessUi ui;
  std::atomic<bool> release{false};
  std::atomic<bool> returnedWhileBusy{false};
  std::thread reporter;
  ui.Run([&] {
    reporter = std::thread([&] {
      Application->ShowException(std::runtime_error("disk full"));
      returnedWhileBusy = !release.load();
      release = true;
      ui.Post([&] { ui.Quit(0); });
    });
    while (!release.load()) std::this_thread::yield();
  });
  reporter.join();
  EXPECT_TRUE(returnedWhileBusy.load());
  const std::vector<HeadlessUi::Box> boxes = ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "disk full");
  EXPECT_TRUE(boxes[0].shown);
}

// Outside Run nobody can see a box: stderr says it, and the answer is the
// cautious one, from any thread.
TEST(HeadlessUi, BoxesBeforeRunGoToStderrWithTheDefaultAnswer) {
  const struct Case {
    const char* name;
    int flags;
    int answer;
    bool offThread;
  } cases[] = {
      {"ok", mbOK | mbIconError, idOK, false},
      {"ok/cancel", mbOKCancel, idCancel, false},
      {"yes/no", mbYesNo | mbIconQuestion, idNo, false},
      {"yes/no from another thread", mbYesNo, idNo, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadlessUi ui;
    ui.ScriptAnswers({idYes});
    testing::internal::CaptureStderr();
    int answer = 0;
    if (c.offThread) std::thread([&] { answer = ui.MessageBox("ﾃｷｽﾄ", "題", c.flags); }).join();
    else answer = ui.MessageBox("ﾃｷｽﾄ", "題", c.flags);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer);
    const std::u8string want = u8"題: ﾃｷｽﾄ\n";
    EXPECT_EQ(err, std::string(want.begin(), want.end()));
    const std::vector<HeadlessUi::Box> boxes = ui.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].shown);
  }
}

// While a box is up, frames handed over by another thread return at once
// and do not count as waits that ran out; the newest is shown after.
TEST(HeadlessUi, BoxHeldOpenSuspendsHandOffsThreaded) {
  auto presenter = std::make_shared<HeadlessPresenter>();
  presenter->SetHandOff(true);
  HeadlessUi ui(presenter);
  std::thread drawer;
  uint64_t presentsWhileUp = 0;
  bool pendingWhileUp = false;
  ui.Run([&] {
    ui.HoldBoxes(true);
    drawer = std::thread([&] {
      while (ui.BoxesShowing() == 0) std::this_thread::yield();
      for (uint32_t mark = 1; mark <= 5; ++mark) {
        SmallFrame f(mark);
        presenter->Present(f.frame);
      }
      presentsWhileUp = presenter->PresentCount();
      pendingWhileUp = presenter->FramePending();
      ui.HoldBoxes(false);
    });
    ui.MessageBox("wait", "", mbOK);
    ui.Quit(0);
  });
  drawer.join();
  EXPECT_EQ(presentsWhileUp, 0u);
  EXPECT_TRUE(pendingWhileUp);
  EXPECT_EQ(presenter->BoundHits(), 0u);
  EXPECT_EQ(presenter->PresentCount(), 1u);
  EXPECT_EQ(FirstPixel(presenter->LastFrame()), 5u);
  EXPECT_FALSE(presenter->FramePending());

  // With the loop ended nobody serves hand-offs: frames show at once.
  std::thread([&] {
    SmallFrame f(6);
    presenter->Present(f.frame);
  }).join();
  EXPECT_EQ(presenter->PresentCount(), 2u);
  EXPECT_EQ(presenter->BoundHits(), 0u);
}

// In hand-off mode another thread's frames are shown by the loop, also
// while it waits in PumpUntil.
TEST(HeadlessUi, HandOffsAreServedWhilePumpingThreaded) {
  auto presenter = std::make_shared<HeadlessPresenter>();
  presenter->SetHandOff(true);
  HeadlessUi ui(presenter);
  std::thread drawer;
  std::atomic<bool> done{false};
  ui.Run([&] {
    drawer = std::thread([&] {
      for (uint32_t mark = 1; mark <= 3; ++mark) {
        SmallFrame f(mark);
        presenter->Present(f.frame);
      }
      done = true;
    });
    ui.PumpUntil([&] { return done.load() && !presenter->FramePending(); });
    ui.Quit(0);
  });
  drawer.join();
  EXPECT_GE(presenter->PresentCount(), 1u);
  EXPECT_EQ(FirstPixel(presenter->LastFrame()), 3u);
}

// A box asked for just before the loop ends is still shown, and one asked
// for after it gets stderr and the default answer: none is left waiting
// (the sink is taken back only when its calls have returned).
TEST(HeadlessUi, BoxesAtTheLoopsEndAreAnsweredThreaded) {
  HeadlessUi ui;
  ui.ScriptAnswers({idYes});
  std::atomic<int> answer{0};
  std::thread asker;
  Application->ClearRecentLines();
  ui.Run([&] {
    asker = std::thread([&] { answer = Application->MessageBox("late", "", mbYesNo); });
    WaitForReport("late");
    ui.Quit(0);
  });
  asker.join();
  // Queued in time: shown. Too late: the default. Both end the wait.
  EXPECT_TRUE(answer.load() == idYes || answer.load() == idNo) << answer.load();

  testing::internal::CaptureStderr();
  EXPECT_EQ(Application->MessageBox("after", "", mbYesNo), idNo);
  testing::internal::GetCapturedStderr();
}

TEST(HeadlessUi, WindowCallsReachTheWindow) {
  HeadlessWindow window;
  HeadlessUi ui(nullptr, &window);
  EXPECT_EQ(ui.GetWindow(), &window);
  ui.SetDesktop(DesktopMode{640, 480, 2});
  EXPECT_EQ(ui.Desktop().bytesPerPixel, 2);
  ui.Run([&] {
    ui.Show();
    ui.SetTitle("ｹﾞｰﾑ");
    EXPECT_TRUE(ui.SetFullScreen(true));
    ui.SetCapture(true);
    ui.WarpMouse(100, 200);
    ui.Quit(0);
  });
  EXPECT_TRUE(ui.Visible());
  EXPECT_TRUE(window.FullScreen());
  EXPECT_TRUE(ui.Captured());
  const std::u8string title = u8"ｹﾞｰﾑ";
  EXPECT_EQ(ui.WindowTitle(), std::string(title.begin(), title.end()));
  EXPECT_EQ(ui.MousePosition(), (MousePoint{100, 200}));
}

}  // namespace
}  // namespace plat
