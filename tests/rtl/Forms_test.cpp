/*
 * Tests how Application reports messages: MessageBox and ShowException build TNotifierMessage
 * records and pass them to a replaceable sink, whose answer MessageBox returns. CaptureNotifier
 * installs a capturing sink for its lifetime and restores the previous one, while an empty sink
 * selects a default that writes to stderr. Every report's text is also split into lines and kept
 * in a ring of the newest 1000, which the later tests read through RecentLines. The threaded tests
 * check that reports from many threads all reach the sink and keep each thread's order, and that a
 * sink may block on another report or replace itself.
 */
#include "rtl/Forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using zotest::CaptureNotifier;

TEST(TApplication, MessagesReachTheSink) {
  CaptureNotifier capture;
  EXPECT_EQ(Application->MessageBox("Packﾌｧｲﾙが壊れています。", "CRCｴﾗｰ", mbOK | mbIconError), idOK);
  // With no answer set, the capture answers idNo to a yes/no box.
  EXPECT_EQ(Application->MessageBox("quit?", "VL", mbYesNo | mbIconQuestion), idNo);
  capture.SetAnswer(idYes);
  EXPECT_EQ(Application->MessageBox("quit?", "VL", mbYesNo | mbIconQuestion), idYes);
  Application->ShowException(EReadError("ReadBuffer Error"));
  Application->ShowException(std::runtime_error("plain"));

  const std::vector<TNotifierMessage> m = capture.Messages();
  // Five records: the three boxes and both exceptions, in call order.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].Text, "Packﾌｧｲﾙが壊れています。");
  EXPECT_EQ(m[0].Caption, "CRCｴﾗｰ");
  EXPECT_EQ(m[0].Flags, mbOK | mbIconError);
  EXPECT_FALSE(m[0].IsException);
  EXPECT_EQ(m[1].Flags, mbYesNo | mbIconQuestion);
  EXPECT_EQ(m[3].Text, "ReadBuffer Error");
  // Exceptions carry an empty caption; a plain std::exception gives its message text, as the next
  // check shows.
  EXPECT_EQ(m[3].Caption, "");
  EXPECT_TRUE(m[3].IsException);
  EXPECT_EQ(m[4].Text, "plain");
}

TEST(TApplication, DefaultSinkWritesUtf8ToStderr) {
  // Passing an empty sink falls back to the default stderr writer.
  Application->SetSink({});
  testing::internal::CaptureStderr();
  const int ok = Application->MessageBox("Packﾌｧｲﾙが壊れています。", "CRCｴﾗｰ", mbOK | mbIconError);
  const int yesNo = Application->MessageBox("x", "", mbYesNo | mbIconWarning);
  const int okCancel = Application->MessageBox("y", "", mbOKCancel | mbIconQuestion);
  Application->ShowException(Exception("bad"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok, idOK);
  // The default gives the non-affirmative answer: idOK for OK, idNo for yes/no, idCancel for
  // OK/Cancel.
  EXPECT_EQ(yesNo, idNo);
  EXPECT_EQ(okCancel, idCancel);
  // A caption comes before the text only when it is not empty, exceptions are written as
  // "Exception: " plus the message, and the CP932 literals come out as UTF-8 bytes.
  const std::u8string want = u8"CRCｴﾗｰ: Packﾌｧｲﾙが壊れています。\nx\ny\nException: bad\n";
  EXPECT_EQ(err, std::string(want.begin(), want.end()));
}

TEST(TApplication, SinksNestAndRestore) {
  CaptureNotifier outer;
  {
    CaptureNotifier inner;
    Application->MessageBox("in", "", mbOK);
    // The inner capture sees only its own message, and after it goes the outer one is in charge
    // again.
    EXPECT_EQ(inner.Texts(), std::vector<AnsiString>{"in"});
  }
  Application->MessageBox("out", "", mbOK);
  EXPECT_EQ(outer.Texts(), std::vector<AnsiString>{"out"});
}

TEST(TApplication, RingSplitsTextsIntoLines) {
  struct Case {
    const char* name;
    AnsiString text;
    std::vector<AnsiString> lines;
  };
  // CR LF, LF and CR each end one line, a final break adds nothing, and an empty text still adds
  // one empty line.
  const Case cases[] = {
      {"one line", "abc", {"abc"}},
      {"CR LF, LF and CR", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"final break adds no line", "a\r\n", {"a"}},
      {"blank lines kept", "a\n\n\r\nb", {"a", "", "", "b"}},
      {"empty text is one empty line", "", {""}},
      {"double-byte text", "ソ\n表", {"ソ", "表"}},
  };
  CaptureNotifier capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case so only that case's lines are compared; the caption never enters the
    // ring.
    Application->ClearRecentLines();
    Application->MessageBox(c.text, "caption", mbOK);
    EXPECT_EQ(Application->RecentLines(), c.lines);
  }
}

TEST(TApplication, RingKeepsTheLastThousandLines) {
  CaptureNotifier capture;
  Application->ClearRecentLines();
  Application->MessageBox("first\nsecond", "", mbOK);
  // 2 lines plus 999 reports make 1001, so the oldest line "first" is dropped and "second" leads.
  for (int i = 1; i <= 999; ++i) Application->ShowException(Exception(IntToStr(i)));
  std::vector<AnsiString> lines = Application->RecentLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "second");
  EXPECT_EQ(lines.back(), "999");

  // One more line drops "second", leaving exactly "1" through "1000" in order.
  Application->MessageBox("1000", "", mbOK);
  lines = Application->RecentLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "1");
  EXPECT_EQ(lines.back(), "1000");
  for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], IntToStr(int64_t(i) + 1));
}

TEST(TApplication, ReportsFromManyThreadsThreaded) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 300;
  std::atomic<int> calls{0};
  // SetSink returns the sink it replaces, so the test can put it back.
  const TNotifierSink previous = Application->SetSink([&](const TNotifierMessage&) {
    calls.fetch_add(1);
    return idOK;
  });
  Application->ClearRecentLines();

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kCalls; ++i) {
        const AnsiString text = IntToStr(t) + " " + IntToStr(i);
        if (i % 2) Application->MessageBox(text, "", mbOK);
        else Application->ShowException(Exception(text));
      }
    });
  }
  for (auto& th : threads) th.join();
  Application->SetSink(previous);

  // 6 threads times 300 calls is 1800 sink calls, none lost.
  EXPECT_EQ(calls.load(), kThreads * kCalls);
  // The ring holds 1000 of the newest lines, each thread's in its own order.
  const std::vector<AnsiString> lines = Application->RecentLines();
  ASSERT_EQ(lines.size(), 1000u);
  std::vector<int> last(kThreads, -1);
  for (const AnsiString& line : lines) {
    int t = -1;
    int i = -1;
    // Every line must be a whole "thread index" pair, so lines from different threads never mix.
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_GT(i, last[size_t(t)]) << line;
    last[size_t(t)] = i;
  }
}

// A sink that waits for another thread's report (an off-thread box waiting
// for the window thread, which reports meanwhile) must not deadlock, and
// SetSink waits until the old sink's calls have ended.
TEST(TApplication, SinkWaitingForAnotherReportThreaded) {
  // The sink for "first" waits until another report has entered the sink, so reports must be able
  // to reach the sink while an earlier call is still inside it.
  std::mutex m;
  std::condition_variable cv;
  bool otherReported = false;
  std::atomic<bool> firstReturned{false};
  Application->ClearRecentLines();
  const TNotifierSink previous = Application->SetSink([&](const TNotifierMessage& msg) {
    std::unique_lock lock(m);
    if (msg.Text == "first") {
      cv.wait(lock, [&] { return otherReported; });
    } else {
      otherReported = true;
      cv.notify_all();
    }
    return idOK;
  });
  std::thread first([&] {
    Application->MessageBox("first", "", mbOK);
    firstReturned = true;
  });
  // Let the first call enter the sink, then report from another thread.
  while (Application->RecentLines().empty() || Application->RecentLines().back() != "first")
    std::this_thread::yield();
  Application->MessageBox("second", "", mbOK);
  first.join();
  EXPECT_TRUE(firstReturned.load());

  // A sink that replaces itself does not wait for its own call.
  Application->SetSink([&](const TNotifierMessage&) {
    // SetSink is called from inside the old sink's own call; it must not wait on that call or it
    // would wait forever.
    Application->SetSink(previous);
    return idYes;
  });
  EXPECT_EQ(Application->MessageBox("self", "", mbYesNo), idYes);
}
