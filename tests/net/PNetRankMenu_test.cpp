/*
 * Tests the internet ranking screen end to end against a local TRankingServer reached through the
 * OpenSSL client. Each test opens a fresh screen through Open, which writes the settings file,
 * creates the screen, sets it up, shows it connecting and attaches its panel to the rig's form.
 * The tests then drive it as the runner would. Clicks and keys move the screen into a wait state,
 * and the test itself calls LoadMusicList, LoadRanking or UploadScore to finish that exchange.
 * Checks cover the state, the texts, the message box, the request bodies the server saw and the
 * sound and exit events the rig recorded. The fixture's font throws on '!' so that a good reply
 * whose text fails to draw can be tested.
 */
#include "game/screens/net/PNetRankMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Zomemman.h"
#include "game/shell/GameGlobals.h"
#include "game/shell/records/GameRecords.h"
#include "plat/FakeNetworkState.h"
#include "plat/VirtualKeys.h"
#include "tests/net/NetFixture.h"
#include "tests/net/RankingReplies.h"
#include "tests/support/TextTestFont.h"
#include "tests/support/game/ScreenRig.h"
#include "tools/mkdemo/DemoTables.h"

namespace zotest {
namespace {

std::vector<ScreenPicture> Pictures() { return demo::NetRankPictures(); }

// The test font, but drawing a '!' raises: a reply that holds one raises
// while the screen shows it.
class RaisingFont : public plat::Font {
 public:
  // Delegates everything to the wrapped font. Measure does not throw, so layout of a '!' run
  // succeeds and only drawing it fails.
  explicit RaisingFont(std::shared_ptr<const plat::Font> inner) : inner_(std::move(inner)) {}
  const plat::FontDesc& Request() const override { return inner_->Request(); }
  const std::string& Resolved() const override { return inner_->Resolved(); }
  const plat::FontMetrics& Metrics() const override { return inner_->Metrics(); }
  int64_t Measure(std::u32string_view run) const override { return inner_->Measure(run); }
  int64_t Render(std::u32string_view run, const plat::CoverageSink& sink) const override {
    if (run.find(U'!') != std::u32string_view::npos) throw std::runtime_error("cannot draw '!'");
    return inner_->Render(run, sink);
  }

 private:
  std::shared_ptr<const plat::Font> inner_;
};

class RaisingTextService : public plat::TextService {
 public:
  explicit RaisingTextService(std::shared_ptr<plat::TextService> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const plat::Font> Realise(const plat::FontDesc& desc) override {
    std::shared_ptr<const plat::Font> font = inner_->Realise(desc);
    // A null font passes through as null rather than being wrapped.
    return font ? std::make_shared<RaisingFont>(std::move(font)) : nullptr;
  }

 private:
  std::shared_ptr<plat::TextService> inner_;
};

// The face of the screen's texts with a small test font, so text panels
// make their buffers without the system's fonts.
void InstallTestFont() {
  // Both are static, so the BDF file and the service are made once and outlive every test. SetUp
  // still installs the service each time because TearDown clears it.
  static TempDir dir;
  static std::shared_ptr<plat::TextService> service = std::make_shared<RaisingTextService>(MakeTestTextService(
      dir.file("test8.bdf"), TTestStrike{8, 7, TestGlyphs()}, "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E"));
  plat::SetTextService(service);
}

class RankScreenThreaded : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    InstallTestFont();
    // The network starts up. Failure cases turn it down through SetUp(false).
    network_ = std::make_shared<plat::FakeNetworkState>(true);
    previousNetwork_ = plat::SetNetworkState(network_);
    rig_ = std::make_unique<ScreenRig>(Pictures());
  }
  void TearDown() override {
    // Close runs before the rig is reset because it detaches the panel from the rig's form.
    Close();
    rig_.reset();
    settings_.reset();
    plat::SetNetworkState(previousNetwork_);
    plat::SetTextService(nullptr);
    NetFixture::TearDown();
  }

  // The settings file names the server; the screen is made, set up,
  // shown connecting and attached, as the runner does.
  void Open(const TRankingServer* server, const std::string& host = "localhost", int level = 0) {
    // The settings file uses CRLF lines. A null server leaves out the port line.
    std::string ini = "[VL NET]\r\nRankingHost=" + host + "\r\n";
    if (server != nullptr) ini += "RankingPort=" + std::to_string(server->Port()) + "\r\n";
    ini += "RankingCAFile=" + CaFile() + "\r\nRankingTimeoutMs=5000\r\n";
    WriteFileBytes(temp_.file("VL.ini"), ini);
    // The old override is destroyed before the new one is made, so the two never exist at once.
    settings_.reset();
    settings_ = std::make_unique<TSettingsPathOverride>(temp_.file("VL.ini"));
    screen_ = MemMan->CreateVCL<TInternetRankMenu>();
    ASSERT_NE(screen_, nullptr);
    ASSERT_TRUE(screen_->Setup(rig_->Files()));
    screen_->ShowConnecting(level);
    rig_->Form()->AttachPanel(screen_->Panel());
  }
  void Close() {
    if (screen_ == nullptr) return;
    rig_->Form()->DetachPanel(screen_->Panel());
    screen_->Release();
    MemMan->Delete(screen_);
  }

  bool Saw(const std::string& event) const {
    const auto& events = rig_->Events();
    // Searches the events the rig recorded since it was last cleared.
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  std::vector<std::string> Box() const {
    std::vector<std::string> lines;
    // Gives the message box lines in order. MesText[3] also shows the entry field.
    for (TZoRGBText* t : screen_->MesText) lines.push_back(t->GetText());
    return lines;
  }
  // A typed character as the window delivers it. The rig's Char sends the
  // character's own code as the key-down, which for punctuation such as
  // '%' (0x25, the Left key's code) is not what a keyboard sends.
  void Type(const std::string& text) {
    for (char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        // Characters that are not alphanumeric go straight to the form's key press, and the rig is
        // then stepped once.
        rig_->Char(c);
      } else {
        rig_->Form()->FormKeyPress(c);
        rig_->Step();
      }
    }
  }
  void ClickListRow(int row) {
    TZoRGBPanel* area = screen_->SongListArea[row];
    // Targets 10 pixels inside the row's area, clear of its edges.
    rig_->ClickAt(area->OffsetX() + 10, area->OffsetY() + 10);
  }
  void MoveToListRow(int row) {
    TZoRGBPanel* area = screen_->SongListArea[row];
    rig_->MoveTo(area->OffsetX() + 10, area->OffsetY() + 10);
  }
  void AddLocalScore(const char* song, int level, uint32_t score) {
    const TSongID id(song);
    SysData.FindSong(id, true);
    // The check value is kServerCheckSeed minus the score. The upload test expects the same value
    // in hex in the request's error field, for example kServerCheckSeed - 89500.
    SysData.SetRanking(int8_t(level), score, "me", kServerCheckSeed - score, id);
  }

  std::shared_ptr<plat::FakeNetworkState> network_;
  std::shared_ptr<plat::NetworkState> previousNetwork_;
  std::unique_ptr<ScreenRig> rig_;
  std::unique_ptr<TSettingsPathOverride> settings_;
  TInternetRankMenu* screen_ = nullptr;
};

TEST_F(RankScreenThreaded, ListRankingAndUploadEndToEnd) {
  TRankingServer server;
  // The '%' in the password checks that the body encodes it as %25.
  server.AddUser("runner", "pa%ss");
  AddLocalScore("S002", 0, 89500);
  SysData.SetOnlineId("runner");
  Open(&server);

  screen_->LoadMusicList();
  ASSERT_EQ(screen_->State(), TInternetRankMenu::kList);
  EXPECT_EQ(screen_->MusicCount(), 45);
  EXPECT_EQ(screen_->TxtMaxPage->GetText(), "3");
  // A long title is cut to 32 bytes and ends in the ellipsis, never in
  // half a double-byte character.
  const std::string cut = screen_->SongList[1]->GetText();
  EXPECT_LE(cut.size(), 32u);
  // The last two bytes are the ellipsis, and the check after this one requires everything before
  // them to be 'T'.
  EXPECT_EQ(cut.substr(cut.size() - 2), "\x81\x63");
  EXPECT_EQ(cut.substr(0, cut.size() - 2).find_first_not_of('T'), std::string::npos);

  MoveToListRow(1);
  // Hovering a row moves the cursor and plays the click sound.
  EXPECT_TRUE(Saw("se SysSEClick02.adp"));
  EXPECT_EQ(screen_->ListCursor(), 1);
  ClickListRow(1);
  // The click leaves the list and waits for the ranking, which the test then loads itself.
  EXPECT_TRUE(Saw("exit 1"));
  EXPECT_EQ(screen_->State(), TInternetRankMenu::kRankingWait);
  EXPECT_EQ(screen_->MusicId(), "S002");
  EXPECT_EQ(screen_->LocalScore(), 89500);

  screen_->LoadRanking();
  ASSERT_EQ(screen_->State(), TInternetRankMenu::kRanking);
  EXPECT_EQ(screen_->RankingCount(), 37);
  EXPECT_EQ(screen_->TxtMaxPage->GetText(), "4");
  // Rank and points are right-aligned, to three and nine characters.
  EXPECT_EQ(screen_->RankNum[0]->GetText(), "  1");
  EXPECT_EQ(screen_->RankPoint[0]->GetText(), "   100000");
  EXPECT_TRUE(screen_->BtnUpload->Enabled());

  // Clears the events so the later "exit 2" can only come from the entry.
  rig_->ClearEvents();
  ASSERT_TRUE(rig_->Click("BtnUpload"));
  ASSERT_EQ(screen_->State(), TInternetRankMenu::kEntry);
  // The stored ID opens the entry on the password.
  EXPECT_EQ(screen_->Entry().Current(), TRankEntry::kPassword);
  Type("pa%ss");
  // Five typed characters show as five stars.
  EXPECT_EQ(screen_->MesText[3]->GetText(), "Pass: *****");
  rig_->Key(plat::vk::kReturn);
  EXPECT_TRUE(Saw("exit 2"));
  EXPECT_EQ(screen_->State(), TInternetRankMenu::kUploadWait);

  screen_->UploadScore();
  ASSERT_EQ(screen_->State(), TInternetRankMenu::kMessage);
  // The box reports success and the rank from the RANKIS line of the server's reply.
  EXPECT_EQ(Box(), (std::vector<std::string>{"アップロードに成功しました。", "順位は12位でした。", "", ""}));
  ASSERT_TRUE(rig_->Click("BtnOK"));
  EXPECT_EQ(screen_->State(), TInternetRankMenu::kRanking);
  EXPECT_EQ(screen_->RankingPage(), 1);
  // Rank 12 lands on page 1, in row 1 of that page, where the uploaded name now appears.
  EXPECT_EQ(screen_->RankName[1]->GetText(), "runner");

  // The body starts after the blank line that ends the headers.
  const std::string sent = server.Requests().back();
  EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4),
            "usrid=runner&passwd=pa%25ss&mid=S002&level=normal&score=89500&error=" +
                FormatStr("%08X", kServerCheckSeed - 89500u));
}

// How far a case goes before its exchange fails.
enum class Step { List, Ranking, Upload };

// One failing exchange: how far it gets, the box it must end in, and what OK must then do.
struct BoxCase {
  const char* name;
  bool networkUp;
  const char* host;
  TServerOptions options;
  Step step;
  std::vector<std::string> box;
  int okAction;
};

TEST_F(RankScreenThreaded, FailedExchangesEndInTheirBoxes) {
  const std::vector<std::string> notConnected = {"インターネットに", "接続されていません。", "接続してからやり直して下さい。", ""};
  const std::vector<std::string> listFailed = {"通信に失敗しました。", "サーバーから曲リストが", "取得できませんでした。", ""};
  const std::vector<std::string> rankFailed = {"通信に失敗しました。", "サーバーからランキングが", "取得できませんでした。", ""};
  const std::vector<std::string> uploadFailed = {"通信に失敗しました。", "サーバーにスコアを", "登録できませんでした。", ""};
  // A default-constructed option set keeps the server's normal replies.
  TServerOptions plain, listError0, rankingError7, uploadShort, rankingDown, listRaises, rankingRaises, uploadRaises;
  listError0.listReply = ErrorReply("0");
  rankingError7.rankingReply = ErrorReply("7");
  // A fault reply taken from the shared table.
  uploadShort.uploadReply = std::string(kFaultReplies[10].bytes);
  // Good replies whose text raises while the screen shows it.
  listRaises.listReply = OkReply({"S001,Title", "S002,Boom!"});
  rankingRaises.rankingReply = OkReply({"alice,900", "bo!b,850"});
  uploadRaises.uploadReply = OkReply({"RANKIS:2", "alice,900", "bo!b,850"});
  const BoxCase cases[] = {
      {"network down", false, "localhost", plain, Step::List, notConnected, TInternetRankMenu::kOkLeave},
      {"music list ERROR:0", true, "localhost", listError0, Step::List, listFailed, TInternetRankMenu::kOkLeave},
      {"no host", true, "", plain, Step::List, listFailed, TInternetRankMenu::kOkLeave},
      {"ranking ERROR:7", true, "localhost", rankingError7, Step::Ranking, rankFailed, TInternetRankMenu::kOkList},
      {"upload with a wrong password", true, "localhost", plain, Step::Upload, uploadFailed,
       TInternetRankMenu::kOkList},
      {"upload first line of 7", true, "localhost", uploadShort, Step::Upload, uploadFailed,
       TInternetRankMenu::kOkList},
      {"music list that raises", true, "localhost", listRaises, Step::List, listFailed, TInternetRankMenu::kOkLeave},
      {"ranking that raises", true, "localhost", rankingRaises, Step::Ranking, rankFailed, TInternetRankMenu::kOkList},
      {"upload reply that raises", true, "localhost", uploadRaises, Step::Upload, uploadFailed,
       TInternetRankMenu::kOkList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRankingServer server(c.options);
    server.AddUser("someone", "right");
    AddLocalScore("S001", 0, 500);
    SysData.SetOnlineId("someone");
    Open(&server, c.host);
    // Ranking and upload cases load the list with the network up, and set the case's network state
    // only after the row click.
    if (c.step != Step::List) {
      screen_->LoadMusicList();
      ASSERT_EQ(screen_->State(), TInternetRankMenu::kList);
      ClickListRow(0);
      network_->SetUp(c.networkUp);
      if (c.step == Step::Upload) {
        screen_->LoadRanking();
        ASSERT_TRUE(rig_->Click("BtnUpload"));
        // "wrong" does not match the user's password "right". The upload cases with their own
        // reply get that reply regardless.
        Type("wrong");
        rig_->Key(plat::vk::kReturn);
        // Clears the events so the attention sound checked below must come from the failing
        // exchange.
        rig_->ClearEvents();
        screen_->UploadScore();
      } else {
        rig_->ClearEvents();
        screen_->LoadRanking();
      }
    } else {
      network_->SetUp(c.networkUp);
      rig_->ClearEvents();
      screen_->LoadMusicList();
    }
    if (c.host[0] == '\0' || !c.networkUp) {
      // An empty host or a down network must fail before any connection is made.
      EXPECT_EQ(server.Connections(), 0);
    }
    EXPECT_EQ(screen_->State(), TInternetRankMenu::kMessage);
    EXPECT_EQ(Box(), c.box);
    EXPECT_EQ(screen_->OkAction(), c.okAction);
    EXPECT_TRUE(Saw("se SysSEAttention.adp"));
    rig_->ClearEvents();
    ASSERT_TRUE(rig_->Click("BtnOK"));
    // Leaving shows as "exit 0"; otherwise OK returns to the list.
    if (c.okAction == TInternetRankMenu::kOkLeave) {
      EXPECT_TRUE(Saw("exit 0"));
    } else {
      EXPECT_EQ(screen_->State(), TInternetRankMenu::kList);
    }
    Close();
    // Puts the network back up so the next case starts connected.
    network_->SetUp(true);
  }
}

TEST_F(RankScreenThreaded, LevelsMarkInTheListAndFetchAgainInARanking) {
  TRankingServer server;
  Open(&server);
  screen_->LoadMusicList();
  rig_->ClearEvents();
  ASSERT_TRUE(rig_->Click("BtnHard"));
  // Changing the level in the list marks it without leaving the list, so no "exit 1" is recorded.
  EXPECT_EQ(screen_->Level(), 1);
  EXPECT_EQ(screen_->State(), TInternetRankMenu::kList);
  EXPECT_FALSE(Saw("exit 1"));
  ClickListRow(0);
  screen_->LoadRanking();
  EXPECT_NE(server.Requests().back().find("level=hard"), std::string::npos);
  // No local score at this level: nothing to upload.
  EXPECT_EQ(screen_->LocalScore(), -1);
  EXPECT_FALSE(screen_->BtnUpload->Enabled());
  EXPECT_FALSE(screen_->YourPoints->Visible());
  rig_->ClearEvents();
  ASSERT_TRUE(rig_->Click("BtnEasy"));
  // In a ranking, changing the level leaves to fetch the ranking again.
  EXPECT_TRUE(Saw("exit 1"));
  EXPECT_EQ(screen_->State(), TInternetRankMenu::kRankingWait);
  screen_->LoadRanking();
  EXPECT_NE(server.Requests().back().find("level=easy"), std::string::npos);
}

TEST_F(RankScreenThreaded, UploadRanksOutsideAndPastTheEntriesShowPagesThatExist) {
  const struct {
    const char* rank;
    const char* line;
    int page;
  } cases[] = {
      {"0", "順位はランク外でした。", 0},
      {"500", "順位は500位でした。", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rank);
    std::vector<std::string> body = {std::string("RANKIS:") + c.rank};
    for (int i = 0; i < 37; ++i) body.push_back("p" + std::to_string(i) + "," + std::to_string(1000 - i));
    TServerOptions options;
    options.uploadReply = OkReply(body);
    TRankingServer server(options);
    AddLocalScore("S001", 0, 10);
    SysData.SetOnlineId("me");
    Open(&server);
    screen_->LoadMusicList();
    ClickListRow(0);
    screen_->LoadRanking();
    ASSERT_TRUE(rig_->Click("BtnUpload"));
    // A single character is enough as the password.
    rig_->Char('x');
    rig_->Key(plat::vk::kReturn);
    screen_->UploadScore();
    ASSERT_EQ(screen_->State(), TInternetRankMenu::kMessage);
    EXPECT_EQ(Box()[1], c.line);
    EXPECT_EQ(screen_->RankingPage(), c.page);
    // The page text counts from 1.
    EXPECT_EQ(screen_->TxtCurPage->GetText(), std::to_string(c.page + 1));
    ASSERT_TRUE(rig_->Click("BtnOK"));
    // Only a page before the last one can move on.
    EXPECT_EQ(screen_->BtnNextPage->Enabled(), c.page < 3);
    Close();
  }
}

TEST_F(RankScreenThreaded, ReleaseWipesThePasswordAndLeavesNoRecord) {
  // Comparing the count before and after checks that the screen and everything it made are
  // deleted.
  const size_t before = MemMan->Count();
  TRankingServer server;
  AddLocalScore("S001", 0, 10);
  SysData.SetOnlineId("someone");
  Open(&server, "localhost");
  screen_->LoadMusicList();
  ClickListRow(0);
  screen_->LoadRanking();
  ASSERT_TRUE(rig_->Click("BtnUpload"));
  EXPECT_EQ(screen_->Entry().Current(), TRankEntry::kPassword);
  Type("secret");
  // Escape returns to the ranking but keeps the typed password until Release.
  rig_->Key(plat::vk::kEscape);
  EXPECT_EQ(screen_->State(), TInternetRankMenu::kRanking);
  EXPECT_EQ(screen_->Entry().Field(TRankEntry::kPassword).text, "secret");
  screen_->Release();
  EXPECT_EQ(screen_->Entry().Field(TRankEntry::kPassword).text, "");
  // After Release the message window and the root panel are still in place.
  EXPECT_EQ(screen_->Find("MesText3")->Parent(), screen_->MessageWin);
  EXPECT_NE(screen_->DumpTree().find("InternetRankingPanel TZoRGBPanel at=0,0 size=640x480"), std::string::npos);
  Close();
  EXPECT_EQ(MemMan->Count(), before);
}

TEST_F(RankScreenThreaded, CtrlVPastesOnlyTheAllowedSingleBytes) {
  TRankingServer server;
  AddLocalScore("S001", 0, 10);
  SysData.SetOnlineId("someone");
  Open(&server);
  screen_->LoadMusicList();
  ClickListRow(0);
  screen_->LoadRanking();
  ASSERT_TRUE(rig_->Click("BtnUpload"));
  ASSERT_EQ(screen_->Entry().Current(), TRankEntry::kPassword);
  // "ｱab漢c" in UTF-8: the half-width kana and the kanji are skipped whole.
  rig_->GetShell().ui.Memory().SetText("\xEF\xBD\xB1" "ab" "\xE6\xBC\xA2" "c");
  rig_->Key('V', {ssCtrl});
  EXPECT_EQ(screen_->Entry().Field(TRankEntry::kPassword).text, "abc");
  EXPECT_EQ(screen_->MesText[3]->GetText(), "Pass: ***");
  // Without Ctrl, V is only the key of a typed character.
  rig_->Key('V');
  EXPECT_EQ(screen_->Entry().Field(TRankEntry::kPassword).text, "abc");
}

TEST_F(RankScreenThreaded, TreeFollowsTheFormTable) {
  TInternetRankMenu* fresh = MemMan->CreateVCL<TInternetRankMenu>();
  ASSERT_NE(fresh, nullptr);
  std::map<std::string, std::string> rows;
  std::istringstream dump(fresh->DumpTree());
  for (std::string line; std::getline(dump, line);) {
    const size_t start = line.find_first_not_of(' ');
    // Each row is keyed by its first word after the indentation, which is the panel's name. The
    // full line, indentation included, is kept, so depth is compared too.
    rows[line.substr(start, line.find(' ', start) - start)] = line;
  }
  MemMan->Delete(fresh);
  // There are 95 rows in all.
  EXPECT_EQ(rows.size(), 1u + 11u + 20u + 2u + 20u + 30u + 2u + 1u + 2u + 4u + 2u);
  // The dump shows texts in UTF-8.
  const std::string ms = " font=\"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF\"";
  const std::pair<const char*, std::string> want[] = {
      {"InternetRankingPanel", "InternetRankingPanel TZoRGBPanel at=0,0 size=640x480 OnKeyPress=MessageWinKeyPress"},
      {"BtnEasy", "  BtnEasy TZoRGBBtn at=219,73 size=98x31 blocks=4 text=\"RankBtnEasy.png\" pat=1/1/1/0/1 "
                  "OnClick=BtnEasyClick OnCreate=PanelCreate OnRelease=PanelRelease"},
      {"BtnNextPage", "  BtnNextPage TZoRGBBtn at=548,70 size=98x31 blocks=4 text=\"RankBtnNext.png\" "
                      "pat=1/1/0/1/1 wait=4 OnClick=BtnNextPageClick OnCreate=PanelCreate OnRelease=PanelRelease"},
      {"TxtCurPage", "  TxtCurPage TZoRGBText at=498,71 size=16x16 text=\"0\" aa colour=000000 fontsize=16" + ms +
                         " height=-16 charset=128 centering OnCreate=TextCreate OnRelease=TextRelease"},
      {"SongList13", "  SongList13 TZoRGBText at=351,209 size=224x14 tag=13 aa colour=000000 fontsize=14" + ms +
                         " height=-28 charset=128 OnCreate=TextCreate OnRelease=TextRelease"},
      {"SongNote", "  SongNote TZoRGBBtn at=0,0 size=18x28 blocks=9 text=\"RankNote.png\" pat=9/0/0/0/0 wait=4 "
                   "OnCreate=PanelCreate OnRelease=PanelRelease"},
      {"SongListArea12", "  SongListArea12 TZoRGBPanel at=331,169 size=244x28 tag=12 OnMouseDown=SongListAreaMouseDown "
                         "OnMouseEnter=SongListAreaMouseEnter OnMouseLeave=SongListAreaMouseLeave"},
      {"RankName09", "  RankName09 TZoRGBText at=330,400 size=240x24 aa colour=000000" + ms +
                         " charset=128 OnCreate=TextCreate OnRelease=TextRelease"},
      {"MessageWin", "    MessageWin TZoRGBPanel at=195,165 size=250x150 keys text=\"RankMesWindow.png\" "
                     "OnCreate=PanelCreate OnRelease=PanelRelease OnKeyDown=MessageWinKeyDown "
                     "OnKeyPress=MessageWinKeyPress"},
      {"MesText4", "      MesText4 TZoRGBText at=29,88 size=192x12 aa colour=000000 fontsize=12" + ms +
                       " height=-12 charset=128 OnCreate=TextCreate OnRelease=TextRelease OnMouseDown=MesText4MouseDown"},
      {"Caret", "      Caret TZoRGBBtn at=65,72 size=6x12 mousetrans blocks=2 text=\"RankCaret.png\" pat=2/0/0/0/0 "
                "wait=10 OnCreate=PanelCreate OnRelease=PanelRelease"},
  };
  // A missing name reads as an empty row, so it fails as a mismatch.
  for (const auto& [name, line] : want) EXPECT_EQ(rows[name], line) << name;
}

}  // namespace
}  // namespace zotest
