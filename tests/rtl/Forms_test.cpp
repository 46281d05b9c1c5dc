#include "rtl/Forms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using zotest::CaptureNotifier;

TEST(TApplication, MessagesReachTheSink) {
  CaptureNotifier capture;
  EXPECT_EQ(Application->MessageBox("Packﾌｧｲﾙが壊れています。", "CRCｴﾗｰ", mbOK | mbIconError), idOK);
  EXPECT_EQ(Application->MessageBox("quit?", "VL", mbYesNo | mbIconQuestion), idNo);
  capture.SetAnswer(idYes);
  EXPECT_EQ(Application->MessageBox("quit?", "VL", mbYesNo | mbIconQuestion), idYes);
  Application->ShowException(EReadError("ReadBuffer Error"));
  Application->ShowException(std::runtime_error("plain"));

  const std::vector<TNotifierMessage> m = capture.Messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0].Text, "Packﾌｧｲﾙが壊れています。");
  EXPECT_EQ(m[0].Caption, "CRCｴﾗｰ");
  EXPECT_EQ(m[0].Flags, mbOK | mbIconError);
  EXPECT_FALSE(m[0].IsException);
  EXPECT_EQ(m[1].Flags, mbYesNo | mbIconQuestion);
  EXPECT_EQ(m[3].Text, "ReadBuffer Error");
  EXPECT_EQ(m[3].Caption, "");
  EXPECT_TRUE(m[3].IsException);
  EXPECT_EQ(m[4].Text, "plain");
}

TEST(TApplication, DefaultSinkWritesUtf8ToStderr) {
  Application->SetSink({});
  testing::internal::CaptureStderr();
  const int ok = Application->MessageBox("Packﾌｧｲﾙが壊れています。", "CRCｴﾗｰ", mbOK | mbIconError);
  const int yesNo = Application->MessageBox("x", "", mbYesNo | mbIconWarning);
  Application->ShowException(Exception("bad"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ok, idOK);
  EXPECT_EQ(yesNo, idNo);
  const std::u8string want = u8"CRCｴﾗｰ: Packﾌｧｲﾙが壊れています。\nx\nException: bad\n";
  EXPECT_EQ(err, std::string(want.begin(), want.end()));
}

TEST(TApplication, SinksNestAndRestore) {
  CaptureNotifier outer;
  {
    CaptureNotifier inner;
    Application->MessageBox("in", "", mbOK);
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
    Application->ClearRecentLines();
    Application->MessageBox(c.text, "caption", mbOK);
    EXPECT_EQ(Application->RecentLines(), c.lines);
  }
}

TEST(TApplication, RingKeepsTheLastThousandLines) {
  CaptureNotifier capture;
  Application->ClearRecentLines();
  Application->MessageBox("first\nsecond", "", mbOK);
  for (int i = 1; i <= 999; ++i) Application->ShowException(Exception(IntToStr(i)));
  std::vector<AnsiString> lines = Application->RecentLines();
  ASSERT_EQ(lines.size(), 1000u);
  EXPECT_EQ(lines.front(), "second");
  EXPECT_EQ(lines.back(), "999");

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
  std::atomic<int> inSink{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> calls{0};
  const TNotifierSink previous = Application->SetSink([&](const TNotifierMessage&) {
    if (inSink.fetch_add(1) != 0) overlaps.fetch_add(1);
    calls.fetch_add(1);
    inSink.fetch_sub(1);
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

  EXPECT_EQ(calls.load(), kThreads * kCalls);
  EXPECT_EQ(overlaps.load(), 0);
  // The ring holds 1000 of the newest lines, each thread's in its own order.
  const std::vector<AnsiString> lines = Application->RecentLines();
  ASSERT_EQ(lines.size(), 1000u);
  std::vector<int> last(kThreads, -1);
  for (const AnsiString& line : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_GT(i, last[size_t(t)]) << line;
    last[size_t(t)] = i;
  }
}
