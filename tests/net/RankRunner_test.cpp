// The online ranking's runner on the real game window and game thread,
// with the real screen and transport against a stalled server: the window
// stays drawn and deaf while the exchange runs, and closing the window
// ends the exchange through the network cancel, not its time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "core/base/Zomemman.h"
#include "game/screens/net/PNetRankMenu.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/GameRecords.h"
#include "game/shell/window/GameForm.h"
#include "plat/FakeNetworkState.h"
#include "plat/HeadlessUi.h"
#include "tests/net/NetFixture.h"
#include "tests/support/TextTestFont.h"
#include "tests/support/game/FlowFakes.h"
#include "tests/support/game/FlowRig.h"
#include "tests/support/game/ScreenRig.h"
#include "tools/mkdemo/DemoTables.h"

namespace zotest {
namespace {

// The fake screens of the flow tests, but for the online ranking, which is
// the real class.
class OnlineScreens : public FakeScreens {
 public:
  IInternetRankMenu* CreateInternetRankMenu() override {
    InternetRankMenu = MemMan->CreateVCL<TInternetRankMenu>();
    return InternetRankMenu;
  }
  void DeleteInternetRankMenu() override { MemMan->Delete(InternetRankMenu); }
};

// The exchange's own time-out is a minute: a cancelled one ends long before.
constexpr auto kCancelBound = std::chrono::seconds(10);

using RankRunnerThreaded = NetFixture;

TEST_F(RankRunnerThreaded, AClosedWindowCancelsAStalledExchange) {
  TServerOptions stalled;
  stalled.stallMidReply = true;
  TRankingServer server(stalled);
  WriteFileBytes(temp_.file("VL.ini"), "[VL NET]\r\nRankingHost=localhost\r\nRankingPort=" +
                                           std::to_string(server.Port()) + "\r\nRankingCAFile=" + CaFile() +
                                           "\r\nRankingTimeoutMs=60000\r\n");
  TSettingsPathOverride settings(temp_.file("VL.ini"));
  auto network = std::make_shared<plat::FakeNetworkState>(true);
  auto previousNetwork = plat::SetNetworkState(network);
  TempDir fontDir;
  plat::SetTextService(MakeTestTextService(fontDir.file("test8.bdf"), TTestStrike{8, 7, TestGlyphs()},
                                           "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"));

  std::mutex logLock;
  std::vector<std::string> shellCalls;
  // Declared before the rig, whose end joins the game thread.
  OnlineScreens screens;
  screens.buttons = {{"title", {7}}};
  screens.failing = {"movie.OpenMovie"};  // the opening movie is skipped
  FakeRecords records;
  FlowRig flow;
  plat::HeadlessUi& ui = flow.ui;
  WriteScreenPictures(flow.Pak(), demo::NetRankPictures());
  TGameForm& form = flow.Make([&](TGameForm& f) { return new TVLGameThread(f, screens, &records); });
  form.OnShellCall = [&](const std::string& call) {
    std::lock_guard<std::mutex> hold(logLock);
    shellCalls.push_back(call);
  };
  TMainThread* thread = flow.Start();
  ASSERT_NE(thread, nullptr);
  auto cursorCalls = [&] {
    std::lock_guard<std::mutex> hold(logLock);
    std::vector<std::string> cursors;
    for (const std::string& call : shellCalls)
      if (call.starts_with("cursor")) cursors.push_back(call);
    return cursors;
  };

  ASSERT_TRUE(TickUntil(form, [&] { return form.GetFormState() == fsPanel && screens.live.count("title"); }));
  PressAt(ui, FakeScreens::ButtonAt(0).x, FakeScreens::ButtonAt(0).y);
  // The music list's request reached the server, which now says nothing.
  ASSERT_TRUE(TickUntil(form, [&] { return server.Requests().size() == 1; }));
  ASSERT_TRUE(TickUntil(form, [&] { return form.GetFormState() == fsBusy; }));
  EXPECT_EQ(cursorCalls(), (std::vector<std::string>{"cursor 1"}));
  // A click on the first title while busy reaches nobody.
  PressAt(ui, 100, 115);
  for (int i = 0; i < 20; ++i) form.GameTimerTimer(nullptr);
  ASSERT_NE(InternetRankMenu, nullptr);
  EXPECT_EQ(InternetRankMenu->State(), TInternetRankMenu::kListWait);

  // The close sets the cancel; the exchange ends long before its minute.
  EXPECT_FALSE(form.FormCloseQuery());
  ASSERT_TRUE(TickUntil(form, [&] { return thread->Finished(); }, kCancelBound));
  EXPECT_FALSE(thread->FatalException());
  EXPECT_EQ(cursorCalls(), (std::vector<std::string>{"cursor 1", "cursor 0"}));
  const std::vector<AnsiString> log = ErrLog.Lines();
  EXPECT_NE(std::find(log.begin(), log.end(), "Ranking: /cgi-bin/pelunari/prtnk/getmlist_vlte.cgi: cancelled"),
            log.end());
  form.FormHide();
  flow.rig.DropForm();
  EXPECT_EQ(InternetRankMenu, nullptr);
  plat::SetTextService(nullptr);
  plat::SetNetworkState(previousNetwork);
}

}  // namespace
}  // namespace zotest
