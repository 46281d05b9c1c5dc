/*
 * Tests the song selection screen. It checks the control tree against the form, and which built-in
 * songs (by unlock flag and MusicSongAll) and which extra folders BuildSongList lists, and in what
 * order. It walks the ring of songs with Back, Next and the arrow keys, checking that each move
 * loads fresh pictures, and covers the ways to leave with their sounds, exit codes and chosen
 * song. It also covers songs whose data vanished after listing, and the free-play runner ending
 * the game when nothing can be shown.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/screens/menus/PSongSelectMenu.h"
#include "game/shell/GameErrors.h"
#include "game/shell/flow/VLGameThread.h"
#include "game/shell/records/SongId.h"
#include "tests/game_screens/menus/SongMenuRig.h"
#include "tests/support/KeyCodes.h"
#include "tests/support/game/FlowFakes.h"

namespace {

namespace fs = std::filesystem;
using menutest::SongMenuTest;

using namespace zotest::keys;

std::vector<std::string> Texts(const std::vector<TSongID>& songs) {
  // Turns identifiers into text so that failed comparisons print readable lists.
  std::vector<std::string> out;
  for (const TSongID& s : songs) out.push_back(SongIdText(s));
  return out;
}

class SongSelectTest : public SongMenuTest {
 protected:
  void TearDown() override {
    if (menu != nullptr) Close(menu);
    SongMenuTest::TearDown();
  }
  void Unlock(std::initializer_list<int> songs) {
    // Song numbers are 1-based, so Unlock({1}) sets SongAvailable[0], which lists VL01.
    for (int n : songs) SysData.SongAvailable[n - 1] = 1;
  }
  TSongSelectMenu* menu = nullptr;
};

// Transcribed from the form's table; button sizes come from the fixtures'
// frames.
TEST_F(SongSelectTest, TreeFollowsTheForm) {
  WriteSong("ABCD");
  menu = Open<TSongSelectMenu>();
  const std::string pictures = " OnCreate=PanelCreate OnRelease=PanelRelease";
  const std::string want =
      "SongSelPanel TZoRGBPanel at=0,0 size=640x480 keys text=\"SSelBG.png\"" + pictures +
      " OnKeyDown=SongSelPanelKeyDown OnAnime=SongSelPanelAnime\n"
      "  PanelSongTitle TZoRGBPanel at=140,44 size=360x148 OnRelease=PanelRelease\n"
      "  PanelSongInfo TZoRGBPanel at=193,218 size=254x187 OnRelease=PanelRelease\n"
      "  BtnBack TZoRGBBtn at=83,384 size=64x32 blocks=6 text=\"SSelBtnBack.png\" pat=1/3/0/1/1 wait=4"
      " OnClick=BtnBackClick" + pictures + "\n"
      "  BtnNext TZoRGBBtn at=456,384 size=64x32 blocks=6 text=\"SSelBtnNext.png\" pat=1/3/0/1/1 wait=4"
      " OnClick=BtnNextClick" + pictures + "\n"
      "  BtnPlay TZoRGBBtn at=271,432 size=64x32 blocks=6 text=\"SSelBtnPlay.png\" pat=1/3/0/1/1 wait=4"
      " OnClick=BtnPlayClick" + pictures + "\n"
      "  BtnExit TZoRGBBtn at=564,450 size=64x24 blocks=4 text=\"SSelBtnExit.png\" pat=1/1/0/1/1 wait=4"
      " OnClick=BtnExitClick" + pictures + "\n"
      "  PanelSongFrame TZoRGBPanel at=140,44 size=360x148 text=\"SSelFrame.png\"" + pictures + "\n";
  EXPECT_EQ(menu->DumpTree(), want);
  // 8 = background, title panel, info panel, four buttons and the frame.
  EXPECT_EQ(menu->Panels().Entries().size(), 8u);
  EXPECT_NE(menu->SongSelPanel->Image(), nullptr);
  EXPECT_NE(menu->PanelSongFrame->Alpha(), nullptr);
}

TEST_F(SongSelectTest, BuildSongListTable) {
  // Built-in songs: VL01 as a folder, VL02 as a pack, VL04 with data but
  // locked unless every song is; VL03 unlocked without data.
  auto builtIns = [&] {
    WriteSong("VL01");
    songwriter::TSongFolder pack = Song("VL02");
    pack.dataForm = songwriter::TForm::Pack;
    WriteSong(pack);
    WriteSong("VL04");
  };
  // Extra songs, each listed or not.
  auto extras = [&] {
    // Each extra folder below has a case named in its comment, and only the ones in extraList are
    // expected to be listed.
    WriteSong(Song("VL21", "vl21"));           // a built-in prefix: skipped
    WriteSong(Song("ABCD", "abcd"));           // listed upper-cased
    WriteSong(Song("ABCD", "ABCD"));           // the same song again: once
    WriteSong(Song("ABC", "abc"));             // three bytes
    WriteSong(Song("ABCDE", "abcde"));         // five bytes
    WriteSong(Song("A\\BC", "a\\bc"));         // would name another folder
    WriteSong(Song("AB\x01" "C", "ab\x01" "c"));  // a control byte
    WriteSong(Song("ZZZZ", "BADX"));           // its SONG.ID names another song
    WriteSong(Song("AB?", "ab\xE2\x82\xAC"));  // the euro sign has no CP932 form
    WriteSong(Song("\x83\x5C\x83\x5C", "\xE3\x82\xBD\xE3\x82\xBD"));  // two katakana: valid
    WriteSong("PW01");
    WriteSong("GY01");
    WriteSong("0ABC");
    zotest::WriteFileBytes(Folder() / "Song" / "WXYZ", "not a folder");
  };
  struct Case {
    const char* name;
    std::vector<int> unlocked;
    bool all;
    bool withExtras;
    bool result;
    std::vector<std::string> list;
  };
  // This is not the order in which the folders are written: PW01, GY01 and 0ABC are written last
  // but listed first.
  const std::vector<std::string> extraList = {"PW01", "GY01", "0ABC", "ABCD", "\x83\x5C\x83\x5C"};
  auto with = [&](std::vector<std::string> head) {
    head.insert(head.end(), extraList.begin(), extraList.end());
    return head;
  };
  // BuildSongList returns false only in the case with nothing unlocked and no extra folder. An
  // unlocked built-in without data still gives true with an empty list, and {4, 1} is listed in
  // built-in order as VL01, VL04.
  const Case cases[] = {
      {"unlocked ones with data", {1, 2, 3}, false, true, true, with({"VL01", "VL02"})},
      {"every song", {}, true, true, true, with({"VL01", "VL02", "VL04"})},
      {"locked ones only", {}, false, true, true, extraList},
      {"nothing at all", {}, false, false, false, {}},
      {"only a song without data", {3}, false, false, true, {}},
      {"built-ins alone", {4, 1}, false, false, true, {"VL01", "VL04"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The song folder is wiped for each case, so one case's folders never leak into the next.
    fs::remove_all(Folder() / "Song");
    builtIns();
    if (c.withExtras) extras();
    for (uint8_t& a : SysData.SongAvailable) a = 0;
    for (int n : c.unlocked) SysData.SongAvailable[n - 1] = 1;
    MusicSongAll = c.all;
    // A bare screen, without Setup, is enough for BuildSongList.
    TSongSelectMenu* m = MemMan->CreateVCL<TSongSelectMenu>();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->BuildSongList(), c.result);
    EXPECT_EQ(Texts(m->Songs()), c.list);
    MemMan->Delete(m);
  }
}

TEST_F(SongSelectTest, TheRingTheKeysAndTheCodes) {
  // With only VL01 unlocked, the ring is VL01, PW01, ABCD, with selections 0 to 2; Back from 0
  // wraps to 2.
  Unlock({1});
  WriteSong("VL01");
  WriteSong("PW01");
  WriteSong("ABCD");
  menu = Open<TSongSelectMenu>();
  ASSERT_TRUE(menu->ShowSelection());
  ASSERT_EQ(Texts(menu->Songs()), (std::vector<std::string>{"VL01", "PW01", "ABCD"}));
  EXPECT_NE(menu->PanelSongTitle->Image(), nullptr);
  EXPECT_NE(menu->PanelSongInfo->Image(), nullptr);
  EXPECT_EQ(menu->PanelSongTitle->SizeX(), 360);

  const std::vector<std::string> page = {"se SysSEPage.adp"};
  struct Step {
    const char* what;
    bool click;  // a click on the button, else the key
    std::string button;
    uint16_t key;
    int selection;
  };
  const Step steps[] = {
      {"back from the first song to the last", true, "BtnBack", 0, 2},
      {"next from the last song to the first", true, "BtnNext", 0, 0},
      {"left", false, "", kLeft, 2},
      {"right", false, "", kRight, 0},
      {"right again", false, "", kRight, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    rig->ClearEvents();
    // The shown title picture gets a mark; a picture loaded afresh for
    // the new song has none, wherever the allocator puts it.
    ASSERT_NE(menu->PanelSongTitle->Image(), nullptr);
    // Every song uses the same title picture, so a freshly loaded one starts with the original
    // byte, while a picture left over from the previous song would still hold the flipped byte
    // ~unmarked.
    uint8_t* mark = menu->PanelSongTitle->Image()->PixelPtr(0, 0);
    const uint8_t unmarked = mark[0];
    mark[0] = uint8_t(~unmarked);
    if (s.click)
      ASSERT_TRUE(rig->Click(s.button));
    else
      rig->Key(s.key);
    EXPECT_EQ(Events(), page);
    EXPECT_EQ(menu->Selection(), s.selection);
    ASSERT_NE(menu->PanelSongTitle->Image(), nullptr);
    EXPECT_EQ(menu->PanelSongTitle->Image()->PixelPtr(0, 0)[0], unmarked);
  }
  // A disabled button takes no key either.
  menu->BtnBack->SetEnabled(false);
  rig->ClearEvents();
  rig->Key(kLeft);
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(menu->Selection(), 1);
  menu->BtnBack->SetEnabled(true);

  struct Leave {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> events;
  };
  // Exit and Escape play Rain04 and give code 1, while Play, Space and Enter play Rain03 and give
  // code 0. Each leave acts on the same open screen, whose selection is still 1 (PW01).
  const Leave leaves[] = {
      {"exit", [&] { rig->Click("BtnExit"); }, {"se SysSERain04.adp", "exit 1"}},
      {"escape", [&] { rig->Key(kEscape); }, {"se SysSERain04.adp", "exit 1"}},
      {"play", [&] { rig->Click("BtnPlay"); }, {"se SysSERain03.adp", "exit 0"}},
      {"space", [&] { rig->Key(kSpace); }, {"se SysSERain03.adp", "exit 0"}},
      {"enter", [&] { rig->Key(kReturn); }, {"se SysSERain03.adp", "exit 0"}},
  };
  for (const Leave& l : leaves) {
    SCOPED_TRACE(l.what);
    rig->ClearEvents();
    // The same screen takes several leaves in a row, so the main thread's notification is cleared
    // each time.
    MainThread->ClearNotified();
    l.act();
    EXPECT_EQ(Events(), l.events);
    // Empty until Play.
    EXPECT_EQ(SongIdText(menu->ChosenSong()), l.events.back() == "exit 0" ? "PW01" : "");
  }
}

// The song's data has gone since the list was made: both pictures go, and
// no picture of the previous song stays under it.
TEST_F(SongSelectTest, ASongWhoseDataVanishedShowsEmptyPanels) {
  WriteSong("ABCD");
  WriteSong("EFGH");
  menu = Open<TSongSelectMenu>();
  ASSERT_TRUE(menu->ShowSelection());
  ASSERT_NE(menu->PanelSongTitle->Image(), nullptr);
  // The list still holds EFGH after its folder is removed, so Next moves to selection 1 with
  // nothing to load.
  fs::remove_all(SongFolder("EFGH"));
  rig->ClearEvents();
  ASSERT_TRUE(rig->Click("BtnNext"));
  EXPECT_EQ(Events(), (std::vector<std::string>{"se SysSEPage.adp"}));
  EXPECT_EQ(menu->Selection(), 1);
  EXPECT_EQ(menu->PanelSongTitle->Image(), nullptr);
  EXPECT_EQ(menu->PanelSongInfo->Image(), nullptr);
  // A song whose folder is gone still returns true with empty panels, while ABCD with one picture
  // removed, and indexes outside the two songs, return false.
  EXPECT_TRUE(menu->ShowSongPictures(1));
  // A song whose pictures are missing fails, outside the list too.
  fs::remove(SongFolder("ABCD") / "song" / "songdata.png");
  EXPECT_FALSE(menu->ShowSongPictures(0));
  EXPECT_FALSE(menu->ShowSongPictures(2));
  EXPECT_FALSE(menu->ShowSongPictures(-1));
}

// Nothing to list fails Setup; an unlocked song without data alone fails
// ShowSelection. Either ends the game through the free-play runner, which
// releases and deletes the screen.
TEST_F(SongSelectTest, NothingToPlayEndsTheGameThroughTheRunner) {
  // Fakes every screen but the selection screen, which is real so the runner meets the real
  // failures.
  class Screens : public zotest::FakeScreens {
   public:
    ISongSelectMenu* CreateSongSelectMenu() override { return SongSelectMenu = MemMan->CreateVCL<TSongSelectMenu>(); }
    void DeleteSongSelectMenu() override { MemMan->Delete(SongSelectMenu); }
  };
  struct Case {
    const char* name;
    std::vector<int> unlocked;
    bool setupFails;
  };
  // With nothing unlocked, Setup itself fails; with VL03 unlocked but without data, Setup succeeds
  // and ShowSelection fails.
  const Case cases[] = {{"nothing unlocked", {}, true}, {"unlocked without data", {3}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint8_t& a : SysData.SongAvailable) a = 0;
    for (int n : c.unlocked) SysData.SongAvailable[n - 1] = 1;
    {
      // Driven directly first, to pin down which of the two calls fails before the runner meets
      // it.
      TSongSelectMenu* m = MemMan->CreateVCL<TSongSelectMenu>();
      EXPECT_EQ(m->Setup(rig->Files()), !c.setupFails);
      if (!c.setupFails) {
        EXPECT_FALSE(m->ShowSelection());
      }
      MemMan->Delete(m);
    }
    zotest::FakeWindow window;
    Screens screens;
    zotest::FakeRecords records;
    TVLGameThread thread(window, screens, &records);
    {
      // RunFreePlay is called with the window's lock held, as the game thread holds it.
      TCriticalSectionGuard held(window.lock);
      EXPECT_THROW(thread.RunFreePlay(), EGameEnd);
    }
    // The runner has deleted the screen through DeleteSongSelectMenu, which clears the global.
    EXPECT_EQ(SongSelectMenu, nullptr);
    // The screen failed before it was shown, so no panel was ever attached to the window.
    EXPECT_TRUE(window.Calls("AttachPanel").empty());
  }
}

}  // namespace
